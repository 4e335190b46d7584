// The instrument behind the controller: Faraday cup, beam current, the
// stage's three axes and five spectrometers with their crystals and pulse-
// height analysers, the remote/local state and the condition number.
//
// The beam current is the nominal one with a little noise (a relative
// standard deviation, normally distributed). With the cup in, the cup reads
// it and the specimen's absorbed current is 0; with the cup out, the cup reads
// 0 and the absorbed current is a fraction of the beam. Both read in pA.
//
// Motors move at a fixed speed (0: at once): a read during a move gives a
// position in between and, once there, exactly the target. A motor that is
// moving is busy and takes no new move.
//
// With a state file, every change is written to it at once, as "key value"
// lines (see StateText()), to a temporary file first and then renamed over
// it, so that a reader never sees half of it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace tracor_sim {

using Clock = std::chrono::steady_clock;

// The status byte of a reply.
enum Status : std::uint8_t {
    kOk = 1,
    kFailed = 255,
    kLowerSwitch = 254,
    kUpperSwitch = 252,
    kBelowLimit = 131,
    kAboveLimit = 130,
    kBusy = 129,
    kCrystalChange = 132,
};

class Instrument {
  public:
    static constexpr int kSpectrometers = 5;
    static constexpr int kMotors = 3 + kSpectrometers;  // X, Y, Z, then spectrometers 1..5
    static constexpr int kCrystals = 17;                // codes 1..17
    static constexpr double kAbsorbedFraction = 0.35;   // of the beam, cup out

    struct Settings {
        double nanoamperes = 30;  // the nominal beam current
        double noise = 0.005;     // relative standard deviation, 0: exact
        double speed = 20000;     // motor units a second, 0: at once
        std::array<int, kSpectrometers + 1> crystals{0, 2, 4, 1, 2, 4};  // [1..]
        std::string stateFile;                                           // empty: none
    };

    explicit Instrument(const Settings& settings);

    // A variable by object and number: the status and the real's bit pattern.
    std::pair<Status, std::uint32_t> Read(int object, int variable, Clock::time_point now);
    Status Write(int object, int variable, std::uint32_t bits);

    bool Remote() const { return remote_; }
    void SetRemote(bool remote);

    // Sends motor 0..kMotors-1 to `target`; on success `done` is when it gets
    // there.
    Status Move(int motor, float target, Clock::time_point now, Clock::time_point& done);
    // Ends the moves that are over by `now` (writing the state); when the next
    // one still under way ends, time_point::max() when none is.
    Clock::time_point Settle(Clock::time_point now);

  private:
    struct Motor {
        float low = 0, high = 0;  // the software limits
        float from = 0, to = 0;
        Clock::time_point start{}, done{};
        bool moving = false;
        float At(Clock::time_point now) const;
    };
    static int MotorOf(int object);  // of a position variable's object, -1: none

    double Beam();  // nA, with the noise
    void Changed();
    std::string StateText() const;

    Settings settings_;
    std::mt19937 random_;
    bool cupIn_ = true;
    bool remote_ = false;
    std::uint32_t condition_ = 0;
    std::array<Motor, kMotors> motors_{};
    std::array<int, kSpectrometers + 1> crystals_{};
    // Baseline, window, bias and dead time of each spectrometer's analyser,
    // as written (variables 7..10).
    std::array<std::array<std::uint32_t, 4>, kSpectrometers + 1> pha_{};
};

}  // namespace tracor_sim
