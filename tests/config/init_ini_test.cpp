/*
 * Tests InitINI's reading of the main ini file: demo values, a missing file, defaults when
 * sections are absent, per-key range checks and the boxes they raise, keys read only for some
 * interfaces, list parsing, the log font, the settings table's own consistency, and files saved
 * with other line ends and encodings. Most key tests go through TryIni, which edits keys of the
 * demo install, runs start-up up to the ini stage through test::Try, then checks the result,
 * EndRequested and the single box. The InitIni fixture instead runs Files then InitINI on its own
 * Install and reads the results through v. Expected box texts are built as "InitINI: " plus the
 * table message plus the main ini path, which is why every message ends in a space.
 */
#include "config/init_ini.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSet>

#include "config/files.h"
#include "config/settings_table.h"
#include "support/install.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Install;
using test::Session;

// Reads the demo file with some keys changed; the box shown, if any.
struct IniTrial {
    // Keys are written as "Section.Key" and applied in order, so a later entry can undo an earlier
    // one.
    std::vector<std::pair<const char*, const char*>> keys;  // nullptr value: key removed
    // The box message without its "InitINI: " prefix and ini path, or nullptr when no box may
    // appear.
    const char* box;
    // true means the box is only a warning and reading goes on; false means the check stops
    // start-up.
    bool ok;
};

// Returns the whole trial so callers can go on to read the settings it produced.
std::unique_ptr<test::Trial> TryIni(const IniTrial& trial) {
    auto t = test::Try(test::Upto::IniFile, [&](Install& i) {
        for (const auto& [key, value] : trial.keys) {
            if (value)
                i.Set(key, QString::fromLatin1(value));
            else
                i.Unset(key);
        }
    });
    EXPECT_EQ(t->ok, trial.ok) << t->session.op.Describe().toStdString();
    if (trial.box) {
        // A failing check must request the end of start-up, and a warning box must not.
        EXPECT_EQ(t->session.s.EndRequested, !trial.ok) << "an end check ends start-up";
        EXPECT_EQ(t->OnlyBox(), QStringLiteral("InitINI: ") + QString::fromLatin1(trial.box) +
                                    t->session.s.paths.MainIniPath);
    } else {
        EXPECT_TRUE(t->session.op.boxes.empty()) << t->session.op.Describe().toStdString();
    }
    return t;
}

// Reads the demo ZENTROVA.INI with a few keys changed.
class InitIni : public ::testing::Test {
  protected:
    Install install;
    Session session;
    // Bound to the session's settings so tests can read the values after Read without naming the
    // session.
    Settings& v = session.s.settings;
    QString ini() const { return session.s.paths.MainIniPath; }

    // Files must run first because it sets MainIniPath. If it fails, InitINI is never called.
    bool Read() {
        if (!session.Files(install)) return false;
        return InitINI(session.s);
    }
    // Compares "title: text" of every box in order, so an extra, missing or reordered box fails
    // the test.
    void ExpectBoxes(const QStringList& texts) {
        QStringList shown;
        for (const auto& b : session.op.boxes) shown << b.title + QStringLiteral(": ") + b.text;
        QStringList wanted;
        for (const auto& t : texts) wanted << t;
        EXPECT_EQ(shown, wanted);
    }
    QString Box(const char* message) const {
        return QStringLiteral("InitINI: ") + QString::fromLatin1(message) + ini();
    }
};

TEST_F(InitIni, DemoFileReadsWithoutAnyBox) {
    ASSERT_TRUE(Read()) << session.op.Describe().toStdString();
    EXPECT_TRUE(session.op.boxes.empty());
    EXPECT_EQ(v.InterfaceType, 0);
    EXPECT_EQ(v.NumberOfTunableSpecs, 4);
    EXPECT_EQ(v.StageMotorX, 5);
    EXPECT_EQ(v.StageMotorW, 8);
    EXPECT_FLOAT_EQ(v.RealTimeInterval, 0.2f);
    // Compared with == inside EXPECT_TRUE rather than EXPECT_EQ, so a failure prints no values.
    EXPECT_TRUE(v.LogWindowBufferSize == 512000);
    EXPECT_EQ(v.CounterTimerDeviceNames[1], QStringLiteral("IOMapper0"));
    EXPECT_EQ(v.UserDataDirectory, install.dir + QStringLiteral("UserData"));
}

