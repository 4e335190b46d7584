// A serial controller's simulator (tools/*_sim) on one end of a socat
// pseudo-terminal pair, and a session whose serial line opens the other end
// through the [Serial] Device key. The simulator's state file shows what the
// driver did to the instrument; its faults file turns a fault on and off;
// the line's trace shows what went over the wire, and when, against marks
// the test puts in it.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <type_traits>

#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "support/install.h"
#include "support/pty_pair.h"
#include "support/rig.h"
#include "support/rlogin_server.h"
#include "support/test_access.h"
#include "util/qt_event_loop.h"

namespace velcarn::test {

template <typename D>
class SerialRig {
  public:
    ~SerialRig() {
        if constexpr (requires(D & d) { d.CloseInterface(); }) {
            if (driver) (void)driver->CloseInterface();
            if (s.driver) (void)s.driver->CloseInterface();
        } else {
            if (driver) (void)driver->Close();
        }
        s.driver.reset();
        links.SetTrace(nullptr);
        sim.terminate();
        sim.waitForFinished(5000);
    }
    // Starts the simulator (program with extra switches) and loads the demo
    // installation without its fixed spectrometer for interface type.
    bool Load(const QString& program, const QStringList& extra, int type) {
        if (!PtyPair::SocatInstalled() || !pty.Ready()) return false;
        simProgram = program;
        if (!StartSim(extra)) return false;
        DropFixedSpectrometer(install);
        install.Set("Hardware.InterfaceType", QString::number(type));
        install.Set("Serial.Device", pty.ours);
        install.Set("Serial.HandShaking", QStringLiteral("0"));
        s.links = &links;
        if (!LoadInstall(s, install)) return false;
        ForwardLinkEvents(s, links);
        if (make)
            driver = make(s);
        else if constexpr (std::is_constructible_v<D, velcarn::Session&, velcarn::Session&>)
            driver = std::make_unique<D>(s, s);
        if (!driver) return false;
        if constexpr (TestAccess::kHasReplySeconds<D>) TestAccess::ReplySeconds(*driver) = 2;
        QString error;
        if (!trace.Open(dir.filePath(QStringLiteral("trace")), error)) return false;
        links.SetTrace(&trace);
        return true;
    }
    // Hands the driver to the session, as the interface layer's own for
    // interface type, and gives it back for the test's own calls.
    D& Layer(int type) {
        D& d = *driver;
        s.settings.InterfaceType = static_cast<Whole>(type);
        s.InterfaceEnabled = true;
        s.driver = std::move(driver);
        return d;
    }
    // The simulator on the other end of the pair, with extra switches.
    bool StartSim(const QStringList& extra) {
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(simProgram, QStringList{pty.theirs, QStringLiteral("--state"), StatePath(),
                                          QStringLiteral("--faults-file"), FaultsPath()} +
                                  simSwitches + extra);
        return sim.waitForReadyRead(5000) && sim.readAllStandardOutput().contains("ready");
    }
    // The adaptor pulled out: the pair goes, and the controller's end of it
    // with the simulator that served it.
    void Unplug() {
        pty.Unplug();
        sim.terminate();
        sim.waitForFinished(5000);
    }
    // The adaptor plugged back in at the same path, and the controller on
    // the other end again (extra: how it is now, "--cup out" say).
    bool PlugBackIn(const QStringList& extra) { return pty.Start() && StartSim(extra); }
    // A mark in the line's trace (the operator's cancel, say).
    void Mark(const QString& text) { trace.Event(QStringLiteral("test"), text); }
    // Every byte the driver took off the line after the last mark of text,
    // in the trace's shown form (printable bytes as they are, others as \xNN).
    QByteArray ReceivedSince(const QString& text) const {
        QFile f(dir.filePath(QStringLiteral("trace")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray mark = " test ! " + text.toUtf8();
        const QByteArray received = " CommSerialPort < ";
        QByteArray since;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.endsWith(mark)) since.clear();
            const qsizetype at = line.indexOf(received);
            if (at >= 0) since += line.mid(at + received.size());
        }
        return since;
    }
    void Fault(const QString& line) {
        QFile f(FaultsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line.toLatin1() + '\n');
    }
    void NoFault() { QFile::remove(FaultsPath()); }
    // A value of the simulator's state ("cup" gives "1" or "0").
    QString State(const QString& key) const {
        QFile f(StatePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key.toLatin1() + ' '))
                return QString::fromLatin1(line.mid(key.size() + 1)).trimmed();
        return {};
    }
    // Whether the state shows value for key within a few seconds (commands
    // that get no reply are carried out after the driver has gone on).
    bool StateBecomes(const QString& key, const QString& value) {
        return RunEventsUntil([&] { return State(key) == value; }, 5);
    }
    // A silent controller, the real deadline, and the operator's cancel: the
    // reading ends at once, quietly.
    void ExpectCancelEndsASilentWait() {
        test::TestAccess::ReplySeconds(*driver) = D::kReplySeconds;
        Fault(QStringLiteral("silent"));
        QTimer::singleShot(300, [this] { s.CancelRequested = true; });
        QElapsedTimer t;
        t.start();
        float current = 0;
        EXPECT_FALSE(driver->GetVelcarn(current));
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_TRUE(op.boxes.empty()) << Boxes();
    }
    std::string Boxes() const { return op.Describe().toStdString(); }
    // What the log window shows so far.
    QString Log() {
        (void)IODumpLog(s);
        return view.Text();
    }
    // Whether the serial line is open (true) or gone (false) within seconds.
    bool LineOpenBecomes(bool open, double seconds) {
        return RunEventsUntil(
            [&] { return (links.CommSerialPort.State() == LinkState::Open) == open; }, seconds);
    }

    // Switches every simulator of these tests takes (exact currents).
    QStringList simSwitches{QStringLiteral("--noise"), QStringLiteral("0")};
    // Makes the driver (by default from the session alone).
    std::function<std::unique_ptr<D>(velcarn::Session&)> make;

    QString simProgram;
    QTemporaryDir dir;
    PtyPair pty;
    QProcess sim;
    Install install;
    ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    velcarn::Session s{op, loop, view};
    LinkTrace trace;
    Links links;
    std::unique_ptr<D> driver;

  private:
    QString StatePath() const { return dir.filePath(QStringLiteral("state")); }
    QString FaultsPath() const { return dir.filePath(QStringLiteral("faults")); }
};

}  // namespace velcarn::test
