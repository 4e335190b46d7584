/*
 * Converts command blocks and frames to and from the big-endian bytes of the instrument's socket
 * protocol. WriteBlock lays out one block's 16-byte header and its 4-byte data values, and
 * WriteFrame puts an 8-byte header from WriteHeader in front of blocks already written. For
 * reading, bytes go into a FrameReader through Append, and Next is called until it returns
 * Nothing. Each frame it returns is handed to ReadBlocks, which splits it into Blocks and reports
 * malformed ones in `problems` instead of failing.
 */
#include "wire.h"

namespace jeolsim {

namespace {

// Most significant byte first.
void PutBig(QByteArray& out, std::uint32_t value, int bytes) {
    // Only the low `bytes` bytes of value are written: with bytes 2, 0x0123 becomes 0x01 then
    // 0x23.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xffu));
}

std::uint32_t GetBig(QByteArrayView in, qsizetype at, int bytes) {
    std::uint32_t value = 0;
    // Reads in[at] to in[at + bytes - 1] unchecked, so callers must check the size first.
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<std::uint8_t>(in[at + i]);
    return value;
}

}  // namespace

QByteArray WriteBlock(const Block& b) {
    QByteArray out;
    // Header plus 4 bytes per value: three values give 16 + 12 = 28, of which PutBig keeps the low
    // 16 bits.
    const auto length = static_cast<std::uint32_t>(kBlockHeaderBytes + 4 * b.data.size());
    PutBig(out, length, 2);
    out.append(b.deviceCode);
    out.append(b.unitName);
    // Unit 1 goes out as '1'; ReadBlocks subtracts 48 again.
    out.append(static_cast<char>(b.unitNumber + 48));
    // commandId 2 and logicalDevice 5 give (2 << 5) | 5 = 69; wider values are masked to 3 and 5
    // bits.
    out.append(static_cast<char>(((b.commandId & 7) << 5) | (b.logicalDevice & 31)));
    // Pads with spaces or cuts to exactly 4 bytes: "GP" becomes "GP  ".
    out.append(b.name.leftJustified(4, ' ', true));
    // A negative code keeps its two's-complement bits: -1 goes out as 0xffff.
    PutBig(out, static_cast<std::uint16_t>(b.errorCode), 2);
    PutBig(out, static_cast<std::uint16_t>(b.programId), 2);
    PutBig(out, static_cast<std::uint16_t>(b.processId), 2);
    for (const std::int32_t value : b.data) PutBig(out, static_cast<std::uint32_t>(value), 4);
    return out;
}

QByteArray WriteHeader(std::uint32_t id, std::int32_t n) {
    QByteArray out;
    PutBig(out, id, 4);
    PutBig(out, static_cast<std::uint32_t>(n), 4);
    return out;
}

QByteArray WriteFrame(std::uint32_t id, QByteArrayView blocks) {
    // n is the payload's byte count, not how many blocks it holds.
    QByteArray out = WriteHeader(id, static_cast<std::int32_t>(blocks.size()));
    out.append(blocks);
    return out;
}

FrameBlocks ReadBlocks(QByteArrayView frame) {
    FrameBlocks out;
    qsizetype at = 0;
    while (at < frame.size()) {
        const QByteArrayView rest = frame.sliced(at);
        if (rest.size() < kBlockHeaderBytes) {
            out.problems << QStringLiteral("%1 bytes left in the frame, too few for a block")
                                .arg(rest.size());
            break;
        }
        const qsizetype length = GetBig(rest, 0, 2);
        if (length < kBlockHeaderBytes || length > rest.size()) {
            out.problems << QStringLiteral("a block announcing %1 bytes where %2 are left")
                                .arg(length)
                                .arg(rest.size());
            break;
        }
        // Moved on before the data check, so the `continue` below still steps past a skipped
        // block.
        at += length;
        const QByteArray name = rest.sliced(6, 4).toByteArray();
        if ((length - kBlockHeaderBytes) % 4 != 0) {
            out.problems << QStringLiteral("block %1: %2 data bytes are not whole 4-byte values")
                                .arg(QString::fromLatin1(name))
                                .arg(length - kBlockHeaderBytes);
            continue;
        }
        Block b;
        b.deviceCode = rest[2];
        b.unitName = rest[3];
        b.unitNumber = static_cast<std::uint8_t>(rest[4]) - 48;
        const auto device = static_cast<std::uint8_t>(rest[5]);
        b.commandId = device >> 5;
        b.logicalDevice = device & 31;
        b.name = name;
        // Casting back to int16 restores the sign: 0xffff reads as -1.
        b.errorCode = static_cast<std::int16_t>(GetBig(rest, 10, 2));
        b.programId = static_cast<std::int16_t>(GetBig(rest, 12, 2));
        b.processId = static_cast<std::int16_t>(GetBig(rest, 14, 2));
        for (qsizetype d = kBlockHeaderBytes; d < length; d += 4)
            b.data.push_back(static_cast<std::int32_t>(GetBig(rest, d, 4)));
        out.blocks.push_back(std::move(b));
    }
    return out;
}

FrameReader::Got FrameReader::Next(QByteArray& blocks, std::int64_t& announced) {
    const QByteArrayView rest = QByteArrayView(buffer_).sliced(start_);
    if (rest.size() >= kFrameHeaderBytes) {
        // Read as int32 first, so counts of 0x80000000 and above come out negative and fail the
        // check below.
        const std::int64_t n = static_cast<std::int32_t>(GetBig(rest, 4, 4));
        if (n <= 0 || n > kMostFrameBytes) {
            announced = n;
            buffer_.clear();
            start_ = 0;
            return Got::BadHeader;
        }
        // n is at most kMostFrameBytes here, so this sum cannot overflow.
        if (rest.size() >= kFrameHeaderBytes + n) {
            blocks = rest.sliced(kFrameHeaderBytes, n).toByteArray();
            // Only start_ moves; the bytes stay until a call that finds no whole frame compacts
            // the buffer.
            start_ += kFrameHeaderBytes + n;
            return Got::Frame;
        }
    }
    // Compacted only when the whole frames are out, so taking many frames
    // from one read costs no more than their bytes.
    buffer_.remove(0, start_);
    start_ = 0;
    return Got::Nothing;
}

}  // namespace jeolsim
