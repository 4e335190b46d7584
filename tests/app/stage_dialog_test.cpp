#include "app/form_stage.h"

#include <QAbstractSeries>
#include <QChart>
#include <QTemporaryDir>
#include <QXYSeries>

#include "app/form_stability.h"
#include "app/form_status.h"
#include "app/window_fixture.h"
#include "instrument/realtime.h"
#include "support/csv_reader.h"
#include "support/rig.h"
#include "support/window_access.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Window;

TEST_F(Window, TheStageDialogChecksEachAxisInTurn) {
    ASSERT_TRUE(Open());
    FormVelcarnStage dialog(s(), form.get());
    EXPECT_EQ(dialog.TextPosition[0]->text(), QStringLiteral(" 35000.0"));
    EXPECT_FALSE(dialog.TextPosition[3]->isEnabled()) << "three stage axes: no W";
    const struct {
        int box;
        const char* value;
        const char* message;  // nullptr: stored
    } cases[] = {
        {0, "40001", "Invalid motor position for motor  5"},
        {1, "-30001", "Invalid motor position for motor  6"},
        {2, "8999", "Invalid motor position for motor  7"},
        {4, "90.5", "Invalid motor position for tilt motor"},
        {5, "-1", "Invalid motor position for rotation motor"},
        // A box that is not a number is refused, never read as 0.
        {0, "abc", "The X Axis position \"abc\" is not a number"},
        {4, "", "The T Axis position \"\" is not a number"},
        {4, "90", nullptr},
        {5, "360", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(dialog.VelcarnStageLoad());
        op.boxes.clear();
        // A refusal keeps the whole stored position, also the boxes before
        // the refused one.
        dialog.TextPosition[0]->setText(QStringLiteral("1000"));
        const auto stored = s().settings.VelcarnStagePositions;
        dialog.TextPosition[c.box]->setText(QString::fromLatin1(c.value));
        const bool ok = dialog.VelcarnStageSave();
        if (c.message) {
            EXPECT_EQ(s().settings.VelcarnStagePositions, stored);
        }
        if (!c.message) {
            EXPECT_TRUE(ok);
            EXPECT_FLOAT_EQ(s().settings.VelcarnStagePositions[c.box + 1],
                            QByteArray(c.value).toFloat());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(op.boxes.size(), 1u);
        EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnStageSave"));
        EXPECT_EQ(op.boxes[0].text, QString::fromLatin1(c.message));
    }
}

TEST_F(Window, UpdateThenCancelLeavesTheStoredPosition) {
    ASSERT_TRUE(Open());
    const auto stored = s().settings.VelcarnStagePositions;
    FormVelcarnStage dialog(s(), form.get());
    ASSERT_TRUE(dialog.VelcarnStageUpdate());
    EXPECT_EQ(dialog.TextPosition[0]->text(), QStringLiteral(" .000000"));  // the stage sits at X 0
    dialog.CommandCancel->click();
    EXPECT_EQ(s().settings.VelcarnStagePositions, stored);
}

TEST_F(Window, WithoutStageMotorsTheDialogDoesNotOpen) {
    install.Set("Hardware.NumberOfStageMotors", QStringLiteral("0"));
    QStringList motors = install.Lines(QStringLiteral("MOTORS.DAT"));
    for (QString& line : motors)  // keep the four spectrometer columns and the label
        line = line.left(32) + QStringLiteral("        ") +
               line.section(u'"', -2, -2).prepend(u'"') + u'"';
    install.WriteLines(QStringLiteral("MOTORS.DAT"), motors);
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    EXPECT_FALSE(VelcarnStageLoad(s()));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("No stage motors"));
}

TEST_F(Window, StageMeasureReportsTheCurrentAsTheMainWindowDoes) {
    install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    EXPECT_FALSE(form->CommandBeamOnOff->isEnabled()) << "the stage reaches the cup";
    test::WindowAccess::TimerPositionCount(*form)->stop();
    FormVelcarnStage dialog(s(), form.get());
    EXPECT_FALSE(dialog.VelcarnStageMeasure());  // the report leaves ErrorFlag set, as every report
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("VelcarnStageMeasure"));
    EXPECT_EQ(op.boxes[0].style, Box::Information);
    const QString prefix = QStringLiteral("Velcarn (stage) measurement: ");
    ASSERT_TRUE(op.boxes[0].text.startsWith(prefix)) << op.boxes[0].text.toStdString();
    EXPECT_NEAR(op.boxes[0].text.mid(prefix.size()).section(u' ', 0, 0).toDouble(), 30, 0.03);
    EXPECT_TRUE(op.boxes[0].text.endsWith(QStringLiteral(" nA")));

    // A reading too large for seven digits is written with an exponent.
    QStringList events;
    auto* driver = new test::RecordingDriver(s(), s(), events);
    driver->reading = 12345678;
    s().driver.reset(driver);
    EXPECT_FALSE(dialog.VelcarnStageMeasure());
    ASSERT_EQ(op.boxes.size(), 2u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[1].text, prefix + QStringLiteral("1.234568E+07 nA"));
    // Counts become a current by the factor, as in the main window.
    s().settings.VelcarnCountsToCurrentFactor = 1000;
    EXPECT_FALSE(dialog.VelcarnStageMeasure());
    ASSERT_EQ(op.boxes.size(), 3u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[2].text, prefix + QStringLiteral("12345.68 nA"));
    form->close();  // while the recording driver's events live
}

