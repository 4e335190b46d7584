// Timing ratios measured within one run: each workload against its baseline,
// the best of several rounds, so a busy machine slows both sides alike.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench/orvik_workloads.h"
#include "bench/serial_workloads.h"
#include "bench/tcp_workloads.h"
#include "bench/workloads.h"

namespace velcarn::bench {
namespace {

// Best times in nanoseconds per call of a baseline and a workload, measured
// in alternating rounds so that both see the machine in the same state.
struct Pair {
    double baseline = 1e300, work = 1e300;
    double Ratio() const { return work / baseline; }
};

Pair Best(const std::function<void()>& baseline, int baselineRepeat,
          const std::function<void()>& work, int workRepeat, int rounds = 15) {
    Pair best;
    const auto time = [](const std::function<void()>& f, int repeat) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < repeat; ++i) f();
        return double(t.nsecsElapsed()) / repeat;
    };
    for (int r = 0; r < rounds; ++r) {
        best.baseline = std::min(best.baseline, time(baseline, baselineRepeat));
        best.work = std::min(best.work, time(work, workRepeat));
    }
    return best;
}

TEST(Ratios, ReadingTheConfigurationCostsLittleMoreThanReadingItsLines) {
    const IniFiles files;
    IniReader reader(files);
    ASSERT_TRUE(reader.Read(files.demo));
    const Pair t =
        Best([&] { ReadAndSplit(files.demo); }, 100, [&] { (void)reader.Read(files.demo); }, 100);
    RecordProperty("ratio", std::to_string(t.Ratio()));
    EXPECT_LT(t.Ratio(), 2.0) << "baseline " << t.baseline << " ns, InitINI " << t.work << " ns";
}

TEST(Ratios, ReadingTheConfigurationIsLinearInTheFileSize) {
    const IniFiles files;
    IniReader reader(files);
    const Pair t = Best([&] { (void)reader.Read(files.demo); }, 50,
                        [&] { (void)reader.Read(files.large); }, 10);
    EXPECT_LE(t.Ratio(), 12.0) << "demo " << t.baseline << " ns, ten times larger " << t.work
                               << " ns";
}

TEST(Ratios, LoggingIsLinearInTheNumberOfLines) {
    // Ten short runs take as long as one long run, so both are equally exposed to a busy machine.
    const Pair t = Best([] { WriteLog(10000); }, 10, [] { WriteLog(100000); }, 1, 15);
    EXPECT_LE(t.Ratio(), 13.0) << "10 000 lines " << t.baseline << " ns, 100 000 lines " << t.work
                               << " ns";
}

// The links' notifiers need an application object; the perf tests have none.
std::unique_ptr<QCoreApplication> AnApplication() {
    static int argc = 1;
    static char name[] = "perf_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr) return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

TEST(Ratios, AFrameExchangeOverTcpCostsLittleMoreThanPlainSendAndRecv) {
    const auto app = AnApplication();
    TcpRoundTrip r;
    ASSERT_TRUE(r.ok) << r.op.Describe().toStdString();
    const Pair t = Best([&] { r.Bare(); }, 200, [&] { r.ThroughLink(); }, 200);
    EXPECT_TRUE(r.ok) << "an exchange failed";
    RecordProperty("ratio", std::to_string(t.Ratio()));
    // Measured at 1.1 to 1.4; the bound leaves room for a loaded machine.
    EXPECT_LT(t.Ratio(), 3.0) << "plain send and recv " << t.baseline << " ns, TCP link " << t.work
                              << " ns";
}

TEST(Ratios, ASerialExchangeCostsLittleMoreThanPlainReadsAndWrites) {
    if (!test::PtyPair::SocatInstalled())
        GTEST_SKIP() << "socat is not installed: it makes the pseudo-terminal pairs";
    const auto app = AnApplication();
    QtEventLoop loop;  // the program's own waits
    SerialRoundTrip r(loop);
    ASSERT_TRUE(r.ok) << r.op.Describe().toStdString();
    const Pair t = Best([&] { r.Bare(); }, 200, [&] { r.ThroughLink(); }, 200);
    EXPECT_TRUE(r.ok) << "an exchange failed";
    RecordProperty("ratio", std::to_string(t.Ratio()));
    EXPECT_LT(t.Ratio(), 3.0) << "plain read and write " << t.baseline << " ns, SerialLink "
                              << t.work << " ns";
}

TEST(Ratios, AMotorMoveThroughTheLoadedLibraryCostsLittleMoreThanCallingItDirectly) {
    OrvikMoves r;
    ASSERT_TRUE(r.ok) << r.op.Describe().toStdString();
    const Pair t = Best([&] { r.Bare(); }, 20, [&] { r.ThroughLink(); }, 20);
    EXPECT_TRUE(r.ok) << "a move failed";
    RecordProperty("ratio", std::to_string(t.Ratio()));
    // Measured at 1.05 to 1.1 (the goal is 1.2); the bound leaves room for a
    // loaded machine.
    EXPECT_LT(t.Ratio(), 1.5) << "direct calls " << t.baseline << " ns, driver " << t.work << " ns";
}

}  // namespace
}  // namespace velcarn::bench
