// The JEOL socket driver against an instrument played by a QTcpServer on
// 127.0.0.1 that answers the motor-position requests with command blocks:
// whole, a byte at a time, behind another reply, not at all, or by hanging
// up. Waits run on the real clock through the program's Qt loop.
#include "drivers/jeol_socket/jeol_socket_driver.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "drivers/jeol_socket/jeol_socket_frame.h"
#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "links/link_step.h"
#include "support/rig.h"
#include "support/rlogin_server.h"
#include "support/test_access.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

// The instrument: answers SPOR for spectrometer n with the position
// n x 1000 + 17, and GPOR with the stage at 100, 200, 300. Refusing, it sends
// the same reply with error code -5 in it.
class Instrument {
  public:
    enum class Mode { Whole, ByteByByte, BehindAnother, Silent, HangUp, Refuses };
    Instrument() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* c = server_.nextPendingConnection();
            QObject::connect(c, &QTcpSocket::readyRead, [this, c] { Heard(*c); });
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    Mode mode = Mode::Whole;
    QStringList requests;

  private:
    void Heard(QTcpSocket& c) {
        received_ += c.readAll();
        for (;;) {
            const Cut cut = CutJeolFrame(received_);
            if (cut.kind != CutKind::Frame) return;
            const JeolBlocks got =
                JeolReadBlocks(QByteArrayView(received_).sliced(8, cut.size - 8));
            received_.remove(0, cut.size);
            for (const JeolCommandBlock& b : got.blocks) Answer(c, b);
        }
    }
    void Answer(QTcpSocket& c, JeolCommandBlock request) {
        requests << QString::fromLatin1(request.CommandName) + QString::number(request.UnitNumber);
        if (mode == Mode::Silent) return;
        if (mode == Mode::HangUp) return c.disconnectFromHost();
        request.Data = request.CommandName == "SPOR"
                           ? std::vector<std::int32_t>{request.UnitNumber * 1000 + 17}
                           : std::vector<std::int32_t>{100, 200, 300};
        QByteArray reply = JeolBlockFrame(request);
        if (mode == Mode::Refuses) reply.replace(8 + 10, 2, QByteArray::fromHex("fffb"));
        if (mode == Mode::BehindAnother) {
            JeolCommandBlock other = request;
            other.CommandName = "SXCR";
            reply = JeolBlockFrame(other) + reply;
        }
        if (mode == Mode::ByteByByte) {
            for (const char byte : reply) {
                c.write(&byte, 1);
                c.flush();
            }
        } else {
            c.write(reply);
        }
    }
    QTcpServer server_;
    QByteArray received_;
};

struct SocketRig {
    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    Session s{op, loop, view};
    Links links;
    Instrument instrument;
    std::unique_ptr<JeolSocketDriver> driver;

    bool Start(int port = -1) {
        s.links = &links;
        if (!test::LoadInstall(s, install)) return false;
        s.settings.NumberOfFixedSpecs = 0;
        s.settings.WDS_IPAddress = QStringLiteral("127.0.0.1");
        s.settings.WDS_ServicePort = QString::number(port < 0 ? instrument.Port() : port);
        driver = std::make_unique<JeolSocketDriver>(s, s);
        test::TestAccess::ReplySeconds(*driver) = 1;
        return driver->InitInterface();
    }
};

TEST(JeolSocketDriver, ReadsSpectrometerAndStagePositionsHoweverTheRepliesArrive) {
    for (const auto mode :
         {Instrument::Mode::Whole, Instrument::Mode::ByteByByte, Instrument::Mode::BehindAnother}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SocketRig r;
        r.instrument.mode = mode;
        ASSERT_TRUE(r.Start()) << r.op.Describe().toStdString();
        float position = 0;
        ASSERT_TRUE(r.driver->GetMotorPosition(2, position)) << r.op.Describe().toStdString();
        EXPECT_EQ(position, 2017);
        ASSERT_TRUE(r.driver->GetMotorPosition(4 + 2, position)) << r.op.Describe().toStdString();
        EXPECT_EQ(position, 200);  // the stage's Y
        EXPECT_EQ(r.instrument.requests,
                  (QStringList{QStringLiteral("SPOR2"), QStringLiteral("GPOR1")}));
        EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
        ASSERT_TRUE(r.driver->CloseInterface());
    }
}

