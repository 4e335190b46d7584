// The socket links against a real peer: a QTcpServer on 127.0.0.1 in the
// test plays the instrument and sends frames whole, split, garbled or not at
// all, or hangs up. Waits run on the real clock through the program's Qt loop.
#include <gtest/gtest.h>
#include <netdb.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <functional>

#include "links/socket2.h"
#include "links/socket2_protocol.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

// The instrument's end of the connection.
class Peer {
  public:
    Peer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) connections.push_back(c);
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    QTcpSocket& Last() { return *connections.back(); }
    void Send(QByteArrayView bytes) {
        Last().write(bytes.data(), bytes.size());
        Last().flush();
    }
    std::vector<QTcpSocket*> connections;  // owned by the server

  private:
    QTcpServer server_;
};

struct TcpRig {
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    Peer peer;
    JeolSocket jeol;

    // Lets events run until `done`, for at most five seconds.
    bool Until(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) loop.Pause(0.005);
        return done();
    }
    // Sets up and opens the JEOL link on the peer, the way the driver does.
    void Connect() {
        ASSERT_TRUE(Socket2InitSocket(s, jeol));
        QString hostName, address = QStringLiteral(" 127.0.0.1 "), service;
        QString port = QString::number(peer.Port());
        ASSERT_TRUE(Socket2OpenSocket(s, hostName, address, service, port, jeol.socket))
            << op.Describe().toStdString();
        EXPECT_FALSE(hostName.isEmpty());
        EXPECT_EQ(address, "127.0.0.1");
        ASSERT_EQ(AwaitOpen(s, jeol.socket, 5), WaitEnd::Got);
        ASSERT_TRUE(Until([&] { return !peer.connections.empty(); }));
    }
    // The next `count` blocks, each awaited for up to five seconds; then
    // nothing may be left over.
    QList<QByteArray> Blocks(int count) {
        QList<QByteArray> blocks;
        QByteArray block;
        while (blocks.size() < count && Socket2AwaitData(s, jeol, 5, block) == WaitEnd::Got)
            blocks.append(block);
        EXPECT_EQ(jeol.received.Size(), 0);
        return blocks;
    }
};

const QByteArray kReply = BuildJeolFrame(1234, "CURRENT 12.504");
const QByteArray kShort = BuildJeolFrame(1234, QByteArray(1, '\0'));

TEST(TcpLink, FramesSplitAtEveryByteBoundaryArriveWholeAndInOrder) {
    TcpRig r;
    r.Connect();
    const QByteArray stream = kReply + kShort;
    for (qsizetype k = 1; k < stream.size(); ++k) {
        SCOPED_TRACE(k);
        r.peer.Send(stream.first(k));
        ASSERT_TRUE(r.Until([&] { return r.jeol.received.Size() >= k; }));
        QByteArray block;
        ASSERT_TRUE(Socket2GetData(r.s, block, r.jeol));
        EXPECT_EQ(block, k >= kReply.size() ? kReply.sliced(8) : QByteArray());
        r.peer.Send(stream.sliced(k));
        QList<QByteArray> expected{kShort.sliced(8)};
        if (k < kReply.size()) expected.prepend(kReply.sliced(8));
        EXPECT_EQ(r.Blocks(static_cast<int>(expected.size())), expected);
    }
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
}

TEST(TcpLink, TwoFramesInOneWriteComeOnePerCall) {
    TcpRig r;
    r.Connect();
    r.peer.Send(kShort + kReply);
    EXPECT_EQ(r.Blocks(2), (QList<QByteArray>{kShort.sliced(8), kReply.sliced(8)}));
}

TEST(TcpLink, WhatWeSendReachesThePeerUnchanged) {
    TcpRig r;
    r.Connect();
    QByteArray block;
    for (int i = 0; i < 256; ++i) block.append(static_cast<char>(i));
    ASSERT_TRUE(Socket2SendData(r.s, BuildJeolFrame(kJeolOurId, block), r.jeol));
    QByteArray got;
    ASSERT_TRUE(r.Until([&] {
        got += r.peer.Last().readAll();
        return got.size() >= 8 + 256;
    }));
    EXPECT_EQ(got, BuildJeolFrame(kJeolOurId, block));
}

