#include "config/profile.h"

#include <gtest/gtest.h>

namespace velcarn {
namespace {

TEST(ProfileFile, FollowsTheProfileReadingRules) {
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
    EXPECT_EQ(p.GetString(QStringLiteral("HARDWARE"), QStringLiteral("interfaceTYPE"),
                          QStringLiteral("0")),
              QStringLiteral("7"));
    EXPECT_EQ(
        p.GetString(QStringLiteral("Hardware"), QStringLiteral("Empty"), QStringLiteral("dflt")),
        QString());
    EXPECT_EQ(
        p.GetString(QStringLiteral("Hardware"), QStringLiteral("Absent"), QStringLiteral("dflt")),
        QStringLiteral("dflt"));
    EXPECT_EQ(p.GetString(QStringLiteral("Hardware"), QStringLiteral("Quoted"), QString()),
              QStringLiteral("C:\\Program Files\\viewer.exe"));
    EXPECT_EQ(p.GetString(QStringLiteral("Hardware"), QStringLiteral("Eq"), QString()),
              QStringLiteral("a=b"));
    EXPECT_FALSE(p.Value(QStringLiteral("Hardware"), QStringLiteral("Late")).has_value());
    EXPECT_FALSE(p.Value(QString(), QStringLiteral("orphan")).has_value());
    EXPECT_EQ(p.GetString(QStringLiteral("Software"), QStringLiteral("Long"), QString()).size(),
              254);
    EXPECT_EQ(p.GetInt(QStringLiteral("Software"), QStringLiteral("Signed"), 5), -12);
    EXPECT_EQ(p.GetInt(QStringLiteral("Software"), QStringLiteral("Word"), 5), 0);
    EXPECT_EQ(p.GetInt(QStringLiteral("Software"), QStringLiteral("Absent"), 5), 5);
    EXPECT_EQ(p.GetInt(QStringLiteral("Hardware"), QStringLiteral("Empty"), 5), 0);
}

}  // namespace
}  // namespace velcarn
