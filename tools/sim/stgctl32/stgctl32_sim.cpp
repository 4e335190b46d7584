// The EDAX stage controller's library (libstgctl32.so), simulated, for trying
// the program without the stage and for its tests. It exports the library's
// functions, declared below as the stage's documentation gives them (32-bit
// statuses, a 16-bit stage number, records of six 32-bit values), and
// StgctlSim_Control (tools/sim/sim_control.h).
//
// The model: a stage with five axes, X, Y, Z, rotation and tilt, each at a
// whole position (stage units; tenths of a degree for rotation and tilt), 0
// at the start. OpenStage opens it (again, if it is open); CloseStage closes
// it. GetStgDef fills a definition record of DEFINITION-SIZE bytes (64 at
// the start): the model number, 31 (all five axes) and a travel of -1000000
// to 1000000 on X, Y and Z as 32-bit values, the rest 0xA5. MoveStageLoca starts the axes that the
// record's selector names (2 X and Y, 3 Z, 4 rotation, 5 tilt) towards the
// record's values; they move at the speed on a steady clock, so a read
// during a move gives a position in between. ReadStageLoca gives where the
// axes are (selector 0); ReadStageError gives 1 for each axis still moving,
// 0 for the others (the sixth value is 0).
//
// Bad calls: every function but OpenStage gives -10 while the stage is not
// open, -11 for a null record, -12 for a stage number other than 0;
// MoveStageLoca gives -13 for another selector and moves nothing.
//
// Commands, from VELCARN_SIM_STGCTL32 (read at the first call, ';' between
// commands), from StgctlSim_Control, or one a line from the faults file.
// AXIS is x, y, z, rotation or tilt; FUNCTION is openstage, getstgdef,
// closestage, readstageloca, movestageloca or readstageerror.
//   reset                   closed, every axis at 0 and still, no faults, no
//                           faults file, no state file
//   dump PATH               the state as "key value" lines into PATH:
//                             open 0|1
//                             model N
//                             axis AXIS position P target T moving 0|1
//                             moves N    (MoveStageLoca calls that moved)
//                             last-move SELECTOR X Y Z ROTATION TILT
//                             calls FUNCTION N   (failed calls too)
//   state-file [PATH]       that dump after every change seen (opened,
//                           closed, a move started or seen ended); without
//                           PATH: no more
//   faults-file [PATH]      before every call, if PATH changed, the commands
//                           in it (one a line, '#' starts a comment) are put
//                           on top of the others; a missing or empty file
//                           adds none. reset, dump, state-file and
//                           faults-file are ignored there. Without PATH: no
//                           more faults file.
//   model N                 GetStgDef's model number (5 at the start)
//   definition-size N       the definition record's size in bytes, 32..16384
//   speed S                 units (tenths of a degree) a second for every
//                           axis (50000 at the start; 0: moves end at once)
//   position AXIS V         the axis stands at V
//   clear-faults            every fault below off
// Faults (each stays until it is turned off):
//   unavailable FUNCTION [off]     the function gives 1 and does nothing
//   stage-error FUNCTION CODE|off  the function gives CODE (negative) and
//                                  does nothing
//   never-stops AXIS [off]         moves of the axis started from now on
//                                  never end (it stays where it was and
//                                  reads as moving)
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_engine.h"
#include "common/sim_support.h"
#include "sim_control.h"

using namespace velcarn_sim;

