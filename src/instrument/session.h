// The one session object of a run: configuration, reference tables, log and
// error file (the layers below), and the instrument state the interface
// layer keeps: the selected driver, the interface and reading flags, the
// motor, tilt/rotation, PHA and Rowland bookkeeping.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "drivers/driver.h"
#include "output/output_session.h"

namespace velcarn {

// A stage position: 1..6 = X, Y, Z, W, tilt, rotation.
using StagePosition = std::array<float, 7>;
// The twelve process flags of PROCESS.DAT, 1..12.
using ProcessFlagValues = std::array<int, 13>;

class Session : public OutputSession, public DriverHost {
  public:
    Session(Operator& op, EventLoop& loop, LogView& view);
    ~Session() override;

    std::unique_ptr<Driver> driver;
    // The window's links (the tests set their own); null: none to talk over.
    Links* links = nullptr;

    // Interface state.
    bool InterfaceEnabled = false;
    bool InterfaceBusy = false;
    bool BeamOn = false;
    bool BeamControlLocked = false;
    bool AutomationPaused = false;
    // PROCESS.DAT as this program last read or wrote it (flag 1 being the cup
    // state the instrument was last told of): what a damaged file is mended
    // with. Empty until the file has been read once.
    std::optional<ProcessFlagValues> ProcessFlagsKnown;

    // Reading state.
    bool VelcarnStarting = false, VelcarnDone = false;
    bool AbsorbedStarting = false, AbsorbedDone = false;
    float VelcarnReading = 0, VelcarnReadingTime = 0;
    float AbsorbedReading = 0, AbsorbedReadingTime = 0;
    float LastManualVelcarn = 0, LastManualAbsorbed = 0;
    float BeamCountTime = 0;
    // Where the operator had the stage before a cup reading took it to the
    // cup; kept until the stage has been brought back there, so that a
    // reading cut short by a cancel or a failure does not leave the next
    // one taking the cup (or a point on the way) for the operator's place.
    std::optional<StagePosition> VelcarnStageReturn;

    // Motor bookkeeping (1-based by motor).
    Table1<bool, MAXMOTOR> MotorDone{};
    Table1<float, MAXMOTOR> LastReadPositions{};
    std::array<float, 2> TiltRotationTarget{}, TiltRotationPositions{};

    // Spectrometer defaults.
    bool IgnoreInvalidPHA = false;
    Table1<float, MAXSPEC> LastPHABias{};
    Table1<float, MAXMOTOR> RowlandPositions{}, RowlandTargets{};
    Table1<bool, MAXMOTOR> RowlandDone{};

    // Conditions (the analytical-conditions dialog sets these).
    bool ColumnConditionMethodChanged = false;
    int LastColumnConditionMethod = 0;
    bool ForceSize = false;

    // A cup or absorbed reading has been started and is polled.
    bool CycleRunning() const override {
        return (!VelcarnStarting && !VelcarnDone) || (!AbsorbedStarting && !AbsorbedDone);
    }

    // DriverHost
    bool LayerGetMotorPosition(int motor) override;
    void SetRowlandPosition(int motor, float position) override;
    bool ColumnMethodChanged() const override { return ColumnConditionMethodChanged; }
    bool ForceBeamSize() const override { return ForceSize; }
    Links* CommLinks() override { return links; }
    void CupCommanded(int mode) override;
};

}  // namespace velcarn
