/*
 * Tests the comparison and lookup helpers: a float comparison relative to its first value, string
 * equality that ignores outer blanks and case, searches in one-based lists, and first-word parsing
 * that reports an empty input through the operator's message box. The lookup lists keep a padding
 * entry at index 0, so a found position counts from 1 and 0 means no match.
 */
#include "util/compare.h"

#include <gtest/gtest.h>

#include "support/scripted_operator.h"

namespace velcarn {
namespace {

// Each case divides the difference by the first value: {100, 101} gives 0.01, below 0.02; {100,
// 98} gives 0.02, not below it; {-10, -10.1} gives 0.01, small; {1, 0} gives 1; a first value of 0
// makes any nonzero difference large.
TEST(MiscDifferenceIsSmall, ComparesRelativeToTheFirstValueStrictly) {
    struct Case {
        float a, b, tolerance;
        bool small;
    } cases[] = {
        {0, 0, 0.1f, true},      {0, 5, 0.1f, false},
        {100, 101, 0.02f, true}, {100, 102, 0.02f, false},  // exactly the tolerance is not small
        {100, 98, 0.02f, false}, {-10, -10.1f, 0.02f, true},
        {1, 0, 0.5f, false},     {0, 1e-30f, 0.1f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MiscDifferenceIsSmall(c.a, c.b, c.tolerance), c.small)
            << c.a << " " << c.b << " " << c.tolerance;
}

TEST(MiscStringsAreSame, IgnoresBlanksAndCase) {
    EXPECT_TRUE(MiscStringsAreSame(QStringLiteral("  Lif "), QStringLiteral("LIF")));
    // Only outer blanks are dropped, so a blank inside the word still counts.
    EXPECT_FALSE(MiscStringsAreSame(QStringLiteral("LIF"), QStringLiteral("L IF")));
}

TEST(Lookups, FindFirstOrLastMatchInOneBasedLists) {
    const QString list[] = {QStringLiteral("unused"), QStringLiteral("lif"), QStringLiteral("pet"),
                            QStringLiteral("PET "), QStringLiteral("tap")};
    // Entries 2 and 3 both match once blanks and case are ignored, and the first match wins.
    EXPECT_EQ(IPOS1(4, QStringLiteral(" PET "), list), 2);
    EXPECT_EQ(LastIndexNoCase(4, QStringLiteral("pet"), list), 3);
    EXPECT_EQ(IPOS1(4, QStringLiteral("unused"), list), 0);  // entry 0 is not part of the list
    EXPECT_EQ(IPOS1(1, QStringLiteral("pet"), list), 0);     // only the first `count`
    EXPECT_EQ(IPOS1(0, QStringLiteral("lif"), list), 0);
    // A negative count finds nothing, the same as a count of zero.
    EXPECT_EQ(IPOS1(-3, QStringLiteral("lif"), list), 0);
    EXPECT_EQ(IPOS1(99, QStringLiteral("tap"), list), 4);  // a count past the list is cut
    const float values[] = {0, 1.5f, 2.5f, 2.5f};
    // The float search needs exact equality and returns the first of the two equal entries.
    EXPECT_EQ(IPOS3(3, 2.5f, values), 2);
    EXPECT_EQ(IPOS3(3, 2.4999f, values), 0);
}

TEST(MiscParseStringToString, SplitsOffTheFirstWord) {
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    Core core(op, loop);
    QString text = QStringLiteral("  Sample 1 2 ");
    QString word;
    ASSERT_TRUE(MiscParseStringToString(core, text, word));
    EXPECT_EQ(word, QStringLiteral("sample"));
    // The word comes back in lower case, and the text keeps the blank that followed it; the
    // leading and trailing blanks are gone.
    EXPECT_EQ(text, QStringLiteral(" 1 2"));

    text = QStringLiteral("\"Quoted\"");
    ASSERT_TRUE(MiscParseStringToString(core, text, word));
    EXPECT_EQ(word, QStringLiteral("quoted"));
    // The quotes are stripped from the word.
    EXPECT_TRUE(text.isEmpty());

    text = QStringLiteral("   ");
    EXPECT_FALSE(MiscParseStringToString(core, text, word));
    // A failed parse sets ErrorFlag and shows exactly one exclamation box.
    EXPECT_TRUE(core.ErrorFlag);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Empty string"));
    EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
}

}  // namespace
}  // namespace velcarn
