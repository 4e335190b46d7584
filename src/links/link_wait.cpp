#include "links/link_wait.h"

#include <QElapsedTimer>
#include <algorithm>

namespace velcarn {

namespace {
// Longest single pause, so that arriving bytes and a cancel are seen
// promptly, where a pause does not end by itself when they come.
constexpr double kLinkWaitSlice = 0.005;
}  // namespace

WaitEnd WaitOnLink(Core& core, Link& link, double seconds,
                   const std::function<std::optional<WaitEnd>()>& check) {
    const double start = core.loop.Now();
    const double deadline = start + seconds;
    // A link that fetches is looked at again on the real clock: between two
    // looks no event runs, so a test's clock would not move.
    QElapsedTimer looking;
    looking.start();
    const bool fetches = link.Fetches();
    const auto spinning = [&](double now) {
        return fetches ? looking.nsecsElapsed() < kLinkWaitSpinSeconds * 1e9
                       : now - start < kLinkWaitSpinSeconds;
    };
    for (;;) {
        if (const std::optional<WaitEnd> end = check()) return *end;
        if (fetches) {
            link.Fetch();
            if (const std::optional<WaitEnd> end = check()) return *end;
        }
        // A link that is down (lost -- also while it is being tried again
        // --, refused, or closed after a failed login) brings nothing more:
        // waiting on would only run out the clock.
        if (link.Dropped() || link.Lost() || link.Refused() || link.State() == LinkState::Closed)
            return WaitEnd::Dropped;
        if (core.CancelRequested) return WaitEnd::Cancelled;
        const double now = core.loop.Now();
        if (now >= deadline) return WaitEnd::TimedOut;
        if (spinning(now)) {
            if (!fetches) core.loop.ProcessEvents();
        } else {
            const double left = deadline - now;
            core.loop.Pause(core.loop.WakesOnEvents() ? left : std::min(kLinkWaitSlice, left));
        }
    }
}

WaitEnd AwaitOpen(Core& core, Link& link, double seconds) {
    return WaitOnLink(core, link, seconds, [&link]() -> std::optional<WaitEnd> {
        if (link.State() == LinkState::Open) return WaitEnd::Got;
        return std::nullopt;
    });
}

const char* WaitEndName(WaitEnd end) {
    switch (end) {
        case WaitEnd::Got:
            return "got";
        case WaitEnd::Garbled:
            return "garbled";
        case WaitEnd::TimedOut:
            return "timed out";
        case WaitEnd::Cancelled:
            return "cancelled";
        case WaitEnd::Dropped:
            return "dropped";
    }
    return "?";
}

}  // namespace velcarn
