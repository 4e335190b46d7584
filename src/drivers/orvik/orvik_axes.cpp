// The axes of the boards: which motor is where, their state, and moving them.
#include "drivers/orvik/orvik_driver.h"

#include <cmath>
#include <span>

#include "drivers/out_record.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

// Maps a 1-based motor number to its board and 1-based axis, with eight axes per board: motor 11
// gives board (11 - 1) / 8 = 1 and axis 10 % 8 + 1 = 3, and motor 8 gives board 0, axis 8. Numbers
// below 1, above TotalMotors or above MAXMOTOR are reported through Failure and get no mapping.
bool OrvikDriver::GetBoardMotorNumber(int motor, BoardAxis& where) {
    if (motor < 1 || motor > s.TotalMotors() || motor > MAXMOTOR)
        return Failure(QStringLiteral("OrvikGetBoardMotorNumber"),
                       QStringLiteral("Motor number out of range"));
    where.board = (motor - 1) / 8;
    where.axis = (motor - 1) % 8 + 1;
    return true;
}

bool OrvikDriver::AxisOf(const QString& title, int motor, Axis& axis) {
    BoardAxis where;
    if (!GetBoardMotorNumber(motor, where)) return false;
    // LoadLibrary sets api_ only once every function has resolved, and MCWait is resolved last. A
    // non-null wait therefore means the whole table is usable. A handle of 0 or less marks a board
    // that was never opened or has been closed.
    if (handle_[where.board] <= 0 || api_.wait == nullptr)
        return Failure(title, QStringLiteral("DCX handle is not initialized for board") +
                                  NumText(where.board));
    axis = {handle_[where.board], static_cast<std::int16_t>(where.axis)};
    return true;
}

// This is the same mapping as GetBoardMotorNumber, but it has no range check or handle check. The
// caller must pass a motor from 1 up to the opened motors.
OrvikDriver::Axis OrvikDriver::AxisOfMotor(int motor) const {
    return {handle_[(motor - 1) / 8], static_cast<std::int16_t>((motor - 1) % 8 + 1)};
}

bool OrvikDriver::IsStageMotor(int motor) const {
    // Motors numbered after the tunable spectrometers are stage motors. With 5 spectrometers,
    // motor 6 and every later motor is a stage motor.
    return motor > s.settings.NumberOfTunableSpecs;
}

float OrvikDriver::StepsPerUnit(int motor) const {
    const float steps = s.motors.MotorStepsPerUnit[motor];
    // A count of 0 is taken as 1. This keeps the division in DoGetMotorPosition finite and lets an
    // unset motor work in raw steps.
    return steps == 0 ? 1.0F : steps;
}

bool OrvikDriver::MotorOn(const Axis& axis) const {
    return (api_.getStatus(axis.h, axis.a) & MC_STAT_MTR_ENABLE) != 0;
}

bool OrvikDriver::MotorError(const Axis& axis) const {
    return (api_.getStatus(axis.h, axis.a) & MC_STAT_ERROR) != 0;
}

bool OrvikDriver::MotorLimit(const Axis& axis) const {
    // MC_STAT_LIMITS covers both limit-switch bits, so either switch alone counts. Each of these
    // tests reads the status word from the controller again.
    return (api_.getStatus(axis.h, axis.a) & MC_STAT_LIMITS) != 0;
}

void OrvikDriver::MotorOff(const Axis& axis) {
    // Does nothing for an unopened board or an unloaded library, so CloseController and the
    // failure paths can call it freely.
    if (axis.h > 0 && api_.enableAxis != nullptr) api_.enableAxis(axis.h, axis.a, MC_FALSE);
}

bool OrvikDriver::Pause005() {
    // The axis' amplifier settles after it is switched on.
    return s.settings.StageMotorsAlwaysOn || MiscDelay(s, 0.05, s.loop.Now());
}

// ---- motors ----------------------------------------------------------------

bool OrvikDriver::DoGetMotorPosition(int motor, float& position) {
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikGetMotorPosition"), motor, axis)) return false;
    ClearError(motor, axis);
    double steps = 0;
    api_.getPositionEx(axis.h, axis.a, &steps);
    // This is the inverse of SetMotor. With 2000 steps, 1000 steps per unit and an offset of 0.5,
    // the position is 2000 / 1000 + 0.5 = 2.5.
    position = static_cast<float>(steps / StepsPerUnit(motor) + s.motorState.MotorOffsets[motor]);
    return true;
}

