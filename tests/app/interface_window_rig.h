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
#include "demo_setup.h"
#include "support/install.h"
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

// The reading each interface type gives on its simulator, in nA: the manual
// reading where the interface reads none.
inline constexpr double kExpected[] = {30, 25, 12.5, 30, 30, 12.5, 20, 25, 20};

// The installation is set up by the demo's own recipe for the interface
// (tools/demo_setup), given what only the running peer knows: its port,
// its pseudo-terminal, its rlogin address.
class InterfaceRig {
  public:
    ~InterfaceRig() {
        if (form) form->close();
        form.reset();
    }

    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<SimLib>> libs;
    std::unique_ptr<PtyPair> pty;

    // A serial simulator on our pair's far end; the recipe's device is the
    // near end.
    bool Serial(const QString& program, QMap<QString, QString>& values, QString& why) {
        if (!PtyPair::SocatInstalled()) return why = kNoSocat, false;
        pty = std::make_unique<PtyPair>();
        auto sim = std::make_unique<Simulator>();
        if (!pty->Ready() || !sim->Start(program, {pty->theirs})) return why = program, false;
        sims.push_back(std::move(sim));
        values.insert(QStringLiteral("device"), pty->ours);
        return true;
    }

    // Starts what the interface talks to and gathers the recipe's values;
    // false (with why) when that could not start.
    bool StartPeer(const velcarn_demo::Kind& kind, QMap<QString, QString>& values, QString& why) {
        switch (kind.interfaceType) {
            case 1:
                return Serial(QStringLiteral(VELCARN_ORVIK_COLUMN_SIM), values, why);
            case 2: {
                auto sim = std::make_unique<Simulator>();
                if (!sim->Start(QStringLiteral(VELCARN_JEOL_SOCKET_SIM),
                                {QStringLiteral("--port"), QStringLiteral("0")}))
                    return why = QStringLiteral("the socket simulator"), false;
                values.insert(QStringLiteral("port"), QString::number(sim->port));
                sims.push_back(std::move(sim));
                return true;
            }
            case 3:
                return Serial(QStringLiteral(VELCARN_SESAME_SIM), values, why);
            case 4:
                return Serial(QStringLiteral(VELCARN_TRACOR_SIM), values, why);
            case 7: {
                QFile secret(install.Path(QStringLiteral("host-password")));
                if (!secret.open(QIODevice::WriteOnly))
                    return why = QStringLiteral("the host's password file"), false;
                secret.write("Qz7-every\n");
                secret.close();
                auto sim = std::make_unique<Simulator>();
                if (!sim->Start(QStringLiteral(VELCARN_RLOGIN_HOST),
                                {QStringLiteral("--serve"), QStringLiteral("0"),
                                 QStringLiteral("--user"), QStringLiteral("probe"),
                                 QStringLiteral("--password-file"), secret.fileName()}))
                    return why = QStringLiteral("the rlogin host"), false;
                values.insert(QStringLiteral("address"),
                              QStringLiteral("127.0.0.1:%1").arg(sim->port));
                values.insert(QStringLiteral("password"), QStringLiteral("Qz7-every"));
                sims.push_back(std::move(sim));
                return true;
            }
            default:
                return true;
        }
    }

    // The simulated libraries the recipe names, beside the program, each
    // given the recipe's commands.
    bool Libraries(const velcarn_demo::Kind& kind, QString& why) {
        for (const velcarn_demo::SimulatedLibrary& lib : kind.libraries) {
            libs.push_back(std::make_unique<SimLib>(lib.file, lib.control));
            if (!libs.back()->PlaceIn(install.dir) ||
                (!lib.commands.isEmpty() && !libs.back()->Control(lib.commands)))
                return why = QStringLiteral("the simulated ") + lib.file, false;
        }
        return true;
    }

    // Sets the installation up for `type` (the cup moved without a settle
    // wait, then `extra`), starts what it talks to and opens the main window
    // on it. Empty when the window started up, otherwise why not (kNoSocat:
    // socat is missing, and the test is skipped).
    QString Open(int type, const std::function<void(Install&)>& extra = {}) {
        const velcarn_demo::Kind* kind = nullptr;
        for (const velcarn_demo::Kind& k : velcarn_demo::Kinds())
            if (k.interfaceType == type) kind = &k;
        if (!kind) return QStringLiteral("no demo recipe for interface type %1").arg(type);
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
        QMap<QString, QString> values;
        QString why;
        if (!StartPeer(*kind, values, why) || !Libraries(*kind, why))
            return why.isEmpty() ? QStringLiteral("not prepared") : why;
        if (!SetUpFor(install, kind->name, values)) return QStringLiteral("the recipe failed");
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
    double Expected(int type) const { return kExpected[type]; }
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
