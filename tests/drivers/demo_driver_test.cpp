/*
 * Exercises the demonstration driver in four ways: every call refuses before initialisation and
 * shows an exact message, simulated readings stay inside a noise band around the nominal current,
 * condition changes wait only when something differs, and motor moves advance by a fixed step on
 * each poll. Each test builds a Rig and loads its installation. Most tests then call a DemoDriver
 * directly. The last test goes through the real-time layer, with positions held in the session's
 * motor table. Time is measured on the rig's event loop, not on the wall clock.
 */
#include "drivers/demo/demo_driver.h"

#include <gtest/gtest.h>
#include <cmath>

#include "support/rig.h"

namespace velcarn {
namespace {

using test::Rig;

// Only the session loaded here, with no InitInterface call, so every call below meets an
// uninitialised driver.
TEST(DemoDriver, EveryOperationRefusesBeforeInitialisation) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    DemoDriver demo(rig.s, rig.s);
    float f = 0, g = 0;
    bool done = false;
    QString crystal;
    EXPECT_FALSE(demo.Velcarn(kCupIn));
    EXPECT_FALSE(demo.StartVelcarn(30, 1));
    EXPECT_FALSE(demo.GetVelcarn(f));
    EXPECT_FALSE(demo.GetAbsorbed(f));
    EXPECT_FALSE(demo.MoveMotor(1, 20000));
    EXPECT_FALSE(demo.GetMotorPosition(1, f));
    EXPECT_FALSE(demo.GetMotorStatus(1, done));
    EXPECT_FALSE(demo.GetCrystalPosition(1, crystal));
    EXPECT_FALSE(demo.SetDetector(1, 1, 1, 1, 1));
    EXPECT_FALSE(demo.SetTiltRotation(1, 1));
    EXPECT_FALSE(demo.GetTiltRotation(f, g));
    EXPECT_FALSE(demo.GetTiltRotationStatus(done));
    // GetVelocity is the one call that succeeds, so it adds no box to the count below.
    EXPECT_TRUE(demo.GetVelocity(1, f));  // the one that works without initialisation
    QStringList texts;
    for (const auto& b : rig.op.boxes) texts << b.text;
    // The three texts are matched exactly as the driver writes them. Together they add up to 12,
    // one box for each refused call from GetAbsorbed's neighbours down to GetTiltRotationStatus.
    EXPECT_EQ(texts.count(QStringLiteral("Demonstration interface not initialized")), 8);
    EXPECT_EQ(texts.count(QStringLiteral("Demonstration interface is not initialized")), 3);
    EXPECT_EQ(texts.count(QStringLiteral("Demonstration interface is not initalized")), 1);
    EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("DemoVelcarn"));
}

TEST(DemoDriver, ReadingsStayWithinTheNoiseOfTheNominalCurrent) {
    Rig rig;
    // Set before Load so the factor is part of the loaded settings. The nominal 3000 used below is
    // 30 × 100.
    rig.install.Set("Velcarn.VelcarnCountsToCurrentFactor", QStringLiteral("100"));
    ASSERT_TRUE(rig.Load());
    DemoDriver demo(rig.s, rig.s);
    ASSERT_TRUE(demo.InitInterface());
    ASSERT_TRUE(demo.StartVelcarn(30, 1));
    // The bound is 0.5 × sqrt(3000 / 10000) = 0.5 × sqrt(0.3), about 0.274 on either side of 3000.
    const double current = 3000, bound = 0.5 * std::sqrt(current / 10000);
    double low = 1e9, high = -1e9;
    // 2000 readings give the noise room to show its spread. The test tracks only the extremes.
    for (int i = 0; i < 2000; ++i) {
        float c = 0;
        ASSERT_TRUE(demo.GetVelcarn(c));
        low = std::min(low, double(c));
        high = std::max(high, double(c));
    }
    EXPECT_GE(low, current - bound - 0.001);  // single-precision rounding
    EXPECT_LE(high, current + bound + 0.001);
    // The spread must exceed one bound, so a driver that returns the flat nominal value fails
    // here.
    EXPECT_GT(high - low, bound) << "the noise is there";
    float absorbed = 0;
    ASSERT_TRUE(demo.GetAbsorbed(absorbed));
    // The absorbed nominal is 0.789 of the current, 2367. Its band is 0.5 × sqrt(0.2367), about
    // 0.243.
    EXPECT_NEAR(absorbed, current * 0.789, 0.5 * std::sqrt(current * 0.789 / 10000));
}

