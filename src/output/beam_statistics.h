// The statistics of the beam-stability monitor: the readings of a run kept
// by kind (cup or absorbed), and for the whole run or its last minutes the
// mean, standard deviation, relative standard deviation, drift (least-squares
// slope over the mean, in % per hour), minimum and maximum; and whether the
// drift is within a limit. No windows and no Qt here, so the numbers are
// tested on their own.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace velcarn {

enum class BeamKind { Velcarn = 0, Absorbed = 1 };
inline constexpr int kBeamKinds = 2;

struct BeamReading {
    double seconds = 0;  // on the run's clock
    double current = 0;
    bool stage = false;  // a cup reading taken at the stored cup stage position
};

struct BeamStatistics {
    int count = 0;
    double mean = 0;
    double sd = 0;  // sample standard deviation (n - 1); 0 below two readings
    double min = 0, max = 0;
    // Relative standard deviation in %; none when the mean is 0.
    std::optional<double> rsdPercent;
    // Least-squares slope over the mean, in % per hour, and its standard
    // error; none below three readings, over no time, or when the mean is 0
    // (two readings always lie on their line, so they say nothing of it).
    std::optional<double> driftPercentPerHour;
    double driftErrorPercentPerHour = 0;
    double seconds = 0;  // from the first reading to the last
};

// Readings in any order of time.
BeamStatistics BeamStatisticsOf(std::span<const BeamReading> readings);

// Whether the drift is within a limit in % per hour. A verdict needs the
// drift known well enough: Within when the drift's 95 % confidence interval
// (Student's t on the fit's n - 2 degrees of freedom) lies inside the limit,
// Outside when it lies wholly beyond it, Unknown in between. Nor is there a
// verdict from fewer than kDriftMinReadings readings or from readings over
// less than kDriftMinSeconds: a drift per hour drawn from seconds of
// readings says more of the noise than of the beam.
enum class DriftVerdict { Unknown, Within, Outside };
inline constexpr int kDriftMinReadings = 10;
inline constexpr double kDriftMinSeconds = 30;
DriftVerdict JudgeDrift(const BeamStatistics& statistics, double limitPercentPerHour);
// Half the width of the drift's 95 % confidence interval, in % per hour (0
// while there is no drift).
double DriftMargin95(const BeamStatistics& statistics);

// The readings of one run, each kind in the order taken. Times on the run's
// clock only move forward.
class BeamRecord {
  public:
    void Add(BeamKind kind, double seconds, double current, bool stage = false);
    void Clear();
    bool Empty() const;
    // Time of the first and of the newest reading of either kind (0 when empty).
    double First() const { return first_; }
    double Newest() const { return newest_; }
    std::span<const BeamReading> Readings(BeamKind kind) const;
    // The readings of the last `minutes` before the newest reading of either
    // kind; every reading when there is no such limit.
    std::span<const BeamReading> Last(BeamKind kind, std::optional<double> minutes) const;
    BeamStatistics Statistics(BeamKind kind, std::optional<double> minutes) const {
        return BeamStatisticsOf(Last(kind, minutes));
    }

  private:
    std::array<std::vector<BeamReading>, kBeamKinds> readings_;
    double first_ = 0, newest_ = 0;
};

}  // namespace velcarn