TEST_F(InitIni, MissingFileEndsStartUp) {
    install.Remove(QStringLiteral("ZENTROVA.INI"));
    EXPECT_FALSE(Read());
    EXPECT_TRUE(session.s.EndRequested);
    ExpectBoxes({QStringLiteral("InitINI: Unable to open file ") + install.dir +
                 QStringLiteral("ZENTROVA.INI")});
}

// An ini holding only a General section still reads as the interface 0 instrument. The missing
// spectrometers and stage motors are warned about in the log, not in boxes.
TEST_F(InitIni, NoHardwareSectionMeansTheDemoInstrumentWithWarningsInTheLog) {
    install.ReplaceIni(QStringLiteral("[General]\nKiloVolts=15"));
    ASSERT_TRUE(Read()) << session.op.Describe().toStdString();
    EXPECT_EQ(v.InterfaceType, 0);
    EXPECT_EQ(v.NumberOfStageMotors, 0);
    const QString log = session.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Warning- No spectrometers defined in ") + ini() +
                             QStringLiteral("\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Warning- No stage motors defined in ") + ini() +
                             QStringLiteral("\r\n")));
    EXPECT_TRUE(session.op.boxes.empty());
    // Defaults of keys that depend on others.
    EXPECT_FLOAT_EQ(v.VelcarnCountTime, 1);
    EXPECT_FLOAT_EQ(v.MinimumVelcarnCounts, 0.1f);
    EXPECT_FLOAT_EQ(v.StabilityDriftLimit, 0.5f);
    EXPECT_EQ(v.HandShaking, 1);
    EXPECT_EQ(v.Parity, QStringLiteral("N"));
    EXPECT_EQ(v.FileViewer, QStringLiteral("NOTEPAD.EXE"));
    EXPECT_TRUE(v.LogWindowFontBold);
    EXPECT_EQ(v.MaxMenuFileArray, 5);
    EXPECT_EQ(v.RotationMotorIndexNumber, 4);
}

// 65 characters, enough for the Column Condition String check to reject it as too long.
constexpr const char* kLongCondition =
    "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc";  // 65

// Each case changes keys of the demo file and names the box it gives.
TEST(InitIniKeys, OneKeyAtATime) {
    // Examples from these rows: a blank or non-numeric KiloVolts gives a box but reading goes on,
    // while "20kV" reads as 20 with no box. One stage motor fails, while 0 or 4 pass. A drift
    // limit of 0.005 or 101 warns, while 0.01 passes. A lowercase parity warns. A buffer size of
    // 999 warns, while 10000000 is accepted.
    const IniTrial cases[] = {
        {{{"General.KiloVolts", ""}}, "Default kilovolts out of range in ", true},
        {{{"General.KiloVolts", "abc"}}, "Default kilovolts out of range in ", true},
        {{{"General.KiloVolts", "20kV"}}, nullptr, true},
        {{{"General.BeamSize", ""}}, nullptr, true},
        {{{"Hardware.NumberOfStageMotors", "1"}}, "Number Of Stage Motors out of range in ", false},
        {{{"Hardware.NumberOfStageMotors", "4"}}, nullptr, true},
        {{{"Hardware.NumberOfStageMotors", "0"}}, nullptr, true},
        {{{"Software.LogWindowInterval", "20"}},
         "Log Window Timer Interval out of range in ",
         false},
        {{{"Software.RealTimeInterval", "20"}}, "Real Time Timer Interval out of range in ", true},
        {{{"Velcarn.VelcarnCountTime", "0"}}, "Velcarn Count Time out of range in ", true},
        {{{"Velcarn.VelcarnStagePositionsT", "95"}},
         "Velcarn Cup T (tilt) Stage Position out of range in ",
         false},
        {{{"Velcarn.VelcarnStagePositionsX", "-5000"}}, nullptr, true},
        {{{"Velcarn.StabilityDriftLimit", "0.005"}},
         "Stability Drift Limit out of range in ",
         true},
        {{{"Velcarn.StabilityDriftLimit", "101"}}, "Stability Drift Limit out of range in ", true},
        {{{"Velcarn.StabilityDriftLimit", "0.01"}}, nullptr, true},
        {{{"Serial.Parity", "n"}}, "Serial Parity out of range in ", true},
        {{{"Hardware.InterfaceType", "9"}}, "Interface Type out of range in ", false},
        {{{"Hardware.CounterTimerType", "-2"}}, "Counter-Timer Type is out of range in ", false},
        // Column control: two command sets, chosen per quantity.
        {{{"Hardware.OperatingVoltageType", "2"}}, nullptr, true},
        {{{"Hardware.BeamSizeType", "3"}}, "Beam Size Type is out of range in ", true},
        {{{"Hardware.CounterTimerDeviceName", ""}},
         "Counter-Timer device name is empty or too long in ",
         false},
        {{{"Image.ImageInterfaceADRange", "  BiPolar5 "}}, nullptr, true},
        {{{"Image.ImageInterfaceADRange", "tripolar"}},
         "Image Interface A/D Range String is not unipolar5 or bipolar5 in ",
         false},
        {{{"Image.ImageInterfaceProgrammableGain1", "3"}},
         "Image Interface Programmable Gain1 is out of range in ",
         true},
        {{{"Hardware.ColumnConditionString", kLongCondition}},
         "Column Condition String is too long in ",
         false},
        {{{"Software.LogWindowBufferSize", "999"}},
         "Log Window Buffer Size out of range in ",
         true},
        {{{"Software.LogWindowBufferSize", "10000000"}}, nullptr, true},
    };
    for (const auto& c : cases) {
        // Each row changes one key, so the first key names the row in a failure.
        SCOPED_TRACE(std::string(c.keys[0].first) + "=" + c.keys[0].second);
        TryIni(c);
    }
}

