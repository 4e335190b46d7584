// Loaders of the suite's definition and reference files, and the look-ups
// into the tables they fill. Each loader reads from an item reader over the
// whole file; InitData opens the files and ends start-up when one fails.
#pragma once

#include <QString>

#include "config/config_session.h"
#include "config/item_reader.h"

namespace velcarn {

[[nodiscard]] bool InitMotors(ConfigSession& session, ItemReader& reader);
[[nodiscard]] bool InitCrystals(ConfigSession& session, ItemReader& reader);
[[nodiscard]] bool InitElements(ConfigSession& session, ItemReader& reader);
// Writes CHARGES.DAT content from the element table.
[[nodiscard]] bool InitChargesCreate(ConfigSession& session, const QString& path);
[[nodiscard]] bool InitCharges(ConfigSession& session, ItemReader& reader);
// k = 0, 1, 2: the line calibration file LineCalibrationFiles[k].
[[nodiscard]] bool InitCoefficients(ConfigSession& session, int k);
[[nodiscard]] bool InitScalers(ConfigSession& session, ItemReader& reader);
[[nodiscard]] bool InitDetectorsCreate(ConfigSession& session, const QString& path);
[[nodiscard]] bool InitDetectors(ConfigSession& session, ItemReader& reader);

struct CalibrationRecord {
    std::int16_t spectrometer = 0;
    QString crystal;
    std::int16_t entries = 0;
    std::int16_t spectrometerAgain = 0;
    float coefficients[3] = {};
};
// One record of a line calibration file; throws RunTimeError on bad data.
void WaveCalibrateReadWrite2(ItemReader& reader, CalibrationRecord& record);

// Motor 0 is always in bounds; a motor outside 1..M warns, sets ErrorFlag
// and answers true.
bool MiscMotorInBounds(ConfigSession& session, int motor, float position);
int MiscGetCrystalIndex(ConfigSession& session, int scaler, const QString& name);
// The entry of the crystal table that `name` names, or 0. A blank name names
// no crystal: unused entries of the table are blank.
int CrystalTableIndex(const ConfigSession& session, const QString& name);
int MiscGetSlitSizeIndex(ConfigSession& session, int scaler, const QString& name);
int MiscGetSlitPositionIndex(ConfigSession& session, int scaler, const QString& name);
int MiscGetDetectorModeIndex(ConfigSession& session, int scaler, const QString& name);

// ZENTROVA.COR: mode 1 reads, mode 2 writes.
[[nodiscard]] bool RecalbGetSetCrystalMotorPositions(ConfigSession& session, int mode);
[[nodiscard]] bool RecalbLoadCrystalMotorPositions(ConfigSession& session);
[[nodiscard]] bool RecalbSaveCrystalMotorPositions(ConfigSession& session);

}  // namespace velcarn
