/*
 * Turns termination signals into event-loop calls through a pipe. OnSignal writes one byte to the
 * write end, and a socket notifier on the read end consumes that byte and runs the action.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <unistd.h>
#include <csignal>

namespace velcarn {

namespace {
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    (void)::write(gSignalPipe[1], &byte, 1);
}
}  // namespace

void OnTerminationSignals(QObject* context, std::function<void()> action) {
    // If the pipe cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::pipe(gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [action] {
        char byte = 0;
        (void)::read(gSignalPipe[0], &byte, 1);
        action();
    });
    struct sigaction handler {};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &handler, nullptr);
    sigaction(SIGINT, &handler, nullptr);
    // A closed terminal or a dropped remote session, unless the program was
    // started to outlive them (nohup).
    struct sigaction hangUp {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &handler, nullptr);
}

}  // namespace velcarn
