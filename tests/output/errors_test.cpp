#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "output/log.h"
#include "support/file_size_limit.h"
#include "support/scripted_operator.h"
#include "util/format.h"

namespace velcarn {
namespace {

class Errors : public ::testing::Test {
  protected:
    void SetUp() override {
        s.paths.ProgramPath = temp.path() + u'/';
        s.paths.ErrorLogFile = temp.path() + QStringLiteral("/ZENTROVA.ERR");
        s.paths.ExeName = QStringLiteral("velcarn");
    }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList ErrorLines() {
        QFile f(s.paths.ErrorLogFile);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return DecodeCp1252(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QTemporaryDir temp;
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
};

TEST_F(Errors, EachReportIsOneDatedLineThenTheBox) {
    EXPECT_FALSE(IOMsgBox(s, QStringLiteral("Cup did not move"), Box::Exclamation,
                          QStringLiteral("RealTimeVelcarn")));
    EXPECT_TRUE(s.ErrorFlag);
    EXPECT_FALSE(IOMsgBox(s, QStringLiteral("Stage measured"), Box::Information,
                          QStringLiteral("VelcarnStageMeasure")));
    EXPECT_TRUE(s.ErrorFlag);  // also after an information box
    const QStringList lines = ErrorLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral(", Program: VELCARN, Error: Cup did not move, Procedure: RealTimeVelcarn")));
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral(", Error: Stage measured, Procedure: VelcarnStageMeasure")));
    EXPECT_FALSE(lines[0].startsWith(u','));  // a date and time come first
    ASSERT_EQ(op.boxes.size(), 2u);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("RealTimeVelcarn"));
    EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
    EXPECT_EQ(op.boxes[1].style, Box::Information);
}

// The error file's failure is shown, and then the message it was writing:
// the instrument's problem is not hidden behind the file's.
TEST_F(Errors, AnUnwritableErrorFileShowsItsOwnBoxThenTheMessage) {
    if (geteuid() == 0) {
        // root writes read-only files: use a folder in place of the file instead.
        ASSERT_TRUE(QDir().mkdir(s.paths.ErrorLogFile));
    } else {
        QFile f(s.paths.ErrorLogFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        chmod(QFile::encodeName(s.paths.ErrorLogFile).constData(), 0444);
    }
    EXPECT_FALSE(IOMsgBox(s, QStringLiteral("instrument message"), Box::Exclamation,
                          QStringLiteral("RealTimeGetVelcarn")));
    EXPECT_TRUE(s.ErrorFlag);
    ASSERT_EQ(op.boxes.size(), 2u);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("IOWriteError"));
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
    EXPECT_EQ(op.boxes[1].title, QStringLiteral("RealTimeGetVelcarn"));
    EXPECT_EQ(op.boxes[1].text, QStringLiteral("instrument message"));
    EXPECT_EQ(op.boxes[1].style, Box::Exclamation);
}

// A disk that fills up in the middle of a line: the box gives the system's
// reason, the message follows it, and the file keeps whole lines only.
TEST_F(Errors, AnErrorFileTheDiskCannotTakeKeepsItsLinesWholeAndTheMessageShows) {
    ASSERT_FALSE(IOMsgBox(s, QStringLiteral("first"), Box::Exclamation, QStringLiteral("One")));
    const QByteArray before = Bytes(s.paths.ErrorLogFile);
    ASSERT_FALSE(before.isEmpty());
    op.boxes.clear();
    {
        // A few bytes more, not a whole line more.
        const test::FileSizeLimit full(before.size() + 20);
        ASSERT_TRUE(full.Set());
        EXPECT_FALSE(IOMsgBox(s, QStringLiteral("No reply from the TRACOR controller"),
                              Box::Exclamation, QStringLiteral("TRACORCheckPACResponse")));
    }
    EXPECT_TRUE(s.ErrorFlag);
    EXPECT_EQ(Bytes(s.paths.ErrorLogFile), before) << "part of a line was left in the file";
    ASSERT_EQ(op.boxes.size(), 2u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("IOWriteError"));
    EXPECT_TRUE(op.boxes[0].text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << op.boxes[0].text.toStdString();
    EXPECT_EQ(op.boxes[1].title, QStringLiteral("TRACORCheckPACResponse"));
    EXPECT_EQ(op.boxes[1].text, QStringLiteral("No reply from the TRACOR controller"));
}

}  // namespace
}  // namespace velcarn
