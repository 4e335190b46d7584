#include "links/rlogin_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velcarn {

namespace {

constexpr char kFlushOutput = 0x02;
constexpr char kNoStop = 0x10;
constexpr char kDoStop = 0x20;
constexpr char kHelperName[] = "velcarn-rlogin-port";
constexpr int kHelperFd = 3;  // where the helper finds its end of the socket pair

const QString kNotOpen = QStringLiteral("The connection is not open");
const QString kClosedByPeer = QStringLiteral("The connection was closed by the other end");

// A socket's error number as the code the link reports it with (the numbering
// of Qt's socket errors, which the error log has always shown).
int CodeOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return QAbstractSocket::ConnectionRefusedError;
        case ECONNRESET:
        case EPIPE:
            return QAbstractSocket::RemoteHostClosedError;
        case ETIMEDOUT:
            return QAbstractSocket::SocketTimeoutError;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return QAbstractSocket::NetworkError;
        case EACCES:
        case EPERM:
            return QAbstractSocket::SocketAccessError;
        default:
            return QAbstractSocket::UnknownSocketError;
    }
}

QString TextOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return QStringLiteral("Connection refused");
        case ETIMEDOUT:
            return QStringLiteral("Connection timed out");
        case ECONNRESET:
        case EPIPE:
            return kClosedByPeer;
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Digits and dots only: meant as an address, so not looked up as a name.
bool LooksLikeAddress(const QString& host) {
    return !host.isEmpty() &&
           std::all_of(host.begin(), host.end(), [](QChar c) { return c.isDigit() || c == u'.'; });
}

void SetSocketOptions(int fd) {
    const int one = 1;
    // The server's control bytes stay in their place in the stream, where
    // SIOCATMARK finds them.
    (void)::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

quint16 LocalPortOf(int fd) {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0) return 0;
    return ntohs(own.sin_port);
}

// A descriptor above the standard ones (a program started without them gets
// them back from the first sockets it makes).
int AboveStandard(int fd) {
    if (fd > kHelperFd) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kHelperFd + 1);
    ::close(fd);
    return moved;
}

}  // namespace

RloginLink::RloginLink(QObject* parent) : Link(parent) {}

RloginLink::~RloginLink() {
    destroying_ = true;
    Stop();
}

