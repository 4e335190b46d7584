// The serial controllers' protocols from text and byte fixtures: SESAME's
// command lines and replies, TRACOR's packets, reals, counts and dumps.
#include <gtest/gtest.h>

#include "drivers/sesame/sesame_protocol.h"
#include "drivers/tracor/tracor_protocol.h"

namespace velcarn {
namespace {

// Each value is cast to char, so fixtures can spell bytes as numbers from 0 to 255, and 170 or 255
// end up as the same raw byte the drivers write.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (const int v : values) b += static_cast<char>(v);
    return b;
}

TEST(SesameProtocol, CommandLinesNameTheMotorByItsLabel) {
    // A leading and a trailing space are dropped and a carriage return is added, so " IN " goes
    // out as "IN\r".
    EXPECT_EQ(SesameLine(QStringLiteral(" IN ")), QByteArray("IN\r"));
    // Each built command paired with the exact text expected. With the flag true, the label is
    // joined straight to "INQ SP" or "SP". With it false, the label follows "INQ" or leads the
    // value. Values get four decimals and lose the zero before the point (".2500"). PHA fields are
    // right-aligned to the given width.
    const struct {
        QString command;
        const char* line;
    } cases[] = {
        {SesamePositionInquiry(QStringLiteral("WDS 1"), true), "WDS 1INQ SP"},
        {SesamePositionInquiry(QStringLiteral("X"), false), "INQ X"},
        {SesameMoveCommand(QStringLiteral("X"), false, 12.5f), "X 12.5000"},
        {SesameMoveCommand(QStringLiteral("Y"), false, -250), "Y -250.0000"},
        {SesameMoveCommand(QStringLiteral("WDS 2"), true, 45000), "WDS 2SP 45000.0000"},
        {SesameMoveCommand(QStringLiteral("Z"), false, 0.25f), "Z .2500"},
        {QStringLiteral("BASELI") + SesamePhaField(1.5, QStringLiteral("##.00"), 6),
         "BASELI  1.50"},
        {QStringLiteral("WINDOW") + SesamePhaField(0.5, QStringLiteral("##.00"), 6),
         "WINDOW   .50"},
        {QStringLiteral("GAIN") + SesamePhaField(800, QStringLiteral("#####.00"), 9),
         "GAIN   800.00"},
        {QStringLiteral("BIAS") + SesamePhaField(1700, QStringLiteral("####0"), 6), "BIAS  1700"},
        {QStringLiteral("BIAS") + SesamePhaField(0, QStringLiteral("####0"), 6), "BIAS     0"},
    };
    // Comparing against QLatin1String keeps each expected line as plain bytes, with no encoding
    // step in between.
    for (const auto& c : cases) EXPECT_EQ(c.command, QLatin1String(c.line));
    // With a second argument of 4, the value 3 comes back unchanged while 5 and 7 come back one
    // higher, as 6 and 8.
    EXPECT_EQ(SesameStatusNumber(3, 4), 3);
    EXPECT_EQ(SesameStatusNumber(4 + 1, 4), 6);
    EXPECT_EQ(SesameStatusNumber(4 + 3, 4), 8);
}

TEST(SesameProtocol, RepliesAreReadAsTheControllerWritesThem) {
    EXPECT_DOUBLE_EQ(SesamePosition(QStringLiteral("45000.0000"), true), 45000);
    // With the flag false, the number is taken from a labelled reply. The line below shows that
    // the reply "short" reads as 0, not as a failure.
    EXPECT_DOUBLE_EQ(SesamePosition(QStringLiteral("X POSITION = -12.5000"), false), -12.5);
    EXPECT_DOUBLE_EQ(SesamePosition(QStringLiteral("short"), false), 0);
    // Gains are checked one by one; streaming the gain names the failing value in the message.
    for (const float gain : {0.0f, 0.75f, 1.5f, 64.0f}) EXPECT_TRUE(SesameValidGain(gain)) << gain;
    for (const float gain : {5.0f, 0.5f, 128.0f}) EXPECT_FALSE(SesameValidGain(gain)) << gain;

    // 32 characters and the carriage return make a line; a 33rd is too many.
    SesameReplyReader reader;
    // ASSERT stops the test at the first character not answered with More, so the later checks
    // never run on a reader in the wrong state.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(reader.Take('7'), SesameReplyReader::State::More);
    EXPECT_EQ(reader.Take('\r'), SesameReplyReader::State::Line);
    EXPECT_EQ(reader.Text(), QString(32, u'7'));
    // Reset empties the reader, so the next 32 characters count from zero again.
    reader.Reset();
    // These results were already checked above; only the 33rd character matters here.
    for (int i = 0; i < 32; ++i) (void)reader.Take('7');
    EXPECT_EQ(reader.Take('7'), SesameReplyReader::State::TooLong);
    reader.Reset();
    // After another Reset, a bare carriage return still completes a line, and its text is empty.
    EXPECT_EQ(reader.Take('\r'), SesameReplyReader::State::Line);
    EXPECT_TRUE(reader.Text().isEmpty());
}

TEST(TracorProtocol, RealsCarryTheirRaisedExponentLeastSignificantByteFirst) {
    EXPECT_EQ(TracorReal(1.0f), Bytes({0, 0, 128, 64}));
    EXPECT_EQ(TracorReal(0.0f), Bytes({0, 0, 0, 0}));
    // The offset argument skips leading bytes: at offset 1 the 9 is passed over and the next four
    // bytes read as 1.0.
    EXPECT_EQ(TracorRealAt(Bytes({0, 0, 0, 0}), 0), 0.0f);
    EXPECT_EQ(TracorRealAt(Bytes({9, 0, 0, 128, 64}), 1), 1.0f);
    EXPECT_EQ(TracorRealAt(Bytes({0, 0, 128}), 0), 0.0f);  // too short
    // Each value must survive encoding and decoding exactly, from 1e-20 up to 3.4e38, negatives
    // included.
    for (const float v : {12500.0f, -3.25f, 1e-20f, 87000.0f, -40000.0f, 0.1f, 3.4e38f})
        EXPECT_EQ(TracorRealAt(TracorReal(v), 0), v) << v;
}

TEST(TracorProtocol, PacketsAndTheMotorCommands) {
    // After 170, the count byte covers only what follows it: 5, 0, 2 makes 3.
    EXPECT_EQ(TracorVariableReadPacket(0, 2), Bytes({170, 3, 5, 0, 2}));
    // The count of 7 is the three header bytes plus the four bytes that TracorReal(1.0f) gives.
    EXPECT_EQ(TracorVariableWritePacket(0, 3, 1), Bytes({170, 7, 6, 0, 3, 0, 0, 128, 64}));
    // TracorByte(-1) yields 255, one byte of payload.
    EXPECT_EQ(TracorPacket(2, TracorByte(-1)), Bytes({170, 2, 2, 255}));
    EXPECT_EQ(TracorMovePacket(17, 1, 2, 1), Bytes({170, 8, 17, 1, 2, 0, 0, 128, 64, 7}));
    EXPECT_EQ(TracorMotorCommand(4 + 2, 4, 3), 17);
    EXPECT_EQ(TracorMotorCommand(3, 4, 3), 26);
    EXPECT_EQ(TracorMotorCommand(8, 4, 3), 0);
    EXPECT_EQ(TracorMotorCommand(0, 4, 3), 0);
    // Each byte is printed in decimal, right-aligned in four columns.
    EXPECT_EQ(TracorDump(Bytes({170, 3, 5})), QStringLiteral(" 170   3   5"));
    EXPECT_EQ(TracorCrystalName(4), QStringLiteral("TAP"));
    // An unknown crystal number gives an empty name.
    EXPECT_EQ(TracorCrystalName(18), QString());
    EXPECT_EQ(TracorStatusText(131),
              QStringLiteral(" (Specified position is below software lower limit)"));
    // A status with no listed text falls back to the general message.
    EXPECT_EQ(TracorStatusText(7),
              QStringLiteral(" (Unknown error, returned status byte is not equal to one)"));
}

TEST(TracorProtocol, AReplyIsTakenByItsCountWhateverItsBytes) {
    const struct {
        QByteArray bytes;
        TracorReader::State last;
        QByteArray payload;
    } cases[] = {
        {Bytes({170, 2, 6, 1}), TracorReader::State::Done, Bytes({6, 1})},
        {Bytes({170, 1, 2}), TracorReader::State::Done, Bytes({2})},
        // A NUL, a 170 and bytes above 127 inside are data.
        {Bytes({170, 6, 5, 1, 0, 170, 255, 128}), TracorReader::State::Done,
         Bytes({5, 1, 0, 170, 255, 128})},
        {Bytes({85, 2}), TracorReader::State::BadStart, {}},
        {Bytes({170, 0}), TracorReader::State::BadCount, {}},
        {Bytes({170, 33}), TracorReader::State::BadCount, {}},
        {Bytes({170, 6, 5, 1}), TracorReader::State::More, Bytes({5, 1})},
    };
    for (const auto& c : cases) {
        TracorReader reader;
        TracorReader::State state = TracorReader::State::More;
        // Casting to unsigned char passes bytes above 127 as 128 to 255, not as negative values.
        for (const char b : c.bytes) state = reader.Take(static_cast<unsigned char>(b));
        // The dump in the failure message shows which fixture failed.
        EXPECT_EQ(state, c.last) << TracorDump(c.bytes).toStdString();
        // The payload leaves out the 170 and the count byte. A reader that is still waiting keeps
        // the bytes taken so far.
        EXPECT_EQ(reader.Payload(), c.payload);
    }
}

TEST(TracorProtocol, CountsAreCheckedAgainstEachCommand) {
    TracorCounts counts;
    // Direction 1 checks an outgoing packet. The count is taken from its second byte, or -1 when
    // the packet is shorter than two bytes.
    const auto out = [&](const QByteArray& packet) {
        return counts.Check(1, packet.size() >= 2 ? static_cast<unsigned char>(packet[1]) : -1,
                            packet);
    };
    EXPECT_EQ(out(TracorVariableReadPacket(0, 2)), std::nullopt);
    EXPECT_EQ(out(TracorMovePacket(26, 7, 1, 50000)), std::nullopt);
    EXPECT_EQ(
        out(Bytes({171, 3, 5, 0, 2})),
        QStringLiteral("Output string does not contain character <170> as the first character"));
    EXPECT_EQ(out(Bytes({170, 4, 5, 0, 2})),
              QStringLiteral("Output string is not equal to the byte count plus 2"));
    EXPECT_EQ(out(Bytes({170, 2, 5, 0})),
              QStringLiteral("Output string command number  5 does not match byte count of  2"));
    // Numbers in these messages carry an extra leading space, hence the doubled spaces in the
    // expected text.
    EXPECT_EQ(out(Bytes({170, 1, 40})), QStringLiteral("Command number  40 is invalid"));
    const struct {
        QByteArray payload;
        std::optional<QString> problem;
    } in[] = {
        {Bytes({5, 1, 0, 0, 128, 64}), std::nullopt},
        {Bytes({6, 1}), std::nullopt},
        {Bytes({6, 1, 0}),
         QStringLiteral("Input string command number  6 does not match byte count of  3")},
        {Bytes({26, 1}), std::nullopt},  // a spectrometer move's reply: any count
        {Bytes({17, 1}), std::nullopt},
        {Bytes({0}), QStringLiteral("Command number  0 is invalid")},
    };
    // This must run before the replies, since the count expected in the 17 reply depends on the
    // subcommand sent.
    EXPECT_EQ(out(TracorMovePacket(17, 1, 1, 5)), std::nullopt);  // remembers subcommand 1
    // Direction 2 checks a reply payload against its own size as the count.
    for (const auto& c : in)
        EXPECT_EQ(counts.Check(2, static_cast<int>(c.payload.size()), c.payload), c.problem)
            << TracorDump(c.payload).toStdString();
    // With subcommand 1 remembered, a three-byte 17 reply is rejected, while the two-byte one
    // above passed.
    EXPECT_EQ(counts.Check(2, 3, Bytes({17, 1, 0})),
              QStringLiteral("Input string command number  17 does not match byte count of  3"));
}

}  // namespace
}  // namespace velcarn