TEST(JeolSocketDriver, ASilentLostOrRefusingInstrumentFailsTheReadWithItsReason) {
    const struct {
        Instrument::Mode mode;
        const char* title;
        const char* text;
    } cases[] = {
        {Instrument::Mode::Silent, "JeolGetResponse",
         "No reply SPOR 1 from the Jeol instrument within 1 seconds"},
        {Instrument::Mode::HangUp, "JeolGetResponse",
         "The connection to the Jeol instrument was lost"},
        // The refusal carries a value, which is not taken for the position.
        {Instrument::Mode::Refuses, "JeolGetMotorPosition",
         "The Jeol instrument answered SPOR 1 with error code -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SocketRig r;
        r.instrument.mode = c.mode;
        ASSERT_TRUE(r.Start()) << r.op.Describe().toStdString();
        float position = -1;
        EXPECT_FALSE(r.driver->GetMotorPosition(1, position));
        EXPECT_EQ(position, -1);
        ASSERT_EQ(r.op.boxes.size(), 1u) << r.op.Describe().toStdString();
        EXPECT_EQ(r.op.boxes[0].title, QLatin1String(c.title));
        EXPECT_TRUE(r.op.boxes[0].text.startsWith(QLatin1String(c.text)))
            << r.op.boxes[0].text.toStdString();
    }
}

TEST(JeolSocketDriver, StartUpRefusesWhatTheInterfaceCannotServeAndAnAbsentInstrument) {
    {
        SocketRig r;
        r.s.links = &r.links;
        ASSERT_TRUE(test::LoadInstall(r.s, r.install));
        JeolSocketDriver d(r.s, r.s);
        EXPECT_FALSE(d.InitInterface());  // the demo has a fixed spectrometer
        ASSERT_EQ(r.op.boxes.size(), 1u);
        EXPECT_EQ(r.op.boxes[0].text,
                  QStringLiteral("The Jeol interface does not support FIXED spectrometers"));
    }
    {
        SocketRig r;
        QTcpServer closed;  // a port that was free a moment ago
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const int port = closed.serverPort();
        closed.close();
        EXPECT_FALSE(r.Start(port));
        ASSERT_EQ(r.op.boxes.size(), 1u);
        EXPECT_TRUE(r.op.boxes[0].text.contains(QLatin1String("could not be reached")))
            << r.op.Describe().toStdString();
    }
}

TEST(JeolSocketDriver, TheOperationsItDoesNotSendSucceedAndLeaveTheReadingAlone) {
    SocketRig r;
    ASSERT_TRUE(r.Start());
    float current = 12.5f;
    EXPECT_TRUE(r.driver->Velcarn(kCupIn));
    EXPECT_TRUE(r.driver->GetVelcarn(current));
    EXPECT_TRUE(r.driver->GetAbsorbed(current));
    EXPECT_EQ(current, 12.5f);
    EXPECT_TRUE(r.instrument.requests.isEmpty());
}

// The instrument simulator of tools/ as its own program, with its fault
// switches; the reads go through the interface layer as the window's do.
class Simulator {
  public:
    // On port `wanted` (0: a free one).
    explicit Simulator(const QStringList& switches, int wanted = 0) {
        process_.start(QStringLiteral(VELCARN_JEOL_SOCKET_SIM),
                       QStringList{QStringLiteral("--port"), QString::number(wanted)} + switches);
        QByteArray out;
        while (process_.waitForReadyRead(5000)) {
            out += process_.readAllStandardOutput();
            const auto m = QRegularExpression(QStringLiteral("listening on (\\d+)"))
                               .match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                port = m.captured(1).toInt();
                return;
            }
        }
    }
    ~Simulator() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int port = -1;

  private:
    QProcess process_;
};

// Everything the simulator receives, up to `n` bytes.
QByteArray ReadUpTo(QTcpSocket& c, qsizetype n) {
    QByteArray got;
    while (got.size() < n && (c.bytesAvailable() > 0 || c.waitForReadyRead(5000)))
        got += c.read(n - got.size());
    return got;
}

