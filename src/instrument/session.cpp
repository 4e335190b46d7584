#include "instrument/session.h"

#include "instrument/realtime.h"

namespace velcarn {

Session::Session(Operator& op, EventLoop& loop, LogView& view) : OutputSession(op, loop, view) {}

Session::~Session() = default;

bool Session::LayerGetMotorPosition(int motor) {
    return RealTimeGetMotorPosition(*this, motor);
}

void Session::CupCommanded(int mode) {
    // Recorded as the layer records its own cup commands. This runs in the
    // middle of another failure's report: the error flag is the caller's.
    const bool failed = ErrorFlag;
    BeamOn = mode != 1;
    (void)RealtimeProcessFlagsSet(*this, 1, mode);
    ErrorFlag = failed;
}

void Session::SetRowlandPosition(int motor, float position) {
    if (motor >= 1 && motor <= MAXMOTOR) RowlandPositions[motor] = position;
}

}  // namespace velcarn
