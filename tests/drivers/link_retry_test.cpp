// Links that come back. A link lost after it had been open is opened again
// by itself, after pauses that grow, until its peer is there again; one
// that never was open is not, and closing one on purpose ends the tries.
// What becomes of it goes to the log (the failed tries once a minute at
// most) and to the status line, never to a box. An rlogin session that comes
// back logs in again from its own arrivals, with the password of the run.
// Real sockets and real timers; the log's clock is the session's.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

#include "drivers/link_events.h"
#include "links/link_watch.h"
#include "links/memory_link.h"
#include "output/log_view.h"
#include "support/rlogin_server.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

using test::RunEventsUntil;

// The peer: a server on 127.0.0.1 that can hang up, stop listening and
// listen again on the same port.
class Peer {
  public:
    Peer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        port = server_.serverPort();
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) {
                last = c;
                ++accepted;
                QObject::connect(c, &QTcpSocket::readyRead, [this, c] {
                    if (onData) onData(*c, c->readAll());
                });
            }
        });
    }
    // Hangs up and listens no more, as a host that is restarting.
    void GoAway() {
        server_.close();
        if (last != nullptr) last->abort();
    }
    bool ComeBack() { return server_.listen(QHostAddress::LocalHost, port); }

    quint16 port = 0;
    int accepted = 0;
    QTcpSocket* last = nullptr;
    // What the peer does with what it hears (nothing by default).
    std::function<void(QTcpSocket&, const QByteArray&)> onData;

  private:
    QTcpServer server_;
};

// What a link says about its loss and its tries.
struct Heard {
    explicit Heard(Link& link) {
        QObject::connect(&link, &Link::LinkLost, &context, [this](const QString&, bool trying) {
            ++lost;
            lostTrying = trying;
        });
        QObject::connect(&link, &Link::Reopening, &context, [this] { ++reopenings; });
        QObject::connect(&link, &Link::TryFailed, &context,
                         [this](int, const QString& why, double pause) {
                             pauses.push_back(pause);
                             gaps.push_back(clock.restart() / 1000.0);
                             lastWhy = why;
                         });
        QObject::connect(&link, &Link::CameBack, &context, [this] { ++back; });
        QObject::connect(&link, &Link::GaveUp, &context, [this] { ++gaveUp; });
        clock.start();
    }
    int lost = 0, reopenings = 0, back = 0, gaveUp = 0;
    bool lostTrying = false;
    std::vector<double> pauses, gaps;
    QString lastWhy;
    QElapsedTimer clock;
    QObject context;  // ends the connections with this
};

TEST(LinkRetry, ALostConnectionIsMadeAgainAfterGrowingPausesOnceItsPeerIsBack) {
    Peer peer;
    TcpLink link;
    link.SetPeer(QStringLiteral("127.0.0.1"), peer.port);
    link.KeepTrying({0.02, 0.08, 5});
    Heard heard(link);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(RunEventsUntil([&] { return link.State() == LinkState::Open; }, 5));
    EXPECT_FALSE(link.TakeComeBack()) << "the first connection is no return";

    peer.GoAway();
    ASSERT_TRUE(RunEventsUntil([&] { return heard.pauses.size() >= 4; }, 5));
    EXPECT_EQ(heard.lost, 1);
    EXPECT_TRUE(heard.lostTrying);
    EXPECT_TRUE(link.Lost());
    EXPECT_TRUE(link.TryingAgain());
    // Doubling from the first pause, up to the most.
    EXPECT_EQ(std::vector<double>(heard.pauses.begin(), heard.pauses.begin() + 4),
              (std::vector<double>{0.04, 0.08, 0.08, 0.08}));
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(heard.gaps[i], heard.pauses[i - 1] * 0.9) << "try " << i + 1 << " came early";
    EXPECT_FALSE(link.Write("x")) << "something was sent over a lost link";

    ASSERT_TRUE(peer.ComeBack());
    ASSERT_TRUE(RunEventsUntil([&] { return heard.back == 1; }, 5));
    EXPECT_EQ(link.State(), LinkState::Open);
    EXPECT_FALSE(link.Lost());
    EXPECT_EQ(peer.accepted, 2);
    EXPECT_TRUE(link.TakeComeBack());
    EXPECT_FALSE(link.TakeComeBack()) << "a return is taken once";
    EXPECT_EQ(heard.lost, 1);
    link.Close();
}

