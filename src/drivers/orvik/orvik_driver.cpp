#include "drivers/orvik/orvik_driver.h"

#include <cmath>
#include <span>

#include "drivers/out_record.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

const QString kInit = QStringLiteral("OrvikDCXInitController");

// Digital I/O of board 0 (PC-100 channel, PCI-100 channel).
constexpr int kCupPc = 3, kCupPci = 9;
constexpr int kBlankPc = 1, kBlankPci = 9;
constexpr int kStandbyPc = 2, kStandbyPci = 9;

}  // namespace

OrvikDriver::OrvikDriver(OutputSession& session, DriverHost& host)
    : Driver(session, host), pha_(session), column_(session, host, [this] { return CupIn(); }) {
    CounterTimer().beforeFailure = [this] { return CupIn(); };
    pha_.beforeFailure = [this] { return CupIn(); };
}

OrvikDriver::~OrvikDriver() {
    // A start-up that failed half-way leaves boards open: let them go.
    if (api_.close != nullptr)
        for (std::int16_t& h : handle_)
            if (h > 0) api_.close(std::exchange(h, std::int16_t{0}));
}

bool OrvikDriver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::StartVelcarnCounting:
        case DriverOp::FilamentStandby:
        case DriverOp::GetMotorPosition:
        case DriverOp::OperatingModes:
        case DriverOp::SetConditions:
        case DriverOp::SetColumnCondition:
        case DriverOp::SetPHAParameters:
            return true;
        default:
            return false;
    }
}

QString OrvikDriver::ErrorText(int number) {
    switch (number) {
        case 1:
            return QStringLiteral("No controller assigned for this ID");
        case 2:
            return QStringLiteral("Driver out of handles");
        case 3:
            return QStringLiteral("Cannot open - exclusive");
        case 4:
            return QStringLiteral("Controller already open in different mode");
        case 5:
            return QStringLiteral("Controller doesn't support this mode");
        case 6:
            return QStringLiteral("Couldn't initialize the device driver");
        case 7:
            return QStringLiteral("Controller hardware not present");
        case 8:
            return QStringLiteral("Memory allocation error");
        case 12:
            return QStringLiteral("Function is obsolete");
        case 13:
            return QStringLiteral("Invalid controller handle");
        case 14:
            return QStringLiteral("Invalid window handle");
        case 15:
            return QStringLiteral("Axis number out of range");
        case 17:
            return QStringLiteral("Cannot select ALL AXES for function");
        case 18:
            return QStringLiteral("Parameter was out of range");
        case 19:
            return QStringLiteral("Constant value inappropriate");
        case 20:
            return QStringLiteral("Unexpected or unknown reply");
        case 21:
            return QStringLiteral("Controller failed to reply");
        case 22:
            return QStringLiteral("Reply size incorrect");
        case 23:
            return QStringLiteral("Wrong axis for reply");
        case 24:
            return QStringLiteral("Reply is for different command");
        case 25:
            return QStringLiteral("Controller failed to respond");
        case 26:
            return QStringLiteral("Block mode error");
        case 27:
            return QStringLiteral("Communications port error");
        default:
            return QStringLiteral("Unknown MCAPI error (number=") + QString::number(number) + u')';
    }
}

QString OrvikDriver::VersionText(std::uint32_t version, int shift) {
    return QString::number((version >> shift) & 0xffu) + u'.' +
           QString::number((version >> (shift + 8)) & 0xffu);
}

// ---- failures ------------------------------------------------------------

bool OrvikDriver::Report(const QString& title, const QString& text) {
    // Start-up's own failures: the cup goes in as soon as there is a board
    // to switch it.
    const QString cup = CupIn();
    return Warn(title, text + cup);
}

QString OrvikDriver::CupIn() {
    // Without board 0 there is no output to switch (and that is reported
    // by the failure itself).
    // Nor before its digital channels have been configured: a start-up
    // that fails before then leaves the outputs alone.
    if (handle_[0] > 0 && api_.wait != nullptr && digitalReady_) return CupInForSafety();
    return {};
}

