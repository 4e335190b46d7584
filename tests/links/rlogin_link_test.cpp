// The rlogin link against a real rlogin server (in.rlogind with PAM, the
// test account's shell being the instrument host simulator), and against
// peers of our own on 127.0.0.1 for what a real server never does (refuse
// in words, never answer). Waits run on the real clock through Qt's loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <set>

#include "links/rlogin_link.h"
#include "support/rlogin_server.h"

namespace velcarn {
namespace {

bool Until(const std::function<bool()>& done, double seconds = 10) {
    return test::RunEventsUntil(done, seconds);
}

// One rlogin session as the layer above uses it: everything that arrives is
// read at once and kept.
struct Session {
    explicit Session(const QString& address, const QString& user) {
        link.SetHostAddress(address);
        link.SetUserName(user);
        QObject::connect(&link, &Link::Arrived, [this](qint64) {
            if (autoRead) got += link.Read(link.BytesWaiting());
        });
        QObject::connect(&link, &Link::Connected, [this] { ++connects; });
        QObject::connect(&link, &Link::Failed, [this](LinkFault f, int, const QString& text) {
            faults.push_back(f);
            faultText = text;
        });
    }
    bool Has(const QByteArray& text, double seconds = 10) {
        return Until([&] { return got.contains(text); }, seconds);
    }
    // From Open() to the simulator's first prompt, the way the layer above
    // logs in: the password is a secret, and so is what comes back meanwhile.
    bool LogIn(const QString& password) {
        if (!link.Open() || !Has("Password:")) return false;
        got.clear();
        link.SetReceivingSecret(true);
        const bool sent = link.Write((password + QStringLiteral("\r\n")).toLatin1(), Secret::Yes);
        const bool prompt = sent && Has("probe]%> \r\n");
        link.SetReceivingSecret(false);
        return prompt;
    }
    // Sends a line and waits for a whole reply line that begins with
    // `reply` (not the echo of the line sent, which comes first); returns it.
    QByteArray Ask(const QByteArray& line, const QByteArray& reply, double seconds = 10) {
        got.clear();
        if (!link.Write(line + "\r\n")) return {};
        const QByteArray wanted = "\r\n" + reply;
        auto end = [&] { return got.indexOf("\r\n", got.indexOf(wanted) + 2); };
        if (!Until([&] { return got.contains(wanted) && end() > 0; }, seconds)) return {};
        const qsizetype begin = got.indexOf(wanted) + 2;
        return got.mid(begin, end() - begin);
    }

    RloginLink link;
    QByteArray got;
    bool autoRead = true;  // off: the bytes wait in the link
    int connects = 0;
    std::vector<LinkFault> faults;
    QString faultText;
};

// The lines of text, each of which must end in "\r\n", less the empty ones:
// the terminal's echo of the empty line that the "\n" of a "\r\n" sent makes
// comes before, between or after the reply and the prompt.
QList<QByteArray> Lines(const QByteArray& text) {
    if (!text.endsWith("\r\n")) return {"(no line end at the end)"};
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.isEmpty()) continue;  // after the last line end
        if (!line.endsWith('\r')) return {"(a line end without its CR)"};
        line.chop(1);
        if (!line.isEmpty()) lines.append(line);
    }
    return lines;
}

bool AllSevenBit(const QByteArray& bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; });
}

class RloginServerTest : public test::RloginServerSuite {
  protected:
    std::unique_ptr<Session> NewSession() {
        return std::make_unique<Session>(server->Address(), server->User());
    }
};

