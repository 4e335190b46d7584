// Waits that let the program's events run. The window uses Qt's event
// processing; tests use a loop with a controllable clock, so a five-second
// settle time passes without sleeping five seconds.
#pragma once

namespace velcarn {

class EventLoop {
  public:
    virtual ~EventLoop() = default;
    // Let pending events run once.
    virtual void ProcessEvents() = 0;
    // Let events run for at most this many seconds (returns earlier when idle
    // time is cheap to skip, as in tests).
    virtual void Pause(double seconds) = 0;
    // True when Pause returns as soon as an event has run (a click, bytes on
    // a link, a timer): a wait then pauses until its end in one go and still
    // sees a cancel or a reply at once, instead of waking in short slices to
    // look for them.
    virtual bool WakesOnEvents() const { return false; }
    // Seconds on a clock that only moves forward.
    virtual double Now() = 0;
};

}  // namespace velcarn
