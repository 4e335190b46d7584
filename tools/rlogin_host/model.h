// The instrument behind the host's shell: Faraday cup, beam current, stage,
// spectrometers with their crystals and pulse-height analysers, and the
// column's conditions. One of it serves every session of the process; each
// call takes the lock, so sessions on their own threads may share it.
//
// Moves take time: a stage axis or a spectrometer goes from where it is to
// where it was sent at a fixed speed (0: at once), so a read during a move
// gives a position in between and, once there, exactly the one commanded.
// The beam current read back is the nominal one with a little noise (a
// relative standard deviation, normally distributed), the cup current with
// the cup in, the specimen's absorbed current (a fraction of it) with the cup
// out.
//
// With a state file, every change is written to it at once, as "key value"
// lines (see WriteState()), to a temporary file first and then renamed over
// it, so a reader never sees half of it.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace rlogin_host {

class Instrument {
  public:
    static constexpr int kSpectrometers = 5;
    static constexpr double kStageLimit = 50000;                  // micrometres, either way
    static constexpr double kSpectroMin = 20, kSpectroMax = 260;  // millimetres
    static constexpr double kAbsorbedFraction = 0.35;             // of the beam, cup out

    struct Settings {
        double noise = 0;          // relative standard deviation of the current
        double stageSpeed = 5000;  // micrometres a second, 0: at once
        double spectroSpeed = 20;  // millimetres a second, 0: at once
        std::string stateFile;     // empty: none
    };

    explicit Instrument(const Settings& settings);

    // The Faraday cup: in (true) intercepts the beam.
    bool Cup();
    void SetCup(bool in);
    // The current as read: the cup current with the cup in, the absorbed one
    // without, noise included.
    double ReadCurrent();
    double Nominal();
    void SetNominal(double amperes);
    double Noise();
    void SetNoise(double fraction);
    void SetSpeeds(double stage, double spectro);

    // Where the stage is now; where it is going.
    std::array<double, 3> Stage();
    std::array<double, 3> StageTarget();
    // Sends the stage to `to` (relative: by `to` from its last target).
    // False, and nothing moves, when that is beyond the limits.
    bool MoveStage(std::array<double, 3> to, bool relative);

    // Spectrometers 1..kSpectrometers.
    double Spectro(int unit);
    double SpectroTarget(int unit);
    bool MoveSpectro(int unit, double to);  // false outside the range
    int Crystal(int unit);
    bool SetCrystal(int unit, int crystal);  // false: no such crystal
    std::optional<std::string> CrystalName(int crystal);
    void SetCrystalName(int crystal, const std::string& name);
    // Baseline x10, window x10, mode, gain, bias.
    using Pha = std::array<double, 5>;
    Pha PhaOf(int unit);
    void SetPha(int unit, const Pha& pha);

    // Column conditions by upper-case key; PCD is the cup as ON or OFF.
    std::optional<std::string> Column(const std::string& key);
    // False when the value does not fit the key (PCD takes ON, OFF, 1, 0).
    bool SetColumn(const std::string& key, const std::string& value);

  private:
    using Clock = std::chrono::steady_clock;
    struct Axis {
        double from = 0, to = 0, speed = 0;
        Clock::time_point start{};
        double At(Clock::time_point now) const;
        void Go(double target, double newSpeed, Clock::time_point now);
    };

    void Changed();  // writes the state file, under the lock
    std::string StateText();

    std::mutex lock_;
    Settings settings_;
    std::mt19937 random_;
    bool cup_ = true;
    double nominal_ = 2.5e-08;
    std::array<Axis, 3> stage_{};
    std::array<Axis, kSpectrometers + 1> spectro_{};  // [1..]
    std::array<int, kSpectrometers + 1> crystal_{0, 1, 2, 1, 2, 1};
    std::array<Pha, kSpectrometers + 1> pha_{};
    std::map<int, std::string> crystalNames_{{1, "TAP"}, {2, "PET"}};
    std::map<std::string, std::string> column_;
};

// A number as the host writes it.
std::string Num(double v);

}  // namespace rlogin_host
