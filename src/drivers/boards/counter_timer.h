// The counter/timer board: counts pulses for a preset time on numbered
// channels, five counters to a device. The instrument drivers open it at
// start-up and close it at shut-down; the motion-control driver counts the
// beam current on channel 1. Reached through the board maker's library,
// loaded when the board is first opened.
#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "drivers/boards/dcc20_api.h"
#include "output/output_session.h"
#include "util/vendor_library.h"

namespace velcarn {

class CounterTimerBoard {
  public:
    static constexpr const char* kLibrary = "DCC20Z32.DLL";
    static constexpr int kCountersPerDevice = 5;

    explicit CounterTimerBoard(OutputSession& s) : s(s) {}
    ~CounterTimerBoard();

    // Called before every failure is shown (the driver puts the cup in).
    std::function<QString()> beforeFailure;

    struct Counter {
        int device = 0;   // 1-based
        int counter = 0;  // 0-based within the device
    };
    // Which device and counter serve a channel (1-based).
    static Counter Map(int deviceCount, int channel);

    // TCOpenTimerCounter: names 1 to 5 (index 0 unused), channels needed.
    [[nodiscard]] bool Open(const std::array<QString, 6>& names, int channels);
    // TCCloseTimerCounter.
    [[nodiscard]] bool Close();
    // TCStartTimerCounter.
    [[nodiscard]] bool Start(int channel, float countTime, std::int32_t preset);
    // TCReadTimerCounter: the count so far and the elapsed seconds; complete
    // once the board says so or the count reached the preset.
    [[nodiscard]] bool Read(int channel, std::int32_t& count, float& elapsed, bool& complete);

    int DeviceCount() const { return deviceCount_; }
    bool IsOpen() const;
    // The library's file, once loaded (for the log).
    QString LibraryPath() const { return lib_.FilePath(); }

  private:
    struct Api {
        decltype(&DCC20AX_Open) open = nullptr;
        decltype(&DCC20AX_MasterReset) masterReset = nullptr;
        decltype(&DCC20AX_LoadStart) loadStart = nullptr;
        decltype(&DCC20AX_Status) status = nullptr;
        decltype(&DCC20AX_ReadElapsedTime) readElapsedTime = nullptr;
        decltype(&DCC20AX_ReadCount) readCount = nullptr;
        decltype(&DCC20AX_Close) close = nullptr;
    };
    [[nodiscard]] bool Failure(const QString& title, const QString& text, int style);
    [[nodiscard]] bool LoadLibrary(const QString& title);
    [[nodiscard]] bool Handle(const QString& title, int channel, Counter& c, std::int32_t& h);

    OutputSession& s;
    VendorLibrary lib_;
    Api api_;
    int deviceCount_ = 0;
    std::array<std::int32_t, 6> handle_{};  // per device, 1-based
    QHash<int, std::int32_t> preset_;       // per channel
};

}  // namespace velcarn
