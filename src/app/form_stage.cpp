/*
 * The cup stage dialog shows the stored stage position in six boxes, checks and stores what is
 * typed, reads the live position back from the stage, and takes one beam reading there. The
 * constructor lays out the boxes and sends Update and Measure through Run. Run holds the buttons
 * and marks the dialog as working, so that Cancel asks for a cancel instead of closing. Save
 * checks every enabled box before anything is written to the settings. Measure ends any
 * main-window cycle, counts with the status window shown, and records the result as a stage
 * reading.
 */
#include "app/form_stage.h"

#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

#include "app/form_main.h"
#include "app/help_viewer.h"
#include "app/twips.h"
#include "app/velcarn_cycle.h"
#include "app/velcarn_readings.h"
#include "config/loaders.h"
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"
#include "util/operation.h"
#include "util/waits.h"

namespace velcarn {

namespace {
// Indexed by box. Box i corresponds to slot i + 1 of VelcarnStagePositions.
const QString kAxisCaptions[6] = {QStringLiteral("X Axis"), QStringLiteral("Y Axis"),
                                  QStringLiteral("Z Axis"), QStringLiteral("W Axis"),
                                  QStringLiteral("T Axis"), QStringLiteral("R Axis")};
}  // namespace

// Clears ErrorFlag first. With no stage motors configured it returns whatever Warn returns, so the
// dialog is not filled.
bool VelcarnStageLoad(Session& s) {
    s.ErrorFlag = false;
    if (s.settings.NumberOfStageMotors == 0)
        return s.Warn(QStringLiteral("VelcarnStageLoad"), QStringLiteral("No stage motors"));
    return true;
}

FormVelcarnStage::FormVelcarnStage(Session& session, QWidget* parent)
    : QDialog(parent, kFixedDialog), s_(session) {
    setObjectName(QStringLiteral("FormVELCARNSTAGE"));
    setWindowTitle(QStringLiteral("Velcarn Cup Stage"));
    const Twips t(this);
    setFixedSize(t.Size(4425, 3105 - 400));
    auto* frame = new QGroupBox(QStringLiteral("Position"), this);
    frame->setGeometry(t.Rect(120, 60, 3015, 2535));
    for (int i = 0; i < 6; ++i) {
        // Two columns 1440 twips apart and three rows 600 apart. For example, i = 3 gives left 120
        // + 1440 = 1560 and top 240 + 600 = 840.
        const int left = 120 + (i % 2) * 1440, top = 240 + (i / 2) * 600;
        auto* label = new QLabel(kAxisCaptions[i], frame);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(t.Rect(left, top, 1335, 255));
        TextPosition[i] = new QLineEdit(frame);
        TextPosition[i]->setObjectName(QStringLiteral("TextPosition%1").arg(i));
        TextPosition[i]->setGeometry(t.Rect(left, top + 240, 1335, 285));
        SelectTextOnFocus(TextPosition[i]);
    }
    CommandUpdate = new QPushButton(QStringLiteral("Update"), frame);
    CommandUpdate->setGeometry(t.Rect(120, 2040, 1335, 375));
    CommandMeasure = new QPushButton(QStringLiteral("Measure"), frame);
    CommandMeasure->setGeometry(t.Rect(1560, 2040, 1335, 375));
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    CommandOK->setGeometry(t.Rect(3240, 120, 1095, 375));
    CommandOK->setDefault(true);
    CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CommandCancel->setGeometry(t.Rect(3240, 600, 1095, 375));
    connect(CommandUpdate, &QPushButton::clicked, this,
            [this] { Run(&FormVelcarnStage::VelcarnStageUpdate); });
    connect(CommandMeasure, &QPushButton::clicked, this,
            [this] { Run(&FormVelcarnStage::SaveAndMeasure); });
    connect(CommandOK, &QPushButton::clicked, this, [this] {
        if (VelcarnStageSave()) accept();
    });
    connect(CommandCancel, &QPushButton::clicked, this, &QDialog::reject);
    MiscCenterForm(this);
    InstallHelpKey(this, s_, QStringLiteral("FormVELCARNSTAGE"));
    (void)VelcarnStageLoad();
}

// When the Operation cannot start, nothing runs and the buttons stay as they were. The work's
// result is dropped, and the buttons come back on whatever it returns. Cancel stays enabled
// throughout so it can reach reject.
void FormVelcarnStage::Run(bool (FormVelcarnStage::*work)()) {
    const Operation operation(s_, Operation::Kind::Command);
    if (!operation) return;
    working_ = true;
    for (QPushButton* b : {CommandUpdate, CommandMeasure, CommandOK}) b->setEnabled(false);
    (void)(this->*work)();
    for (QPushButton* b : {CommandUpdate, CommandMeasure, CommandOK}) b->setEnabled(true);
    working_ = false;
}

// Esc also arrives here. While work runs, the dialog stays open and only CancelRequested is set,
// which the running work picks up.
void FormVelcarnStage::reject() {
    if (working_) {
        s_.CancelRequested = true;
        return;
    }
    QDialog::reject();
}

// Boxes are filled from slots 1 to 6. The Z and W boxes are enabled only with at least 3 or 4
// stage motors. Save skips disabled boxes.
bool FormVelcarnStage::VelcarnStageLoad() {
    if (!velcarn::VelcarnStageLoad(s_)) return false;
    for (int i = 0; i < 6; ++i)
        TextPosition[i]->setText(MiscAutoFormat(s_.settings.VelcarnStagePositions[i + 1]));
    TextPosition[2]->setEnabled(s_.settings.NumberOfStageMotors >= 3);
    TextPosition[3]->setEnabled(s_.settings.NumberOfStageMotors >= 4);
    return true;
}

bool FormVelcarnStage::VelcarnStageSave() {
    Session& s = s_;
    s.ErrorFlag = false;
    const QString title = QStringLiteral("VelcarnStageSave");
    // Checked whole before anything is kept: a refused box leaves the stored
    // position as it was.
    auto stored = s.settings.VelcarnStagePositions;
    // The stored copy is changed only once every check has passed.
    const int stage = s.settings.NumberOfStageMotors;
    // A box that does not begin with a number is refused, never read as 0.
    std::optional<float> entered[6];
    for (int box = 0; box < 6; ++box) {
        // A disabled box stays empty, so value() gives 0.0 for it.
        if (!TextPosition[box]->isEnabled()) continue;
        const std::optional<double> v = StrictNumber(TextPosition[box]->text());
        if (!v)
            return s.Warn(title, QStringLiteral("The ") + kAxisCaptions[box] +
                                     QStringLiteral(" position \"") +
                                     TextPosition[box]->text().trimmed() +
                                     QStringLiteral("\" is not a number"));
        entered[box] = static_cast<float>(*v);
    }
    const auto value = [&](int box) { return entered[box].value_or(0.0F); };
    const auto axis = [&](int box, int motor) {
        const float v = value(box);
        // A set ErrorFlag also counts as a refusal, even when the bounds check passes.
        if (!MiscMotorInBounds(s, motor, v) || s.ErrorFlag)
            return s.Warn(title,
                          QStringLiteral("Invalid motor position for motor ") + NumText(motor));
        stored[box + 1] = v;
        return true;
    };
    // X and Y are checked together once there is at least one motor. Z needs more than 2 motors
    // and W more than 3.
    if (stage >= 1 && (!axis(0, s.settings.StageMotorX) || !axis(1, s.settings.StageMotorY)))
        return false;
    if (stage > 2 && !axis(2, s.settings.StageMotorZ)) return false;
    if (stage > 3 && !axis(3, s.settings.StageMotorW)) return false;
    // Tilt and rotation are checked whatever the motor count. They have fixed ranges, 0 to 90 and
    // 0 to 360, rather than motor limits.
    const float tilt = value(4), rotation = value(5);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(tilt >= 0 && tilt <= 90))
        return s.Warn(title, QStringLiteral("Invalid motor position for tilt motor"));
    stored[5] = tilt;
    if (!(rotation >= 0 && rotation <= 360))
        return s.Warn(title, QStringLiteral("Invalid motor position for rotation motor"));
    stored[6] = rotation;
    // Reached only after every check has passed, so a refusal leaves the settings untouched.
    s.settings.VelcarnStagePositions = stored;
    return true;
}

