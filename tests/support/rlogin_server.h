// A real rlogin server for the tests: Debian's in.rlogind behind an inetd of
// our own, listening on a free port of 127.0.0.1 only, and a test account
// whose login shell is the instrument host simulator (tools/rlogin_host).
// The server asks for the account's password through PAM, as the
// instrument's host does; the password is made anew for each run.
//
// Only root can add an account (and only root's client can bind the
// privileged source port the server insists on), so elsewhere the server is
// not started and SkipReason() says why. The packages come from
// scripts/install-deps.sh; a test never installs anything.
//
// The destructor ends everything it started -- inetd, the servers, logins
// and shells it spawned, each by its process id -- and removes the account
// and its files, also when a test failed.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace velcarn::test {

// Lets events run (real sockets, processes) until done(), for at most
// `seconds`; done()'s last answer.
bool RunEventsUntil(const std::function<bool()>& done, double seconds);

class RloginServer {
  public:
    RloginServer();
    ~RloginServer();
    RloginServer(const RloginServer&) = delete;
    RloginServer& operator=(const RloginServer&) = delete;

    // Not empty: the tests cannot run here (not root, packages missing).
    QString SkipReason() const { return skip_; }
    // Not empty: the server should have started and did not; why.
    QString Error() const { return error_; }
    bool Running() const { return skip_.isEmpty() && error_.isEmpty(); }

    quint16 Port() const { return port_; }
    // The address in the form the program's settings take: "127.0.0.1:PORT".
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString User() const { return user_; }
    QString Password() const { return password_; }
    // Kills every process of the test account (the host simulator of each
    // session, its shell), by process id, as the host's side of the
    // sessions dying would: the server then hangs up on them. The number of
    // processes ended; the server goes on taking new logins.
    int KillSessions();

  private:
    bool Start();
    bool Run(const QString& program, const QStringList& args, const QByteArray& input = {});
    void EndProcessesOf(qint64 inetd);
    void RemoveAccountsOfEndedRuns();

    QString skip_, error_;
    std::unique_ptr<QTemporaryDir> dir_;
    QProcess inetd_;
    quint16 port_ = 0;
    QString user_, password_;
    bool accountMade_ = false;
    uint uid_ = 0;
};

// Test suites that share one server: it starts before the suite's first
// test and ends after its last; each test skips when it cannot run here.
class RloginServerSuite : public testing::Test {
  protected:
    static void SetUpTestSuite() { server = std::make_unique<RloginServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!server->SkipReason().isEmpty()) GTEST_SKIP() << server->SkipReason().toStdString();
        ASSERT_TRUE(server->Running()) << server->Error().toStdString();
    }
    static inline std::unique_ptr<RloginServer> server;
};

}  // namespace velcarn::test
