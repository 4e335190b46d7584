// The JEOL frame: the cut from hex fixtures, the receive buffer taking frames
// one per call, and Socket2GetData's report and recovery on a bad header.
#include <gtest/gtest.h>

#include "drivers/jeol_socket/jeol_socket_frame.h"
#include "drivers/jeol_socket/jeol_socket_link.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"
#include "util/format.h"

namespace velcarn {
namespace {

// One fixture for the frame cut. `size` is how many bytes the cut takes from the front of the
// buffer: 0 when Incomplete, 8 plus the announced length for a Frame, and just the 8-byte header
// for Garbage.
struct CutCase {
    const char* name;
    const char* hex;
    CutKind kind;
    qsizetype size;
    const char* block;  // the block a Frame carries
};

// Each header is a 4-byte id followed by a 4-byte big-endian length. For example, 00000014
// announces 20 bytes, so 19 following bytes leave the cut Incomplete and 20 give a Frame of 8 + 20
// = 28. A zero or negative length is Garbage and drops only the header, so a frame behind it stays
// for the next cut. 7fffffff is read as a huge positive length and just waits.
const CutCase kCuts[] = {
    {"Empty", "", CutKind::Incomplete, 0, ""},
    {"SevenBytesAreNoHeader", "0000270f000000", CutKind::Incomplete, 0, ""},
    {"HeaderAlone", "0000270f00000002", CutKind::Incomplete, 0, ""},
    {"TwentyAnnouncedNineteenFollow",
     "0000270f00000014"
     "000102030405060708090a0b0c0d0e0f101112",
     CutKind::Incomplete, 0, ""},
    {"TwentyAnnouncedTwentyFollow",
     "0000270f00000014"
     "000102030405060708090a0b0c0d0e0f10111213",
     CutKind::Frame, 28, "000102030405060708090a0b0c0d0e0f10111213"},
    {"ExactFrame", "0000270f00000002aabb", CutKind::Frame, 10, "aabb"},
    {"FirstOfTwoFrames", "0000270f00000001aa0000270f00000001bb", CutKind::Frame, 9, "aa"},
    {"AnyIdIsTaken", "ffffffff0000000100", CutKind::Frame, 9, "00"},
    {"LargestLengthIsOnlyIncomplete", "0000270f7fffffff00", CutKind::Incomplete, 0, ""},
    {"ZeroLengthIsGarbage", "0000270f00000000", CutKind::Garbage, 8, ""},
    {"ZeroLengthCutsOnlyItsHeader",
     "0000270f00000000"
     "0000270f00000001aa",
     CutKind::Garbage, 8, ""},
    {"NegativeLengthIsGarbage", "0000270fffffffff", CutKind::Garbage, 8, ""},
    {"MostNegativeLengthIsGarbage", "0000270f80000000", CutKind::Garbage, 8, ""},
};

class CutJeolFrameTest : public testing::TestWithParam<CutCase> {};

// First the cut is checked on the whole fixture at once. Then the same bytes go through a
// FrameBuffer.
TEST_P(CutJeolFrameTest, CutsTheFrontOfTheBuffer) {
    const CutCase& c = GetParam();
    const QByteArray bytes = QByteArray::fromHex(c.hex);
    const Cut cut = CutJeolFrame(bytes);
    EXPECT_EQ(cut.kind, c.kind);
    EXPECT_EQ(cut.size, c.size);
    // Taken through the receive buffer, whole or a byte at a time, the same
    // block comes out and the rest stays.
    for (const bool byteByByte : {false, true}) {
        FrameBuffer buffer;
        QByteArray block;
        Cut last;
        // `fed` counts the bytes appended so far: all of them when whole, none when byte by byte.
        qsizetype fed = byteByByte ? 0 : bytes.size();
        buffer.Append(bytes.first(fed));
        // The buffer is cut again after each new byte until the cut stops being Incomplete or
        // every byte has gone in. For ExactFrame this breaks with fed = 10. For Empty it breaks at
        // once, since fed already equals 0.
        for (;;) {
            last = CutJeolFrame(buffer.Pending());
            if (last.kind != CutKind::Incomplete || fed == bytes.size()) break;
            // Take is called on every Incomplete cut. The final size check requires it to remove
            // nothing, and the block check requires the block to stay empty.
            buffer.Take(last, block);
            buffer.Append(bytes.sliced(fed++, 1));
        }
        // The rest is appended only after the cut was decided, so Take must remove exactly
        // `last.size` bytes. For FirstOfTwoFrames that is 9 of 18, which leaves the second frame's
        // 9.
        buffer.Append(bytes.sliced(fed));  // what follows the first cut
        EXPECT_EQ(last.kind, c.kind) << (byteByByte ? "byte by byte" : "whole");
        buffer.Take(last, block);
        EXPECT_EQ(block.toHex(), QByteArray(c.block));
        EXPECT_EQ(buffer.Size(), bytes.size() - c.size);
    }
}

// The fixture name becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Hex, CutJeolFrameTest, testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// The 300-byte block checks a length wider than one byte: the header must read 0000012c.
TEST(JeolFrame, BuildsWhatTheCutTakesBack) {
    for (const QByteArray& block : {QByteArray("x"), QByteArray(300, '\xff')}) {
        const QByteArray frame = BuildJeolFrame(kJeolOurId, block);
        EXPECT_EQ(
            frame.first(8).toHex(),
            QByteArray("0000270f") + QByteArray::number(block.size(), 16).rightJustified(8, '0'));
        const Cut cut = CutJeolFrame(frame);
        ASSERT_EQ(cut.kind, CutKind::Frame);
        // `skip` marks where the block starts after the header, and `size` where the frame ends.
        EXPECT_EQ(frame.sliced(cut.skip, cut.size - cut.skip), block);
    }
}

// Socket2GetData on the receive buffer of a link that is not connected.
struct GetDataRig {
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    // `s` is built from `op`, `loop` and `view`. Members are initialised in declaration order, so
    // those three must stay declared above it.
    OutputSession s{op, loop, view};
    JeolSocket socket;
    // Socket2InitSocket must succeed before a test touches `socket.received`.
    GetDataRig() { EXPECT_TRUE(Socket2InitSocket(s, socket)); }
};

TEST(Socket2GetData, GivesNothingUntilAFrameIsWholeAndKeepsEveryByte) {
    GetDataRig r;
    const QByteArray frame = QByteArray::fromHex(
        "0000270f00000014"
        "000102030405060708090a0b0c0d0e0f10111213");
    QByteArray text("left over");
    // Seven bytes are not yet a header.
    r.socket.received.Append(frame.first(7));
    // The call succeeds even with no frame, and it empties the caller's text rather than leaving
    // "left over".
    ASSERT_TRUE(Socket2GetData(r.s, text, r.socket));
    EXPECT_TRUE(text.isEmpty());
    // 7 + 20 = 27 bytes is the header plus 19 of the 20 announced bytes, so nothing may be
    // consumed yet.
    r.socket.received.Append(frame.sliced(7, 20));
    ASSERT_TRUE(Socket2GetData(r.s, text, r.socket));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(r.socket.received.Size(), 27);
    r.socket.received.Append(frame.sliced(27));
    ASSERT_TRUE(Socket2GetData(r.s, text, r.socket));
    // Only the block comes out, without its 8-byte header.
    EXPECT_EQ(text, frame.sliced(8));
    EXPECT_EQ(r.socket.received.Size(), 0);
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
}

TEST(Socket2GetData, TakesTwoFramesOnePerCallInArrivalOrder) {
    GetDataRig r;
    r.socket.received.Append(QByteArray::fromHex("0000270f00000002aabb0000270f00000001cc"));
    // `third` starts non-empty to show that a call on an empty buffer clears it.
    QByteArray first, second, third("x");
    ASSERT_TRUE(Socket2GetData(r.s, first, r.socket));
    ASSERT_TRUE(Socket2GetData(r.s, second, r.socket));
    ASSERT_TRUE(Socket2GetData(r.s, third, r.socket));
    EXPECT_EQ(first.toHex(), "aabb");
    EXPECT_EQ(second.toHex(), "cc");
    EXPECT_TRUE(third.isEmpty());
}

TEST(Socket2GetData, LogsTheHeaderInDebugMode) {
    GetDataRig r;
    r.s.settings.DebugMode = true;
    r.socket.received.Append(QByteArray::fromHex("0000270f00000014"));
    QByteArray text;
    ASSERT_TRUE(Socket2GetData(r.s, text, r.socket));
    // 0x270f is 9999 and 0x14 is 20. The header is logged even though its frame is incomplete.
    EXPECT_EQ(r.s.LogBuffer, "\r\nControl block IdCode: 9999\r\nControl block nBytes: 20\r\n");
}

TEST(Socket2GetData, ABadHeaderIsReportedAndEmptiesTheBuffer) {
    for (const char* header : {"0000270f00000000", "0000270ffffffffe"}) {
        GetDataRig r;
        r.s.settings.DebugMode = true;
        // A valid frame follows the bad header, and it is discarded with the rest of the buffer.
        r.socket.received.Append(QByteArray::fromHex(header) +
                                 QByteArray::fromHex("0000270f00000001aa"));
        QByteArray text("x");
        EXPECT_FALSE(Socket2GetData(r.s, text, r.socket));
        EXPECT_TRUE(r.s.ErrorFlag);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(r.socket.received.Size(), 0);
        // `n` is the length field as a signed int: 0 for the first header, and 0xfffffffe gives -2
        // for the second.
        const int n = static_cast<int>(QByteArray(header).sliced(8).toUInt(nullptr, 16));
        ASSERT_EQ(r.op.boxes.size(), 1u);
        EXPECT_EQ(r.op.boxes[0].title, "Socket2GetData");
        EXPECT_EQ(r.op.boxes[0].style, Box::Critical);
        EXPECT_EQ(r.op.boxes[0].text, QStringLiteral("Bad socket communication control block "
                                                     "(nBytes=%1)")
                                          .arg(n));
        EXPECT_TRUE(
            r.s.LogBuffer.endsWith(QStringLiteral("Control block nBytes:%1\r\n").arg(NumText(n))));
    }
}

}  // namespace
}  // namespace velcarn
