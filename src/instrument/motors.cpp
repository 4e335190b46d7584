// Moving motors and reading their positions and status: the checks every
// driver shares (motor numbers, limits, the velocity-mode guard, the rotation
// axis W), the re-reading of out-of-range positions, and the tables.
#include <cmath>

#include "config/loaders.h"
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

// A motor number is valid only from 1 up to both the session's motor count and MAXMOTOR, so the
// smaller of the two is the real ceiling.
bool BadMotor(Session& s, int motor) {
    return motor < 1 || motor > s.TotalMotors() || motor > MAXMOTOR;
}

// Builds the bracketed tail of a refusal message from the motor's configured low and high limits,
// closing with ')'.
QString Limits(Session& s, int motor) {
    return QStringLiteral(" (must be between ") + NumText(double(s.motors.MotorLowLimit[motor])) +
           QStringLiteral(" and ") + NumText(double(s.motors.MotorHighLimit[motor])) + u')';
}

// Rounds a W target to a whole position (halves to even) within 1..index.
float RoundRotation(Session& s, float target) {
    // With the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4; with an index number of 8,
    // 9.4 becomes 9 and is clamped to 8, and 0.3 becomes 0 and is raised to 1.
    float w = std::nearbyint(target);
    if (w > s.settings.RotationMotorIndexNumber) w = s.settings.RotationMotorIndexNumber;
    if (w < 1) w = 1;
    return w;
}

// The W motor gets its special handling only on a four-motor stage; with fewer stage motors the
// same number is treated as an ordinary motor.
bool WAxis(const Session& s, int motor) {
    return s.settings.NumberOfStageMotors == 4 && motor == s.settings.StageMotorW;
}

// Brings a W reading that ran past its range back by one turn.
float Wrap(Session& s, float p) {
    // Corrects by one turn at most: a reading more than a turn past the limit comes back still out
    // of range.
    const int w = s.settings.StageMotorW;
    const float turn = s.settings.RotationMotorIndexNumber;
    // Direction type 0 overruns past the high limit and type 1 past the low one. For example, with
    // a turn of 360 and a high limit of 360, a reading of 365 becomes 5.
    if (s.settings.RotationMotorDirectionType == 0 && p > s.motors.MotorHighLimit[w]) {
        p -= turn;
        // The offset moves by the same turn as the reading, so later readings stay consistent with
        // the corrected value.
        s.motorState.MotorOffsets[w] -= turn;
    } else if (s.settings.RotationMotorDirectionType == 1 && p < s.motors.MotorLowLimit[w]) {
        p += turn;
        s.motorState.MotorOffsets[w] += turn;
    }
    return p;
}

bool InBounds(Session& s, int motor, float p) {
    return p >= s.motors.MotorLowLimit[motor] && p <= s.motors.MotorHighLimit[motor];
}

}  // namespace

