// The driver contract: every operation the interface layer asks of an
// instrument driver, as one abstract class. A driver says which operations
// it provides; the layer never calls one it does not. Results come back in
// out-parameters and every operation returns true when it worked, false after
// the driver has reported the failure itself (cup first, then the box).
#pragma once

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "drivers/boards/counter_timer.h"
#include "drivers/instrument_links.h"
#include "output/output_session.h"

namespace velcarn {

namespace test {
// The tests' way in to what only they touch in the drivers (the handles
// they check, the waits they shorten): tests/support/test_access.h.
struct TestAccess;
}  // namespace test

// What the interface layer offers its drivers: the few layer operations a
// driver calls back into.
class DriverHost {
  public:
    virtual ~DriverHost() = default;
    // RealTimeGetMotorPosition: read a motor through the layer (with its
    // wrap and re-read rules) and store it in the position table.
    [[nodiscard]] virtual bool LayerGetMotorPosition(int motor) = 0;
    // Where the layer takes a spectrometer's Rowland circle to be (a driver
    // whose initialisation puts it at a known place).
    virtual void SetRowlandPosition(int motor, float position) = 0;
    // Whether the column-condition method changed at this set of conditions.
    virtual bool ColumnMethodChanged() const = 0;
    // The "Force Size" check of the conditions dialog.
    virtual bool ForceBeamSize() const = 0;
    // The links of the run (owned by the main window); null without one.
    virtual Links* CommLinks() = 0;
    // A cup command a driver gave of its own accord (its safety step before
    // a failure is reported) went out: the program's record of the cup (the
    // window's button, flag 1 of PROCESS.DAT) follows what the instrument
    // was told, whoever told it. mode: kCupIn or kCupOut.
    virtual void CupCommanded(int mode) = 0;
};

// The modes of Velcarn (and of flag 1 of PROCESS.DAT, which records it).
inline constexpr int kCupIn = 1;   // the cup in, or the beam blanked
inline constexpr int kCupOut = 2;  // the cup out, or the beam unblanked
// The modes of FilamentStandby.
inline constexpr int kStandbyOn = 1;
inline constexpr int kStandbyOff = 2;

enum class DriverOp {
    StartVelcarnCounting,  // GetVelcarn/GetAbsorbed poll counts (the motion-control boards)
    FilamentStandby,
    GetMotorPosition,
    GetStageMotorPositions,
    MoveStageMotors,
    OperatingModes,  // Get/SetOperatingMode and GetVelocity
    TiltRotation,
    SetConditions,
    SetColumnCondition,
    SetPHAParameters,
    SetDetector,
    MoveRowland,
    GetColumnCondition,
};

// What an interface cannot drive, refused by its start-up before anything
// is opened, each with a warning naming the interface: "The <name>
// interface does not support ...".
struct StartupRefusals {
    QString name;
    bool fixedSpectrometers = false;  // any fixed spectrometer
    bool wMotor = false;              // a W (rotation) motor: four stage motors
};

class Driver {
  public:
    Driver(OutputSession& session, DriverHost& host) : s(session), host(host), counter_(session) {}
    virtual ~Driver() = default;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Operation-name prefix ("Demo"), used in box titles.
    virtual QString Prefix() const = 0;
    virtual bool Provides(DriverOp op) const = 0;

