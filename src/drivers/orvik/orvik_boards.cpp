// The motion-control boards: their library, opening, configuring and
// closing them.
#include "drivers/orvik/orvik_driver.h"

#include <cmath>
#include <span>

#include "drivers/out_record.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

// The title shared by the reports of opening, configuring and switching channels at
// initialization.
const QString kInit = QStringLiteral("OrvikDCXInitController");

}  // namespace

// ---- the library and the boards -----------------------------------------

bool OrvikDriver::LoadLibrary(const QString& title) {
    // The library is loaded once. A non-null wait shows that an earlier load resolved every
    // function, so later calls do nothing.
    if (api_.wait != nullptr) return true;
    QString error;
    Api a;
    VendorLibrary& l = lib_;
    // The && chain stops at the first failed step, and `error` keeps that step's message.
    // Functions are resolved into the local `a`, so api_ stays empty unless all of them resolve.
    const bool found = l.Load(s.paths.ProgramPath, QString::fromLatin1(kLibrary), error) &&
                       l.Resolve("MCOpen", a.open, error) && l.Resolve("MCClose", a.close, error) &&
                       l.Resolve("MCGetVersion", a.getVersion, error) &&
                       l.Resolve("MCGetConfiguration", a.getConfiguration, error) &&
                       l.Resolve("MCGetError", a.getError, error) &&
                       l.Resolve("MCGetStatus", a.getStatus, error) &&
                       l.Resolve("MCEnableAxis", a.enableAxis, error) &&
                       l.Resolve("MCGetFilterConfig", a.getFilterConfig, error) &&
                       l.Resolve("MCSetFilterConfig", a.setFilterConfig, error) &&
                       l.Resolve("MCGetMotionConfig", a.getMotionConfig, error) &&
                       l.Resolve("MCSetMotionConfig", a.setMotionConfig, error) &&
                       l.Resolve("MCConfigureDigitalIO", a.configureDigitalIO, error) &&
                       l.Resolve("MCEnableDigitalIO", a.enableDigitalIO, error) &&
                       l.Resolve("MCGetDigitalIO", a.getDigitalIO, error) &&
                       l.Resolve("MCGetPositionEx", a.getPositionEx, error) &&
                       l.Resolve("MCGetTargetEx", a.getTargetEx, error) &&
                       l.Resolve("MCGetOptimalEx", a.getOptimalEx, error) &&
                       l.Resolve("MCSetPosition", a.setPosition, error) &&
                       l.Resolve("MCMoveRelative", a.moveRelative, error) &&
                       l.Resolve("MCGetOperatingMode", a.getOperatingMode, error) &&
                       l.Resolve("MCSetOperatingMode", a.setOperatingMode, error) &&
                       l.Resolve("MCGetVelocityEx", a.getVelocityEx, error) &&
                       l.Resolve("MCSetVelocity", a.setVelocity, error) &&
                       l.Resolve("MCDirection", a.direction, error) &&
                       l.Resolve("MCGo", a.go, error) && l.Resolve("MCWait", a.wait, error);
    if (!found) {
        // A partial load is undone, so the next call starts the whole load again.
        l.Unload();
        return Report(title, error);
    }
    api_ = a;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Motion-control library loaded from ") + l.FilePath());
    return true;
}

bool OrvikDriver::OpenBoard(int board, int& axes) {
    // A negative handle means the board could not be opened.
    const std::int16_t h = api_.open(static_cast<std::int16_t>(board), MC_OPEN_MODE, "");
    if (h < 0)
        return Report(
            kInit, QStringLiteral("Unable to load DCX motor controller device driver for board") +
                       NumText(board));
    // The handle is stored before any further check. GetVersion then uses it, and CloseController
    // can still close the board if a later step fails.
    handle_[board] = h;
    // Only board 0's library version is checked.
    if (board == 0 && !GetVersion(board)) return false;
    OutRecord config(MC_RECORD_BUFFER);
    api_.getConfiguration(h, config.Fresh());
    if (!CheckError(h, kInit)) return false;
    const auto type = config.Get<std::int32_t>(MC_CONFIG_TYPE);
    type_[board] = type;
    if (type == MC_TYPE_NONE)
        return Report(kInit,
                      QStringLiteral("No DCX motor controller setup configured for DCX board") +
                          NumText(board));
    if (type != MC_TYPE_PC100 && type != MC_TYPE_PCI100)
        return Report(
            kInit,
            QStringLiteral("PC-100 or PCI-100 DCX motor controller type not found for DCX board") +
                NumText(board));
    // The reported axis count is clamped to 0–8 and added to the count already held from earlier
    // boards.
    axes += std::clamp(config.Get<std::int32_t>(MC_CONFIG_AXES), 0, MC_MAX_AXES);
    return true;
}

