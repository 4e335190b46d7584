#include "links/rlogin_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QHostInfo>

namespace velcarn {

namespace {

constexpr char kFlushOutput = 0x02;
constexpr char kNoStop = 0x10;
constexpr char kDoStop = 0x20;

// The link's own words for what went wrong, and the codes it reports them with
// (the socket's own error numbers where there is one).
const QString kNotOpen = QStringLiteral("The connection is not open");

}  // namespace

RloginLink::RloginLink(QObject* parent) : Link(parent) {
    connect(&socket_, &QTcpSocket::connected, this, &RloginLink::OnConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &RloginLink::OnReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &RloginLink::OnError);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // A peer that hangs up cleanly is reported by OnError; this catches a
        // loss that came without an error.
        if (stage_ != Stage::Closed) OnError(QAbstractSocket::RemoteHostClosedError);
    });
}

RloginLink::~RloginLink() {
    socket_.disconnect(this);
    Stop();
}

bool RloginLink::ParseHost(const QString& text, QString& host, quint16& port) {
    // Neither an IPv4 address nor a host name holds a colon, so one names the port.
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(u':');
    host = colon < 0 ? trimmed : trimmed.first(colon).trimmed();
    port = kLoginPort;
    if (colon < 0) return true;
    bool ok = false;
    const uint value = trimmed.sliced(colon + 1).trimmed().toUInt(&ok);
    if (!ok || value == 0 || value > 65535) return false;
    port = static_cast<quint16>(value);
    return true;
}

QString RloginLink::WithPort(const QString& host) const {
    if (host.isEmpty() || port_ == kLoginPort) return host;
    return host + u':' + QString::number(port_);
}

void RloginLink::SetHost(const QString& text, bool byName) {
    byName_ = byName;
    givenHost_ = text.trimmed();
    QString host;
    hostOk_ = ParseHost(givenHost_, host, port_) && !host.isEmpty();
    hostName_ = byName ? host : QString();
    hostAddress_ = byName ? QString() : host;
}

bool RloginLink::Open() {
    Stop();
    ResetFaults();
    refusal_.clear();
    hostStopsOutput_ = true;
    flushes_ = 0;
    if (!hostOk_) {
        Refuse(QAbstractSocket::HostNotFoundError,
               QStringLiteral("No host to connect to: \"%1\"").arg(givenHost_));
        return false;
    }
    if (remoteUser_.trimmed().isEmpty()) {
        Refuse(QAbstractSocket::OperationError, QStringLiteral("No user name to log in as"));
        return false;
    }
    const QString host = byName_ ? hostName_ : hostAddress_;
    QHostAddress address;
    if (!byName_ &&
        (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)) {
        Refuse(QAbstractSocket::HostNotFoundError,
               QStringLiteral("Not an IPv4 address: %1").arg(host));
        return false;
    }
    if (byName_)
        hostAddress_.clear();
    else
        hostName_.clear();
    TraceEvent(QStringLiteral("connecting to %1:%2 as %3").arg(host).arg(port_).arg(remoteUser_));
    // A name is looked up, an address looked up backwards for its name; the
    // connection waits only for the first.
    stage_ = byName_ ? Stage::Resolving : Stage::Connecting;
    const int lookup = ++lookups_;
    lookupId_ = QHostInfo::lookupHost(host, this, [this, lookup](const QHostInfo& info) {
        if (lookup != lookups_) return;  // a lookup of an earlier opening
        lookupId_ = -1;
        if (!byName_) {
            if (info.error() == QHostInfo::NoError && !info.hostName().isEmpty())
                hostName_ = info.hostName();
            return;
        }
        if (stage_ != Stage::Resolving) return;
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
            hostAddress_ = a.toString();
            Connect(a);
            return;
        }
        Refuse(QAbstractSocket::HostNotFoundError,
               info.error() == QHostInfo::NoError
                   ? QStringLiteral("Host %1 has no IPv4 address").arg(hostName_)
                   : info.errorString());
    });
    if (!byName_) Connect(address);
    return true;
}

void RloginLink::Connect(const QHostAddress& address) {
    stage_ = Stage::Connecting;
    if (!BindPrivilegedPort())
        TraceEvent(
            QStringLiteral("no privileged port to connect from (not root, or all taken): "
                           "using any port, which the server may refuse"));
    socket_.connectToHost(address, port_, QIODevice::ReadWrite);
}

