// Fuzz target: bytes as they arrive on the JEOL socket link, cut into frames.
// The first byte picks how the rest arrives (in pieces of 1 to 16 bytes);
// the frames and bad headers found must be the same as when everything
// arrives at once, every byte must be accounted for, and each frame must
// build back to the bytes it was cut from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/jeol_socket/jeol_socket_frame.h"
#include "fuzz/pieces.h"

namespace {

using namespace velcarn;

struct Found {
    CutKind kind;
    QByteArray bytes;  // the block of a frame, the header of a bad one
    std::int32_t id;
    bool operator==(const Found&) const = default;
};

// Cuts everything the buffer holds; what is left is incomplete.
void CutAll(FrameBuffer& buffer, std::vector<Found>& found) {
    for (;;) {
        const QByteArrayView pending = buffer.Pending();
        const Cut cut = CutJeolFrame(pending);
        if (cut.kind == CutKind::Incomplete) {
            QByteArray none;
            buffer.Take(cut, none);
            if (pending.size() >= kJeolHeaderSize && ReadJeolHeader(pending).n <= 0) std::abort();
            return;
        }
        if (cut.size < kJeolHeaderSize || cut.size > pending.size()) std::abort();
        const JeolHeader header = ReadJeolHeader(pending);
        const QByteArray whole = pending.first(cut.size).toByteArray();
        QByteArray block;
        buffer.Take(cut, block);
        if (cut.kind == CutKind::Frame) {
            if (header.n <= 0 || block.size() != header.n) std::abort();
            if (BuildJeolFrame(header.id, block) != whole) std::abort();
            found.push_back({CutKind::Frame, block, header.id});
        } else {
            if (header.n > 0 || cut.size != kJeolHeaderSize) std::abort();
            found.push_back({CutKind::Garbage, whole, header.id});
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fuzz::Stream input = fuzz::SplitInput(data, size);
    const QByteArray& stream = input.bytes;

    FrameBuffer whole, pieces;
    const auto atOnce =
        fuzz::SameWholeAndInPieces<std::vector<Found>>(input, whole, pieces, CutAll);
    if (pieces.Pending() != whole.Pending()) std::abort();

    qsizetype accounted = whole.Size();
    for (const Found& f : atOnce)
        accounted += f.kind == CutKind::Frame ? kJeolHeaderSize + f.bytes.size() : f.bytes.size();
    if (accounted != stream.size()) std::abort();
    return 0;
}