bool OrvikDriver::GetVersion(int board) {
    const QString title = QStringLiteral("OrvikDCXGetVersion");
    const auto v = static_cast<std::uint32_t>(api_.getVersion(handle_[board]));
    // Following the header's layout, the driver version is taken from the high half of the version
    // word and the library version from the low half.
    const QString driver = VersionText(v, 16), library = VersionText(v, 0);
    IOWriteLog(s, QStringLiteral("DCX Driver version number ") + driver);
    IOWriteLog(s, QStringLiteral("DCX DLL version number ") + library);
    // The library version text is compared as a number. Below 2 is always refused; below 3.2 is
    // refused only when a joystick is configured.
    const double version = library.toDouble();
    if (version < 2)
        return Report(title, QStringLiteral("DCX DLL version number ") + library +
                                 QStringLiteral(" is installed. Please contact Orvik immediately "
                                                "to upgrade to v. 2.0 or later of the MCAPI "
                                                "driver."));
    if (version < 3.2 && s.settings.JoyStickType > 0)
        return Report(title, QStringLiteral("DCX DLL version number ") + library +
                                 QStringLiteral(" of the MCAPI driver does not support some "
                                                "functions required by the JoyStickType=1 "
                                                "(velocity mode). Contact Orvik for the necessary "
                                                "hardware and software upgrades."));
    return true;
}

bool OrvikDriver::InitController() {
    IOWriteLog(s, QStringLiteral("DCX initialization started..."));
    if (!LoadLibrary(kInit)) return false;
    const int motors = s.TotalMotors();
    int axes = 0;
    if (!OpenBoard(0, axes)) return false;
    // The second board is opened only when there are more than 8 motors.
    if (motors > 8 && !OpenBoard(1, axes)) return false;
    // The axes of both boards must cover every motor. Ten motors with 8 + 2 axes pass; fewer axes
    // are refused; extra axes only log a warning.
    if (axes < motors)
        return Report(kInit, QStringLiteral("Insufficient motor modules on DCX board(s)"));
    if (axes > motors)
        IOWriteLog(s,
                   QStringLiteral("Warning from OrvikDCXInitController: extra DCX modules found"));
    // The timers are indexed by motor number from 1, so the vector has motors + 1 entries, and
    // slot 0 is unused. Every timer starts at 0, meaning none is running.
    settleStart_.assign(static_cast<std::size_t>(motors) + 1, 0.0);

    OutRecord config(MC_RECORD_BUFFER);
    for (int motor = 1; motor <= motors; ++motor) {
        BoardAxis where;
        if (!GetBoardMotorNumber(motor, where)) return false;
        const std::int16_t h = handle_[where.board];
        api_.getConfiguration(h, config.Fresh());
        if (!CheckError(h, kInit)) return false;
        const int module = config.Get<std::int32_t>(MC_CONFIG_MODULE(where.axis));
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("Board ") + QString::number(where.board) +
                              QStringLiteral(", motor ") + QString::number(motor) +
                              QStringLiteral(", module type ") + QString::number(module));
        // Only module types 4 and 5 are accepted on an axis that carries a motor.
        if (module != 4 && module != 5)
            return Report(kInit, QStringLiteral("Incorrect module type on board") +
                                     NumText(where.board) + QStringLiteral(" module number") +
                                     NumText(where.axis));
        // Every motor starts in position mode. This returns at once when no joystick is
        // configured.
        if (!SetOperatingMode(motor, 0)) return false;
    }

    // Each record is read whole and written back whole, with only the
    // motor's own values put in.
    const auto& values = s.motors.MotorDCXValues;
    // The two buffers are reused for each motor. Fresh clears a buffer before each read.
    OutRecord filter(MC_RECORD_BUFFER), motion(MC_RECORD_BUFFER);
    for (int motor = 1; motor <= motors; ++motor) {
        const Axis axis = AxisOfMotor(motor);
        const QString number = NumText(motor);
        if (api_.getFilterConfig(axis.h, axis.a, filter.Fresh()) == 0)
            return Report(kInit, QStringLiteral("Bad get filter returned from motor") + number);
        // The motor's DCX values 1–4 go into the filter record, and values 5–7 plus its mode go
        // into the motion record.
        for (int n = 1; n <= 4; ++n) filter.Set<double>(MC_FILTER_VALUE(n), values[motor][n]);
        if (api_.setFilterConfig(axis.h, axis.a, filter.Data()) == 0)
            return Report(kInit, QStringLiteral("Bad set filter returned from motor") + number);
        if (api_.getMotionConfig(axis.h, axis.a, motion.Fresh()) == 0)
            return Report(kInit, QStringLiteral("Bad get motion returned from motor") + number);
        for (int n = 5; n <= 7; ++n) motion.Set<double>(MC_MOTION_VALUE(n), values[motor][n]);
        motion.Set<std::int32_t>(MC_MOTION_MODE, s.motors.MotorDCXMode[motor]);
        if (api_.setMotionConfig(axis.h, axis.a, motion.Data()) == 0)
            return Report(kInit, QStringLiteral("Bad set motion returned from motor") + number);
    }

    // Each motor is switched on and then off, and its error bit is read after each switch. Every
    // motor is therefore left off, and a motor that errs in either state stops initialization.
    for (int motor = 1; motor <= motors; ++motor) {
        const Axis axis = AxisOfMotor(motor);
        api_.enableAxis(axis.h, axis.a, MC_TRUE);
        bool error = MotorError(axis);
        api_.enableAxis(axis.h, axis.a, MC_FALSE);
        error = error || MotorError(axis);
        if (error)
            return Report(kInit,
                          QStringLiteral("Motor error returned from motor") + NumText(motor));
        if (!CheckError(axis.h, kInit)) return false;
    }

    // The digital channels are configured on board 0, with the layout chosen by that board's type.
    if (!InitDigital(type_[0] == MC_TYPE_PC100)) return false;
    // Set only after the channels have been configured, so CloseController switches outputs off
    // only on channels that were set up.
    digitalReady_ = true;
    IOWriteLog(s, QStringLiteral("DCX initialization completed"));
    return true;
}