TEST_F(InitIni, ResetsGiveTheDefaultAndTheLeadingNumberRuleReads) {
    install.Set("General.KiloVolts", QStringLiteral("abc"));
    install.Set("General.Takeoff", QStringLiteral("52.5 degrees"));
    install.Set("General.BeamSize", QString());
    install.Set("Software.RealTimeInterval", QStringLiteral("20"));
    install.Set("Serial.Parity", QStringLiteral("n"));
    install.Set("Image.ImageInterfaceADRange", QStringLiteral(" BiPolar5 "));
    install.Set("General.DebugMode", QStringLiteral("5"));
    install.Set("Velcarn.StabilityDriftLimit", QStringLiteral("250"));
    ASSERT_TRUE(Read());
    EXPECT_FLOAT_EQ(v.KiloVolts, 15);
    EXPECT_FLOAT_EQ(v.Takeoff, 52.5f);
    EXPECT_FLOAT_EQ(v.BeamSize, 0);
    EXPECT_FLOAT_EQ(v.RealTimeInterval, 0.2f);
    EXPECT_EQ(v.Parity, QStringLiteral("N"));
    EXPECT_EQ(v.ImageInterfaceADRange, QStringLiteral("bipolar5"));
    EXPECT_TRUE(v.DebugMode);
    EXPECT_FLOAT_EQ(v.StabilityDriftLimit, 0.5f);
}

// Five fixed and five tunable spectrometers fail the total check. The stage motor numbers still
// move from the demo's 5 and 8 to 6 and 9, so they are set before reading stops.
TEST_F(InitIni, SpectrometerCountsAndStageMotorNumbers) {
    install.Set("Hardware.NumberOfFixedSpecs", QStringLiteral("5"));
    install.Set("Hardware.NumberOfTunableSpecs", QStringLiteral("5"));
    EXPECT_FALSE(Read());
    ExpectBoxes({Box("Too many total spectrometers defined in ")});
    EXPECT_EQ(v.StageMotorX, 6);
    EXPECT_EQ(v.StageMotorW, 9);
}

// Method 2 is unavailable, so a warning box appears and PeakCenterMethod is set to 1 with reading
// going on.
TEST_F(InitIni, RomPeakingCorrectsThePeakCenterMethod) {
    install.Set("General.PeakCenterMethod", QStringLiteral("2"));
    ASSERT_TRUE(Read());
    ExpectBoxes(
        {Box("ROM Peaking was specified as the default peak center method, however ROM "
             "Peaking is not available in ")});
    EXPECT_EQ(v.PeakCenterMethod, 1);
}

