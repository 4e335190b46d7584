// SIGTERM, SIGINT and SIGHUP as events: the handler only writes to a pipe, and the
// action runs from the event loop, where closing the interface is safe.
#pragma once

#include <QObject>
#include <functional>

namespace velcarn {

// From now on each SIGTERM, SIGINT or SIGHUP runs `action` from the event loop (as
// long as `context` lives). Called once per program.
void OnTerminationSignals(QObject* context, std::function<void()> action);

}  // namespace velcarn