TEST_F(RloginServerTest, LogsInFromAPrivilegedPortWithThePassword) {
    auto s = NewSession();
    ASSERT_TRUE(s->link.Open());
    EXPECT_EQ(s->link.State(), LinkState::Connecting);
    ASSERT_TRUE(Until([&] { return s->connects == 1; })) << s->faultText.toStdString();
    EXPECT_EQ(s->link.State(), LinkState::Open);
    // The server takes clients on ports 512..1023 only; root gets one.
    EXPECT_GE(s->link.LocalPort(), 512);
    EXPECT_LT(s->link.LocalPort(), 1024);
    // The address given comes back as the host's name, port and all.
    EXPECT_TRUE(Until([&] { return !s->link.HostName().isEmpty(); }));
    EXPECT_EQ(s->link.HostName(), QStringLiteral("localhost:%1").arg(server->Port()));
    EXPECT_EQ(s->link.HostAddress(), server->Address());

    ASSERT_TRUE(s->Has("Password:")) << s->got.toStdString();
    EXPECT_TRUE(s->got.startsWith("Password:"));  // the server's NUL before it is the link's
    s->got.clear();
    ASSERT_TRUE(
        s->link.Write((server->Password() + QStringLiteral("\r\n")).toLatin1(), Secret::Yes));
    ASSERT_TRUE(s->Has("Instrument host simulator\r\nprobe]%> \r\n")) << s->got.toStdString();
    // The window-size request (0x80) came among these bytes and was taken out.
    EXPECT_TRUE(AllSevenBit(s->got));
    EXPECT_TRUE(s->faults.empty());
}

TEST_F(RloginServerTest, ALoginRunFromTheConnectedSignalSeesTheServersText) {
    // As the layer above logs in: its handler of Connected waits, letting
    // events run, for "Password:", answers and waits for the prompt, all
    // before it returns.
    auto s = NewSession();
    bool prompt = false;
    QObject::connect(&s->link, &Link::Connected, [&] {
        if (!s->Has("Password:", 10)) return;
        s->link.SetReceivingSecret(true);
        if (!s->link.Write((server->Password() + QStringLiteral("\r\n")).toLatin1(), Secret::Yes))
            return;
        s->link.SetReceivingSecret(false);
        prompt = s->Has("probe]%> \r\n", 10);
    });
    ASSERT_TRUE(s->link.Open());
    ASSERT_TRUE(Until([&] { return s->connects == 1; }));
    EXPECT_TRUE(prompt) << s->got.toStdString();
}

TEST_F(RloginServerTest, AWrongPasswordIsAskedForAgainAndNeverGetsThePrompt) {
    auto s = NewSession();
    ASSERT_TRUE(s->link.Open());
    ASSERT_TRUE(s->Has("Password:"));
    s->got.clear();
    ASSERT_TRUE(s->link.Write("not-the-password\r\n", Secret::Yes));
    // PAM turns it down; the server then hands over to login(1), which asks again.
    ASSERT_TRUE(s->Has("Password:", 15)) << s->got.toStdString();
    EXPECT_FALSE(s->got.contains("probe]%>"));
    // login(1) may print its question a moment before it turns the echo off
    // and reads: a password typed in that moment is taken for a wrong one.
    (void)Until([] { return false; }, 0.5);
    s->got.clear();
    ASSERT_TRUE(
        s->link.Write((server->Password() + QStringLiteral("\r\n")).toLatin1(), Secret::Yes));
    EXPECT_TRUE(s->Has("probe]%> \r\n", 15)) << s->got.toStdString();
    EXPECT_EQ(s->link.State(), LinkState::Open);
}

