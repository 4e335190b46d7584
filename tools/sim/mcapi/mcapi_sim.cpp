// The motion-control boards' library (libmcapi32.so), simulated, for trying
// the program without the boards and for its tests. It exports the library's
// functions, declared below as the instrument's documentation gives them
// (whole numbers 16-bit but the version and the status word, 32-bit; steps,
// velocities and seconds 64-bit reals; a switch -1 for on, 0 for off), and
// MCSim_Control (tools/sim/sim_control.h).
//
// The model: two boards, 0 and 1 (MCOpen's board number); an open board's
// handle is its number + 1. Each board has a controller type (PC-100 at the
// start), 8 axes with module type 4, and 16 digital channels (a mode and an
// output state each; MCGetDigitalIO gives the output state unless the input
// is forced). Each axis has a position and a target in steps (0 at the
// start), is disabled, in position mode (2), with its filter and motion
// records stored as set (the filter's following error is 1000 steps, every
// other value 0). Velocities are steps/s: the motion record's, which
// MCSetVelocity also sets, 10000 when that is 0; MCGetVelocityEx gives the
// one in use.
//
// Records. The maker's configuration, filter and motion records are not
// published; the fields the program uses sit at offsets chosen for this
// library, and every record is RECORD-SIZE bytes long (256 at the start),
// the bytes after those fields filled with 0xA5. A get writes the whole
// record, a set reads the whole record:
//   configuration: controller type (32-bit) at 0, number of axes at 4, the
//                  module type of axis a at 8 + 4 (a - 1)
//   filter:        motor values 1 to 4 (64-bit reals) at 0, 8, 16, 24, the
//                  allowed following error (64-bit real, steps) at 32
//   motion:        motor values 5 to 7 (acceleration, velocity,
//                  deceleration; 64-bit reals) at 0, 8, 16, the motor's
//                  mode (32-bit) at 24
//
// Motion is worked out from a steady clock whenever a position is wanted: a
// read during a move gives a position in between, after it exactly the
// target. MCMoveRelative on an enabled axis in position mode adds to the
// target and moves there (from where the axis is); on a disabled axis it
// does nothing. In velocity mode (4) MCGo moves at the velocity in
// MCDirection's direction until the mode changes or the axis is disabled; in
// position mode MCGo does nothing. Disabling an axis stops it where it is,
// with its target there too. MCSetPosition redefines position and target and
// ends any motion. The status word has 0x2 while the axis is enabled and 0x8
// while it is not moving. Closing a board leaves its axes as they are; a
// board that is open already gives the same handle again.
//
// Errors, for MCGetError (which gives the error once, then 0): 13 a handle
// that is not open (MCGetError itself gives 13 for one), 15 an axis or a
// digital channel out of range (axes: 1 to the board's number of axes, none
// on a board of type 0; channels 1..16), 18 a value out of range: a null
// pointer, a number that is not finite, a switch other than -1 or 0, a
// direction other than 1 or 2, an operating mode other than 2 or 4 or a
// slave axis other than 0 for MCSetOperatingMode, a digital channel mode the
// board does not have (a PC-100 has modes 2, 6, 8, 9 and 10, a PCI-100
// modes 4 and 8: MCConfigureDigitalIO then gives 0); 19 an output switched
// on a channel that has not been configured (it stays as it was). A call
// that fails changes nothing; its out values become 0. MCOpen gives -1 for
// a mode other than 2 or a name other than the empty text. MCGetVersion
// works on handle 0 too. MCWait sleeps at most 60 s.
//
// Commands, from VELCARN_SIM_MCAPI (read at the first call, ';' between
// commands), from MCSim_Control, or one a line from the faults file. Boards
// are 0 and 1, axes 1..8, channels 1..16; "[off]" means the word off after
// the command undoes it.
//   reset                   every board closed and back to its start state,
//                           no faults, no faults file, no state file
//   dump PATH               the state as "key value" lines into PATH:
//                             board B open 0|1 type T axes K
//                             axis B A position P target T enabled 0|1
//                               moving 0|1 mode M status S
//                             output B CH 0|1
//                             record B A filter V1 V2 V3 V4 following F
//                               motion V5 V6 V7 mode M   (as last set)
//   state-file [PATH]       that dump after every change seen (a board opened
//                           or closed, an axis enabled or disabled, a move
//                           started or seen ended, a position set, a digital
//                           output changed); without PATH: no more
//   faults-file [PATH]      before every call, if PATH changed, the commands
//                           in it (one a line, '#' starts a comment) are put
//                           on top of the others; a missing or empty file
//                           adds none. reset, dump, state-file and
//                           faults-file are ignored there. Without PATH: no
//                           more faults file.
//   clear-faults            every fault below off (motor errors too)
//   board B type T          the controller type (0 none, 1 PC-100, 8 PCI-100)
//   board B axes K          the number of axes, 0..8
//   board B module A TYPE   an axis's module type
//   input B CH 0|1|off      MCGetDigitalIO of that channel gives 0 or 1
//   version MAJOR MINOR     the library's version (3 5 at the start; the
//                           driver's is 2.1)
//   position B A STEPS      the axis stands at STEPS (its target too), as
//                           the motors stood when the program last ended
//   speed S                 every velocity times S (1; 0: moves are instant,
//                           velocity mode runs at the plain velocity)
//   record-size N           the records' size in bytes, 40..16384
// Faults:
//   open-fail B [off]       MCOpen of board B gives -1
//   error N [sticky]        the next MCGetError gives N (sticky: every one,
//                           until "error 0", which also drops a pending one)
//   filter-fail [off], set-filter-fail [off], motion-fail [off],
//   set-motion-fail [off]   MCGetFilterConfig, MCSetFilterConfig,
//                           MCGetMotionConfig, MCSetMotionConfig give 0
//   digital-fail CH [off]   MCConfigureDigitalIO of that channel gives 0
//   motor-error B A [off]   the status has 0x80 until the axis is disabled
//                           and enabled again (the motion goes on)
//   limit B A [off]         the status has a limit switch bit (0x20000)
//   never-arrive B A [off]  moves started from now on end 5 steps short of
//                           the target, trajectory complete all the same
//   following B A [off]     MCGetOptimalEx is 2 allowed following errors
//                           ahead of the position (2000 steps when the
//                           filter allows none)
//   stuck B A [off]         moves started from now on never end and do not
//                           get anywhere
// A one-off command in the faults file (error N without sticky, motor-error)
// acts when the file changes, not again when other commands change.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sim_engine.h"
#include "common/sim_support.h"
#include "sim_control.h"

