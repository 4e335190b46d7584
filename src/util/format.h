// Number and text formats shared by every part of the program: the masks that
// print no leading zero, the adaptive MiscAutoFormat, the leading-number rule
// that reads a number from the start of a text, and the plain number-to-text
// conversion that puts one blank before a number that is not negative.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace velcarn {

// A mask such as "####.000": digits without a leading zero, rounded half away
// from zero to the mask's decimals; "#######." keeps a trailing point.
QString FormatMask(double value, const QString& mask);
// Right-align in a field of `width` characters; a longer text stays whole.
QString RightAlign(const QString& text, int width = 8);
// The mask chosen by the value's size, right-aligned in 8 characters.
QString MiscAutoFormat(float value);

// The leading-number rule: skip leading blanks, then an optional sign, digits
// with at most one decimal point and an optional exponent, up to the first
// other character. A text that does not begin with a number gives 0.
double LeadingNumber(QStringView text);
// The same, but tells whether any digits were read (for strict readers).
std::optional<double> StrictNumber(QStringView text);
// Integer at the start of a text (optional sign, digits), saturated to 32 bits.
std::int32_t LeadingInteger(QStringView text);

// Plain number-to-text: one leading blank when not negative, no leading zero
// before the decimal point, at most 7 significant digits for singles.
QString NumText(double value, int significantDigits = 7);
QString NumText(int value);
inline QString NumText(std::int16_t value) {
    return NumText(static_cast<int>(value));
}

// The general number format: as many digits as needed up to the given
// significant digits, no blank added, the leading zero kept, and an
// exponent written as "5E-05" or "1.5E+20".
QString GeneralNumber(double value, int significantDigits = 7);

// Windows-1252, the single-byte encoding of the suite's files.
QString DecodeCp1252(const QByteArray& bytes);
QByteArray EncodeCp1252(const QString& text);

}  // namespace velcarn
