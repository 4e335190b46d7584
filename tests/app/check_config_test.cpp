// The headless check, run as operators run it: the real program on a copy of
// the demo installation.
#include <gtest/gtest.h>
#include <QProcess>
#include <functional>
#include <vector>

#include <unistd.h>

#include "support/install.h"
#include "support/program_run.h"
#include "support/sandbox.h"

namespace velcarn {
namespace {

using CheckRun = test::ProgramRun;

// Every key of ZENTROVA.INI in the order it is read, section by section,
// as the configuration tables list them; the keys 1STDPOS to 99STDPOS of
// [Standards] follow StageBitMapYmax.
const struct {
    // Section name, used as the prefix in "Section.Key" on the printed lines.
    const char* section;
    // Keys in the order the program lists them, which the test compares one for one.
    std::vector<const char*> keys;
} kIniKeys[] = {
    {"General", {"KiloVolts",         "Takeoff",
                 "BeamCurrent",       "BeamSize",
                 "Magnification",     "OxideOrElemental",
                 "PeakCenterMethod",  "DebugMode",
                 "UserName",          "Title",
                 "Description",       "FileViewer",
                 "CustomLabel1",      "CustomLabel2",
                 "CustomLabel3",      "CustomText1",
                 "CustomText2",       "CustomText3",
                 "SMTPServerAddress", "SMTPAddressFrom",
                 "SMTPAddressTo",     "UseWavFileAfterAutomationString"}},
    {"Software",
     {"LogWindowFontName",
      "LogWindowFontSize",
      "LogWindowFontBold",
      "AcquirePositionFontSize",
      "AcquireCountFontSize",
      "LogWindowInterval",
      "RealTimeInterval",
      "AutomateConfirmDelay",
      "EnterPositionsRelative",
      "UpdatePeakWaveScanPositions",
      "MaxMenuFileArray",
      "ExtendedFormat",
      "MACTypeFlag",
      "PositionImportExportFileType",
      "DeadtimeCorrectionType",
      "AutoFocusStyle",
      "AutoFocusInterval",
      "BiasChangeDelay",
      "UseEmpiricalPHADefaults",
      "KilovoltChangeDelay",
      "BeamCurrentChangeDelay",
      "BeamSizeChangeDelay",
      "LogWindowBufferSize",
      "CommandPacingInterval",
      "PeakOnAssignedStandards",
      "PrintAnalyzedAndSpecifiedOnSameLine",
      "NoMotorPositionLimitsChecking",
      "UserDataDirectory",
      "ExtendedMenu",
      "AutoAnalyze",
      "StatusAlwaysOnTop",
      "VelcarnAlwaysOnTop",
      "ColumnConditionChangeDelay",
      "SurferOutputVersionNumber",
      "SelPrintStartDoc",
      "UseMultiplePeakCalibrationOffset"}},
    {"Hardware",
     {"InterfaceType",
      "NumberOfFixedSpecs",
      "NumberOfTunableSpecs",
      "NumberOfStageMotors",
      "JoyStickPresent",
      "JoyStickType",
      "JoyStickXDeadBand",
      "JoyStickYDeadBand",
      "JoyStickZDeadBand",
      "JoyStickXPolarity",
      "JoyStickYPolarity",
      "JoyStickZPolarity",
      "JoyStickXBufferSize",
      "JoyStickYBufferSize",
      "JoyStickZBufferSize",
      "RotationMotorIndexNumber",
      "RotationMotorDirectionType",
      "SpecBacklashFlag",
      "StageBacklashFlag",
      "SpecBacklashType",
      "StageBacklashType",
      "FilamentStandbyPresent",
      "FilamentStandbyType",
      "EDSInterfacePresent",
      "EDSInterfaceType",
      "EDSThinWindowPresent",
      "EDS_IPAddress",
      "EDS_ServicePort",
      "WDS_IPAddress",
      "WDS_ServicePort",
      "Rlogin_IPAddress",
      "Rlogin_Login",
      "Rlogin_Password",
      "OperatingVoltagePresent",
      "OperatingVoltageType",
      "OperatingVoltageTolerance",
      "BeamCurrentPresent",
      "BeamCurrentType",
      "BeamCurrentTolerance",
      "BeamSizePresent",
      "BeamSizeType",
      "MagnificationPresent",
      "MagnificationType",
      "AutoFocusPresent",
      "AutoFocusType",
      "ROMPeakingPresent",
      "ROMPeakingType",
      "CounterTimerType",
      "CounterTimerDeviceName",
      "CounterTimerbeamChannel",
      "ReadOnlySpecPositions",
      "ReadOnlyStagePositions",
      "WriteOnlyPHAHardware",
      "StageMotorsAlwaysOn",
      "SX50InterfaceBoardType",
      "SX50SEMDeviceName",
      "SX50WDSDeviceName",
      "SX50PreAcquireString",
      "SX50PostAcquireString",
      "SX50nPacing",
      "SX50UseTripleRedundancyMotor",
      "SX50UseTripleRedundancyCounter",
      "SX50UseDriverLocking",
      "ColumnConditionPresent",
      "ColumnConditionType",
      "ColumnConditionMethod",
      "ColumnConditionString",
      "ScanRotationPresent",
      "ScanRotation",
      "DetectorSlitSizePresent",
      "DetectorSlitSizeType",
      "DetectorSlitPositionPresent",
      "DetectorSlitPositionType",
      "DetectorModePresent",
      "DetectorModeType",
      "EdaxStagePresent",
      "EdaxStageType",
      "TiltRotationPresent",
      "TiltRotationType",
      "MoveAllStageMotorsHardwarePresent",
      "Jeol8900PreAcquireString",
      "Jeol8900PostAcquireString"}},
    {"Image",
     {"ImageInterfacePresent",
      "ImageInterfaceType",
      "ImageInterfaceNameChan1",
      "ImageInterfaceNameChan2",
      "ImageInterfacePolarityChan1",
      "ImageInterfacePolarityChan2",
      "ImageInterfaceImageIxIy",
      "ImageInterfaceCalKeV",
      "ImageInterfaceCalMag",
      "ImageInterfaceCalXMicrons",
      "ImageInterfaceCalYMicrons",
      "ImageInterfaceADRange",
      "ImageInterfaceBaseAddress",
      "ImageInterfaceProgrammableGain1",
      "ImageInterfaceProgrammableGain2",
      "ImageInterfaceControlLogic",
      "ImageInterfaceBeamXPolarity",
      "ImageInterfaceBeamYPolarity",
      "ImageInterfaceStageXPolarity",
      "ImageInterfaceStageYPolarity"}},
    {"Velcarn",
     {"VelcarnCupPresent", "VelcarnCupType", "VelcarnCountTime", "VelcarnWaitInTime",
      "VelcarnWaitOutTime", "DefaultBlankBeamFlag", "AbsorbedCurrentPresent", "AbsorbedCurrentType",
      "MinimumVelcarnCounts", "VelcarnCountsToCurrentFactor", "VelcarnBeamCurrentSafeThreshold",
      "VelcarnStagePresent", "VelcarnStagePositionsX", "VelcarnStagePositionsY",
      "VelcarnStagePositionsZ", "VelcarnStagePositionsW", "VelcarnStagePositionsT",
      "VelcarnStagePositionsR", "StabilityDriftLimit"}},
    {"Counting",
     {"OnPeakCountTime", "OffPeakCountTime", "PeakingCountTime", "WavescanCountTime",
      "QuickscanCountTime"}},
    {"PHA",
     {"PHAHardwarePresent",
      "PHAHardwareType",
      "PHAHardwareDeviceName",
      "PHAHardwareNumberofBoards",
      "PHAHardwareNumberofChannels",
      "PHAGainBiasPresent",
      "PHAGainBiasType",
      "PHAGainBiasDeviceName",
      "PHAGainBiasNumberofBoards",
      "PHAGainBiasNumberofChannels",
      "PHAInteDiffPresent",
      "PHAInteDiffType",
      "PHAInteDiffDeviceName",
      "PHAInteDiffNumberofBoards",
      "PHAInteDiffNumberofChannels",
      "PHADeadtimePresent",
      "PHADeadtimeType",
      "PHADeadtimeDeviceName",
      "PHADeadtimeNumberofBoards",
      "PHADeadtimeNumberofChannels",
      "PHACountTime",
      "PHAIntervals"}},
    {"Plot", {"MinimumKLMDisplay", "GraphType"}},
    {"Standards",
     {"IncrementXForAdditionalPoints", "IncrementYForReStandardizations", "StandardPointsToAcquire",
      "StageBitMapCount", "StageBitMapFile", "StageBitMapXmin", "StageBitMapXmax",
      "StageBitMapYmin", "StageBitMapYmax"}},
    {"Serial", {"Port", "HandShaking", "Baud", "Parity", "DataBits", "StopBits", "Device"}},
};

// The program as the test's user runs it, or (given a copy that an ordinary
// user can reach, see support/sandbox.h) as an ordinary user.
CheckRun Run(const QStringList& arguments,
             const test::ProgramForOrdinaryUser* ordinaryUser = nullptr) {
    // Copies the test's environment and forces Qt's offscreen platform, so the program runs with
    // no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Run by root, the program drops to nobody, who is refused what root is not.
    std::function<void()> dropPrivileges;
    // Only root can switch user. Otherwise the copy simply runs as the test's own user.
    if (ordinaryUser && ::geteuid() == 0)
        dropPrivileges = [] {
            // setgid comes before setuid, because once the user is no longer root the group can no
            // longer be changed. If either call fails, the process exits with 99 rather than going
            // on with root's rights.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        };
    // Either the copy an ordinary user can reach or the built program.
    return test::RunProgram(ordinaryUser ? ordinaryUser->Path() : QStringLiteral(VELCARN_BINARY),
                            arguments, env, dropPrivileges);
}

// Runs "--check-config <dir>" and returns its exit code, standard output and standard error.
CheckRun CheckConfig(const QString& dir,
                     const test::ProgramForOrdinaryUser* ordinaryUser = nullptr) {
    return Run({QStringLiteral("--check-config"), dir}, ordinaryUser);
}

// Starts the program on the installation with "--self-test". Only standard error is filtered.
CheckRun SelfTest(const QString& dir, const test::ProgramForOrdinaryUser* ordinaryUser = nullptr) {
    CheckRun run =
        Run({QStringLiteral("--program-dir"), dir, QStringLiteral("--self-test")}, ordinaryUser);
    // Qt's own notes on the terminal are not the program's boxes.
    QStringList boxes;
    // Blank lines are dropped, and lines starting with the two Qt prefixes are left out.
    for (const QString& line : run.err.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("QStandardPaths:")) &&
            !line.startsWith(QStringLiteral("This plugin does not support")))
            boxes << line;
    // With nothing left, this gives an empty QString, so it compares equal to QString(). Otherwise
    // each line ends in '\n', matching expectations written with a trailing newline.
    run.err = boxes.isEmpty() ? QString() : boxes.join(u'\n') + u'\n';
    return run;
}

// The listing starts with the welcome text and then gives every setting as "Section.Key = value"
// in the table's order. A 1 in the file for SX50UseTripleRedundancyCounter is shown as -1.
TEST(CheckConfig, TheDemoInstallationPassesAndEverySettingIsListed) {
    test::Install install;
    install.Set("Hardware.SX50UseTripleRedundancyCounter", QStringLiteral("1"));
    const CheckRun run = CheckConfig(install.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Welcome to velcarn")));
    QStringList settings;
    // Only setting lines contain " = ". The name is the text before the first " = ".
    for (const QString& line : run.out.split(u'\n'))
        if (line.contains(QStringLiteral(" = ")))
            settings << line.section(QStringLiteral(" = "), 0, 0);
    QStringList expected;
    for (const auto& section : kIniKeys) {
        for (const char* key : section.keys)
            expected << QString::fromLatin1(section.section) + u'.' + QString::fromLatin1(key);
        // The 99 numbered keys come right after the keys listed for [Standards], before [Serial].
        if (qstrcmp(section.section, "Standards") == 0)
            for (int i = 1; i <= 99; ++i) expected << QStringLiteral("Standards.%1STDPOS").arg(i);
    }
    // Comparing joined strings makes gtest print both whole lists on failure, so a missing or
    // misplaced key shows in place.
    EXPECT_EQ(settings.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // The demo installation's own values. A false flag is printed as 0 and a true one as -1.
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nGeneral.KiloVolts = 15\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nSoftware.LogWindowFontBold = 0\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nHardware.OperatingVoltageTolerance = 0.002\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nVelcarn.DefaultBlankBeamFlag = -1\n")));
    EXPECT_TRUE(
        run.out.contains(QStringLiteral("\nHardware.SX50UseTripleRedundancyCounter = -1\n")));
}

// A value out of range is only reported: the box text goes to standard error, the exit code stays
// 0 and KiloVolts is listed as 15. A missing XFLUR.DAT ends the load with exit code 1.
TEST(CheckConfig, BoxesGoToStandardErrorAndAnEndExitsWithOne) {
    test::Install reset;
    reset.SetIni(QStringLiteral("General"), QStringLiteral("KiloVolts"), QStringLiteral("500"));
    CheckRun run = CheckConfig(reset.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, QStringLiteral("InitINI: Default kilovolts out of range in ") + reset.dir +
                           QStringLiteral("ZENTROVA.INI\n"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nGeneral.KiloVolts = 15\n")));

    test::Install end;
    end.Remove(QStringLiteral("XFLUR.DAT"));
    run = CheckConfig(end.dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, QStringLiteral("InitCheckFiles: The ") + end.dir +
                           QStringLiteral("XFLUR.DAT file was not found\n"));
    // The settings listed after a failure are said to be partial, first.
    const qsizetype note = run.out.indexOf(QStringLiteral("The installation did not load"));
    EXPECT_GE(note, 0) << run.out.toStdString();
    // The note must come before the first setting line, so a reader sees it before any value.
    EXPECT_LT(note, run.out.indexOf(QStringLiteral("General.KiloVolts = ")));
    // The out-of-range case loads fully, so the note appears only when loading fails.
    EXPECT_FALSE(CheckConfig(reset.dir).out.contains(QStringLiteral("did not load")));
}

// The 500 kV box goes to standard error and the run goes on with exit code 0, opening and closing
// the demonstration interface in between.
TEST(SelfTest, PrintsItsBoxesAndLogAndGoesOnAsTheDefaultButtonWould) {
    test::Install reset;
    reset.SetIni(QStringLiteral("General"), QStringLiteral("KiloVolts"), QStringLiteral("500"));
    const CheckRun run = SelfTest(reset.dir);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("InitINI: Default kilovolts out of range in ") + reset.dir +
                           QStringLiteral("ZENTROVA.INI\n"));
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Welcome to velcarn")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Demonstration Interface Initialized\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Demonstration Interface Closed\n")));
}

// Every start-up failure that needs no instrument is found by the check,
// which then says what the start-up says.
TEST(SelfTest, TheCheckFailsWhereStartUpFails) {
    const struct {
        // Label for SCOPED_TRACE and for the list of skipped cases.
        const char* what;
        // Alters the fresh installation before both runs. An empty lambda keeps the demo files as
        // they are.
        std::function<void(test::Install&)> prepare;
        // True: the installation is made read-only and both runs use the ordinary-user copy.
        bool ordinaryUser;
        const char* box;        // the start of the line both print
        bool configToo = true;  // false: only the self-test starts the interface
    } cases[] = {
        {"a damaged PROCESS.DAT",
         [](test::Install& i) { i.WriteLines(QStringLiteral("PROCESS.DAT"), {"1 2 x"}); }, false,
         "RealtimeProcessFlagsSet: Type mismatch"},
        {"an interface that cannot start",
         [](test::Install& i) { i.Set("Hardware.InterfaceType", QStringLiteral("5")); }, false,
         "SX100InitInterface: The SX100 interface does not support FIXED spectrometers", false},
        {"a read-only folder without PROCESS.DAT", [](test::Install&) {}, true,
         "RealtimeProcessFlagsSet: Unable to create file"},
        {"a read-only PROCESS.DAT",
         [](test::Install& i) {
             // A well-formed file, so the only cause of failure left is that it cannot be opened
             // for writing.
             i.WriteLines(QStringLiteral("PROCESS.DAT"), {"0 0 0 0 0 0 0 0 0 0 0 0"});
         },
         true, "RealtimeProcessFlagsSet: Unable to open file"},
    };
    // Prepared once for all cases. If Ok() is false, the ordinary-user cases are skipped.
    const test::ProgramForOrdinaryUser program(QStringLiteral(VELCARN_BINARY));
    QStringList skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipped cases are collected so the others still run, and they are reported together at
        // the end.
        if (c.ordinaryUser && !program.Ok()) {
            skipped << QString::fromLatin1(c.what);
            continue;
        }
        const test::ProgramForOrdinaryUser* user = c.ordinaryUser ? &program : nullptr;
        test::Install install;
        c.prepare(install);
        (void)CheckConfig(install.dir);  // the first run makes UserData and its files
        if (c.ordinaryUser) {
            // Readable by all, writable by no one but root.
            ASSERT_EQ(
                QProcess::execute(QStringLiteral("chmod"),
                                  {QStringLiteral("-R"), QStringLiteral("go=rX,u-w"), install.dir}),
                0);
            // For root, owner write is given back, so only the program dropped to nobody is
            // refused writing.
            if (::geteuid() == 0)
                QProcess::execute(QStringLiteral("chmod"),
                                  {QStringLiteral("-R"), QStringLiteral("u+w"), install.dir});
        }
        // Both runs use the same prepared, possibly read-only, installation.
        const CheckRun check = CheckConfig(install.dir, user);
        const CheckRun self = SelfTest(install.dir, user);
        // Owner write is restored straight after both runs, before any expectation is checked.
        QProcess::execute(QStringLiteral("chmod"),
                          {QStringLiteral("-R"), QStringLiteral("u+w"), install.dir});
        // Expects exit code 1 when the check also finds the failure, and 0 otherwise.
        EXPECT_EQ(check.code, c.configToo ? 1 : 0) << check.err.toStdString();
        EXPECT_EQ(self.code, 1) << self.err.toStdString();
        // The box is in the check's output exactly when configToo is true.
        EXPECT_EQ(check.err.contains(QString::fromLatin1(c.box)), c.configToo)
            << check.err.toStdString();
        // The self-test always prints the box, whatever configToo says.
        EXPECT_TRUE(self.err.contains(QString::fromLatin1(c.box))) << self.err.toStdString();
    }
    // Called after the loop, so the cases that did run are still checked, and the test is marked
    // skipped with the reason from Why().
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not run as an ordinary user (" << program.Why().toStdString()
                     << "): " << skipped.join(QStringLiteral("; ")).toStdString();
}

}  // namespace
}  // namespace velcarn
