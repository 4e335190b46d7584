// How the stream targets split their input: the first byte picks the size of
// the pieces (1 to 16 bytes) that the rest arrives in.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace velcarn::fuzz {

struct Stream {
    qsizetype piece = 1;
    QByteArray bytes;
};

inline Stream SplitInput(const std::uint8_t* data, std::size_t size) {
    return {1 + data[0] % 16,
            QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1)};
}

// Feeds the stream to `whole` at once and to `pieces` piece by piece, taking
// what each holds after every arrival with take(buffer, found). What is
// found must not depend on how the bytes arrived; the finds are returned.
template <typename Found, typename Buffer, typename Take>
Found SameWholeAndInPieces(const Stream& s, Buffer& whole, Buffer& pieces, Take take) {
    Found atOnce, inPieces;
    whole.Append(s.bytes);
    take(whole, atOnce);
    for (qsizetype at = 0; at < s.bytes.size(); at += s.piece) {
        pieces.Append(QByteArrayView(s.bytes).sliced(at, std::min(s.piece, s.bytes.size() - at)));
        take(pieces, inPieces);
    }
    if (!(inPieces == atOnce)) std::abort();
    return atOnce;
}

}  // namespace velcarn::fuzz
