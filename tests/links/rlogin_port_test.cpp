// Connecting to the real rlogin server from an ordinary account. The server
// takes clients on ports 512 to 1023 only, which such an account may not
// bind: the program's helper velcarn-rlogin-port, given the capability to,
// connects in its place. The program itself runs here as the rlogin test
// account (through setpriv) and starts interface type 7; without the
// helper's capability, or without the helper, its start-up ends with the
// server's refusal and what to do about it. The helper on its own takes
// nothing but its four arguments and tells the server the account that runs
// it, whatever its caller would like it to say.
//
// The tests run as root: the account runs copies of the program and the
// helper in a directory of its own (the build tree may be under a directory
// only root may enter), and setcap gives the copy of the helper its
// capability there. Where the file system cannot hold a capability, or
// setpriv is missing, they are skipped with a message saying so.
#include <pwd.h>
#include <spawn.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstring>

#include "support/install.h"
#include "support/rlogin_server.h"

namespace velcarn {
namespace {

const QString kSetpriv = QStringLiteral("/usr/bin/setpriv");
const QString kSetcap = QStringLiteral("/usr/sbin/setcap");

// Runs a program to its end (at most `seconds`); its exit status, or -1.
int RunToEnd(QProcess& p, const QString& program, const QStringList& args, double seconds = 60) {
    p.start(program, args);
    test::RunEventsUntil([&] { return p.state() == QProcess::NotRunning; }, seconds);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A directory the test account can reach and write, holding copies of what
// it runs.
class AccountFiles {
  public:
    AccountFiles(uid_t uid, gid_t gid)
        : uid_(uid), gid_(gid), dir_(QStringLiteral("/tmp/velcarn-port-XXXXXX")) {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther);
        QDir(dir_.path()).mkpath(QStringLiteral("bin"));
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // A copy in bin/ that everyone may run.
    QString Put(const QString& from, const QString& name) {
        const QString to = Path(QStringLiteral("bin/") + name);
        QFile::remove(to);
        if (!QFile::copy(from, to)) return {};
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
        return to;
    }
    // The capability to bind reserved ports, as the package's post-install
    // step gives it; false with setcap's words where it cannot.
    bool GiveCapability(const QString& file, QString& why) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const int status = RunToEnd(p, kSetcap, {QStringLiteral("cap_net_bind_service=ep"), file});
        why = QString::fromLocal8Bit(p.readAll()).trimmed();
        return status == 0;
    }
    // A copy of a directory (or, without one, an empty one) that belongs to
    // the account.
    bool Own(const QString& from, const QString& name) {
        QProcess cp, chown;
        if (from.isEmpty()
                ? !QDir(Path(QString())).mkpath(name)
                : RunToEnd(cp, QStringLiteral("cp"), {QStringLiteral("-a"), from, Path(name)}) != 0)
            return false;
        return RunToEnd(chown, QStringLiteral("chown"),
                        {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid_).arg(gid_),
                         Path(name)}) == 0;
    }
    bool Valid() const { return dir_.isValid(); }

