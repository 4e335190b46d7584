/*
 * Checks how spectrometer settings are checked and applied. PHA parameters are checked only when
 * PHA hardware is present, and a Yes to the out-of-limit warning holds for later calls. A changed
 * bias costs the detector delay on the fake clock, and a slit exchange drives spectrometer motor 1
 * to the exchange position and back. Each test sets its install entries before rig.Start().
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace velcarn {
namespace {

using test::Rig;

TEST(Pha, ParametersAreCheckedOnlyWithPhaHardware) {
    Rig rig;
    rig.install.Set("PHA.PHAHardwarePresent", QStringLiteral("0"));
    ASSERT_TRUE(rig.Start());
    // With the hardware absent, scaler 0 and the large values pass; setting the flag after Start
    // turns the checks on for the next calls.
    EXPECT_TRUE(RealtimeSetPHAParameters(rig.s, 0, 1, 1, 5000, 1, 0, 1));
    rig.s.settings.PHAHardwarePresent = true;
    EXPECT_FALSE(RealtimeSetPHAParameters(rig.s, 1, 1, 1, 100, 1, 0, 0.0001f));
    EXPECT_EQ(rig.op.boxes.back().text, QStringLiteral("PHA parameter out of range"));
    // Scaler 6 is refused with its own message, separate from the parameter check above.
    EXPECT_FALSE(RealtimeSetPHAParameters(rig.s, 6, 1, 1, 100, 1, 0, 0));
    EXPECT_EQ(rig.op.boxes.back().text, QStringLiteral("Scaler number out of range"));
}

TEST(Pha, TheIgnoreAnswerLastsForTheRun) {
    Rig rig;
    rig.install.Set("PHA.PHAHardwareType", QStringLiteral("1"));
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    EXPECT_FLOAT_EQ(rig.s.PHAVoltageLimit, 20);
    // Lowered to 10 so a window of 10.5 exceeds it. One queued Yes answers the warning, and the
    // second call, with window 11, must pass without a second box.
    rig.s.PHAVoltageLimit = 10;
    rig.op.answers = {Box::AnswerYes};
    EXPECT_TRUE(RealtimeSetPHAParameters(rig.s, 1, 1, 10.5f, 100, 1700, 0, 0));
    EXPECT_TRUE(RealtimeSetPHAParameters(rig.s, 2, 1, 11, 100, 1700, 0, 0));
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("Warning- PHA baseline of  1 or window of  10.5 is greater than  10. "
                             "Do you want to ignore this invalid PHA condition for this run?"));
}

TEST(Pha, AChangedBiasWaitsForTheDetector) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    // One start time serves both checks: the first call, with an unchanged bias, stays under 0.5
    // s, and the later check covers both calls.
    const double before = rig.loop.Now();
    EXPECT_TRUE(RealtimeSetPHAParameters(rig.s, 1, 1.5f, 8, 800, 1700, 0, 0));  // the same bias
    EXPECT_LT(rig.loop.Now() - before, 0.5);
    EXPECT_TRUE(RealtimeSetPHAParameters(rig.s, 1, 1.5f, 8, 800, 1600, 0, 0));
    EXPECT_GE(rig.loop.Now() - before, rig.s.settings.BiasChangeDelay);
}

TEST(Detector, AnExchangeAtPositionMovesTheSpectrometerAndBack) {
    Rig rig;
    rig.install.Set("Hardware.DetectorSlitSizePresent", QStringLiteral("1"));
    // Every spectrometer has the two slits; the first tunable one exchanges at 20000.
    rig.install.SetLine(QStringLiteral("DETECTORS.DAT"), 2, QStringLiteral("2, 2, 2, 2, 2, \"n\""));
    rig.install.SetLine(QStringLiteral("DETECTORS.DAT"), 3,
                        QStringLiteral("Narrow, Narrow, Narrow, Narrow, Narrow, \"1\""));
    rig.install.SetLine(QStringLiteral("DETECTORS.DAT"), 4,
                        QStringLiteral("Wide, Wide, Wide, Wide, Wide, \"2\""));
    rig.install.SetLine(QStringLiteral("DETECTORS.DAT"), 54,
                        QStringLiteral("0, 2, 0, 0, 0, \"f\""));
    rig.install.SetLine(QStringLiteral("DETECTORS.DAT"), 58,
                        QStringLiteral("0, 20000, 0, 0, 0, \"p\""));
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    const float home = rig.s.motorState.MotorPositions[1];
    QList<float> seen;
    // Runs each time the fake loop processes events, so seen samples motor 1 during the exchange.
    rig.loop.onEvents = [&](int) { seen << rig.s.motorState.MotorPositions[1]; };
    ASSERT_TRUE(RealTimeSetDetector(rig.s, 2, QStringLiteral("wide"), QString(), QString()))
        << rig.Describe().toStdString();
    EXPECT_NEAR(*std::min_element(seen.begin(), seen.end()), 20000, 2);
    EXPECT_NEAR(rig.s.motorState.MotorPositions[1], home, 6);
    EXPECT_EQ(rig.s.CurrentSlitSize[2], 2);
    // Slit names match regardless of case, as wide chose Wide above; Medium is not listed, so it
    // is refused.
    EXPECT_FALSE(RealTimeSetDetector(rig.s, 2, QStringLiteral("Medium"), QString(), QString()));
    EXPECT_EQ(rig.op.boxes.back().text, QStringLiteral("Bad slit size on scaler  2, Medium"));
}

}  // namespace
}  // namespace velcarn
