// The SX100 interface, which exchanges nothing with the instrument: it starts
// and stops with its log lines, keeps the motors where they were, and waits
// the column's settling delays only when something would change.
#include "drivers/sx100/sx100_driver.h"

#include <gtest/gtest.h>

#include "support/install.h"
#include "support/rig.h"

namespace velcarn {
namespace {

class SX100Test : public testing::Test {
  protected:
    void SetUp() override {
        test::DropFixedSpectrometer(rig.install);
        rig.install.Set("Hardware.InterfaceType", QStringLiteral("5"));
        for (const char* key : {"Hardware.OperatingVoltagePresent", "Hardware.BeamCurrentPresent",
                                "Hardware.BeamSizePresent", "Hardware.ColumnConditionPresent"})
            rig.install.Set(key, QStringLiteral("1"));
        rig.install.Set("Software.KilovoltChangeDelay", QStringLiteral("2"));
        rig.install.Set("Software.BeamCurrentChangeDelay", QStringLiteral("3"));
        rig.install.Set("Software.BeamSizeChangeDelay", QStringLiteral("5"));
        rig.install.Set("Software.ColumnConditionChangeDelay", QStringLiteral("7"));
    }
    // Seconds the operation waited (the fake clock moves only in waits).
    template <typename F>
    double Waited(F&& operation) {
        const double start = rig.s.loop.Now();
        EXPECT_TRUE(operation()) << rig.Describe().toStdString();
        return rig.s.loop.Now() - start;
    }
    SX100Driver& Driver() { return static_cast<SX100Driver&>(*rig.s.driver); }
    test::Rig rig;
};

TEST_F(SX100Test, StartsThroughTheLayerWithTheMotorsWhereTheyWere) {
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    EXPECT_TRUE(rig.op.boxes.empty()) << rig.Describe().toStdString();
    const QString log = rig.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Initializing SX100 Serial Interface")));
    EXPECT_TRUE(log.contains(QStringLiteral("SX100 Interface Initialized")));
    const float before = rig.s.motorState.MotorPositions[2];
    float target = before + 100;
    ASSERT_TRUE(RealTimeMoveMotor(rig.s, 2, target));
    bool done = false;
    ASSERT_TRUE(RealTimeGetMotorStatus(rig.s, 2, done));
    EXPECT_TRUE(done) << "nothing moves, so nothing is waited for";
    EXPECT_EQ(rig.s.motorState.MotorPositions[2], before);
    QString crystal;
    ASSERT_TRUE(RealTimeGetCrystalPosition(rig.s, 1, crystal));
    EXPECT_EQ(crystal, rig.s.motorState.CurrentCrystals[1]);
    ASSERT_TRUE(RealTimeCloseInterface(rig.s));
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("Closing SX100 interface")));
}

TEST_F(SX100Test, WaitsTheSettlingDelaysOnlyForWhatChanges) {
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    SX100Driver& d = Driver();
    // The column reads as the configured defaults: 15 kV, 30 nA, 2 um.
    EXPECT_NEAR(Waited([&] { return d.SetConditions(40, 15, 30, 2); }), 2 + 3 + 5, 0.05);
    EXPECT_NEAR(Waited([&] { return d.SetConditions(40, 15, 30, 2); }), 0, 0.05);
    // A new size waits for the size alone; new kilovolts for all three.
    EXPECT_NEAR(Waited([&] { return d.SetConditions(40, 15, 30, 3); }), 5, 0.05);
    EXPECT_NEAR(Waited([&] { return d.SetConditions(40, 20, 30, 3); }), 2 + 3 + 5, 0.05);
    EXPECT_FLOAT_EQ(d.Remembered().kilovolts, 20);

    // Without the presence keys nothing changes and nothing is waited for.
    rig.s.settings.OperatingVoltagePresent = rig.s.settings.BeamCurrentPresent =
        rig.s.settings.BeamSizePresent = false;
    EXPECT_NEAR(Waited([&] { return d.SetConditions(40, 25, 50, 9); }), 0, 0.05);
    EXPECT_FLOAT_EQ(d.Remembered().kilovolts, 20);
}

TEST_F(SX100Test, AColumnConditionIsWaitedForOnceUnlessItChanges) {
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    SX100Driver& d = Driver();
    const auto set = [&](float kv, const char* name) {
        return Waited(
            [&] { return d.SetColumnCondition(40, kv, 30, 2, QString::fromLatin1(name)); });
    };
    EXPECT_NEAR(set(15, "hv15"), 7, 0.05);
    EXPECT_NEAR(set(15, "hv15"), 0, 0.05);
    EXPECT_NEAR(set(15, "HV15"), 7, 0.05) << "names are compared with their letter case";
    // The column away from the wanted kilovolts: loaded again.
    EXPECT_NEAR(set(20, "HV15"), 7, 0.05);
    rig.s.settings.ColumnConditionPresent = false;
    EXPECT_NEAR(set(15, "other"), 0, 0.05);
}

}  // namespace
}  // namespace velcarn
