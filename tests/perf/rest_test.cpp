// Rest: the program with its window open and nothing to do, on each of the
// nine interfaces against its simulator (each set up by the demo's own
// recipe, tools/demo_setup), beside the floor of rest (bench/
// resting_window.cpp: a one-label window with the main window's three
// timers, doing nothing). All ten run side by side over the same half
// minute, so a busy machine weighs on each alike. Each one's processor time
// and wakeups are read from /proc: its threads' time on a processor
// (schedstat) and the times they went to sleep (voluntary context switches,
// one per wakeup). The figures are the medians of ten three-second samples,
// so a passing burst of the machine's other work does not count.
//
// Goal: at most 0.2 % of a core on every interface. The checks are looser,
// for a shared machine, but catch what would really cost: a poll of the
// instrument or of a device at rest (a 50 ms timer alone adds 20 wakeups a
// second to the 5 of the specified timers).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

#include "demo_setup.h"
#include "perf/figures.h"
#include "support/interface_peers.h"

namespace velcarn {
namespace {

constexpr int kSamples = 10;
constexpr int kSampleMs = 3000;

// Processor time (ns) and wakeups of a process so far, over its threads.
struct Usage {
    double ns = 0, wakeups = 0;
};

Usage UsageOf(qint64 pid) {
    Usage u;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            u.ns += schedstat.readAll().split(' ').value(0).toDouble();
        QFile status(tasks + u'/' + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                u.wakeups += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return u;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// One program at rest: the program on an interface, or the floor.
struct Resting {
    QString name;
    QTemporaryDir dir;
    test::InterfacePeers peers;
    QProcess program;
    int watch = -1;     // inotify on the installation: PROCESS.DAT opened
    int flagReads = 0;  // opens of PROCESS.DAT seen
    Usage last;
    std::vector<double> percent, perSecond;
    QString why;  // why it could not start

    ~Resting() {
        if (watch >= 0) ::close(watch);
        program.terminate();
        if (!program.waitForFinished(10000)) program.kill();
        program.waitForFinished(5000);
    }

    // The program's timers run once its start-up has finished: from then on
    // TimerProcess reads PROCESS.DAT on every tick.
    bool Started() {
        if (watch < 0) return program.state() == QProcess::Running;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 &&
                    QByteArray(e->name).compare("PROCESS.DAT", Qt::CaseInsensitive) == 0)
                    ++flagReads;
                p += sizeof(inotify_event) + e->len;
            }
        return flagReads >= 6;
    }

    // What the program wrote to its standard error.
    std::string Said() const {
        QFile f(dir.filePath(QStringLiteral("stderr")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(2000).toStdString() : std::string();
    }

    void Sample(double seconds) {
        const Usage now = UsageOf(program.processId());
        percent.push_back((now.ns - last.ns) / 1e9 / seconds * 100);
        perSecond.push_back((now.wakeups - last.wakeups) / seconds);
        last = now;
    }
};

// Sets the installation up for kind and starts the program on it.
bool StartProgram(Resting& r, const velcarn_demo::Kind& kind) {
    QMap<QString, QString> values;
    if (!r.peers.Start(kind, r.dir.path(), values, r.why)) return false;
    if (!kind.libraries.isEmpty())
        values.insert(QStringLiteral("libraries"), QStringLiteral(VELCARN_SIM_LIB_DIR));
    const QString install = r.dir.filePath(QStringLiteral("installation"));
    velcarn_demo::Outcome outcome;
    QString error;
    if (!velcarn_demo::SetUp(kind.name, install, values, QStringLiteral(VELCARN_DEMO_DIR), outcome,
                             error))
        return r.why = error, false;
    r.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (r.watch < 0 ||
        ::inotify_add_watch(r.watch, QFile::encodeName(install).constData(), IN_OPEN) < 0)
        return r.why = QStringLiteral("inotify"), false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& line : outcome.environment)
        env.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    r.program.setProcessEnvironment(env);
    r.program.setStandardOutputFile(QProcess::nullDevice());
    r.program.setStandardErrorFile(r.dir.filePath(QStringLiteral("stderr")));
    r.program.start(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--program-dir"), install});
    return r.program.waitForStarted() || (r.why = QStringLiteral("velcarn did not start"), false);
}

TEST(Rest, EveryInterfaceAtRestCostsLittleMoreThanTheTimersItMustRun) {
    std::vector<std::unique_ptr<Resting>> all;
    auto floor = std::make_unique<Resting>();
    floor->name = QStringLiteral("floor (a window with the three timers)");
    floor->program.setStandardOutputFile(QProcess::nullDevice());
    floor->program.setStandardErrorFile(QProcess::nullDevice());
    floor->program.start(QStringLiteral(RESTING_BINARY), {});
    ASSERT_TRUE(floor->program.waitForStarted());
    all.push_back(std::move(floor));
    for (const velcarn_demo::Kind& kind : velcarn_demo::Kinds()) {
        auto r = std::make_unique<Resting>();
        r->name = QStringLiteral("%1 (InterfaceType=%2)").arg(kind.name).arg(kind.interfaceType);
        if (!StartProgram(*r, kind)) {
            if (r->why == test::kNoSocat) continue;
            FAIL() << kind.name.toStdString() << ": " << r->why.toStdString();
        }
        all.push_back(std::move(r));
    }
    // Every start-up over (the TRACOR's includes the controller's five
    // seconds to change to remote control), then a moment to settle.
    QElapsedTimer waited;
    waited.start();
    const auto started = [&] {
        return std::all_of(all.begin(), all.end(), [](const auto& r) { return r->Started(); });
    };
    while (!started() && waited.elapsed() < 90000) QThread::msleep(100);
    for (const auto& r : all)
        ASSERT_TRUE(r->Started() && r->program.state() == QProcess::Running)
            << r->name.toStdString() << " did not finish its start-up: " << r->Said();
    QThread::msleep(2000);

    for (const auto& r : all) r->last = UsageOf(r->program.processId());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kSamples; ++i) {
        QThread::msleep(kSampleMs);
        const double seconds = clock.nsecsElapsed() / 1e9;
        clock.start();
        for (const auto& r : all) r->Sample(seconds);
    }
    for (const auto& r : all)
        ASSERT_EQ(r->program.state(), QProcess::Running) << r->name.toStdString() << " ended";

    const Resting& f = *all.front();
    const double floorPercent = Median(f.percent), floorWakeups = Median(f.perSecond);
    const auto line = [](const Resting& r) {
        return QStringLiteral("rest, %1: %2 % of a core, %3 wakeups a second")
            .arg(r.name, perf::Fixed(Median(r.percent), 3), perf::Fixed(Median(r.perSecond), 1));
    };
    perf::Figure(line(f));
    for (auto it = all.begin() + 1; it != all.end(); ++it) {
        const Resting& r = **it;
        perf::Figure(line(r) + QStringLiteral(" (goal at most 0.2 %)"));
        const double percent = Median(r.percent), wakeups = Median(r.perSecond);
        EXPECT_LE(wakeups, floorWakeups + 6)
            << r.name.toStdString() << " wakes more often than the timers it must run: " << wakeups
            << " times a second, the floor " << floorWakeups;
        EXPECT_LE(percent, std::max(0.2, 3 * floorPercent))
            << r.name.toStdString() << " at rest: " << percent << " % of a core, the floor "
            << floorPercent << " %";
    }
}

}  // namespace
}  // namespace velcarn
