// The Elionix driver (interface type 8) and its EDAX stage on the simulated
// libraries, loaded from the program directory as real ones would be:
// start-up with its checks and every error it can meet, the beam current,
// spectrometer moves, the Rowland circle, the conversion, the detector and
// PHA settings, the warnings before start-up, shut-down; the stage's
// positions, moves, status, tilt and rotation and every error it reports;
// and the layer's routing of the stage motors with and without the stage.
#include "drivers/elionix/elionix_driver.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>

#include "instrument/realtime.h"
#include "support/install.h"
#include "support/rig.h"
#include "support/sim_libs.h"
#include "support/stage_cancel.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

// One spectrometer (motor 1, 50 to 260 mm, crystals LIF and PET) and a stage
// X, Y, Z (motors 2 to 4) of ten stage units a unit. Without ZENTROVA.COR
// every motor starts in the middle of its range: the spectrometer at 155,
// X and Y at 0, Z at 10000.
class ElionixTest : public testing::Test {
  protected:
    // Motor numbers of the stage axes. Motor 1 is the spectrometer.
    static constexpr int kX = 2, kY = 3, kZ = 4;

    // The simulated libraries are copied into the installation directory so the driver loads them
    // from there. Noise and move time are set to zero, so readings are exact and spectrometer
    // moves end at once. A stage speed of 0 makes stage moves finish immediately. Tests that need
    // motion or noise change these settings after SetUp.
    void SetUp() override {
        test::SetUpForElionix(install);
        ASSERT_TRUE(eli.PlaceIn(install.dir));
        ASSERT_TRUE(stg.PlaceIn(install.dir));
        ASSERT_TRUE(eli.Control("noise 0; move-time 0"));
        ASSERT_TRUE(stg.Control("speed 0"));
    }
    void TearDown() override {
        // Any driver still made is closed, and its result ignored. Tests that close it themselves
        // set d to null first, so it is not closed twice.
        if (d != nullptr) (void)d->CloseInterface();
    }
    // Loads the installation (after the test changed it) and makes the driver.
    bool Load() {
        // A test may edit install before calling this, and those edits are what gets loaded. Each
        // call replaces s.driver, so d must be taken again and stays valid only while the session
        // owns that driver.
        if (!test::LoadInstall(s, install)) return false;
        s.driver = std::make_unique<ElionixDriver>(s, s);
        d = static_cast<ElionixDriver*>(s.driver.get());
        return true;
    }
    // Short-circuits, so a failed Load never reaches InitInterface.
    bool Start() { return Load() && d->InitInterface(); }

    // The line of a library's dump that starts with key, without the key.
    QString Dumped(test::SimLib& lib, const QString& key) {
        // Asks the library to write its state to a file in dir. The file is read line by line and
        // the text after the first line starting with key and a blank is returned. A dump line
        // "position 155000" with key "position" gives "155000". Any failure returns a
        // parenthesised marker instead, so comparisons fail with readable text.
        const QString path = dir.filePath(QStringLiteral("dump"));
        if (!lib.Control(QStringLiteral("dump ") + path)) return QStringLiteral("(no dump)");
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(no dump)");
        for (const QString& line : QString::fromLatin1(f.readAll()).split(u'\n'))
            if (line.startsWith(key + u' ')) return line.mid(key.size() + 1);
        return QStringLiteral("(no ") + key + u')';
    }
    int Calls(test::SimLib& lib, const char* function) {
        // A counter missing from the dump comes back as a marker. toInt of that marker gives 0, so
        // an absent counter reads as zero calls.
        return Dumped(lib, QStringLiteral("calls ") + QString::fromLatin1(function)).toInt();
    }
    QString OnlyBox() const {
        // Gives the whole description unless there is exactly one box. A wrong number of boxes
        // then shows in the failure message.
        if (op.boxes.size() != 1) return op.Describe();
        return op.boxes[0].title + QStringLiteral(": ") + op.boxes[0].text;
    }
    std::string Boxes() const { return op.Describe().toStdString(); }
    QString Log() {
        (void)IODumpLog(s);
        return view.Text();
    }
    void Clear() {
        // Both are reset between cases, so each case's box count and ErrorFlag check sees only its
        // own call.
        op.boxes.clear();
        s.ErrorFlag = false;
    }

    test::Install install;
    // Each simulated library is named by the file the driver loads and the entry point the test
    // uses to steer it.
    test::SimLib eli{"libeliwds.so", "EliwdsSim_Control"};
    test::SimLib stg{"libstgctl32.so", "StgctlSim_Control"};
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    // Declared after op, loop and view because it is built from them, and members are built in
    // declaration order.
    velcarn::Session s{op, loop, view};
    // Not owning: it points into s.driver.
    ElionixDriver* d = nullptr;
    // Holds the dump files that Dumped reads.
    QTemporaryDir dir;
};

// ---- the spectrometer ---------------------------------------------------------

