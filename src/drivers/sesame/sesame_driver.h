// A microprobe automated by a SESAME controller on the serial line
// (interface type 3): text commands, one per line, and one-line replies to
// inquiries. Most failures are reported with the cup in first.
//
// An inquiry given up (cancelled, timed out, answered with something that is
// no answer to it) may still be answered, and the controller answers in
// order: before the next inquiry the replies are brought back in step by
// asking for the automatic baseline, whose answer (Y or N) no other inquiry
// gives, and dropping everything before it (link_step.h).
#pragma once

#include <QStringList>

#include "drivers/driver.h"
#include "drivers/sesame/sesame_protocol.h"
#include "links/link_wait.h"
#include "links/serial_link.h"

namespace velcarn {

class SesameDriver final : public Driver {
  public:
    SesameDriver(OutputSession& session, DriverHost& host);

    QString Prefix() const override { return QStringLiteral("SESAME"); }
    bool Provides(DriverOp op) const override;

    // One command; with mode 1 its reply is read into text.
    [[nodiscard]] bool String(int mode, QString& text);
    [[nodiscard]] bool StringOutput(QString& text);
    [[nodiscard]] bool StringInput(QString& text);
    [[nodiscard]] bool StringClear();

    // Seconds a reply is waited for (the controller answers at once; a
    // silent one is reported rather than waited for without end).
    static constexpr double kReplySeconds = 30;
    // The automatic-baseline setting found at start-up, put back at the end.
    char SavedAutoBaseline() const { return autoBaseline_; }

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

    StartupRefusals Refusals() const override { return {QStringLiteral("SESAME"), true, true}; }
    QString PeerName(const Link&) const override { return QStringLiteral("the SESAME controller"); }
    void ForgetBeforeLoss() override;

  private:
    friend struct test::TestAccess;

    double replySeconds = kReplySeconds;

    [[nodiscard]] bool CupSafe(const QString& title, const QString& text);
    [[nodiscard]] bool Send(const QString& text);
    [[nodiscard]] bool Ask(const QString& command, QString& reply);
    QString Label(int motor) const;
    // One reply line, waiting at most seconds; reports nothing. An overlong
    // line ends the read at its 33rd character, with tooLong.
    [[nodiscard]] WaitEnd ReadLine(double seconds, QString& text, bool& tooLong);
    // Before an inquiry: the replies back in step if one was given up.
    [[nodiscard]] bool KeepStep();
    // Asks for the automatic baseline and drops every reply before its answer.
    [[nodiscard]] WaitEnd Marker();
    // The inquiry whose reply is awaited was given up: its reply may still come.
    void LoseStep();
    // The reply (from character from on) read as a number by the
    // leading-number rule; a reply without one is reported.
    [[nodiscard]] bool ReadNumber(const QString& title, const QString& command, int from,
                                  double& value);
    [[nodiscard]] bool Number(const QString& title, const QString& command, QStringView reply,
                              double& value);

    char autoBaseline_ = 'Y';
    // The inquiry whose reply is awaited, and those given up since the
    // replies were last in step.
    QString awaited_;
    QStringList late_;
};

}  // namespace velcarn
