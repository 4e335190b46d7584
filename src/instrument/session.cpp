#include "instrument/session.h"

#include "instrument/realtime.h"

namespace velcarn {

Session::Session(Operator& op, EventLoop& loop, LogView& view) : OutputSession(op, loop, view) {}

Session::~Session() = default;

bool Session::LayerGetMotorPosition(int motor) {
    return RealTimeGetMotorPosition(*this, motor);
}

void Session::SetRowlandPosition(int motor, float position) {
    if (motor >= 1 && motor <= MAXMOTOR) RowlandPositions[motor] = position;
}

}  // namespace velcarn
