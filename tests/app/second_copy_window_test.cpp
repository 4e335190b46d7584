// A second start on the same installation, against the window's run on a
// real X server (Xvfb): it says that Velcarn is already running there and
// which process runs it, and the running window comes to the front.
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "app/single_instance.h"
#include "app/window_run.h"
#include "interface_window_rig.h"

namespace velcarn {
namespace {

using test::WaitFor;

class SecondCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        VELCARN_NEEDS_XVFB();
        // The first copy: the window's run, holding the installation and
        // listening as the program does.
        ASSERT_TRUE(instance.Acquire());
        run = std::make_unique<WindowRun>(
            op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir}, false,
            outStream, errStream);
        QString why;
        ASSERT_TRUE(instance.Listen([this] { run->ToFront(); }, why)) << why.toStdString();
        bool started = false;
        QObject::connect(run.get(), &WindowRun::started, [&] { started = true; });
        run->Start();
        ASSERT_TRUE(WaitFor([&] { return started; }, 20000)) << op.Describe().toStdString();
        // Another window has the focus.
        other.setWindowTitle(QStringLiteral("another program"));
        other.resize(200, 100);
        other.show();
        other.raise();
        other.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }, 5000));
    }
    void TearDown() override {
        if (run && run->Form()) run->Form()->close();
        run.reset();
    }
    bool InFront() {
        return WaitFor([&] { return QApplication::activeWindow() == run->Form(); }, 5000);
    }
    QString Expected(bool front) const {
        return AlreadyRunningText(QFileInfo(install.dir).canonicalFilePath(),
                                  QCoreApplication::applicationPid(), front);
    }

    test::Install install;
    test::RecordingQtOperator op;
    QString out, err;
    QTextStream outStream{&out}, errStream{&err};
    SingleInstance instance{install.dir};
    std::unique_ptr<WindowRun> run;
    QWidget other;
};

// Both ends of the request in this process: the second copy's side runs on
// a thread of its own while the window's side answers from the event loop.
TEST_F(SecondCopy, TheRequestBringsTheRunningWindowToTheFront) {
    SingleInstance second(install.dir + QStringLiteral("./"));
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.HolderPid(), QCoreApplication::applicationPid());
    EXPECT_EQ(second.Dir(), instance.Dir()) << "the same installation, however it is named";
    std::atomic<bool> answered = false, done = false;
    std::thread asking([&] {
        answered = second.AskToFront(5000);
        done = true;
    });
    WaitFor([&] { return done.load(); }, 10000);
    asking.join();
    EXPECT_TRUE(answered.load());
    EXPECT_TRUE(InFront());
}

// The real program started again on the installation: its window copy
// brings this one forward and says so (on standard error as well as in its
// box, which nobody here clicks, so that copy is ended by the test); the
// self-test only says that Velcarn runs, and ends with status 1.
TEST_F(SecondCopy, TheProgramStartedAgainSaysWhoRunsAndBringsThatWindowForward) {
    QProcess window;
    window.start(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--program-dir"), install.dir});
    QString said;
    WaitFor(
        [&] {
            said += QString::fromLocal8Bit(window.readAllStandardError());
            return said.contains(QStringLiteral("already running"));
        },
        20000);
    EXPECT_TRUE(said.contains(QStringLiteral("velcarn: ") + Expected(true))) << said.toStdString();
    EXPECT_TRUE(InFront());
    EXPECT_EQ(window.state(), QProcess::Running) << "the box waits for its OK";
    window.kill();
    window.waitForFinished(5000);

    // The self-test: said, and no window brought forward.
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }, 5000));
    QProcess selfTest;
    selfTest.start(QStringLiteral(VELCARN_BINARY),
                   {QStringLiteral("--self-test"), QStringLiteral("--program-dir"), install.dir});
    WaitFor([&] { return selfTest.state() == QProcess::NotRunning; }, 20000);
    EXPECT_EQ(selfTest.exitCode(), 1);
    const QString selfTestSaid = QString::fromLocal8Bit(selfTest.readAllStandardError());
    EXPECT_TRUE(selfTestSaid.contains(QStringLiteral("VELCARN: ") + Expected(false)))
        << selfTestSaid.toStdString();
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

}  // namespace
}  // namespace velcarn
