// The default state of every spectrometer channel: its pulse-height-analyser
// settings and its detector settings, with the exchange moves some detector
// changes need.
#include "config/loaders.h"
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

// Checks a scaler's pulse-height-analyser values before sending anything: values out of range are
// refused, and on hardware type 1 a baseline or window above PHAVoltageLimit needs the operator's
// consent. Then the driver is told and a bias change is waited out. Without PHA hardware the call
// succeeds at once and records nothing, not even the bias.
bool RealtimeSetPHAParameters(Session& s, int scaler, float baseline, float window, float gain,
                              float bias, int integral, float deadtime) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeSetPHAParameters");
    if (!layer::Pace(s)) return false;
    if (!s.settings.PHAHardwarePresent) return true;
    if (scaler < 1 || scaler > s.TotalSpecs() || scaler > MAXSPEC)
        return layer::Refuse(s, title, QStringLiteral("Scaler number out of range"));
    const bool inRange = baseline >= 0 && baseline <= 15 && window >= 0 && window <= 15 &&
                         gain >= 0 && gain <= 1000 && bias >= 0 && bias <= 2000 &&
                         (integral == -1 || integral == 0) && deadtime >= 0 &&
                         deadtime <= 0.000099f;
    if (!inRange) return layer::Refuse(s, title, QStringLiteral("PHA parameter out of range"));
    if (!s.IgnoreInvalidPHA && s.settings.PHAHardwareType == 1 &&
        (baseline > s.PHAVoltageLimit || window > s.PHAVoltageLimit)) {
        const int answer = s.op.MsgBox(
            QStringLiteral("Warning- PHA baseline of ") + NumText(double(baseline)) +
                QStringLiteral(" or window of ") + NumText(double(window)) +
                QStringLiteral(" is greater than ") + NumText(double(s.PHAVoltageLimit)) +
                QStringLiteral(". Do you want to ignore this invalid PHA condition for this run?"),
            Box::YesNo | Box::Question, QStringLiteral("RealtimeSetPHAParameters"));
        if (answer != Box::AnswerYes) return s.QuietFail();
        // Setting this on a Yes means no later call in this session asks again, for any scaler.
        s.IgnoreInvalidPHA = true;
    }
    layer::Debug(s, QStringLiteral("Setting scaler ") + NumText(scaler) +
                        QStringLiteral(" PHA (BWGBMD): ") + NumText(double(baseline)) +
                        NumText(double(window)) + NumText(double(gain)) + NumText(double(bias)) +
                        u' ' + NumText(integral) + NumText(double(deadtime)));
    if (s.driver && s.driver->Provides(DriverOp::SetPHAParameters) &&
        !layer::Call(s, layer::BusyType(s), [&](Driver& d) {
            return d.SetPHAParameters(scaler, baseline, window, gain, bias, integral, deadtime);
        }))
        return false;
    // The wait comes after the sending, and only for a change from a known bias: LastPHABias
    // starts at 0, so a scaler's first setting (0 to 1700) waits for nothing, while 1700 to 1750
    // waits BiasChangeDelay before the bias is remembered.
    if (bias != s.LastPHABias[scaler] && s.LastPHABias[scaler] > 0 &&
        !MiscDelay(s, s.settings.BiasChangeDelay, s.loop.Now()))
        return false;
    s.LastPHABias[scaler] = bias;
    return true;
}

