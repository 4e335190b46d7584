// The bytes the instrument exchanges with the program over its TCP socket,
// read and written by the simulator's own hand. Nothing here is shared with
// the program: a width, byte order or field order the program gets wrong
// must show up as a request the simulator cannot read, or as a reply the
// program cannot.
//
// Frame, both ways, integers big-endian:
//   offset size  field
//   0      4     identification code (the program sends 9999 and only logs ours)
//   4      4     n, the bytes that follow; above 0
//   8      n     one or more command blocks, back to back
//
// Command block, integers big-endian:
//   0      2     CommandByteNumber: this block's length, 16 + 4 x data values
//   2      1     DeviceCode ("A" from the program)
//   3      1     UnitName ("P" spectrometer, "G" stage)
//   4      1     UnitNumber + 48
//   5      1     CommandID x 32 + LogicalDevice
//   6      4     CommandName ("SPOR", "GPOR", ...)
//   10     2     ErrorCode, signed
//   12     2     ProgramID
//   14     2     ProcessID
//   16     4 x n data values, signed 32-bit each
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace jeolsim {

inline constexpr qsizetype kFrameHeaderBytes = 8;
inline constexpr qsizetype kBlockHeaderBytes = 16;
// A block counts its bytes in 16 bits; a frame announcing more than this
// would hold sixteen of the largest blocks, which no peer sends. Waiting for
// it would only let the buffer grow, so it counts as a bad header.
inline constexpr std::int64_t kMostFrameBytes = 1 << 20;

struct Block {
    char deviceCode = 'A';
    char unitName = ' ';
    int unitNumber = 0;
    int commandId = 0;      // the device byte's top 3 bits
    int logicalDevice = 0;  // its low 5 bits
    QByteArray name;        // 4 characters
    std::int16_t errorCode = 0;
    std::int16_t programId = 0;
    std::int16_t processId = 0;
    std::vector<std::int32_t> data;
};

// One block, its CommandByteNumber counted from its data.
QByteArray WriteBlock(const Block& block);
// A frame header: identification code and the byte count announced.
QByteArray WriteHeader(std::uint32_t id, std::int32_t n);
// A whole frame around one or more blocks.
QByteArray WriteFrame(std::uint32_t id, QByteArrayView blocks);

// The blocks of one frame, in order. A block whose length is below its
// header or runs past the frame ends the reading, since where the next one
// starts cannot be known; a block whose data are not whole 4-byte values is
// skipped. Each of these leaves a line in `problems`.
struct FrameBlocks {
    std::vector<Block> blocks;
    QStringList problems;
};
FrameBlocks ReadBlocks(QByteArrayView frame);

// Cuts frames out of the bytes of one connection as they arrive, however
// the reads split them.
class FrameReader {
  public:
    enum class Got { Nothing, Frame, BadHeader };
    void Append(QByteArrayView bytes) { buffer_.append(bytes); }
    // Frame: `blocks` holds what the next frame carries. Nothing: no whole
    // frame yet. BadHeader: a header announcing 0 or fewer bytes (or more
    // than kMostFrameBytes), its count in `announced`; nothing after it can
    // be trusted to start a frame, so every byte held is dropped.
    Got Next(QByteArray& blocks, std::int64_t& announced);

  private:
    QByteArray buffer_;
    qsizetype start_ = 0;  // bytes at the front already taken
};

}  // namespace jeolsim