void RloginLink::Retire(std::unique_ptr<QSocketNotifier>& notifier) {
    // A notifier may be the one whose signal is running: then it goes once
    // that is done.
    if (notifier == nullptr) return;
    notifier->setEnabled(false);
    notifier->disconnect(this);
    if (destroying_)
        notifier.reset();
    else
        notifier.release()->deleteLater();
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

QStringList RloginLink::PortHelperPlaces() {
    if (QCoreApplication::instance() == nullptr) return {};
    const QDir dir(QCoreApplication::applicationDirPath());
    return {dir.filePath(QString::fromLatin1(kHelperName)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../libexec/velcarn/")) + u'/' +
                            QString::fromLatin1(kHelperName))};
}

QString RloginLink::PortHelper() const {
    if (!portHelper_.isEmpty()) return portHelper_;
    for (const QString& place : PortHelperPlaces()) {
        const QFileInfo file(place);
        if (file.isFile() && file.isExecutable()) return place;
    }
    return {};
}

bool RloginLink::Open() {
    Stop();
    ResetFaults();
    // A new session: nothing the last one left unread belongs to it.
    inbox_.clear();
    inboxStart_ = 0;
    refusal_.clear();
    hostStopsOutput_ = true;
    flushes_ = 0;
    portFrom_ = PortFrom::None;
    portWhy_.clear();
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
    const bool literal =
        address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol;
    if (!byName_ && !literal && LooksLikeAddress(host)) {
        Refuse(QAbstractSocket::HostNotFoundError,
               QStringLiteral("Not an IPv4 address: %1").arg(host));
        return false;
    }
    // A name is looked up (also one given where an address goes), an address
    // looked up backwards for its name; the connection waits only for the first.
    lookUp_ = byName_ || !literal;
    if (lookUp_) {
        hostName_ = host;
        hostAddress_.clear();
    } else {
        hostName_.clear();
    }
    TraceEvent(QStringLiteral("connecting to %1:%2 as %3").arg(host).arg(port_).arg(remoteUser_));
    stage_ = lookUp_ ? Stage::Resolving : Stage::Connecting;
    const int lookup = ++lookups_;
    lookupId_ = QHostInfo::lookupHost(host, this, [this, lookup](const QHostInfo& info) {
        if (lookup != lookups_) return;  // a lookup of an earlier opening
        lookupId_ = -1;
        if (!lookUp_) {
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
    if (!lookUp_) Connect(address);
    return true;
}

void RloginLink::Connect(const QHostAddress& address) {
    peer_ = address;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int e = errno;
        Refuse(CodeOf(e), TextOf(e));
        return;
    }
    switch (BindReservedPort(fd)) {
        case Bind::Bound:
            portFrom_ = PortFrom::Self;
            ConnectFrom(fd);
            return;
        case Bind::NoneFree:
            portWhy_ = QStringLiteral(
                "every port from 512 to 1023 is in use. Try again in a minute or two, once "
                "the ports of connections that were closed are free again");
            break;
        case Bind::NotAllowed: {
            const QString helper = PortHelper();
            if (!helper.isEmpty() && StartHelper(helper)) {
                ::close(fd);
                return;
            }
            if (helper.isEmpty())
                portWhy_ = QStringLiteral(
                               "this account may not bind one, and the helper that would, %1, "
                               "is not installed (looked for as %2). Install the package's "
                               "helper, or run the program as root")
                               .arg(QString::fromLatin1(kHelperName),
                                    PortHelperPlaces().join(QStringLiteral(" and ")));
            break;
        }
    }
    TraceEvent(QStringLiteral("no reserved port to connect from (%1): using any port, which "
                              "the server may refuse")
                   .arg(portWhy_));
    ConnectFrom(fd);
}

RloginLink::Bind RloginLink::BindReservedPort(int fd) {
    // From the top down, as rresvport() does; a port taken (or in TIME_WAIT)
    // is skipped, a port we may not bind ends the search.
    for (int port = 1023; port >= 512; --port) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(static_cast<in_port_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0) return Bind::Bound;
        if (errno != EADDRINUSE) return Bind::NotAllowed;
    }
    return Bind::NoneFree;
}

void RloginLink::ConnectFrom(int fd) {
    fd_ = fd;
    SetSocketOptions(fd_);
    readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    readable_->setEnabled(false);
    connect(readable_.get(), &QSocketNotifier::activated, this, &RloginLink::OnReadable);
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    connect(writable_.get(), &QSocketNotifier::activated, this, &RloginLink::OnWritable);
    stage_ = Stage::Connecting;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(peer_.toIPv4Address());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS)
        return;  // the socket says when it is writable, connected or not
    // Reported from the event loop, as a failure found later would be.
    const int e = errno, opening = openings_;
    writable_->setEnabled(false);
    QMetaObject::invokeMethod(
        this,
        [this, e, opening] {
            if (opening == openings_ && stage_ == Stage::Connecting) Refuse(CodeOf(e), TextOf(e));
        },
        Qt::QueuedConnection);
}

bool RloginLink::StartHelper(const QString& helper) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        portWhy_ = QStringLiteral(
                       "this account may not bind one, and the helper %1 could not be "
                       "asked to: %2")
                       .arg(helper, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    pair[0] = AboveStandard(pair[0]);
    pair[1] = AboveStandard(pair[1]);
    QByteArray path = QFile::encodeName(helper), address = peer_.toString().toLatin1(),
               port = QByteArray::number(port_), user = remoteUser_.trimmed().toLatin1(),
               terminal = terminal_.toLatin1();
    char* argv[] = {path.data(), address.data(),  port.data(),
                    user.data(), terminal.data(), nullptr};
    char* noEnvironment[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], kHelperFd);
    for (int standard = 0; standard <= 2; ++standard)
        posix_spawn_file_actions_addopen(&actions, standard, "/dev/null",
                                         standard == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    const int e = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (e != 0) {
        ::close(pair[0]);
        portWhy_ = QStringLiteral(
                       "this account may not bind one, and the helper %1 could not be "
                       "started: %2")
                       .arg(helper, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    helperPid_ = pid;
    helperFd_ = pair[0];
    helperPath_ = helper;
    helperAnswer_ = std::make_unique<QSocketNotifier>(helperFd_, QSocketNotifier::Read);
    connect(helperAnswer_.get(), &QSocketNotifier::activated, this, &RloginLink::OnHelperAnswer);
    stage_ = Stage::Helper;
    TraceEvent(
        QStringLiteral("this account may not bind a reserved port: %1 connects").arg(helper));
    return true;
}

void RloginLink::OnHelperAnswer() {
    // One record: a letter, then its text; the socket comes with a "C".
    char text[512];
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    iovec part{text, sizeof text};
    msghdr m{};
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    m.msg_control = space;
    m.msg_controllen = sizeof space;
    const ssize_t n = ::recvmsg(helperFd_, &m, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len >= CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    const QByteArray record(text, n > 0 ? n : 0);
    const QString helper = helperPath_;
    EndHelper();
    if (record.startsWith("C ") && fd >= 0) {
        TraceEvent(QStringLiteral("%1 connected as local user %2")
                       .arg(helper, QString::fromLocal8Bit(record.mid(2))));
        Adopt(fd);
        return;
    }
    if (fd >= 0) ::close(fd);
    // "E<errno> text", "B<errno> text" or "U text"
    const char kind = record.isEmpty() ? '\0' : record.front();
    const qsizetype blank = record.indexOf(' ');
    const int error = record.mid(1, blank < 0 ? -1 : blank - 1).toInt();
    const QString said =
        blank < 0 ? QString() : QString::fromLocal8Bit(record.mid(blank + 1)).trimmed();
    if (kind == 'E') {
        Refuse(CodeOf(error), TextOf(error));
        return;
    }
    if (kind == 'B' && (error == EACCES || error == EPERM))
        portWhy_ = QStringLiteral(
                       "this account may not bind one, and neither may the helper %1, which "
                       "lacks the capability to. As root, give it that: setcap "
                       "cap_net_bind_service=ep %1")
                       .arg(helper);
    else if (kind == 'B')
        portWhy_ = QStringLiteral("this account may not bind one, and the helper %1 found none: %2")
                       .arg(helper, said);
    else
        portWhy_ = QStringLiteral(
                       "this account may not bind one, and the helper %1 did not "
                       "connect: %2")
                       .arg(helper, said.isEmpty() ? QStringLiteral("it gave no answer") : said);
    TraceEvent(QStringLiteral("no reserved port to connect from (%1): using any port, which "
                              "the server may refuse")
                   .arg(portWhy_));
    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (own < 0) {
        const int e = errno;
        Refuse(CodeOf(e), TextOf(e));
        return;
    }
    ConnectFrom(own);
}

void RloginLink::EndHelper() {
    Retire(helperAnswer_);
    if (helperFd_ >= 0) ::close(std::exchange(helperFd_, -1));
    if (helperPid_ > 0) {
        // It has answered and is ending, or is given up: either way ours to reap.
        const pid_t pid = static_cast<pid_t>(std::exchange(helperPid_, -1));
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, nullptr, 0);
        }
    }
}

void RloginLink::Adopt(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fd_ = fd;
    SetSocketOptions(fd_);
    readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, &RloginLink::OnReadable);
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    connect(writable_.get(), &QSocketNotifier::activated, this, &RloginLink::OnWritable);
    portFrom_ = PortFrom::Helper;
    localPort_ = LocalPortOf(fd_);
    // The helper has sent the handshake: the server's answer is next.
    stage_ = Stage::Handshake;
    TraceEvent(QStringLiteral("connected to %1:%2 from port %3")
                   .arg(peer_.toString())
                   .arg(port_)
                   .arg(localPort_));
}

void RloginLink::OnWritable() {
    if (stage_ == Stage::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == EINPROGRESS) return;
        if (error != 0) {
            Refuse(CodeOf(error), TextOf(error));
            return;
        }
        OnConnected();
        return;
    }
    (void)Flush();
}

