// A hundred beam-current readings through a serial controller's driver (the
// SESAME or the TRACOR) from its simulator of tools/ on a socat pty pair,
// against a hundred bare exchanges of the same request and reply with a
// second copy of the simulator on a pair of its own, written and read on
// the pty's non-blocking descriptor (bare_io.h, the floor).
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QProcess>

#include "bench/bare_io.h"
#include "drivers/link_events.h"
#include "drivers/sesame/sesame_driver.h"
#include "drivers/tracor/tracor_driver.h"
#include "support/install.h"
#include "support/pty_pair.h"
#include "support/rig.h"
#include "support/test_access.h"
#include "util/qt_event_loop.h"

namespace velcarn::bench {

struct SesameKind {
    using Driver = SesameDriver;
    static constexpr int kType = 3;
    static QString Program() { return QStringLiteral(VELCARN_SESAME_SIM); }
    static QByteArray Request() { return "INQ BECUR1\r"; }
    // The reply ends at its carriage return.
    static bool Complete(const QByteArray& got) { return got.endsWith('\r'); }
};

struct TracorKind {
    using Driver = TracorDriver;
    static constexpr int kType = 4;
    static QString Program() { return QStringLiteral(VELCARN_TRACOR_SIM); }
    static QByteArray Request() { return TracorVariableReadPacket(0, 2); }
    // Start byte, count 6, command, status and a real.
    static bool Complete(const QByteArray& got) { return got.size() >= 8; }
};

template <typename Kind>
class SerialControllerReads {
  public:
    static constexpr int kReads = 100;

    SerialControllerReads() : s(op, loop, view) {
        if (!test::PtyPair::SocatInstalled() || !Start(sim_, driverPair_) ||
            !Start(bareSim_, barePair_))
            return;
        test::DropFixedSpectrometer(install);
        install.Set("Hardware.InterfaceType", QString::number(Kind::kType));
        install.Set("Serial.Device", driverPair_.ours);
        install.Set("Serial.HandShaking", QStringLiteral("0"));
        s.links = &links;
        if (!test::LoadInstall(s, install)) return;
        s.scalers.ScalerCrystals[4][1] = QStringLiteral("LIF");
        ForwardLinkEvents(s, links);
        driver = std::make_unique<typename Kind::Driver>(s, s);
        if constexpr (Kind::kType == 4) test::TestAccess::RemoteSeconds(*driver) = 0.1;
        if (!driver->InitInterface() || !driver->Velcarn(kCupIn)) return;
        bareFd_ = ::open(QFile::encodeName(barePair_.ours).constData(), O_RDWR | O_NOCTTY);
        ok = BareNonBlocking(bareFd_);
    }
    ~SerialControllerReads() {
        if (driver) (void)driver->CloseInterface();
        if (bareFd_ >= 0) ::close(bareFd_);
        for (QProcess* p : {&sim_, &bareSim_}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    // n readings (a hundred unless said), through the driver and bare.
    bool ThroughLink(int n = kReads) {
        float current = 0;
        for (int i = 0; i < n && ok; ++i) ok = driver->GetVelcarn(current);
        return ok;
    }
    bool Bare(int n = kReads) {
        const QByteArray request = Kind::Request();
        for (int i = 0; i < n && ok; ++i) {
            QByteArray got;
            ok = BareWrite(bareFd_, request) && BareReadUntil(bareFd_, got, Kind::Complete);
        }
        return ok;
    }

    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    Session s;
    Links links;
    std::unique_ptr<typename Kind::Driver> driver;
    bool ok = false;

  private:
    static bool Start(QProcess& sim, const test::PtyPair& pair) {
        if (!pair.Ready()) return false;
        sim.start(Kind::Program(), {pair.theirs, QStringLiteral("--noise"), QStringLiteral("0")});
        return sim.waitForReadyRead(5000) && sim.readAllStandardOutput().contains("ready");
    }

    test::PtyPair driverPair_, barePair_;
    QProcess sim_, bareSim_;
    int bareFd_ = -1;
};

}  // namespace velcarn::bench