    // The operations. Each clears the error flag, once, here where every
    // caller reaches the driver, and runs the driver's Do-function.
    // A start-up that worked leaves the driver open (Initialised), a close
    // that worked leaves it shut; a driver may say so sooner itself.
    [[nodiscard]] bool InitInterface() {
        const bool up = Run(&Driver::DoInitInterface);
        if (up) initialised_ = true;
        return up;
    }
    [[nodiscard]] bool CloseInterface() {
        const bool closed = Run(&Driver::DoCloseInterface);
        if (closed) initialised_ = false;
        return closed;
    }
    // kCupIn: insert the cup or blank the beam; kCupOut: remove or unblank.
    [[nodiscard]] bool Velcarn(int mode) { return Run(&Driver::DoVelcarn, mode); }
    [[nodiscard]] bool StartVelcarn(float nominalCurrent, float countTime) {
        return Run(&Driver::DoStartVelcarn, nominalCurrent, countTime);
    }
    [[nodiscard]] bool StartAbsorbed(float nominalCurrent, float countTime) {
        return Run(&Driver::DoStartAbsorbed, nominalCurrent, countTime);
    }
    // One reading in nA (the layer averages).
    [[nodiscard]] bool GetVelcarn(float& current) { return Run(&Driver::DoGetVelcarn, current); }
    [[nodiscard]] bool GetAbsorbed(float& current) { return Run(&Driver::DoGetAbsorbed, current); }
    // Counting drivers: counts and elapsed time so far, done when complete.
    [[nodiscard]] bool GetVelcarnCounts(float& counts, float& elapsed, bool& done) {
        return Run(&Driver::DoGetVelcarnCounts, counts, elapsed, done);
    }
    [[nodiscard]] bool GetAbsorbedCounts(float& counts, float& elapsed, bool& done) {
        return Run(&Driver::DoGetAbsorbedCounts, counts, elapsed, done);
    }
    [[nodiscard]] bool FilamentStandby(int mode) { return Run(&Driver::DoFilamentStandby, mode); }
    [[nodiscard]] bool GetMotorPosition(int motor, float& position) {
        return Run(&Driver::DoGetMotorPosition, motor, position);
    }
    [[nodiscard]] bool GetStageMotorPositions(float& x, float& y, float& z, float& w) {
        return Run(&Driver::DoGetStageMotorPositions, x, y, z, w);
    }
    [[nodiscard]] bool GetMotorStatus(int motor, bool& done) {
        return Run(&Driver::DoGetMotorStatus, motor, done);
    }
    [[nodiscard]] bool MoveMotor(int motor, float target) {
        return Run(&Driver::DoMoveMotor, motor, target);
    }
    [[nodiscard]] bool MoveStageMotors(int mode, float x, float y, float z, float w) {
        return Run(&Driver::DoMoveStageMotors, mode, x, y, z, w);
    }
    [[nodiscard]] bool GetOperatingMode(int motor, int& mode) {
        return Run(&Driver::DoGetOperatingMode, motor, mode);
    }
    [[nodiscard]] bool SetOperatingMode(int motor, int mode) {
        return Run(&Driver::DoSetOperatingMode, motor, mode);
    }
    [[nodiscard]] bool GetVelocity(int motor, float& velocity) {
        return Run(&Driver::DoGetVelocity, motor, velocity);
    }
    [[nodiscard]] bool SetTiltRotation(float tilt, float rotation) {
        return Run(&Driver::DoSetTiltRotation, tilt, rotation);
    }
    [[nodiscard]] bool GetTiltRotation(float& tilt, float& rotation) {
        return Run(&Driver::DoGetTiltRotation, tilt, rotation);
    }
    [[nodiscard]] bool GetTiltRotationStatus(bool& done) {
        return Run(&Driver::DoGetTiltRotationStatus, done);
    }
    [[nodiscard]] bool GetCrystalPosition(int spectrometer, QString& crystal) {
        return Run(&Driver::DoGetCrystalPosition, spectrometer, crystal);
    }
    [[nodiscard]] bool SetConditions(float takeoff, float kilovolts, float current, float size) {
        return Run(&Driver::DoSetConditions, takeoff, kilovolts, current, size);
    }
    [[nodiscard]] bool SetColumnCondition(float takeoff, float kilovolts, float current, float size,
                                          const QString& file) {
        return Run(&Driver::DoSetColumnCondition, takeoff, kilovolts, current, size, file);
    }
    [[nodiscard]] bool SetPHAParameters(int spectrometer, float baseline, float window, float gain,
                                        float bias, int mode, float deadtime) {
        return Run(&Driver::DoSetPHAParameters, spectrometer, baseline, window, gain, bias, mode,
                   deadtime);
    }
    [[nodiscard]] bool SetDetector(int setting, int scaler, int slitSize, int slitPosition,
                                   int detectorMode) {
        return Run(&Driver::DoSetDetector, setting, scaler, slitSize, slitPosition, detectorMode);
    }
    [[nodiscard]] bool MoveRowland(int motor, float position) {
        return Run(&Driver::DoMoveRowland, motor, position);
    }
    [[nodiscard]] bool GetColumnCondition(const QString& file) {
        return Run(&Driver::DoGetColumnCondition, file);
    }
    // A position read outside the motor's limits is read again (attempts 1
    // to 3); before each re-read the driver may try to bring the reading
    // back. Nothing by default.
    [[nodiscard]] virtual bool RecoverPosition(int /*motor*/, int /*attempt*/) { return true; }

    // Whether InitInterface brought the instrument up (and CloseInterface
    // has not taken it down since): every driver's open state, kept here.
    bool Initialised() const { return initialised_; }

    // Velcarn, noting whether the command went out to the instrument: once
    // it has, the instrument was told, whatever became of its answer.
    [[nodiscard]] bool CommandCup(int mode);
    bool CupCommandWentOut() const { return cupWentOut_; }

    // The links the driver's requests go over, the one its cup command
    // goes over first; none for an instrument reached through a library.
    virtual std::vector<Link*> InstrumentLinks() { return {}; }

