/*
 * Checks motor and stage moves on the demonstration instrument: rounding and clamping of targets,
 * limit refusals, the simulated travel of a motor, the one-way turn of the rotation axis, the
 * stage wait, tilt and rotation ranges, repeated reads of an out-of-limit position, and the stage
 * trip of a cup reading. The Motors fixture writes a motor table with four spectrometers and a
 * four-axis stage before Start and keeps W's motor index. Its Travel helper polls a motor's status
 * until it reports done. The other tests build their own Rig, some with a recording driver, and
 * check positions, done flags, recorded driver events and boxes.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace velcarn {
namespace {

using test::MotorRows;
using test::Rig;

// Four tunable spectrometers and a four-axis stage; W runs from 0 to 370.
class Motors : public ::testing::Test {
  protected:
    // The settings must name four stage motors and a rotation index of 360 before Start, which
    // reads them together with MOTORS.DAT; cell [3][7] is the 370 that W runs to.
    void SetUp() override {
        MotorRows m = MotorRows::Make(4, 4);
        m.rows[3][7] = QStringLiteral("370");
        rig.install.Set("Hardware.NumberOfStageMotors", QStringLiteral("4"));
        rig.install.Set("Hardware.RotationMotorIndexNumber", QStringLiteral("360"));
        rig.install.WriteLines(QStringLiteral("MOTORS.DAT"), m.Render());
        ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
        // W's index comes from the loaded settings, so it can only be taken after Start.
        w = rig.s.settings.StageMotorW;
    }
    // Polls a motor until it reports done, counting the polls.
    int Travel(int motor) {
        // Counts every status call, including the one that reports done, so a motor done at the
        // first poll gives 1. A failed call gives -1, and the cap of 1000 ends the loop for a
        // motor that never finishes.
        int polls = 0;
        for (bool done = false; !done && polls < 1000; ++polls)
            if (!RealTimeGetMotorStatus(rig.s, motor, done)) return -1;
        return polls;
    }
    Rig rig;
    int w = 0;
};

TEST_F(Motors, RotationTargetsAreRoundedAndClamped) {
    // Halves round to even (2.5 to 2, 3.5 to 4), 0.4 becomes 1 and 365.4 is clamped to 360; the
    // rounded target is written back through the reference t.
    for (const auto& [target, expected] : {std::pair{365.4f, 360.0f}, std::pair{0.4f, 1.0f},
                                           std::pair{2.5f, 2.0f}, std::pair{3.5f, 4.0f}}) {
        float t = target;
        ASSERT_TRUE(RealTimeMoveMotor(rig.s, w, t)) << rig.Describe().toStdString();
        EXPECT_EQ(t, expected) << target;
    }
}

TEST_F(Motors, TargetsOutsideTheLimitsAreRefusedAfterTheCupGoesIn) {
    // The cup must go in (BeamOn cleared) even though the move is refused. 87001 is one above
    // motor 1's upper limit of 87000.
    rig.s.BeamOn = true;
    float target = 87001;
    EXPECT_FALSE(RealTimeMoveMotor(rig.s, 1, target));
    EXPECT_FALSE(rig.s.BeamOn);
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("Motor position  87001 to move to is out of limits for motor "
                             "WDS 1 (must be between  17000 and  87000)"));
    float y = 30001, w4 = 10;
    // Y 30001 is one past its limit of 30000, which is refused with its own message.
    EXPECT_FALSE(RealTimeMoveStageMotors(rig.s, 0, 0, y, 10000, w4));
    EXPECT_EQ(rig.op.boxes.back().text,
              QStringLiteral("Y motor position  30001 to move to is out of limits (must be between "
                             "-30000 and  30000)"));
    // With four spectrometers and four stage motors there are eight motors, so 9 is refused as a
    // bad number.
    target = 1;
    EXPECT_FALSE(RealTimeMoveMotor(rig.s, 9, target));
    EXPECT_EQ(rig.op.boxes.back().text, QStringLiteral("Bad motor number"));
}

TEST_F(Motors, TheSimulatedMotorArrivesExactlyOnItsTarget) {
    // Range 17000..87000 at 0.2 s per read over 25 s: 560 per step.
    float target = rig.s.motorState.MotorPositions[1] + 1500;
    // A rise of 1500 is covered within three steps of 560; the move takes four status polls in all
    // and lands within 0.005% of the target.
    ASSERT_TRUE(RealTimeMoveMotor(rig.s, 1, target));
    EXPECT_FALSE(rig.s.MotorDone[1]);
    EXPECT_EQ(Travel(1), 4);
    EXPECT_NEAR(rig.s.motorState.MotorPositions[1], target, target * 0.00005);
    EXPECT_TRUE(rig.s.MotorDone[1]);
}

TEST_F(Motors, AStageMoveWithModeOneLeavesW) {
    float wTarget = 100;
    // W is marked done beforehand, so a W still done afterwards shows mode 1 never commanded it,
    // while X, which was commanded, is not done.
    rig.s.MotorDone[w] = true;
    ASSERT_TRUE(RealTimeMoveStageMotors(rig.s, 1, 100, 200, 10000, wTarget));
    EXPECT_FALSE(rig.s.MotorDone[rig.s.settings.StageMotorX]);
    EXPECT_TRUE(rig.s.MotorDone[w]);
}

TEST_F(Motors, TheRotationTurnsOneWayAndWrapsToItsTarget) {
    // W over one turn (0 to 360) goes from 185 to 350, then to 10: it turns
    // up through 360, wraps by one turn, and stops at 10.
    rig.s.motors.MotorHighLimit[w] = 360;
    float target = 350;
    ASSERT_TRUE(RealTimeMoveMotor(rig.s, w, target));
    EXPECT_GT(Travel(w), 10);
    EXPECT_FLOAT_EQ(rig.s.motorState.MotorPositions[w], 350);
    target = 10;
    ASSERT_TRUE(RealTimeMoveMotor(rig.s, w, target));
    // The offset is taken before the wrapping move; a drop of 360 afterwards records the one turn.
    const float offset = rig.s.motorState.MotorOffsets[w];
    float highest = 0;
    bool done = false;
    // Each poll keeps the highest position seen; a value above 350 shows W went up through 360
    // rather than back down to 10.
    for (int i = 0; i < 200 && !done; ++i) {
        ASSERT_TRUE(RealTimeGetMotorStatus(rig.s, w, done));
        highest = std::max(highest, rig.s.motorState.MotorPositions[w]);
    }
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(rig.s.motorState.MotorPositions[w], 10);
    EXPECT_GT(highest, 350);
    EXPECT_FLOAT_EQ(rig.s.motorState.MotorOffsets[w], offset - 360);
}

TEST_F(Motors, TheStageMoveWaitsForEveryAxisButW) {
    // Element 1 is X, 2 is Y, 3 is Z and 4 is W; the last two go to TiltRotationPositions as tilt
    // 30 and rotation 45.
    StagePosition to{0, 1000, -2000, 9500, 200, 30, 45};
    ASSERT_TRUE(VelcarnStageMove(rig.s, to)) << rig.Describe().toStdString();
    const auto& p = rig.s.motorState.MotorPositions;
    const Settings& v = rig.s.settings;
    EXPECT_NEAR(p[v.StageMotorX], 1000, 0.1);
    EXPECT_NEAR(p[v.StageMotorY], -2000, 0.2);
    EXPECT_NEAR(p[v.StageMotorZ], 9500, 0.5);
    EXPECT_FALSE(rig.s.MotorDone[w]) << "W is commanded but not waited for";
    EXPECT_EQ(rig.s.TiltRotationPositions, (std::array<float, 2>{30, 45}));
}

TEST_F(Motors, ACancelEndsTheStageWait) {
    // X 30000 is far enough that the wait is still running at pass 5000, when the cancel is
    // raised. A cancel leaves ErrorFlag set and shows no box.
    StagePosition to{0, 30000, -2000, 9500, 200, 0, 0};
    rig.loop.onEvents = [&](int pass) {
        if (pass == 5000) rig.s.CancelRequested = true;
    };
    EXPECT_FALSE(VelcarnStageMove(rig.s, to));
    EXPECT_TRUE(rig.s.ErrorFlag);
    EXPECT_TRUE(rig.op.boxes.empty());
}

TEST_F(Motors, TiltAndRotationRanges) {
    // Both ranges are inclusive: tilt 90 with rotation 360 is accepted, and 90.5 or -1 is refused.
    EXPECT_TRUE(RealTimeSetTiltRotation(rig.s, 90, 360));
    EXPECT_FALSE(RealTimeSetTiltRotation(rig.s, 90.5f, 0));
    EXPECT_EQ(rig.op.boxes.back().text,
              QStringLiteral("Tilt position  90.5 is out of range (must be between 0 and 90)"));
    EXPECT_FALSE(RealTimeSetTiltRotation(rig.s, 0, -1));
    EXPECT_EQ(rig.op.boxes.back().text,
              QStringLiteral("Rotation position -1 is out of range (must be between 0 and 360)"));
}

TEST(PositionReading, APositionOutOfLimitsIsReadFourTimesWithTheDriversRecoveryBetween) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    // InterfaceType 6 is set after Start and the recording driver is put in place. Its reads
    // return the 99999 planted below, which is outside 17000 to 87000 on every attempt.
    rig.s.settings.InterfaceType = 6;
    rig.Record();
    rig.s.motorState.MotorPositions[1] = 99999;  // what the recording driver reads
    rig.s.BeamOn = true;
    EXPECT_FALSE(RealTimeGetMotorPosition(rig.s, 1));
    const QStringList reads = rig.events.filter(QStringLiteral("GetMotorPosition"));
    // Four reads with three recoveries between them, each recovery numbered by its attempt, and
    // only then is the cup put in and a single box shown.
    EXPECT_EQ(reads.size(), 4);
    EXPECT_EQ(
        rig.events.filter(QStringLiteral("RecoverPosition")),
        (QStringList{QStringLiteral("RecoverPosition(1,1)"), QStringLiteral("RecoverPosition(1,2)"),
                     QStringLiteral("RecoverPosition(1,3)")}));
    EXPECT_FALSE(rig.s.BeamOn);
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("Motor position  99999 is out of limits for motor WDS 1 (must be "
                             "between  17000 and  87000)"));
}

TEST(StageReading, TheCupReadingGoesToTheCupAndBack) {
    Rig rig;
    // These settings put the cup at X 35000 and Y 25000, which a stage-present reading visits
    // before returning.
    rig.install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
    rig.install.Set("Velcarn.VelcarnStagePositionsX", QStringLiteral("35000"));
    rig.install.Set("Velcarn.VelcarnStagePositionsY", QStringLiteral("25000"));
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    const Settings& v = rig.s.settings;
    const float x0 = rig.s.motorState.MotorPositions[v.StageMotorX];
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    QList<float> xs;
    // X is sampled on every pass of events, so the peak shows the stage reached the cup and the
    // final value shows it returned to x0, each within 4.
    rig.loop.onEvents = [&](int) { xs << rig.s.motorState.MotorPositions[v.StageMotorX]; };
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s)) << rig.Describe().toStdString();
    EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 35000, 4);
    EXPECT_NEAR(rig.s.motorState.MotorPositions[v.StageMotorX], x0, 4);
    EXPECT_TRUE(rig.s.VelcarnDone);
}

// A cup reading that stops before the stage is back (the operator cancels
// on the way to the cup or on the way back, or the current is near zero and
// the stage stays at the cup) leaves the operator's position in force: the
// next reading, in its turn, ends where the operator had the stage, not at
// the cup or at the point where the first one stopped.
TEST(StageReading, AReadingCutShortStillBringsTheNextOneBackToTheOperatorsPosition) {
    enum class Stop { GoingOut, ComingBack, NearZero };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"cancel on the way to the cup", Stop::GoingOut},
                 {"cancel on the way back", Stop::ComingBack},
                 {"near-zero current at the cup", Stop::NearZero}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.install.Set("Velcarn.VelcarnStagePresent", QStringLiteral("1"));
        rig.install.Set("Velcarn.VelcarnStagePositionsX", QStringLiteral("35000"));
        rig.install.Set("Velcarn.VelcarnStagePositionsY", QStringLiteral("25000"));
        ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
        const Settings& v = rig.s.settings;
        const auto& p = rig.s.motorState.MotorPositions;
        // The operator's position.
        StagePosition home{0, -10000, -8000, p[v.StageMotorZ], 0, 0, 0};
        ASSERT_TRUE(VelcarnStageMove(rig.s, home)) << rig.Describe().toStdString();

        // atCup latches once X passes 34990. The halfway mark 12500 is the midpoint between home X
        // -10000 and the cup at 35000, crossed outward in one case and homeward in the other.
        bool atCup = false;
        rig.loop.onEvents = [&](int) {
            const float x = p[v.StageMotorX];
            atCup = atCup || x > 34990;
            const bool halfWay = c.stop == Stop::GoingOut ? x > 12500 : atCup && x < 12500;
            if (c.stop != Stop::NearZero && halfWay) rig.s.CancelRequested = true;
        };
        const float minimum = v.MinimumVelcarnCounts;
        // A minimum of 1e6 counts makes the current count as near zero, so the reading stops with
        // the stage at the cup.
        if (c.stop == Stop::NearZero) rig.s.settings.MinimumVelcarnCounts = 1e6f;
        ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30)) << rig.Describe().toStdString();
        EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
        // The first reading must stop away from home, or the second could not show that the
        // remembered position survived.
        ASSERT_NE(p[v.StageMotorX], home[1]) << "the first reading stopped away from home";

        // The hook, cancel flag, minimum and boxes are reset, so that the second reading runs
        // undisturbed.
        rig.loop.onEvents = nullptr;
        rig.s.CancelRequested = false;
        rig.s.settings.MinimumVelcarnCounts = minimum;
        rig.op.boxes.clear();
        ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30)) << rig.Describe().toStdString();
        QList<float> xs;
        rig.loop.onEvents = [&](int) { xs << p[v.StageMotorX]; };
        ASSERT_TRUE(RealTimeGetVelcarn(rig.s)) << rig.Describe().toStdString();
        EXPECT_TRUE(rig.s.VelcarnDone);
        EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 35000, 4) << "read at the cup";
        // The second reading returns to the operator's X -10000 and Y -8000, not to where the
        // first one stopped.
        EXPECT_NEAR(p[v.StageMotorX], home[1], 4);
        EXPECT_NEAR(p[v.StageMotorY], home[2], 4);
        EXPECT_TRUE(rig.op.boxes.empty()) << rig.Describe().toStdString();

        // Back home, the position is the operator's again: one moved by hand
        // is where the reading after returns to.
        StagePosition moved = home;
        // A move made after the reading replaces the remembered position, so the next reading
        // returns to X 5000.
        moved[1] = 5000;
        rig.loop.onEvents = nullptr;
        ASSERT_TRUE(VelcarnStageMove(rig.s, moved));
        ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
        ASSERT_TRUE(RealTimeGetVelcarn(rig.s)) << rig.Describe().toStdString();
        EXPECT_NEAR(p[v.StageMotorX], 5000, 4);
    }
}

}  // namespace
}  // namespace velcarn