  private:
    uid_t uid_;
    gid_t gid_;
    QTemporaryDir dir_;
};

class OrdinaryAccountTest : public test::RloginServerSuite {
  protected:
    void SetUp() override {
        RloginServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!QFileInfo(kSetpriv).isExecutable() || !QFileInfo(kSetcap).isExecutable())
            GTEST_SKIP() << "setpriv (util-linux) or setcap (libcap2-bin) is missing: "
                            "scripts/install-deps.sh installs them";
        const passwd* pw = getpwnam(server->User().toLatin1().constData());
        ASSERT_NE(pw, nullptr);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        files = std::make_unique<AccountFiles>(uid, gid);
        ASSERT_TRUE(files->Valid());
        helper =
            files->Put(QStringLiteral(VELCARN_RLOGIN_PORT), QStringLiteral("velcarn-rlogin-port"));
        ASSERT_FALSE(helper.isEmpty());
    }
    void GiveCapabilityOrSkip() {
        QString why;
        if (!files->GiveCapability(helper, why))
            GTEST_SKIP() << "setcap cannot give " << helper.toStdString()
                         << " a capability on this file system: " << why.toStdString();
    }
    // The setpriv line that runs a program as the account.
    QStringList AsAccount() const {
        return {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }

    uid_t uid = 0;
    gid_t gid = 0;
    std::unique_ptr<AccountFiles> files;
    QString helper;
};

// The program started by the account: its exit status, what it printed, and
// its trace of the rlogin sessions.
struct ProgramRun {
    int status = -1;
    QString out, err;
    QByteArray trace;
};

class ProgramAsAccountTest : public OrdinaryAccountTest {
  protected:
    ProgramRun SelfTest(bool withHelper) {
        ProgramRun run;
        const QString program =
            files->Put(QStringLiteral(VELCARN_BINARY), QStringLiteral("velcarn"));
        EXPECT_FALSE(program.isEmpty());
        if (!withHelper) QFile::remove(helper);
        // Interface type 7 on the real server, the account's password in the
        // configuration; four spectrometers, so five sessions.
        test::Install install;
        test::SetUpForJeolHost(install, server->Address());
        install.Set("Hardware.Rlogin_Login", server->User());
        install.Set("Hardware.Rlogin_Password", server->Password());
        EXPECT_TRUE(files->Own(install.dir, QStringLiteral("install")));
        EXPECT_TRUE(files->Own(QString(), QStringLiteral("home")));
        QProcess p;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), files->Path(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        const QString trace = files->Path(QStringLiteral("install/run.trace"));
        run.status = RunToEnd(p, kSetpriv,
                              AsAccount() + QStringList{program, QStringLiteral("--self-test"),
                                                        QStringLiteral("--program-dir"),
                                                        files->Path(QStringLiteral("install")),
                                                        QStringLiteral("--trace"), trace},
                              120);
        run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(p.readAllStandardError());
        QFile t(trace);
        if (t.open(QIODevice::ReadOnly)) run.trace = t.readAll();
        return run;
    }
};

TEST_F(ProgramAsAccountTest, StartsTheRloginInterfaceThroughTheHelper) {
    GiveCapabilityOrSkip();
    if (IsSkipped()) return;
    const ProgramRun run = SelfTest(true);
    ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    // Every session came from a reserved port that the helper bound, and
    // the server was told the account's own name.
    const QByteArray helped =
        helper.toLocal8Bit() + " connected as local user " + server->User().toLatin1();
    EXPECT_EQ(run.trace.count(helped), 5) << run.trace.toStdString();
    const QRegularExpression from(
        QStringLiteral(R"(connected to 127\.0\.0\.1:\d+ from port (\d+))"));
    int sessions = 0;
    for (const QRegularExpressionMatch& m : from.globalMatch(QString::fromLatin1(run.trace))) {
        ++sessions;
        EXPECT_LT(m.captured(1).toInt(), 1024) << m.captured(0).toStdString();
        EXPECT_GE(m.captured(1).toInt(), 512) << m.captured(0).toStdString();
    }
    EXPECT_EQ(sessions, 5);
    EXPECT_FALSE(run.trace.contains(server->Password().toLatin1()));
}

TEST_F(ProgramAsAccountTest, WithoutTheCapabilityTheRefusalSaysWhatToDo) {
    const ProgramRun run = SelfTest(true);  // the helper is there, but without the capability
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(
        "The rlogin server refused the login: rlogind: Permission denied. It takes logins only "
        "from ports 512 to 1023")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("setcap cap_net_bind_service=ep ") + helper))
        << run.err.toStdString();
}

TEST_F(ProgramAsAccountTest, WithoutTheHelperTheRefusalSaysWhatToDo) {
    const ProgramRun run = SelfTest(false);
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("The rlogin server refused the login")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("velcarn-rlogin-port, is not installed")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(files->Path(QStringLiteral("bin/velcarn-rlogin-port"))))
        << run.err.toStdString();
}

// The helper run by the account with its capability, its caller's end of
// the socket pair on fd 3.
struct HelperAnswer {
    int status = -1;
    QByteArray record;
    int fd = -1;  // the connection it handed over
};