namespace {

constexpr const char* kLibrary = "libstgctl32.so";
constexpr int32_t kErrNotOpen = -10, kErrPointer = -11, kErrStage = -12, kErrSelector = -13;
constexpr int32_t kTravel = 1000000;
constexpr long kMinDefinition = 32, kMaxDefinition = 16384;

// The location record: the axes in this order, then which axes a move
// moves (2 X and Y, 3 Z, 4 rotation, 5 tilt).
struct Location {
    int32_t x, y, z, rotation, tilt, selector;
};
// The status record: one value an axis, in the location's order, and one
// more.
struct Status {
    int32_t x, y, z, rotation, tilt, reserved;
};
enum Selector { kMoveXY = 2, kMoveZ = 3, kMoveRotation = 4, kMoveTilt = 5 };

enum Function { kOpen, kDefinition, kClose, kRead, kMove, kStatus, kFunctions };
constexpr std::array<const char*, kFunctions> kFunctionNames = {
    "openstage", "getstgdef", "closestage", "readstageloca", "movestageloca", "readstageerror"};

enum AxisIndex { kX, kY, kZ, kRotation, kTilt, kAxes };
constexpr std::array<const char*, kAxes> kAxisNames = {"x", "y", "z", "rotation", "tilt"};

struct Config {
    int32_t model = 5;
    std::size_t definitionSize = 64;
    double speed = 50000;
    std::array<bool, kFunctions> unavailable{};
    std::array<int32_t, kFunctions> error{};  // 0: none
    std::array<bool, kAxes> neverStops{};
};

struct Axis {
    double from = 0;  // where the motion started (or where it stands)
    double goal = 0;
    bool moving = false;
    bool endless = false;
    double rate = 0;
    Clock::time_point since{};
};

struct State {
    bool open = false;
    std::array<Axis, kAxes> axis{};
    long moves = 0;
    Location lastMove{};
    std::array<long, kFunctions> calls{};
};

State& S() {
    static State state;
    return state;
}

template <std::size_t N>
int Named(const std::array<const char*, N>& names, const std::string& word) {
    for (std::size_t i = 0; i < N; ++i)
        if (word == names[i]) return static_cast<int>(i);
    return -1;
}

void Changed();
Clock::time_point Now();

Result ApplySetting(const Command& c, Config& cfg, bool fire) {
    const auto& w = c.words;
    const std::string& k = w[0];
    long n = 0;
    double x = 0;
    bool on = true;
    if (k == "clear-faults" && w.size() == 1) {
        cfg.unavailable.fill(false);
        cfg.error.fill(0);
        cfg.neverStops.fill(false);
        return Result::Done;
    }
    if (k == "model") {
        if (w.size() != 2 || !ParseInt(w[1], -2147483647, 2147483647, n)) return Result::Bad;
        cfg.model = static_cast<int32_t>(n);
        return Result::Done;
    }
    if (k == "definition-size") {
        if (w.size() != 2 || !ParseInt(w[1], kMinDefinition, kMaxDefinition, n)) return Result::Bad;
        cfg.definitionSize = static_cast<std::size_t>(n);
        return Result::Done;
    }
    if (k == "speed") {
        if (w.size() != 2 || !ParseDouble(w[1], 0, 1e9, x)) return Result::Bad;
        cfg.speed = x;
        return Result::Done;
    }
    if (k == "position") {
        const int a = w.size() == 3 ? Named(kAxisNames, w[1]) : -1;
        if (a < 0 || !ParseInt(w[2], -kTravel, kTravel, n)) return Result::Bad;
        if (fire) {
            S().axis[a] = Axis{};
            S().axis[a].from = S().axis[a].goal = static_cast<double>(n);
            Changed();
        }
        return Result::Done;
    }
    if (k == "unavailable") {
        const int f = w.size() >= 2 ? Named(kFunctionNames, w[1]) : -1;
        if (f < 0 || !OnOff(w, 2, on)) return Result::Bad;
        cfg.unavailable[f] = on;
        return Result::Done;
    }
    if (k == "stage-error") {
        const int f = w.size() == 3 ? Named(kFunctionNames, w[1]) : -1;
        if (f < 0) return Result::Bad;
        if (w[2] == "off") {
            cfg.error[f] = 0;
        } else if (ParseInt(w[2], -2147483647, -1, n)) {
            cfg.error[f] = static_cast<int32_t>(n);
        } else {
            return Result::Bad;
        }
        return Result::Done;
    }
    if (k == "never-stops") {
        const int a = w.size() >= 2 ? Named(kAxisNames, w[1]) : -1;
        if (a < 0 || !OnOff(w, 2, on)) return Result::Bad;
        cfg.neverStops[a] = on;
        return Result::Done;
    }
    return Result::Unknown;
}

void ResetState() {
    S() = State{};
}

std::string StateText();

Engine<Config>& E() {
    static Engine<Config> engine(kLibrary, "VELCARN_SIM_STGCTL32", ApplySetting, ResetState,
                                 StateText);
    return engine;
}

const Config& Cfg() {
    return E().Settings();
}

Clock::time_point Now() {
    return E().Now();
}

void Changed() {
    E().Changed();
}

// Where an axis is now; done: its move has got to its end.
double At(const Axis& a, bool& done) {
    done = !a.moving;
    if (!a.moving || a.endless) return a.from;
    const double distance = a.goal - a.from;
    const double travelled = a.rate * std::max(0.0, Seconds(a.since, Now()));
    if (a.rate <= 0 || travelled >= std::fabs(distance)) {
        done = true;
        return a.goal;
    }
    return a.from + std::copysign(travelled, distance);
}

int32_t Whole(const Axis& a) {
    bool done = false;
    return static_cast<int32_t>(std::lround(At(a, done)));
}

// Moves that have got to their end become still; a state file hears of it.
void Settle() {
    bool any = false;
    for (Axis& a : S().axis) {
        bool done = false;
        const double at = At(a, done);
        if (a.moving && done) {
            a = Axis{};
            a.from = a.goal = at;
            any = true;
        }
    }
    if (any) Changed();
}

std::string StateText() {
    const State& l = S();
    std::string s = std::string("open ") + (l.open ? "1" : "0") + "\n";
    s += "model " + std::to_string(Cfg().model) + "\n";
    for (int i = 0; i < kAxes; ++i) {
        const Axis& a = l.axis[i];
        s += std::string("axis ") + kAxisNames[i] + " position " + std::to_string(Whole(a)) +
             " target " + Num(a.goal) + " moving " + (a.moving ? "1" : "0") + "\n";
    }
    s += "moves " + std::to_string(l.moves) + "\n";
    const Location& m = l.lastMove;
    s += "last-move " + std::to_string(m.selector) + " " + std::to_string(m.x) + " " +
         std::to_string(m.y) + " " + std::to_string(m.z) + " " + std::to_string(m.rotation) + " " +
         std::to_string(m.tilt) + "\n";
    for (int f = 0; f < kFunctions; ++f)
        s += std::string("calls ") + kFunctionNames[f] + " " + std::to_string(l.calls[f]) + "\n";
    return s;
}

void Start(AxisIndex i, int32_t goal) {
    Axis& a = S().axis[i];
    bool done = false;
    const double at = At(a, done);
    a.from = a.moving && a.endless ? a.from : at;
    a.goal = goal;
    a.moving = true;
    a.endless = Cfg().neverStops[i];
    a.rate = Cfg().speed;
    a.since = Now();
}

// Runs a library function under the lock: the moves that ended, the call
// counted, then the function's fault or the checks every function shares,
// then the function itself.
template <typename F>
int32_t Call(Function f, int16_t stage, const void* record, F body) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    E().Prepare();
    Settle();
    State& l = S();
    ++l.calls[f];
    const Config& c = Cfg();
    if (c.error[f] != 0) return c.error[f];
    if (c.unavailable[f]) return 1;
    if (f != kOpen && !l.open) return kErrNotOpen;
    if (stage != 0) return kErrStage;
    if (record == nullptr) return kErrPointer;
    return body(l);
}

