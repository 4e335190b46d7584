// The main window on a real X server (Xvfb) for each interface type, against
// its simulator: the simulated instrument inside the program, the simulated
// makers' libraries beside it, or a simulator on a socket, a pseudo-terminal
// or rlogin. Shared by the window tests that need a given interface.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <functional>
#include <memory>

#include "demo_setup.h"
#include "support/install.h"
#include "support/interface_peers.h"
#include "support/sim_libs.h"
#include "window_fixture.h"

namespace velcarn::test {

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

    InterfacePeers peers;
    std::vector<std::unique_ptr<SimLib>> libs;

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
        if (!peers.Start(*kind, install.dir, values, why) || !Libraries(*kind, why))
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
    int Flag(int n) { return ProcessFlag(*form, n); }
    QString Log() { return WindowLog(*form); }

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
