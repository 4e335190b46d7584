// The SESAME driver against the controller simulator over a real socat
// pseudo-terminal pair: start-up and what it saves and restores, the cup,
// the currents, motors, crystals, PHA settings and conditions, each fault
// of the controller, and, through the interface layer, a controller that
// answers late, a byte at a time, in words or with text after its numbers.
#include "drivers/sesame/sesame_driver.h"

#include <QElapsedTimer>
#include <QTimer>

#include "drivers/serial_rig.h"

namespace velcarn {
namespace {

class SesameTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(r.Load(QStringLiteral(VELCARN_SESAME_SIM), {}, 3));
    }
    bool Arrives(int motor) {
        QElapsedTimer t;
        t.start();
        bool done = false;
        while (!done && t.elapsed() < 20000)
            if (r.driver ? !r.driver->GetMotorStatus(motor, done)
                         : !RealTimeGetMotorStatus(r.s, motor, done))
                return false;
        return done;
    }
    // The driver as the interface layer's, the cup moving without waits
    // and a reading being one single reading.
    void Layered() {
        r.s.settings.VelcarnWaitInTime = r.s.settings.VelcarnWaitOutTime = 0;
        r.s.BeamCountTime = 1;
        (void)r.Layer(3);
    }
    // The operator's Cancel, after ms, marked in the line's trace.
    void CancelAfter(int ms) {
        QTimer::singleShot(ms, [this] {
            r.Mark(QStringLiteral("cancel"));
            r.s.CancelRequested = true;
        });
    }
    // Records the cup as the simulator has it when the first box comes up
    // (the insert may still be on its way: it gets no reply), and marks the
    // box in the line's trace.
    void WatchTheCup() {
        cupAtBox.clear();
        r.op.onBox = [this](const test::ShownBox&) {
            r.Mark(QStringLiteral("box"));
            (void)test::RunEventsUntil(
                [&] { return r.State(QStringLiteral("cup")) == QLatin1String("1"); }, 2);
            if (cupAtBox.isEmpty()) cupAtBox = r.State(QStringLiteral("cup"));
        };
    }
    // The next inquiries get their own replies: an idle motor, its position.
    void ExpectTheNextInquiriesAnsweredInStep() {
        bool done = false;
        ASSERT_TRUE(RealTimeGetMotorStatus(r.s, 2, done)) << r.Boxes();
        EXPECT_TRUE(done) << "no motor is moving";
        EXPECT_EQ(r.s.motorState.MotorPositions[2], r.State(QStringLiteral("spectro 2")).toFloat());
        ASSERT_TRUE(RealTimeStartAbsorbed(r.s, 1, 0)) << r.Boxes();
        ASSERT_TRUE(RealTimeGetAbsorbed(r.s)) << r.Boxes();
        EXPECT_NEAR(r.s.AbsorbedReading, 0.35 * 30, 0.01);
    }
    test::SerialRig<SesameDriver> r;
    QString cupAtBox;
};