void OrvikDriver::ClearError(int motor, const Axis& axis) {
    // A motor error is cleared by switching the axis off and on again.
    if (!MotorError(axis)) return;
    if (MotorOn(axis)) MotorOff(axis);
    api_.enableAxis(axis.h, axis.a, MC_TRUE);
    // The axis is left on after clearing, except for a stage motor, which is switched back off.
    if (IsStageMotor(motor)) MotorOff(axis);
}

bool OrvikDriver::SetMotor(int motor, float position) {
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikSetMotor"), motor, axis)) return false;
    // Sets the controller's count so that DoGetMotorPosition reads back `position`. For position
    // 3, offset 0.5 and 1000 steps per unit the count becomes 2500, and 2500 / 1000 + 0.5 = 3
    // again.
    api_.setPosition(axis.h, axis.a,
                     StepsPerUnit(motor) * (position - s.motorState.MotorOffsets[motor]));
    return true;
}

bool OrvikDriver::FollowingError(int motor, const Axis& axis, bool& following) {
    const QString title = QStringLiteral("OrvikGetMotorFollowingError");
    following = false;
    double optimal = 0, present = 0;
    api_.getOptimalEx(axis.h, axis.a, &optimal);
    api_.getPositionEx(axis.h, axis.a, &present);
    const double difference = std::round(optimal - present);
    OutRecord filter(MC_RECORD_BUFFER);
    if (api_.getFilterConfig(axis.h, axis.a, filter.Fresh()) == 0)
        return Failure(title,
                       QStringLiteral("Get filter error returned from motor") + NumText(motor));
    const double allowed = std::round(filter.Get<double>(MC_FILTER_FOLLOWING));
    // The following error is flagged when optimal minus present exceeds half the allowed error in
    // the filter record. With 100 allowed steps, a difference of 51 is flagged and a difference of
    // 50 is not.
    following = difference > allowed / 2;
    if (following && s.settings.DebugMode) {
        (void)CupIn();
        const int board = (motor - 1) / 8;
        s.op.MsgBox(QStringLiteral("Following error data on motor: ") + NumText(motor) +
                        QStringLiteral("\nBoard #    ") + NumText(board) +
                        QStringLiteral("\nMotor #    ") + NumText(int(axis.a)) +
                        QStringLiteral("\nDCX Handle ") + NumText(int(axis.h)) +
                        QStringLiteral("\nOptimal    ") + NumText(optimal) +
                        QStringLiteral("\nCurrent    ") + NumText(present) +
                        QStringLiteral("\nDifference ") + NumText(difference) +
                        QStringLiteral("\nAllowed    ") + NumText(allowed) +
                        QStringLiteral("\nAllowed /2 ") + NumText(allowed / 2),
                    Box::Exclamation, title);
    }
    return true;
}

