// The TRACOR driver against the controller simulator over a real socat
// pseudo-terminal pair: start-up (remote control, dead times, crystals), the
// cup, the currents, motors and their completion, PHA settings and
// conditions, each fault of the controller, and every byte value inside a
// packet.
#include "drivers/tracor/tracor_driver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <bit>

#include "drivers/serial_rig.h"

namespace velcarn {
namespace {

class TracorTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(r.Load(QStringLiteral(VELCARN_TRACOR_SIM), {}, 4));
        // The controller names no LIFH: the fourth spectrometer holds LIF.
        r.s.scalers.ScalerCrystals[4][1] = QStringLiteral("LIF");
        r.driver->remoteSeconds = 0.2;
    }
    bool Arrives(int motor) {
        QElapsedTimer t;
        t.start();
        bool done = false;
        while (!done && t.elapsed() < 20000) {
            if (!r.driver->GetMotorStatus(motor, done)) return false;
            if (!done) (void)test::RunEventsUntil([] { return false; }, 0.05);
        }
        return done;
    }
    test::SerialRig<TracorDriver> r;
};

TEST_F(TracorTest, StartsUpInRemoteControlAndServesEveryOperation) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    EXPECT_EQ(r.State(QStringLiteral("remote")), QStringLiteral("1"));
    EXPECT_EQ(r.s.motorState.CurrentCrystals[2], QStringLiteral("TAP"));
    EXPECT_EQ(r.s.motorState.CurrentCrystals[3], QStringLiteral("PET"));
    QString crystal;
    ASSERT_TRUE(r.driver->GetCrystalPosition(1, crystal));
    EXPECT_EQ(crystal, QStringLiteral("LIF"));

    float current = 0;
    ASSERT_TRUE(r.driver->Velcarn(1)) << r.Boxes();
    EXPECT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("1"));
    ASSERT_TRUE(r.driver->GetVelcarn(current)) << r.Boxes();
    EXPECT_FLOAT_EQ(current, 30);
    ASSERT_TRUE(r.driver->Velcarn(2)) << r.Boxes();
    EXPECT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("0"));
    ASSERT_TRUE(r.driver->GetAbsorbed(current)) << r.Boxes();
    EXPECT_NEAR(current, 0.35 * 30, 0.01);

    float position = 0;
    ASSERT_TRUE(r.driver->GetMotorPosition(3, position)) << r.Boxes();
    EXPECT_EQ(position, 50000);
    ASSERT_TRUE(r.driver->GetMotorPosition(4 + 3, position)) << r.Boxes();  // Z
    EXPECT_EQ(position, 10000);
    // A move is done when its reply comes, which is when the motor is there.
    ASSERT_TRUE(r.driver->MoveMotor(3, 55000.5f)) << r.Boxes();
    bool done = true;
    ASSERT_TRUE(r.driver->GetMotorStatus(3, done)) << r.Boxes();
    EXPECT_FALSE(done);
    ASSERT_TRUE(Arrives(3)) << r.Boxes();
    // Reported once by the controller, the arrival stands for later polls.
    ASSERT_TRUE(r.driver->GetMotorStatus(3, done));
    EXPECT_TRUE(done);
    ASSERT_TRUE(r.driver->GetMotorPosition(3, position));
    EXPECT_EQ(position, 55000.5f);
    ASSERT_TRUE(r.driver->MoveMotor(4 + 2, -1250)) << r.Boxes();
    ASSERT_TRUE(Arrives(4 + 2)) << r.Boxes();
    ASSERT_TRUE(r.driver->GetMotorPosition(4 + 2, position));
    EXPECT_EQ(position, -1250);

    r.s.settings.PHAHardwarePresent = r.s.settings.PHAGainBiasPresent = true;
    ASSERT_TRUE(r.driver->SetPHAParameters(2, 1.5f, 8, 800, 1700, 0, 0)) << r.Boxes();
    EXPECT_TRUE(r.State(QStringLiteral("pha 2")).startsWith(QLatin1String("1.5 8 1700")))
        << r.State(QStringLiteral("pha 2")).toStdString();
    ASSERT_TRUE(r.driver->SetConditions(40, 15, 30, 1)) << r.Boxes();
    EXPECT_EQ(r.State(QStringLiteral("condition")), QStringLiteral("40"));
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
}

TEST_F(TracorTest, EveryByteValuePassesThroughAPacketIntact) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    // Patterns whose four bytes on the line are all b (the upper half is
    // raised by 256 on the way).
    for (std::uint32_t b = 0; b < 256; ++b) {
        const std::uint32_t bits = b == 0 ? 0 : (b | b << 8 | b << 16 | (b - 1) << 24);
        ASSERT_EQ(TracorReal(std::bit_cast<float>(bits)), QByteArray(4, static_cast<char>(b)));
        ASSERT_TRUE(r.driver->VariableWrite(15 + 1, 7, std::bit_cast<float>(bits))) << r.Boxes();
        float back = 0;
        ASSERT_TRUE(r.driver->VariableRead(15 + 1, 7, back)) << r.Boxes();
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << b;
    }
}

TEST_F(TracorTest, EveryFaultOfTheControllerIsReportedAfterTheCupWasSentIn) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    const struct {
        const char* fault;
        const char* text;
        bool cupIn;  // the controller carried the insert out
    } cases[] = {
        {"garble", "Input string does not begin with an ASCII <170>", true},
        {"bad-count 33", "Bad byte count  33 in input string", true},
        {"wrong-command", "Command number  45 is invalid", true},
        {"truncate", "No reply from the TRACOR controller within 2 seconds", true},
        {"silent", "No reply from the TRACOR controller within 2 seconds", false},
        {"status 131",
         "Bad read status returned from PAC (Specified position is below software lower limit)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(r.driver->Velcarn(2)) << r.Boxes();
        ASSERT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("0"));
        r.op.boxes.clear();
        r.Fault(QString::fromLatin1(c.fault));
        float current = 0;
        EXPECT_FALSE(r.driver->GetVelcarn(current));
        // The cup's own request met the same fault: its report comes first,
        // then the reading's.
        ASSERT_EQ(r.op.boxes.size(), 2u) << r.Boxes();
        EXPECT_TRUE(r.op.boxes[1].text.startsWith(QLatin1String(c.text))) << r.Boxes();
        EXPECT_EQ(r.State(QStringLiteral("cup")),
                  c.cupIn ? QStringLiteral("1") : QStringLiteral("0"));
        r.NoFault();
        (void)test::RunEventsUntil([] { return false; }, 1.2);  // late bytes
        ASSERT_TRUE(r.driver->StringClear());
        r.op.boxes.clear();
        EXPECT_TRUE(r.driver->GetVelcarn(current)) << r.Boxes();
        EXPECT_FLOAT_EQ(current, c.cupIn ? 30 : 0);
    }
}

TEST_F(TracorTest, AControllerThatStaysLocalFailsStartUp) {
    r.Fault(QStringLiteral("no-remote"));
    EXPECT_FALSE(r.driver->InitInterface());
    ASSERT_FALSE(r.op.boxes.empty());
    EXPECT_EQ(r.op.boxes.back().text, QStringLiteral("Change to remote mode did not succeed"))
        << r.Boxes();
}

TEST_F(TracorTest, TheOperatorsCancelEndsAWaitForASilentController) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    r.ExpectCancelEndsASilentWait();
}

}  // namespace
}  // namespace velcarn
