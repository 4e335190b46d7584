// The headless check, run as operators run it: the real program on a copy of
// the demo installation.
#include <gtest/gtest.h>
#include <QProcess>
#include <vector>

#include "support/install.h"

namespace velcarn {
namespace {

struct CheckRun {
    int code = -1;
    QString out, err;
};

// Every key of ZENTROVA.INI in the order it is read, section by section,
// as the configuration tables list them; the keys 1STDPOS to 99STDPOS of
// [Standards] follow StageBitMapYmax.
const struct {
    const char* section;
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
      "VelcarnStagePositionsR"}},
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
    {"Serial", {"Port", "HandShaking", "Baud", "Parity", "DataBits", "StopBits"}},
};

CheckRun CheckConfig(const QString& dir) {
    QProcess p;
    p.start(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--check-config"), dir});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(CheckConfig, TheDemoInstallationPassesAndEverySettingIsListed) {
    test::Install install;
    install.Set("Hardware.SX50UseTripleRedundancyCounter", QStringLiteral("1"));
    const CheckRun run = CheckConfig(install.dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Welcome to velcarn")));
    QStringList settings;
    for (const QString& line : run.out.split(u'\n'))
        if (line.contains(QStringLiteral(" = ")))
            settings << line.section(QStringLiteral(" = "), 0, 0);
    QStringList expected;
    for (const auto& section : kIniKeys) {
        for (const char* key : section.keys)
            expected << QString::fromLatin1(section.section) + u'.' + QString::fromLatin1(key);
        if (qstrcmp(section.section, "Standards") == 0)
            for (int i = 1; i <= 99; ++i) expected << QStringLiteral("Standards.%1STDPOS").arg(i);
    }
    EXPECT_EQ(settings.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nGeneral.KiloVolts = 15\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nSoftware.LogWindowFontBold = 0\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nHardware.OperatingVoltageTolerance = 0.002\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nVelcarn.DefaultBlankBeamFlag = -1\n")));
    EXPECT_TRUE(
        run.out.contains(QStringLiteral("\nHardware.SX50UseTripleRedundancyCounter = -1\n")));
}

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
}

}  // namespace
}  // namespace velcarn
