/*
 * Simulates the instrument for the driver layer: most Do methods first require an initialised
 * interface, then read or write state kept in this object. A motor move only stores a target,
 * sometimes jittered. Each position read steps one increment from the session's recorded position
 * towards that target, so a move finishes only through repeated reads. Beam readings add
 * clock-seeded random noise to the current stored when a count starts. Column settings remember
 * the last values and wait the configured settling delays only for values that change.
 */
#include "drivers/demo/demo_driver.h"

#include <chrono>
#include <cmath>

#include "config/loaders.h"
#include "output/log.h"
#include "util/compare.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {
const char* const kNotInitialized = "Demonstration interface not initialized";
}

// The per-motor vectors have MAXMOTOR + 1 entries so motors index them from 1; entry 0 is unused.
DemoDriver::DemoDriver(OutputSession& session, DriverHost& host)
    : Driver(session, host),
      target_(MAXMOTOR + 1, 0.0f),
      velocity_(MAXMOTOR + 1, 0.0f),
      traverseTime_(MAXMOTOR + 1, 0.0f),
      mode_(MAXMOTOR + 1, 0) {}

// Any operation not listed here reports false.
bool DemoDriver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::GetMotorPosition:
        case DriverOp::GetStageMotorPositions:
        case DriverOp::MoveStageMotors:
        case DriverOp::OperatingModes:
        case DriverOp::TiltRotation:
        case DriverOp::SetConditions:
        case DriverOp::SetColumnCondition:
        case DriverOp::SetDetector:
            return true;
        default:
            return false;
    }
}

// Reports through Warn, whose result callers return. The default message is used when no text is
// passed.
bool DemoDriver::NotInitialized(const char* operation, const char* text) {
    return Warn(QString::fromLatin1(operation), QString::fromLatin1(text ? text : kNotInitialized));
}

bool DemoDriver::ValidMotor(int motor) const {
    return motor >= 1 && motor <= MAXMOTOR;
}

