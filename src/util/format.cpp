/*
 * Prints numbers through decimal masks without a leading zero, reads a number from the start of a
 * text, writes numbers with a sign column, and converts between Windows-1252 bytes and text.
 * ScanNumber decides which characters form the number; StrictNumber turns them into a double, by
 * exact integer arithmetic when the digits allow it and by strtod_l in the C locale otherwise, and
 * LeadingNumber maps a missing number to 0. MiscAutoFormat picks a mask by the value's size and
 * hands it to FormatMask and RightAlign.
 */
#include "util/format.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velcarn {

namespace {

// "####.000" has its point at 4 of 8 characters, giving 3 decimals; a mask without a point, or
// ending in one, gives 0.
int DecimalsOf(const QString& mask) {
    const int point = mask.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(mask.size() - point - 1);
}

// Length of the number at the start of text[pos...], or 0 when none.
qsizetype ScanNumber(QStringView text, qsizetype pos, bool* hasDigits) {
    const qsizetype start = pos;
    const qsizetype n = text.size();
    if (pos < n && (text[pos] == u'+' || text[pos] == u'-')) ++pos;
    int digits = 0;
    while (pos < n && text[pos].isDigit() && text[pos].unicode() < 128) ++pos, ++digits;
    if (pos < n && text[pos] == u'.') {
        ++pos;
        while (pos < n && text[pos].isDigit() && text[pos].unicode() < 128) ++pos, ++digits;
    }
    *hasDigits = digits > 0;
    // A sign or a point without any digit is no number, so 0 is returned even though pos has moved
    // past them.
    if (digits == 0) return 0;
    if (pos < n && (text[pos] == u'e' || text[pos] == u'E')) {
        qsizetype e = pos + 1;
        if (e < n && (text[e] == u'+' || text[e] == u'-')) ++e;
        const qsizetype firstExpDigit = e;
        while (e < n && text[e].isDigit() && text[e].unicode() < 128) ++e;
        // An exponent is taken only with at least one digit: "2e" and "2e+" both scan as the
        // length 1 of "2".
        if (e > firstExpDigit) pos = e;
    }
    return pos - start;
}

}  // namespace

QString FormatMask(double value, const QString& mask) {
    const int decimals = DecimalsOf(mask);
    const double scale = std::pow(10.0, decimals);
    double magnitude = std::fabs(value);
    // Half away from zero, on the value as written with a few guard digits so
    // that 0.0005 in a 3-decimal mask rounds up as it reads.
    magnitude =
        std::round(magnitude * scale * (1.0 + 4 * std::numeric_limits<double>::epsilon())) / scale;
    QString text = QString::number(magnitude, 'f', decimals);
    // A magnitude below 1 prints as "0.xxx" and loses its zero: 0.0005 with "#.000" rounds to
    // 0.001, prints "0.001" and becomes ".001".
    if (text.startsWith(QLatin1String("0")) && decimals > 0) text.remove(0, 1);
    // With no decimals a zero prints as "." alone and 12 as "12.", keeping the point of a mask
    // such as "#######.".
    if (decimals == 0) {
        if (text == QLatin1String("0")) text.clear();
        text += QLatin1Char('.');
    }
    // The minus is added only when something nonzero is left after rounding, so -0.0001 in a
    // 3-decimal mask prints ".000".
    if (value < 0 && magnitude != 0) text.prepend(QLatin1Char('-'));
    return text;
}