TEST(DemoDriver, ConditionsWaitOnlyWhenSomethingChanged) {
    Rig rig;
    // Start runs the full start-up, so the driver is taken from the session and cast, not built
    // here.
    ASSERT_TRUE(rig.Start());
    auto* demo = dynamic_cast<DemoDriver*>(rig.s.driver.get());
    ASSERT_NE(demo, nullptr);
    double t = rig.loop.Now();
    // From a fresh state all three quantities change, so the loop time spent must cover the
    // kilovolt, beam-current and beam-size delays added together.
    ASSERT_TRUE(demo->SetConditions(40, 15, 30, 2));
    const double first = rig.loop.Now() - t;
    EXPECT_GE(first, rig.s.settings.KilovoltChangeDelay + rig.s.settings.BeamCurrentChangeDelay +
                         rig.s.settings.BeamSizeChangeDelay);
    t = rig.loop.Now();
    // The same conditions again must cost under 0.01 s of loop time, which means no delay at all.
    ASSERT_TRUE(demo->SetConditions(40, 15, 30, 2));
    EXPECT_LT(rig.loop.Now() - t, 0.01);
    // ForceSize makes the same call wait again, but only for the beam-size delay, within 0.05 s.
    rig.s.ForceSize = true;
    t = rig.loop.Now();
    ASSERT_TRUE(demo->SetConditions(40, 15, 30, 2));
    EXPECT_NEAR(rig.loop.Now() - t, rig.s.settings.BeamSizeChangeDelay, 0.05);
    // The second argument of SetConditions is what the demo column reports as its kilovolts.
    EXPECT_EQ(demo->DemoColumn().kilovolts, 15);

    rig.s.ForceSize = false;
    t = rig.loop.Now();
    // A new condition name costs at least the kilovolt delay. A repeat with the same name costs
    // nothing.
    ASSERT_TRUE(demo->SetColumnCondition(40, 15, 30, 2, QStringLiteral("hv15")));
    EXPECT_GE(rig.loop.Now() - t, rig.s.settings.KilovoltChangeDelay);
    t = rig.loop.Now();
    ASSERT_TRUE(demo->SetColumnCondition(40, 15, 30, 2, QStringLiteral("hv15")));
    EXPECT_LT(rig.loop.Now() - t, 0.01);
    rig.s.ColumnConditionMethodChanged = true;
    ASSERT_TRUE(demo->SetColumnCondition(40, 15, 30, 2, QStringLiteral("hv15")));
    // t was not reset after the repeat, so this span starts at the near-zero repeat. The kilovolt
    // delay it must reach comes from the forced call alone.
    EXPECT_GE(rig.loop.Now() - t, rig.s.settings.KilovoltChangeDelay);
    EXPECT_EQ(demo->DemoColumn().condition, QStringLiteral("hv15"));
}

TEST(DemoDriver, ATravelStepIsTheRangeOverTwentyFiveSecondsOfPolling) {
    Rig rig;
    // Four motors, each with rows 2 and 3 set to a range of 0 to 100000.
    test::MotorRows m = test::MotorRows::Make(4, 3);
    for (int i = 0; i < 4; ++i)
        m.rows[2][i] = QStringLiteral("0"), m.rows[3][i] = QStringLiteral("100000");
    rig.install.WriteLines(QStringLiteral("MOTORS.DAT"), m.Render());
    rig.install.SetLine(QStringLiteral("SCALERS.DAT"), 19,
                        QStringLiteral("200, 200, 200, 200, 200, \"p\""));
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    auto& p = rig.s.motorState.MotorPositions;
    // Start at 50000 with a 52000 target. Each poll moves 800, which is the 100000 range divided
    // by 125. The reads should be 50800 and 51600, and then the target.
    p[1] = 50000;
    float target = 52000;
    ASSERT_TRUE(RealTimeMoveMotor(rig.s, 1, target));
    QList<float> reads;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(RealTimeGetMotorPosition(rig.s, 1));
        reads << p[1];
    }
    EXPECT_NEAR(reads[0], 50800, 0.01);
    EXPECT_NEAR(reads[1], 51600, 0.01);
    // A third full step would reach 52400, past the target, so the position stops at 52000. The
    // tolerance is 0.005 % of that value.
    EXPECT_NEAR(reads[2], target, target * 0.00005);
}

}  // namespace
}  // namespace velcarn
