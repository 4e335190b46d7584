// Timing ratios measured within one run: each workload against its baseline,
// the best of several rounds, so a busy machine slows both sides alike. The
// baseline of every exchange with an instrument is the floor of bench/
// bare_io.h, the fastest plain loop over the same transport, so a ratio is
// what the program's layers cost. Each prints its figure (figures.h); the
// bounds leave room for a loaded machine, the goals are in the messages.
#include <gtest/gtest.h>
#include <sched.h>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "bench/driver_workloads.h"
#include "bench/orvik_workloads.h"
#include "bench/rlogin_workloads.h"
#include "bench/serial_driver_workloads.h"
#include "bench/serial_workloads.h"
#include "bench/tcp_workloads.h"
#include "bench/workloads.h"
#include "perf/figures.h"

namespace velcarn::bench {
namespace {

// The bound of an exchange with a peer in another process (a simulator, socat,
// the rlogin server): both sides share the machine's two cores with whatever
// else runs, so on a loaded machine a ratio measured at 1.1 has been seen at
// 2.4. The bound catches a layer that costs several times the floor; the
// figure printed is what to compare with the goal.
constexpr double kPeerBound = 3.0;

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

// The exchanges with an instrument (or its simulator, over a socket or a
// pseudo-terminal pair with socat between) wait for other processes, which a
// busy machine holds up now and then: a round of a hundred is rarely free of
// that. So each exchange is timed alone, the two sides alternating exchange
// by exchange, and each side is represented by the tenth percentile of its
// times: what an exchange costs when nothing else gets in its way (the
// times fall in two groups, those that waited for a processor and those
// that did not; the tenth percentile is in the second even on a busy
// machine).
// Returned per call, in ns, for `scale` calls (a hundred readings, say).
Pair Tenths(const std::function<void()>& baseline, const std::function<void()>& work, int exchanges,
            double scale = 1) {
    std::vector<double> base, through;
    base.reserve(size_t(exchanges));
    through.reserve(size_t(exchanges));
    for (int i = 0; i < exchanges / 10; ++i) {  // warming up, untimed
        baseline();
        work();
    }
    QElapsedTimer t;
    for (int i = 0; i < exchanges; ++i) {
        t.start();
        baseline();
        base.push_back(double(t.nsecsElapsed()));
        t.start();
        work();
        through.push_back(double(t.nsecsElapsed()));
    }
    if (qEnvironmentVariableIsSet("VELCARN_PERF_SPREAD"))
        for (auto* v : {&base, &through}) {
            std::vector<double> c = *v;
            std::sort(c.begin(), c.end());
            std::printf("  %s: p1 %.0f p5 %.0f p10 %.0f p25 %.0f p50 %.0f p75 %.0f p90 %.0f ns\n",
                        v == &base ? "floor" : "program", c[c.size() / 100], c[c.size() / 20],
                        c[c.size() / 10], c[c.size() / 4], c[c.size() / 2], c[c.size() * 3 / 4],
                        c[c.size() * 9 / 10]);
        }
    const auto tenth = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 10), v.end());
        return v[v.size() / 10];
    };
    return {tenth(base) * scale, tenth(through) * scale};
}

// Where the exchanges' processes run. A wait for a reply looks for it
// without sleeping for a moment (as the floor does); on a machine of two
// processors, a peer (a simulator, socat, the rlogin server's processes, an
// echo thread) that the machine places on the processor the test is looking
// from waits for it, and keeps waiting for as long as the set-up lasts: one
// side of a comparison can come out twice as slow as the other for no fault
// of its own. So the peers, started while a Placement is in force, run on
// the last processor, and the exchanges are timed from the first: both
// sides alike. (With one processor, nothing is pinned.)
class Placement {
  public:
    Placement() {
        CPU_ZERO(&saved_);
        ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0 && CPU_COUNT(&saved_) >= 2;
        Starting();
    }
    ~Placement() {
        if (ok_) (void)::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;
    // The peers started from now on run on the last processor.
    void Starting() { Pin(false); }
    // The test itself runs on the first.
    void Timing() { Pin(true); }

  private:
    void Pin(bool first) {
        if (!ok_) return;
        int cpu = -1;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &saved_)) {
                cpu = i;
                if (first) break;
            }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        (void)::sched_setaffinity(0, sizeof one, &one);
    }
    cpu_set_t saved_;
    bool ok_ = false;
};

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