class HelperTest : public OrdinaryAccountTest {
  protected:
    HelperAnswer Run(const QStringList& args, bool withCaller = true) {
        HelperAnswer answer;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return answer;
        std::vector<QByteArray> words{kSetpriv.toLocal8Bit()};
        for (const QString& a : AsAccount() + QStringList{helper} + args)
            words.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (withCaller) posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        char* env[] = {nullptr};
        pid_t pid = -1;
        const int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        if (e != 0) {
            ::close(pair[0]);
            return answer;
        }
        // Its answer, while the listener takes its connection.
        pollfd wait{pair[0], POLLIN, 0};
        (void)test::RunEventsUntil([&] { return ::poll(&wait, 1, 0) > 0; }, 20);
        char text[512];
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
        iovec part{text, sizeof text};
        msghdr m{};
        m.msg_iov = &part;
        m.msg_iovlen = 1;
        m.msg_control = space;
        m.msg_controllen = sizeof space;
        const ssize_t n = ::recvmsg(pair[0], &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n > 0) answer.record = QByteArray(text, n);
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); n > 0 && c != nullptr; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_type == SCM_RIGHTS) std::memcpy(&answer.fd, CMSG_DATA(c), sizeof(int));
        ::close(pair[0]);
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            answer.status = WEXITSTATUS(status);
        return answer;
    }
};

TEST_F(HelperTest, ConnectsFromAReservedPortAndNamesTheAccountThatRunsIt) {
    GiveCapabilityOrSkip();
    if (IsSkipped()) return;
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    QByteArray heard;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        peer = listener.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { heard += peer->readAll(); });
    });
    const QString port = QString::number(listener.serverPort());
    // The caller would like the server told "root": it is told the account.
    const HelperAnswer a = Run(
        {QStringLiteral("127.0.0.1"), port, QStringLiteral("root"), QStringLiteral("vt100/9600")});
    ASSERT_EQ(a.status, 0) << a.record.toStdString();
    EXPECT_EQ(a.record, "C " + server->User().toLatin1());
    ASSERT_GE(a.fd, 0);
    const QByteArray account = server->User().toLatin1();
    ASSERT_TRUE(test::RunEventsUntil([&] { return heard.size() >= 20; }, 10));
    EXPECT_EQ(heard, QByteArray(1, '\0') + account + '\0' + "root" + '\0' + "vt100/9600" + '\0');
    ASSERT_NE(peer, nullptr);
    EXPECT_GE(peer->peerPort(), 512);
    EXPECT_LT(peer->peerPort(), 1024);
    // The connection handed over is that one.
    ASSERT_EQ(::write(a.fd, "hello", 5), 5);
    EXPECT_TRUE(test::RunEventsUntil([&] { return heard.endsWith("hello"); }, 10));
    ::close(a.fd);
}

TEST_F(HelperTest, RefusesAnythingButItsFourArguments) {
    GiveCapabilityOrSkip();
    if (IsSkipped()) return;
    const QString port = QString::number(server->Port());
    const QString user = server->User();
    const QString term = QStringLiteral("vt100/9600");
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"a host name", {QStringLiteral("localhost"), port, user, term}},
        {"an address with leading zeros", {QStringLiteral("127.000.0.1"), port, user, term}},
        {"an address with a port", {QStringLiteral("127.0.0.1:513"), port, user, term}},
        {"port 0", {QStringLiteral("127.0.0.1"), QStringLiteral("0"), user, term}},
        {"a port beyond 65535", {QStringLiteral("127.0.0.1"), QStringLiteral("65536"), user, term}},
        {"a port with a sign", {QStringLiteral("127.0.0.1"), QStringLiteral("+513"), user, term}},
        {"a user that reads as an option",
         {QStringLiteral("127.0.0.1"), port, QStringLiteral("-froot"), term}},
        {"a user with a blank", {QStringLiteral("127.0.0.1"), port, QStringLiteral("a b"), term}},
        {"a terminal without its speed",
         {QStringLiteral("127.0.0.1"), port, user, QStringLiteral("vt100")}},
        {"a terminal with a line end",
         {QStringLiteral("127.0.0.1"), port, user, QStringLiteral("vt100/9600\nx")}},
        {"an argument short", {QStringLiteral("127.0.0.1"), port, user}},
        {"an argument more", {QStringLiteral("127.0.0.1"), port, user, term, QStringLiteral("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperAnswer a = Run(c.args);
        EXPECT_EQ(a.status, 1);
        EXPECT_TRUE(a.record.startsWith("U ")) << a.record.toStdString();
        EXPECT_EQ(a.fd, -1);
    }
    // Without its caller on fd 3 it does nothing at all.
    EXPECT_EQ(Run({QStringLiteral("127.0.0.1"), port, user, term}, false).status, 2);
}

}  // namespace
}  // namespace velcarn
