#include <gtest/gtest.h>
#include <QFile>

#include "support/rig.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Rig;

TEST(Interface, TheDemoInstrumentStartsInItsDefaultState) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    EXPECT_TRUE(rig.op.boxes.empty());
    const QString log = rig.Log();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Initializing Demonstration Interface\r\nDemonstration Interface Initialized\r\n")));
    EXPECT_FALSE(rig.s.BeamOn);  // DefaultBlankBeamFlag: the cup is in
    EXPECT_EQ(rig.ProcessFlag(1), 1);
    EXPECT_TRUE(rig.op.status.isEmpty());  // the status window is hidden again
    EXPECT_TRUE(rig.s.VelcarnStarting);
    EXPECT_FALSE(rig.s.VelcarnDone);
    // The motors were read: the spectrometers sit at their middles.
    EXPECT_FLOAT_EQ(rig.s.motorState.MotorPositions[1], 52000);
    EXPECT_EQ(rig.s.motorState.CurrentCrystals[2], QStringLiteral("TAP"));
}

TEST(Interface, TheStatusWindowAnnouncesTheInterfaceAndCancelStopsIt) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.s.InterfaceEnabled = true;
    QStringList shown;
    rig.loop.onEvents = [&](int) {
        shown << rig.op.status;
        rig.s.CancelRequested = true;  // Cancel pressed during the one-second pause
    };
    EXPECT_FALSE(RealTimeInitInterface(rig.s));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0], QStringLiteral("Automation Status: Please wait while Demonstration "
                                       "(Internal) interface is initialized..."));
    EXPECT_FALSE(rig.s.driver) << "the driver is not initialised after a cancel";
    EXPECT_TRUE(rig.op.status.isEmpty());
    EXPECT_TRUE(rig.op.boxes.empty());
}

TEST(Interface, WithoutTheFlagTheOperatorIsAskedFirst) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.op.answers = {Box::AnswerNo};
    EXPECT_TRUE(RealTimeInitInterface(rig.s));
    EXPECT_FALSE(rig.s.InterfaceEnabled);
    EXPECT_FALSE(rig.s.driver);
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("Do you want to interface to the microprobe hardware?"));
    EXPECT_EQ(rig.op.boxes[0].style, Box::YesNo | Box::Question | Box::DefaultButton2);
}

TEST(Interface, AnInterfaceWithoutADriverEndsStartUpWithAClearMessage) {
    Rig rig;
    rig.install.Set("Hardware.InterfaceType", QStringLiteral("3"));
    EXPECT_FALSE(rig.Start());
    EXPECT_TRUE(rig.s.EndRequested);
    ASSERT_EQ(rig.op.boxes.size(), 1u) << rig.Describe().toStdString();
    EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("RealTimeInitInterface"));
    EXPECT_TRUE(rig.op.boxes[0].text.startsWith(
        QStringLiteral("The SESAME (Serial) interface (InterfaceType 3) is not available")));
}

TEST(Interface, PacingRunsEventsBeforeEachInstrumentCommand) {
    for (const int pacing : {0, 100}) {
        Rig rig;
        rig.install.Set("Software.CommandPacingInterval", QString::number(pacing));
        rig.install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        ASSERT_TRUE(rig.Start());
        rig.loop.passes = 0;
        ASSERT_TRUE(RealTimeVelcarn(rig.s, 1));
        EXPECT_EQ(rig.loop.passes, pacing);
    }
}

class ProcessFlags : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rig.Load()); }
    void Write(const QByteArray& bytes) {
        QFile f(rig.s.paths.ProcessFlagsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    Rig rig;
};

TEST_F(ProcessFlags, AMissingFileIsCreatedWithZeros) {
    QFile::remove(rig.s.paths.ProcessFlagsFile);
    EXPECT_FALSE(RealtimeProcessFlagsGet(rig.s, 1, 1));  // 0, so the beam counts as on
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 2, 0));
    EXPECT_FALSE(rig.s.ErrorFlag);
    ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 2));
    EXPECT_EQ(rig.install.Lines(QStringLiteral("PROCESS.DAT")),
              QStringList({"2", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
}

TEST_F(ProcessFlags, OtherProgramsFlagsAreKept) {
    Write("0, 7\n3 4 5 6 7 8 9 10 11 12\n");
    ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 1));
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 2, 7));
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 12, 12));
}

TEST_F(ProcessFlags, ADamagedFileIsReportedOnceThenRecreated) {
    for (const QByteArray& damaged : {QByteArray("abc"), QByteArray(""), QByteArray("1 2 3")}) {
        rig.op.boxes.clear();
        Write(damaged);
        EXPECT_FALSE(RealtimeProcessFlagsGet(rig.s, 1, 1));
        EXPECT_TRUE(rig.s.ErrorFlag);
        ASSERT_EQ(rig.op.boxes.size(), 1u);
        EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("RealtimeProcessFlagsGet"));
        EXPECT_EQ(rig.op.boxes[0].style, Box::Critical);
        EXPECT_FALSE(QFile::exists(rig.s.paths.ProcessFlagsFile));
        EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 1, 0));
        EXPECT_EQ(rig.op.boxes.size(), 1u);
    }
}

}  // namespace
}  // namespace velcarn
