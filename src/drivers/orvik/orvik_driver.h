// A microprobe whose spectrometer and stage motors run on one or two
// motion-control boards (interface type 1). The boards' digital outputs
// switch the cup (or the beam blanker) and the filament standby; the beam
// current is counted on the counter/timer board; the PHA boards take the
// analyser settings; the column is set over the serial line. Every board is
// reached through its maker's library, loaded at start-up.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "drivers/boards/counter_timer.h"
#include "drivers/boards/pha_boards.h"
#include "drivers/driver.h"
#include "drivers/orvik/mcapi.h"
#include "drivers/orvik/orvik_column.h"
#include "util/vendor_library.h"

namespace velcarn {

class OrvikDriver final : public Driver {
  public:
    static constexpr const char* kLibrary = "mcapi32.dll";
    // The preset count of a beam count: the count time ends it.
    static constexpr std::int32_t kBeamPreset = 100000000;

    OrvikDriver(OutputSession& session, DriverHost& host);
    ~OrvikDriver() override;

    QString Prefix() const override { return QStringLiteral("Orvik"); }
    bool Provides(DriverOp op) const override;

    struct BoardAxis {
        int board = 0;  // 0 or 1
        int axis = 0;   // 1 to 8
    };
    // Motor 1..8 on board 0, 9..16 on board 1.
    [[nodiscard]] bool GetBoardMotorNumber(int motor, BoardAxis& where);
    // Sets the controller's present position of a motor (units).
    [[nodiscard]] bool SetMotor(int motor, float position);
    [[nodiscard]] bool SetVelocity(int motor, float velocity);
    // The library's error texts; 0, 11 and 16 are no error.
    static QString ErrorText(int number);
    // "2.1" from the version word's byte pair starting at shift.
    static QString VersionText(std::uint32_t version, int shift);

    OrvikColumn& Column() { return column_; }
    PhaBoards& Pha() { return pha_; }

  protected:
    bool DoInitInterface() override;
    bool DoCloseInterface() override;
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float nominalCurrent, float countTime) override;
    bool DoStartAbsorbed(float nominalCurrent, float countTime) override;
    // Readings come as counts (GetVelcarnCounts); a single reading is not
    // what this interface gives.
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoGetVelcarnCounts(float& counts, float& seconds, bool& complete) override;
    bool DoGetAbsorbedCounts(float& counts, float& seconds, bool& complete) override;
    bool DoFilamentStandby(int mode) override;
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetMotorStatus(int motor, bool& done) override;
    bool DoMoveMotor(int motor, float target) override;
    bool DoGetOperatingMode(int motor, int& mode) override;
    bool DoSetOperatingMode(int motor, int mode) override;
    bool DoGetVelocity(int motor, float& velocity) override;
    bool DoGetCrystalPosition(int spectrometer, QString& crystal) override;
    bool DoSetConditions(float takeoff, float kilovolts, float current, float size) override;
    bool DoSetColumnCondition(float takeoff, float kilovolts, float current, float size,
                              const QString& condition) override;
    bool DoSetPHAParameters(int scaler, float baseline, float window, float gain, float bias,
                            int flag, float deadtime) override;

  private:
    friend struct test::TestAccess;

    // Seconds a trajectory may stay complete with the motor outside its
    // tolerance before the move is given up.
    double settleSeconds = 2;
    // A count not over by twice its time and this many seconds more is
    // given up.
    double countGraceSeconds = 5;

    std::int16_t Handle(int board) const { return handle_[board]; }
    int ControllerType(int board) const { return type_[board]; }
    CounterTimerBoard& Counter() { return CounterTimer(); }

