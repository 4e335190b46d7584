// A cup-stage move through the layer that the operator cancels: Cancel is
// pressed (CancelRequested set) from a timer while the layer waits for the
// stage, as the status window's button would.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "instrument/realtime.h"

namespace velcarn::test {

// Moves to target, Cancel after afterMs; true when the move failed and
// returned within withinMs. CancelRequested is cleared again.
inline bool StageMoveEndsAtCancel(velcarn::Session& s, const StagePosition& target,
                                  int afterMs = 300, qint64 withinMs = 5000) {
    QTimer::singleShot(afterMs, [&s] { s.CancelRequested = true; });
    QElapsedTimer t;
    t.start();
    const bool moved = VelcarnStageMove(s, target);
    const qint64 elapsed = t.elapsed();
    s.CancelRequested = false;
    return !moved && elapsed < withinMs;
}

}  // namespace velcarn::test
