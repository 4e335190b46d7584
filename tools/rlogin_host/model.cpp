/*
 * Simulates the instrument that the host's shell drives. Every public method takes lock_, reads or
 * changes the fields, and each change ends in Changed(), which rewrites the state file from
 * StateText(). Axis stores a move as its start point, target, speed and start time, so a position
 * is worked out whenever it is read rather than stepped by a timer. Num formats every number in
 * the state text.
 */
#include "model.h"

#include "common/state_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rlogin_host {

namespace {

// The column's conditions at power-up.
const std::pair<const char*, const char*> kColumn[] = {
    {"ACC", "15.0"}, {"ACCS", "1"}, {"FS", "0"},   {"EM", "100"}, {"CC", "50"}, {"CF", "0"},
    {"OC", "50"},    {"OF", "0"},   {"OLP", "0"},  {"MG", "400"}, {"SM", "0"},  {"SP", "0"},
    {"SW", "0"},     {"SS", "0"},   {"PS", "0"},   {"SGSP", "1"}, {"SB", "0"},  {"SC", "0"},
    {"SD", "0"},     {"SHFT", "0"}, {"ST", "0"},   {"IMS", "0"},  {"IS", "0"},  {"COL", "1"},
    {"PB", "ON"},    {"PD", "1"},   {"GS", "0"},   {"GT", "0"},   {"GB", "0"},  {"LAMP", "1"},
    {"OPTV", "1"},   {"OM", "1"},   {"OML", "50"},
};

}  // namespace

// %.6g keeps six significant digits and drops trailing zeros, so 15.0 gives "15", 2.5e-08 gives
// "2.5e-08" and 0.1234567 gives "0.123457".
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Position from elapsed time: moving from 0 to 100 at speed 20, after 2 s travelled is 40 and the
// result is 40; from 5 s on it is exactly 100. A speed of zero or less gives the target at once.
double Instrument::Axis::At(Clock::time_point now) const {
    if (speed <= 0 || from == to) return to;
    const double travelled = speed * std::chrono::duration<double>(now - start).count();
    if (travelled >= std::fabs(to - from)) return to;
    return from + std::copysign(travelled, to - from);
}

// The current position is taken before to, speed and start change, so a redirected move starts
// from where the axis is now and not from its old starting point.
void Instrument::Axis::Go(double target, double newSpeed, Clock::time_point now) {
    from = At(now);
    to = target;
    speed = newSpeed;
    start = now;
}

Instrument::Instrument(const Settings& settings)
    : settings_(settings), random_(std::random_device{}()) {
    // Index 0 is unused because units count from 1.
    const double spectro[] = {0, 120, 130, 140, 150, 160};
    for (int i = 1; i <= kSpectrometers; ++i) {
        spectro_[i].from = spectro_[i].to = spectro[i];
        pha_[i] = {10, 90, 0, 32, 1700};
    }
    for (const auto& [key, value] : kColumn) column_[key] = value;
    // Changed() expects the lock to be held, so it is taken here just for the first write.
    std::lock_guard hold(lock_);
    Changed();
}

bool Instrument::Cup() {
    std::lock_guard hold(lock_);
    return cup_;
}

void Instrument::SetCup(bool in) {
    std::lock_guard hold(lock_);
    cup_ = in;
    Changed();
}

double Instrument::ReadCurrent() {
    std::lock_guard hold(lock_);
    // With a nominal 2.5e-08 A and the cup out, the reading before noise is 8.75e-09 A.
    double amperes = cup_ ? nominal_ : nominal_ * kAbsorbedFraction;
    if (settings_.noise > 0)
        amperes *= 1 + std::normal_distribution<double>(0, settings_.noise)(random_);
    return amperes;
}

double Instrument::Nominal() {
    std::lock_guard hold(lock_);
    return nominal_;
}

void Instrument::SetNominal(double amperes) {
    std::lock_guard hold(lock_);
    nominal_ = amperes;
    Changed();
}

double Instrument::Noise() {
    std::lock_guard hold(lock_);
    return settings_.noise;
}

void Instrument::SetNoise(double fraction) {
    std::lock_guard hold(lock_);
    // A negative fraction is clamped to 0, which turns the noise off in ReadCurrent.
    settings_.noise = std::max(0.0, fraction);
    Changed();
}

void Instrument::SetSpeeds(double stage, double spectro) {
    std::lock_guard hold(lock_);
    // A move under way goes on from where it is at the new speed.
    const auto now = Clock::now();
    settings_.stageSpeed = std::max(0.0, stage);
    settings_.spectroSpeed = std::max(0.0, spectro);
    // Each axis keeps its target but is re-anchored at its current position with the new speed.
    for (Axis& a : stage_) a.Go(a.to, settings_.stageSpeed, now);
    for (Axis& a : spectro_) a.Go(a.to, settings_.spectroSpeed, now);
    Changed();
}

std::array<double, 3> Instrument::Stage() {
    std::lock_guard hold(lock_);
    const auto now = Clock::now();
    return {stage_[0].At(now), stage_[1].At(now), stage_[2].At(now)};
}

