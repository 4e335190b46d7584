// What each interface talks to, started for a test: the simulator on a
// socket, on a socat pseudo-terminal pair or serving rlogin, and the values
// the demo's recipe (tools/demo_setup) needs that only the running peer
// knows: its port, its pseudo-terminal, its rlogin address and password.
// The simulated instrument and the makers' libraries need no peer.
#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <memory>
#include <vector>

#include "demo_setup.h"
#include "support/pty_pair.h"

namespace velcarn::test {

inline const QString kNoSocat = QStringLiteral("socat is missing");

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

class InterfacePeers {
  public:
    // Starts what the interface of `kind` talks to and gathers the recipe's
    // values; a file the peer needs (the rlogin host's password) goes into
    // dir. False, with why (kNoSocat: socat is missing), when it could not
    // start.
    bool Start(const velcarn_demo::Kind& kind, const QString& dir, QMap<QString, QString>& values,
               QString& why) {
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
                QFile secret(QDir(dir).filePath(QStringLiteral("host-password")));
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

    std::vector<std::unique_ptr<Simulator>> sims;
    std::unique_ptr<PtyPair> pty;

  private:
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
};

}  // namespace velcarn::test