bool OrvikDriver::InitDigital(bool pc100) {
    const std::int16_t h = handle_[0];
    // mode, then with off: the output switched off and the error checked.
    const auto configure = [&](int channel, int mode, bool off) {
        if (api_.configureDigitalIO(h, static_cast<std::int16_t>(channel),
                                    static_cast<std::int16_t>(mode)) == 0)
            return Report(kInit,
                          QStringLiteral("Bad set digital I/O on channel") + NumText(channel));
        if (!off) return true;
        api_.enableDigitalIO(h, static_cast<std::int16_t>(channel), MC_FALSE);
        return CheckError(h, kInit);
    };
    bool ok = true;
    if (pc100) {
        for (int c = 1; ok && c <= 3; ++c) ok = configure(c, 10, true);
        for (int c = 4; ok && c <= 10; ++c) ok = configure(c, 9, false);
        // On a PC-100, channel 11 is configured twice, first with mode 8 and the output switched
        // off, then with mode 2.
        ok = ok && configure(11, 8, true) && configure(11, 2, false);
        for (int c = 12; ok && c <= 16; ++c) ok = configure(c, 6, true);
    } else {
        for (int c = 1; ok && c <= 6; ++c) ok = configure(c, 8, false);
        ok = ok && configure(4, 8, false);
        for (int c = 9; ok && c <= 11; ++c) ok = configure(c, 8, true);
        for (int c = 12; ok && c <= 16; ++c) ok = configure(c, 4, true);
    }
    return ok;
}

bool OrvikDriver::CloseController() {
    // If the library was never loaded there is nothing to close.
    if (api_.wait == nullptr) return true;
    const int motors = s.TotalMotors();
    // AxisOfMotor does no range check, so the loop is also bounded by MAXMOTOR.
    for (int motor = 1; motor <= motors && motor <= MAXMOTOR; ++motor) {
        const Axis axis = AxisOfMotor(motor);
        // Motors on unopened boards and motors already off are skipped.
        if (axis.h <= 0 || !MotorOn(axis)) continue;
        if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("Freeing motor ") + NumText(motor));
        MotorOff(axis);
    }
    IOWriteLog(s, QStringLiteral("Turning digital I/O channels off"));
    if (handle_[0] > 0 && digitalReady_) {
        // These output channels are switched off: 1–3 on a PC-100, 8 and 9 otherwise.
        static constexpr int kPc[] = {1, 2, 3}, kPci[] = {8, 9};
        const std::span<const int> outputs =
            type_[0] == MC_TYPE_PC100 ? std::span<const int>(kPc) : std::span<const int>(kPci);
        for (int c : outputs)
            api_.enableDigitalIO(handle_[0], static_cast<std::int16_t>(c), MC_FALSE);
    }
    digitalReady_ = false;
    for (int board = 0; board <= 1; ++board) {
        if (handle_[board] <= 0) continue;
        IOWriteLog(s, QStringLiteral("Closing motor controller driver for board") + NumText(board));
        api_.close(handle_[board]);
        // The handle is zeroed, so AxisOf refuses this board afterwards and a second close skips
        // it.
        handle_[board] = 0;
    }
    return true;
}

}  // namespace velcarn
