// The command blocks of the JEOL socket interface, as pure functions: no
// socket, no timers, no boxes. A block travels inside the link's frame (whose
// byte count equals the block's length):
//
//   offset size  content (integers big-endian)
//   0      2     CommandByteNumber: 16 + 4 x NumberOfData
//   2      1     DeviceCode, "A" on every block sent
//   3      1     UnitName: "P" spectrometer, "G" stage
//   4      1     UnitNumber + 48 (the digit character for units 0 to 9)
//   5      1     CommandID x 32 + LogicalDevice (the ID keeps its low 3 bits)
//   6      4     CommandName, e.g. "SPOR", "GPOR"
//   10     2     ErrorCode (0 sent)
//   12     2     ProgramID (0 sent)
//   14     2     ProcessID (0 sent)
//   16     4 x n Data, signed 32-bit each
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velcarn {

inline constexpr int kJeolBlockHeader = 16;

struct JeolCommandBlock {
    std::int16_t CommandByteNumber = 0;
    char DeviceCode = 'A';
    char UnitName = ' ';
    std::uint8_t UnitNumber = 0;
    std::uint8_t CommandID = 0;
    std::uint8_t LogicalDevice = 0;
    QByteArray CommandName;  // 4 characters
    std::int16_t ErrorCode = 0;
    std::int32_t ProgramID = 0;
    std::int32_t ProcessID = 0;
    std::int16_t NumberOfData = 0;
    std::vector<std::int32_t> Data;  // Data[0] is data value 1
};

// JeolConvertInteger: modes 1-3 write value as 1, 2 or 4 bytes; modes 4-6
// read 1 byte, 2 bytes (signed) or 4 bytes (signed). A read of a text of
// any other length gives nullopt.
QByteArray JeolIntegerBytes(int mode, std::int32_t value);
std::optional<std::int32_t> JeolBytesInteger(int mode, QByteArrayView bytes);

// JeolConvertDevice: the byte of command ID and logical device, both ways.
std::uint8_t JeolDeviceByte(int commandId, int logicalDevice);
std::pair<int, int> JeolSplitDevice(std::uint8_t byte);

// JeolConvertData: values as 4-byte integers; reading back fails with the
// message the caller shows when the bytes are none or not whole integers.
QByteArray JeolDataBytes(const std::vector<std::int32_t>& values);
struct JeolValues {
    std::vector<std::int32_t> values;
    QString error;  // empty when read
};
JeolValues JeolReadData(QByteArrayView bytes);

// The position request of a spectrometer ("SPOR", unit n, command ID 10) or
// of the stage ("GPOR", unit 1, command ID 34), logical device 1, no data.
JeolCommandBlock JeolPositionRequest(bool spectrometer, int unit);

// The whole frame of a block to send (identification, byte count, block);
// CommandByteNumber and DeviceCode are set on the block as they are sent.
QByteArray JeolBlockFrame(JeolCommandBlock& block);

// The blocks of a received payload, in order. A block that announces fewer
// bytes than its header, or more than are left, ends the reading: what is
// left cannot be told apart, and `error` says why.
struct JeolBlocks {
    std::vector<JeolCommandBlock> blocks;
    QString error;
};
JeolBlocks JeolReadBlocks(QByteArrayView payload);

// One slot per command name and unit number for the reply names the driver
// waits for; blocks with any other name are dropped.
class JeolBlockMailboxes {
  public:
    // False when the name has no slot (the block is dropped).
    bool File(const JeolCommandBlock& block);
    std::optional<JeolCommandBlock> Collect(const QByteArray& name, int unit);

  private:
    std::map<std::pair<QByteArray, int>, JeolCommandBlock> slots_;
};

}  // namespace velcarn
