// The definition files loaded by start-up, on a copy of the demo
// installation with one thing changed at a time.
#include "config/loaders.h"

#include <gtest/gtest.h>
#include <QFileInfo>

#include "config/files.h"
#include "config/init_ini.h"
#include "support/install.h"

namespace velcarn {
namespace {

using test::Install;
using test::MotorRows;
using test::Session;

// Each test gets its own copy of the demo installation and its own session; s must be declared
// after session because it is bound to session.s when the fixture is built.
class Loaders : public ::testing::Test {
  protected:
    Install install;
    Session session;
    ConfigSession& s = session.s;

    // Start-up up to the failing step; returns the boxes as "Title: text".
    QStringList Start() {
        // StartUp's result is kept in last so a test can check it after comparing the boxes;
        // joining title and text lets a whole list of boxes be compared with one EXPECT_EQ.
        last = session.StartUp(install);
        QStringList boxes;
        for (const auto& b : session.op.boxes) boxes << b.title + QStringLiteral(": ") + b.text;
        return boxes;
    }
    // Builds the full path the loaders put into their messages, so expected box texts can be
    // matched exactly.
    QString File(const char* name) const { return install.dir + QString::fromLatin1(name); }
    // A stage with four axes, W last.
    void FourAxes(MotorRows& m) {
        // The axis count in the ini is set together with the rows so that the two agree.
        install.SetIni(QStringLiteral("Hardware"), QStringLiteral("NumberOfStageMotors"),
                       QStringLiteral("4"));
        install.WriteLines(QStringLiteral("MOTORS.DAT"), m.Render());
    }
    bool last = false;
};

TEST_F(Loaders, TheDemoInstallationLoadsWithoutABox) {
    EXPECT_EQ(Start(), QStringList());
    ASSERT_TRUE(last);
    EXPECT_EQ(s.motors.MotorName[5], QStringLiteral("X"));
    EXPECT_FLOAT_EQ(s.motors.MotorDefaultPosition[1], 87000);  // 0 -> high limit
    EXPECT_FLOAT_EQ(s.motors.MotorDefaultPosition[7], 10000);  // 0 -> middle of a stage axis
    EXPECT_FLOAT_EQ(s.motors.MotorBacklashTolerance[1], 0.002f);
    EXPECT_EQ(s.crystals.CrystalName[1], QStringLiteral("LIF"));
    EXPECT_EQ(s.elements.ElementSymbol[26], QStringLiteral("Fe"));
    EXPECT_EQ(s.scalers.ScalerCrystals[3][2], QStringLiteral("LDE1"));
    // An unused crystal slot holds a single space, not an empty string.
    EXPECT_EQ(s.scalers.ScalerCrystals[1][2], QStringLiteral(" "));
    EXPECT_FLOAT_EQ(s.scalers.Deadtime[1], 2.8e-6f);
    EXPECT_EQ(s.scalers.DeadtimeSetting[1], 3);
    EXPECT_EQ(s.BeamCurrentUnits, QStringLiteral("nA"));
    EXPECT_EQ(s.BeamCurrentFormat, QStringLiteral("####.000"));
    EXPECT_FLOAT_EQ(s.PHAVoltageLimit, 10);
    EXPECT_EQ(s.CurrentSlitSize[9], 1);
    EXPECT_TRUE(session.Log().startsWith(QStringLiteral("Welcome to velcarn")));
}

// Each case changes one value of a four-axis MOTORS.DAT. It then expects either a clean start-up
// or exactly one InitMotors box naming the file and the changed row.
TEST_F(Loaders, MotorRowsAreCheckedValueByValue) {
    struct Case {
        int row;
        int motor;  // 1-based column
        const char* value;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {3, 2, "17000", "Invalid motor data"},  // placeholder, replaced below
        {7, 8, "0", nullptr},                   // W may have any backlash factor
        {7, 5, "5", "Invalid motor data in "},
        {18, 8, "0.5", nullptr},
        {18, 1, "0.5", "Invalid motor data in "},
        {15, 3, "9", "Invalid DCX motion data in "},
        {9, 1, "0", "Invalid DCX motion data in "},
        {16, 4, "-1", "Invalid joystick data in "},
        {6, 1, "0", "Invalid motor data in "},
        {4, 6, "0", "Invalid motor data in "},
        {19, 6, "31000", "Invalid motor data in "},
        {19, 8, "400", nullptr},  // W is not held to its limits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " motor " << c.motor);
        // A fresh installation and session per case keep one case's change out of the next.
        Install fresh;
        Session run;
        MotorRows m = MotorRows::Make(4, 4);
        // Rows are indexed as written, and the motor column is 1-based, hence the minus one.
        m.rows[c.row][c.motor - 1] = QString::fromLatin1(c.value);
        fresh.SetIni(QStringLiteral("Hardware"), QStringLiteral("NumberOfStageMotors"),
                     QStringLiteral("4"));
        fresh.WriteLines(QStringLiteral("MOTORS.DAT"), m.Render());
        const bool ok = run.StartUp(fresh);
        QString expected;
        // Row 3 always expects the low-versus-high message, whatever its message field says.
        if (c.row == 3)
            expected = QStringLiteral("Low is greater than or equal to high in ");
        else if (c.message)
            expected = QString::fromLatin1(c.message);
        if (expected.isEmpty()) {
            EXPECT_TRUE(ok) << run.op.Describe().toStdString();
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(run.op.boxes.size(), 1u) << run.op.Describe().toStdString();
        EXPECT_EQ(run.op.boxes[0].title, QStringLiteral("InitMotors"));
        // prepend adds a space before the number, so row 7 reads "MOTORS.DAT on line  7" with two
        // spaces after "line".
        EXPECT_EQ(run.op.boxes[0].text, expected + fresh.dir +
                                            QStringLiteral("MOTORS.DAT on line ") +
                                            QString::number(c.row).prepend(u' '));
    }
}

// Each kind of damage to the demo MOTORS.DAT must stop start-up with one critical InitMotors box.
// That box names the kind of read failure and gives a line.
TEST_F(Loaders, DamagedMotorFilesGiveACriticalBoxNamingFileAndLine) {
    const struct {
        const char* what;
        std::function<QStringList(QStringList)> damage;
        const char* fragment;
    } cases[] = {
        {"truncated", [](QStringList l) { return l.mid(0, 10); }, "Input past end of file"},
        {"text for a number",
         [](QStringList l) {
             // QString::replace changes every "10" on that line, not only the first.
             l[3].replace(QStringLiteral("10"), QStringLiteral("ten"));
             return l;
         },
         "Type mismatch"},
        {"huge whole number",
         [](QStringList l) {
             // The first eight characters of the line are overwritten with 99999, right-aligned.
             l[5].replace(0, 8, QStringLiteral("   99999"));
             return l;
         },
         "Overflow"},
        {"empty file", [](QStringList) { return QStringList{QString()}; },
         "Input past end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install fresh;
        Session run;
        fresh.WriteLines(QStringLiteral("MOTORS.DAT"),
                         c.damage(fresh.Lines(QStringLiteral("MOTORS.DAT"))));
        EXPECT_FALSE(run.StartUp(fresh));
        ASSERT_EQ(run.op.boxes.size(), 1u) << run.op.Describe().toStdString();
        EXPECT_EQ(run.op.boxes[0].title, QStringLiteral("InitMotors"));
        EXPECT_EQ(run.op.boxes[0].style, Box::Critical);
        EXPECT_TRUE(run.op.boxes[0].text.contains(QString::fromLatin1(c.fragment)));
        EXPECT_TRUE(run.op.boxes[0].text.contains(QStringLiteral("MOTORS.DAT on line ")));
    }
}

// With MOTORS.DAT gone, the failure is reported by InitData rather than InitMotors, and no later
// loader adds a box.
TEST_F(Loaders, MissingMotorFileEndsStartUpFromInitData) {
    install.Remove(QStringLiteral("MOTORS.DAT"));
    const QStringList boxes = Start();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("InitData: File not found: ")));
}

TEST_F(Loaders, CrystalsFileLimitsAndChecks) {
    QStringList lines = install.Lines(QStringLiteral("CRYSTALS.DAT"));
    lines << QStringLiteral("\"\", 0, -5, \"unused entry\", \"zz\"")
          << QStringLiteral("\"LPET\", 8.75, 0, \"Upper case line\", \"KB\"");
    // The padding entries have a 2d of 1, which the loader would refuse if it read past entry 40.
    while (lines.size() < 45)
        lines << QStringLiteral("\"X%1\", 1, 0, \"bad 2d\", \"ka\"").arg(lines.size());
    // Entries 10 to 40 are valid, those past 40 would fail: they must not be read.
    for (int i = 9; i < 40; ++i)
        lines[i] = QStringLiteral("\"C%1\", 10, 0, \"\", \"ka\"").arg(i + 1);
    install.WriteLines(QStringLiteral("CRYSTALS.DAT"), lines);
    EXPECT_EQ(Start(), QStringList());
    // LPET landing as entry 9 shows the blank entry just before it was accepted as unused.
    EXPECT_EQ(s.crystals.CrystalName[9], QStringLiteral("LPET"));
    EXPECT_EQ(s.crystals.CrystalName[40], QStringLiteral("C40"));
}

TEST_F(Loaders, ElementSymbolsMustAgreeWithoutRegardToCase) {
    // The two symbols differ only in case, and start-up still gives no box.
    install.SetLine(QStringLiteral("ELEMENTS.DAT"), 26,
                    QStringLiteral("26, \"Fe\", \"fE\", \"ka\", \"LIF\", 55.845, 1, 1"));
    EXPECT_EQ(Start(), QStringList());
}

TEST_F(Loaders, ChargesAreWrittenWhenMissingAndChecked) {
    // Start-up must write CHARGES.DAT afresh and then load it like any other file.
    install.Remove(QStringLiteral("CHARGES.DAT"));
    EXPECT_EQ(Start(), QStringList());
    ASSERT_TRUE(QFileInfo::exists(File("CHARGES.DAT")));
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[14], 4);  // SiO2
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[13], 3);  // Al2O3
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[9], -1);  // no oxide
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[8], -2);  // oxygen
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[18], 0);  // noble gas
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[3], 1);   // Li2O
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[25], 2);  // MnO
    EXPECT_FLOAT_EQ(s.elements.ElementCharge[76], 8);  // OsO4
    // The written file is space separated, with the symbol in upper case, one element per line.
    EXPECT_EQ(install.Lines(QStringLiteral("CHARGES.DAT"))[1], QStringLiteral("2 \"HE\" 0"));
}

