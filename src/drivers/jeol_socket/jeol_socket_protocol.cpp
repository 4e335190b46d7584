/*
 * Encodes and decodes JEOL command blocks. These are built from big-endian integers of 1, 2 or 4
 * bytes, a device byte packing a command ID with a logical device, a header followed by 4-byte
 * data values, and the frame built around them. JeolReadBlocks splits a received payload into
 * blocks, and JeolBlockMailboxes keeps the latest reply block for each command name and unit until
 * it is collected.
 */
#include "drivers/jeol_socket/jeol_socket_protocol.h"

#include <array>

#include "drivers/jeol_socket/jeol_socket_frame.h"

namespace velcarn {

namespace {

// Only blocks with these names are filed; File drops any other arriving block.
constexpr std::array<const char*, 9> kReplyNames = {"SPOS", "SCRS", "SCRR", "SPOR", "SXCR",
                                                    "SPHA", "SPHR", "GPOS", "GPOR"};

// Reads size bytes big-endian from at. A 2-byte value is sign-extended, so the bytes FF FE give
// -2.
std::int32_t Signed(QByteArrayView b, qsizetype at, int size) {
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    if (size == 2) return static_cast<std::int16_t>(v);
    return static_cast<std::int32_t>(v);
}

}  // namespace

QByteArray JeolIntegerBytes(int mode, std::int32_t value) {
    // Mode 1 writes one byte, mode 2 two, and any other mode four, always the low bytes of value
    // in big-endian order: 258 in mode 2 gives 01 02.
    const int size = mode == 1 ? 1 : mode == 2 ? 2 : 4;
    QByteArray out(size, '\0');
    auto v = static_cast<std::uint32_t>(value);
    for (int i = size - 1; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xff);
    return out;
}

std::optional<std::int32_t> JeolBytesInteger(int mode, QByteArrayView bytes) {
    // The modes here differ from JeolIntegerBytes: 4 reads one unsigned byte, 5 two signed bytes,
    // and anything else four. A byte count that does not match gives nothing.
    const int size = mode == 4 ? 1 : mode == 5 ? 2 : 4;
    if (bytes.size() != size) return std::nullopt;
    if (size == 1) return static_cast<std::uint8_t>(bytes[0]);
    return Signed(bytes, 0, size);
}

std::uint8_t JeolDeviceByte(int commandId, int logicalDevice) {
    // The byte has three bits for the ID: an ID of 8 or more keeps its low
    // bits, as the byte's own arithmetic would leave them.
    return static_cast<std::uint8_t>(((commandId & 7) << 5) | (logicalDevice & 31));
}

// The inverse split: 65 gives ID 2 and device 1, so an ID of 8 or more does not come back as it
// was sent.
std::pair<int, int> JeolSplitDevice(std::uint8_t byte) {
    return {byte >> 5, byte & 31};
}

QByteArray JeolDataBytes(const std::vector<std::int32_t>& values) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(values.size()) * 4);
    for (const std::int32_t v : values) out += JeolIntegerBytes(3, v);
    return out;
}

// An empty input or a length that is not a multiple of 4 is an error; otherwise 8 bytes, say,
// yield two signed values.
JeolValues JeolReadData(QByteArrayView bytes) {
    JeolValues out;
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("No data values following command block");
        return out;
    }
    if (bytes.size() % 4 != 0) {
        out.error = QStringLiteral(
                        "Length of data bytes (%1) is not a multiple number of long "
                        "integers")
                        .arg(bytes.size());
        return out;
    }
    for (qsizetype at = 0; at < bytes.size(); at += 4) out.values.push_back(Signed(bytes, at, 4));
    return out;
}

// A spectrometer is asked with SPOR on its own unit; any other motor is asked with GPOR on unit 1,
// whatever unit was given.
JeolCommandBlock JeolPositionRequest(bool spectrometer, int unit) {
    JeolCommandBlock b;
    b.UnitName = spectrometer ? 'P' : 'G';
    b.UnitNumber = static_cast<std::uint8_t>(spectrometer ? unit : 1);
    b.CommandID = spectrometer ? 10 : 34;
    b.LogicalDevice = 1;
    b.CommandName = spectrometer ? "SPOR" : "GPOR";
    return b;
}

