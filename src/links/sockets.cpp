/*
 * Opens a TCP link to a host and a service, each given by name or by number, and fills in the
 * other form for the caller; it also handles the text link's arrivals and errors.
 * Socket2OpenSocket resolves the host, then the service, and only then sets the peer and starts
 * connecting. SocketInitSocket ties arrivals to SocketBufferData, which appends the decoded text
 * to received.
 */
#include "links/sockets.h"

#include <netdb.h>
#include <netinet/in.h>

#include <QHostAddress>
#include <QHostInfo>
#include <optional>

#include "util/format.h"

namespace velcarn {

namespace {

const QString kOpenTitle = QStringLiteral("Socket2OpenSocket");

// Looks a host up while the program's events run; nothing on a cancel or
// when no answer comes in time.
std::optional<QHostInfo> LookUpHost(Core& core, const QString& name) {
    // The callback writes into this local optional; tying it to a local context object ends
    // delivery when the function returns, so a late answer is dropped.
    std::optional<QHostInfo> answer;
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
        if (!address.setAddress(hostAddress)) {
            // A host name where the address was asked for: looked up as a
            // name, its IPv4 address is the address.
            hostName = hostAddress;
            hostAddress.clear();
            // The call now has a non-empty hostName and takes the name branch, so it recurses only
            // once: an address of "instrument" becomes hostName "instrument" with its looked-up
            // IPv4 address.
            return ResolveHost(s, hostName, hostAddress);
        }
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            return s.Warn(kOpenTitle, QStringLiteral("Not an IPv4 address: ") + hostAddress);
        const std::optional<QHostInfo> info = LookUpHost(s, hostAddress);
        // A cancel fails quietly; a lookup that only timed out or failed still succeeds, with the
        // address kept as the name.
        if (s.CancelRequested) return s.QuietFail();
        // An address without a name keeps the address as its name.
        hostName = info && info->error() == QHostInfo::NoError && !info->hostName().isEmpty()
                       ? info->hostName()
                       : hostAddress;
        return true;
    }
    const std::optional<QHostInfo> info = LookUpHost(s, hostName.trimmed());
    if (s.CancelRequested) return s.QuietFail();
    // The first IPv4 address listed wins; a timeout, a failed lookup or no IPv4 address at all
    // ends in the warning below.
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
        const std::int32_t value = LeadingInteger(port);
        if (value < 1 || value > 65535)
            return s.Warn(kOpenTitle, QStringLiteral("Port number out of range: ") + port);
        number = static_cast<quint16>(value);
        const servent* entry = getservbyport(htons(number), "tcp");
        // A port with no registered TCP service is still accepted, with the service name left
        // empty.
        serviceName = entry != nullptr ? QString::fromLatin1(entry->s_name) : QString();
        return true;
    }
    const servent* entry = getservbyname(serviceName.trimmed().toLatin1().constData(), "tcp");
    if (entry == nullptr)
        return s.Warn(kOpenTitle, QStringLiteral("Unknown service name ") + serviceName);
    // s_port is in network byte order; port is rewritten as its plain decimal.
    number = ntohs(static_cast<std::uint16_t>(entry->s_port));
    port = QString::number(number);
    return true;
}

}  // namespace

bool Socket2OpenSocket(OutputSession& s, QString& hostName, QString& hostAddress,
                       QString& serviceName, QString& port, TcpLink& socket) {
    s.ErrorFlag = false;
    quint16 number = 0;
    if (!ResolveHost(s, hostName, hostAddress)) return false;
    if (!ResolveService(s, serviceName, port, number)) return false;
    socket.SetPeer(hostAddress, number);
    // Open only starts the connection; a refusal or a drop later comes as the link's fault, not as
    // this result.
    if (!socket.Open()) return s.Critical(kOpenTitle, socket.ErrorText());
    return true;
}

void SocketInitSocket(OutputSession& s, TextSocket& socket) {
    // The previous connection is dropped first, so calling this again does not deliver each
    // arrival twice. The lambda holds s and socket by reference: both must outlive the connection.
    QObject::disconnect(socket.feed);
    socket.feed = QObject::connect(&socket.socket, &Link::Arrived, [&s, &socket](qint64 count) {
        (void)SocketBufferData(s, count, false, socket);
    });
}

bool SocketBufferData(OutputSession& s, qint64 dataLength, bool, TextSocket& socket) {
    s.ErrorFlag = false;
    // The urgent flag is ignored; the reported count is read, decoded as CP1252 and appended, so
    // received grows until its reader takes text from it.
    socket.received += DecodeCp1252(socket.socket.Read(dataLength));
    return true;
}

bool SocketError(OutputSession& s, int, const QString& errorString, int& response,
                 TextSocket& socket) {
    s.op.MsgBox(errorString, Box::OKOnly, QStringLiteral("SocketError"));
    s.ErrorFlag = true;
    const LinkState state = socket.socket.State();
    // The box and the error flag come in every case and the result is always false; only a link
    // that is connecting or open is closed.
    if (state == LinkState::Connecting || state == LinkState::Open) {
        response = 0;
        socket.socket.Close();
    }
    return false;
}

}  // namespace velcarn
