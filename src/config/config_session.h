// The configuration part of the session: the settings read from ZENTROVA.INI,
// the suite's file locations, the definition tables, the motor working state
// and the start values derived from the configuration.
#pragma once

#include <QString>
#include <array>

#include "config/settings.h"
#include "config/tables.h"
#include "util/core.h"

namespace velcarn {

struct SuitePaths {
    QString ProgramPath;  // the program directory, with a trailing separator
    QString ProgramName;  // executable name, first letter upper case
    QString ExeName;      // executable name as it is
    QString HelpFile;
    QString MainIniPath, ElementsFile, CrystalsFile, MotorsFile, ScalersFile, ChargesFile;
    QString DetectorsFile, ProcessFlagsFile, ErrorLogFile;
    std::array<QString, 6> LineCalibrationFiles;
};

class ConfigSession : public Core {
  public:
    using Core::Core;

    Settings settings;
    SuitePaths paths;
    MotorTable motors;
    CrystalTable crystals;
    ElementTable elements;
    ScalerTable scalers;
    DetectorTable detectors;
    CalibrationOffsets offsets;
    MotorState motorState;
    // False for the runs without a window (--measure, --check-config): the
    // welcome says nothing of a key to press.
    bool HasWindows = true;

    // Start values derived by InitData.
    float PHAVoltageLimit = 0;
    QString BeamCurrentUnits, BeamCurrentFormat;
    Table1<std::int16_t, MAXSPEC> CurrentSlitSize{}, CurrentSlitPosition{}, CurrentDetectorMode{};
    std::array<QString, 8> XrayLineSymbols;  // 1..7

    // Convenience counts.
    int TotalSpecs() const { return settings.NumberOfFixedSpecs + settings.NumberOfTunableSpecs; }
    int TotalMotors() const { return settings.NumberOfTunableSpecs + settings.NumberOfStageMotors; }
};

}  // namespace velcarn