// Each case rewrites one line of a demo file through test::Try. It expects the single box to be
// the title, a colon and the message, followed by the path and the line with the same double
// space.
TEST(LoaderRecords, ABadRecordNamesItsFileAndLine) {
    const struct {
        const char* file;
        int line;
        const char* text;
        const char* box;
    } cases[] = {
        {"CRYSTALS.DAT", 2, "\"PET\", 1, 0, \"\", \"ka\"",
         "InitCrystals: Invalid crystal data in "},
        {"ELEMENTS.DAT", 26, "26, \"Fe\", \"Co\", \"ka\", \"LIF\", 55.845, 1, 1",
         "InitElements: Invalid element data in "},
        {"ELEMENTS.DAT", 3, "3, \"Li\", \"Li\", \"ka\", \"LDE1\", 6.94, 0, 1",
         "InitElements: Invalid element data in "},
        {"CHARGES.DAT", 5, "5 \"B\" 11", "InitCharges: Invalid charge data in "},
        // A blank crystal would match an unused entry of the crystal table.
        {"ELEMENTS.DAT", 26, "26, \"Fe\", \"Fe\", \"ka\", \"\", 55.845, 1, 1",
         "InitElements: Invalid element data in "},
        {"ELEMENTS.DAT", 26, "26, \"Fe\", \"Fe\", \"ka\", \"  \", 55.845, 1, 1",
         "InitElements: Invalid element data in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString file = QString::fromLatin1(c.file);
        const auto t = test::Try(test::Upto::StartUp, [&](Install& i) {
            i.SetLine(file, c.line, QString::fromLatin1(c.text));
        });
        EXPECT_FALSE(t->ok);
        // For the PET case this is "InitCrystals: Invalid crystal data in <dir>CRYSTALS.DAT on
        // line  2".
        EXPECT_EQ(t->OnlyBox(), QString::fromLatin1(c.box) + t->install.dir + file +
                                    QStringLiteral(" on line ") +
                                    QString::number(c.line).prepend(u' '));
    }
}

TEST_F(Loaders, ScalerRowsAndTheirMessages) {
    // Builds a SCALERS.DAT row as the given values followed by a quoted label.
    const auto row = [](const char* values, const char* label) {
        return QString::fromLatin1(values) + QStringLiteral(", \"") + QString::fromLatin1(label) +
               u'"';
    };
    const struct {
        int line;
        QString text;
        const char* message;  // full text after the path, or nullptr: accepted
        // When false, the message already holds the line and ends in "in ", so only the path
        // follows it.
        bool pathFirst;
    } cases[] = {
        {2, row("\"Xx\", \"\", \"\", \"\", \"\"", "e"),
         "Bad fixed spectrometer element symbol on line  2 in ", false},
        {2, row("\"FE\", \"any\", \"\", \"\", \"\"", "e"), nullptr, false},
        {3, row("\"kx\", \"\", \"\", \"\", \"\"", "l"),
         "Bad fixed element xray symbol on line  3 in ", false},
        {6, row("1, 2, 7, 2, 2", "n"), "Invalid number of crystals on scaler  3 on line  6 in ",
         false},
        {13, row("2, 2, 2, 2, 20", "d"), "Invalid scaler data values in ", true},
        {19, row("200, 200, 11, 200, 200", "p"), "Peaking start size is too small in ", true},
        {19, row("200, 200, 1200, 200, 200", "p"), "Peaking start size is too large in ", true},
        {19, row("5, 200, 200, 200, 200", "p"), nullptr, true},  // the fixed one is not checked
        {20, row("20, 20, 250, 20, 20", "s"),
         "Peaking stop size is greater than or equal to peaking start size in ", true},
        {24, row("1.5, 0, 1.5, 1.5, 1.5", "b"), "Invalid scaler data values in ", true},
        {35, row("0, 0, 0, 11, 0", "t"), "Invalid scaler data values in ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto t = test::Try(test::Upto::StartUp, [&](Install& i) {
            i.SetLine(QStringLiteral("SCALERS.DAT"), c.line, c.text);
        });
        if (!c.message) {
            EXPECT_TRUE(t->ok) << t->session.op.Describe().toStdString();
            continue;
        }
        EXPECT_FALSE(t->ok);
        const QString path = t->install.dir + QStringLiteral("SCALERS.DAT");
        const QString text = c.pathFirst ? QString::fromLatin1(c.message) + path +
                                               QStringLiteral(" on line ") +
                                               QString::number(c.line).prepend(u' ')
                                         : QString::fromLatin1(c.message) + path;
        EXPECT_EQ(t->OnlyBox(), QStringLiteral("InitScalers: ") + text);
    }
}