TEST_F(SesameTest, StartsUpServesEveryOperationAndPutsTheBaselineBackAtTheEnd) {
    r.s.settings.RealTimeInterval = 0;
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("autobl"), QStringLiteral("N")));
    EXPECT_EQ(r.driver->SavedAutoBaseline(), 'Y');
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("dedtim 2"), QStringLiteral("0")));

    float current = 0;
    ASSERT_TRUE(r.driver->Velcarn(kCupIn));
    ASSERT_TRUE(r.driver->GetVelcarn(current)) << r.Boxes();
    EXPECT_FLOAT_EQ(current, 30);
    ASSERT_TRUE(r.driver->Velcarn(kCupOut));
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("0")));
    ASSERT_TRUE(r.driver->GetAbsorbed(current)) << r.Boxes();
    EXPECT_NEAR(current, 0.35 * 30, 0.01);

    float position = 0;
    ASSERT_TRUE(r.driver->GetMotorPosition(2, position)) << r.Boxes();
    EXPECT_EQ(position, 40000);
    ASSERT_TRUE(r.driver->GetMotorPosition(4 + 3, position)) << r.Boxes();  // Z
    EXPECT_EQ(position, 10000);
    ASSERT_TRUE(r.driver->MoveMotor(2, 45000.25f));
    bool done = true;
    ASSERT_TRUE(r.driver->GetMotorStatus(2, done));
    EXPECT_FALSE(done);
    ASSERT_TRUE(Arrives(2)) << r.Boxes();
    ASSERT_TRUE(r.driver->GetMotorPosition(2, position));
    EXPECT_EQ(position, 45000.25f);
    ASSERT_TRUE(r.driver->MoveMotor(4 + 1, -12.5f));
    ASSERT_TRUE(Arrives(4 + 1)) << r.Boxes();
    ASSERT_TRUE(r.driver->GetMotorPosition(4 + 1, position));
    EXPECT_EQ(position, -12.5f);

    QString crystal;
    ASSERT_TRUE(r.driver->GetCrystalPosition(3, crystal)) << r.Boxes();
    EXPECT_EQ(crystal, QStringLiteral("PET"));
    EXPECT_EQ(r.s.motorState.CurrentCrystals[3], QStringLiteral("PET"));

    r.s.settings.PHAHardwarePresent = r.s.settings.PHAGainBiasPresent = true;
    ASSERT_TRUE(r.driver->SetPHAParameters(1, 1.5f, 8, 32, 1700, 0, 0)) << r.Boxes();
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("pha 1"), QStringLiteral("1.5 8 32 1700")))
        << r.State(QStringLiteral("pha 1")).toStdString();
    ASSERT_TRUE(r.driver->SetConditions(40, 15, 30, 1)) << r.Boxes();
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();

    ASSERT_TRUE(r.driver->CloseInterface());
    r.driver.reset();
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("autobl"), QStringLiteral("Y")));
}

TEST_F(SesameTest, AGainTheAnalyserCannotTakeIsRefusedBeforeAnythingIsSent) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    ASSERT_TRUE(r.driver->Velcarn(kCupOut));
    r.s.settings.PHAHardwarePresent = true;
    EXPECT_FALSE(r.driver->SetPHAParameters(1, 2.5f, 8, 5, 1700, 0, 0));
    ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
    EXPECT_EQ(r.op.boxes[0].text, QStringLiteral(" 5 is not a valid value for the gain parameter"));
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("1")));
    EXPECT_FALSE(r.State(QStringLiteral("pha 1")).startsWith(QLatin1String("2.5")));
}

TEST_F(SesameTest, EveryFaultOfTheControllerIsReportedWithTheCupInFirst) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    const auto readBeam = [this] {
        float current = 0;
        return r.driver->GetVelcarn(current);
    };
    const auto status = [this] {
        bool done = false;
        return r.driver->GetMotorStatus(1, done);
    };
    const struct {
        const char* fault;
        std::function<bool()> operation;
        const char* text;
    } cases[] = {
        {"silent", readBeam, "No reply from the SESAME controller within 2 seconds"},
        {"slow 3", readBeam, "No reply from the SESAME controller within 2 seconds"},
        {"long", readBeam, "Input string is too long"},
        {"empty", readBeam, "Input string is zero length"},
        {"error -3", status, "Motor status error, SESAME error number = -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(r.driver->Velcarn(kCupOut));
        ASSERT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("0")));
        r.op.boxes.clear();
        r.Fault(QString::fromLatin1(c.fault));
        QString cupAtBox;
        r.op.onBox = [&](const test::ShownBox&) {
            (void)test::RunEventsUntil(
                [&] { return r.State(QStringLiteral("cup")) == QLatin1String("1"); }, 2);
            if (cupAtBox.isEmpty()) cupAtBox = r.State(QStringLiteral("cup"));
        };
        EXPECT_FALSE(c.operation());
        r.op.onBox = nullptr;
        ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
        EXPECT_EQ(r.op.boxes[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(cupAtBox, QStringLiteral("1"));
        // The fault gone, the same operation works (a slow reply that comes
        // late is dropped on the way).
        r.NoFault();
        r.op.boxes.clear();
        EXPECT_TRUE(c.operation()) << r.Boxes();
    }
}

