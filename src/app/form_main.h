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
#include <memory>

#include "app/form_status.h"
#include "app/qt_log_view.h"
#include "instrument/session.h"
#include "util/qt_event_loop.h"

namespace velcarn {

struct StartOptions {
    QString exePath;
    QString programDir;  // empty: the executable's directory
};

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
    QTimer* TimerProcess;
    QTimer* TimerPositionCount;
    QTimer* TimerLogWindow;
    FormStatusAuto* statusForm;

    // Menu items with a check state or an enable state.
    QAction* menuDebugMode;
    QAction* menuExtendedFormat;
    QAction* menuSaveToDiskLog;
    QAction* menuVerboseMode;
    QAction* menuAlwaysOnTop;
    QAction* menuEmailNotification;
    QAction* menuLoadColumnCondition;
    QAction* menuSaveColumnCondition;
    QAction* menuCupStagePosition;
    QAction* menuExit;

    // Timer ticks (public so tests can drive them tick by tick).
    void TimerProcessTick();
    void TimerPositionCountTick();
    void TimerLogWindowTick();
    // Shows a failure of an event handler when debug mode is on.
    void Handled(bool ok, const QString& handler);

  Q_SIGNALS:
    // Start-up ended the program (a step failed).
    void startUpEnded();
    // Start-up finished and the timers run.
    void startUpFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void BuildMenus();
    void LayoutLog();
    void SyncMenus();
    void ShutDown();

    Operator& op_;
    StartOptions options_;
    QtEventLoop loop_;
    std::unique_ptr<QtLogView> view_;
    std::unique_ptr<Session> session_;
    bool firstActivation_ = false;
    bool startUpDone_ = false;
    bool startUpFailed_ = false;
    bool shutDown_ = false;
    // A tick that is still running (inside a box or a wait) is not started
    // again by the next one: the next tick is skipped.
    bool inProcessTick_ = false, inPositionCountTick_ = false;
};

void MiscAlwaysOnTop(bool onTop, QWidget* form);
void MiscCenterForm(QWidget* form);
void MiscSelectText(QWidget* control);
// Every text box of the dialogs selects its whole text when it gets the focus.
void SelectTextOnFocus(QLineEdit* box);

}  // namespace velcarn