// The unknown name on row 8 names both SCALERS.DAT and CRYSTALS.DAT. Start-up is also asked to
// end.
TEST_F(Loaders, UnknownScalerCrystalNamesBothFiles) {
    install.SetLine(QStringLiteral("SCALERS.DAT"), 8,
                    QStringLiteral("\"\", \"NOPE\", \"LDE1\", \"LIF\", \"PETH\", \"Crystal 2\""));
    const QStringList boxes = Start();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("InitScalers: Crystal name NOPE, on line  8 in ") +
                            File("SCALERS.DAT") +
                            QStringLiteral(" does not match any crystal from ") +
                            File("CRYSTALS.DAT"));
    EXPECT_TRUE(s.EndRequested);
}

TEST_F(Loaders, ABlankCrystalWithinTheCountOfASpectrometerIsRefused) {
    // Spectrometer 2 has two crystals; its second is blank.
    install.SetLine(QStringLiteral("SCALERS.DAT"), 8,
                    QStringLiteral("\"\", \"\", \"LDE1\", \"LIF\", \"PETH\", \"Crystal 2\""));
    const QStringList boxes = Start();
    ASSERT_EQ(boxes.size(), 1);
    // The two spaces after "name" show the blank entry is held and reported as a single space.
    EXPECT_EQ(boxes[0],
              QStringLiteral("InitScalers: Crystal name  , on line  8 in ") + File("SCALERS.DAT") +
                  QStringLiteral(" does not match any crystal from ") + File("CRYSTALS.DAT"));
    EXPECT_TRUE(s.EndRequested);
}

