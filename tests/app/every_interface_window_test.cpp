// Every interface type in the real main window on an X server (Xvfb), each
// against its simulator: the simulated instrument inside the program, the
// simulated makers' libraries beside it, or a simulator on a socket, a
// pseudo-terminal or rlogin. Each starts up, gives a reading for Measure and
// shuts down without a box. (The interfaces that read no current themselves
// take the reading the operator types in, as they would with a meter.)
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "support/pty_pair.h"
#include "support/sim_libs.h"
#include "util/format.h"
#include "window_fixture.h"

namespace velcarn {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The operator also types a current into the manual reading's box.
class TypingOperator : public test::RecordingQtOperator {
  public:
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
        ++inputs;
        return QStringLiteral("12.5");
    }
    int inputs = 0;
};

// A simulator program; for a pseudo-terminal it gets our pair's far end.
struct Simulator {
    ~Simulator() {
        process.terminate();
        process.waitForFinished(5000);
    }
    // Starts program with arguments and waits for its first words: "ready",
    // or "listening on PORT" (the port is kept).
    bool Start(const QString& program, const QStringList& arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        static const QRegularExpression listening(QStringLiteral("listening on (\\d+)"));
        for (int i = 0; i < 100; ++i) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            if (out.contains("ready")) return true;
            const auto m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                port = m.captured(1).toUShort();
                return true;
            }
        }
        return false;
    }
    QProcess process;
    QByteArray out;
    quint16 port = 0;
};

struct Case {
    int type;
    // Sets the installation up for the interface, starting what it talks
    // to; false (with why) when that could not start.
    std::function<bool(test::Install&, QString& why)> prepare;
    double expected;  // nA; the manual reading where the interface reads none
};

// The demo installation without its fixed spectrometer, for interfaces
// that serve none.
void Tunable(test::Install& install, int type) {
    test::DropFixedSpectrometer(install);
    install.Set("Hardware.InterfaceType", QString::number(type));
}

class EveryInterface : public testing::TestWithParam<int> {
  protected:
    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<test::SimLib>> libs;
    std::unique_ptr<test::PtyPair> pty;

    bool Serial(test::Install& install, const QString& program, QString& why) {
        if (!test::PtyPair::SocatInstalled())
            return why = QStringLiteral("socat is missing"), false;
        pty = std::make_unique<test::PtyPair>();
        auto sim = std::make_unique<Simulator>();
        if (!pty->Ready() || !sim->Start(program, {pty->theirs})) return why = program, false;
        sims.push_back(std::move(sim));
        install.Set("Serial.Device", pty->ours);
        install.Set("Serial.HandShaking", QStringLiteral("0"));
        return true;
    }
    bool Library(test::Install& install, const char* file, const char* control) {
        libs.push_back(std::make_unique<test::SimLib>(file, control));
        return libs.back()->PlaceIn(install.dir);
    }