// A connection never made is refused, not lost; a lost one closed on
// purpose (the shut-down) is tried no more, whatever its peer does after.
TEST(LinkRetry, OnlyALinkThatWasOpenIsTriedAndOnlyUntilItIsClosed) {
    Peer peer;
    TcpLink link;
    link.KeepTrying({0.02, 0.04, 5});
    Heard heard(link);
    {
        Peer gone;
        link.SetPeer(QStringLiteral("127.0.0.1"), gone.port);
        gone.GoAway();
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(RunEventsUntil([&] { return link.Refused(); }, 5));
        (void)RunEventsUntil([] { return false; }, 0.2);
        EXPECT_EQ(heard.reopenings, 0);
        EXPECT_FALSE(link.Lost());
    }

    link.SetPeer(QStringLiteral("127.0.0.1"), peer.port);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(RunEventsUntil([&] { return link.State() == LinkState::Open; }, 5));
    peer.GoAway();
    ASSERT_TRUE(RunEventsUntil([&] { return !heard.pauses.empty(); }, 5));
    link.Close();
    EXPECT_FALSE(link.TryingAgain());
    const int tried = heard.reopenings;
    ASSERT_TRUE(peer.ComeBack());
    (void)RunEventsUntil([] { return false; }, 0.3);
    EXPECT_EQ(heard.reopenings, tried);
    EXPECT_EQ(heard.back, 0);
    EXPECT_EQ(link.State(), LinkState::Closed);
    EXPECT_EQ(peer.accepted, 1);
}

// The program's links as the window has them, with a session clock the
// test moves.
struct WatchRig {
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    Links links;
    QStringList status;

    WatchRig() {
        links.retry = {0.01, 0.02, 5};
        links.onStatus = [this](const QString& text) { status << text; };
        ForwardLinkEvents(s, links);
    }
    qsizetype Lines(const QString& start) const {
        qsizetype n = 0;
        for (const QString& line : s.LogBuffer.split(QStringLiteral("\r\n")))
            if (line.startsWith(start)) ++n;
        return n;
    }
};

TEST(LinkRetry, TheLogSaysLostAndBackAndTheFailedTriesOnceAMinuteAtMost) {
    WatchRig r;
    Peer peer;
    TcpLink& link = r.links.SocketJeol.socket;
    link.SetPeer(QStringLiteral("127.0.0.1"), peer.port);
    Heard heard(link);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(RunEventsUntil([&] { return link.State() == LinkState::Open; }, 5));

    peer.GoAway();
    const QString who = QStringLiteral("the Jeol socket to 127.0.0.1:%1").arg(peer.port);
    const QString still = QStringLiteral("Connection still lost: ") + who;
    const auto triesMore = [&](std::size_t n) {
        const std::size_t until = heard.pauses.size() + n;
        return RunEventsUntil([&] { return heard.pauses.size() >= until; }, 5);
    };
    ASSERT_TRUE(triesMore(20));
    EXPECT_EQ(r.Lines(QStringLiteral("Connection lost: ") + who + QStringLiteral(" (")), 1)
        << r.s.LogBuffer.toStdString();
    EXPECT_EQ(r.Lines(still), 0) << r.s.LogBuffer.toStdString();
    ASSERT_FALSE(r.status.isEmpty());
    EXPECT_TRUE(r.status.back().startsWith(
        QStringLiteral("The Jeol socket to 127.0.0.1:%1 lost at ").arg(peer.port)))
        << r.status.back().toStdString();
    EXPECT_TRUE(r.status.back().endsWith(QLatin1String("tries failed, trying again")))
        << r.status.back().toStdString();
    // A minute on: the next failed try is logged, the ones after it not.
    r.loop.Advance(kTriesLoggedEverySeconds);
    ASSERT_TRUE(triesMore(5));
    EXPECT_EQ(r.Lines(still), 1) << r.s.LogBuffer.toStdString();
    r.loop.Advance(kTriesLoggedEverySeconds / 2);
    ASSERT_TRUE(triesMore(5));
    EXPECT_EQ(r.Lines(still), 1) << r.s.LogBuffer.toStdString();
    r.loop.Advance(kTriesLoggedEverySeconds / 2);
    ASSERT_TRUE(triesMore(1));
    EXPECT_EQ(r.Lines(still), 2) << r.s.LogBuffer.toStdString();

    ASSERT_TRUE(peer.ComeBack());
    ASSERT_TRUE(RunEventsUntil([&] { return heard.back == 1; }, 5));
    EXPECT_EQ(r.Lines(QStringLiteral("Connection back: ") + who + QStringLiteral(" after ")), 1)
        << r.s.LogBuffer.toStdString();
    EXPECT_TRUE(r.status.back().contains(QLatin1String(" back at ")))
        << r.status.back().toStdString();
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
    link.Close();
}

