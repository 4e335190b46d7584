// The SESAME driver against the controller simulator over a real socat
// pseudo-terminal pair: start-up and what it saves and restores, the cup,
// the currents, motors, crystals, PHA settings and conditions, and each
// fault of the controller.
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
            if (!r.driver->GetMotorStatus(motor, done)) return false;
        return done;
    }
    test::SerialRig<SesameDriver> r;
};

TEST_F(SesameTest, StartsUpServesEveryOperationAndPutsTheBaselineBackAtTheEnd) {
    r.s.settings.RealTimeInterval = 0;
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("autobl"), QStringLiteral("N")));
    EXPECT_EQ(r.driver->SavedAutoBaseline(), 'Y');
    EXPECT_TRUE(r.StateBecomes(QStringLiteral("dedtim 2"), QStringLiteral("0")));

    float current = 0;
    ASSERT_TRUE(r.driver->Velcarn(1));
    ASSERT_TRUE(r.driver->GetVelcarn(current)) << r.Boxes();
    EXPECT_FLOAT_EQ(current, 30);
    ASSERT_TRUE(r.driver->Velcarn(2));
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
    ASSERT_TRUE(r.driver->Velcarn(2));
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
        ASSERT_TRUE(r.driver->Velcarn(2));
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

TEST_F(SesameTest, AReplyThatIsNoNumberIsReportedAndAShortenedOneReadAsItStands) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    ASSERT_TRUE(r.driver->Velcarn(1));
    const struct {
        const char* fault;
        bool read;
    } cases[] = {{"garble", false}, {"high-byte", false}, {"nul", false}, {"truncate", true}};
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
    }
    r.NoFault();
}

// The controller answers in order: the reply to an inquiry that was given up
// comes before the next one's, and must not pass for it.
TEST_F(SesameTest, ALateReplyIsDroppedAndTheNextInquiryGetsItsOwn) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    ASSERT_TRUE(r.driver->Velcarn(2));
    r.Fault(QStringLiteral("slow 3"));
    float current = -1;
    EXPECT_FALSE(r.driver->GetVelcarn(current));  // its late reply: 0, the cup is out
    r.NoFault();
    r.op.boxes.clear();
    ASSERT_TRUE(r.driver->Velcarn(2));
    ASSERT_TRUE(r.driver->GetAbsorbed(current)) << r.Boxes();
    EXPECT_NEAR(current, 0.35 * 30, 0.01);
    ASSERT_TRUE(r.driver->GetAbsorbed(current)) << r.Boxes();
    EXPECT_NEAR(current, 0.35 * 30, 0.01);
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes();
}

TEST_F(SesameTest, TheOperatorsCancelEndsAWaitForASilentController) {
    ASSERT_TRUE(r.driver->InitInterface()) << r.Boxes();
    r.ExpectCancelEndsASilentWait();
}

}  // namespace
}  // namespace velcarn
