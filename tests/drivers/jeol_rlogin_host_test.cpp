// The JEOL 8900 rlogin driver through the interface layer (the RealTime
// operations), against hosts that answer in every way a real one may: replies
// after the prompt, late or at once; a prompt without its line end; 8-bit text
// in a reply line; a reply written one byte at a time; a reply that comes after
// the reading has given up. Readings must come out right, the cup must go in
// before any message, and a request must be answered by its own reply, never
// by a late one. The host is the simulator behind the real rlogin server, or
// serving rlogin itself where the test needs a host of its own (a password
// with blanks in it, a first prompt without its line end).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"
#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"
#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "support/install.h"
#include "support/rig.h"
#include "support/rlogin_server.h"
#include "support/test_access.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

// A run of the program on a host: its installation, session, links and trace.
class HostRun {
  protected:
    ~HostRun() {
        if (s.driver) (void)RealTimeCloseInterface(s);
    }

    // The installation for the host at address; two spectrometers.
    void Configure(const QString& address, const QString& user, const QString& password) {
        test::SetUpForJeolHost(install, address);
        s.links = &links;
        ASSERT_TRUE(test::LoadInstall(s, install)) << Boxes();
        Settings& v = s.settings;
        v.NumberOfTunableSpecs = 2;
        v.Rlogin_Login = user;
        v.Rlogin_Password = password;
        v.UserDataDirectory = dir.path();
        v.VelcarnWaitInTime = v.VelcarnWaitOutTime = 0;
        v.KilovoltChangeDelay = v.BeamCurrentChangeDelay = v.BeamSizeChangeDelay = 0;
        s.BeamCountTime = 1;
        QString why;
        ASSERT_TRUE(trace.Open(dir.filePath(QStringLiteral("run.trace")), why));
        links.SetTrace(&trace);
        ForwardLinkEvents(s, links);
        // Short waits, so that a reply can be late within a test's time.
        links.RloginJeol.seconds.echo = links.RloginJeol.seconds.response =
            links.RloginJeol.seconds.string = 3;
        s.InterfaceEnabled = true;
    }
    bool Start() { return RealTimeInitInterface(s); }
    JeolRloginDriver& Driver() { return dynamic_cast<JeolRloginDriver&>(*s.driver); }
    RloginConnections& c() { return links.RloginJeol; }
    std::string Boxes() const { return op.Describe().toStdString(); }

