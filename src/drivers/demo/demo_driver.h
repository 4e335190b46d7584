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

    // The simulated column, for tests and the conditions dialog.
    struct Column {
        float kilovolts = 0, beamCurrent = 0, beamSize = 0;
        QString condition;
    };
    const Column& DemoColumn() const { return column_; }

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float nominalCurrent, float countTime) override;
    bool DoStartAbsorbed(float nominalCurrent, float countTime) override;
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetStageMotorPositions(float& x, float& y, float& z, float& w) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int motor, float target) override;
    bool DoMoveStageMotors(int mode, float x, float y, float z, float w) override;
    bool DoGetOperatingMode(int motor, int& mode) override;
    bool DoSetOperatingMode(int motor, int mode) override;
    bool DoGetVelocity(int motor, float& velocity) override;
    bool DoSetTiltRotation(float tilt, float rotation) override;
    bool DoGetTiltRotation(float& tilt, float& rotation) override;
    bool DoGetTiltRotationStatus(bool& done) override;
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float takeoff, float kilovolts, float beamCurrent,
                         float beamSize) override;
    bool DoSetColumnCondition(float takeoff, float kilovolts, float beamCurrent, float beamSize,
                              const QString& condition) override;
    bool DoSetDetector(int setting, int scaler, int slitSize, int slitPosition,
                       int detectorMode) override;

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
