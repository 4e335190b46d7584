#include "output/beam_statistics.h"

#include <algorithm>
#include <cmath>

namespace velcarn {

// A plain straight-line fit about the means, in double precision: it is
// computed again on every reading, never shows a box (a run whose readings
// share one time simply has no drift yet), and centring the times keeps the
// slope exact over hours of readings taken seconds apart.
BeamStatistics BeamStatisticsOf(std::span<const BeamReading> readings) {
    BeamStatistics r;
    r.count = static_cast<int>(readings.size());
    if (readings.empty()) return r;
    double sumY = 0, sumT = 0;
    r.min = r.max = readings.front().current;
    double first = readings.front().seconds, last = first;
    for (const BeamReading& x : readings) {
        sumY += x.current;
        sumT += x.seconds;
        r.min = std::min(r.min, x.current);
        r.max = std::max(r.max, x.current);
        first = std::min(first, x.seconds);
        last = std::max(last, x.seconds);
    }
    r.seconds = last - first;
    const double n = r.count;
    r.mean = sumY / n;
    const double meanT = sumT / n;
    double syy = 0, stt = 0, sty = 0;
    for (const BeamReading& x : readings) {
        const double dy = x.current - r.mean, dt = x.seconds - meanT;
        syy += dy * dy;
        stt += dt * dt;
        sty += dt * dy;
    }
    if (r.count >= 2) r.sd = std::sqrt(syy / (n - 1));
    if (r.mean == 0) return r;
    const double percentOfMean = 100 / std::fabs(r.mean);
    r.rsdPercent = r.sd * percentOfMean;
    if (r.count < 3 || !(stt > 0)) return r;
    const double slope = sty / stt;  // current per second
    const double residual = std::max(0.0, syy - slope * sty);
    const double slopeError = std::sqrt(residual / (n - 2) / stt);
    r.driftPercentPerHour = slope * 3600 * percentOfMean;
    r.driftErrorPercentPerHour = slopeError * 3600 * percentOfMean;
    return r;
}

namespace {
// The two-sided 95 % point of Student's t for `dof` degrees of freedom: the
// table to 30, then 1.96 + 2.4 / dof, within 0.002 of the true value.
double Student95(int dof) {
    static constexpr double table[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306,
                                       2.262,  2.228, 2.201, 2.179, 2.160, 2.145, 2.131, 2.120,
                                       2.110,  2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064,
                                       2.060,  2.056, 2.052, 2.048, 2.045, 2.042};
    if (dof >= 1 && dof <= 30) return table[dof - 1];
    return 1.96 + 2.4 / dof;
}
}  // namespace

double DriftMargin95(const BeamStatistics& statistics) {
    if (!statistics.driftPercentPerHour) return 0;
    return Student95(statistics.count - 2) * statistics.driftErrorPercentPerHour;
}

DriftVerdict JudgeDrift(const BeamStatistics& statistics, double limitPercentPerHour) {
    if (!statistics.driftPercentPerHour || statistics.count < kDriftMinReadings ||
        statistics.seconds < kDriftMinSeconds)
        return DriftVerdict::Unknown;
    const double drift = std::fabs(*statistics.driftPercentPerHour);
    const double margin = DriftMargin95(statistics);
    if (drift + margin <= limitPercentPerHour) return DriftVerdict::Within;
    if (drift - margin > limitPercentPerHour) return DriftVerdict::Outside;
    return DriftVerdict::Unknown;
}

void BeamRecord::Add(BeamKind kind, double seconds, double current, bool stage) {
    if (Empty()) first_ = newest_ = seconds;
    // The clock only moves forward; Last() relies on the order.
    newest_ = std::max(newest_, seconds);
    readings_[static_cast<int>(kind)].push_back({newest_, current, stage});
}

void BeamRecord::Clear() {
    for (auto& r : readings_) r.clear();
    first_ = newest_ = 0;
}

bool BeamRecord::Empty() const {
    return std::all_of(readings_.begin(), readings_.end(), [](const auto& r) { return r.empty(); });
}

std::span<const BeamReading> BeamRecord::Readings(BeamKind kind) const {
    return readings_[static_cast<int>(kind)];
}

std::span<const BeamReading> BeamRecord::Last(BeamKind kind, std::optional<double> minutes) const {
    const std::span<const BeamReading> all = Readings(kind);
    if (!minutes) return all;
    const double from = newest_ - *minutes * 60;
    const auto at = std::lower_bound(all.begin(), all.end(), from,
                                     [](const BeamReading& r, double t) { return r.seconds < t; });
    return all.subspan(static_cast<std::size_t>(at - all.begin()));
}

}  // namespace velcarn
