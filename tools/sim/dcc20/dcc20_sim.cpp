// The counter/timer board's library (libDCC20Z32.so), simulated, for trying
// the program without the board and for its tests. It exports the library's
// functions, declared below as the board's documentation gives them (handles
// and counts 32-bit, every other whole number 16-bit, times 32-bit reals),
// and DCC20Sim_Control (tools/sim/sim_control.h).
//
// The model: every DCC20AX_Open with a device name and 1..16 boards gives a
// new handle (1, 2, ...; at most 1024 open at once, then -1); a null or empty
// name or another number of boards gives -2. A handle has five counters a
// board, numbered from 0. Each counts a beam current: LoadStart starts a
// count of countTime seconds (from 0, on a steady clock); while it runs the
// elapsed time grows to the count time and the count is rate x elapsed, with
// a relative noise drawn once for each count (so reads never go back). Status
// is non-zero once elapsed >= the count time. A counter not started, or
// cleared by MasterReset, reads 0 with status 0.
//
// Bad input: a handle not open or a counter out of range makes LoadStart
// give 1, Status 0, the reads 0; a count time below 0 or not a finite number
// makes LoadStart give 1. MasterReset of a handle not open gives 1. Close
// gives 1, or 0 for a handle not open.
//
// Commands, from VELCARN_SIM_DCC20 (read at the first call, ';' between
// commands), from DCC20Sim_Control, or one a line from the faults file:
//   reset                 every handle closed, no faults, the settings below
//                         back to theirs at the start, no faults file, no
//                         state file; handles count from 1 again
//   dump PATH             the state as "key value" lines into PATH: for each
//                         open handle
//                           handle H boards B name NAME
//                         followed by one line for each counter started
//                           counter C time T elapsed E count N done 0|1
//   state-file [PATH]     that dump after every open, close, master reset,
//                         start, and count seen to have ended; without PATH:
//                         no more
//   faults-file [PATH]    before every call, if PATH changed, the commands in
//                         it (one a line, '#' starts a comment) are put on top
//                         of the others; a missing or empty file adds none.
//                         reset, dump, state-file and faults-file are ignored
//                         there. Without PATH: no more faults file.
//   rate R                counts a second (25000), for counts started from now
//   noise F               the counts' relative standard deviation (0.005; 0:
//                         exact), for counts started from now
//   time-scale X          the clock runs X times as fast (1), for counts
//                         started from now: a 10 s count lasts 1 s with 10;
//                         elapsed times are counted seconds
//   seed N                starts the noise's random numbers again from N
//                         (they start from 1)
//   clear-faults          every fault below off
// Faults:
//   open-zero [off]       DCC20AX_Open gives 0
//   open-invalid [off]    DCC20AX_Open gives -1
//   open-error N|off      DCC20AX_Open gives -N (N >= 2)
//   reset-error N|off     DCC20AX_MasterReset gives N and clears nothing
//   start-error N|off     DCC20AX_LoadStart gives N and starts nothing
//                         (for both, 0 is off too)
//   never-finishes [off]  Status stays 0, and elapsed stops 1% of the count
//                         time (at least 1 ms) short of it
//   negative-time [off]   DCC20AX_ReadElapsedTime gives -1
//   close-error N|off     DCC20AX_Close gives N (N other than 1; 0 is off
//                         too); the handle is closed all the same
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/sim_engine.h"
#include "common/sim_support.h"
#include "sim_control.h"

using namespace velcarn_sim;

