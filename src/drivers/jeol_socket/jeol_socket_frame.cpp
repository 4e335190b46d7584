/*
 * Reads and writes the eight-byte header of JEOL socket frames and decides how much of a receive
 * buffer makes one frame.
 */
#include "drivers/jeol_socket/jeol_socket_frame.h"

#include <QtEndian>

namespace velcarn {

JeolHeader ReadJeolHeader(QByteArrayView bytes) {
    return {qFromBigEndian<std::int32_t>(bytes.data()),
            qFromBigEndian<std::int32_t>(bytes.data() + 4)};
}

Cut CutJeolFrame(QByteArrayView buffer) {
    if (buffer.size() < kJeolHeaderSize) return {};
    const JeolHeader h = ReadJeolHeader(buffer);
    // For a length of zero or less, only the 8 header bytes are marked as garbage.
    if (h.n <= 0) return {CutKind::Garbage, kJeolHeaderSize, 0};
    // For n = 20 the frame is 28 bytes, with the block starting after the 8-byte header.
    const qsizetype whole = kJeolHeaderSize + qsizetype{h.n};
    if (buffer.size() < whole) return {};
    return {CutKind::Frame, whole, kJeolHeaderSize};
}

QByteArray BuildJeolFrame(std::int32_t id, QByteArrayView block) {
    QByteArray frame(kJeolHeaderSize, Qt::Uninitialized);
    qToBigEndian<std::int32_t>(id, frame.data());
    qToBigEndian<std::int32_t>(static_cast<std::int32_t>(block.size()), frame.data() + 4);
    frame.append(block);
    return frame;
}

}  // namespace velcarn
