// The JEOL socket link against a real peer: a QTcpServer on 127.0.0.1 in the
// test plays the instrument and sends frames whole, split, garbled or not at
// all, or hangs up. Waits run on the real clock through the program's Qt loop.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <functional>

#include "drivers/jeol_socket/jeol_socket_frame.h"
#include "drivers/jeol_socket/jeol_socket_link.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"
#include "support/tcp_peer.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

struct TcpRig : test::TcpPeerRig {
    JeolSocket jeol;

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

}  // namespace
}  // namespace velcarn
