#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "output/log.h"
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

TEST_F(Errors, AnUnwritableErrorFileShowsItsOwnBoxInstead) {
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
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("IOWriteError"));
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
}

}  // namespace
}  // namespace velcarn
