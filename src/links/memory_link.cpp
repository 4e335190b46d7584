/*
 * Pair points two ends at each other; a write appends to the peer's inbox and emits the peer's
 * Arrived, and reads use up the inbox from start_. Shutting or destroying one end faults the other
 * as Dropped.
 */
#include "links/memory_link.h"

#include <algorithm>

namespace velcarn {

std::pair<std::unique_ptr<MemoryLink>, std::unique_ptr<MemoryLink>> MemoryLink::Pair() {
    std::unique_ptr<MemoryLink> a(new MemoryLink), b(new MemoryLink);
    a->peer_ = b.get();
    b->peer_ = a.get();
    return {std::move(a), std::move(b)};
}

// Also clears the peer's pointer back, so the peer's later Open is refused and its writes fault.
MemoryLink::~MemoryLink() {
    if (peer_ != nullptr) {
        if (open_) peer_->PeerClosed();
        peer_->peer_ = nullptr;
    }
}

bool MemoryLink::Open() {
    ResetFaults();
    if (peer_ == nullptr) {
        Fault(LinkFault::Refused, 0, QStringLiteral("The other end of the link is gone"));
        return false;
    }
    open_ = true;
    Q_EMIT Connected();
    return true;
}

void MemoryLink::Shut() {
    // The inbox is emptied even when this end is already closed.
    inbox_.clear();
    start_ = 0;
    if (!open_) return;
    open_ = false;
    if (peer_ != nullptr) peer_->PeerClosed();
}

bool MemoryLink::WriteBytes(QByteArrayView bytes) {
    // Both ends must be open: writing before the peer has opened is a Dropped fault as well.
    if (!open_ || peer_ == nullptr || !peer_->open_) {
        Fault(LinkFault::Dropped, 0, QStringLiteral("The link is not open"));
        return false;
    }
    peer_->Receive(bytes);
    return true;
}

QByteArray MemoryLink::ReadBytes(qint64 most) {
    // most is clamped: asking for 10 with 4 waiting gives 4, and a negative count gives nothing.
    const qint64 n = std::clamp<qint64>(most, 0, BytesWaiting());
    QByteArray out = inbox_.mid(start_, n);
    start_ += n;
    if (start_ == inbox_.size()) {
        inbox_.clear();
        start_ = 0;
    }
    return out;
}

QByteArray MemoryLink::TakeAllBytes() {
    return ReadBytes(BytesWaiting());
}

void MemoryLink::Receive(QByteArrayView bytes) {
    inbox_.append(bytes);
    Q_EMIT Arrived(BytesWaiting());
}

void MemoryLink::PeerClosed() {
    if (!open_) return;
    open_ = false;  // what arrived before the close can still be read
    Fault(LinkFault::Dropped, 0, QStringLiteral("The connection was closed by the other end"));
}

}  // namespace velcarn
