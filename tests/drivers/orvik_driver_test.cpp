// The motion-control driver (interface type 1) on the simulated boards'
// libraries, loaded from the program directory as real ones would be:
// start-up and shut-down, the cup, blanker and filament outputs, counting
// the beam, motor moves and their completion, the rotation, crystal flips,
// PHA settings, and every fault the libraries can be given, each with the
// cup in before its message.
#include "drivers/orvik/orvik_driver.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <functional>

#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "support/install.h"
#include "support/pty_pair.h"
#include "support/rig.h"
#include "support/sim_libs.h"
#include "support/stage_cancel.h"
#include "support/test_access.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

class OrvikTest : public testing::Test {
  protected:
    void SetUp() override {
        install.Set("Hardware.InterfaceType", QStringLiteral("1"));
        install.Set("Hardware.CounterTimerType", QStringLiteral("0"));
        install.Set("Hardware.CounterTimerbeamChannel", QStringLiteral("1"));
        for (const char* kind : {"PHAHardware", "PHAGainBias"}) {
            const QString k = QString::fromLatin1(kind);
            install.SetIni(QStringLiteral("PHA"), k + QStringLiteral("Present"),
                           QStringLiteral("1"));
            install.SetIni(QStringLiteral("PHA"), k + QStringLiteral("DeviceName"), k + u'0');
            install.SetIni(QStringLiteral("PHA"), k + QStringLiteral("NumberofBoards"),
                           QStringLiteral("1"));
            install.SetIni(QStringLiteral("PHA"), k + QStringLiteral("NumberofChannels"),
                           QStringLiteral("8"));
        }
        ASSERT_TRUE(mc.PlaceIn(install.dir));
        ASSERT_TRUE(tc.PlaceIn(install.dir));
        ASSERT_TRUE(pha.PlaceIn(install.dir));
        ASSERT_TRUE(mc.Control("speed 0"));
        ASSERT_TRUE(tc.Control("noise 0"));
        ASSERT_TRUE(tc.Control("time-scale 20"));
        // The axes start at step 0, which the motors' origins (the middle
        // of their ranges without a ZENTROVA.COR) put at 52000 for the
        // spectrometers and 0 and 10000 for the stage.
        s.links = &links;
        // (Asked only of an open board: the library would keep the error of
        // a closed one for the driver's next error check.)
        op.onBox = [this](const test::ShownBox&) {
            cupAtBox.push_back(d != nullptr && test::TestAccess::Handle(*d, 0) > 0 ? Output(3)
                                                                                   : -1);
        };
    }
    // Loads the installation (after the test changed it) and makes the driver.
    bool Load() {
        if (!test::LoadInstall(s, install)) return false;
        s.driver = std::make_unique<OrvikDriver>(s, s);
        d = static_cast<OrvikDriver*>(s.driver.get());
        test::TestAccess::SettleSeconds(*d) = 0.3;
        test::TestAccess::CountGraceSeconds(*d) = 0.3;
        return true;
    }
    bool Start() { return Load() && d->InitInterface(); }
    void TearDown() override {
        if (d != nullptr && test::TestAccess::Handle(*d, 0) > 0) (void)d->CloseInterface();
    }