// Prints "what: work X unit, floor Y unit, ratio Z (goal ...)"; per call
// times in ns are shown in `unit` (µs or ms).
void Report(const QString& what, const Pair& t, const QString& goal) {
    const bool ms = t.baseline >= 1e6;
    const double scale = ms ? 1e6 : 1e3;
    const QString unit = ms ? QStringLiteral(" ms") : QStringLiteral(" µs");
    perf::Figure(what + QStringLiteral(": through the program ") + perf::Fixed(t.work / scale, 2) +
                 unit + QStringLiteral(", floor ") + perf::Fixed(t.baseline / scale, 2) + unit +
                 QStringLiteral(", ratio ") + perf::Fixed(t.Ratio(), 2) + QStringLiteral(" (") +
                 goal + u')');
}

TEST(Ratios, AFrameExchangeOverTcpCostsLittleMoreThanTheFloor) {
    const auto app = AnApplication();
    Placement placement;
    TcpRoundTrip r;
    ASSERT_TRUE(r.ok) << r.op.Describe().toStdString();
    placement.Timing();
    const Pair t = Tenths([&] { r.Bare(); }, [&] { r.ThroughLink(); }, 3000);
    EXPECT_TRUE(r.ok) << "an exchange failed";
    RecordProperty("ratio", std::to_string(t.Ratio()));
    Report(QStringLiteral("TCP frame exchange"), t, QStringLiteral("the floor is a floor"));
    EXPECT_LT(t.Ratio(), kPeerBound)
        << "floor " << t.baseline << " ns, TCP link " << t.work << " ns";
}

TEST(Ratios, ASerialExchangeCostsLittleMoreThanTheFloor) {
    if (!test::PtyPair::SocatInstalled())
        GTEST_SKIP() << "socat is not installed: it makes the pseudo-terminal pairs";
    const auto app = AnApplication();
    QtEventLoop loop;  // the program's own waits
    Placement placement;
    SerialRoundTrip r(loop);
    ASSERT_TRUE(r.ok) << r.op.Describe().toStdString();
    placement.Timing();
    const Pair t = Tenths([&] { r.Bare(); }, [&] { r.ThroughLink(); }, 1000);
    EXPECT_TRUE(r.ok) << "an exchange failed";
    RecordProperty("ratio", std::to_string(t.Ratio()));
    Report(QStringLiteral("serial line round trip"), t, QStringLiteral("goal at most 1.2"));
    EXPECT_LT(t.Ratio(), kPeerBound)
        << "floor " << t.baseline << " ns, SerialLink " << t.work << " ns";
}

// A hundred readings (or reads) through a driver against a hundred bare
// exchanges with the same simulator. The two sides talk to two copies of
// the simulator (or two sessions of the server), and where the machine
// places those processes weighs on a side for as long as it runs: one
// set-up can show either side twice as slow as the other (see Placement).
// So five fresh set-ups are measured, three hundred exchanges a side each,
// and the figure is the median of their ratios.
template <typename Reads>
void HundredReads(Placement& placement, const std::function<std::unique_ptr<Reads>()>& make,
                  const QString& what, const QString& goal, double bound) {
    constexpr int kSetUps = 5;
    std::vector<Pair> pairs;
    QString each;
    for (int i = 0; i < kSetUps; ++i) {
        placement.Starting();
        const std::unique_ptr<Reads> r = make();
        ASSERT_TRUE(r->ok) << r->op.Describe().toStdString();
        placement.Timing();
        pairs.push_back(
            Tenths([&] { r->Bare(1); }, [&] { r->ThroughLink(1); }, 300, Reads::kReads));
        EXPECT_TRUE(r->ok) << "a reading failed: " << r->op.Describe().toStdString();
        each += (i == 0 ? QString() : QStringLiteral(" ")) + perf::Fixed(pairs.back().Ratio(), 2);
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& a, const Pair& b) { return a.Ratio() < b.Ratio(); });
    const Pair& t = pairs[kSetUps / 2];
    testing::Test::RecordProperty("ratio", std::to_string(t.Ratio()));
    Report(what, t, goal + QStringLiteral("; the set-ups: ") + each);
    EXPECT_LT(t.Ratio(), bound) << "floor " << t.baseline << " ns, driver " << t.work << " ns";
}