namespace {

constexpr const char* kLibrary = "libDCC20Z32.so";
constexpr int kCountersPerBoard = 5;
constexpr int kMaxBoards = 16;
constexpr std::size_t kMaxHandles = 1024;
constexpr double kMaxCountTime = 1e7;

struct Config {
    double rate = 25000;
    double noise = 0.005;
    double timeScale = 1;
    bool openZero = false, openInvalid = false;
    int openError = 0, resetError = 0, startError = 0, closeError = 0;
    bool neverFinishes = false, negativeTime = false;
};

struct Counter {
    bool started = false;
    bool seenDone = false;
    Clock::time_point since{};
    double countTime = 0;
    double timeScale = 1;
    double rate = 0;  // with this count's noise
};

struct Device {
    std::string name;
    int boards = 0;
    std::vector<Counter> counters;
};

struct State {
    std::map<int32_t, Device> devices;
    int32_t next = 1;
    std::mt19937 random{1};
};

State& S() {
    static State state;
    return state;
}

Result ApplySetting(const Command& c, Config& cfg, bool fire) {
    const auto& w = c.words;
    const std::string& k = w[0];
    bool on = true;
    double x = 0;
    long n = 0;
    if (k == "clear-faults" && w.size() == 1) {
        const Config plain;
        cfg.openZero = plain.openZero;
        cfg.openInvalid = plain.openInvalid;
        cfg.openError = plain.openError;
        cfg.resetError = plain.resetError;
        cfg.startError = plain.startError;
        cfg.closeError = plain.closeError;
        cfg.neverFinishes = plain.neverFinishes;
        cfg.negativeTime = plain.negativeTime;
        return Result::Done;
    }
    double* number = k == "rate"         ? &cfg.rate
                     : k == "noise"      ? &cfg.noise
                     : k == "time-scale" ? &cfg.timeScale
                                         : nullptr;
    if (number) {
        const double low = k == "time-scale" ? 1e-6 : 0;
        const double high = k == "noise" ? 1 : 1e9;
        if (w.size() != 2 || !ParseDouble(w[1], low, high, x)) return Result::Bad;
        *number = x;
        return Result::Done;
    }
    if (k == "seed") {
        if (w.size() != 2 || !ParseInt(w[1], 0, UINT32_MAX, n)) return Result::Bad;
        if (fire) S().random.seed(static_cast<std::mt19937::result_type>(n));
        return Result::Done;
    }
    bool* flag = k == "open-zero"        ? &cfg.openZero
                 : k == "open-invalid"   ? &cfg.openInvalid
                 : k == "never-finishes" ? &cfg.neverFinishes
                 : k == "negative-time"  ? &cfg.negativeTime
                                         : nullptr;
    if (flag) {
        if (!OnOff(w, 1, on)) return Result::Bad;
        *flag = on;
        return Result::Done;
    }
    int* code = k == "open-error"    ? &cfg.openError
                : k == "reset-error" ? &cfg.resetError
                : k == "start-error" ? &cfg.startError
                : k == "close-error" ? &cfg.closeError
                                     : nullptr;
    if (code) {
        int v = 0;
        // Results but the handle are 16-bit.
        const bool open = k == "open-error";
        if (!NumberOrOff(w, open ? 2 : INT16_MIN, open ? INT32_MAX : INT16_MAX, v))
            return Result::Bad;
        if (k == "close-error" && v == 1) return Result::Bad;
        *code = v;
        return Result::Done;
    }
    return Result::Unknown;
}

void ResetState() {
    S() = State{};
}
std::string StateText();

Engine<Config>& E() {
    static Engine<Config> engine(kLibrary, "VELCARN_SIM_DCC20", ApplySetting, ResetState,
                                 StateText);
    return engine;
}

// Counted seconds so far, and whether the count is over.
double Elapsed(const Counter& c, bool& done) {
    done = false;
    if (!c.started) return 0;
    const double t = std::max(0.0, Seconds(c.since, E().Now())) * c.timeScale;
    if (E().Settings().neverFinishes) {
        const double shortBy = std::max(1e-3, 0.01 * c.countTime);
        return std::min(t, std::max(0.0, c.countTime - shortBy));
    }
    done = t >= c.countTime;
    return std::min(t, c.countTime);
}

int32_t Count(const Counter& c) {
    bool done = false;
    const double n = std::round(c.rate * Elapsed(c, done));
    return static_cast<int32_t>(std::clamp(n, 0.0, static_cast<double>(INT32_MAX)));
}

std::string StateText() {
    std::string s;
    for (const auto& [h, d] : S().devices) {
        s += "handle " + std::to_string(h) + " boards " + std::to_string(d.boards) + " name " +
             d.name + "\n";
        for (std::size_t i = 0; i < d.counters.size(); ++i) {
            const Counter& c = d.counters[i];
            if (!c.started) continue;
            bool done = false;
            const double e = Elapsed(c, done);
            s += "counter " + std::to_string(i) + " time " + Num(c.countTime) + " elapsed " +
                 Num(e) + " count " + std::to_string(Count(c)) + " done " +
                 std::to_string(done ? 1 : 0) + "\n";
        }
    }
    return s;
}

// Counts that have ended become known to a state file.
void Settle() {
    bool any = false;
    for (auto& [h, d] : S().devices)
        for (Counter& c : d.counters) {
            bool done = false;
            Elapsed(c, done);
            if (done && !c.seenDone) any = c.seenDone = true;
        }
    if (any) E().Changed();
}

template <typename F>
auto Call(F f) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    E().Prepare();
    Settle();
    return f();
}