TEST_F(ElionixTest, StartsUpWithEveryPartReadyAndShutsDownParked) {
    ASSERT_TRUE(Load());
    // Debug mode is on during start-up, while the log lines checked below are written.
    s.settings.DebugMode = true;
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    EXPECT_TRUE(d->Initialised());
    for (const char* part : {"spectrometer", "amplifier", "crystal", "slit"})
        EXPECT_EQ(Dumped(eli, QStringLiteral("ready ") + QString::fromLatin1(part)),
                  QStringLiteral("1"))
            << part;
    // The first crystal is in place, with its Rowland circle and conversion.
    EXPECT_EQ(s.motorState.CurrentCrystals[1], QStringLiteral("LIF"));
    // The Rowland circle is sent in thousandths of a millimetre, so 200 mm is 200000.
    EXPECT_EQ(Dumped(eli, QStringLiteral("rowland")), QStringLiteral("200000"));
    EXPECT_FLOAT_EQ(s.RowlandPositions[1], 200);
    // Counts per unit are the crystal's 2d, halved, over the Rowland radius: 4.0267 / 2 / 200,
    // about 0.01007.
    EXPECT_FLOAT_EQ(s.motors.MotorCountsPerUnit[1], 4.0267F / 2 / 200);
    EXPECT_EQ(s.CurrentSlitSize[1], 2);
    EXPECT_EQ(s.CurrentSlitPosition[1], 1);
    EXPECT_EQ(s.CurrentDetectorMode[1], 1);
    // The spectrometer went back where ZENTROVA.COR (here: the middle) had it.
    EXPECT_EQ(Dumped(eli, QStringLiteral("position")), QStringLiteral("155000"));
    EXPECT_TRUE(QFile::exists(install.Path(QStringLiteral("ZENTROVA.COR"))));
    EXPECT_EQ(Dumped(stg, QStringLiteral("open")), QStringLiteral("1"));
    EXPECT_EQ(d->Stage().Model(), 5);
    const QString log = Log();
    qsizetype at = 0;
    // Each line must be found at or after the previous one. at only moves forward, and a line that
    // is not found (-1) fails the check without pulling at back.
    for (const char* line :
         {"Initializing Elionix DLL Interface", "Spectrometer initialized", "Amplifier initialized",
          "Crystal initialized", "Slit initialized", "Loading spectrometer crystals",
          "Spectrometer crystals loaded", "Vacuum status Ok",
          "Elionix DLL Spectrometer Interface Initialized",
          "Moving Elionix spectrometer to known position...", "Opening Edax Stage interface",
          "Edax Stage initialized", "Edax Stage interface model number:  5"}) {
        const qsizetype next = log.indexOf(QString::fromLatin1(line), at);
        EXPECT_GE(next, at) << line << " (in this order)";
        at = std::max(at, next);
    }

    // Shut-down: detector mode 1 (sent as 0), the spectrometer to 250, the
    // positions saved, the stage closed.
    s.motorState.MotorPositions[1] = 0;
    // The name is what the shut-down log line prints for mode 1.
    s.detectors.DetectorMode.names[1][1] = QStringLiteral("Normal");
    ASSERT_TRUE(d->CloseInterface()) << Boxes();
    EXPECT_EQ(Calls(eli, "whvof"), 1);
    EXPECT_EQ(Dumped(eli, QStringLiteral("mode")), QStringLiteral("0"));
    EXPECT_EQ(Dumped(eli, QStringLiteral("position")), QStringLiteral("250000"));
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[1], 250);
    EXPECT_EQ(Dumped(stg, QStringLiteral("open")), QStringLiteral("0"));
    EXPECT_FALSE(d->Initialised());
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "Closing Elionix interface\r\nSetting detector mode to Normal\r\nMoving spectrometer to "
        "250")))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Closing Edax Stage interface")));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(ElionixTest, RefusesWhatTheInstrumentDoesNotHave) {
    const struct {
        std::function<void(Settings&)> change;
        const char* text;
    } cases[] = {
        {[](Settings& v) { v.NumberOfFixedSpecs = 1; },
         "The Elionix interface does not support FIXED spectrometers"},
        {[](Settings& v) { v.NumberOfStageMotors = 4; },
         "The Elionix interface does not support a W (rotation) motor"},
        {[](Settings& v) { v.NumberOfTunableSpecs = 2; },
         "The Elionix interface only supports one spectrometer"},
    };
    ASSERT_TRUE(Load());
    // A copy taken once, so each case changes exactly one setting from the same start.
    const Settings loaded = s.settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Clear();
        s.settings = loaded;
        c.change(s.settings);
        EXPECT_FALSE(d->InitInterface());
        EXPECT_TRUE(s.ErrorFlag);
        EXPECT_EQ(OnlyBox(),
                  QStringLiteral("ElionixInitInterface: ") + QString::fromLatin1(c.text));
        // Each refusal comes before the spectrometer is initialised in the library.
        EXPECT_EQ(Calls(eli, "winip"), 0);
    }
}

TEST_F(ElionixTest, EveryStartUpErrorStopsItAndLeavesTheInterfaceUninitialised) {
    const struct {
        const char* fault;
        const char* box;
    } cases[] = {
        {"winip -1", "ElionixInitInterface: Gate valve error"},
        {"winip -2", "ElionixInitInterface: Limit error"},
        {"winip -3", "ElionixInitInterface: Users stop"},
        {"winip -4", "ElionixInitInterface: Unknown error initializing the spectrometer, -4"},
        {"winix -5", "ElionixInitInterface: Unknown error initializing the amplifier, -5"},
        {"winic -6", "ElionixInitInterface: Unknown error initializing the crystal, -6"},
        {"wislit -1", "ElionixInitInterface: Gate valve error (slit)"},
        {"wislit -2", "ElionixInitInterface: Limit error (slit)"},
        {"wislit -3", "ElionixInitInterface: Users stop (slit)"},
        {"wislit -8", "ElionixInitInterface: Unknown error initializing the slit, -8"},
        {"wrowl -2", "ElionixInterface: Rowland circle error returned from Elionix interface, -2"},
        {"wssp -4", "ElionixMoveMotor: Out of range error"},
        {"stage-error openstage -3",
         "EdaxStageOpen: Error returned from Edax stage interface (OpenStage), -3"},
        {"unavailable openstage",
         "EdaxStageOpen: This function is not available from Edax stage interface (OpenStage)"},
        {"stage-error getstgdef -4",
         "EdaxStageOpen: Error returned from Edax stage interface (GetStgDef), -4"},
        {"unavailable getstgdef",
         "EdaxStageOpen: This function is not available from Edax stage interface (GetStgDef)"},
    };
    ASSERT_TRUE(Load());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Faults from the previous case are cleared and the driver closed first, so each case
        // starts from a closed interface with only its own fault.
        ASSERT_TRUE(eli.Control("clear-faults"));
        ASSERT_TRUE(stg.Control("clear-faults"));
        ASSERT_TRUE(d->CloseInterface()) << Boxes();
        Clear();
        const QString fault = QString::fromLatin1(c.fault);
        // Stage faults go to the stage library, and everything else to the spectrometer one.
        test::SimLib& lib = fault.startsWith(QStringLiteral("stage-error")) ||
                                    fault.startsWith(QStringLiteral("unavailable"))
                                ? stg
                                : eli;
        ASSERT_TRUE(lib.Control(QString::fromLatin1(c.fault)));
        EXPECT_FALSE(d->InitInterface());
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        // Whatever step failed, including spectrometer steps, the stage ends up closed both in the
        // driver and in the library.
        EXPECT_FALSE(d->Stage().IsOpen());
        EXPECT_EQ(Dumped(stg, QStringLiteral("open")), QStringLiteral("0"))
            << "a stage that could not be read is not left open";
    }
    // Any operation after a failed start-up.
    ASSERT_TRUE(stg.Control("clear-faults"));
    ASSERT_TRUE(d->CloseInterface());
    Clear();
    // One more failed start-up, so the check that follows sees a driver that tried and failed, not
    // one never started.
    ASSERT_TRUE(eli.Control("winip -1"));
    EXPECT_FALSE(d->InitInterface());
    Clear();
    float current = 0;
    EXPECT_FALSE(d->GetVelcarn(current));
    EXPECT_EQ(OnlyBox(), QStringLiteral("ElionixGetVelcarn: Elionix interface is not initialized"));
}

