/*
 * Tests how crystal motor positions, offsets and crystal names go to ZENTROVA.COR and come back.
 * RecalbSaveCrystalMotorPositions writes them, and Session.StartUp reads them back through the
 * configuration loaders. The fixture writes an installation with limits set in MOTORS.DAT and
 * ranges in SCALERS.DAT. The Session's op records every message box and answers them from a
 * scripted list. The tests cover start-up without a file, an exact round trip, a declined save of
 * an out-of-range position, a damaged file, and a file written for more motors than are
 * configured.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

#include "config/loaders.h"
#include "support/install.h"

namespace velcarn {
namespace {

using test::Install;
using test::MotorRows;
using test::Session;

class Recalb : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two tunable spectrometers and a four-axis stage with W from 0 to 359.
        MotorRows m = MotorRows::Make(4, 4);
        // With limits of 1000 and 3000 set here, the middle the first motor starts at is 2000.
        m.rows[2][0] = QStringLiteral("1000");
        m.rows[3][0] = QStringLiteral("3000");
        // The W axis runs from 0 to 359, whose middle is 179.5. The test below expects the offset
        // to keep 179.5 while the position comes out as 179.
        m.rows[3][7] = QStringLiteral("359");
        install.SetIni(QStringLiteral("Hardware"), QStringLiteral("NumberOfStageMotors"),
                       QStringLiteral("4"));
        install.WriteLines(QStringLiteral("MOTORS.DAT"), m.Render());
        // Row 19 of SCALERS.DAT: the first spectrometer now has a range of 2000.
        install.SetLine(QStringLiteral("SCALERS.DAT"), 19,
                        QStringLiteral("1, 1, 200, 200, 200, \"p\""));
        install.SetLine(QStringLiteral("SCALERS.DAT"), 20,
                        QStringLiteral("0.5, 0.5, 20, 20, 20, \"s\""));
    }
    Install install;
    Session session;
    ConfigSession& s = session.s;
    QString cor() const { return install.Path(QStringLiteral("ZENTROVA.COR")); }
};

TEST_F(Recalb, WithoutAFileTheMiddlesOfTheLimitsAreUsed) {
    ASSERT_TRUE(session.StartUp(install)) << session.op.Describe().toStdString();
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[1], 2000);
    EXPECT_FLOAT_EQ(s.motorState.MotorOffsets[1], 2000);
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[8], 179);
    EXPECT_FLOAT_EQ(s.motorState.MotorOffsets[8], 179.5f);
    EXPECT_EQ(s.motorState.CurrentCrystals[1], QStringLiteral("LIF"));
    EXPECT_EQ(s.motorState.CurrentCrystals[2], QStringLiteral("TAP"));
    EXPECT_TRUE(session.op.boxes.empty());
    // Starting up without a file does not create one.
    EXPECT_FALSE(QFileInfo::exists(cor()));
}

TEST_F(Recalb, SavedStateReadsBackExactly) {
    ASSERT_TRUE(session.StartUp(install));
    // These values need a float's full precision, and the checks below use EXPECT_EQ rather than
    // EXPECT_FLOAT_EQ, so the round trip must be bit-exact.
    s.motorState.MotorPositions[1] = 1234.567f;
    s.motorState.MotorOffsets[5] = -0.000123f;
    // Names with a double quote, a comma and blanks, as the crystal and
    // scaler files can give them.
    const QString names[] = {QStringLiteral("Li\"F"), QStringLiteral("PET, large"),
                             QStringLiteral(" TAP "), QStringLiteral("LIF")};
    for (int j = 1; j <= 4; ++j) s.motorState.CurrentCrystals[j] = names[j - 1];
    ASSERT_TRUE(RecalbSaveCrystalMotorPositions(s));
    // Eight positions, eight offsets and four crystal names, one to a line.
    EXPECT_EQ(install.Lines(QStringLiteral("ZENTROVA.COR")).size(), 8 + 8 + 4);

    Session again;
    ASSERT_TRUE(again.StartUp(install));
    EXPECT_TRUE(again.op.boxes.empty()) << again.op.Describe().toStdString();
    EXPECT_EQ(again.s.motorState.MotorPositions[1], 1234.567f);
    EXPECT_EQ(again.s.motorState.MotorOffsets[5], -0.000123f);
    for (int j = 1; j <= 4; ++j)
        EXPECT_EQ(again.s.motorState.CurrentCrystals[j], names[j - 1]) << j;

    // A name that opens with a quote, as only a damaged file gives it, does
    // not shift the names after it.
    again.s.motorState.CurrentCrystals[1] = QStringLiteral("\"LIF\"38000");
    ASSERT_TRUE(RecalbSaveCrystalMotorPositions(again.s));
    Session third;
    ASSERT_TRUE(third.StartUp(install));
    EXPECT_TRUE(third.op.boxes.empty()) << third.op.Describe().toStdString();
    // The double quotes of a name that opens with one come back as single quotes, while the quote
    // inside "Li\"F" above survived unchanged.
    EXPECT_EQ(third.s.motorState.CurrentCrystals[1], QStringLiteral("'LIF'38000"));
    for (int j = 2; j <= 4; ++j)
        EXPECT_EQ(third.s.motorState.CurrentCrystals[j], names[j - 1]) << j;
}

TEST_F(Recalb, SavingAnOutOfRangePositionAsksFirst) {
    ASSERT_TRUE(session.StartUp(install));
    ASSERT_TRUE(RecalbSaveCrystalMotorPositions(s));
    const QStringList before = install.Lines(QStringLiteral("ZENTROVA.COR"));
    s.motorState.MotorPositions[2] = 99999;
    // The scripted No declines the save. The call still returns true, and the file keeps its
    // earlier lines.
    session.op.answers = {Box::AnswerNo};
    EXPECT_TRUE(RecalbSaveCrystalMotorPositions(s));
    ASSERT_EQ(session.op.boxes.size(), 1u);
    EXPECT_EQ(session.op.boxes[0].text,
              QStringLiteral(
                  "Motor  2 position:  99999 is out of range, are you sure you want to save the "
                  "motor positions to the ZENTROVA.COR file?"));
    // A Yes/No question whose second button, No, is the default.
    EXPECT_EQ(session.op.boxes[0].style, Box::YesNo | Box::Question | Box::DefaultButton2);
    EXPECT_EQ(install.Lines(QStringLiteral("ZENTROVA.COR")), before);

    session.op.answers = {Box::AnswerYes};
    EXPECT_TRUE(RecalbSaveCrystalMotorPositions(s));
    // After Yes, the second line of the file holds motor 2's position as written.
    EXPECT_EQ(install.Lines(QStringLiteral("ZENTROVA.COR"))[1], QStringLiteral("99999"));
}

TEST_F(Recalb, ADamagedFileIsReportedAndTheDerivedStateUsed) {
    install.WriteLines(QStringLiteral("ZENTROVA.COR"),
                       {QStringLiteral("1500"), QStringLiteral("oops")});
    ASSERT_TRUE(session.StartUp(install));
    ASSERT_EQ(session.op.boxes.size(), 1u);
    EXPECT_EQ(session.op.boxes[0].title, QStringLiteral("RecalbGetSetCrystalMotorPositions"));
    EXPECT_EQ(session.op.boxes[0].style, Box::Critical);
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[1], 2000);  // the 1500 read first is replaced too
    // The damaged file is reported in a Critical box without setting ErrorFlag, so start-up goes
    // on with the positions derived from the limits.
    EXPECT_FALSE(s.ErrorFlag);
}

TEST_F(Recalb, AFileWithMoreMotorsIsReadInOrder) {
    // Ten positions, ten offsets and six names, more than the eight motors configured.
    QStringList lines;
    for (int i = 1; i <= 10; ++i) lines << QString::number(i * 100);
    for (int i = 1; i <= 10; ++i) lines << QString::number(i);
    for (int i = 1; i <= 6; ++i) lines << QStringLiteral("\"C%1\"").arg(i);
    install.WriteLines(QStringLiteral("ZENTROVA.COR"), lines);
    ASSERT_TRUE(session.StartUp(install));
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[8], 800);
    EXPECT_FLOAT_EQ(s.motorState.MotorOffsets[1], 900);  // shifted: nothing checks the count
    // The first eight numbers become positions (100 to 800), so offsets start at the ninth value,
    // 900. The crystal names start at the seventeenth line, "7".
    EXPECT_EQ(s.motorState.CurrentCrystals[1], QStringLiteral("7"));
}

}  // namespace
}  // namespace velcarn