// target is passed by reference so that a caller moving W gets back the rounded position that was
// actually sent.
bool RealTimeMoveMotor(Session& s, int motor, float& target) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeMoveMotor");
    if (!layer::Pace(s)) return false;
    if (BadMotor(s, motor)) return layer::Refuse(s, title, QStringLiteral("Bad motor number"));
    if (!InBounds(s, motor, target))
        return layer::Refuse(s, title,
                             QStringLiteral("Motor position ") + NumText(double(target)) +
                                 QStringLiteral(" to move to is out of limits for motor ") +
                                 s.motors.MotorName[motor] + Limits(s, motor));
    int mode = 0;
    float velocity = 0;
    if (!RealTimeGetOperatingMode(s, motor, mode) || !RealTimeGetVelocity(s, motor, velocity))
        return false;
    // Mode 0 is position mode. A motor in another mode that is still turning faster than 1000 in
    // either direction is left alone.
    if (mode != 0 && std::fabs(velocity) > 1000) {
        IOWriteLog(
            s,
            QStringLiteral("Warning in RealTimeMoveMotor: cannot move motor ") + NumText(motor) +
                QStringLiteral(
                    " to a new position because it is still moving in velocity mode (Velocity=") +
                NumText(double(velocity)) + u')');
        // The two beeps and the warning are the only outcome: the function returns success, so
        // callers see no error while the motor was not moved.
        s.op.Beep();
        s.op.Beep();
        return true;
    }
    // Switching to position mode first means the driver's move is taken as a position target, even
    // for a motor that was idle in velocity mode.
    if (!RealTimeSetOperatingMode(s, motor, 0)) return false;
    // The bounds check above saw the unrounded value. Rounding can still shift it by up to half a
    // step, limited to 1..RotationMotorIndexNumber.
    if (motor == s.settings.StageMotorW) target = RoundRotation(s, target);
    if (!layer::Call(s, layer::BusyType(s), [&](Driver& d) { return d.MoveMotor(motor, target); }))
        return false;
    layer::Debug(s, QStringLiteral("Moving motor ") + NumText(motor) + QStringLiteral(" from ") +
                        NumText(double(s.motorState.MotorPositions[motor])) +
                        QStringLiteral(" to ") + NumText(double(target)));
    // Clearing the done flag marks the move as pending until a later status read reports the motor
    // finished.
    s.MotorDone[motor] = false;
    return true;
}

// mode 1 leaves W out of both the bounds check and the rounding, and w is then passed through
// unchanged.
bool RealTimeMoveStageMotors(Session& s, int mode, float x, float y, float z, float& w) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeMoveStageMotors");
    if (!layer::Pace(s)) return false;
    const Settings& v = s.settings;
    const int stage = v.NumberOfStageMotors;
    // W takes part only on a four-motor stage and when mode is not 1.
    const bool withW = stage == 4 && mode != 1;
    const struct {
        const char* axis;
        int motor;
        float target;
        bool checked;
    } axes[] = {{"X", v.StageMotorX, x, stage >= 1},
                {"Y", v.StageMotorY, y, stage >= 2},
                {"Z", v.StageMotorZ, z, stage >= 3},
                {"W", v.StageMotorW, w, withW}};
    // The first axis out of its limits refuses the whole move, so no axis is moved.
    for (const auto& a : axes)
        if (a.checked && !InBounds(s, a.motor, a.target))
            return layer::Refuse(s, title,
                                 QString::fromLatin1(a.axis) + QStringLiteral(" motor position ") +
                                     NumText(double(a.target)) +
                                     QStringLiteral(" to move to is out of limits") +
                                     Limits(s, a.motor));
    if (withW) w = RoundRotation(s, w);
    // When the driver lacks a combined stage move, nothing is sent, but the log line and the done
    // flags below are still set.
    if (s.driver && s.driver->Provides(DriverOp::MoveStageMotors) &&
        !layer::Call(s, layer::BusyType(s),
                     [&](Driver& d) { return d.MoveStageMotors(mode, x, y, z, w); }))
        return false;
    const auto& p = s.motorState.MotorPositions;
    QString line = QStringLiteral("Moving stage motors from ") + NumText(double(p[v.StageMotorX])) +
                   QStringLiteral(" to ") + NumText(double(x)) + QStringLiteral(", ") +
                   NumText(double(p[v.StageMotorY])) + QStringLiteral(" to ") + NumText(double(y));
    if (stage >= 3)
        line += QStringLiteral(", ") + NumText(double(p[v.StageMotorZ])) + QStringLiteral(" to ") +
                NumText(double(z));
    if (withW)
        line += QStringLiteral(", ") + NumText(double(p[v.StageMotorW])) + QStringLiteral(" to ") +
                NumText(double(w));
    layer::Debug(s, line);
    // X and Y are always marked pending; Z and W follow the same stage-count and mode rules as the
    // check above.
    s.MotorDone[v.StageMotorX] = s.MotorDone[v.StageMotorY] = false;
    if (stage >= 3) s.MotorDone[v.StageMotorZ] = false;
    if (withW) s.MotorDone[v.StageMotorW] = false;
    return true;
}

