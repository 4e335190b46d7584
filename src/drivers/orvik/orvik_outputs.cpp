// The digital outputs of board 0: the cup (or the beam blanker) and the
// filament standby.
#include "drivers/orvik/orvik_driver.h"

#include <cmath>
#include <span>

#include "drivers/out_record.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

// Digital I/O of board 0 (PC-100 channel, PCI-100 channel).
constexpr int kCupPc = 3, kCupPci = 9;
// On a PCI-100 board 0, the cup, the blanker and the standby all use channel 9; only a PC-100
// gives each its own channel.
constexpr int kBlankPc = 1, kBlankPci = 9;
constexpr int kStandbyPc = 2, kStandbyPci = 9;

}  // namespace

// ---- cup, blanker, filament -------------------------------------------------

bool OrvikDriver::Output(const QString& title, int pc100Channel, int pci100Channel, bool on) {
    if (handle_[0] <= 0 || api_.wait == nullptr)
        return Warn(title, QStringLiteral("DCX handle is not initialized for board 0"));
    // The board type recorded at start-up picks the channel number. True is returned once the call
    // is made, meaning only that board 0 was open.
    const int channel = type_[0] == MC_TYPE_PC100 ? pc100Channel : pci100Channel;
    api_.enableDigitalIO(handle_[0], static_cast<std::int16_t>(channel), on ? MC_TRUE : MC_FALSE);
    return true;
}

bool OrvikDriver::DoVelcarn(int mode) {
    const bool cup = s.settings.VelcarnCupPresent;
    return Output(QStringLiteral("OrvikVelcarn"), cup ? kCupPc : kBlankPc,
                  cup ? kCupPci : kBlankPci, mode == kCupIn);
}

// Checked here too, so that the failure shows as a critical box. Its cup step adds nothing, since
// the same missing handle stops CupIn.
bool OrvikDriver::DoFilamentStandby(int mode) {
    if (handle_[0] <= 0 || api_.wait == nullptr)
        return Failure(QStringLiteral("OrvikFilamentStandby"),
                       QStringLiteral("DCX handle is not initialized for board 0"));
    return Output(QStringLiteral("OrvikFilamentStandby"), kStandbyPc, kStandbyPci,
                  mode == kStandbyOn);
}

}  // namespace velcarn