// The simulator on a bare socket, with frames written out by hand: it must
// read what a real peer may be sent, not only what the driver sends.
TEST(JeolSocketSimulator, ReadsFramesHoweverSplitOrPackedAndHangsUpOnABadHeader) {
    // Request blocks (length, device, unit name, unit + 48, ID x 32 + device,
    // name, error code, program, process, data): SPOR 1, GPOR 1, the name
    // ABCD for unit 3 (none the instrument knows), and one whose 2 data bytes
    // are no whole value.
    const QByteArray spor1 = "0010 41 50 31 41 53504f52 0000 0000 0000";
    const QByteArray gpor1 = "0010 41 47 31 41 47504f52 0000 0000 0000";
    const QByteArray abcd3 = "0010 41 50 33 41 41424344 0000 0000 0000";
    const QByteArray ragged = "0012 41 50 32 41 53504f52 0000 0000 0000 abcd";
    {
        SCOPED_TRACE("two frames of two blocks each, cut inside headers and a block");
        Simulator sim({});
        ASSERT_GT(sim.port, 0) << "the simulator did not start";
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(sim.port));
        ASSERT_TRUE(c.waitForConnected(5000));
        const QByteArray stream = QByteArray::fromHex("0000270f 00000020" + spor1 + gpor1 +
                                                      "0000270f 00000022" + ragged + abcd3);
        qsizetype at = 0;
        for (const qsizetype cut : {qsizetype{5}, qsizetype{15}, qsizetype{46}, stream.size()}) {
            c.write(stream.sliced(at, cut - at));
            ASSERT_TRUE(c.waitForBytesWritten(5000));
            QThread::msleep(50);  // so that each piece is a read of its own
            at = cut;
        }
        // Position 30125 for spectrometer 1 (its first step towards 30500),
        // the stage at 1000, -2000, 10000, error code -1 for ABCD; the ragged
        // block gets no answer.
        const QByteArray replies = QByteArray::fromHex(
            "00000001 00000014 0014 41 50 31 41 53504f52 0000 0000 0000 000075ad"
            "00000001 0000001c 001c 41 47 31 41 47504f52 0000 0000 0000 000003e8 fffff830 00002710"
            "00000001 00000010 0010 41 50 33 41 41424344 ffff 0000 0000");
        EXPECT_EQ(ReadUpTo(c, replies.size()).toHex(' '), replies.toHex(' '));
        EXPECT_FALSE(c.waitForReadyRead(200)) << c.readAll().toHex(' ').toStdString();
    }
    // 0, -20 and 2^31 - 1 bytes announced.
    for (const char* header : {"0000270f 00000000", "0000270f ffffffec", "0000270f 7fffffff"}) {
        SCOPED_TRACE(header);
        Simulator sim({});
        ASSERT_GT(sim.port, 0) << "the simulator did not start";
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(sim.port));
        ASSERT_TRUE(c.waitForConnected(5000));
        // The request behind the bad header is not taken for a frame.
        c.write(QByteArray::fromHex(header + QByteArray("0000270f 00000010") + spor1));
        ASSERT_TRUE(c.waitForBytesWritten(5000));
        EXPECT_TRUE(c.state() == QAbstractSocket::UnconnectedState || c.waitForDisconnected(5000));
        EXPECT_TRUE(c.readAll().isEmpty());
    }
}

TEST(JeolSocketSimulator, PositionsAreReadAndEveryFaultEndsTheReadWithAMessage) {
    const struct {
        const char* name;
        QStringList switches;
        bool ok;
        const char* text;  // the start of the one box, when it fails
    } cases[] = {
        {"plain", {}, true, ""},
        {"slow", {QStringLiteral("--slow"), QStringLiteral("0.3")}, true, ""},
        {"split at every byte", {QStringLiteral("--split")}, true, ""},
        // The layer reads again what lies outside the motor's limits.
        {"out of range twice", {QStringLiteral("--out-of-range"), QStringLiteral("2")}, true, ""},
        {"silent", {QStringLiteral("--silent")}, false, "No reply SPOR 1"},
        {"drops",
         {QStringLiteral("--drop-after"), QStringLiteral("1")},
         false,
         "The connection to the Jeol instrument was lost"},
        {"garbled",
         {QStringLiteral("--garble")},
         false,
         "Bad socket communication control block (nBytes=0)"},
        // The code crossed the wire: the reply says it, not only that data are missing.
        {"error code",
         {QStringLiteral("--error"), QStringLiteral("-5")},
         false,
         "The Jeol instrument answered SPOR 1 with error code -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim(c.switches);
        ASSERT_GT(sim.port, 0) << "the simulator did not start";
        SocketRig r;
        ASSERT_TRUE(r.Start(sim.port)) << r.op.Describe().toStdString();
        r.s.settings.InterfaceType = 2;
        r.s.driver = std::move(r.driver);
        r.s.InterfaceEnabled = true;
        const bool ok = RealTimeGetMotorPosition(r.s, 1);
        EXPECT_EQ(ok, c.ok) << r.op.Describe().toStdString();
        if (c.ok) {
            EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
            const float p = r.s.motorState.MotorPositions[1];
            EXPECT_GT(p, 30000);
            EXPECT_LT(p, 30500);
        } else {
            ASSERT_FALSE(r.op.boxes.empty());
            EXPECT_TRUE(r.op.boxes[0].text.startsWith(QLatin1String(c.text)))
                << r.op.Describe().toStdString();
        }
    }
}

TEST(JeolSocketSimulator, AReplyThatComesAfterTheReadWasGivenUpIsNeverTakenForALaterOne) {
    // The first reply comes 0.6 s after its request, when the read (limit
    // 0.3 s) has been given up. Each reply of spectrometer 1 is a new
    // position (30125, then 30218, ...): the next reads must get their own.
    Simulator sim({QStringLiteral("--late"), QStringLiteral("0.6")});
    ASSERT_GT(sim.port, 0) << "the simulator did not start";
    SocketRig r;
    ASSERT_TRUE(r.Start(sim.port)) << r.op.Describe().toStdString();
    test::TestAccess::ReplySeconds(*r.driver) = 0.3;
    r.s.settings.InterfaceType = 2;
    r.s.driver = std::move(r.driver);
    r.s.InterfaceEnabled = true;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RealTimeGetMotorPosition(r.s, 1));
    ASSERT_EQ(r.op.boxes.size(), 1u) << r.op.Describe().toStdString();
    EXPECT_TRUE(r.op.boxes[0].text.startsWith(
        QLatin1String("No reply SPOR 1 from the Jeol instrument within 0.3 seconds")));
    EXPECT_LT(t.elapsed(), 600) << "given up before the reply came";
    r.op.boxes.clear();
    // Spectrometer 2 between: its slot is not the late reply's, and must not
    // keep the late reply for spectrometer 1's next read either.
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 2)) << r.op.Describe().toStdString();
    EXPECT_GE(t.elapsed(), 600 + 1000 * kQuietSettleSeconds)
        << "the line was brought back in step first: quiet for a while after the late reply";
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 1)) << r.op.Describe().toStdString();
    EXPECT_EQ(r.s.motorState.MotorPositions[1], 30218) << "the late 30125 was dropped";
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 1)) << r.op.Describe().toStdString();
    EXPECT_EQ(r.s.motorState.MotorPositions[1], 30289);
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
}

