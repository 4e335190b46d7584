// The declarative table of ZENTROVA.INI: one row per key with its section,
// type, default, accepted values, message and the action after a bad value.
// InitINI reads, checks and resets by looping over it; --check-config dumps
// the settings with the same loop.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <variant>
#include <vector>

#include "config/profile.h"
#include "config/settings.h"

namespace velcarn {

class ConfigSession;
class ProfileFile;

using TextRef = QString& (*)(Settings&, int);
using NumberRef = float& (*)(Settings&, int);
using WholeRef = std::int16_t& (*)(Settings&, int);
using Whole32Ref = std::int32_t& (*)(Settings&, int);
using FlagRef = bool& (*)(Settings&, int);
using SettingRef = std::variant<TextRef, NumberRef, WholeRef, Whole32Ref, FlagRef>;

enum class Then { None, Reset, End };

struct Check {
    enum Kind { None, Range, OneOf, LengthRange, NotBlank, TextOneOf, TextOneOfNoCase };
    Kind kind = None;
    double lo = 0, hi = 0;    // Range; LengthRange in characters
    std::vector<int> values;  // OneOf
    QStringList texts;        // TextOneOf, TextOneOfNoCase
};

struct KeyDef {
    QString section;
    QString key;
    SettingRef ref;
    int index = 0;                                     // element of an array setting
    QString def;                                       // default as text (flags: "-1" or "0")
    double defNumber = 0;                              // def by the leading-number rule
    std::int32_t defInt = 0;                           // def as a whole number
    QString (*defFn)(const ConfigSession&) = nullptr;  // default that depends on earlier keys
    Check check;
    QString message;
    Then then = Then::None;
    bool secret = false;                         // never printed in the clear
    bool (*readIf)(const Settings&) = nullptr;   // read only when this holds
    bool (*checkIf)(const Settings&) = nullptr;  // check only when this holds
    // Runs after the key has been read and checked; false stops InitINI.
    bool (*after)(ConfigSession&) = nullptr;
    // Replaces the standard read (keys with a reading rule of their own).
    void (*read)(ConfigSession&, const std::optional<QStringView>&, const KeyDef&) = nullptr;

    KeyDef& If(bool (*f)(const Settings&)) {
        readIf = f;
        return *this;
    }
    KeyDef& CheckIf(bool (*f)(const Settings&)) {
        checkIf = f;
        return *this;
    }
    KeyDef& After(bool (*f)(ConfigSession&)) {
        after = f;
        return *this;
    }
    KeyDef& Default(QString (*f)(const ConfigSession&)) {
        defFn = f;
        return *this;
    }
    KeyDef& Read(void (*f)(ConfigSession&, const std::optional<QStringView>&, const KeyDef&)) {
        read = f;
        return *this;
    }
};

// The keys in the order they are read.
const std::vector<KeyDef>& SettingsTable();
// Section and key of every row, to its index in the table.
const ProfileNameIndex& SettingsTableNames();

// The default of a key as text, for this session.
QString KeyDefault(const ConfigSession& session, const KeyDef& key);
// The same as a number and as a whole number.
double KeyDefaultNumber(const ConfigSession& session, const KeyDef& key);
std::int32_t KeyDefaultInt(const ConfigSession& session, const KeyDef& key);
// A setting's value as the program holds it: numbers in plain decimal, flags
// as -1 or 0.
QString SettingValueText(Settings& settings, const KeyDef& key);

}  // namespace velcarn