QString RightAlign(const QString& text, int width) {
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

QString MiscAutoFormat(float value) {
    const double v = value;
    const double a = std::fabs(v);
    const char* mask;
    // Each step up in size moves one place from the decimals to the integer part: 3.14159 takes
    // "##.00000", prints "3.14159" and pads to " 3.14159".
    if (v >= 0) {
        mask = v < 1        ? "#.000000"
               : v < 10     ? "##.00000"
               : v < 100    ? "###.0000"
               : v < 1000   ? "####.000"
               : v < 10000  ? "#####.00"
               : v < 100000 ? "######.0"
                            : "#######.";
    } else {
        // Negative values get one decimal fewer at each size, leaving room for the minus: -2.5
        // takes "###.0000", prints "-2.5000" and pads to " -2.5000".
        mask = a < 1       ? "##.00000"
               : a < 10    ? "###.0000"
               : a < 100   ? "####.000"
               : a < 1000  ? "#####.00"
               : a < 10000 ? "######.0"
                           : "#######.";
    }
    return RightAlign(FormatMask(v, QString::fromLatin1(mask)), 8);
}

std::optional<double> StrictNumber(QStringView text) {
    qsizetype pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
    bool hasDigits = false;
    const qsizetype len = ScanNumber(text, pos, &hasDigits);
    // No digits at all (an empty text, blanks only, "+", ".", a word) gives no value, which
    // LeadingNumber turns into 0.
    if (!hasDigits) return std::nullopt;
    // Fast path: at most 15 digits and no exponent. Digits and a power of
    // ten are then exact doubles and one division rounds correctly.
    {
        const QChar* p = text.data() + pos;
        qsizetype i = 0;
        bool negative = false;
        // len includes the sign, so the digit loop starts past it.
        if (p[0] == u'+' || p[0] == u'-') negative = p[i++] == u'-';
        std::int64_t mantissa = 0;
        int digits = 0, decimals = 0;
        bool point = false, simple = true;
        for (; i < len; ++i) {
            const char16_t c = p[i].unicode();
            if (c == u'.') {
                point = true;
            } else if (c >= u'0' && c <= u'9') {
                // Zeros before the first nonzero digit of the integer part do not count toward the
                // 15, but every digit after the point does, since it adds a decimal.
                if (mantissa != 0 || point || c != u'0') ++digits;
                if (digits > 15) {
                    simple = false;  // more digits than a double holds exactly
                    break;
                }
                mantissa = mantissa * 10 + (c - u'0');
                if (point) ++decimals;
            } else {
                simple = false;  // an exponent
                break;
            }
        }
        // 1e22 is the largest power of ten in the table. Example: " -12.50x" scans "-12.50",
        // mantissa 1250 with 2 decimals, giving -12.5.
        if (simple && digits <= 15 && decimals <= 22) {
            static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            const double v = static_cast<double>(mantissa) / kPowers[decimals];
            return negative ? -v : v;
        }
    }
    // strtod in the C locale gives inf or 0 for values beyond double range.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // The scanned characters are ASCII digits, signs, points and exponents.
    char small[64];
    QByteArray large;
    char* buffer = small;
    // Numbers of up to 63 characters fit the stack buffer with their terminator; longer ones get a
    // heap buffer of len + 1.
    if (len >= qsizetype(sizeof small)) {
        large.resize(len + 1);
        buffer = large.data();
    }
    for (qsizetype i = 0; i < len; ++i) buffer[i] = static_cast<char>(text[pos + i].unicode());
    buffer[len] = 0;
    // The C locale makes the point the decimal separator whatever the process locale is.
    const double value = strtod_l(buffer, nullptr, cLocale);
    return value;
}

double LeadingNumber(QStringView text) {
    return StrictNumber(text).value_or(0.0);
}

std::int32_t LeadingInteger(QStringView text) {
    qsizetype pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    std::int64_t value = 0;
    while (pos < text.size() && text[pos].unicode() >= '0' && text[pos].unicode() <= '9') {
        value = value * 10 + (text[pos].unicode() - '0');
        // Capping at 2^32 keeps a long run of digits from overflowing 64 bits while staying beyond
        // both 32-bit limits: "-99999999999" caps at 4294967296, is negated, and returns the int32
        // minimum. A text without digits gives 0.
        if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32;
        ++pos;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

QString NumText(double value, int significantDigits) {
    // NaN and infinities keep the same sign column as numbers.
    if (std::isnan(value)) return QStringLiteral(" NaN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-Inf") : QStringLiteral(" Inf");
    // The digits come from the magnitude and the sign column is added last: 1.5e20 prints
    // "1.5e+20", the exponent becomes "E+20", giving " 1.5E+20"; 0.25 gives " .25" and -0.25 gives
    // "-.25".
    QString text = QString::number(std::fabs(value), 'g', significantDigits);
    // Exponents as 1.5E+20, mantissa without a leading zero.
    const qsizetype e = text.indexOf(u'e');
    QString exponent;
    if (e >= 0) {
        exponent = text.mid(e).toUpper();
        text.truncate(e);
    }
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
    text += exponent;
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + text;
}

QString GeneralNumber(double value, int significantDigits) {
    return QString::number(value, 'g', significantDigits).toUpper();
}

QString NumText(int value) {
    // A value that is not negative gets the blank: 5 gives " 5", -5 gives "-5".
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

namespace {
// 0x80 to 0x9F of Windows-1252; 0 marks the five unassigned codes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

QString DecodeCp1252(const QByteArray& bytes) {
    QString text;
    // Each byte gives exactly one character, so the text is sized once and filled in place.
    text.resize(bytes.size());
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t c = b;
        // Only bytes 0x80 to 0x9F go through the table; where its entry is zero the byte keeps its
        // own code, and every other byte becomes the character of the same code.
        if (b >= 0x80 && b <= 0x9F) c = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
        out[i] = QChar(c);
    }
    return text;
}

QByteArray EncodeCp1252(const QString& text) {
    QByteArray bytes;
    bytes.resize(text.size());
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b = '?';
        // Characters whose code equals a byte go straight through; the 0x80 to 0x9F codes are
        // written back as themselves, so a character decoded from an unassigned byte encodes to
        // that byte again.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else if (c >= 0x80 && c <= 0x9F) {
            b = static_cast<char>(c);  // an unassigned code read back as itself
        } else {
            // A reverse search of the table; a character not found there, including each half of a
            // surrogate pair, stays '?'.
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c) b = static_cast<char>(0x80 + k);
        }
        out[i] = b;
    }
    return bytes;
}

}  // namespace velcarn
