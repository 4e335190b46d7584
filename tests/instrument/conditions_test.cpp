/*
 * Checks how operating conditions reach the demonstration instrument. It covers refusal of invalid
 * values, the settling waits paid only for changed values or a changed method, the status and log
 * text of each setting, which values each interface and command set leaves unsent, and the column
 * condition file dialog. Each test builds a Rig, starts it or only loads its settings, and calls
 * the real-time functions with rig.s as the shared state. It then reads back the boxes, status
 * text and log that the rig's operator and loop recorded.
 */
#include <gtest/gtest.h>

#include "support/rig.h"

namespace velcarn {
namespace {

using test::Rig;

// Each case breaks exactly one rule: take-off 0.5, current 0.05, kilovolts 101 or size 501 are
// each out of range alone, and method 1 with a string of spaces is blank. The four range cases
// share one message, so the test cannot tell which value tripped the check.
TEST(Conditions, InvalidConditionsAreRefusedAfterTheCupGoesIn) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    const struct {
        float takeoff, kv, current, size;
        int method;
        const char* text;
        const char* message;
    } cases[] = {
        {0.5f, 15, 30, 2, 0, "", "Takeoff, kilovolts, beam current or beam size is invalid"},
        {40, 15, 0.05f, 2, 0, "", "Takeoff, kilovolts, beam current or beam size is invalid"},
        {40, 101, 30, 2, 0, "", "Takeoff, kilovolts, beam current or beam size is invalid"},
        {40, 15, 30, 501, 0, "", "Takeoff, kilovolts, beam current or beam size is invalid"},
        {40, 15, 30, 2, 1, "   ", "Specified column condition string is blank"},
    };
    for (const auto& c : cases) {
        // BeamOn is set again before every case, so each refusal is seen clearing it itself rather
        // than inheriting a previous case's cleared flag.
        rig.s.BeamOn = true;
        EXPECT_FALSE(RealTimeSetConditions(rig.s, c.takeoff, c.kv, c.current, c.size, c.method,
                                           QString::fromLatin1(c.text)));
        EXPECT_FALSE(rig.s.BeamOn);
        ASSERT_FALSE(rig.op.boxes.empty());
        EXPECT_EQ(rig.op.boxes.back().title, QStringLiteral("RealTimeSetConditions"));
        EXPECT_EQ(rig.op.boxes.back().text, QString::fromLatin1(c.message));
    }
}

TEST(Conditions, TheDemoWaitsOnlyWhenSomethingOrTheMethodChanged) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    // Returns the loop time one call took, with take-off 40, current 30 and size 2 fixed, so that
    // only the method and kilovolts vary between calls.
    const auto timed = [&](int method, float kv) {
        const double t = rig.loop.Now();
        EXPECT_TRUE(RealTimeSetConditions(rig.s, 40, kv, 30, 2, method, QStringLiteral("hv15")))
            << rig.Describe().toStdString();
        return rig.loop.Now() - t;
    };
    const Settings& v = rig.s.settings;
    // The first call after start sends kilovolts, current and size, so it waits at least the three
    // delays summed; the identical repeat below sends nothing new and takes under 0.01.
    EXPECT_GE(timed(0, 15),
              v.KilovoltChangeDelay + v.BeamCurrentChangeDelay + v.BeamSizeChangeDelay);
    EXPECT_LT(timed(0, 15), 0.01);
    // Only kilovolts moves (15 to 20), so only KilovoltChangeDelay is owed.
    EXPECT_GE(timed(0, 20), v.KilovoltChangeDelay);
    EXPECT_GE(timed(1, 20), v.KilovoltChangeDelay);  // the method changed: the string is sent
    // The flag stays set after the call that switched the method and is cleared by the next call
    // with the same method, which then waits under 0.01.
    EXPECT_TRUE(rig.s.ColumnConditionMethodChanged);
    EXPECT_LT(timed(1, 20), 0.01);
    EXPECT_FALSE(rig.s.ColumnConditionMethodChanged);
    EXPECT_GE(timed(0, 20),
              v.KilovoltChangeDelay);  // back to TKCS: kilovolts again, though unchanged
}

