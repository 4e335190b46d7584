// The innermost part of the session: the operator, the event loop, the log
// port, and the flags every operation shares. Each layer of the program
// extends it (configuration, output, instrument), and the whole chain is the
// one session object of a run.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "util/event_loop.h"
#include "util/log_port.h"
#include "util/operator.h"

namespace velcarn {

// An unexpected failure (file I/O, parsing) inside an operation. It never
// leaves the operation: the operation catches it and shows its text in a
// critical box titled with its own name.
class RunTimeError : public std::runtime_error {
  public:
    explicit RunTimeError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& Text() const { return text_; }

  private:
    QString text_;
};

class Core {
  public:
    Core(Operator& op, EventLoop& loop);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    virtual ~Core() = default;

    Operator& op;
    EventLoop& loop;
    LogPort* log;  // the default collects lines; the output layer replaces it

    // Set when an operation fails; operations also return it as false.
    bool ErrorFlag = false;
    // Text of the next warning box.
    QString MessageText;
    // Set by Cancel in the status window; makes waits end with failure.
    bool CancelRequested = false;
    // Set when a start-up check decided that the program ends.
    bool EndRequested = false;
    // While set, failure reports are kept here ("Title: text") instead of
    // being shown or written to the error file: a failure inside another
    // failure's safety step becomes part of that failure's one report.
    QStringList* withheldReports = nullptr;

    // The common convention: an expected problem (exclamation box).
    [[nodiscard]] bool Warn(const QString& title, const QString& text);
    // An expected problem that ends the program once the box is closed.
    [[nodiscard]] bool WarnEnd(const QString& title, const QString& text);
    // An unexpected failure (critical box with the error text).
    [[nodiscard]] bool Critical(const QString& title, const QString& errorText);
    // A cancelled dialog: failure without a message.
    [[nodiscard]] bool QuietFail();
    // Keeps a report while reports are withheld (true), else does nothing.
    bool Withhold(const QString& title, const QString& text);

    void IOWriteLog(const QString& text) { log->IOWriteLog(text); }

    // Instrument work in progress (see util/operation.h).
    bool OperationRunning() const { return operationDepth_ > 0; }
    // A request to close the program. From now on no operation starts but
    // the shut-down. True when an operation still runs: the close waits for
    // it, and a cancel is requested so that it ends soon.
    [[nodiscard]] bool RequestClose();
    bool CloseRequested() const { return closeRequested_; }
    // True while a reading cycle goes on between operations; its cancel is
    // kept for the poll that ends it.
    virtual bool CycleRunning() const { return false; }

  private:
    friend class Operation;
    LineLog defaultLog_;
    int operationDepth_ = 0;
    bool closeRequested_ = false;
};

}  // namespace velcarn