    // Board 0's digital output (the library's own word, past the driver).
    int Output(int channel) {
        auto get = mc.Function<decltype(MCGetDigitalIO)>("MCGetDigitalIO");
        return get == nullptr ? -1 : get(1, static_cast<std::int16_t>(channel));
    }
    double Steps(int axis, const char* what = "MCGetPositionEx") {
        auto get = mc.Function<decltype(MCGetPositionEx)>(what);
        double steps = -1;
        get(1, static_cast<std::int16_t>(axis), &steps);
        return steps;
    }
    bool Enabled(int axis) {
        auto status = mc.Function<decltype(MCGetStatus)>("MCGetStatus");
        return (status(1, static_cast<std::int16_t>(axis)) & MC_STAT_MTR_ENABLE) != 0;
    }
    bool Arrives(int motor) { return test::DriverArrives(*d, motor); }
    bool CountUntilComplete(float& counts, float& seconds) {
        bool complete = false;
        QElapsedTimer t;
        t.start();
        while (!complete && t.elapsed() < 10000) {
            if (!d->GetVelcarnCounts(counts, seconds, complete)) return false;
            if (!complete) QThread::msleep(5);
        }
        return complete;
    }
    // The motion-control library's state, as it dumps it.
    QString Dump() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mc"));
        QFile f(path);
        if (!mc.Control(QStringLiteral("dump ") + path) || !f.open(QIODevice::ReadOnly))
            return QStringLiteral("(no dump)");
        return QString::fromLatin1(f.readAll());
    }
    QString OnlyBox() const {
        if (op.boxes.size() != 1) return op.Describe();
        return op.boxes[0].title + QStringLiteral(": ") + op.boxes[0].text;
    }
    std::string Boxes() const { return op.Describe().toStdString(); }
    QString Log() {
        (void)IODumpLog(s);
        return view.Text();
    }

    test::Install install;
    test::SimLib mc{"libmcapi32.so", "MCSim_Control"};
    test::SimLib tc{"libDCC20Z32.so", "DCC20Sim_Control"};
    test::SimLib pha{"libPHA_32.so", "PHASim_Control"};
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    velcarn::Session s{op, loop, view};
    Links links;
    OrvikDriver* d = nullptr;
    std::vector<int> cupAtBox;  // the cup output as each box came up
};

