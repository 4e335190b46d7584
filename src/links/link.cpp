/*
 * Implements the part every link shares: tracing what is written, read and cleared, recording
 * faults, and trying a lost link again. A Dropped fault marks the link lost and starts the
 * nextTry_ timer. Try then emits Reopening, arms tryTimeout_ and calls the transport's Open(). The
 * try ends when Connected (or LoggedInAgain, for a link waiting on a login) brings the link back,
 * or when a fault or the time-out counts it as failed and schedules the next, longer pause. lost_,
 * trying_ and attempting_ carry this state between the timer callbacks and the signal handlers.
 */
#include "links/link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace velcarn {

namespace {
// Clamped to 0..86400 seconds so that a negative or huge pause cannot overflow the int a QTimer
// takes.
int Milliseconds(double seconds) {
    return static_cast<int>(std::clamp(seconds, 0.0, 86400.0) * 1000);
}
}  // namespace

Link::Link(QObject* parent) : QObject(parent) {
    nextTry_.setSingleShot(true);
    tryTimeout_.setSingleShot(true);
    connect(&nextTry_, &QTimer::timeout, this, &Link::Try);
    connect(&tryTimeout_, &QTimer::timeout, this, [this] {
        if (!attempting_) return;
        Shut();
        TryFailedWith(QStringLiteral("not back within %1 seconds").arg(pauses_.attempt));
    });
    // Made before any other handler of it: the link is back before they run.
    connect(this, &Link::Connected, this, [this] {
        if (attempting_ && !backAfterLogin_) ComeBack();
    });
}

void Link::Close() {
    StopTrying();
    Shut();
}

bool Link::Write(QByteArrayView bytes, Secret secret) {
    if (!WriteBytes(bytes)) return false;
    TraceSent(bytes, secret);
    return true;
}

QByteArray Link::Read(qint64 most) {
    QByteArray bytes = ReadBytes(most);
    TraceReceived(bytes);
    return bytes;
}

void Link::Clear() {
    const QByteArray dropped = TakeAllBytes();
    if (trace_ != nullptr && !dropped.isEmpty()) {
        TraceReceived(dropped);
        TraceEvent(QStringLiteral("cleared %1 bytes").arg(dropped.size()));
    }
}

void Link::SetTrace(LinkTrace* trace, const QString& name) {
    trace_ = trace;
    traceName_ = name;
}

void Link::ResetFaults() {
    dropped_ = refused_ = false;
    inStep_ = true;
    errorText_.clear();
    if (attempting_) return;
    // Opened afresh by its user: whatever was lost before is over.
    StopTrying();
    lost_ = cameBack_ = false;
    failedTries_ = 0;
    lostWhy_.clear();
}

short Link::ReadableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    // An fd below 0 gets 0 without poll being called; the zero time-out makes poll return at once.
    return fd >= 0 && ::poll(&p, 1, 0) == 1 ? p.revents : short{0};
}

qsizetype Link::WriteNow(int fd, QByteArrayView bytes, bool socket) {
    if (fd < 0 || bytes.isEmpty()) return 0;
    const ssize_t n =
        socket ? ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT)
               : ::write(fd, bytes.data(), size_t(bytes.size()));
    // An error and a refusal to take anything both come back as 0.
    return n > 0 ? n : 0;
}

void Link::Fault(LinkFault fault, int code, const QString& text) {
    errorText_ = text;
    if (fault == LinkFault::Dropped) dropped_ = true;
    if (fault == LinkFault::Refused) refused_ = true;
    TraceEvent(QStringLiteral("fault %1: %2").arg(code).arg(text));
    // The state is set before the handlers run: one of them may close the
    // link on purpose, which ends the trying.
    const bool newlyLost = fault == LinkFault::Dropped && !lost_;
    // A Refused or Dropped fault during a try counts that try as failed, but a LineError does not.
    // A drop that newly loses the link instead starts the trying, where KeepTrying asked for it.
    const bool tryFailed = !newlyLost && attempting_ && fault != LinkFault::LineError;
    if (newlyLost) {
        lost_ = true;
        lostWhy_ = text;
        failedTries_ = 0;
        cameBack_ = false;
        trying_ = keepTrying_;
        if (trying_) nextTry_.start(Milliseconds(pauses_.first));
    }
    Q_EMIT Failed(fault, code, text);
    if (newlyLost) Q_EMIT LinkLost(text, TryingAgain());
    if (tryFailed) TryFailedWith(text);
}

void Link::KeepTrying(const RetryPauses& pauses) {
    pauses_ = pauses;
    keepTrying_ = true;
}

void Link::StopTrying() {
    trying_ = attempting_ = false;
    nextTry_.stop();
    tryTimeout_.stop();
}

void Link::GiveUp(const QString& why) {
    const bool was = TryingAgain();
    StopTrying();
    Shut();
    if (was) Q_EMIT GaveUp(why);
}

void Link::Try() {
    if (!lost_ || !trying_) return;
    Q_EMIT Reopening(failedTries_ + 1);
    if (!lost_ || !trying_) return;  // closed by a handler
    attempting_ = true;
    tryTimeout_.start(Milliseconds(pauses_.attempt));
    const bool started = Open();
    // An Open() that fails says so as a fault, which counts the try; one
    // that did not is counted here.
    if (!started && attempting_) TryFailedWith(ErrorText());
}

void Link::TryFailedWith(const QString& why) {
    attempting_ = false;
    tryTimeout_.stop();
    ++failedTries_;
    if (!lost_ || !trying_) return;
    // With first = 1 and most = 30, failed tries 1 to 4 give pauses of 2, 4, 8 and 16 seconds. The
    // fifth would give 32 and is held at 30. The exponent is capped at 30 so that the product
    // stays finite.
    const double pause =
        std::min(pauses_.most, pauses_.first * std::pow(2.0, std::min(failedTries_, 30)));
    nextTry_.start(Milliseconds(pause));
    Q_EMIT TryFailed(failedTries_, why, pause);
}

void Link::ComeBack() {
    if (!lost_ || !attempting_) return;
    const int tries = failedTries_;
    StopTrying();
    lost_ = false;
    failedTries_ = 0;
    cameBack_ = true;
    TraceEvent(QStringLiteral("back after %1 failed tries").arg(tries));
    Q_EMIT CameBack(tries);
}

}  // namespace velcarn