TEST_F(RloginServerTest, SixSessionsAtOnceAllLogInAndAnswerTheirOwnRequests) {
    std::array<std::unique_ptr<Session>, 6> s;
    for (auto& one : s) {
        one = NewSession();
        ASSERT_TRUE(one->link.Open());
    }
    ASSERT_TRUE(Until([&] {
        return std::all_of(s.begin(), s.end(),
                           [](auto& one) { return one->got.contains("Password:"); });
    }));
    std::set<quint16> ports;
    for (auto& one : s) {
        ports.insert(one->link.LocalPort());
        one->got.clear();
        one->link.SetReceivingSecret(true);
        ASSERT_TRUE(
            one->link.Write((server->Password() + QStringLiteral("\r\n")).toLatin1(), Secret::Yes));
    }
    EXPECT_EQ(ports.size(), 6u);
    ASSERT_TRUE(Until([&] {
        return std::all_of(s.begin(), s.end(),
                           [](auto& one) { return one->got.contains("probe]%> \r\n"); });
    }));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        s[i]->link.SetReceivingSecret(false);
        if (i == 0)
            EXPECT_EQ(s[i]->Ask("xm_command stg_bmcur 2", "stg_bmcur READ"),
                      "stg_bmcur READ 2 1 2.5e-08");
        else
            EXPECT_EQ(s[i]->Ask(QByteArray("xm_command spc_posit 2 ") + QByteArray::number(i),
                                "spc_posit READ"),
                      QByteArray("spc_posit READ 2 ") + QByteArray::number(i) + ' ' +
                          QByteArray::number(110 + 10 * i));
    }
}

TEST_F(RloginServerTest, RequestsAreEchoedAndAnsweredThenThePromptFollows) {
    auto s = NewSession();
    ASSERT_TRUE(s->LogIn(server->Password()));
    s->got.clear();
    ASSERT_TRUE(s->link.Write("xm_command spc_posit 1 3 200\r\n"));
    ASSERT_TRUE(s->Has("probe]%> \r\n"));
    // The terminal's echo of the line and of the empty line after its "\r".
    EXPECT_EQ(Lines(s->got), (QList<QByteArray>{"xm_command spc_posit 1 3 200",
                                                "spc_posit SET 2 3 200", "probe]%> "}));
    EXPECT_EQ(s->Ask("xm_command spc_posit 1 7 200", "spc_posit"), "spc_posit SET -6 7");
    EXPECT_EQ(s->Ask("eos_cmd acc", "ACC"), "ACC 15.0");
    // The simulator's switches for the layers above.
    EXPECT_EQ(s->Ask("sim other-spectrometer", "sim:"),
              "sim: the next spectrometer reply names another spectrometer");
    EXPECT_EQ(s->Ask("xm_command spc_posit 2 2", "spc_posit"), "spc_posit READ 2 3 130");
    EXPECT_EQ(s->Ask("xm_command spc_posit 2 2", "spc_posit"), "spc_posit READ 2 2 130");
    EXPECT_EQ(s->Ask("sim prompt bare", "sim:"), "sim: prompt bare");
    s->got.clear();
    ASSERT_TRUE(s->link.Write("eos_cmd pd\r\n"));
    ASSERT_TRUE(s->Has("PD 1\r\nprobe]%> ")) << s->got.toStdString();
    // The prompt has no line end now: the next echo completes its line
    // (unless the late echo of the empty line from before does).
    ASSERT_TRUE(s->link.Write("eos_cmd lamp\r\n"));
    EXPECT_TRUE(s->Has("\r\nLAMP 1\r\nprobe]%> ")) << s->got.toStdString();
    EXPECT_TRUE(QByteArray(s->got)
                    .replace("probe]%> \r\n", "probe]%> ")
                    .contains("PD 1\r\nprobe]%> eos_cmd lamp\r\n"))
        << s->got.toStdString();
}

// How the host misbehaves, and what the link makes of it.
struct HostCase {
    const char* name;
    const char* sim;  // the switch sent first
    double atLeast;   // seconds the reply takes, at least
    bool inParts;     // part of the line is there before the rest
};
void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

const HostCase kHosts[] = {
    {"AnswersAtOnce", "sim slow 0", 0, false},
    {"AnswersSlowly", "sim slow 1.5", 1.5, false},
    {"SplitsTheReplyLine", "sim split", 0.3, true},
};

class RloginHostTest : public RloginServerTest, public testing::WithParamInterface<HostCase> {};

