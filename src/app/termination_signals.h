// SIGTERM, SIGINT and SIGHUP as events: the handler only writes to a pipe, and the
// action runs from the event loop, where closing the interface is safe.
#pragma once

#include <QObject>
#include <functional>

namespace velcarn {

// From now on each SIGTERM, SIGINT or SIGHUP runs `action` from the event loop (as
// long as `context` lives). Called once per program.
void OnTerminationSignals(QObject* context, std::function<void()> action);

// What a stop by a signal still does with the instrument (the cup put in,
// the interface closed) gets this long: a wait that would go on past it is
// cancelled, so that an instrument that no longer answers does not hold a
// service stop or a logout for its whole reply time. An instrument that
// answers is done long before.
inline constexpr int kSignalStopGraceMs = 3000;

}  // namespace velcarn