// With the Velcarn count keys removed, interface 1 with counter-timer 0 gives count time 5, factor
// 100 and minimum counts 1. The PHA board keys are read for this interface, which is why a device
// name and 16 channels appear.
TEST(InitIniKeys, DefaultsFollowTheInterfaceAndCounterTimer) {
    auto t = TryIni({{{"Hardware.InterfaceType", "1"},
                      {"Hardware.CounterTimerType", "0"},
                      {"Velcarn.VelcarnCountTime", nullptr},
                      {"Velcarn.VelcarnCountsToCurrentFactor", nullptr},
                      {"Velcarn.MinimumVelcarnCounts", nullptr},
                      {"PHA.PHAHardwareNumberofBoards", "2"},
                      {"PHA.PHAHardwareNumberofChannels", "16"}},
                     nullptr,
                     true});
    const Settings& v = t->session.s.settings;
    EXPECT_FLOAT_EQ(v.VelcarnCountTime, 5);
    EXPECT_FLOAT_EQ(v.VelcarnCountsToCurrentFactor, 100);
    EXPECT_FLOAT_EQ(v.MinimumVelcarnCounts, 1);
    EXPECT_EQ(v.PHAHardwareDeviceName, QStringLiteral("IOMapper1"));
    EXPECT_EQ(v.PHAHardwareNumberofChannels, 16);

    // Changing only the counter-timer type to 1 gives a default factor of 1 instead of 100.
    t = TryIni({{{"Hardware.InterfaceType", "1"},
                 {"Hardware.CounterTimerType", "1"},
                 {"Velcarn.VelcarnCountsToCurrentFactor", nullptr},
                 {"PHA.PHAHardwareNumberofBoards", "2"},
                 {"PHA.PHAHardwareNumberofChannels", "8"}},
                nullptr,
                true});
    EXPECT_FLOAT_EQ(t->session.s.settings.VelcarnCountsToCurrentFactor, 1);
}

// Under the demo interface 0, a channel count of 12 is ignored, leaving 0 channels and no device
// name. Under interface 1 it is checked and must be 8 or 16, and with gain/bias present its board
// count of 9 is refused.
TEST(InitIniKeys, PhaBoardKeysAreReadOnlyForTheMotionControlInterface) {
    auto t = TryIni({{{"PHA.PHAHardwareNumberofChannels", "12"}}, nullptr, true});
    EXPECT_EQ(t->session.s.settings.PHAHardwareNumberofChannels, 0);
    EXPECT_TRUE(t->session.s.settings.PHAHardwareDeviceName.isEmpty());
    TryIni({{{"Hardware.InterfaceType", "1"},
             {"PHA.PHAHardwareNumberofBoards", "1"},
             {"PHA.PHAHardwareNumberofChannels", "12"}},
            "PHA Hardware Number of Channels is out of range (must be 8 or 16) in ",
            false});
    TryIni({{{"Hardware.InterfaceType", "1"},
             {"PHA.PHAGainBiasPresent", "1"},
             {"PHA.PHAHardwareNumberofBoards", "1"},
             {"PHA.PHAHardwareNumberofChannels", "8"},
             {"PHA.PHAGainBiasNumberofBoards", "9"}},
            "PHA Gain/Bias Number of Boards is out of range in ",
            false});
}

// Interface 7 needs a non-blank Rlogin login. Reading stops there, so the JEOL pre-acquire string
// keeps its empty start value.
TEST(InitIniKeys, NetworkKeysAreReadOnlyForTheirInterface) {
    auto t = TryIni({{{"Hardware.InterfaceType", "7"},
                      {"Hardware.Rlogin_IPAddress", "10.0.0.5"},
                      {"Hardware.Rlogin_Login", ""}},
                     "Rlogin IP Login (Rlogin interface) is blank in ",
                     false});
    EXPECT_EQ(t->session.s.settings.Jeol8900PreAcquireString, QString());  // not reached

    // Interface 2 reads the WDS address and port and ignores Rlogin_Login, which stays empty. A
    // missing port fails in the next trial.
    t = TryIni({{{"Hardware.InterfaceType", "2"},
                 {"Hardware.WDS_IPAddress", "127.0.0.1"},
                 {"Hardware.WDS_ServicePort", "7000"},
                 {"Hardware.Rlogin_Login", "probe"}},
                nullptr,
                true});
    EXPECT_TRUE(t->session.s.settings.Rlogin_Login.isEmpty());
    EXPECT_EQ(t->session.s.settings.WDS_ServicePort, QStringLiteral("7000"));

    TryIni({{{"Hardware.InterfaceType", "2"}, {"Hardware.WDS_IPAddress", "127.0.0.1"}},
            "WDS IP service port (TCP/IP interface) is blank in ",
            false});

    // With a login given, interface 7 gets its default pre- and post-acquire command strings.
    t = TryIni({{{"Hardware.InterfaceType", "7"},
                 {"Hardware.Rlogin_IPAddress", "host"},
                 {"Hardware.Rlogin_Login", "probe"}},
                nullptr,
                true});
    EXPECT_EQ(t->session.s.settings.Jeol8900PreAcquireString, QStringLiteral("eos_cmd pb off"));
    EXPECT_EQ(t->session.s.settings.Jeol8900PostAcquireString, QStringLiteral("eos_cmd pb on"));
}