bool OrvikDriver::Failure(const QString& title, const QString& text) {
    const QString cup = CupIn();
    return IOMsgBox(s, text + cup, Box::Critical, title);
}

bool OrvikDriver::AxisFailure(const Axis& axis, const QString& title, const QString& text) {
    MotorOff(axis);
    return Failure(title, text);
}

bool OrvikDriver::ErrorMessage(int number, const QString& caller) {
    if (number == 0 || number == 11 || number == 16) return true;
    const QString cup = CupIn();
    return Warn(QStringLiteral("OrvikDCXErrorMessage (from ") + caller + u')',
                ErrorText(number) + cup);
}

bool OrvikDriver::CheckError(std::int16_t h, const QString& caller) {
    return ErrorMessage(api_.getError(h), caller);
}

// ---- the library and the boards -----------------------------------------

bool OrvikDriver::LoadLibrary(const QString& title) {
    if (api_.wait != nullptr) return true;
    QString error;
    Api a;
    VendorLibrary& l = lib_;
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
        l.Unload();
        return Report(title, error);
    }
    api_ = a;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Motion-control library loaded from ") + l.FilePath());
    return true;
}

bool OrvikDriver::GetBoardMotorNumber(int motor, BoardAxis& where) {
    if (motor < 1 || motor > s.TotalMotors() || motor > MAXMOTOR)
        return Failure(QStringLiteral("OrvikGetBoardMotorNumber"),
                       QStringLiteral("Motor number out of range"));
    where.board = (motor - 1) / 8;
    where.axis = (motor - 1) % 8 + 1;
    return true;
}

bool OrvikDriver::AxisOf(const QString& title, int motor, Axis& axis) {
    BoardAxis where;
    if (!GetBoardMotorNumber(motor, where)) return false;
    if (handle_[where.board] <= 0 || api_.wait == nullptr)
        return Failure(title, QStringLiteral("DCX handle is not initialized for board") +
                                  NumText(where.board));
    axis = {handle_[where.board], static_cast<std::int16_t>(where.axis)};
    return true;
}

OrvikDriver::Axis OrvikDriver::AxisOfMotor(int motor) const {
    return {handle_[(motor - 1) / 8], static_cast<std::int16_t>((motor - 1) % 8 + 1)};
}

bool OrvikDriver::IsStageMotor(int motor) const {
    return motor > s.settings.NumberOfTunableSpecs;
}

float OrvikDriver::StepsPerUnit(int motor) const {
    const float steps = s.motors.MotorStepsPerUnit[motor];
    return steps == 0 ? 1.0F : steps;
}

bool OrvikDriver::MotorOn(const Axis& axis) const {
    return (api_.getStatus(axis.h, axis.a) & MC_STAT_MTR_ENABLE) != 0;
}

bool OrvikDriver::MotorError(const Axis& axis) const {
    return (api_.getStatus(axis.h, axis.a) & MC_STAT_ERROR) != 0;
}

bool OrvikDriver::MotorLimit(const Axis& axis) const {
    return (api_.getStatus(axis.h, axis.a) & MC_STAT_LIMITS) != 0;
}

void OrvikDriver::MotorOff(const Axis& axis) {
    if (axis.h > 0 && api_.enableAxis != nullptr) api_.enableAxis(axis.h, axis.a, MC_FALSE);
}

bool OrvikDriver::Pause005() {
    // The axis' amplifier settles after it is switched on.
    return s.settings.StageMotorsAlwaysOn || MiscDelay(s, 0.05, s.loop.Now());
}

bool OrvikDriver::OpenBoard(int board, int& axes) {
    const std::int16_t h = api_.open(static_cast<std::int16_t>(board), MC_OPEN_MODE, "");
    if (h < 0)
        return Report(
            kInit, QStringLiteral("Unable to load DCX motor controller device driver for board") +
                       NumText(board));
    handle_[board] = h;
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
    axes += std::clamp(config.Get<std::int32_t>(MC_CONFIG_AXES), 0, MC_MAX_AXES);
    return true;
}

