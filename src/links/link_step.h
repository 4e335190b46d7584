// Keeping in step with the peer: one rule for every driver that talks over
// a link.
//
// A request that was given up (cancelled, timed out, answered with bytes
// that make no sense or with something other than its answer) may still be
// answered, late, and that answer would pass for the next request's. So a
// driver that gives a request up calls Link::LoseStep(), and before every
// request calls KeepInStep(), which lets the request go out only once the
// link is known to be in step again:
//
//   - by a marker exchange, where the protocol has a harmless request whose
//     answer cannot be mistaken for any other: the peer answers in order, so
//     everything that arrives before the marker's answer is dropped;
//   - otherwise by dropping whatever arrives until the line has been quiet
//     for a settle time (a reply still on its way has then come and gone).
//
// Either way the protocol's own store of what arrived (a partial frame,
// reply slots, mailboxes) is emptied first, so nothing of before survives.
#pragma once

#include <functional>

#include "links/link_wait.h"

namespace velcarn {

// How long the line must stay quiet, by default, before a link that has no
// marker counts as in step again.
inline constexpr double kQuietSettleSeconds = 0.5;

struct StepKeeping {
    // Empties what the protocol keeps of bytes that arrived (called before
    // the link is brought back, and again once it is in step).
    std::function<void()> forget;
    // The protocol's marker exchange: sends the marker and waits for its
    // answer, dropping everything before it. Empty: the quiet rule.
    std::function<WaitEnd()> marker;
    double settleSeconds = kQuietSettleSeconds;
};

// Before a request: Got at once when the link is in step; otherwise brings
// it back in step as `how` says and gives Got once it is (the link then
// counts as in step). Any other end (the operator cancelled, the link went
// down, the marker's answer did not come) leaves it out of step, so the
// next request tries again; the caller reports that end as it reports the
// same end of a request.
[[nodiscard]] WaitEnd KeepInStep(Core& core, Link& link, const StepKeeping& how);

// Drops whatever arrives until nothing has for `settleSeconds`, emptying
// the protocol's store (`forget`) with every arrival.
[[nodiscard]] WaitEnd AwaitQuiet(Core& core, Link& link, double settleSeconds,
                                 const std::function<void()>& forget = {});

}  // namespace velcarn
