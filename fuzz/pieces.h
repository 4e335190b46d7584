// How the stream targets split their input: the first byte picks the size of
// the pieces (1 to 16 bytes) that the rest arrives in.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velcarn::fuzz {

struct Stream {
    qsizetype piece = 1;
    QByteArray bytes;
};

inline Stream SplitInput(const std::uint8_t* data, std::size_t size) {
    return {1 + data[0] % 16,
            QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1)};
}

// Hands the stream to arrive piece by piece.
template <typename Arrive>
void InPieces(const Stream& s, Arrive arrive) {
    for (qsizetype at = 0; at < s.bytes.size(); at += s.piece)
        arrive(QByteArrayView(s.bytes).sliced(at, std::min(s.piece, s.bytes.size() - at)));
}

}  // namespace velcarn::fuzz