bool OrvikDriver::GetVersion(int board) {
    const QString title = QStringLiteral("OrvikDCXGetVersion");
    const auto v = static_cast<std::uint32_t>(api_.getVersion(handle_[board]));
    const QString driver = VersionText(v, 16), library = VersionText(v, 0);
    IOWriteLog(s, QStringLiteral("DCX Driver version number ") + driver);
    IOWriteLog(s, QStringLiteral("DCX DLL version number ") + library);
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
    if (motors > 8 && !OpenBoard(1, axes)) return false;
    if (axes < motors)
        return Report(kInit, QStringLiteral("Insufficient motor modules on DCX board(s)"));
    if (axes > motors)
        IOWriteLog(s,
                   QStringLiteral("Warning from OrvikDCXInitController: extra DCX modules found"));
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
        if (module != 4 && module != 5)
            return Report(kInit, QStringLiteral("Incorrect module type on board") +
                                     NumText(where.board) + QStringLiteral(" module number") +
                                     NumText(where.axis));
        if (!SetOperatingMode(motor, 0)) return false;
    }

    // Each record is read whole and written back whole, with only the
    // motor's own values put in.
    const auto& values = s.motors.MotorDCXValues;
    OutRecord filter(MC_RECORD_BUFFER), motion(MC_RECORD_BUFFER);
    for (int motor = 1; motor <= motors; ++motor) {
        const Axis axis = AxisOfMotor(motor);
        const QString number = NumText(motor);
        if (api_.getFilterConfig(axis.h, axis.a, filter.Fresh()) == 0)
            return Report(kInit, QStringLiteral("Bad get filter returned from motor") + number);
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

    if (!InitDigital(type_[0] == MC_TYPE_PC100)) return false;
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
    if (api_.wait == nullptr) return true;
    const int motors = s.TotalMotors();
    for (int motor = 1; motor <= motors && motor <= MAXMOTOR; ++motor) {
        const Axis axis = AxisOfMotor(motor);
        if (axis.h <= 0 || !MotorOn(axis)) continue;
        if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("Freeing motor ") + NumText(motor));
        MotorOff(axis);
    }
    IOWriteLog(s, QStringLiteral("Turning digital I/O channels off"));
    if (handle_[0] > 0 && digitalReady_) {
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
        handle_[board] = 0;
    }
    return true;
}

// ---- start-up and shut-down ------------------------------------------------

bool OrvikDriver::InitInterface() {
    const Settings& v = s.settings;
    IOWriteLog(s, QStringLiteral("Initializing Orvik Interface"));
    if (s.TotalMotors() > MAXMOTOR)
        return Report(QStringLiteral("OrvikInitInterface"),
                      QStringLiteral("The Orvik interface drives at most %1 motors").arg(MAXMOTOR));
    if (s.TotalMotors() > 0 && !InitController()) return false;
    simulatedCounting_ = false;
    if (v.NumberOfFixedSpecs + v.NumberOfTunableSpecs + v.CounterTimerbeamChannel > 0) {
        if (v.CounterTimerType != 0) {
            simulatedCounting_ = true;
            IOWriteLog(s, QStringLiteral("Orvik interface: simulated counting (no counter/timer "
                                         "board)"));
        } else if (!CounterTimer().Open(
                       v.CounterTimerDeviceNames,
                       v.NumberOfFixedSpecs + v.NumberOfTunableSpecs + v.CounterTimerbeamChannel)) {
            return false;
        }
        if (v.PHAHardwarePresent && !pha_.InitHardware(v.PHAHardwareDeviceName)) return false;
        if (v.PHAGainBiasPresent && !pha_.InitGainBias(v.PHAGainBiasDeviceName)) return false;
    }
    IOWriteLog(s, QStringLiteral("Orvik Interface Initialized"));
    return column_.Open();
}

