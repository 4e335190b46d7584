#include "instrument/session.h"

#include "instrument/realtime.h"

namespace velcarn {

Session::Session(Operator& op, EventLoop& loop, LogView& view) : OutputSession(op, loop, view) {}

Session::~Session() = default;

bool Session::LayerGetMotorPosition(int motor) {
    return RealTimeGetMotorPosition(*this, motor);
}

}  // namespace velcarn
