// Fuzz target: the payload of a frame from the JEOL socket instrument, read
// as command blocks. Every block read must account for exactly its announced
// bytes, hold whole data values, and build back to a frame of the same
// length; the blocks read never run past the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drivers/jeol_socket/jeol_socket_protocol.h"

using namespace velcarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    const JeolBlocks read = JeolReadBlocks(payload);
    qsizetype used = 0;
    for (JeolCommandBlock b : read.blocks) {
        if (b.CommandByteNumber < kJeolBlockHeader) std::abort();
        if (b.CommandByteNumber != kJeolBlockHeader + 4 * b.NumberOfData) std::abort();
        if (b.NumberOfData != static_cast<std::int16_t>(b.Data.size())) std::abort();
        used += b.CommandByteNumber;
        const std::int16_t announced = b.CommandByteNumber;
        const QByteArray frame = JeolBlockFrame(b);
        if (frame.size() != 8 + announced || b.CommandByteNumber != announced) std::abort();
    }
    if (used > payload.size()) std::abort();
    if (read.error.isEmpty() != (used == payload.size())) std::abort();
    return 0;
}
