#include "util/suite_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "util/core.h"
#include "util/format.h"

namespace velcarn {
namespace {

TEST(SuiteFile, AtomicReplaceLeavesOnlyTheNewFile) {
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/PROCESS.DAT");
    WriteSuiteFileAtomic(path, QStringLiteral("old\r\n"));
    WriteSuiteFileAtomic(path, QStringLiteral("new \u20AC\r\n"));
    EXPECT_EQ(ReadSuiteFile(path), QStringLiteral("new \u20AC\r\n"));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), QByteArray("new \x80\r\n"));
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 1);
}

TEST(SuiteFile, ReadFailuresAreReportedAsRunTimeErrors) {
    QTemporaryDir temp;
    try {
        (void)ReadSuiteFile(temp.path() + QStringLiteral("/missing.dat"));
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        EXPECT_TRUE(e.Text().contains(QStringLiteral("missing.dat")));
    }
    EXPECT_THROW(WriteSuiteFileAtomic(temp.path() + QStringLiteral("/no/such/dir/f"), QString()),
                 RunTimeError);
}

TEST(SuiteFile, TwoProcessesAppendingNeverInterleaveLines) {
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/ZENTROVA.ERR");
    constexpr int kLines = 300;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            const QString line = QString(2000, QChar(u'a' + c)) + QStringLiteral("\r\n");
            for (int i = 0; i < kLines; ++i) AppendSuiteFileLocked(path, line);
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QStringList lines = ReadSuiteFile(path).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 * kLines);
    for (const QString& line : lines) {
        ASSERT_EQ(line.size(), 2000);
        EXPECT_EQ(line.count(line[0]), 2000) << "a line mixes two writers";
    }
}

}  // namespace
}  // namespace velcarn