// A reply is read by the leading-number rule: one without a number in front
// is reported; a shortened one, or one spoilt after its first digits ("30.",
// then a byte 0xB5 or 0), is read as far as its number goes.
TEST_F(SesameTest, AReplyWithoutALeadingNumberIsReportedAndOneWithItReadAsItStands) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    ASSERT_TRUE(r.driver->Velcarn(kCupIn));
    const struct {
        const char* fault;
        bool read;
    } cases[] = {{"garble", false}, {"high-byte", true}, {"nul", true}, {"truncate", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        r.op.boxes.clear();
        r.Fault(QString::fromLatin1(c.fault));
        float current = -1;
        EXPECT_EQ(r.driver->GetVelcarn(current), c.read) << r.Boxes();
        if (c.read) {
            EXPECT_GE(current, 0);
            EXPECT_LE(current, 30);
            EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
        } else {
            ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
            EXPECT_TRUE(r.op.boxes[0].text.startsWith(
                QLatin1String("The SESAME controller's reply to INQ BECUR1 is not a number: ")))
                << r.Boxes();
        }
        // The fault gone, the next reading gets its own reply (the replies
        // are brought back in step with the faultless controller).
        r.NoFault();
        r.op.boxes.clear();
        EXPECT_TRUE(r.driver->GetVelcarn(current)) << r.Boxes();
        EXPECT_FLOAT_EQ(current, 30);
    }
}

// The controller answers in order: the reply to an inquiry that was given up
// comes before the next one's, and must not pass for it.
TEST_F(SesameTest, ALateReplyIsDroppedAndTheNextInquiryGetsItsOwn) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    ASSERT_TRUE(r.driver->Velcarn(kCupOut));
    r.Fault(QStringLiteral("slow 3"));
    float current = -1;
    EXPECT_FALSE(r.driver->GetVelcarn(current));  // its late reply: 0, the cup is out
    r.NoFault();
    r.op.boxes.clear();
    ASSERT_TRUE(r.driver->Velcarn(kCupOut));
    ASSERT_TRUE(r.driver->GetAbsorbed(current)) << r.Boxes();
    EXPECT_NEAR(current, 0.35 * 30, 0.01);
    ASSERT_TRUE(r.driver->GetAbsorbed(current)) << r.Boxes();
    EXPECT_NEAR(current, 0.35 * 30, 0.01);
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
}

// The replies are brought back in step by the automatic-baseline inquiry,
// whose answer the start-up reads by its first character: a controller that
// answers it in words ("YES") is in step at once, not after a time-out.
TEST_F(SesameTest, AControllerThatAnswersInWordsIsBroughtBackInStepAtOnce) {
    r.Fault(QStringLiteral("words"));
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    EXPECT_EQ(r.driver->SavedAutoBaseline(), 'Y');
    Layered();
    ASSERT_TRUE(RealTimeStartVelcarn(r.s, 1, 0)) << r.Boxes();
    r.Fault(QStringLiteral("late 0.8 words"));
    CancelAfter(300);
    EXPECT_FALSE(RealTimeGetVelcarn(r.s));
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    r.Fault(QStringLiteral("words"));
    r.s.CancelRequested = false;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 2)) << r.Boxes();
    EXPECT_LT(t.elapsed(), 1500) << "no reply was waited out";
    EXPECT_EQ(r.s.motorState.MotorPositions[2], 40000);
    EXPECT_TRUE(r.ReceivedSince(QStringLiteral("cancel")).contains("30.000\\x0d"))
        << "the cup current's reply came after the cancel";
    r.NoFault();
    ExpectTheNextInquiriesAnsweredInStep();
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
}