TEST(Ratios, JeolSocketMotorReadsCostLittleMoreThanTheFloor) {
    const auto app = AnApplication();
    Placement placement;
    HundredReads<JeolSocketReads>(
        placement, [] { return std::make_unique<JeolSocketReads>(); },
        QStringLiteral("JEOL socket, 100 motor reads"), QStringLiteral("the floor is a floor"),
        kPeerBound);
}

TEST(Ratios, SesameBeamReadingsCostLittleMoreThanTheFloor) {
    if (!test::PtyPair::SocatInstalled())
        GTEST_SKIP() << "socat is not installed: it makes the pseudo-terminal pairs";
    const auto app = AnApplication();
    using Reads = SerialControllerReads<SesameKind>;
    Placement placement;
    HundredReads<Reads>(
        placement, [] { return std::make_unique<Reads>(); },
        QStringLiteral("SESAME, 100 beam readings"), QStringLiteral("goal at most 1.2"),
        kPeerBound);
}

TEST(Ratios, TracorBeamReadingsCostLittleMoreThanTheFloor) {
    if (!test::PtyPair::SocatInstalled())
        GTEST_SKIP() << "socat is not installed: it makes the pseudo-terminal pairs";
    const auto app = AnApplication();
    using Reads = SerialControllerReads<TracorKind>;
    Placement placement;
    HundredReads<Reads>(
        placement, [] { return std::make_unique<Reads>(); },
        QStringLiteral("TRACOR, 100 beam readings"), QStringLiteral("goal at most 1.2"),
        kPeerBound);
}

// Against the tests' real rlogin server: root only.
TEST(Ratios, JeolRloginBeamReadingsCostLittleMoreThanTheFloor) {
    const auto app = AnApplication();
    Placement placement;
    test::RloginServer server;
    if (!server.SkipReason().isEmpty()) GTEST_SKIP() << server.SkipReason().toStdString();
    ASSERT_TRUE(server.Running()) << server.Error().toStdString();
    HundredReads<JeolRloginReads>(
        placement,
        [&server] {
            auto r = std::make_unique<JeolRloginReads>(server);
            if (!r->ok) ADD_FAILURE() << r->why.toStdString();
            return r;
        },
        QStringLiteral("JEOL rlogin, 100 beam readings"), QStringLiteral("goal at most 1.2"),
        kPeerBound);
}

TEST(Ratios, AMotorMoveThroughTheLoadedLibraryCostsLittleMoreThanCallingItDirectly) {
    OrvikMoves r;
    ASSERT_TRUE(r.ok) << r.op.Describe().toStdString();
    const Pair t = Best([&] { r.Bare(); }, 20, [&] { r.ThroughLink(); }, 20);
    EXPECT_TRUE(r.ok) << "a move failed";
    RecordProperty("ratio", std::to_string(t.Ratio()));
    Report(QStringLiteral("motion control, 100 moves and reads"), t,
           QStringLiteral("goal at most 1.2"));
    // Measured at 1.05 to 1.1; the bound leaves room for a loaded machine.
    EXPECT_LT(t.Ratio(), 1.4) << "direct calls " << t.baseline << " ns, driver " << t.work << " ns";
}

}  // namespace
}  // namespace velcarn::bench
