// What becomes of a lost link, as the operator is told it: in the log and
// on the status line, whichever link it is.
#pragma once

#include <QString>
#include <functional>

#include "links/link.h"
#include "output/output_session.h"

namespace velcarn {

// The shortest time between two log lines about the failed tries of one
// lost link.
inline constexpr double kTriesLoggedEverySeconds = 60;

// Says what becomes of link, named `name` (and its peer) in the messages:
// every loss and every return in the log and on the status line (onStatus,
// looked at each time, so it may be set later; none: the log only); a failed
// try on the status line, and in the log only when nothing has been logged
// about the link for a minute, so that a link that stays away for hours does
// not flood it. onStatus must outlive the link.
void WatchLink(OutputSession& s, Link& link, const QString& name,
               const std::function<void(const QString&)>& onStatus);

}  // namespace velcarn
