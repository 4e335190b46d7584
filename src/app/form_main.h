// FormMAIN: the main window. It runs the start-up sequence on its first
// activation, drives the program from three timers and its menus, hosts the
// log window and the measurement controls, and closes the interface on every
// way of closing.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/form_status.h"
#include "app/qt_log_view.h"
#include "app/signal_close.h"
#include "app/window_access_seam.h"
#include "app/window_places.h"
#include "instrument/session.h"
#include "util/qt_event_loop.h"

namespace velcarn {

struct StartOptions {
    QString exePath;
    QString programDir;  // empty: the executable's directory
    // Receives every batch of log text as well (the self-test's output).
    std::function<void(const QString&)> echoLog = {};
    // The communication trace of --trace (already open), or none.
    LinkTrace* trace = nullptr;
    // The instrument password typed for an earlier try of this run (kept in
    // memory only), used when ZENTROVA.INI gives none; with askPassword the
    // password is asked for whatever ZENTROVA.INI gives (the host turned
    // down the last one).
    QString password = {};
    bool askPassword = false;
    // The file that keeps the windows' places between runs (see
    // app/window_places.h); none: they open where they are designed to.
    QString placesFile = {};
};

class StabilityMonitor;

class FormMain : public QMainWindow {
    Q_OBJECT
  public:
    FormMain(Operator& op, StartOptions options);
    ~FormMain() override;

    Session& session() { return *session_; }
    // The start-up sequence; false when it ended the program.
    bool StartUp();
    bool StartUpDone() const { return startUpDone_; }
    bool StartUpFailed() const { return startUpFailed_; }
    // What a failed start-up failed on, as one line: the last box that told
    // of a failure, or that it was cancelled (and during what).
    const QString& StartUpFailure() const { return startUpFailure_; }
    // The installation was read (the interface it names is known).
    bool InstallationLoaded() const { return installationLoaded_; }
    // The shut-down could not close the interface.
    bool InterfaceCloseFailed() const { return closeFailed_; }
    // Closes the interface after a failed start-up, when it had come up (the
    // default state failed): a new try opens it again.
    void ReleaseInterface();

    // Controls.
    QPushButton* CommandBeamOnOff;
    QLabel* LabelBeamCountOrAverages;
    QLineEdit* TextBeamCountTime;
    QGroupBox* Frame1;
    QRadioButton* OptionVelcarn;
    QRadioButton* OptionAbsorbed;
    QCheckBox* CheckCycle;
    QPushButton* CommandCurrent;
    QLabel* LabelCurrent;
    QTextEdit* TextLog;
    FormStatusAuto* statusForm;
    // LabelCurrent shows the running value of a reading not yet recorded.
    bool currentUnrecorded = false;
    // The beam-stability monitor and its window (Window > Beam Stability).
    StabilityMonitor* stability;

    // Menu items with a check state or an enable state.
    QAction* menuDebugMode;
    QAction* menuExtendedFormat;
    QAction* menuVerboseMode;
    QAction* menuAlwaysOnTop;
    QAction* menuEmailNotification;
    QAction* menuLoadColumnCondition;
    QAction* menuSaveColumnCondition;
    QAction* menuCupStagePosition;
    QAction* menuExit;

    // Shows a failure of an event handler when debug mode is on.
    void Handled(bool ok, const QString& handler);
    // An operator's command that works the instrument: run as one operation
    // (refused while another runs; see util/operation.h).
    void Command(const QString& handler, const std::function<bool()>& work);
    // A close was asked for (by any means) since the window opened.
    bool CloseAsked() const { return session_->CloseRequested(); }
    // The close a signal asks for: nobody is there to answer, so from now on
    // boxes go to the log and the error file and prompts are cancelled (see
    // app/signal_close.h). A second signal cancels every wait at once.
    void CloseBySignal();
    // A close asked for by a signal met a failure: a box that told of one,
    // or an interface that did not close.
    bool SignalCloseFailed() const;

  Q_SIGNALS:
    // Start-up ended the program (a step failed).
    void startUpEnded();
    // Start-up finished and the timers run.
    void startUpFinished();
    // The window closed and its shut-down has run.
    void windowClosed();
    // A cup (or absorbed) reading finished and was logged, in the session's
    // units; `stage`: the cup stage dialog's reading.
    void readingTaken(bool absorbed, float current, bool stage);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Reached from outside only by the tests (tests/support/window_access.h).
    friend struct test::WindowAccess;
    QTimer* TimerProcess;
    QTimer* TimerPositionCount;
    QTimer* TimerLogWindow;
    QAction* menuSaveToDiskLog;
    QAction* menuSaveReadingsCsv;
    void TimerProcessTick();
    void TimerPositionCountTick();
    void TimerLogWindowTick();

    bool StartUpSteps();
    void BuildControls();
    void BuildMenus();
    void LayoutLog();
    void SyncMenus();
    void ShutDown();

    Operator& op_;
    // The operator the session reaches: op_, until a signal asks for the close.
    SignalCloseOperator sessionOp_;
    StartOptions options_;
    WindowPlaces places_;
    QtEventLoop loop_;
    Links links_;  // before the session, which points at them
    std::unique_ptr<QtLogView> view_;
    std::unique_ptr<Session> session_;
    bool firstActivation_ = false;
    bool startUpDone_ = false;
    bool startUpFailed_ = false;
    bool startUpCutShort_ = false;  // by a request to close
    bool installationLoaded_ = false;
    bool interfaceUp_ = false;  // the interface started (its default state may not have)
    QString startUpFailure_;
    bool shutDown_ = false;
    bool closeFailed_ = false;  // the interface did not close
    // Tries a held close again once the operation or dialog that held it
    // has ended.
    QTimer* closeRetry_ = nullptr;
};

void MiscAlwaysOnTop(bool onTop, QWidget* form);
void MiscCenterForm(QWidget* form);
void MiscSelectText(QWidget* control);
// Every text box of the dialogs selects its whole text when it gets the focus.
void SelectTextOnFocus(QLineEdit* box);

}  // namespace velcarn
