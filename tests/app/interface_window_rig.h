// The main window on a real X server (Xvfb) for each interface type, against
// its simulator: the simulated instrument inside the program, the simulated
// makers' libraries beside it, or a simulator on a socket, a pseudo-terminal
// or rlogin. Shared by the window tests that need a given interface.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <memory>

#include "config/item_reader.h"
#include "support/pty_pair.h"
#include "support/sim_libs.h"
#include "window_fixture.h"

namespace velcarn::test {

inline const QString kNoSocat = QStringLiteral("socat is missing");

inline bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The operator also types a current into the manual reading's box.
class TypingOperator : public RecordingQtOperator {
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
    std::function<bool(Install&, QString& why)> prepare;
    double expected;  // nA; the manual reading where the interface reads none
};

// The demo installation without its fixed spectrometer, for interfaces
// that serve none.
inline void Tunable(Install& install, int type) {
    DropFixedSpectrometer(install);
    install.Set("Hardware.InterfaceType", QString::number(type));
}

class InterfaceRig {
  public:
    ~InterfaceRig() {
        if (form) form->close();
        form.reset();
    }

    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<SimLib>> libs;
    std::unique_ptr<PtyPair> pty;

    bool Serial(Install& install, const QString& program, QString& why) {
        if (!PtyPair::SocatInstalled()) return why = kNoSocat, false;
        pty = std::make_unique<PtyPair>();
        auto sim = std::make_unique<Simulator>();
        if (!pty->Ready() || !sim->Start(program, {pty->theirs})) return why = program, false;
        sims.push_back(std::move(sim));
        install.Set("Serial.Device", pty->ours);
        install.Set("Serial.HandShaking", QStringLiteral("0"));
        return true;
    }
    bool Library(Install& install, const char* file, const char* control) {
        libs.push_back(std::make_unique<SimLib>(file, control));
        return libs.back()->PlaceIn(install.dir);
    }

    Case For(int type) {
        switch (type) {
            case 0:
                return {0, [](Install&, QString&) { return true; }, 30};
            case 1:
                return {1,
                        [this](Install& i, QString& why) {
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
                        [this](Install& i, QString& why) {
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
                        [this](Install& i, QString& why) {
                            Tunable(i, 3);
                            // The analyser takes gains of 0.75 to 64.
                            SetRows(
                                i, QStringLiteral("SCALERS.DAT"),
                                {{QStringLiteral("Default Gains"), QStringLiteral("32 32 32 32")}});
                            return Serial(i, QStringLiteral(VELCARN_SESAME_SIM), why);
                        },
                        30};
            case 4:
                return {4,
                        [this](Install& i, QString& why) {
                            Tunable(i, 4);
                            // Crystals the controller knows.
                            SetRows(i, QStringLiteral("SCALERS.DAT"),
                                    {{QStringLiteral("Crystal 1"),
                                      QStringLiteral("\"LIF\" \"TAP\" \"PET\" \"LIF\"")},
                                     {QStringLiteral("Crystal 2"),
                                      QStringLiteral("\"PET\" \"LDE1\" \"LIF\" \"PET\"")}});
                            return Serial(i, QStringLiteral(VELCARN_TRACOR_SIM), why);
                        },
                        30};
            case 5:
                return {5,
                        [](Install& i, QString&) {
                            Tunable(i, 5);
                            i.Set("Velcarn.VelcarnCupType", QStringLiteral("1"));
                            return true;
                        },
                        12.5};
            case 6:
                return {6,
                        [this](Install& i, QString& why) {
                            Tunable(i, 6);
                            why = QStringLiteral("the simulated SX50 library");
                            return Library(i, "libsx50_32.so", "SX50Sim_Control");
                        },
                        20};
            case 7:
                return {7,
                        [this](Install& i, QString& why) {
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
                            SetUpForJeolHost(i, QStringLiteral("127.0.0.1:%1").arg(sim->port));
                            i.Set("Hardware.Rlogin_Password", QStringLiteral("Qz7-every"));
                            sims.push_back(std::move(sim));
                            return true;
                        },
                        25};
            case 8:
                return {8,
                        [this](Install& i, QString& why) {
                            SetUpForElionix(i);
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

    // Sets the installation up for `type` (the cup moved without a settle
    // wait, then `extra`), starts what it talks to and opens the main window
    // on it. Empty when the window started up, otherwise why not (kNoSocat:
    // socat is missing, and the test is skipped).
    QString Open(int type, const std::function<void(Install&)>& extra = {}) {
        const Case c = For(type);
        if (!c.prepare) return QStringLiteral("no case for interface type %1").arg(type);
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
        QString why;
        if (!c.prepare(install, why)) return why.isEmpty() ? QStringLiteral("not prepared") : why;
        if (extra) extra(install);
        form = std::make_unique<FormMain>(
            op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir, {}, nullptr});
        form->show();
        if (!WaitFor([&] { return form->StartUpDone() || form->StartUpFailed(); }, 60000))
            return QStringLiteral("start-up did not end");
        return form->StartUpDone() ? QString()
                                   : QStringLiteral("start-up failed: ") + op.Describe();
    }
    // The reading expected of the interface (nA).
    double Expected(int type) { return For(type).expected; }
    // Process flag n as PROCESS.DAT holds it now.
    int Flag(int n) {
        ItemReader r = ItemReader::Open(form->session().paths.ProcessFlagsFile);
        int v = 0;
        for (int i = 1; i <= n; ++i) v = r.ReadWhole();
        return v;
    }
    // The log window as the next flush leaves it.
    QString Log() {
        form->TimerLogWindowTick();
        return form->TextLog->toPlainText();
    }

    Install install;
    TypingOperator op;
    std::unique_ptr<FormMain> form;
};

// The window tests of this kind run only on the X server xvfb_main started.
#define VELCARN_NEEDS_XVFB()                                               \
    do {                                                                   \
        if (qEnvironmentVariableIsSet("VELCARN_NO_XVFB"))                  \
            GTEST_SKIP() << qgetenv("VELCARN_NO_XVFB").toStdString();      \
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")); \
    } while (false)

}  // namespace velcarn::test
