// What the window lets happen while an operation waits: a close is held
// until the operation ends, a cancel belongs to the operation it was meant
// for, the timer's poll stays out of the cup-stage dialog's measurement,
// and closing the status window is a Cancel.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/form_cond.h"
#include "app/form_stage.h"
#include "app/window_fixture.h"
#include "config/item_reader.h"
#include "instrument/realtime.h"
#include "support/window_access.h"

namespace velcarn {
namespace {

using test::Window;

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs `action` once, from the event loop, as soon as `ready` holds.
void WhenReady(QObject* context, std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, action] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

class HeldClose : public Window {
  protected:
    QString ErrorFile() {
        QFile f(s().paths.ErrorLogFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

TEST_F(HeldClose, ACloseDuringTheConditionsChangeWaitsForItThenShutsDown) {
    install.Set("Software.KilovoltChangeDelay", QStringLiteral("30"));
    ASSERT_TRUE(Open());
    // OK in the dialog with new kilovolts; the change then waits its delay,
    // and the window is closed in the middle of that wait.
    WhenReady(
        form.get(), [] { return qobject_cast<FormCond*>(QApplication::activeModalWidget()); },
        [] {
            auto* dialog = qobject_cast<FormCond*>(QApplication::activeModalWidget());
            dialog->TextKiloVolts->setText(QStringLiteral("20"));
            dialog->Command1->click();
        });
    bool closedInside = false;
    WhenReady(
        form.get(), [this] { return s().OperationRunning() && s().InterfaceBusy; },
        [this, &closedInside] {
            form->close();
            closedInside = true;
        });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(VelcarnChangeConditions(s(), form.get())) << "the change was cancelled";
    EXPECT_LT(t.elapsed(), 10000) << "the close cancelled the 30 s wait";
    ASSERT_TRUE(closedInside);
    EXPECT_TRUE(s().driver) << "the interface stays up under the running operation";
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(WaitFor([this] { return !form->isVisible(); })) << "the held close runs after";
    EXPECT_FALSE(s().driver);
    EXPECT_TRUE(Log().contains(QStringLiteral("Demonstration Interface Closed")));
    EXPECT_EQ(ErrorFile(), QString()) << "nothing went wrong";
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

TEST_F(HeldClose, ClosingDuringACycleEndsItWithoutAFalseError) {
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0.3"));
    install.Set("Velcarn.VelcarnCountTime", QStringLiteral("3"));
    ASSERT_TRUE(Open());
    form->CheckCycle->setChecked(true);
    form->TextBeamCountTime->setText(QStringLiteral("3"));
    form->CommandCurrent->click();
    ASSERT_TRUE(s().CycleRunning());
    // The close arrives inside one of the cycle's polls.
    bool closedInside = false;
    WhenReady(
        form.get(), [this] { return s().OperationRunning(); },
        [this, &closedInside] {
            form->close();
            closedInside = true;
        });
    ASSERT_TRUE(WaitFor([this] { return !form->isVisible(); }));
    EXPECT_TRUE(closedInside);
    EXPECT_FALSE(s().driver);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ErrorFile(), QString());
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    // Nothing works the instrument after the shut-down, whatever still ticks.
    test::WindowAccess::TimerPositionCountTick(*form);
    test::WindowAccess::TimerProcessTick(*form);
    EXPECT_EQ(ErrorFile(), QString());
}

TEST_F(HeldClose, ACloseWhileADialogIsOpenClosesTheDialogFirst) {
    ASSERT_TRUE(Open());
    bool closed = false;
    WhenReady(
        form.get(), [] { return qobject_cast<FormCond*>(QApplication::activeModalWidget()); },
        [this, &closed] {
            form->close();
            closed = true;
        });
    EXPECT_TRUE(VelcarnChangeConditions(s(), form.get())) << "closed as its Cancel closes it";
    ASSERT_TRUE(closed);
    EXPECT_TRUE(s().driver) << "still up while the dialog's handler runs";
    ASSERT_TRUE(WaitFor([this] { return !form->isVisible(); }));
    EXPECT_FALSE(s().driver);
}

TEST_F(Window, ACommandIsRefusedWhileAnotherOperationWaits) {
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("1"));
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    int inside = 0;
    WhenReady(
        form.get(), [this] { return s().OperationRunning(); },
        [this, &inside] {
            form->CommandCurrent->click();  // a second command inside the first one's wait
            inside = 1;
        });
    form->CommandBeamOnOff->click();  // remove the cup: waits one second
    ASSERT_EQ(inside, 1);
    EXPECT_FALSE(form->statusForm->isVisible()) << "no reading was started inside the wait";
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Insert Velcarn"));
    EXPECT_EQ(Flag(1), 2);
}

// A menu item that opens a file dialog, chosen while a command waits, is
// held: its dialog opens once the command has ended, not inside its wait,
// and the item's mark shows what is open meanwhile.
TEST_F(Window, ADialogAskedForDuringAWaitOpensWhenTheWaitHasEnded) {
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("1"));
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    QTemporaryDir dir;
    op.files.push_back(dir.filePath(QStringLiteral("readings.csv")));
    int asked = -1;
    bool markInside = true;
    WhenReady(
        form.get(), [this] { return s().OperationRunning(); },
        [this, &asked, &markInside] {
            test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
            test::WindowAccess::menuSaveReadingsCsv(*form)
                ->trigger();  // a second choice is not held again
            asked = static_cast<int>(op.fileRequests.size());
            markInside = test::WindowAccess::menuSaveReadingsCsv(*form)->isChecked();
        });
    form->CommandBeamOnOff->click();  // remove the cup: waits one second
    ASSERT_EQ(asked, 0) << "no dialog inside the wait";
    EXPECT_FALSE(markInside) << "nothing is open yet";
    EXPECT_EQ(Flag(1), 2) << "the command that waited went through";
    QElapsedTimer t;
    t.start();
    while (op.fileRequests.empty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(200);
    ASSERT_EQ(op.fileRequests.size(), 1u) << "the held item ran once";
    EXPECT_TRUE(s().readingsCsv.IsOpen());
    EXPECT_TRUE(test::WindowAccess::menuSaveReadingsCsv(*form)->isChecked());
}

TEST_F(Window, ACancelBelongsToTheOperationItWasMeantFor) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    // A cycle cancelled from the status window...
    form->CheckCycle->setChecked(true);
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    form->statusForm->Command1->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    ASSERT_TRUE(s().VelcarnDone);
    EXPECT_FALSE(s().CancelRequested) << "the cancel ended with its cycle";
    // ...leaves the next command whole: the cup comes out, and the button
    // and the shared flag say so.
    form->CommandBeamOnOff->click();
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Insert Velcarn"));
    EXPECT_EQ(Flag(1), 2);
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

TEST_F(Window, ACancelDuringTheStartsSettleWaitHidesTheStatusWindow) {
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("5"));
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->CommandBeamOnOff->click();  // the cup is out, so the start inserts it and waits
    ASSERT_EQ(Flag(1), 2);
    WhenReady(
        form.get(), [this] { return form->statusForm->isVisible(); },
        [this] { form->statusForm->Command1->click(); });
    QElapsedTimer t;
    t.start();
    form->CommandCurrent->click();
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_FALSE(form->statusForm->isVisible()) << "nothing is being measured";
    EXPECT_TRUE(form->CommandCurrent->isEnabled());
    EXPECT_FALSE(s().CancelRequested);
    // The insert command was sent: the window and the shared flag say so.
    EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));
    EXPECT_EQ(Flag(1), 1);
}

TEST_F(Window, PauseThenClosingTheStatusWindowCancelsAndFreesTheWindow) {
    ASSERT_TRUE(Open());
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->CheckCycle->setChecked(true);
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    form->statusForm->Command2->click();  // Pause
    ASSERT_TRUE(s().AutomationPaused);
    ASSERT_FALSE(form->CommandCurrent->isEnabled());
    form->statusForm->close();  // the close box
    EXPECT_FALSE(s().AutomationPaused);
    test::WindowAccess::TimerPositionCountTick(*form);
    EXPECT_TRUE(s().VelcarnDone) << "the cycle ended";
    EXPECT_TRUE(form->CommandCurrent->isEnabled());
    EXPECT_FALSE(form->statusForm->isVisible());
}

class StageWindow : public Window {
  protected:
    void SetUp() override {
        Window::SetUp();
        install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    }
    std::array<float, 3> Stage() {
        EXPECT_TRUE(RealTimeGetAllPositions(s()));
        const auto& p = s().motorState.MotorPositions;
        const Settings& v = s().settings;
        return {p[v.StageMotorX], p[v.StageMotorY], p[v.StageMotorZ]};
    }
    // Within the simulated stage's settling tolerance (a stop half-way to
    // the cup is thousands of units off).
    void ExpectAt(const std::array<float, 3>& where, const char* why) {
        const auto now = Stage();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(now[i], where[i], 1.0) << why << ", axis " << i;
    }
};

TEST_F(StageWindow, TheTimersPollStaysOutOfTheDialogsMeasurement) {
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    ASSERT_TRUE(test::WindowAccess::TimerPositionCount(*form)->isActive());
    const auto home = Stage();
    FormVelcarnStage dialog(s(), form.get());
    dialog.CommandMeasure->click();
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnStageMeasure"));
    ExpectAt(home, "the stage came back to where it was");
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    EXPECT_FALSE(Log().contains(QStringLiteral("Velcarn beam current = ")))
        << "the main window did not poll the dialog's reading";
    ExpectAt(home, "and stays there");
    // A cancel of the main window's cycle does not stop the next measurement.
    s().CancelRequested = true;
    op.boxes.clear();
    dialog.CommandMeasure->click();
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnStageMeasure"));
}

TEST_F(StageWindow, AMeasurementDuringTheMainCycleEndsTheCycleCleanly) {
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->CheckCycle->setChecked(true);
    form->CommandCurrent->click();
    ASSERT_TRUE(s().CycleRunning());
    ASSERT_FALSE(form->CommandCurrent->isEnabled());
    FormVelcarnStage dialog(s(), form.get());
    dialog.CommandMeasure->click();
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnStageMeasure"));
    EXPECT_FALSE(s().CycleRunning());
    EXPECT_TRUE(form->CommandCurrent->isEnabled()) << "the main window is free again";
    EXPECT_FALSE(form->statusForm->isVisible());
}

TEST_F(StageWindow, CancelInTheDialogCancelsItsMeasurementAndKeepsItOpen) {
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    FormVelcarnStage dialog(s(), form.get());
    dialog.show();
    bool held = false;
    WhenReady(
        &dialog, [this] { return s().OperationRunning(); },
        [&] {
            held = !dialog.CommandOK->isEnabled() && !dialog.CommandMeasure->isEnabled();
            dialog.CommandCancel->click();
        });
    dialog.CommandMeasure->click();
    EXPECT_TRUE(held) << "the dialog's buttons wait for the measurement";
    EXPECT_TRUE(op.boxes.empty()) << "cancelled, nothing reported: " << op.Describe().toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.CommandOK->isEnabled());
    EXPECT_TRUE(s().VelcarnDone) << "nothing is left for the main window to poll";
    dialog.CommandCancel->click();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace velcarn
