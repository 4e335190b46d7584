// The event loop of a running Qt program: waits let Qt's events run.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "util/event_loop.h"

namespace velcarn {

class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop() { clock_.start(); }
    void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    // Sleeps until an event comes (bytes on a link, a click, a timer) or
    // the time is up, whichever is first, and lets it run: a wait on a
    // link sees the reply as soon as it is there, not at its next poll.
    void Pause(double seconds) override {
        const int ms = std::clamp(static_cast<int>(seconds * 1000), 0, 50);
        if (ms == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return;
        }
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    double Now() override { return clock_.nsecsElapsed() / 1e9; }

  private:
    QElapsedTimer clock_;
};

}  // namespace velcarn
