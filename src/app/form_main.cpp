/*
 * The main window. It builds the controls and menus, owns the session, the link set and the helper
 * windows, and runs the start-up once, after the first show. Three timers then poll the process
 * flags, take readings and dump the log to the log window. Commands and dialogs run inside an
 * Operation, so only one runs at a time, and anything asked for meanwhile waits for it through
 * Operation::WhenFree. Closing goes through closeEvent, which retries until no operation runs and
 * no modal dialog is open; only then does ShutDown close the interface and save the window places.
 */
#include "app/form_main.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>

#include "app/form_about.h"
#include "app/form_cond.h"
#include "app/form_stability.h"
#include "app/form_stage.h"
#include "app/help_viewer.h"
#include "app/qt_operator.h"
#include "app/twips.h"
#include "app/velcarn_cycle.h"
#include "app/velcarn_readings.h"
#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "instrument/startup.h"
#include "output/log.h"
#include "util/headless.h"
#include "util/operation.h"

namespace velcarn {

void MiscCenterForm(QWidget* form) {
    // A form not yet on a screen uses the primary screen; with no screen at all it stays where it
    // is.
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Centres within the available area: for an area 1920 by 1040 at 0,0 and a form 400 by 300,
    // the form moves to 760, 370.
    form->move(area.left() + (area.width() - form->width()) / 2,
               area.top() + (area.height() - form->height()) / 2);
}

void MiscAlwaysOnTop(bool onTop, QWidget* form) {
    // Changing the flags hides a visible window, so nothing is done when the flag already matches.
    if (form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = form->isVisible();
    const QRect geometry = form->geometry();
    form->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // The window is shown again at its old place without taking focus from whatever is active.
    if (visible) {
        form->setGeometry(geometry);
        form->setAttribute(Qt::WA_ShowWithoutActivating, true);
        form->show();
        form->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

void MiscSelectText(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

namespace {
// Selects the whole text of a line edit each time the edit gets focus.
class SelectOnFocus final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            if (auto* box = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, box, [box] { MiscSelectText(box); });
        // Never consumes the event, so the edit still receives its focus normally.
        return false;
    }
};
}  // namespace

void SelectTextOnFocus(QLineEdit* box) {
    // The filter has the box as its parent, so it is deleted together with the box.
    box->installEventFilter(new SelectOnFocus(box));
}

FormMain::FormMain(Operator& op, StartOptions options)
    : op_(op), sessionOp_(op), options_(std::move(options)), places_(options_.placesFile) {
    setObjectName(QStringLiteral("FormMAIN"));
    setWindowTitle(QStringLiteral("Velcarn (Beam Utility)"));
    QFont font = QApplication::font();
    font.setPointSizeF(8.25);
    font.setBold(true);
    setFont(font);
    // The controls come first: the log view below wraps TextLog, and the session needs that view.
    BuildControls();
    view_ = std::make_unique<QtLogView>(TextLog);
    view_->echo = options_.echoLog;
    session_ = std::make_unique<Session>(sessionOp_, loop_, *view_);
    links_.SetTrace(options_.trace);
    session_->links = &links_;
    // A link that is lost and comes back says so on the status line, as
    // well as in the log.
    statusBar()->setObjectName(QStringLiteral("StatusLine"));
    links_.onStatus = [this](const QString& text) { statusBar()->showMessage(text); };
    ForwardLinkEvents(*session_, links_);
    statusForm = new FormStatusAuto(*session_, this);
    statusForm->places = &places_;
    // Only a QtOperator gets the status form, the parent window, the session and the printer wired
    // in; any other operator is used as it is.
    if (auto* qt = dynamic_cast<QtOperator*>(&op_)) {
        qt->status = statusForm;
        qt->parent = this;
        qt->session = session_.get();
        view_->printer = [qt] { return &qt->Printer(); };
    }
    stability = new StabilityMonitor(*session_, this);
    stability->places = &places_;
    // Each reading passes to the stability monitor, either as absorbed current or as a cup
    // reading.
    connect(this, &FormMain::readingTaken, stability,
            [this](bool absorbed, float current, bool stage) {
                stability->Add(absorbed ? BeamKind::Absorbed : BeamKind::Velcarn, current, stage);
            });
    BuildMenus();
    // The designed size is where it starts; it grows (with its log), and
    // never so small that the controls above the log are cut. A place kept
    // from the last run comes first.
    const Twips t(this);
    // The log begins 1320 below the top, so the minimum leaves it at least 600 in height.
    centralWidget()->setMinimumSize(t.Size(4995, 1320 + 600));
    resize(t.Size(4995, 4290));
    MiscCenterForm(this);
    (void)places_.Restore(this);
    TimerProcess = new QTimer(this);
    TimerPositionCount = new QTimer(this);
    TimerLogWindow = new QTimer(this);
    connect(TimerProcess, &QTimer::timeout, this, &FormMain::TimerProcessTick);
    connect(TimerPositionCount, &QTimer::timeout, this, &FormMain::TimerPositionCountTick);
    connect(TimerLogWindow, &QTimer::timeout, this, &FormMain::TimerLogWindowTick);
    // A single shot of 50 ms that calls close again; closeEvent starts it while a close has to
    // wait.
    closeRetry_ = new QTimer(this);
    closeRetry_->setSingleShot(true);
    closeRetry_->setInterval(50);
    connect(closeRetry_, &QTimer::timeout, this, &QWidget::close);
}

FormMain::~FormMain() {
    // ShutDown runs at most once, so it does nothing here if closeEvent has already run it.
    ShutDown();
    if (auto* qt = dynamic_cast<QtOperator*>(&op_)) {
        // The operator can outlive this window, so its pointers to the status form and the window
        // are cleared.
        qt->status = nullptr;
        qt->parent = nullptr;
    }
}

void FormMain::BuildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    const Twips t(this);
    CommandBeamOnOff = new QPushButton(QStringLiteral("Insert Velcarn"), central);
    CommandBeamOnOff->setObjectName(QStringLiteral("CommandBeamOnOff"));
    CommandBeamOnOff->setGeometry(t.Rect(120, 120, 1695, 495));
    LabelBeamCountOrAverages = new QLabel(QStringLiteral("Beam Count Time"), central);
    LabelBeamCountOrAverages->setObjectName(QStringLiteral("LabelBeamCountOrAverages"));
    LabelBeamCountOrAverages->setAlignment(Qt::AlignCenter);
    LabelBeamCountOrAverages->setGeometry(t.Rect(120, 720, 1695, 255));
    TextBeamCountTime = new QLineEdit(central);
    TextBeamCountTime->setObjectName(QStringLiteral("TextBeamCountTime"));
    TextBeamCountTime->setGeometry(t.Rect(120, 960, 1695, 285));
    SelectTextOnFocus(TextBeamCountTime);
    Frame1 = new QGroupBox(QStringLiteral("Measure Beam"), central);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(t.Rect(1920, 0, 3015, 1215));
    OptionVelcarn = new QRadioButton(QStringLiteral("Velcarn"), Frame1);
    OptionVelcarn->setObjectName(QStringLiteral("OptionVelcarn"));
    OptionVelcarn->setGeometry(t.Rect(120, 240, 1335, 255));
    OptionAbsorbed = new QRadioButton(QStringLiteral("Absorbed"), Frame1);
    OptionAbsorbed->setObjectName(QStringLiteral("OptionAbsorbed"));
    OptionAbsorbed->setGeometry(t.Rect(120, 480, 1335, 255));
    CheckCycle = new QCheckBox(QStringLiteral("Cycle"), Frame1);
    CheckCycle->setObjectName(QStringLiteral("CheckCycle"));
    CheckCycle->setGeometry(t.Rect(120, 840, 1335, 255));
    CommandCurrent = new QPushButton(QStringLiteral("Measure"), Frame1);
    CommandCurrent->setObjectName(QStringLiteral("CommandCurrent"));
    CommandCurrent->setGeometry(t.Rect(1560, 240, 1335, 375));
    LabelCurrent = new QLabel(Frame1);
    LabelCurrent->setObjectName(QStringLiteral("LabelCurrent"));
    LabelCurrent->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabelCurrent->setAlignment(Qt::AlignCenter);
    LabelCurrent->setGeometry(t.Rect(1560, 720, 1335, 255));
    TextLog = new QTextEdit(central);
    TextLog->setObjectName(QStringLiteral("TextLog"));
    TextLog->setAcceptRichText(false);
    TextLog->setLineWrapMode(QTextEdit::NoWrap);
    TextLog->setGeometry(t.Rect(0, 1320, 4995, 2000));
    // Keys typed into the log are caught by eventFilter and sent on through IOSendLog.
    TextLog->installEventFilter(this);

    connect(CommandCurrent, &QPushButton::clicked, this, [this] {
        // Both buttons run through Command, so a click during another operation is dropped.
        Command(QStringLiteral("CommandCurrent"), [this] { return CommandCurrentClick(*this); });
    });
    connect(CommandBeamOnOff, &QPushButton::clicked, this, [this] {
        Command(QStringLiteral("CommandBeamOnOff"),
                [this] { return CommandBeamOnOffClick(*this); });
    });
}

void FormMain::BuildMenus() {
    // Items that open a dialog or a box: none opens inside another
    // operation's wait; one asked for meanwhile opens when it has ended.
    int held = 0;
    // Each wrapped item gets its own number as its name for WhenFree: the first is "0", the next
    // "1" and so on, so two different held items never share a name.
    const auto dialog = [this, &held](auto&& open) {
        return [this, open, name = QString::number(held++)] {
            Operation::WhenFree(*session_, this, name, open);
        };
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    menuCupStagePosition = file->addAction(
        QStringLiteral("&Velcarn Cup Stage Position"), this, dialog([this] {
            // Refused while a reading runs; VelcarnRefusedDuringReading decides and returns true
            // to stop here.
            if (VelcarnRefusedDuringReading(*this, QStringLiteral("Velcarn Cup Stage Position")))
                return;
            if (!VelcarnStageLoad(*session_))
                return Handled(false, QStringLiteral("VelcarnStageLoad"));
            FormVelcarnStage stage(*session_, this);
            stage.exec();
        }));
    file->addSeparator();
    file->addAction(QStringLiteral("&Print Log"), this, dialog([this] {
                        Handled(IOPrintLog(*session_), QStringLiteral("IOPrintLog"));
                    }));
    file->addAction(QStringLiteral("Print &Setup"), this, dialog([this] {
                        Handled(IOPrintSetup(*session_), QStringLiteral("IOPrintSetup"));
                    }));
    file->addSeparator();
    menuExit = file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The clipboard is cleared first, so an empty selection leaves nothing old behind.
    edit->addAction(QStringLiteral("Cu&t"), this, [this] {
        QApplication::clipboard()->clear();
        TextLog->cut();
    });
    edit->addAction(QStringLiteral("&Copy"), this, [this] {
        QApplication::clipboard()->clear();
        TextLog->copy();
    });
    edit->addAction(QStringLiteral("&Paste"), this, [this] { TextLog->paste(); });
    edit->addAction(QStringLiteral("&Select All"), this, [this] {
        TextLog->setFocus();
        TextLog->selectAll();
    });
    edit->addAction(QStringLiteral("Clear &All"), this, [this] { TextLog->clear(); });

    QMenu* output = menuBar()->addMenu(QStringLiteral("&Output"));
    // The check marks are brought up to date each time the Output menu opens.
    connect(output, &QMenu::aboutToShow, this, &FormMain::SyncMenus);
    output->addAction(QStringLiteral("&Log Window Font"), this, dialog([this] {
                          Handled(IOLogFont(*session_), QStringLiteral("IOLogFont"));
                      }));
    const auto checkable = [&](const QString& caption) {
        QAction* a = output->addAction(caption);
        a->setCheckable(true);
        return a;
    };
    menuDebugMode = checkable(QStringLiteral("&Debug Mode"));
    connect(menuDebugMode, &QAction::triggered, this,
            [this](bool on) { session_->settings.DebugMode = on; });
    menuExtendedFormat = checkable(QStringLiteral("&Extended Format"));
    connect(menuExtendedFormat, &QAction::triggered, this,
            [this](bool on) { session_->settings.ExtendedFormat = on; });
    menuSaveToDiskLog = checkable(QStringLiteral("&Save To Disk Log"));
    // The mark shows what is open, also while the command is held.
    connect(menuSaveToDiskLog, &QAction::triggered, this, [this] {
        // Triggering has already flipped the mark; SyncMenus sets it back to the real state until
        // the held command has run.
        SyncMenus();
        Operation::WhenFree(*session_, this, QStringLiteral("Save To Disk Log"), [this] {
            const bool ok =
                session_->DiskLogOpen ? IOCloseOUTFile(*session_) : IOOpenOUTFile(*session_);
            Handled(ok, QStringLiteral("Save To Disk Log"));
        });
    });
    menuSaveReadingsCsv = checkable(QStringLiteral("Save &Readings As CSV"));
    connect(menuSaveReadingsCsv, &QAction::triggered, this, [this] {
        SyncMenus();
        Operation::WhenFree(*session_, this, QStringLiteral("Save Readings As CSV"), [this] {
            bool ok = true;
            // The same item closes the readings file when it is open and asks for a new one when
            // it is closed.
            if (session_->readingsCsv.IsOpen())
                session_->readingsCsv.Close();
            else
                ok = VelcarnSaveReadingsCsv(*session_);
            Handled(ok, QStringLiteral("Save Readings As CSV"));
        });
    });
    output->addAction(QStringLiteral("&View Disk Log"), this, dialog([this] {
                          Handled(IOViewLog(*session_), QStringLiteral("IOViewLog"));
                      }));
    menuVerboseMode = checkable(QStringLiteral("Verbose Mode"));
    connect(menuVerboseMode, &QAction::triggered, this,
            [this](bool on) { session_->VerboseMode = on; });
    menuAlwaysOnTop = checkable(QStringLiteral("&Always On Top"));
    connect(menuAlwaysOnTop, &QAction::triggered, this, [this](bool on) {
        session_->settings.VelcarnAlwaysOnTop = on;
        MiscAlwaysOnTop(on, this);
    });
    menuEmailNotification = checkable(QStringLiteral("Email Notification Of Errors"));
    connect(menuEmailNotification, &QAction::triggered, this,
            [this](bool on) { session_->EmailNotification = on; });

    QMenu* conditions = menuBar()->addMenu(QStringLiteral("&Conditions"));
    conditions->addAction(
        QStringLiteral("&Analytical Conditions"), this, dialog([this] {
            if (VelcarnRefusedDuringReading(*this, QStringLiteral("Analytical Conditions"))) return;
            Handled(VelcarnChangeConditions(*session_, this),
                    QStringLiteral("VelcarnChangeConditions"));
        }));
    menuLoadColumnCondition =
        conditions->addAction(QStringLiteral("&Load Column Condition From File"), this, [this] {
            if (VelcarnRefusedDuringReading(*this, menuLoadColumnCondition->text())) return;
            Command(QStringLiteral("RealTimeColumnConditionLoad"),
                    [this] { return RealTimeColumnConditionLoad(*session_); });
        });
    menuSaveColumnCondition =
        conditions->addAction(QStringLiteral("&Save Column Condition To File"), this, [this] {
            Command(QStringLiteral("RealTimeColumnConditionSave"),
                    [this] { return RealTimeColumnConditionSave(*session_); });
        });

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->addAction(QStringLiteral("Beam &Stability"), this, [this] { stability->Show(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About VELCARN"), this, dialog([this] {
                        FormAbout about(*session_, this);
                        about.exec();
                    }));
    help->addAction(QStringLiteral("&Help On VELCARN"), this,
                    dialog([this] { ShowHelp(this, 0); }));
    InstallHelpKey(this, *session_, QStringLiteral("FormMAIN"));
}

void FormMain::SyncMenus() {
    const Session& s = *session_;
    menuDebugMode->setChecked(s.settings.DebugMode);
    menuExtendedFormat->setChecked(s.settings.ExtendedFormat);
    menuSaveToDiskLog->setChecked(s.DiskLogOpen);
    menuSaveReadingsCsv->setChecked(s.readingsCsv.IsOpen());
}

void FormMain::Handled(bool ok, const QString& handler) {
    // A failure may have closed the disk log: its mark follows at once.
    SyncMenus();
    // Event handlers go on past a failed step; in debug mode the failure is
    // made visible.
    if (ok || !session_->settings.DebugMode) return;
    // Logged only when a step failed and debug mode is on.
    IOWriteLog(*session_, QStringLiteral("Debug: ") + handler + QStringLiteral(" failed"));
}

void FormMain::Command(const QString& handler, const std::function<bool()>& work) {
    const Operation operation(*session_, Operation::Kind::Command);
    // When the operation is not granted, the work is dropped without a message.
    if (operation) Handled(work(), handler);
}

void FormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The start-up runs only on the first show; later shows, as after MiscAlwaysOnTop, skip it.
    if (firstActivation_) return;
    firstActivation_ = true;
    // Deferred to the event loop so that the window finishes showing before the start-up runs.
    QTimer::singleShot(0, this, [this] {
        if (!StartUp()) {
            startUpFailed_ = true;
            // Notes whether a close request cut the start-up short, which tells ShutDown whether
            // to close the interface.
            startUpCutShort_ = session_->CloseRequested();
            Q_EMIT startUpEnded();
        } else {
            Q_EMIT startUpFinished();
        }
    });
}

bool FormMain::StartUp() {
    Session& s = *session_;
    const Operation operation(s, Operation::Kind::Command);
    if (!operation) return false;
    // The earlier failure is dropped, so the text taken below belongs to this attempt.
    sessionOp_.ForgetLastFailure();
    if (StartUpSteps()) return true;
    // Said before the operation ends, while its cancel is still known.
    startUpFailure_ = sessionOp_.LastFailure();
    // With no failure recorded, the text becomes for example "the start-up was cancelled during:
    // <work>" when a cancel came while the status form named its work.
    if (startUpFailure_.isEmpty()) {
        startUpFailure_ = QStringLiteral("the start-up was cancelled");
        if (s.CancelRequested && !statusForm->Work().isEmpty())
            startUpFailure_ += QStringLiteral(" during: ") + statusForm->Work();
    }
    return false;
}

bool FormMain::StartUpSteps() {
    Session& s = *session_;
    op_.SetCursor(Cursor::Hourglass);
    s.loop.ProcessEvents();
    installationLoaded_ = LoadInstallation(s, options_.exePath, options_.programDir);
    SyncMenus();
    if (!installationLoaded_) {
        op_.SetCursor(Cursor::Normal);
        return false;
    }
    // A password typed for an earlier try is not asked for again; one the
    // host turned down is.
    if (options_.askPassword)
        s.settings.Rlogin_Password.clear();
    else if (s.settings.Rlogin_Password.trimmed().isEmpty())
        s.settings.Rlogin_Password = options_.password;
    // The beam count time starts at the configured count time.
    s.BeamCountTime = s.settings.VelcarnCountTime;
    statusForm->ApplyAlwaysOnTop(s.settings.StatusAlwaysOnTop);
    // interfaceUp_ reports whether the interface came up, even when a later step fails;
    // ReleaseInterface uses it.
    if (!StartInstrument(s, &interfaceUp_)) {
        op_.SetCursor(Cursor::Normal);
        (void)IODumpLog(s);
        return false;
    }
    VelcarnUpdateVelcarn(*this);
    // Intervals are in seconds and timers take milliseconds: 0.5 becomes 500.
    TimerLogWindow->setInterval(static_cast<int>(s.settings.LogWindowInterval * 1000));
    TimerLogWindow->start();
    // Enabled before the timers start; both tick handlers return at once while this is false.
    s.InterfaceEnabled = true;
    TimerPositionCount->setInterval(static_cast<int>(s.settings.RealTimeInterval * 1000));
    TimerProcess->setInterval(static_cast<int>(s.settings.RealTimeInterval * 1000));
    TimerPositionCount->start();
    TimerProcess->start();
    OptionVelcarn->setChecked(true);
    menuAlwaysOnTop->setChecked(s.settings.VelcarnAlwaysOnTop);
    MiscAlwaysOnTop(s.settings.VelcarnAlwaysOnTop, this);
    // Runs last, once the timers are running and the cup option is selected.
    VelcarnLoad(*this);
    op_.SetCursor(Cursor::Normal);
    (void)IODumpLog(s);
    startUpDone_ = true;
    return true;
}

void FormMain::TimerProcessTick() {
    Session& s = *session_;
    if (!s.InterfaceEnabled || s.InterfaceBusy) return;
    const Operation operation(s, Operation::Kind::Poll);
    if (!operation) return;
    // A flags file that cannot be read tells nothing of the cup: the button
    // keeps the state the program last knew. An unreadable hold counts as held.
    const bool inserted = RealtimeProcessFlagsGet(s, 1, 1);
    if (!s.ErrorFlag) s.BeamOn = !inserted;
    // The lock is the inverse of flag 2.
    s.BeamControlLocked = !RealtimeProcessFlagsGet(s, 2, 0);
    VelcarnUpdateVelcarn(*this);
}

void FormMain::TimerPositionCountTick() {
    Session& s = *session_;
    if (!s.InterfaceEnabled || s.InterfaceBusy || s.AutomationPaused) return;
    const Operation operation(s, Operation::Kind::Poll);
    if (!operation) return;
    const bool cup = OptionVelcarn->isChecked();
    // Nothing is taken while a reading of the selected kind is starting or already done.
    if (cup ? (s.VelcarnStarting || s.VelcarnDone) : (s.AbsorbedStarting || s.AbsorbedDone)) return;
    const bool ok = cup ? VelcarnDoVelcarn(*this) : VelcarnDoAbsorbed(*this);
    // A failed step, a cancel or an error stops the cycle.
    if (!ok || s.CancelRequested || s.ErrorFlag) VelcarnStop(*this);
}

void FormMain::TimerLogWindowTick() {
    if (!IODumpLog(*session_)) SyncMenus();  // a failed write closed the disk log
}

void FormMain::ShutDown() {
    // shutDown_ is set first, so a second call, from the destructor or from closeEvent, does
    // nothing.
    if (shutDown_ || !session_) return;
    shutDown_ = true;
    // After a failed start-up the program just ends: nothing is closed,
    // unless start-up failed because a close cut it short.
    const bool closeInterface = !startUpFailed_ || startUpCutShort_;
    (void)session_->RequestClose();
    const Operation operation(*session_, Operation::Kind::Close);
    if (closeInterface) closeFailed_ = !RealTimeCloseInterface(*session_);
    TimerLogWindow->stop();
    TimerPositionCount->stop();
    TimerProcess->stop();
    (void)IODumpLog(*session_);
    if (session_->DiskLogOpen) (void)IOCloseOUTFile(*session_);
    // A place is saved only for the windows that were shown: the main window after its first show,
    // the status form once placed, the stability panel once built.
    if (firstActivation_) places_.Save(this);
    if (statusForm->Placed()) places_.Save(statusForm);
    if (stability->Panel()) places_.Save(stability->Panel());
    statusForm->hide();
    stability->Hide();
}

void FormMain::ReleaseInterface() {
    // interfaceUp_ is cleared before closing, so a second call does nothing.
    if (!interfaceUp_) return;
    interfaceUp_ = false;
    const Operation operation(*session_, Operation::Kind::Close);
    (void)RealTimeCloseInterface(*session_);
    (void)IODumpLog(*session_);
}

void FormMain::CloseBySignal() {
    // The first signal makes the run unattended and closes it; a signal that comes after that
    // cancels the current operation as well.
    if (sessionOp_.Unattended()) {
        session_->CancelRequested = true;
    } else {
        sessionOp_.Unattend(*session_);
        // A box open now is answered by the close; what it said is kept.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            IOWriteLog(*session_,
                       box->windowTitle() + QStringLiteral(": ") + FlatBoxText(box->text()));
    }
    close();
}

bool FormMain::SignalCloseFailed() const {
    // True only for a close by signal where a failure was counted or the interface did not close.
    return sessionOp_.Unattended() && (sessionOp_.Failures() > 0 || closeFailed_);
}

void FormMain::closeEvent(QCloseEvent* event) {
    // Once shut down, every later close is accepted at once.
    if (!shutDown_) {
        // A close that arrives during an operation waits for its end (the
        // operation is cancelled). An open box or dialog is answered as its
        // Cancel (or its only button) would answer it, so that the close
        // never waits for a click; boxes that the winding-down operation
        // shows are answered the same way on the next try.
        const bool running = session_->RequestClose();
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (running || dialog) {
            event->ignore();
            if (dialog) dialog->done(QDialog::Rejected);
            // The retry calls close again after 50 ms, and keeps doing so until no operation runs
            // and no modal dialog is open.
            closeRetry_->start();
            return;
        }
    }
    ShutDown();
    event->accept();
    // Emitted only after ShutDown, when the window has really closed.
    Q_EMIT windowClosed();
}

void FormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutLog();
}

void FormMain::LayoutLog() {
    const Twips t(this);
    const QWidget* area = centralWidget();
    const int width = area->width();
    const int height = area->height() - t.Y(1320);
    QRect r = TextLog->geometry();
    r.moveLeft(0);
    // A width or height that is not positive, as before the first layout, keeps the log's current
    // size.
    if (width > 0) r.setWidth(width);
    if (height > 0) r.setHeight(height);
    TextLog->setGeometry(r);
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TextLog && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Return and Enter send 13; any other key with text sends the code of its first character.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            Handled(IOSendLog(*session_, 13), QStringLiteral("IOSendLog"));
        else if (!text.isEmpty())
            Handled(IOSendLog(*session_, text[0].unicode()), QStringLiteral("IOSendLog"));
    }
    // The base class's answer is returned, so the key is not stopped here and also reaches
    // TextLog.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace velcarn