// Does no pacing and no motor-number check. Without a driver, or with one that cannot read
// positions, it reports success with position 0.
bool RealTimeGetMotorPosition2(Session& s, int motor, float& position) {
    s.ErrorFlag = false;
    if (!s.driver || !s.driver->Provides(DriverOp::GetMotorPosition)) {
        position = 0;
        return true;
    }
    return layer::Call(s, layer::BusyType(s),
                       [&](Driver& d) { return d.GetMotorPosition(motor, position); });
}

// Reads one motor, wraps W on a four-motor stage, re-reads out-of-range values, and only then
// stores the result in MotorPositions.
bool RealTimeGetMotorPosition(Session& s, int motor) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeGetMotorPosition");
    if (!layer::Pace(s)) return false;
    if (BadMotor(s, motor)) return layer::Refuse(s, title, QStringLiteral("Bad motor number"));
    float p = 0;
    if (!RealTimeGetMotorPosition2(s, motor, p)) return false;
    if (WAxis(s, motor)) p = Wrap(s, p);
    // W is excluded because Wrap already handled its overrun; only interfaces whose facts ask for
    // it re-read.
    if (motor != s.settings.StageMotorW && FactsOf(s.settings).rereadsOutOfRange) {
        for (int attempt = 1; !InBounds(s, motor, p); ++attempt) {
            layer::Debug(s, QStringLiteral("WARNING in RealTimeGetPosition- position ") +
                                NumText(double(p)) +
                                QStringLiteral(", is out of bounds for motor ") + NumText(motor) +
                                QStringLiteral(" in RealTimeGetMotorPosition (attempt ") +
                                NumText(attempt) + u')');
            // The first read plus three recoveries and re-reads are allowed. A fourth out-of-range
            // reading refuses, and the cached position is not updated.
            if (attempt >= 4)
                return layer::Refuse(s, title,
                                     QStringLiteral("Motor position ") + NumText(double(p)) +
                                         QStringLiteral(" is out of limits for motor ") +
                                         s.motors.MotorName[motor] + Limits(s, motor));
            // The driver gets the attempt number, so each recovery can differ.
            if (!layer::Call(s, layer::BusyType(s),
                             [&](Driver& d) { return d.RecoverPosition(motor, attempt); }))
                return false;
            // The pause grows with the attempt: 0.2, 0.4 and then 0.6 seconds before each re-read.
            if (!MiscDelay(s, attempt / 5.0, s.loop.Now())) return false;
            if (!RealTimeGetMotorPosition2(s, motor, p)) return false;
        }
    }
    s.motorState.MotorPositions[motor] = p;
    return true;
}

// Without a driver, or with one that has no combined stage read, it succeeds and leaves x, y, z
// and w as they came in.
bool RealTimeGetStageMotorPositions2(Session& s, float& x, float& y, float& z, float& w) {
    s.ErrorFlag = false;
    if (!s.driver || !s.driver->Provides(DriverOp::GetStageMotorPositions)) return true;
    return layer::Call(s, layer::BusyType(s),
                       [&](Driver& d) { return d.GetStageMotorPositions(x, y, z, w); });
}

bool RealTimeGetStageMotorPositions(Session& s) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    const Settings& v = s.settings;
    auto& p = s.motorState.MotorPositions;
    // Seeding from the cache means a driver without the combined read writes the old values back
    // rather than zeros.
    float x = p[v.StageMotorX], y = p[v.StageMotorY], z = p[v.StageMotorZ], w = p[v.StageMotorW];
    if (!RealTimeGetStageMotorPositions2(s, x, y, z, w)) return false;
    // On a four-motor stage W is wrapped even when it was only the cached value, which can change
    // the stored offset.
    if (v.NumberOfStageMotors == 4) w = Wrap(s, w);
    p[v.StageMotorX] = x;
    p[v.StageMotorY] = y;
    // Z and W are stored only when the stage has that many motors, so their slots keep whatever
    // was there before.
    if (v.NumberOfStageMotors >= 3) p[v.StageMotorZ] = z;
    if (v.NumberOfStageMotors >= 4) p[v.StageMotorW] = w;
    return true;
}