// A reply longer than the reader takes, arriving a byte at a time: what has
// come is cleared, and the rest, coming afterwards, is no reply to the next
// inquiry (a status " 10.500" would say the motor is busy).
TEST_F(SesameTest, TheRestOfAnOverlongReplyIsNoReplyToTheNextInquiry) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    ASSERT_TRUE(RealTimeStartAbsorbed(r.s, 1, 0)) << r.Boxes();
    ASSERT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("0")));
    WatchTheCup();
    r.Fault(QStringLiteral("long split 0.02"));  // 41 bytes over 0.8 s
    EXPECT_FALSE(RealTimeGetAbsorbed(r.s));
    r.op.onBox = nullptr;
    r.NoFault();
    ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
    EXPECT_EQ(r.op.boxes[0].text, QStringLiteral("Input string is too long"));
    EXPECT_EQ(cupAtBox, QStringLiteral("1"));
    r.op.boxes.clear();
    ExpectTheNextInquiriesAnsweredInStep();
    // Before the answer that brought the replies back in step (the start-up
    // set the automatic baseline to N).
    const QByteArray since = r.ReceivedSince(QStringLiteral("box"));
    EXPECT_TRUE(since.left(std::max<qsizetype>(0, since.indexOf("N\\x0d"))).endsWith(".500\\x0d"))
        << "the rest of the long reply came after it was cleared: " << since.toStdString();
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
}

// A number is read by the leading-number rule: text after it is allowed; a
// reply without one (here one that opens with a line feed) is reported with
// the cup in first, never read as 0 (a near-zero beam, an idle motor).
TEST_F(SesameTest, ANumberIsTheReplysLeadingNumberAndAReplyWithoutOneIsReported) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    const auto absorbed = [this] {
        return RealTimeStartAbsorbed(r.s, 1, 0) && RealTimeGetAbsorbed(r.s) &&
               std::abs(r.s.AbsorbedReading - 0.35 * 30) < 0.01;
    };
    const auto idle = [this] {
        bool done = false;
        return RealTimeGetMotorStatus(r.s, 2, done) && done &&
               r.s.motorState.MotorPositions[2] == 40000;
    };
    const auto busy = [this] {
        bool done = true;
        float to = 45000;
        return RealTimeMoveMotor(r.s, 2, to) && RealTimeGetMotorStatus(r.s, 2, done) && !done &&
               Arrives(2);
    };
    const struct {
        const char* fault;
        std::function<bool()> operation;
        const char* message;  // empty: the operation works
    } cases[] = {
        {"trailing nA", absorbed, ""},
        {"trailing nA", idle, ""},
        {"trailing nA", busy, ""},
        {"trailing nA error -3", idle, "Motor status error, SESAME error number = -3"},
        {"line-feed", absorbed,
         "The SESAME controller's reply to INQ BECUR2 is not a number: <10>10.500"},
        {"line-feed", idle, "The SESAME controller's reply to STATUS 2 is not a number: <10>0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault + std::string(" ") + c.message);
        ASSERT_TRUE(RealTimeVelcarn(r.s, kCupOut)) << r.Boxes();
        ASSERT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("0")));
        float home = 40000;
        ASSERT_TRUE(RealTimeMoveMotor(r.s, 2, home)) << r.Boxes();
        ASSERT_TRUE(Arrives(2)) << r.Boxes();
        r.op.boxes.clear();
        WatchTheCup();
        r.Fault(QString::fromLatin1(c.fault));
        EXPECT_EQ(c.operation(), *c.message == 0) << r.Boxes();
        r.op.onBox = nullptr;
        r.NoFault();
        if (*c.message == 0) {
            EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
        } else {
            ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
            EXPECT_EQ(r.op.boxes[0].text, QLatin1String(c.message));
            EXPECT_EQ(cupAtBox, QStringLiteral("1"));
        }
        r.op.boxes.clear();
        ExpectTheNextInquiriesAnsweredInStep();
        EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    }
}