    struct Api {
        decltype(&MCOpen) open = nullptr;
        decltype(&MCClose) close = nullptr;
        decltype(&MCGetVersion) getVersion = nullptr;
        decltype(&MCGetConfiguration) getConfiguration = nullptr;
        decltype(&MCGetError) getError = nullptr;
        decltype(&MCGetStatus) getStatus = nullptr;
        decltype(&MCEnableAxis) enableAxis = nullptr;
        decltype(&MCGetFilterConfig) getFilterConfig = nullptr;
        decltype(&MCSetFilterConfig) setFilterConfig = nullptr;
        decltype(&MCGetMotionConfig) getMotionConfig = nullptr;
        decltype(&MCSetMotionConfig) setMotionConfig = nullptr;
        decltype(&MCConfigureDigitalIO) configureDigitalIO = nullptr;
        decltype(&MCEnableDigitalIO) enableDigitalIO = nullptr;
        decltype(&MCGetDigitalIO) getDigitalIO = nullptr;
        decltype(&MCGetPositionEx) getPositionEx = nullptr;
        decltype(&MCGetTargetEx) getTargetEx = nullptr;
        decltype(&MCGetOptimalEx) getOptimalEx = nullptr;
        decltype(&MCSetPosition) setPosition = nullptr;
        decltype(&MCMoveRelative) moveRelative = nullptr;
        decltype(&MCGetOperatingMode) getOperatingMode = nullptr;
        decltype(&MCSetOperatingMode) setOperatingMode = nullptr;
        decltype(&MCGetVelocityEx) getVelocityEx = nullptr;
        decltype(&MCSetVelocity) setVelocity = nullptr;
        decltype(&MCDirection) direction = nullptr;
        decltype(&MCGo) go = nullptr;
        decltype(&MCWait) wait = nullptr;
    };
    // An axis on an open board.
    struct Axis {
        std::int16_t h = 0;
        std::int16_t a = 0;
    };

    [[nodiscard]] bool LoadLibrary(const QString& title);
    [[nodiscard]] bool InitController();
    [[nodiscard]] bool OpenBoard(int board, int& axes);
    [[nodiscard]] bool GetVersion(int board);
    [[nodiscard]] bool InitDigital(bool pc100);
    [[nodiscard]] bool CloseController();
    [[nodiscard]] bool ErrorMessage(int number, const QString& caller);
    [[nodiscard]] bool CheckError(std::int16_t h, const QString& caller);
    // The board and axis of a motor, its board open; else the failure.
    [[nodiscard]] bool AxisOf(const QString& title, int motor, Axis& axis);
    // Without the checks (motors 1 to 16).
    Axis AxisOfMotor(int motor) const;
    [[nodiscard]] bool Report(const QString& title, const QString& text);
    // The cup in (or the beam blanked) and the run-time failure shown.
    [[nodiscard]] bool Failure(const QString& title, const QString& text);
    // The safety step once board 0 can switch the cup; what the report adds.
    [[nodiscard]] QString CupIn();
    [[nodiscard]] bool AxisFailure(const Axis& axis, const QString& title, const QString& text);
    [[nodiscard]] bool Pause005();
    bool MotorOn(const Axis& axis) const;
    bool MotorError(const Axis& axis) const;
    bool MotorLimit(const Axis& axis) const;
    void MotorOff(const Axis& axis);
    void ClearError(int motor, const Axis& axis);
    [[nodiscard]] bool FollowingError(int motor, const Axis& axis, bool& following);
    [[nodiscard]] bool Output(const QString& title, int pc100Channel, int pci100Channel, bool on);
    bool IsStageMotor(int motor) const;
    float StepsPerUnit(int motor) const;
    bool Counted() const;
    [[nodiscard]] bool StartCount(float nominalCurrent, float countTime);
    [[nodiscard]] bool ReadCount(const QString& title, float& counts, float& seconds,
                                 bool& complete);

    VendorLibrary lib_;
    Api api_;
    std::array<std::int16_t, 2> handle_{};
    std::array<int, 2> type_{};
    // Board 0's digital channels are configured: only then may the cup's
    // output be switched.
    bool digitalReady_ = false;
    std::vector<double> settleStart_;
    PhaBoards pha_;
    OrvikColumn column_;
    // Counting without a counter/timer board (CounterTimerType not 0).
    bool simulatedCounting_ = false;
    double countStart_ = 0, countTime_ = 0, countCurrent_ = 0;
    std::mt19937 random_{12345};
};

}  // namespace velcarn