TEST_F(Loaders, ACrystalFileWithoutCrystalsIsNamedAsTheFileAtFault) {
    // An empty file and a file whose only entry is blank both count as having no crystals.
    for (const QStringList& lines :
         {QStringList(), QStringList{QStringLiteral("\"\", 0, 0, \"\", \"\"")}}) {
        // SCOPED_TRACE shows the lines joined by '|', so an empty list shows as nothing.
        SCOPED_TRACE(lines.join(u'|').toStdString());
        Install empty;
        empty.WriteLines(QStringLiteral("CRYSTALS.DAT"), lines);
        Session trial;
        EXPECT_FALSE(trial.StartUp(empty));
        ASSERT_EQ(trial.op.boxes.size(), 1u) << trial.op.Describe().toStdString();
        EXPECT_EQ(trial.op.boxes[0].title, QStringLiteral("InitCrystals"));
        EXPECT_EQ(trial.op.boxes[0].text, QStringLiteral("No crystals are defined in ") +
                                              empty.dir + QStringLiteral("CRYSTALS.DAT"));
    }
}

// Each case rewrites row 13 of SCALERS.DAT. It checks the settings of all five scalers and the
// first scaler's dead time in seconds.
TEST_F(Loaders, DeadtimeSettingZeroTakesTheRoundedDeadtime) {
    // The microseconds as written are rounded, halves to even: the seconds
    // held in single precision would tip the halves either way.
    const struct {
        const char* row13;
        int settings[5];
        float seconds1;  // the first scaler's dead time as held
    } cases[] = {
        {"2, 2.5, 3.5, 2, 2", {2, 2, 4, 2, 2}, 0.000002f},
        {"4.5, 7.5, 8.5, 9.5, 2.8", {4, 8, 8, 10, 3}, 0.0000045f},
        {"1.5, 5.5, 6.5, 3.5, 10", {2, 6, 6, 4, 10}, 0.0000015f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row13);
        const auto t = test::Try(test::Upto::StartUp, [&](Install& i) {
            i.SetLine(QStringLiteral("SCALERS.DAT"), 13,
                      QString::fromLatin1(c.row13) + QStringLiteral(", \"d\""));
        });
        ASSERT_TRUE(t->ok) << t->session.op.Describe().toStdString();
        const ScalerTable& scalers = t->session.s.scalers;
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(scalers.DeadtimeSetting[i], c.settings[i - 1]) << i;
        EXPECT_FLOAT_EQ(scalers.Deadtime[1], c.seconds1);
    }
}