TEST(Conditions, TheStatusWindowShowsWhatIsSent) {
    Rig rig;
    // Debug mode is set in the installation before Start, so that the bare-number debug lines are
    // written to the log.
    rig.install.Set("General.DebugMode", QStringLiteral("1"));
    ASSERT_TRUE(rig.Start());
    rig.op.StatusShow(QStringLiteral("Automation Status"), QString());
    QStringList seen;
    // The status is sampled on each pass of events, so seen.first() is the text shown during the
    // first wait.
    rig.loop.onEvents = [&](int) { seen << rig.op.status; };
    ASSERT_TRUE(RealTimeSetConditions(rig.s, 40, 15, 30, 2, 0, QString()));
    ASSERT_FALSE(seen.isEmpty());
    // The window shows the values sent with their units (the take-off angle
    // is never sent); the debug line keeps the bare numbers.
    EXPECT_EQ(seen.first(), QStringLiteral("Automation Status: Setting operating conditions "
                                           "(TKCS): 15 kV, 30 nA, 2 \u00b5m"));
    const QString log = rig.Log();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Setting operating conditions (TKCS):  40 15 30 2\r\n")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Operating conditions set (TKCS)\r\n"
                                    "Operating conditions set: 15 kV, 30 nA, 2 \u00b5m\r\n")))
        << log.toStdString();
    // With method 1 the string hv15 is logged in place of the three values.
    ASSERT_TRUE(RealTimeSetConditions(rig.s, 40, 15, 30, 2, 1, QStringLiteral("hv15")));
    EXPECT_TRUE(rig.Log().contains(
        QStringLiteral("Setting column condition (string): hv15\r\nColumn conditions set "
                       "(hv15)\r\nColumn condition set: hv15\r\n")));
}

// What reaches the instrument depends on its interface and, for the column
// link of the motion-control boards, on the command set chosen for each
// value; a value the configuration says the instrument lacks is not named.
TEST(Conditions, WhatIsNotSentIsNamedByInterfaceAndCommandSet) {
    Rig rig;
    // Only Load is needed, since ConditionsNotSent and ConditionSent read nothing but the
    // Settings.
    ASSERT_TRUE(rig.Load());
    const struct {
        int type;
        int kvType, currentType, sizeType, columnType;
        bool kvPresent;
        const char* notSent;
        bool column;
    } cases[] = {
        {0, 0, 0, 0, 0, true, "", true},
        {3, 0, 0, 0, 0, true, "kilovolts, beam current or beam size", false},
        {3, 0, 0, 0, 0, false, "beam current or beam size", false},
        {1, 0, 0, 0, 0, true, "kilovolts, beam current or beam size", false},
        {1, 2, 1, 0, 1, true, "beam size", true},
        {1, 1, 2, 2, 2, true, "", false},
        {6, 0, 0, 0, 0, true, "", true},
    };
    // Type 0 and type 6 send everything, while types 3 and 1 with every command set 0 send none of
    // the three values. With kvPresent false the list drops kilovolts. Type 1 with command sets 2,
    // 1, 0, 1 leaves only beam size unsent and sends the column condition. With 1, 2, 2, 2 nothing
    // is named, yet the column condition is not sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", kV type " << c.kvType);
        Settings& v = rig.s.settings;
        v.InterfaceType = c.type;
        v.OperatingVoltageType = c.kvType;
        v.BeamCurrentType = c.currentType;
        v.BeamSizeType = c.sizeType;
        v.ColumnConditionType = c.columnType;
        v.OperatingVoltagePresent = c.kvPresent;
        EXPECT_EQ(ConditionsNotSent(v), QString::fromLatin1(c.notSent));
        EXPECT_EQ(ConditionSent(v, Condition::ColumnCondition), c.column);
    }
}

TEST(Conditions, LoadingAColumnConditionFileNamesItInTheLog) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    // op.files supplies the path the open-file request returns.
    rig.op.files = {rig.install.dir + QStringLiteral("cond.pcc")};
    ASSERT_TRUE(RealTimeColumnConditionLoad(rig.s));
    EXPECT_EQ(rig.op.fileRequests[0].title,
              QStringLiteral("Open File To Input Zentrova Column Condition From"));
    EXPECT_TRUE(rig.Log().contains(QStringLiteral("Column condition: ") + rig.install.dir +
                                   QStringLiteral("cond.pcc loaded to column")));
    // A cancelled save fails but, unlike the refusals above, shows no box.
    EXPECT_FALSE(RealTimeColumnConditionSave(rig.s));  // cancelled: quiet
    EXPECT_TRUE(rig.op.boxes.empty());
}

}  // namespace
}  // namespace velcarn
