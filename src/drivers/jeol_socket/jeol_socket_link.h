// The JEOL socket link (operations Socket2...): a TCP link whose binary
// frames are cut from its receive buffer. Owned by the main window's links;
// the operations take the session for its boxes, log and debug switch.
#pragma once

#include <QByteArray>

#include "links/frame_buffer.h"
#include "links/link_wait.h"
#include "links/sockets.h"
#include "output/output_session.h"

namespace velcarn {

// The JEOL link and the bytes received on it not yet taken as frames.
struct JeolSocket {
    TcpLink socket;
    FrameBuffer received;
    QMetaObject::Connection feed;  // arrival -> Socket2BufferData, made by Socket2InitSocket
};

[[nodiscard]] bool Socket2InitSocket(OutputSession& s, JeolSocket& socket);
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

}  // namespace velcarn
