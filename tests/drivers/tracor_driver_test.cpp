// The TRACOR driver against the controller simulator over a real socat
// pseudo-terminal pair: start-up (remote control, dead times, crystals), the
// cup, the currents, motors and their completion, PHA settings and
// conditions, each fault of the controller, every byte value inside a
// packet, and, through the interface layer, a controller that answers late
// or a byte at a time.
#include "drivers/tracor/tracor_driver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <bit>

#include "drivers/serial_rig.h"
#include "instrument/realtime.h"
#include "support/test_access.h"

namespace velcarn {
namespace {

class TracorTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(r.Load(QStringLiteral(VELCARN_TRACOR_SIM), {}, 4));
        // The controller names no LIFH: the fourth spectrometer holds LIF.
        r.s.scalers.ScalerCrystals[4][1] = QStringLiteral("LIF");
        test::TestAccess::RemoteSeconds(*r.driver) = 0.2;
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
    // The driver as the interface layer's, the cup moving without waits
    // and a reading being one single reading.
    void Layered() {
        r.s.settings.VelcarnWaitInTime = r.s.settings.VelcarnWaitOutTime = 0;
        r.s.BeamCountTime = 1;
        (void)r.Layer(4);
    }
    // The operator's Cancel, after ms, marked in the line's trace.
    void CancelAfter(int ms) {
        QTimer::singleShot(ms, [this] {
            r.Mark(QStringLiteral("cancel"));
            r.s.CancelRequested = true;
        });
    }
    // The reply to a read of a variable that holds value, as it goes over the line.
    static QByteArray ReadReply(float value) {
        return LinkTrace::Shown(TracorPacket(5, TracorByte(1) + TracorReal(value)));
    }
    test::SerialRig<TracorDriver> r;
};

TEST_F(TracorTest, StartsUpInRemoteControlAndServesEveryOperation) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    // The log names the device the port is here, not only the port's number.
    EXPECT_TRUE(r.Log().contains(QStringLiteral(" (") + r.pty.ours + u')'))
        << r.Log().toStdString();
    EXPECT_EQ(r.State(QStringLiteral("remote")), QStringLiteral("1"));
    EXPECT_EQ(r.s.motorState.CurrentCrystals[2], QStringLiteral("TAP"));
    EXPECT_EQ(r.s.motorState.CurrentCrystals[3], QStringLiteral("PET"));
    QString crystal;
    ASSERT_TRUE(r.driver->GetCrystalPosition(1, crystal));
    EXPECT_EQ(crystal, QStringLiteral("LIF"));

    float current = 0;
    ASSERT_TRUE(r.driver->Velcarn(kCupIn)) << r.Boxes();
    EXPECT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("1"));
    ASSERT_TRUE(r.driver->GetVelcarn(current)) << r.Boxes();
    EXPECT_FLOAT_EQ(current, 30);
    ASSERT_TRUE(r.driver->Velcarn(kCupOut)) << r.Boxes();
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
        {"truncate", "No reply from the TRACOR controller within 5 seconds", true},
        {"silent", "No reply from the TRACOR controller within 5 seconds", false},
        {"status 131",
         "Bad read status returned from PAC (Specified position is below software lower limit)",
         false},
    };
    test::TestAccess::ReplySeconds(*r.driver) = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The cup out, as the layer leaves it for an absorbed reading.
        ASSERT_TRUE(r.driver->Velcarn(kCupOut)) << r.Boxes();
        ASSERT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("0"));
        ASSERT_TRUE(RealtimeProcessFlagsSet(r.s, 1, 2));
        r.s.BeamOn = true;
        r.op.boxes.clear();
        r.Fault(QString::fromLatin1(c.fault));
        float current = 0;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(r.driver->GetVelcarn(current));
        // One message for the fault, which says when the cup could not be
        // put in: a line just found silent gets a short try, not a second
        // full reply time.
        ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
        EXPECT_TRUE(r.op.boxes[0].text.startsWith(QLatin1String(c.text))) << r.Boxes();
        // The insert's answer met the same fault: the cup went in (the
        // controller answered, if not in sense) or not (it never answered,
        // or refused); the message says which.
        EXPECT_TRUE(r.op.boxes[0].text.contains(
            c.cupIn ? QLatin1String("\r\nThe cup was commanded in but not confirmed: ")
                    : QLatin1String("\r\nThe cup could not be put in: ")))
            << r.Boxes();
        EXPECT_LT(t.elapsed(), 8000);
        // What the program records is what the controller did.
        EXPECT_EQ(r.State(QStringLiteral("cup")),
                  c.cupIn ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_TRUE(RealtimeProcessFlagsGet(r.s, 1, c.cupIn ? 1 : 2));
        EXPECT_EQ(r.s.BeamOn, !c.cupIn);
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

// Command 5 reads every variable, and the controller answers in order: the
// reply to a read the operator cancelled comes after the cancel, before the
// next read's own, and must not pass for it (the cup current taken for the
// first position of the cup-stage dialog).
TEST_F(TracorTest, TheLateReplyToACancelledReadNeverPassesForTheNextReadsReply) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    ASSERT_TRUE(RealTimeStartVelcarn(r.s, 1, 0)) << r.Boxes();
    r.Fault(QStringLiteral("late 0.6"));
    CancelAfter(300);
    EXPECT_FALSE(RealTimeGetVelcarn(r.s));
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    r.NoFault();
    r.s.CancelRequested = false;
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 2)) << r.Boxes();
    EXPECT_EQ(r.s.motorState.MotorPositions[2], 40000);
    EXPECT_TRUE(r.ReceivedSince(QStringLiteral("cancel")).contains(ReadReply(30000)))
        << "the cup current's reply came after the cancel";
    ASSERT_TRUE(RealTimeStartVelcarn(r.s, 1, 0)) << r.Boxes();
    ASSERT_TRUE(RealTimeGetVelcarn(r.s)) << r.Boxes();
    EXPECT_FLOAT_EQ(r.s.VelcarnReading, 30);
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
}