  protected:
    // What each driver does for the operation of the same name (the error
    // flag already cleared); the defaults refuse.
    virtual bool DoInitInterface() = 0;
    virtual bool DoCloseInterface() = 0;
    virtual bool DoVelcarn(int mode) = 0;
    virtual bool DoStartVelcarn(float nominalCurrent, float countTime) = 0;
    virtual bool DoStartAbsorbed(float nominalCurrent, float countTime) = 0;
    virtual bool DoGetVelcarn(float& current) = 0;
    virtual bool DoGetAbsorbed(float& current) = 0;
    virtual bool DoGetVelcarnCounts(float&, float&, bool&) { return Unsupported(); }
    virtual bool DoGetAbsorbedCounts(float&, float&, bool&) { return Unsupported(); }
    virtual bool DoFilamentStandby(int) { return Unsupported(); }
    virtual bool DoGetMotorPosition(int motor, float& position) = 0;
    virtual bool DoGetStageMotorPositions(float&, float&, float&, float&) { return Unsupported(); }
    virtual bool DoGetMotorStatus(int motor, bool& done) = 0;
    virtual bool DoMoveMotor(int motor, float target) = 0;
    virtual bool DoMoveStageMotors(int, float, float, float, float) { return Unsupported(); }
    virtual bool DoGetOperatingMode(int, int& mode) {
        mode = 0;
        return true;
    }
    virtual bool DoSetOperatingMode(int, int) { return true; }
    virtual bool DoGetVelocity(int, float& velocity) {
        velocity = 0;
        return true;
    }
    virtual bool DoSetTiltRotation(float, float) { return Unsupported(); }
    virtual bool DoGetTiltRotation(float&, float&) { return Unsupported(); }
    virtual bool DoGetTiltRotationStatus(bool&) { return Unsupported(); }
    virtual bool DoGetCrystalPosition(int spectrometer, QString& crystal) = 0;
    virtual bool DoSetConditions(float, float, float, float) { return Unsupported(); }
    virtual bool DoSetColumnCondition(float, float, float, float, const QString&) {
        return Unsupported();
    }
    virtual bool DoSetPHAParameters(int, float, float, float, float, int, float) {
        return Unsupported();
    }
    virtual bool DoSetDetector(int, int, int, int, int) { return Unsupported(); }
    virtual bool DoMoveRowland(int, float) { return Unsupported(); }
    virtual bool DoGetColumnCondition(const QString&) { return Unsupported(); }

    // What this interface refuses at start-up; nothing by default.
    virtual StartupRefusals Refusals() const { return {}; }
    // The start of InitInterface: the refusals against the installation, the
    // first that applies warned of under title (false).
    [[nodiscard]] bool StartupAllowed(const QString& title);
    void SetInitialised(bool up) { initialised_ = up; }
    // The guard of an operation that needs the instrument up: true when it
    // is; else the driver's own words for it (text) as a warning under title.
    [[nodiscard]] bool RequireInitialised(const QString& title, const QString& text) {
        return initialised_ || Warn(title, text);
    }
    // The failure handler of a driver operation: the cup goes in (or the
    // beam is blanked) first, then the error is reported and written to the
    // error file.
    [[nodiscard]] bool Fail(const QString& operation, const QString& errorText);
    // The safety step: the cup in (or the beam blanked) by the driver
    // itself, recorded as the layer records its own cup commands once the
    // command has gone out. Returns what the failure's report adds: nothing
    // when the cup went in; else that it could not be put in, and why (the
    // insert's own failure is not reported on its own: one fault, one
    // message).
    [[nodiscard]] QString CupInForSafety();
    // For a Velcarn that can fail after its command went out and was taken
    // (answered with something spoilt, not refused): says that it was. A
    // Velcarn that succeeds went out.
    void CupCommandGoesOut() { cupWentOut_ = true; }
    // Before a request over link (the one it goes over, if any): while the
    // link is lost it fails at once with one message, and nothing is sent
    // (nor is the cup put in: it would go the same way). Once a link of
    // the driver has come back, the instrument is first brought to a known
    // state -- what the protocol kept from before the loss forgotten, the
    // cup commanded in and recorded so -- and only then does the request go
    // out; until that step has worked, every request tries it again first.
    [[nodiscard]] bool LinkUsable(const QString& title, Link* link);
    // The instrument at the other end of link, as the messages name it.
    virtual QString PeerName(const Link& link) const;
    // A link of the driver came back: whatever the protocol kept of what
    // arrived before the loss goes (nothing by default).
    virtual void ForgetBeforeLoss() {}
    // An expected problem reported without the safety action (the driver's
    // own not-initialised warnings).
    [[nodiscard]] bool Warn(const QString& operation, const QString& text);
    // The serial line of the run (the serial controllers'); null without one.
    SerialLink* SerialPort();
    // The counter/timer board of the hardware drivers, opened at start-up
    // and closed at shut-down when one is configured (CounterTimerType not
    // -1) and the instrument has tunable spectrometers, one channel each.
    [[nodiscard]] bool OpenCounterTimer();
    [[nodiscard]] bool CloseCounterTimer();
    CounterTimerBoard& CounterTimer() { return counter_; }
    // What the program keeps for interfaces that do not ask the instrument:
    // the crystal in place of a spectrometer and a motor's last position.
    QString KeptCrystal(int spectrometer) const;
    float KeptPosition(int motor) const;

    OutputSession& s;
    DriverHost& host;

  private:
    template <typename... Params, typename... Args>
    bool Run(bool (Driver::*op)(Params...), Args&&... args) {
        s.ErrorFlag = false;
        return (this->*op)(std::forward<Args>(args)...);
    }
    [[nodiscard]] bool Unsupported();
    bool CounterTimerWanted() const;

    CounterTimerBoard counter_;
    bool initialised_ = false;
    bool cupWentOut_ = false;
    // A link came back and the cup has not been put in since.
    bool knownStateOwed_ = false;
};

}  // namespace velcarn