    Case For(int type) {
        switch (type) {
            case 0:
                return {0, [](test::Install&, QString&) { return true; }, 30};
            case 1:
                return {1,
                        [this](test::Install& i, QString& why) {
                            i.Set("Hardware.InterfaceType", QStringLiteral("1"));
                            i.Set("Hardware.CounterTimerType", QStringLiteral("0"));
                            i.Set("Velcarn.VelcarnCountsToCurrentFactor", QStringLiteral("1000"));
                            i.Set("PHA.PHAHardwareDeviceName", QStringLiteral("PHA0"));
                            i.Set("PHA.PHAHardwareNumberofBoards", QStringLiteral("1"));
                            i.Set("PHA.PHAHardwareNumberofChannels", QStringLiteral("8"));
                            why = QStringLiteral("the simulated libraries");
                            return Library(i, "libmcapi32.so", "MCSim_Control") &&
                                   Library(i, "libPHA_32.so", "PHASim_Control") &&
                                   Library(i, "libDCC20Z32.so", "DCC20Sim_Control");
                        },
                        25};
            case 2:
                return {2,
                        [this](test::Install& i, QString& why) {
                            Tunable(i, 2);
                            i.Set("Velcarn.VelcarnCupType", QStringLiteral("1"));
                            auto sim = std::make_unique<Simulator>();
                            if (!sim->Start(QStringLiteral(VELCARN_JEOL_SOCKET_SIM),
                                            {QStringLiteral("--port"), QStringLiteral("0")}))
                                return why = QStringLiteral("the socket simulator"), false;
                            i.Set("Hardware.WDS_IPAddress", QStringLiteral("127.0.0.1"));
                            i.Set("Hardware.WDS_ServicePort", QString::number(sim->port));
                            sims.push_back(std::move(sim));
                            return true;
                        },
                        12.5};
            case 3:
                return {3,
                        [this](test::Install& i, QString& why) {
                            Tunable(i, 3);
                            // The analyser takes gains of 0.75 to 64.
                            test::SetRows(
                                i, QStringLiteral("SCALERS.DAT"),
                                {{QStringLiteral("Default Gains"), QStringLiteral("32 32 32 32")}});
                            return Serial(i, QStringLiteral(VELCARN_SESAME_SIM), why);
                        },
                        30};
            case 4:
                return {4,
                        [this](test::Install& i, QString& why) {
                            Tunable(i, 4);
                            // Crystals the controller knows.
                            test::SetRows(i, QStringLiteral("SCALERS.DAT"),
                                          {{QStringLiteral("Crystal 1"),
                                            QStringLiteral("\"LIF\" \"TAP\" \"PET\" \"LIF\"")},
                                           {QStringLiteral("Crystal 2"),
                                            QStringLiteral("\"PET\" \"LDE1\" \"LIF\" \"PET\"")}});
                            return Serial(i, QStringLiteral(VELCARN_TRACOR_SIM), why);
                        },
                        30};
            case 5:
                return {5,
                        [](test::Install& i, QString&) {
                            Tunable(i, 5);
                            i.Set("Velcarn.VelcarnCupType", QStringLiteral("1"));
                            return true;
                        },
                        12.5};
            case 6:
                return {6,
                        [this](test::Install& i, QString& why) {
                            Tunable(i, 6);
                            why = QStringLiteral("the simulated SX50 library");
                            return Library(i, "libsx50_32.so", "SX50Sim_Control");
                        },
                        20};
            case 7:
                return {7,
                        [this](test::Install& i, QString& why) {
                            QFile secret(i.Path(QStringLiteral("host-password")));
                            if (!secret.open(QIODevice::WriteOnly)) return false;
                            secret.write("Qz7-every\n");
                            secret.close();
                            auto sim = std::make_unique<Simulator>();
                            if (!sim->Start(QStringLiteral(VELCARN_RLOGIN_HOST),
                                            {QStringLiteral("--serve"), QStringLiteral("0"),
                                             QStringLiteral("--user"), QStringLiteral("probe"),
                                             QStringLiteral("--password-file"), secret.fileName()}))
                                return why = QStringLiteral("the rlogin host"), false;
                            test::SetUpForJeolHost(i,
                                                   QStringLiteral("127.0.0.1:%1").arg(sim->port));
                            i.Set("Hardware.Rlogin_Password", QStringLiteral("Qz7-every"));
                            sims.push_back(std::move(sim));
                            return true;
                        },
                        25};
            case 8:
                return {8,
                        [this](test::Install& i, QString& why) {
                            test::SetUpForElionix(i);
                            why = QStringLiteral("the simulated libraries");
                            // Z stands inside its limits (10000, ten stage units a unit).
                            return Library(i, "libeliwds.so", "EliwdsSim_Control") &&
                                   Library(i, "libstgctl32.so", "StgctlSim_Control") &&
                                   libs.back()->Control(QStringLiteral("position z 100000"));
                        },
                        20};
            default:
                return {type, nullptr, 0};
        }
    }
};

TEST_P(EveryInterface, StartsGivesAReadingAndShutsDown) {
    if (qEnvironmentVariableIsSet("VELCARN_NO_XVFB"))
        GTEST_SKIP() << qgetenv("VELCARN_NO_XVFB").toStdString();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const Case c = For(GetParam());
    ASSERT_TRUE(c.prepare) << "no case for interface type " << c.type;
    test::Install install;
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    QString why;
    const bool prepared = c.prepare(install, why);
    if (!prepared && why == QLatin1String("socat is missing")) GTEST_SKIP() << "socat is missing";
    ASSERT_TRUE(prepared) << why.toStdString();

    TypingOperator op;
    auto form = std::make_unique<FormMain>(
        op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir, {}, nullptr});
    form->show();
    ASSERT_TRUE(WaitFor([&] { return form->StartUpDone() || form->StartUpFailed(); }, 60000));
    ASSERT_TRUE(form->StartUpDone()) << op.Describe().toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();

    QString log;
    const QString shown = test::MeasureOnce(*form, 30000, log);
    ASSERT_FALSE(shown.isEmpty()) << log.toStdString() << op.Describe().toStdString();
    EXPECT_NEAR(LeadingNumber(shown), c.expected, c.expected * 0.05) << shown.toStdString();

    form->close();
    ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }, 20000));
    form.reset();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Types, EveryInterface, testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Type" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace velcarn
