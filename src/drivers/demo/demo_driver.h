// The simulated instrument: the cup and blanker do nothing, readings give the
// nominal current with a little clock-seeded noise, motors travel one step
// towards their targets per position read, tilt and rotation are set at once,
// and conditions are "set" with the settling delays of a real column.
#pragma once

#include <random>
#include <vector>

#include "drivers/driver.h"

namespace velcarn {

class DemoDriver final : public Driver {
  public:
    DemoDriver(OutputSession& session, DriverHost& host);

    QString Prefix() const override { return QStringLiteral("Demo"); }
    bool Provides(DriverOp op) const override;

    bool InitInterface() override;
    bool CloseInterface() override;
    bool Velcarn(int mode) override;
    bool StartVelcarn(float nominalCurrent, float countTime) override;
    bool StartAbsorbed(float nominalCurrent, float countTime) override;
    bool GetVelcarn(float& current) override;
    bool GetAbsorbed(float& current) override;
    bool GetMotorPosition(int motor, float& position) override;
    bool GetStageMotorPositions(float& x, float& y, float& z, float& w) override;
    bool GetMotorStatus(int motor, bool& done) override;
    bool MoveMotor(int motor, float target) override;
    bool MoveStageMotors(int mode, float x, float y, float z, float w) override;
    bool GetOperatingMode(int motor, int& mode) override;
    bool SetOperatingMode(int motor, int mode) override;
    bool GetVelocity(int motor, float& velocity) override;
    bool SetTiltRotation(float tilt, float rotation) override;
    bool GetTiltRotation(float& tilt, float& rotation) override;
    bool GetTiltRotationStatus(bool& done) override;
    bool GetCrystalPosition(int spectrometer, QString& crystal) override;
    bool SetConditions(float takeoff, float kilovolts, float beamCurrent, float beamSize) override;
    bool SetColumnCondition(float takeoff, float kilovolts, float beamCurrent, float beamSize,
                            const QString& condition) override;
    bool SetDetector(int setting, int scaler, int slitSize, int slitPosition,
                     int detectorMode) override;

    // The simulated column, for tests and the conditions dialog.
    struct Column {
        float kilovolts = 0, beamCurrent = 0, beamSize = 0;
        QString condition;
    };
    const Column& DemoColumn() const { return column_; }

  private:
    double Random() { return uniform_(random_); }
    bool NotInitialized(const char* operation, const char* text = nullptr);
    bool ValidMotor(int motor) const;
    float Noisy(float current);

    bool noise_ = false;
    float beamCurrent_ = 0;
    std::vector<float> target_, velocity_, traverseTime_;
    std::vector<int> mode_;
    float tilt_ = 0, rotation_ = 0;
    Column column_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
};

}  // namespace velcarn