// A session of the real rlogin link, logged in, whose host goes away: its
// loss is logged once, and none of the tries that fail while the host is
// away is logged as an error of its own.
TEST(LinkRetry, ALostSessionsFailedTriesAreNotEachLoggedAsAnError) {
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    Links links;
    RloginConnections& rc = links.RloginJeol;
    rc.terminator = "\r\n";
    rc.prompt = QStringLiteral("]%>");
    rc.password = QStringLiteral("pw");
    links.retry = {0.01, 0.02, 5};
    ForwardLinkEvents(s, links);
    // The host: the rlogin server's NUL and its password prompt, then the
    // shell's prompt once the password has come.
    Peer peer;
    peer.onData = [](QTcpSocket& c, const QByteArray& heard) {
        if (heard.endsWith("pw\r\n"))
            c.write("\r\nhost]%> \r\n");
        else
            c.write(QByteArray("\0Password: ", 11));
    };
    RloginLink& link = links.RemoteCmdJeol[0];
    link.SetHostAddress(QStringLiteral("127.0.0.1:%1").arg(peer.port));
    link.SetUserName(QStringLiteral("probe"));
    Heard heard(link);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(RunEventsUntil([&] { return rc.login[0] == RloginLogin::Done; }, 5))
        << op.Describe().toStdString() << s.LogBuffer.toStdString();

    peer.GoAway();
    ASSERT_TRUE(RunEventsUntil([&] { return heard.pauses.size() >= 5; }, 5));
    EXPECT_EQ(s.LogBuffer.count(QLatin1String("Jeol Rlogin [0] error")), 1)
        << s.LogBuffer.toStdString();
    EXPECT_EQ(s.LogBuffer.count(QLatin1String("Connection lost: Jeol Rlogin [0] to 127.0.0.1:")), 1)
        << s.LogBuffer.toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    RloginCloseConnection(s, link);
    EXPECT_FALSE(link.TryingAgain());
}

// An rlogin session lost and connected again logs in again from what
// arrives on it: the host's answer to the password decides.
struct ReloginCase {
    const char* name;
    const char* afterPassword;  // the host's answer; null: it never asks
    bool back;
};
void PrintTo(const ReloginCase& c, std::ostream* out) {
    *out << c.name;
}

class ReloginTest : public testing::TestWithParam<ReloginCase> {};

TEST_P(ReloginTest, ALostSessionLogsInAgainWithThePasswordOfTheRun) {
    const ReloginCase& c = GetParam();
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    Links links;
    auto [ours, host] = MemoryLink::Pair();
    RloginConnections& rc = links.RloginJeol;
    rc.connection[0] = ours.get();
    rc.terminator = "\r\n";
    rc.prompt = QStringLiteral("]%>");
    rc.password = QStringLiteral("pw");
    links.retry = {0.01, 0.02, 0.5};
    ForwardLinkEvents(s, links);
    QByteArray heard;
    bool again = false;
    QObject::connect(host.get(), &Link::Arrived, [&] {
        heard += host->Read(host->BytesWaiting());
        if (!heard.endsWith("pw\r\n")) return;
        heard.clear();
        (void)host->Write(again ? QByteArray(c.afterPassword) : QByteArray("\r\nhost]%> \r\n"));
    });
    Heard told(*ours);
    ASSERT_TRUE(host->Open());
    ASSERT_TRUE(ours->Open());
    ASSERT_TRUE(host->Write("\r\nPassword: "));
    ASSERT_TRUE(RunEventsUntil([&] { return rc.login[0] == RloginLogin::Done; }, 5));

    again = true;
    host->Close();
    ASSERT_TRUE(RunEventsUntil([&] { return told.reopenings > 0; }, 5));
    EXPECT_NE(rc.login[0], RloginLogin::Done) << "a lost session counted as logged in";
    ASSERT_TRUE(host->Open());
    if (c.afterPassword != nullptr) {
        ASSERT_TRUE(host->Write("\r\nPassword: "));
    }
    ASSERT_TRUE(RunEventsUntil(
        [&] { return told.back > 0 || told.gaveUp > 0 || told.pauses.size() >= 2; }, 5));
    EXPECT_EQ(told.back > 0, c.back);
    EXPECT_EQ(ours->Lost(), !c.back);
    EXPECT_EQ(rc.login[0] == RloginLogin::Done, c.back);
    if (c.afterPassword == nullptr) {
        EXPECT_TRUE(told.lastWhy.startsWith(QLatin1String("not back within 0.5 seconds")))
            << told.lastWhy.toStdString();
        EXPECT_TRUE(ours->TryingAgain());
    } else if (!c.back) {
        EXPECT_EQ(told.gaveUp, 1);
        EXPECT_FALSE(ours->TryingAgain()) << "a refused password is tried again";
        EXPECT_EQ(rc.login[0], RloginLogin::Failed);
        EXPECT_TRUE(
            s.LogBuffer.contains(QLatin1String("Connection lost for good: Jeol Rlogin [0]")))
            << s.LogBuffer.toStdString();
    }
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    EXPECT_FALSE(s.LogBuffer.contains(QLatin1String("pw"))) << s.LogBuffer.toStdString();
    links.RloginJeol.connection[0] = nullptr;
    ours->Close();
}

const ReloginCase kRelogins[] = {
    {"PromptOnALine", "\r\nLast login: today\r\nhost]%> \r\n", true},
    {"PromptWaitingForInput", "\r\nhost]%> ", true},
    {"PasswordTurnedDown", "\r\nLogin incorrect\r\n\r\nPassword: ", false},
    {"NeverAsksForThePassword", nullptr, false},
};
INSTANTIATE_TEST_SUITE_P(Hosts, ReloginTest, testing::ValuesIn(kRelogins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velcarn