// With no driver, or a driver without position reads, it returns success, leaving done and
// MotorDone untouched.
bool RealTimeGetMotorStatus(Session& s, int motor, bool& done) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    if (BadMotor(s, motor))
        return layer::Refuse(s, QStringLiteral("RealTimeGetMotorStatus"),
                             QStringLiteral("Bad motor number"));
    if (!s.driver || !s.driver->Provides(DriverOp::GetMotorPosition)) return true;
    if (!layer::Call(s, layer::BusyType(s),
                     [&](Driver& d) { return d.GetMotorStatus(motor, done); }))
        return false;
    // A finished motor always gets a fresh position read. Interfaces whose facts ask for it get
    // one on every status read.
    if ((done || FactsOf(s.settings).statusReadsPosition) && !RealTimeGetMotorPosition(s, motor))
        return false;
    s.MotorDone[motor] = done;
    return true;
}

// Reads every motor up to the lower of the motor count and MAXMOTOR, beeps once if any reading
// newly went out of range, then reads each tunable spectrometer's crystal.
bool RealTimeGetAllPositions(Session& s) {
    s.ErrorFlag = false;
    const Settings& v = s.settings;
    // The interfaces that wait on an instrument for each position.
    const bool hourglass = FactsOf(v).busyAroundCalls;
    bool beep = false;
    for (int motor = 1; motor <= s.TotalMotors() && motor <= MAXMOTOR; ++motor) {
        // Motors 1..NumberOfTunableSpecs are the spectrometer motors.
        const bool spectrometer = motor <= v.NumberOfTunableSpecs;
        if (hourglass) s.op.SetCursor(Cursor::Hourglass);
        bool ok = true;
        // With combined stage hardware, the whole stage is read once when the loop reaches X.
        // Other non-spectrometer motors are skipped and keep their cached positions.
        if (motor == v.StageMotorX && v.MoveAllStageMotorsHardwarePresent)
            ok = RealTimeGetStageMotorPositions(s);
        else if (!v.MoveAllStageMotorsHardwarePresent || spectrometer)
            ok = RealTimeGetMotorPosition(s, motor);
        // The cursor is restored before the failure check, so a failed read never leaves the
        // hourglass showing.
        if (hourglass) s.op.SetCursor(Cursor::Normal);
        if (!ok) return false;
        const float p = s.motorState.MotorPositions[motor];
        // Comparing with the last reading keeps a position that stays out of range from beeping on
        // every pass.
        if (!InBounds(s, motor, p) && p != s.LastReadPositions[motor]) beep = true;
        s.LastReadPositions[motor] = p;
    }
    if (beep) s.op.Beep();
    for (int j = 1; j <= v.NumberOfTunableSpecs; ++j) {
        if (hourglass) s.op.SetCursor(Cursor::Hourglass);
        const bool ok = RealTimeGetCrystalPosition(s, j, s.motorState.CurrentCrystals[j]);
        if (hourglass) s.op.SetCursor(Cursor::Normal);
        if (!ok) return false;
    }
    return true;
}

// Spectrometer numbers are checked against TotalSpecs, not the motor count.
bool RealTimeGetCrystalPosition(Session& s, int spectrometer, QString& crystal) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    if (spectrometer < 1 || spectrometer > s.TotalSpecs())
        return layer::Refuse(s, QStringLiteral("RealTimeGetCrystalPosition"),
                             QStringLiteral("Bad motor number"));
    // Whether the busy flag is set is decided by the interface facts, not by BusyType.
    return layer::Call(s, FactsOf(s.settings).busyAroundCrystalReads,
                       [&](Driver& d) { return d.GetCrystalPosition(spectrometer, crystal); });
}

namespace {
// Motor modes and velocities: only the interfaces that have them are asked
// (with the busy flag); for the others modes and velocities read 0.
template <typename F>
bool ModeCall(Session& s, F&& call) {
    // Paces even when the driver is not asked, so every caller still yields to the event loop.
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    // Without the operation, success is returned and the caller's output keeps the 0 it preset.
    return !(s.driver && s.driver->Provides(DriverOp::OperatingModes)) ||
           layer::Call(s, true, call);
}
}  // namespace

