// The SX50/SX51 instrument library (libsx50_32.so), simulated, for trying
// the program without the instrument and for its tests. It exports the
// library's functions, declared below from the instrument maker's
// description of the library alone, and SX50Sim_Control
// (tools/sim/sim_control.h). Nothing is shared with the program: a width or
// an argument order that the program gets wrong must not be got wrong here
// the same way, or the two would agree on the mistake.
//
// Widths: every result, the handle, the ten fields of the initialisation
// record and SX_Lock's argument are 32-bit; every other whole number
// (spectrometer, stage axis, scaler, PHA code and value, the fixed
// arguments, the buffer size, the status given back) is 16-bit; targets and
// positions are 64-bit reals; the current, kilovolts, nA and micrometres are
// 32-bit reals.
//
// The model: SX_Initialize opens the instrument and gives handle 1 (again
// while it is open). Every other call but SX_GetError, SX_Lock and
// SX_Unlock needs that handle (where it takes one) and fails with error 3
// without it. A failing call returns 0, does nothing, and leaves its error
// number for SX_GetError, which gives it once (then 0).
//
// Refusals: every argument the library's description fixes is checked,
// after the handle and any injected error, and a call given anything else
// is refused as the instrument's own library would refuse it: it returns 0,
// does nothing and leaves error 9 ("Constant value was out of range")
// unless another number is named:
//   SX_Initialize         no record, or a record other than 40, a board type
//                         0..2, 0, 0, 20000, 30000, 60000, 100000, 5 and any
//                         pacing; or a device name missing: it returns -9
//                         and opens nothing
//   SX_SetVelcarn         anything but -1 (cup in) or 0 (cup out)
//   SX_WriteSEM/WDS       a second argument other than 0; no line
//   SX_ReadSEM/WDS        a buffer size below 1; no buffer (nothing is read)
//   SX_Lock               anything but 100000 (no lock is taken or counted)
//   SX_LoadSpectroAbs,    a target that is not a whole number, or not finite
//   SX_LoadStageAbs       (nothing is loaded)
//   SX_ReadSpectroStatus  a third argument other than 1
//   SX_ReadStageStatus    a third argument other than 0
//   SX_SetPHA             a code outside 0..5; with code 5 (integral or
//                         differential) a value other than 0 or 1; no label
//                         or one of more than 4 characters; a scaler outside
//                         1..5 (error 11)
//   SX_SetAccVol, SX_SetCurrent, SX_SetSize   a negative or not-finite value
//   any spectrometer out of 1..5 (error 11), stage axis out of 1..3 (error
//   12), or a missing place for a value given back
//
// The cup starts in. The beam current (20 nA) is read with a relative
// noise (0.01); SX_SetCurrent sets it, SX_SetAccVol the kilovolts (15),
// SX_SetSize the beam size (1 um). Spectrometers 1..5 start at 50000,
// stage axes 1..3 at 0, 0 and 10000, in the units the program sends. A move
// is loaded (SX_Load...Abs, a target for the next start of that motor), then
// started; without a load a start fails with error 10. Motors move at a
// finite speed; their status is 1 while they move, 0 once there. A
// spectrometer out of 1..5 gives error 11, a stage axis out of 1..3 error 12.
// SX_SetPHA keeps each scaler's value by code, with the label it came with.
//
// The text channels: command lines end with a carriage return (text
// without one waits for the rest). Each command is answered with reply
// lines that SX_ReadSEM / SX_ReadWDS give one a call, without a line end, at
// most size - 1 characters of a line and a terminating zero; a read with
// nothing waiting gives 0 and no error. A command that prints a value is
// answered by the value wrapped in double quotes, then the command echoed;
// every other command by its echo alone:
//   column (SEM):         HV STAT, PRIN 1 HV% ("15"), PRIN 1 CURR ("20"),
//                         SETU NAME (the column condition; the column is then
//                         busy for 3 polls), SETU WAIT (the polls left: "3",
//                         "2", "1", then "0"), ROTA X (the scan rotation)
//   spectrometers (WDS):  PRIN 1 XNAM$[S] (the crystal in place, "LIF"),
//                         mov stag, rmov S 0 (both end an out-of-range fault)
// A PRIN of anything else gives "?" as its value. Any other command is only
// echoed (and kept in the list of commands sent).
//
// Commands, from VELCARN_SIM_SX50 (read at the first call, ';' between
// commands), from SX50Sim_Control, or one a line from the faults file.
// "[off]" means the word off after the command undoes it.
//   reset                 closed, every value and motor back to its start, no
//                         faults, no faults file, no state file
//   dump PATH             the state as "key value" lines into PATH:
//                           open 0|1
//                           handle H
//                           record V1 ... V10       (as SX_Initialize got it)
//                           devices SEM WDS
//                           cup 0|1
//                           current NA
//                           kilovolts KV
//                           size UM
//                           rotation DEGREES
//                           condition NAME
//                           spectro S position P moving 0|1 crystal NAME reads N
//                             (reads: of its position, since the start)
//                           stage A position P moving 0|1
//                           pha SCALER CODE VALUE LABEL
//                           calls SetAccVol N SetCurrent N SetSize N Lock N Unlock N
//                           sent sem|wds COMMAND    (every command, in order)
//   state-file [PATH]     that dump after every change; without PATH: no more
//   faults-file [PATH]    before every call, if PATH changed, the commands in
//                         it (one a line, '#' starts a comment) are put on top
//                         of the others. reset, dump, state-file and
//                         faults-file are ignored there. Without PATH: no more
//                         faults file.
//   current NA            the beam current now
//   kilovolts KV          the column's kilovolts now (as if changed by hand)
//   noise F               the current's relative standard deviation (0: exact)
//   speed S               units a second every motor moves (10000; 0: moves
//                         end at once)
//   position spectro|stage N P    the motor stands at P
//   crystal S NAME|blank  the crystal spectrometer S reports (blank: none)
//   clear-faults          every fault below off
// Faults:
//   error N [FUNCTION] [sticky]   the next call (of FUNCTION only: its name,
//                         such as SX_SetVelcarn) that can fail returns 0, and
//                         SX_GetError then gives N; sticky: every such call
//                         until "error off", which also drops the pending ones
//   init-bad-handle [off] SX_Initialize gives -1
//   init-error N|off      SX_Initialize gives -N
//   init-zero [off]       SX_Initialize gives 0: the null board, whose
//                         calls take a handle of 0
//   never-stops S [off]   spectrometer S's status stays 1
//   bad-position S first|once|twice|always|scatter|off   reads of spectrometer S's
//                         position from now on: first: the first is 1000 off;
//                         once: the second is 1000 off; twice:
//                         the second is 1000 off and the third 2000 off (three
//                         different readings); always: every second one is
//                         1000 off; scatter: each one 1000 further off
//                         than the one before (no two agree)
//   out-of-range S [rmov|never|off]   spectrometer S reads -999999 until
//                         "mov stag" or "rmov S 0" comes (rmov: only the
//                         latter; never: neither)
//   reply-garbled [off]   value lines come as "#%&" (no number, no name)
//   reply-empty [off]     every read gives 0 characters
//   reply-late S|off      after each command, reads on its channel give
//                         nothing for S seconds
//   setu-busy [off]       SETU WAIT never gets to 0
// A one-off command in the faults file (error N without sticky, position,
// current, kilovolts, bad-position, out-of-range) acts when the file
// changes, not again when other commands change.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/sim_engine.h"
#include "common/sim_support.h"
#include "sim_control.h"

