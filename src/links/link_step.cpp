#include "links/link_step.h"

#include <QScopeGuard>

namespace velcarn {

WaitEnd AwaitQuiet(Core& core, Link& link, double settleSeconds,
                   const std::function<void()>& forget) {
    // Arrivals are watched as they are announced: a protocol that buffers
    // bytes as soon as they come leaves none waiting on the link itself.
    bool arrived = false;
    const QMetaObject::Connection watch =
        QObject::connect(&link, &Link::Arrived, [&arrived] { arrived = true; });
    const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
    // The deadline moves on with every arrival: the wait ends Got once a
    // whole settle time has passed without a byte.
    double quietSince = core.loop.Now();
    for (;;) {
        link.Clear();
        if (forget) forget();
        arrived = false;
        const double left = quietSince + settleSeconds - core.loop.Now();
        const WaitEnd end =
            WaitOnLink(core, link, std::max(0.0, left), [&]() -> std::optional<WaitEnd> {
                if (arrived || link.BytesWaiting() > 0) return WaitEnd::Garbled;
                return std::nullopt;
            });
        if (end == WaitEnd::TimedOut) return WaitEnd::Got;
        if (end != WaitEnd::Garbled) return end;
        quietSince = core.loop.Now();
    }
}

WaitEnd KeepInStep(Core& core, Link& link, const StepKeeping& how) {
    if (link.InStep()) return WaitEnd::Got;
    if (how.forget) how.forget();
    const WaitEnd end =
        how.marker ? how.marker() : AwaitQuiet(core, link, how.settleSeconds, how.forget);
    if (end != WaitEnd::Got) return end;
    if (how.forget) how.forget();
    link.RegainStep();
    return WaitEnd::Got;
}

}  // namespace velcarn
