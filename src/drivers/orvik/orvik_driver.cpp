/*
 * Runs the microprobe's interface on motion-control boards, a counter/timer board, PHA boards and
 * a serial column controller, sending each driver operation to the part that handles it. Start-up
 * opens the motion controller when motors are configured, then the counter/timer and PHA boards
 * when there is a spectrometer or beam channel, and opens the column last. Beam current is counted
 * on channel 1 of the counter/timer, or simulated from the nominal current. Failures reported
 * here, and those raised inside the column, PHA and counter parts, first go through CupIn and
 * carry what it reports.
 */
#include "drivers/orvik/orvik_driver.h"

#include <cmath>
#include <span>

#include "drivers/out_record.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

// The column, the counter/timer and the PHA boards each get CupIn as the step run before they show
// a failure, so a failure in any of them puts the cup in (or blanks the beam) once board 0 can
// switch it.
OrvikDriver::OrvikDriver(OutputSession& session, DriverHost& host)
    : Driver(session, host), pha_(session), column_(session, host, [this] { return CupIn(); }) {
    CounterTimer().beforeFailure = [this] { return CupIn(); };
    pha_.beforeFailure = [this] { return CupIn(); };
}

// Each handle above 0 is swapped to 0 by std::exchange before close is called, so the same board
// is never closed twice.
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

// A number with no text of its own comes back with its value: 9, for example, gives "Unknown MCAPI
// error (number=9)".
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

// The byte at shift is the first part and the byte above it the second: version 0x0102 with shift
// 0 gives 2, then 1, that is "2.1".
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

// Returns what the safety step reports, to be appended to a failure message; it is empty when the
// step is skipped.
QString OrvikDriver::CupIn() {
    // Without board 0 there is no output to switch (and that is reported
    // by the failure itself).
    // Nor before its digital channels have been configured: a start-up
    // that fails before then leaves the outputs alone.
    if (handle_[0] > 0 && api_.wait != nullptr && digitalReady_) return CupInForSafety();
    return {};
}

// Unlike Report, a run-time failure is shown as a critical message box; the cup step is again
// taken before it.
bool OrvikDriver::Failure(const QString& title, const QString& text) {
    const QString cup = CupIn();
    return IOMsgBox(s, text + cup, Box::Critical, title);
}

bool OrvikDriver::AxisFailure(const Axis& axis, const QString& title, const QString& text) {
    MotorOff(axis);
    return Failure(title, text);
}

// 0, 11 and 16 return true with no message; any other number runs the cup step and warns, with the
// caller's name in the title.
bool OrvikDriver::ErrorMessage(int number, const QString& caller) {
    if (number == 0 || number == 11 || number == 16) return true;
    const QString cup = CupIn();
    return Warn(QStringLiteral("OrvikDCXErrorMessage (from ") + caller + u')',
                ErrorText(number) + cup);
}

bool OrvikDriver::CheckError(std::int16_t h, const QString& caller) {
    return ErrorMessage(api_.getError(h), caller);
}

// ---- start-up and shut-down ------------------------------------------------

bool OrvikDriver::DoInitInterface() {
    const Settings& v = s.settings;
    IOWriteLog(s, QStringLiteral("Initializing Orvik Interface"));
    if (s.TotalMotors() > MAXMOTOR)
        return Report(QStringLiteral("OrvikInitInterface"),
                      QStringLiteral("The Orvik interface drives at most %1 motors").arg(MAXMOTOR));
    // With no motors configured, the motion controller is left unopened.
    if (s.TotalMotors() > 0 && !InitController()) return false;
    simulatedCounting_ = false;
    // The counter/timer and PHA boards are opened only when there is a spectrometer or a beam
    // channel; that same total is the channel count passed to Open.
    if (v.NumberOfFixedSpecs + v.NumberOfTunableSpecs + v.CounterTimerbeamChannel > 0) {
        // Any CounterTimerType other than 0 means simulated counting, and no counter board is
        // opened.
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
    // The column is opened last, and its result is the start-up's result.
    return column_.Open();
}

bool OrvikDriver::DoCloseInterface() {
    const Settings& v = s.settings;
    // Each close below runs even after an earlier one has failed, because the call stands left of
    // "&& ok"; ok only gathers the failures.
    bool ok = CloseController();
    if (v.NumberOfFixedSpecs + v.NumberOfTunableSpecs + v.CounterTimerbeamChannel > 0) {
        if (v.CounterTimerType != -1) ok = CounterTimer().Close() && ok;
        if (v.PHAHardwarePresent) ok = pha_.CloseHardware() && ok;
        if (v.PHAGainBiasPresent) ok = pha_.CloseGainBias() && ok;
    }
    return column_.Close() && ok;
}

// ---- beam current ----------------------------------------------------------

bool OrvikDriver::Counted() const {
    // Any value other than 1 makes StartCount fail and makes ReadCount return zeros.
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
        // A nominal current of 0 or below falls back to the configured BeamCurrent.
        countCurrent_ = nominalCurrent > 0 ? nominalCurrent : s.settings.BeamCurrent;
        return true;
    }
    // Channel 1 is started with a preset so large that the count time, not the count, ends it.
    return CounterTimer().Start(1, countTime, kBeamPreset);
}