bool DemoDriver::DoInitInterface() {
    IOWriteLog(s, QStringLiteral("Initializing Demonstration Interface"));
    random_.seed(
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    noise_ = true;
    // Targets start at the recorded positions, so no motor moves until asked. Motors above
    // TotalMotors keep traverse time 0, which makes a position read warn.
    for (int m = 1; m <= s.TotalMotors() && m <= MAXMOTOR; ++m) {
        target_[m] = s.motorState.MotorPositions[m];
        // This is the time to cross the full limit range, in RealTimeInterval's units: with limits
        // 0 to 100 and an interval of 0.5, each read moves 100 × 0.5 / 25 = 2.
        traverseTime_[m] = 25;
    }
    IOWriteLog(s, QStringLiteral("Demonstration Interface Initialized"));
    return true;
}

bool DemoDriver::DoCloseInterface() {
    IOWriteLog(s, QStringLiteral("Demonstration Interface Closed"));
    return true;
}

bool DemoDriver::DoVelcarn(int) {
    // There is no cup or blanker to move.
    return Initialised() || NotInitialized("DemoVelcarn");
}

bool DemoDriver::DoSetDetector(int, int, int, int, int) {
    return Initialised() ||
           NotInitialized("DemoSetDetector", "Demonstration interface is not initialized");
}

bool DemoDriver::DoStartVelcarn(float nominalCurrent, float) {
    if (!Initialised()) return NotInitialized("DemoStartVelcarn");
    // Converted once at the start of a count; later readings add noise to this value.
    beamCurrent_ = nominalCurrent * s.settings.VelcarnCountsToCurrentFactor;
    return true;
}

bool DemoDriver::DoStartAbsorbed(float nominalCurrent, float) {
    if (!Initialised()) return NotInitialized("DemoStartAbsorbed");
    beamCurrent_ = nominalCurrent * s.settings.VelcarnCountsToCurrentFactor;
    return true;
}

float DemoDriver::Noisy(float current) {
    if (!noise_) return current;
    // Adds uniform noise of up to half of sqrt(|current| / 10000) either way, so a current of
    // 10000 varies by at most ±0.5 and a current of 0 not at all.
    return current + static_cast<float>((Random() - 0.5) * std::sqrt(std::fabs(current) / 10000.0));
}

bool DemoDriver::DoGetVelcarn(float& current) {
    if (!Initialised()) return NotInitialized("DemoGetVelcarn");
    current = Noisy(beamCurrent_);
    return true;
}

bool DemoDriver::DoGetAbsorbed(float& current) {
    if (!Initialised()) return NotInitialized("DemoGetAbsorbed");
    // The absorbed reading is 0.789 of the stored current, with separately drawn noise.
    current = Noisy(beamCurrent_ * 0.789f);
    return true;
}

bool DemoDriver::DoMoveMotor(int motor, float target) {
    if (!Initialised()) return NotInitialized("DemoMoveMotor");
    if (!ValidMotor(motor))
        return Fail(QStringLiteral("DemoMoveMotor"), QStringLiteral("Bad motor number"));
    target_[motor] = target;
    // Other motors get up to ±target / 20000 of jitter; the rotation motor gets none.
    if (motor != s.settings.StageMotorW && noise_)
        target_[motor] += static_cast<float>((Random() - 0.5) * target / 10000.0);
    return true;
}

// Motor numbers come from settings, so they are not range-checked. Z is set only with more than
// two stage motors, and W only with more than three and a mode other than 1. W is never jittered.
bool DemoDriver::DoMoveStageMotors(int mode, float x, float y, float z, float w) {
    if (!Initialised()) return NotInitialized("DemoMoveStageMotors");
    const Settings& v = s.settings;
    target_[v.StageMotorX] = x;
    target_[v.StageMotorY] = y;
    if (v.NumberOfStageMotors > 2) target_[v.StageMotorZ] = z;
    if (v.NumberOfStageMotors > 3 && mode != 1) target_[v.StageMotorW] = w;
    if (noise_) {
        target_[v.StageMotorX] += static_cast<float>((Random() - 0.5) * x / 10000.0);
        target_[v.StageMotorY] += static_cast<float>((Random() - 0.5) * y / 10000.0);
        if (v.NumberOfStageMotors >= 3)
            target_[v.StageMotorZ] += static_cast<float>((Random() - 0.5) * z / 10000.0);
    }
    return true;
}

bool DemoDriver::DoGetMotorPosition(int motor, float& position) {
    if (!Initialised()) return NotInitialized("DemoGetMotorPosition");
    if (!ValidMotor(motor))
        return Fail(QStringLiteral("DemoGetMotorPosition"), QStringLiteral("Bad motor number"));
    // The step starts from the position recorded in the session. This method does not write that
    // record; it only returns the new value.
    float p = s.motorState.MotorPositions[motor];
    if (mode_[motor] != 0) {  // velocity mode is never used here: the motor holds
        position = p;
        return true;
    }
    // Motors given no traverse time at init have 0 here; the check also keeps the step below from
    // dividing by zero.
    if (traverseTime_[motor] == 0) {
        const QString cup = CupInForSafety();
        return Warn(QStringLiteral("DemoGetMotorPosition1"),
                    QStringLiteral("Demo interface is not initialized yet") + cup);
    }
    const float step = (s.motors.MotorHighLimit[motor] - s.motors.MotorLowLimit[motor]) *
                       s.settings.RealTimeInterval / traverseTime_[motor];
    const float target = target_[motor];
    if (motor != s.settings.StageMotorW) {
        // A linear motor moves one step towards the target and stops on it: from 48 towards 49
        // with a step of 2, it reaches 49, not 50.
        if (p < target) p = std::min(p + step, target);
        if (p > target) p = std::max(p - step, target);
    } else if (p != target) {
        // The rotation turns one way only and stops when a step reaches the
        // target, also across the end of the turn (the layer wraps the
        // position back by one turn when it passes the end).
        const float turn = s.settings.RotationMotorIndexNumber;
        const bool up = s.settings.RotationMotorDirectionType == 0;
        float distance = up ? target - p : p - target;
        // The double fmod folds the distance into [0, turn). Turning up from 350 to 10 with a turn
        // of 360 gives -340, then 20, so a step of 20 or more lands on the target. With a turn of
        // 0 or less the raw distance is used.
        if (turn > 0) distance = std::fmod(std::fmod(distance, turn) + turn, turn);
        if (distance <= step)
            p = target;
        else
            p += up ? step : -step;
    }
    position = p;
    return true;
}

bool DemoDriver::DoGetStageMotorPositions(float& x, float& y, float& z, float& w) {
    if (!Initialised()) return NotInitialized("DemoGetStageMotorPositions");
    const Settings& v = s.settings;
    // Each axis goes through GetMotorPosition, so the single-motor rules apply, and the first
    // failure stops the remaining axes.
    if (!GetMotorPosition(v.StageMotorX, x) || !GetMotorPosition(v.StageMotorY, y)) return false;
    if (v.NumberOfStageMotors > 2 && !GetMotorPosition(v.StageMotorZ, z)) return false;
    if (v.NumberOfStageMotors > 3 && !GetMotorPosition(v.StageMotorW, w)) return false;
    return true;
}

bool DemoDriver::DoGetMotorStatus(int motor, bool& done) {
    if (!Initialised()) return NotInitialized("DemoGetMotorStatus");
    if (!ValidMotor(motor))
        return Fail(QStringLiteral("DemoGetMotorStatus"), QStringLiteral("Bad motor number"));
    // Compares the recorded position, not a freshly stepped one. Once the rotation motor is done,
    // its target is rounded to a whole number.
    done = MiscDifferenceIsSmall(s.motorState.MotorPositions[motor], target_[motor], 1e-5f);
    if (done && motor == s.settings.StageMotorW) target_[motor] = std::nearbyint(target_[motor]);
    // The host's position read supplies this call's result.
    return host.LayerGetMotorPosition(motor);
}

bool DemoDriver::DoGetOperatingMode(int motor, int& mode) {
    if (!Initialised()) return NotInitialized("DemoGetOperatingMode");
    // An invalid motor reads as mode 0 rather than failing.
    mode = ValidMotor(motor) ? mode_[motor] : 0;
    return true;
}

bool DemoDriver::DoSetOperatingMode(int motor, int mode) {
    if (!Initialised()) return NotInitialized("DemoSetOperatingMode");
    if (ValidMotor(motor)) mode_[motor] = mode;
    return true;
}

// Unlike the other calls, this needs no initialised interface.
bool DemoDriver::DoGetVelocity(int motor, float& velocity) {
    velocity = ValidMotor(motor) ? velocity_[motor] : 0;
    return true;
}

bool DemoDriver::DoSetTiltRotation(float tilt, float rotation) {
    if (!Initialised())
        return NotInitialized("DemoSetTiltRotation", "Demonstration interface is not initialized");
    tilt_ = tilt;
    rotation_ = rotation;
    return true;
}

bool DemoDriver::DoGetTiltRotation(float& tilt, float& rotation) {
    if (!Initialised())
        return NotInitialized("DemoGetTiltRotation", "Demonstration interface is not initialized");
    tilt = tilt_;
    rotation = rotation_;
    return true;
}

bool DemoDriver::DoGetTiltRotationStatus(bool& done) {
    if (!Initialised())
        return NotInitialized("DemoGetTiltRotationStatus",
                              "Demonstration interface is not initalized");
    // Tilt and rotation take effect when set, so the status is always done.
    done = true;
    return true;
}

bool DemoDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    if (!Initialised()) return NotInitialized("DemoGetCrystalPosition");
    // An out-of-range spectrometer leaves crystal unchanged and still succeeds.
    if (spectrometer >= 1 && spectrometer <= MAXTUNE)
        crystal = s.motorState.CurrentCrystals[spectrometer];
    return true;
}