bool RloginLink::BindPrivilegedPort() {
    // From the top down, as rresvport() does; a port taken (or in TIME_WAIT)
    // is skipped, a port we may not bind ends the search.
    // A failed bind is reported by the socket as an error; it is none of ours.
    binding_ = true;
    bool bound = false;
    for (quint16 port = 1023; port >= 512 && !bound; --port) {
        bound = socket_.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
        if (!bound && socket_.error() != QAbstractSocket::AddressInUseError) break;
    }
    if (!bound) socket_.abort();
    binding_ = false;
    return bound;
}

void RloginLink::OnConnected() {
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    TraceEvent(QStringLiteral("connected to %1:%2 from port %3")
                   .arg(socket_.peerAddress().toString())
                   .arg(socket_.peerPort())
                   .arg(socket_.localPort()));
    QByteArray hello(1, '\0');
    hello += LocalUserName().toLatin1() + '\0';
    hello += remoteUser_.toLatin1() + '\0';
    hello += terminal_.toLatin1() + '\0';
    stage_ = Stage::Handshake;
    socket_.write(hello);
    TraceSent(hello);
}

void RloginLink::OnReadyRead() {
    QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty()) return;
    AckAtOnce();
    qsizetype from = 0;
    if (stage_ == Stage::Handshake) {
        if (!refusal_.isEmpty() || bytes.front() != '\0') {
            // The server's refusal: a byte 1, then its reason, then it hangs up.
            TraceReceived(bytes);
            refusal_ += bytes;
            return;
        }
        TraceReceived(bytes.first(1));
        stage_ = Stage::Open;
        from = 1;
        TraceEvent(QStringLiteral("logged in to the rlogin server"));
        announcing_ = true;
        QMetaObject::invokeMethod(this, &RloginLink::Announce, Qt::QueuedConnection);
    }
    if (stage_ != Stage::Open) return;
    // Copy runs of data bytes; take each control byte in its place.
    qsizetype data = 0;
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if ((bytes[i] & 0x80) == 0) continue;
        inbox_.append(bytes.constData() + from, i - from);
        data += i - from;
        TakeControl(bytes[i]);
        from = i + 1;
    }
    inbox_.append(bytes.constData() + from, bytes.size() - from);
    data += bytes.size() - from;
    if (data > 0 && BytesWaiting() > 0 && !announcing_) Q_EMIT Arrived(BytesWaiting());
}

void RloginLink::Announce() {
    // Connected is emitted from the event loop, not from within the socket's
    // readyRead: a handler of it waits for the server's "Password:", letting
    // events run, and the socket signals no new bytes while its readyRead is
    // still being handled. What came with the server's NUL is announced
    // next, from the loop too, so that such a wait gets it.
    if (!std::exchange(announcing_, false) || stage_ != Stage::Open) return;
    if (BytesWaiting() > 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (BytesWaiting() > 0) Q_EMIT Arrived(BytesWaiting());
            },
            Qt::QueuedConnection);
    Q_EMIT Connected();
}

