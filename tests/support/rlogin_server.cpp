/*
 * RloginServer runs a real rlogin service for tests, as root only. Start copies the host simulator
 * into a temporary folder that everyone may enter, adds an account whose login shell is that copy,
 * gives it a random password through chpasswd, and runs inetd in the foreground to serve
 * in.rlogind on a free loopback port. Processes and Alive read the process table from /proc. The
 * destructor ends everything inetd spawned and every process of the account, then ends inetd and
 * deletes the account. RemoveAccountsOfEndedRuns first removes accounts left behind by runs that
 * were killed.
 */
#include "support/rlogin_server.h"

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <functional>
#include <set>

namespace velcarn::test {

namespace {

const QString kInetd = QStringLiteral("/usr/sbin/inetd");
const QString kRlogind = QStringLiteral("/usr/sbin/in.rlogind");

// Whether something listens on 127.0.0.1:port (the kernel's own table).
bool Listening(quint16 port) {
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly)) return false;
    // The port is written as four upper-case hex digits after the address, so port 513 is matched
    // as "0100007F:0201"; f[1] is the local address field and f[3] the state field.
    const QByteArray local =
        QStringLiteral("0100007F:%1").arg(port, 4, 16, QChar(u'0')).toUpper().toLatin1();
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == local && f[3] == "0A") return true;
    }
    return false;
}

// Parent and owner of every process.
struct Proc {
    qint64 pid, parent;
    uint uid;
};

// Only directory names that parse as numbers count; a process that ends before its status can be
// opened is skipped, and parent stays -1 when no PPid line is found.
std::vector<Proc> Processes() {
    std::vector<Proc> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        Proc p{pid, -1, 0};
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) p.parent = line.mid(5).trimmed().toLongLong();
            // The first of the Uid fields is taken.
            if (line.startsWith("Uid:")) p.uid = line.mid(4).simplified().split(' ')[0].toUInt();
        }
        all.push_back(p);
    }
    return all;
}

// Running, not a zombie left for its parent to reap.
bool Alive(qint64 pid) {
    // The state letter follows the name in parentheses, and the name may itself contain ')', so
    // the search starts from the last one. An unreadable stat file counts as not running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

QString RandomPassword() {
    static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString pw;
    for (int i = 0; i < 16; ++i)
        pw += QLatin1Char(kChars[QRandomGenerator::system()->bounded(int(sizeof kChars) - 1)]);
    return pw;
}

}  // namespace

// Processes events between checks so that QProcess state changes are seen. done() is tested once
// more after the timeout, and that result is returned.
bool RunEventsUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// When skip_ is set, Start is never tried. error_ is filled here only when Start failed without
// leaving its own message.
RloginServer::RloginServer() {
    if (geteuid() != 0) {
        skip_ = QStringLiteral(
            "the rlogin tests run as root only (they add a test account, "
            "and the server takes clients on privileged ports only)");
        return;
    }
    for (const QString& program : {kInetd, kRlogind})
        if (!QFileInfo(program).isExecutable()) {
            skip_ = QStringLiteral(
                        "%1 is missing: install rsh-server and openbsd-inetd "
                        "(scripts/install-deps.sh)")
                        .arg(program);
            return;
        }
    if (!Start() && error_.isEmpty()) error_ = QStringLiteral("the rlogin server did not start");
}

bool RloginServer::Start() {
    // The shell must be reachable by the account: a copy in a directory of
    // our own that everyone may enter, not the build tree.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                           QStringLiteral("/velcarn-rlogin-XXXXXX"));
    if (!dir_->isValid()) return false;
    const QString shell = dir_->filePath(QStringLiteral("rlogin_host"));
    QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    if (!QFile::copy(QStringLiteral(VELCARN_RLOGIN_HOST), shell)) {
        error_ = QStringLiteral("cannot copy the host simulator from %1").arg(VELCARN_RLOGIN_HOST);
        return false;
    }
    QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther);

    RemoveAccountsOfEndedRuns();
    user_ = QStringLiteral("vctest%1").arg(QCoreApplication::applicationPid());
    if (!Run(QStringLiteral("useradd"),
             {QStringLiteral("-m"), QStringLiteral("-d"), dir_->filePath(QStringLiteral("home")),
              QStringLiteral("-s"), shell, user_}))
        return false;
    accountMade_ = true;
    uid_ = getpwnam(user_.toLatin1().constData())->pw_uid;
    password_ = RandomPassword();
    // On standard input: a password is never on a command line.
    if (!Run(QStringLiteral("chpasswd"), {}, (user_ + u':' + password_ + u'\n').toLatin1()))
        return false;

    // The probe only finds a free port; it closes before inetd binds it, and another process could
    // take the port in between, so up to three attempts are made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) continue;
            port_ = probe.serverPort();
        }
        const QString conf = dir_->filePath(QStringLiteral("inetd.conf"));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(QStringLiteral("127.0.0.1:%1\tstream\ttcp\tnowait\troot\t%2\tin.rlogind\n")
                       .arg(port_)
                       .arg(kRlogind)
                       .toLatin1());
        file.close();
        // -d: stays in the foreground and says what it does; -i: no daemon.
        inetd_.setProcessChannelMode(QProcess::MergedChannels);
        // Should the test program be killed, inetd ends with it (its servers
        // end when their connections, ours, are gone).
        inetd_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        inetd_.start(kInetd, {QStringLiteral("-d"), QStringLiteral("-i"), conf});
        // The wait also ends if inetd exits, so Listening is checked again before success is
        // reported.
        if (RunEventsUntil(
                [&] { return Listening(port_) || inetd_.state() == QProcess::NotRunning; }, 5) &&
            Listening(port_))
            return true;
        error_ = QStringLiteral("inetd did not listen on port %1: %2")
                     .arg(port_)
                     .arg(QString::fromLocal8Bit(inetd_.readAll()));
        // inetd is stopped and the wait lasts until it has ended, so the same QProcess can be
        // started again on the next attempt.
        inetd_.kill();
        RunEventsUntil([&] { return inetd_.state() == QProcess::NotRunning; }, 5);
    }
    return false;
}

