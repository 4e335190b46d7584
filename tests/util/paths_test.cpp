/*
 * Tests the path helpers: splitting a path at its last separator of either kind, turning a Windows
 * path into a native one, making a path's folder current with a critical box when that fails, and
 * finding files regardless of case. In every split case, the folder part keeps its trailing
 * separator, so folder followed by name gives back the original path.
 */
#include "util/paths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/scripted_operator.h"

namespace velcarn {
namespace {

TEST(Paths, SplitAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"C:\\Zentrova\\ZENTROVA.INI", "ZENTROVA.INI", "C:\\Zentrova\\"},
        {"/opt/zentrova/motors.dat", "motors.dat", "/opt/zentrova/"},
        {"/data/run/run", "run", "/data/run/"},  // the name also occurs earlier in the path
        {"/data/run/", "", "/data/run/"},
        {"plain.txt", "plain.txt", ""},
        {"", "", ""},
        {"C:\\mixed/sep\\file", "file", "C:\\mixed/sep\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MiscGetFileNameOnly(QString::fromLatin1(c.path)), QString::fromLatin1(c.name))
            << c.path;
        EXPECT_EQ(MiscGetPathOnly(QString::fromLatin1(c.path)), QString::fromLatin1(c.folder))
            << c.path;
    }
    // The drive letter is dropped and backslashes become slashes.
    EXPECT_EQ(NativePath(QStringLiteral("C:\\Zentrova\\UserData")),
              QStringLiteral("/Zentrova/UserData"));
}

TEST(Paths, ChangePathMakesTheFolderCurrentAndReportsAMissingOne) {
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    Core core(op, loop);
    QTemporaryDir temp;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir().mkdir(temp.path() + QStringLiteral("/inner")));
    // A folder without a trailing separator counts its last name as the file.
    ASSERT_TRUE(MiscChangePath(core, temp.path() + QStringLiteral("/inner")));
    // The expected folder is canonicalised so the comparison holds where the temporary path runs
    // through a symbolic link.
    EXPECT_EQ(QDir::currentPath(), QDir(temp.path()).canonicalPath());
    // A blank path is accepted.
    EXPECT_TRUE(MiscChangePath(core, QStringLiteral("  ")));
    EXPECT_FALSE(MiscChangePath(core, temp.path() + QStringLiteral("/missing/file.txt")));
    // The missing folder produces exactly one box, titled with the routine, in the critical style.
    ASSERT_EQ(op.Titles(), QStringList{QStringLiteral("MiscChangePath")});
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
    // The saved folder is restored so that later tests start where they expect.
    QDir::setCurrent(saved);
}

TEST(Paths, SuiteFilesAreFoundWithoutRegardToCase) {
    QTemporaryDir temp;
    QFile f(temp.path() + QStringLiteral("/zentrova.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(FindNoCase(temp.path(), QStringLiteral("ZENTROVA.INI")),
              temp.path() + QStringLiteral("/zentrova.ini"));
    EXPECT_TRUE(ExistsNoCase(temp.path() + QStringLiteral("/"), QStringLiteral("Zentrova.Ini")));
    // When nothing matches, FindNoCase returns the folder joined with the name exactly as given.
    EXPECT_EQ(FindNoCase(temp.path(), QStringLiteral("MOTORS.DAT")),
              temp.path() + QStringLiteral("/MOTORS.DAT"));
}

}  // namespace
}  // namespace velcarn
