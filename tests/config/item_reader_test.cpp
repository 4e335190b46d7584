/*
 * Tests ItemReader, which takes text and a file name and hands out one item per call as a whole
 * number, single, double or text. Items are split by commas or spaces, quotes keep separators
 * inside a text, and blank lines between rows are passed over. Any read that cannot give its type
 * throws RunTimeError, whose text names the problem, the file and the line. Whole-number reads
 * round fractional values with halves going to the even neighbour.
 */
#include "config/item_reader.h"

#include <gtest/gtest.h>

#include "util/core.h"

namespace velcarn {
namespace {

TEST(ItemReader, ReadsNumbersTextsAndQuotesAcrossLines) {
    // "2,3.5e1" splits at the comma, so the single read gets 3.5e1 = 35; the quoted item keeps its
    // comma and space, and unquoted words stay one item up to the next comma, with the spaces
    // around it dropped.
    ItemReader r(QStringLiteral("  1 2,3.5e1 , \"a, b c\" unquoted words , last\r\n"
                                "\r\n"
                                "\n"
                                "-7, \"\", ,\"q\"  8\n"
                                "\xB5m\r\n"),
                 QStringLiteral("T.DAT"));
    EXPECT_EQ(r.ReadWhole(), 1);
    EXPECT_EQ(r.ReadWhole(), 2);
    EXPECT_FLOAT_EQ(r.ReadSingle(), 35);
    EXPECT_EQ(r.ReadText(), QStringLiteral("a, b c"));
    EXPECT_EQ(r.ReadText(), QStringLiteral("unquoted words"));
    EXPECT_EQ(r.ReadText(), QStringLiteral("last"));
    EXPECT_EQ(r.ReadDouble(), -7);  // blank lines between rows are skipped
    EXPECT_EQ(r.Line(), 4);
    // The quoted "" gives an empty text, and the bare ", ," after it gives a second one.
    EXPECT_EQ(r.ReadText(), QString());
    EXPECT_EQ(r.ReadText(), QString());
    EXPECT_EQ(r.ReadText(), QStringLiteral("q"));
    EXPECT_EQ(r.ReadWhole(), 8);
    // The \xB5 byte reaches the reader as the micro sign and comes back unchanged.
    EXPECT_EQ(r.ReadText(), QStringLiteral("\u00B5m"));
    EXPECT_TRUE(r.AtEnd());
}

TEST(ItemReader, ACommaBeforeTheLineEndClosesAnEmptyItem) {
    ItemReader r(QStringLiteral("a,\nb\n"), QStringLiteral("T.DAT"));
    EXPECT_EQ(r.ReadText(), QStringLiteral("a"));
    // The comma ends "a" and opens a new item that the line end closes empty, so "b" is only
    // reached on the third read.
    EXPECT_EQ(r.ReadText(), QString());
    EXPECT_EQ(r.ReadText(), QStringLiteral("b"));
}

TEST(ItemReader, UnreadableValuesThrowWithFileAndLine) {
    const struct {
        const char* text;
        int reads;  // successful whole reads before the failure
        const char* fragment;
    } cases[] = {
        {"1, 2\nabc, 4\n", 2, "Type mismatch: \"abc\" is not a whole number in T.DAT on line 2"},
        {"1\n2\n", 2, "Input past end of file in T.DAT on line 3"},
        {"40000\n", 0, "Overflow"},
        {"12abc\n", 0, "Type mismatch"},
        {"1,,3\n", 1, "Type mismatch: \"\""},
        {"\"x\"\n", 0, "Type mismatch"},
        {"1e400\n", 0, "Overflow"},
    };
    for (const auto& c : cases) {
        ItemReader r(QString::fromLatin1(c.text), QStringLiteral("T.DAT"));
        // The successful reads move the reader to the failing item first; streaming c.text names
        // the case when a check fails.
        for (int i = 0; i < c.reads; ++i) EXPECT_NO_THROW((void)r.ReadWhole()) << c.text;
        try {
            (void)r.ReadWhole();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const RunTimeError& e) {
            EXPECT_TRUE(e.Text().contains(QString::fromLatin1(c.fragment)))
                << c.text << " gave " << e.Text().toStdString();
        }
    }
}

TEST(ItemReader, WholeNumbersRoundHalvesToEven) {
    ItemReader r(QStringLiteral("2.5 3.5 -2.5 7.0"), QStringLiteral("T.DAT"));
    // 2.5 gives 2 and 3.5 gives 4, and -2.5 gives -2, so ties go to the even neighbour rather than
    // away from zero.
    EXPECT_EQ(r.ReadWhole(), 2);
    EXPECT_EQ(r.ReadWhole(), 4);
    EXPECT_EQ(r.ReadWhole(), -2);
    EXPECT_EQ(r.ReadWhole(), 7);
}

}  // namespace
}  // namespace velcarn
