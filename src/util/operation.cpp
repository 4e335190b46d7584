#include "util/operation.h"

namespace velcarn {

Operation::Operation(Core& core, Kind kind) : core_(core) {
    const bool closing = core_.CloseRequested() && kind != Kind::Close;
    if ((core_.OperationRunning() && kind != Kind::Event) || closing) {
        if (kind == Kind::Command && !closing) core_.op.Beep();
        return;
    }
    entered_ = true;
    ++core_.operationDepth_;
    if (kind == Kind::Command) core_.CancelRequested = false;
}

Operation::~Operation() {
    if (!entered_) return;
    if (--core_.operationDepth_ > 0) return;
    if (!core_.CycleRunning() && !core_.CloseRequested()) core_.CancelRequested = false;
}

bool Operation::Refused(Core& core) {
    if (core.CloseRequested()) return true;
    if (!core.OperationRunning()) return false;
    core.op.Beep();
    return true;
}

bool Core::RequestClose() {
    closeRequested_ = true;
    if (!OperationRunning()) return false;
    CancelRequested = true;
    return true;
}

}  // namespace velcarn
