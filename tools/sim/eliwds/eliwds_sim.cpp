// The Elionix spectrometer library (libeliwds.so), simulated, for trying the
// program without the instrument and for its tests. It exports the library's
// functions, declared below as the instrument's documentation gives them
// (every result a 32-bit status, negative for an error; scaled values
// 32-bit, the slit size and detector mode 16-bit, the current a 32-bit real
// by reference), and EliwdsSim_Control (tools/sim/sim_control.h).
//
// The model: one spectrometer with its amplifier, crystal changer and slit,
// each ready once its initialisation has been called; a spectrometer position
// and a Rowland circle radius in thousandths of a millimetre; the PHA
// baseline and window, the detector bias, the amplifier gain, the slit size
// and the detector mode as last sent; and a beam current. Wssp takes the
// spectrometer to the position and returns once it is there (the move takes
// the move time); a position outside the range gives -4 and nothing moves.
// Wmma gives the beam current in thousandths of a nA, each reading with its
// own relative noise. Wvacuum gives 0 while the vacuum is good. Every other
// function stores what it is given and gives 0. A null pointer to Wmma gives
// -9.
//
// Commands, from VELCARN_SIM_ELIWDS (read at the first call, ';' between
// commands), from EliwdsSim_Control, or one a line from the faults file:
//   reset                 everything back to its start, no faults, no faults
//                         file, no state file
//   dump PATH             the state as "key value" lines into PATH:
//                           ready spectrometer|amplifier|crystal|slit 0|1
//                           position P    rowland R    (thousandths of a mm)
//                           baseline B    window W     bias V    gain G
//                           slit S        mode M       (as last sent)
//                           current C     (nA)
//                           calls FUNCTION N   (one line a function, in
//                                              lower case; failed calls too)
//   state-file [PATH]     that dump after every call that changed something;
//                         without PATH: no more
//   faults-file [PATH]    before every call, if PATH changed, the commands in
//                         it (one a line, '#' starts a comment) are put on top
//                         of the others; a missing or empty file adds none.
//                         reset, dump, state-file and faults-file are ignored
//                         there. Without PATH: no more faults file.
//   current NA            the beam current in nA (20 at the start)
//   noise F               the readings' relative standard deviation (0.002;
//                         0: exact)
//   seed N                starts the noise's random numbers again from N
//   move-time S           seconds a Wssp call takes (0.01; at most 5)
//   range LOW HIGH        the positions Wssp takes, in thousandths of a mm
//                         (20000 to 300000)
//   clear-faults          every fault below off
// Faults (each stays until it is turned off):
//   FUNCTION CODE|off     the function (winip, winix, winic, wislit, wrowl,
//                         wvacuum, wssp, wmma, wsph, wshv, wsag, wslit,
//                         whvof) gives CODE, a negative number, and does
//                         nothing else: e.g. "winip -1" (gate valve), "wssp
//                         -4" (out of range), "wmma -7"
//   vacuum-bad [off]      Wvacuum gives -1
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "common/sim_engine.h"
#include "common/sim_support.h"
#include "sim_control.h"

using namespace velcarn_sim;