const int kAny = 0;  // a record for the functions that take none

}  // namespace

extern "C" {

VELCARN_SIM_EXPORT int StgctlSim_Control(const char* command) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    E().Prepare();
    return E().Control(command, "StgctlSim_Control");
}

VELCARN_SIM_EXPORT int32_t OpenStage(void) {
    return Call(kOpen, 0, &kAny, [](State& l) {
        if (!l.open) {
            l.open = true;
            Changed();
        }
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t GetStgDef(void* definition) {
    return Call(kDefinition, 0, definition, [&](State&) {
        std::vector<unsigned char> record(Cfg().definitionSize, 0xA5);
        const int32_t values[] = {Cfg().model, 31,      -kTravel, kTravel,
                                  -kTravel,    kTravel, -kTravel, kTravel};
        std::memcpy(record.data(), values, sizeof values);
        std::memcpy(definition, record.data(), record.size());
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t CloseStage(void) {
    return Call(kClose, 0, &kAny, [](State& l) {
        l.open = false;
        Changed();
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t ReadStageLoca(int16_t stage, Location* location) {
    return Call(kRead, stage, location, [&](State& l) {
        *location = Location{Whole(l.axis[kX]),        Whole(l.axis[kY]),    Whole(l.axis[kZ]),
                             Whole(l.axis[kRotation]), Whole(l.axis[kTilt]), 0};
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t MoveStageLoca(int16_t stage, Location* location) {
    return Call(kMove, stage, location, [&](State& l) {
        switch (location->selector) {
            case kMoveXY:
                Start(kX, location->x);
                Start(kY, location->y);
                break;
            case kMoveZ:
                Start(kZ, location->z);
                break;
            case kMoveRotation:
                Start(kRotation, location->rotation);
                break;
            case kMoveTilt:
                Start(kTilt, location->tilt);
                break;
            default:
                return kErrSelector;
        }
        ++l.moves;
        l.lastMove = *location;
        Changed();
        return 0;
    });
}

VELCARN_SIM_EXPORT int32_t ReadStageError(int16_t stage, Status* status) {
    return Call(kStatus, stage, status, [&](State& l) {
        const auto moving = [&](AxisIndex i) { return l.axis[i].moving ? 1 : 0; };
        *status = Status{moving(kX), moving(kY), moving(kZ), moving(kRotation), moving(kTilt), 0};
        return 0;
    });
}

}  // extern "C"