bool OrvikDriver::DoGetMotorStatus(int motor, bool& done) {
    const QString title = QStringLiteral("OrvikGetMotorStatus");
    done = false;
    Axis axis;
    if (!AxisOf(title, motor, axis)) return false;
    // The position is read through the host's layer first, and a failure there ends the check
    // before the controller status is read.
    if (!host.LayerGetMotorPosition(motor)) return false;
    if (MotorLimit(axis)) {
        // A tripped limit switches the axis off before the failure is reported.
        MotorOff(axis);
        return Failure(title,
                       QStringLiteral("Motor limit switch tripped on motor") + NumText(motor));
    }
    int mode = 0;
    if (!GetOperatingMode(motor, mode)) return false;
    // Mode 0 is position mode and only it is checked for following error. In velocity (joystick)
    // mode, or with the axis off, the motor counts as done at once.
    if (mode == 0) {
        bool following = false;
        if (!FollowingError(motor, axis, following)) return false;
        if (following)
            return AxisFailure(axis, title,
                               QStringLiteral("Following error on motor") + NumText(motor));
    }
    if (mode != 0 || !MotorOn(axis)) {
        done = true;
        return true;
    }
    if (!CheckError(axis.h, title)) return false;
    double target = 0, present = 0;
    api_.getTargetEx(axis.h, axis.a, &target);
    api_.getPositionEx(axis.h, axis.a, &present);
    const double difference = std::round(target - present);
    // The tolerance is at least one step. With tolerance 2, a difference of 3 steps is still
    // moving and a difference of 2 is done.
    const int tolerance = std::max<int>(1, s.motors.MotorStepTolerance[motor]);
    // settleStart_ holds the loop time at which this move was first seen outside tolerance with
    // the trajectory bit set; 0 means no timer is running. The timer is cleared on arrival, on
    // timeout and by each new DoMoveMotor.
    double& settle = settleStart_[static_cast<std::size_t>(motor)];
    if (std::abs(difference) > tolerance) {
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("Waiting motor ") + QString::number(motor) +
                              QStringLiteral(", target: ") + NumText(target) +
                              QStringLiteral(", actual: ") + NumText(present) +
                              QStringLiteral(", tolerance: ") + NumText(tolerance) +
                              QStringLiteral(", difference: ") + NumText(difference));
        if ((api_.getStatus(axis.h, axis.a) & MC_STAT_TRAJ) != 0) {
            const double now = s.loop.Now();
            if (settle == 0) {
                settle = now;
            } else if (now - settle > settleSeconds) {
                settle = 0;
                return AxisFailure(axis, title,
                                   QStringLiteral("Time out error on motor") + NumText(motor));
            }
        }
        // Not done yet: the caller polls again, with `done` still false.
        return true;
    }
    done = true;
    settle = 0;
    // Stage motors are switched off once they arrive, unless the settings keep them always on.
    if (IsStageMotor(motor) && !s.settings.StageMotorsAlwaysOn) MotorOff(axis);
    if (motor == s.settings.StageMotorW && s.settings.NumberOfStageMotors >= 4) {
        // The controller's count is put on the whole index position reached.
        if (!MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now())) return false;
        const float w = s.motorState.MotorPositions[motor];
        // After a RealTimeInterval pause, the W rotation's count is set to the nearest whole
        // position. A reading of 89.6 becomes floor(90.1) = 90.
        if (!SetMotor(motor, std::floor(w + 0.5F))) return false;
    }
    return true;
}

bool OrvikDriver::DoMoveMotor(int motor, float target) {
    const QString title = QStringLiteral("OrvikMoveMotor");
    const Settings& v = s.settings;
    Axis axis;
    if (!AxisOf(title, motor, axis)) return false;
    if (!IsStageMotor(motor)) {
        if (handle_[0] <= 0)
            return Failure(title, QStringLiteral("DCX handle is not initialized for board 0"));
        // A spectrometer's flip is sensed on a digital channel of board 0. On a PC-100 that
        // channel is motor + 4 (motor 1 reads channel 5); on other boards it is the motor number.
        const int channel = type_[0] == MC_TYPE_PC100 ? motor + 4 : motor;
        if (api_.getDigitalIO(handle_[0], static_cast<std::int16_t>(channel)) != 0)
            return Failure(title, QStringLiteral("Cannot move spectrometer") + NumText(motor) +
                                      QStringLiteral(" because a crystal flip is in progress"));
    }
    if (!host.LayerGetMotorPosition(motor)) return false;
    const float present = s.motorState.MotorPositions[motor];
    float delta = target - present;
    // The delta is rewritten so that the move goes one way around an index of
    // RotationMotorIndexNumber units. With index 360 and direction type 0, a delta of -340 becomes
    // 360 - 340 = 20 and a delta of 30 stays 30. With type 1, a delta of 30 becomes -(360 - 30) =
    // -330 and a delta of -30 stays -30.
    if (motor == v.StageMotorW && v.NumberOfStageMotors >= 4) {
        // The rotation always turns one way.
        const float index = static_cast<float>(v.RotationMotorIndexNumber);
        const float size = std::abs(delta);
        if (v.RotationMotorDirectionType == 0)
            delta = delta < 0 ? index - size : size;
        else
            delta = delta < 0 ? -size : -(index - size);
    }
    const double perUnit = StepsPerUnit(motor);
    // The step count is rounded half up: a delta of 0.4 units at 1000 steps per unit gives 400
    // steps.
    const double steps = std::floor(double(delta) * perUnit + 0.5);
    // The controller moves relative to where it is headed: a move still
    // under way (given up by a Cancel or a failure) counts from its own
    // target, not from where the motor stands now.
    const double offset = s.motorState.MotorOffsets[motor];
    double headed = 0;
    api_.getTargetEx(axis.h, axis.a, &headed);
    // This is the step count of the new target minus the controller's current target. With 1000
    // steps per unit, present 2, offset 0, 500 new steps and an earlier target of 2300, the move
    // is 2000 + 500 - 2300 = 200 steps.
    const double relative = std::round(perUnit * (present - offset) + steps - headed);
    // A move smaller than the tolerance (at least one step) is skipped, and the motor is not
    // switched on.
    if (std::abs(relative) < std::max<int>(1, s.motors.MotorStepTolerance[motor])) return true;
    if (v.DebugMode) {
        IOWriteLog(s, QStringLiteral("Moving motor ") + QString::number(motor) + u' ' +
                          NumText(steps) + QStringLiteral(" relative steps from ") +
                          NumText(perUnit * (present - offset)) + QStringLiteral(" to ") +
                          NumText(perUnit * (target - offset)) + QStringLiteral(" (") +
                          NumText(double(delta)) + QStringLiteral(" relative units from ") +
                          NumText(double(present)) + QStringLiteral(" to ") +
                          NumText(double(target)) + u')');
    }
    // Before the move, a stage motor gets value 6 of its DCX values through SetVelocity.
    if (IsStageMotor(motor) &&
        !SetVelocity(motor, static_cast<float>(s.motors.MotorDCXValues[motor][6])))
        return false;
    if (!MotorOn(axis)) {
        api_.enableAxis(axis.h, axis.a, MC_TRUE);
        if (!Pause005()) return false;
    }
    // Clears this motor's settle timer so that DoGetMotorStatus starts a new timeout for this
    // move.
    settleStart_[static_cast<std::size_t>(motor)] = 0;
    api_.moveRelative(axis.h, axis.a, relative);
    return true;
}

