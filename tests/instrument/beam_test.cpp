/*
 * Tests the realtime layer's beam-current readings (the cup current and the absorbed current)
 * against a Rig. Each test may set install values, then calls Start, then pairs a RealTimeStart
 * call, which positions the cup, with a RealTimeGet call, which collects the reading into rig.s.
 * rig.op holds the message boxes shown and the scripted operator inputs and answers. rig.loop
 * counts event passes and can run a hook on each pass, which several tests use to press Cancel.
 * rig.Record installs a recording driver that counts calls, logs them to rig.events and returns a
 * set reading.
 */
#include <gtest/gtest.h>
#include <cmath>

#include "support/rig.h"

namespace velcarn {
namespace {

using test::Rig;

// Install values are set with rig.install.Set before Start, because the tests that change them
// always do so first.
class Beam : public ::testing::Test {
  protected:
    void Start() { ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString(); }
    Rig rig;
};

TEST_F(Beam, ACupReadingAveragesTheNominalCurrentWithinTheNoise) {
    Start();
    rig.s.BeamCountTime = 10;
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 10, 30));
    EXPECT_FALSE(rig.s.VelcarnStarting);
    EXPECT_FALSE(rig.s.VelcarnDone);
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    EXPECT_TRUE(rig.s.VelcarnDone);
    // The allowed error is half of sqrt(30/10000), about 0.027 nA.
    EXPECT_NEAR(rig.s.VelcarnReading, 30, 0.5 * std::sqrt(30 / 10000.0));
    EXPECT_EQ(rig.s.VelcarnReadingTime, 1);
    EXPECT_FALSE(rig.s.BeamOn);  // the cup is in for a cup reading

    ASSERT_TRUE(RealTimeStartAbsorbed(rig.s, 10, 30));
    EXPECT_TRUE(rig.s.BeamOn);  // and out for the absorbed current
    ASSERT_TRUE(RealTimeGetAbsorbed(rig.s));
    EXPECT_NEAR(rig.s.AbsorbedReading, 30 * 0.789, 0.5 * std::sqrt(30 * 0.789 / 10000.0));
}

TEST_F(Beam, AveragesRoundHalfUp) {
    Start();
    test::RecordingDriver* driver = &rig.Record();
    QStringList& events = rig.events;
    for (const auto& [count, calls] :
         {std::pair{2.5f, 3}, std::pair{2.4f, 2}, std::pair{1.0f, 1}}) {
        driver->getVelcarnCalls = 0;
        rig.s.BeamCountTime = count;
        ASSERT_TRUE(RealTimeStartVelcarn(rig.s, count, 30));
        ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
        EXPECT_EQ(driver->getVelcarnCalls, calls) << count;
    }
    // 0.4 rounds to zero reads, so RealTimeGetVelcarn fails with a box.
    rig.s.BeamCountTime = 0.4f;
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 0.4f, 30));
    // Events are cleared after the start, so events[0] is the first call made by the get: the cup
    // is commanded in before the count check fails.
    events.clear();
    EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
    EXPECT_EQ(rig.op.boxes.back().text,
              QStringLiteral("Invalid number of velcarn averages (must be at least one)"));
    EXPECT_EQ(rig.op.boxes.back().title, QStringLiteral("RealtimeGetVelcarn3"));
    EXPECT_EQ(events.value(0), QStringLiteral("Velcarn(1)"));
    EXPECT_FALSE(rig.s.VelcarnDone);
}

// A count time of 5e6 would take millions of reads, but the hook sets CancelRequested on the first
// event pass, so the series stops after at most 1000 driver calls.
TEST_F(Beam, ALongSeriesOfAveragesEndsAtACancel) {
    Start();
    test::RecordingDriver* driver = &rig.Record();
    rig.s.BeamCountTime = 5e6f;
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, rig.s.BeamCountTime, 30));
    const int passes = rig.loop.passes;
    rig.loop.onEvents = [&](int) { rig.s.CancelRequested = true; };  // Cancel is pressed
    rig.op.boxes.clear();
    EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
    EXPECT_TRUE(rig.s.ErrorFlag);
    // A cancel sets ErrorFlag but shows no message box.
    EXPECT_TRUE(rig.op.boxes.empty()) << "a cancel is not an error";
    EXPECT_GT(rig.loop.passes, passes) << "the window's events ran during the series";
    EXPECT_LE(driver->getVelcarnCalls, 1000);
    EXPECT_FALSE(rig.s.VelcarnDone);
}

// Even with a count time of zero the start puts the cup in, clearing BeamOn, before it warns and
// fails.
TEST_F(Beam, ZeroCountTimeInsertsTheCupAndWarns) {
    Start();
    rig.s.BeamOn = true;
    EXPECT_FALSE(RealTimeStartVelcarn(rig.s, 0, 30));
    EXPECT_FALSE(rig.s.BeamOn);
    ASSERT_FALSE(rig.op.boxes.empty());
    EXPECT_EQ(rig.op.boxes.back().text, QStringLiteral("Velcarn averages is zero"));
    EXPECT_FALSE(RealTimeStartAbsorbed(rig.s, 0, 30));
    EXPECT_EQ(rig.op.boxes.back().text, QStringLiteral("Absorbed averages is zero"));
}

