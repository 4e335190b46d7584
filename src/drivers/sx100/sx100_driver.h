// An SX100 microprobe (interface type 5). Nothing is exchanged with the
// instrument here: start-up and shut-down handle the counter/timer board and
// write their log lines, the column operations keep track of what was asked
// and wait the settling delays a real column would need, and the rest does
// nothing. Motors are not read from the instrument: they stay where the
// program last had them.
#pragma once

#include "drivers/driver.h"

namespace velcarn {

class SX100Driver final : public Driver {
  public:
    SX100Driver(OutputSession& session, DriverHost& host) : Driver(session, host) {}

    QString Prefix() const override { return QStringLiteral("SX100"); }
    bool Provides(DriverOp op) const override;

    // The configured defaults where the quantity is present.
    void GetConditions(float& takeoff, float& kilovolts, float& current, float& size) const;

    struct Last {
        float kilovolts = 0, current = 0, size = 0;  // -1: to be set again
        QString condition;
    };
    const Last& Remembered() const { return last_; }

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int) override { return true; }
    bool DoStartVelcarn(float, float) override { return true; }
    bool DoStartAbsorbed(float, float) override { return true; }
    // Nothing is read: the current is left as it was.
    bool DoGetVelcarn(float&) override { return true; }
    bool DoGetAbsorbed(float&) override { return true; }
    bool DoFilamentStandby(int) override { return true; }
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int, float) override { return true; }
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float takeoff, float kilovolts, float current, float size) override;
    bool DoSetColumnCondition(float takeoff, float kilovolts, float current, float size,
                              const QString& condition) override;
    bool DoSetPHAParameters(int, float, float, float, float, int, float) override { return true; }

    StartupRefusals Refusals() const override { return {QStringLiteral("SX100"), true, false}; }

  private:
    Last last_;
};

}  // namespace velcarn