using namespace velcarn_sim;

namespace {

constexpr const char* kLibrary = "libsx50_32.so";
constexpr int kSpectrometers = 5;
constexpr int kAxes = 3;
constexpr int32_t kHandle = 1;
// For the calls that take no handle.
constexpr int32_t kNoHandle = INT32_MIN;
constexpr int kSetupPolls = 3;
constexpr double kOutOfRange = -999999;
constexpr double kBadBy = 1000;

// The error numbers SX_GetError gives.
constexpr int32_t kErrNotInitialised = 3;
constexpr int32_t kErrConstant = 9;
constexpr int32_t kErrNoLoad = 10;
constexpr int32_t kErrSpectrometer = 11;
constexpr int32_t kErrStage = 12;

// The initialisation record: ten 32-bit integers, by position 1..10 at
// index 0..9. All but the board type (2) and the pacing (10) are fixed.
constexpr int kRecordFields = 10;
struct InitRecord {
    int32_t field[kRecordFields];
};
constexpr int32_t kRecordSize = 40;
constexpr int kBoardField = 1;
constexpr int kPacingField = 9;
constexpr int32_t kFixedRecord[kRecordFields] = {
    kRecordSize, 0 /* board type */, 0, 0, 20000, 30000, 60000, 100000, 5, 0 /* pacing */};
constexpr int32_t kBoardTypes = 3;  // 0 null library, 1 PC11, 2 DCI

// The fixed arguments.
constexpr int16_t kCupIn = -1, kCupOut = 0;
constexpr int16_t kWriteReserved = 0;
constexpr int16_t kSpectroStatusArgument = 1, kStageStatusArgument = 0;
constexpr int32_t kLockArgument = 100000;
constexpr int16_t kPhaCodes = 6;  // 0 bias .. 5 integral/differential
constexpr int16_t kPhaModeCode = 5;
constexpr std::size_t kPhaLabel = 4;

const char* const kFallible[] = {"SX_SetVelcarn",     "SX_ReadCurrent",       "SX_WriteSEM",
                                 "SX_WriteWDS",       "SX_ReadSEM",           "SX_ReadWDS",
                                 "SX_SetAccVol",      "SX_SetCurrent",        "SX_SetSize",
                                 "SX_LoadSpectroAbs", "SX_LoadStageAbs",      "SX_StartSpectro",
                                 "SX_StartStage",     "SX_ReadSpectroStatus", "SX_ReadStageStatus",
                                 "SX_ReadSpectroPos", "SX_ReadStagePos",      "SX_SetPHA"};

struct Pending {
    int32_t number = 0;
    std::string function;  // empty: any
};

enum class Range { In, Either, RmovOnly, Never };
enum class Bad { None, First, Once, Twice, Always, Scatter };

struct Config {
    double noise = 0.01;
    double speed = 10000;
    bool initBadHandle = false, initZero = false;
    int initError = 0;
    std::array<bool, kSpectrometers + 1> neverStops{};
    bool garbled = false, empty = false, setuBusy = false;
    double late = 0;
    std::vector<Pending> sticky;
};

struct Motor {
    double position = 0;  // while moving: where the move started
    double goal = 0;
    bool moving = false;
    Clock::time_point since{};
    bool loaded = false;
    double loadedTarget = 0;
};

struct Channel {
    std::string partial;
    std::deque<std::string> replies;
    Clock::time_point ready{};
};

struct State {
    bool open = false;
    int32_t handle = 0;  // the one SX_Initialize gave
    InitRecord record{};
    std::string semDevice, wdsDevice;
    bool cup = true;
    double current = 20, kilovolts = 15, size = 1, rotation = 0;
    std::string condition;
    int setupLeft = 0;
    std::array<Motor, kSpectrometers + 1> spectro{};
    std::array<Motor, kAxes + 1> stage{};
    std::array<std::string, kSpectrometers + 1> crystal{"", "LIF", "TAP", "PET", "LIFH", "LIF"};
    std::array<Range, kSpectrometers + 1> range{};
    std::array<Bad, kSpectrometers + 1> bad{};
    std::array<int, kSpectrometers + 1> badReads{}, reads{};
    std::map<std::pair<int, int>, std::pair<int, std::string>> pha;
    int accVolCalls = 0, currentCalls = 0, sizeCalls = 0, locks = 0, unlocks = 0;
    Channel sem, wds;
    std::vector<std::string> sent;
    int32_t lastError = 0;
    std::vector<Pending> pending;
    std::mt19937 random{1};
    State() {
        for (int s = 1; s <= kSpectrometers; ++s) spectro[s].position = 50000;
        stage[3].position = 10000;
    }
};

State& S() {
    static State state;
    return state;
}

Result ApplySetting(const Command& c, Config& cfg, bool fire);
void ResetState() {
    S() = State{};
}
std::string StateText();

Engine<Config>& E() {
    static Engine<Config> engine(kLibrary, "VELCARN_SIM_SX50", ApplySetting, ResetState, StateText);
    return engine;
}

const Config& Cfg() {
    return E().Settings();
}

void Changed() {
    E().Changed();
}

// --- motion -------------------------------------------------------------------

double At(const Motor& m, bool& done) {
    done = false;
    if (!m.moving) return m.position;
    const double rate = Cfg().speed;
    const double distance = m.goal - m.position;
    const double travelled = rate * std::max(0.0, Seconds(m.since, E().Now()));
    if (rate <= 0 || travelled >= std::fabs(distance)) {
        done = true;
        return m.goal;
    }
    return m.position + std::copysign(travelled, distance);
}

double At(const Motor& m) {
    bool done = false;
    return At(m, done);
}

// Moves that have got to their end become still.
void Settle() {
    bool any = false;
    const auto settle = [&](Motor& m) {
        bool done = false;
        At(m, done);
        if (m.moving && done) {
            m.position = m.goal;
            m.moving = false;
            any = true;
        }
    };
    for (Motor& m : S().spectro) settle(m);
    for (Motor& m : S().stage) settle(m);
    if (any) Changed();
}

std::string StateText() {
    const State& l = S();
    std::string s = "open " + std::to_string(l.open ? 1 : 0) + "\nhandle " +
                    std::to_string(l.open ? l.handle : 0) + "\nrecord";
    for (int32_t v : l.record.field) s += " " + std::to_string(v);
    s += "\ndevices " + l.semDevice + " " + l.wdsDevice + "\ncup " + std::to_string(l.cup ? 1 : 0) +
         "\ncurrent " + Num(l.current) + "\nkilovolts " + Num(l.kilovolts) + "\nsize " +
         Num(l.size) + "\nrotation " + Num(l.rotation) + "\ncondition " + l.condition + "\n";
    for (int i = 1; i <= kSpectrometers; ++i)
        s += "spectro " + std::to_string(i) + " position " + Num(At(l.spectro[i])) + " moving " +
             std::to_string(l.spectro[i].moving ? 1 : 0) + " crystal " + l.crystal[i] + " reads " +
             std::to_string(l.reads[i]) + "\n";
    for (int i = 1; i <= kAxes; ++i)
        s += "stage " + std::to_string(i) + " position " + Num(At(l.stage[i])) + " moving " +
             std::to_string(l.stage[i].moving ? 1 : 0) + "\n";
    for (const auto& [key, value] : l.pha)
        s += "pha " + std::to_string(key.first) + " " + std::to_string(key.second) + " " +
             std::to_string(value.first) + " " + value.second + "\n";
    s += "calls SetAccVol " + std::to_string(l.accVolCalls) + " SetCurrent " +
         std::to_string(l.currentCalls) + " SetSize " + std::to_string(l.sizeCalls) + " Lock " +
         std::to_string(l.locks) + " Unlock " + std::to_string(l.unlocks) + "\n";
    for (const std::string& line : l.sent) s += "sent " + line + "\n";
    return s;
}

// --- commands -----------------------------------------------------------------

bool Fallible(const std::string& name) {
    return std::any_of(std::begin(kFallible), std::end(kFallible),
                       [&](const char* f) { return name == f; });
}

Result ApplyError(const std::vector<std::string>& w, Config& cfg, bool fire) {
    if (w.size() == 2 && w[1] == "off") {
        cfg.sticky.clear();
        if (fire) S().pending.clear();
        return Result::Done;
    }
    long n = 0;
    if (w.size() < 2 || w.size() > 4 || !ParseInt(w[1], -1000000, 1000000, n)) return Result::Bad;
    Pending p{static_cast<int32_t>(n), {}};
    bool sticky = false;
    for (std::size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "sticky" && !sticky)
            sticky = true;
        else if (Fallible(w[i]) && p.function.empty())
            p.function = w[i];
        else
            return Result::Bad;
    }
    if (sticky)
        cfg.sticky.push_back(p);
    else if (fire)
        S().pending.push_back(p);
    return Result::Done;
}