TEST_F(ElionixTest, ABadVacuumIsAWarningAndStartUpGoesOn) {
    // Set before Load, so the very first vacuum check reports it.
    ASSERT_TRUE(eli.Control("vacuum-bad"));
    ASSERT_TRUE(Load());
    EXPECT_TRUE(d->InitInterface()) << Boxes();
    EXPECT_EQ(OnlyBox(), QStringLiteral("ElionixInterface: Bad vacuum warning"));
    // An exclamation box with no ErrorFlag: only a warning, so start-up and the reading after it
    // both succeed.
    EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
    EXPECT_FALSE(s.ErrorFlag);
    EXPECT_TRUE(d->Initialised());
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("Vacuum status Ok")));
    EXPECT_TRUE(log.contains(QStringLiteral("Elionix DLL Spectrometer Interface Initialized")));
    float current = 0;
    EXPECT_TRUE(d->GetVelcarn(current)) << Boxes();
}

TEST_F(ElionixTest, AMissingLibraryIsNamed) {
    // Removed from the installation directory after SetUp placed it there, so loading the library
    // fails at start-up.
    ASSERT_TRUE(QFile::remove(install.Path(QStringLiteral("libeliwds.so"))));
    ASSERT_TRUE(Load());
    EXPECT_FALSE(d->InitInterface());
    ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("ElionixInitInterface"));
    EXPECT_TRUE(op.boxes[0].text.contains(QStringLiteral("libeliwds.so")))
        << op.boxes[0].text.toStdString();
}

TEST_F(ElionixTest, CrystalsNeedARowlandCircleAndTheirOwnConversion) {
    // A crystal without a Rowland circle stops start-up.
    ASSERT_TRUE(Load());
    // The second crystal slot is given a name outside the four accepted ones. Start-up stops
    // before any Rowland call.
    s.scalers.ScalerCrystals[1][2] = QStringLiteral("LDE1");
    EXPECT_FALSE(d->InitInterface());
    EXPECT_EQ(OnlyBox(), QStringLiteral("ElionixInitInterface: Crystal LDE1 has no valid Rowland "
                                        "circle value (must be LIF, PET, TAP or LSM)"));
    EXPECT_EQ(Calls(eli, "wrowl"), 0);

    // LSM (any case, blanks around it) is on a 185 mm circle; the conversion
    // takes the 2d of the crystal itself.
    Clear();
    const int entry = 8;
    // A crystal table entry for LSM with a 2d of 60, used by the conversion below.
    s.crystals.CrystalName[entry] = QStringLiteral("LSM");
    s.crystals.Crystal2d[entry] = 60;
    // A leading blank and lower case still match LSM.
    s.scalers.ScalerCrystals[1][1] = QStringLiteral(" lsm");
    s.scalers.ScalerCrystals[1][2] = QStringLiteral("PET");
    ASSERT_TRUE(d->InitInterface()) << Boxes();
    EXPECT_EQ(Dumped(eli, QStringLiteral("rowland")), QStringLiteral("185000"));
    // 60 / 2 / 185, about 0.1622, taken from this crystal's own 2d.
    EXPECT_FLOAT_EQ(s.motors.MotorCountsPerUnit[1], 60.0F / 2 / 185);
    ASSERT_TRUE(d->UpdateConversion(1, QStringLiteral("PET")));
    // The PET conversion uses the 2d 8.742 on the 200 mm circle: 8.742 / 2 / 200 = 0.021855.
    EXPECT_FLOAT_EQ(s.motors.MotorCountsPerUnit[1], 8.742F / 2 / 200);

    // A crystal that is not on the spectrometer.
    EXPECT_FALSE(d->UpdateConversion(1, QStringLiteral("TAP")));
    EXPECT_EQ(
        OnlyBox(),
        QStringLiteral("ElionixUpdateConversion: Crystal TAP is not valid for spectrometer  1"));
    EXPECT_FLOAT_EQ(s.motors.MotorCountsPerUnit[1], 8.742F / 2 / 200);
}

TEST_F(ElionixTest, ReadsTheBeamCurrentInNanoamperes) {
    ASSERT_TRUE(eli.Control("current 12.5"));
    ASSERT_TRUE(Start()) << Boxes();
    float current = 0;
    ASSERT_TRUE(d->GetVelcarn(current));
    EXPECT_FLOAT_EQ(current, 12.5F);
    current = 0;
    ASSERT_TRUE(d->GetAbsorbed(current));
    EXPECT_FLOAT_EQ(current, 12.5F);
    // The cup operations have nothing to do.
    EXPECT_TRUE(d->Velcarn(kCupIn) && d->Velcarn(kCupOut) && d->StartVelcarn(0, 1) &&
                d->StartAbsorbed(0, 1));

    // The layer averages single readings (here five, each with its noise).
    ASSERT_TRUE(eli.Control("noise 0.01"));
    // Counts are compared as differences, since start-up and the reads above already called wmma.
    const int before = Calls(eli, "wmma");
    s.BeamCountTime = 5;
    ASSERT_TRUE(RealTimeStartVelcarn(s, 5, 0)) << Boxes();
    ASSERT_TRUE(RealTimeGetVelcarn(s)) << Boxes();
    ASSERT_TRUE(s.VelcarnDone);
    EXPECT_EQ(Calls(eli, "wmma") - before, 5);
    // Five noisy readings of 12.5 are summed. Dividing by the reading time gives their mean,
    // within 0.3.
    EXPECT_NEAR(s.VelcarnReading / s.VelcarnReadingTime, 12.5, 0.3);
    EXPECT_NE(s.VelcarnReading, 12.5F) << "readings with noise";

    // One wmma fault must fail both readers with the same status text.
    ASSERT_TRUE(eli.Control("wmma -7"));
    const std::pair<std::function<bool()>, const char*> reads[] = {
        {[&] { return d->GetVelcarn(current); }, "ElionixGetVelcarn"},
        {[&] { return d->GetAbsorbed(current); }, "ElionixGetAbsorbed"}};
    for (const auto& [read, title] : reads) {
        Clear();
        EXPECT_FALSE(read());
        EXPECT_EQ(OnlyBox(),
                  QString::fromLatin1(title) +
                      QStringLiteral(": Status error returned from Elionix interface, -7"));
    }
}