// Sets a scaler's slit size, slit position and detector mode, each only where the installation has
// it. All names become choice indices first, so a bad one fails before anything moves. Then each
// setting is sent in turn, inside an exchange move where its option asks for one, and the indices
// become the scaler's current ones.
bool RealTimeSetDetector(Session& s, int scaler, const QString& slitSize,
                         const QString& slitPosition, const QString& detectorMode) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeSetDetector");
    if (!layer::Pace(s)) return false;
    if (scaler < 1 || scaler > s.TotalSpecs() || scaler > MAXSPEC)
        return layer::Refuse(s, title, QStringLiteral("Bad scaler number"));
    const Settings& v = s.settings;
    DetectorTable& d = s.detectors;
    // Rows follow settings 1 to 3 as RealTimeSetDetector2 numbers them; index stays 0 for a
    // setting the installation lacks, and that 0 is what is passed for it.
    struct Kind {
        bool present;
        const QString& text;
        int (*lookup)(ConfigSession&, int, const QString&);
        const char* bad;
        DetectorOption& option;
        int index = 0;
    } kinds[3] = {
        {v.DetectorSlitSizePresent, slitSize, MiscGetSlitSizeIndex, "Bad slit size on scaler ",
         d.SlitSize},
        {v.DetectorSlitPositionPresent, slitPosition, MiscGetSlitPositionIndex,
         "Bad slit position on scaler ", d.SlitPosition},
        {v.DetectorModePresent, detectorMode, MiscGetDetectorModeIndex,
         "Bad detector mode on scaler ", d.DetectorMode},
    };
    for (Kind& k : kinds) {
        if (!k.present) continue;
        k.index = k.lookup(s, scaler, k.text);
        // A lookup that fails sets ErrorFlag and ends the call; an index of 0 means the name
        // matched no choice, and it is refused here.
        if (s.ErrorFlag) return false;
        if (k.index == 0)
            return layer::Refuse(
                s, title,
                QString::fromLatin1(k.bad) + NumText(scaler) + QStringLiteral(", ") + k.text);
    }
    // With 2 fixed spectrometers, scaler 3 is motor 1; a fixed scaler gives 0 or less and never
    // makes an exchange move.
    const int motor = scaler - v.NumberOfFixedSpecs;
    for (int setting = 1; setting <= 3; ++setting) {
        Kind& k = kinds[setting - 1];
        if (!k.present) continue;
        // With flag 2 the motor and Rowland positions are saved and the spectrometer is driven to
        // this option's exchange position; the setting is then sent and the spectrometer is driven
        // back to the saved positions.
        const bool exchange = k.option.exchangeFlag[scaler] == 2 && motor > 0;
        float position = 0, rowland = 0;
        if (exchange && (!DetectorExchangeSaveCurrent(s, motor, position, rowland) ||
                         !DetectorExchangeMove(s, motor, k.option.exchangePosition[scaler],
                                               k.option.exchangeRowland[scaler])))
            return false;
        if (!RealTimeSetDetector2(s, setting, scaler, kinds[0].index, kinds[1].index,
                                  kinds[2].index))
            return false;
        if (exchange && !DetectorExchangeMove(s, motor, position, rowland)) return false;
    }
    if (kinds[0].present) s.CurrentSlitSize[scaler] = static_cast<std::int16_t>(kinds[0].index);
    if (kinds[1].present) s.CurrentSlitPosition[scaler] = static_cast<std::int16_t>(kinds[1].index);
    if (kinds[2].present) s.CurrentDetectorMode[scaler] = static_cast<std::int16_t>(kinds[2].index);
    // An index outside 1..MAXCHOICE, such as 0 for a setting never set, logs as an empty name.
    const auto current = [&](const DetectorOption& o, int index) {
        return index >= 1 && index <= MAXCHOICE ? o.names[scaler][index] : QString();
    };
    layer::Debug(
        s, QStringLiteral("Detector set (SPM): ") + current(d.SlitSize, s.CurrentSlitSize[scaler]) +
               QStringLiteral(", ") + current(d.SlitPosition, s.CurrentSlitPosition[scaler]) +
               QStringLiteral(", ") + current(d.DetectorMode, s.CurrentDetectorMode[scaler]));
    return true;
}