TEST_P(RloginHostTest, TheReplyLineArrivesWholeAndInOrder) {
    const HostCase& c = GetParam();
    auto s = NewSession();
    ASSERT_TRUE(s->LogIn(server->Password()));
    ASSERT_FALSE(s->Ask(c.sim, "sim:").isEmpty());
    ASSERT_TRUE(s->Has("probe]%> \r\n"));
    s->got.clear();
    ASSERT_TRUE(s->link.Write("xm_command stg_bmcur 2\r\n"));
    QElapsedTimer t;
    t.start();
    bool partial = false;  // seen the start of the reply line without its end
    QObject::connect(&s->link, &Link::Arrived, [&] {
        partial = partial || (s->got.contains("\r\nstg_bmc") && !s->got.contains("2.5e-08\r\n"));
    });
    ASSERT_TRUE(s->Has("stg_bmcur READ 2 1 2.5e-08\r\n", 10)) << s->got.toStdString();
    EXPECT_GE(t.elapsed() / 1000.0, c.atLeast - 0.05);
    EXPECT_EQ(partial, c.inParts);
    ASSERT_TRUE(s->Has("probe]%> \r\n"));
    EXPECT_EQ(Lines(s->got), (QList<QByteArray>{"xm_command stg_bmcur 2",
                                                "stg_bmcur READ 2 1 2.5e-08", "probe]%> "}));
    EXPECT_TRUE(s->faults.empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, RloginHostTest, testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RloginServerTest, RepliesDoNotWaitForADelayedAcknowledgement) {
    // The server holds a reply back until the echo before it is acknowledged;
    // a client that lets the kernel delay that waits some 40 ms per request.
    auto s = NewSession();
    ASSERT_TRUE(s->LogIn(server->Password()));
    std::vector<qint64> ms;
    QElapsedTimer t;
    for (int i = 0; i < 9; ++i) {
        t.start();
        ASSERT_EQ(s->Ask("xm_command stg_bmcur 2", "stg_bmcur"), "stg_bmcur READ 2 1 2.5e-08");
        ms.push_back(t.elapsed());
        ASSERT_TRUE(s->Has("probe]%> \r\n"));
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], 20) << "median of 9 round trips, ms";
}

