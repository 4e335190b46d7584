// The column control of the Orvik motion-control interface: its protocol
// from text fixtures (replies, settings, the beam-current calibration), and
// OrvikColumn against the column controller's simulator over a real socat
// pseudo-terminal pair: both command sets, the high-voltage states, column
// conditions, and each fault of the controller.
#include "drivers/orvik/orvik_column.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <limits>

#include "drivers/orvik/orvik_column_protocol.h"
#include "drivers/serial_rig.h"

namespace velcarn {
namespace {

// The four messages below are shared by the reply-parsing table and the rig's fault table, so a
// change of wording has to agree in both places.
const QString kBusy =
    QStringLiteral("Command execution impossible (busy for other command execution)");
// This is only the start of a message: the cases add the status character and a closing
// parenthesis. "!9" gives the prefix plus "9)", and a bare "!" gives the prefix plus ")" alone.
const QString kUnknown = QStringLiteral("Unknown error from Orvik serial port (error code was ");
const QString kNoBang =
    QStringLiteral("Bang (!) was not returned as first character in input string");
const QString kEmpty = QStringLiteral("Input string is zero length");

// Framing trims the command and wraps it in a line feed and a carriage return, so "  ACC 15 " goes
// out as "\nACC 15\r".
TEST(OrvikColumnProtocol, CommandsAreFramedAndRepliesTakenApart) {
    EXPECT_EQ(OrvikFrame(QStringLiteral("  ACC 15 ")), QByteArray("\nACC 15\r"));
    // Each row gives a reply line, the error it should give (empty for none), whether it counts as
    // garbled, and the text after the status. Status '0' is success and its text is trimmed ("!0
    // HT 30 " gives "HT 30"). Statuses 3 to 6 have their own messages and any other status is
    // unknown. A line that is empty or does not start with '!' is garbled.
    const struct {
        const char* line;
        QString error;
        bool garbled;
        const char* text;
    } cases[] = {
        {"!0ACCS ON", {}, false, "ACCS ON"},
        {"!0  HT 30 ", {}, false, "HT 30"},
        {"!0", {}, false, ""},
        {"!3", QStringLiteral("Format error (a nonexistent command was specified)"), false, ""},
        {"!4", QStringLiteral("Argument error (an uninterpretable argument was specified)"), false,
         ""},
        {"!5", kBusy, false, ""},
        {"!6",
         QStringLiteral(
             "Command execution impossible (mismatch in interpretation of the entered command)"),
         false, ""},
        {"!1", kUnknown + QStringLiteral("1)"), false, ""},
        {"!9ACC 15", kUnknown + QStringLiteral("9)"), false, "ACC 15"},
        {"!", kUnknown + QStringLiteral(")"), false, ""},
        {"0ACCS", kNoBang, true, ""},
        {" !0ACC", kNoBang, true, ""},
        {"", kEmpty, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const OrvikReply r = OrvikParseReply(QString::fromLatin1(c.line));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.garbled, c.garbled);
        // The text is compared only for error-free replies. "!9ACC 15" carries text too, but it is
        // not checked here.
        if (c.error.isEmpty()) {
            EXPECT_EQ(r.text, QLatin1String(c.text));
        }
    }
}

TEST(OrvikColumnProtocol, AReplyEndsAtItsCarriageReturnAndHoldsAtMost32Characters) {
    // Each row feeds every byte but the last, then the last byte must give the final state.
    // Thirty-two characters and the carriage return still make a Line, while a 33rd character with
    // no carriage return already gives TooLong. Text() never holds the carriage return.
    const struct {
        QByteArray input;
        OrvikReplyReader::State last;
        QString text;
    } cases[] = {
        {"!0ACC 15\r", OrvikReplyReader::State::Line, QStringLiteral("!0ACC 15")},
        {"\r", OrvikReplyReader::State::Line, {}},
        {QByteArray(32, '7') + '\r', OrvikReplyReader::State::Line, QString(32, u'7')},
        {QByteArray(33, '7'), OrvikReplyReader::State::TooLong, QString(33, u'7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        OrvikReplyReader reader;
        // Every earlier byte must ask for More, so a reply can never end before its last byte.
        for (qsizetype i = 0; i + 1 < c.input.size(); ++i)
            ASSERT_EQ(reader.Take(c.input[i]), OrvikReplyReader::State::More);
        EXPECT_EQ(reader.Take(c.input.back()), c.last);
        EXPECT_EQ(reader.Text(), c.text);
    }
}

TEST(OrvikColumnProtocol, SettingsAreWholeNumbersRoundedHalfToEvenWithinTheirRange) {
    const QString kilovolts =
        QStringLiteral("Kilovolts is out of range (must be between 0 and 50)");
    const QString size = QStringLiteral("Beam size is out of range (must be between 0 and 300)");
    const auto menu = [](const char* text) {
        return QStringLiteral("The specified columncondition string ") + QLatin1String(text) +
               QStringLiteral(" does not evaluate to a menu number between 1 and 10");
    };
    // These wrappers let each row's lambda bind its own value to one of the two conversions.
    const auto kv = [](double v, int& n, QString& why) { return OrvikKilovoltSetting(v, n, why); };
    const auto spot = [](double v, int& n, QString& why) { return OrvikSpotSetting(v, n, why); };
    const struct {
        const char* what;
        std::function<bool(int&, QString&)> convert;
        // For accepted rows, why must stay empty. For refused rows, it must equal the message
        // exactly.
        int setting;  // -1: refused with the message
        QString message;
    } cases[] = {
        {"15 kV", [&](int& n, QString& w) { return kv(15, n, w); }, 30, {}},
        {"0 kV", [&](int& n, QString& w) { return kv(0, n, w); }, 0, {}},
        {"50 kV", [&](int& n, QString& w) { return kv(50, n, w); }, 100, {}},
        {"12.25 kV", [&](int& n, QString& w) { return kv(12.25, n, w); }, 24, {}},
        {"12.75 kV", [&](int& n, QString& w) { return kv(12.75, n, w); }, 26, {}},
        {"50.5 kV", [&](int& n, QString& w) { return kv(50.5, n, w); }, -1, kilovolts},
        {"-1 kV", [&](int& n, QString& w) { return kv(-1, n, w); }, -1, kilovolts},
        {"NaN kV",
         [&](int& n, QString& w) { return kv(std::numeric_limits<double>::quiet_NaN(), n, w); }, -1,
         kilovolts},
        {"size 12.5", [&](int& n, QString& w) { return spot(12.5, n, w); }, 2, {}},
        {"size 17.5", [&](int& n, QString& w) { return spot(17.5, n, w); }, 4, {}},
        {"size 302", [&](int& n, QString& w) { return spot(302, n, w); }, 60, {}},
        {"size 303", [&](int& n, QString& w) { return spot(303, n, w); }, -1, size},
        {"menu 3",
         [](int& n, QString& w) { return OrvikMenuNumber(QStringLiteral("3"), n, w); },
         3,
         {}},
        {"menu 10",
         [](int& n, QString& w) { return OrvikMenuNumber(QStringLiteral("10"), n, w); },
         10,
         {}},
        {"menu 2.5",
         [](int& n, QString& w) { return OrvikMenuNumber(QStringLiteral("2.5"), n, w); },
         2,
         {}},
        {"menu hv15",
         [](int& n, QString& w) { return OrvikMenuNumber(QStringLiteral("hv15"), n, w); }, -1,
         menu("hv15")},
        {"menu 11", [](int& n, QString& w) { return OrvikMenuNumber(QStringLiteral("11"), n, w); },
         -1, menu("11")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting starts at -1 so an accepted conversion that never writes it fails the
        // comparison.
        int setting = -1;
        QString why;
        EXPECT_EQ(c.convert(setting, why), c.setting >= 0);
        if (c.setting >= 0) {
            EXPECT_EQ(setting, c.setting);
        }
        EXPECT_EQ(why, c.message);
    }
}

// A read is taken only when the text begins with the expected command name and carries a value
// after it. "ACC " and "" are too short, and "XYZ 15" or "AB 30" is refused by its identification
// code.
TEST(OrvikColumnProtocol, AReadIsTakenOnlyFromTheAnswerOfItsOwnCommand) {
    const struct {
        const char* name;
        const char* text;
        double value;  // NaN: refused with the message
        const char* message;
    } cases[] = {
        {"ACC", "ACC 15", 15, ""},
        {"ACC", "ACC 7.5", 7.5, ""},
        {"ACC", "ACC ", NAN, "ACC return string is short"},
        {"ACC", "", NAN, "ACC return string is short"},
        {"ACC", "XYZ 15", NAN, "Command identification code returned (XYZ) is not ACC"},
        {"HT", "HT 30", 30, ""},
        {"HT", "HT ", NAN, "HT return string is short"},
        {"HT", "AB 30", NAN, "Command identification code returned (AB) is not HT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The value is compared only for accepted reads. A refused read may leave the -1 in place.
        double value = -1;
        QString why;
        EXPECT_EQ(OrvikReadValue(QLatin1String(c.name), QLatin1String(c.text), value, why),
                  !std::isnan(c.value));
        if (!std::isnan(c.value)) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
        EXPECT_EQ(why, QLatin1String(c.message));
    }
}

TEST(OrvikColumnProtocol, EachTabledCurrentGivesItsOwnCondenserSettingOrOneNextToIt) {
    // There are 25 currents in nA, from largest to smallest. The i-th entry is expected to give
    // condenser setting i+1, to within one.
    const double table[] = {1690,  1040,  692,   407,   260,   155,  86.7,  50.8,  31.1,
                            17.6,  11.4,  6.67,  4.16,  2.42,  1.51, 0.905, 0.545, 0.338,
                            0.199, 0.112, 0.059, 0.035, 0.012, 0.01, 0.005};
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    // OrvikCurrentSetting takes a Core, so one is built here on the scripted operator and the fake
    // loop.
    Core core{op, loop};
    QList<int> oneOff;
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(table[i]);
        int setting = 0;
        QString why;
        ASSERT_TRUE(OrvikCurrentSetting(core, table[i], setting, why)) << why.toStdString();
        // Off by one is allowed. The list below pins the only entry that is off, 0.012 nA (setting
        // 23), so any new drift fails.
        EXPECT_LE(std::abs(setting - (i + 1)), 1);
        if (setting != i + 1) oneOff.append(i + 1);
    }
    // The quadratic in log10 of the current is loose only at 0.012 nA.
    EXPECT_EQ(oneOff, QList<int>{23});

    // Currents outside the table are clamped rather than refused: 1e6 nA gives 1, the first
    // setting, and 1e-6 nA gives 25, the last.
    const double outside[] = {1e6, 1e-6};
    const int clamped[] = {1, 25};
    for (int i = 0; i < 2; ++i) {
        int setting = 0;
        QString why;
        ASSERT_TRUE(OrvikCurrentSetting(core, outside[i], setting, why));
        EXPECT_EQ(setting, clamped[i]) << outside[i];
    }
    // Zero, negatives, NaN and infinity are refused with the "above 0" message, even though
    // infinity would otherwise clamp.
    for (const double refused : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()}) {
        int setting = 0;
        QString why;
        EXPECT_FALSE(OrvikCurrentSetting(core, refused, setting, why)) << refused;
        EXPECT_TRUE(why.endsWith(QLatin1String("cannot be set (it must be a number above 0)")))
            << why.toStdString();
    }
}

using Rig = test::SerialRig<OrvikColumn>;

// Each test starts the column controller's simulator behind a socat pseudo-terminal pair and opens
// an OrvikColumn on command set 1. Without socat the test is skipped.
class OrvikColumnTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is not installed";
        r = Start({});
        ASSERT_TRUE(r);
    }
    // A simulator with extra switches and the column opened on set 1.
    std::unique_ptr<Rig> Start(const QStringList& extra) {
        // The driver is given a cup callback that records "cup" in events and returns an empty
        // string.
        auto rig = std::make_unique<Rig>();
        rig->simSwitches.clear();
        rig->make = [this](velcarn::Session& s) {
            return std::make_unique<OrvikColumn>(s, s, [this] {
                events.append("cup");
                return QString();
            });
        };
        // The column link reads no key of the motion-control boards: the demo
        // interface keeps the installation small.
        if (!rig->Load(QStringLiteral(VELCARN_ORVIK_COLUMN_SIM), extra, 0)) {
            // Returning null makes SetUp's ASSERT_TRUE(r) fail the test, with the boxes already in
            // the failure.
            ADD_FAILURE() << "the simulator or the installation did not start: " << rig->Boxes();
            return nullptr;
        }
        // Boxes go into the same list as the cup, so the order of cup and box can be checked.
        rig->op.onBox = [this](const test::ShownBox& box) { events.append("box " + box.title); };
        Settings& v = rig->s.settings;
        // All three conditions are put under control, with a 0.01 tolerance.
        v.OperatingVoltagePresent = v.BeamCurrentPresent = v.BeamSizePresent = true;
        v.OperatingVoltageTolerance = v.BeamCurrentTolerance = 0.01f;
        // Zero delays keep the operations from pausing after a change, so the timings below
        // measure only the waits for replies.
        v.KilovoltChangeDelay = v.BeamCurrentChangeDelay = v.BeamSizeChangeDelay = 0;
        v.ColumnConditionChangeDelay = 0;
        v.BeamCurrent = 30;
        v.DebugMode = true;
        // The command set has to be chosen before Open, which reads it.
        UseSet(*rig, 1);
        if (!rig->driver->Open()) {
            ADD_FAILURE() << "the column did not open: " << rig->Boxes();
            return nullptr;
        }
        return rig;
    }
    // All three conditions are switched to the same command set.
    static void UseSet(Rig& rig, int set) {
        Settings& v = rig.s.settings;
        v.OperatingVoltageType = v.BeamCurrentType = v.BeamSizeType = static_cast<Whole>(set);
    }
    // The count of commands the simulator has received, which is how the tests count what an
    // operation sent.
    int Commands() const { return r->State(QStringLiteral("commands")).toInt(); }
    // The commands an operation sent, and whether it worked.
    int Sent(const std::function<bool()>& operation, bool ok = true) {
        const int before = Commands();
        EXPECT_EQ(operation(), ok) << r->Boxes();
        return Commands() - before;
    }
    // Starts at -1 so a failed read shows up as an impossible value.
    float Kilovolts() {
        float kv = -1;
        EXPECT_TRUE(r->driver->GetOperatingVoltage(kv)) << r->Boxes();
        return kv;
    }
    // The one failure as reported: the cup in, then the box.
    void ExpectCupThenBox(const QString& title, const QString& text) {
        // Exactly one failure: the cup was put in before the box was shown. Both lists are cleared
        // so the next case starts empty.
        EXPECT_EQ(events, (QStringList{"cup", "box " + title}));
        ASSERT_EQ(r->op.boxes.size(), 1u) << r->Boxes();
        EXPECT_EQ(r->op.boxes[0].text, text);
        r->op.boxes.clear();
        events.clear();
    }
    // Lines may sit in the view or still be in the session's buffer, so both are searched.
    QString Log() const { return r->view.Text() + r->s.LogBuffer; }

    QStringList events;  // the cup's insertions and the boxes, in order
    std::unique_ptr<Rig> r;
};

// Opening sends one command, the high-voltage status query, and logs its answer.
TEST_F(OrvikColumnTest, OpensWithTheHighVoltageStatusInTheLogAndCloses) {
    EXPECT_TRUE(
        Log().contains(QLatin1String("Initializing Serial Port for Orvik JEOL Column Control...")));
    EXPECT_TRUE(Log().contains(QLatin1String("JEOL Accelerating Voltage Status: ACCS ON")));
    EXPECT_EQ(Commands(), 1);
    ASSERT_TRUE(r->driver->Close());
    EXPECT_TRUE(Log().contains(QLatin1String("Closing Serial Port for Orvik JEOL Column Control")));
    // The fixture's driver is released before the second rig is built.
    r->driver.reset();

    // Without a condition under control the column is left alone.
    auto rig = std::make_unique<Rig>();
    rig->simSwitches.clear();
    // With OperatingVoltageType 0 no condition is under control: On() is false and Open leaves the
    // serial port closed.
    rig->make = [](velcarn::Session& s) { return std::make_unique<OrvikColumn>(s, s, nullptr); };
    ASSERT_TRUE(rig->Load(QStringLiteral(VELCARN_ORVIK_COLUMN_SIM), {}, 0));
    rig->s.settings.OperatingVoltagePresent = true;
    rig->s.settings.OperatingVoltageType = 0;
    EXPECT_FALSE(rig->driver->On());
    ASSERT_TRUE(rig->driver->Open());
    EXPECT_FALSE(rig->links.CommSerialPort.State() == LinkState::Open);
}

// Each row gives the command set, the operation that sets the kilovolts, the simulator key it
// changes, the value expected there, and the command counts for a first and a repeated set.
TEST_F(OrvikColumnTest, KilovoltsAreSetByEitherCommandSetAndNotSentAgainUnchanged) {
    const struct {
        int set;
        std::function<bool(float)> set_;
        const char* key;
        const char* value;
        int first, again;  // commands: the reads, and the set once
    } cases[] = {
        {1, [this](float kv) { return r->driver->SetOperatingVoltage(kv); }, "kv", "20", 3, 2},
        {2, [this](float kv) { return r->driver->SetOperatingVoltage2(kv); }, "ht", "50", 2, 1},
    };
    // Set 1 runs with 20 kV and set 2 with 25 kV. Set 2 shows as "50" because its setting is twice
    // the kilovolts, and GetOperatingVoltage2 below reads 25 back.
    float kv = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        UseSet(*r, c.set);
        EXPECT_EQ(Sent([&] { return c.set_(kv); }), c.first);
        EXPECT_EQ(r->State(QLatin1String(c.key)), QLatin1String(c.value));
        EXPECT_EQ(Sent([&] { return c.set_(kv); }), c.again);
        // Changed on the column behind the program's back: set again.
        QString elsewhere = QStringLiteral("HT 10");
        // The raw "HT 10" changes the high tension behind the driver, so the next set finds a
        // different value and sends the full first count again.
        ASSERT_TRUE(r->driver->String(1, elsewhere));
        EXPECT_EQ(Sent([&] { return c.set_(kv); }), c.first);
        EXPECT_EQ(r->State(QLatin1String(c.key)), QLatin1String(c.value));
        kv = 25;
    }
    float read = 0;
    ASSERT_TRUE(r->driver->GetOperatingVoltage2(read));
    EXPECT_EQ(read, 25);
    // No cup and no box: none of these sets failed.
    EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
}

// Each row gives the simulator's starting high-voltage state, an optional fault, the state
// expected after SetOperatingVoltage(20), and the failure message. Only "off-command" is switched
// on. A stuck command is reported, and low vacuum or the panel switch is refused without trying.
TEST_F(OrvikColumnTest, TheHighVoltageIsSwitchedOnOnlyWhereTheCommandLeftItOff) {
    const struct {
        const char* accs;
        const char* fault;
        const char* after;  // the simulator's state
        QString message;    // empty: the kilovolts are set
    } cases[] = {
        {"off-command", "", "on", {}},
        {"off-command", "stuck-command", "off-command",
         QStringLiteral("ACCS ON command did not work")},
        {"off-vac", "", "off-vac",
         QStringLiteral("Electron gun chamber vacuum is not sufficient for high voltage")},
        {"off-switch", "", "off-switch",
         QStringLiteral("ACCEL VOLTAGE switch on 2nd control panel is off")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accs + std::string(" ") + c.fault);
        // Reassigning r drops the previous rig, so each row gets a fresh simulator with its own
        // --accs state.
        r = Start({QStringLiteral("--accs"), QLatin1String(c.accs)});
        ASSERT_TRUE(r);
        // No row starts "on", so each expects the OFF status to be logged at open.
        EXPECT_TRUE(Log().contains(QLatin1String("JEOL Accelerating Voltage Status: ACCS ") +
                                   (c.accs == std::string("on") ? "ON" : "OFF")));
        // Rows with an empty fault string inject nothing.
        if (*c.fault) r->Fault(QLatin1String(c.fault));
        EXPECT_EQ(r->driver->SetOperatingVoltage(20), c.message.isEmpty()) << r->Boxes();
        EXPECT_EQ(r->State(QStringLiteral("accs")), QLatin1String(c.after));
        if (c.message.isEmpty()) {
            EXPECT_EQ(r->State(QStringLiteral("kv")), QStringLiteral("20"));
            EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
        } else {
            // On failure the simulator keeps the 15 kV it started with.
            EXPECT_EQ(r->State(QStringLiteral("kv")), QStringLiteral("15"));
            ExpectCupThenBox(QStringLiteral("OrvikJEOLSetOperatingVoltage"), c.message);
        }
    }
}

TEST_F(OrvikColumnTest, BeamCurrentAndSizeAreSetByEitherCommandSet) {
    // The raw "OL 7" moves the objective away from 0, so SetBeamSize on set 1 has something to
    // change.
    OrvikColumn& d = *r->driver;
    QString command = QStringLiteral("OL 7");
    ASSERT_TRUE(d.String(1, command));
    // Set 1: the condenser is stepped through, the cup in first.
    EXPECT_EQ(Sent([&] { return d.SetBeamCurrent(30); }), 5 + 2);
    // The cup goes in before the condenser is stepped, and only the first time. The repeat sends
    // two fewer commands and no cup.
    EXPECT_EQ(events, QStringList{"cup"});
    EXPECT_EQ(r->State(QStringLiteral("cl")), QStringLiteral("0"));
    EXPECT_EQ(Sent([&] { return d.SetBeamCurrent(30); }), 5);
    EXPECT_EQ(Sent([&] { return d.SetBeamSize(1); }), 2);
    EXPECT_EQ(r->State(QStringLiteral("ol")), QStringLiteral("0"));
    EXPECT_EQ(Sent([&] { return d.SetBeamSize(1); }), 0);
    // Set 2: from the calibration and the spot size.
    EXPECT_EQ(Sent([&] { return d.SetBeamCurrent2(31.1f); }), 1);
    EXPECT_EQ(r->State(QStringLiteral("cl")), QStringLiteral("9"));
    EXPECT_EQ(Sent([&] { return d.SetBeamCurrent2(31.1f); }), 0);
    EXPECT_EQ(Sent([&] { return d.SetBeamSize2(12.5f); }), 1);
    // The spot conversion turns 12.5 into 2.
    EXPECT_EQ(r->State(QStringLiteral("pd")), QStringLiteral("2"));
    EXPECT_EQ(Sent([&] { return d.SetBeamSize2(12.5f); }), 0);
    // A new column-condition method sends everything again.
    r->s.ColumnConditionMethodChanged = true;
    EXPECT_EQ(Sent([&] { return d.SetBeamSize2(12.5f); }), 1);
    EXPECT_EQ(Sent([&] { return d.SetBeamCurrent2(31.1f); }), 1);
    r->s.ColumnConditionMethodChanged = false;
    // The conditions go each to its own operation: the size to the spot.
    UseSet(*r, 2);
    // One command per condition: 20 kV doubles to HT 40, 1690 nA is the first table entry (CL 1),
    // and a size of 300 gives PD 60.
    EXPECT_EQ(Sent([&] { return d.SetConditions(40, 20, 1690, 300); }), 1 + 1 + 1 + 1);
    EXPECT_EQ(r->State(QStringLiteral("ht")), QStringLiteral("40"));
    EXPECT_EQ(r->State(QStringLiteral("cl")), QStringLiteral("1"));
    EXPECT_EQ(r->State(QStringLiteral("pd")), QStringLiteral("60"));
    EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
}

TEST_F(OrvikColumnTest, ValuesOutsideTheirRangeAreRefusedBeforeAnythingIsSent) {
    // Each row must send nothing, still put the cup in, then show a box with the conversion's
    // message.
    OrvikColumn& d = *r->driver;
    const struct {
        std::function<bool()> operation;
        QString title, message;
    } cases[] = {
        {[&] { return d.SetOperatingVoltage2(50.5f); },
         QStringLiteral("OrvikJEOLSetOperatingVoltage2"),
         QStringLiteral("Kilovolts is out of range (must be between 0 and 50)")},
        {[&] { return d.SetBeamSize2(303); }, QStringLiteral("OrvikJEOLSetBeamSize2"),
         QStringLiteral("Beam size is out of range (must be between 0 and 300)")},
        {[&] { return d.SetBeamCurrent2(0); }, QStringLiteral("OrvikJEOLSetBeamCurrent2"),
         QStringLiteral("A beam current of  0 nA cannot be set (it must be a number above 0)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(Sent(c.operation, false), 0);
        ExpectCupThenBox(c.title, c.message);
    }
}

TEST_F(OrvikColumnTest, AColumnConditionIsLoadedOnceWhileTheColumnStaysAsItLeftIt) {
    OrvikColumn& d = *r->driver;
    Settings& v = r->s.settings;
    v.ColumnConditionPresent = true;
    v.ColumnConditionType = 1;
    // d is captured by reference, and kv and text by value, so each returned operation stays valid
    // after load returns.
    const auto load = [&](float kv, const char* text) {
        return [&d, kv, text] { return d.SetColumnCondition(40, kv, 30, 1, QLatin1String(text)); };
    };
    // The kilovolts are read twice (the condition, then its load).
    EXPECT_EQ(Sent(load(15, "3")), 3);
    EXPECT_EQ(r->State(QStringLiteral("mlod")), QStringLiteral("3"));
    // The repeat with the column unchanged sends only the single command, and the condition is not
    // loaded again.
    EXPECT_EQ(Sent(load(15, "3")), 1);
    // Not at the kilovolts asked for: loaded again.
    EXPECT_EQ(Sent(load(20, "3")), 3);
    // "hv15" is refused only after two commands have gone out, and the loaded menu stays 3.
    EXPECT_EQ(Sent(load(15, "hv15"), false), 2);
    ExpectCupThenBox(QStringLiteral("OrvikJEOLSetColumnCondition"),
                     QStringLiteral("The specified columncondition string hv15 does not "
                                    "evaluate to a menu number between 1 and 10"));
    EXPECT_EQ(r->State(QStringLiteral("mlod")), QStringLiteral("3"));
    // With ColumnConditionType 2 nothing is sent at all.
    v.ColumnConditionType = 2;
    EXPECT_EQ(Sent(load(15, "4")), 0);
}

TEST_F(OrvikColumnTest, EveryFaultOfTheControllerIsReportedWithTheCupInFirst) {
    const QString input = QStringLiteral("OrvikJEOLStringInput");
    // (A silent or slow controller is waited for: see the tests below.)
    const struct {
        const char* fault;
        QString title, message;
    } cases[] = {
        {"long", input, QStringLiteral("Input string is too long")},
        {"empty", input, kEmpty},
        {"no-bang", input, kNoBang},
        {"status 3", input, QStringLiteral("Format error (a nonexistent command was specified)")},
        {"status 5", input, kBusy},
        {"status 8", input, kUnknown + QStringLiteral("8)")},
        {"garble", QStringLiteral("OrvikJEOLGetOperatingVoltage"),
         QStringLiteral("Command identification code returned (\u00C1\u00C3\u00C3) is not ACC")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        r->Fault(QLatin1String(c.fault));
        QElapsedTimer t;
        t.start();
        float kv = 0;
        EXPECT_FALSE(r->driver->GetOperatingVoltage(kv));
        // Faults are answered quickly rather than waited out.
        EXPECT_LT(t.elapsed(), 5000);
        ExpectCupThenBox(c.title, c.message);
        // The fault gone, the next command gets its own reply.
        r->NoFault();
        EXPECT_EQ(Kilovolts(), 15);
        EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
        EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
    }
}

// A reply is awaited without a time limit, only the operator's Cancel ends
// the wait (the status window, with its Cancel, is up while it lasts): a slow
// or late reply, one split at every byte, and a kilovolt change acknowledged
// only once it is done are all taken.
TEST_F(OrvikColumnTest, AReplyIsAwaitedWithoutATimeLimitWithTheCancelAtHand) {
    OrvikColumn& d = *r->driver;
    // Each row gives a fault that delays or splits the reply, the operation run under it, the
    // simulator state it must leave, and whether it takes longer than a second.
    const struct {
        const char* fault;
        std::function<bool()> operation;
        const char* key;  // the simulator's state after it
        const char* value;
        bool waits;  // over a second
    } cases[] = {
        {"slow 2.5", [&] { return Kilovolts() == 15; }, "kv", "15", true},
        {"late 2.5", [&] { return Kilovolts() == 15; }, "kv", "15", true},
        {"split 0.02", [&] { return Kilovolts() == 15; }, "kv", "15", false},
        {"split 0.01", [&] { return d.SetBeamSize2(25); }, "pd", "5", false},
        {"kv-change 2.5", [&] { return d.SetOperatingVoltage(20); }, "kv", "20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        r->Fault(QLatin1String(c.fault));
        QString statusWhileWaiting;
        QTimer look;
        look.setSingleShot(true);
        QObject::connect(&look, &QTimer::timeout, [&] { statusWhileWaiting = r->op.status; });
        // 1200 ms falls inside the 2.5 s delay of the waiting rows, so the look catches the status
        // window while it is up.
        look.start(1200);
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(c.operation()) << r->Boxes();
        if (c.waits) {
            // At least 2500 ms shows the reply was waited for rather than given up on by a
            // timeout.
            EXPECT_GE(t.elapsed(), 2500);
            EXPECT_FALSE(statusWhileWaiting.isEmpty()) << "the Cancel was out of reach";
        }
        // The status window must be down again once the operation returns.
        EXPECT_TRUE(r->op.status.isEmpty()) << "the status window stays up after the wait";
        r->NoFault();
        EXPECT_EQ(r->State(QLatin1String(c.key)), QLatin1String(c.value));
        EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
        EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
    }
}

// The controller answers in order: the reply to a command that was given
// up (by the operator's Cancel) comes afterwards, before the next one's, and
// must not pass for it, even where it reads like the answer the replies are
// brought back in step with.
TEST_F(OrvikColumnTest, ALateReplyIsDroppedAndEveryCommandAfterItGetsItsOwn) {
    // Each row gives an operation that is cancelled while its reply is held back by "late 1".
    OrvikColumn& d = *r->driver;
    const struct {
        const char* what;
        std::function<bool()> givenUp;
    } cases[] = {
        {"a spot size", [&] { return d.SetBeamSize2(25); }},
        {"the kilovolts",
         [&] {
             float kv = 0;
             return d.GetOperatingVoltage(kv);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r->Fault(QStringLiteral("late 1"));
        // The cancel comes at 300 ms, before the one-second late reply. The mark lets
        // ReceivedSince show what arrived after it.
        QTimer::singleShot(300, [this] {
            r->Mark(QStringLiteral("cancel"));
            r->s.CancelRequested = true;
        });
        EXPECT_FALSE(c.givenUp());
        // The flag is reset so the commands that follow are not ended by it too.
        r->s.CancelRequested = false;
        r->NoFault();
        EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
        events.clear();
        EXPECT_EQ(Kilovolts(), 15);
        // Alternating sizes 50 and 0 make each SetBeamSize2 really send a PD command, since an
        // unchanged size sends nothing.
        EXPECT_TRUE(d.SetBeamSize2(50)) << r->Boxes();
        EXPECT_EQ(Kilovolts(), 15);
        EXPECT_TRUE(d.SetBeamSize2(0)) << r->Boxes();
        EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
        // The given-up command's reply must have arrived after the cancel, so the commands that
        // followed had a stale reply to skip.
        EXPECT_TRUE(r->ReceivedSince(QStringLiteral("cancel")).startsWith("!0"))
            << "the given-up command's reply came after the cancel";
    }
    // A spot size of 25 gives PD 5, and it is this given-up reply that must be logged as dropped.
    EXPECT_TRUE(Log().contains(QLatin1String("late reply dropped: !0PD 5")));
}

TEST_F(OrvikColumnTest, ALineLostDuringAWaitIsReportedWithTheCupInFirst) {
    r->Fault(QStringLiteral("silent"));
    // Killing the pseudo-terminal at 200 ms, while the controller is silent, loses the line
    // mid-wait. The read must end well within 1.5 s.
    QTimer::singleShot(200, [this] { r->pty.Kill(); });
    QElapsedTimer t;
    t.start();
    float kv = 0;
    EXPECT_FALSE(r->driver->GetOperatingVoltage(kv));
    EXPECT_LT(t.elapsed(), 1500);
    ASSERT_EQ(r->op.boxes.size(), 1u) << r->Boxes();
    EXPECT_TRUE(r->op.boxes[0].text.startsWith(
        QLatin1String("The serial line to the column controller was lost (")))
        << r->Boxes();
    EXPECT_EQ(events, (QStringList{"cup", "box OrvikJEOLStringInput"}));
}

// A cancel during a silent wait ends it with no cup and no box. After the reset the next read
// still gets its own reply, 15.
TEST_F(OrvikColumnTest, TheOperatorsCancelEndsAWaitForASilentControllerQuietly) {
    r->Fault(QStringLiteral("silent"));
    QTimer::singleShot(300, [this] { r->s.CancelRequested = true; });
    QElapsedTimer t;
    t.start();
    float kv = 0;
    EXPECT_FALSE(r->driver->GetOperatingVoltage(kv));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(r->op.boxes.empty()) << r->Boxes();
    EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
    r->s.CancelRequested = false;
    r->NoFault();
    EXPECT_EQ(Kilovolts(), 15);
}

}  // namespace
}  // namespace velcarn
