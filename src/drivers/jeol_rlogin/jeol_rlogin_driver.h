// The JEOL 8900 reached through rlogin sessions to its host computer
// (interface type 7): xm_command requests for the cup, the beam current,
// motor positions and moves, crystals and PHA settings; shell lines
// (eos_cmd, auto_mda) for the column; and column condition files that hold
// a whole set of column parameters. Connection 0 carries the stage, beam and
// column, connection i tunable spectrometer i.
//
// Most failures are reported with the beam intercepted first: the cup goes
// in before the message, also when a request's wait fails in the link.
#pragma once

#include <array>
#include <vector>

#include "drivers/driver.h"
#include "drivers/jeol_rlogin/jeol_rlogin_commands.h"
#include "drivers/jeol_rlogin/jeol_rlogin_connections.h"

namespace velcarn {

class JeolRloginDriver final : public Driver {
  public:
    JeolRloginDriver(OutputSession& session, DriverHost& host);
    ~JeolRloginDriver() override;

    QString Prefix() const override { return QStringLiteral("JeolRlogin"); }
    bool Provides(DriverOp op) const override;

    // The check of a spectrometer's connection once it has logged in: the
    // crystal in position must have the same name on the host as here.
    [[nodiscard]] bool InitSpectrometer(int index);
    [[nodiscard]] bool GetCrystalName(int spectrometer, int number, QString& name);
    [[nodiscard]] bool GetConditions(float& takeoff, float& kilovolts, float& current, float& size);
    // Mode 1 reads the file into record, mode 2 writes record to a new file.
    [[nodiscard]] bool ReadWriteColumnCondition(int mode, const QString& name,
                                                JeolColumnRecord& record);

    // Seconds a move may take before its status poll reports it timed out.
    static constexpr double kMoveSeconds = 120;

    // What the driver last set, for the tests.
    struct Column {
        float kilovolts = 0, current = 0, size = 0;  // -1: to be set again
        QString file;
    };
    const Column& LastSet() const { return last_; }

    // The sessions in use, the stage session (which the cup goes over) first.
    std::vector<Link*> InstrumentLinks() override;

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float, float) override { return true; }
    bool DoStartAbsorbed(float, float) override { return true; }
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoFilamentStandby(int mode) override;
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetStageMotorPositions(float& x, float& y, float& z, float& w) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int motor, float position) override;
    bool DoMoveStageMotors(int mode, float x, float y, float z, float w) override;
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float takeoff, float kilovolts, float current, float size) override;
    bool DoSetColumnCondition(float takeoff, float kilovolts, float current, float size,
                              const QString& file) override;
    bool DoSetPHAParameters(int spectrometer, float baseline, float window, float gain, float bias,
                            int mode, float deadtime) override;
    bool DoGetColumnCondition(const QString& file) override;

    StartupRefusals Refusals() const override { return {QStringLiteral("JeolRlogin"), true, true}; }
    QString PeerName(const Link& link) const override;

  private:
    friend struct test::TestAccess;

    double moveSeconds = kMoveSeconds;

    RloginConnections* Connections();
    // Whether connection index is logged in (said in a box when not).
    [[nodiscard]] bool LoggedIn(const QString& title, int index);
    // An xm_command request and its reply, collected into record.
    [[nodiscard]] bool Exchange(const QString& title, JeolRloginCommand& record);
    // The same, with the reply checked (see JeolReplyProblem).
    [[nodiscard]] bool Ask(const QString& title, JeolRloginCommand& record, int expectedData,
                           const std::map<int, QString>& codes = {});
    // A shell line on connection 0 and its prompt.
    [[nodiscard]] bool Shell(const QString& line);
    // A shell line, the reply line holding find (less its first word, into
    // reply) and the prompt.
    [[nodiscard]] bool ShellReply(const QString& line, const QString& find, QString& reply);
    // The cup in, then the warning.
    [[nodiscard]] bool CupSafe(const QString& title, const QString& text);
    // A beam-current reading (stg_bmcur), in nA.
    [[nodiscard]] bool ReadBeam(const QString& title, float& current);
    [[nodiscard]] bool ReadPosition(const QString& title, int motor, float& position);
    void StartMove(int motor, float target);
    bool Delay(float seconds);

    std::int16_t savedFilament_ = 0;
    Column last_;
    std::vector<float> kilovoltTable_;
    std::array<float, MAXMOTOR + 1> target_{};
    std::array<double, MAXMOTOR + 1> deadline_{};  // 0: no move pending
};

}  // namespace velcarn