bool OrvikDriver::DoGetOperatingMode(int motor, int& mode) {
    mode = 0;
    // Without a joystick, the mode is always reported as 0 (position) and the controller is not
    // asked.
    if (s.settings.JoyStickType == 0) return true;
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikGetOperatingMode"), motor, axis)) return false;
    std::int16_t controller = 0;
    api_.getOperatingMode(axis.h, axis.a, &controller);
    // Only the controller's velocity mode maps to 1; every other controller mode reads as 0.
    mode = controller == MC_MODE_VELOCITY ? 1 : 0;
    return true;
}

bool OrvikDriver::DoSetOperatingMode(int motor, int mode) {
    if (s.settings.JoyStickType == 0) return true;
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikSetOperatingMode"), motor, axis)) return false;
    // Mode 1 selects velocity mode; any other value selects position mode.
    const std::int16_t wanted = mode == 1 ? MC_MODE_VELOCITY : MC_MODE_POSITION;
    std::int16_t controller = 0;
    api_.getOperatingMode(axis.h, axis.a, &controller);
    if (controller == wanted) return true;
    // The mode is changed with the axis off and the axis is switched on afterwards, so a motor
    // that was off ends up on. The slave-axis argument is passed as 0.
    MotorOff(axis);
    api_.setOperatingMode(axis.h, axis.a, 0, wanted);
    api_.enableAxis(axis.h, axis.a, MC_TRUE);
    return true;
}

bool OrvikDriver::DoGetVelocity(int motor, float& velocity) {
    velocity = 0;
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikGetVelocity"), motor, axis)) return false;
    double value = 0;
    api_.getVelocityEx(axis.h, axis.a, &value);
    velocity = static_cast<float>(value);
    return true;
}

// The sign chooses the direction and the magnitude is the speed: -2.5 runs the axis in the
// negative direction at 2.5. Go then starts the run. The axis is switched on first if it was off.
bool OrvikDriver::SetVelocity(int motor, float velocity) {
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikSetVelocity"), motor, axis)) return false;
    if (!MotorOn(axis)) {
        api_.enableAxis(axis.h, axis.a, MC_TRUE);
        if (!Pause005()) return false;
    }
    api_.direction(axis.h, axis.a, velocity < 0 ? MC_DIR_NEGATIVE : MC_DIR_POSITIVE);
    api_.setVelocity(axis.h, axis.a, std::abs(double(velocity)));
    api_.go(axis.h, axis.a);
    return true;
}

bool OrvikDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    // The crystal comes from what the driver keeps, not from the controller, and the call always
    // succeeds.
    crystal = KeptCrystal(spectrometer);
    return true;
}

}  // namespace velcarn
