/*
 * Implements the instrument model. Motors are not stepped by a timer: each keeps where it left,
 * where it was sent and when, and At works out its position from the configured speed whenever it
 * is read. The currents are the nominal beam with multiplicative normal noise. Every setter, and
 * the constructor, ends in Changed, which rewrites the whole state file from StateText, so the
 * file always shows the latest change.
 */
#include "model.h"

#include "common/state_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sesame_sim {

namespace {

struct Range {
    double start, min, max;
};

// Where each motor is at power-up and how far it may go, by motor number.
constexpr std::array<Range, Instrument::kStageZ + 1> kMotors{{
    {0, 0, 0},
    {30000, 17000, 87000},
    {40000, 17000, 87000},
    {50000, 17000, 87000},
    {60000, 17000, 87000},
    {70000, 17000, 87000},
    {0, -40000, 40000},    // X
    {0, -30000, 30000},    // Y
    {10000, 9000, 11000},  // Z
}};

const char* const kCrystals[] = {"LIF", "TAP", "PET", "LIFH", "LDE1"};

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::string PositionText(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

Instrument::Instrument(const Settings& settings)
    : settings_(settings), random_(std::random_device{}()), cupIn_(settings.cupIn) {
    for (int m = 1; m <= kStageZ; ++m) {
        // Index 0 is not a motor and is skipped. With from equal to to, At returns the start
        // position at once.
        motor_[m].from = motor_[m].to = kMotors[m].start;
        motor_[m].min = kMotors[m].min;
        motor_[m].max = kMotors[m].max;
    }
    for (int i = 1; i <= kMaxSpectrometers; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        // A spectrometer that --crystals leaves out gets the default crystal at the same place in
        // kCrystals.
        spectro_[i].crystal = k < settings_.crystals.size() ? settings_.crystals[k] : kCrystals[k];
    }
    Changed();
}

// For example, at speed 10000 going from 30000 to 45000: 0.5 s after the start this gives 35000;
// at 1.5 s travelled is 15000, so it returns exactly m.to, which Status relies on.
double Instrument::At(const Motor& m, Clock::time_point now) const {
    if (settings_.speed <= 0 || m.from == m.to) return m.to;
    const double travelled = settings_.speed * std::chrono::duration<double>(now - m.start).count();
    if (travelled >= std::fabs(m.to - m.from)) return m.to;
    return m.from + std::copysign(travelled, m.to - m.from);
}

double Instrument::Position(int motor) const {
    return At(motor_.at(motor), Clock::now());
}

void Instrument::Move(int motor, double to) {
    Motor& m = motor_.at(motor);
    // isfinite rejects NaN, which would pass both range comparisons. A rejected target leaves
    // from, to and start untouched, so the motor keeps its course.
    if (!std::isfinite(to) || to < m.min || to > m.max) {
        m.fault = kLimitError;
    } else {
        const auto now = Clock::now();
        // Starting from the in-between position lets a motor redirected mid-travel carry on from
        // where it is, without a jump.
        m.from = At(m, now);
        m.to = to;
        m.start = now;
        m.fault = 0;
    }
    Changed();
}

int Instrument::Status(int motor) const {
    const Motor& m = motor_.at(motor);
    if (m.fault != 0) return m.fault;
    // Exact equality is enough because At returns m.to itself once the travel is covered.
    return At(m, Clock::now()) == m.to ? 0 : 1;
}

void Instrument::SetCup(bool in) {
    cupIn_ = in;
    Changed();
}

double Instrument::Noisy(double nanoamperes) {
    // The noise is relative: at 30 nA with 0.005, the standard deviation is 0.15 nA.
    if (settings_.noise > 0)
        nanoamperes *= 1 + std::normal_distribution<double>(0, settings_.noise)(random_);
    return nanoamperes;
}

double Instrument::CupCurrent() {
    return cupIn_ ? Noisy(settings_.nanoamperes) : 0;
}

double Instrument::AbsorbedCurrent() {
    return cupIn_ ? 0 : Noisy(settings_.nanoamperes * kAbsorbedFraction);
}

void Instrument::SetAutoBaseline(bool on) {
    autoBaseline_ = on;
    Changed();
}

void Instrument::Select(int unit) {
    selected_ = unit;
    Changed();
}

void Instrument::SetBlank(double value) {
    blank_ = value;
    Changed();
}

void Instrument::SetPha(int unit, Pha which, double value) {
    spectro_.at(unit).pha.at(static_cast<std::size_t>(which)) = value;
    Changed();
}

void Instrument::SetIdle(int unit, double value) {
    spectro_.at(unit).idle = value;
    Changed();
}

void Instrument::SetDeadTime(int unit, double value) {
    spectro_.at(unit).deadTime = value;
    Changed();
}

// cup 1|0, current NA, autobl Y|N, defsp I, blank V, then for each
// spectrometer I: spectro I POSITION (where it was sent), status I CODE,
// crystal I NAME, pha I BASELINE WINDOW GAIN BIAS, spidle I V, dedtim I V;
// then stage X Y Z (where it was sent) and status 6|7|8 CODE.
std::string Instrument::StateText() const {
    std::string s = "cup " + std::to_string(cupIn_ ? 1 : 0) + "\n";
    s += "current " + Num(settings_.nanoamperes) + "\n";
    s += std::string("autobl ") + (autoBaseline_ ? "Y" : "N") + "\n";
    s += "defsp " + std::to_string(selected_) + "\n";
    s += "blank " + Num(blank_) + "\n";
    // Only the configured spectrometers are written, although all five are set up.
    for (int i = 1; i <= Spectrometers(); ++i) {
        const std::string unit = std::to_string(i);
        const Spectrometer& sp = spectro_[i];
        // Targets are written, not the in-between positions during a move.
        s += "spectro " + unit + " " + PositionText(motor_[i].to) + "\n";
        s += "status " + unit + " " + std::to_string(motor_[i].fault) + "\n";
        s += "crystal " + unit + " " + sp.crystal + "\n";
        s += "pha " + unit;
        // In the array's order: baseline, window, gain, bias.
        for (double v : sp.pha) s += " " + Num(v);
        s += "\nspidle " + unit + " " + Num(sp.idle) + "\n";
        s += "dedtim " + unit + " " + Num(sp.deadTime) + "\n";
    }
    s += "stage";
    for (int m = kStageX; m <= kStageZ; ++m) s += " " + PositionText(motor_[m].to);
    s += "\n";
    for (int m = kStageX; m <= kStageZ; ++m)
        s += "status " + std::to_string(m) + " " + std::to_string(motor_[m].fault) + "\n";
    return s;
}

void Instrument::Changed() {
    sim_common::WriteStateFile(settings_.stateFile, StateText(), "velcarn_sesame_sim");
}

}  // namespace sesame_sim
