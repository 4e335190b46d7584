// The pulse-height-analyser boards' library (libPHA_32.so), simulated, for
// trying the program without the boards and for its tests. It exports the
// library's functions, declared below as the boards' documentation gives
// them (handles 32-bit, other whole numbers and results 16-bit, factors and
// values 32-bit reals), and PHASim_Control (tools/sim/sim_control.h).
//
// The model: every PHA_Open with a device name gives a new handle (1, 2, ...;
// at most 1024 open at once, then -1); a null or empty name gives -2. A
// handle opened with numberOfChannels > 0 has scalers 1..numberOfChannels,
// otherwise 1..16. PHA_Output keeps both values for the scaler, each with
// the factor it came with (the board sets factor x value), and gives 0; a
// handle not open gives 3, a scaler out of range 4, a value or factor that
// is not a finite number 5, a factor that is not above 0 or is above 100 (a
// calibration factor is near 1: a value in its place is refused) 6. PHA_Close
// gives 1, or 0 for a handle not open.
//
// Commands, from VELCARN_SIM_PHA (read at the first call, ';' between
// commands), from PHASim_Control, or one a line from the faults file:
//   reset                 every handle closed, no faults, no faults file, no
//                         state file; handles count from 1 again
//   dump PATH             the state as "key value" lines into PATH: for each
//                         open handle
//                           handle H boards B channels C name NAME
//                         followed by one line for each scaler written
//                           scaler S first V factor F second V factor F
//   state-file [PATH]     that dump after every open, close and output;
//                         without PATH: no more
//   faults-file [PATH]    before every call, if PATH changed, the commands in
//                         it (one a line, '#' starts a comment) are put on top
//                         of the others; a missing or empty file adds none.
//                         reset, dump, state-file and faults-file are ignored
//                         there. Without PATH: no more faults file.
//   clear-faults          every fault below off
// Faults:
//   open-invalid [off]    PHA_Open gives -1
//   open-error N|off      PHA_Open gives -N (N >= 2)
//   output-error N|off    PHA_Output gives N and stores nothing (0 is off)
//   close-error N|off     PHA_Close gives N (N other than 1; 0 is off too);
//                         the handle is closed all the same
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "common/sim_engine.h"
#include "common/sim_support.h"
#include "sim_control.h"

using namespace velcarn_sim;

namespace {

constexpr const char* kLibrary = "libPHA_32.so";
constexpr int32_t kErrName = 2;
constexpr int16_t kErrHandle = 3;
constexpr int16_t kErrScaler = 4;
constexpr int16_t kErrValue = 5;
constexpr int16_t kErrFactor = 6;
constexpr double kMaxFactor = 100;
constexpr int kDefaultChannels = 16;
constexpr std::size_t kMaxHandles = 1024;

struct Config {
    bool openInvalid = false;
    int openError = 0;  // 0: none
    int outputError = 0;
    int closeError = 0;
};

struct Scaler {
    double first = 0, firstFactor = 0, second = 0, secondFactor = 0;
};

struct Device {
    std::string name;
    int boards = 0, channels = 0;
    std::map<int, Scaler> scalers;
};

struct State {
    std::map<int32_t, Device> devices;
    int32_t next = 1;
};

State& S() {
    static State state;
    return state;
}

Result ApplySetting(const Command& c, Config& cfg, bool) {
    const auto& w = c.words;
    const std::string& k = w[0];
    bool on = true;
    if (k == "clear-faults" && w.size() == 1) {
        cfg = Config{};
        return Result::Done;
    }
    if (k == "open-invalid") {
        if (!OnOff(w, 1, on)) return Result::Bad;
        cfg.openInvalid = on;
        return Result::Done;
    }
    if (k == "open-error") {
        int n = 0;
        if (!NumberOrOff(w, 2, 1000000, n)) return Result::Bad;
        cfg.openError = n;
        return Result::Done;
    }
    if (k == "output-error")
        return NumberOrOff(w, 0, INT16_MAX, cfg.outputError) ? Result::Done : Result::Bad;
    if (k == "close-error") {
        int n = 0;
        if (!NumberOrOff(w, INT16_MIN, INT16_MAX, n) || n == 1) return Result::Bad;
        cfg.closeError = n;
        return Result::Done;
    }
    return Result::Unknown;
}

void ResetState() {
    S() = State{};
}

std::string StateText() {
    std::string s;
    for (const auto& [h, d] : S().devices) {
        s += "handle " + std::to_string(h) + " boards " + std::to_string(d.boards) + " channels " +
             std::to_string(d.channels) + " name " + d.name + "\n";
        for (const auto& [n, v] : d.scalers)
            s += "scaler " + std::to_string(n) + " first " + Num(v.first) + " factor " +
                 Num(v.firstFactor) + " second " + Num(v.second) + " factor " +
                 Num(v.secondFactor) + "\n";
    }
    return s;
}

Engine<Config>& E() {
    static Engine<Config> engine(kLibrary, "VELCARN_SIM_PHA", ApplySetting, ResetState, StateText);
    return engine;
}

template <typename F>
auto Call(F f) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    E().Prepare();
    return f();
}

}  // namespace

extern "C" {

VELCARN_SIM_EXPORT int PHASim_Control(const char* command) {
    return Call([&] { return E().Control(command, "PHASim_Control"); });
}

VELCARN_SIM_EXPORT int32_t PHA_Open(const char* deviceName, int16_t numberOfBoards,
                                    int16_t numberOfChannels) {
    return Call([&]() -> int32_t {
        State& s = S();
        const Config& cfg = E().Settings();
        if (!deviceName || !*deviceName) return -kErrName;
        if (cfg.openInvalid) return -1;
        if (cfg.openError != 0) return -cfg.openError;
        if (s.devices.size() >= kMaxHandles || s.next == INT32_MAX) return -1;
        const int32_t h = s.next++;
        Device& d = s.devices[h];
        d.name = deviceName;
        d.boards = numberOfBoards;
        d.channels = numberOfChannels;
        E().Changed();
        return h;
    });
}

VELCARN_SIM_EXPORT int16_t PHA_Output(int32_t handle, int16_t scaler, float firstFactor,
                                      float firstValue, float secondFactor, float secondValue) {
    return Call([&]() -> int16_t {
        const auto it = S().devices.find(handle);
        if (it == S().devices.end()) return kErrHandle;
        Device& d = it->second;
        const int channels = d.channels > 0 ? d.channels : kDefaultChannels;
        if (scaler < 1 || scaler > channels) return kErrScaler;
        if (E().Settings().outputError != 0)
            return static_cast<int16_t>(E().Settings().outputError);
        for (const float v : {firstFactor, firstValue, secondFactor, secondValue})
            if (!std::isfinite(v)) return kErrValue;
        for (const float f : {firstFactor, secondFactor})
            if (!(f > 0 && f <= kMaxFactor)) return kErrFactor;
        d.scalers[scaler] = Scaler{firstValue, firstFactor, secondValue, secondFactor};
        E().Changed();
        return 0;
    });
}

VELCARN_SIM_EXPORT int16_t PHA_Close(int32_t handle) {
    return Call(
        [&]() -> int16_t { return static_cast<int16_t>(CloseDevice(S().devices, handle, E())); });
}

}  // extern "C"