using namespace velcarn_sim;

namespace {

constexpr const char* kLibrary = "libmcapi32.so";
constexpr int kBoards = 2;
constexpr int kAxes = 8;
constexpr int kChannels = 16;
constexpr int16_t kErrHandle = 13;
constexpr int16_t kErrRange = 15;
constexpr int16_t kErrArgument = 18;
constexpr int16_t kErrInappropriate = 19;
constexpr int16_t kTrue = -1, kFalse = 0;
constexpr int16_t kOpenMode = 2;
constexpr int kTypeNone = 0, kTypePc100 = 1, kTypePci100 = 8;
constexpr int16_t kModePosition = 2, kModeVelocity = 4;
constexpr int16_t kForward = 1, kReverse = 2;
constexpr int32_t kMotorOn = 0x2, kTrajectoryComplete = 0x8, kMotorError = 0x80;
constexpr std::size_t kMinRecord = 40, kMaxRecord = 16384;
constexpr double kDefaultVelocity = 10000;
constexpr double kShortBy = 5;
constexpr int32_t kLimitBit = 0x20000;
constexpr double kMaxWait = 60;

struct AxisFaults {
    bool limit = false, neverArrive = false, following = false, stuck = false;
};

struct BoardConfig {
    int type = kTypePc100;
    int axes = kAxes;
    std::array<int, kAxes + 1> module{};
    std::array<int, kChannels + 1> input{};  // -1: not forced
    bool openFail = false;
    std::array<AxisFaults, kAxes + 1> axis{};
    BoardConfig() {
        module.fill(4);
        input.fill(-1);
    }
};

struct Config {
    std::array<BoardConfig, kBoards> board{};
    int libMajor = 3, libMinor = 5;
    double speed = 1;
    std::size_t recordSize = 256;
    int16_t stickyError = 0;
    bool filterFail = false, setFilterFail = false, motionFail = false, setMotionFail = false;
    std::array<bool, kChannels + 1> digitalFail{};
};

enum class Motion { None, Move, Velocity };

struct Filter {
    double values[4] = {0, 0, 0, 0};
    double following = 1000;
};

struct MotionRecord {
    double values[3] = {0, 0, 0};  // acceleration, velocity, deceleration
    int32_t mode = 0;
};

struct Axis {
    bool enabled = false;
    bool motorError = false, motorErrorDisabled = false;
    int16_t mode = kModePosition;
    int16_t direction = kForward;
    Filter filter;
    MotionRecord motion;
    double position = 0;  // while moving: where the motion started
    double target = 0;
    Motion moving = Motion::None;
    Clock::time_point since{};
    double goal = 0;  // where a move ends
    double rate = 0;  // steps/s of the motion; 0: at once
    bool stuck = false;
};

struct Board {
    bool open = false;
    std::array<Axis, kAxes + 1> axis{};
    std::array<int16_t, kChannels + 1> channelMode{};  // 0: not configured
    std::array<bool, kChannels + 1> output{};
};

// The model's state; its settings are in the engine.
struct State {
    std::array<Board, kBoards> board{};
    int16_t lastError = 0;
    int16_t pendingError = 0;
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
    static Engine<Config> engine(kLibrary, "VELCARN_SIM_MCAPI", ApplySetting, ResetState,
                                 StateText);
    return engine;
}

const Config& Cfg() {
    return E().Settings();
}

// --- motion ---------------------------------------------------------------

double Velocity(const Axis& a) {
    const double v = std::fabs(a.motion.values[1]);
    return v > 0 && std::isfinite(v) ? v : kDefaultVelocity;
}

// Where the axis is at time now; done: a move that has got to its end.
double At(const Axis& a, Clock::time_point now, bool& done) {
    done = false;
    const double t = std::max(0.0, Seconds(a.since, now));
    switch (a.moving) {
        case Motion::None:
            return a.position;
        case Motion::Move: {
            if (a.stuck) return a.position;
            const double distance = a.goal - a.position;
            const double travelled = a.rate * t;
            if (a.rate <= 0 || travelled >= std::fabs(distance)) {
                done = true;
                return a.goal;
            }
            return a.position + std::copysign(travelled, distance);
        }
        case Motion::Velocity: {
            const double sign = a.direction == kReverse ? -1 : 1;
            return a.position + sign * a.rate * t;
        }
    }
    return a.position;
}

double At(const Axis& a) {
    bool done = false;
    return At(a, E().Now(), done);
}

bool Moving(const Axis& a) {
    bool done = false;
    At(a, E().Now(), done);
    return a.moving == Motion::Velocity || (a.moving == Motion::Move && !done);
}

// Ends the motion where the axis is now.
void Stop(Axis& a, bool keepTarget) {
    a.position = At(a);
    if (!keepTarget) a.target = a.position;
    a.moving = Motion::None;
}

void Changed() {
    E().Changed();
}

// Moves that have got to their end become still; a state file hears of it.
void Settle() {
    bool any = false;
    for (Board& b : S().board)
        for (Axis& a : b.axis) {
            bool done = false;
            At(a, E().Now(), done);
            if (a.moving == Motion::Move && done) {
                a.position = a.goal;
                a.moving = Motion::None;
                any = true;
            }
        }
    if (any) Changed();
}

std::string StateText() {
    State& l = S();
    std::string s;
    for (int b = 0; b < kBoards; ++b) {
        const BoardConfig& bc = Cfg().board[b];
        s += "board " + std::to_string(b) + " open " + std::to_string(l.board[b].open ? 1 : 0) +
             " type " + std::to_string(bc.type) + " axes " + std::to_string(bc.axes) + "\n";
    }
    for (int b = 0; b < kBoards; ++b)
        for (int x = 1; x <= kAxes; ++x) {
            const Axis& a = l.board[b].axis[x];
            int32_t status = 0;
            if (a.enabled) status |= kMotorOn;
            if (!Moving(a)) status |= kTrajectoryComplete;
            if (a.motorError) status |= kMotorError;
            if (Cfg().board[b].axis[x].limit) status |= kLimitBit;
            s += "axis " + std::to_string(b) + " " + std::to_string(x) + " position " + Num(At(a)) +
                 " target " + Num(a.target) + " enabled " + std::to_string(a.enabled ? 1 : 0) +
                 " moving " + std::to_string(Moving(a) ? 1 : 0) + " mode " +
                 std::to_string(a.mode) + " status " + std::to_string(status) + "\n";
        }
    for (int b = 0; b < kBoards; ++b)
        for (int c = 1; c <= kChannels; ++c)
            s += "output " + std::to_string(b) + " " + std::to_string(c) + " " +
                 std::to_string(l.board[b].output[c] ? 1 : 0) + "\n";
    for (int b = 0; b < kBoards; ++b)
        for (int x = 1; x <= kAxes; ++x) {
            const Axis& a = l.board[b].axis[x];
            s += "record " + std::to_string(b) + " " + std::to_string(x) + " filter";
            for (double v : a.filter.values) s += " " + Num(v);
            s += " following " + Num(a.filter.following) + " motion";
            for (double v : a.motion.values) s += " " + Num(v);
            s += " mode " + std::to_string(a.motion.mode) + "\n";
        }
    return s;
}

// --- commands -------------------------------------------------------------

// Board and axis words of a command.
bool BoardAxis(const std::vector<std::string>& w, std::size_t i, long& b, long& a) {
    return w.size() > i + 1 && ParseInt(w[i], 0, kBoards - 1, b) && ParseInt(w[i + 1], 1, kAxes, a);
}

// The commands that set up the model and its faults, into cfg. fire: carry
// out the one-off ones too.
Result ApplySetting(const Command& c, Config& cfg, bool fire) {
    State& l = S();
    const auto& w = c.words;
    const std::string& k = w[0];
    long b = 0, a = 0, n = 0, m = 0;
    double x = 0;
    bool on = true;
    if (k == "clear-faults" && w.size() == 1) {
        for (BoardConfig& bc : cfg.board) {
            bc.openFail = false;
            bc.axis.fill(AxisFaults{});
        }
        cfg.stickyError = 0;
        cfg.filterFail = cfg.setFilterFail = cfg.motionFail = cfg.setMotionFail = false;
        cfg.digitalFail.fill(false);
        if (fire) {
            l.pendingError = 0;
            for (Board& bd : l.board)
                for (Axis& ax : bd.axis) ax.motorError = ax.motorErrorDisabled = false;
        }
        return Result::Done;
    }
    if (k == "board") {
        if (w.size() < 4 || !ParseInt(w[1], 0, kBoards - 1, b)) return Result::Bad;
        BoardConfig& bc = cfg.board[b];
        if (w[2] == "type" && w.size() == 4 && ParseInt(w[3], 0, 255, n)) {
            bc.type = static_cast<int>(n);
        } else if (w[2] == "axes" && w.size() == 4 && ParseInt(w[3], 0, kAxes, n)) {
            bc.axes = static_cast<int>(n);
        } else if (w[2] == "module" && w.size() == 5 && ParseInt(w[3], 1, kAxes, a) &&
                   ParseInt(w[4], 0, 255, n)) {
            bc.module[a] = static_cast<int>(n);
        } else {
            return Result::Bad;
        }
        return Result::Done;
    }
    if (k == "input") {
        if (w.size() != 4 || !ParseInt(w[1], 0, kBoards - 1, b) || !ParseInt(w[2], 1, kChannels, n))
            return Result::Bad;
        if (w[3] == "off") {
            cfg.board[b].input[n] = -1;
        } else if (ParseInt(w[3], 0, 1, m)) {
            cfg.board[b].input[n] = static_cast<int>(m);
        } else {
            return Result::Bad;
        }
        return Result::Done;
    }
    if (k == "version") {
        if (w.size() != 3 || !ParseInt(w[1], 0, 255, n) || !ParseInt(w[2], 0, 255, m))
            return Result::Bad;
        cfg.libMajor = static_cast<int>(n);
        cfg.libMinor = static_cast<int>(m);
        return Result::Done;
    }
    if (k == "position") {
        if (w.size() != 4 || !ParseInt(w[1], 0, kBoards - 1, b) || !ParseInt(w[2], 1, kAxes, a) ||
            !ParseDouble(w[3], -1e12, 1e12, x))
            return Result::Bad;
        if (fire) {
            Axis& ax = l.board[b].axis[a];
            ax.moving = Motion::None;
            ax.position = ax.target = x;
            Changed();
        }
        return Result::Done;
    }
    if (k == "speed") {
        if (w.size() != 2 || !ParseDouble(w[1], 0, 1e9, x)) return Result::Bad;
        cfg.speed = x;
        return Result::Done;
    }
    if (k == "record-size") {
        if (w.size() != 2 ||
            !ParseInt(w[1], static_cast<long>(kMinRecord), static_cast<long>(kMaxRecord), n))
            return Result::Bad;
        cfg.recordSize = static_cast<std::size_t>(n);
        return Result::Done;
    }
    if (k == "open-fail") {
        if (w.size() < 2 || !ParseInt(w[1], 0, kBoards - 1, b) || !OnOff(w, 2, on))
            return Result::Bad;
        cfg.board[b].openFail = on;
        return Result::Done;
    }
    if (k == "error") {
        if (w.size() < 2 || w.size() > 3 || !ParseInt(w[1], 0, 32767, n)) return Result::Bad;
        if (w.size() == 3 && w[2] != "sticky") return Result::Bad;
        if (n == 0) {
            cfg.stickyError = 0;
            if (fire) l.pendingError = 0;
        } else if (w.size() == 3) {
            cfg.stickyError = static_cast<int16_t>(n);
        } else if (fire) {
            l.pendingError = static_cast<int16_t>(n);
        }
        return Result::Done;
    }
    bool* flag = k == "filter-fail"       ? &cfg.filterFail
                 : k == "set-filter-fail" ? &cfg.setFilterFail
                 : k == "motion-fail"     ? &cfg.motionFail
                 : k == "set-motion-fail" ? &cfg.setMotionFail
                                          : nullptr;
    if (flag) {
        if (!OnOff(w, 1, on)) return Result::Bad;
        *flag = on;
        return Result::Done;
    }
    if (k == "digital-fail") {
        if (w.size() < 2 || !ParseInt(w[1], 1, kChannels, n) || !OnOff(w, 2, on))
            return Result::Bad;
        cfg.digitalFail[n] = on;
        return Result::Done;
    }
    if (k == "motor-error") {
        if (!BoardAxis(w, 1, b, a) || !OnOff(w, 3, on)) return Result::Bad;
        if (fire) {
            Axis& ax = l.board[b].axis[a];
            ax.motorError = on;
            ax.motorErrorDisabled = false;
        }
        return Result::Done;
    }
    if (k == "limit" || k == "never-arrive" || k == "following" || k == "stuck") {
        if (!BoardAxis(w, 1, b, a) || !OnOff(w, 3, on)) return Result::Bad;
        AxisFaults& f = cfg.board[b].axis[a];
        (k == "limit"          ? f.limit
         : k == "never-arrive" ? f.neverArrive
         : k == "following"    ? f.following
                               : f.stuck) = on;
        return Result::Done;
    }
    return Result::Unknown;
}

// Before every call: the engine's part, then moves that have ended.
void Prepare() {
    E().Prepare();
    Settle();
}

// --- handles and axes -----------------------------------------------------

Board* BoardOf(int16_t handle) {
    State& l = S();
    if (handle < 1 || handle > kBoards || !l.board[handle - 1].open) {
        l.lastError = kErrHandle;
        return nullptr;
    }
    return &l.board[handle - 1];
}

int AxesOf(int16_t handle) {
    const BoardConfig& bc = Cfg().board[handle - 1];
    return bc.type == kTypeNone ? 0 : bc.axes;
}

Axis* AxisOf(int16_t handle, int16_t axis) {
    Board* b = BoardOf(handle);
    if (!b) return nullptr;
    if (axis < 1 || axis > AxesOf(handle)) {
        S().lastError = kErrRange;
        return nullptr;
    }
    return &b->axis[axis];
}

const AxisFaults& FaultsOf(int16_t handle, int16_t axis) {
    return Cfg().board[handle - 1].axis[axis];
}

bool ChannelOk(int16_t channel) {
    if (channel >= 1 && channel <= kChannels) return true;
    S().lastError = kErrRange;
    return false;
}

bool Finite(double v) {
    if (std::isfinite(v)) return true;
    S().lastError = kErrArgument;
    return false;
}

template <typename T>
bool OutOk(T* out) {
    if (out) return true;
    S().lastError = kErrArgument;
    return false;
}

// A switch is -1 (on) or 0 (off); anything else is refused.
bool Switch(int16_t value, bool& on) {
    if (value != kTrue && value != kFalse) {
        S().lastError = kErrArgument;
        return false;
    }
    on = value == kTrue;
    return true;
}

// The digital channel modes each controller type has.
bool BoardHasMode(int type, int16_t mode) {
    if (type == kTypePc100) return mode == 2 || mode == 6 || mode == 8 || mode == 9 || mode == 10;
    if (type == kTypePci100) return mode == 4 || mode == 8;
    return false;
}

// A record of the configured size: the fields at their offsets, the rest
// 0xA5, so that a reader of other bytes finds no zeros there.
class Record {
  public:
    Record() : bytes_(Cfg().recordSize, 0xA5) {}
    template <typename T>
    void Put(std::size_t offset, T value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }
    template <typename T>
    static T Take(const void* record, std::size_t offset) {
        T value;
        std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
        return value;
    }
    void CopyTo(void* out) const { std::memcpy(out, bytes_.data(), bytes_.size()); }
    // What a set reads: the whole record (a short buffer shows under the
    // sanitizers), though only the known fields are kept.
    static void Touch(const void* record) {
        const auto* p = static_cast<const volatile unsigned char*>(record);
        unsigned char sum = 0;
        for (std::size_t i = 0; i < Cfg().recordSize; ++i)
            sum = static_cast<unsigned char>(sum + p[i]);
        (void)sum;
    }

