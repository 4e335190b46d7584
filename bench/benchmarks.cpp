// Benchmarks of start-up reading and of the log, each beside its baseline.
#include <benchmark/benchmark.h>

#include "bench/workloads.h"

namespace velcarn::bench {
namespace {

// Function-local static: the files are built once, on the first call, and shared by every
// benchmark here, so their construction falls outside every timed loop.
const IniFiles& Files() {
    static const IniFiles files;
    return files;
}

void BM_ReadAndSplitDemoIni(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadAndSplit(Files().demo));
}
BENCHMARK(BM_ReadAndSplitDemoIni);

void BM_ParseDemoIni(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ProfileFile::Load(Files().demo));
}
BENCHMARK(BM_ParseDemoIni);

void BM_InitIniDemo(benchmark::State& state) {
    // The reader is set up before the loop, so each iteration times only Read of the demo file.
    IniReader reader(Files());
    for (auto _ : state) benchmark::DoNotOptimize(reader.Read(Files().demo));
}
BENCHMARK(BM_InitIniDemo);

void BM_InitIniParsedDemo(benchmark::State& state) {
    IniReader reader(Files());
    // The profile is parsed once, outside the loop, so each iteration times only ReadParsed.
    const ProfileFile profile = ProfileFile::Load(Files().demo);
    for (auto _ : state) benchmark::DoNotOptimize(reader.ReadParsed(profile));
}
BENCHMARK(BM_InitIniParsedDemo);

void BM_InitIniTenTimesLarger(benchmark::State& state) {
    IniReader reader(Files());
    for (auto _ : state) benchmark::DoNotOptimize(reader.Read(Files().large));
}
BENCHMARK(BM_InitIniTenTimesLarger);

void BM_WriteLog(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WriteLog(static_cast<int>(state.range(0))));
}
// Runs twice, with 10000 and then 100000 passed in as state.range(0), and reports in milliseconds.
BENCHMARK(BM_WriteLog)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velcarn::bench

BENCHMARK_MAIN();