TEST_F(OrvikTest, StartsUpSwitchesItsOutputsCountsTheBeamAndShutsDown) {
    ASSERT_TRUE(Start()) << Boxes();
    EXPECT_EQ(test::TestAccess::ControllerType(*d, 0), MC_TYPE_PC100);
    EXPECT_EQ(test::TestAccess::Handle(*d, 1), 0) << "seven motors need one board";
    const QString log = Log();
    for (const char* line : {"Initializing Orvik Interface", "DCX initialization started...",
                             "DCX Driver version number 2.1", "DCX DLL version number 3.5",
                             "DCX initialization completed", "Orvik Interface Initialized"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;

    // PC-100: the cup on output 3, the filament standby on output 2.
    ASSERT_TRUE(d->Velcarn(kCupIn));
    EXPECT_EQ(Output(3), 1);
    ASSERT_TRUE(d->Velcarn(kCupOut));
    EXPECT_EQ(Output(3), 0);
    ASSERT_TRUE(d->FilamentStandby(kStandbyOn));
    EXPECT_EQ(Output(2), 1);
    // Without a cup the beam blanker (output 1) takes its place.
    s.settings.VelcarnCupPresent = false;
    ASSERT_TRUE(d->Velcarn(kCupIn));
    EXPECT_EQ(Output(1), 1);
    EXPECT_EQ(Output(3), 0);
    s.settings.VelcarnCupPresent = true;

    // The beam is counted on channel 1 for the count time (25000 counts/s).
    float counts = 0, seconds = 0;
    ASSERT_TRUE(d->StartVelcarn(0, 2.0F));
    ASSERT_TRUE(CountUntilComplete(counts, seconds)) << Boxes();
    EXPECT_FLOAT_EQ(seconds, 2.0F);
    EXPECT_NEAR(counts, 50000, 2);

    // PHA settings reach the boards, each value with its own factor from the
    // scaler definitions, in the library's order (factor, then value): the
    // factors here differ from each other and from the values, so that no
    // swap goes unseen.
    ScalerTable& k = s.scalers;
    k.PHABaselineFactor[2] = 0.5F;
    k.PHAWindowFactor[2] = 2.0F;
    k.PHAGainFactor[2] = 0.25F;
    k.PHABiasFactor[2] = 1.25F;
    ASSERT_TRUE(d->SetPHAParameters(2, 1.5F, 4.0F, 32, 1650, 0, 0)) << Boxes();
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("pha"));
    ASSERT_TRUE(pha.Control(QStringLiteral("dump ") + dump));
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString boards = QString::fromLatin1(f.readAll());
    for (const char* line : {"scaler 2 first 1.5 factor 0.5 second 4 factor 2",
                             "scaler 2 first 32 factor 0.25 second 1650 factor 1.25"})
        EXPECT_TRUE(boards.contains(QString::fromLatin1(line))) << line << "\n"
                                                                << boards.toStdString();

    EXPECT_EQ(test::TestAccess::Handle(*d, 0), 1);
    ASSERT_TRUE(d->CloseInterface()) << Boxes();
    EXPECT_EQ(test::TestAccess::Handle(*d, 0), 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("Closing motor controller driver for board 0")));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(OrvikTest, ThroughTheLayerReadsEveryMotorSetsThePhaDefaultsAndTakesAReading) {
    ASSERT_TRUE(test::LoadInstall(s, install));
    s.InterfaceEnabled = true;
    s.BeamCountTime = 1;
    ASSERT_TRUE(RealTimeInitInterface(s)) << Boxes();
    ASSERT_TRUE(RealTimeSetDefaultState(s)) << Boxes();
    ASSERT_TRUE(mc.Control("position 0 2 -12000"));
    ASSERT_TRUE(mc.Control("position 0 7 5"));
    ASSERT_TRUE(RealTimeGetAllPositions(s)) << Boxes();
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[2], 40000);
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[7], 10000.5F);  // Z: 10 steps a unit
    ASSERT_TRUE(RealTimeStartVelcarn(s, 1.0F, 0)) << Boxes();
    EXPECT_EQ(Output(3), 1) << "the cup goes in for a cup reading";
    QElapsedTimer t;
    t.start();
    while (!s.VelcarnDone && t.elapsed() < 10000) ASSERT_TRUE(RealTimeGetVelcarn(s)) << Boxes();
    ASSERT_TRUE(s.VelcarnDone);
    EXPECT_NEAR(s.VelcarnReading, 25000, 2);
    EXPECT_FLOAT_EQ(s.VelcarnReadingTime, 1.0F);
    ASSERT_TRUE(RealTimeCloseInterface(s)) << Boxes();
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(OrvikTest, MovesMotorsByWholeStepsAndFinishesStageMoves) {
    ASSERT_TRUE(mc.Control("speed 1"));
    ASSERT_TRUE(Start()) << Boxes();
    float position = 0;
    ASSERT_TRUE(d->GetMotorPosition(2, position));
    EXPECT_FLOAT_EQ(position, 52000);

    // A spectrometer: one step a unit, so 57000.25 is 5000 steps away.
    ASSERT_TRUE(d->MoveMotor(2, 57000.25F)) << Boxes();
    bool done = true;
    ASSERT_TRUE(d->GetMotorStatus(2, done));
    EXPECT_FALSE(done) << "5000 steps at 50000 steps/s take a tenth of a second";
    ASSERT_TRUE(Arrives(2)) << Boxes();
    ASSERT_TRUE(d->GetMotorPosition(2, position));
    EXPECT_FLOAT_EQ(position, 57000);
    EXPECT_DOUBLE_EQ(Steps(2), 5000);
    EXPECT_TRUE(Enabled(2)) << "a spectrometer stays on";

    // Less than the step tolerance: nothing moves.
    ASSERT_TRUE(d->MoveMotor(2, 57000.4F));
    EXPECT_DOUBLE_EQ(Steps(2, "MCGetTargetEx"), 5000);

    // A new target while a move is under way (one given up by a Cancel):
    // the motor ends on the new target, not the old one plus the change.
    ASSERT_TRUE(d->MoveMotor(2, 67000)) << Boxes();
    QThread::msleep(50);
    ASSERT_TRUE(d->MoveMotor(2, 60000)) << Boxes();
    ASSERT_TRUE(Arrives(2)) << Boxes();
    EXPECT_DOUBLE_EQ(Steps(2), 8000);

    // A stage motor: ten steps a unit; switched off once there.
    ASSERT_TRUE(d->MoveMotor(5, -123.45F)) << Boxes();
    ASSERT_TRUE(Arrives(5)) << Boxes();
    EXPECT_DOUBLE_EQ(Steps(5), -1234);
    EXPECT_FALSE(Enabled(5));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(OrvikTest, TurnsTheRotationOneWayAndPutsItsCountOnTheWholePosition) {
    // W as the fourth stage motor (motor 8), one step a degree.
    const struct {
        int direction;
        double target;  // steps the controller is sent to
    } cases[] = {{0, 370}, {1, 10}};
    ASSERT_TRUE(Load());
    s.settings.NumberOfStageMotors = 4;
    s.settings.StageMotorW = 8;
    s.settings.RotationMotorIndexNumber = 360;
    s.settings.RealTimeInterval = 0;
    s.motors.MotorStepsPerUnit[8] = 1;
    s.motors.MotorStepTolerance[8] = 1;
    s.motors.MotorLowLimit[8] = 0;
    s.motors.MotorHighLimit[8] = 360;
    s.motors.MotorDCXMode[8] = 7;
    for (int k = 1; k <= 7; ++k) s.motors.MotorDCXValues[8][k] = s.motors.MotorDCXValues[7][k];
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        s.settings.RotationMotorDirectionType = c.direction;
        s.motorState.MotorOffsets[8] = 0;
        ASSERT_TRUE(mc.Control("position 0 8 350"));
        ASSERT_TRUE(d->MoveMotor(8, 10)) << Boxes();
        EXPECT_DOUBLE_EQ(Steps(8, "MCGetTargetEx"), c.target);
        ASSERT_TRUE(Arrives(8)) << Boxes();
        // Past a full turn the origin moves back a turn: 370 steps are 10.
        float w = 0;
        ASSERT_TRUE(d->GetMotorPosition(8, w));
        EXPECT_FLOAT_EQ(w, 10);
        EXPECT_FLOAT_EQ(s.motorState.MotorPositions[8], 10);
    }
}