TEST_F(Loaders, DetectorsFileIsCreatedWhenMissingAndChecked) {
    // The rebuilt file must have 69 lines, each with its quoted label in the last column.
    install.Remove(QStringLiteral("DETECTORS.DAT"));
    EXPECT_EQ(Start(), QStringList());
    const QStringList lines = install.Lines(QStringLiteral("DETECTORS.DAT"));
    ASSERT_EQ(lines.size(), 69);
    EXPECT_EQ(lines[0],
              QStringLiteral(
                  " \"Fixed\"   \"Sp1\"   \"Sp2\"   \"Sp3\"   \"Sp4\"        \"Scaler Labels\""));
    EXPECT_EQ(
        lines[2],
        QStringLiteral(
            "      \"\"      \"\"      \"\"      \"\"      \"\"        \"Slit Size Strings [1]\""));
    EXPECT_EQ(lines[68].right(48),
              QStringLiteral("\"Default Unused Indexes [1 to Number of Unused]\""));
    // Unused slit-size names are held as a single space, like unused crystal names.
    EXPECT_EQ(s.detectors.SlitSize.names[2][12], QStringLiteral(" "));

    const struct {
        int line;
        const char* text;
        const char* message;
    } cases[] = {
        {1, "\" fixed \", \"SP1\", \"Sp2\", \"Sp3\", \"Sp4\", \"l\"", nullptr},
        {1, "\"Other\", \"SP1\", \"Sp2\", \"Sp3\", \"Sp4\", \"l\"", "labels"},
        {2, "0, 3, 0, 0, 0, \"n\"",
         "Detector default index out of range in "},  // default index 1 fine, see row 66
        {2, "0, 13, 0, 0, 0, \"n\"", "Too many slit sizes defined in "},
        {54, "0, 3, 0, 0, 0, \"f\"", "Invalid detector data values in "},
        {66, "-1, 1, 1, 1, 1, \"d\"", "Invalid detector data values in "},
        {66, "7, 1, 1, 1, 1, \"d\"", nullptr},  // no slit sizes: any index of 0 or more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = test::Try(test::Upto::StartUp, [&](Install& i) {
            i.SetLine(QStringLiteral("DETECTORS.DAT"), c.line, QString::fromLatin1(c.text));
            // Only the case with three slit sizes also sets a default index of 4 on row 66, one
            // past those three.
            if (c.line == 2 && QByteArray(c.text).startsWith("0, 3,"))
                i.SetLine(QStringLiteral("DETECTORS.DAT"), 66,
                          QStringLiteral("1, 4, 1, 1, 1, \"d\""));
        });
        if (!c.message) {
            EXPECT_TRUE(t->ok) << t->session.op.Describe().toStdString();
            continue;
        }
        EXPECT_FALSE(t->ok);
        const QString box = t->OnlyBox();
        EXPECT_TRUE(box.startsWith(QStringLiteral("InitDetectors: ")));
        // Only the message fragment is checked, because these messages differ in where the path
        // and line go.
        EXPECT_TRUE(box.contains(QString::fromLatin1(c.message))) << box.toStdString();
    }
}