Device* DeviceOf(int32_t handle) {
    const auto it = S().devices.find(handle);
    return it == S().devices.end() ? nullptr : &it->second;
}

Counter* CounterOf(int32_t handle, int16_t counter) {
    Device* d = DeviceOf(handle);
    if (!d || counter < 0 || static_cast<std::size_t>(counter) >= d->counters.size())
        return nullptr;
    return &d->counters[counter];
}

}  // namespace

extern "C" {

VELCARN_SIM_EXPORT int DCC20Sim_Control(const char* command) {
    return Call([&] { return E().Control(command, "DCC20Sim_Control"); });
}

VELCARN_SIM_EXPORT int32_t DCC20AX_Open(const char* deviceName, int16_t numberOfBoards) {
    return Call([&]() -> int32_t {
        State& s = S();
        const Config& cfg = E().Settings();
        if (!deviceName || !*deviceName || numberOfBoards < 1 || numberOfBoards > kMaxBoards)
            return -2;
        if (cfg.openZero) return 0;
        if (cfg.openInvalid) return -1;
        if (cfg.openError != 0) return -cfg.openError;
        if (s.devices.size() >= kMaxHandles || s.next == INT32_MAX) return -1;
        const int32_t h = s.next++;
        Device& d = s.devices[h];
        d.name = deviceName;
        d.boards = numberOfBoards;
        d.counters.resize(static_cast<std::size_t>(numberOfBoards) * kCountersPerBoard);
        E().Changed();
        return h;
    });
}

VELCARN_SIM_EXPORT int16_t DCC20AX_MasterReset(int32_t handle) {
    return Call([&]() -> int16_t {
        Device* d = DeviceOf(handle);
        if (!d) return 1;
        if (E().Settings().resetError != 0) return E().Settings().resetError;
        for (Counter& c : d->counters) c = Counter{};
        E().Changed();
        return 0;
    });
}

VELCARN_SIM_EXPORT int16_t DCC20AX_LoadStart(int32_t handle, int16_t counter, float countTime) {
    return Call([&]() -> int16_t {
        Counter* c = CounterOf(handle, counter);
        if (!c || !std::isfinite(countTime) || countTime < 0 || countTime > kMaxCountTime) return 1;
        const Config& cfg = E().Settings();
        if (cfg.startError != 0) return cfg.startError;
        State& s = S();
        double factor = 1;
        if (cfg.noise > 0)
            factor = std::max(0.0, std::normal_distribution<double>(1.0, cfg.noise)(s.random));
        *c = Counter{};
        c->started = true;
        c->since = E().Now();
        c->countTime = countTime;
        c->timeScale = cfg.timeScale;
        c->rate = cfg.rate * factor;
        E().Changed();
        Settle();
        return 0;
    });
}

VELCARN_SIM_EXPORT int16_t DCC20AX_Status(int32_t handle, int16_t counter) {
    return Call([&]() -> int16_t {
        const Counter* c = CounterOf(handle, counter);
        if (!c) return 0;
        bool done = false;
        Elapsed(*c, done);
        return done ? 1 : 0;
    });
}

VELCARN_SIM_EXPORT float DCC20AX_ReadElapsedTime(int32_t handle, int16_t counter) {
    return Call([&]() -> float {
        const Counter* c = CounterOf(handle, counter);
        if (!c) return 0;
        if (E().Settings().negativeTime) return -1;
        bool done = false;
        return static_cast<float>(Elapsed(*c, done));
    });
}

VELCARN_SIM_EXPORT int32_t DCC20AX_ReadCount(int32_t handle, int16_t counter) {
    return Call([&]() -> int32_t {
        const Counter* c = CounterOf(handle, counter);
        return c ? Count(*c) : 0;
    });
}

VELCARN_SIM_EXPORT int16_t DCC20AX_Close(int32_t handle) {
    return Call(
        [&]() -> int16_t { return static_cast<int16_t>(CloseDevice(S().devices, handle, E())); });
}

}  // extern "C"
