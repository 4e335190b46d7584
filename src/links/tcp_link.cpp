#include "links/tcp_link.h"

#include <poll.h>

namespace velcarn {

TcpLink::TcpLink(QObject* parent) : Link(parent) {
    connect(&socket_, &QTcpSocket::readyRead, this,
            [this] { Q_EMIT Arrived(socket_.bytesAvailable()); });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connected_ = true;
        TraceEvent(QStringLiteral("connected to %1:%2")
                       .arg(socket_.peerAddress().toString())
                       .arg(socket_.peerPort()));
        Q_EMIT Connected();
        // Requests are small and answered one by one: no waiting to fill a packet.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpLink::OnError);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // A peer that hangs up cleanly is reported by OnError; this catches
        // a loss that came without an error.
        if (!closing_ && !Dropped())
            Fault(LinkFault::Dropped, QAbstractSocket::RemoteHostClosedError,
                  QStringLiteral("The connection was closed by the other end"));
    });
}

TcpLink::~TcpLink() {
    closing_ = true;
    socket_.disconnect(this);
    socket_.abort();
}

void TcpLink::Fetch() {
    if (closing_ || Dropped() || !Fetches()) return;
    // Only when the socket has bytes (or its end): Qt's own wait takes them
    // as its read notifier would, and calls a wait that finds none an error.
    if ((ReadableNow(static_cast<int>(socket_.socketDescriptor())) & POLLIN) != 0)
        (void)socket_.waitForReadyRead(0);
}

void TcpLink::SetPeer(const QString& host, quint16 port) {
    host_ = host;
    port_ = port;
}

bool TcpLink::Open() {
    closing_ = true;
    socket_.abort();
    closing_ = false;
    ResetFaults();
    connected_ = false;
    if (host_.isEmpty() || port_ == 0) {
        Fault(LinkFault::Refused, QAbstractSocket::HostNotFoundError,
              QStringLiteral("No host or port to connect to"));
        return false;
    }
    TraceEvent(QStringLiteral("connecting to %1:%2").arg(host_).arg(port_));
    socket_.connectToHost(host_, port_, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    return true;
}

void TcpLink::Shut() {
    if (socket_.state() != QAbstractSocket::UnconnectedState) TraceEvent(QStringLiteral("closed"));
    closing_ = true;
    socket_.abort();
    connected_ = false;
}

bool TcpLink::WriteBytes(QByteArrayView bytes) {
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        Fault(LinkFault::LineError, QAbstractSocket::OperationError,
              QStringLiteral("The connection is not open"));
        return false;
    }
    // With nothing queued before them, the bytes go to the system at once,
    // as many as it takes; only the rest is queued in Qt's output buffer
    // (which would otherwise switch its write notifier on and off again for
    // every request). A send that fails is left to Qt's own writing, which
    // reports the failure.
    const qsizetype sent = socket_.bytesToWrite() == 0
                               ? WriteNow(static_cast<int>(socket_.socketDescriptor()), bytes, true)
                               : 0;
    if (sent == bytes.size()) return true;
    const QByteArrayView rest = bytes.sliced(sent);
    if (socket_.write(rest.data(), rest.size()) != rest.size()) {
        Fault(LinkFault::LineError, socket_.error(), socket_.errorString());
        return false;
    }
    // Hand the request to the system now rather than at the next pass of
    // the event loop: the instrument starts on it a loop pass sooner.
    (void)socket_.flush();
    return true;
}

LinkState TcpLink::State() const {
    switch (socket_.state()) {
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            return LinkState::Connecting;
        case QAbstractSocket::ConnectedState:
            return LinkState::Open;
        case QAbstractSocket::ClosingState:
            return LinkState::Closing;
        default:
            return LinkState::Closed;
    }
}

void TcpLink::OnError(QAbstractSocket::SocketError error) {
    if (closing_) return;
    if (error == QAbstractSocket::RemoteHostClosedError ||
        (connected_ && socket_.state() != QAbstractSocket::ConnectedState)) {
        if (!Dropped()) Fault(LinkFault::Dropped, error, socket_.errorString());
        return;
    }
    if (!connected_) {
        Fault(LinkFault::Refused, error, socket_.errorString());
        return;
    }
    Fault(LinkFault::LineError, error, socket_.errorString());
}

}  // namespace velcarn
