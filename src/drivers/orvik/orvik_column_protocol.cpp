/*
 * Builds command frames, turns reply lines into status and text, and converts requested values
 * into the controller's whole-number settings and menu numbers. Each converter writes its output
 * only on success and otherwise returns false with a reason in why. Set 2 beam currents go through
 * a least-squares fit of the condenser table below.
 */
#include "drivers/orvik/orvik_column_protocol.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/format.h"
#include "util/least.h"

namespace velcarn {

namespace {

// The condenser settings 1 to 25 of set 2 and the beam current each gives, nA.
constexpr std::array<float, 25> kCondenserCurrents{
    1690,   1040,   692,    407,    260,    155,   86.7f,  50.8f,  31.1f,
    17.6f,  11.4f,  6.67f,  4.16f,  2.42f,  1.51f, 0.905f, 0.545f, 0.338f,
    0.199f, 0.112f, 0.059f, 0.035f, 0.012f, 0.01f, 0.005f};
constexpr int kSettingFirst = 1;
constexpr int kSettingLast = static_cast<int>(kCondenserCurrents.size());

// value rounded half to even, when that lies in first..last.
bool WholeInRange(double value, int first, int last, int& whole) {
    // In the half-to-even mode, for example, 2.5 rounds to 2 and 3.5 to 4.
    const double rounded = std::nearbyint(value);  // the default mode: half to even
    // The negated test also rejects NaN, because comparisons with NaN are false.
    if (!(rounded >= first && rounded <= last)) return false;
    whole = static_cast<int>(rounded);
    return true;
}

}  // namespace

// For example, " ACC 20 " is sent as a line feed, "ACC 20" and a carriage return.
QByteArray OrvikFrame(const QString& command) {
    return '\n' + command.trimmed().toLatin1() + '\r';
}

// '0' means success and gives empty text. An unlisted code is quoted in the message, and the null
// character of a bare "!" reply quotes nothing.
QString OrvikStatusText(QChar status) {
    switch (status.unicode()) {
        case '0':
            return {};
        case '3':
            return QStringLiteral("Format error (a nonexistent command was specified)");
        case '4':
            return QStringLiteral("Argument error (an uninterpretable argument was specified)");
        case '5':
            return QStringLiteral(
                "Command execution impossible (busy for other command execution)");
        case '6':
            return QStringLiteral(
                "Command execution impossible (mismatch in interpretation of the entered command)");
        default:
            return QStringLiteral("Unknown error from Orvik serial port (error code was ") +
                   (status.isNull() ? QString() : QString(status)) + u')';
    }
}

// For example, "!0 ACC 15" gives no error and text "ACC 15". Only an empty line or one without the
// bang counts as garbled; a bad status code leaves garbled false with the error set.
OrvikReply OrvikParseReply(const QString& line) {
    OrvikReply r;
    if (line.isEmpty()) {
        r.garbled = true;
        r.error = QStringLiteral("Input string is zero length");
    } else if (line.at(0) != u'!') {
        r.garbled = true;
        r.error = QStringLiteral("Bang (!) was not returned as first character in input string");
    } else {
        r.error = OrvikStatusText(line.size() > 1 ? line.at(1) : QChar());
        r.text = line.mid(2).trimmed();
    }
    return r;
}

bool OrvikKilovoltSetting(double kilovolts, int& setting, QString& why) {
    // The range is 0..50 kV in half-kilovolt steps, e.g. 12.3 kV gives 24.6, which rounds to 25.
    if (WholeInRange(kilovolts * 2, 0, 100, setting)) return true;
    why = QStringLiteral("Kilovolts is out of range (must be between 0 and 50)");
    return false;
}

bool OrvikSpotSetting(double size, int& setting, QString& why) {
    if (WholeInRange(size / 5, 0, 60, setting)) return true;
    why = QStringLiteral("Beam size is out of range (must be between 0 and 300)");
    return false;
}

bool OrvikMenuNumber(const QString& condition, int& number, QString& why) {
    if (WholeInRange(LeadingNumber(condition), 1, 10, number)) return true;
    why = QStringLiteral("The specified columncondition string ") + condition +
          QStringLiteral(" does not evaluate to a menu number between 1 and 10");
    return false;
}

// The text must be longer than the name plus one character and start with the name; the number is
// then read after the name and one separating character, e.g. "ACC 15" gives 15.
bool OrvikReadValue(const QString& name, const QString& text, double& value, QString& why) {
    if (text.size() <= name.size() + 1) {
        why = name + QStringLiteral(" return string is short");
        return false;
    }
    if (!text.startsWith(name)) {
        why = QStringLiteral("Command identification code returned (") + text.left(name.size()) +
              QStringLiteral(") is not ") + name;
        return false;
    }
    value = LeadingNumber(QStringView(text).mid(name.size() + 1));
    return true;
}

bool OrvikCurrentSetting(Core& core, double nanoamperes, int& setting, QString& why) {
    // The !(x > 0) form also rejects NaN.
    if (!(nanoamperes > 0) || !std::isfinite(nanoamperes)) {
        why = QStringLiteral("A beam current of ") + NumText(nanoamperes) +
              QStringLiteral(" nA cannot be set (it must be a number above 0)");
        return false;
    }
    // The setting as a second-order polynomial of log10 of the current
    // (1-based, as the fit takes them).
    std::array<float, kSettingLast + 1> logCurrent{}, settings{};
    // Index 0 of both arrays stays unused, because the fit takes points numbered from 1.
    for (int i = kSettingFirst; i <= kSettingLast; ++i) {
        logCurrent[i] = std::log10(kCondenserCurrents[i - 1]);
        settings[i] = static_cast<float>(i);
    }
    std::int16_t order = 2;
    std::array<float, 4> c{};
    if (!LeastSquares(core, order, kSettingLast, logCurrent, settings, c)) {
        why = QStringLiteral("The beam current calibration could not be fitted");
        return false;
    }
    const double x = std::log10(nanoamperes);
    // The fit is evaluated at log10 of the request, then rounded and clamped to 1..25; for
    // example, a fitted 0.4 rounds to 0 and becomes setting 1.
    const double fitted = c[1] + c[2] * x + c[3] * x * x;
    setting = static_cast<int>(std::clamp<double>(std::round(fitted), kSettingFirst, kSettingLast));
    return true;
}

}  // namespace velcarn