// A controller that answers late or a byte at a time, through the layer: the
// reading is right; a reply later than the driver waits fails the reading
// with the cup in first, and the reply, when it comes, is dropped before the
// answer that brings the replies back in step.
TEST_F(SesameTest, ALateOrSplitReplyGivesTheReadingOrACupSafeFailure) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    const struct {
        const char* fault;
        const char* message;  // empty: the reading is taken
    } cases[] = {
        {"split 0.02", ""},
        {"late 0.5", ""},
        {"late 0.3 split 0.02 trailing nA", ""},
        {"late 3", "No reply from the SESAME controller within 2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(RealTimeStartAbsorbed(r.s, 1, 0)) << r.Boxes();
        ASSERT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("0")));
        r.op.boxes.clear();
        WatchTheCup();
        r.Fault(QString::fromLatin1(c.fault));
        const bool read = RealTimeGetAbsorbed(r.s);
        r.op.onBox = nullptr;
        r.NoFault();
        if (*c.message == 0) {
            EXPECT_TRUE(read);
            EXPECT_NEAR(r.s.AbsorbedReading, 0.35 * 30, 0.01);
            EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
            ExpectTheNextInquiriesAnsweredInStep();
            continue;
        }
        EXPECT_FALSE(read);
        ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
        EXPECT_EQ(r.op.boxes[0].text, QLatin1String(c.message));
        EXPECT_EQ(cupAtBox, QStringLiteral("1"));
        r.op.boxes.clear();
        ExpectTheNextInquiriesAnsweredInStep();
        const QByteArray since = r.ReceivedSince(QStringLiteral("box"));
        EXPECT_TRUE(
            since.left(std::max<qsizetype>(0, since.indexOf("N\\x0d"))).contains("10.500\\x0d"))
            << "the given-up reading's reply came after the box: " << since.toStdString();
        EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    }
}

// The serial adaptor pulled out and plugged back in at the same path, the
// controller's cup out all the while. While the line is gone, a reading
// fails at once with one message, and nothing is told to the controller or
// recorded; once the line is back, the next reading is taken with the cup
// put in first -- the controller's own state shows it, and so does the
// reading, which is 0 with the cup out -- and the record follows.
TEST_F(SesameTest, ALineThatComesBackIsUsedAgainWithTheCupPutInFirst) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    Layered();
    ASSERT_TRUE(RealTimeVelcarn(r.s, kCupOut)) << r.Boxes();
    ASSERT_TRUE(r.StateBecomes(QStringLiteral("cup"), QStringLiteral("0")));
    ASSERT_TRUE(RealtimeProcessFlagsGet(r.s, 1, 2));

    r.Unplug();
    ASSERT_TRUE(r.LineOpenBecomes(false, 5)) << "the line was not seen to go";
    QElapsedTimer t;
    t.start();
    r.s.VelcarnDone = false;
    EXPECT_FALSE(RealTimeGetVelcarn(r.s));
    EXPECT_LT(t.elapsed(), 1000) << "no reply was waited for";
    ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes();
    EXPECT_TRUE(r.op.boxes[0].text.contains(QLatin1String("was lost"))) << r.Boxes();
    EXPECT_TRUE(RealtimeProcessFlagsGet(r.s, 1, 2)) << "the record changed with nothing told";
    r.op.boxes.clear();

    ASSERT_TRUE(r.PlugBackIn({QStringLiteral("--cup"), QStringLiteral("out")}));
    ASSERT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("0"));
    ASSERT_TRUE(r.LineOpenBecomes(true, 15)) << "the line did not come back\n"
                                             << r.Log().toStdString();
    r.Mark(QStringLiteral("back"));
    r.s.VelcarnDone = false;
    ASSERT_TRUE(RealTimeGetVelcarn(r.s)) << r.Boxes();
    EXPECT_FLOAT_EQ(r.s.VelcarnReading, 30) << "the reading was taken with the cup out";
    EXPECT_EQ(r.State(QStringLiteral("cup")), QStringLiteral("1"));
    EXPECT_TRUE(RealtimeProcessFlagsGet(r.s, 1, 1)) << "the record did not follow the cup";
    EXPECT_FALSE(r.s.BeamOn);
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
    const QString log = r.Log();
    EXPECT_TRUE(log.contains(QLatin1String("Connection lost: the serial line ")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Connection back: the serial line ")))
        << log.toStdString();
}

TEST_F(SesameTest, TheOperatorsCancelEndsAWaitForASilentController) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    r.ExpectCancelEndsASilentWait();
}

}  // namespace
}  // namespace velcarn
