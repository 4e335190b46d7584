/*
 * Connects a session to TCP peers for two socket protocols. For a JeolSocket, the Socket2
 * functions resolve the host and the service, open the link and append arriving bytes to
 * `received`. Socket2GetData then cuts one framed block from those bytes. For a PgtSocket,
 * arriving bytes are decoded from CP1252 and appended as text. The Init functions must run first,
 * because they connect the link's Arrived signal to the buffering. Socket2AwaitData polls the
 * buffer for a whole block.
 */
#include "links/socket2.h"

#include <netdb.h>
#include <netinet/in.h>

#include <QHostAddress>
#include <QHostInfo>
#include <optional>

#include "links/socket2_protocol.h"
#include "util/format.h"

namespace velcarn {

namespace {

const QString kOpenTitle = QStringLiteral("Socket2OpenSocket");

// Looks a host up while the program's events run; nothing on a cancel or
// when no answer comes in time.
std::optional<QHostInfo> LookUpHost(Core& core, const QString& name) {
    std::optional<QHostInfo> answer;
    // The callback is tied to `context`, so an answer that comes after a cancel or a time-out is
    // dropped with it.
    QObject context;
    QHostInfo::lookupHost(name, &context, [&answer](const QHostInfo& info) { answer = info; });
    const double deadline = core.loop.Now() + kHostLookupSeconds;
    while (!answer && !core.CancelRequested && core.loop.Now() < deadline) core.loop.Pause(0.005);
    return answer;
}

// Host: the address given (name read back), or the name given (address read back).
bool ResolveHost(OutputSession& s, QString& hostName, QString& hostAddress) {
    if (hostName.isEmpty()) {
        if (hostAddress.isEmpty())
            return s.Warn(kOpenTitle, QStringLiteral("No system name or address specified"));
        hostAddress = hostAddress.trimmed();
        QHostAddress address;
        // Text that does not parse as an address is taken as a name. The recursive call then has a
        // non-empty hostName, so it recurses no further.
        if (!address.setAddress(hostAddress)) {
            // A host name where the address was asked for: looked up as a
            // name, its IPv4 address is the address.
            hostName = hostAddress;
            hostAddress.clear();
            return ResolveHost(s, hostName, hostAddress);
        }
        // An IPv6 address is refused, because only IPv4 peers are used.
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            return s.Warn(kOpenTitle, QStringLiteral("Not an IPv4 address: ") + hostAddress);
        const std::optional<QHostInfo> info = LookUpHost(s, hostAddress);
        if (s.CancelRequested) return s.QuietFail();
        // An address without a name keeps the address as its name.
        hostName = info && info->error() == QHostInfo::NoError && !info->hostName().isEmpty()
                       ? info->hostName()
                       : hostAddress;
        return true;
    }
    // The first IPv4 address in the answer is chosen. A failed lookup or a time-out leaves `info`
    // empty and ends in the warning below.
    const std::optional<QHostInfo> info = LookUpHost(s, hostName.trimmed());
    if (s.CancelRequested) return s.QuietFail();
    if (info)
        for (const QHostAddress& a : info->addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                hostAddress = a.toString();
                return true;
            }
    return s.Warn(kOpenTitle, QStringLiteral("No address found for system name ") + hostName);
}

// Service: the port given (service name read back), or the name given (port read back).
bool ResolveService(OutputSession& s, QString& serviceName, QString& port, quint16& number) {
    if (serviceName.isEmpty()) {
        if (port.isEmpty())
            return s.Warn(kOpenTitle, QStringLiteral("No service name or port specified"));
        // A value outside 1..65535 is refused, for example "0" or "70000".
        const std::int32_t value = LeadingInteger(port);
        if (value < 1 || value > 65535)
            return s.Warn(kOpenTitle, QStringLiteral("Port number out of range: ") + port);
        number = static_cast<quint16>(value);
        // getservbyport takes the port in network byte order. A port with no known service leaves
        // serviceName empty and still succeeds.
        const servent* entry = getservbyport(htons(number), "tcp");
        serviceName = entry != nullptr ? QString::fromLatin1(entry->s_name) : QString();
        return true;
    }
    const servent* entry = getservbyname(serviceName.trimmed().toLatin1().constData(), "tcp");
    if (entry == nullptr)
        return s.Warn(kOpenTitle, QStringLiteral("Unknown service name ") + serviceName);
    // s_port is stored in network byte order; ntohs gives the host number, for example 80.
    number = ntohs(static_cast<std::uint16_t>(entry->s_port));
    port = QString::number(number);
    return true;
}

}  // namespace

bool Socket2InitSocket(OutputSession& s, JeolSocket& socket) {
    s.ErrorFlag = false;
    socket.received.Clear();
    // Without the disconnect, a second Init would leave two connections and every arrival would be
    // buffered twice.
    QObject::disconnect(socket.feed);  // set up twice, bytes must still arrive once
    // The connection has no context object, and it captures `s` and `socket` by reference, so both
    // must outlive the link's emissions.
    socket.feed = QObject::connect(&socket.socket, &Link::Arrived, [&s, &socket](qint64 count) {
        (void)Socket2BufferData(s, count, false, socket);
    });
    return true;
}

bool Socket2OpenSocket(OutputSession& s, QString& hostName, QString& hostAddress,
                       QString& serviceName, QString& port, TcpLink& socket) {
    s.ErrorFlag = false;
    quint16 number = 0;
    if (!ResolveHost(s, hostName, hostAddress)) return false;
    if (!ResolveService(s, serviceName, port, number)) return false;
    socket.SetPeer(hostAddress, number);
    if (!socket.Open()) return s.Critical(kOpenTitle, socket.ErrorText());
    return true;
}

bool Socket2SendData(OutputSession& s, const QByteArray& text, JeolSocket& socket) {
    s.ErrorFlag = false;
    if (!socket.socket.Write(text))
        return s.Critical(QStringLiteral("Socket2SendData"), socket.socket.ErrorText());
    return true;
}

bool Socket2BufferData(OutputSession& s, qint64 dataLength, bool, JeolSocket& socket) {
    s.ErrorFlag = false;
    socket.received.Append(socket.socket.Read(dataLength));
    return true;
}

bool Socket2GetData(OutputSession& s, QByteArray& text, JeolSocket& socket) {
    s.ErrorFlag = false;
    text.clear();
    const QByteArrayView pending = socket.received.Pending();
    // An incomplete header is not an error: text stays empty and the caller keeps waiting.
    if (pending.size() < kJeolHeaderSize) return true;
    const JeolHeader header = ReadJeolHeader(pending);
    if (s.settings.DebugMode) {
        s.IOWriteLog(QString());
        s.IOWriteLog(QStringLiteral("Control block IdCode:") + NumText(int{header.id}));
        s.IOWriteLog(QStringLiteral("Control block nBytes:") + NumText(int{header.n}));
    }
    // Any cut other than Garbage goes to Take. A text left empty there tells Socket2AwaitData to
    // go on waiting.
    const Cut cut = CutJeolFrame(pending);
    if (cut.kind != CutKind::Garbage) {
        socket.received.Take(cut, text);
        return true;
    }
    s.op.MsgBox(QStringLiteral("Bad socket communication control block (nBytes=") +
                    QString::number(header.n) + QStringLiteral(")"),
                Box::Critical, QStringLiteral("Socket2GetData"));
    // A bad control block cannot be resynchronised inside the stream, so the connection is dropped
    // and reopened with an empty buffer.
    socket.socket.Close();
    socket.received.Clear();
    (void)socket.socket.Open();  // to the same host and port; its faults come as events
    return s.QuietFail();
}

bool Socket2CloseSocket(OutputSession& s, JeolSocket& socket) {
    s.ErrorFlag = false;
    socket.socket.Close();
    return true;
}

WaitEnd Socket2AwaitData(OutputSession& s, JeolSocket& socket, double seconds, QByteArray& block) {
    block.clear();
    // -1 matches no size, so the first pass always tries a cut.
    qsizetype seen = -1;  // cut only when new bytes came, so debug lines are not repeated
    return WaitOnLink(s, socket.socket, seconds, [&]() -> std::optional<WaitEnd> {
        // Skips the cut while no new bytes have come.
        if (socket.received.Size() == seen) return std::nullopt;
        // A false result means the block was garbage and the link was reopened, so the wait ends
        // as Garbled.
        if (!Socket2GetData(s, block, socket)) return WaitEnd::Garbled;
        if (!block.isEmpty()) return WaitEnd::Got;
        seen = socket.received.Size();
        return std::nullopt;
    });
}

void SocketInitSocket(OutputSession& s, PgtSocket& socket) {
    QObject::disconnect(socket.feed);
    socket.feed = QObject::connect(&socket.socket, &Link::Arrived, [&s, &socket](qint64 count) {
        (void)SocketBufferData(s, count, false, socket);
    });
}

bool SocketBufferData(OutputSession& s, qint64 dataLength, bool, PgtSocket& socket) {
    s.ErrorFlag = false;
    // Bytes are decoded per arrival, so a read boundary never splits a CP1252 character, which is
    // always one byte.
    socket.received += DecodeCp1252(socket.socket.Read(dataLength));
    return true;
}

bool SocketError(OutputSession& s, int, const QString& errorString, int& response,
                 PgtSocket& socket) {
    s.op.MsgBox(errorString, Box::OKOnly, QStringLiteral("SocketError"));
    s.ErrorFlag = true;
    // Only a connecting or open link is closed and gets response 0. In every case the function
    // shows the box, sets ErrorFlag and returns false.
    const LinkState state = socket.socket.State();
    if (state == LinkState::Connecting || state == LinkState::Open) {
        response = 0;
        socket.socket.Close();
    }
    return false;
}

}  // namespace velcarn
