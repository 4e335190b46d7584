// The program in real windows on an X server (Xvfb) against the JEOL 8900
// host simulator serving rlogin itself: the password typed into the password
// window, Measure showing the host's current, and the cup button moving the
// host's cup. Nothing of the password may be left anywhere.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/form_password.h"
#include "support/window_access.h"
#include "util/format.h"
#include "window_fixture.h"

namespace velcarn {
namespace {

// The simulator as its own rlogin server, with its state in a file.
class Host {
  public:
    bool Start() {
        QFile secret(dir.filePath(QStringLiteral("password")));
        if (!secret.open(QIODevice::WriteOnly)) return false;
        secret.write(password.toLatin1() + '\n');
        secret.close();
        process.start(QStringLiteral(VELCARN_RLOGIN_HOST),
                      {QStringLiteral("--serve"), QStringLiteral("0"), QStringLiteral("--user"),
                       QStringLiteral("probe"), QStringLiteral("--password-file"),
                       secret.fileName(), QStringLiteral("--state"), StatePath()});
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("^listening on (\\d+)$"),
                                           QRegularExpression::MultilineOption);
        for (int i = 0; i < 100 && port == 0; ++i) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            const auto m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) port = m.captured(1).toUShort();
        }
        return port != 0;
    }
    ~Host() {
        process.terminate();
        process.waitForFinished(5000);
    }
    QString StatePath() const { return dir.filePath(QStringLiteral("state")); }
    // A value of the host's state ("cup" gives "1" or "0").
    QString State(const QString& key) const {
        QFile f(StatePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key.toLatin1() + ' '))
                return QString::fromLatin1(line.mid(key.size() + 1));
        return {};
    }

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    const QString password = QStringLiteral("Qz7-window-pw");
};

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(JeolRloginWindow, MeasureShowsTheHostsCurrentAndTheCupButtonMovesTheHostsCup) {
    if (qEnvironmentVariableIsSet("VELCARN_NO_XVFB"))
        GTEST_SKIP() << qgetenv("VELCARN_NO_XVFB").toStdString();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Host host;
    ASSERT_TRUE(host.Start()) << host.process.readAllStandardError().toStdString();
    test::Install install;
    test::SetUpForJeolHost(install, QStringLiteral("127.0.0.1:%1").arg(host.port));
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    test::RecordingQtOperator op;
    LinkTrace trace;
    QString why;
    ASSERT_TRUE(trace.Open(install.dir + QStringLiteral("run.trace"), why));

    // The operator types the password into the password window.
    QObject scope;
    int prompts = 0;
    test::WhenShown<FormMsgBoxPassword>(scope, [&](FormMsgBoxPassword* dialog) {
        ++prompts;
        QTest::keyClicks(test::WindowAccess::TextPassword(*dialog), host.password);
        dialog->Command1->click();
    });
    auto form = std::make_unique<FormMain>(
        op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir, {}, &trace});
    form->show();
    ASSERT_TRUE(WaitFor([&] { return form->StartUpDone() || form->StartUpFailed(); }, 60000));
    ASSERT_TRUE(form->StartUpDone()) << op.Describe().toStdString();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();

    // The cup button moves the host's cup, both ways.
    for (int i = 0; i < 2; ++i) {
        const QString before = host.State(QStringLiteral("cup"));
        ASSERT_TRUE(before == QLatin1String("0") || before == QLatin1String("1"))
            << before.toStdString();
        QTest::mouseClick(form->CommandBeamOnOff, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return host.State(QStringLiteral("cup")) != before; }, 10000))
            << "the host's cup stayed " << before.toStdString();
    }

    // Measure: the reading is the host's nominal 25 nA (with its noise).
    QString log;
    const QString shown = test::MeasureOnce(*form, 30000, log);
    ASSERT_FALSE(shown.isEmpty()) << log.toStdString() << op.Describe().toStdString();
    EXPECT_NEAR(LeadingNumber(shown), 25, 0.5) << shown.toStdString();
    EXPECT_EQ(host.State(QStringLiteral("cup")), QStringLiteral("1"));  // in to measure

    form->close();
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }, 20000));
    form.reset();
    // The password is in no log, error file or trace.
    QString everything = log + op.Describe();
    for (const char* name : {"velcarn.OUT", "ZENTROVA.ERR", "run.trace", "ZENTROVA.INI"}) {
        QFile f(install.dir + QString::fromLatin1(name));
        if (f.open(QIODevice::ReadOnly)) everything += QString::fromLatin1(f.readAll());
    }
    EXPECT_TRUE(everything.contains(QStringLiteral("> ********")));
    EXPECT_FALSE(everything.contains(host.password)) << "the password was written somewhere";
}

}  // namespace
}  // namespace velcarn
