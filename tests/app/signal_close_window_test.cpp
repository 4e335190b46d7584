// The program with its window on an X server (Xvfb), closed by a signal as a
// service stop or a logout closes it: nobody is there to click, so a box of
// the shut-down must neither hold the program up nor be lost.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include <csignal>

#include "support/install.h"
#include "support/sim_libs.h"

namespace velcarn {
namespace {

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QThread::msleep(50);
    return done();
}

// The Elionix interface on its simulated libraries, in the program's own
// process; the spectrometer library takes its faults from a file.
class SignalClose : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("VELCARN_NO_XVFB"))
            GTEST_SKIP() << qgetenv("VELCARN_NO_XVFB").toStdString();
        test::SetUpForElionix(install);
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
        // The disk log (velcarn.OUT) keeps what the log window showed.
        install.Set("General.DebugMode", QStringLiteral("1"));
        for (const char* file : {"libeliwds.so", "libstgctl32.so"})
            ASSERT_TRUE(QFile::link(test::SimLib::Built(file), install.Path(QLatin1String(file))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELCARN_SIM_ELIWDS"), QStringLiteral("faults-file ") + faults);
        // Z inside its limits (ten stage units a unit).
        env.insert(QStringLiteral("VELCARN_SIM_STGCTL32"), QStringLiteral("position z 100000"));
        program.setProcessEnvironment(env);
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    // Starts the window and waits until start-up has finished.
    bool Start() {
        program.start(QStringLiteral(VELCARN_BINARY),
                      {QStringLiteral("--program-dir"), install.dir});
        return program.waitForStarted() &&
               WaitFor(
                   [this] {
                       return Contents(DiskLog()).contains(
                                  "Setting default velcarn cup or beam blank state") ||
                              program.state() == QProcess::NotRunning;
                   },
                   60000) &&
               program.state() == QProcess::Running;
    }
    void Fault(const char* line) {
        QFile f(faults);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(line) + '\n');
    }
    QString DiskLog() const { return install.Path(QStringLiteral("velcarn.OUT")); }

    test::Install install;
    QTemporaryDir temp;
    const QString faults = temp.filePath(QStringLiteral("spectrometer-faults.txt"));
    QProcess program;
};

// The spectrometer refuses the shut-down's move: the box goes to the log and
// the error file instead of waiting for a click, the shut-down goes on to
// its end (the stage is closed, the disk log written and closed), and the
// exit status says that it did not end cleanly.
TEST_F(SignalClose, ABoxOfTheShutDownIsLoggedAndTheProgramEndsWithOne) {
    ASSERT_TRUE(Start()) << program.readAllStandardError().toStdString();
    // The motor positions are saved all the same.
    const QString cor = install.Path(QStringLiteral("ZENTROVA.COR"));
    QFile::remove(cor);
    Fault("wssp -4");
    QThread::msleep(500);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "the shut-down waited for a click";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1) << "a shut-down that failed ended as a clean one";

    const QByteArray errors = Contents(install.Path(QStringLiteral("ZENTROVA.ERR")));
    EXPECT_EQ(errors.count("Procedure: ElionixMoveMotor"), 1) << errors.constData();
    const QByteArray log = Contents(DiskLog());
    EXPECT_TRUE(log.contains("Closing Elionix interface")) << log.constData();
    const qsizetype box = log.indexOf("ElionixMoveMotor: ");
    ASSERT_GE(box, 0) << "the box is not in the log: " << log.constData();
    EXPECT_TRUE(log.mid(box).contains("range")) << log.mid(box).constData();
    EXPECT_TRUE(QFile::exists(cor)) << "ZENTROVA.COR was not saved";
}

// A clean shut-down by a signal still ends with 0, and writes no error.
TEST_F(SignalClose, ACleanShutDownEndsWithZero) {
    ASSERT_TRUE(Start()) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(install.Path(QStringLiteral("ZENTROVA.ERR"))));
    EXPECT_TRUE(Contents(DiskLog()).contains("Closing Elionix interface"));
}

}  // namespace
}  // namespace velcarn