std::array<double, 3> Instrument::StageTarget() {
    std::lock_guard hold(lock_);
    return {stage_[0].to, stage_[1].to, stage_[2].to};
}

bool Instrument::MoveStage(std::array<double, 3> to, bool relative) {
    std::lock_guard hold(lock_);
    for (int k = 0; k < 3; ++k) {
        // A relative move adds to the last target, not the current position: a target of 100 plus
        // 50 gives 150, even while the axis is still moving.
        if (relative) to[k] += stage_[k].to;
        // All three axes are checked before any of them moves, so a NaN, an infinity or an
        // out-of-range axis leaves the whole stage untouched.
        if (!std::isfinite(to[k]) || std::fabs(to[k]) > kStageLimit) return false;
    }
    const auto now = Clock::now();
    for (int k = 0; k < 3; ++k) stage_[k].Go(to[k], settings_.stageSpeed, now);
    Changed();
    return true;
}

double Instrument::Spectro(int unit) {
    std::lock_guard hold(lock_);
    // at() throws std::out_of_range for a unit past the end of the array.
    return spectro_.at(unit).At(Clock::now());
}

double Instrument::SpectroTarget(int unit) {
    std::lock_guard hold(lock_);
    return spectro_.at(unit).to;
}

bool Instrument::MoveSpectro(int unit, double to) {
    std::lock_guard hold(lock_);
    if (!std::isfinite(to) || to < kSpectroMin || to > kSpectroMax) return false;
    spectro_.at(unit).Go(to, settings_.spectroSpeed, Clock::now());
    Changed();
    return true;
}

int Instrument::Crystal(int unit) {
    std::lock_guard hold(lock_);
    return crystal_.at(unit);
}

bool Instrument::SetCrystal(int unit, int crystal) {
    std::lock_guard hold(lock_);
    // Only crystals with an entry in crystalNames_ can be fitted.
    if (crystalNames_.count(crystal) == 0) return false;
    crystal_.at(unit) = crystal;
    Changed();
    return true;
}

std::optional<std::string> Instrument::CrystalName(int crystal) {
    std::lock_guard hold(lock_);
    const auto it = crystalNames_.find(crystal);
    if (it == crystalNames_.end()) return std::nullopt;
    return it->second;
}

void Instrument::SetCrystalName(int crystal, const std::string& name) {
    std::lock_guard hold(lock_);
    crystalNames_[crystal] = name;
    Changed();
}

Instrument::Pha Instrument::PhaOf(int unit) {
    std::lock_guard hold(lock_);
    return pha_.at(unit);
}

void Instrument::SetPha(int unit, const Pha& pha) {
    std::lock_guard hold(lock_);
    pha_.at(unit) = pha;
    Changed();
}

std::optional<std::string> Instrument::Column(const std::string& key) {
    std::lock_guard hold(lock_);
    // PCD is never stored in column_. It is derived from cup_ so that the two cannot disagree.
    if (key == "PCD") return std::string(cup_ ? "ON" : "OFF");
    const auto it = column_.find(key);
    if (it == column_.end()) return std::nullopt;
    return it->second;
}

bool Instrument::SetColumn(const std::string& key, const std::string& value) {
    std::lock_guard hold(lock_);
    if (key == "PCD") {
        std::string v = value;
        // Upper-casing makes "on" and "Off" valid too.
        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (v != "ON" && v != "OFF" && v != "1" && v != "0") return false;
        cup_ = v == "ON" || v == "1";
    } else {
        // Any other key is accepted with any value, so a new key is simply created.
        column_[key] = value;
    }
    Changed();
    return true;
}

// Reads the fields without locking and relies on its callers to hold the lock. It records targets
// rather than current positions, and column_ keys come out in std::map order.
std::string Instrument::StateText() {
    std::string s = "cup " + std::to_string(cup_ ? 1 : 0) + "\n";
    s += "amperes " + Num(nominal_) + "\n";
    s += "noise " + Num(settings_.noise) + "\n";
    s += "speed " + Num(settings_.stageSpeed) + " " + Num(settings_.spectroSpeed) + "\n";
    s += "stage " + Num(stage_[0].to) + " " + Num(stage_[1].to) + " " + Num(stage_[2].to) + "\n";
    for (int i = 1; i <= kSpectrometers; ++i) {
        const std::string unit = std::to_string(i);
        s += "spectro " + unit + " " + Num(spectro_[i].to) + "\n";
        s += "crystal " + unit + " " + std::to_string(crystal_[i]) + "\n";
        s += "pha " + unit;
        for (double v : pha_[i]) s += " " + Num(v);
        s += "\n";
    }
    for (const auto& [n, name] : crystalNames_)
        s += "cryname " + std::to_string(n) + " " + name + "\n";
    s += std::string("PCD ") + (cup_ ? "ON" : "OFF") + "\n";
    for (const auto& [key, value] : column_) s += key + " " + value + "\n";
    return s;
}

void Instrument::Changed() {
    // This runs under the caller's lock, so each file written reflects a single consistent state.
    sim_common::WriteStateFile(settings_.stateFile, StateText(), "rlogin_host");
}

}  // namespace rlogin_host