bool OrvikDriver::CloseInterface() {
    const Settings& v = s.settings;
    bool ok = CloseController();
    if (v.NumberOfFixedSpecs + v.NumberOfTunableSpecs + v.CounterTimerbeamChannel > 0) {
        if (v.CounterTimerType != -1) ok = CounterTimer().Close() && ok;
        if (v.PHAHardwarePresent) ok = pha_.CloseHardware() && ok;
        if (v.PHAGainBiasPresent) ok = pha_.CloseGainBias() && ok;
    }
    return column_.Close() && ok;
}

// ---- cup, blanker, filament -------------------------------------------------

bool OrvikDriver::Output(const QString& title, int pc100Channel, int pci100Channel, bool on) {
    if (handle_[0] <= 0 || api_.wait == nullptr)
        return Warn(title, QStringLiteral("DCX handle is not initialized for board 0"));
    const int channel = type_[0] == MC_TYPE_PC100 ? pc100Channel : pci100Channel;
    api_.enableDigitalIO(handle_[0], static_cast<std::int16_t>(channel), on ? MC_TRUE : MC_FALSE);
    return true;
}

bool OrvikDriver::Velcarn(int mode) {
    const bool cup = s.settings.VelcarnCupPresent;
    return Output(QStringLiteral("OrvikVelcarn"), cup ? kCupPc : kBlankPc,
                  cup ? kCupPci : kBlankPci, mode == 1);
}

bool OrvikDriver::FilamentStandby(int mode) {
    if (handle_[0] <= 0 || api_.wait == nullptr)
        return Failure(QStringLiteral("OrvikFilamentStandby"),
                       QStringLiteral("DCX handle is not initialized for board 0"));
    return Output(QStringLiteral("OrvikFilamentStandby"), kStandbyPc, kStandbyPci, mode == 1);
}

// ---- beam current ----------------------------------------------------------

bool OrvikDriver::Counted() const {
    return s.settings.CounterTimerbeamChannel == 1;
}

bool OrvikDriver::StartCount(float nominalCurrent, float countTime) {
    if (!Counted())
        return Failure(QStringLiteral("OrvikStartVelcarn"),
                       QStringLiteral("The beam current is not counted on this interface "
                                      "(CounterTimerbeamChannel is 0 in [Hardware])"));
    countStart_ = s.loop.Now();
    countTime_ = countTime;
    if (simulatedCounting_) {
        countCurrent_ = nominalCurrent > 0 ? nominalCurrent : s.settings.BeamCurrent;
        return true;
    }
    return CounterTimer().Start(1, countTime, kBeamPreset);
}

bool OrvikDriver::ReadCount(const QString& title, float& counts, float& seconds, bool& complete) {
    counts = seconds = 0;
    complete = false;
    if (!Counted()) return true;
    if (simulatedCounting_) {
        const double elapsed = std::min(s.loop.Now() - countStart_, countTime_);
        std::normal_distribution<double> noise(1.0, 0.005);
        const double factor = s.settings.VelcarnCountsToCurrentFactor;
        counts = static_cast<float>(countCurrent_ * (factor == 0 ? 1 : factor) * elapsed *
                                    noise(random_));
        seconds = static_cast<float>(elapsed);
        complete = elapsed >= countTime_;
        return true;
    }
    std::int32_t count = 0;
    if (!CounterTimer().Read(1, count, seconds, complete)) return false;
    counts = static_cast<float>(count);
    // A board that never says the count is over would keep the cycle
    // waiting for ever.
    const double limit = 2 * countTime_ + countGraceSeconds;
    if (!complete && s.loop.Now() - countStart_ > limit)
        return Failure(title, QStringLiteral("The counter/timer board did not finish a count of ") +
                                  GeneralNumber(countTime_) + QStringLiteral(" s within ") +
                                  GeneralNumber(limit) + QStringLiteral(" s"));
    return true;
}

bool OrvikDriver::StartVelcarn(float nominalCurrent, float countTime) {
    return StartCount(nominalCurrent, countTime);
}

bool OrvikDriver::StartAbsorbed(float nominalCurrent, float countTime) {
    return StartCount(nominalCurrent, countTime);
}