Result ApplySetting(const Command& c, Config& cfg, bool fire) {
    State& l = S();
    const auto& w = c.words;
    const std::string& k = w[0];
    long n = 0;
    double x = 0;
    bool on = true;
    if (k == "error") return ApplyError(w, cfg, fire);
    if (k == "clear-faults" && w.size() == 1) {
        const Config fresh;
        cfg.initBadHandle = cfg.initZero = false;
        cfg.initError = 0;
        cfg.neverStops = fresh.neverStops;
        cfg.garbled = cfg.empty = cfg.setuBusy = false;
        cfg.late = 0;
        cfg.sticky.clear();
        if (fire) {
            l.pending.clear();
            l.range.fill(Range::In);
            l.bad.fill(Bad::None);
        }
        return Result::Done;
    }
    if ((k == "current" || k == "kilovolts") && w.size() == 2 && ParseDouble(w[1], 0, 1e6, x)) {
        if (fire) (k == "current" ? l.current : l.kilovolts) = x;
        if (fire) Changed();
        return Result::Done;
    }
    if ((k == "noise" || k == "speed") && w.size() == 2 &&
        ParseDouble(w[1], 0, k == "noise" ? 1 : 1e9, x)) {
        (k == "noise" ? cfg.noise : cfg.speed) = x;
        return Result::Done;
    }
    if (k == "position") {
        long m = 0;
        const bool spectro = w.size() == 4 && w[1] == "spectro";
        if (w.size() != 4 || (!spectro && w[1] != "stage") ||
            !ParseInt(w[2], 1, spectro ? kSpectrometers : kAxes, m) ||
            !ParseDouble(w[3], -1e9, 1e9, x))
            return Result::Bad;
        if (fire) {
            Motor& motor = spectro ? l.spectro[m] : l.stage[m];
            motor.moving = false;
            motor.position = x;
            Changed();
        }
        return Result::Done;
    }
    if (k == "crystal") {
        if (w.size() != 3 || !ParseInt(w[1], 1, kSpectrometers, n) || w[2].size() > 8)
            return Result::Bad;
        if (fire) l.crystal[n] = w[2] == "blank" ? "" : w[2];
        return Result::Done;
    }
    if (k == "init-bad-handle" || k == "init-zero" || k == "reply-garbled" || k == "reply-empty" ||
        k == "setu-busy") {
        if (!OnOff(w, 1, on)) return Result::Bad;
        (k == "init-bad-handle" ? cfg.initBadHandle
         : k == "init-zero"     ? cfg.initZero
         : k == "reply-garbled" ? cfg.garbled
         : k == "reply-empty"   ? cfg.empty
                                : cfg.setuBusy) = on;
        return Result::Done;
    }
    if (k == "init-error") {
        int v = 0;
        if (!NumberOrOff(w, 1, 1000000, v)) return Result::Bad;
        cfg.initError = v;
        return Result::Done;
    }
    if (k == "reply-late") {
        if (w.size() == 2 && w[1] == "off") {
            cfg.late = 0;
        } else if (w.size() == 2 && ParseDouble(w[1], 0, 3600, x)) {
            cfg.late = x;
        } else {
            return Result::Bad;
        }
        return Result::Done;
    }
    if (k == "never-stops") {
        if (w.size() < 2 || !ParseInt(w[1], 1, kSpectrometers, n) || !OnOff(w, 2, on))
            return Result::Bad;
        cfg.neverStops[n] = on;
        return Result::Done;
    }
    if (k == "bad-position") {
        if (w.size() != 3 || !ParseInt(w[1], 1, kSpectrometers, n)) return Result::Bad;
        const Bad b = w[2] == "first"     ? Bad::First
                      : w[2] == "once"    ? Bad::Once
                      : w[2] == "twice"   ? Bad::Twice
                      : w[2] == "always"  ? Bad::Always
                      : w[2] == "scatter" ? Bad::Scatter
                                          : Bad::None;
        if (b == Bad::None && w[2] != "off") return Result::Bad;
        if (fire) {
            l.bad[n] = b;
            l.badReads[n] = 0;
        }
        return Result::Done;
    }
    if (k == "out-of-range") {
        if (w.size() < 2 || w.size() > 3 || !ParseInt(w[1], 1, kSpectrometers, n))
            return Result::Bad;
        const std::string how = w.size() == 3 ? w[2] : "";
        Range r = Range::Either;
        if (how == "rmov")
            r = Range::RmovOnly;
        else if (how == "never")
            r = Range::Never;
        else if (how == "off")
            r = Range::In;
        else if (!how.empty())
            return Result::Bad;
        if (fire) l.range[n] = r;
        return Result::Done;
    }
    return Result::Unknown;
}