bool RealTimeGetOperatingMode(Session& s, int motor, int& mode) {
    // Presetting 0 makes a driver without operating modes report position mode, which lets
    // RealTimeMoveMotor's velocity guard pass.
    mode = 0;
    if (!ModeCall(s, [&](Driver& d) { return d.GetOperatingMode(motor, mode); })) return false;
    layer::Debug(s, QStringLiteral("Getting motor ") + NumText(motor) +
                        QStringLiteral(", operating mode: ") + NumText(mode) +
                        QStringLiteral(" (position=0, velocity=1)"));
    return true;
}

bool RealTimeSetOperatingMode(Session& s, int motor, int mode) {
    if (!ModeCall(s, [&](Driver& d) { return d.SetOperatingMode(motor, mode); })) return false;
    layer::Debug(s, QStringLiteral("Setting motor ") + NumText(motor) +
                        QStringLiteral(", operating mode: ") + NumText(mode) +
                        QStringLiteral(" (position=0, velocity=1)"));
    return true;
}

bool RealTimeGetVelocity(Session& s, int motor, float& velocity) {
    // Preset to 0 for the same reason as the mode: a driver without the operation reports a
    // stopped motor.
    velocity = 0;
    if (!ModeCall(s, [&](Driver& d) { return d.GetVelocity(motor, velocity); })) return false;
    layer::Debug(s, QStringLiteral("Getting motor ") + NumText(motor) +
                        QStringLiteral(", velocity: ") + NumText(double(velocity)));
    return true;
}

bool RealTimeSetTiltRotation(Session& s, float tilt, float rotation) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeSetTiltRotation");
    if (!layer::Pace(s)) return false;
    // Both ranges include their end values: tilt runs 0..90 and rotation 0..360.
    if (tilt < 0 || tilt > 90)
        return layer::Refuse(s, title,
                             QStringLiteral("Tilt position ") + NumText(double(tilt)) +
                                 QStringLiteral(" is out of range (must be between 0 and 90)"));
    if (rotation < 0 || rotation > 360)
        return layer::Refuse(s, title,
                             QStringLiteral("Rotation position ") + NumText(double(rotation)) +
                                 QStringLiteral(" is out of range (must be between 0 and 360)"));
    layer::Debug(s, QStringLiteral("Setting tilt/rotation, ") + NumText(double(tilt)) +
                        NumText(double(rotation)));
    // These tilt/rotation calls never set the busy flag.
    if (s.driver && s.driver->Provides(DriverOp::TiltRotation) &&
        !layer::Call(s, false, [&](Driver& d) { return d.SetTiltRotation(tilt, rotation); }))
        return false;
    // The target is stored even when the driver has no tilt/rotation support. The status read
    // later copies it into the positions.
    s.TiltRotationTarget = {tilt, rotation};
    return true;
}

bool RealTimeGetTiltRotation(Session& s) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    float tilt = 0, rotation = 0;
    // Without tilt/rotation support the positions are stored as 0 and 0.
    if (s.driver && s.driver->Provides(DriverOp::TiltRotation) &&
        !layer::Call(s, false, [&](Driver& d) { return d.GetTiltRotation(tilt, rotation); }))
        return false;
    s.TiltRotationPositions = {tilt, rotation};
    return true;
}

bool RealTimeGetTiltRotationStatus(Session& s, bool& done) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    // A driver without tilt/rotation support always reports the move done.
    done = true;
    if (s.driver && s.driver->Provides(DriverOp::TiltRotation) &&
        !layer::Call(s, false, [&](Driver& d) { return d.GetTiltRotationStatus(done); }))
        return false;
    // On completion the positions are taken from the stored target rather than read back from the
    // instrument.
    if (done) s.TiltRotationPositions = s.TiltRotationTarget;
    return true;
}

}  // namespace velcarn