TEST_F(OrvikTest, AStageMotorThatNeverStopsIsLeftByCancel) {
    ASSERT_TRUE(mc.Control("speed 1"));
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(mc.Control("stuck 0 5"));
    StagePosition target{};
    for (int i = 1; i <= 3; ++i) target[i] = s.motorState.MotorPositions[4 + i];
    target[1] += 100;
    EXPECT_TRUE(test::StageMoveEndsAtCancel(s, target));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(OrvikTest, MoreThanEightMotorsTakeTheSecondBoard) {
    // Six spectrometers and four stage axes: motors 9 and 10 (Z and W) are
    // axes 1 and 2 of board 1.
    ASSERT_TRUE(Load());
    Settings& v = s.settings;
    v.NumberOfTunableSpecs = 6;
    v.NumberOfStageMotors = 4;
    v.StageMotorX = 7, v.StageMotorY = 8, v.StageMotorZ = 9, v.StageMotorW = 10;
    for (int m = 5; m <= MAXMOTOR; ++m) {
        s.motors.MotorStepsPerUnit[m] = 1;
        s.motors.MotorStepTolerance[m] = 1;
        s.motors.MotorDCXMode[m] = 7;
        for (int k = 1; k <= 7; ++k) s.motors.MotorDCXValues[m][k] = s.motors.MotorDCXValues[1][k];
        s.motorState.MotorOffsets[m] = 0;
    }
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    EXPECT_EQ(test::TestAccess::Handle(*d, 1), 2);
    OrvikDriver::BoardAxis where;
    ASSERT_TRUE(d->GetBoardMotorNumber(10, where));
    EXPECT_EQ(where.board, 1);
    EXPECT_EQ(where.axis, 2);
    ASSERT_TRUE(d->MoveMotor(9, 25)) << Boxes();
    auto target = mc.Function<decltype(MCGetTargetEx)>("MCGetTargetEx");
    double steps = 0;
    target(2, 1, &steps);
    EXPECT_DOUBLE_EQ(steps, 25);
    EXPECT_FALSE(d->GetBoardMotorNumber(11, where));
    EXPECT_EQ(op.boxes.back().text, QStringLiteral("Motor number out of range"));
}

TEST_F(OrvikTest, RecordsOfAnySizeAreReadAndWrittenBackWhole) {
    // The boards' records are of a size we are not told: a library with far
    // larger ones fills them all (the sanitizer build would catch a record of
    // our own size), and the motor's values still land in their fields.
    for (const char* size : {"40", "4096", "16384"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(
            mc.Control(QStringLiteral("reset; speed 0; record-size ") + QString::fromLatin1(size)));
        ASSERT_TRUE(Load());
        for (int n = 1; n <= 7; ++n) s.motors.MotorDCXValues[2][n] = 10 + n;
        s.motors.MotorDCXMode[2] = 11;
        ASSERT_TRUE(d->InitInterface()) << Boxes();
        EXPECT_EQ(test::TestAccess::ControllerType(*d, 0), MC_TYPE_PC100);
        // Values 1 to 4 in the filter, 5 to 7 and the mode in the motion
        // record; the library's own allowed following error kept.
        EXPECT_TRUE(Dump().contains(QStringLiteral(
            "record 0 2 filter 11 12 13 14 following 1000 motion 15 16 17 mode 11\n")))
            << Dump().toStdString();
        ASSERT_TRUE(d->MoveMotor(2, 52010)) << Boxes();
        EXPECT_TRUE(Arrives(2)) << Boxes();
        float position = 0;
        ASSERT_TRUE(d->GetMotorPosition(2, position));
        EXPECT_FLOAT_EQ(position, 52010);
        ASSERT_TRUE(d->CloseInterface()) << Boxes();
        EXPECT_TRUE(op.boxes.empty()) << Boxes();
    }
}

// The simulated library refuses what the boards' documentation rules out, so
// that a driver sending a wrong or swapped value fails its tests. The types
// are written here from that documentation, not taken from our header.
TEST_F(OrvikTest, TheSimulatedLibraryRefusesValuesTheBoardsDoNotTake) {
    using Open = std::int16_t(std::int16_t, std::int16_t, const char*);
    using Error = std::int16_t(std::int16_t);
    using Status = std::int32_t(std::int16_t, std::int16_t);
    using Switch = void(std::int16_t, std::int16_t, std::int16_t);
    using Configure = std::int16_t(std::int16_t, std::int16_t, std::int16_t);
    using Get = std::int16_t(std::int16_t, std::int16_t);
    using SetMode = void(std::int16_t, std::int16_t, std::int16_t, std::int16_t);
    auto open = mc.Function<Open>("MCOpen");
    auto error = mc.Function<Error>("MCGetError");
    auto status = mc.Function<Status>("MCGetStatus");
    auto axis = mc.Function<Switch>("MCEnableAxis");
    auto output = mc.Function<Switch>("MCEnableDigitalIO");
    auto configure = mc.Function<Configure>("MCConfigureDigitalIO");
    auto input = mc.Function<Get>("MCGetDigitalIO");
    auto setMode = mc.Function<SetMode>("MCSetOperatingMode");
    auto direction = mc.Function<Switch>("MCDirection");
    ASSERT_TRUE(open && error && status && axis && output && configure && input && setMode &&
                direction);

    EXPECT_EQ(open(0, 1, ""), -1) << "mode 1";
    EXPECT_EQ(open(0, 2, "board0"), -1) << "a name";
    const std::int16_t h = open(0, 2, "");
    ASSERT_EQ(h, 1);

    const struct {
        const char* what;
        std::function<void()> call;
        std::int16_t error;
    } refused[] = {
        {"an axis switched on with 1", [&] { axis(h, 1, 1); }, 18},
        {"an output switched on before its channel is configured", [&] { output(h, 3, -1); }, 19},
        {"a digital mode a PC-100 has not", [&] { (void)configure(h, 3, 4); }, 18},
        {"a slave axis", [&] { setMode(h, 1, 1, 2); }, 18},
        {"operating mode 3", [&] { setMode(h, 1, 0, 3); }, 18},
        {"direction 0", [&] { direction(h, 1, 0); }, 18},
        {"axis 9", [&] { (void)status(h, 9); }, 15},
    };
    for (const auto& r : refused) {
        r.call();
        EXPECT_EQ(error(h), r.error) << r.what;
    }
    EXPECT_EQ(status(h, 1) & MC_STAT_MTR_ENABLE, 0) << "the axis stays off";
    EXPECT_EQ(input(h, 3), 0) << "the output stays off";

    // Configured, the same output switches with -1 and 0 only.
    EXPECT_NE(configure(h, 3, 10), 0);
    output(h, 3, 1);
    EXPECT_EQ(error(h), 18);
    EXPECT_EQ(input(h, 3), 0);
    output(h, 3, -1);
    EXPECT_EQ(error(h), 0);
    EXPECT_EQ(input(h, 3), 1);
}

TEST_F(OrvikTest, EveryStartUpFaultEndsStartUpWithItsMessage) {
    // Board 0's outputs are left alone until its digital channels have been
    // configured, the last step of the boards' start-up: a fault before
    // then leaves the cup's output off (0; -1 without a board), one after
    // it puts the cup in before its message (1).
    const struct {
        const char* fault;
        const char* box;
        int cup = 0;
        test::SimLib* lib = nullptr;  // the motion-control library if none
    } cases[] = {
        {"open-fail 0",
         "OrvikDCXInitController: Unable to load DCX motor controller device driver for board 0",
         -1},
        {"version 1 9",
         "OrvikDCXGetVersion: DCX DLL version number 1.9 is installed. Please contact Orvik "
         "immediately to upgrade to v. 2.0 or later of the MCAPI driver.",
         0},
        {"board 0 type 0",
         "OrvikDCXInitController: No DCX motor controller setup configured for DCX board 0", 0},
        {"board 0 type 5",
         "OrvikDCXInitController: PC-100 or PCI-100 DCX motor controller type not found for DCX "
         "board 0",
         0},
        {"board 0 axes 4", "OrvikDCXInitController: Insufficient motor modules on DCX board(s)"},
        {"board 0 module 2 3",
         "OrvikDCXInitController: Incorrect module type on board 0 module number 2"},
        {"filter-fail", "OrvikDCXInitController: Bad get filter returned from motor 1"},
        {"set-filter-fail", "OrvikDCXInitController: Bad set filter returned from motor 1"},
        {"motion-fail", "OrvikDCXInitController: Bad get motion returned from motor 1"},
        {"set-motion-fail", "OrvikDCXInitController: Bad set motion returned from motor 1"},
        {"digital-fail 2", "OrvikDCXInitController: Bad set digital I/O on channel 2"},
        {"error 21",
         "OrvikDCXErrorMessage (from OrvikDCXInitController): Controller failed to reply", 0},
        {"error 99",
         "OrvikDCXErrorMessage (from OrvikDCXInitController): Unknown MCAPI error (number=99)", 0},
        {"open-invalid", "TCOpenTimerCounter: Invalid handle returned from DCC20AX_Open", 1, &tc},
        {"open-error 7",
         "PHAInitHardware: Error returned from PHA device driver, (error number -7).", 1, &pha},
    };
    ASSERT_TRUE(test::LoadInstall(s, install));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        op.boxes.clear();
        for (test::SimLib* lib : {&mc, &tc, &pha}) ASSERT_TRUE(lib->Control("reset"));
        ASSERT_TRUE((c.lib != nullptr ? c.lib : &mc)->Control(QString::fromLatin1(c.fault)));
        cupAtBox.clear();
        OrvikDriver driver(s, s);
        d = &driver;
        EXPECT_FALSE(driver.InitInterface());
        d = nullptr;
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(cupAtBox, std::vector<int>{c.cup});
        EXPECT_TRUE(s.ErrorFlag);
    }
    // The version that velocity mode needs.
    op.boxes.clear();
    ASSERT_TRUE(mc.Control("reset"));
    ASSERT_TRUE(mc.Control("version 3 1"));
    s.settings.JoyStickType = 1;
    OrvikDriver driver(s, s);
    EXPECT_FALSE(driver.InitInterface());
    EXPECT_TRUE(OnlyBox().startsWith(QStringLiteral(
        "OrvikDCXGetVersion: DCX DLL version number 3.1 of the MCAPI driver does not support")))
        << OnlyBox().toStdString();
}

TEST_F(OrvikTest, AMissingLibraryIsNamedNotACrash) {
    QFile::remove(install.Path(QStringLiteral("libmcapi32.so")));
    ASSERT_TRUE(test::LoadInstall(s, install));
    OrvikDriver driver(s, s);
    EXPECT_FALSE(driver.InitInterface());
    ASSERT_EQ(op.boxes.size(), 1U);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("OrvikDCXInitController"));
    EXPECT_TRUE(op.boxes[0].text.contains(QStringLiteral("libmcapi32.so"))) << Boxes();
    // Closing what never opened does nothing.
    EXPECT_TRUE(driver.CloseInterface()) << Boxes();
}

