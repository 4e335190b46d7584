#include "util/waits.h"

#include <algorithm>

namespace velcarn {

namespace {
// Longest single pause inside a wait, so that a cancel is seen promptly,
// where a pause does not end by itself when the cancel comes.
constexpr double kWaitSlice = 0.02;
}  // namespace

bool MiscDelay(Core& core, double seconds, double start) {
    core.ErrorFlag = false;
    if (seconds <= 0) return true;
    core.op.SetCursor(Cursor::Hourglass);
    const double end = start + seconds;
    for (;;) {
        const double now = core.loop.Now();
        if (now > end) break;
        core.loop.Pause(core.loop.WakesOnEvents() ? end - now : std::min(kWaitSlice, end - now));
        if (core.CancelRequested) {
            core.op.SetCursor(Cursor::Normal);
            core.ErrorFlag = true;
            return false;
        }
    }
    core.op.SetCursor(Cursor::Normal);
    return true;
}

bool MiscDelay2(Core& core, std::int32_t count) {
    core.ErrorFlag = false;
    core.op.SetCursor(Cursor::Hourglass);
    for (std::int32_t i = 0; i < count; ++i) {
        core.loop.ProcessEvents();
        if (core.CancelRequested) {
            core.op.SetCursor(Cursor::Normal);
            core.ErrorFlag = true;
            return false;
        }
    }
    core.op.SetCursor(Cursor::Normal);
    return true;
}

void MiscDoEvents(Core& core, std::int16_t count) {
    core.ErrorFlag = false;
    for (std::int16_t i = 0; i < count; ++i) core.loop.ProcessEvents();
}

}  // namespace velcarn
