// The command blocks of the JEOL socket interface from byte fixtures: the
// integer and device-byte conversions, the data values, the frame of a
// request, and payloads holding one, two or broken blocks.
#include "drivers/jeol_socket/jeol_socket_protocol.h"

#include <gtest/gtest.h>

namespace velcarn {
namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The mode selects a width. Writes use 3 for four bytes, 2 for two and 1 for one, big-endian in
// two's complement. Reads use 6 for a signed four bytes, 5 for a signed two and 4 for an unsigned
// one, so ff reads as 255. A byte count that does not match the mode gives nullopt.
TEST(JeolBlocks, IntegersAreBigEndianAndReadsCheckTheirLength) {
    EXPECT_EQ(JeolIntegerBytes(3, 9999), Hex("0000270f"));
    EXPECT_EQ(JeolIntegerBytes(2, -2), Hex("fffe"));
    EXPECT_EQ(JeolIntegerBytes(1, 65), Hex("41"));
    const struct {
        int mode;
        const char* hex;
        std::optional<std::int32_t> value;
    } reads[] = {
        {6, "0000270f", 9999},       {5, "fffe", -2},       {4, "ff", 255}, {6, "ffffffff", -1},
        {5, "fffefe", std::nullopt}, {6, "", std::nullopt},
    };
    for (const auto& r : reads)
        EXPECT_EQ(JeolBytesInteger(r.mode, Hex(r.hex)), r.value) << r.mode << " " << r.hex;
}

// 66 is 2 << 5 | 2, so its top three bits hold the command ID 2 and the low bits hold 2.
TEST(JeolBlocks, TheDeviceByteCarriesTheCommandIdInItsTopThreeBits) {
    EXPECT_EQ(JeolSplitDevice(66), std::make_pair(2, 2));
    EXPECT_EQ(JeolDeviceByte(2, 2), 66);
    // The motor reads' IDs 10 and 34 do not fit: their low bits are sent.
    EXPECT_EQ(JeolDeviceByte(10, 1), 65);
    EXPECT_EQ(JeolDeviceByte(34, 1), 65);
}

// Data is read four bytes per value. Eight bytes give two values, six bytes are refused, and an
// empty payload gets its own message.
TEST(JeolBlocks, DataBytesAreWholeLongIntegersOrRefused) {
    const JeolValues two = JeolReadData(Hex("0000270ffffffffe"));
    EXPECT_TRUE(two.error.isEmpty());
    EXPECT_EQ(two.values, (std::vector<std::int32_t>{9999, -2}));
    EXPECT_EQ(JeolReadData(Hex("0000270fffff")).error,
              QStringLiteral("Length of data bytes (6) is not a multiple number of long integers"));
    EXPECT_EQ(JeolReadData(QByteArray()).error,
              QStringLiteral("No data values following command block"));
    EXPECT_EQ(JeolDataBytes({9999, -2}), Hex("0000270ffffffffe"));
}

// The frame header announces 0x10 = 16 bytes, and the block's first two bytes repeat that count.
// ErrorCode 7 does not appear in the bytes sent.
TEST(JeolBlocks, ARequestGoesOutInItsFrameWithZeroedCodes) {
    JeolCommandBlock spor = JeolPositionRequest(true, 3);
    spor.ErrorCode = 7;  // never sent
    EXPECT_EQ(JeolBlockFrame(spor), Hex("0000270f00000010"
                                        "0010415033415350 4f52000000000000"));
    // Building the frame writes the computed byte count back into the block.
    EXPECT_EQ(spor.CommandByteNumber, 16);
    JeolCommandBlock withData;
    withData.UnitName = 'G';
    withData.UnitNumber = 1;
    withData.CommandName = "GPOS";
    withData.Data = {1000, -1000};
    // Two data values add 8 bytes: 16 + 8 = 24 = 0x18. NumberOfData is set to match.
    EXPECT_EQ(JeolBlockFrame(withData).sliced(8).first(2), Hex("0018"));
    EXPECT_EQ(withData.NumberOfData, 2);
}

TEST(JeolBlocks, APayloadIsReadBlockByBlock) {
    // SPOR reply for spectrometer 2 (position 45000), then GPOR for the stage.
    const QByteArray spor = Hex("0014415032415350 4f52000000000000 0000afc8");
    const QByteArray gpor = Hex("001c414731414750 4f52fffb00010002 000003e8fffffc18 00000000");
    JeolBlocks read = JeolReadBlocks(spor + gpor);
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    ASSERT_EQ(read.blocks.size(), 2u);
    EXPECT_EQ(read.blocks[0].CommandName, QByteArray("SPOR"));
    EXPECT_EQ(read.blocks[0].UnitNumber, 2);
    EXPECT_EQ(read.blocks[0].Data, std::vector<std::int32_t>{45000});
    EXPECT_EQ(read.blocks[1].CommandName, QByteArray("GPOR"));
    // fffb in the code fields reads as ErrorCode -5 and 0001 as ProgramID 1.
    EXPECT_EQ(read.blocks[1].ErrorCode, -5);
    EXPECT_EQ(read.blocks[1].ProgramID, 1);
    EXPECT_EQ(read.blocks[1].Data, (std::vector<std::int32_t>{1000, -1000, 0}));

    // `blocks` is how many whole blocks are still returned before the error. 0x16 = 22 leaves six
    // data bytes, and 0x0a = 10 is shorter than the 16-byte header. Each of the last two adds only
    // two bytes after a good block.
    const struct {
        const char* name;
        QByteArray payload;
        size_t blocks;
    } broken[] = {
        {"six data bytes", Hex("0016415032415350 4f52000000000000 0000afc80000"), 0},
        {"announces fewer bytes than a header", Hex("000a415032415350 4f52000000000000"), 0},
        {"announces more than came", spor + Hex("0040"), 1},
        {"a header cut short", spor + Hex("0010"), 1},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        read = JeolReadBlocks(b.payload);
        EXPECT_FALSE(read.error.isEmpty());
        EXPECT_EQ(read.blocks.size(), b.blocks);
    }
}

// File accepts a reply only for a known command name, keyed by name and unit. Collect returns it
// once and then empties the slot.
TEST(JeolBlocks, RepliesAreFiledByNameAndUnitAndOthersDropped) {
    JeolBlockMailboxes boxes;
    JeolCommandBlock b;
    b.CommandName = "SPOR";
    b.UnitNumber = 2;
    b.Data = {1};
    EXPECT_TRUE(boxes.File(b));
    b.CommandName = "XXXX";
    EXPECT_FALSE(boxes.File(b));
    EXPECT_FALSE(boxes.Collect("SPOR", 3).has_value());
    const auto got = boxes.Collect("SPOR", 2);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Data, std::vector<std::int32_t>{1});
    EXPECT_FALSE(boxes.Collect("SPOR", 2).has_value()) << "a slot is emptied when collected";
}

}  // namespace
}  // namespace velcarn