void RloginLink::OnConnected() {
    localPort_ = LocalPortOf(fd_);
    TraceEvent(QStringLiteral("connected to %1:%2 from port %3")
                   .arg(peer_.toString())
                   .arg(port_)
                   .arg(localPort_));
    QByteArray hello(1, '\0');
    hello += LocalUserName().toLatin1() + '\0';
    hello += remoteUser_.toLatin1() + '\0';
    hello += terminal_.toLatin1() + '\0';
    stage_ = Stage::Handshake;
    writable_->setEnabled(false);
    readable_->setEnabled(true);
    outbox_ += hello;
    TraceSent(hello);
    (void)Flush();
}

bool RloginLink::Flush() {
    while (!outbox_.isEmpty()) {
        const ssize_t n = ::send(fd_, outbox_.constData(), outbox_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            outbox_.remove(0, n);  // only what the kernel would not take stays
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable_->setEnabled(true);
            return true;
        }
        OnSocketError(n < 0 ? errno : EPIPE);
        return false;
    }
    if (writable_ != nullptr) writable_->setEnabled(false);
    return true;
}

void RloginLink::Fetch() {
    if (stage_ != Stage::Open || fd_ < 0 || readable_ == nullptr || !readable_->isEnabled()) return;
    // What the read notifier would do, done now when the socket has bytes.
    if (ReadableNow(fd_) != 0) OnReadable();
}

