// Every key of ZENTROVA.INI as a setting of the same name. The table in
// settings_table.cpp says how each one is read, checked and reset; this struct
// only holds the values. Before the file is read every setting is 0, false or
// empty.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace velcarn {

using Whole = std::int16_t;

struct Settings {
    // [General]
    float KiloVolts = 0, Takeoff = 0, BeamCurrent = 0, BeamSize = 0, Magnification = 0;
    Whole OxideOrElemental = 0, PeakCenterMethod = 0;
    bool DebugMode = false;
    QString UserName, Title, Description, FileViewer, CustomLabel1, CustomLabel2, CustomLabel3;
    QString CustomText1, CustomText2, CustomText3;
    QString SMTPServerAddress, SMTPAddressFrom, SMTPAddressTo, UseWavFileAfterAutomationString;

    // [Software]
    QString LogWindowFontName;
    Whole LogWindowFontSize = 0;
    bool LogWindowFontBold = false;
    Whole AcquirePositionFontSize = 0, AcquireCountFontSize = 0;
    float LogWindowInterval = 0, RealTimeInterval = 0, AutomateConfirmDelay = 0;
    bool EnterPositionsRelative = false, UpdatePeakWaveScanPositions = false;
    Whole MaxMenuFileArray = 0;
    bool ExtendedFormat = false;
    Whole MACTypeFlag = 0, PositionImportExportFileType = 0, DeadtimeCorrectionType = 0;
    Whole AutoFocusStyle = 0, AutoFocusInterval = 0;
    float BiasChangeDelay = 0;
    bool UseEmpiricalPHADefaults = false;
    float KilovoltChangeDelay = 0, BeamCurrentChangeDelay = 0, BeamSizeChangeDelay = 0;
    std::int32_t LogWindowBufferSize = 0;
    Whole CommandPacingInterval = 0;
    bool PeakOnAssignedStandards = false, PrintAnalyzedAndSpecifiedOnSameLine = false;
    bool NoMotorPositionLimitsChecking = false;
    QString UserDataDirectory;
    bool ExtendedMenu = false, AutoAnalyze = false, StatusAlwaysOnTop = false;
    bool VelcarnAlwaysOnTop = false;
    float ColumnConditionChangeDelay = 0;
    Whole SurferOutputVersionNumber = 0;
    bool SelPrintStartDoc = false, UseMultiplePeakCalibrationOffset = false;

    // [Hardware]
    Whole InterfaceType = 0, NumberOfFixedSpecs = 0, NumberOfTunableSpecs = 0;
    Whole NumberOfStageMotors = 0;
    bool JoyStickPresent = false;
    Whole JoyStickType = 0, JoyStickXDeadBand = 0, JoyStickYDeadBand = 0, JoyStickZDeadBand = 0;
    bool JoyStickXPolarity = false, JoyStickYPolarity = false, JoyStickZPolarity = false;
    Whole JoyStickXBufferSize = 0, JoyStickYBufferSize = 0, JoyStickZBufferSize = 0;
    Whole RotationMotorIndexNumber = 0, RotationMotorDirectionType = 0;
    bool SpecBacklashFlag = false, StageBacklashFlag = false;
    Whole SpecBacklashType = 0, StageBacklashType = 0;
    bool FilamentStandbyPresent = false;
    Whole FilamentStandbyType = 0;
    bool EDSInterfacePresent = false;
    Whole EDSInterfaceType = 0;
    bool EDSThinWindowPresent = false;
    QString EDS_IPAddress, EDS_ServicePort, WDS_IPAddress, WDS_ServicePort;
    QString Rlogin_IPAddress, Rlogin_Login, Rlogin_Password;
    bool OperatingVoltagePresent = false;
    Whole OperatingVoltageType = 0;
    float OperatingVoltageTolerance = 0;
    bool BeamCurrentPresent = false;
    Whole BeamCurrentType = 0;
    float BeamCurrentTolerance = 0;
    bool BeamSizePresent = false;
    Whole BeamSizeType = 0;
    bool MagnificationPresent = false;
    Whole MagnificationType = 0;
    bool AutoFocusPresent = false;
    Whole AutoFocusType = 0;
    bool ROMPeakingPresent = false;
    Whole ROMPeakingType = 0, CounterTimerType = 0;
    QString CounterTimerDeviceName;
    Whole CounterTimerbeamChannel = 0;
    bool ReadOnlySpecPositions = false, ReadOnlyStagePositions = false;
    bool WriteOnlyPHAHardware = false, StageMotorsAlwaysOn = false;
    Whole SX50InterfaceBoardType = 0;
    QString SX50SEMDeviceName, SX50WDSDeviceName, SX50PreAcquireString, SX50PostAcquireString;
    Whole SX50nPacing = 0;
    bool SX50UseTripleRedundancyMotor = false, SX50UseTripleRedundancyCounter = false;
    bool SX50UseDriverLocking = false;
    bool ColumnConditionPresent = false;
    Whole ColumnConditionType = 0, ColumnConditionMethod = 0;
    QString ColumnConditionString;
    bool ScanRotationPresent = false;
    float ScanRotation = 0;
    bool DetectorSlitSizePresent = false;
    Whole DetectorSlitSizeType = 0;
    bool DetectorSlitPositionPresent = false;
    Whole DetectorSlitPositionType = 0;
    bool DetectorModePresent = false;
    Whole DetectorModeType = 0;
    bool EdaxStagePresent = false;
    Whole EdaxStageType = 0;
    bool TiltRotationPresent = false;
    Whole TiltRotationType = 0;
    bool MoveAllStageMotorsHardwarePresent = false;
    QString Jeol8900PreAcquireString, Jeol8900PostAcquireString;