// Entries 1 to 5 of the one-based array are filled in order. An empty item between commas stays
// empty, items past the fifth are dropped, and only the whole value is trimmed, so " x , y" gives
// "x " and " y".
TEST(InitIniKeys, CounterTimerDeviceListsSplitAtCommas) {
    const struct {
        const char* value;
        QStringList names;  // entries 1..5
    } cases[] = {
        {"A,B,C", {"A", "B", "C", "", ""}},
        {"A,,B", {"A", "", "B", "", ""}},
        {"a,b,c,d,e,f,g", {"a", "b", "c", "d", "e"}},
        {" x , y", {"x ", " y", "", "", ""}},  // the value itself is trimmed
    };
    for (const auto& c : cases) {
        auto t = TryIni({{{"Hardware.CounterTimerDeviceName", c.value}}, nullptr, true});
        QStringList got;
        for (int i = 1; i <= 5; ++i) got << t->session.s.settings.CounterTimerDeviceNames[i];
        EXPECT_EQ(got, c.names) << c.value;
    }
    // 129 characters are refused with the same message as an empty name.
    const QByteArray tooLong(129, 'd');
    TryIni({{{"Hardware.CounterTimerDeviceName", tooLong.constData()}},
            "Counter-Timer device name is empty or too long in ",
            false});
}

// A folder given with a trailing slash is stored without it. A folder that does not exist fails,
// and its path is quoted in the box.
TEST(InitIniKeys, UserDataDirectoryMustExist) {
    auto t = test::Try(test::Upto::IniFile, [](Install& i) {
        QDir().mkdir(i.dir + QStringLiteral("Mine"));
        i.Set("Software.UserDataDirectory", i.dir + QStringLiteral("Mine/"));
    });
    ASSERT_TRUE(t->ok) << t->session.op.Describe().toStdString();
    EXPECT_EQ(t->session.s.settings.UserDataDirectory, t->install.dir + QStringLiteral("Mine"));
    TryIni({{{"Software.UserDataDirectory", "/no/such/folder"}},
            "User Data Directory /no/such/folder is invalid in ",
            false});
}

// With HandShaking removed, the default of 1 applies and interface 4 refuses it. An explicit 0
// passes.
TEST(InitIniKeys, TracorNeedsNoHandshake) {
    TryIni({{{"Hardware.InterfaceType", "4"}, {"Serial.HandShaking", nullptr}},
            "TRACOR interface requires no serial port handshaking in ",
            false});
    TryIni({{{"Hardware.InterfaceType", "4"}, {"Serial.HandShaking", "0"}}, nullptr, true});
}

// A count of 2 with one metafile named fails, and the box shows a blank file name. In the second
// trial, STAGE1.WMF matches stage1.wmf on disk, and the check then fails on Y min equal to Y max
// (both 5).
TEST(InitIniKeys, StageBitmapsNeedAMetafileForEachCount) {
    auto t = test::Try(test::Upto::IniFile, [](Install& i) {
        i.WriteLines(QStringLiteral("STAGE.WMF"), {QStringLiteral("x")});
        i.Set("Standards.StageBitMapCount", QStringLiteral("2"));
        i.Set("Standards.StageBitMapFile", QStringLiteral("STAGE.WMF"));
    });
    EXPECT_FALSE(t->ok);
    EXPECT_EQ(t->OnlyBox(), QStringLiteral("InitINI: Stage Bit Map File  in ") +
                                t->session.s.paths.MainIniPath +
                                QStringLiteral(" is not a Windows MetaFile (.WMF)"));

    t = test::Try(test::Upto::IniFile, [](Install& i) {
        i.WriteLines(QStringLiteral("stage1.wmf"), {QStringLiteral("x")});
        i.Set("Standards.StageBitMapCount", QStringLiteral("1"));
        i.Set("Standards.StageBitMapFile", QStringLiteral("STAGE1.WMF"));
        i.Set("Standards.StageBitMapXmin", QStringLiteral("-10"));
        i.Set("Standards.StageBitMapXmax", QStringLiteral("10"));
        i.Set("Standards.StageBitMapYmin", QStringLiteral("5"));
        i.Set("Standards.StageBitMapYmax", QStringLiteral("5"));
    });
    EXPECT_FALSE(t->ok);
    EXPECT_EQ(t->OnlyBox(),
              QStringLiteral("InitINI: Stage Bit Map  1 X or Y min and max values are equal for "
                             "STAGE1.WMF in ") +
                  t->session.s.paths.MainIniPath);
}

