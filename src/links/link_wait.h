// Waiting on a link. Every wait lets the program's events run through the
// session's event loop, and ends in exactly one of these ways, each of which
// the caller reports in its own words: what it waited for came, the bytes
// were garbled, the deadline passed, the operator cancelled, or the link went
// down under it (which is never taken for a slow instrument).
#pragma once

#include <functional>
#include <limits>
#include <optional>

#include "links/link.h"
#include "util/core.h"

namespace velcarn {

enum class WaitEnd { Got, Garbled, TimedOut, Cancelled, Dropped };

// A wait without deadline: only a cancel or a lost link ends it.
inline constexpr double kNoDeadline = std::numeric_limits<double>::infinity();

// A reply over a local link comes within a fraction of a millisecond: for
// that long a wait only looks for events and does not sleep, so such a reply
// is taken without waking from a sleep first (the benchmarks' floor,
// bench/bare_io.h, waits the same way).
inline constexpr double kLinkWaitSpinSeconds = 0.0002;

// Waits at most `seconds` (from now) for `check` to give an end. Bytes that
// arrived before the link went down are still looked at: `check` runs first.
// The link being dropped, refused or closed ends the wait as Dropped.
//
// When `check` finds nothing, a link that can takes in what has arrived
// (Link::Fetch) and `check` looks again. For the first kLinkWaitSpinSeconds
// the wait looks again at once: a link that fetches by itself is only asked
// again (no pass of the event loop between two looks), another gets a pass
// of the event loop. After that the wait sleeps until an event comes (the
// bytes, a click, a timer) or the time is up, and looks again.
[[nodiscard]] WaitEnd WaitOnLink(Core& core, Link& link, double seconds,
                                 const std::function<std::optional<WaitEnd>()>& check);

// Waits for a link that is connecting to be open.
[[nodiscard]] WaitEnd AwaitOpen(Core& core, Link& link, double seconds);

// A few words for each end, for log lines and the tests' messages.
const char* WaitEndName(WaitEnd end);

}  // namespace velcarn
