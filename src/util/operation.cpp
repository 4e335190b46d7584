/*
 * Guards each piece of instrument work with a depth count on Core. The constructor decides whether
 * the work may enter, and the destructor leaves it and clears a stale cancel at the outermost
 * exit. WhenFree runs a command now or holds it on a polling timer until nothing runs.
 * RequestClose marks a close and asks running work to cancel.
 */
#include "util/operation.h"

#include <QThread>
#include <QTimer>

namespace velcarn {

Operation::Operation(Core& core, Kind kind) : core_(core) {
    // Once a close is requested, only a Close operation may still enter; every other kind is
    // refused whatever the depth.
    const bool closing = core_.CloseRequested() && kind != Kind::Close;
    if ((core_.OperationRunning() && kind != Kind::Event) || closing) {
        // Only a refused command beeps; a skipped poll and a refusal caused by closing stay
        // silent.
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
    // A cancel outlives the operation while a reading cycle runs or a close is pending, so the
    // cycle's next poll or the shut-down still sees it.
    if (!core_.CycleRunning() && !core_.CloseRequested()) core_.CancelRequested = false;
}

void Operation::WhenFree(Core& core, QObject* context, const QString& name,
                         std::function<void()> command) {
    if (core.CloseRequested()) return;
    // Level 1 is the window's own loop; 0 a test's or a wait's plain
    // processing of events. A dialog's loop is deeper.
    const auto free = [&core] {
        return !core.OperationRunning() && QThread::currentThread()->loopLevel() <= 1;
    };
    if (free()) return command();
    const QString key = QStringLiteral("held: ") + name;
    // A second request of the same name finds the held timer among context's direct children and
    // only beeps.
    if (context->findChild<QTimer*>(key, Qt::FindDirectChildrenOnly)) return core.op.Beep();
    auto* timer = new QTimer(context);
    timer->setObjectName(key);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, context,
                     [&core, timer, free, command = std::move(command)] {
                         // A close also ends the polling, but the command is then dropped below.
                         if (!core.CloseRequested() && !free()) return;
                         timer->stop();
                         timer->deleteLater();
                         // No longer found as held: a click from here on
                         // is a new request.
                         timer->setObjectName(QString());
                         if (!core.CloseRequested()) command();
                     });
    timer->start();
}

bool Core::RequestClose() {
    closeRequested_ = true;
    if (!OperationRunning()) return false;
    CancelRequested = true;
    return true;
}

}  // namespace velcarn
