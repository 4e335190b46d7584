// One request and its reply through the rlogin link, and a hundred beam
// readings through the JEOL rlogin driver, each against the same round trips
// over a bare socket logged in to the same server by hand, in the same run:
// the ratio is what the link or the driver costs. Needs the real rlogin
// server of the tests, so root; elsewhere it says why and skips.
#include <benchmark/benchmark.h>

#include "bench/rlogin_workloads.h"

namespace velcarn::bench {
namespace {

void BM_RloginRoundTripAgainstBareSocket(benchmark::State& state) {
    test::RloginServer server;
    if (!server.SkipReason().isEmpty())
        return state.SkipWithError(("skipped: " + server.SkipReason()).toStdString().c_str());
    if (!server.Running()) return state.SkipWithError(server.Error().toStdString().c_str());
    LinkSession viaLink;
    RawSession bare;
    if (!viaLink.LogIn(server) || !bare.LogIn(server))
        return state.SkipWithError("the sessions did not log in");
    qint64 linkNs = 0, bareNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        // Alternating, so that any drift of the machine falls on both alike.
        t.start();
        if (!viaLink.RoundTrip())
            return state.SkipWithError(
                ("no reply through the link: " + viaLink.got.toStdString()).c_str());
        linkNs += t.nsecsElapsed();
        t.start();
        if (!bare.RoundTrip())
            return state.SkipWithError(
                ("no reply through the bare socket: " + bare.got.toStdString()).c_str());
        bareNs += t.nsecsElapsed();
    }
    state.counters["link_us"] =
        benchmark::Counter(linkNs / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["bare_us"] =
        benchmark::Counter(bareNs / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareNs > 0 ? double(linkNs) / double(bareNs) : 0;
}
BENCHMARK(BM_RloginRoundTripAgainstBareSocket)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_JeolRloginHundredBeamReads(benchmark::State& state) {
    test::RloginServer server;
    JeolRloginReads r(server);
    if (!r.ok) return state.SkipWithError(r.why.toStdString().c_str());
    qint64 linkNs = 0, bareNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        if (!r.ThroughLink())
            return state.SkipWithError(("a read failed: " + r.op.Describe()).toStdString().c_str());
        linkNs += t.nsecsElapsed();
        t.start();
        if (!r.Bare())
            return state.SkipWithError(
                ("no reply through the bare socket: " + r.bare.got.toStdString()).c_str());
        bareNs += t.nsecsElapsed();
    }
    state.counters["driver_ms"] =
        benchmark::Counter(linkNs / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["bare_ms"] =
        benchmark::Counter(bareNs / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareNs > 0 ? double(linkNs) / double(bareNs) : 0;
}
BENCHMARK(BM_JeolRloginHundredBeamReads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace velcarn::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
