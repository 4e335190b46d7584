// An SX50 or SX51 microprobe (interface type 6), reached through the maker's
// library: direct calls for the cup, the beam current, the column's
// kilovolts, current and beam size, the motors and the PHA settings, and two
// text channels (the column, "SEM", and the spectrometers, "WDS") that take
// command lines and give reply lines. Every library result is checked; a
// failure puts the cup in first, then reports the library's error text.
//
// Reply lines: a command is answered with one line, which is dropped (reply
// mode 1); a command that prints a value is answered with the value line,
// the value wrapped in one character each side ("15.0" in quotes), and then
// that closing line (reply mode 2).
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "config/tables.h"
#include "drivers/driver.h"
#include "drivers/sx50/sx50_api.h"
#include "util/vendor_library.h"

namespace velcarn {

class SX50Driver final : public Driver {
  public:
    static constexpr const char* kLibrary = "sx50_32.dll";
    // The text channels of the String operations.
    static constexpr int kColumn = 1;
    static constexpr int kSpectrometers = 2;

    SX50Driver(OutputSession& session, DriverHost& host);
    ~SX50Driver() override;

    QString Prefix() const override { return QStringLiteral("SX50"); }
    bool Provides(DriverOp op) const override;

    // An out-of-range spectrometer reading: the second try homes the
    // spectrometers ("mov stag"), the third moves the motor by nothing.
    bool RecoverPosition(int motor, int attempt) override;

    // The text channels: a command, and with reply mode 2 the value line of
    // its reply (mode 1: the reply line is read and dropped; other modes
    // read nothing).
    [[nodiscard]] bool StringWriteRead(int channel, int replyMode, const QString& command,
                                       QString& reply);
    // The present kilovolts and beam current as the column reports them
    // (the take-off and beam size as configured).
    [[nodiscard]] bool GetConditions(float& takeoff, float& kilovolts, float& current, float& size);
    // The library's error texts.
    static QString ErrorText(int number);

    const SXInitRecord& InitRecord() const { return record_; }

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float nominalCurrent, float countTime) override;
    bool DoStartAbsorbed(float nominalCurrent, float countTime) override;
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoFilamentStandby(int mode) override;
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int motor, float target) override;
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float takeoff, float kilovolts, float current, float size) override;
    bool DoSetColumnCondition(float takeoff, float kilovolts, float current, float size,
                              const QString& condition) override;
    bool DoSetPHAParameters(int scaler, float baseline, float window, float gain, float bias,
                            int flag, float deadtime) override;

    StartupRefusals Refusals() const override { return {QStringLiteral("SX50"), true, true}; }

  private:
    friend struct test::TestAccess;

    std::int32_t Handle() const { return handle_; }

    // Seconds a move may take before the next status request reports it.
    double moveSeconds = 100;
    // Seconds waited after each recovery command of an out-of-range reading.
    double recoverSeconds = 5;
    // Seconds the column may stay busy setting up a column condition.
    double setupSeconds = 300;
    // Seconds a reply line is waited for (the library reads what has come).
    double replySeconds = 10;

    struct Api {
        decltype(&SX_Initialize) initialize = nullptr;
        decltype(&SX_Close) close = nullptr;
        decltype(&SX_GetError) getError = nullptr;
        decltype(&SX_SetVelcarn) setVelcarn = nullptr;
        decltype(&SX_ReadCurrent) readCurrent = nullptr;
        decltype(&SX_WriteSEM) writeSEM = nullptr;
        decltype(&SX_WriteWDS) writeWDS = nullptr;
        decltype(&SX_ReadSEM) readSEM = nullptr;
        decltype(&SX_ReadWDS) readWDS = nullptr;
        decltype(&SX_Lock) lock = nullptr;
        decltype(&SX_Unlock) unlock = nullptr;
        decltype(&SX_SetAccVol) setAccVol = nullptr;
        decltype(&SX_SetCurrent) setCurrent = nullptr;
        decltype(&SX_SetSize) setSize = nullptr;
        decltype(&SX_LoadSpectroAbs) loadSpectroAbs = nullptr;
        decltype(&SX_LoadStageAbs) loadStageAbs = nullptr;
        decltype(&SX_StartSpectro) startSpectro = nullptr;
        decltype(&SX_StartStage) startStage = nullptr;
        decltype(&SX_ReadSpectroStatus) readSpectroStatus = nullptr;
        decltype(&SX_ReadStageStatus) readStageStatus = nullptr;
        decltype(&SX_ReadSpectroPos) readSpectroPos = nullptr;
        decltype(&SX_ReadStagePos) readStagePos = nullptr;
        decltype(&SX_SetPHA) setPHA = nullptr;
    };

    [[nodiscard]] bool LoadLibrary(const QString& title);
    // The handle check: without a handle the cup is asked in (which meets
    // the same check) and the operation is refused.
    [[nodiscard]] bool HandleOk(const QString& title);
    // The result check: 0 is a failure when the library has an error number.
    [[nodiscard]] bool Check(std::int32_t result, const QString& title);
    // The cup in, unless this is the cup's own insertion failing.
    // The safety step (none without a handle, nor during the cup's own
    // insertion); what the failure's report adds.
    [[nodiscard]] QString CupIn();
    [[nodiscard]] bool Report(const QString& title, const QString& text);
    [[nodiscard]] bool Failure(const QString& title, const QString& text);
    [[nodiscard]] bool Wait(double seconds);
    bool Spectrometer(int motor) const;
    // The library's number of a motor: the spectrometer's own, or the stage
    // axis (1 to 3) for the motors after the spectrometers.
    std::int16_t LibraryNumber(int motor) const;

    [[nodiscard]] bool StringWriteRead2(int channel, int replyMode, const QString& command,
                                        QString& reply);
    [[nodiscard]] bool StringOutput(int channel, const QString& command);
    [[nodiscard]] bool StringInput(int channel, const QString& command, QString& reply);
    // A value reply: the number inside its wrapping.
    [[nodiscard]] bool ReplyNumber(const QString& command, const QString& reply, float& value);
    // Reads and drops what is left of replies that were given up.
    void Drain(int channel);

    // One position read, and the status read that tells whether it moves.
    [[nodiscard]] bool ReadPosition(int motor, double& position);
    [[nodiscard]] bool ReadStatus(int motor, std::int16_t& status);

    VendorLibrary lib_;
    Api api_;
    SXInitRecord record_{};
    std::int32_t handle_ = 0;
    // Initialised (the null library's handle is 0).
    float lastKiloVolts_ = 0, lastBeamCurrent_ = 0, lastBeamSize_ = 0;
    QString lastColumnCondition_;
    std::array<std::optional<double>, MAXMOTOR + 1> moveDeadline_{};
    // A reply was given up on this channel (1 column, 2 spectrometers).
    std::array<bool, 3> unsettled_{};
    bool insertingCup_ = false;
};

}  // namespace velcarn
