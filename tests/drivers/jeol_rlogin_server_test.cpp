// The JEOL host's shell sessions end to end against the real rlogin server
// and the host simulator: six sessions opened and logged in through the
// window's event forwarding, their requests and replies, a slow host, a
// reply cut in two, a reply for another spectrometer, a host that hangs up,
// a wrong password, and the trace of it all without the password.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"
#include "drivers/link_events.h"
#include "output/log_view.h"
#include "support/rlogin_server.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

class JeolHost : public test::RloginServerSuite {
  protected:
    void SetUp() override {
        RloginServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s.paths.ProgramPath = dir.path() + u'/';
        s.settings.NumberOfTunableSpecs = 5;
        QString why;
        ASSERT_TRUE(trace.Open(dir.filePath(QStringLiteral("run.trace")), why));
        links.SetTrace(&trace);
        ForwardLinkEvents(s, links);
        links.RloginJeol.afterLogin = [this](int index) {
            loggedIn.push_back(index);
            return true;
        };
    }
    void TearDown() override { JeolRloginCloseConnection(s, links.RemoteCmdJeol); }

    // Opens every session as the driver's start-up does and lets them log in.
    void Open(const QString& password) {
        links.RloginJeol.password = password;
        ASSERT_TRUE(JeolRloginOpenConnection(s, c(), links.RemoteCmdJeol, QString(),
                                             server->Address(), server->User(), "\r\n",
                                             QStringLiteral("]%>")))
            << op.Describe().toStdString();
    }
    RloginConnections& c() { return links.RloginJeol; }
    bool LoggedIn(int count, double seconds = 30) {
        return test::RunEventsUntil([&] { return int(loggedIn.size()) == count; }, seconds);
    }
    // A shell line to the simulator, answered by a "sim:" line and a prompt.
    void Sim(int index, const QString& line) {
        QString text = line, reply;
        ASSERT_TRUE(JeolRloginStringOutput(s, c(), index, text)) << op.Describe().toStdString();
        ASSERT_TRUE(JeolRloginWaitString(s, c(), index, reply, QStringLiteral("sim:")));
        ASSERT_TRUE(JeolRloginWaitPrompt(s, c(), index)) << op.Describe().toStdString();
    }
    static JeolRloginCommand Read(const char* name, int unit) {
        JeolRloginCommand r;
        r.CommandName = QString::fromLatin1(name);
        r.SetReadOption = 2;
        r.UnitNumber = static_cast<std::int16_t>(unit);
        return r;
    }
    QByteArray Trace() {
        QFile f(trace.FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    LinkTrace trace;
    Links links;
    std::vector<int> loggedIn;
};

TEST_F(JeolHost, SixSessionsLogInAndEachAnswersItsOwnRequests) {
    Open(server->Password());
    ASSERT_TRUE(LoggedIn(6)) << op.Describe().toStdString();
    std::sort(loggedIn.begin(), loggedIn.end());
    EXPECT_EQ(loggedIn, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    JeolRloginCommand cup = Read("stg_bmcur", 0);
    ASSERT_TRUE(JeolRloginSendCommand(s, c(), cup));
    ASSERT_TRUE(JeolRloginWaitResponse(s, c(), cup)) << op.Describe().toStdString();
    EXPECT_EQ(cup.SetOrReadString, QStringLiteral("read"));
    EXPECT_EQ(cup.NumberOfData, cup.Data.size());
    EXPECT_GE(cup.NumberOfData, 1);
    for (int i = 1; i <= 5; ++i) {
        JeolRloginCommand spc = Read("spc_posit", i);
        ASSERT_TRUE(JeolRloginSendCommand(s, c(), spc));
        ASSERT_TRUE(JeolRloginWaitResponse(s, c(), spc)) << op.Describe().toStdString();
        ASSERT_EQ(spc.Data.size(), 2);
        EXPECT_EQ(spc.Data[0], QString::number(i));
    }
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();

    // The trace shows the handshake and the requests, never the password.
    const QByteArray t = Trace();
    EXPECT_TRUE(t.contains("RemoteCmdJeol(5) > \\x00" + server->User().toLatin1() + "\\x00"))
        << t.left(2000).toStdString();
    EXPECT_TRUE(t.contains("RemoteCmdJeol(0) > xm_command stg_bmcur 2\\x0d\\x0a"));
    EXPECT_TRUE(t.contains("RemoteCmdJeol(3) > ********"));
    EXPECT_FALSE(t.contains(server->Password().toLatin1()));
}

TEST_F(JeolHost, SlowSplitAndMisdirectedRepliesAndAHostThatHangsUp) {
    s.settings.NumberOfTunableSpecs = 3;
    Open(server->Password());
    ASSERT_TRUE(LoggedIn(4)) << op.Describe().toStdString();

    // A slow host is waited for.
    Sim(0, QStringLiteral("sim slow 1"));
    QElapsedTimer t;
    t.start();
    JeolRloginCommand slow = Read("stg_bmcur", 0);
    ASSERT_TRUE(JeolRloginSendCommand(s, c(), slow));
    ASSERT_TRUE(JeolRloginWaitResponse(s, c(), slow)) << op.Describe().toStdString();
    EXPECT_GE(t.elapsed(), 900);

    // A reply written in two parts is taken whole.
    Sim(1, QStringLiteral("sim split"));
    JeolRloginCommand split = Read("spc_posit", 1);
    ASSERT_TRUE(JeolRloginSendCommand(s, c(), split));
    ASSERT_TRUE(JeolRloginWaitResponse(s, c(), split)) << op.Describe().toStdString();
    EXPECT_EQ(split.Data.value(0), QStringLiteral("1"));

    // A reply naming another spectrometer does not end the wait; it is
    // kept for that spectrometer. The operator ends the wait.
    Sim(2, QStringLiteral("sim other-spectrometer"));
    JeolRloginCommand other = Read("spc_posit", 2);
    ASSERT_TRUE(JeolRloginSendCommand(s, c(), other));
    QTimer::singleShot(1500, [this] { s.CancelRequested = true; });
    EXPECT_FALSE(JeolRloginWaitResponse(s, c(), other));
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    s.CancelRequested = false;
    const auto kept = c().mailboxes.Collect(QStringLiteral("spc_posit"), 3, 2);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->Data.value(0), QStringLiteral("3"));

    // A host that hangs up: logged, the session closed, and the next
    // request fails at once instead of waiting out its deadline.
    QString drop = QStringLiteral("sim drop");
    ASSERT_TRUE(JeolRloginStringOutput(s, c(), 3, drop));
    ASSERT_TRUE(test::RunEventsUntil(
        [&] { return links.RemoteCmdJeol[3].State() == LinkState::Closed; }, 10));
    // Its own words, not those of a privileged port it could not bind.
    EXPECT_TRUE(s.LogBuffer.contains(
        QStringLiteral("Jeol Rlogin [3] error  1: The connection was closed by the other end")))
        << s.LogBuffer.toStdString();
    JeolRloginCommand late = Read("spc_posit", 3);
    t.restart();
    EXPECT_FALSE(JeolRloginSendCommand(s, c(), late) && JeolRloginWaitResponse(s, c(), late));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
}

TEST_F(JeolHost, AWrongPasswordEndsTheLoginWithAMessage) {
    s.settings.NumberOfTunableSpecs = 0;
    Open(QStringLiteral("not-") + server->Password());
    ASSERT_TRUE(test::RunEventsUntil([&] { return !op.boxes.empty(); }, 30));
    EXPECT_TRUE(loggedIn.empty());
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("JeolRloginGetPrompt"));
    EXPECT_TRUE(op.boxes[0].text.contains(QLatin1String("did not accept the password")))
        << op.Describe().toStdString();
    EXPECT_FALSE(Trace().contains(server->Password().toLatin1()));
}

}  // namespace
}  // namespace velcarn
