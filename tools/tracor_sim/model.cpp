/*
 * Keeps the simulated instrument's state and answers reads, writes and moves on it, addressed by
 * object and variable number. Reals that are only stored, such as the condition and the analyser
 * settings, stay as raw bit patterns. Currents, the cup state and crystal codes are built as
 * floats on each read. Each motor moves linearly from `from` to `to` between `start` and `done`:
 * Move starts a move, At samples the position, and Settle, called by the serving loop, marks
 * finished moves as ended. The constructor, Write, SetRemote, Move and Settle each end a change by
 * calling Changed, which rewrites the state file from StateText.
 */
#include "model.h"

#include "common/state_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "packet.h"

namespace tracor_sim {

namespace {

// Object 255 holds the remote state as variable 10 and the condition number as variable 3.
constexpr int kRemoteObject = 255, kRemoteState = 10, kCondition = 3;
constexpr int kSpectroObject = 15;  // spectrometer i is object 15 + i
// Variable 1 is the position of any motor's object. Variables 7..10 map to indices 0..3 of an
// analyser's row in pha_, and 11 is the crystal code.
constexpr int kPosition = 1, kPhaFirst = 7, kPhaLast = 10, kCrystal = 11;
constexpr int kAbsorbed = 1, kCupCurrent = 2, kCup = 3;  // of object 0

// Software limits and the position at power-up of X, Y, Z and the
// spectrometers 1..5.
struct Axis {
    float low, high, start;
};
// The rows follow the motors_ indices: 0..2 are X, Y and Z, and 3..7 are spectrometers 1..5.
// MotorOf's mapping therefore picks the right row.
constexpr Axis kAxes[Instrument::kMotors] = {
    {-40000, 40000, 0},    {-30000, 30000, 0},    {9000, 11000, 10000},  {17000, 87000, 30000},
    {17000, 87000, 40000}, {17000, 87000, 50000}, {17000, 87000, 60000}, {17000, 87000, 70000},
};

// With nine significant digits, any float prints in a form that reads back to the same value.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

}  // namespace

// Linear interpolation: for a move from 30000 to 40000 over 0.5 s, 0.25 s in gives part 0.5 and
// position 35000. After `done`, or when not moving, it returns `to` exactly. `whole` is never 0
// here, because Move sets `moving` only for moves longer than zero seconds.
float Instrument::Motor::At(Clock::time_point now) const {
    if (!moving || now >= done) return to;
    const double whole = std::chrono::duration<double>(done - start).count();
    const double part = std::chrono::duration<double>(now - start).count() / whole;
    return static_cast<float>(from + (to - from) * part);
}

// The noise generator is seeded from random_device, so each run draws different currents.
// crystals_ is indexed from 1, and index 0 is unused.
Instrument::Instrument(const Settings& settings)
    : settings_(settings), random_(std::random_device{}()), crystals_(settings.crystals) {
    for (int m = 0; m < kMotors; ++m) {
        motors_[m].low = kAxes[m].low;
        motors_[m].high = kAxes[m].high;
        motors_[m].from = motors_[m].to = kAxes[m].start;
    }
    for (auto& pha : pha_) pha = {BitsOf(1.0f), BitsOf(9.0f), BitsOf(1700.0f), BitsOf(2.0f)};
    Changed();
}

// Objects 1..3 map to motors 0..2, and objects 16..20 to motors 3..7: for example, object 17
// (spectrometer 2) gives 3 + 17 - 15 - 1 = 4. Any other object gives -1, so Read falls through to
// failed.
int Instrument::MotorOf(int object) {
    if (object >= 1 && object <= 3) return object - 1;
    if (object > kSpectroObject && object <= kSpectroObject + kSpectrometers)
        return 3 + object - kSpectroObject - 1;
    return -1;
}

// The nominal current is scaled by 1 + N(0, noise): with 30 nA and noise 0.005, the standard
// deviation is 0.15 nA. The result is clamped at 0 so a large negative draw never reads as a
// negative current. A noise of 0 skips the draw.
double Instrument::Beam() {
    double na = settings_.nanoamperes;
    if (settings_.noise > 0)
        na *= 1 + std::normal_distribution<double>(0, settings_.noise)(random_);
    return std::max(0.0, na);
}

// Checks run in order and the first match answers. Currents go from nA to pA by multiplying by
// 1000: with the cup out and 30 nA, the absorbed current reads 30 * 0.35 * 1000 = 10500. The
// condition and analyser values return their stored bit patterns unchanged.
std::pair<Status, std::uint32_t> Instrument::Read(int object, int variable, Clock::time_point now) {
    const auto real = [](double v) { return std::pair{kOk, BitsOf(static_cast<float>(v))}; };
    const int spectrometer = object - kSpectroObject;
    if (object == 0 && variable == kAbsorbed)
        return real(cupIn_ ? 0.0 : Beam() * kAbsorbedFraction * 1000);
    if (object == 0 && variable == kCupCurrent) return real(cupIn_ ? Beam() * 1000 : 0.0);
    // Reads back in the same sense that Write takes: 0 means in, 1 means out.
    if (object == 0 && variable == kCup) return real(cupIn_ ? 0 : 1);
    if (object == kRemoteObject && variable == kRemoteState) return real(remote_ ? 1 : 0);
    if (object == kRemoteObject && variable == kCondition) return {kOk, condition_};
    if (variable == kPosition && MotorOf(object) >= 0)
        return {kOk, BitsOf(motors_[MotorOf(object)].At(now))};
    if (spectrometer >= 1 && spectrometer <= kSpectrometers && variable >= kPhaFirst &&
        variable <= kPhaLast)
        return {kOk, pha_[spectrometer][variable - kPhaFirst]};
    if (spectrometer >= 1 && spectrometer <= kSpectrometers && variable == kCrystal)
        return real(crystals_[spectrometer]);
    return {kFailed, 0};
}

// Only the cup, the condition and the analyser settings can be written; every other variable
// returns 255 and leaves the state file alone. Changed runs only after a successful write.
Status Instrument::Write(int object, int variable, std::uint32_t bits) {
    const int spectrometer = object - kSpectroObject;
    if (object == 0 && variable == kCup) {
        const float v = FloatOf(bits);
        // The test is on the float value, so -0.0 counts as 0 and inserts the cup, while NaN fails
        // both comparisons and is refused.
        if (v != 0 && v != 1) return kFailed;  // 0 puts it in, 1 takes it out
        cupIn_ = v == 0;
    } else if (object == kRemoteObject && variable == kCondition) {
        // Stored as raw bits, so whatever pattern was written reads back unchanged.
        condition_ = bits;
    } else if (spectrometer >= 1 && spectrometer <= kSpectrometers && variable >= kPhaFirst &&
               variable <= kPhaLast) {
        pha_[spectrometer][variable - kPhaFirst] = bits;
    } else {
        return kFailed;  // no such variable, or one that is only read
    }
    Changed();
    return kOk;
}

void Instrument::SetRemote(bool remote) {
    remote_ = remote;
    Changed();
}

// Refuses a non-finite target, a motor still moving before its `done`, and a target outside [low,
// high]. The limits themselves are allowed. On refusal `done` is left as it was. The move time is
// distance / speed: 30000 to 40000 at 20000 per second takes 0.5 s.
Status Instrument::Move(int motor, float target, Clock::time_point now, Clock::time_point& done) {
    Motor& m = motors_.at(motor);
    if (!std::isfinite(target)) return kFailed;
    if (m.moving && now < m.done) return kBusy;
    if (target < m.low) return kBelowLimit;
    if (target > m.high) return kAboveLimit;
    m.from = m.At(now);
    m.to = target;
    m.start = now;
    const double seconds =
        settings_.speed > 0 ? std::fabs(double{m.to} - m.from) / settings_.speed : 0;
    m.done =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // With speed 0 or no distance, `done` equals `now` and the motor is not marked moving. Settle
    // then has nothing to wait for, and the reply goes out at once.
    m.moving = seconds > 0;
    done = m.done;
    Changed();
    return kOk;
}

Clock::time_point Instrument::Settle(Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    bool ended = false;
    // Setting `from` to `to` on arrival keeps the resting position at the target for later moves
    // and reads.
    for (Motor& m : motors_) {
        if (!m.moving) continue;
        if (now >= m.done) {
            m.moving = false;
            m.from = m.to;
            ended = true;
        } else {
            next = std::min(next, m.done);
        }
    }
    // The state file is written once even if several moves end together.
    if (ended) Changed();
    return next;
}

// cup 1|0 (1: in), remote 1|0, condition N, current NA (nominal), noise F,
// speed UNITS_PER_S, stage X Y Z and spectro I POSITION (where they are),
// stage-target X Y Z and spectro-target I POSITION (where they are going),
// crystal I CODE, pha I BASELINE WINDOW BIAS DEADTIME.
std::string Instrument::StateText() const {
    // A single `now` for every motor keeps the written positions one consistent snapshot.
    const auto now = Clock::now();
    std::string s = "cup " + std::to_string(cupIn_ ? 1 : 0) + "\n";
    s += "remote " + std::to_string(remote_ ? 1 : 0) + "\n";
    s += "condition " + Num(FloatOf(condition_)) + "\n";
    s += "current " + Num(settings_.nanoamperes) + "\n";
    s += "noise " + Num(settings_.noise) + "\n";
    s += "speed " + Num(settings_.speed) + "\n";
    s += "stage";
    for (int k = 0; k < 3; ++k) s += " " + Num(motors_[k].At(now));
    s += "\nstage-target";
    for (int k = 0; k < 3; ++k) s += " " + Num(motors_[k].to);
    s += "\n";
    for (int i = 1; i <= kSpectrometers; ++i) {
        const Motor& m = motors_[3 + i - 1];
        const std::string unit = std::to_string(i);
        s += "spectro " + unit + " " + Num(m.At(now)) + "\n";
        s += "spectro-target " + unit + " " + Num(m.to) + "\n";
        s += "crystal " + unit + " " + std::to_string(crystals_[i]) + "\n";
        s += "pha " + unit;
        for (std::uint32_t v : pha_[i]) s += " " + Num(FloatOf(v));
        s += "\n";
    }
    return s;
}

void Instrument::Changed() {
    sim_common::WriteStateFile(settings_.stateFile, StateText(), "velcarn_tracor_sim");
}

}  // namespace tracor_sim