TEST_F(OrvikTest, MotorFaultsSwitchTheAxisOffAndPutTheCupInBeforeTheirMessage) {
    ASSERT_TRUE(Start()) << Boxes();
    const struct {
        const char* fault;
        int motor;
        const char* box;
    } cases[] = {
        {"limit 0 5", 5, "OrvikGetMotorStatus: Motor limit switch tripped on motor 5"},
        {"following 0 2", 2, "OrvikGetMotorStatus: Following error on motor 2"},
        {"never-arrive 0 3", 3, "OrvikGetMotorStatus: Time out error on motor 3"},
        {"error 25", 1,
         "OrvikDCXErrorMessage (from OrvikGetMotorStatus): Controller failed to respond"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        op.boxes.clear();
        cupAtBox.clear();
        ASSERT_TRUE(d->Velcarn(kCupOut));
        ASSERT_TRUE(mc.Control("clear-faults"));
        ASSERT_TRUE(mc.Control(QString::fromLatin1(c.fault)));
        float position = 0;
        ASSERT_TRUE(d->GetMotorPosition(c.motor, position));
        ASSERT_TRUE(d->MoveMotor(c.motor, position + 100)) << Boxes();
        EXPECT_FALSE(Arrives(c.motor));
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(cupAtBox, std::vector<int>{1});
        if (QByteArray(c.fault).startsWith("error")) continue;
        EXPECT_FALSE(Enabled(c.motor)) << "the axis is switched off";
    }
}

TEST_F(OrvikTest, AMotorErrorIsClearedBeforeAPositionIsRead) {
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(d->MoveMotor(1, 40010)) << Boxes();
    ASSERT_TRUE(mc.Control("motor-error 0 1"));
    auto status = mc.Function<decltype(MCGetStatus)>("MCGetStatus");
    EXPECT_NE(status(1, 1) & MC_STAT_ERROR, 0);
    float position = 0;
    ASSERT_TRUE(d->GetMotorPosition(1, position));
    EXPECT_EQ(status(1, 1) & MC_STAT_ERROR, 0);
    EXPECT_TRUE(Enabled(1));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(OrvikTest, ACrystalFlipInProgressStopsASpectrometerMove) {
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(mc.Control("input 0 6 1"));  // PC-100: spectrometer 2 on channel 2 + 4
    EXPECT_FALSE(d->MoveMotor(2, 41000));
    EXPECT_EQ(OnlyBox(), QStringLiteral("OrvikMoveMotor: Cannot move spectrometer 2 because a "
                                        "crystal flip is in progress"));
    EXPECT_EQ(cupAtBox, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(Steps(2, "MCGetTargetEx"), 0);
}

TEST_F(OrvikTest, BeamCountsEndOnTheirDeadlineOrAreSimulatedOrRefused) {
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(tc.Control("never-finishes"));
    float counts = 0, seconds = 0;
    ASSERT_TRUE(d->StartVelcarn(0, 0.1F));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(CountUntilComplete(counts, seconds));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(OnlyBox().startsWith(
        QStringLiteral("OrvikGetVelcarn: The counter/timer board did not finish a count of 0.1 s "
                       "within")))
        << Boxes();
    EXPECT_EQ(cupAtBox, std::vector<int>{1});
    ASSERT_TRUE(d->CloseInterface());

    // No beam channel: a reading is refused at once rather than never ending.
    op.boxes.clear();
    s.settings.CounterTimerbeamChannel = 0;
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    EXPECT_FALSE(d->StartVelcarn(0, 1));
    EXPECT_TRUE(OnlyBox().contains(QStringLiteral("CounterTimerbeamChannel"))) << Boxes();
    ASSERT_TRUE(d->CloseInterface());

    // Another counter/timer type counts without the board.
    op.boxes.clear();
    s.settings.CounterTimerbeamChannel = 1;
    s.settings.CounterTimerType = 1;
    s.settings.VelcarnCountsToCurrentFactor = 1000;
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    ASSERT_TRUE(d->StartVelcarn(20, 0.2F));
    ASSERT_TRUE(CountUntilComplete(counts, seconds)) << Boxes();
    EXPECT_FLOAT_EQ(seconds, 0.2F);
    EXPECT_NEAR(counts / seconds / 1000, 20, 0.5);
    EXPECT_FALSE(test::TestAccess::Counter(*d).IsOpen());
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(OrvikTest, SendsTheConditionsOverTheColumnLinkAndClosesIt) {
    if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is not installed";
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ready());
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("column"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(VELCARN_ORVIK_COLUMN_SIM),
              {pty.theirs, QStringLiteral("--state"), state});
    ASSERT_TRUE(sim.waitForReadyRead(5000) && sim.readAllStandardOutput().contains("ready"));
    install.Set("Serial.Device", pty.ours);
    install.Set("Serial.HandShaking", QStringLiteral("0"));
    for (const char* key :
         {"Hardware.OperatingVoltageType", "Hardware.BeamCurrentType", "Hardware.BeamSizeType"})
        install.Set(key, QStringLiteral("2"));
    install.Set("Software.KilovoltChangeDelay", QStringLiteral("0"));
    install.Set("Software.BeamCurrentChangeDelay", QStringLiteral("0"));
    install.Set("Software.BeamSizeChangeDelay", QStringLiteral("0"));
    ASSERT_TRUE(Load());
    ForwardLinkEvents(s, links);
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    EXPECT_TRUE(
        Log().contains(QStringLiteral("Orvik JEOL column control Serial Interface "
                                      "Initialized")));
    ASSERT_TRUE(d->SetConditions(40, 15, 30, 12.5F)) << Boxes();
    const auto value = [&](const char* key) {
        QFile f(state);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(QByteArray(key) + ' '))
                return line.mid(int(qstrlen(key)) + 1).trimmed();
        return QByteArray();
    };
    EXPECT_EQ(value("ht"), "30");  // 15 kV
    EXPECT_EQ(value("pd"), "2");   // 12.5 um: 2.5 rounds to the even 2
    EXPECT_EQ(value("cl"), "9");   // about 30 nA in the condenser's table
    ASSERT_TRUE(d->CloseInterface()) << Boxes();
    EXPECT_TRUE(
        Log().contains(QStringLiteral("Closing Serial Port for Orvik JEOL Column Control...")));
    EXPECT_NE(links.CommSerialPort.State(), LinkState::Open);
    sim.terminate();
    sim.waitForFinished(5000);
}

// Through the layer, against a column that answers a byte at a time and
// acknowledges a kilovolt change only once it is done: the conditions are
// set. Then a reply the operator gave up waiting for comes late, and the
// next conditions get their own replies.
TEST_F(OrvikTest, TheColumnLinkWaitsForEveryReplyAndKeepsTheRepliesInStep) {
    if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is not installed";
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ready());
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("column"));
    const QString faults = dir.filePath(QStringLiteral("faults"));
    const auto fault = [&](const char* text) {
        QFile f(faults);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(text) + '\n');
    };
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(
        QStringLiteral(VELCARN_ORVIK_COLUMN_SIM),
        {pty.theirs, QStringLiteral("--state"), state, QStringLiteral("--faults-file"), faults});
    ASSERT_TRUE(sim.waitForReadyRead(5000) && sim.readAllStandardOutput().contains("ready"));
    install.Set("Serial.Device", pty.ours);
    install.Set("Serial.HandShaking", QStringLiteral("0"));
    for (const char* key :
         {"Hardware.OperatingVoltageType", "Hardware.BeamCurrentType", "Hardware.BeamSizeType"})
        install.Set(key, QStringLiteral("2"));
    install.Set("Software.KilovoltChangeDelay", QStringLiteral("0"));
    install.Set("Software.BeamCurrentChangeDelay", QStringLiteral("0"));
    install.Set("Software.BeamSizeChangeDelay", QStringLiteral("0"));
    ASSERT_TRUE(Load());
    ForwardLinkEvents(s, links);
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    s.InterfaceEnabled = true;
    const auto value = [&](const char* key) {
        QFile f(state);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(QByteArray(key) + ' '))
                return line.mid(int(qstrlen(key)) + 1).trimmed();
        return QByteArray();
    };

    fault("split 0.005 kv-change 1.5");
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(RealTimeSetConditions(s, 40, 20, 30, 12.5F, 0, QString())) << Boxes();
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_EQ(value("ht"), "40");
    EXPECT_EQ(value("cl"), "9");

    s.settings.DebugMode = true;
    fault("late 1");
    QTimer::singleShot(300, [this] { s.CancelRequested = true; });
    EXPECT_FALSE(RealTimeSetConditions(s, 40, 25, 30, 12.5F, 0, QString()));
    s.CancelRequested = false;
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    QFile::remove(faults);
    ASSERT_TRUE(RealTimeSetConditions(s, 40, 15, 30, 50, 0, QString())) << Boxes();
    EXPECT_EQ(value("ht"), "30");
    EXPECT_EQ(value("pd"), "10");
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    EXPECT_TRUE(Log().contains(QStringLiteral("late reply dropped: !0HT 40")))
        << Log().toStdString();
    ASSERT_TRUE(d->CloseInterface()) << Boxes();
    sim.terminate();
    sim.waitForFinished(5000);
}

}  // namespace
}  // namespace velcarn
