// The interface layer: the instrument-independent RealTime operations. Each
// paces the event loop, checks its arguments, calls the driver selected by
// InterfaceType (with the busy flag where the rule says so), and keeps the
// layer's bookkeeping. A failing instrument operation puts the cup in (or
// blanks the beam) before it reports.
#pragma once

#include <QString>
#include <memory>

#include "config/interfaces.h"
#include "instrument/session.h"

namespace velcarn {

// The interfaces' drivers: a factory for each row of the interface table
// (config/interfaces.h, which holds everything else known of them).
struct InterfaceKind {
    Interface id;
    std::unique_ptr<Driver> (*make)(OutputSession&, DriverHost&);
};
const InterfaceKind& InterfaceKindOf(const Settings& v);

// Interface dispatch and state.
[[nodiscard]] bool InitRealTime(Session& s);
[[nodiscard]] bool RealTimeInitInterface(Session& s);
// What the status window says while the interface starts.
enum class InitStatus {
    Initializing = 1,     // "Please wait while ... interface is initialized..."
    Done = 2,             // the window hidden
    SettingDefaults = 3,  // "Setting default instrument state..."
};
[[nodiscard]] bool RealTimeInitStatus(Session& s, InitStatus mode);
[[nodiscard]] bool RealTimeSetDefaultState(Session& s);
[[nodiscard]] bool RealTimeCloseInterface(Session& s);
[[nodiscard]] bool RealTimeFilamentStandby(Session& s, int mode);
// The checks of start-up that need no instrument (the installation check
// runs them): the interface type has a driver; PROCESS.DAT can be read and
// written, or created.
[[nodiscard]] bool RealTimeInterfaceAvailable(OutputSession& s);
[[nodiscard]] bool RealtimeProcessFlagsCheck(OutputSession& s);
// True when process flag n equals value (false also after a failure; see ErrorFlag).
bool RealtimeProcessFlagsGet(Session& s, int n, int value);
[[nodiscard]] bool RealtimeProcessFlagsSet(Session& s, int n, int value);

// Beam current.
[[nodiscard]] bool RealTimeVelcarn(Session& s, int mode);
[[nodiscard]] bool RealTimeConfirmVelcarn(Session& s);
[[nodiscard]] bool RealTimeStartVelcarn(Session& s, float countTime, float nominalCurrent);
[[nodiscard]] bool RealTimeStartAbsorbed(Session& s, float countTime, float nominalCurrent);
[[nodiscard]] bool RealTimeGetVelcarn(Session& s);
// The current a reading stands for: the raw reading over its time (the
// count time where the beam is counted) over VelcarnCountsToCurrentFactor.
float RealTimeReadingCurrent(const Session& s, bool absorbed);
[[nodiscard]] bool RealTimeGetAbsorbed(Session& s);
[[nodiscard]] bool RealTimeGetVelcarn2(Session& s, float& current);
[[nodiscard]] bool RealTimeGetAbsorbed2(Session& s, float& current);
[[nodiscard]] bool RealTimeGetVelcarn3(Session& s, float& current);
[[nodiscard]] bool RealTimeGetAbsorbed3(Session& s, float& current);

// Motors and positions.
[[nodiscard]] bool RealTimeMoveMotor(Session& s, int motor, float& target);
[[nodiscard]] bool RealTimeMoveStageMotors(Session& s, int mode, float x, float y, float z,
                                           float& w);
[[nodiscard]] bool RealTimeGetMotorPosition(Session& s, int motor);
[[nodiscard]] bool RealTimeGetMotorPosition2(Session& s, int motor, float& position);
[[nodiscard]] bool RealTimeGetStageMotorPositions(Session& s);
[[nodiscard]] bool RealTimeGetStageMotorPositions2(Session& s, float& x, float& y, float& z,
                                                   float& w);
[[nodiscard]] bool RealTimeGetMotorStatus(Session& s, int motor, bool& done);
[[nodiscard]] bool RealTimeGetAllPositions(Session& s);
[[nodiscard]] bool RealTimeGetCrystalPosition(Session& s, int spectrometer, QString& crystal);
[[nodiscard]] bool RealTimeGetOperatingMode(Session& s, int motor, int& mode);
[[nodiscard]] bool RealTimeSetOperatingMode(Session& s, int motor, int mode);
[[nodiscard]] bool RealTimeGetVelocity(Session& s, int motor, float& velocity);
[[nodiscard]] bool RealTimeSetTiltRotation(Session& s, float tilt, float rotation);
[[nodiscard]] bool RealTimeGetTiltRotation(Session& s);
[[nodiscard]] bool RealTimeGetTiltRotationStatus(Session& s, bool& done);

// Column conditions.
[[nodiscard]] bool RealTimeSetConditions(Session& s, float takeoff, float kilovolts,
                                         float beamCurrent, float beamSize, int method,
                                         const QString& condition);
[[nodiscard]] bool RealTimeColumnConditionSave(Session& s);
[[nodiscard]] bool RealTimeColumnConditionLoad(Session& s);

// Spectrometer defaults.
[[nodiscard]] bool RealtimeSetPHAParameters(Session& s, int scaler, float baseline, float window,
                                            float gain, float bias, int integral, float deadtime);
[[nodiscard]] bool RealTimeSetDetector(Session& s, int scaler, const QString& slitSize,
                                       const QString& slitPosition, const QString& detectorMode);
[[nodiscard]] bool RealTimeSetDetector2(Session& s, int setting, int scaler, int slitSize,
                                        int slitPosition, int detectorMode);
[[nodiscard]] bool DetectorExchangeSaveCurrent(Session& s, int motor, float& position,
                                               float& rowland);
[[nodiscard]] bool DetectorExchangeMove(Session& s, int motor, float position, float rowland);
[[nodiscard]] bool RealTimeMoveRowland(Session& s, int motor, float target);
[[nodiscard]] bool RealTimeGetRowlandStatus(Session& s, int motor, bool& done);
[[nodiscard]] bool RealTimeGetRowlandPosition(Session& s, int motor);

// The cup stage: the present stage position, and a move that waits until
// the stage is there.
[[nodiscard]] bool VelcarnStageSaveCurrent(Session& s, StagePosition& position);
[[nodiscard]] bool VelcarnStageMove(Session& s, const StagePosition& position);

namespace layer {
// Shared pieces of the dispatch rule.
[[nodiscard]] bool Pace(Session& s);
bool BusyType(const Session& s);
// A refused argument: the cup goes in first, then the warning (48).
[[nodiscard]] bool Refuse(Session& s, const QString& title, const QString& text);
// The driver call with the busy flag around it when `busy`.
[[nodiscard]] bool NoDriver(Session& s);
template <typename F>
[[nodiscard]] bool Call(Session& s, bool busy, F&& call) {
    if (!s.driver) return NoDriver(s);
    if (busy) s.InterfaceBusy = true;
    const bool ok = call(*s.driver);
    if (busy) s.InterfaceBusy = false;
    return ok;
}
void Debug(Session& s, const QString& line);
// The wait between two polls of a move: RealTimeInterval seconds, or 2000
// passes of the event loop with the simulated instrument.
[[nodiscard]] bool PollPause(Session& s);
}  // namespace layer

}  // namespace velcarn