void RloginLink::OnReadable() {
    if (fd_ < 0) return;
    AckAtOnce();
    const int fd = fd_, opening = openings_;
    bool data = false, ended = false;
    int error = 0;
    char bytes[16384];
    for (;;) {
        // A read stops at the urgent mark; at the mark, the first byte read
        // is the server's control byte.
        int atMark = 0;
        if (::ioctl(fd, SIOCATMARK, &atMark) != 0) atMark = 0;
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n > 0) {
            const qint64 before = BytesWaiting();
            Take(bytes, n, atMark != 0);
            data = data || BytesWaiting() > before;
            continue;
        }
        if (n == 0) {
            ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
        }
        break;
    }
    if (data && stage_ == Stage::Open && !announcing_) Q_EMIT Arrived(BytesWaiting());
    if (opening != openings_) return;  // closed meanwhile
    if (ended)
        OnHangUp();
    else if (error != 0)
        OnSocketError(error);
}

void RloginLink::Take(const char* bytes, qsizetype size, bool atMark) {
    qsizetype from = 0;
    if (stage_ == Stage::Handshake) {
        if (!refusal_.isEmpty() || bytes[0] != '\0') {
            // The server's refusal: a byte 1, then its reason, then it hangs up.
            TraceReceived(QByteArrayView(bytes, size));
            refusal_.append(bytes, size);
            return;
        }
        TraceReceived(QByteArrayView(bytes, 1));
        stage_ = Stage::Open;
        from = 1;
        atMark = false;
        TraceEvent(QStringLiteral("logged in to the rlogin server"));
        announcing_ = true;
        QMetaObject::invokeMethod(this, &RloginLink::Announce, Qt::QueuedConnection);
    }
    if (stage_ != Stage::Open) return;
    if (atMark && from < size) TakeControl(bytes[from++]);
    inbox_.append(bytes + from, size - from);
}

