// The beam-stability statistics on series whose mean, spread and drift are
// known by construction: a constant beam, a linear drift of a given % per
// hour, noise of a given RSD, and the windows of a run.
#include "output/beam_statistics.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace velcarn {
namespace {

// n readings `step` seconds apart from `start`, the current at each time from f.
std::vector<BeamReading> Series(int n, double step, const std::function<double(double)>& f,
                                double start = 100) {
    std::vector<BeamReading> r;
    for (int i = 0; i < n; ++i) r.push_back({start + i * step, f(start + i * step)});
    return r;
}

// A beam of mean m drifting by `percentPerHour` of m, level with m halfway
// through the series, so the mean stays m.
std::function<double(double)> Drift(double m, double percentPerHour, double mid) {
    return [=](double t) { return m * (1 + percentPerHour / 100 * (t - mid) / 3600); };
}

struct KnownSeries {
    const char* name;
    std::vector<BeamReading> readings;
    double mean, sd, min, max;
    double drift, driftTolerance;
    double limit;
    DriftVerdict verdict;
};

TEST(BeamStatistics, KnownSeries) {
    // Two hours, a reading every 30 s: times 100 .. 7270, halfway 3685.
    const double mid = 100 + 239 * 30 / 2.0;
    // +a, -a, -a, +a repeated reads the same forwards and backwards in time,
    // so its fitted slope is exactly 0 and its sample SD a sqrt(n / (n - 1)).
    const auto palindrome = [](double m, double a, double step) {
        return [=](double t) {
            const int i = static_cast<int>(std::lround((t - 100) / step)) % 4;
            return i == 0 || i == 3 ? m + a : m - a;
        };
    };
    const KnownSeries cases[] = {
        {"constant beam", Series(240, 30, [](double) { return 25.0; }), 25, 0, 25, 25, 0, 1e-9,
         0.01, DriftVerdict::Within},
        {"drift of +1.5 %/h", Series(240, 30, Drift(50, 1.5, mid)), 50, -1 /* not checked */,
         50 * (1 - 0.015 * (mid - 100) / 3600), 50 * (1 + 0.015 * (7270 - mid) / 3600), 1.5, 1e-9,
         0.5, DriftVerdict::Outside},
        {"drift of -0.2 %/h within 0.5", Series(240, 30, Drift(80, -0.2, mid)), 80, -1,
         80 * (1 - 0.002 * (7270 - mid) / 3600), 80 * (1 + 0.002 * (mid - 100) / 3600), -0.2, 1e-9,
         0.5, DriftVerdict::Within},
        {"noise of 0.4 % RSD, no drift", Series(240, 30, palindrome(30, 0.12, 30)), 30,
         0.12 * std::sqrt(240.0 / 239), 29.88, 30.12, 0, 1e-9, 0.5, DriftVerdict::Within},
        // The same noise over two minutes: the line through it could slope by
        // tens of % per hour, so no verdict either way.
        {"noise of 0.4 % RSD over 110 s", Series(12, 10, palindrome(30, 0.12, 10)), 30,
         0.12 * std::sqrt(12.0 / 11), 29.88, 30.12, 0, 1e-9, 0.5, DriftVerdict::Unknown},
        // A clear drift, but from too short a time or too few readings.
        {"drift of 50 %/h over 20 s", Series(21, 1, Drift(10, 50, 110)), 10, -1,
         10 * (1 - 0.5 * 10 / 3600), 10 * (1 + 0.5 * 10 / 3600), 50, 1e-9, 0.5,
         DriftVerdict::Unknown},
        {"drift of 50 %/h in 9 readings", Series(9, 10, Drift(10, 50, 140)), 10, -1,
         10 * (1 - 0.5 * 40 / 3600), 10 * (1 + 0.5 * 40 / 3600), 50, 1e-9, 0.5,
         DriftVerdict::Unknown},
        {"drift of 50 %/h in 10 readings", Series(10, 10, Drift(10, 50, 145)), 10, -1,
         10 * (1 - 0.5 * 45 / 3600), 10 * (1 + 0.5 * 45 / 3600), 50, 1e-9, 0.5,
         DriftVerdict::Outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BeamStatistics s = BeamStatisticsOf(c.readings);
        EXPECT_EQ(s.count, static_cast<int>(c.readings.size()));
        EXPECT_NEAR(s.mean, c.mean, 1e-9 * c.mean);
        if (c.sd >= 0) {
            EXPECT_NEAR(s.sd, c.sd, 1e-9);
            ASSERT_TRUE(s.rsdPercent);
            EXPECT_NEAR(*s.rsdPercent, c.sd / c.mean * 100, 1e-9);
        }
        EXPECT_NEAR(s.min, c.min, 1e-9);
        EXPECT_NEAR(s.max, c.max, 1e-9);
        ASSERT_TRUE(s.driftPercentPerHour);
        EXPECT_NEAR(*s.driftPercentPerHour, c.drift, c.driftTolerance);
        EXPECT_EQ(JudgeDrift(s, c.limit), c.verdict);
    }
}

// Gaussian noise of a known RSD on a known drift: the estimates land within
// their statistical error, and a verdict agrees with the true drift.
TEST(BeamStatistics, NoisyDriftIsFoundWithinItsError) {
    struct Case {
        double rsd, drift, limit;
        DriftVerdict verdict;
    };
    for (const Case c :
         {Case{0.5, 2.0, 0.5, DriftVerdict::Outside}, Case{0.1, 0.0, 0.5, DriftVerdict::Within},
          Case{0.2, -0.3, 0.5, DriftVerdict::Within}}) {
        SCOPED_TRACE(c.drift);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, c.rsd / 100 * 40);
        // Four hours, a reading every 5 s.
        const int n = 4 * 720;
        const double mid = 100 + (n - 1) * 5 / 2.0;
        const auto drift = Drift(40, c.drift, mid);
        const BeamStatistics s =
            BeamStatisticsOf(Series(n, 5, [&](double t) { return drift(t) + noise(random); }));
        ASSERT_TRUE(s.rsdPercent && s.driftPercentPerHour);
        // The spread is the noise and the part of the drift in the window.
        const double driftSpread = std::fabs(c.drift) / 100 * 40 * 4 / std::sqrt(12.0);
        const double sd = std::hypot(c.rsd / 100 * 40, driftSpread);
        EXPECT_NEAR(s.sd, sd, 0.05 * sd);
        EXPECT_NEAR(*s.rsdPercent, sd / 40 * 100, 0.05 * sd / 40 * 100);
        EXPECT_GT(s.driftErrorPercentPerHour, 0);
        EXPECT_NEAR(*s.driftPercentPerHour, c.drift, 3 * s.driftErrorPercentPerHour);
        EXPECT_EQ(JudgeDrift(s, c.limit), c.verdict);
    }
}

TEST(BeamStatistics, TooFewReadingsOrNoMeanGiveNoDrift) {
    struct Case {
        const char* name;
        std::vector<BeamReading> readings;
        bool rsd;
    };
    const Case cases[] = {
        {"none", {}, false},
        {"one", {{10, 5}}, true},
        {"two", {{10, 5}, {20, 6}}, true},
        {"three at one time", {{10, 5}, {10, 6}, {10, 7}}, true},
        {"mean of zero", {{10, -1}, {20, 0}, {30, 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BeamStatistics s = BeamStatisticsOf(c.readings);
        EXPECT_EQ(s.count, static_cast<int>(c.readings.size()));
        EXPECT_FALSE(s.driftPercentPerHour);
        EXPECT_EQ(bool(s.rsdPercent), c.rsd);
        EXPECT_EQ(JudgeDrift(s, 100), DriftVerdict::Unknown);
        EXPECT_TRUE(std::isfinite(s.sd) && std::isfinite(s.mean));
    }
    const BeamStatistics one = BeamStatisticsOf(std::vector<BeamReading>{{10, 5}});
    EXPECT_EQ(one.sd, 0);
    EXPECT_EQ(one.min, 5);
    EXPECT_EQ(one.max, 5);
}

// A run that drifted for an hour and then held steady: the whole run shows
// the drift, its last minutes do not, and either kind's window ends at the
// newest reading of both.
TEST(BeamRecord, TheLastMinutesEndAtTheNewestReadingOfEitherKind) {
    BeamRecord run;
    EXPECT_TRUE(run.Empty());
    const auto drifting = Drift(20, 3, 1800);
    // Velcarn readings every 10 s, absorbed ones every minute from 6005 s.
    for (int t = 0; t <= 7205; t += 5) {
        if (t % 10 == 0) run.Add(BeamKind::Velcarn, t, drifting(std::min(t, 3600)));
        if (t >= 6005 && (t - 6005) % 60 == 0) run.Add(BeamKind::Absorbed, t, 15.0);
    }
    EXPECT_FALSE(run.Empty());
    EXPECT_EQ(run.First(), 0);
    EXPECT_EQ(run.Newest(), 7205);

    const BeamStatistics whole = run.Statistics(BeamKind::Velcarn, {});
    EXPECT_EQ(whole.count, 721);
    EXPECT_GT(*whole.driftPercentPerHour, 1);
    const BeamStatistics last = run.Statistics(BeamKind::Velcarn, 30.0);
    EXPECT_EQ(last.count, 180);  // 5405 .. 7205: 5410 to 7200
    EXPECT_NEAR(*last.driftPercentPerHour, 0, 1e-9);
    EXPECT_EQ(JudgeDrift(last, 0.01), DriftVerdict::Within);
    EXPECT_EQ(run.Last(BeamKind::Absorbed, 10.0).size(), 11u);  // 6605 .. 7205, both ends in
    EXPECT_EQ(run.Last(BeamKind::Absorbed, {}).size(), 21u);
    EXPECT_TRUE(run.Last(BeamKind::Absorbed, 0.05).size() == 1);

    // A clock that stepped back keeps the order of the readings.
    run.Add(BeamKind::Absorbed, 7000, 16.0);
    EXPECT_EQ(run.Readings(BeamKind::Absorbed).back().seconds, 7205);
    EXPECT_EQ(run.Last(BeamKind::Absorbed, 0.05).size(), 2u);

    run.Clear();
    EXPECT_TRUE(run.Empty());
    EXPECT_TRUE(run.Readings(BeamKind::Velcarn).empty());
}

}  // namespace
}  // namespace velcarn