// A nominal current of 0.00005 nA gives a reading near zero, so the get fails, yet VelcarnDone is
// still set.
TEST_F(Beam, ANearZeroReadingWarnsAboutTheFilament) {
    Start();
    rig.s.BeamCountTime = 1;
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 0.00005f));
    EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
    EXPECT_TRUE(rig.s.VelcarnDone);
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("RealTimeGetVelcarn"));
    EXPECT_TRUE(rig.op.boxes[0].text.startsWith(QStringLiteral("Beam current is near zero (")));
    EXPECT_TRUE(rig.op.boxes[0].text.endsWith(
        QStringLiteral(" nA), the filament may be blown, please check")));

    // The reading is quoted in the general number format.
    test::RecordingDriver* driver = &rig.Record();
    // The recording driver returns exactly 0.00005, so the message text can be checked in full.
    driver->reading = 0.00005f;
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
    ASSERT_EQ(rig.op.boxes.size(), 2u);
    EXPECT_EQ(rig.op.boxes[1].text,
              QStringLiteral(
                  "Beam current is near zero (5E-05 nA), the filament may be blown, please check"));
}

// VelcarnCupType 1 makes the reading prompt the operator; a trailing " nA" is accepted in the
// answer.
TEST_F(Beam, ManualEntryAsksForTheCurrentAndRemembersIt) {
    rig.install.Set("Velcarn.VelcarnCupType", QStringLiteral("1"));
    Start();
    rig.s.BeamCountTime = 1;
    rig.op.inputs = {QStringLiteral("12.5 nA")};
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    EXPECT_FLOAT_EQ(rig.s.VelcarnReading, 12.5f);
    EXPECT_FLOAT_EQ(rig.s.LastManualVelcarn, 12.5f);
    rig.op.inputs = {QString()};
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
    // An empty answer fails the reading without showing any box.
    EXPECT_TRUE(rig.op.boxes.empty());  // an empty answer fails quietly

    // An answer that is no number is asked for again, not taken as 0.
    rig.op.inputs = {QStringLiteral("abc"), QStringLiteral("7")};
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    EXPECT_FLOAT_EQ(rig.s.VelcarnReading, 7);
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("\"abc\" is not a current: please enter a number of nA"));
}

// With BeamCurrent at 500, removing the cup needs confirmation: Cancel refuses and OK allows it.
TEST_F(Beam, RemovingTheCupAtHighCurrentAsksFirst) {
    rig.install.Set("General.BeamCurrent", QStringLiteral("500"));
    Start();
    rig.op.answers = {Box::AnswerCancel};
    EXPECT_FALSE(RealTimeConfirmVelcarn(rig.s));
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text, QStringLiteral("Beam current may be greater than  500 nA, are "
                                                   "you sure it is OK to remove the velcarn cup?"));
    rig.op.answers = {Box::AnswerOK};
    EXPECT_TRUE(RealTimeConfirmVelcarn(rig.s));
    // At 499.9 no question is asked, so the box count stays at 2.
    rig.s.settings.BeamCurrent = 499.9f;
    EXPECT_TRUE(RealTimeConfirmVelcarn(rig.s));
    EXPECT_EQ(rig.op.boxes.size(), 2u);
}

// With no cup installed, process flag 1 reads 2 after both the cup start and the absorbed start.
TEST_F(Beam, WithoutACupTheBeamIsBlankedAndUnblanked) {
    rig.install.Set("Velcarn.VelcarnCupPresent", QStringLiteral("0"));
    Start();
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    EXPECT_EQ(rig.ProcessFlag(1), 2);  // unblanked for the reading
    ASSERT_TRUE(RealTimeStartAbsorbed(rig.s, 1, 30));
    EXPECT_EQ(rig.ProcessFlag(1), 2);
}

// A 50 wait-in time is cut short by the Cancel hook, so RealTimeVelcarn returns false in under 1
// loop time unit.
TEST_F(Beam, ACancelDuringTheSettleWaitFailsTheInsertButRecordsIt) {
    rig.install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("50"));
    Start();
    rig.s.BeamOn = true;
    rig.loop.onEvents = [&](int) { rig.s.CancelRequested = true; };
    const double before = rig.loop.Now();
    EXPECT_FALSE(RealTimeVelcarn(rig.s, kCupIn));
    EXPECT_LT(rig.loop.Now() - before, 1);
    // The insert went out: the state and the shared flag say so, although
    // the wait for it to settle was cancelled.
    EXPECT_FALSE(rig.s.BeamOn);
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 1, 1));
}

// With a pacing interval of 5, a second get after the reading is done runs no event passes.
TEST_F(Beam, ASecondCollectAfterCompletionDoesNothing) {
    rig.install.Set("Software.CommandPacingInterval", QStringLiteral("5"));
    Start();
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 1, 30));
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    rig.loop.passes = 0;
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    EXPECT_EQ(rig.loop.passes, 0);
}

}  // namespace
}  // namespace velcarn
