// Driving the stage to a stored position and waiting until it is there: the
// cup-stage reading moves to the cup and back with these.
#include "instrument/realtime.h"

namespace velcarn {

// Fills slots 1 to 6 of position: X, Y, Z and W from a fresh read of all motor positions, and tilt
// and rotation from their own read. Slot 0 is left untouched.
bool VelcarnStageSaveCurrent(Session& s, StagePosition& position) {
    s.ErrorFlag = false;
    if (!RealTimeGetAllPositions(s)) return false;
    const Settings& v = s.settings;
    const auto& p = s.motorState.MotorPositions;
    position[1] = p[v.StageMotorX];
    position[2] = p[v.StageMotorY];
    position[3] = p[v.StageMotorZ];
    position[4] = p[v.StageMotorW];
    if (!RealTimeGetTiltRotation(s)) return false;
    position[5] = s.TiltRotationPositions[0];
    position[6] = s.TiltRotationPositions[1];
    return true;
}

// Starts every axis the stage has, then tilt and rotation, and only then waits: first until X to Z
// report done, then until tilt and rotation do. With StageMotorX = 1 and four stage motors, last
// is 3, so motors 1 to 3 are polled; with none, the motor wait is skipped.
bool VelcarnStageMove(Session& s, const StagePosition& position) {
    s.ErrorFlag = false;
    const Settings& v = s.settings;
    const int stage = v.NumberOfStageMotors;
    if (stage >= 1) {
        float w = position[4];
        if (v.MoveAllStageMotorsHardwarePresent) {
            if (!RealTimeMoveStageMotors(s, 0, position[1], position[2], position[3], w))
                return false;
        } else {
            float x = position[1], y = position[2];
            if (!RealTimeMoveMotor(s, v.StageMotorX, x) || !RealTimeMoveMotor(s, v.StageMotorY, y))
                return false;
        }
        float z = position[3];
        if (stage > 2 && !RealTimeMoveMotor(s, v.StageMotorZ, z)) return false;
        if (stage > 3 && !RealTimeMoveMotor(s, v.StageMotorW, w)) return false;
    }
    if (!RealTimeSetTiltRotation(s, position[5], position[6])) return false;

    // The W axis is commanded but not waited for.
    const int last = v.StageMotorX + std::min(stage, 3) - 1;
    // A pass that finds any motor still moving pauses, then polls them all again.
    for (bool all = stage < 1; !all;) {
        all = true;
        for (int motor = v.StageMotorX; motor <= last; ++motor) {
            bool done = false;
            if (!RealTimeGetMotorStatus(s, motor, done)) return false;
            if (!done) {
                all = false;
                if (!layer::PollPause(s)) return false;
            }
        }
    }
    for (;;) {
        bool done = false;
        if (!RealTimeGetTiltRotationStatus(s, done)) return false;
        if (done) return true;
        if (!layer::PollPause(s)) return false;
    }
}

}  // namespace velcarn
