// The event loop of a running Qt program: waits let Qt's events run.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

#include "util/event_loop.h"

namespace velcarn {

class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop() { clock_.start(); }
    void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    void Pause(double seconds) override {
        const int ms = std::clamp(static_cast<int>(seconds * 1000), 0, 50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
        if (ms > 0) QThread::msleep(static_cast<unsigned long>(std::min(ms, 10)));
    }
    double Now() override { return clock_.nsecsElapsed() / 1e9; }

  private:
    QElapsedTimer clock_;
};

}  // namespace velcarn
