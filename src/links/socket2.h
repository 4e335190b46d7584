// The socket links: the JEOL link (operations Socket2..., binary frames cut
// from its receive buffer) and the second, text link (Socket...), whose
// received text and error events are handled here. Both are TCP links owned
// by the main window; the operations take the session for its boxes, log and
// debug switch.
#pragma once

#include <QByteArray>
#include <QString>

#include "links/frame_buffer.h"
#include "links/link_wait.h"
#include "links/tcp_link.h"
#include "output/output_session.h"

namespace velcarn {

// The JEOL link and the bytes received on it not yet taken as frames.
struct JeolSocket {
    TcpLink socket;
    FrameBuffer received;
    QMetaObject::Connection feed;  // arrival -> Socket2BufferData, made by Socket2InitSocket
};

// The second link and the text received on it.
struct PgtSocket {
    TcpLink socket;
    QString received;
    QMetaObject::Connection feed;
};

// Seconds a host name or address is looked up for before the open gives up.
inline constexpr double kHostLookupSeconds = 10;

[[nodiscard]] bool Socket2InitSocket(OutputSession& s, JeolSocket& socket);
// Empty host name: connect to hostAddress and read its name back into
// hostName; otherwise the other way round. Likewise serviceName and port.
// The connection is started, not awaited.
[[nodiscard]] bool Socket2OpenSocket(OutputSession& s, QString& hostName, QString& hostAddress,
                                     QString& serviceName, QString& port, TcpLink& socket);
[[nodiscard]] bool Socket2SendData(OutputSession& s, const QByteArray& text, JeolSocket& socket);
[[nodiscard]] bool Socket2BufferData(OutputSession& s, qint64 dataLength, bool isUrgent,
                                     JeolSocket& socket);
// One complete command block into text, or text empty when none is whole
// yet. A header announcing no bytes is reported, the buffer emptied and the
// connection started again; that fails.
[[nodiscard]] bool Socket2GetData(OutputSession& s, QByteArray& text, JeolSocket& socket);
[[nodiscard]] bool Socket2CloseSocket(OutputSession& s, JeolSocket& socket);

// Waits at most `seconds` for a whole command block (Got), and says whether a
// bad header (Garbled, already reported and the link restarted), a dropped
// connection, the deadline or a cancel ended it instead.
[[nodiscard]] WaitEnd Socket2AwaitData(OutputSession& s, JeolSocket& socket, double seconds,
                                       QByteArray& block);

// Connects the second link's arrivals to SocketBufferData.
void SocketInitSocket(OutputSession& s, PgtSocket& socket);
[[nodiscard]] bool SocketBufferData(OutputSession& s, qint64 dataLength, bool isUrgent,
                                    PgtSocket& socket);
// Shows errorString; while the link is connecting or connected, sets
// response to 0 and closes it.
[[nodiscard]] bool SocketError(OutputSession& s, int errorCode, const QString& errorString,
                               int& response, PgtSocket& socket);

}  // namespace velcarn