// The box quotes the value as the file has it, also one past 32 bits.
TEST(InitIniKeys, AWholeNumberBeyondSixteenBitsStopsWithACriticalBox) {
    // 70000 is past 16 bits and 99999999999 is past 32 bits. Both must fail with one critical box
    // that quotes the text as written, not a wrapped number.
    for (const char* written : {"70000", "99999999999"}) {
        SCOPED_TRACE(written);
        test::Install install;
        install.Set("Hardware.NumberOfFixedSpecs", QString::fromLatin1(written));
        test::Session session;
        ASSERT_TRUE(session.Files(install));
        EXPECT_FALSE(InitINI(session.s));
        const Settings& v = session.s.settings;
        ASSERT_EQ(session.op.boxes.size(), 1u);
        EXPECT_EQ(session.op.boxes[0].style, Box::Critical);
        EXPECT_EQ(session.op.boxes[0].title, QStringLiteral("InitINI"));
        EXPECT_TRUE(session.op.boxes[0].text.contains(QStringLiteral("the value ") +
                                                      QString::fromLatin1(written) +
                                                      QStringLiteral(" of NumberOfFixedSpecs")))
            << session.op.boxes[0].text.toStdString();
        // Keys before the failing one keep their read values and keys after it keep their start
        // values, which shows reading stops at the bad key.
        EXPECT_FLOAT_EQ(v.KiloVolts, 15);      // read before the failing key
        EXPECT_EQ(v.NumberOfTunableSpecs, 0);  // after it: start value
    }
}