// The stage reading counts for the time (or averages) the main window shows
// now, not for what its last Measure took.
TEST_F(Window, StageMeasureTakesTheCountTimeTheMainWindowShows) {
    install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    test::WindowAccess::TimerPositionCount(*form)->stop();
    s().BeamCountTime = 7;
    form->TextBeamCountTime->setText(QStringLiteral("2"));
    FormVelcarnStage dialog(s(), form.get());
    EXPECT_FALSE(dialog.VelcarnStageMeasure());  // ends with its box
    EXPECT_EQ(s().BeamCountTime, 2);
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].style, Box::Information);
    form->TextBeamCountTime->setText(QStringLiteral("abc"));
    EXPECT_FALSE(dialog.VelcarnStageMeasure());
    ASSERT_EQ(op.boxes.size(), 2u);
    EXPECT_EQ(op.boxes[1].text, QStringLiteral("Invalid count time"));
    EXPECT_EQ(s().BeamCountTime, 2);
}

// The dialog's reading is kept as every reading is, marked as the stage's:
// its log line, a row of kind "stage" in the readings file, and a cup
// reading of the stability record, marked on the chart. The main window
// does not take it for one of its own.
TEST_F(Window, StageMeasureIsLoggedAndRecordedAsAStageReading) {
    install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    test::WindowAccess::TimerPositionCount(*form)->stop();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    op.files = {path};
    test::WindowAccess::menuSaveReadingsCsv(*form)->trigger();
    ASSERT_TRUE(s().readingsCsv.IsOpen()) << op.Describe().toStdString();

    FormVelcarnStage dialog(s(), form.get());
    dialog.CommandMeasure->click();
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    const QString prefix = QStringLiteral("Velcarn (stage) measurement: ");
    ASSERT_TRUE(op.boxes[0].text.startsWith(prefix)) << op.boxes[0].text.toStdString();
    const double boxed = op.boxes[0].text.mid(prefix.size()).section(u' ', 0, 0).toDouble();
    EXPECT_NEAR(boxed, 30, 0.03);

    const QString log = Log();
    const QString label = QStringLiteral("Velcarn (stage) beam current = ");
    ASSERT_EQ(log.count(label), 1) << log.toStdString();
    const QString line = log.mid(log.indexOf(label) + label.size()).section(u'\n', 0, 0);
    EXPECT_EQ(line, FormatMask(boxed, s().BeamCurrentFormat) + QStringLiteral(" nA"));
    EXPECT_FALSE(log.contains(QStringLiteral("Velcarn beam current = ")));

    s().readingsCsv.Close();
    QString error;
    const auto records = test::ReadCsv(path, error);
    ASSERT_TRUE(records) << error.toStdString();
    const test::CsvRecords rows = test::CsvRows(*records);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], QStringLiteral("stage"));
    EXPECT_NEAR(rows[0][3].toDouble(), boxed, 1e-4);

    const auto& cup = form->stability->Record().Readings(BeamKind::Velcarn);
    ASSERT_EQ(cup.size(), 1u);
    EXPECT_NEAR(cup[0].current, boxed, 1e-4);
    form->stability->Show();
    int marked = -1;
    for (QAbstractSeries* series : form->stability->Panel()->Chart->series())
        if (series->name() == QLatin1String("Velcarn (stage)"))
            marked = static_cast<int>(qobject_cast<QXYSeries*>(series)->count());
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
}

