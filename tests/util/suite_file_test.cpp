/*
 * Tests suite file input and output. Text is stored as CP1252 bytes, and a whole-file write
 * replaces the old file through a temporary that must not survive. Appends are locked so that
 * lines from separate processes never interleave, and every failure is thrown as a RunTimeError
 * whose text names the file. SharedFile rewrites an existing file in place. The full-disk test
 * uses a small mounted file system and is skipped when mounting is not permitted.
 */
#include "util/suite_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/sandbox.h"
#include "util/core.h"
#include "util/format.h"

namespace velcarn {
namespace {

TEST(SuiteFile, AtomicReplaceLeavesOnlyTheNewFile) {
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/PROCESS.DAT");
    WriteSuiteFileAtomic(path, QStringLiteral("old\r\n"));
    WriteSuiteFileAtomic(path, QStringLiteral("new \u20AC\r\n"));
    // The second write replaces the first completely.
    EXPECT_EQ(ReadSuiteFile(path), QStringLiteral("new \u20AC\r\n"));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // On disk, the euro sign is the single CP1252 byte 0x80.
    EXPECT_EQ(raw.readAll(), QByteArray("new \x80\r\n"));
    // Only one file is left, so the temporary used for the replacement is gone.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 1);
}

TEST(SuiteFile, ReadFailuresAreReportedAsRunTimeErrors) {
    QTemporaryDir temp;
    try {
        (void)ReadSuiteFile(temp.path() + QStringLiteral("/missing.dat"));
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        // The error text names the missing file.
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
    // Two forked children each append 300 lines of 2000 copies of one letter, 'a' or 'b', so any
    // mixing within a line would be visible.
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            const QString line = QString(2000, QChar(u'a' + c)) + QStringLiteral("\r\n");
            for (int i = 0; i < kLines; ++i) AppendSuiteFileLocked(path, line);
            // _exit ends the child without running exit handlers or flushing buffers it copied
            // from the parent.
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QStringList lines = ReadSuiteFile(path).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Each line survives whole, so splitting yields exactly 600 lines.
    ASSERT_EQ(lines.size(), 2 * kLines);
    for (const QString& line : lines) {
        ASSERT_EQ(line.size(), 2000);
        EXPECT_EQ(line.count(line[0]), 2000) << "a line mixes two writers";
    }
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    // The "<missing>" marker makes a vanished file stand out in a failed comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SuiteFile, AFailedWriteOnAFullDiskLeavesTheOldFileExactlyAsItWas) {
    test::SmallDisk disk;
    if (!disk.Ok()) GTEST_SKIP() << "no permission to mount a small file system";
    const QString kept = disk.Path(QStringLiteral("ZENTROVA.COR"));
    const QString missing = disk.Path(QStringLiteral("CHARGES.DAT"));
    WriteSuiteFileAtomic(kept, QStringLiteral("old\r\n"));
    // The shared file is created and filled before the disk is filled, so its old content exists
    // to be checked.
    SharedFile shared(disk.Path(QStringLiteral("PROCESS.DAT")));
    ASSERT_TRUE(shared.Create());
    shared.Rewrite("1\r\n0\r\n");
    disk.Fill();
    // The large text fails during the write itself, unlike the short one.
    const QString large(20000, u'7');
    // A short text fits a write buffer, so only the flush meets the full disk.
    for (const QString& text : {QStringLiteral("0 0 0 0 0 0 0 0 0 0 0 0\r\n"), large}) {
        SCOPED_TRACE(text.size());
        EXPECT_THROW(WriteSuiteFileAtomic(kept, text), RunTimeError);
        EXPECT_EQ(Bytes(kept), QByteArray("old\r\n"));
        EXPECT_THROW(WriteSuiteFileAtomic(missing, text), RunTimeError);
        EXPECT_FALSE(QFile::exists(missing)) << "no empty file is left in its place";
    }
    // Rewriting in place on the full disk also fails and leaves the old bytes untouched.
    EXPECT_THROW(shared.Rewrite(EncodeCp1252(large)), RunTimeError);
    EXPECT_EQ(Bytes(disk.Path(QStringLiteral("PROCESS.DAT"))), QByteArray("1\r\n0\r\n"));
    const QStringList names = QDir(disk.Path(QString())).entryList(QDir::Files | QDir::Hidden);
    // The sorted listing shows no leftover temporary besides the hidden filler and the two kept
    // files.
    EXPECT_EQ(names, QStringList({".filler", "PROCESS.DAT", "ZENTROVA.COR"}))
        << "no temporary file is left behind";
}

TEST(SuiteFile, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    QTemporaryDir temp;
    const QString writable = temp.path() + QStringLiteral("/PROCESS.DAT");
    const QString readOnly = temp.path() + QStringLiteral("/ZENTROVA.COR");
    WriteSuiteFileAtomic(writable, QStringLiteral("old\r\n"));
    WriteSuiteFileAtomic(readOnly, QStringLiteral("old\r\n"));
    // Other users may write the first file but not the second, and the folder refuses them new
    // files.
    QFile::setPermissions(writable, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther);
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    // The child's exit code tells what went wrong: 1 if the writable file was refused, 2 if the
    // read-only one was written, 3 if the error text lacks the name, and 0 if all went as
    // expected.
    const int status = test::RunAsOrdinaryUser([&] {
        try {
            // With no temporary allowed in the folder, the file is overwritten in place, and the
            // longer text must fully replace the old one.
            WriteSuiteFileAtomic(writable, QStringLiteral("new, longer\r\n"));
        } catch (const RunTimeError&) {
            return 1;
        }
        try {
            WriteSuiteFileAtomic(readOnly, QStringLiteral("new\r\n"));
            return 2;
        } catch (const RunTimeError& e) {
            return e.Text().contains(QStringLiteral("ZENTROVA.COR")) ? 0 : 3;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Bytes(writable), QByteArray("new, longer\r\n"));
    EXPECT_EQ(Bytes(readOnly), QByteArray("old\r\n"));
    // Only the two files remain, so no temporary was created or left behind.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
}  // namespace velcarn