// The instrument's host restarted: its connection goes, and a while later
// it listens on the same port again. While it is gone, a read fails at once
// with one message and nothing is recorded; once it is back, the next read
// gets its position. This interface sends nothing for the cup, but the cup
// the program puts in before anything else is recorded as its own cup
// commands are.
TEST(JeolSocketSimulator, AnInstrumentThatComesBackIsReadAgainWithTheCupRecordedInFirst) {
    auto sim = std::make_unique<Simulator>(QStringList{});
    ASSERT_GT(sim->port, 0) << "the simulator did not start";
    const int port = sim->port;
    SocketRig r;
    r.s.links = &r.links;
    ForwardLinkEvents(r.s, r.links);
    ASSERT_TRUE(r.Start(port)) << r.op.Describe().toStdString();
    r.s.settings.InterfaceType = 2;
    r.s.settings.VelcarnWaitInTime = r.s.settings.VelcarnWaitOutTime = 0;
    r.s.driver = std::move(r.driver);
    r.s.InterfaceEnabled = true;
    ASSERT_TRUE(RealTimeVelcarn(r.s, kCupOut)) << r.op.Describe().toStdString();
    ASSERT_TRUE(RealtimeProcessFlagsGet(r.s, 1, 2));
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 1)) << r.op.Describe().toStdString();

    sim.reset();
    TcpLink& link = r.links.SocketJeol.socket;
    ASSERT_TRUE(test::RunEventsUntil([&] { return link.State() != LinkState::Open; }, 5));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RealTimeGetMotorPosition(r.s, 1));
    EXPECT_LT(t.elapsed(), 1000) << "no reply was waited for";
    ASSERT_EQ(r.op.boxes.size(), 1u) << r.op.Describe().toStdString();
    EXPECT_TRUE(r.op.boxes[0].text.contains(QLatin1String("was lost")))
        << r.op.Describe().toStdString();
    EXPECT_TRUE(RealtimeProcessFlagsGet(r.s, 1, 2)) << "the record changed with nothing told";
    r.op.boxes.clear();

    sim = std::make_unique<Simulator>(QStringList{}, port);
    ASSERT_EQ(sim->port, port) << "the simulator did not come back on its port";
    ASSERT_TRUE(test::RunEventsUntil([&] { return link.State() == LinkState::Open; }, 15))
        << "the connection did not come back";
    r.s.motorState.MotorPositions[1] = 0;
    ASSERT_TRUE(RealTimeGetMotorPosition(r.s, 1)) << r.op.Describe().toStdString();
    EXPECT_GT(r.s.motorState.MotorPositions[1], 30000);
    EXPECT_TRUE(RealtimeProcessFlagsGet(r.s, 1, 1)) << "the cup put in first was not recorded";
    EXPECT_FALSE(r.s.BeamOn);
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
    (void)IODumpLog(r.s);
    const QString log = r.view.Text();
    EXPECT_TRUE(log.contains(QLatin1String("Connection lost: the Jeol socket")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Connection back: the Jeol socket")))
        << log.toStdString();
}

}  // namespace
}  // namespace velcarn