    // A shell line to the simulator, answered by a "sim:" line and a prompt
    // (with or without its line end); written past the link's requests.
    void Sim(int index, const QString& line) {
        ASSERT_TRUE(c().connection[index]->Write((line + QStringLiteral("\r\n")).toLatin1()));
        bool said = false;
        ASSERT_TRUE(test::RunEventsUntil(
            [&] {
                while (!said && c().received[index].HasLine(c().terminator))
                    said = RloginGetData(c(), index).startsWith(QLatin1String("sim:"));
                return said && c().received[index].Waiting().contains(QLatin1String("]%>"));
            },
            10))
            << line.toStdString();
        c().received[index].Clear();
    }
    // A reading through the interface layer, in nA.
    float Reading(bool absorbed) {
        const bool ok = absorbed ? RealTimeStartAbsorbed(s, 1, 20) && RealTimeGetAbsorbed(s)
                                 : RealTimeStartVelcarn(s, 1, 20) && RealTimeGetVelcarn(s);
        EXPECT_TRUE(ok) << Boxes();
        return ok ? RealTimeReadingCurrent(s, absorbed) : -1;
    }
    float Position(int motor) {
        float position = -1;
        EXPECT_TRUE(RealTimeGetMotorPosition2(s, motor, position)) << Boxes();
        return position;
    }
    QByteArray Trace() {
        QFile f(trace.FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Records what had gone to the host when the first box came.
    void WatchBoxes() {
        atFirstBox.clear();
        op.onBox = [this](const test::ShownBox&) {
            if (atFirstBox.isEmpty()) atFirstBox = Trace();
        };
    }
    static bool CupWentIn(const QByteArray& trace) {
        return trace.contains("RemoteCmdJeol(0) > xm_command eos_pcd 1 1\\x0d\\x0a");
    }

    QTemporaryDir dir;
    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    Session s{op, loop, view};
    LinkTrace trace;
    Links links;
    QByteArray atFirstBox;
};

class JeolRloginHostTest : public test::RloginServerSuite, protected HostRun {
  protected:
    void SetUp() override {
        RloginServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Configure(server->Address(), server->User(), server->Password());
    }
};

// How the host answers, as its sim lines set it on every session.
struct HostWay {
    const char* name;
    std::vector<const char*> sims;
    // A reply that announces three values more than it holds: short of
    // words, unless the host's note supplies them.
    const char* garbled = "Empty string";
};
void PrintTo(const HostWay& w, std::ostream* out) {
    *out << w.name;
}

const HostWay kWays[] = {
    {"RepliesAfterThePrompt", {"sim after-prompt"}},
    {"PromptWithoutALineEnd", {"sim prompt bare"}},
    {"RepliesAfterAPromptWithoutALineEnd", {"sim prompt bare", "sim after-prompt"}},
    {"EightBitTextInEveryReplyLine",
     {"sim eight-bit all"},
     "Wrong number of data values returned:  5"},
    {"EveryReplyLineOneByteAtATime", {"sim split-bytes all"}},
    {"EveryReplyLateButInTime", {"sim late 0.5 all"}},
};

class JeolRloginHostWayTest : public JeolRloginHostTest,
                              public testing::WithParamInterface<HostWay> {};

TEST_P(JeolRloginHostWayTest, ReadingsConditionsAndMovesComeOutRight) {
    ASSERT_TRUE(Start()) << Boxes();
    for (int i = 0; i <= 2; ++i) {
        Sim(i, QStringLiteral("sim speed 0 0"));  // moves arrive at once
        for (const char* sim : GetParam().sims) Sim(i, QString::fromLatin1(sim));
    }
    Settings& v = s.settings;
    v.OperatingVoltagePresent = v.BeamCurrentPresent = true;
    v.OperatingVoltageTolerance = v.BeamCurrentTolerance = 0.01f;

    // The cup current with the cup in, the specimen's share of it without.
    EXPECT_FLOAT_EQ(Reading(false), 25);
    EXPECT_FLOAT_EQ(Reading(true), 8.75f);
    EXPECT_FLOAT_EQ(Reading(false), 25);
    // Shell lines, each closed by its prompt: the voltage, then the current.
    ASSERT_TRUE(RealTimeSetConditions(s, 40, 20, 30, 1, 0, QString())) << Boxes();
    EXPECT_FLOAT_EQ(Driver().LastSet().kilovolts, 20);
    EXPECT_FLOAT_EQ(Reading(false), 30);
    // A spectrometer on a session of its own.
    float target = 150;
    ASSERT_TRUE(RealTimeMoveMotor(s, 1, target)) << Boxes();
    EXPECT_FLOAT_EQ(Position(1), 150);
    EXPECT_FLOAT_EQ(Position(2), 130);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();

    // A failure on a spectrometer's session: the cup goes in before the
    // message, and the next request there is answered by its own reply (a
    // garbled one first brings the session back in step).
    const struct {
        const char* sim;
        const char* text;
    } failures[] = {
        {"sim error -9", "Unknown error code returned from Jeol Rlogin interface -9"},
        {"sim garble", GetParam().garbled},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.sim);
        ASSERT_TRUE(RealTimeVelcarn(s, kCupOut)) << Boxes();
        Sim(1, QString::fromLatin1(f.sim));
        WatchBoxes();
        EXPECT_FALSE(RealTimeGetMotorPosition(s, 1));
        ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
        EXPECT_EQ(op.boxes[0].text, QString::fromLatin1(f.text));
        EXPECT_TRUE(CupWentIn(atFirstBox.mid(atFirstBox.lastIndexOf("eos_pcd 1 0"))))
            << atFirstBox.toStdString();
        op.boxes.clear();
        Sim(1, QStringLiteral("sim clear"));
        for (const char* sim : GetParam().sims) Sim(1, QString::fromLatin1(sim));
        EXPECT_FLOAT_EQ(Position(1), 150);
        EXPECT_TRUE(op.boxes.empty()) << Boxes();
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, JeolRloginHostWayTest, testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// A reading gives up at 3 s; its reply comes at 5 s, after the prompt, while
// the host goes on answering other lines. It must never pass for the answer
// to a later request, on the stage session or on a spectrometer's.
TEST_F(JeolRloginHostTest, ALateReplyIsNeverTakenForTheAnswerToALaterRequest) {
    ASSERT_TRUE(Start()) << Boxes();
    Sim(1, QStringLiteral("sim speed 0 0"));

    // The absorbed current (cup out), given up: the cup goes in first.
    ASSERT_TRUE(RealTimeStartAbsorbed(s, 1, 20)) << Boxes();
    Sim(0, QStringLiteral("sim late 5"));
    WatchBoxes();
    EXPECT_FALSE(RealTimeGetAbsorbed(s));
    ASSERT_FALSE(op.boxes.empty());
    EXPECT_EQ(op.boxes[0].text,
              QStringLiteral("Command response wait on Jeol Rlogin interface [0] timed out "
                             "waiting for stg_bmcur"))
        << Boxes();
    EXPECT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_TRUE(CupWentIn(atFirstBox)) << atFirstBox.toStdString();
    // The next reading is answered by its own reply (the cup current), not
    // by the late one (the absorbed current), which did come.
    op.boxes.clear();
    EXPECT_FLOAT_EQ(Reading(false), 25);
    EXPECT_FLOAT_EQ(Reading(false), 25);
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return Trace().contains("RemoteCmdJeol(0) < stg_bmcur READ 2 0 8.75e-09"); }, 10));