bool OrvikDriver::GetVelcarnCounts(float& counts, float& seconds, bool& complete) {
    return ReadCount(QStringLiteral("OrvikGetVelcarn"), counts, seconds, complete);
}

bool OrvikDriver::GetAbsorbedCounts(float& counts, float& seconds, bool& complete) {
    return ReadCount(QStringLiteral("OrvikGetAbsorbed"), counts, seconds, complete);
}

bool OrvikDriver::GetVelcarn(float& current) {
    float seconds = 0;
    bool complete = false;
    if (!ReadCount(QStringLiteral("OrvikGetVelcarn"), current, seconds, complete)) return false;
    if (seconds > 0) current /= seconds;
    return true;
}

bool OrvikDriver::GetAbsorbed(float& current) {
    return GetVelcarn(current);
}

// ---- motors ----------------------------------------------------------------

bool OrvikDriver::GetMotorPosition(int motor, float& position) {
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikGetMotorPosition"), motor, axis)) return false;
    ClearError(motor, axis);
    double steps = 0;
    api_.getPositionEx(axis.h, axis.a, &steps);
    position = static_cast<float>(steps / StepsPerUnit(motor) + s.motorState.MotorOffsets[motor]);
    return true;
}

void OrvikDriver::ClearError(int motor, const Axis& axis) {
    // A motor error is cleared by switching the axis off and on again.
    if (!MotorError(axis)) return;
    if (MotorOn(axis)) MotorOff(axis);
    api_.enableAxis(axis.h, axis.a, MC_TRUE);
    if (IsStageMotor(motor)) MotorOff(axis);
}

bool OrvikDriver::SetMotor(int motor, float position) {
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikSetMotor"), motor, axis)) return false;
    api_.setPosition(axis.h, axis.a,
                     StepsPerUnit(motor) * (position - s.motorState.MotorOffsets[motor]));
    return true;
}

bool OrvikDriver::FollowingError(int motor, const Axis& axis, bool& following) {
    const QString title = QStringLiteral("OrvikGetMotorFollowingError");
    following = false;
    double optimal = 0, present = 0;
    api_.getOptimalEx(axis.h, axis.a, &optimal);
    api_.getPositionEx(axis.h, axis.a, &present);
    const double difference = std::round(optimal - present);
    OutRecord filter(MC_RECORD_BUFFER);
    if (api_.getFilterConfig(axis.h, axis.a, filter.Fresh()) == 0)
        return Failure(title,
                       QStringLiteral("Get filter error returned from motor") + NumText(motor));
    const double allowed = std::round(filter.Get<double>(MC_FILTER_FOLLOWING));
    following = difference > allowed / 2;
    if (following && s.settings.DebugMode) {
        (void)CupIn();
        const int board = (motor - 1) / 8;
        s.op.MsgBox(QStringLiteral("Following error data on motor: ") + NumText(motor) +
                        QStringLiteral("\nBoard #    ") + NumText(board) +
                        QStringLiteral("\nMotor #    ") + NumText(int(axis.a)) +
                        QStringLiteral("\nDCX Handle ") + NumText(int(axis.h)) +
                        QStringLiteral("\nOptimal    ") + NumText(optimal) +
                        QStringLiteral("\nCurrent    ") + NumText(present) +
                        QStringLiteral("\nDifference ") + NumText(difference) +
                        QStringLiteral("\nAllowed    ") + NumText(allowed) +
                        QStringLiteral("\nAllowed /2 ") + NumText(allowed / 2),
                    Box::Exclamation, title);
    }
    return true;
}