TEST_F(ElionixTest, MovesTheSpectrometerInThousandthsAndReportsEveryMoveError) {
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(d->MoveMotor(1, 123.4567F)) << Boxes();
    // 123.4567 mm is 123456.7 thousandths, rounded to 123457.
    EXPECT_EQ(Dumped(eli, QStringLiteral("position")), QStringLiteral("123457"));
    // Done once the call returned; the position table follows the status.
    bool done = false;
    ASSERT_TRUE(d->GetMotorStatus(1, done));
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[1], 123.4567F);
    float position = 0;
    ASSERT_TRUE(d->GetMotorPosition(1, position));
    EXPECT_FLOAT_EQ(position, 123.4567F);

    const struct {
        const char* fault;
        const char* text;
    } cases[] = {
        {"wssp -1", "Gate valve error"},
        {"wssp -2", "Limit error"},
        {"wssp -3", "Users stop"},
        {"wssp -4", "Out of range error"},
        {"wssp -5", "Unknown error moving the spectrometer, -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Clear();
        ASSERT_TRUE(eli.Control(QString::fromLatin1(c.fault)));
        // Each fault code gets its own text. Codes with no meaning of their own get the generic
        // text with the code.
        EXPECT_FALSE(d->MoveMotor(1, 200));
        EXPECT_EQ(OnlyBox(), QStringLiteral("ElionixMoveMotor: ") + QString::fromLatin1(c.text));
        // The failed move leaves the commanded position where it was.
        ASSERT_TRUE(d->GetMotorStatus(1, done));
        // The status call brings the table up to date, and it still holds the last successful
        // target.
        EXPECT_FLOAT_EQ(s.motorState.MotorPositions[1], 123.4567F);
    }
    // A target the library cannot take is refused before it is sent.
    Clear();
    ASSERT_TRUE(eli.Control("wssp off"));
    const int calls = Calls(eli, "wssp");
    // 3e9 mm is 3e12 thousandths, far outside an int. The move is refused with one box and no new
    // wssp call.
    EXPECT_FALSE(d->MoveMotor(1, 3e9F));
    EXPECT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(Calls(eli, "wssp"), calls);
}