TEST(TcpLink, AZeroLengthHeaderIsReportedAndTheLinkReconnects) {
    TcpRig r;
    r.Connect();
    r.peer.Send(QByteArray::fromHex("0000270f00000000") + kShort);
    QByteArray block;
    EXPECT_EQ(Socket2AwaitData(r.s, r.jeol, 5, block), WaitEnd::Garbled);
    EXPECT_TRUE(r.s.ErrorFlag);
    ASSERT_EQ(r.op.Describe(),
              "Socket2GetData: Bad socket communication control block (nBytes=0)\n");
    EXPECT_EQ(r.op.boxes[0].style, Box::Critical);
    EXPECT_EQ(r.jeol.received.Size(), 0);
    // The old connection is closed, a new one made, and it carries frames.
    ASSERT_TRUE(r.Until([&] { return r.peer.connections.size() == 2; }));
    ASSERT_TRUE(r.Until(
        [&] { return r.peer.connections[0]->state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_EQ(AwaitOpen(r.s, r.jeol.socket, 5), WaitEnd::Got);
    r.peer.Send(kReply);
    EXPECT_EQ(r.Blocks(1), QList<QByteArray>{kReply.sliced(8)});
}

// How a wait for a reply ends when the reply does not come whole.
struct QuietCase {
    const char* name;
    QByteArray sent;     // before the peer does what the case says
    bool hangUp;         // the peer closes the connection
    double cancelAfter;  // seconds; < 0: no cancel
    double seconds;      // the wait's deadline
    WaitEnd end;
    double atLeast, atMost;  // how long the wait may take
};

const QuietCase kQuiet[] = {
    {"PeerClosesMidFrame", kReply.first(11), true, -1, 10, WaitEnd::Dropped, 0, 3},
    {"PeerClosesBeforeAnyByte", {}, true, -1, 10, WaitEnd::Dropped, 0, 3},
    {"PeerNeverAnswers", {}, false, -1, 0.3, WaitEnd::TimedOut, 0.3, 3},
    {"PeerSendsHalfAndStops", kReply.first(5), false, -1, 0.3, WaitEnd::TimedOut, 0.3, 3},
    {"OperatorCancels", kReply.first(9), false, 0.1, 10, WaitEnd::Cancelled, 0.1, 3},
};

class TcpWaitTest : public testing::TestWithParam<QuietCase> {};

TEST_P(TcpWaitTest, EndsTheWayItHappened) {
    const QuietCase& c = GetParam();
    TcpRig r;
    r.Connect();
    if (!c.sent.isEmpty()) r.peer.Send(c.sent);
    if (c.hangUp) r.peer.Last().disconnectFromHost();
    if (c.cancelAfter >= 0)
        QTimer::singleShot(static_cast<int>(c.cancelAfter * 1000),
                           [&] { r.s.CancelRequested = true; });
    QElapsedTimer t;
    t.start();
    QByteArray block;
    const WaitEnd end = Socket2AwaitData(r.s, r.jeol, c.seconds, block);
    const double took = t.elapsed() / 1000.0;
    EXPECT_EQ(end, c.end) << WaitEndName(end);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
    EXPECT_TRUE(block.isEmpty());
    // The bytes that came are kept, not lost or taken for a frame.
    EXPECT_EQ(r.jeol.received.Size(), c.sent.size());
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
    if (c.end == WaitEnd::Dropped) {
        EXPECT_FALSE(r.jeol.socket.ErrorText().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, TcpWaitTest, testing::ValuesIn(kQuiet),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpLink, AConnectionNobodyAcceptsIsReportedAsRefused) {
    TcpRig r;
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    ASSERT_TRUE(Socket2InitSocket(r.s, r.jeol));
    QString name, address = QStringLiteral("127.0.0.1"), service;
    QString port = QString::number(closedPort);
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.jeol.socket));
    EXPECT_EQ(AwaitOpen(r.s, r.jeol.socket, 5), WaitEnd::Dropped);
    EXPECT_TRUE(r.jeol.socket.Refused());
    EXPECT_FALSE(r.jeol.socket.Dropped());
}

TEST(TcpLink, CloseIsNotADropAndSetUpTwiceFeedsOnce) {
    TcpRig r;
    r.Connect();
    ASSERT_TRUE(Socket2InitSocket(r.s, r.jeol));
    r.peer.Send(kShort);
    ASSERT_TRUE(r.Until([&] { return r.jeol.received.Size() > 0; }));
    r.loop.Pause(0.05);
    EXPECT_EQ(r.jeol.received.Size(), kShort.size());
    ASSERT_TRUE(Socket2CloseSocket(r.s, r.jeol));
    EXPECT_EQ(r.jeol.socket.State(), LinkState::Closed);
    r.loop.Pause(0.05);
    EXPECT_FALSE(r.jeol.socket.Dropped());
    EXPECT_TRUE(
        r.Until([&] { return r.peer.Last().state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(Socket2SendData(r.s, kShort, r.jeol));
    EXPECT_EQ(r.op.Titles(), QStringList{"Socket2SendData"});
}

// Socket2OpenSocket's refusals: the two of the program's own, and ours for
// an address, port or service name that cannot be used.
struct OpenCase {
    const char* name;
    const char* hostName;
    const char* hostAddress;
    const char* serviceName;
    const char* port;
    const char* box;
};

const OpenCase kRefusals[] = {
    {"NoHost", "", "", "", "7000", "No system name or address specified"},
    {"NoService", "", "127.0.0.1", "", "", "No service name or port specified"},
    {"NeitherSaysTheHostFirst", "", "", "", "", "No system name or address specified"},
    // What is not an address is looked up as a host name.
    {"NeitherAnAddressNorAName", "", "127.0.0.256", "", "7000",
     "No address found for system name 127.0.0.256"},
    {"UnknownName", "", "no-such-host.invalid", "", "7000",
     "No address found for system name no-such-host.invalid"},
    {"NotIPv4", "", "::1", "", "7000", "Not an IPv4 address: ::1"},
    {"PortZero", "", "127.0.0.1", "", "0", "Port number out of range: 0"},
    {"PortTooLarge", "", "127.0.0.1", "", "65536", "Port number out of range: 65536"},
    {"UnknownService", "", "127.0.0.1", "no-such-velcarn-service", "",
     "Unknown service name no-such-velcarn-service"},
};

class OpenRefusalTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenRefusalTest, WarnsAndStartsNothing) {
    const OpenCase& c = GetParam();
    TcpRig r;
    QString name = c.hostName, address = c.hostAddress, service = c.serviceName, port = c.port;
    EXPECT_FALSE(Socket2OpenSocket(r.s, name, address, service, port, r.jeol.socket));
    EXPECT_TRUE(r.s.ErrorFlag);
    ASSERT_EQ(r.op.boxes.size(), 1u);
    EXPECT_EQ(r.op.boxes[0].title, "Socket2OpenSocket");
    EXPECT_EQ(r.op.boxes[0].text, c.box);
    EXPECT_EQ(r.op.boxes[0].style, Box::Exclamation);
    EXPECT_EQ(r.jeol.socket.State(), LinkState::Closed);
}

INSTANTIATE_TEST_SUITE_P(Settings, OpenRefusalTest, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpLink, TheOtherOfEachPairIsReadBack) {
    if (getservbyname("telnet", "tcp") == nullptr) GTEST_SKIP() << "no services database";
    TcpRig r;
    // A host name gives its address; a service name gives its port.
    QString name = QStringLiteral("localhost"), address, service = QStringLiteral("telnet"), port;
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.jeol.socket))
        << r.op.Describe().toStdString();
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, "23");
    EXPECT_EQ(r.jeol.socket.Port(), 23);
    // A port gives its service name.
    name.clear();
    service.clear();
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.jeol.socket));
    EXPECT_EQ(service, "telnet");
    EXPECT_FALSE(name.isEmpty());
    r.jeol.socket.Close();
}