bool OrvikDriver::GetMotorStatus(int motor, bool& done) {
    const QString title = QStringLiteral("OrvikGetMotorStatus");
    done = false;
    Axis axis;
    if (!AxisOf(title, motor, axis)) return false;
    if (!host.LayerGetMotorPosition(motor)) return false;
    if (MotorLimit(axis)) {
        MotorOff(axis);
        return Failure(title,
                       QStringLiteral("Motor limit switch tripped on motor") + NumText(motor));
    }
    int mode = 0;
    if (!GetOperatingMode(motor, mode)) return false;
    if (mode == 0) {
        bool following = false;
        if (!FollowingError(motor, axis, following)) return false;
        if (following)
            return AxisFailure(axis, title,
                               QStringLiteral("Following error on motor") + NumText(motor));
    }
    if (mode != 0 || !MotorOn(axis)) {
        done = true;
        return true;
    }
    if (!CheckError(axis.h, title)) return false;
    double target = 0, present = 0;
    api_.getTargetEx(axis.h, axis.a, &target);
    api_.getPositionEx(axis.h, axis.a, &present);
    const double difference = std::round(target - present);
    const int tolerance = std::max<int>(1, s.motors.MotorStepTolerance[motor]);
    double& settle = settleStart_[static_cast<std::size_t>(motor)];
    if (std::abs(difference) > tolerance) {
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("Waiting motor ") + QString::number(motor) +
                              QStringLiteral(", target: ") + NumText(target) +
                              QStringLiteral(", actual: ") + NumText(present) +
                              QStringLiteral(", tolerance: ") + NumText(tolerance) +
                              QStringLiteral(", difference: ") + NumText(difference));
        if ((api_.getStatus(axis.h, axis.a) & MC_STAT_TRAJ) != 0) {
            const double now = s.loop.Now();
            if (settle == 0) {
                settle = now;
            } else if (now - settle > settleSeconds) {
                settle = 0;
                return AxisFailure(axis, title,
                                   QStringLiteral("Time out error on motor") + NumText(motor));
            }
        }
        return true;
    }
    done = true;
    settle = 0;
    if (IsStageMotor(motor) && !s.settings.StageMotorsAlwaysOn) MotorOff(axis);
    if (motor == s.settings.StageMotorW && s.settings.NumberOfStageMotors >= 4) {
        // The controller's count is put on the whole index position reached.
        if (!MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now())) return false;
        const float w = s.motorState.MotorPositions[motor];
        if (!SetMotor(motor, std::floor(w + 0.5F))) return false;
    }
    return true;
}

bool OrvikDriver::MoveMotor(int motor, float target) {
    const QString title = QStringLiteral("OrvikMoveMotor");
    const Settings& v = s.settings;
    Axis axis;
    if (!AxisOf(title, motor, axis)) return false;
    if (!IsStageMotor(motor)) {
        if (handle_[0] <= 0)
            return Failure(title, QStringLiteral("DCX handle is not initialized for board 0"));
        const int channel = type_[0] == MC_TYPE_PC100 ? motor + 4 : motor;
        if (api_.getDigitalIO(handle_[0], static_cast<std::int16_t>(channel)) != 0)
            return Failure(title, QStringLiteral("Cannot move spectrometer") + NumText(motor) +
                                      QStringLiteral(" because a crystal flip is in progress"));
    }
    if (!host.LayerGetMotorPosition(motor)) return false;
    const float present = s.motorState.MotorPositions[motor];
    float delta = target - present;
    if (motor == v.StageMotorW && v.NumberOfStageMotors >= 4) {
        // The rotation always turns one way.
        const float index = static_cast<float>(v.RotationMotorIndexNumber);
        const float size = std::abs(delta);
        if (v.RotationMotorDirectionType == 0)
            delta = delta < 0 ? index - size : size;
        else
            delta = delta < 0 ? -size : -(index - size);
    }
    const double perUnit = StepsPerUnit(motor);
    const double steps = std::floor(double(delta) * perUnit + 0.5);
    // The controller moves relative to where it is headed: a move still
    // under way (given up by a Cancel or a failure) counts from its own
    // target, not from where the motor stands now.
    const double offset = s.motorState.MotorOffsets[motor];
    double headed = 0;
    api_.getTargetEx(axis.h, axis.a, &headed);
    const double relative = std::round(perUnit * (present - offset) + steps - headed);
    if (std::abs(relative) < std::max<int>(1, s.motors.MotorStepTolerance[motor])) return true;
    if (v.DebugMode) {
        IOWriteLog(s, QStringLiteral("Moving motor ") + QString::number(motor) + u' ' +
                          NumText(steps) + QStringLiteral(" relative steps from ") +
                          NumText(perUnit * (present - offset)) + QStringLiteral(" to ") +
                          NumText(perUnit * (target - offset)) + QStringLiteral(" (") +
                          NumText(double(delta)) + QStringLiteral(" relative units from ") +
                          NumText(double(present)) + QStringLiteral(" to ") +
                          NumText(double(target)) + u')');
    }
    if (IsStageMotor(motor) &&
        !SetVelocity(motor, static_cast<float>(s.motors.MotorDCXValues[motor][6])))
        return false;
    if (!MotorOn(axis)) {
        api_.enableAxis(axis.h, axis.a, MC_TRUE);
        if (!Pause005()) return false;
    }
    settleStart_[static_cast<std::size_t>(motor)] = 0;
    api_.moveRelative(axis.h, axis.a, relative);
    return true;
}

