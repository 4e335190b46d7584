// An Elionix microprobe (interface type 8): one wavelength spectrometer,
// its amplifier, crystal, slit and Rowland circle, and the beam current, all
// through the Elionix library; with EdaxStagePresent the stage motors, tilt
// and rotation go to the EDAX stage, which this driver owns. Without it the
// stage motors have nothing behind them: moves command nothing, positions
// read 0 and a status poll keeps what the caller passed in. There is no cup
// or beam blanker to switch, so problems are plain warnings.
#pragma once

#include <QString>
#include <cstdint>

#include "drivers/driver.h"
#include "drivers/edax_stage/edax_stage.h"
#include "drivers/elionix/eliwds_api.h"
#include "util/vendor_library.h"

namespace velcarn {

class ElionixDriver final : public Driver {
  public:
    static constexpr const char* kLibrary = "eliwds.dll";

    ElionixDriver(OutputSession& session, DriverHost& host)
        : Driver(session, host), stage_(session) {}

    QString Prefix() const override { return QStringLiteral("Elionix"); }
    bool Provides(DriverOp op) const override;

    // ElionixInitSpectrometer: back to the position of ZENTROVA.COR.
    [[nodiscard]] bool InitSpectrometer();
    // ElionixUpdateConversion: the spectrometer's counts per unit for a
    // crystal (its 2d over twice its Rowland radius).
    [[nodiscard]] bool UpdateConversion(int spectrometer, const QString& crystal);

    // Millimetres, by crystal name: 200 for LIF, PET and TAP, 185 for LSM,
    // 0 for any other.
    static float RowlandRadius(const QString& crystal);
    EdaxStage& Stage() { return stage_; }

  protected:
    // The spectrometer, then its move to the position it was left at, then
    // (when present) the stage.
    bool DoInitInterface() override;
    // The spectrometer parked, then the stage closed (even when parking
    // failed).
    bool DoCloseInterface() override;
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float nominalCurrent, float countTime) override;
    bool DoStartAbsorbed(float nominalCurrent, float countTime) override;
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoFilamentStandby(int mode) override;
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetStageMotorPositions(float& x, float& y, float& z, float& w) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int motor, float target) override;
    bool DoMoveStageMotors(int mode, float x, float y, float z, float w) override;
    bool DoSetTiltRotation(float tilt, float rotation) override;
    bool DoGetTiltRotation(float& tilt, float& rotation) override;
    bool DoGetTiltRotationStatus(bool& done) override;
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetPHAParameters(int spectrometer, float baseline, float window, float gain, float bias,
                            int flag, float deadtime) override;
    bool DoSetDetector(int setting, int scaler, int slitSize, int slitPosition,
                       int detectorMode) override;
    bool DoMoveRowland(int spectrometer, float value) override;

    StartupRefusals Refusals() const override { return {QStringLiteral("Elionix"), true, true}; }

  private:
    struct Api {
        decltype(&Winip) initSpectrometer = nullptr;
        decltype(&Winix) initAmplifier = nullptr;
        decltype(&Winic) initCrystal = nullptr;
        decltype(&Wislit) initSlit = nullptr;
        decltype(&Wrowl) rowland = nullptr;
        decltype(&Wvacuum) vacuum = nullptr;
        decltype(&Wssp) move = nullptr;
        decltype(&Wmma) current = nullptr;
        decltype(&Wsph) pha = nullptr;
        decltype(&Wshv) bias = nullptr;
        decltype(&Wsag) gain = nullptr;
        decltype(&Wslit) slit = nullptr;
        decltype(&Whvof) mode = nullptr;
    };

    [[nodiscard]] bool LoadLibrary(const QString& title);
    [[nodiscard]] bool ElionixInitInterface();
    [[nodiscard]] bool InitSpectrometerParts(const QString& title);
    [[nodiscard]] bool LoadCrystals(const QString& title);
    [[nodiscard]] bool ElionixCloseInterface();
    [[nodiscard]] bool ElionixMoveMotor(int motor, float position);
    [[nodiscard]] bool Ready(const QString& title,
                             const char* text = "Elionix interface is not initialized");
    // A reading of the beam current in nA.
    [[nodiscard]] bool ReadCurrent(const QString& title, float& current);
    // A value sent as a whole number; a warning when it does not fit.
    [[nodiscard]] bool Whole(const QString& title, double value, std::int32_t& whole);
    bool Spectrometer() const { return s.settings.NumberOfTunableSpecs >= 1; }
    bool IsStageMotor(int motor) const { return motor > s.settings.NumberOfTunableSpecs; }
    bool StagePresent() const { return s.settings.EdaxStagePresent; }

    VendorLibrary lib_;
    Api api_;
    Table1<float, MAXMOTOR> commanded_{};
    // Rowland radius (mm) of each crystal of each scaler.
    Table2<float, MAXSPEC, MAXCRYS> rowland_{};
    // The detector settings last sent (0: none yet).
    int lastSlitSize_ = 0, lastSlitPosition_ = 0, lastDetectorMode_ = 0;
    EdaxStage stage_;
};

}  // namespace velcarn
