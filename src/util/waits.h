// Waits that keep the window responsive while the program waits for the
// instrument. A cancel in the status window ends a wait with failure.
#pragma once

#include <cstdint>

#include "util/core.h"

namespace velcarn {

// Wait until `seconds` after `start` (a time of core.loop.Now()).
[[nodiscard]] bool MiscDelay(Core& core, double seconds, double start);
// Let events run `count` times with the hourglass; stops on a cancel.
[[nodiscard]] bool MiscDelay2(Core& core, std::int32_t count);
// Let events run `count` times (the command pacing before instrument commands).
void MiscDoEvents(Core& core, std::int16_t count);

}  // namespace velcarn