namespace {

constexpr const char* kLibrary = "libeliwds.so";
constexpr int32_t kErrPointer = -9;

enum Function {
    kWinip,
    kWinix,
    kWinic,
    kWislit,
    kWrowl,
    kWvacuum,
    kWssp,
    kWmma,
    kWsph,
    kWshv,
    kWsag,
    kWslit,
    kWhvof,
    kFunctions
};
constexpr std::array<const char*, kFunctions> kNames = {
    "winip", "winix", "winic", "wislit", "wrowl", "wvacuum", "wssp",
    "wmma",  "wsph",  "wshv",  "wsag",   "wslit", "whvof"};

struct Config {
    double current = 20;
    double noise = 0.002;
    double moveTime = 0.01;
    long low = 20000, high = 300000;
    std::array<int32_t, kFunctions> fault{};  // 0: none
    bool vacuumBad = false;
};

struct State {
    bool spectrometer = false, amplifier = false, crystal = false, slitReady = false;
    int32_t position = 0, rowland = 0;
    int32_t baseline = 0, window = 0, bias = 0, gain = 0;
    int slit = 0, mode = 0;
    std::array<long, kFunctions> calls{};
    std::mt19937 random{1};
};

State& S() {
    static State state;
    return state;
}

int FunctionNamed(const std::string& name) {
    for (int f = 0; f < kFunctions; ++f)
        if (name == kNames[f]) return f;
    return -1;
}

Result ApplySetting(const Command& c, Config& cfg, bool fire) {
    const auto& w = c.words;
    const std::string& k = w[0];
    double x = 0;
    long n = 0, m = 0;
    bool on = true;
    if (k == "clear-faults" && w.size() == 1) {
        cfg.fault.fill(0);
        cfg.vacuumBad = false;
        return Result::Done;
    }
    if (k == "current" || k == "noise" || k == "move-time") {
        const double high = k == "current" ? 1e6 : k == "noise" ? 1 : 5;
        if (w.size() != 2 || !ParseDouble(w[1], 0, high, x)) return Result::Bad;
        (k == "current" ? cfg.current : k == "noise" ? cfg.noise : cfg.moveTime) = x;
        return Result::Done;
    }
    if (k == "seed") {
        if (w.size() != 2 || !ParseInt(w[1], 0, 0x7fffffff, n)) return Result::Bad;
        if (fire) S().random.seed(static_cast<std::mt19937::result_type>(n));
        return Result::Done;
    }
    if (k == "range") {
        if (w.size() != 3 || !ParseInt(w[1], -2000000000, 2000000000, n) ||
            !ParseInt(w[2], n, 2000000000, m))
            return Result::Bad;
        cfg.low = n;
        cfg.high = m;
        return Result::Done;
    }
    if (k == "vacuum-bad") {
        if (!OnOff(w, 1, on)) return Result::Bad;
        cfg.vacuumBad = on;
        return Result::Done;
    }
    const int f = FunctionNamed(k);
    if (f < 0) return Result::Unknown;
    if (w.size() != 2) return Result::Bad;
    if (w[1] == "off") {
        cfg.fault[f] = 0;
        return Result::Done;
    }
    if (!ParseInt(w[1], -2147483647, -1, n)) return Result::Bad;
    cfg.fault[f] = static_cast<int32_t>(n);
    return Result::Done;
}

void ResetState() {
    S() = State{};
}

std::string StateText();

Engine<Config>& E() {
    static Engine<Config> engine(kLibrary, "VELCARN_SIM_ELIWDS", ApplySetting, ResetState,
                                 StateText);
    return engine;
}

const Config& Cfg() {
    return E().Settings();
}

std::string StateText() {
    const State& l = S();
    std::string s;
    const std::pair<const char*, bool> ready[] = {{"spectrometer", l.spectrometer},
                                                  {"amplifier", l.amplifier},
                                                  {"crystal", l.crystal},
                                                  {"slit", l.slitReady}};
    for (const auto& [part, on] : ready) s += std::string("ready ") + part + (on ? " 1\n" : " 0\n");
    const std::pair<const char*, long> values[] = {{"position", l.position}, {"rowland", l.rowland},
                                                   {"baseline", l.baseline}, {"window", l.window},
                                                   {"bias", l.bias},         {"gain", l.gain},
                                                   {"slit", l.slit},         {"mode", l.mode}};
    for (const auto& [key, value] : values)
        s += std::string(key) + " " + std::to_string(value) + "\n";
    s += "current " + Num(Cfg().current) + "\n";
    for (int f = 0; f < kFunctions; ++f)
        s += std::string("calls ") + kNames[f] + " " + std::to_string(l.calls[f]) + "\n";
    return s;
}

// Runs a library function under the lock, after Prepare: counts the call,
// gives the function's fault if it has one, else the function's own result
// (and the state file when that says something changed).
template <typename F>
int32_t Call(Function f, F body) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    E().Prepare();
    ++S().calls[f];
    if (const int32_t fault = Cfg().fault[f]; fault != 0) return fault;
    bool changed = false;
    const int32_t status = body(S(), changed);
    if (changed) E().Changed();
    return status;
}

// A function that only makes one part of the instrument ready.
int32_t Ready(Function f, bool State::*part) {
    return Call(f, [&](State& l, bool& changed) {
        changed = !(l.*part);
        l.*part = true;
        return 0;
    });
}

// A function that only stores the value it is given.
template <typename T>
int32_t Store(Function f, T State::*field, T value) {
    return Call(f, [&](State& l, bool& changed) {
        changed = l.*field != value;
        l.*field = value;
        return 0;
    });
}

}  // namespace

extern "C" {

VELCARN_SIM_EXPORT int EliwdsSim_Control(const char* command) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    E().Prepare();
    return E().Control(command, "EliwdsSim_Control");
}

VELCARN_SIM_EXPORT int32_t Winip(void) {
    return Ready(kWinip, &State::spectrometer);
}

VELCARN_SIM_EXPORT int32_t Winix(void) {
    return Ready(kWinix, &State::amplifier);
}

VELCARN_SIM_EXPORT int32_t Winic(void) {
    return Ready(kWinic, &State::crystal);
}

VELCARN_SIM_EXPORT int32_t Wislit(void) {
    return Ready(kWislit, &State::slitReady);
}

VELCARN_SIM_EXPORT int32_t Wrowl(int32_t radius) {
    return Store(kWrowl, &State::rowland, radius);
}

VELCARN_SIM_EXPORT int32_t Wvacuum(void) {
    return Call(kWvacuum, [](State&, bool&) { return Cfg().vacuumBad ? -1 : 0; });
}

VELCARN_SIM_EXPORT int32_t Wssp(int32_t position) {
    return Call(kWssp, [&](State& l, bool& changed) {
        const Config& c = Cfg();
        if (position < c.low || position > c.high) return -4;
        // The spectrometer gets there before the call returns.
        std::this_thread::sleep_for(std::chrono::duration<double>(c.moveTime));
        changed = l.position != position;
        l.position = position;
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t Wmma(float* value) {
    return Call(kWmma, [&](State& l, bool&) {
        if (value == nullptr) return kErrPointer;
        const Config& c = Cfg();
        double factor = 1;
        if (c.noise > 0) factor = std::normal_distribution<double>(1.0, c.noise)(l.random);
        *value = static_cast<float>(c.current * 1000 * factor);
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t Wsph(int32_t baseline, int32_t window) {
    return Call(kWsph, [&](State& l, bool& changed) {
        changed = l.baseline != baseline || l.window != window;
        l.baseline = baseline;
        l.window = window;
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t Wshv(int32_t bias) {
    return Store(kWshv, &State::bias, bias);
}

VELCARN_SIM_EXPORT int32_t Wsag(int32_t gain) {
    return Store(kWsag, &State::gain, gain);
}

VELCARN_SIM_EXPORT int32_t Wslit(int16_t size) {
    return Store(kWslit, &State::slit, static_cast<int>(size));
}

VELCARN_SIM_EXPORT int32_t Whvof(int16_t mode) {
    return Store(kWhvof, &State::mode, static_cast<int>(mode));
}

}  // extern "C"
