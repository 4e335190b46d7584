// An instrument session on a copy of the demo installation, started the way
// the main window starts it, with the scripted operator and the fake clock.
// A recording driver with fault injection stands in where a test needs to
// see or break the driver calls.
#pragma once

#include <QStringList>
#include <functional>
#include <set>

#include "instrument/realtime.h"
#include "output/log.h"
#include "support/install.h"

namespace velcarn::test {

class RecordingDriver;

// Files, configuration, reference data and motor positions of an
// installation, as start-up reads them.
bool LoadInstall(velcarn::Session& s, const Install& install);

// Asks a driver for a motor's status, in real time, until the motor has
// stopped: false when the driver fails or 10 s pass first.
bool DriverArrives(Driver& driver, int motor);

struct Rig {
    Install install;
    QStringList events;  // what a recording driver saw, in order
    ScriptedOperator op;
    FakeEventLoop loop;
    MemoryLogView view;
    velcarn::Session s{op, loop, view};

    // Files, configuration, reference data and motor positions.
    bool Load();
    // Load, then the interface and the default state.
    bool Start();
    QString Log() {
        (void)IODumpLog(s);
        return view.Text();
    }
    QString Describe() const { return op.Describe(); }
    // Puts a recording driver in place of the started one.
    RecordingDriver& Record();
    int ProcessFlag(int n) const;
};

// A driver that records every call in order and fails the operations named
// in `failing` the way a driver fails: cup in first, then the report.
class RecordingDriver final : public Driver {
  public:
    RecordingDriver(OutputSession& s, DriverHost& host, QStringList& events)
        : Driver(s, host), events_(events) {}
    QString Prefix() const override { return QStringLiteral("Test"); }
    // Everything but counting: readings are averaged.
    bool Provides(DriverOp op) const override { return op != DriverOp::StartVelcarnCounting; }

    std::set<QString> failing;
    float reading = 10;
    int getVelcarnCalls = 0;
    bool busySeen = false;
    bool errorFlagSeen = false;  // an operation began with the error flag set

    bool RecoverPosition(int motor, int attempt) override {
        events_ << QStringLiteral("RecoverPosition(%1,%2)").arg(motor).arg(attempt);
        return true;
    }

  protected:
    bool DoInitInterface() override { return Op("InitInterface"); }
    bool DoCloseInterface() override { return Op("CloseInterface"); }
    bool DoVelcarn(int mode) override;
    bool DoStartVelcarn(float, float) override { return Op("StartVelcarn"); }
    bool DoStartAbsorbed(float, float) override { return Op("StartAbsorbed"); }
    bool DoGetVelcarn(float& current) override;
    bool DoGetAbsorbed(float& current) override;
    bool DoGetVelcarnCounts(float&, float&, bool&) override { return Op("GetVelcarnCounts"); }
    bool DoGetAbsorbedCounts(float&, float&, bool&) override { return Op("GetAbsorbedCounts"); }
    bool DoFilamentStandby(int) override { return Op("FilamentStandby"); }
    bool DoGetMotorPosition(int motor, float& position) override;
    bool DoGetStageMotorPositions(float&, float&, float&, float&) override {
        return Op("GetStageMotorPositions");
    }
    bool DoGetMotorStatus(int, bool& done) override {
        done = true;
        return Op("GetMotorStatus");
    }
    bool DoMoveMotor(int, float) override { return Op("MoveMotor"); }
    bool DoMoveStageMotors(int, float, float, float, float) override {
        return Op("MoveStageMotors");
    }
    bool DoSetTiltRotation(float, float) override { return Op("SetTiltRotation"); }
    bool DoGetTiltRotation(float&, float&) override { return Op("GetTiltRotation"); }
    bool DoGetTiltRotationStatus(bool& done) override {
        done = true;
        return Op("GetTiltRotationStatus");
    }
    bool DoGetCrystalPosition(int, QString&) override { return Op("GetCrystalPosition"); }
    bool DoSetConditions(float, float, float, float) override { return Op("SetConditions"); }
    bool DoSetColumnCondition(float, float, float, float, const QString&) override {
        return Op("SetColumnCondition");
    }
    bool DoSetPHAParameters(int, float, float, float, float, int, float) override {
        return Op("SetPHAParameters");
    }
    bool DoSetDetector(int, int, int, int, int) override { return Op("SetDetector"); }

  private:
    bool Op(const char* name);
    QStringList& events_;
};

}  // namespace velcarn::test
