// The socket links: opening a TCP link by host and service, each given by
// name or by number (Socket2OpenSocket), and the second, text link
// (Socket...), whose received text and error events are handled here. The
// operations take the session for its boxes, log and debug switch.
#pragma once

#include <QByteArray>
#include <QString>

#include "links/tcp_link.h"
#include "output/output_session.h"

namespace velcarn {

// The second link and the text received on it.
struct TextSocket {
    TcpLink socket;
    QString received;
    QMetaObject::Connection feed;
};

// Seconds a host name or address is looked up for before the open gives up.
inline constexpr double kHostLookupSeconds = 10;

// Empty host name: connect to hostAddress and read its name back into
// hostName; otherwise the other way round. Likewise serviceName and port.
// The connection is started, not awaited.
[[nodiscard]] bool Socket2OpenSocket(OutputSession& s, QString& hostName, QString& hostAddress,
                                     QString& serviceName, QString& port, TcpLink& socket);

// Connects the second link's arrivals to SocketBufferData.
void SocketInitSocket(OutputSession& s, TextSocket& socket);
[[nodiscard]] bool SocketBufferData(OutputSession& s, qint64 dataLength, bool isUrgent,
                                    TextSocket& socket);
// Shows errorString; while the link is connecting or connected, sets
// response to 0 and closes it.
[[nodiscard]] bool SocketError(OutputSession& s, int errorCode, const QString& errorString,
                               int& response, TextSocket& socket);

}  // namespace velcarn
