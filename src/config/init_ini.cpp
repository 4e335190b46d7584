/*
 * Reads ZENTROVA.INI into the session's settings, driven by the table of KeyDefs from
 * SettingsTable. For each key in order, InitINIFrom reads the value with the key's own read
 * function or with ReadKey, then tests it with Accepted. A refused value is reported through
 * Problem and reset to its default, and the key's after hook then checks or derives further
 * values. The ini functions are those hooks, and some of them split comma lists into 1-based
 * arrays with SplitList. A RunTimeError from any conversion ends the whole read with one Critical
 * box.
 */
#include "config/init_ini.h"

#include <QDir>
#include <QFileInfo>
#include <cfloat>
#include <cmath>
#include <limits>

#include "config/interfaces.h"
#include "config/profile.h"
#include "config/settings_table.h"
#include "util/format.h"
#include "util/paths.h"

namespace velcarn {

namespace {

const QString kTitle = QStringLiteral("InitINI");

// A box naming the file; "end" marks the session so that start-up stops.
bool Problem(ConfigSession& s, const QString& message, Then then) {
    // Every message ends in "in ", so the INI path completes it, e.g. "Too many total
    // spectrometers defined in " followed by the path.
    const QString text = message + s.paths.MainIniPath;
    // End returns what WarnEnd gives. Otherwise a box is shown and true is returned, so the caller
    // resets the key and reading goes on.
    if (then == Then::End) return s.WarnEnd(kTitle, text);
    s.op.MsgBox(text, Box::Exclamation, kTitle);
    return true;
}

// A text such as "1e39" fits a double but not a float, so it throws instead of becoming infinity.
float ToSingle(double value, const KeyDef& key, const QString& text) {
    if (std::isinf(value) || std::fabs(value) > FLT_MAX)
        throw RunTimeError(QStringLiteral("Overflow: the value \"") + text +
                           QStringLiteral("\" of ") + key.key +
                           QStringLiteral(" does not fit a single-precision number"));
    return static_cast<float>(value);
}

// text: the value as the file has it, quoted in the message (a number past
// 32 bits reads as the nearest that fits, which is not what the file says);
// none: the default was taken.
template <typename Int>
Int ToWhole(std::int32_t value, const KeyDef& key, const std::optional<QStringView>& text) {
    // With Int as std::int16_t, a value of 40000 throws. The message quotes the file's own text
    // when there was one, and the number otherwise.
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
        throw RunTimeError(QStringLiteral("Overflow: the value ") +
                           (text ? text->trimmed().toString() : QString::number(value)) +
                           QStringLiteral(" of ") + key.key +
                           QStringLiteral(" is outside the range of a whole number"));
    return static_cast<Int>(value);
}

// key.ref selects the type of the setting, and calling ref with the settings and key.index gives a
// reference to the field to fill.
void ReadKey(ConfigSession& s, const std::optional<QStringView>& found, const KeyDef& key) {
    std::visit(
        [&](auto ref) {
            auto& value = ref(s.settings, key.index);
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, float>) {
                // An empty text (present but empty, or absent with an empty
                // default) keeps what the setting holds.
                if (found) {
                    // The text is cut to kMaxText before it is stored or parsed.
                    const QStringView text = found->left(ProfileFile::kMaxText);
                    if (text.isEmpty()) return;
                    if constexpr (std::is_same_v<T, QString>)
                        value = text.toString();
                    else
                        value = ToSingle(LeadingNumber(text), key, text.toString());
                } else if (key.defFn) {
                    const QString def = key.defFn(s);
                    if (def.isEmpty()) return;
                    if constexpr (std::is_same_v<T, QString>)
                        value = def.left(ProfileFile::kMaxText);
                    else
                        value = static_cast<float>(LeadingNumber(def));
                } else {
                    // For a float with a fixed default, a non-empty key.def only allows the
                    // default to be used; the number stored comes from key.defNumber.
                    if (key.def.isEmpty()) return;
                    if constexpr (std::is_same_v<T, QString>)
                        value = key.def;
                    else
                        value = static_cast<float>(key.defNumber);
                }
            } else {
                // An absent integer or bool takes KeyDefaultInt. Passing `found` on lets an
                // overflow message quote the file's text.
                const std::int32_t n = found ? LeadingInteger(*found) : KeyDefaultInt(s, key);
                if constexpr (std::is_same_v<T, bool>)
                    value = n != 0;
                else
                    value = ToWhole<T>(n, key, found);
            }
        },
        key.ref);
}

// Overwrites the setting with its default whatever the file said, so a refused value never stays.
void ResetKey(ConfigSession& s, const KeyDef& key) {
    std::visit(
        [&](auto ref) {
            auto& value = ref(s.settings, key.index);
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>)
                value = KeyDefault(s, key);
            else if constexpr (std::is_same_v<T, float>)
                value = static_cast<float>(KeyDefaultNumber(s, key));
            else if constexpr (std::is_same_v<T, bool>)
                value = KeyDefaultInt(s, key) != 0;
            else
                value = static_cast<T>(KeyDefaultInt(s, key));
        },
        key.ref);
}

