// The run of the program with its window: the main window, and what follows
// a start-up that failed. A password the instrument's host turned down is
// asked for again, as a login prompt asks, up to three passwords in all so
// that a run never locks the account; any other failure (a controller that
// does not answer, a Cancel during the wait, a damaged file) offers Retry and
// Quit. Retry starts a new main window on the same installation, as a new
// start of the program would, without the operator retyping a password that
// was not at fault. Quit says on the way out what failed. The self-test
// keeps no window open for a retry: its start-up ends the run, and its last
// line names the interface and says whether it started and closed cleanly.
#pragma once

#include <QObject>
#include <QTextStream>
#include <memory>

#include "app/form_main.h"

namespace velcarn {

class QtOperator;

class WindowRun : public QObject {
    Q_OBJECT
  public:
    // `out` receives the self-test's last line, `err` the line that says
    // what failed on the way out.
    WindowRun(QtOperator& op, StartOptions options, bool selfTest, QTextStream& out,
              QTextStream& err);
    ~WindowRun() override;

    // Shows the first window; its start-up begins.
    void Start();
    FormMain* Form() const { return form_.get(); }
    // Passwords the host turned down in this run.
    int Refusals() const { return refusals_; }
    // Windows started (1 + the retries).
    int Tries() const { return tries_; }
    // What ended the run when its start-up failed; empty otherwise.
    const QString& Failure() const { return failure_; }
    // The close a signal asks for (see FormMain::CloseBySignal).
    void CloseBySignal();
    // Brings the main window to the front (a second start asks for it).
    void ToFront();

    static constexpr int kMostPasswords = 3;

  Q_SIGNALS:
    // The run is over: the program ends with `code`.
    void finished(int code);
    // A window's start-up finished and its timers run.
    void started();

  private:
    void Open(const QByteArray& geometry);
    void StartUpEnded();
    void Retry(bool askPassword);
    void Closed();
    void Finish(int code);

    QtOperator& op_;
    StartOptions options_;
    bool selfTest_;
    QTextStream& out_;
    QTextStream& err_;
    std::unique_ptr<FormMain> form_;
    QString failure_;
    QString retryNote_;  // logged in the new window: why it is a retry
    int refusals_ = 0;
    int tries_ = 0;
    bool finished_ = false;
};

}  // namespace velcarn