void RloginServer::RemoveAccountsOfEndedRuns() {
    // A test program that was killed could not remove its account and
    // directory; the process id in the name says whether it still runs.
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly)) return;
    // Captures the account name, the process id inside it and the shell's folder. An account is
    // kept while that process is still running.
    static const QRegularExpression kOurs(
        QStringLiteral("^(vctest(\\d+)):.*:([^:]*)/rlogin_host$"));
    for (const QByteArray& line : passwd.readAll().split('\n')) {
        const QRegularExpressionMatch m = kOurs.match(QString::fromLatin1(line));
        if (!m.hasMatch() || Alive(m.captured(2).toLongLong())) continue;
        (void)Run(QStringLiteral("userdel"),
                  {QStringLiteral("-r"), QStringLiteral("-f"), m.captured(1)});
        // Only folders under this test's temporary prefix are removed.
        if (m.captured(3).startsWith(QDir::tempPath() + QStringLiteral("/velcarn-rlogin-")))
            QDir(m.captured(3)).removeRecursively();
    }
    error_.clear();  // what went wrong there is not this run's failure
}

// The input is written and the write channel is closed, so chpasswd sees the end of its input. On
// failure the merged output goes into error_, and the process is killed and awaited.
bool RloginServer::Run(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    RunEventsUntil([&] { return p.state() == QProcess::NotRunning; }, 20);
    if (p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit &&
        p.exitCode() == 0)
        return true;
    error_ = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()));
    p.kill();
    RunEventsUntil([&] { return p.state() == QProcess::NotRunning; }, 5);
    return false;
}

void RloginServer::EndProcessesOf(qint64 inetd) {
    // Everything inetd spawned (servers, logins) and every process of the
    // account (a shell whose login has gone), by process id; then inetd,
    // which is there to reap them until then.
    std::set<qint64> ours;
    const std::vector<Proc> all = Processes();
    if (inetd > 0) ours.insert(inetd);
    // All children are taken from one snapshot, and passes repeat until one adds nothing, so a
    // grandchild listed before its parent is still found.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Proc& p : all)
            if (ours.count(p.parent) && ours.insert(p.pid).second) grew = true;
    }
    // inetd leaves the set here and is ended last through its QProcess, so it can reap the others
    // until then.
    ours.erase(inetd);
    if (accountMade_)
        for (const Proc& p : all)
            if (p.uid == uid_) ours.insert(p.pid);
    // Processes that have already ended are dropped before each signal. SIGTERM comes first, then
    // SIGKILL for whatever survives 2 s.
    for (int sig : {SIGTERM, SIGKILL}) {
        std::erase_if(ours, [](qint64 pid) { return !Alive(pid); });
        for (qint64 pid : ours) ::kill(static_cast<pid_t>(pid), sig);
        RunEventsUntil([&] { return std::none_of(ours.begin(), ours.end(), Alive); }, 2);
    }
    if (inetd > 0) {
        inetd_.terminate();
        RunEventsUntil([&] { return inetd_.state() == QProcess::NotRunning; }, 5);
        if (inetd_.state() != QProcess::NotRunning) inetd_.kill();
        RunEventsUntil([&] { return inetd_.state() == QProcess::NotRunning; }, 5);
    }
}

// Kills every live process of the account at once and returns how many were signalled; this is 0
// when no account was made.
int RloginServer::KillSessions() {
    if (!accountMade_) return 0;
    std::set<qint64> shells;
    for (const Proc& p : Processes())
        if (p.uid == uid_ && Alive(p.pid)) shells.insert(p.pid);
    for (qint64 pid : shells) ::kill(static_cast<pid_t>(pid), SIGKILL);
    RunEventsUntil([&] { return std::none_of(shells.begin(), shells.end(), Alive); }, 5);
    return static_cast<int>(shells.size());
}

RloginServer::~RloginServer() {
    // A stopped inetd gives 0, so no process tree is walked and only the account's processes are
    // ended before the account is deleted.
    EndProcessesOf(inetd_.state() == QProcess::NotRunning ? 0 : inetd_.processId());
    if (accountMade_)
        (void)Run(QStringLiteral("userdel"), {QStringLiteral("-r"), QStringLiteral("-f"), user_});
}

}  // namespace velcarn::test