// Writes 16 header bytes: length, device code, unit name, unit number + 48, device byte, 4-byte
// name and three zeros. Then it writes 4 bytes per data value. The length counts header and data
// but not the 8-byte frame header, and the caller's block is updated to match.
QByteArray JeolBlockFrame(JeolCommandBlock& block) {
    const QByteArray data = JeolDataBytes(block.Data);
    block.NumberOfData = static_cast<std::int16_t>(block.Data.size());
    block.CommandByteNumber = static_cast<std::int16_t>(data.size() + kJeolBlockHeader);
    block.DeviceCode = 'A';
    QByteArray b = JeolIntegerBytes(2, block.CommandByteNumber);
    b += block.DeviceCode;
    b += block.UnitName;
    b += static_cast<char>(block.UnitNumber + 48);
    b += static_cast<char>(JeolDeviceByte(block.CommandID, block.LogicalDevice));
    // Names shorter than 4 bytes are padded with spaces, and longer ones are cut to 4.
    b += block.CommandName.leftJustified(4, ' ', true);
    b += JeolIntegerBytes(2, 0);  // error code, program and process IDs
    b += JeolIntegerBytes(2, 0);
    b += JeolIntegerBytes(2, 0);
    b += data;
    return BuildJeolFrame(kJeolOurId, b);
}

JeolBlocks JeolReadBlocks(QByteArrayView payload) {
    JeolBlocks out;
    qsizetype at = 0;
    // Blocks follow one another inside one payload, each stepping on by its own length. On the
    // first error, the blocks read so far stay in out.blocks.
    while (at < payload.size()) {
        const QByteArrayView rest = payload.sliced(at);
        if (rest.size() < kJeolBlockHeader) {
            out.error = QStringLiteral("Incomplete command block (%1 bytes)").arg(rest.size());
            return out;
        }
        const std::int32_t length = Signed(rest, 0, 2);
        // A length below the header size or past the payload's end stops the walk, since the next
        // block's start cannot be found.
        if (length < kJeolBlockHeader || length > rest.size()) {
            out.error = QStringLiteral("Bad command block length (%1 of %2 bytes)")
                            .arg(length)
                            .arg(rest.size());
            return out;
        }
        JeolCommandBlock b;
        b.CommandByteNumber = static_cast<std::int16_t>(length);
        b.DeviceCode = rest[2];
        b.UnitName = rest[3];
        // The unit byte carries 48 added; a byte under 48 wraps to a large number instead of going
        // negative.
        b.UnitNumber = static_cast<std::uint8_t>(static_cast<std::uint8_t>(rest[4]) - 48);
        std::tie(b.CommandID, b.LogicalDevice) =
            JeolSplitDevice(static_cast<std::uint8_t>(rest[5]));
        b.CommandName = rest.sliced(6, 4).toByteArray();
        b.ErrorCode = static_cast<std::int16_t>(Signed(rest, 10, 2));
        b.ProgramID = Signed(rest, 12, 2);
        b.ProcessID = Signed(rest, 14, 2);
        // A block with only a header carries no data values, and that is not an error here.
        if (length > kJeolBlockHeader) {
            JeolValues values =
                JeolReadData(rest.sliced(kJeolBlockHeader, length - kJeolBlockHeader));
            if (!values.error.isEmpty()) {
                out.error = values.error;
                return out;
            }
            b.Data = std::move(values.values);
        }
        b.NumberOfData = static_cast<std::int16_t>(b.Data.size());
        out.blocks.push_back(std::move(b));
        at += length;
    }
    return out;
}

// Keyed by name and unit: a second reply for the same pair replaces the first if the first has not
// yet been collected.
bool JeolBlockMailboxes::File(const JeolCommandBlock& block) {
    for (const char* name : kReplyNames)
        if (block.CommandName == name) {
            slots_[{block.CommandName, block.UnitNumber}] = block;
            return true;
        }
    return false;
}

// Collecting removes the block, so each filed reply is handed out once.
std::optional<JeolCommandBlock> JeolBlockMailboxes::Collect(const QByteArray& name, int unit) {
    const auto slot = slots_.find({name, unit});
    if (slot == slots_.end()) return std::nullopt;
    JeolCommandBlock block = std::move(slot->second);
    slots_.erase(slot);
    return block;
}

}  // namespace velcarn