// --- calls --------------------------------------------------------------------

void Prepare() {
    E().Prepare();
    Settle();
}

template <typename F>
auto Call(F f) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    Prepare();
    return f();
}

int32_t Fail(int32_t number) {
    S().lastError = number;
    return 0;
}

// The fault that makes this call fail, if one is set for it.
bool Faulted(const char* function, int32_t& number) {
    State& l = S();
    const auto fits = [&](const Pending& p) {
        return p.function.empty() || p.function == function;
    };
    for (auto it = l.pending.begin(); it != l.pending.end(); ++it)
        if (fits(*it)) {
            number = it->number;
            l.pending.erase(it);
            return true;
        }
    for (const Pending& p : Cfg().sticky)
        if (fits(p)) {
            number = p.number;
            return true;
        }
    return false;
}

// The checks every call with a handle makes; f does the work and returns
// the call's result (0 with the error left by Fail).
template <typename F>
int32_t Checked(const char* function, int32_t handle, F f) {
    return Call([&]() -> int32_t {
        if (!S().open || (handle != kNoHandle && handle != S().handle))
            return Fail(kErrNotInitialised);
        int32_t number = 0;
        if (Faulted(function, number)) return Fail(number);
        return f();
    });
}

Motor* SpectroOf(int16_t s) {
    return s >= 1 && s <= kSpectrometers ? &S().spectro[s] : nullptr;
}

