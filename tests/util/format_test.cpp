/*
 * Checks the number formatting and parsing helpers: an auto format that chooses a mask by
 * magnitude, mask formatting with rounding, reading a number or an integer from the start of a
 * text, short and general number texts, and CP1252 byte conversion. The expected texts fix the
 * conventions: no zero before the decimal point, a blank in place of the sign for numbers that are
 * not negative, rounding half away from zero, and an upper-case exponent with a sign and two
 * digits.
 */
#include "util/format.h"

#include <gtest/gtest.h>

namespace velcarn {
namespace {

struct AutoCase {
    float value;
    const char* text;
};

TEST(MiscAutoFormat, ChoosesMaskBySizeAndRightAligns) {
    const AutoCase cases[] = {
        {0.0f, " .000000"},      {0.5f, " .500000"},       {12.5f, " 12.5000"},
        {-0.25f, " -.25000"},    {123456.0f, " 123456."},  {99999.96f, "100000.0"},
        {1.0f, " 1.00000"},      {999.9996f, "1000.000"},  {-5.5f, " -5.5000"},
        {-12345.0f, " -12345."}, {1234567.0f, "1234567."}, {12345678.0f, "12345678."},
        {-0.0005f, " -.00050"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MiscAutoFormat(c.value), QString::fromLatin1(c.text)) << "value " << c.value;
}

TEST(FormatMask, RoundsHalfAwayFromZeroWithoutLeadingZero) {
    // A half rounds away from zero in both directions, so 2.5 and -2.5 become 3 and -3.
    EXPECT_EQ(FormatMask(2.5, QStringLiteral("#######.")), QStringLiteral("3."));
    EXPECT_EQ(FormatMask(-2.5, QStringLiteral("#######.")), QStringLiteral("-3."));
    // 0.0005 with three decimals rounds up to .001 and shows no integer zero.
    EXPECT_EQ(FormatMask(0.0005, QStringLiteral("####.000")), QStringLiteral(".001"));
    EXPECT_EQ(FormatMask(30.0, QStringLiteral("####.000")), QStringLiteral("30.000"));
    // Zero shows no integer digit at all, only the point and any decimals.
    EXPECT_EQ(FormatMask(0.0, QStringLiteral("######.0")), QStringLiteral(".0"));
    EXPECT_EQ(FormatMask(0.0, QStringLiteral("#######.")), QStringLiteral("."));
}

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfAText) {
    // Reading stops at the first character that cannot continue a number: "1e" gives 1, "1.2.3"
    // gives 1.2, "7,5" gives 7, "0x10" only its leading 0; a blank after the sign gives 0, and an
    // overflowing exponent gives HUGE_VAL.
    const std::pair<const char*, double> cases[] = {
        {"20kV", 20}, {"abc", 0},   {"  -1.5e2x", -150}, {"1e", 1},   {".5", 0.5},
        {"+3", 3},    {"", 0},      {"1.2.3", 1.2},      {"- 5", 0},  {"1E-2", 0.01},
        {"7,5", 7},   {"\t42", 42}, {"1e999", HUGE_VAL}, {"0x10", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(LeadingNumber(QString::fromLatin1(text)), expected) << text;
    // Unlike LeadingNumber, which falls back to 0, StrictNumber gives no value for text that does
    // not start with a number.
    EXPECT_FALSE(StrictNumber(QStringLiteral("kV20")).has_value());
}

TEST(LeadingInteger, TakesSignAndLeadingDigits) {
    EXPECT_EQ(LeadingInteger(QStringLiteral("12abc")), 12);
    EXPECT_EQ(LeadingInteger(QStringLiteral(" -7")), -7);
    EXPECT_EQ(LeadingInteger(QStringLiteral("x1")), 0);
    // Integers beyond the 32-bit range saturate at its largest and smallest values.
    EXPECT_EQ(LeadingInteger(QStringLiteral("99999999999999")), 2147483647);
    EXPECT_EQ(LeadingInteger(QStringLiteral("-99999999999999")), -2147483647 - 1);
}

TEST(NumText, PutsOneBlankBeforeNumbersThatAreNotNegative) {
    EXPECT_EQ(NumText(5), QStringLiteral(" 5"));
    EXPECT_EQ(NumText(-5), QStringLiteral("-5"));
    EXPECT_EQ(NumText(0), QStringLiteral(" 0"));
    // NumText drops the zero before the point, as the short text " .5" shows.
    EXPECT_EQ(NumText(0.5), QStringLiteral(" .5"));
    EXPECT_EQ(NumText(-0.25), QStringLiteral("-.25"));
    EXPECT_EQ(NumText(double(2000.0f)), QStringLiteral(" 2000"));
    // Large numbers switch to an exponent written with an upper-case E, a sign and two digits.
    EXPECT_EQ(NumText(1.5e20), QStringLiteral(" 1.5E+20"));
    // Widening float 0.1 to double adds digits past single precision, yet the text is still .1.
    EXPECT_EQ(NumText(double(0.1f)), QStringLiteral(" .1"));
}

TEST(GeneralNumber, WritesAsManyDigitsAsNeededAndAnUpperCaseExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {double(0.00005f), "5E-05"},
        {1.5e20, "1.5E+20"},
        {12345678, "1.234568E+07"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {30, "30"},
        {double(0.1f), "0.1"},
        {-0.000123, "-0.000123"},
        {1e-5, "1E-05"},
    };
    // Unlike NumText, GeneralNumber keeps the leading zero, puts no blank in front, and rounds to
    // seven significant digits (12345678 becomes 1.234568E+07).
    for (const auto& c : cases) EXPECT_EQ(GeneralNumber(c.value), QString::fromLatin1(c.text));
}

TEST(Cp1252, RoundTripsEveryByteAndMapsTheHighCodes) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    // Decoding then encoding gives back all 256 byte values unchanged.
    EXPECT_EQ(EncodeCp1252(DecodeCp1252(all)), all);
    EXPECT_EQ(DecodeCp1252(QByteArray("\x80")), QString(QChar(0x20AC)));
    EXPECT_EQ(DecodeCp1252(QByteArray("\xB5m")), QStringLiteral("\u00B5m"));
    // A character with no CP1252 byte is written as a question mark.
    EXPECT_EQ(EncodeCp1252(QStringLiteral("\u4E2D")), QByteArray("?"));
}

}  // namespace
}  // namespace velcarn
