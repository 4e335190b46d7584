// A hundred motor-position reads through the JEOL socket driver from the
// instrument simulator of tools/, against a hundred bare exchanges of the
// same request and reply frames with the same simulator over a plain
// non-blocking socket (bare_io.h, the floor).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>

#include "bench/bare_io.h"
#include "drivers/jeol_socket/jeol_socket_driver.h"
#include "support/rig.h"
#include "util/qt_event_loop.h"

namespace velcarn::bench {

class JeolSocketReads {
  public:
    static constexpr int kReads = 100;

    JeolSocketReads() : s(op, loop, view) {
        sim_.start(QStringLiteral(VELCARN_JEOL_SOCKET_SIM),
                   {QStringLiteral("--port"), QStringLiteral("0")});
        QByteArray out;
        int port = 0;
        while (port == 0 && sim_.waitForReadyRead(5000)) {
            out += sim_.readAllStandardOutput();
            const auto m = QRegularExpression(QStringLiteral("listening on (\\d+)"))
                               .match(QString::fromLatin1(out));
            if (m.hasMatch()) port = m.captured(1).toInt();
        }
        s.links = &links;
        if (port == 0 || !test::LoadInstall(s, install)) return;
        s.settings.NumberOfFixedSpecs = 0;
        s.settings.WDS_IPAddress = QStringLiteral("127.0.0.1");
        s.settings.WDS_ServicePort = QString::number(port);
        driver = std::make_unique<JeolSocketDriver>(s, s);
        if (!driver->InitInterface()) return;
        bare_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<quint16>(port));
        if (bare_ < 0 || ::connect(bare_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        const int on = 1;
        (void)::setsockopt(bare_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (!BareNonBlocking(bare_)) return;
        JeolCommandBlock spor = JeolPositionRequest(true, 1);
        request_ = JeolBlockFrame(spor);
        ok = true;
    }
    ~JeolSocketReads() {
        if (driver) (void)driver->CloseInterface();
        if (bare_ >= 0) ::close(bare_);
        sim_.kill();
        sim_.waitForFinished(5000);
    }

    // n readings (a hundred unless said), through the driver and bare.
    bool ThroughLink(int n = kReads) {
        float position = 0;
        for (int i = 0; i < n && ok; ++i) ok = driver->GetMotorPosition(1, position);
        return ok;
    }
    bool Bare(int n = kReads) {
        // The reply: the request's block with one data value.
        for (int i = 0; i < n && ok; ++i)
            ok = BareExchange(bare_, request_, request_.size() + 4);
        return ok;
    }

    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    Session s;
    Links links;
    std::unique_ptr<JeolSocketDriver> driver;
    bool ok = false;

  private:
    QProcess sim_;
    QByteArray request_;
    int bare_ = -1;
};

}  // namespace velcarn::bench
