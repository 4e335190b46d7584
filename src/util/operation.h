// What may happen while the program waits. Every wait lets window events
// run, so a click, a timer tick or a request to close can arrive in the
// middle of instrument work. Each piece of such work (an operator's command,
// a timer's poll, start-up, shut-down) runs inside an Operation, and this one
// rule decides what the events that arrive meanwhile may do:
//   - no second operation starts: a command is refused with a beep and a
//     timer tick is skipped, so nothing is sent to the instrument, and no
//     file or window is changed, under a running operation;
//   - a request to close is held and a cancel is requested at once, so the
//     running operation ends soon; the close runs when it has ended, and
//     from the request on nothing new starts but the shut-down itself;
//   - a command that only opens a dialog (a file to save to, a chart to
//     export) is held instead, and runs when the operation has ended;
//   - the status window's Cancel and Pause and the log window's flush still
//     act, and so do the events of the instrument's links, which belong to
//     the work under way.
// A cancel belongs to the operation or the reading cycle it was meant for:
// an operator's command starts with none, and it is cleared when the
// operation ends unless a reading cycle is still running (the next poll of
// that cycle ends it).
#pragma once

#include <QObject>
#include <functional>

#include "util/core.h"

namespace velcarn {

class Operation {
  public:
    enum class Kind {
        Command,  // started by the operator: a stale cancel is cleared first
        Poll,     // a timer's tick; skipped quietly while another runs
        Close,    // the shut-down, which still runs after a close request
        // An event of an instrument link that needs waits of its own (a
        // session logging in once it has connected). It belongs to the
        // instrument work under way: it runs inside a running operation
        // rather than being refused, and as one of its own otherwise.
        Event,
    };
    Operation(Core& core, Kind kind);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // False when another operation was running and this one may not start.
    bool Entered() const { return entered_; }
    // For a command that opens a dialog of its own before any instrument
    // work (the dialog's loop must not run inside another operation's
    // wait): it runs now when nothing runs, otherwise as soon as the running
    // operation has ended and the window's own loop is back (not inside
    // another dialog), so a file dialog asked for in the middle of a reading
    // cycle opens between two readings. One command of each `name` is held
    // for `context` (a second click beeps); a close drops it, and so does
    // deleting `context`.
    static void WhenFree(Core& core, QObject* context, const QString& name,
                         std::function<void()> command);
    explicit operator bool() const { return entered_; }

  private:
    Core& core_;
    bool entered_ = false;
};

}  // namespace velcarn