// The cup stage dialog's reading, the dialog holding the input as it does
// when opened from the menu: the status window follows it and takes the
// input, its Cancel ends the reading, and nothing is recorded but a line
// saying so.
TEST_F(Window, TheStatusWindowFollowsAndCancelsTheStageDialogsReading) {
    install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    test::WindowAccess::TimerPositionCount(*form)->stop();
    form->TextBeamCountTime->setText(QStringLiteral("30"));
    FormVelcarnStage dialog(s(), form.get());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QString shown;
    bool takesInput = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!form->statusForm->isVisible() || !s().CycleRunning()) return;
        watch.stop();
        shown = form->statusForm->Label1->text();
        takesInput = QApplication::activeModalWidget() == form->statusForm;
        QTest::mouseClick(form->statusForm->Command1, Qt::LeftButton);  // Cancel
    });
    watch.start();
    QTest::mouseClick(dialog.CommandMeasure, Qt::LeftButton);
    EXPECT_FALSE(watch.isActive()) << "the status window was shown during the reading";
    EXPECT_EQ(shown, QStringLiteral("Measuring velcarn beam current at the cup stage..."));
    EXPECT_TRUE(takesInput);
    EXPECT_FALSE(form->statusForm->isVisible());
    EXPECT_TRUE(Log().contains(
        QStringLiteral("Velcarn (stage) reading cancelled: nothing is recorded for it")))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("Velcarn (stage) beam current = ")));
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    dialog.close();
}

// Measure, then Cancel in the status window while the stage is half-way to
// the cup, then Measure again: the second reading is taken at the cup and
// the stage ends where the operator had it.
TEST_F(Window, AMeasureCancelledOnTheWayToTheCupLeavesTheNextOneEndingAtTheOperatorsPosition) {
    install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    test::WindowAccess::TimerPositionCount(*form)->stop();
    const Settings& v = s().settings;
    const auto& p = s().motorState.MotorPositions;
    const StagePosition home{0, -10000, -8000, p[v.StageMotorZ], 0, 0, 0};
    ASSERT_TRUE(VelcarnStageMove(s(), home)) << op.Describe().toStdString();

    // The cup is at X 35000: Cancel is pressed once X has passed 12500.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (p[v.StageMotorX] <= 12500) return;
        watch.stop();
        form->statusForm->Command1->click();
    });
    watch.start();
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    EXPECT_FALSE(watch.isActive()) << "the cancel came during the move";
    EXPECT_TRUE(s().VelcarnDone) << "the cycle stopped";
    EXPECT_GT(p[v.StageMotorX], 12500);
    EXPECT_LT(p[v.StageMotorX], 34000) << "the stage stopped on its way";
    const QString label = QStringLiteral("Velcarn beam current = ");
    EXPECT_FALSE(Log().contains(label));

    float farthest = p[v.StageMotorX];
    QTimer track;
    track.setInterval(0);
    QObject::connect(&track, &QTimer::timeout,
                     [&] { farthest = std::max(farthest, p[v.StageMotorX]); });
    track.start();
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    track.stop();
    EXPECT_TRUE(s().VelcarnDone);
    EXPECT_TRUE(Log().contains(label)) << Log().toStdString();
    EXPECT_NEAR(farthest, 35000, 4) << "read at the cup";
    EXPECT_NEAR(p[v.StageMotorX], home[1], 4);
    EXPECT_NEAR(p[v.StageMotorY], home[2], 4);
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

}  // namespace
}  // namespace velcarn