bool Accepted(ConfigSession& s, const KeyDef& key) {
    const Check& c = key.check;
    return std::visit(
        [&](auto ref) -> bool {
            const auto& value = ref(s.settings, key.index);
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>) {
                switch (c.kind) {
                    case Check::LengthRange:
                        // With lo 1 and hi 8, a nine-character text is refused.
                        return value.size() >= c.lo && value.size() <= c.hi;
                    case Check::NotBlank:
                        return !value.trimmed().isEmpty();
                    case Check::TextOneOf:
                        return c.texts.contains(value);
                    case Check::TextOneOfNoCase:
                        // The value is trimmed and lower-cased before the comparison, so only
                        // lower-case entries in c.texts can match.
                        return c.texts.contains(value.trimmed().toLower());
                    default:
                        return true;
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                return true;
            } else if constexpr (std::is_same_v<T, float>) {
                return value >= static_cast<float>(c.lo) && value <= static_cast<float>(c.hi);
            } else {
                if (c.kind == Check::OneOf)
                    return std::find(c.values.begin(), c.values.end(), int(value)) !=
                           c.values.end();
                return value >= c.lo && value <= c.hi;
            }
        },
        key.ref);
}

}  // namespace

// values[i] belongs to table[i], so SettingsTableNames must list the keys in the same order as
// SettingsTable.
bool InitINIFrom(ConfigSession& s, const ProfileFile& profile) {
    try {
        const std::vector<KeyDef>& table = SettingsTable();
        const auto values = profile.Bind(SettingsTableNames());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const KeyDef& key = table[i];
            // A key skipped here is not read, checked or passed to its after hook, so its setting
            // keeps what it held before.
            if (key.readIf && !key.readIf(s.settings)) continue;
            if (key.read)
                key.read(s, values[i], key);
            else
                ReadKey(s, values[i], key);
            // Order per key: read, check, report and reset, then the after hook. A hook therefore
            // sees the value as read, or as reset.
            if (key.check.kind != Check::None && (!key.checkIf || key.checkIf(s.settings)) &&
                !Accepted(s, key)) {
                // Only a Then::End problem stops the read; any other problem resets the key and
                // goes on.
                if (!Problem(s, key.message, key.then)) return false;
                ResetKey(s, key);
            }
            // The first hook that returns false stops the read, and later keys are not read.
            if (key.after && !key.after(s)) return false;
        }
    } catch (const RunTimeError& e) {
        return s.Critical(kTitle, e.Text());
    }
    return true;
}

bool InitINI(ConfigSession& s) {
    s.ErrorFlag = false;
    // A missing file ends start-up with a warning rather than a Critical box.
    if (!QFileInfo::exists(s.paths.MainIniPath))
        return s.WarnEnd(kTitle, QStringLiteral("Unable to open file ") + s.paths.MainIniPath);
    try {
        const ProfileFile profile = ProfileFile::Load(s.paths.MainIniPath);
        return InitINIFrom(s, profile);
    } catch (const RunTimeError& e) {
        return s.Critical(kTitle, e.Text());
    }
}

namespace {
// Fills array[1..last], where last is the smaller of n and array.size() - 1; index 0 is never
// used. With text "a,b,c" and n = 2, array[1] = "a", array[2] = "b", and "c" is dropped. Elements
// are not trimmed, and "a,,b" stores an empty second element. Entries after the last element found
// are left untouched.
template <typename T, typename Store>
bool SplitList(Core& core, const QString& title, const QString& text, int n, std::span<T> array,
               Store store) {
    core.ErrorFlag = false;
    if (text.isEmpty()) return core.Warn(title, QStringLiteral("Empty string"));
    if (n < 1) return core.Warn(title, QStringLiteral("Array count is less than one"));
    const int last = std::min<int>(n, static_cast<int>(array.size()) - 1);
    int index = 1;
    QString element;
    for (const QChar c : text) {
        if (c != u',') {
            element += c;
            continue;
        }
        if (index <= last) store(array[index], element);
        element.clear();
        // Once n elements have been taken, the rest of the text is ignored.
        if (++index > n) return true;
    }
    if (index <= last) store(array[index], element);
    return true;
}
}  // namespace

