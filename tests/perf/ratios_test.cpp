// Timing ratios measured within one run: each workload against its baseline,
// the best of several rounds, so a busy machine slows both sides alike.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>

#include "bench/workloads.h"

namespace velcarn::bench {
namespace {

// Best time in nanoseconds of `rounds` rounds of `repeat` calls.
double Best(const std::function<void()>& work, int repeat, int rounds = 7) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < repeat; ++i) work();
        best = std::min(best, double(t.nsecsElapsed()) / repeat);
    }
    return best;
}

TEST(Ratios, ReadingTheConfigurationCostsLittleMoreThanReadingItsLines) {
    const IniFiles files;
    IniReader reader(files);
    ASSERT_TRUE(reader.Read(files.demo));
    const double baseline = Best([&] { ReadAndSplit(files.demo); }, 200);
    const double read = Best([&] { (void)reader.Read(files.demo); }, 200);
    RecordProperty("ratio", std::to_string(read / baseline));
    EXPECT_LT(read / baseline, 2.0) << "baseline " << baseline << " ns, InitINI " << read << " ns";
}

TEST(Ratios, ReadingTheConfigurationIsLinearInTheFileSize) {
    const IniFiles files;
    IniReader reader(files);
    const double demo = Best([&] { (void)reader.Read(files.demo); }, 100);
    const double large = Best([&] { (void)reader.Read(files.large); }, 20);
    EXPECT_LE(large / demo, 12.0) << "demo " << demo << " ns, ten times larger " << large << " ns";
}

TEST(Ratios, LoggingIsLinearInTheNumberOfLines) {
    const double small = Best([] { WriteLog(10000); }, 5, 7);
    const double large = Best([] { WriteLog(100000); }, 1, 7);
    EXPECT_LE(large / small, 13.0)
        << "10 000 lines " << small << " ns, 100 000 lines " << large << " ns";
}

}  // namespace
}  // namespace velcarn::bench