void RloginLink::AckAtOnce() {
    // The server writes the echo of a request and then, a moment later, its
    // reply; its Nagle algorithm holds the reply back until the echo is
    // acknowledged, and the kernel delays that acknowledgement by up to 40 ms
    // (measured: about 40 ms for every request). Acknowledging at once takes
    // that wait away; the kernel clears the flag again, so it is set per read.
    const int one = 1;
    (void)::setsockopt(static_cast<int>(socket_.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK,
                       &one, sizeof one);
}

void RloginLink::TakeControl(char control) {
    TraceEvent(QStringLiteral("control byte 0x%1 from the server")
                   .arg(static_cast<uchar>(control), 2, 16, QChar(u'0')));
    if (control & kFlushOutput) {
        // The host threw its output away: so do we, up to here.
        ++flushes_;
        if (BytesWaiting() > 0) {
            const QByteArray dropped = TakeAllBytes();
            TraceReceived(dropped);
            TraceEvent(QStringLiteral("flushed %1 bytes").arg(dropped.size()));
        }
    }
    if (control & kNoStop) hostStopsOutput_ = false;
    if (control & kDoStop) hostStopsOutput_ = true;
}

bool RloginLink::WriteBytes(QByteArrayView bytes) {
    if (stage_ != Stage::Open || socket_.state() != QAbstractSocket::ConnectedState) {
        Fault(LinkFault::LineError, QAbstractSocket::OperationError, kNotOpen);
        return false;
    }
    if (socket_.write(bytes.data(), bytes.size()) != bytes.size()) {
        Fault(LinkFault::LineError, socket_.error(), socket_.errorString());
        return false;
    }
    return true;
}

QByteArray RloginLink::ReadBytes(qint64 most) {
    const qsizetype n = std::min<qint64>(most, BytesWaiting());
    if (n <= 0) return {};
    QByteArray bytes = inbox_.sliced(inboxStart_, n);
    inboxStart_ += n;
    if (inboxStart_ == inbox_.size()) {  // empty: start again, no copying
        inbox_.clear();
        inboxStart_ = 0;
    } else if (inboxStart_ > 65536 && inboxStart_ * 2 > inbox_.size()) {
        inbox_.remove(0, std::exchange(inboxStart_, 0));
    }
    return bytes;
}

QByteArray RloginLink::TakeAllBytes() {
    return ReadBytes(BytesWaiting());
}

LinkState RloginLink::State() const {
    switch (stage_) {
        case Stage::Resolving:
        case Stage::Connecting:
        case Stage::Handshake:
            return LinkState::Connecting;
        case Stage::Open:
            return LinkState::Open;
        default:
            return LinkState::Closed;
    }
}

void RloginLink::OnError(QAbstractSocket::SocketError error) {
    const Stage was = stage_;
    if (was == Stage::Closed || binding_) return;
    if (was == Stage::Open) {
        stage_ = Stage::Closed;  // the bytes that came are kept for reading
        if (Dropped()) return;
        // The socket keeps the error of a privileged port it could not bind
        // and reports a later hang-up with it; that is no reason of the host.
        const bool hangUp = error == QAbstractSocket::RemoteHostClosedError ||
                            error == QAbstractSocket::AddressInUseError ||
                            error == QAbstractSocket::UnknownSocketError;
        if (hangUp)
            Fault(LinkFault::Dropped, QAbstractSocket::RemoteHostClosedError,
                  QStringLiteral("The connection was closed by the other end"));
        else
            Fault(LinkFault::Dropped, error, socket_.errorString());
        return;
    }
    if (was == Stage::Handshake && !refusal_.isEmpty()) {
        // in.rlogind says why: "\1rlogind: Permission denied.\r\n" (a client
        // on an unprivileged port)
        const QString why = QString::fromLatin1(refusal_.mid(1)).trimmed();
        Refuse(error, QStringLiteral("The rlogin server refused the login: %1")
                          .arg(why.isEmpty() ? QStringLiteral("no reason given") : why));
        return;
    }
    if (was == Stage::Handshake) {
        Refuse(error, QStringLiteral("The rlogin server closed the connection before the login"));
        return;
    }
    // The socket keeps the error of a privileged port it could not bind
    // before it bound the next one, and reports a refused connection with
    // it: the common reasons are said here in their own words.
    switch (error) {
        case QAbstractSocket::AddressInUseError:
        case QAbstractSocket::ConnectionRefusedError:
            Refuse(error, QStringLiteral("Connection refused"));
            return;
        case QAbstractSocket::HostNotFoundError:
            Refuse(error, QStringLiteral("Host not found"));
            return;
        case QAbstractSocket::SocketTimeoutError:
            Refuse(error, QStringLiteral("Connection timed out"));
            return;
        default:
            Refuse(error, socket_.errorString());
    }
}

void RloginLink::Refuse(int code, const QString& text) {
    Stop();
    Fault(LinkFault::Refused, code, text);
}

void RloginLink::Stop() {
    announcing_ = false;
    // A lookup still under way is left to end by itself and ignored (aborting
    // one leaves its reply object behind); a new opening starts its own.
    if (lookupId_ >= 0) ++lookups_;
    lookupId_ = -1;
    stage_ = Stage::Closed;
    socket_.abort();
}

void RloginLink::Close() {
    if (stage_ != Stage::Closed || socket_.state() != QAbstractSocket::UnconnectedState)
        TraceEvent(QStringLiteral("closed"));
    Stop();
    inbox_.clear();
    inboxStart_ = 0;
}

}  // namespace velcarn
