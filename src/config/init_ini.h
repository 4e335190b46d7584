// Reading ZENTROVA.INI: every key of the settings table in order, with its
// check, reset or end, and the rules that tie keys together (stage motor
// numbers, ROM peaking, log font, user data directory, device lists, stage
// bitmaps, the TRACOR handshake).
#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <span>

#include "config/config_session.h"

namespace velcarn {

class ProfileFile;
struct KeyDef;

// Reads MainIniPath. False when start-up must end (a box has been shown;
// EndRequested is set for an "end" check).
[[nodiscard]] bool InitINI(ConfigSession& session);
// Reads an already parsed file (the benchmark and the fuzzer use this).
[[nodiscard]] bool InitINIFrom(ConfigSession& session, const ProfileFile& profile);

// Split a comma list into array entries 1..n (entries beyond the list keep
// their values; elements are not trimmed).
[[nodiscard]] bool InitParseStringToString(Core& core, const QString& text, int n,
                                           std::span<QString> array);
[[nodiscard]] bool InitParseStringToReal(Core& core, const QString& text, int n,
                                         std::span<float> array);

namespace ini {
// Rules that run after particular keys (used by the settings table).
bool ApplyLogFont(ConfigSession& session);
bool MaxMenuFileArrayPlusOne(ConfigSession& session);
QString UserDataDefault(const ConfigSession& session);
bool CheckUserDataDirectory(ConfigSession& session);
bool DeriveStageMotors(ConfigSession& session);
void ReadRotationMotorIndexNumber(ConfigSession& session, const std::optional<QStringView>& value,
                                  const KeyDef& key);
bool CheckROMPeaking(ConfigSession& session);
bool SplitCounterTimerDeviceNames(ConfigSession& session);
bool CheckStageBitMapFiles(ConfigSession& session);
bool CheckStageBitMapLimits(ConfigSession& session);
bool CheckTracorHandShaking(ConfigSession& session);
}  // namespace ini

}  // namespace velcarn
