/*
 * Feeds bytes arriving on the JEOL TCP link into a frame buffer and cuts whole command blocks out
 * of it. Socket2InitSocket wires the arrival signal to Socket2BufferData, Socket2GetData takes at
 * most one frame per call, and Socket2AwaitData repeats that inside a link wait until a block is
 * whole. A bad header empties the buffer and reopens the link.
 */
#include "drivers/jeol_socket/jeol_socket_link.h"

#include "drivers/jeol_socket/jeol_socket_frame.h"
#include "util/format.h"

namespace velcarn {

bool Socket2InitSocket(OutputSession& s, JeolSocket& socket) {
    socket.received.Clear();
    QObject::disconnect(socket.feed);  // set up twice, bytes must still arrive once
    socket.feed = QObject::connect(&socket.socket, &Link::Arrived, [&s, &socket](qint64 count) {
        (void)Socket2BufferData(s, count, false, socket);
    });
    return true;
}

bool Socket2SendData(OutputSession& s, const QByteArray& text, JeolSocket& socket) {
    if (!socket.socket.Write(text))
        return s.Critical(QStringLiteral("Socket2SendData"), socket.socket.ErrorText());
    return true;
}

bool Socket2BufferData(OutputSession&, qint64 dataLength, bool, JeolSocket& socket) {
    socket.received.Append(socket.socket.Read(dataLength));
    return true;
}

bool Socket2GetData(OutputSession& s, QByteArray& text, JeolSocket& socket) {
    text.clear();
    const QByteArrayView pending = socket.received.Pending();
    // Fewer than 8 bytes means there is nothing to cut yet, and that is not a failure.
    if (pending.size() < kJeolHeaderSize) return true;
    const JeolHeader header = ReadJeolHeader(pending);
    // The header is logged on every call that sees one, even when its block is still incomplete.
    if (s.settings.DebugMode) {
        s.IOWriteLog(QString());
        s.IOWriteLog(QStringLiteral("Control block IdCode:") + NumText(int{header.id}));
        s.IOWriteLog(QStringLiteral("Control block nBytes:") + NumText(int{header.n}));
    }
    const Cut cut = CutJeolFrame(pending);
    if (cut.kind != CutKind::Garbage) {
        socket.received.Take(cut, text);
        return true;
    }
    s.op.MsgBox(QStringLiteral("Bad socket communication control block (nBytes=") +
                    QString::number(header.n) + QStringLiteral(")"),
                Box::Critical, QStringLiteral("Socket2GetData"));
    // Closing, clearing and reopening drops every buffered byte, so cutting restarts at the first
    // header the new connection brings.
    socket.socket.Close();
    socket.received.Clear();
    (void)socket.socket.Open();  // to the same host and port; its faults come as events
    return s.QuietFail();
}

bool Socket2CloseSocket(OutputSession&, JeolSocket& socket) {
    socket.socket.Close();
    return true;
}

WaitEnd Socket2AwaitData(OutputSession& s, JeolSocket& socket, double seconds, QByteArray& block) {
    block.clear();
    qsizetype seen = -1;  // cut only when new bytes came, so debug lines are not repeated
    return WaitOnLink(s, socket.socket, seconds, [&]() -> std::optional<WaitEnd> {
        // seen starts at -1, so the first check runs even on an empty buffer; after that, a check
        // runs only when the buffer's size has changed.
        if (socket.received.Size() == seen) return std::nullopt;
        if (!Socket2GetData(s, block, socket)) return WaitEnd::Garbled;
        if (!block.isEmpty()) return WaitEnd::Got;
        seen = socket.received.Size();
        return std::nullopt;
    });
}

}  // namespace velcarn