Motor* StageOf(int16_t a) {
    return a >= 1 && a <= kAxes ? &S().stage[a] : nullptr;
}

int32_t Load(Motor* m, int32_t error, double target) {
    if (!m) return Fail(error);
    // The target is a whole number of units, carried in a 64-bit real.
    if (!std::isfinite(target) || target != std::nearbyint(target)) return Fail(kErrConstant);
    m->loaded = true;
    m->loadedTarget = target;
    return 1;
}

int32_t Start(Motor* m, int32_t error) {
    if (!m) return Fail(error);
    if (!m->loaded) return Fail(kErrNoLoad);
    m->position = At(*m);
    m->goal = m->loadedTarget;
    m->loaded = false;
    m->moving = true;
    m->since = E().Now();
    Changed();
    Settle();
    return 1;
}

std::string Quoted(const std::string& value) {
    return Cfg().garbled ? "#%&" : "\"" + value + "\"";
}

// One command line: its reply lines queued on its channel.
void Answer(Channel& ch, bool column, const std::string& raw) {
    State& l = S();
    std::string command = raw;
    while (!command.empty() && (command.back() == '\n' || command.back() == ' '))
        command.pop_back();
    l.sent.push_back((column ? "sem " : "wds ") + command);
    std::string value;
    bool prints = false;
    if (column && command == "PRIN 1 HV%") {
        prints = true;
        value = Num(l.kilovolts);
    } else if (column && command == "PRIN 1 CURR") {
        prints = true;
        value = Num(l.current);
    } else if (column && command == "SETU WAIT") {
        prints = true;
        value = std::to_string(l.setupLeft);
        if (l.setupLeft > 0 && !Cfg().setuBusy) --l.setupLeft;
    } else if (column && command.rfind("SETU ", 0) == 0) {
        l.condition = command.substr(5);
        l.setupLeft = kSetupPolls;
    } else if (column && command.rfind("ROTA ", 0) == 0) {
        std::string angle = command.substr(5);
        angle.erase(0, angle.find_first_not_of(' '));
        double x = 0;
        if (ParseDouble(angle, -1e6, 1e6, x)) l.rotation = x;
    } else if (!column && command.rfind("PRIN 1 XNAM$[", 0) == 0 && command.back() == ']') {
        prints = true;
        long s = 0;
        value = ParseInt(command.substr(13, command.size() - 14), 1, kSpectrometers, s)
                    ? l.crystal[s]
                    : "?";
    } else if (!column && command == "mov stag") {
        for (Range& r : l.range)
            if (r == Range::Either) r = Range::In;
    } else if (!column && command.rfind("rmov ", 0) == 0) {
        long s = 0;
        const std::string rest = command.substr(5);
        const auto blank = rest.find(' ');
        if (blank != std::string::npos && rest.substr(blank + 1) == "0" &&
            ParseInt(rest.substr(0, blank), 1, kSpectrometers, s) && l.range[s] != Range::Never)
            l.range[s] = Range::In;
    } else if (command.rfind("PRIN", 0) == 0) {
        prints = true;
        value = "?";
    }
    if (prints) ch.replies.push_back(Quoted(value));
    ch.replies.push_back(command);
    ch.ready = E().Now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(Cfg().late));
    Changed();
}