TEST_F(Loaders, ExchangePositionsOfTunableSpectrometersMustBeInReach) {
    // Row 54 is changed together with row 58, whose 90000 for the first spectrometer is refused.
    // The message ends with the line and has no path after it.
    install.SetLine(QStringLiteral("DETECTORS.DAT"), 54, QStringLiteral("2, 0, 2, 0, 0, \"f\""));
    install.SetLine(QStringLiteral("DETECTORS.DAT"), 58,
                    QStringLiteral("5, 0.0, 90000, 0.0, 0.0, \"p\""));
    const QStringList boxes = Start();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("InitDetectors: Position out of range in ") +
                            File("DETECTORS.DAT") + QStringLiteral(" on line  58"));
}

TEST_F(Loaders, LookupsByScaler) {
    // The lookups run on the session left by a clean demo start-up.
    ASSERT_EQ(Start(), QStringList());
    // The lower-case name with spaces around it is still matched, so lookups ignore case and
    // surrounding spaces.
    s.scalers.ScalerCrystals[2][2] = QStringLiteral("lif");
    EXPECT_EQ(MiscGetCrystalIndex(s, 2, QStringLiteral(" LIF ")),
              2);  // the last of two equal names
    // A name that is not found gives 0 without a box, unlike a bad scaler number below.
    EXPECT_EQ(MiscGetCrystalIndex(s, 3, QStringLiteral("PET")), 0);
    EXPECT_TRUE(session.op.boxes.empty());
    EXPECT_EQ(MiscGetSlitSizeIndex(s, 6, QStringLiteral("x")), 0);
    EXPECT_TRUE(s.ErrorFlag);
    ASSERT_EQ(session.op.boxes.size(), 1u);
    EXPECT_EQ(session.op.boxes[0].title, QStringLiteral("MiscGetSlitSizeIndex"));
    EXPECT_EQ(session.op.boxes[0].text, QStringLiteral("Invalid scaler number"));

    EXPECT_TRUE(MiscMotorInBounds(s, 0, 1e9f));
    // 17000 is accepted and 16999.9 refused, so the low bound of motor 1 is inclusive.
    EXPECT_TRUE(MiscMotorInBounds(s, 1, 17000));
    EXPECT_FALSE(MiscMotorInBounds(s, 1, 16999.9f));
    EXPECT_TRUE(MiscMotorInBounds(s, 8, 0));  // no such motor: warned, answers true
    EXPECT_TRUE(s.ErrorFlag);
    EXPECT_EQ(session.op.boxes.back().text, QStringLiteral("Invalid motor number"));
}