TEST_F(ElionixTest, SetsTheRowlandCircleAndTheDetectorOnlyWhenItChanges) {
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(d->MoveRowland(1, 140.5F)) << Boxes();
    // 140.5 mm is sent as 140500 thousandths.
    EXPECT_EQ(Dumped(eli, QStringLiteral("rowland")), QStringLiteral("140500"));

    // Slit size 3, then the same again: one call.
    ASSERT_TRUE(d->SetDetector(1, 1, 3, 0, 0));
    ASSERT_TRUE(d->SetDetector(1, 1, 3, 0, 0));
    EXPECT_EQ(Dumped(eli, QStringLiteral("slit")), QStringLiteral("3"));
    EXPECT_EQ(Calls(eli, "wslit"), 1);
    // The slit position is only remembered.
    ASSERT_TRUE(d->SetDetector(2, 1, 3, 2, 0));
    // Detector mode 2 is sent as 1; the mode already sent calls nothing.
    ASSERT_TRUE(d->SetDetector(3, 1, 3, 2, 2));
    ASSERT_TRUE(d->SetDetector(3, 1, 3, 2, 2));
    EXPECT_EQ(Dumped(eli, QStringLiteral("mode")), QStringLiteral("1"));
    EXPECT_EQ(Calls(eli, "whvof"), 1);
    // The one whvof call is the mode change, and the one wslit call is the first slit change.
    EXPECT_EQ(Calls(eli, "wslit"), 1);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();

    const struct {
        const char* fault;
        std::function<bool()> call;
        const char* box;
    } cases[] = {
        {"wrowl -3", [&] { return d->MoveRowland(1, 150); },
         "ElionixMoveRowland: Move Rowland error returned from Elionix interface, -3"},
        {"wslit -2", [&] { return d->SetDetector(1, 1, 4, 2, 2); },
         "ElionixSetDetector: Status (slit) error returned from Elionix interface, -2"},
        {"whvof -9", [&] { return d->SetDetector(3, 1, 3, 2, 1); },
         "ElionixSetDetector: Status (mode) error returned from Elionix interface, -9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Clear();
        ASSERT_TRUE(eli.Control(QString::fromLatin1(c.fault)));
        // Each failed setting gives a box naming which part, slit or mode, returned the status.
        EXPECT_FALSE(c.call());
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
    }
    // A setting that failed is sent again next time.
    Clear();
    ASSERT_TRUE(eli.Control("clear-faults"));
    // The failed mode 1 was not remembered as sent, so the same request now reaches the library
    // and is dumped as 0.
    ASSERT_TRUE(d->SetDetector(3, 1, 3, 2, 1));
    EXPECT_EQ(Dumped(eli, QStringLiteral("mode")), QStringLiteral("0"));
}

TEST_F(ElionixTest, SendsPhaValuesScaledAndRounded) {
    // Set before Start, so the loaded settings include the gain and bias hardware.
    install.Set("PHA.PHAGainBiasPresent", QStringLiteral("1"));
    ASSERT_TRUE(Start()) << Boxes();
    // 2.5 V x 102.3 = 255.75 -> 256; 4 V -> 409.2 -> 409; a half goes to
    // the even neighbour.
    ASSERT_TRUE(d->SetPHAParameters(1, 2.5F, 4.0F, 32.5F, 1650.4F, 0, 0)) << Boxes();
    EXPECT_EQ(Dumped(eli, QStringLiteral("baseline")), QStringLiteral("256"));
    EXPECT_EQ(Dumped(eli, QStringLiteral("window")), QStringLiteral("409"));
    // The gain 32.5 is a half and goes to the even neighbour 32. The bias 1650.4 goes to 1650.
    EXPECT_EQ(Dumped(eli, QStringLiteral("gain")), QStringLiteral("32"));
    EXPECT_EQ(Dumped(eli, QStringLiteral("bias")), QStringLiteral("1650"));

    const struct {
        const char* fault;
        const char* text;
    } cases[] = {
        {"wsph -1", "Baseline/window error returned from Elionix interface, -1"},
        {"wshv -2", "Bias (hv) error returned from Elionix interface, -2"},
        {"wsag -3", "Gain error returned from Elionix interface, -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Clear();
        // Clearing first keeps an earlier fault from failing this case at a different step.
        ASSERT_TRUE(eli.Control(QStringLiteral("clear-faults; ") + QString::fromLatin1(c.fault)));
        EXPECT_FALSE(d->SetPHAParameters(1, 1, 2, 3, 4, 0, 0));
        EXPECT_EQ(OnlyBox(),
                  QStringLiteral("ElionixSetPHAParameters: ") + QString::fromLatin1(c.text));
    }

    // Without the gain/bias hardware only the baseline and window go out.
    Clear();
    ASSERT_TRUE(eli.Control("clear-faults"));
    // Changed after start-up. The check is made on each call, not only at start-up.
    s.settings.PHAGainBiasPresent = false;
    const int bias = Calls(eli, "wshv"), gain = Calls(eli, "wsag");
    ASSERT_TRUE(d->SetPHAParameters(1, 1, 2, 3, 4, 0, 0));
    EXPECT_EQ(Calls(eli, "wshv"), bias);
    EXPECT_EQ(Calls(eli, "wsag"), gain);
}

TEST_F(ElionixTest, WarnsBeforeStartUpWithoutCallingTheLibrary) {
    ASSERT_TRUE(Load());
    float value = 0;
    const struct {
        std::function<bool()> call;
        const char* box;
    } cases[] = {
        {[&] { return d->GetVelcarn(value); },
         "ElionixGetVelcarn: Elionix interface is not initialized"},
        {[&] { return d->GetAbsorbed(value); },
         "ElionixGetAbsorbed: Elionix interface is not initialized"},
        {[&] { return d->MoveMotor(1, 100); },
         "ElionixMoveMotor: Elionix interface is not initialzed"},
        {[&] { return d->MoveRowland(1, 100); },
         "ElionixMoveRowland: Elionix interface is not initialized"},
        {[&] { return d->SetDetector(1, 1, 2, 1, 1); },
         "ElionixSetDetector: Elionix interface is not initialized"},
        {[&] { return d->SetPHAParameters(1, 1, 2, 3, 4, 0, 0); },
         "ElionixSetPHAParameters: Elionix interface is not initialized"},
        {[&] { return d->FilamentStandby(kStandbyOn); },
         "ElionixFilamentStandby: Elionix interface is not initialized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        Clear();
        // Each refusal sets ErrorFlag and shows exactly one box, whose text is matched as written.
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(s.ErrorFlag);
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
    }
    // Closing what never started does nothing.
    Clear();
    EXPECT_TRUE(d->CloseInterface());
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    // Neither the refusals nor the close reached either library.
    for (const char* f : {"winip", "wssp", "wmma", "wrowl", "wslit", "whvof", "wsph"})
        EXPECT_EQ(Calls(eli, f), 0) << f;
    EXPECT_EQ(Calls(stg, "closestage"), 0);
}

TEST_F(ElionixTest, ShutDownStopsAtAFailedStepButStillClosesTheStage) {
    ASSERT_TRUE(Start()) << Boxes();
    // The positions are still saved: the spectrometer stays where they say.
    const QString cor = install.Path(QStringLiteral("ZENTROVA.COR"));
    // With the file gone, its presence after shut-down proves the positions were saved again.
    ASSERT_TRUE(QFile::remove(cor));
    s.motorState.MotorPositions[1] = 123.5F;
    // The park move fails. Close returns false, yet the stage is still closed and the file written
    // with 123.5.
    ASSERT_TRUE(eli.Control("wssp -2"));
    EXPECT_FALSE(d->CloseInterface());
    EXPECT_EQ(OnlyBox(), QStringLiteral("ElionixMoveMotor: Limit error"));
    EXPECT_EQ(Dumped(stg, QStringLiteral("open")), QStringLiteral("0"));
    EXPECT_FALSE(d->Stage().IsOpen());
    QFile f(cor);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "ZENTROVA.COR was not saved";
    EXPECT_TRUE(f.readAll().contains("123.5"));
}

// ---- the stage ------------------------------------------------------------------------

TEST_F(ElionixTest, StageReadsAndMovesItsAxesInStageUnits) {
    ASSERT_TRUE(Start()) << Boxes();
    // Positions are set in stage units. Ten stage units make one program unit, so 1234 reads as
    // 123.4.
    ASSERT_TRUE(stg.Control("position x 1234; position y -567; position z 100005"));
    EdaxStage& st = d->Stage();
    float p = 0;
    ASSERT_TRUE(st.GetMotorPosition(kX, p));
    EXPECT_FLOAT_EQ(p, 123.4F);
    ASSERT_TRUE(st.GetMotorPosition(kY, p));
    EXPECT_FLOAT_EQ(p, -56.7F);
    float x = 0, y = 0, z = 0, w = 7;
    ASSERT_TRUE(st.GetStageMotorPositions(x, y, z, w));
    EXPECT_FLOAT_EQ(x, 123.4F);
    EXPECT_FLOAT_EQ(y, -56.7F);
    // 100005 stage units is 10000.5.
    EXPECT_FLOAT_EQ(z, 10000.5F);
    // The stage has no W, so w is left at the 7 it held.
    EXPECT_FLOAT_EQ(w, 7) << "the stage has no W";

    // Y moves with X kept where it was just read.
    ASSERT_TRUE(st.MoveMotor(kY, 55.56F)) << Boxes();
    // Y's 55.56 becomes 556 (555.6 rounded). X goes in the record at the 1234 just read.
    EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")), QStringLiteral("2 1234 556 0 0 0"));
    ASSERT_TRUE(st.MoveMotor(kX, -20)) << Boxes();
    // X's -20 becomes -200, with Y at the 556 it now holds.
    EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")), QStringLiteral("2 -200 556 0 0 0"));
    ASSERT_TRUE(st.MoveMotor(kZ, 9999.9F)) << Boxes();
    // 9999.9 becomes 99999.
    EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")), QStringLiteral("3 0 0 99999 0 0"));
    ASSERT_TRUE(st.MoveStageMotors(1, 2, 10001, 45)) << Boxes();
    // 1, 2 and 10001 become 10, 20 and 100010. The 45 for W appears nowhere in the record.
    EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")), QStringLiteral("2 10 20 100010 0 0"));
    EXPECT_EQ(Dumped(stg, QStringLiteral("axis z")),
              QStringLiteral("position 99999 target 99999 moving 0"))
        << "the combined move leaves Z alone";

    // Tilt 12.34 goes as 123 after the rotation 180.5 as 1805; read back
    // in degrees.
    ASSERT_TRUE(st.SetTiltRotation(12.34F, 180.5F)) << Boxes();
    EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")), QStringLiteral("5 0 0 0 1805 123"));
    // Four axis moves plus one each for the rotation and the tilt make six.
    EXPECT_EQ(Dumped(stg, QStringLiteral("moves")), QStringLiteral("6"));
    float tilt = 0, rotation = 0;
    ASSERT_TRUE(st.GetTiltRotation(tilt, rotation));
    // The tilt went as 123 tenths, so it reads back as 12.3, not 12.34.
    EXPECT_FLOAT_EQ(tilt, 12.3F);
    EXPECT_FLOAT_EQ(rotation, 180.5F);

    // A spectrometer motor is not the stage's.
    for (const auto& [call, title] :
         {std::pair<std::function<bool()>, const char*>{[&] { return st.GetMotorPosition(1, p); },
                                                        "EdaxStageGetMotorPosition"},
          {[&] {
               bool done = false;
               return st.GetMotorStatus(1, done);
           },
           "EdaxStageGetMotorStatus"},
          {[&] { return st.MoveMotor(1, 100); }, "EdaxStageMoveMotor"}}) {
        Clear();
        EXPECT_FALSE(call());
        EXPECT_EQ(OnlyBox(),
                  QString::fromLatin1(title) + QStringLiteral(": Invalid motor number,  1"));
    }
    EXPECT_EQ(Dumped(stg, QStringLiteral("moves")), QStringLiteral("6"));
}

TEST_F(ElionixTest, StageOpensWhateverTheSizeOfItsDefinitionRecord) {
    // Only the model number is known of the definition; a controller whose
    // record is far larger than any we would guess fills it all (which the
    // sanitizer build would catch on a record of our own size).
    for (const char* size : {"32", "4096", "16384"}) {
        SCOPED_TRACE(size);
        // Reset each time, so each size starts from a fresh stage with model 77.
        ASSERT_TRUE(stg.Control(QStringLiteral("reset; speed 0; model 77; definition-size ") +
                                QString::fromLatin1(size)));
        ASSERT_TRUE(Load());
        s.settings.DebugMode = true;
        ASSERT_TRUE(d->InitInterface()) << Boxes();
        EXPECT_EQ(d->Stage().Model(), 77);
        EXPECT_TRUE(Log().contains(QStringLiteral("Edax Stage interface model number:  77")));
        float x = 0;
        EXPECT_TRUE(d->Stage().GetMotorPosition(kX, x)) << Boxes();
        ASSERT_TRUE(d->CloseInterface()) << Boxes();
        // Cleared after the close so TearDown does not close this driver again. The next Load
        // replaces it.
        d = nullptr;
        EXPECT_TRUE(op.boxes.empty()) << Boxes();
    }
}

TEST_F(ElionixTest, StageStatusFollowsEachAxisUntilItHasStopped) {
    // Set before Start so the moves below take real time.
    ASSERT_TRUE(stg.Control("speed 2000"));
    ASSERT_TRUE(Start()) << Boxes();
    EdaxStage& st = d->Stage();
    // 20 units of X at 2000 a second take 10 ms; Y, Z and tilt stand still.
    ASSERT_TRUE(st.MoveMotor(kX, 2)) << Boxes();
    // Both start at the opposite of the expected answer, so the check only passes if the status
    // calls write them.
    bool x = true, z = false;
    ASSERT_TRUE(st.GetMotorStatus(kX, x));
    ASSERT_TRUE(st.GetMotorStatus(kZ, z));
    EXPECT_FALSE(x);
    EXPECT_TRUE(z);
    QElapsedTimer t;
    t.start();
    // Polls every 5 ms, for up to 5 s, until X reports it has stopped.
    while (!x && t.elapsed() < 5000) {
        QThread::msleep(5);
        ASSERT_TRUE(st.GetMotorStatus(kX, x));
    }
    EXPECT_TRUE(x);

    // Tilt and rotation are done only when both are.
    ASSERT_TRUE(stg.Control("never-stops tilt"));
    // The rotation stops and the tilt never does, so the pair is not done, while the rotation axis
    // shows it is no longer moving.
    ASSERT_TRUE(st.SetTiltRotation(1, 1));
    QThread::msleep(50);
    bool done = true;
    ASSERT_TRUE(st.GetTiltRotationStatus(done));
    EXPECT_FALSE(done);
    EXPECT_EQ(Dumped(stg, QStringLiteral("axis rotation")).right(8), QStringLiteral("moving 0"));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(ElionixTest, XThenYAtOnceBothReachTheirTargets) {
    // The layer sends X, then Y while X still moves (the cup position): Y's
    // move must not stop X where it happens to be.
    ASSERT_TRUE(stg.Control("speed 20000"));
    ASSERT_TRUE(Start()) << Boxes();
    EdaxStage& st = d->Stage();
    // 350 units is 3500 stage units, 175 ms at 20000 a second, so X is still moving when Y is sent
    // 20 ms later.
    ASSERT_TRUE(st.MoveMotor(kX, 350)) << Boxes();
    QThread::msleep(20);
    ASSERT_TRUE(st.MoveMotor(kY, 250)) << Boxes();
    QElapsedTimer t;
    t.start();
    bool x = false, y = false;
    while (!(x && y) && t.elapsed() < 5000) {
        QThread::msleep(5);
        ASSERT_TRUE(st.GetMotorStatus(kX, x) && st.GetMotorStatus(kY, y)) << Boxes();
    }
    float px = 0, py = 0;
    ASSERT_TRUE(st.GetMotorPosition(kX, px) && st.GetMotorPosition(kY, py)) << Boxes();
    EXPECT_FLOAT_EQ(px, 350);
    EXPECT_FLOAT_EQ(py, 250);
    // At rest, the other axis goes where it stands.
    ASSERT_TRUE(stg.Control("position x 1000"));
    ASSERT_TRUE(st.MoveMotor(kY, 0)) << Boxes();
    EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")).section(u' ', 0, 2),
              QStringLiteral("2 1000 0"));
}

TEST_F(ElionixTest, StageReportsEveryStatusOfEveryCall) {
    ASSERT_TRUE(Start()) << Boxes();
    EdaxStage& st = d->Stage();
    float a = 0, b = 0, c2 = 0, w = 0;
    bool done = false;
    const struct {
        const char* function;
        std::function<bool()> call;
        const char* title;
    } cases[] = {
        {"readstageloca", [&] { return st.GetMotorPosition(kX, a); }, "EdaxStageGetMotorPosition"},
        {"readstageloca", [&] { return st.MoveMotor(kY, 1); }, "EdaxStageMoveMotor"},
        {"movestageloca", [&] { return st.MoveMotor(kY, 1); }, "EdaxStageMoveMotor"},
        {"readstageerror", [&] { return st.GetMotorStatus(kZ, done); }, "EdaxStageGetMotorStatus"},
        {"readstageloca", [&] { return st.GetStageMotorPositions(a, b, c2, w); },
         "EdaxStageGetStageMotorPositions"},
        {"movestageloca", [&] { return st.MoveStageMotors(1, 2, 3, 0); },
         "EdaxStageMoveStageMotors"},
        {"readstageloca", [&] { return st.GetTiltRotation(a, b); }, "EdaxStageGetTiltRotation"},
        {"readstageerror", [&] { return st.GetTiltRotationStatus(done); },
         "EdaxStageGetTiltRotationStatus"},
        {"movestageloca", [&] { return st.SetTiltRotation(10, 20); }, "EdaxStageSetTiltRotation"},
    };
    // Every call meets both kinds of failure in the library function it must use, one per inner
    // loop, with faults cleared before each.
    for (const auto& c : cases) {
        for (const char* fault : {"stage-error %1 -5", "unavailable %1"}) {
            const QString command = QString::fromLatin1(fault).arg(QString::fromLatin1(c.function));
            SCOPED_TRACE((QString::fromLatin1(c.title) + u' ' + command).toStdString());
            Clear();
            ASSERT_TRUE(stg.Control(QStringLiteral("clear-faults; ") + command));
            EXPECT_FALSE(c.call());
            EXPECT_EQ(OnlyBox(),
                      QString::fromLatin1(c.title) + u':' + u' ' +
                          (command.startsWith(QStringLiteral("stage"))
                               ? QStringLiteral("Error returned from Edax stage interface, -5")
                               : QStringLiteral("This function is not available from Edax stage "
                                                "interface")));
        }
    }
    // A failed rotation move does not go on to the tilt.
    ASSERT_TRUE(stg.Control("clear-faults; stage-error movestageloca -5"));
    const int moves = Calls(stg, "movestageloca");
    Clear();
    // Only the rotation move is attempted, one more movestageloca call.
    EXPECT_FALSE(st.SetTiltRotation(10, 20));
    EXPECT_EQ(Calls(stg, "movestageloca"), moves + 1);

    // Closing reports too, and the stage counts as open still.
    ASSERT_TRUE(stg.Control("stage-error closestage -2"));
    Clear();
    EXPECT_FALSE(st.Close());
    EXPECT_EQ(OnlyBox(),
              QStringLiteral("EdaxStageClose: Error returned from Edax stage interface, -2"));
    EXPECT_TRUE(st.IsOpen());
    // Cleared so TearDown can close the stage, which still counts as open.
    ASSERT_TRUE(stg.Control("clear-faults"));
}

TEST_F(ElionixTest, StageWarnsWhenItIsNotOpen) {
    // With the stage absent from the installation, start-up succeeds but never opens the stage.
    install.Set("Hardware.EdaxStagePresent", QStringLiteral("0"));
    ASSERT_TRUE(Start()) << Boxes();
    EdaxStage& st = d->Stage();
    float a = 0, b = 0, c2 = 0, w = 0;
    bool done = false;
    const struct {
        std::function<bool()> call;
        const char* box;
    } cases[] = {
        {[&] { return st.GetMotorPosition(kX, a); },
         "EdaxStageGetMotorPosition: Edax stage interface is not initialized"},
        {[&] { return st.MoveMotor(kX, 1); },
         "EdaxStageMoveMotor: Edax interface is not initialized"},
        {[&] { return st.GetMotorStatus(kX, done); },
         "EdaxStageGetMotorStatus: Edax stage interface is not initialized"},
        {[&] { return st.GetStageMotorPositions(a, b, c2, w); },
         "EdaxStageGetStageMotorPositions: Edax stage interface is not initialized"},
        {[&] { return st.MoveStageMotors(1, 2, 3, 0); },
         "EdaxStageMoveStageMotors: Edax interface is not initialized"},
        {[&] { return st.GetTiltRotation(a, b); },
         "EdaxStageGetTiltRotation: Edax stage interface is not initialized"},
        {[&] { return st.GetTiltRotationStatus(done); },
         "EdaxStageGetTiltRotationStatus: Edax stage interface is not initalized"},
        {[&] { return st.SetTiltRotation(10, 20); },
         "EdaxStagesetTiltRotation: Edax interface is not initialized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        Clear();
        EXPECT_FALSE(c.call());
        // Each of the eight calls refuses with its own exact text.
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
    }
    Clear();
    EXPECT_TRUE(st.Close()) << "closing a stage never opened does nothing";
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    for (const char* f : {"openstage", "readstageloca", "movestageloca", "closestage"})
        EXPECT_EQ(Calls(stg, f), 0) << f;
}

// ---- through the layer -----------------------------------------------------------------

TEST_F(ElionixTest, TheLayerSendsStageMotorsToTheStageOnlyWhenThereIsOne) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "with the stage" : "without the stage");
        // Resetting the stage library clears the previous pass, and X is placed at 250 stage
        // units, 25 program units.
        ASSERT_TRUE(stg.Control("reset"));
        ASSERT_TRUE(stg.Control("speed 0; position x 250"));
        // The previous pass's driver is dropped before Load makes a new one.
        s.driver.reset();
        ASSERT_TRUE(Load());
        s.settings.EdaxStagePresent = present;
        s.InterfaceEnabled = true;
        ASSERT_TRUE(RealTimeInitInterface(s)) << Boxes();
        // d is taken again from the session after the layer's start-up.
        d = static_cast<ElionixDriver*>(s.driver.get());
        EXPECT_EQ(d->Provides(DriverOp::MoveStageMotors), present);
        EXPECT_EQ(d->Provides(DriverOp::TiltRotation), present);

        // Without the stage the motor stays where the program had it.
        s.motorState.MotorPositions[kX] = 7;
        ASSERT_TRUE(RealTimeGetMotorPosition(s, kX)) << Boxes();
        // With the stage, the layer reads 25 from it. Without it, the table keeps the 7 set above.
        EXPECT_FLOAT_EQ(s.motorState.MotorPositions[kX], present ? 25 : 7);
        float target = 12.5F;
        ASSERT_TRUE(RealTimeMoveMotor(s, kX, target)) << Boxes();
        // The layer marks the motor as not done right after the move in both cases.
        EXPECT_FALSE(s.MotorDone[kX]);
        // Without the stage the record stays all zeros: no move reached the library.
        EXPECT_EQ(Dumped(stg, QStringLiteral("last-move")),
                  present ? QStringLiteral("2 125 0 0 0 0") : QStringLiteral("0 0 0 0 0 0"));
        bool done = false;
        ASSERT_TRUE(RealTimeGetMotorStatus(s, kX, done)) << Boxes();
        EXPECT_TRUE(done) << "with the stage the move ends at once (speed 0); without it "
                             "nothing moved, so nothing is waited for";
        ASSERT_TRUE(RealTimeSetTiltRotation(s, 30, 90)) << Boxes();
        ASSERT_TRUE(RealTimeGetTiltRotationStatus(s, done)) << Boxes();
        EXPECT_TRUE(done);
        // With the stage: the X move plus the rotation and the tilt, three. Without it, none.
        EXPECT_EQ(Dumped(stg, QStringLiteral("moves")),
                  present ? QStringLiteral("3") : QStringLiteral("0"));
        // A spectrometer motor goes to the Elionix library either way.
        target = 100;
        ASSERT_TRUE(RealTimeMoveMotor(s, 1, target)) << Boxes();
        // 100 mm is sent as 100000 thousandths.
        EXPECT_EQ(Dumped(eli, QStringLiteral("position")), QStringLiteral("100000"));
        ASSERT_TRUE(RealTimeCloseInterface(s)) << Boxes();
        d = nullptr;
        EXPECT_EQ(Dumped(stg, QStringLiteral("open")), QStringLiteral("0"));
        EXPECT_TRUE(op.boxes.empty()) << Boxes();
    }
}

TEST_F(ElionixTest, AStageAxisThatNeverStopsIsLeftByCancel) {
    ASSERT_TRUE(stg.Control("speed 1000"));
    ASSERT_TRUE(Start()) << Boxes();
    ASSERT_TRUE(stg.Control("never-stops y"));
    StagePosition target{};
    // Motors 2 to 4 fill entries 1 to 3 of the target, and Y's entry is moved by 5.
    for (int i = 1; i <= 3; ++i) target[i] = s.motorState.MotorPositions[1 + i];
    target[2] += 5;
    EXPECT_TRUE(test::StageMoveEndsAtCancel(s, target));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    // After the cancel the helper returned true with no box, and Y is still moving in the library.
    EXPECT_EQ(Dumped(stg, QStringLiteral("axis y")).right(8), QStringLiteral("moving 1"));
}

// A cup reading through the layer while the X axis never stops: the stage
// waits on X until the operator cancels, half-way through Y's move to the
// cup. Once X works again, the next reading goes to the cup and ends where
// the operator had the stage, not where the cancelled one left Y.
TEST_F(ElionixTest, ACupReadingCancelledOnAnAxisThatNeverStopsLeavesTheNextOneComingBack) {
    ASSERT_TRUE(eli.Control("current 12.5"));
    // The operator's position: X 30, Y -20, Z 10000.
    ASSERT_TRUE(stg.Control("speed 1000; position x 300; position y -200; position z 100000"));
    ASSERT_TRUE(Load());
    s.settings.VelcarnStagePresent = true;
    s.settings.VelcarnStagePositions = {0, 45, 25, 10000, 0, 0, 0};
    s.settings.VelcarnWaitInTime = 0;
    s.BeamCountTime = 1;
    s.InterfaceEnabled = true;
    ASSERT_TRUE(RealTimeInitInterface(s)) << Boxes();
    d = static_cast<ElionixDriver*>(s.driver.get());

    ASSERT_TRUE(stg.Control("never-stops x"));
    ASSERT_TRUE(RealTimeStartVelcarn(s, 1, 0)) << Boxes();
    // The cancel is raised 200 ms later from the event loop, while the reading waits on X.
    QTimer::singleShot(200, [this] { s.CancelRequested = true; });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RealTimeGetVelcarn(s));
    // The reading fails because of the cancel, well before 5 s, and without any box.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    s.CancelRequested = false;
    // The second field of the axis dump is Y's position. Above -200 means Y had left the
    // operator's position.
    const int cancelledAt = Dumped(stg, QStringLiteral("axis y")).section(u' ', 1, 1).toInt();
    EXPECT_GT(cancelledAt, -200) << "Y was on its way to the cup";
    EXPECT_EQ(Dumped(stg, QStringLiteral("axis x")).right(8), QStringLiteral("moving 1"));

    ASSERT_TRUE(stg.Control("never-stops x off"));
    ASSERT_TRUE(RealTimeStartVelcarn(s, 1, 0)) << Boxes();
    // With X working again the second reading succeeds and returns the exact 12.5, since noise is
    // 0.
    ASSERT_TRUE(RealTimeGetVelcarn(s)) << Boxes();
    EXPECT_TRUE(s.VelcarnDone);
    EXPECT_FLOAT_EQ(s.VelcarnReading, 12.5F);
    EXPECT_EQ(Dumped(stg, QStringLiteral("axis x")),
              QStringLiteral("position 300 target 300 moving 0"));
    // Y is back at -200, the operator's position, not where the cancelled move left it.
    EXPECT_EQ(Dumped(stg, QStringLiteral("axis y")),
              QStringLiteral("position -200 target -200 moving 0"));
    // -200 stage units is -20 in the program's table.
    EXPECT_FLOAT_EQ(s.motorState.MotorPositions[kY], -20);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

}  // namespace
}  // namespace velcarn
