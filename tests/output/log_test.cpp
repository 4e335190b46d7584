/*
 * Tests the log output path. IOWriteLog queues CR LF-ended lines in s.LogBuffer, and IODumpLog,
 * standing in for the timer, moves the whole batch into the MemoryLogView window and, if one is
 * open, into the disk log. IOOpenOUTFile and IOCloseOUTFile open and close the disk log, IOSendLog
 * adds typed keys, IOViewLog opens a copy of the disk log in a viewer, and IOLogFont changes the
 * window font. The OutputSession flags DiskLogOpen, DiskLogPath and ErrorFlag are shared by these
 * calls. The scripted operator supplies chosen files, box answers and fonts, and it records boxes
 * and started commands.
 */
#include "output/log.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "support/file_size_limit.h"
#include "support/sandbox.h"
#include "support/scripted_operator.h"
#include "util/format.h"

namespace velcarn {
namespace {

class Log : public ::testing::Test {
  protected:
    void SetUp() override {
        // The buffer size is large enough that no trimming happens unless a test lowers it.
        s.settings.LogWindowBufferSize = 512000;
        s.settings.LogWindowFontName = QStringLiteral("DejaVu Sans Mono");
        s.settings.LogWindowFontSize = 10;
        s.settings.UserDataDirectory = temp.path();
        s.paths.ProgramPath = temp.path() + u'/';
    }
    // The file is decoded as CP-1252, so the euro sign comes back only if the disk log is written
    // in that code page. "<missing>" makes a missing file fail any comparison visibly.
    QString Disk(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? DecodeCp1252(f.readAll())
                                           : QStringLiteral("<missing>");
    }
    QString Path(const char* name) { return temp.path() + u'/' + QString::fromLatin1(name); }
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed write.
    void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir temp;
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
};

TEST_F(Log, ShortLinesWaitForTheTimerAndArriveTogetherInOrder) {
    IOWriteLog(s, QStringLiteral("one"));
    IOWriteLog(s, QStringLiteral("two"));
    // An empty line still adds its CR LF, giving the final blank line.
    IOWriteLog(s, QString());
    // Nothing reaches the window until IODumpLog runs.
    EXPECT_EQ(view.TextLength(), 0);
    ASSERT_TRUE(IODumpLog(s));
    EXPECT_EQ(view.Text(), QStringLiteral("one\r\ntwo\r\n\r\n"));
    // The three lines reach the window in a single append.
    EXPECT_EQ(view.Appends(), 1);
    EXPECT_TRUE(s.LogBuffer.isEmpty());
    ASSERT_TRUE(IODumpLog(s));  // nothing new: nothing appended
    EXPECT_EQ(view.Appends(), 1);
    EXPECT_EQ(view.Font().name, QStringLiteral("DejaVu Sans Mono"));
}

TEST_F(Log, TheBufferFlushesAtOncePastFiveHundredCharacters) {
    // 498 characters plus CR LF make 500, which is not past the limit.
    IOWriteLog(s, QString(498, u'a'));  // 500 with CR LF: still waits
    EXPECT_EQ(view.TextLength(), 0);
    // "b" with its CR LF brings the buffer to 503, which is past 500, so the buffer is flushed
    // without waiting.
    IOWriteLog(s, QStringLiteral("b"));
    EXPECT_EQ(view.TextLength(), 503);
    // 602 characters alone exceed 500 and are flushed at once, making 1105 in the window.
    IOWriteLog(s, QString(600, u'c'));
    EXPECT_EQ(view.TextLength(), 503 + 602);
}

TEST_F(Log, AFullWindowLosesExactlyItsFirstFourThousandCharactersPerFlush) {
    s.settings.LogWindowBufferSize = 1000;
    QString text;
    for (int i = 0; i < 5000; ++i) text += QChar(u'a' + i % 26);
    // 5000 characters are far above the 1000-character limit.
    view.InsertAtCaret(text);
    IOWriteLog(s, QStringLiteral("new"));
    ASSERT_TRUE(IODumpLog(s));
    // The window is trimmed before the batch is appended: 5000 minus 4000 leaves 1000, and adding
    // "new" with CR LF gives 1005.
    EXPECT_EQ(view.Text(), text.mid(4000) + QStringLiteral("new\r\n"));
    IOWriteLog(s, QStringLiteral("more"));
    ASSERT_TRUE(IODumpLog(s));  // 1005 characters: still above the limit, trimmed again
    // 1005 is shorter than 4000, so the trim empties the window before "more" is appended.
    EXPECT_EQ(view.Text(), QStringLiteral("more\r\n"));
}

TEST_F(Log, TheDiskLogGetsTheSameBatchesAndTypedKeys) {
    Write(Path("old.out"), "kept\r\n");
    op.files = {Path("old.out")};
    // The first box is the overwrite question, and answering No appends to the file.
    op.answers = {Box::AnswerNo};  // append
    ASSERT_TRUE(IOOpenOUTFile(s));
    EXPECT_TRUE(s.DiskLogOpen);
    EXPECT_EQ(s.DiskLogPath, Path("old.out"));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Output File: \r\n") + Path("old.out") +
                                    QStringLiteral("\r\n already exists, are you sure you want to "
                                                   "overwrite it (click No to append)?"));
    // The second button, No, is the default, so the default choice appends.
    EXPECT_EQ(op.boxes[0].style, Box::YesNoCancel | Box::Question | Box::DefaultButton2);
    IOWriteLog(s, QStringLiteral("line \u20AC"));
    ASSERT_TRUE(IODumpLog(s));
    ASSERT_TRUE(IOSendLog(s, 'x'));
    // Key 13 ends the typed line, so the disk gets "x" followed by CR LF.
    ASSERT_TRUE(IOSendLog(s, 13));
    // Clearing the window before closing shows that the disk log keeps lines the window has lost.
    view.Clear();  // Clear All empties only the window
    ASSERT_TRUE(IOCloseOUTFile(s));
    EXPECT_FALSE(s.DiskLogOpen);
    // The path is kept after closing, so a later view can still find it.
    EXPECT_EQ(s.DiskLogPath, Path("old.out"));
    EXPECT_EQ(Disk(Path("old.out")), QStringLiteral("kept\r\nline \u20AC\r\nx\r\n"));
    // Once the log is closed, flushed lines reach only the window.
    IOWriteLog(s, QStringLiteral("after close"));
    ASSERT_TRUE(IODumpLog(s));
    EXPECT_EQ(Disk(Path("old.out")), QStringLiteral("kept\r\nline \u20AC\r\nx\r\n"));
}

TEST_F(Log, OverwriteAppendOrCancelOnAnExistingFile) {
    const struct {
        int answer;
        bool ok;
        const char* content;
    } cases[] = {{Box::AnswerYes, true, ""},
                 {Box::AnswerNo, true, "old\r\n"},
                 {Box::AnswerCancel, false, "old\r\n"}};
    for (const auto& c : cases) {
        Write(Path("x.out"), "old\r\n");
        op.files = {Path("x.out")};
        op.answers = {c.answer};
        // A cancelled overwrite question leaves the open state as it was before the call.
        const bool wasOpen = s.DiskLogOpen;
        EXPECT_EQ(IOOpenOUTFile(s), c.ok);
        EXPECT_EQ(s.DiskLogOpen, c.ok || wasOpen);
        EXPECT_EQ(Disk(Path("x.out")), QString::fromLatin1(c.content));
        (void)IOCloseOUTFile(s);
    }
    // Cancel in the file dialog: quiet, nothing changes.
    op.boxes.clear();
    // No file is queued, so the dialog is answered as cancelled: the call fails and sets ErrorFlag
    // but shows no box.
    EXPECT_FALSE(IOOpenOUTFile(s));
    EXPECT_TRUE(s.ErrorFlag);
    EXPECT_TRUE(op.boxes.empty());
    EXPECT_FALSE(s.DiskLogOpen);
}

TEST_F(Log, AReadOnlyFileIsRefusedAndKept) {
    // Read-only by its permissions, and (run as an ordinary user) a file of
    // someone else's in a folder where anyone may delete files.
    Write(Path("mine.out"), "kept\r\n");
    QFile::setPermissions(Path("mine.out"), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    Write(Path("theirs.out"), "theirs\r\n");
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
    for (const char* name : {"mine.out", "theirs.out"}) {
        SCOPED_TRACE(name);
        // The return codes tell which check failed: 1 means the file opened, 2 means the wrong
        // number of boxes, 3 means wrong text.
        const int status = test::RunAsOrdinaryUser([&] {
            op.files = {Path(name)};
            // Yes is queued, yet the one box expected is the read-only message, so the overwrite
            // question must never be asked.
            op.answers = {Box::AnswerYes};  // overwrite, if it were asked
            if (IOOpenOUTFile(s) || s.DiskLogOpen) return 1;
            if (op.boxes.size() != 1) return 2;
            return op.boxes[0].text == QStringLiteral("File ") + Path(name) +
                                           QStringLiteral(
                                               " is read-only, please select another "
                                               "filename")
                       ? 0
                       : 3;
        });
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(Disk(Path("mine.out")), QStringLiteral("kept\r\n"));
    EXPECT_EQ(Disk(Path("theirs.out")), QStringLiteral("theirs\r\n"));
}

TEST_F(Log, ViewShowsACopyAndLoggingGoesOn) {
    EXPECT_FALSE(IOViewLog(s));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("There is no current disk log file"));
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("IOViewLog"));

    op.files = {Path("run.out")};
    ASSERT_TRUE(IOOpenOUTFile(s));
    IOWriteLog(s, QStringLiteral("first"));
    ASSERT_TRUE(IODumpLog(s));
    // Whatever this setting says, the expected command is xdg-open followed by the copy's path.
    s.settings.FileViewer = QStringLiteral("NOTEPAD.EXE");
    ASSERT_TRUE(IOViewLog(s));
    ASSERT_EQ(op.started.size(), 1u);
    EXPECT_EQ(op.started[0], (QStringList{QStringLiteral("xdg-open"), Path("temp.out")}));
    EXPECT_EQ(Disk(Path("temp.out")), QStringLiteral("first\r\n"));
    IOWriteLog(s, QStringLiteral("second"));
    ASSERT_TRUE(IODumpLog(s));
    EXPECT_EQ(Disk(Path("run.out")), QStringLiteral("first\r\nsecond\r\n"));
    // The copy is a snapshot: lines flushed after viewing reach only run.out.
    EXPECT_EQ(Disk(Path("temp.out")), QStringLiteral("first\r\n"));

    s.settings.FileViewer = QStringLiteral("/usr/bin/less -R");
    ASSERT_TRUE(IOViewLog(s));
    // The viewer setting is split at the space into program and argument, with the copy's path
    // last.
    EXPECT_EQ(op.started[1], (QStringList{QStringLiteral("/usr/bin/less"), QStringLiteral("-R"),
                                          Path("temp.out")}));

    op.startSucceeds = false;
    op.boxes.clear();
    EXPECT_FALSE(IOViewLog(s));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
    EXPECT_TRUE(
        op.boxes[0].text.endsWith(QStringLiteral("\r\nMake sure that the file viewer executable "
                                                 "/usr/bin/less -R, is correctly specified.")));
    // A viewer that fails to start leaves the disk log open.
    EXPECT_TRUE(s.DiskLogOpen);
}

TEST_F(Log, FontDialogCancelChangesNothingQuietly) {
    // With no font queued, the dialog is answered as cancelled and the settings keep their values.
    EXPECT_FALSE(IOLogFont(s));
    EXPECT_TRUE(op.boxes.empty());
    EXPECT_EQ(s.settings.LogWindowFontSize, 10);
    op.fonts = {FontChoice{QStringLiteral("Serif"), 14, true, true, false, false}};
    ASSERT_TRUE(IOLogFont(s));
    EXPECT_EQ(s.settings.LogWindowFontName, QStringLiteral("Serif"));
    EXPECT_EQ(s.settings.LogWindowFontSize, 14);
    EXPECT_TRUE(s.LogWindowFontItalic);
    IOWriteLog(s, QStringLiteral("x"));
    ASSERT_TRUE(IODumpLog(s));
    // The chosen font reaches the window at the next flush.
    EXPECT_TRUE(view.Font().italic);
}

TEST_F(Log, AFailingDiskLogIsClosedAndReportedOnce) {
    op.files = {Path("full.out")};
    ASSERT_TRUE(IOOpenOUTFile(s));
    // The disk fills up while the log is open.
    s.diskLog.close();
    // Writes to /dev/full fail, standing in for a disk that fills up while the log is open.
    s.diskLog.setFileName(QStringLiteral("/dev/full"));
    ASSERT_TRUE(s.diskLog.open(QIODevice::WriteOnly));
    IOWriteLog(s, QStringLiteral("lost on disk, kept in the window"));
    // The dump fails and closes the disk log, but the window still gets the text.
    EXPECT_FALSE(IODumpLog(s));
    EXPECT_FALSE(s.DiskLogOpen);
    EXPECT_TRUE(view.Text().contains(QStringLiteral("kept in the window")));
    IOWriteLog(s, QStringLiteral("next"));
    // The disk log is now closed, so the next dump succeeds, and only one box is ever shown.
    EXPECT_TRUE(IODumpLog(s));
    ASSERT_EQ(op.Titles(), QStringList{QStringLiteral("IODumpLog")});
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
}

// A disk that fills up in the middle of a batch: the box gives the system's
// reason, and the disk log ends with the last line it took whole.
TEST_F(Log, ADiskLogTheDiskCannotTakeGivesTheReasonAndKeepsWholeLines) {
    op.files = {Path("run.out")};
    ASSERT_TRUE(IOOpenOUTFile(s));
    IOWriteLog(s, QStringLiteral("first"));
    ASSERT_TRUE(IODumpLog(s));
    const qint64 before = QFileInfo(Path("run.out")).size();
    bool flushed = true;
    {
        // Room for the next line, and for part of the one after it.
        const test::FileSizeLimit full(before + 20);
        ASSERT_TRUE(full.Set());
        IOWriteLog(s, QStringLiteral("second"));
        IOWriteLog(s, QStringLiteral("third, a line too long for what is left"));
        // The flush runs inside the scope so the limit is lifted before the file is read back.
        flushed = IODumpLog(s);
    }
    EXPECT_FALSE(flushed);
    EXPECT_FALSE(s.DiskLogOpen);
    EXPECT_EQ(Disk(Path("run.out")), QStringLiteral("first\r\nsecond\r\n"));
    EXPECT_TRUE(view.Text().contains(QStringLiteral("third")));
    ASSERT_EQ(op.Titles(), (QStringList{QStringLiteral("IODumpLog")}));
    // Writing past a file-size limit fails with EFBIG, and the box gives that system reason.
    EXPECT_TRUE(op.boxes[0].text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << op.boxes[0].text.toStdString();
}

}  // namespace
}  // namespace velcarn