TEST(TcpLink, AHostNameWhereTheAddressGoesIsLookedUp) {
    // WDS_IPAddress=localhost: its address is used, and it is the name.
    TcpRig r;
    QString name, address = QStringLiteral(" localhost "), service;
    QString port = QString::number(r.peer.Port());
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.jeol.socket))
        << r.op.Describe().toStdString();
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(name, "localhost");
    ASSERT_EQ(AwaitOpen(r.s, r.jeol.socket, 5), WaitEnd::Got);
    ASSERT_TRUE(r.Until([&] { return !r.peer.connections.empty(); }));
    r.jeol.socket.Close();
}

TEST(PgtSocket, TextArrivesAndAnErrorClosesAConnectedLink) {
    TcpRig r;
    PgtSocket pgt;
    SocketInitSocket(r.s, pgt);
    QString name, address = QStringLiteral("127.0.0.1"), service;
    QString port = QString::number(r.peer.Port());
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, pgt.socket));
    ASSERT_EQ(AwaitOpen(r.s, pgt.socket, 5), WaitEnd::Got);
    ASSERT_TRUE(r.Until([&] { return !r.peer.connections.empty(); }));
    r.peer.Send("Live time\xb5s\r\n");
    ASSERT_TRUE(r.Until([&] { return pgt.received.size() >= 13; }));
    EXPECT_EQ(pgt.received, QStringLiteral("Live time\u00b5s\r\n"));

    int response = 1;
    EXPECT_FALSE(
        SocketError(r.s, 10054, QStringLiteral("Connection reset by peer"), response, pgt));
    EXPECT_TRUE(r.s.ErrorFlag);
    EXPECT_EQ(response, 0);
    EXPECT_EQ(pgt.socket.State(), LinkState::Closed);
    // Once closed, an error is still shown but the response is left alone.
    response = 1;
    EXPECT_FALSE(SocketError(r.s, 10057, QStringLiteral("Not connected"), response, pgt));
    EXPECT_EQ(response, 1);
    EXPECT_EQ(r.op.Describe(),
              "SocketError: Connection reset by peer\nSocketError: Not connected\n");
    EXPECT_EQ(r.op.boxes[0].style, Box::OKOnly);
}

}  // namespace
}  // namespace velcarn
