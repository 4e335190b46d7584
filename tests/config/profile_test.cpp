/*
 * Tests ProfileFile, which reads profile text made of sections and keys. Decode turns raw bytes
 * into text, choosing the encoding from a byte-order mark. Parse builds the lookup that GetString,
 * GetInt and Value answer from; Value gives an empty optional for a missing key. The tests check
 * how names, blanks, quotes, repeated keys and repeated sections are treated, and the cap on a
 * value's length. They also check how integers are read, every kind of line end, and that reading
 * time grows linearly with the number of sections.
 */
#include "config/profile.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <algorithm>

namespace velcarn {
namespace {

TEST(ProfileFile, FollowsTheProfileReadingRules) {
    // Each line of this text tests one rule. The repeated key ends with a bare LF, so line ends
    // are mixed inside one file.
    const ProfileFile p = ProfileFile::Parse(
        QStringLiteral("; comment\r\n"
                       "orphan=1\r\n"
                       "[Hardware]\r\n"
                       "  InterfaceType = 7  \r\n"
                       "interfacetype=3\n"  // a repeated key: the first one counts
                       "Empty=\r\n"
                       "Quoted=\"C:\\Program Files\\viewer.exe\"\r\n"
                       "Eq=a=b\r\n"
                       "[ hardware ]\r\n"  // a repeated section is not read
                       "Late=1\r\n"
                       "[Software]\r\n"
                       "Long=") +
        QString(300, u'x') +
        QStringLiteral("\r\n"
                       "Signed=-12abc\r\n"
                       "Word=abc"));
    // Section and key names match whatever their letter case, and the blanks around the key and
    // its value are dropped, so "  InterfaceType = 7  " gives "7".
    EXPECT_EQ(p.GetString(QStringLiteral("HARDWARE"), QStringLiteral("interfaceTYPE"),
                          QStringLiteral("0")),
              QStringLiteral("7"));
    // A key written with nothing after '=' gives an empty string, not the default; only a key that
    // is absent gives the default.
    EXPECT_EQ(
        p.GetString(QStringLiteral("Hardware"), QStringLiteral("Empty"), QStringLiteral("dflt")),
        QString());
    EXPECT_EQ(
        p.GetString(QStringLiteral("Hardware"), QStringLiteral("Absent"), QStringLiteral("dflt")),
        QStringLiteral("dflt"));
    // The surrounding double quotes are removed, while the backslashes inside the value stay as
    // written.
    EXPECT_EQ(p.GetString(QStringLiteral("Hardware"), QStringLiteral("Quoted"), QString()),
              QStringLiteral("C:\\Program Files\\viewer.exe"));
    // Only the first '=' divides key from value, so the rest of the line, later '=' included, is
    // the value.
    EXPECT_EQ(p.GetString(QStringLiteral("Hardware"), QStringLiteral("Eq"), QString()),
              QStringLiteral("a=b"));
    // "[ hardware ]" names the same section as "[Hardware]" once trimmed and case-folded, so its
    // keys are dropped rather than merged into the first one.
    EXPECT_FALSE(p.Value(QStringLiteral("Hardware"), QStringLiteral("Late")).has_value());
    // A key written before any header cannot be reached through an empty section name.
    EXPECT_FALSE(p.Value(QString(), QStringLiteral("orphan")).has_value());
    // The value of 300 characters is cut to 254.
    EXPECT_EQ(p.GetString(QStringLiteral("Software"), QStringLiteral("Long"), QString()).size(),
              254);
    // GetInt takes a leading sign and digits and stops at the first other character, so "-12abc"
    // gives -12. A value with no digits, even an empty one, gives 0 rather than the default.
    EXPECT_EQ(p.GetInt(QStringLiteral("Software"), QStringLiteral("Signed"), 5), -12);
    EXPECT_EQ(p.GetInt(QStringLiteral("Software"), QStringLiteral("Word"), 5), 0);
    EXPECT_EQ(p.GetInt(QStringLiteral("Software"), QStringLiteral("Absent"), 5), 5);
    EXPECT_EQ(p.GetInt(QStringLiteral("Hardware"), QStringLiteral("Empty"), 5), 0);
}

// The same keys written with every kind of line end, a header without its
// bracket, and each byte-order mark.
TEST(ProfileFile, LinesEndAtCrLfOrBothAndHeadersNeedTheirBracket) {
    // Each case writes the same two sections with one style of line end: CR LF, LF alone, CR
    // alone, a mix with a blank line, and LF followed by CR. Any CR or LF must end a line, and the
    // empty line that results must do no harm.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"CR LF", QStringLiteral("[A]\r\nOne=1\r\n[B]\r\nTwo=2\r\n")},
        {"LF", QStringLiteral("[A]\nOne=1\n[B]\nTwo=2\n")},
        {"CR", QStringLiteral("[A]\rOne=1\r[B]\rTwo=2\r")},
        {"mixed", QStringLiteral("[A]\rOne=1\r\n\r\n[B]\nTwo=2")},
        {"LF CR", QStringLiteral("[A]\n\rOne=1\n\r[B]\n\rTwo=2\n\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileFile p = ProfileFile::Parse(c.text);
        EXPECT_EQ(p.GetString(QStringLiteral("A"), QStringLiteral("One"), QString()),
                  QStringLiteral("1"));
        EXPECT_EQ(p.GetString(QStringLiteral("B"), QStringLiteral("Two"), QString()),
                  QStringLiteral("2"));
        // If a line end were missed, "[B]" and Two would be read as part of A's text; this checks
        // they were not.
        EXPECT_FALSE(p.Value(QStringLiteral("A"), QStringLiteral("Two")).has_value());
    }

    // "[Broken" lacks its closing bracket, so it is not a header and Still stays in A. "[B] ;
    // note" is still a header, because text after the bracket is ignored.
    const ProfileFile p =
        ProfileFile::Parse(QStringLiteral("[A]\r\n[Broken\r\nStill=A\r\n[B] ; note\r\nIn=B\r\n"));
    EXPECT_EQ(p.GetString(QStringLiteral("A"), QStringLiteral("Still"), QString()),
              QStringLiteral("A"));
    EXPECT_FALSE(p.Value(QStringLiteral("Broken"), QStringLiteral("Still")).has_value());
    EXPECT_EQ(p.GetString(QStringLiteral("B"), QStringLiteral("In"), QString()),
              QStringLiteral("B"));
}

TEST(ProfileFile, AByteOrderMarkChoosesTheEncoding) {
    const QString text = QStringLiteral("[General]\r\nUserName=M\u00FCller \u20AC\r\n");
    // Each UTF-16 buffer starts with its byte-order mark. Each character is then appended as one
    // code unit, low byte first for little-endian and high byte first for big-endian, which works
    // because every character of this text fits in one unit.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        utf16le += char(u & 0xFF);
        utf16le += char(u >> 8);
        utf16be += char(u >> 8);
        utf16be += char(u & 0xFF);
    }
    // The Windows-1252 case has no mark and gives the two non-ASCII characters as single bytes, so
    // Decode must fall back to that code page when no mark is present.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Windows-1252", QByteArray("[General]\r\nUserName=M\xFCller \x80\r\n")},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-16 little-endian", utf16le},
        {"UTF-16 big-endian", utf16be},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are decoded and then parsed, the same two steps used to read a file from disk.
        const ProfileFile p = ProfileFile::Parse(ProfileFile::Decode(c.bytes));
        EXPECT_EQ(p.GetString(QStringLiteral("General"), QStringLiteral("UserName"), QString()),
                  QStringLiteral("M\u00FCller \u20AC"));
    }
}

// A file of `count` sections of one key each (about 15 bytes a section).
QString ManySections(int count) {
    QString text;
    // Section i is named "S" followed by its index and holds K set to that index, so the last
    // section holds count - 1.
    for (int i = 0; i < count; ++i) text += QStringLiteral("[S%1]\r\nK=%1\r\n").arg(i);
    return text + QStringLiteral("[s5]\r\nLate=1\r\n");  // a repeated section is skipped
}

// Reads the file and looks up its last section.
int ReadLast(const QString& text, int count) {
    const ProfileFile p = ProfileFile::Parse(text);
    // The trailing "[s5]" repeats S5 in another letter case, so its Late key must not be found.
    EXPECT_FALSE(p.Value(QStringLiteral("S5"), QStringLiteral("Late")).has_value());
    // The last section and its key are looked up in lower case, so case folding is part of the
    // timed work; -1 comes back if the key is not found.
    return p.GetInt(QStringLiteral("s%1").arg(count - 1), QStringLiteral("k"), -1);
}

TEST(ProfileFile, ReadingIsLinearInTheNumberOfSections) {
    // 1.5 MB of 100 000 sections against ten reads of a tenth of it: telling
    // repeated sections apart, and finding a key, must not scan every
    // section met before.
    const QString small = ManySections(10000), large = ManySections(100000);
    // Checks the result once before timing, so a fast but wrong reader cannot pass.
    EXPECT_EQ(ReadLast(large, 100000), 99999);
    // Keeps the best of five rounds to damp scheduling noise; starting at 1e300 lets any first
    // measurement replace it.
    double tenSmall = 1e300, oneLarge = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10; ++i) (void)ReadLast(small, 10000);
        tenSmall = std::min(tenSmall, double(t.nsecsElapsed()));
        t.restart();
        (void)ReadLast(large, 100000);
        oneLarge = std::min(oneLarge, double(t.nsecsElapsed()));
    }
    // Both sides read the same 100 000 sections in total, so a linear reader gives a ratio near 1.
    // A reader with cost n² gives about 10: one file costs (10⁵)² = 10¹⁰, against ten files of
    // (10⁴)² each, 10⁹ in all. The limit of 3 leaves room for noise.
    EXPECT_LT(oneLarge / tenSmall, 3.0) << "ten files of 10 000 sections " << tenSmall
                                        << " ns, one of 100 000 " << oneLarge << " ns";
}

}  // namespace
}  // namespace velcarn