    // [Image]
    bool ImageInterfacePresent = false;
    Whole ImageInterfaceType = 0;
    QString ImageInterfaceNameChan1, ImageInterfaceNameChan2;
    bool ImageInterfacePolarityChan1 = false, ImageInterfacePolarityChan2 = false;
    float ImageInterfaceImageIxIy = 0, ImageInterfaceCalKeV = 0, ImageInterfaceCalMag = 0;
    float ImageInterfaceCalXMicrons = 0, ImageInterfaceCalYMicrons = 0;
    QString ImageInterfaceADRange;
    Whole ImageInterfaceBaseAddress = 0, ImageInterfaceProgrammableGain1 = 0;
    Whole ImageInterfaceProgrammableGain2 = 0;
    bool ImageInterfaceControlLogic = false;
    bool ImageInterfaceBeamXPolarity = false, ImageInterfaceBeamYPolarity = false;
    bool ImageInterfaceStageXPolarity = false, ImageInterfaceStageYPolarity = false;

    // [Velcarn]
    bool VelcarnCupPresent = false;
    Whole VelcarnCupType = 0;
    float VelcarnCountTime = 0, VelcarnWaitInTime = 0, VelcarnWaitOutTime = 0;
    bool DefaultBlankBeamFlag = false, AbsorbedCurrentPresent = false;
    Whole AbsorbedCurrentType = 0;
    float MinimumVelcarnCounts = 0, VelcarnCountsToCurrentFactor = 0;
    float VelcarnBeamCurrentSafeThreshold = 0;
    bool VelcarnStagePresent = false;
    std::array<float, 7> VelcarnStagePositions{};  // 1..6 = X, Y, Z, W, T, R
    float StabilityDriftLimit = 0;                 // % per hour, for the beam-stability monitor

    // [Counting]
    float OnPeakCountTime = 0, OffPeakCountTime = 0, PeakingCountTime = 0;
    float WavescanCountTime = 0, QuickscanCountTime = 0;

    // [PHA]
    bool PHAHardwarePresent = false;
    Whole PHAHardwareType = 0;
    QString PHAHardwareDeviceName;
    Whole PHAHardwareNumberofBoards = 0, PHAHardwareNumberofChannels = 0;
    bool PHAGainBiasPresent = false;
    Whole PHAGainBiasType = 0;
    QString PHAGainBiasDeviceName;
    Whole PHAGainBiasNumberofBoards = 0, PHAGainBiasNumberofChannels = 0;
    bool PHAInteDiffPresent = false;
    Whole PHAInteDiffType = 0;
    QString PHAInteDiffDeviceName;
    Whole PHAInteDiffNumberofBoards = 0, PHAInteDiffNumberofChannels = 0;
    bool PHADeadtimePresent = false;
    Whole PHADeadtimeType = 0;
    QString PHADeadtimeDeviceName;
    Whole PHADeadtimeNumberofBoards = 0, PHADeadtimeNumberofChannels = 0;
    float PHACountTime = 0;
    Whole PHAIntervals = 0;

    // [Plot]
    float MinimumKLMDisplay = 0;
    Whole GraphType = 0;

    // [Standards]
    Whole IncrementXForAdditionalPoints = 0, IncrementYForReStandardizations = 0;
    Whole StandardPointsToAcquire = 0, StageBitMapCount = 0;
    QString StageBitMapFile, StageBitMapXmin, StageBitMapXmax, StageBitMapYmin, StageBitMapYmax;
    std::array<QString, 100> STDPOS;  // keys 1STDPOS .. 99STDPOS

    // [Serial]
    Whole Port = 0, HandShaking = 0, Baud = 0;
    QString Parity;
    Whole DataBits = 0, StopBits = 0;
    QString Device;  // a device to open instead of the one Port names

    // Derived while reading.
    Whole StageMotorX = 0, StageMotorY = 0, StageMotorZ = 0, StageMotorW = 0;
    std::array<QString, 6> CounterTimerDeviceNames;  // 1..5
    std::array<QString, 13> StageBitMapFiles;        // 1..12
    std::array<float, 13> StageBitMapXminValues{}, StageBitMapXmaxValues{};
    std::array<float, 13> StageBitMapYminValues{}, StageBitMapYmaxValues{};
};

}  // namespace velcarn