bool DemoDriver::DoSetConditions(float, float kilovolts, float beamCurrent, float beamSize) {
    if (!Initialised()) return NotInitialized("DemoSetConditions");
    const Settings& v = s.settings;
    const auto settle = [&](float seconds) { return MiscDelay(s, seconds, s.loop.Now()); };
    // The steps run in order, kilovolts, beam current, beam size, each waiting its delay. A
    // kilovolt change sets the stored current to -1, and a current change sets the size to -1, so
    // the later steps run again. Going from 15 to 20 kV waits all three delays.
    if (v.OperatingVoltagePresent &&
        (column_.kilovolts != kilovolts || host.ColumnMethodChanged())) {
        column_.kilovolts = kilovolts;
        column_.beamCurrent = -1;  // the beam current is set again next
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set kilovolts = ") + NumText(double(kilovolts)));
        // A failing delay returns false and skips the later steps.
        if (!settle(v.KilovoltChangeDelay)) return false;
    }
    if (v.BeamCurrentPresent && column_.beamCurrent != beamCurrent) {
        column_.beamCurrent = beamCurrent;
        column_.beamSize = -1;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set beam current = ") + NumText(double(beamCurrent)));
        if (!settle(v.BeamCurrentChangeDelay)) return false;
    }
    if (v.BeamSizePresent && (column_.beamSize != beamSize || host.ForceBeamSize())) {
        column_.beamSize = beamSize;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set beam size = ") + NumText(double(beamSize)));
        if (!settle(v.BeamSizeChangeDelay)) return false;
    }
    return true;
}

bool DemoDriver::DoSetColumnCondition(float, float kilovolts, float beamCurrent, float,
                                      const QString& condition) {
    if (!Initialised()) return NotInitialized("DemoSetColumnCondition");
    const Settings& v = s.settings;
    if (!v.ColumnConditionPresent) return true;
    // A quantity the column lacks counts as 0.
    const float presentKilovolts = v.OperatingVoltagePresent ? column_.kilovolts : 0;
    const float presentCurrent = v.BeamCurrentPresent ? column_.beamCurrent : 0;
    // A kilovolt or current change beyond tolerance forgets the condition, so the same condition
    // is set again with its delay.
    if (!MiscDifferenceIsSmall(presentKilovolts, kilovolts, v.OperatingVoltageTolerance))
        column_.condition.clear();
    if (!MiscDifferenceIsSmall(presentCurrent, beamCurrent, v.BeamCurrentTolerance))
        column_.condition.clear();
    if (condition != column_.condition || host.ColumnMethodChanged()) {
        // The condition is recorded only after the delay succeeds.
        if (!MiscDelay(s, v.KilovoltChangeDelay, s.loop.Now())) return false;
        column_.condition = condition;
    }
    return true;
}

}  // namespace velcarn
