// Timing ratios of the whole program: the start-up self-test against a
// minimal Qt Widgets program, the idle program's own CPU time, and one
// averaged reading against the bare reads it is made of.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <iostream>

#include "bench/reading_workloads.h"
#include "support/install.h"

namespace velcarn {
namespace {

// Wall time of a program run, best of `rounds`.
double BestRun(const QString& program, const QStringList& args, int rounds = 5) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

TEST(ProgramRatios, SelfTestCostsLittleMoreThanAMinimalWindow) {
    test::Install install;
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    const double minimal = BestRun(QStringLiteral(MINIMAL_BINARY), {});
    const double selfTest =
        BestRun(QStringLiteral(VELCARN_BINARY),
                {QStringLiteral("--program-dir"), install.dir, QStringLiteral("--self-test")});
    ASSERT_GT(minimal, 0);
    ASSERT_GT(selfTest, 0) << "the self-test failed";
    // The interface initialisation shows its status message for one second
    // by design; that pause is not the program's work. The program's own
    // start-up (a window of twenty controls and menus, ten files, the
    // interface, and the instrument links with the serial-port library)
    // measures 2.0 to 2.4 times the one-label window here, about 27 ms
    // against 12; the bound leaves room for a loaded machine.
    constexpr double kStatusPause = 1.0;
    EXPECT_LE((selfTest - kStatusPause) / minimal, 3.2)
        << "minimal window " << minimal << " s, self-test " << selfTest << " s";
}

double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    // utime and stime are fields 14 and 15.
    return (fields.value(13).toDouble() + fields.value(14).toDouble()) / sysconf(_SC_CLK_TCK);
}

TEST(ProgramRatios, TheIdleProgramUsesAlmostNoProcessor) {
    test::Install install;
    QProcess p;
    p.start(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--program-dir"), install.dir});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(4000);  // start-up, with its one-second status pause
    ASSERT_EQ(p.state(), QProcess::Running);
    // The least of three windows of ten seconds: another program's burst on
    // a shared machine lands in one window, a timer that wakes for nothing
    // in all of them. At rest the program measures about 0.1 % of a core;
    // the bound leaves room for a loaded machine and still catches a poll
    // every 50 ms (about 1 %).
    double least = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double before = CpuSeconds(p.processId());
        QThread::msleep(10000);
        const double after = CpuSeconds(p.processId());
        ASSERT_GE(before, 0);
        least = std::min(least, (after - before) / 10.0);
    }
    p.terminate();
    p.waitForFinished(10000);
    std::cout << "idle program: " << least * 100 << " % of a core" << std::endl;
    EXPECT_LE(least, 0.008) << "share of a core at rest: " << least;
}

TEST(ProgramRatios, AnAveragedReadingCostsLittleMoreThanItsReads) {
    bench::ReadingRig r;
    ASSERT_TRUE(r.ok);
    const auto best = [](auto&& work) {
        double t = 1e300;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer e;
            e.start();
            work();
            t = std::min(t, double(e.nsecsElapsed()));
        }
        return t;
    };
    const double bare = best([&] { r.Bare(10000); });
    const double averaged = best([&] { r.Averaged(10000); });
    ASSERT_TRUE(r.ok);
    EXPECT_LT(averaged / bare, 20.0) << "bare " << bare << " ns, averaged " << averaged << " ns";
}

}  // namespace
}  // namespace velcarn