// A Cancel while a packet comes a byte at a time leaves its tail on the line:
// the next request must not start reading in the middle of it.
TEST_F(TracorTest, ACancelInTheMiddleOfAPacketLeavesNoTailForTheNextRequest) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    ASSERT_TRUE(RealTimeStartVelcarn(r.s, 1, 0)) << r.Boxes();
    r.Fault(QStringLiteral("split 0.1"));  // the eight bytes over 0.7 s
    CancelAfter(250);
    EXPECT_FALSE(RealTimeGetVelcarn(r.s));
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    r.NoFault();
    r.s.CancelRequested = false;
    ASSERT_TRUE(RealTimeStartVelcarn(r.s, 1, 0)) << r.Boxes();
    ASSERT_TRUE(RealTimeGetVelcarn(r.s)) << r.Boxes();
    EXPECT_FLOAT_EQ(r.s.VelcarnReading, 30);
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    const QByteArray since = r.ReceivedSince(QStringLiteral("cancel"));
    EXPECT_FALSE(since.isEmpty());
    EXPECT_FALSE(since.startsWith("\\xaa"))
        << "the first bytes after the cancel are a tail: " << since.toStdString();
}

// A controller that answers late or a byte at a time, through the layer: the
// reading is right; a reply later than the driver waits fails the reading
// with the cup in first, and the reply, when it comes, is dropped, so the
// next request gets its own.
TEST_F(TracorTest, ALateOrSplitReplyGivesTheReadingOrACupSafeFailure) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    const struct {
        const char* fault;
        const char* message;  // empty: the reading is taken
    } cases[] = {
        {"split 0.02", ""},
        {"late 0.5", ""},
        {"late 0.3 split 0.02", ""},
        {"late 3", "No reply from the TRACOR controller within 2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(RealTimeStartAbsorbed(r.s, 1, 0)) << r.Boxes();
        ASSERT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("0"));
        r.op.boxes.clear();
        QString cupAtBox;
        r.op.onBox = [&](const test::ShownBox&) {
            if (cupAtBox.isEmpty()) cupAtBox = r.State(QStringLiteral("cup"));
        };
        r.Fault(QString::fromLatin1(c.fault));
        // Given up after 2 s, its reply 1 s later; the cup's request has no
        // fault. (Timers of this case only: they go with it.)
        QTimer noFault, gaveUp;
        noFault.setSingleShot(true);
        gaveUp.setSingleShot(true);
        QObject::connect(&noFault, &QTimer::timeout, [this] { r.NoFault(); });
        QObject::connect(&gaveUp, &QTimer::timeout, [this] { r.Mark(QStringLiteral("gave up")); });
        noFault.start(1000);
        gaveUp.start(2400);
        const bool read = RealTimeGetAbsorbed(r.s);
        r.op.onBox = nullptr;
        r.NoFault();
        if (*c.message == 0) {
            EXPECT_TRUE(read);
            EXPECT_NEAR(r.s.AbsorbedReading, 0.35 * 30, 0.01);
            EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
        } else {
            EXPECT_FALSE(read);
            ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
            EXPECT_EQ(r.op.boxes[0].text, QLatin1String(c.message));
            EXPECT_EQ(cupAtBox, QStringLiteral("1"));
            EXPECT_TRUE(r.ReceivedSince(QStringLiteral("gave up")).contains(ReadReply(10500)))
                << "the given-up reading's reply came after it was given up";
        }
        r.op.boxes.clear();
        ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 2)) << r.Boxes();
        EXPECT_EQ(r.s.motorState.MotorPositions[2], 40000);
    }
}

TEST_F(TracorTest, TheOperatorsCancelEndsAWaitForASilentController) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    r.ExpectCancelEndsASilentWait();
}

}  // namespace
}  // namespace velcarn
