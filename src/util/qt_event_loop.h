// The event loop of a running Qt program: waits let Qt's events run.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "util/event_loop.h"

namespace velcarn {

class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop() {
        clock_.start();
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
    }
    void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    // Sleeps until an event comes (bytes on a link, a click, a timer) or
    // the time is up, whichever is first, and lets it run: a wait on a
    // link sees the reply as soon as it is there, not at its next poll, and
    // a wait with nothing to do does not wake before its end. (A pause is
    // at most a minute; a longer wait pauses again.)
    void Pause(double seconds) override {
        if (!(seconds * 1000 >= 1)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return;
        }
        wake_.start(static_cast<int>(std::min(std::ceil(seconds * 1000), 60000.0)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        wake_.stop();
    }
    bool WakesOnEvents() const override { return true; }
    double Now() override { return clock_.nsecsElapsed() / 1e9; }

  private:
    QElapsedTimer clock_;
    QTimer wake_;  // ends a pause with nothing else to do
};

}  // namespace velcarn
