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

#include "demo_setup.h"
#include "support/install.h"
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

// The reading each interface type gives on its simulator, in nA: the manual
// reading where the interface reads none.
constexpr double kExpected[] = {30, 25, 12.5, 30, 30, 12.5, 20, 25, 20};

// The installation is set up by the demo's own recipe for the interface
// (tools/demo_setup), given what only the running peer knows: its port,
// its pseudo-terminal, its rlogin address.
class EveryInterface : public testing::TestWithParam<int> {
  protected:
    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<test::SimLib>> libs;
    std::unique_ptr<test::PtyPair> pty;

    // A serial simulator on our pair's far end; the recipe's device is the
    // near end.
    bool Serial(const QString& program, QMap<QString, QString>& values, QString& why) {
        if (!test::PtyPair::SocatInstalled())
            return why = QStringLiteral("socat is missing"), false;
        pty = std::make_unique<test::PtyPair>();
        auto sim = std::make_unique<Simulator>();
        if (!pty->Ready() || !sim->Start(program, {pty->theirs})) return why = program, false;
        sims.push_back(std::move(sim));
        values.insert(QStringLiteral("device"), pty->ours);
        return true;
    }

    // Starts what the interface talks to and gathers the recipe's values;
    // false (with why) when that could not start.
    bool StartPeer(const velcarn_demo::Kind& kind, test::Install& install,
                   QMap<QString, QString>& values, QString& why) {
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
                if (!secret.open(QIODevice::WriteOnly)) return false;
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
    bool Libraries(const velcarn_demo::Kind& kind, test::Install& install, QString& why) {
        for (const velcarn_demo::SimulatedLibrary& lib : kind.libraries) {
            libs.push_back(std::make_unique<test::SimLib>(lib.file, lib.control));
            if (!libs.back()->PlaceIn(install.dir) ||
                (!lib.commands.isEmpty() && !libs.back()->Control(lib.commands)))
                return why = QStringLiteral("the simulated ") + lib.file, false;
        }
        return true;
    }

    bool Prepare(const velcarn_demo::Kind& kind, test::Install& install, QString& why) {
        QMap<QString, QString> values;
        if (!StartPeer(kind, install, values, why) || !Libraries(kind, install, why)) return false;
        why = QStringLiteral("the recipe");
        return test::SetUpFor(install, kind.name, values);
    }
};

TEST_P(EveryInterface, StartsGivesAReadingAndShutsDown) {
    if (qEnvironmentVariableIsSet("VELCARN_NO_XVFB"))
        GTEST_SKIP() << qgetenv("VELCARN_NO_XVFB").toStdString();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const velcarn_demo::Kind* kind = nullptr;
    for (const velcarn_demo::Kind& k : velcarn_demo::Kinds())
        if (k.interfaceType == GetParam()) kind = &k;
    ASSERT_NE(kind, nullptr) << "no demo recipe for interface type " << GetParam();
    test::Install install;
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    QString why;
    const bool prepared = Prepare(*kind, install, why);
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
    const double expected = kExpected[GetParam()];
    EXPECT_NEAR(LeadingNumber(shown), expected, expected * 0.05) << shown.toStdString();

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