bool OrvikDriver::ReadCount(const QString& title, float& counts, float& seconds, bool& complete) {
    // The outputs are zeroed first, so without a beam channel the reading succeeds with 0 counts
    // over 0 s and the count not complete.
    counts = seconds = 0;
    complete = false;
    if (!Counted()) return true;
    if (simulatedCounting_) {
        // Elapsed time stops at the count time. Counts are current times factor (1 when the factor
        // is 0) times elapsed, times noise of mean 1 and spread 0.5%: 10 nA over 2 s with factor 0
        // gives about 20. The fixed seed repeats the same noise each run.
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
    // With a count time of 10 s and the 5 s grace, an unfinished count is given up 25 s after
    // countStart_.
    if (!complete && s.loop.Now() - countStart_ > limit)
        return Failure(title, QStringLiteral("The counter/timer board did not finish a count of ") +
                                  GeneralNumber(countTime_) + QStringLiteral(" s within ") +
                                  GeneralNumber(limit) + QStringLiteral(" s"));
    return true;
}

bool OrvikDriver::DoStartVelcarn(float nominalCurrent, float countTime) {
    return StartCount(nominalCurrent, countTime);
}

bool OrvikDriver::DoStartAbsorbed(float nominalCurrent, float countTime) {
    return StartCount(nominalCurrent, countTime);
}

bool OrvikDriver::DoGetVelcarnCounts(float& counts, float& seconds, bool& complete) {
    return ReadCount(QStringLiteral("OrvikGetVelcarn"), counts, seconds, complete);
}

bool OrvikDriver::DoGetAbsorbedCounts(float& counts, float& seconds, bool& complete) {
    return ReadCount(QStringLiteral("OrvikGetAbsorbed"), counts, seconds, complete);
}

// Counts become a rate over the seconds reported: 2000 counts over 4 s gives 500. With 0 seconds
// the raw count is returned unchanged.
bool OrvikDriver::DoGetVelcarn(float& current) {
    float seconds = 0;
    bool complete = false;
    if (!ReadCount(QStringLiteral("OrvikGetVelcarn"), current, seconds, complete)) return false;
    if (seconds > 0) current /= seconds;
    return true;
}

// Goes through GetVelcarn, so the absorbed reading comes from the same count.
bool OrvikDriver::DoGetAbsorbed(float& current) {
    return GetVelcarn(current);
}

// ---- column and PHA ----------------------------------------------------------

bool OrvikDriver::DoSetConditions(float takeoff, float kilovolts, float current, float size) {
    return column_.SetConditions(takeoff, kilovolts, current, size);
}

bool OrvikDriver::DoSetColumnCondition(float takeoff, float kilovolts, float current, float size,
                                       const QString& condition) {
    return column_.SetColumnCondition(takeoff, kilovolts, current, size, condition);
}

// Baseline and window go to the hardware board before gain and bias go to their board; a failure
// stops before the second. The last two arguments are not used.
bool OrvikDriver::DoSetPHAParameters(int scaler, float baseline, float window, float gain,
                                     float bias, int, float) {
    const Settings& v = s.settings;
    if (v.PHAHardwarePresent && !pha_.SetHardware(scaler, baseline, window)) return false;
    if (v.PHAGainBiasPresent && !pha_.SetGainBias(scaler, gain, bias)) return false;
    return true;
}

}  // namespace velcarn