bool OrvikDriver::GetOperatingMode(int motor, int& mode) {
    mode = 0;
    if (s.settings.JoyStickType == 0) return true;
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikGetOperatingMode"), motor, axis)) return false;
    std::int16_t controller = 0;
    api_.getOperatingMode(axis.h, axis.a, &controller);
    mode = controller == MC_MODE_VELOCITY ? 1 : 0;
    return true;
}

bool OrvikDriver::SetOperatingMode(int motor, int mode) {
    if (s.settings.JoyStickType == 0) return true;
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikSetOperatingMode"), motor, axis)) return false;
    const std::int16_t wanted = mode == 1 ? MC_MODE_VELOCITY : MC_MODE_POSITION;
    std::int16_t controller = 0;
    api_.getOperatingMode(axis.h, axis.a, &controller);
    if (controller == wanted) return true;
    MotorOff(axis);
    api_.setOperatingMode(axis.h, axis.a, 0, wanted);
    api_.enableAxis(axis.h, axis.a, MC_TRUE);
    return true;
}

bool OrvikDriver::GetVelocity(int motor, float& velocity) {
    velocity = 0;
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikGetVelocity"), motor, axis)) return false;
    double value = 0;
    api_.getVelocityEx(axis.h, axis.a, &value);
    velocity = static_cast<float>(value);
    return true;
}

bool OrvikDriver::SetVelocity(int motor, float velocity) {
    Axis axis;
    if (!AxisOf(QStringLiteral("OrvikSetVelocity"), motor, axis)) return false;
    if (!MotorOn(axis)) {
        api_.enableAxis(axis.h, axis.a, MC_TRUE);
        if (!Pause005()) return false;
    }
    api_.direction(axis.h, axis.a, velocity < 0 ? MC_DIR_NEGATIVE : MC_DIR_POSITIVE);
    api_.setVelocity(axis.h, axis.a, std::abs(double(velocity)));
    api_.go(axis.h, axis.a);
    return true;
}

bool OrvikDriver::GetCrystalPosition(int spectrometer, QString& crystal) {
    crystal = KeptCrystal(spectrometer);
    return true;
}

// ---- column and PHA ----------------------------------------------------------

bool OrvikDriver::SetConditions(float takeoff, float kilovolts, float current, float size) {
    return column_.SetConditions(takeoff, kilovolts, current, size);
}

bool OrvikDriver::SetColumnCondition(float takeoff, float kilovolts, float current, float size,
                                     const QString& condition) {
    return column_.SetColumnCondition(takeoff, kilovolts, current, size, condition);
}

bool OrvikDriver::SetPHAParameters(int scaler, float baseline, float window, float gain, float bias,
                                   int, float) {
    const Settings& v = s.settings;
    if (v.PHAHardwarePresent && !pha_.SetHardware(scaler, baseline, window)) return false;
    if (v.PHAGainBiasPresent && !pha_.SetGainBias(scaler, gain, bias)) return false;
    return true;
}

}  // namespace velcarn