// Both reads must succeed before any box changes. Boxes are then filled by the configured motor
// numbers, including the Z and W boxes even when those are disabled.
bool FormVelcarnStage::VelcarnStageUpdate() {
    Session& s = s_;
    if (!RealTimeGetAllPositions(s) || !RealTimeGetTiltRotation(s)) return false;
    const Settings& v = s.settings;
    const auto& p = s.motorState.MotorPositions;
    const int motors[4] = {v.StageMotorX, v.StageMotorY, v.StageMotorZ, v.StageMotorW};
    for (int i = 0; i < 4; ++i) TextPosition[i]->setText(MiscAutoFormat(p[motors[i]]));
    TextPosition[4]->setText(MiscAutoFormat(s.TiltRotationPositions[0]));
    TextPosition[5]->setText(MiscAutoFormat(s.TiltRotationPositions[1]));
    return true;
}

bool FormVelcarnStage::VelcarnStageMeasure() {
    Session& s = s_;
    // The reading is this dialog's own: when it ends, however it ends, the
    // main window's poll finds nothing of it to pick up.
    const auto ended = qScopeGuard([&s] { s.VelcarnDone = true; });
    // A cycle of the main window is ended first, as its Cancel would end it:
    // this reading replaces its reading, and the window must not wait for it.
    if (auto* main = qobject_cast<FormMain*>(parentWidget())) {
        // Only a running cycle is stopped. VelcarnSave is then called in either case, and its
        // failure ends the measurement.
        if (s.CycleRunning()) VelcarnStop(*main);
        // The count time (or averages) the main window shows, as its
        // Measure would take it.
        if (!VelcarnSave(*main)) return false;
    }
    // The status window follows the count as it does the main window's
    // (its progress, Pause and Cancel); while paused nothing is polled.
    s.op.StatusShow(QStringLiteral("Automation Status"),
                    QStringLiteral("Measuring velcarn beam current at the cup stage..."));
    const auto shown = qScopeGuard([&s] { s.op.StatusHide(); });
    // Lets the status window appear before the count starts.
    s.loop.ProcessEvents();
    if (!RealTimeStartVelcarn(s, s.BeamCountTime, s.settings.BeamCurrent)) return false;
    // Cleared only after the start succeeds. The guard above sets it back to true on every exit.
    s.VelcarnDone = false;
    const auto cancelled = [&s] {
        if (s.CancelRequested) VelcarnLogCancelled(s, QStringLiteral("Velcarn (stage)"));
        return false;
    };
    // While paused no reading is polled, but the delay still runs, so Cancel and Continue are
    // still answered. A failed poll or delay ends the loop with false, and the cancellation is
    // logged only when CancelRequested was set.
    while (!s.VelcarnDone) {
        if (!s.AutomationPaused && !RealTimeGetVelcarn(s)) return cancelled();
        if (!s.VelcarnDone && !MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now()))
            return cancelled();
    }
    // Kept as every reading is (the log, the readings file, the stability
    // record), marked as the stage's, before the box tells of it.
    const float current = RealTimeReadingCurrent(s, false);
    // With the main window as parent, the reading goes through its recording. Otherwise the log
    // line and the CSV row are written here, and a failed CSV write ends with false before the
    // box.
    if (auto* main = qobject_cast<FormMain*>(parentWidget())) {
        VelcarnRecordReading(*main, false, current, true);
    } else {
        IOWriteLog(s, VelcarnReadingText(s, false, current, true));
        if (!VelcarnWriteReadingCsv(s, false, current, true)) return false;
    }
    // The result is the message box's return value, not the reading.
    return IOMsgBox(s,
                    QStringLiteral("Velcarn (stage) measurement: ") +
                        GeneralNumber(double(current)) + u' ' + s.BeamCurrentUnits,
                    Box::Information, QStringLiteral("VelcarnStageMeasure"));
}

}  // namespace velcarn
