/*
 * Drives an SX100 column without exchanging anything with it. Start-up and shut-down only open and
 * close the counter/timer board. Motor and crystal reads return what the program kept. The two
 * column setters compare the request with last_ and with the configured readings from
 * GetConditions, then wait the matching settling delay. A -1 written into last_ by one step forces
 * the next step to be redone on the following call.
 */
#include "drivers/sx100/sx100_driver.h"

#include "output/log.h"
#include "util/compare.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

// Only these operations are reported as provided; every other DriverOp gives false.
bool SX100Driver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::FilamentStandby:
        case DriverOp::GetMotorPosition:
        case DriverOp::SetConditions:
        case DriverOp::SetColumnCondition:
        case DriverOp::SetPHAParameters:
            return true;
        default:
            return false;
    }
}

bool SX100Driver::DoInitInterface() {
    // The start-up check comes before the board is opened, so a refused start-up leaves the board
    // closed.
    if (!StartupAllowed(QStringLiteral("SX100InitInterface"))) return false;
    if (!OpenCounterTimer()) return false;
    IOWriteLog(s, QStringLiteral("Initializing SX100 Serial Interface"));
    IOWriteLog(s, QStringLiteral("SX100 Interface Initialized"));
    return true;
}

bool SX100Driver::DoCloseInterface() {
    // The result reflects only the board's close; the log line is written whatever it returned.
    const bool board = CloseCounterTimer();
    IOWriteLog(s, QStringLiteral("Closing SX100 interface"));
    return board;
}

bool SX100Driver::DoGetMotorPosition(int motor, float& position) {
    // The instrument is not asked: the motor is where the program last had
    // it (a position of 0 would be outside most motors' limits and end the
    // start-up).
    position = KeptPosition(motor);
    return true;
}

bool SX100Driver::DoGetMotorStatus(int, bool& done) {
    // No move is ever started, so none is waited for.
    done = true;
    return true;
}

bool SX100Driver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    // The crystal is the one the program kept for this spectrometer, not one read from the
    // instrument.
    crystal = KeptCrystal(spectrometer);
    return true;
}

// A quantity that is absent leaves its output untouched, so the caller's value (0 in both callers
// here) remains; takeoff is always set.
void SX100Driver::GetConditions(float& takeoff, float& kilovolts, float& current,
                                float& size) const {
    const Settings& v = s.settings;
    takeoff = v.Takeoff;
    if (v.OperatingVoltagePresent) kilovolts = v.KiloVolts;
    if (v.BeamCurrentPresent) current = v.BeamCurrent;
    if (v.BeamSizePresent) size = v.BeamSize;
}

bool SX100Driver::DoSetConditions(float, float kilovolts, float current, float size) {
    const Settings& v = s.settings;
    float takeoff = 0, readKilovolts = 0, readCurrent = 0, readSize = 0;
    GetConditions(takeoff, readKilovolts, readCurrent, readSize);
    // Each wait starts from the loop's current time; a failed wait ends the method with false, and
    // the quantity's new value is already in last_ by then.
    const auto settle = [this](float seconds) { return MiscDelay(s, seconds, s.loop.Now()); };
    // Cascade example: a change from 15 to 20 kV sets last_.current to -1. No real current equals
    // -1, so the current step runs next and sets last_.size to -1, which makes the size step run
    // too. All three delays are then waited.
    if (v.OperatingVoltagePresent &&
        (last_.kilovolts != kilovolts || host.ColumnMethodChanged() ||
         !MiscDifferenceIsSmall(readKilovolts, kilovolts, v.OperatingVoltageTolerance))) {
        last_.kilovolts = kilovolts;
        last_.current = -1;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set kilovolts = ") + NumText(double(kilovolts)));
        if (!settle(v.KilovoltChangeDelay)) return false;
    }
    if (v.BeamCurrentPresent &&
        (last_.current != current ||
         !MiscDifferenceIsSmall(readCurrent, current, v.BeamCurrentTolerance))) {
        last_.current = current;
        last_.size = -1;
        if (v.DebugMode)
            IOWriteLog(s, QStringLiteral("Set beam current = ") + NumText(double(current)));
        if (!settle(v.BeamCurrentChangeDelay)) return false;
    }
    // Size has no tolerance check; it is redone only on a new value or after the current step
    // reset it.
    if (v.BeamSizePresent && last_.size != size) {
        last_.size = size;
        if (v.DebugMode) IOWriteLog(s, QStringLiteral("Set beam size = ") + NumText(double(size)));
        if (!settle(v.BeamSizeChangeDelay)) return false;
    }
    return true;
}

bool SX100Driver::DoSetColumnCondition(float, float kilovolts, float current, float,
                                       const QString& condition) {
    const Settings& v = s.settings;
    if (!v.ColumnConditionPresent) return true;
    float takeoff = 0, readKilovolts = 0, readCurrent = 0, readSize = 0;
    GetConditions(takeoff, readKilovolts, readCurrent, readSize);
    // A configured reading outside its tolerance clears the remembered condition, so the delay
    // below is always waited.
    if (!MiscDifferenceIsSmall(readKilovolts, kilovolts, v.OperatingVoltageTolerance) ||
        !MiscDifferenceIsSmall(readCurrent, current, v.BeamCurrentTolerance))
        last_.condition.clear();
    if (condition == last_.condition && !host.ColumnMethodChanged()) return true;
    if (!MiscDelay(s, v.ColumnConditionChangeDelay, s.loop.Now())) return false;
    // Unlike the conditions, the condition is recorded only after a successful wait, so a failed
    // wait is repeated on the next call.
    last_.condition = condition;
    return true;
}

}  // namespace velcarn