TEST_F(RloginServerTest, TheServerTakesOnlyClientsOnPrivilegedPorts) {
    // Why the link binds one: from any other port the login is refused.
    QTcpSocket bare;
    bare.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(Until([&] { return bare.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_GE(bare.localPort(), 1024);
    const QByteArray user = server->User().toLatin1();
    bare.write('\0' + user + '\0' + user + '\0' + "vt100/9600" + '\0');
    QByteArray got;
    ASSERT_TRUE(Until([&] {
        got += bare.readAll();
        return bare.state() == QAbstractSocket::UnconnectedState;
    }));
    got += bare.readAll();
    EXPECT_EQ(got, "\x01rlogind: Permission denied.\r\n");
}

TEST_F(RloginServerTest, AHostThatHangsUpIsADropNotATimeOut) {
    auto s = NewSession();
    ASSERT_TRUE(s->LogIn(server->Password()));
    // A reply left unread in the link outlives the connection.
    s->autoRead = false;
    const QByteArray unread = "eos_cmd acc\r\n\r\nACC 15.0\r\nprobe]%> \r\n";
    ASSERT_TRUE(s->link.Write("eos_cmd acc\r\n"));
    ASSERT_TRUE(Until([&] { return s->link.BytesWaiting() >= unread.size(); }));
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(s->link.Write("sim drop\r\n"));
    ASSERT_TRUE(Until([&] { return !s->faults.empty(); }, 10));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(s->faults, std::vector<LinkFault>{LinkFault::Dropped});
    EXPECT_TRUE(s->link.Dropped());
    EXPECT_EQ(s->link.State(), LinkState::Closed);
    EXPECT_FALSE(s->link.ErrorText().isEmpty());
    EXPECT_EQ(Lines(s->link.Read(unread.size())), Lines(unread));
    EXPECT_FALSE(s->link.Write("xm_command stg_bmcur 2\r\n"));
    EXPECT_EQ(s->faults.size(), 2u);  // that write's own fault, after the one drop
}

TEST_F(RloginServerTest, TheServersControlBytesAreTakenOutOfTheData) {
    auto s = NewSession();
    ASSERT_TRUE(s->LogIn(server->Password()));
    EXPECT_TRUE(s->link.HostStopsOutput());
    // Raw: the server says its pty no longer stops on ^S (0x90).
    EXPECT_EQ(s->Ask("sim raw", "sim:"), "sim: terminal raw");
    EXPECT_FALSE(s->link.HostStopsOutput());
    EXPECT_EQ(s->Ask("eos_cmd pd", "PD"), "PD 1");
    EXPECT_EQ(s->Ask("sim cooked", "sim:"), "sim: terminal cooked");
    EXPECT_TRUE(s->link.HostStopsOutput());
    // A flush (0x82) takes what had arrived unread with it; what follows stays.
    EXPECT_EQ(s->Ask("sim flush", "sim:"), "sim: flushed");
    EXPECT_EQ(s->link.Flushes(), 1);
    ASSERT_TRUE(s->Has("probe]%> \r\n"));
    EXPECT_TRUE(AllSevenBit(s->got));
    EXPECT_EQ(s->Ask("eos_cmd acc 20", "ACC"), "ACC 20");
    EXPECT_TRUE(s->faults.empty());
}

TEST_F(RloginServerTest, EightBitTextFromTheHostIsDataAndOnlyUrgentBytesAreControl) {
    // The host's note ends in bytes with the high bit set, some of them with
    // the bit a flush has: none of them is the server's.
    auto s = NewSession();
    ASSERT_TRUE(s->LogIn(server->Password()));
    EXPECT_EQ(s->Ask("sim eight-bit", "sim:"), "sim: the next reply line ends in 8-bit text");
    EXPECT_EQ(s->Ask("xm_command stg_bmcur 2", "stg_bmcur"),
              "stg_bmcur READ 2 1 2.5e-08  \xab"
              "courant mesur\xe9 \xe0 \xb1 0,5 %, 23 \xb0"
              "C\xbb");
    EXPECT_EQ(s->link.Flushes(), 0);
    EXPECT_TRUE(s->link.HostStopsOutput());
    // The server's own bytes, sent at the urgent mark, still count.
    EXPECT_EQ(s->Ask("sim raw", "sim:"), "sim: terminal raw");
    EXPECT_FALSE(s->link.HostStopsOutput());
    EXPECT_EQ(s->Ask("sim eight-bit", "sim:"), "sim: the next reply line ends in 8-bit text");
    EXPECT_TRUE(s->Ask("eos_cmd pd", "PD").startsWith("PD 1  \xab"));
    EXPECT_FALSE(s->link.HostStopsOutput());
    EXPECT_TRUE(s->faults.empty());
}

TEST_F(RloginServerTest, TheTraceShowsTheLoginAndTheCommandsButNeverThePassword) {
    QTemporaryDir dir;
    LinkTrace trace;
    QString error;
    ASSERT_TRUE(trace.Open(dir.filePath(QStringLiteral("trace.log")), error))
        << error.toStdString();
    {
        auto s = NewSession();
        s->link.SetTrace(&trace, QStringLiteral("RemoteCmdJeol(0)"));
        ASSERT_TRUE(s->LogIn(server->Password()));
        EXPECT_EQ(s->Ask("xm_command eos_pcd 1 1", "eos_pcd"), "eos_pcd SET 1 1");
        s->link.Close();
    }
    QFile file(trace.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QByteArray user = server->User().toLatin1();
    EXPECT_TRUE(text.contains("\\x00" + user + "\\x00" + user + "\\x00vt100/9600\\x00"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Password: "));
    EXPECT_TRUE(text.contains("xm_command eos_pcd 1 1"));
    EXPECT_TRUE(text.contains("eos_pcd SET 1 1"));
    EXPECT_TRUE(text.contains("********"));
    EXPECT_TRUE(text.contains("control byte 0x80"));
    EXPECT_FALSE(text.contains(server->Password().toLatin1()));
}

// Peers of our own: a server that refuses in words, one that never answers.
class FakeServer {
  public:
    FakeServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) {
                peers.push_back(c);
                QObject::connect(c, &QTcpSocket::readyRead, [this, c] {
                    heard += c->readAll();
                    if (!answer.isEmpty()) c->write(std::exchange(answer, {}));
                    if (hangUp) c->disconnectFromHost();
                });
            }
        });
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    QByteArray answer;  // sent once the handshake has come
    bool hangUp = false;
    QByteArray heard;
    std::vector<QTcpSocket*> peers;

  private:
    QTcpServer server_;
};

TEST(RloginLink, TheHandshakeNamesBothUsersAndTheTerminal) {
    FakeServer peer;
    Session s(peer.Address(), QStringLiteral("jeol"));
    s.link.SetLocalUserName(QStringLiteral("probe"));
    peer.answer = QByteArray("\0Password: ", 11);
    ASSERT_TRUE(s.link.Open());
    ASSERT_TRUE(s.Has("Password: "));
    EXPECT_EQ(peer.heard, QByteArray("\0probe\0jeol\0vt100/9600\0", 23));
    EXPECT_EQ(s.connects, 1);
}

TEST(RloginLink, AServerThatRefusesInWordsIsRefused) {
    FakeServer peer;
    peer.answer = "\x01rlogind: Permission denied.\r\n";  // what in.rlogind says
    peer.hangUp = true;
    Session s(peer.Address(), QStringLiteral("jeol"));
    ASSERT_TRUE(s.link.Open());
    ASSERT_TRUE(Until([&] { return !s.faults.empty(); }));
    EXPECT_EQ(s.faults, std::vector<LinkFault>{LinkFault::Refused});
    EXPECT_EQ(s.faultText, "The rlogin server refused the login: rlogind: Permission denied.");
    EXPECT_EQ(s.connects, 0);
    EXPECT_TRUE(s.got.isEmpty());
    EXPECT_EQ(s.link.State(), LinkState::Closed);
}

TEST(RloginLink, AHostThatNeverAnswersWaitsUntilClosedAndCloseIsNoFault) {
    FakeServer peer;
    Session s(peer.Address(), QStringLiteral("jeol"));
    ASSERT_TRUE(s.link.Open());
    ASSERT_TRUE(Until([&] { return !peer.heard.isEmpty(); }));
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.link.State(), LinkState::Connecting);
    EXPECT_FALSE(s.link.Write("early\r\n"));  // nothing goes out before the login
    s.faults.clear();
    s.link.Close();
    EXPECT_EQ(s.link.State(), LinkState::Closed);
    ASSERT_TRUE(
        Until([&] { return peer.peers.back()->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(s.faults.empty());
    EXPECT_EQ(s.connects, 0);
}

// Hosts that cannot be reached: each is reported as refused, never as a drop.
struct UnreachableCase {
    const char* name;
    const char* host;  // "PORT" stands for a closed port of 127.0.0.1
    bool byName;
    bool opens;  // Open() gets as far as trying
};
void PrintTo(const UnreachableCase& c, std::ostream* out) {
    *out << c.name;
}

const UnreachableCase kUnreachable[] = {
    {"ClosedPort", "127.0.0.1:PORT", false, true},
    {"UnknownHostName", "no-such-host.invalid", true, true},
    {"NotAnAddress", "127.0.0.256", false, false},
    {"BadPort", "127.0.0.1:70000", false, false},
    {"NoHost", "", false, false},
};

class UnreachableTest : public testing::TestWithParam<UnreachableCase> {};

TEST_P(UnreachableTest, IsRefusedOnce) {
    const UnreachableCase& c = GetParam();
    quint16 closed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closed = gone.serverPort();
    }
    Session s({}, QStringLiteral("jeol"));
    const QString host =
        QString::fromLatin1(c.host).replace(QStringLiteral("PORT"), QString::number(closed));
    if (c.byName)
        s.link.SetHostName(host);
    else
        s.link.SetHostAddress(host);
    EXPECT_EQ(s.link.Open(), c.opens);
    ASSERT_TRUE(Until([&] { return !s.faults.empty(); }, 20));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.faults, std::vector<LinkFault>{LinkFault::Refused});
    EXPECT_TRUE(s.link.Refused());
    EXPECT_FALSE(s.link.Dropped());
    EXPECT_FALSE(s.faultText.isEmpty());
    EXPECT_EQ(s.link.State(), LinkState::Closed);
    EXPECT_EQ(s.connects, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, UnreachableTest, testing::ValuesIn(kUnreachable),
                         [](const auto& info) { return std::string(info.param.name); });

// The first privileged ports taken (a run that just ended leaves them in
// TIME_WAIT): the link binds the next one, and a closed port is reported as
// refused, not as the port it could not bind.
TEST(RloginLink, AClosedPortIsRefusedInItsOwnWordsWhenTheFirstPortsAreTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "binding a privileged port needs root";
    // The two highest ports that are free now (earlier runs may have left
    // some in TIME_WAIT) are taken here, so the link's first tries fail.
    QTcpSocket taken[2];
    int held = 0;
    for (quint16 port = 1023; port >= 512 && held < 2; --port)
        if (taken[held].bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
            ++held;
        else
            taken[held].abort();
    ASSERT_EQ(held, 2);
    quint16 closed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closed = gone.serverPort();
    }
    Session s({}, QStringLiteral("jeol"));
    s.link.SetHostAddress(QStringLiteral("127.0.0.1:%1").arg(closed));
    ASSERT_TRUE(s.link.Open());
    ASSERT_TRUE(Until([&] { return !s.faults.empty(); }, 20));
    EXPECT_EQ(s.faults, std::vector<LinkFault>{LinkFault::Refused});
    EXPECT_TRUE(s.faultText.contains(QLatin1String("refused"), Qt::CaseInsensitive))
        << s.faultText.toStdString();
}

TEST(RloginLink, AHostAddressThatIsANameIsLookedUp) {
    FakeServer peer;
    peer.answer = QByteArray("\0", 1);
    Session s({}, QStringLiteral("jeol"));
    const QString port = peer.Address().section(u':', 1);
    s.link.SetHostAddress(QStringLiteral("localhost:") + port);
    ASSERT_TRUE(s.link.Open()) << s.faultText.toStdString();
    ASSERT_TRUE(Until([&] { return s.connects == 1; })) << s.faultText.toStdString();
    EXPECT_EQ(s.link.HostAddress(), peer.Address());
    EXPECT_EQ(s.link.HostName(), QStringLiteral("localhost:") + port);
}

TEST(RloginLink, AHostNameGivesItsAddressWithThePort) {
    FakeServer peer;
    peer.answer = QByteArray("\0", 1);
    Session s({}, QStringLiteral("jeol"));
    const QString port = peer.Address().section(u':', 1);
    s.link.SetHostName(QStringLiteral("localhost:") + port);
    EXPECT_TRUE(s.link.HostAddress().isEmpty());
    ASSERT_TRUE(s.link.Open());
    ASSERT_TRUE(Until([&] { return s.connects == 1; })) << s.faultText.toStdString();
    EXPECT_EQ(s.link.HostAddress(), peer.Address());
    EXPECT_EQ(s.link.HostName(), QStringLiteral("localhost:") + port);
    EXPECT_EQ(s.link.Port(), port.toUShort());
    // Without ":port" the service is "login".
    s.link.SetHostAddress(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.link.HostAddress(), QStringLiteral("127.0.0.1"));
}

}  // namespace
}  // namespace velcarn
