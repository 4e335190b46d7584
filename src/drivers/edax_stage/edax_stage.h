// The EDAX stage: the specimen stage (X, Y, Z, rotation and tilt) of an
// Elionix instrument, on its own controller, reached through the stage
// maker's library. The Elionix driver owns one and hands it the stage
// motors; it is opened after the spectrometer at start-up and closed with it.
// Moves are started here and completion is polled. Every problem is a
// warning titled with the operation's name.
#pragma once

#include <QString>
#include <cstdint>

#include "drivers/edax_stage/stgctl32_api.h"
#include "output/output_session.h"
#include "util/vendor_library.h"

namespace velcarn {

class EdaxStage {
  public:
    static constexpr const char* kLibrary = "stgctl32.dll";

    explicit EdaxStage(OutputSession& session) : s(session) {}
    ~EdaxStage();
    EdaxStage(const EdaxStage&) = delete;
    EdaxStage& operator=(const EdaxStage&) = delete;

    // EdaxStageOpen: loads the library, opens the stage, keeps its model.
    [[nodiscard]] bool Open();
    // EdaxStageClose: only when open; the library is let go afterwards.
    [[nodiscard]] bool Close();
    bool IsOpen() const { return open_; }
    std::int32_t Model() const { return model_; }

    // The stage motors are StageMotorX, StageMotorY and StageMotorZ; any
    // other motor is refused.
    [[nodiscard]] bool GetMotorPosition(int motor, float& position);
    [[nodiscard]] bool MoveMotor(int motor, float position);
    [[nodiscard]] bool GetMotorStatus(int motor, bool& done);
    // w is left as it is: the stage has no W axis.
    [[nodiscard]] bool GetStageMotorPositions(float& x, float& y, float& z, float& w);
    [[nodiscard]] bool MoveStageMotors(float x, float y, float z, float w);
    // Degrees.
    [[nodiscard]] bool GetTiltRotation(float& tilt, float& rotation);
    [[nodiscard]] bool GetTiltRotationStatus(bool& done);
    [[nodiscard]] bool SetTiltRotation(float tilt, float rotation);

  private:
    struct Api {
        decltype(&OpenStage) open = nullptr;
        decltype(&GetStgDef) getDefinition = nullptr;
        decltype(&CloseStage) close = nullptr;
        decltype(&ReadStageLoca) readLocation = nullptr;
        decltype(&MoveStageLoca) moveLocation = nullptr;
        decltype(&ReadStageError) readStatus = nullptr;
    };
    enum Axis { kX, kY, kZ, kNone };

    [[nodiscard]] bool LoadLibrary(const QString& title);
    [[nodiscard]] bool Warning(const QString& title, const QString& text);
    // The stage's answer to a call: negative or 1 is reported and fails;
    // `function` names the call in the message when given.
    [[nodiscard]] bool Checked(const QString& title, std::int32_t status,
                               const QString& function = QString());
    [[nodiscard]] bool Ready(const QString& title, const char* notOpenText);
    [[nodiscard]] bool Read(const QString& title, StgLocation& location);
    [[nodiscard]] bool Move(const QString& title, StgLocation& location);
    [[nodiscard]] bool ReadStatus(const QString& title, StgStatus& status);
    Axis AxisOf(int motor) const;
    [[nodiscard]] bool InvalidMotor(const QString& title, int motor);
    // A position in stage units (position times the motor's counts per
    // unit), or a warning when it does not fit.
    [[nodiscard]] bool Units(const QString& title, int motor, float position, std::int32_t& units);
    float Position(int motor, std::int32_t units) const;
    // Degrees in tenths.
    [[nodiscard]] bool Tenths(const QString& title, float degrees, std::int32_t& tenths);

    OutputSession& s;
    VendorLibrary lib_;
    Api api_;
    bool open_ = false;
    std::int32_t model_ = 0;
    // The last X and Y sent, for a move of one while the other still goes.
    StgLocation sent_{};
    bool sentXY_ = false;
};

}  // namespace velcarn
