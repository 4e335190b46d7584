// The safety rule of the interface layer: whatever instrument operation
// fails, the cup goes in (or the beam is blanked) before the failure is
// shown. And the busy flag brackets the driver calls of the network and
// serial interfaces, also when they fail.
#include <gtest/gtest.h>
#include <functional>

#include "support/rig.h"

namespace velcarn {
namespace {

using test::RecordingDriver;
using test::Rig;

// One failure case: name labels the trace, inject names the driver operation that the recording
// driver is made to fail, and run performs the operation and returns its result.
struct Failure {
    const char* name;
    const char* inject;  // driver operation to fail, or nullptr for a refused argument
    std::function<bool(velcarn::Session&)> run;
};

TEST(Safety, EveryFailingOperationInsertsTheCupBeforeItReports) {
    // Declared outside the table so the motor lambdas, which capture by reference, set a variable
    // that lives for the whole test.
    float target = 0;
    const Failure failures[] = {
        {"start velcarn", "StartVelcarn", [](auto& s) { return RealTimeStartVelcarn(s, 1, 30); }},
        {"start absorbed", "StartAbsorbed",
         [](auto& s) { return RealTimeStartAbsorbed(s, 1, 30); }},
        {"collect velcarn", "GetVelcarn",
         [](auto& s) {
             // The done flag is cleared so the collect call runs on a count not marked finished;
             // the absorbed case below does the same.
             s.VelcarnDone = false;
             return RealTimeGetVelcarn(s);
         }},
        {"collect absorbed", "GetAbsorbed",
         [](auto& s) {
             s.AbsorbedDone = false;
             return RealTimeGetAbsorbed(s);
         }},
        {"move motor", "MoveMotor",
         [&](auto& s) {
             target = 50000;
             return RealTimeMoveMotor(s, 1, target);
         }},
        {"read motor", "GetMotorPosition", [](auto& s) { return RealTimeGetMotorPosition(s, 1); }},
        {"motor status", "GetMotorStatus",
         [](auto& s) {
             bool done = false;
             return RealTimeGetMotorStatus(s, 1, done);
         }},
        {"stage move", "MoveStageMotors",
         [](auto& s) {
             float w = 0;
             return RealTimeMoveStageMotors(s, 0, 0, 0, 10000, w);
         }},
        {"tilt", "SetTiltRotation", [](auto& s) { return RealTimeSetTiltRotation(s, 10, 10); }},
        {"crystal", "GetCrystalPosition",
         [](auto& s) {
             QString c;
             return RealTimeGetCrystalPosition(s, 1, c);
         }},
        {"filament", "FilamentStandby",
         [](auto& s) { return RealTimeFilamentStandby(s, kStandbyOn); }},
        {"pha", "SetPHAParameters",
         [](auto& s) { return RealtimeSetPHAParameters(s, 1, 1, 1, 1, 1, 0, 0); }},
        {"bad count", nullptr, [](auto& s) { return RealTimeStartVelcarn(s, 0, 30); }},
        {"bad motor", nullptr,
         [&](auto& s) {
             // Rows with a null inject fail with no driver fault: motor 99 here, a target of 1e7
             // in the next row, and the other bad values below.
             target = 1;
             return RealTimeMoveMotor(s, 99, target);
         }},
        {"out of limits", nullptr,
         [&](auto& s) {
             target = 1e7f;
             return RealTimeMoveMotor(s, 1, target);
         }},
        {"bad tilt", nullptr, [](auto& s) { return RealTimeSetTiltRotation(s, 91, 0); }},
        {"bad filament mode", nullptr, [](auto& s) { return RealTimeFilamentStandby(s, 3); }},
        {"bad pha", nullptr,
         [](auto& s) { return RealtimeSetPHAParameters(s, 1, 99, 1, 1, 1, 0, 0); }},
        {"bad scaler", nullptr,
         [](auto& s) { return RealTimeSetDetector(s, 0, QString(), QString(), QString()); }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // A fresh rig per case, so the failing set, ErrorFlag and events of one case never reach
        // the next.
        Rig rig;
        ASSERT_TRUE(rig.Start());
        test::RecordingDriver* driver = &rig.Record();
        QStringList& events = rig.events;
        if (f.inject) driver->failing.insert(QString::fromLatin1(f.inject));
        // The shown box is logged into the same events list as the driver calls, so one list gives
        // their order.
        rig.op.onBox = [&](const test::ShownBox& box) {
            events << QStringLiteral("box ") + box.title;
        };
        EXPECT_FALSE(f.run(rig.s));
        EXPECT_TRUE(rig.s.ErrorFlag);
        // Finds the first box entry; if there is none, box becomes -1 and the assertion fails with
        // the whole event list. For events Velcarn(1), X, box Error, box is 2 and mid(0, 2) holds
        // Velcarn(1).
        qsizetype box = 0;
        while (box < events.size() && !events[box].startsWith(QStringLiteral("box "))) ++box;
        if (box == events.size()) box = -1;
        ASSERT_GE(box, 0) << events.join(u',').toStdString();
        EXPECT_TRUE(events.mid(0, box).contains(QStringLiteral("Velcarn(1)")))
            << "no cup before the report: " << events.join(u',').toStdString();
    }
}

// With InterfaceType 2 the driver must see the busy flag during its calls, and InterfaceBusy must
// be false afterwards, both after a success and after an injected GetVelcarn failure; with type 0
// the flag is never seen.
TEST(Safety, TheBusyFlagBracketsDriverCallsAndIsClearedAfterAFailure) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    test::RecordingDriver* driver = &rig.Record();
    rig.s.settings.InterfaceType = 2;
    rig.s.BeamCountTime = 2;
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 2, 30));
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    EXPECT_TRUE(driver->busySeen);
    EXPECT_FALSE(rig.s.InterfaceBusy);
    driver->failing.insert(QStringLiteral("GetVelcarn"));
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 2, 30));
    EXPECT_FALSE(RealTimeGetVelcarn(rig.s));
    EXPECT_FALSE(rig.s.InterfaceBusy);
    // The simulated instrument's calls run without the flag.
    rig.s.settings.InterfaceType = 0;
    // busySeen and the failing set are reset so the last check judges only the type-0 calls.
    driver->busySeen = false;
    driver->failing.clear();
    ASSERT_TRUE(RealTimeStartVelcarn(rig.s, 2, 30));
    ASSERT_TRUE(RealTimeGetVelcarn(rig.s));
    EXPECT_FALSE(driver->busySeen);
}

// Every interface type from 0 to 7 with both methods: the driver must see the busy flag for each
// type except 1, and the flag must be cleared after each call.
TEST(Safety, TheBusyFlagBracketsSettingConditionsExceptForTheMotionControlBoards) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    test::RecordingDriver* driver = &rig.Record();
    QStringList& events = rig.events;
    for (int type = 0; type <= 7; ++type) {
        for (int method = 0; method <= 1; ++method) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", method " << method);
            rig.s.settings.InterfaceType = static_cast<std::int16_t>(type);
            // Reset for each combination, so a flag seen in an earlier iteration cannot pass this
            // one.
            driver->busySeen = false;
            events.clear();
            ASSERT_TRUE(RealTimeSetConditions(rig.s, 40, 15, 30, 2, method, QStringLiteral("hv15")))
                << rig.Describe().toStdString();
            // A non-empty event list shows the driver was called, so a false busySeen for type 1
            // means the flag was not set, not that nothing ran.
            EXPECT_FALSE(events.isEmpty()) << "the conditions reached the driver";
            EXPECT_EQ(driver->busySeen, type != 1);
            EXPECT_FALSE(rig.s.InterfaceBusy);
        }
    }
}

}  // namespace
}  // namespace velcarn