int32_t Write(Channel& ch, bool column, int16_t reserved, const char* line) {
    if (reserved != kWriteReserved || !line) return Fail(kErrConstant);
    ch.partial += line;
    for (std::size_t end; (end = ch.partial.find('\r')) != std::string::npos;) {
        Answer(ch, column, ch.partial.substr(0, end));
        ch.partial.erase(0, end + 1);
    }
    return 1;
}

int32_t Read(Channel& ch, int16_t size, char* buffer) {
    if (!buffer || size < 1) return Fail(kErrConstant);
    buffer[0] = 0;
    if (Cfg().empty || ch.replies.empty() || E().Now() < ch.ready) return 0;
    const std::string line = ch.replies.front();
    ch.replies.pop_front();
    const std::size_t n = std::min<std::size_t>(line.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, line.data(), n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

double SpectroReading(int16_t s) {
    State& l = S();
    const double right = At(l.spectro[s]);
    ++l.reads[s];
    if (l.range[s] != Range::In) return kOutOfRange;
    const int k = ++l.badReads[s];
    switch (l.bad[s]) {
        case Bad::First:
            l.bad[s] = Bad::None;
            return right + kBadBy;
        case Bad::Once:
            if (k == 2) l.bad[s] = Bad::None;
            return k == 2 ? right + kBadBy : right;
        case Bad::Twice:
            if (k == 3) l.bad[s] = Bad::None;
            return k == 2 ? right + kBadBy : k == 3 ? right + 2 * kBadBy : right;
        case Bad::Always:
            return k % 2 == 0 ? right + kBadBy : right;
        case Bad::Scatter:
            return right + (k - 1) * kBadBy;
        case Bad::None:
            break;
    }
    return right;
}

int32_t SetValue(double& value, int& calls, float given) {
    if (!std::isfinite(given) || given < 0) return Fail(kErrConstant);
    value = given;
    ++calls;
    Changed();
    return 1;
}

bool RecordFits(const InitRecord* record) {
    if (!record) return false;
    for (int i = 0; i < kRecordFields; ++i) {
        const int32_t v = record->field[i];
        if (i == kBoardField) {
            if (v < 0 || v >= kBoardTypes) return false;
        } else if (i != kPacingField && v != kFixedRecord[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

VELCARN_SIM_EXPORT int SX50Sim_Control(const char* command) {
    return Call([&] { return E().Control(command, "SX50Sim_Control"); });
}

VELCARN_SIM_EXPORT int32_t SX_Initialize(const InitRecord* record, const char* semDevice,
                                         const char* wdsDevice) {
    return Call([&]() -> int32_t {
        const Config& c = Cfg();
        if (c.initBadHandle) return -1;
        if (c.initError != 0) return -c.initError;
        if (!RecordFits(record) || !semDevice || !wdsDevice) return -kErrConstant;
        State& l = S();
        l.record = *record;
        l.semDevice = semDevice;
        l.wdsDevice = wdsDevice;
        l.open = true;
        // init-zero: the null board, which works with a handle of 0.
        l.handle = c.initZero ? 0 : kHandle;
        Changed();
        return l.handle;
    });
}

VELCARN_SIM_EXPORT int32_t SX_Close(int32_t handle) {
    return Call([&]() -> int32_t {
        State& l = S();
        if (!l.open || handle != l.handle) return 0;
        l.open = false;
        Changed();
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_GetError(void) {
    return Call([&] { return std::exchange(S().lastError, 0); });
}

VELCARN_SIM_EXPORT int32_t SX_SetVelcarn(int32_t handle, int16_t insert) {
    return Checked("SX_SetVelcarn", handle, [&]() -> int32_t {
        if (insert != kCupIn && insert != kCupOut) return Fail(kErrConstant);
        S().cup = insert == kCupIn;
        Changed();
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_ReadCurrent(int32_t handle, float* current) {
    return Checked("SX_ReadCurrent", handle, [&]() -> int32_t {
        if (!current) return Fail(kErrConstant);
        State& l = S();
        double factor = 1;
        if (Cfg().noise > 0) factor = std::normal_distribution<double>(1.0, Cfg().noise)(l.random);
        *current = static_cast<float>(l.current * factor);
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_WriteSEM(int32_t handle, int16_t reserved, const char* line) {
    return Checked("SX_WriteSEM", handle, [&] { return Write(S().sem, true, reserved, line); });
}

VELCARN_SIM_EXPORT int32_t SX_WriteWDS(int32_t handle, int16_t reserved, const char* line) {
    return Checked("SX_WriteWDS", handle, [&] { return Write(S().wds, false, reserved, line); });
}

VELCARN_SIM_EXPORT int32_t SX_ReadSEM(int32_t handle, int16_t size, char* buffer) {
    return Checked("SX_ReadSEM", handle, [&] { return Read(S().sem, size, buffer); });
}

VELCARN_SIM_EXPORT int32_t SX_ReadWDS(int32_t handle, int16_t size, char* buffer) {
    return Checked("SX_ReadWDS", handle, [&] { return Read(S().wds, size, buffer); });
}

VELCARN_SIM_EXPORT int32_t SX_Lock(int32_t wait) {
    return Call([&]() -> int32_t {
        if (wait != kLockArgument) return Fail(kErrConstant);
        ++S().locks;
        Changed();
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_Unlock(void) {
    return Call([&] {
        ++S().unlocks;
        Changed();
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_SetAccVol(int32_t handle, float kilovolts) {
    return Checked("SX_SetAccVol", handle,
                   [&] { return SetValue(S().kilovolts, S().accVolCalls, kilovolts); });
}

VELCARN_SIM_EXPORT int32_t SX_SetCurrent(int32_t handle, float nanoamperes) {
    return Checked("SX_SetCurrent", handle,
                   [&] { return SetValue(S().current, S().currentCalls, nanoamperes); });
}

VELCARN_SIM_EXPORT int32_t SX_SetSize(int32_t handle, float micrometres) {
    return Checked("SX_SetSize", handle,
                   [&] { return SetValue(S().size, S().sizeCalls, micrometres); });
}

// The loads take no handle: the instrument must be open all the same.
VELCARN_SIM_EXPORT int32_t SX_LoadSpectroAbs(int16_t spectrometer, double target) {
    return Checked("SX_LoadSpectroAbs", kNoHandle,
                   [&] { return Load(SpectroOf(spectrometer), kErrSpectrometer, target); });
}

VELCARN_SIM_EXPORT int32_t SX_LoadStageAbs(int16_t axis, double target) {
    return Checked("SX_LoadStageAbs", kNoHandle,
                   [&] { return Load(StageOf(axis), kErrStage, target); });
}

VELCARN_SIM_EXPORT int32_t SX_StartSpectro(int32_t handle, int16_t spectrometer) {
    return Checked("SX_StartSpectro", handle,
                   [&] { return Start(SpectroOf(spectrometer), kErrSpectrometer); });
}

VELCARN_SIM_EXPORT int32_t SX_StartStage(int32_t handle, int16_t axis) {
    return Checked("SX_StartStage", handle, [&] { return Start(StageOf(axis), kErrStage); });
}

VELCARN_SIM_EXPORT int32_t SX_ReadSpectroStatus(int32_t handle, int16_t spectrometer, int16_t which,
                                                int16_t* status) {
    return Checked("SX_ReadSpectroStatus", handle, [&]() -> int32_t {
        const Motor* m = SpectroOf(spectrometer);
        if (!m) return Fail(kErrSpectrometer);
        if (which != kSpectroStatusArgument || !status) return Fail(kErrConstant);
        *status = m->moving || Cfg().neverStops[spectrometer] ? 1 : 0;
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_ReadStageStatus(int32_t handle, int16_t axis, int16_t which,
                                              int16_t* status) {
    return Checked("SX_ReadStageStatus", handle, [&]() -> int32_t {
        const Motor* m = StageOf(axis);
        if (!m) return Fail(kErrStage);
        if (which != kStageStatusArgument || !status) return Fail(kErrConstant);
        *status = m->moving ? 1 : 0;
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_ReadSpectroPos(int32_t handle, int16_t spectrometer,
                                             double* position) {
    return Checked("SX_ReadSpectroPos", handle, [&]() -> int32_t {
        if (!SpectroOf(spectrometer)) return Fail(kErrSpectrometer);
        if (!position) return Fail(kErrConstant);
        *position = SpectroReading(spectrometer);
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_ReadStagePos(int32_t handle, int16_t axis, double* position) {
    return Checked("SX_ReadStagePos", handle, [&]() -> int32_t {
        const Motor* m = StageOf(axis);
        if (!m) return Fail(kErrStage);
        if (!position) return Fail(kErrConstant);
        *position = At(*m);
        return 1;
    });
}

VELCARN_SIM_EXPORT int32_t SX_SetPHA(int32_t handle, int16_t scaler, const char* label,
                                     int16_t code, int16_t value) {
    return Checked("SX_SetPHA", handle, [&]() -> int32_t {
        // A scaler is a spectrometer's counting channel.
        if (!SpectroOf(scaler)) return Fail(kErrSpectrometer);
        if (!label || strnlen(label, kPhaLabel + 1) > kPhaLabel || code < 0 || code >= kPhaCodes ||
            (code == kPhaModeCode && value != 0 && value != 1))
            return Fail(kErrConstant);
        S().pha[{scaler, code}] = {value, label};
        Changed();
        return 1;
    });
}

}  // extern "C"