  private:
    std::vector<unsigned char> bytes_;
};

// Runs f under the library's lock, after Prepare.
template <typename F>
auto Call(F f) {
    std::lock_guard<std::mutex> lock(E().Mutex());
    Prepare();
    return f();
}

void Put(double* out, double v) {
    if (out) *out = v;
}

}  // namespace

extern "C" {

VELCARN_SIM_EXPORT int MCSim_Control(const char* command) {
    return Call([&] { return E().Control(command, "MCSim_Control"); });
}

VELCARN_SIM_EXPORT int16_t MCOpen(int16_t board, int16_t mode, const char* name) {
    return Call([&]() -> int16_t {
        State& l = S();
        if (board < 0 || board >= kBoards || Cfg().board[board].openFail) return -1;
        if (mode != kOpenMode || name == nullptr || *name != '\0') return -1;
        if (!l.board[board].open) {
            l.board[board].open = true;
            Changed();
        }
        return static_cast<int16_t>(board + 1);
    });
}

VELCARN_SIM_EXPORT void MCClose(int16_t handle) {
    Call([&] {
        Board* b = BoardOf(handle);
        if (!b) return;
        b->open = false;
        b->channelMode.fill(0);
        Changed();
    });
}

VELCARN_SIM_EXPORT int32_t MCGetVersion(int16_t handle) {
    return Call([&]() -> int32_t {
        if (handle != 0 && !BoardOf(handle)) return 0;
        const Config& c = Cfg();
        return c.libMajor | c.libMinor << 8 | 2 << 16 | 1 << 24;
    });
}

VELCARN_SIM_EXPORT void MCGetConfiguration(int16_t handle, void* configuration) {
    Call([&] {
        if (!OutOk(configuration)) return;
        Record r;
        for (std::size_t offset = 0; offset < 8 + 4 * kAxes; offset += 4) r.Put<int32_t>(offset, 0);
        if (BoardOf(handle)) {
            const BoardConfig& bc = Cfg().board[handle - 1];
            r.Put<int32_t>(0, bc.type);
            r.Put<int32_t>(4, AxesOf(handle));
            for (int a = 1; a <= AxesOf(handle); ++a) r.Put<int32_t>(8 + 4 * (a - 1), bc.module[a]);
        }
        r.CopyTo(configuration);
    });
}

VELCARN_SIM_EXPORT int16_t MCGetError(int16_t handle) {
    return Call([&]() -> int16_t {
        State& l = S();
        if (!BoardOf(handle)) {
            l.lastError = 0;
            return kErrHandle;
        }
        if (Cfg().stickyError != 0) return Cfg().stickyError;
        int16_t e = l.pendingError;
        if (e != 0) {
            l.pendingError = 0;
        } else {
            e = l.lastError;
        }
        l.lastError = 0;
        return e;
    });
}

VELCARN_SIM_EXPORT int32_t MCGetStatus(int16_t handle, int16_t axis) {
    return Call([&]() -> int32_t {
        const Axis* a = AxisOf(handle, axis);
        if (!a) return 0;
        int32_t s = 0;
        if (a->enabled) s |= kMotorOn;
        if (!Moving(*a)) s |= kTrajectoryComplete;
        if (a->motorError) s |= kMotorError;
        if (FaultsOf(handle, axis).limit) s |= kLimitBit;
        return s;
    });
}

VELCARN_SIM_EXPORT void MCEnableAxis(int16_t handle, int16_t axis, int16_t state) {
    Call([&] {
        Axis* a = AxisOf(handle, axis);
        bool on = false;
        if (!a || !Switch(state, on)) return;
        if (on && !a->enabled) {
            a->enabled = true;
            if (a->motorErrorDisabled) a->motorError = a->motorErrorDisabled = false;
            Changed();
        } else if (!on && a->enabled) {
            Stop(*a, false);
            a->enabled = false;
            if (a->motorError) a->motorErrorDisabled = true;
            Changed();
        }
    });
}

VELCARN_SIM_EXPORT int16_t MCGetFilterConfig(int16_t handle, int16_t axis, void* filter) {
    return Call([&]() -> int16_t {
        if (!OutOk(filter)) return 0;
        Record r;
        const Axis* a = AxisOf(handle, axis);
        const bool ok = a && !Cfg().filterFail;
        const Filter f = ok ? a->filter : Filter{{0, 0, 0, 0}, 0};
        for (int n = 0; n < 4; ++n) r.Put<double>(8 * n, f.values[n]);
        r.Put<double>(32, f.following);
        r.CopyTo(filter);
        return ok ? 1 : 0;
    });
}

VELCARN_SIM_EXPORT int16_t MCSetFilterConfig(int16_t handle, int16_t axis, const void* filter) {
    return Call([&]() -> int16_t {
        if (!OutOk(filter)) return 0;
        Record::Touch(filter);
        Axis* a = AxisOf(handle, axis);
        if (!a || Cfg().setFilterFail) return 0;
        Filter f;
        for (int n = 0; n < 4; ++n) f.values[n] = Record::Take<double>(filter, 8 * n);
        f.following = Record::Take<double>(filter, 32);
        for (double v : f.values)
            if (!Finite(v)) return 0;
        if (!Finite(f.following)) return 0;
        a->filter = f;
        return 1;
    });
}

VELCARN_SIM_EXPORT int16_t MCGetMotionConfig(int16_t handle, int16_t axis, void* motion) {
    return Call([&]() -> int16_t {
        if (!OutOk(motion)) return 0;
        Record r;
        const Axis* a = AxisOf(handle, axis);
        const bool ok = a && !Cfg().motionFail;
        const MotionRecord m = ok ? a->motion : MotionRecord{};
        for (int n = 0; n < 3; ++n) r.Put<double>(8 * n, m.values[n]);
        r.Put<int32_t>(24, m.mode);
        r.CopyTo(motion);
        return ok ? 1 : 0;
    });
}

VELCARN_SIM_EXPORT int16_t MCSetMotionConfig(int16_t handle, int16_t axis, const void* motion) {
    return Call([&]() -> int16_t {
        if (!OutOk(motion)) return 0;
        Record::Touch(motion);
        Axis* a = AxisOf(handle, axis);
        if (!a || Cfg().setMotionFail) return 0;
        MotionRecord m;
        for (int n = 0; n < 3; ++n) {
            m.values[n] = Record::Take<double>(motion, 8 * n);
            if (!Finite(m.values[n])) return 0;
        }
        m.mode = Record::Take<int32_t>(motion, 24);
        a->motion = m;
        return 1;
    });
}

VELCARN_SIM_EXPORT int16_t MCConfigureDigitalIO(int16_t handle, int16_t channel, int16_t mode) {
    return Call([&]() -> int16_t {
        Board* b = BoardOf(handle);
        if (!b || !ChannelOk(channel) || Cfg().digitalFail[channel]) return 0;
        if (!BoardHasMode(Cfg().board[handle - 1].type, mode)) {
            S().lastError = kErrArgument;
            return 0;
        }
        b->channelMode[channel] = mode;
        return 1;
    });
}

VELCARN_SIM_EXPORT void MCEnableDigitalIO(int16_t handle, int16_t channel, int16_t state) {
    Call([&] {
        Board* b = BoardOf(handle);
        bool on = false;
        if (!b || !ChannelOk(channel) || !Switch(state, on)) return;
        if (b->channelMode[channel] == 0) {
            S().lastError = kErrInappropriate;
            return;
        }
        if (b->output[channel] != on) {
            b->output[channel] = on;
            Changed();
        }
    });
}

VELCARN_SIM_EXPORT int16_t MCGetDigitalIO(int16_t handle, int16_t channel) {
    return Call([&]() -> int16_t {
        Board* b = BoardOf(handle);
        if (!b || !ChannelOk(channel)) return 0;
        const int forced = Cfg().board[handle - 1].input[channel];
        if (forced >= 0) return static_cast<int16_t>(forced);
        return b->output[channel] ? 1 : 0;
    });
}

VELCARN_SIM_EXPORT void MCGetPositionEx(int16_t handle, int16_t axis, double* steps) {
    Call([&] {
        Put(steps, 0);
        if (!OutOk(steps)) return;
        if (const Axis* a = AxisOf(handle, axis)) *steps = At(*a);
    });
}

VELCARN_SIM_EXPORT void MCGetTargetEx(int16_t handle, int16_t axis, double* steps) {
    Call([&] {
        Put(steps, 0);
        if (!OutOk(steps)) return;
        const Axis* a = AxisOf(handle, axis);
        if (!a) return;
        *steps = a->moving == Motion::Velocity ? At(*a) : a->target;
    });
}

VELCARN_SIM_EXPORT void MCGetOptimalEx(int16_t handle, int16_t axis, double* steps) {
    Call([&] {
        Put(steps, 0);
        if (!OutOk(steps)) return;
        const Axis* a = AxisOf(handle, axis);
        if (!a) return;
        const double at = At(*a);
        *steps = at;
        if (FaultsOf(handle, axis).following) {
            const double allowed = std::fabs(a->filter.following);
            const double ahead = allowed > 0 && std::isfinite(allowed) ? 2 * allowed : 2000;
            const double way = a->moving == Motion::Velocity ? (a->direction == kReverse ? -1 : 1)
                                                             : (a->target < at ? -1 : 1);
            *steps = at + way * ahead;
        }
    });
}

VELCARN_SIM_EXPORT void MCSetPosition(int16_t handle, int16_t axis, double steps) {
    Call([&] {
        Axis* a = AxisOf(handle, axis);
        if (!a || !Finite(steps)) return;
        a->moving = Motion::None;
        a->position = a->target = steps;
        Changed();
    });
}

VELCARN_SIM_EXPORT void MCMoveRelative(int16_t handle, int16_t axis, double steps) {
    Call([&] {
        Axis* a = AxisOf(handle, axis);
        if (!a || !Finite(steps)) return;
        if (!a->enabled || a->mode == kModeVelocity) return;
        const AxisFaults& f = FaultsOf(handle, axis);
        Stop(*a, true);
        a->target += steps;
        a->goal = a->target;
        if (f.neverArrive) {
            const double distance = a->target - a->position;
            a->goal = std::fabs(distance) > kShortBy ? a->target - std::copysign(kShortBy, distance)
                                                     : a->position;
        }
        a->stuck = f.stuck;
        a->rate = Velocity(*a) * Cfg().speed;
        a->since = E().Now();
        a->moving = Motion::Move;
        Changed();
        Settle();
    });
}

VELCARN_SIM_EXPORT void MCGetOperatingMode(int16_t handle, int16_t axis, int16_t* mode) {
    Call([&] {
        if (mode) *mode = 0;
        if (!OutOk(mode)) return;
        if (const Axis* a = AxisOf(handle, axis)) *mode = a->mode;
    });
}

VELCARN_SIM_EXPORT void MCSetOperatingMode(int16_t handle, int16_t axis, int16_t slaveAxis,
                                           int16_t mode) {
    Call([&] {
        Axis* a = AxisOf(handle, axis);
        if (!a) return;
        if (slaveAxis != 0 || (mode != kModePosition && mode != kModeVelocity)) {
            S().lastError = kErrArgument;
            return;
        }
        if (a->mode == mode) return;
        a->mode = mode;
        if (a->moving != Motion::None) {
            Stop(*a, false);
            Changed();
        }
    });
}

VELCARN_SIM_EXPORT void MCGetVelocityEx(int16_t handle, int16_t axis, double* velocity) {
    Call([&] {
        Put(velocity, 0);
        if (!OutOk(velocity)) return;
        if (const Axis* a = AxisOf(handle, axis)) *velocity = Velocity(*a);
    });
}

VELCARN_SIM_EXPORT void MCSetVelocity(int16_t handle, int16_t axis, double velocity) {
    Call([&] {
        Axis* a = AxisOf(handle, axis);
        if (!a || !Finite(velocity)) return;
        if (velocity < 0) {
            S().lastError = kErrArgument;
            return;
        }
        a->motion.values[1] = velocity;
    });
}

VELCARN_SIM_EXPORT void MCDirection(int16_t handle, int16_t axis, int16_t direction) {
    Call([&] {
        State& l = S();
        Axis* a = AxisOf(handle, axis);
        if (!a) return;
        if (direction != kForward && direction != kReverse) {
            l.lastError = kErrArgument;
            return;
        }
        if (a->moving == Motion::Velocity && a->direction != direction) {
            a->position = At(*a);  // on from here the other way
            a->since = E().Now();
        }
        a->direction = direction;
    });
}

VELCARN_SIM_EXPORT void MCGo(int16_t handle, int16_t axis) {
    Call([&] {
        Axis* a = AxisOf(handle, axis);
        if (!a || !a->enabled || a->mode != kModeVelocity || a->moving == Motion::Velocity) return;
        Stop(*a, false);
        const double speed = Cfg().speed > 0 ? Cfg().speed : 1;
        a->rate = FaultsOf(handle, axis).stuck ? 0 : Velocity(*a) * speed;
        a->since = E().Now();
        a->moving = Motion::Velocity;
        Changed();
    });
}

VELCARN_SIM_EXPORT void MCWait(int16_t handle, double seconds) {
    const bool ok = Call([&] {
        if (!BoardOf(handle)) return false;
        if (!Finite(seconds)) return false;
        if (seconds < 0) {
            S().lastError = kErrArgument;
            return false;
        }
        return true;
    });
    if (!ok || !(seconds > 0)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, kMaxWait)));
}

}  // extern "C"