    // A spectrometer's position, given up: its late reply (120) comes after
    // the message, and after the spectrometer was sent elsewhere.
    Sim(1, QStringLiteral("sim late 5"));
    WatchBoxes();
    EXPECT_FALSE(RealTimeGetMotorPosition(s, 1));
    ASSERT_FALSE(op.boxes.empty());
    EXPECT_EQ(op.boxes[0].text,
              QStringLiteral("Command response wait on Jeol Rlogin interface [1] timed out "
                             "waiting for spc_posit"))
        << Boxes();
    EXPECT_TRUE(CupWentIn(atFirstBox)) << atFirstBox.toStdString();
    EXPECT_FALSE(atFirstBox.contains("spc_posit READ 2 1 120"));
    op.boxes.clear();
    float target = 150;
    ASSERT_TRUE(RealTimeMoveMotor(s, 1, target)) << Boxes();
    EXPECT_FLOAT_EQ(Position(1), 150);
    EXPECT_FLOAT_EQ(Position(1), 150);
    EXPECT_TRUE(Trace().contains("RemoteCmdJeol(1) < spc_posit READ 2 1 120"));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

// A move that has not arrived by its deadline fails every poll after it,
// each time with the cup in first, until the motor is there.
TEST_F(JeolRloginHostTest, AMoveThatTimesOutFailsEveryPollUntilTheMotorArrives) {
    ASSERT_TRUE(Start()) << Boxes();
    Sim(1, QStringLiteral("sim speed 1 0.1"));  // 0.1 mm/s: 20 mm take 200 s
    test::TestAccess::MoveSeconds(Driver()) = 1;
    float target = 150;
    ASSERT_TRUE(RealTimeMoveMotor(s, 1, target)) << Boxes();
    bool done = true;
    ASSERT_TRUE(RealTimeGetMotorStatus(s, 1, done)) << Boxes();
    EXPECT_FALSE(done);
    (void)test::RunEventsUntil([] { return false; }, 1.2);
    for (int poll = 1; poll <= 2; ++poll) {
        SCOPED_TRACE(poll);
        op.boxes.clear();
        ASSERT_TRUE(RealTimeVelcarn(s, kCupOut)) << Boxes();
        WatchBoxes();
        EXPECT_FALSE(RealTimeGetMotorStatus(s, 1, done));
        ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
        EXPECT_EQ(op.boxes[0].text, QStringLiteral("Motor move on motor  1 timed out"));
        EXPECT_TRUE(CupWentIn(atFirstBox.mid(atFirstBox.lastIndexOf("eos_pcd 1 0"))));
    }
    // There at last: the poll says so.
    Sim(1, QStringLiteral("sim speed 0 0"));
    op.boxes.clear();
    ASSERT_TRUE(RealTimeGetMotorStatus(s, 1, done)) << Boxes();
    EXPECT_TRUE(done);
    ASSERT_TRUE(RealTimeGetMotorStatus(s, 1, done)) << Boxes();
    EXPECT_TRUE(done);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(JeolRloginHostTest, AHostGivenByNameIsLookedUp) {
    s.settings.Rlogin_IPAddress = QStringLiteral("localhost:%1").arg(server->Port());
    ASSERT_TRUE(Start()) << Boxes();
    EXPECT_EQ(links.RemoteCmdJeol[0].HostAddress(), server->Address());
    EXPECT_FLOAT_EQ(Reading(false), 25);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

// The host's side of every session dies: their shells are killed under the
// real in.rlogind, which hangs up on them. While they are gone, a reading
// fails at once with one message and nothing is recorded; the program logs
// in again by itself, with the password of the run, and the next reading is
// taken with the cup put in first: the new session's host has its cup out
// (by the test's hand), and only with it in does it give the cup's current
// rather than the absorbed one.
TEST_F(JeolRloginHostTest, SessionsThatComeBackLogInAgainAndTheCupGoesInFirst) {
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(RealTimeVelcarn(s, kCupOut)) << Boxes();
    ASSERT_TRUE(RealtimeProcessFlagsGet(s, 1, 2));

    ASSERT_GT(server->KillSessions(), 0);
    const int last = RloginLastConnection(s);
    ASSERT_TRUE(
        test::RunEventsUntil([&] { return links.RemoteCmdJeol[0].State() != LinkState::Open; }, 5))
        << "the stage session was not seen to go";
    QElapsedTimer t;
    t.start();
    s.VelcarnDone = false;
    EXPECT_FALSE(RealTimeGetVelcarn(s));
    EXPECT_LT(t.elapsed(), 1000) << "no reply was waited for";
    ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_TRUE(op.boxes[0].text.contains(QLatin1String("was lost"))) << Boxes();
    EXPECT_TRUE(RealtimeProcessFlagsGet(s, 1, 2)) << "the record changed with nothing told";
    op.boxes.clear();

    const auto allIn = [&] {
        for (int i = 0; i <= last; ++i)
            if (links.RemoteCmdJeol[i].State() != LinkState::Open ||
                c().login[i] != RloginLogin::Done)
                return false;
        return true;
    };
    ASSERT_TRUE(test::RunEventsUntil(allIn, 20))
        << "the sessions did not log in again\n"
        << view.Text().toStdString() << s.LogBuffer.toStdString();
    // The new host's cup out, past the program's requests.
    ASSERT_TRUE(c().connection[0]->Write("xm_command eos_pcd 1 0\r\n"));
    ASSERT_TRUE(test::RunEventsUntil(
        [&] {
            return c().received[0].Waiting().contains(QLatin1String("eos_pcd SET")) &&
                   c().received[0].Waiting().contains(QLatin1String("]%>"));
        },
        10));
    c().received[0].Clear();
    trace.Event(QStringLiteral("test"), QStringLiteral("back"));

    s.VelcarnDone = false;
    ASSERT_TRUE(RealTimeGetVelcarn(s)) << Boxes();
    EXPECT_NEAR(s.VelcarnReading, 25, 0.001) << "read with the cup out";
    EXPECT_TRUE(RealtimeProcessFlagsGet(s, 1, 1)) << "the record did not follow the cup";
    EXPECT_FALSE(s.BeamOn);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    const QByteArray all = Trace();
    const QByteArray since = all.mid(all.lastIndexOf(" test ! back"));
    const qsizetype cup = since.indexOf("RemoteCmdJeol(0) > xm_command eos_pcd 1 1\\x0d\\x0a");
    const qsizetype read = since.indexOf("RemoteCmdJeol(0) > xm_command stg_bmcur 2\\x0d\\x0a");
    EXPECT_GE(cup, 0) << since.toStdString();
    EXPECT_GT(read, cup) << since.toStdString();
    EXPECT_FALSE(all.contains(server->Password().toLatin1())) << "the password was traced";
    (void)IODumpLog(s);
    EXPECT_TRUE(view.Text().contains(QLatin1String("Connection lost: Jeol Rlogin [0]")))
        << view.Text().toStdString();
    EXPECT_TRUE(view.Text().contains(QLatin1String("Connection back: Jeol Rlogin [0]")))
        << view.Text().toStdString();
}

// The simulator serving rlogin itself, with its own password and options.
class ServedHost {
  public:
    bool Start(const QString& password, const QStringList& options) {
        QFile secret(dir.filePath(QStringLiteral("password")));
        if (!secret.open(QIODevice::WriteOnly)) return false;
        secret.write(password.toLatin1() + '\n');
        secret.close();
        process.start(QStringLiteral(VELCARN_RLOGIN_HOST),
                      QStringList{QStringLiteral("--serve"), QStringLiteral("0"),
                                  QStringLiteral("--password-file"), secret.fileName(),
                                  QStringLiteral("--noise"), QStringLiteral("0")} +
                          options);
        QByteArray out;
        static const QRegularExpression listening(QStringLiteral("^listening on (\\d+)$"),
                                                  QRegularExpression::MultilineOption);
        for (int i = 0; i < 100 && port == 0; ++i) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            const auto m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) port = m.captured(1).toUShort();
        }
        return port != 0;
    }
    ~ServedHost() {
        process.terminate();
        process.waitForFinished(5000);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
};

// What a host of its own asks: a password from the configuration that keeps
// its blanks (only a typed one loses them), a first prompt without its line
// end.
struct OwnHostCase {
    const char* name;
    const char* password;  // as the host has it and the configuration gives it
    QStringList options;
};
void PrintTo(const OwnHostCase& c, std::ostream* out) {
    *out << c.name;
}

const OwnHostCase kOwnHosts[] = {
    {"APasswordWithBlanksAroundIt", " s3cret ", {}},
    {"AFirstPromptWithoutALineEnd", "s3cret", {QStringLiteral("--prompt-bare")}},
};

class JeolRloginOwnHostTest : public testing::TestWithParam<OwnHostCase>, protected HostRun {
  protected:
    // A login that never ends would hang the test: the operator ends it.
    void CancelAfter(int ms) {
        giveUp_.setSingleShot(true);
        QObject::connect(&giveUp_, &QTimer::timeout, [this] { s.CancelRequested = true; });
        giveUp_.start(ms);
    }

  private:
    QTimer giveUp_;
};

TEST_P(JeolRloginOwnHostTest, StartsAndReads) {
    const OwnHostCase& k = GetParam();
    ServedHost host;
    ASSERT_TRUE(host.Start(QString::fromLatin1(k.password), k.options))
        << host.process.readAllStandardError().toStdString();
    Configure(host.Address(), QStringLiteral("probe"), QString::fromLatin1(k.password));
    CancelAfter(20000);
    ASSERT_TRUE(Start()) << Boxes();
    EXPECT_FLOAT_EQ(Reading(false), 25);
    EXPECT_FLOAT_EQ(Position(2), 130);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

INSTANTIATE_TEST_SUITE_P(Hosts, JeolRloginOwnHostTest, testing::ValuesIn(kOwnHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velcarn
