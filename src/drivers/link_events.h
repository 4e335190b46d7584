// The events of the links, as the main window hands them on: data arriving
// on the second socket and its errors, the serial line's line errors, and
// the rlogin sessions' connect, disconnect, read and error events. Kept here,
// below the window, so that a run without a window and the tests forward
// them the same way.
#pragma once

#include "drivers/instrument_links.h"

namespace velcarn {

// Connects every link's events to their handlers. A login, which waits on
// its own connection, runs from the event loop after the connection's
// signal has returned, never inside it.
//
// Every link the drivers speak over is tried again by itself once it is
// lost (with links.retry's pauses): the log and the status line
// (links.onStatus) say that it was lost and that it is back; the tries that
// fail in between are logged once a minute at most, never shown in a box.
// An rlogin session that comes back logs in again with the password of the
// run, as its data arrive (no wait of its own, so nothing else waits on it);
// a host that turns the password down is not tried again.
void ForwardLinkEvents(OutputSession& s, Links& links);

// The log line of an rlogin session's error event.
QString RloginErrorLine(int index, int code, const QString& text);

// What a session's connect event starts: the login, then the instrument's
// check of the connection. Runs as part of the instrument work under way.
void RloginConnected(OutputSession& s, RloginConnections& c, int index);

}  // namespace velcarn
