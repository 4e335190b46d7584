// The frame of the JEOL socket link, both ways, all integers big-endian:
//
//   offset  size  field
//        0     4  identification code (we send 9999; received ones are only logged)
//        4     4  n, the bytes of the command block that follows (above 0)
//        8     n  the command block
//
// Pure functions: they look at bytes and say what they hold; no link, no
// clock, no log.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

#include "links/frame_buffer.h"

namespace velcarn {

inline constexpr qsizetype kJeolHeaderSize = 8;
inline constexpr std::int32_t kJeolOurId = 9999;

struct JeolHeader {
    std::int32_t id = 0;
    std::int32_t n = 0;
};

// The header at the front of bytes (which must hold at least 8).
[[nodiscard]] JeolHeader ReadJeolHeader(QByteArrayView bytes);
// Looks at the front of buffer: fewer than 8 bytes, or fewer than the block
// announced, is Incomplete; a header announcing 0 or fewer bytes is Garbage
// (the header; whether what follows can be trusted is the owner's call);
// otherwise one Frame, the header skipped.
[[nodiscard]] Cut CutJeolFrame(QByteArrayView buffer);
[[nodiscard]] QByteArray BuildJeolFrame(std::int32_t id, QByteArrayView block);

}  // namespace velcarn