void RloginLink::Announce() {
    // Connected is emitted from the event loop, not from within the socket's
    // read: a handler of it waits for the server's "Password:", letting
    // events run. What came with the server's NUL is announced next, from the
    // loop too, so that such a wait gets it.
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
    (void)::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

void RloginLink::TakeControl(char control) {
    TraceEvent(QStringLiteral("control byte 0x%1 from the server")
                   .arg(static_cast<uchar>(control), 2, 16, QChar(u'0')));
    if (control & kFlushOutput) {
        // The host threw its output away: so do we, up to the mark.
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
    if (stage_ != Stage::Open || fd_ < 0) {
        Fault(LinkFault::LineError, QAbstractSocket::OperationError, kNotOpen);
        return false;
    }
    outbox_.append(bytes.data(), bytes.size());
    return Flush();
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
        case Stage::Helper:
        case Stage::Connecting:
        case Stage::Handshake:
            return LinkState::Connecting;
        case Stage::Open:
            return LinkState::Open;
        default:
            return LinkState::Closed;
    }
}

QString RloginLink::RefusalText(const QString& why) const {
    QString text = why.isEmpty()
                       ? QStringLiteral("The rlogin server closed the connection before the login")
                       : QStringLiteral("The rlogin server refused the login: %1").arg(why);
    if (portFrom_ == PortFrom::None && !portWhy_.isEmpty()) {
        if (!text.endsWith(u'.')) text += u'.';
        text += QStringLiteral(
                    " It takes logins only from ports 512 to 1023 (which only root may "
                    "bind), and this program connected from port %1: %2.")
                    .arg(localPort_)
                    .arg(portWhy_);
    }
    return text;
}

void RloginLink::OnHangUp() {
    const Stage was = stage_;
    if (was == Stage::Open) {
        CloseSocket();
        stage_ = Stage::Closed;  // the bytes that came are kept for reading
        if (!Dropped())
            Fault(LinkFault::Dropped, QAbstractSocket::RemoteHostClosedError, kClosedByPeer);
        return;
    }
    // in.rlogind says why: "\1rlogind: Permission denied.\r\n" (a client on
    // an ordinary port)
    const QString why = QString::fromLatin1(refusal_.mid(1)).trimmed();
    Refuse(QAbstractSocket::RemoteHostClosedError,
           RefusalText(refusal_.isEmpty() || !why.isEmpty() ? why
                                                            : QStringLiteral("no reason given")));
}

void RloginLink::OnSocketError(int error) {
    const Stage was = stage_;
    if (was == Stage::Closed) return;
    if (was == Stage::Open) {
        CloseSocket();
        stage_ = Stage::Closed;
        if (!Dropped()) Fault(LinkFault::Dropped, CodeOf(error), TextOf(error));
        return;
    }
    if (was == Stage::Handshake) {
        OnHangUp();
        return;
    }
    Refuse(CodeOf(error), TextOf(error));
}

void RloginLink::Refuse(int code, const QString& text) {
    Stop();
    Fault(LinkFault::Refused, code, text);
}

void RloginLink::CloseSocket() {
    // The descriptor is closed only once nothing watches it.
    Retire(readable_);
    Retire(writable_);
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    outbox_.clear();
}

void RloginLink::Stop() {
    ++openings_;
    announcing_ = false;
    // A lookup still under way is left to end by itself and ignored (aborting
    // one leaves its reply object behind); a new opening starts its own.
    if (lookupId_ >= 0) ++lookups_;
    lookupId_ = -1;
    EndHelper();
    CloseSocket();
    stage_ = Stage::Closed;
}

void RloginLink::Shut() {
    if (stage_ != Stage::Closed) TraceEvent(QStringLiteral("closed"));
    Stop();
    inbox_.clear();
    inboxStart_ = 0;
    localPort_ = 0;
}

}  // namespace velcarn
