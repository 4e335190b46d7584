// The operator of a close asked for by a signal: before it, everything
// reaches the operator in front of the window; after it, nothing does, and
// no box is lost.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/signal_close.h"
#include "output/log.h"
#include "support/scripted_operator.h"
#include "util/format.h"

namespace velcarn {
namespace {

class SignalCloseOperatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh temporary folder, so the error file starts absent and ErrorLines
        // starts empty.
        s.paths.ProgramPath = temp.path() + u'/';
        s.paths.ErrorLogFile = temp.path() + QStringLiteral("/ZENTROVA.ERR");
        s.paths.ExeName = QStringLiteral("velcarn");
    }
    // Reads the error file as CP1252 and splits it on CRLF, dropping empty pieces so a trailing
    // CRLF adds no line; a file that cannot be opened gives an empty list.
    QStringList ErrorLines() const {
        QFile f(s.paths.ErrorLogFile);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return DecodeCp1252(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Calls IODumpLog on the session before reading the view's text, ignoring whether the dump
    // succeeded.
    QString Log() {
        (void)IODumpLog(s);
        return view.Text();
    }

    QTemporaryDir temp;
    test::ScriptedOperator front;
    // Members are built in declaration order, so front exists before op wraps it and op before the
    // session uses it; reordering these three fields would hand over unconstructed objects.
    SignalCloseOperator op{front};
    test::FakeEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
};

TEST_F(SignalCloseOperatorTest, BeforeTheSignalTheOperatorAnswers) {
    // The scripted operator uses one answer for the MsgBox and one input for the InputBox below.
    front.answers = {Box::AnswerYes};
    front.inputs = {QStringLiteral("12.5")};
    EXPECT_EQ(
        op.MsgBox(QStringLiteral("Overwrite?"), Box::YesNo | Box::Question | Box::DefaultButton2,
                  QStringLiteral("IOOpenOUTFile")),
        Box::AnswerYes);
    EXPECT_EQ(op.InputBox(QStringLiteral("Current"), QStringLiteral("Meter"), QString()),
              std::optional<QString>(QStringLiteral("12.5")));
    // Warn returns false even though its box reached the front operator.
    EXPECT_FALSE(s.Warn(QStringLiteral("VelcarnStartVelcarn"), QStringLiteral("Invalid")));
    // The two boxes are the MsgBox and the Warn; the InputBox is not counted among them.
    EXPECT_EQ(front.boxes.size(), 2u);
    // Before Unattend, nothing is counted as a failure, not even the Warn.
    EXPECT_EQ(op.Failures(), 0);
    EXPECT_TRUE(ErrorLines().isEmpty());
}

// Every box goes to the log and, once, to the error file; it is answered with
// its default button; failures are counted; prompts and dialogs cancel.
TEST_F(SignalCloseOperatorTest, AfterTheSignalBoxesGoToTheLogAndTheErrorFileOnce) {
    op.Unattend(s);
    // ErrorFlag is cleared here and again before the question, so the check after it sees that
    // question alone.
    s.ErrorFlag = false;
    EXPECT_FALSE(IOMsgBox(s, QStringLiteral("Out of range error"), Box::Exclamation,
                          QStringLiteral("ElionixMoveMotor")));
    EXPECT_FALSE(s.Critical(QStringLiteral("IODumpLog"), QStringLiteral("Disk full")));
    s.ErrorFlag = false;
    // The default of YesNo with DefaultButton2 is the second button, No.
    EXPECT_EQ(op.MsgBox(QStringLiteral("Motor 1 position:  300 is out of range, save?"),
                        Box::YesNo | Box::Question | Box::DefaultButton2,
                        QStringLiteral("RecalbSaveCrystalMotorPositions")),
              Box::AnswerNo);
    EXPECT_FALSE(s.ErrorFlag) << "recording a question is no failure of its operation";
    EXPECT_EQ(op.InputBox(QStringLiteral("Current"), QStringLiteral("Meter"), QString()),
              std::nullopt);
    EXPECT_EQ(op.PasswordPrompt(QStringLiteral("Password"), QStringLiteral("Rlogin")),
              std::nullopt);
    EXPECT_EQ(op.FileDialog(FileDialogRequest{}), std::nullopt);
    EXPECT_FALSE(op.PrinterDialog(false, false));

    EXPECT_TRUE(front.boxes.empty()) << front.Describe().toStdString();
    EXPECT_TRUE(front.fileRequests.empty());
    // Only the Exclamation box and the Critical count; the recorded question does not.
    EXPECT_EQ(op.Failures(), 2);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("ElionixMoveMotor: Out of range error\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("IODumpLog: Disk full\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("RecalbSaveCrystalMotorPositions: Motor 1")));
    const QStringList lines = ErrorLines();
    // One line per box, so each box reached the error file exactly once.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral("Error: Out of range error, Procedure: "
                                         "ElionixMoveMotor")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Error: Disk full, Procedure: IODumpLog")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Procedure: RecalbSaveCrystalMotorPositions")));
}

// An error file that cannot be written: its failure and the message both
// reach the log, and nothing loops.
TEST_F(SignalCloseOperatorTest, AnErrorFileThatCannotBeWrittenLeavesTheLog) {
    // A folder at the error file's path makes every write to that file fail.
    ASSERT_TRUE(QDir().mkdir(s.paths.ErrorLogFile));  // a folder in place of the file
    op.Unattend(s);
    EXPECT_FALSE(IOMsgBox(s, QStringLiteral("Out of range error"), Box::Exclamation,
                          QStringLiteral("ElionixMoveMotor")));
    EXPECT_FALSE(s.Warn(QStringLiteral("VelcarnStop"), QStringLiteral("Cup state unknown")));
    const QString log = Log();
    // Each of the two boxes logs one IOWriteError for its failed error-file write, and that
    // failure raises no further box.
    EXPECT_EQ(log.count(QStringLiteral("IOWriteError: ")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ElionixMoveMotor: Out of range error")));
    EXPECT_TRUE(log.contains(QStringLiteral("VelcarnStop: Cup state unknown")));
    EXPECT_TRUE(front.boxes.empty()) << front.Describe().toStdString();
}

}  // namespace
}  // namespace velcarn