TEST_F(Loaders, CalibrationOffsetsAreReadOnlyWhenConfigured) {
    // Without the ini setting the garbage calibration file is never read, so start-up stays clean.
    install.WriteLines(QStringLiteral("ZENTROVA-KA.CAL"), {QStringLiteral("garbage")});
    EXPECT_EQ(Start(), QStringList());

    Install on;
    Session run;
    on.SetIni(QStringLiteral("Software"), QStringLiteral("UseMultiplePeakCalibrationOffset"),
              QStringLiteral("1"));
    QStringList cal;
    const char* crystals[4][2] = {
        {"LIF", "PET"}, {"TAP", "LDE1"}, {"PET", "LIF"}, {"LIFH", "PETH"}};
    // Eight rows, two per spectrometer. Spectrometer 2's rows carry 9 where the others repeat
    // their own number. The fifth number field is j*10+c, so j=1 with c=1 gives the 11 checked
    // below.
    for (int j = 1; j <= 4; ++j)
        for (int c = 0; c < 2; ++c)
            cal << QStringLiteral("%1, \"%2\", 1, \"a\", \"b\", 1.0, 2.0, 3, %3, %4, 0.5, 0.25")
                       .arg(j)
                       .arg(QString::fromLatin1(crystals[j - 1][c]))
                       .arg(j == 2 ? 9 : j)
                       .arg(j * 10 + c);
    on.WriteLines(QStringLiteral("ZENTROVA-KB.CAL"), cal);
    ASSERT_TRUE(run.StartUp(on)) << run.op.Describe().toStdString();
    EXPECT_FLOAT_EQ(run.s.offsets.coefficient1[1][1][2], 11);
    // The second crystal of spectrometer 4 takes the last field of its row, 0.25.
    EXPECT_FLOAT_EQ(run.s.offsets.coefficient3[1][4][1], 0.25f);
    EXPECT_FLOAT_EQ(run.s.offsets.coefficient1[1][2][1], 0);  // second spectrometer number differs

    Install damaged;
    Session run2;
    damaged.SetIni(QStringLiteral("Software"), QStringLiteral("UseMultiplePeakCalibrationOffset"),
                   QStringLiteral("1"));
    // A row that stops after three items fails the read, and the box takes its title from the
    // calibration reader rather than a loader.
    damaged.WriteLines(QStringLiteral("ZENTROVA-KA.CAL"), {QStringLiteral("1, \"LIF\", 6")});
    EXPECT_FALSE(run2.StartUp(damaged));
    ASSERT_EQ(run2.op.boxes.size(), 1u);
    EXPECT_EQ(run2.op.boxes[0].title, QStringLiteral("WaveCalibrateReadWrite2"));
    EXPECT_EQ(run2.op.boxes[0].style, Box::Critical);
}

}  // namespace
}  // namespace velcarn