bool InitParseStringToString(Core& core, const QString& text, int n, std::span<QString> array) {
    return SplitList(core, QStringLiteral("InitParseStringToString"), text, n, array,
                     [](QString& target, const QString& e) { target = e; });
}

// Out-of-range numbers are clamped to ±FLT_MAX here instead of throwing as ToSingle does.
bool InitParseStringToReal(Core& core, const QString& text, int n, std::span<float> array) {
    return SplitList(core, QStringLiteral("InitParseStringToReal"), text, n, array,
                     [](float& target, const QString& e) {
                         const double v = LeadingNumber(e);
                         target = std::fabs(v) > FLT_MAX ? (v < 0 ? -FLT_MAX : FLT_MAX)
                                                         : static_cast<float>(v);
                     });
}

namespace ini {

// A font that is not installed is passed as null, with the size and bold still applied. This
// always returns true.
bool ApplyLogFont(ConfigSession& s) {
    const Settings& v = s.settings;
    const bool installed = s.log->LogFontInstalled(v.LogWindowFontName);
    s.log->SetLogSelectionFont(installed ? &v.LogWindowFontName : nullptr, v.LogWindowFontSize,
                               v.LogWindowFontBold);
    return true;
}

// As an after hook, this runs once the key has been checked, so the check sees the file's value
// and the stored value is one more: 10 becomes 11.
bool MaxMenuFileArrayPlusOne(ConfigSession& s) {
    s.settings.MaxMenuFileArray += 1;
    return true;
}

QString UserDataDefault(const ConfigSession& s) {
    return FindNoCase(s.paths.ProgramPath, QStringLiteral("UserData"));
}

// A blank entry becomes the UserData directory. One trailing separator is removed, so "D:\Data\"
// becomes "D:\Data", but a lone "/" is kept.
bool CheckUserDataDirectory(ConfigSession& s) {
    QString& dir = s.settings.UserDataDirectory;
    if (dir.trimmed().isEmpty()) dir = UserDataDefault(s);
    if (dir.endsWith(u'\\') || (dir.size() > 1 && dir.endsWith(u'/'))) dir.chop(1);
    if (!IsDirectory(NativePath(dir)))
        return Problem(
            s, QStringLiteral("User Data Directory ") + dir + QStringLiteral(" is invalid in "),
            Then::End);
    return true;
}

// Stage motors are numbered right after the tunable spectrometers: with 3 of them, X, Y, Z and W
// are motors 4 to 7. Having no spectrometers or no stage motors is only logged, but more than
// MAXSPEC spectrometers in total ends start-up.
bool DeriveStageMotors(ConfigSession& s) {
    Settings& v = s.settings;
    v.StageMotorX = static_cast<Whole>(v.NumberOfTunableSpecs + 1);
    v.StageMotorY = static_cast<Whole>(v.NumberOfTunableSpecs + 2);
    v.StageMotorZ = static_cast<Whole>(v.NumberOfTunableSpecs + 3);
    v.StageMotorW = static_cast<Whole>(v.NumberOfTunableSpecs + 4);
    if (v.NumberOfFixedSpecs + v.NumberOfTunableSpecs < 1)
        s.IOWriteLog(QStringLiteral("Warning- No spectrometers defined in ") + s.paths.MainIniPath);
    if (v.NumberOfStageMotors < 1)
        s.IOWriteLog(QStringLiteral("Warning- No stage motors defined in ") + s.paths.MainIniPath);
    if (v.NumberOfFixedSpecs + v.NumberOfTunableSpecs > MAXSPEC)
        return Problem(s, QStringLiteral("Too many total spectrometers defined in "), Then::End);
    return true;
}

// An absent key reads as 4. A value of zero or less leaves the setting as it was.
void ReadRotationMotorIndexNumber(ConfigSession& s, const std::optional<QStringView>& value,
                                  const KeyDef& key) {
    const std::int32_t n = value ? LeadingInteger(*value) : 4;
    if (n > 0) s.settings.RotationMotorIndexNumber = ToWhole<Whole>(n, key, value);
}

bool CheckROMPeaking(ConfigSession& s) {
    // A method of 2 or more needs ROM peaking. Without it the operator is told and the method
    // falls back to 1, and reading goes on, since Then::Reset makes Problem return true.
    if (s.settings.PeakCenterMethod >= 2 && !s.settings.ROMPeakingPresent) {
        Problem(s,
                QStringLiteral("ROM Peaking was specified as the default peak center method, "
                               "however ROM Peaking is not available in "),
                Then::Reset);
        s.settings.PeakCenterMethod = 1;
    }
    return true;
}

bool SplitCounterTimerDeviceNames(ConfigSession& s) {
    // Up to five names are taken from the comma list. A failed split marks the session to end and
    // stops the read.
    if (!InitParseStringToString(s, s.settings.CounterTimerDeviceName, 5,
                                 s.settings.CounterTimerDeviceNames)) {
        s.EndRequested = true;
        return false;
    }
    return true;
}

bool CheckStageBitMapFiles(ConfigSession& s) {
    Settings& v = s.settings;
    // StageBitMapCount gives how many names are taken and checked, each from index 1.
    const int n = v.StageBitMapCount;
    if (!InitParseStringToString(s, v.StageBitMapFile, n, v.StageBitMapFiles)) {
        s.EndRequested = true;
        return false;
    }
    const QString path = s.paths.MainIniPath;
    for (int i = 1; i <= n; ++i) {
        const QString name = v.StageBitMapFiles[i];
        QString problem;
        // ".WMF" is looked for anywhere in the name, in any letter case. Each name must hold no
        // directory separator and must exist in the program directory. The first problem found
        // ends start-up.
        if (!name.contains(QStringLiteral(".WMF"), Qt::CaseInsensitive))
            problem = QStringLiteral("Stage Bit Map File ") + name + QStringLiteral(" in ") + path +
                      QStringLiteral(" is not a Windows MetaFile (.WMF)");
        else if (name.contains(u'\\') || name.contains(u'/'))
            problem = QStringLiteral("Stage Bit Map File string ") + name + QStringLiteral(" in ") +
                      path +
                      QStringLiteral(", specifies a full path. Please move the file to the ") +
                      s.paths.ProgramPath +
                      QStringLiteral(
                          " directory and edit the INI entry so that only the actual "
                          "file name is specified.");
        else if (!ExistsNoCase(s.paths.ProgramPath, name))
            problem = QStringLiteral("Stage Bit Map File ") + name + QStringLiteral(" in ") + path +
                      QStringLiteral(" was not found");
        if (!problem.isEmpty()) return s.WarnEnd(kTitle, problem);
    }
    return true;
}

bool CheckStageBitMapLimits(ConfigSession& s) {
    Settings& v = s.settings;
    const int n = v.StageBitMapCount;
    // Each list is split into a 13-element array, so at most 12 values are kept, at indices 1..12.
    const std::pair<const QString*, std::array<float, 13>*> lists[] = {
        {&v.StageBitMapXmin, &v.StageBitMapXminValues},
        {&v.StageBitMapXmax, &v.StageBitMapXmaxValues},
        {&v.StageBitMapYmin, &v.StageBitMapYminValues},
        {&v.StageBitMapYmax, &v.StageBitMapYmaxValues}};
    for (const auto& [text, values] : lists) {
        if (!InitParseStringToReal(s, *text, n, *values)) {
            s.EndRequested = true;
            return false;
        }
    }
    // Map 2 with Xmin 0 and Xmax 0 ends start-up. Only equal values are refused; a min greater
    // than its max passes.
    for (int i = 1; i <= n; ++i) {
        if (v.StageBitMapXminValues[i] == v.StageBitMapXmaxValues[i] ||
            v.StageBitMapYminValues[i] == v.StageBitMapYmaxValues[i])
            return s.WarnEnd(
                kTitle, QStringLiteral("Stage Bit Map ") + NumText(i) +
                            QStringLiteral(" X or Y min and max values are equal for ") +
                            v.StageBitMapFiles[i] + QStringLiteral(" in ") + s.paths.MainIniPath);
    }
    return true;
}

bool CheckTracorHandShaking(ConfigSession& s) {
    // When the interface's facts require a serial link without handshaking, any non-zero
    // HandShaking ends start-up.
    if (FactsOf(s.settings).serialWithoutHandshaking && s.settings.HandShaking != 0)
        return Problem(s,
                       QStringLiteral("TRACOR interface requires no serial port handshaking in "),
                       Then::End);
    return true;
}

}  // namespace ini
}  // namespace velcarn
