// A microprobe automated by a TRACOR TN-5600 controller, reached through its
// remote-control processor (PAC) on the serial line (interface type 4):
// binary packets that read and write numbered PAC variables and move
// motors, whose completion is collected later. Most failures are reported
// with the cup in first.
//
// One reply of the controller looks like another's (command 5 answers the
// read of every variable), and it has no harmless request whose answer
// stands out. So a request given up (cancelled, timed out, answered with a
// broken packet) leaves the line out of step, and the next request goes out
// only once the line has been quiet for a while (link_step.h).
#pragma once

#include <array>
#include <optional>

#include "drivers/driver.h"
#include "drivers/tracor/tracor_protocol.h"
#include "links/serial_link.h"

namespace velcarn {

class TracorDriver final : public Driver {
  public:
    TracorDriver(OutputSession& session, DriverHost& host);

    QString Prefix() const override { return QStringLiteral("TRACOR"); }
    bool Provides(DriverOp op) const override;

    [[nodiscard]] bool VariableRead(int object, int variable, float& value);
    [[nodiscard]] bool VariableWrite(int object, int variable, float value);
    [[nodiscard]] bool SetRemote(bool remote);
    [[nodiscard]] bool StringOutput(const QByteArray& packet);
    [[nodiscard]] bool StringInput(QByteArray& payload);
    // Reads a packet if one is waiting and files it; then hands over (and
    // empties) the reply slot of command: empty when nothing has come.
    [[nodiscard]] bool CheckPACResponse(int command, QByteArray& reply);
    [[nodiscard]] bool StringClear();

    // Seconds a reply (and each byte of it) is waited for.
    static constexpr double kReplySeconds = 30;
    // Seconds a controller that has just left a reply unanswered is given
    // to answer the cup's insert: the operator hears of the fault without a
    // second full wait on a line that is known to be silent.
    static constexpr double kSilentCupSeconds = 1;
    // Seconds the controller is given to change to remote control.
    static constexpr double kRemoteSeconds = 5;

    std::vector<Link*> InstrumentLinks() override { return {SerialPort()}; }

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float, float) override { return true; }
    bool DoStartAbsorbed(float, float) override { return true; }
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoFilamentStandby(int) override { return true; }
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int motor, float position) override;
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float takeoff, float kilovolts, float current, float size) override;
    bool DoSetPHAParameters(int spectrometer, float baseline, float window, float gain, float bias,
                            int mode, float deadtime) override;

    StartupRefusals Refusals() const override { return {QStringLiteral("TRACOR"), true, true}; }
    QString PeerName(const Link&) const override { return QStringLiteral("the TRACOR controller"); }
    void ForgetBeforeLoss() override;

  private:
    friend struct test::TestAccess;

    double replySeconds = kReplySeconds;
    double remoteSeconds = kRemoteSeconds;

    [[nodiscard]] bool CupSafe(const QString& title, const QString& text);
    // The reply time of the request under way.
    double ReplyLimit() const;
    // The failures of packet input, output and checking: the cup in, the
    // message with the packet's dump, the buffers emptied.
    [[nodiscard]] bool PacketFailure(const QString& title, const QString& text);
    // A reply to command, waited for.
    [[nodiscard]] bool AwaitReply(int command, QByteArray& reply);
    // The command number that moves motor (said in a box when there is none).
    [[nodiscard]] bool MotorCommand(int motor, int& command);
    [[nodiscard]] bool ReadCurrent(int variable, float& current);
    // Up to `most` bytes of a packet, as many as have arrived, waited for
    // until deadline; a wait that ends without them is reported here.
    [[nodiscard]] WaitEnd ReadPacketBytes(const QString& title, double deadline, int most,
                                          QByteArray& bytes);
    // Before a request (or a look for a move's report): the line back in
    // step with the controller if a request was given up.
    [[nodiscard]] bool KeepStep();
    // A request given up: its reply may still come, whole or in part.
    void LoseStep();
    // Empties the reply slots, but for the moves' reports (each names its
    // motor, so none can pass for another request's answer).
    void ForgetReplies();

    std::array<std::optional<QByteArray>, kTracorCommands + 1> slots_;
    TracorCounts counts_;
    bool reading_ = false;
    // Whether each motor's last move has been reported done (none pending
    // at the start).
    std::array<bool, MAXMOTOR + 1> arrived_ = [] {
        std::array<bool, MAXMOTOR + 1> all{};
        all.fill(true);
        return all;
    }();
    bool insertingCup_ = false;
    // The last reply waited for did not come (until the next byte does).
    bool silent_ = false;
    // Packets handed to the line, and bytes taken off it, so far.
    int packetsWritten_ = 0, bytesSeen_ = 0;
    // The last variable write was answered with a refusal.
    bool refused_ = false;
};

}  // namespace velcarn
