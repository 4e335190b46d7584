/*
 * Times one reading averaged over 10000 demo readings against 10000 bare driver reads, each on a
 * rig built before its timed loop.
 */
#include <benchmark/benchmark.h>

#include "bench/reading_workloads.h"

namespace velcarn::bench {
namespace {

void BM_BareDemoReads(benchmark::State& state) {
    ReadingRig r;
    for (auto _ : state) benchmark::DoNotOptimize(r.Bare(10000));
}
BENCHMARK(BM_BareDemoReads)->Unit(benchmark::kMicrosecond);

void BM_AveragedReading(benchmark::State& state) {
    ReadingRig r;
    for (auto _ : state) benchmark::DoNotOptimize(r.Averaged(10000));
}
BENCHMARK(BM_AveragedReading)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velcarn::bench

BENCHMARK_MAIN();