// An installed font name is applied with the size. In the second session, an uninstalled name
// leaves the earlier font name in place while size 12 and bold are still applied.
TEST_F(InitIni, LogFontNameIsAppliedOnlyWhenInstalled) {
    session.view.SetInstalledFonts({QStringLiteral("DejaVu Sans Mono")});
    install.Set("Software.LogWindowFontSize", QStringLiteral("14"));
    install.Set("Software.LogWindowFontBold", QStringLiteral("1"));
    ASSERT_TRUE(Read());
    EXPECT_EQ(session.view.Font().name, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(session.view.Font().size, 14);

    Install other;
    Session s;
    s.view.SetSelectionFont(FontChoice{QStringLiteral("Before"), 9, false, false, false, false},
                            true);
    other.Set("Software.LogWindowFontName", QStringLiteral("No Such Font"));
    other.Set("Software.LogWindowFontSize", QStringLiteral("12"));
    other.Set("Software.LogWindowFontBold", QStringLiteral("1"));
    ASSERT_TRUE(s.Files(other) && InitINI(s.s));
    EXPECT_EQ(s.view.Font().name, QStringLiteral("Before"));
    EXPECT_EQ(s.view.Font().size, 12);
    EXPECT_TRUE(s.view.Font().bold);
}

// Section and key are lowercased before the duplicate check, so two spellings of one key also
// count as duplicates. Every check must say what happens after it and end its message with a
// space, so the ini path joins cleanly.
TEST(SettingsTable, EveryKeyOnceAndEveryCheckWithAMessage) {
    QSet<QString> seen;
    for (const KeyDef& key : SettingsTable()) {
        const QString id = key.section.toLower() + u'.' + key.key.toLower();
        EXPECT_FALSE(seen.contains(id)) << "duplicate " << id.toStdString();
        seen.insert(id);
        if (key.check.kind != Check::None) {
            EXPECT_NE(key.then, Then::None) << id.toStdString();
            EXPECT_TRUE(key.message.endsWith(QStringLiteral(" "))) << id.toStdString();
        }
    }
}

TEST(InitParseString, SplitsListsIntoOneBasedArrays) {
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    Core core(op, loop);
    std::array<float, 5> values{9, 9, 9, 9, 9};
    // The list fills entries 1 to 3 only: "abc" reads as 0, and entries 0 and 4 keep 9 although
    // the count given is 4.
    ASSERT_TRUE(InitParseStringToReal(core, QStringLiteral("1.5,abc,-2e1"), 4, values));
    EXPECT_EQ(values, (std::array<float, 5>{9, 1.5f, 0, -20, 9}));
    std::array<QString, 3> names;
    // An empty string or a count below one fails, each with its own box.
    EXPECT_FALSE(InitParseStringToString(core, QString(), 2, names));
    EXPECT_FALSE(InitParseStringToString(core, QStringLiteral("a"), 0, names));
    ASSERT_EQ(op.boxes.size(), 2u);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Empty string"));
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("InitParseStringToString"));
    EXPECT_EQ(op.boxes[1].text, QStringLiteral("Array count is less than one"));
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// The file gets a 100000-character comment line, LF-only line ends and cp1252 bytes above 127. A
// UserName of 309 characters (9 with two non-ASCII ones, then 300 y's) is read with those
// characters intact and cut to 254.
TEST(InitIniFile, LineEndsLongLinesAndHighBytesAreRead) {
    auto t = test::Try(test::Upto::IniFile, [](test::Install& i) {
        QStringList lines = i.Lines(QStringLiteral("ZENTROVA.INI"));
        lines.insert(1, QStringLiteral("; ") + QString(100000, u'x'));
        QString text = lines.join(u'\n') + u'\n';  // LF alone
        text.replace(QStringLiteral("UserName=Demo Operator"),
                     QStringLiteral("UserName=M\u00FCller \u20AC ") + QString(300, u'y'));
        QFile f(i.Path(QStringLiteral("ZENTROVA.INI")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(EncodeCp1252(text));
    });
    ASSERT_TRUE(t->ok) << t->session.op.Describe().toStdString();
    const QString name = t->session.s.settings.UserName;
    EXPECT_EQ(name.size(), 254);
    EXPECT_TRUE(name.startsWith(QStringLiteral("M\u00FCller \u20AC y")));
    // A key after the long line still reads, so that line did not derail the rest of the parse.
    EXPECT_EQ(t->session.s.settings.NumberOfTunableSpecs, 4);
}

// The demo file saved by other editors: CR alone, a UTF-8 mark, UTF-16. The
// first section is read too (General.KiloVolts), and nothing falls back to
// the defaults without a word.
TEST(InitIniFile, EveryLineEndAndByteOrderMarkIsRead) {
    const struct {
        const char* name;
        QByteArray (*encode)(const QString&);
    } cases[] = {
        {"CR alone",
         [](const QString& t) { return EncodeCp1252(QString(t).replace(u'\n', u'\r')); }},
        {"UTF-8 with its mark", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }},
        {"UTF-16 with its mark",
         [](const QString& t) {
             // FF FE marks UTF-16 little-endian, and each code unit is then written low byte
             // first.
             QByteArray b("\xFF\xFE", 2);
             for (const QChar c : t)
                 b += QByteArray(1, char(c.unicode() & 0xFF)) + char(c.unicode() >> 8);
             return b;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = test::Try(test::Upto::IniFile, [&](test::Install& i) {
            i.Set("General.KiloVolts", QStringLiteral("20"));
            i.Set("General.UserName", QStringLiteral("M\u00FCller"));
            // The edited file is joined with LF and written again through each case's encoder.
            const QString text = i.Lines(QStringLiteral("ZENTROVA.INI")).join(u'\n') + u'\n';
            QFile f(i.Path(QStringLiteral("ZENTROVA.INI")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.encode(text));
        });
        ASSERT_TRUE(t->ok) << t->session.op.Describe().toStdString();
        EXPECT_TRUE(t->session.op.boxes.empty()) << t->session.op.Describe().toStdString();
        const Settings& v = t->session.s.settings;
        EXPECT_FLOAT_EQ(v.KiloVolts, 20);
        EXPECT_EQ(v.UserName, QStringLiteral("M\u00FCller"));
        EXPECT_EQ(v.NumberOfTunableSpecs, 4);
        // The font name must come from the file: the first section is read and nothing falls back
        // to a default without a box.
        EXPECT_EQ(v.LogWindowFontName, QStringLiteral("DejaVu Sans Mono"));
    }
}

}  // namespace
}  // namespace velcarn
