// Timing ratios of the whole program: the start-up self-test against a
// minimal Qt Widgets program, and one averaged reading against the bare
// reads it is made of. (The program at rest: rest_test.cpp.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>

#include "bench/reading_workloads.h"
#include "perf/figures.h"
#include "support/install.h"

namespace velcarn {
namespace {

// Wall time and processor time (all threads, user and system) of a program
// run: the best of each over `rounds` runs. The processor time is what the
// finished child used (getrusage of the children, around each run).
struct Timing {
    double wall = 1e300, cpu = 1e300;
};

Timing BestRun(const QString& program, const QStringList& args, int rounds = 7) {
    Timing best;
    for (int i = 0; i < rounds; ++i) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return {-1, -1};
        const double wall = t.nsecsElapsed() / 1e9;
        (void)p.readAllStandardOutput();
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        best.wall = std::min(best.wall, wall);
        best.cpu = std::min(best.cpu, seconds(after) - seconds(before));
    }
    return best;
}

// The start-up, from nothing to a window ready for the operator, as the
// self-test runs it and closes again, against a window of one line of text
// that is shown and painted (bench/minimal_window.cpp). Goal: 1.1 s wall (of
// which 1 s is the status message the interface initialisation shows by
// design, not the program's work), and at most
// 1.5 times the minimal window's processor time.
TEST(ProgramRatios, SelfTestCostsLittleMoreThanAMinimalWindow) {
    test::Install install;
    // The cup's settle times after the start-up's insert are the
    // installation's: the demo's 0.5 s would add half a second of waiting.
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    const QStringList selfTestArgs = {QStringLiteral("--program-dir"), install.dir,
                                      QStringLiteral("--self-test")};
    // Alternating, so that both see the machine alike.
    Timing minimal, selfTest;
    for (int i = 0; i < 3; ++i) {
        const Timing m = BestRun(QStringLiteral(MINIMAL_BINARY), {}, 3);
        const Timing v = BestRun(QStringLiteral(VELCARN_BINARY), selfTestArgs, 3);
        ASSERT_GT(m.wall, 0);
        ASSERT_GT(v.wall, 0) << "the self-test failed";
        minimal = {std::min(minimal.wall, m.wall), std::min(minimal.cpu, m.cpu)};
        selfTest = {std::min(selfTest.wall, v.wall), std::min(selfTest.cpu, v.cpu)};
    }
    const double cpuRatio = selfTest.cpu / minimal.cpu;
    perf::Figure(
        QStringLiteral("start-up (--self-test on the demo): %1 s wall (goal 1.1 s; 1 s of it "
                       "the status pause), %2 ms of processor time against %3 ms for the "
                       "one-label window, ratio %4 (goal at most 1.5)")
            .arg(perf::Fixed(selfTest.wall, 2), perf::Fixed(selfTest.cpu * 1000, 1),
                 perf::Fixed(minimal.cpu * 1000, 1), perf::Fixed(cpuRatio, 2)));
    // A wait nobody asked for (half a second, say) fails
    // the first bound, a start-up that does far more work the second.
    EXPECT_LT(selfTest.wall, 1.45) << "minimal window " << minimal.wall << " s";
    EXPECT_LT(cpuRatio, 3.0) << "minimal window " << minimal.cpu << " s, self-test " << selfTest.cpu
                             << " s of processor time";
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
