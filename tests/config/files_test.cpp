/*
 * Tests the file and path stage of start-up: InitFiles filling a UserData folder on first run,
 * making a relative program directory absolute, finding suite files whatever their case,
 * InitCheckFiles naming a missing file, InitGetINIData reading one key, and InitData checking
 * stage positions and choosing start values from the interface. Each test builds its own Install,
 * whose dir ends in a slash, and one or more Sessions. Files runs only the file stage and StartUp
 * the whole start-up. The message boxes raised are collected in session.op.boxes with title, text
 * and style, and the tests assert on those boxes and on session.s.
 */
#include "config/files.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include "config/init_ini.h"
#include "support/install.h"

namespace velcarn {
namespace {

using test::Install;
using test::Session;

// The first session copies MODAL.DAT and SAMPLE.DAT into a new UserData folder. A later session
// that finds the folder present copies nothing, even when a file inside it has gone.
TEST(InitFiles, FirstRunMakesTheUserDataFolderOnce) {
    Install install;
    Session first;
    ASSERT_TRUE(first.Files(install)) << first.op.Describe().toStdString();
    const QString userData = install.dir + QStringLiteral("UserData/");
    EXPECT_TRUE(QFileInfo::exists(userData + QStringLiteral("MODAL.DAT")));
    EXPECT_TRUE(QFileInfo::exists(userData + QStringLiteral("SAMPLE.DAT")));
    // Absent here because the optional file is not in the demo install, so its copy is skipped
    // rather than failing the run.
    EXPECT_FALSE(QFileInfo::exists(userData + QStringLiteral("JEOLOX.MDB")));  // optional, absent
    EXPECT_EQ(first.s.paths.ProgramPath, install.dir);
    EXPECT_EQ(first.s.paths.ProgramName, QStringLiteral("Velcarn"));
    EXPECT_EQ(first.s.paths.MainIniPath, install.dir + QStringLiteral("ZENTROVA.INI"));
    EXPECT_EQ(first.s.paths.LineCalibrationFiles[5],
              install.dir + QStringLiteral("ZENTROVA-MB.CAL"));
    // InitFiles leaves the current directory at the program folder; both sides are canonicalised
    // so different spellings of the same folder compare equal.
    EXPECT_EQ(QDir::currentPath() + u'/', QDir(install.dir).canonicalPath() + u'/');

    // Deleting one copied file shows that the copy is tied to making the folder, not to each file
    // being missing.
    QFile::remove(userData + QStringLiteral("MODAL.DAT"));
    Session second;
    ASSERT_TRUE(second.Files(install));
    EXPECT_FALSE(QFileInfo::exists(userData + QStringLiteral("MODAL.DAT")));
}

// Runs from the parent folder and passes only the folder's bare name with a trailing slash;
// ProgramPath must still come out equal to the absolute install.dir.
TEST(InitFiles, ARelativeProgramDirectoryIsMadeAbsoluteFirst) {
    Install install;
    const QString before = QDir::currentPath();
    const QDir dir(install.dir);
    QDir parent = dir;
    ASSERT_TRUE(parent.cdUp());
    ASSERT_TRUE(QDir::setCurrent(parent.path()));
    Session session;
    // The executable path points elsewhere, so the expected ProgramPath can only come from the
    // relative directory argument.
    const bool ok =
        InitFiles(session.s, QStringLiteral("/opt/velcarn/velcarn"), dir.dirName() + u'/');
    // The working directory is restored before any ASSERT can return, so a failure here does not
    // leave later tests in the parent folder.
    QDir::setCurrent(before);
    ASSERT_TRUE(ok) << session.op.Describe().toStdString();
    EXPECT_EQ(session.s.paths.ProgramPath, install.dir);
    EXPECT_EQ(session.s.paths.MainIniPath, install.dir + QStringLiteral("ZENTROVA.INI"));
    EXPECT_TRUE(QFileInfo::exists(install.dir + QStringLiteral("UserData/MODAL.DAT")));
}

// Without DHZ.DAT the first run fails with one critical box naming the full missing path. The
// second session starts cleanly with no box, because the UserData folder already exists after the
// first attempt.
TEST(InitFiles, AMissingExampleFileFailsTheFirstRunOnly) {
    Install install;
    install.Remove(QStringLiteral("DHZ.DAT"));
    Session first;
    EXPECT_FALSE(first.Files(install));
    ASSERT_EQ(first.op.boxes.size(), 1u);
    EXPECT_EQ(first.op.boxes[0].title, QStringLiteral("InitFiles"));
    EXPECT_EQ(first.op.boxes[0].style, Box::Critical);
    EXPECT_EQ(first.op.boxes[0].text,
              QStringLiteral("File not found: ") + install.dir + QStringLiteral("DHZ.DAT"));
    Session second;
    EXPECT_TRUE(second.Files(install));
    EXPECT_TRUE(second.op.boxes.empty());
}

// Renames suite files to lower and mixed case and makes a lowercase userdata folder. StartUp must
// still succeed.
TEST(InitFiles, SuiteFilesAreFoundWhateverTheirCase) {
    Install install;
    QFile::rename(install.Path(QStringLiteral("ZENTROVA.INI")),
                  install.Path(QStringLiteral("zentrova.ini")));
    QFile::rename(install.Path(QStringLiteral("MOTORS.DAT")),
                  install.Path(QStringLiteral("Motors.Dat")));
    QFile::rename(install.Path(QStringLiteral("EMPPHA.DAT")),
                  install.Path(QStringLiteral("empPHA.dat")));
    QDir().mkdir(install.Path(QStringLiteral("userdata")));
    Session run;
    ASSERT_TRUE(run.StartUp(install)) << run.op.Describe().toStdString();
    // The stored path keeps the spelling found on disk, not the spelling the code looks for.
    EXPECT_EQ(run.s.paths.MotorsFile, install.dir + QStringLiteral("Motors.Dat"));
    EXPECT_EQ(run.s.settings.UserDataDirectory, install.dir + QStringLiteral("userdata"));
    // The existing lowercase folder is used, so no second UserData folder is made beside it.
    EXPECT_FALSE(QFileInfo::exists(install.Path(QStringLiteral("UserData"))));
}

// A missing suite file makes StartUp fail with one InitCheckFiles box quoting the full path. It
// also sets EndRequested, so start-up goes no further.
TEST(InitCheckFiles, NamesTheFirstMissingFile) {
    Install install;
    install.Remove(QStringLiteral("EMPPHA.DAT"));
    Session run;
    EXPECT_FALSE(run.StartUp(install));
    ASSERT_EQ(run.op.boxes.size(), 1u);
    EXPECT_EQ(run.op.boxes[0].title, QStringLiteral("InitCheckFiles"));
    EXPECT_EQ(run.op.boxes[0].text, QStringLiteral("The ") + install.dir +
                                        QStringLiteral("EMPPHA.DAT file was not found"));
    EXPECT_TRUE(run.s.EndRequested);
}

// A present key returns its file value ("200"). An absent key returns the given default ("1"). A
// file that cannot be opened returns false, empties value and raises one box naming the file.
TEST(InitGetINIData, ReadsAKeyOrWarnsAboutAMissingFile) {
    Install install;
    Session run;
    QString value;
    ASSERT_TRUE(InitGetINIData(run.s, install.Path(QStringLiteral("ZENTROVAHLP.INI")),
                               QStringLiteral("velcarn"), QStringLiteral("FORMCOND"),
                               QStringLiteral("1"), value));
    EXPECT_EQ(value, QStringLiteral("200"));
    ASSERT_TRUE(InitGetINIData(run.s, install.Path(QStringLiteral("ZENTROVAHLP.INI")),
                               QStringLiteral("velcarn"), QStringLiteral("FormNone"),
                               QStringLiteral("1"), value));
    EXPECT_EQ(value, QStringLiteral("1"));
    EXPECT_FALSE(InitGetINIData(run.s, install.Path(QStringLiteral("none.ini")),
                                QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                value));
    EXPECT_TRUE(value.isEmpty());
    ASSERT_EQ(run.op.boxes.size(), 1u);
    EXPECT_EQ(run.op.boxes[0].text,
              QStringLiteral("Unable to open file ") + install.Path(QStringLiteral("none.ini")));
}

// Each row sets the stage-present flag and one cup position. A non-null message means StartUp must
// fail with that InitData box followed by the main ini path.
TEST(InitData, CupStagePositionsAreJudgedAgainstTheStageLimits) {
    const struct {
        const char* key;
        const char* value;
        bool present;
        const char* message;
    } cases[] = {
        {"VelcarnStagePositionsY", "31000", true, "Velcarn Cup Y Stage Position out of range in "},
        {"VelcarnStagePositionsX", "-40001", true, "Velcarn Cup X Stage Position out of range in "},
        {"VelcarnStagePositionsX", "-40001", false, nullptr},
        {"VelcarnStagePositionsW", "500", true, nullptr},  // the demo stage has no W axis
    };
    // A fresh Install and Session per row keeps one row's edited ini from leaking into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Install install;
        install.SetIni(QStringLiteral("Velcarn"), QStringLiteral("VelcarnStagePresent"),
                       c.present ? QStringLiteral("1") : QStringLiteral("0"));
        install.SetIni(QStringLiteral("Velcarn"), QString::fromLatin1(c.key),
                       QString::fromLatin1(c.value));
        Session run;
        const bool ok = run.StartUp(install);
        // Rows without a message must start up. The X value of -40001 is refused only when the
        // stage is present, and a W position is not judged at all.
        if (!c.message) {
            EXPECT_TRUE(ok) << run.op.Describe().toStdString();
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(run.op.boxes.size(), 1u);
        EXPECT_EQ(run.op.boxes[0].title, QStringLiteral("InitData"));
        EXPECT_EQ(run.op.boxes[0].text,
                  QString::fromLatin1(c.message) + install.dir + QStringLiteral("ZENTROVA.INI"));
    }
}

// Each row gives interface type, counter-timer type, counts-to-current factor and PHA hardware
// type, and the units, display format and PHA voltage limit they must produce. For example,
// interface 1 with counter-timer 1 and factor 1 gives cps and ######.0, while factor 100 gives nA
// and ####.000. The limit is 10 except 5 for interface 6 and 20 for interface 0 with PHA type 1.
TEST(InitData, StartValuesFollowTheInterface) {
    const struct {
        const char* interface;
        const char* counterTimer;
        const char* factor;
        const char* phaType;
        const char* units;
        const char* format;
        float voltage;
    } cases[] = {
        {"1", "1", "1", "0", "cps", "######.0", 10}, {"1", "0", "100", "0", "nA", "####.000", 10},
        {"0", "-1", "1", "0", "nA", "####.000", 10}, {"5", "-1", "1", "1", "nA", "####.000", 10},
        {"6", "-1", "1", "0", "nA", "####.000", 5},  {"0", "-1", "1", "1", "nA", "####.000", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interface << " " << c.factor);
        Install install;
        install.SetIni(QStringLiteral("Hardware"), QStringLiteral("InterfaceType"),
                       QString::fromLatin1(c.interface));
        install.SetIni(QStringLiteral("Hardware"), QStringLiteral("CounterTimerType"),
                       QString::fromLatin1(c.counterTimer));
        install.SetIni(QStringLiteral("Velcarn"), QStringLiteral("VelcarnCountsToCurrentFactor"),
                       QString::fromLatin1(c.factor));
        install.SetIni(QStringLiteral("PHA"), QStringLiteral("PHAHardwareType"),
                       QString::fromLatin1(c.phaType));
        // One board and 8 channels are set in every row so the PHA board keys, which are checked
        // for interface 1, pass their range checks.
        install.SetIni(QStringLiteral("PHA"), QStringLiteral("PHAHardwareNumberofBoards"),
                       QStringLiteral("1"));
        install.SetIni(QStringLiteral("PHA"), QStringLiteral("PHAHardwareNumberofChannels"),
                       QStringLiteral("8"));
        Session run;
        ASSERT_TRUE(run.StartUp(install)) << run.op.Describe().toStdString();
        EXPECT_EQ(run.s.BeamCurrentUnits, QString::fromLatin1(c.units));
        EXPECT_EQ(run.s.BeamCurrentFormat, QString::fromLatin1(c.format));
        EXPECT_FLOAT_EQ(run.s.PHAVoltageLimit, c.voltage);
    }
}

// With DebugMode on and an old velcarn.OUT present, start-up opens the disk log and first writes
// the motor, scaler and detector tables, then the welcome line.
TEST(InitData, DebugModeOpensTheDiskLogAndListsTheTables) {
    Install install;
    install.SetIni(QStringLiteral("General"), QStringLiteral("DebugMode"), QStringLiteral("1"));
    QFile old(install.Path(QStringLiteral("velcarn.OUT")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\r\n");
    old.close();
    Session run;
    ASSERT_TRUE(run.StartUp(install));
    EXPECT_TRUE(run.s.DiskLogOpen);
    const QString log = run.Log();
    EXPECT_TRUE(log.startsWith(QStringLiteral("\r\n\r\nMotors Configuration Information:\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Scalers Configuration Information:")));
    EXPECT_TRUE(log.contains(QStringLiteral("Detectors Configuration Information:")));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n\r\nWelcome to velcarn")));
    // The log is closed before the file is reopened, so the comparison sees all the written text.
    // Equality with the window text also proves the old content was replaced, not appended to.
    run.s.diskLog.close();
    QFile disk(install.Path(QStringLiteral("velcarn.OUT")));
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(disk.readAll()),
              log);  // replaced, and the same text as the window
}

}  // namespace
}  // namespace velcarn
