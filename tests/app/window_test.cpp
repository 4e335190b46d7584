/*
 * Drives the main window and the built program end to end. The fixture tests open a FormMain on a
 * copied installation. They usually stop a timer first and then fire its ticks by hand through
 * WindowAccess, so each step changes state only when the test asks. After each step they check
 * labels, the log window, the shared flags file and the boxes that the recording operator
 * collected. The Program tests run the binary as a separate off-screen process and judge it only
 * by exit code, standard error, standard output and the files it leaves.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <cmath>
#include <functional>

#include "app/single_instance.h"
#include "app/velcarn_cycle.h"
#include "app/window_fixture.h"
#include "config/item_reader.h"
#include "output/log.h"
#include "support/program_run.h"
#include "support/pty_pair.h"
#include "support/window_access.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Window;

// Counts non-overlapping occurrences of `what`, so the number of log lines with a label can be
// compared: three cycle ticks give a count of 3 for the beam-current label.
int Count(const QString& text, const QString& what) {
    return static_cast<int>(text.count(what));
}

// Checks the state that a successful start-up leaves behind: no box, the window title, timer
// intervals in milliseconds, the default option and labels, and a hidden status window.
TEST_F(Window, StartUpLaysOutTheWindowAndStartsTheTimers) {
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velcarn (Beam Utility)"));
    EXPECT_EQ(test::WindowAccess::TimerProcess(*form)->interval(), 200);
    EXPECT_EQ(test::WindowAccess::TimerPositionCount(*form)->interval(), 200);
    EXPECT_EQ(test::WindowAccess::TimerLogWindow(*form)->interval(), 500);
    EXPECT_TRUE(test::WindowAccess::TimerProcess(*form)->isActive() &&
                test::WindowAccess::TimerPositionCount(*form)->isActive() &&
                test::WindowAccess::TimerLogWindow(*form)->isActive());
    EXPECT_TRUE(form->OptionVelcarn->isChecked());
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));  // the cup went in
    EXPECT_EQ(form->LabelBeamCountOrAverages->text(), QStringLiteral("Beam Averages"));
    // Compares the exact padded text, so any change in how start-up formats the default count
    // fails here.
    EXPECT_EQ(form->TextBeamCountTime->text(), QStringLiteral("      1."));
    EXPECT_FALSE(form->menuLoadColumnCondition->isEnabled());
    EXPECT_FALSE(form->menuSaveColumnCondition->isEnabled());
    EXPECT_FALSE(form->statusForm->isVisible());
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Welcome to velcarn")));
    EXPECT_TRUE(log.contains(QStringLiteral("Demonstration Interface Initialized")));
    // A second activation does not start again.
    form->hide();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Count(Log(), QStringLiteral("Demonstration Interface Initialized")), 1);
}

TEST_F(Window, MeasureShowsAndLogsTheNominalCurrent) {
    ASSERT_TRUE(Open());
    // Without this stop, a real timer tick could land between the checks below and log a second
    // reading.
    test::WindowAccess::TimerPositionCount(*form)->stop();  // ticks are driven by hand
    // The text carries a unit after the number, and the expected count time of 10 shows that only
    // the leading number is taken.
    form->TextBeamCountTime->setText(QStringLiteral("10 s"));
    form->CommandCurrent->click();
    EXPECT_FLOAT_EQ(s().BeamCountTime, 10);
    EXPECT_TRUE(form->statusForm->isVisible());
    EXPECT_EQ(form->statusForm->Label1->text(),
              QStringLiteral("Measuring velcarn beam current..."));
    EXPECT_FALSE(form->CommandCurrent->isEnabled());
    // In the demonstration interface a single hand tick finishes the reading, which then hides the
    // status window and enables the button again.
    test::WindowAccess::TimerPositionCountTick(*form);
    const QString shown = form->LabelCurrent->text();
    ASSERT_TRUE(shown.endsWith(QStringLiteral(" nA"))) << shown.toStdString();
    // The number before the unit is read back as a double and must lie within 0.03 of 30.
    EXPECT_NEAR(shown.section(u' ', 0, 0).toDouble(), 30, 0.03);
    const QString log = Log();
    EXPECT_EQ(Count(log, QStringLiteral("Velcarn beam current = ")), 1);
    // The log line must hold exactly the text shown in the label, followed by a newline.
    EXPECT_TRUE(log.contains(QStringLiteral("Velcarn beam current = ") + shown + u'\n'));
    EXPECT_FALSE(form->statusForm->isVisible());
    EXPECT_TRUE(form->CommandCurrent->isEnabled());
    // Once the reading has ended, a further tick must not log it a second time.
    test::WindowAccess::TimerPositionCountTick(*form);
    EXPECT_EQ(Count(Log(), QStringLiteral("Velcarn beam current = ")), 1)
        << "a stopped reading is not polled";
}

// The absorbed option takes the same path as the beam reading, and the test expects the shown
// value to be 30 times the factor used here.
TEST_F(Window, AbsorbedCurrentIsMeasuredTheSameWay) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->OptionAbsorbed->setChecked(true);
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    EXPECT_NEAR(form->LabelCurrent->text().section(u' ', 0, 0).toDouble(), 30 * 0.789, 0.03);
    EXPECT_TRUE(Log().contains(QStringLiteral("Absorbed sample current = ")));
}

// In cycle mode, each hand tick logs one more reading until Cancel on the status window is
// clicked.
TEST_F(Window, CycleLogsEachReadingOnceUntilCancelled) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->CheckCycle->setChecked(true);
    form->CommandCurrent->click();
    for (int i = 0; i < 3; ++i) test::WindowAccess::TimerPositionCountTick(*form);
    EXPECT_EQ(Count(Log(), QStringLiteral("Velcarn beam current = ")), 3);
    EXPECT_TRUE(form->statusForm->isVisible());
    form->statusForm->Command1->click();  // Cancel
    EXPECT_TRUE(s().CancelRequested);
    test::WindowAccess::TimerPositionCountTick(*form);
    const int logged = Count(Log(), QStringLiteral("Velcarn beam current = "));
    // Three readings were logged before the cancel, and the tick that notices the cancel may log
    // at most one more.
    EXPECT_LE(logged, 4);
    EXPECT_TRUE(s().VelcarnDone) << "the cycle ends at the tick after the cancel";
    EXPECT_FALSE(form->statusForm->isVisible());
    for (int i = 0; i < 3; ++i) test::WindowAccess::TimerPositionCountTick(*form);
    // After the cycle has ended, further ticks leave the log count where it was.
    EXPECT_EQ(Count(Log(), QStringLiteral("Velcarn beam current = ")), logged);
}

// Command2 on the status window toggles between Pause and Continue.
TEST_F(Window, PauseFreezesTheReadingAndContinueResumes) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->CheckCycle->setChecked(true);
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    form->statusForm->Command2->click();
    EXPECT_EQ(form->statusForm->Command2->text(), QStringLiteral("Continue"));
    const QString frozen = form->LabelCurrent->text();
    const int logged = Count(Log(), QStringLiteral("Velcarn beam current = "));
    // While paused, five ticks change neither the shown reading nor the number of logged lines.
    for (int i = 0; i < 5; ++i) test::WindowAccess::TimerPositionCountTick(*form);
    EXPECT_EQ(form->LabelCurrent->text(), frozen);
    EXPECT_EQ(Count(Log(), QStringLiteral("Velcarn beam current = ")), logged);
    form->statusForm->Command2->click();
    EXPECT_EQ(form->statusForm->Command2->text(), QStringLiteral("Pause"));
    for (int i = 0; i < 5; ++i) test::WindowAccess::TimerPositionCountTick(*form);
    // After Continue, each of the five ticks logs exactly one reading.
    EXPECT_EQ(Count(Log(), QStringLiteral("Velcarn beam current = ")), logged + 5);
}

// The cup button writes flag 1 of the shared flags file, and a process tick reads the file back
// and sets the button from what other programs wrote there.
TEST_F(Window, TheCupButtonFollowsTheSharedFlags) {
    ASSERT_TRUE(Open());
    form->CommandBeamOnOff->click();  // remove the cup
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Insert Velcarn"));
    EXPECT_EQ(Flag(1), 2);
    form->CommandBeamOnOff->click();
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));
    EXPECT_EQ(Flag(1), 1);

    // Another program of the suite takes the beam, then removes the cup.
    QFile f(s().paths.ProcessFlagsFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Twelve whole numbers, each ended by CRLF, the form that ProcessFlag reads one item at a
    // time.
    f.write("2\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
    f.close();
    test::WindowAccess::TimerProcessTick(*form);
    // Flags written by another program disable the button and set its caption on the next process
    // tick, with no click involved.
    EXPECT_FALSE(form->CommandBeamOnOff->isEnabled());
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Insert Velcarn"));
}

// Another program leaves PROCESS.DAT garbled while the window is idle with
// the cup in: one box, the file is mended with the cup as the instrument
// was last told (in) and the other programs' flags as last read, and the
// button still offers to remove the cup.
TEST_F(Window, ADamagedFlagsFileKeepsTheCupStateAndTheOtherProgramsFlags) {
    ASSERT_TRUE(Open());
    // Only the hand ticks below read the flags file, so the number of boxes depends on those ticks
    // alone.
    test::WindowAccess::TimerProcess(*form)->stop();
    ASSERT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));
    QFile f(s().paths.ProcessFlagsFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A valid file with distinct values is read first, so the window holds known values for the
    // other programs' flags.
    f.write("1\r\n0\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n");
    f.close();
    test::WindowAccess::TimerProcessTick(*form);
    ASSERT_TRUE(op.boxes.empty()) << op.Describe().toStdString();

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The content can no longer be read as the flags list.
    f.write("garbage");
    f.close();
    test::WindowAccess::TimerProcessTick(*form);
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("RealtimeProcessFlagsGet"));
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));
    EXPECT_TRUE(form->CommandBeamOnOff->isEnabled());
    EXPECT_FALSE(s().BeamOn);
    // The mended file is checked flag by flag: n=1 must read 1 (the cup is still in), n=2 must
    // read 0, and n=3 must read 3, as last read.
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(Flag(n), n == 2 ? 0 : n) << "flag " << n;

    // The next ticks read the mended file without a word.
    test::WindowAccess::TimerProcessTick(*form);
    // Reading the mended file adds no second box.
    EXPECT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));
}

// Each refused text must produce exactly one "Invalid count time" box and no status window. The
// boxes are cleared before each text, so the count applies to that text alone.
TEST_F(Window, BadCountTextsAreRefusedBeforeAnythingIsShown) {
    ASSERT_TRUE(Open());
    // 1e30 averages are no whole number; 1e39 is no single-precision number.
    for (const char* text : {"abc", "0", "-5", "", "1e30", "1e39", "3000000000"}) {
        op.boxes.clear();
        form->TextBeamCountTime->setText(QString::fromLatin1(text));
        form->CommandCurrent->click();
        ASSERT_EQ(op.boxes.size(), 1u) << text;
        EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnSave"));
        EXPECT_EQ(op.boxes[0].text, QStringLiteral("Invalid count time"));
        EXPECT_FALSE(form->statusForm->isVisible());
    }
}

TEST_F(Window, LargeCountsAreTakenAsTyped) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();  // the readings are started, not taken
    for (const char* text : {"1000.5", "1500", "250000", "2000000000"}) {
        SCOPED_TRACE(text);
        op.boxes.clear();
        form->TextBeamCountTime->setText(QString::fromLatin1(text));
        form->CommandCurrent->click();
        EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
        // The count time stored in the session is the leading number of the text as a float, for
        // example 1000.5 from "1000.5".
        EXPECT_FLOAT_EQ(s().BeamCountTime, float(LeadingNumber(QString::fromLatin1(text))));
        EXPECT_TRUE(form->statusForm->isVisible());
        // With both flags false, the reading has started and is neither still starting nor done.
        EXPECT_FALSE(s().VelcarnStarting || s().VelcarnDone) << "the reading was started";
        // Ends each reading so that the next text starts a fresh one.
        VelcarnStop(*form);
    }
    // With the counter board the box holds seconds: any single-precision time.
    s().settings.InterfaceType = 1;
    s().settings.CounterTimerType = 0;
    const struct {
        const char* text;
        bool accepted;
    } times[] = {{"1e30", true}, {"3e38", true}, {"1e39", false}, {"0", false}};
    for (const auto& c : times) {
        SCOPED_TRACE(c.text);
        form->TextBeamCountTime->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(VelcarnSave(*form), c.accepted);
    }
    // Puts InterfaceType back to 0 before TearDown closes the window.
    s().settings.InterfaceType = 0;
}

// Each case builds its own installation, operator and window. The window is a local, so it is
// destroyed at the end of each iteration.
TEST(WindowStartUp, AFailedStartUpEndsWithoutTimersOrClosing) {
    const struct {
        const char* what;
        std::function<void(test::Install&)> prepare;
        const char* title;
    } cases[] = {
        {"a missing file", [](test::Install& i) { i.Remove(QStringLiteral("XLINE.DAT")); },
         "InitCheckFiles"},
        {"a damaged PROCESS.DAT, after the interface came up",
         [](test::Install& i) { i.WriteLines(QStringLiteral("PROCESS.DAT"), {"x"}); },
         "RealtimeProcessFlagsSet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::Install install;
        c.prepare(install);
        test::RecordingQtOperator op;
        FormMain form(op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir});
        // Waits up to 10 s for the signal that ends start-up, whether start-up succeeded or
        // failed.
        QSignalSpy ended(&form, &FormMain::startUpEnded);
        form.show();
        ASSERT_TRUE(ended.wait(10000));
        // A failed start-up must leave the process timer stopped, show exactly one box titled
        // after the failing step, and not ask the window to close.
        EXPECT_FALSE(test::WindowAccess::TimerProcess(form)->isActive());
        ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
        EXPECT_EQ(op.boxes[0].title, QString::fromLatin1(c.title));
        EXPECT_FALSE(form.CloseAsked());
        form.close();
        // A window whose start-up failed writes no closing line when it is closed.
        EXPECT_FALSE(form.TextLog->toPlainText().contains(QStringLiteral("Closed")));
    }
}

// Closing must stop the timers, log the interface's closing line and leave the session's driver
// empty.
TEST_F(Window, ClosingClosesTheInterfaceAndStopsTheTimers) {
    ASSERT_TRUE(Open());
    form->close();
    EXPECT_FALSE(test::WindowAccess::TimerProcess(*form)->isActive());
    EXPECT_FALSE(test::WindowAccess::TimerLogWindow(*form)->isActive());
    EXPECT_TRUE(
        form->TextLog->toPlainText().contains(QStringLiteral("Demonstration Interface Closed")));
    EXPECT_FALSE(s().driver);
}

// The session's links are shared with the window, which turns their Failed signals into boxes or
// log lines.
TEST_F(Window, TheWindowOwnsTheLinksAndHandsOnTheirEvents) {
    ASSERT_TRUE(Open());
    ASSERT_NE(s().links, nullptr);
    Links& links = *s().links;
    op.boxes.clear();
    // A line error on the serial link gives one box titled after the link, with the text that the
    // test expects.
    Q_EMIT links.CommSerialPort.Failed(LinkFault::LineError, 1004, QStringLiteral("framing"));
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("CommSerialPort"));
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Framing Error"));
    // An error on a remote-command link goes only to the log. It is checked in the session's log
    // buffer plus the window text, because it may not have been flushed yet.
    Q_EMIT links.RemoteCmdJeol[2].Failed(LinkFault::LineError, 5, QStringLiteral("reset"));
    EXPECT_TRUE((s().LogBuffer + form->TextLog->toPlainText())
                    .contains(QStringLiteral("Jeol Rlogin [2] error  5: reset")));
}

// The serial adaptor pulled out and plugged back in under a running window:
// the status line and the log say that the line was lost and that it is
// back, without a box, and the next reading is taken over it.
TEST_F(Window, ALostLineAndItsReturnAreShownOnTheStatusLineAndLogged) {
    // The pseudo-terminal pair needs the external relay tool, so the test is skipped when that
    // tool is absent.
    if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is missing";
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ready());
    QProcess sim;
    // Starts the simulator on the far end of the pair with no noise. It succeeds only when the
    // first output, read within 5 s, contains "ready".
    const auto startSim = [&] {
        sim.start(QStringLiteral(VELCARN_TRACOR_SIM),
                  {pty.theirs, QStringLiteral("--noise"), QStringLiteral("0")});
        return sim.waitForReadyRead(5000) && sim.readAllStandardOutput().contains("ready");
    };
    ASSERT_TRUE(startSim());
    // The TRACOR recipe: no fixed spectrometer, the crystals the controller knows.
    ASSERT_TRUE(
        test::SetUpFor(install, QStringLiteral("tracor"), {{QStringLiteral("device"), pty.ours}}));
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    // The lost and back messages are watched on the window's status bar.
    const QStatusBar* line = form->statusBar();
    // Polls the status bar for up to 15 s while events are processed, then reports whether the
    // text appeared.
    const auto shows = [&](const char* what) {
        QElapsedTimer t;
        t.start();
        while (!line->currentMessage().contains(QLatin1String(what)) && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return line->currentMessage().contains(QLatin1String(what));
    };

    // Both the line and the simulator go away, as when the adaptor is pulled out.
    pty.Unplug();
    sim.terminate();
    sim.waitForFinished(5000);
    ASSERT_TRUE(shows(" lost at ")) << line->currentMessage().toStdString();
    EXPECT_TRUE(line->currentMessage().startsWith(QStringLiteral("The serial line ") + pty.ours))
        << line->currentMessage().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Connection lost: the serial line ") + pty.ours))
        << Log().toStdString();

    // The pair comes back under the same name, pty.ours, so the window can reconnect to the device
    // it was configured with.
    ASSERT_TRUE(pty.Start());
    ASSERT_TRUE(startSim());
    ASSERT_TRUE(shows(" back at ")) << line->currentMessage().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Connection back: the serial line ") + pty.ours))
        << Log().toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    QString log;
    // A non-empty reading through MeasureOnce proves that the line carries traffic again, and the
    // log is printed if it does not.
    EXPECT_FALSE(test::MeasureOnce(*form, 10000, log).isEmpty()) << log.toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    // The window is closed before the simulator stops, so the close does not meet another lost
    // line.
    form->close();
    sim.terminate();
    sim.waitForFinished(5000);
}

// At 600 by 500 the log spans the central widget's width. At 10 by 10 it must keep a positive size
// no taller than before.
TEST_F(Window, ATinyWindowKeepsAPositiveLogArea) {
    ASSERT_TRUE(Open());
    form->resize(600, 500);
    QCoreApplication::processEvents();
    const QSize before = form->TextLog->size();
    EXPECT_EQ(form->TextLog->width(), form->centralWidget()->width());
    form->resize(10, 10);
    QCoreApplication::processEvents();
    EXPECT_GT(form->TextLog->width(), 0);
    EXPECT_GT(form->TextLog->height(), 0);
    EXPECT_LE(form->TextLog->height(), before.height());
}

// The disk log is opened by hand, and the session is marked open so that typed keys are copied to
// it.
TEST_F(Window, TypedKeysGoToTheDiskLog) {
    ASSERT_TRUE(Open());
    QFile::remove(install.dir + QStringLiteral("typed.out"));
    s().diskLog.setFileName(install.dir + QStringLiteral("typed.out"));
    ASSERT_TRUE(s().diskLog.open(QIODevice::WriteOnly));
    s().DiskLogOpen = true;
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Return is sent as a carriage return, and the file must hold it as CRLF after the typed "a".
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(form->TextLog, &a);
    QCoreApplication::sendEvent(form->TextLog, &enter);
    // The log is closed before the file is read back, so everything written reaches the file.
    s().diskLog.close();
    s().DiskLogOpen = false;
    QFile f(install.dir + QStringLiteral("typed.out"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a\r\n"));
}

// Holds the lock for one installation, then checks that every other name for the same directory is
// refused.
TEST(SingleInstance, OneCopyPerInstallationAndNoLockLeftByACrash) {
    test::Install install;
    SingleInstance first(install.dir);
    ASSERT_TRUE(first.Acquire());
    // The same directory named another way is the same installation.
    const QString plain = install.dir.chopped(1);
    const QString link = plain + QStringLiteral("-link");
    ASSERT_TRUE(QFile::link(plain, link));
    // All of these names resolve to the same directory: with or without a trailing separator, with
    // "./", through the link, or up from a subdirectory.
    for (const QString& alias : {install.dir, plain, install.dir + QStringLiteral("./"), link,
                                 link + u'/', install.dir + QStringLiteral("UserData/..")}) {
        SingleInstance second(alias);
        EXPECT_FALSE(second.Acquire()) << alias.toStdString();
    }
    QFile::remove(link);
    test::Install other;
    // A different installation has its own lock, so a second program can run there.
    SingleInstance elsewhere(other.dir);
    EXPECT_TRUE(elsewhere.Acquire());
    // What a second copy says names the installation and the process that
    // holds it.
    SingleInstance second(install.dir);
    EXPECT_FALSE(second.Acquire());
    // `first` still holds the lock in this same test process, so the holder reported is this
    // process's pid.
    EXPECT_EQ(second.HolderPid(), QCoreApplication::applicationPid());
    // The message names the canonical path of the directory and the holding pid.
    EXPECT_EQ(AlreadyRunningText(second.Dir(), second.HolderPid(), false),
              QStringLiteral("Velcarn is already running on this program directory (%1) as "
                             "process %2.")
                  .arg(QFileInfo(plain).canonicalFilePath())
                  .arg(QCoreApplication::applicationPid()));
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// A modal box runs an event loop in which the timer can fire again. The test imitates that through
// the operator's duringBox hook.
TEST_F(Window, ATickThatShowsABoxIsNotStartedAgainWhileTheBoxWaits) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerProcess(*form)->stop();
    // PROCESS.DAT cannot be read: every read fails with a box.
    QFile::remove(s().paths.ProcessFlagsFile);
    // A directory at the flags file's path makes every read of it fail.
    ASSERT_TRUE(QDir().mkdir(s().paths.ProcessFlagsFile));
    int depth = 0;
    // Each shown box fires another process tick, at most 49 nested ticks, so a window that started
    // the tick again would pile up boxes.
    op.duringBox = [&] {
        if (++depth < 50)
            test::WindowAccess::TimerProcessTick(*form);  // the timer fires while the box is open
    };
    test::WindowAccess::TimerProcessTick(*form);
    // At most two boxes means that the nested ticks were not run while a box was open.
    EXPECT_LE(op.boxes.size(), 2u) << "one tick's reads, not a tower of boxes";
    EXPECT_FALSE(form->CommandBeamOnOff->isEnabled()) << "an unreadable flag counts as held";
    // Removes the directory so that TearDown's close meets no extra failures.
    QDir().rmdir(s().paths.ProcessFlagsFile);
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// Starts the program on the installation and sends it SIGTERM three seconds
// later.
void TerminateAfterThreeSeconds(QProcess& p, const test::Install& install) {
    // Runs the binary on the offscreen platform so it needs no display, waits a fixed 3 s, and
    // then sends the terminate request. The ASSERTs return only from this void function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--program-dir"), install.dir});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(3000);
    ASSERT_EQ(p.state(), QProcess::Running);
    p.terminate();
}

// The cup-in wait of 60 s is still running when the signal arrives at 3 s, so ending within 10 s
// shows that the wait was cut short.
TEST(Program, ATerminationDuringStartUpsWaitEndsItAtOnceAndCleanly) {
    test::Install install;
    // The default state inserts the cup, then waits for it to settle.
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("60"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(TerminateAfterThreeSeconds(p, install));
    ASSERT_TRUE(p.waitForFinished(10000)) << "the wait was not cancelled";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // An exit code of 0 and no error file show that the termination was treated as a normal close.
    EXPECT_EQ(p.exitCode(), 0) << "a close the user asked for is no failure";
    EXPECT_FALSE(QFile::exists(install.dir + QStringLiteral("ZENTROVA.ERR")));
    const QByteArray err = p.readAllStandardError();
    // Standard error is searched for any sanitizer report from an instrumented build.
    EXPECT_FALSE(err.contains("Sanitizer")) << err.constData();
}

TEST(Program, ATerminationWhileABoxWaitsAnswersItAndEnds) {
    test::Install install;
    // Start-up shows a reset warning and waits for OK.
    install.Set("Software.RealTimeInterval", QStringLiteral("0.01"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(TerminateAfterThreeSeconds(p, install));
    ASSERT_TRUE(p.waitForFinished(10000)) << "the close waited for a click";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// With DebugMode set, the test expects the disk log velcarn.OUT to exist after a termination and
// to end with the interface's closing line.
TEST(Program, ATerminatedProgramClosesItsInterfaceAndDiskLog) {
    test::Install install;
    install.Set("General.DebugMode", QStringLiteral("1"));
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(TerminateAfterThreeSeconds(p, install));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    QFile disk(install.dir + QStringLiteral("velcarn.OUT"));
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_TRUE(disk.readAll().contains("Demonstration Interface Closed"));
}

// Writes 3000 lines of 32 characters, about 96000 characters in all, flushing every tenth line. A
// final document within 20000 plus 64 characters shows that the window trimmed its buffer.
TEST_F(Window, AnHourOfReadingsKeepsNoUndoHistory) {
    install.Set("Software.LogWindowBufferSize", QStringLiteral("20000"));
    ASSERT_TRUE(Open());
    const QString line = QStringLiteral("Velcarn beam current = 30.012 nA");
    for (int i = 0; i < 3000; ++i) {
        IOWriteLog(s(), line);
        if (i % 10 == 0) test::WindowAccess::TimerLogWindowTick(*form);
    }
    test::WindowAccess::TimerLogWindowTick(*form);
    QTextDocument* log = form->TextLog->document();
    EXPECT_LE(log->characterCount(), 20000 + 2 * line.size());
    // With no undo steps available, trimming and appending leave no history behind.
    EXPECT_EQ(log->availableUndoSteps(), 0) << "every change kept for undo grows the program";
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// The program started from the folder above the installation, naming it by a
// relative path: the check and the self-test both find it.
// The program run to its end (at most 30 s) off-screen from `workingDir`.
struct ProgramRun {
    // Reports whether the program ended within 30 s. exitCode stays -1 until the run has been
    // read.
    bool finished = false;
    int exitCode = -1;
    QString err;
};
// Runs the binary off-screen from `workingDir`, kills it if 30 s pass, and then collects its exit
// code and standard error.
ProgramRun RunProgram(const QString& workingDir, const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(VELCARN_BINARY), arguments);
    ProgramRun run;
    run.finished = p.waitForFinished(30000);
    if (!run.finished) p.kill();
    run.exitCode = p.exitCode();
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// A relative trace file is taken from where the program was started (the
// start-up changes the working directory); one that cannot be written stops
// the program before anything starts, and so does a missing name.
// Without a display, or with one that cannot be reached, the window says so
// instead of aborting in Qt; the self-test needs none.
TEST(Program, WithoutADisplayOnlyTheWindowIsRefused) {
    // With the platform and both display variables removed, Qt has no display to use.
    test::Install install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    const struct {
        const char* option;   // beside --program-dir
        const char* display;  // DISPLAY, or none
        int code;
        const char* err;  // what standard error holds
    } cases[] = {
        {nullptr, nullptr, 1, "there is no display to open the window on"},
        {"--self-test", nullptr, 0, ""},
        // An X server that is gone: said, not aborted.
        {nullptr, ":4711", 1, "no display could be reached (DISPLAY=:4711)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : c.display ? c.display : "the window");
        // env is reused across iterations, so a DISPLAY set here stays for later cases. The case
        // that sets one comes last.
        if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QStringList arguments{QStringLiteral("--program-dir"), install.dir};
        if (c.option) arguments << QString::fromLatin1(c.option);
        const test::ProgramRun run =
            test::RunProgram(QStringLiteral(VELCARN_BINARY), arguments, env);
        // Refusing the window gives exit code 1, while the self-test, which needs no display,
        // exits with 0.
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.err))) << run.err.toStdString();
    }
}

// Each case runs the self-test from a fresh temporary directory, so a relative trace name must
// land there and not in the installation.
TEST(Program, TheTraceFileIsMadeWhereAskedOrRefusedAtOnce) {
    test::Install install;
    QTemporaryDir here;
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"relative", {QStringLiteral("--trace"), QStringLiteral("run.trace")}, 0, ""},
        {"unwritable",
         {QStringLiteral("--trace"), QStringLiteral("/nonexistent/run.trace")},
         2,
         "cannot write the trace /nonexistent/run.trace"},
        {"no name", {QStringLiteral("--trace")}, 2, "--trace needs a file name"},
        {"empty name", {QStringLiteral("--trace"), QString()}, 2, "--trace needs a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = {QStringLiteral("--self-test"), QStringLiteral("--program-dir"),
                                 install.dir};
        arguments += c.arguments;
        const ProgramRun run = RunProgram(here.path(), arguments);
        ASSERT_TRUE(run.finished) << "the program did not end";
        const QString& err = run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.message))) << err.toStdString();
    }
    // The demonstration interface talks over no link: the trace only says
    // when it started.
    QFile trace(QDir(here.path()).filePath(QStringLiteral("run.trace")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray lines = trace.readAll();
    // A single newline means that the trace holds only its start line.
    EXPECT_EQ(lines.count('\n'), 1) << lines.toStdString();
    EXPECT_TRUE(lines.contains("velcarn ! trace started"));
}

// The program is run from the installation's parent, naming the installation only by its last path
// component.
TEST(Program, ARelativeProgramDirectoryWorksForTheCheckAndTheSelfTest) {
    test::Install install;
    QDir parent(install.dir);
    ASSERT_TRUE(parent.cdUp());
    const QString relative = QDir(install.dir).dirName();
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"check", {QStringLiteral("--check-config"), relative}},
        {"self-test", {QStringLiteral("--self-test"), QStringLiteral("--program-dir"), relative}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunProgram(parent.path(), c.arguments);
        ASSERT_TRUE(run.finished) << "the program did not end";
        const QString& err = run.err;
        EXPECT_EQ(run.exitCode, 0) << err.toStdString();
        // No "Unable to create" message shows that files were found through the relative name.
        EXPECT_FALSE(err.contains(QStringLiteral("Unable to create"))) << err.toStdString();
    }
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// The configured log font is applied only when a font of exactly that name,
// letter case included, is installed.
TEST(LogFont, TheNameIsComparedExactly) {
    // The first, mixed-case name is expected to be found. The same letters in lower or upper case
    // must not match.
    const struct {
        const char* name;
        bool applied;
    } cases[] = {
        {"DejaVu Serif", true},
        {"dejavu serif", false},
        {"DEJAVU SERIF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextEdit edit;
        QtLogView view(&edit);
        // FontInstalled decides by exact name, and the window below must apply the font only when
        // it returns true.
        EXPECT_EQ(view.FontInstalled(QString::fromLatin1(c.name)), c.applied);

        test::Install install;
        install.Set("Software.LogWindowFontName", QString::fromLatin1(c.name));
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
        test::RecordingQtOperator op;
        FormMain form(op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir});
        form.show();
        QElapsedTimer t;
        t.start();
        // Waits up to 20 s for start-up to succeed or fail, as the fixture's Open does.
        while (!form.StartUpDone() && !form.StartUpFailed() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(form.StartUpDone()) << op.Describe().toStdString();
        test::WindowAccess::TimerLogWindowTick(form);
        // After a flush, the font families of the log's current character format show whether the
        // configured font was applied.
        const QStringList families =
            form.TextLog->currentCharFormat().fontFamilies().toStringList();
        EXPECT_EQ(families.contains(QString::fromLatin1(c.name)), c.applied)
            << families.join(u',').toStdString();
        form.close();
    }
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// Finds an action by its exact text, including any ampersand. It returns the first match among all
// child actions, or nullptr when none matches.
QAction* MenuItem(QWidget& window, const QString& caption) {
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == caption) return a;
    return nullptr;
}

// Output > Save To Disk Log shows whether the disk log is open, also after a
// failure has closed it, so that the next click does what the mark promises.
TEST_F(Window, TheDiskLogMarkFollowsALogClosedByAFailure) {
    ASSERT_TRUE(Open());
    // A full disk: the next flush fails and closes the log.
    s().diskLog.setFileName(QStringLiteral("/dev/full"));
    ASSERT_TRUE(s().diskLog.open(QIODevice::WriteOnly));
    s().DiskLogOpen = true;
    s().DiskLogPath = QStringLiteral("/dev/full");
    test::WindowAccess::menuSaveToDiskLog(*form)->setChecked(true);
    IOWriteLog(s(), QStringLiteral("Velcarn beam current = 30.001 nA"));
    test::WindowAccess::TimerLogWindowTick(*form);
    EXPECT_FALSE(s().DiskLogOpen);
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("IODumpLog"));
    // The failure closes the log, shows one IODumpLog box and clears the menu mark, so the mark
    // matches the log's state.
    EXPECT_FALSE(test::WindowAccess::menuSaveToDiskLog(*form)->isChecked());

    // The log cannot be opened again for View Disk Log: it is closed.
    const QString path = install.dir + QStringLiteral("run.out");
    s().diskLog.setFileName(path);
    ASSERT_TRUE(s().diskLog.open(QIODevice::WriteOnly));
    s().DiskLogOpen = true;
    s().DiskLogPath = path;
    test::WindowAccess::menuSaveToDiskLog(*form)->setChecked(true);
    s().diskLog.close();
    ASSERT_TRUE(QFile::remove(path));
    // With a directory at the log's path, View Disk Log cannot open the log again.
    ASSERT_TRUE(QDir().mkdir(path));  // no longer a file that can be written
    QAction* view = MenuItem(*form, QStringLiteral("&View Disk Log"));
    ASSERT_NE(view, nullptr);
    view->trigger();
    EXPECT_FALSE(s().DiskLogOpen);
    // The failed reopen leaves the log closed, and the mark is cleared once more.
    EXPECT_FALSE(test::WindowAccess::menuSaveToDiskLog(*form)->isChecked());
    QDir().rmdir(path);
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// The self-test ends with one line that names the interface it started and
// says how that went: an interface whose start-up logs nothing of its own
// (the JEOL socket here) cannot pass for one that started.
TEST(Program, TheSelfTestEndsWithALineNamingTheInterfaceAndHowItWent) {
    // Listening on port 0 takes a free port. When the server closes at the end of the block,
    // nothing listens there, so a connection to it is refused.
    quint16 silentPort = 0;
    {
        QTcpServer probe;  // a port where nothing listens once it is closed
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        silentPort = probe.serverPort();
    }
    const struct {
        const char* name;
        std::function<void(test::Install&)> prepare;
        int code;
        QString last;  // the start of the last line of standard output
    } cases[] = {
        {"the demonstration interface", [](test::Install&) {}, 0,
         QStringLiteral("velcarn: self-test passed: the Demonstration (Internal) interface "
                        "started and closed cleanly")},
        {"a JEOL socket instrument that is not there",
         [silentPort](test::Install& i) {
             // An ASSERT inside the lambda returns only from the lambda. The failure is recorded,
             // but the loop still runs the program.
             ASSERT_TRUE(test::SetUpFor(i, QStringLiteral("jeol-socket"),
                                        {{QStringLiteral("port"), QString::number(silentPort)}}));
         },
         1,
         QStringLiteral("velcarn: self-test failed: the start-up of the Jeol 8900 (Socket) "
                        "interface failed: ")},
        // Nobody can type the password: the line says which setting is missing.
        {"a JEOL rlogin host without a password in the installation",
         [](test::Install& i) {
             // The rlogin recipe gets an address but no password, so start-up cannot log in
             // without someone typing it.
             ASSERT_TRUE(test::SetUpFor(i, QStringLiteral("jeol-rlogin"),
                                        {{QStringLiteral("address"), QStringLiteral("localhost")}}));
         },
         1,
         QStringLiteral("velcarn: self-test failed: the start-up of the Jeol 8900 (Rlogin) "
                        "interface failed: Rlogin_Password is not given in ")},
        {"an installation without MOTORS.DAT",
         [](test::Install& i) { i.Remove(QStringLiteral("MOTORS.DAT")); }, 1,
         QStringLiteral("velcarn: self-test failed: the installation could not be read: "
                        "InitData: File not found: ")},
    };
    // All four cases share the offscreen environment, so none of them needs a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Install install;
        c.prepare(install);
        const test::ProgramRun run = test::RunProgram(
            QStringLiteral(VELCARN_BINARY),
            {QStringLiteral("--self-test"), QStringLiteral("--program-dir"), install.dir}, env);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        // Only the last line of trimmed standard output is compared, by its start, because the
        // failure text goes on with details the test does not fix.
        const QString last = run.out.trimmed().section(u'\n', -1);
        EXPECT_TRUE(last.startsWith(c.last)) << last.toStdString();
    }
}

}  // namespace
}  // namespace velcarn