// With no driver, or a driver without SetDetector, the setting succeeds without anything being
// sent.
bool RealTimeSetDetector2(Session& s, int setting, int scaler, int slitSize, int slitPosition,
                          int detectorMode) {
    s.ErrorFlag = false;
    if (!s.driver || !s.driver->Provides(DriverOp::SetDetector)) return true;
    return layer::Call(s, false, [&](Driver& d) {
        return d.SetDetector(setting, scaler, slitSize, slitPosition, detectorMode);
    });
}

// Reads the motor position, then the Rowland position, and hands both back for the return move; if
// either read fails, the call fails.
bool DetectorExchangeSaveCurrent(Session& s, int motor, float& position, float& rowland) {
    s.ErrorFlag = false;
    if (!RealTimeGetMotorPosition(s, motor)) return false;
    position = s.motorState.MotorPositions[motor];
    if (!RealTimeGetRowlandPosition(s, motor)) return false;
    rowland = s.RowlandPositions[motor];
    return true;
}

// Starts both moves before waiting for either, then polls the motor and then the Rowland circle
// until each is done, pausing between polls; any failed command, poll or pause returns false.
bool DetectorExchangeMove(Session& s, int motor, float position, float rowland) {
    s.ErrorFlag = false;
    if (!RealTimeMoveMotor(s, motor, position) || !RealTimeMoveRowland(s, motor, rowland))
        return false;
    for (bool done = false; !done;) {
        if (!RealTimeGetMotorStatus(s, motor, done)) return false;
        if (!done && !layer::PollPause(s)) return false;
    }
    for (bool done = false; !done;) {
        if (!RealTimeGetRowlandStatus(s, motor, done)) return false;
        if (!done && !layer::PollPause(s)) return false;
    }
    return true;
}

// The target and the not-done mark are recorded only after the driver has accepted the move, or
// when no driver offers MoveRowland; RealTimeGetRowlandStatus then completes them.
bool RealTimeMoveRowland(Session& s, int motor, float target) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    if (motor < 1 || motor > s.TotalMotors() || motor > MAXMOTOR)
        return layer::Refuse(s, QStringLiteral("RealTimeMoveRowland"),
                             QStringLiteral("Bad motor number"));
    if (s.driver && s.driver->Provides(DriverOp::MoveRowland) &&
        !layer::Call(s, false, [&](Driver& d) { return d.MoveRowland(motor, target); }))
        return false;
    layer::Debug(s, QStringLiteral("Moving Rowland ") + NumText(motor) + QStringLiteral(" from ") +
                        NumText(double(s.RowlandPositions[motor])) + QStringLiteral(" to ") +
                        NumText(double(target)));
    s.RowlandDone[motor] = false;
    s.RowlandTargets[motor] = target;
    return true;
}

// Reports done at once and takes the recorded target as the current position, so a move followed
// by this call leaves RowlandPositions at the new target.
bool RealTimeGetRowlandStatus(Session& s, int motor, bool& done) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    if (motor < 1 || motor > s.TotalMotors() || motor > MAXMOTOR)
        return layer::Refuse(s, QStringLiteral("RealTimeGetRowlandStatus"),
                             QStringLiteral("Bad motor number"));
    done = true;
    s.RowlandDone[motor] = true;
    s.RowlandPositions[motor] = s.RowlandTargets[motor];
    return true;
}

bool RealTimeGetRowlandPosition(Session& s, int motor) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    // The bound here is the tunable spectrometer count, not TotalMotors as in the move and status
    // calls.
    if (motor < 1 || motor > s.settings.NumberOfTunableSpecs)
        return layer::Refuse(s, QStringLiteral("RealTimeGetRowlandPosition"),
                             QStringLiteral("Bad motor number"));
    // A position of 0 counts as unknown and is filled from the default of scaler
    // NumberOfFixedSpecs + motor: with 2 fixed spectrometers, motor 1 takes scaler 3's default.
    if (s.RowlandPositions[motor] == 0)
        s.RowlandPositions[motor] =
            s.scalers.DefaultRowlandPosition[s.settings.NumberOfFixedSpecs + motor];
    return true;
}

}  // namespace velcarn
