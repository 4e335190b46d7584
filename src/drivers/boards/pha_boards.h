// The pulse-height-analyser boards of the motion-control interface: the PHA
// hardware board (baseline and window) and the gain/bias board (gain and
// detector bias), reached through the board maker's library, loaded when a
// board is first opened. The integral/differential and dead-time boards are
// configured but nothing is sent to them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "drivers/boards/pha_api.h"
#include "output/output_session.h"
#include "util/vendor_library.h"

namespace velcarn {

class PhaBoards {
  public:
    static constexpr const char* kLibrary = "PHA_32.DLL";

    explicit PhaBoards(OutputSession& s) : s(s) {}
    ~PhaBoards();

    // Called before a run-time failure is shown (the driver puts the cup in).
    std::function<QString()> beforeFailure;

    [[nodiscard]] bool InitHardware(const QString& deviceName);
    [[nodiscard]] bool InitGainBias(const QString& deviceName);
    [[nodiscard]] bool SetHardware(int scaler, float baseline, float window);
    [[nodiscard]] bool SetGainBias(int scaler, float gain, float bias);
    [[nodiscard]] bool CloseHardware();
    [[nodiscard]] bool CloseGainBias();

    std::int32_t HardwareHandle() const { return hardware_; }
    std::int32_t GainBiasHandle() const { return gainBias_; }

  private:
    struct Api {
        decltype(&PHA_Open) open = nullptr;
        decltype(&PHA_Output) output = nullptr;
        decltype(&PHA_Close) close = nullptr;
    };
    [[nodiscard]] bool LoadLibrary(const QString& title);
    [[nodiscard]] bool Init(const QString& title, const QString& deviceName, int boards,
                            int channels, std::int32_t& handle);
    [[nodiscard]] bool Set(const QString& title, std::int32_t handle, int scaler, float factor1,
                           float value1, float factor2, float value2);
    [[nodiscard]] bool Close(const QString& title, std::int32_t& handle);
    [[nodiscard]] bool Failure(const QString& title, const QString& text, int style);

    OutputSession& s;
    VendorLibrary lib_;
    Api api_;
    std::int32_t hardware_ = 0, gainBias_ = 0;
    std::int32_t lastResult_ = 0;
};

}  // namespace velcarn
