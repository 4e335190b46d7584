// The JEOL instrument reached through one TCP socket that exchanges binary
// command blocks (interface type 2). Only the motor-position reads go to the
// instrument; the cup, beam-current, condition, filament and PHA operations
// of this interface do nothing and succeed.
#pragma once

#include "drivers/driver.h"
#include "drivers/jeol_socket/jeol_socket_protocol.h"

namespace velcarn {

class JeolSocketDriver final : public Driver {
  public:
    JeolSocketDriver(OutputSession& session, DriverHost& host);

    QString Prefix() const override { return QStringLiteral("Jeol"); }
    bool Provides(DriverOp op) const override;

    // JeolSendCommand: the block in its frame to the instrument.
    [[nodiscard]] bool SendCommand(JeolCommandBlock& block);
    // JeolGetResponse, waited for: files every block that arrives until the
    // reply named `name` for `unit` is there (at most `seconds`).
    [[nodiscard]] bool AwaitResponse(const QByteArray& name, int unit, JeolCommandBlock& block,
                                     double seconds);

    // Seconds a motor-position reply is waited for.
    static constexpr double kReplySeconds = 30;
    // Seconds the connection is waited for at start-up.
    static constexpr double kConnectSeconds = 10;

    std::vector<Link*> InstrumentLinks() override;

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int) override { return true; }
    bool DoStartVelcarn(float, float) override { return true; }
    bool DoStartAbsorbed(float, float) override { return true; }
    // The reading is left as it was.
    bool DoGetVelcarn(float&) override { return true; }
    bool DoGetAbsorbed(float&) override { return true; }
    bool DoFilamentStandby(int) override { return true; }
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetMotorStatus(int, bool& done) override {
        done = true;
        return true;
    }
    bool DoMoveMotor(int, float) override { return true; }
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float, float, float, float) override { return true; }
    bool DoSetPHAParameters(int, float, float, float, float, int, float) override { return true; }

    StartupRefusals Refusals() const override { return {QStringLiteral("Jeol"), true, true}; }
    QString PeerName(const Link&) const override { return QStringLiteral("the Jeol instrument"); }
    void ForgetBeforeLoss() override;

  private:
    friend struct test::TestAccess;

    double replySeconds = kReplySeconds;

    JeolSocket* Socket();
    // Before a request: a link whose last request was given up is brought
    // back in step first (see links/link_step.h).
    [[nodiscard]] bool InStep(const QString& title);
    void PrintCommand(int direction, const JeolCommandBlock& block);

    JeolBlockMailboxes mailboxes_;
};

}  // namespace velcarn
