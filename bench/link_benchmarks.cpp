// A short request and its reply through each link, and a hundred readings
// through each driver that talks to a simulator over a socket or a serial
// line, beside the same exchanges over the same transport on the floor of
// bench/bare_io.h (the fastest plain loop: a non-blocking descriptor and
// poll(2)), in one run. The counters give both times and their ratio; the
// checks of tests/perf/ratios_test.cpp measure the same workloads more
// robustly on a busy machine.
#include <benchmark/benchmark.h>

#include "bench/driver_workloads.h"
#include "bench/orvik_workloads.h"
#include "bench/serial_driver_workloads.h"
#include "bench/serial_workloads.h"
#include "bench/tcp_workloads.h"
#include "util/qt_event_loop.h"

namespace velcarn::bench {
namespace {

// Alternates the two exchanges so that both see the machine alike; the time
// reported is the link's, the counters give both and their ratio.
template <typename Trip>
void RoundTrips(benchmark::State& state, Trip& r) {
    if (!r.ok) {
        state.SkipWithError("the link did not open (for the serial line: is socat there?)");
        return;
    }
    double bareNs = 0, linkNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        r.Bare();
        bareNs += static_cast<double>(t.nsecsElapsed());
        t.start();
        r.ThroughLink();
        const double ns = static_cast<double>(t.nsecsElapsed());
        linkNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    if (!r.ok) state.SkipWithError("an exchange failed");
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_us"] = bareNs / n / 1000;
    state.counters["link_us"] = linkNs / n / 1000;
    state.counters["ratio"] = linkNs / bareNs;
}

// Under the program's own waits, which wake when the reply's bytes come.
void BM_SerialRoundTrip(benchmark::State& state) {
    QtEventLoop loop;
    SerialRoundTrip r(loop);
    RoundTrips(state, r);
}
BENCHMARK(BM_SerialRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TcpFrameRoundTrip(benchmark::State& state) {
    TcpRoundTrip r;
    RoundTrips(state, r);
}
BENCHMARK(BM_TcpFrameRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A hundred reads through the driver against a hundred bare exchanges.
void BM_JeolSocketHundredMotorReads(benchmark::State& state) {
    JeolSocketReads r;
    RoundTrips(state, r);
}
BENCHMARK(BM_JeolSocketHundredMotorReads)->UseManualTime()->Unit(benchmark::kMillisecond);

// A hundred beam-current readings through each serial controller's driver
// against a hundred bare exchanges with the same simulator over a pty.
void BM_SesameHundredBeamReads(benchmark::State& state) {
    SerialControllerReads<SesameKind> r;
    RoundTrips(state, r);
}
BENCHMARK(BM_SesameHundredBeamReads)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TracorHundredBeamReads(benchmark::State& state) {
    SerialControllerReads<TracorKind> r;
    RoundTrips(state, r);
}
BENCHMARK(BM_TracorHundredBeamReads)->UseManualTime()->Unit(benchmark::kMillisecond);

// A motor move and a position read through the motion-control driver and
// its loaded library, against direct calls of the same library functions.
void BM_OrvikHundredMovesAndReads(benchmark::State& state) {
    OrvikMoves r;
    RoundTrips(state, r);
}
BENCHMARK(BM_OrvikHundredMovesAndReads)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velcarn::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
