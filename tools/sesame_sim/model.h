// The instrument behind the controller: Faraday cup, beam current, the
// spectrometers with their crystals and pulse-height analysers, the stage,
// and the few settings the controller keeps (automatic baseline, the
// spectrometer the next commands are for, screen blanking).
//
// Motors are numbered as the controller's STATUS command numbers them:
// spectrometers 1..5, then the stage's X, Y and Z as 6, 7 and 8. A motor
// goes from where it is to where it was sent at a fixed speed (0: at once),
// so a read during a move gives a position in between and, once there,
// exactly the one commanded. A motor sent beyond its limits does not move
// and reports kLimitError as its status until it is sent somewhere allowed.
//
// The cup current is the nominal one with a little noise (a relative
// standard deviation, normally distributed) with the cup in and 0 with it
// out; the absorbed current is a fraction of the beam with the cup out and 0
// with it in.
//
// With a state file, every change is written to it at once as "key value"
// lines (see StateText()), to a temporary file first and then renamed over
// it, so a reader never sees half of it.
#pragma once

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace sesame_sim {

class Instrument {
  public:
    static constexpr int kMaxSpectrometers = 5;
    static constexpr int kStageX = 6, kStageZ = 8;     // motor numbers of the stage
    static constexpr double kAbsorbedFraction = 0.35;  // of the beam, cup out
    static constexpr int kLimitError = -1;             // a motor sent beyond its limits

    struct Settings {
        int spectrometers = 4;
        double nanoamperes = 30;  // nominal beam current
        double noise = 0.005;     // relative standard deviation of the currents
        double speed = 10000;     // motor units a second, 0: at once
        bool cupIn = true;
        std::vector<std::string> crystals;  // in place on spectrometer 1, 2 ...
        std::string stateFile;              // empty: none
    };

    enum class Pha { Baseline, Window, Gain, Bias };

    explicit Instrument(const Settings& settings);

    int Spectrometers() const { return settings_.spectrometers; }
    bool IsSpectrometer(int unit) const { return unit >= 1 && unit <= Spectrometers(); }
    bool IsMotor(int motor) const {
        return IsSpectrometer(motor) || (motor >= kStageX && motor <= kStageZ);
    }

    // Motors (see above); `motor` must be one (IsMotor).
    double Position(int motor) const;
    void Move(int motor, double to);
    // 0 idle, 1 moving, below 0 a fault.
    int Status(int motor) const;

    bool Cup() const { return cupIn_; }
    void SetCup(bool in);
    double CupCurrent();
    double AbsorbedCurrent();

    bool AutoBaseline() const { return autoBaseline_; }
    void SetAutoBaseline(bool on);
    int Selected() const { return selected_; }
    void Select(int unit);
    void SetBlank(double value);  // screen blanking

    // Spectrometer settings; `unit` must be one (IsSpectrometer).
    std::string Crystal(int unit) const { return spectro_.at(unit).crystal; }
    void SetPha(int unit, Pha which, double value);
    void SetIdle(int unit, double value);
    void SetDeadTime(int unit, double value);

  private:
    using Clock = std::chrono::steady_clock;
    struct Motor {
        double from = 0, to = 0, min = 0, max = 0;
        Clock::time_point start{};
        int fault = 0;
    };
    struct Spectrometer {
        std::string crystal;
        std::array<double, 4> pha{0.5, 10, 100, 1600};  // baseline, window, gain, bias
        double idle = 0, deadTime = 0;
    };

    double At(const Motor& m, Clock::time_point now) const;
    double Noisy(double nanoamperes);
    void Changed();  // writes the state file
    std::string StateText() const;

    Settings settings_;
    std::mt19937 random_;
    bool cupIn_;
    bool autoBaseline_ = true;
    int selected_ = 1;
    double blank_ = 0;
    std::array<Motor, kStageZ + 1> motor_{};                     // [1..8]
    std::array<Spectrometer, kMaxSpectrometers + 1> spectro_{};  // [1..5]
};

// A position as the controller writes it: "45000.0000".
std::string PositionText(double v);

}  // namespace sesame_sim
