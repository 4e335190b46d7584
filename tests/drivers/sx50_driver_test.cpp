// The SX50 driver (interface type 6) on the simulated instrument library,
// loaded from the program directory as the real one would be: start-up and
// shut-down, the cup and the beam current, moves and their deadline, the
// outvoting of bad position readings, crystal names, the column's
// conditions and column conditions, PHA settings, every library error with
// the cup in before its message, the text channels and their lock, and the
// re-reading of an out-of-range position through the interface layer.
#include "drivers/sx50/sx50_driver.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "instrument/realtime.h"
#include "support/install.h"
#include "support/rig.h"
#include "support/sim_libs.h"
#include "support/test_access.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

// The library's functions as the instrument maker's description gives them,
// declared here on their own and not taken from the driver's header: the
// refusal cases call the simulated library through these, so they check the
// simulator against the description, not against our header.
namespace maker {
// Ten 32-bit fields, laid out as the description gives the start-up record. The opening test
// copies the same numbers into ten 16-bit slots to show that the field width, not just the values,
// decides whether the library opens.
struct InitRecord {
    std::int32_t field[10];
};
using Initialize = std::int32_t(const InitRecord*, const char*, const char*);
using GetError = std::int32_t();
using SetVelcarn = std::int32_t(std::int32_t, std::int16_t);
using Write = std::int32_t(std::int32_t, std::int16_t, const char*);
using Read = std::int32_t(std::int32_t, std::int16_t, char*);
using Lock = std::int32_t(std::int32_t);
using LoadAbs = std::int32_t(std::int16_t, double);
using Start = std::int32_t(std::int32_t, std::int16_t);
using ReadStatus = std::int32_t(std::int32_t, std::int16_t, std::int16_t, std::int16_t*);
using ReadPos = std::int32_t(std::int32_t, std::int16_t, double*);
using SetPHA = std::int32_t(std::int32_t, std::int16_t, const char*, std::int16_t, std::int16_t);

// Looks up each exported function by name in the simulated library, typed by the aliases above.
// Any pointer whose symbol is absent is left null, which is why Complete must be checked before
// any call.
struct Library {
    explicit Library(const test::SimLib& l)
        : initialize(l.Function<Initialize>("SX_Initialize")),
          getError(l.Function<GetError>("SX_GetError")),
          setVelcarn(l.Function<SetVelcarn>("SX_SetVelcarn")),
          writeSEM(l.Function<Write>("SX_WriteSEM")),
          writeWDS(l.Function<Write>("SX_WriteWDS")),
          readSEM(l.Function<Read>("SX_ReadSEM")),
          readWDS(l.Function<Read>("SX_ReadWDS")),
          lock(l.Function<Lock>("SX_Lock")),
          loadSpectroAbs(l.Function<LoadAbs>("SX_LoadSpectroAbs")),
          loadStageAbs(l.Function<LoadAbs>("SX_LoadStageAbs")),
          startSpectro(l.Function<Start>("SX_StartSpectro")),
          startStage(l.Function<Start>("SX_StartStage")),
          readSpectroStatus(l.Function<ReadStatus>("SX_ReadSpectroStatus")),
          readStageStatus(l.Function<ReadStatus>("SX_ReadStageStatus")),
          readSpectroPos(l.Function<ReadPos>("SX_ReadSpectroPos")),
          setPHA(l.Function<SetPHA>("SX_SetPHA")) {}
    // True only when all sixteen lookups found their symbol. Both library-level tests assert it
    // before calling through a pointer, because calling a null one would crash the test instead of
    // failing it.
    bool Complete() const {
        return initialize && getError && setVelcarn && writeSEM && writeWDS && readSEM && readWDS &&
               lock && loadSpectroAbs && loadStageAbs && startSpectro && startStage &&
               readSpectroStatus && readStageStatus && readSpectroPos && setPHA;
    }
    Initialize* initialize;
    GetError* getError;
    SetVelcarn* setVelcarn;
    // The SEM pair is the column's text channel and the WDS pair the spectrometers' channel, as
    // the simulator records them in "sent sem ..." and "sent wds ..." lines.
    Write *writeSEM, *writeWDS;
    Read *readSEM, *readWDS;
    Lock* lock;
    LoadAbs *loadSpectroAbs, *loadStageAbs;
    Start *startSpectro, *startStage;
    // A status read takes an extra 16-bit argument before the status pointer; the refusal cases
    // show the spectrometer variant accepts only 1 there and the stage variant only 0.
    ReadStatus *readSpectroStatus, *readStageStatus;
    ReadPos* readSpectroPos;
    SetPHA* setPHA;
};

// The record as the description lays it out, board type 1 and pacing 2.
constexpr InitRecord kRecord{{40, 1, 0, 0, 20000, 30000, 60000, 100000, 5, 2}};
}  // namespace maker

// Each test gets a fresh installation, simulator state, operator and session. Nothing carries over
// between tests except what the simulator library itself keeps, which tests clear with "reset".
class SX50Test : public testing::Test {
  protected:
    void SetUp() override {
        // Interface type 6 is the one that selects this driver when the layer builds it from the
        // installation.
        install.Set("Hardware.InterfaceType", QStringLiteral("6"));
        // The fixed spectrometer is removed because the driver refuses any installation with one
        // (see the refusal cases).
        test::DropFixedSpectrometer(install);
        // The simulated library is copied into the installation directory, so the driver finds and
        // loads it there as it would the real one.
        ASSERT_TRUE(sx.PlaceIn(install.dir));
        // Speed 0 makes moves finish at once and noise 0 keeps readings exact, so the checks can
        // compare positions such as 50000 directly. The move test raises the speed where it needs
        // a moving status.
        ASSERT_TRUE(sx.Control("speed 0; noise 0"));
        // The cup as each box comes up (-1: the instrument is not open).
        op.onBox = [this](const test::ShownBox&) {
            // Each shown box records the simulator's cup (1 in, 0 out), or -1 when the instrument
            // is not open. Tests compare the list with {1} to prove the cup went in before the
            // message appeared.
            const QString open = Value("open");
            cupAtBox.push_back(open == u'1' ? Value("cup").toInt() : -1);
        };
    }
    void TearDown() override {
        // The interface is closed only when a handle is still held, so tests that closed it
        // themselves, or never opened it, are left as they are. A test with a handle of 0 closes
        // itself.
        if (d != nullptr && test::TestAccess::Handle(*d) != 0) (void)d->CloseInterface();
    }
    // Loads the installation and makes the driver, its waits shortened.
    bool Load() {
        // An installation that fails to load leaves the driver unmade and d null.
        if (!test::LoadInstall(s, install)) return false;
        Settings& v = s.settings;
        // All settle delays are zeroed so SetConditions does not wait. The cancel test sets some
        // of them again for its own waits.
        v.KilovoltChangeDelay = v.BeamCurrentChangeDelay = v.BeamSizeChangeDelay = 0;
        v.ColumnConditionChangeDelay = 0;
        // The session is passed for both constructor arguments; d is a non-owning view of the
        // driver that the session owns.
        s.driver = std::make_unique<SX50Driver>(s, s);
        d = static_cast<SX50Driver*>(s.driver.get());
        // Shortened recovery and reply waits keep fault cases quick. The late-reply test relies on
        // the 0.5-second reply wait: a 0.2-second delay falls within it, and a 0.8-second delay
        // exceeds the 0.3 it sets later.
        test::TestAccess::RecoverSeconds(*d) = 0.05;
        test::TestAccess::ReplySeconds(*d) = 0.5;
        return true;
    }
    // The short-circuit means no start-up is tried when the installation did not load.
    bool Start() { return Load() && d->InitInterface(); }

    // The simulator's state, one "key value" line each.
    QStringList Dump() {
        // Each call asks the simulator to write its whole state afresh into the temporary
        // directory and reads it back. Every Value, Field or Sent therefore sees the state at the
        // moment of the call, and any failure gives an empty list.
        const QString path = dir.filePath(QStringLiteral("sx50"));
        if (!sx.Control(QStringLiteral("dump ") + path)) return {};
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString Value(const QString& key) {
        // Matching the key plus a space keeps "spectro 1" from matching a "spectro 10" line. The
        // first match wins, and an empty string means no such line.
        for (const QString& line : Dump())
            if (line.startsWith(key + u' ')) return line.mid(key.size() + 1);
        return QString();
    }
    // The commands written on the channels, as "sem HV STAT".
    QStringList Sent() {
        // Every "sent " line in the dump, in order, with the five-character prefix removed. Tests
        // use the last entries or a slice taken after a count saved earlier.
        QStringList sent;
        for (const QString& line : Dump())
            if (line.startsWith(QStringLiteral("sent "))) sent << line.mid(5);
        return sent;
    }
    // A number from a dump line: Field("spectro 1", "reads").
    QString Field(const QString& key, const QString& name) {
        // Gives the word that follows name in the key's line. For example, Field("calls", "Lock")
        // returns the word after "Lock". The result is empty when the name is missing or is the
        // last word.
        const QStringList words = Value(key).split(u' ');
        const qsizetype i = words.indexOf(name);
        return i >= 0 && i + 1 < words.size() ? words[i + 1] : QString();
    }
    QString OnlyBox() const {
        // With any count other than one, the whole operator description is returned, so a wrong
        // number of boxes shows up in the failure text.
        if (op.boxes.size() != 1) return op.Describe();
        return op.boxes[0].title + QStringLiteral(": ") + op.boxes[0].text;
    }
    QStringList Boxes() const {
        QStringList all;
        for (const test::ShownBox& b : op.boxes) all << b.title + QStringLiteral(": ") + b.text;
        return all;
    }
    std::string Described() const { return op.Describe().toStdString(); }
    // Both lists are reset together so that, in looped cases, the one-box and {1} checks count
    // only the current case.
    void Clear() {
        op.boxes.clear();
        cupAtBox.clear();
    }
    QString Log() {
        (void)IODumpLog(s);
        // The session's I/O log is dumped first, and the memory view's text is then read.
        return view.Text();
    }
    QString ErrorFile() {
        QFile f(s.paths.ErrorLogFile);
        // An error file that cannot be opened, for example one not yet written, reads as empty, so
        // counts start from zero.
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    bool Arrives(int motor) { return test::DriverArrives(*d, motor); }

    test::Install install;
    test::SimLib sx{"libsx50_32.so", "SX50Sim_Control"};
    QTemporaryDir dir;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    // Members are built in declaration order, so op, loop and view already exist when the session
    // is built from them.
    velcarn::Session s{op, loop, view};
    SX50Driver* d = nullptr;
    std::vector<int> cupAtBox;
};

// The start-up is run twice on one driver with different scan rotations, showing that a closed
// interface can be opened again and that each opening sends the current rotation.
TEST_F(SX50Test, StartsUpWithItsRecordAndScanRotationAndShutsDown) {
    ASSERT_TRUE(Load());
    s.settings.ScanRotationPresent = true;
    const struct {
        float rotation;
        const char* command;
    } cases[] = {{0, "sem ROTA  0"}, {12.5F, "sem ROTA  12.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        s.settings.ScanRotation = c.rotation;
        ASSERT_TRUE(d->InitInterface()) << Described();
        // An opened simulator hands out handle 1. The closed state is handle 0, which TearDown
        // uses to decide whether to close.
        EXPECT_EQ(test::TestAccess::Handle(*d), 1);
        EXPECT_EQ(Value("open"), QStringLiteral("1"));
        EXPECT_EQ(Value("record"), QStringLiteral("40 1 0 0 20000 30000 60000 100000 5 2"));
        EXPECT_EQ(Value("devices"), QStringLiteral("IOMapper5 IOMapper6"));
        // The rotation command is the last one written during start-up; its two spaces between
        // ROTA and the number are part of the expected format.
        EXPECT_EQ(Sent().value(Sent().size() - 1), QString::fromLatin1(c.command));
        EXPECT_EQ(Value("rotation").toFloat(), c.rotation);
        ASSERT_TRUE(d->CloseInterface()) << Described();
        EXPECT_EQ(test::TestAccess::Handle(*d), 0);
        EXPECT_EQ(Value("open"), QStringLiteral("0"));
    }
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

// The path here runs through the interface layer, which makes the driver itself. Stage 1, the
// current and spectrometer 3's crystal are set in the simulator before start-up, so the readings
// must come from the instrument.
TEST_F(SX50Test, ThroughTheLayerReadsEveryMotorAndCrystalSetsThePhaDefaultsAndTakesAReading) {
    ASSERT_TRUE(test::LoadInstall(s, install));
    s.InterfaceEnabled = true;
    s.BeamCountTime = 3;
    ASSERT_TRUE(sx.Control("position stage 1 -250; current 42; crystal 3 LIF"));
    ASSERT_TRUE(RealTimeInitInterface(s)) << Described();
    d = dynamic_cast<SX50Driver*>(s.driver.get());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(RealTimeSetDefaultState(s)) << Described();
    // Index 0 is skipped. Indices 1 to 4 are the four spectrometers and 5 to 7 the stage axes, so
    // -250 appears at the fifth position.
    const auto& p = s.motorState.MotorPositions;
    EXPECT_EQ(std::vector<float>(p.begin() + 1, p.begin() + 8),
              std::vector<float>({50000, 50000, 50000, 50000, -250, 0, 10000}));
    const auto& crystals = s.motorState.CurrentCrystals;
    EXPECT_EQ(QStringList(crystals.begin() + 1, crystals.begin() + 5),
              QStringList({QStringLiteral("LIF"), QStringLiteral("TAP"), QStringLiteral("LIF"),
                           QStringLiteral("LIFH")}));
    // The PHA hardware of the demo copy: baselines 1.5 and windows 8.
    EXPECT_EQ(Value("pha 4 3"), QStringLiteral("1 Sp4"));
    // Code 3 is the baseline and code 4 the window, so these two dump lines show the defaults
    // reaching the library, with 1.5 arriving as 1.
    EXPECT_EQ(Value("pha 4 4"), QStringLiteral("8 Sp4"));
    EXPECT_EQ(Value("cup"), QStringLiteral("1")) << "the default blanks the beam";
    // Each RealTimeGetVelcarn call advances the count; the loop ends once the layer marks it done.
    ASSERT_TRUE(RealTimeStartVelcarn(s, 3, 0)) << Described();
    while (!s.VelcarnDone) ASSERT_TRUE(RealTimeGetVelcarn(s)) << Described();
    EXPECT_FLOAT_EQ(s.VelcarnReading, 42);
    ASSERT_TRUE(RealTimeCloseInterface(s)) << Described();
    // The layer closed and owns the driver, so d is dropped to keep TearDown from using it.
    d = nullptr;
    EXPECT_EQ(Value("open"), QStringLiteral("0"));
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

TEST_F(SX50Test, ACupTheDriverPutsInOnItsOwnIsRecordedLikeTheLayersOwn) {
    // An absorbed reading (the cup out) whose library call fails: the driver
    // puts the cup in before its message, and the program's record of the
    // cup (the button's BeamOn, flag 1 of PROCESS.DAT) follows the
    // instrument, not the last command of the layer.
    ASSERT_TRUE(test::LoadInstall(s, install));
    // The layer needs InterfaceEnabled to build and use the driver at all.
    s.InterfaceEnabled = true;
    s.BeamCountTime = 3;
    ASSERT_TRUE(RealTimeInitInterface(s)) << Described();
    // Starting an absorbed reading takes the cup out, which the simulator's cup of 0, PROCESS.DAT
    // flag 1 of 2 and BeamOn all confirm.
    ASSERT_TRUE(RealTimeStartAbsorbed(s, 3, 0)) << Described();
    ASSERT_EQ(Value("cup"), QStringLiteral("0"));
    ASSERT_TRUE(RealtimeProcessFlagsGet(s, 1, 2));
    ASSERT_TRUE(s.BeamOn);
    // A sticky error on the current read alone keeps failing that call while the cup's own insert
    // still works.
    ASSERT_TRUE(sx.Control("error 7 SX_ReadCurrent sticky"));
    EXPECT_FALSE(RealTimeGetAbsorbed(s));
    ASSERT_TRUE(sx.Control("error off"));
    EXPECT_EQ(Value("cup"), QStringLiteral("1"));
    EXPECT_TRUE(RealtimeProcessFlagsGet(s, 1, 1)) << "flag 1 still says the cup is out";
    EXPECT_FALSE(s.BeamOn);
    // One fault, one message, one line in the error file.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("SX50GetAbsorbed: Error parsing reply")});
    // The error file is opened directly because its count must be exactly one line per fault.
    QFile errors(s.paths.ErrorLogFile);
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_EQ(errors.readAll().count("Error parsing reply"), 1);
    errors.close();

    // A fault that the cup's own insert meets too: still one message, which
    // says the cup could not be put in, and the record unchanged.
    ASSERT_TRUE(RealTimeStartAbsorbed(s, 3, 0)) << Described();
    // Only the boxes are cleared; cupAtBox is not checked in this part.
    op.boxes.clear();
    // A sticky error with no function named fails every call, including the driver's own cup
    // insert, so the cup stays out and the record keeps saying so.
    ASSERT_TRUE(sx.Control("error 9 sticky"));
    EXPECT_FALSE(RealTimeGetAbsorbed(s));
    ASSERT_TRUE(sx.Control("error off"));
    EXPECT_EQ(Value("cup"), QStringLiteral("0"));
    EXPECT_TRUE(RealtimeProcessFlagsGet(s, 1, 2));
    EXPECT_TRUE(s.BeamOn);
    const QString range = QStringLiteral("Constant value was out of range");
    EXPECT_EQ(
        Boxes(),
        QStringList{QStringLiteral("SX50GetAbsorbed: ") + range +
                    QStringLiteral("\r\nThe cup could not be put in: SX50Velcarn: ") + range});
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_EQ(errors.readAll().count(range.toLatin1()), 2) << "one line, which names it twice";
    ASSERT_TRUE(RealTimeCloseInterface(s)) << Described();
}

// Each case sets simulator faults and installation counts, then builds a local driver, so the
// fixture's d and TearDown are not involved. The handle must stay 0 after every refusal.
TEST_F(SX50Test, RefusesWhatItCannotDriveAndEveryBadInitialisation) {
    const struct {
        const char* fault;
        int fixed, stage, board;
        const char* box;
    } cases[] = {
        {"", 1, 3, 1, "SX50InitInterface: The SX50 interface does not support FIXED spectrometers"},
        {"", 0, 4, 1,
         "SX50InitInterface: The SX50 interface does not support a W (rotation) motor"},
        {"init-bad-handle", 0, 3, 1, "SX50InitInterface: Bad handle returned from SX50 driver"},
        {"init-error 7", 0, 3, 1,
         "SX50InitInterface: Bad return from SX50 driver, error number -7"},
        {"init-zero", 0, 3, 1, "SX50InitInterface: No handle (zero) returned from SX50 driver"},
    };
    // Load is needed for the settings, which each case then overrides for its fixed spectrometers,
    // stage motors and board type.
    ASSERT_TRUE(Load());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        Clear();
        // Reset clears any fault from the previous case before the next one is set; speed and
        // noise are set again because reset clears them too.
        ASSERT_TRUE(sx.Control("reset; speed 0; noise 0"));
        if (*c.fault) {
            ASSERT_TRUE(sx.Control(QString::fromLatin1(c.fault)));
        }
        s.settings.NumberOfFixedSpecs = c.fixed;
        s.settings.NumberOfStageMotors = c.stage;
        s.settings.SX50InterfaceBoardType = c.board;
        SX50Driver driver(s, s);
        EXPECT_FALSE(driver.InitInterface());
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(test::TestAccess::Handle(driver), 0);
    }
}

TEST_F(SX50Test, TheNullLibraryWorksWithAHandleOfZero) {
    // With init-zero the library returns handle 0. With board type 0 the driver accepts that, so
    // Initialised, not the handle, tells whether it is open.
    ASSERT_TRUE(sx.Control("init-zero; noise 0"));
    ASSERT_TRUE(Load());
    s.settings.SX50InterfaceBoardType = 0;
    ASSERT_TRUE(d->InitInterface()) << Described();
    EXPECT_EQ(test::TestAccess::Handle(*d), 0);
    EXPECT_TRUE(d->Initialised());
    float current = 0;
    EXPECT_TRUE(d->GetVelcarn(current)) << Described();
    EXPECT_GT(current, 0);
    EXPECT_TRUE(d->Velcarn(kCupIn)) << Described();
    EXPECT_TRUE(op.boxes.empty()) << Described();
    ASSERT_TRUE(d->CloseInterface());
    EXPECT_FALSE(d->Initialised());
    // Closed, the interface says so, once: the cup's insertion meets the
    // same check, which the one message says.
    EXPECT_FALSE(d->GetVelcarn(current));
    // After closing, both the reading and the cup insert fail on the same check. The two texts
    // come joined with CR LF in a single box, not as two boxes.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("SX50GetVelcarn: SX50 interface handle is not "
                                                  "initialized\r\nThe cup could not be put in: "
                                                  "SX50Velcarn: SX50 interface handle is not "
                                                  "initialized")});
}

TEST_F(SX50Test, AMissingLibraryIsNamedNotACrash) {
    // With the library file gone, start-up fails with a box that names the file. Closing an
    // interface that never opened still succeeds.
    QFile::remove(install.Path(QStringLiteral("libsx50_32.so")));
    ASSERT_TRUE(Load());
    EXPECT_FALSE(d->InitInterface());
    ASSERT_EQ(op.boxes.size(), 1U);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("SX50InitInterface"));
    EXPECT_TRUE(op.boxes[0].text.contains(QStringLiteral("libsx50_32.so"))) << Described();
    EXPECT_TRUE(d->CloseInterface());
}

TEST_F(SX50Test, SwitchesTheCupAndReadsTheBeamCurrent) {
    ASSERT_TRUE(Start()) << Described();
    ASSERT_TRUE(d->Velcarn(kCupOut));
    EXPECT_EQ(Value("cup"), QStringLiteral("0"));
    ASSERT_TRUE(d->Velcarn(kCupIn));
    EXPECT_EQ(Value("cup"), QStringLiteral("1"));
    // The simulator's one current is what both the cup reading and the absorbed reading return
    // here.
    ASSERT_TRUE(sx.Control("current 35.5"));
    float cup = 0, absorbed = 0;
    ASSERT_TRUE(d->GetVelcarn(cup));
    ASSERT_TRUE(d->GetAbsorbed(absorbed));
    EXPECT_FLOAT_EQ(cup, 35.5F);
    EXPECT_FLOAT_EQ(absorbed, 35.5F);
    // The standby call is only checked to succeed and to show no box.
    EXPECT_TRUE(d->FilamentStandby(kStandbyOff));
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

// Targets are rounded to whole units with halves going up: 1234.5 gives 1235 and 1234.4 gives
// 1234, -123.5 gives -123 (not -124), and 10000.5 gives 10001.
TEST_F(SX50Test, MovesToWholeUnitsRoundedHalfUpAndReportsStatus) {
    ASSERT_TRUE(Start()) << Described();
    // Four spectrometers: motor 5 is stage axis 1 (X).
    const struct {
        // With four spectrometers, motor 5 is stage axis 1 and motor 7 stage axis 3.
        int motor;
        float target;
        const char* key;
        const char* where;
    } cases[] = {{1, 1234.5F, "spectro 1", "1235"},
                 {1, 1234.4F, "spectro 1", "1234"},
                 {5, -123.5F, "stage 1", "-123"},
                 {7, 10000.5F, "stage 3", "10001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(d->MoveMotor(c.motor, c.target)) << Described();
        EXPECT_TRUE(Arrives(c.motor)) << Described();
        EXPECT_EQ(Field(QString::fromLatin1(c.key), QStringLiteral("position")),
                  QString::fromLatin1(c.where));
        float position = 0;
        ASSERT_TRUE(d->GetMotorPosition(c.motor, position));
        EXPECT_EQ(position, QString::fromLatin1(c.where).toFloat());
    }
    // At a finite speed the status says moving until the motor is there.
    ASSERT_TRUE(sx.Control("speed 5000"));
    // At 5000 units per time step the move from the 50000 start to 51000 is still going on at the
    // first status read, so done must turn false.
    ASSERT_TRUE(d->MoveMotor(2, 51000));
    bool done = true;
    ASSERT_TRUE(d->GetMotorStatus(2, done));
    EXPECT_FALSE(done);
    EXPECT_TRUE(Arrives(2)) << Described();
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

TEST_F(SX50Test, AMoveThatDoesNotEndByItsDeadlineIsReportedWithTheCupIn) {
    ASSERT_TRUE(Start()) << Described();
    // A 0.3-second move deadline lets a motor that never stops be reported long before the
    // three-second bound checked below.
    test::TestAccess::MoveSeconds(*d) = 0.3;
    ASSERT_TRUE(d->Velcarn(kCupOut));
    ASSERT_TRUE(sx.Control("never-stops 2"));
    ASSERT_TRUE(d->MoveMotor(2, 60000));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Arrives(2));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(OnlyBox(), QStringLiteral("SX50GetMotorStatus: Motor move on motor  2 timed out"));
    EXPECT_EQ(cupAtBox, std::vector<int>{1});
    // Seen stopped, the motor has no deadline any more.
    Clear();
    ASSERT_TRUE(sx.Control("never-stops 2 off"));
    EXPECT_TRUE(Arrives(2)) << Described();
    EXPECT_TRUE(Arrives(2)) << Described();
}

// With redundancy on, two agreeing reads are enough. One bad read, whether second or first, costs
// a third read and a warning, and a second bad one costs a fourth. Each extra opinion adds one
// line to the error file.
TEST_F(SX50Test, OutvotesABadPositionReadingAndRecordsTheThirdOpinion) {
    ASSERT_TRUE(Start()) << Described();
    s.settings.SX50UseTripleRedundancyMotor = true;
    // Debug mode is on while the warning text is looked for in the log.
    s.settings.DebugMode = true;
    const struct {
        const char* fault;
        int reads;
        const char* log;  // the warning written, if any
    } cases[] = {
        {"bad-position 1 off", 2, nullptr},
        {"bad-position 1 once", 3,
         "WARNING in SX50GetMotorPosition- get position for spectrometer  1 requires a third "
         "opinion (dpos1=  50000 dpos2=  51000)"},
        {"bad-position 1 first", 3,
         "WARNING in SX50GetMotorPosition- get position for spectrometer  1 requires a third "
         "opinion (dpos1=  51000 dpos2=  50000)"},
        {"bad-position 1 twice", 4,
         "WARNING in SX50GetMotorPosition- get position for spectrometer  1 received three "
         "different opinions (dpos1=  50000 dpos2=  51000 dpos3=  52000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sx.Control(QString::fromLatin1(c.fault)));
        // The simulator counts reads per spectrometer, so the difference from before tells how
        // many reads the driver made: 2, 3, 3 and 4 for the four cases.
        const int before = Field(QStringLiteral("spectro 1"), QStringLiteral("reads")).toInt();
        const qsizetype errors = ErrorFile().count(QStringLiteral("Triple redundancy call"));
        float position = 0;
        ASSERT_TRUE(d->GetMotorPosition(1, position)) << Described();
        EXPECT_EQ(position, 50000);
        EXPECT_EQ(Field(QStringLiteral("spectro 1"), QStringLiteral("reads")).toInt() - before,
                  c.reads);
        const QString errorFile = ErrorFile();
        if (c.log == nullptr) {
            EXPECT_EQ(errorFile.count(QStringLiteral("Triple redundancy call")), errors);
            continue;
        }
        EXPECT_TRUE(Log().contains(QString::fromLatin1(c.log))) << Log().toStdString();
        EXPECT_EQ(errorFile.count(QStringLiteral("Error: Triple redundancy call for spectrometer "
                                                 "1, Procedure: SX50GetMotorPosition")),
                  errors + 1)
            << errorFile.toStdString();
    }
    // Four readings of which no two agree: no position is trusted.
    ASSERT_TRUE(sx.Control("bad-position 1 scatter"));
    float position = 0;
    cupAtBox.clear();
    // In scatter mode the four reads give 50000 to 53000 and no two agree. The position is
    // refused, and the cup goes in before the box.
    EXPECT_FALSE(d->GetMotorPosition(1, position));
    EXPECT_EQ(OnlyBox(), QStringLiteral("SX50GetMotorPosition: No two of four position readings "
                                        "agree for spectrometer 1 ( 50000, 51000, 52000, 53000)"));
    EXPECT_EQ(cupAtBox, std::vector<int>{1});
    Clear();
    ASSERT_TRUE(sx.Control("bad-position 1 off"));
    // Without the redundancy one reading is taken as it comes.
    s.settings.SX50UseTripleRedundancyMotor = false;
    // With redundancy off, exactly one read is taken.
    const int before = Field(QStringLiteral("spectro 1"), QStringLiteral("reads")).toInt();
    ASSERT_TRUE(d->GetMotorPosition(1, position));
    EXPECT_EQ(Field(QStringLiteral("spectro 1"), QStringLiteral("reads")).toInt() - before, 1);
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

// The instrument's name is matched on its first four characters, with letter case ignored, against
// the spectrometer's crystals. Setting PETJX lets "PETJ" pick the longer name. A name with no
// match, or a blank one, leaves the caller's string ("was") unchanged.
TEST_F(SX50Test, TakesTheCrystalNamedByTheSpectrometerFromItsFirstFourCharacters) {
    ASSERT_TRUE(Start()) << Described();
    // Spectrometer 4 (scaler 4 without a fixed one) holds LIFH and PETH.
    s.scalers.ScalerCrystals[4][2] = QStringLiteral("PETJX");
    const struct {
        int spectrometer;
        const char* reported;  // by the instrument
        const char* crystal;   // afterwards, from "was"
    } cases[] = {
        {2, "TAP", "TAP"}, {2, "lde1", "LDE1"}, {4, "PETJ", "PETJX"},
        {4, "XYZ", "was"}, {4, "blank", "was"},  // a blank name is no crystal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        ASSERT_TRUE(
            sx.Control(QStringLiteral("crystal %1 %2").arg(c.spectrometer).arg(c.reported)));
        QString crystal = QStringLiteral("was");
        ASSERT_TRUE(d->GetCrystalPosition(c.spectrometer, crystal)) << Described();
        EXPECT_EQ(crystal, QString::fromLatin1(c.crystal));
        // Each lookup sends one query, whose index is the spectrometer number.
        EXPECT_EQ(Sent().last(), QStringLiteral("wds PRIN 1 XNAM$[%1]").arg(c.spectrometer));
    }
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

TEST_F(SX50Test, SendsOnlyTheConditionsThatChangedOrDrifted) {
    ASSERT_TRUE(Start()) << Described();
    // Words 1, 3 and 5 of the simulator's calls line are the counts of SetAccVol, SetCurrent and
    // SetSize calls so far.
    const auto calls = [&] {
        const QStringList w = Value(QStringLiteral("calls")).split(u' ');
        return QStringLiteral("%1 %2 %3").arg(w.value(1), w.value(3), w.value(5));
    };
    // The steps run in order and each count is cumulative. New kilovolts resend the current and
    // the size too, and a new current resends the size. A simulator voltage of 19.5 against the
    // wanted 20 counts as a change. Forcing the size or changing the method resends as shown.
    const struct {
        const char* step;
        float kilovolts, current, size;
        const char* calls;  // SetAccVol, SetCurrent, SetSize so far
    } steps[] = {
        {"first: everything", 15, 20, 1, "1 1 1"},
        {"the same again: nothing", 15, 20, 1, "1 1 1"},
        {"new kilovolts: current and size again", 20, 20, 1, "2 2 2"},
        {"new current: size again", 20, 30, 1, "2 3 3"},
        {"new size alone", 20, 30, 2, "2 3 4"},
        {"kilovolts drifted: all again", 20, 30, 2, "3 4 5"},
        {"size forced", 20, 30, 2, "3 4 6"},
        {"method changed: all again", 20, 30, 2, "4 5 7"},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.step);
        const QByteArray step(c.step);
        // Only this step moves the simulator's voltage, so the driver's read-back finds the column
        // away from the 20 it remembers.
        if (step.startsWith("kilovolts drifted")) {
            ASSERT_TRUE(sx.Control("kilovolts 19.5"));
        }
        // Both flags are set from the step's name on every pass, so they are off again in later
        // steps.
        s.ForceSize = step.startsWith("size forced");
        s.ColumnConditionMethodChanged = step.startsWith("method changed");
        ASSERT_TRUE(d->SetConditions(40, c.kilovolts, c.current, c.size)) << Described();
        EXPECT_EQ(calls(), QString::fromLatin1(c.calls));
    }
    EXPECT_EQ(Value("kilovolts"), QStringLiteral("20"));
    EXPECT_EQ(Value("current"), QStringLiteral("30"));
    EXPECT_EQ(Value("size"), QStringLiteral("2"));
    // The pre-acquire command goes first; the present values are asked.
    s.settings.SX50PreAcquireString = QStringLiteral(" BEAM ON ");
    ASSERT_TRUE(d->SetConditions(40, 20, 30, 2));
    // The pre-acquire string is trimmed of its blanks and written first, before the status query
    // and the two value queries the driver uses to read the present conditions.
    EXPECT_EQ(Sent().mid(Sent().size() - 4),
              QStringList({QStringLiteral("sem BEAM ON"), QStringLiteral("sem HV STAT"),
                           QStringLiteral("sem PRIN 1 HV%"), QStringLiteral("sem PRIN 1 CURR")}));
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

TEST_F(SX50Test, ACancelInTheSettleWaitLeavesTheRestToBeSentNextTime) {
    // New kilovolts mark the beam current (and a new current the size) to
    // be sent again before the column's settle time: a Cancel during that
    // wait must not leave the same request next time sending nothing.
    ASSERT_TRUE(Start()) << Described();
    // This call sets the baseline the two cases change from; it makes one call of each kind.
    ASSERT_TRUE(d->SetConditions(40, 15, 20, 1)) << Described();
    // Picks the same three counts as in the previous test: SetAccVol, SetCurrent and SetSize.
    const auto calls = [&] {
        const QStringList w = Value(QStringLiteral("calls")).split(u' ');
        return QStringLiteral("%1 %2 %3").arg(w.value(1), w.value(3), w.value(5));
    };
    ASSERT_EQ(calls(), QStringLiteral("1 1 1"));
    // Each case sets a five-second wait after one change and cancels 100 ms into it. The
    // sub-second elapsed check shows the cancel ended the wait, and the repeat with no waits shows
    // what was still owed.
    for (const char* wait : {"KilovoltChangeDelay", "BeamCurrentChangeDelay"}) {
        SCOPED_TRACE(wait);
        const bool kilovolts = QByteArray(wait).startsWith("Kilovolt");
        s.settings.KilovoltChangeDelay = kilovolts ? 5 : 0;
        s.settings.BeamCurrentChangeDelay = kilovolts ? 0 : 5;
        QElapsedTimer t;
        t.start();
        // The timer fires only while SetConditions runs its wait, since the event loop does not
        // run before that.
        QTimer::singleShot(100, [this] { s.CancelRequested = true; });
        // The kilovolts case changes the voltage (15 to 20) with the current unchanged. The
        // current case changes the current (20 to 30) with the voltage unchanged.
        EXPECT_FALSE(d->SetConditions(40, kilovolts ? 20 : 15, kilovolts ? 20 : 30, 1));
        s.CancelRequested = false;
        EXPECT_LT(t.elapsed(), 4000);
        s.settings.KilovoltChangeDelay = s.settings.BeamCurrentChangeDelay = 0;
        const QString before = calls();
        ASSERT_TRUE(d->SetConditions(40, kilovolts ? 20 : 15, kilovolts ? 20 : 30, 1))
            << Described();
        const QStringList b = before.split(u' '), a = calls().split(u' ');
        // The kilovolts were sent and are not sent again; the current (after
        // new kilovolts) or the size (after a new current) is.
        if (kilovolts) {
            // In the kilovolts case the repeat sends no new SetAccVol but one more SetCurrent,
            // which the cancelled call had marked but not sent.
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1].toInt(), b[1].toInt() + 1);
        } else {
            EXPECT_EQ(a[1], b[1]);
            EXPECT_EQ(a[2].toInt(), b[2].toInt() + 1);
        }
    }
}

// A column condition is loaded with one SETU command, and the wait is then polled until the
// simulator's count runs down. The condition is not resent while it is in place and the column's
// voltage matches.
TEST_F(SX50Test, SetsAColumnConditionAndWaitsForTheColumn) {
    ASSERT_TRUE(Start()) << Described();
    s.settings.ColumnConditionPresent = true;
    ASSERT_TRUE(d->SetColumnCondition(40, 15, 20, 1, QStringLiteral("AB")));
    EXPECT_EQ(Value("condition"), QStringLiteral("AB"));
    const QStringList sent = Sent();
    EXPECT_EQ(sent.count(QStringLiteral("sem SETU AB")), 1);
    // The simulator answers the wait poll with 3, 2, 1 and then 0, so four polls are sent.
    EXPECT_EQ(sent.count(QStringLiteral("sem SETU WAIT")), 4) << "3, 2, 1, then 0";
    // Set already, the column as it was: nothing is sent.
    ASSERT_TRUE(d->SetColumnCondition(40, 15, 20, 1, QStringLiteral("AB")));
    EXPECT_EQ(Sent().count(QStringLiteral("sem SETU AB")), 1);
    // The column's voltage no longer the one wanted: set again.
    ASSERT_TRUE(d->SetColumnCondition(40, 10, 20, 1, QStringLiteral("AB")));
    // Asking for 10 kV while the column holds 15 makes the driver load AB again.
    EXPECT_EQ(Sent().count(QStringLiteral("sem SETU AB")), 2);
    EXPECT_TRUE(op.boxes.empty()) << Described();

    // Names of 1 to 4 characters only; the cup goes in first.
    for (const char* name : {"ABCDE", "  "}) {
        // Five characters is too long, and two blanks are refused with the same message as a name
        // shorter than one character. Each refusal puts the cup in before its box.
        SCOPED_TRACE(name);
        Clear();
        ASSERT_TRUE(d->Velcarn(kCupOut));
        EXPECT_FALSE(d->SetColumnCondition(40, 15, 20, 1, QString::fromLatin1(name)));
        EXPECT_EQ(OnlyBox(), QStringLiteral("SX50SetColumnCondition: The specified column "
                                            "condition string ") +
                                 QString::fromLatin1(name) +
                                 QStringLiteral(" is less than 1 or greater than 4 characters"));
        EXPECT_EQ(cupAtBox, std::vector<int>{1});
    }
}

// When the column never finishes setting up, a cancel 300 ms in ends the wait quietly, with no
// box. A 0.3-second bound on the setup ends it with a message and the cup in.
TEST_F(SX50Test, AColumnThatStaysBusyIsLeftByCancelOrByTheBound) {
    ASSERT_TRUE(Start()) << Described();
    s.settings.ColumnConditionPresent = true;
    s.settings.ColumnConditionChangeDelay = 0.01F;
    ASSERT_TRUE(sx.Control("setu-busy"));
    QTimer::singleShot(300, [this] { s.CancelRequested = true; });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(d->SetColumnCondition(40, 15, 20, 1, QStringLiteral("CD")));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(op.boxes.empty()) << Described();
    s.CancelRequested = false;

    // This sets the bound on the setup wait, which the message then quotes as 0.3 seconds.
    test::TestAccess::SetupSeconds(*d) = 0.3;
    ASSERT_TRUE(d->Velcarn(kCupOut));
    EXPECT_FALSE(d->SetColumnCondition(40, 15, 20, 1, QStringLiteral("CD")));
    EXPECT_EQ(OnlyBox(), QStringLiteral("SX50SetColumnCondition: The column was still busy "
                                        "setting up column condition CD after 0.3 seconds"));
    EXPECT_EQ(cupAtBox, std::vector<int>{1});
}

TEST_F(SX50Test, SendsThePhaValuesWithTheirCodesAndFactors) {
    ASSERT_TRUE(Start()) << Described();
    Settings& v = s.settings;
    // All four presence flags are on, so all six codes are sent.
    v.PHAHardwarePresent = v.PHAGainBiasPresent = v.PHAInteDiffPresent = v.PHADeadtimePresent =
        true;
    ScalerTable& t = s.scalers;
    t.ScalerLabel[2] = QStringLiteral("Xtal2");
    t.PHABaselineFactor[2] = 10;
    t.PHAWindowFactor[2] = 100;
    t.PHAGainFactor[2] = 2;
    t.PHABiasFactor[2] = 0.5F;
    // The dead time goes out as the scaler's setting, 3, not from an argument. An
    // integral/differential argument of -1 arrives as 1.
    t.DeadtimeSetting[2] = 3;
    ASSERT_TRUE(d->SetPHAParameters(2, 1.57F, 4.0F, 32.9F, 1650, -1, 2e-6F)) << Described();
    QStringList pha;
    for (const QString& line : Dump())
        if (line.startsWith(QStringLiteral("pha "))) pha << line;
    // scaler, code, value, label: bias 0, gain 1, dead time 2, baseline 3,
    // window 4, integral/differential 5.
    EXPECT_EQ(pha,
              QStringList({QStringLiteral("pha 2 0 825 Xtal"), QStringLiteral("pha 2 1 65 Xtal"),
                           QStringLiteral("pha 2 2 3 Xtal"), QStringLiteral("pha 2 3 15 Xtal"),
                           QStringLiteral("pha 2 4 400 Xtal"), QStringLiteral("pha 2 5 1 Xtal")}));
    // A value past the library's 16 bits is not sent wrapped round.
    t.PHABiasFactor[2] = 100;
    // A bias factor of 100 makes 1650 × 100 = 165000, which does not fit in 16 bits. The call is
    // refused with a box, and the bias stays at the 825 sent before.
    EXPECT_FALSE(d->SetPHAParameters(2, 1.57F, 4.0F, 32.9F, 1650, 0, 0));
    EXPECT_TRUE(OnlyBox().startsWith(QStringLiteral("SX50SetPHAParameters: PHA value 165000")))
        << Described();
    EXPECT_EQ(Value("pha 2 0"), QStringLiteral("825 Xtal"));
}

TEST_F(SX50Test, EveryLibraryErrorHasItsTextAndTheCupGoesInFirst) {
    ASSERT_TRUE(Start()) << Described();
    // Each library error number has its own text, and number 42 falls into the unknown-number
    // text. Every case first takes the cup out so the cupAtBox check shows that the failure put it
    // back in.
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {1, "Unable to load/link to low level driver"},
        {2, "Unable to flush interface"},
        {3, "Interface not initialized"},
        {4, "Device driver timeout (CharacterTimeOut)"},
        {5, "Function level time out"},
        {6, "Function returned non-zero status"},
        {7, "Error parsing reply"},
        {8, "Bad reply string"},
        {9, "Constant value was out of range"},
        {10, "Start Abs/Rel called without prior load"},
        {11, "Spectrometer number out of range"},
        {12, "Stage number out of range"},
        {13, "Internal driver error"},
        {42, "Unknown error number  42 returned from SX50_32.DLL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Clear();
        ASSERT_TRUE(d->Velcarn(kCupOut));
        ASSERT_TRUE(sx.Control(QStringLiteral("error %1 SX_ReadCurrent").arg(c.number)));
        float current = 0;
        EXPECT_FALSE(d->GetVelcarn(current));
        EXPECT_EQ(OnlyBox(), QStringLiteral("SX50GetVelcarn: ") + QString::fromLatin1(c.text));
        // Library errors are shown in exclamation-style boxes.
        EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
        EXPECT_EQ(cupAtBox, std::vector<int>{1});
    }
    EXPECT_EQ(SX50Driver::ErrorText(0), QStringLiteral("No error"));
    // A failing result without an error number (0 or less) is no error.
    Clear();
    // When the voltage call fails with error number 0 or -1, SetConditions still succeeds and
    // shows no box.
    for (const char* number : {"0", "-1"}) {
        ASSERT_TRUE(sx.Control(QStringLiteral("error %1 SX_SetAccVol").arg(number)));
        EXPECT_TRUE(d->SetConditions(40, 25, 20, 1));
    }
    EXPECT_TRUE(op.boxes.empty()) << Described();
}

TEST_F(SX50Test, EachOperationsFailurePutsTheCupInBeforeItsMessage) {
    ASSERT_TRUE(Start()) << Described();
    s.settings.ColumnConditionPresent = true;
    s.settings.PHAHardwarePresent = true;
    // Each case fails one library function with error 13 and checks the box's title. A failed
    // channel write is reported under SX50StringOutput and a failed read under SX50StringInput,
    // not under the operation that called them.
    const struct {
        const char* function;
        const char* title;
        std::function<bool(SX50Driver&)> call;
    } cases[] = {
        {"SX_LoadSpectroAbs", "SX50MoveMotor", [](SX50Driver& x) { return x.MoveMotor(1, 100); }},
        {"SX_StartStage", "SX50MoveMotor", [](SX50Driver& x) { return x.MoveMotor(6, 100); }},
        {"SX_ReadStageStatus", "SX50GetMotorStatus",
         [](SX50Driver& x) {
             bool done = false;
             return x.GetMotorStatus(7, done);
         }},
        {"SX_ReadSpectroPos", "SX50GetMotorPosition",
         [](SX50Driver& x) {
             float p = 0;
             return x.GetMotorPosition(3, p);
         }},
        {"SX_WriteWDS", "SX50StringOutput",
         [](SX50Driver& x) {
             QString crystal;
             return x.GetCrystalPosition(1, crystal);
         }},
        {"SX_ReadSEM", "SX50StringInput",
         [](SX50Driver& x) { return x.SetColumnCondition(40, 15, 20, 1, QStringLiteral("EF")); }},
        {"SX_SetCurrent", "SX50SetConditions",
         [](SX50Driver& x) { return x.SetConditions(40, 12, 44, 1); }},
        {"SX_SetPHA", "SX50SetPHAParameters",
         [](SX50Driver& x) { return x.SetPHAParameters(1, 1, 1, 1, 1, 0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Clear();
        ASSERT_TRUE(d->Velcarn(kCupOut));
        ASSERT_TRUE(sx.Control(QStringLiteral("error 13 ") + QString::fromLatin1(c.function)));
        EXPECT_FALSE(c.call(*d));
        EXPECT_EQ(OnlyBox(),
                  QString::fromLatin1(c.title) + QStringLiteral(": Internal driver error"));
        EXPECT_EQ(cupAtBox, std::vector<int>{1});
    }
}

TEST_F(SX50Test, ACupThatCannotGoInIsReportedOnceWithoutAnotherTry) {
    ASSERT_TRUE(Start()) << Described();
    // When the cup insert fails, its own text is the whole message. It is not followed by a second
    // attempt or a second box.
    const QString failed = QStringLiteral("SX50Velcarn: Function returned non-zero status");
    // The insertion itself.
    ASSERT_TRUE(sx.Control("error 6 SX_SetVelcarn"));
    EXPECT_FALSE(d->Velcarn(kCupIn));
    EXPECT_EQ(Boxes(), QStringList{failed});
    // Another operation's failure whose insertion fails: one message, which
    // says so.
    Clear();
    // The read fails with error 4 and the insert after it with error 6. The two texts come in a
    // single box joined by CR LF.
    ASSERT_TRUE(sx.Control("error 4 SX_ReadCurrent; error 6 SX_SetVelcarn"));
    float current = 0;
    EXPECT_FALSE(d->GetVelcarn(current));
    const QString notIn = QStringLiteral("\r\nThe cup could not be put in: ") + failed;
    EXPECT_EQ(
        Boxes(),
        QStringList{QStringLiteral("SX50GetVelcarn: Device driver timeout (CharacterTimeOut)") +
                    notIn});
    // A removal that fails tries the insertion once.
    Clear();
    // The error is sticky, so the removal fails and so does the one insert that follows it.
    ASSERT_TRUE(sx.Control("error 6 SX_SetVelcarn sticky"));
    EXPECT_FALSE(d->Velcarn(kCupOut));
    EXPECT_EQ(Boxes(), QStringList{failed + notIn});
    ASSERT_TRUE(sx.Control("error off"));
}

TEST_F(SX50Test, WrapsEachExchangeInTheLibrarysLockWhenAsked) {
    ASSERT_TRUE(Start()) << Described();
    // Words 7 and 9 of the calls line are the library's two lock counts. Each locked exchange adds
    // one to both.
    const auto locks = [&] {
        const QStringList w = Value(QStringLiteral("calls")).split(u' ');
        return w.value(7) + u' ' + w.value(9);
    };
    QString crystal;
    ASSERT_TRUE(d->GetCrystalPosition(1, crystal));
    EXPECT_EQ(locks(), QStringLiteral("0 0"));
    s.settings.SX50UseDriverLocking = true;
    ASSERT_TRUE(d->GetCrystalPosition(1, crystal));
    EXPECT_EQ(locks(), QStringLiteral("1 1"));
    // A failed exchange lets the lock go all the same.
    ASSERT_TRUE(sx.Control("error 8 SX_WriteWDS"));
    // The exchange fails on the write, yet both counts still rise to 2, so the lock is let go on
    // the failure path too.
    EXPECT_FALSE(d->GetCrystalPosition(1, crystal));
    EXPECT_EQ(locks(), QStringLiteral("2 2"));
}

TEST_F(SX50Test, RepliesThatComeLateAreWaitedForAndBadOnesReported) {
    ASSERT_TRUE(Start()) << Described();
    float takeoff = 0, kilovolts = 0, current = 0, size = 0;
    // Late within the wait: read as they come.
    ASSERT_TRUE(sx.Control("reply-late 0.2"));
    // A reply 0.2 s late, inside the 0.5-second wait, is read normally.
    ASSERT_TRUE(d->GetConditions(takeoff, kilovolts, current, size)) << Described();
    EXPECT_EQ(kilovolts, 15);
    EXPECT_EQ(current, 20);

    // Later than the wait: reported, and what comes afterwards is not taken
    // for the next command's reply.
    ASSERT_TRUE(sx.Control("reply-late 0.8"));
    // With a 0.3-second wait and replies 0.8 s late, the query times out. The 900 ms sleep then
    // lets the late reply arrive. A current of 21 in place of the old 20 proves the next query
    // read its own reply and not that stale one.
    test::TestAccess::ReplySeconds(*d) = 0.3;
    ASSERT_TRUE(d->Velcarn(kCupOut));
    EXPECT_FALSE(d->GetConditions(takeoff, kilovolts, current, size));
    EXPECT_EQ(OnlyBox(), QStringLiteral("SX50StringInput: No reply from the SX50 column (SEM) "
                                        "channel to HV STAT within 0.3 seconds"));
    EXPECT_EQ(cupAtBox, std::vector<int>{1});
    QThread::msleep(900);
    ASSERT_TRUE(sx.Control("reply-late off"));
    ASSERT_TRUE(sx.Control("current 21"));
    Clear();
    ASSERT_TRUE(d->GetConditions(takeoff, kilovolts, current, size)) << Described();
    EXPECT_EQ(kilovolts, 15);
    EXPECT_EQ(current, 21);

    // Nothing at all, or a value that is no number.
    const struct {
        // An empty reply is reported like a late one. A reply that is not a number is quoted in
        // the message, together with the query that got it.
        const char* fault;
        const char* box;
    } cases[] = {
        {"reply-empty",
         "SX50StringInput: No reply from the SX50 column (SEM) channel to HV STAT "
         "within 0.3 seconds"},
        {"reply-garbled",
         "SX50StringInput: Bad reply string \"#%&\" from the SX50 column to PRIN 1 HV%"},
    };
    // Each fault is turned off by adding " off" to its own command.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Clear();
        ASSERT_TRUE(d->Velcarn(kCupOut));
        ASSERT_TRUE(sx.Control(QString::fromLatin1(c.fault)));
        EXPECT_FALSE(d->GetConditions(takeoff, kilovolts, current, size));
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(cupAtBox, std::vector<int>{1});
        ASSERT_TRUE(sx.Control(QString::fromLatin1(c.fault) + QStringLiteral(" off")));
    }
}

TEST_F(SX50Test, TheLayerBringsAnOutOfRangeSpectrometerBackBeforeGivingUp) {
    ASSERT_TRUE(Start()) << Described();
    // When a position reads out of range, the layer sends "mov stag", and if that is not enough
    // "rmov 1 0", before it reads again. With "never" both are sent and the reading still fails.
    const struct {
        const char* fault;
        bool read;
        QStringList recovery;  // spectrometer-channel commands sent
    } cases[] = {
        {"out-of-range 1", true, {QStringLiteral("wds mov stag")}},
        {"out-of-range 1 rmov",
         true,
         {QStringLiteral("wds mov stag"), QStringLiteral("wds rmov 1 0")}},
        {"out-of-range 1 never",
         false,
         {QStringLiteral("wds mov stag"), QStringLiteral("wds rmov 1 0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Clear();
        // Position 1 is stored as a marker. On failure it must still read 1, showing the layer did
        // not keep the -999999 value.
        s.motorState.MotorPositions[1] = 1;
        // The send count is taken before the fault is set, so the slice afterwards holds only the
        // recovery commands.
        const qsizetype before = Sent().size();
        ASSERT_TRUE(sx.Control(QString::fromLatin1(c.fault)));
        EXPECT_EQ(RealTimeGetMotorPosition(s, 1), c.read) << Described();
        EXPECT_EQ(Sent().mid(before), c.recovery);
        if (c.read) {
            EXPECT_EQ(s.motorState.MotorPositions[1], 50000);
            EXPECT_TRUE(op.boxes.empty()) << Described();
        } else {
            EXPECT_EQ(s.motorState.MotorPositions[1], 1);
            EXPECT_TRUE(OnlyBox().startsWith(QStringLiteral(
                "RealTimeGetMotorPosition: Motor position -999999 is out of limits for motor")))
                << Described();
            ASSERT_TRUE(sx.Control("out-of-range 1 off"));
        }
    }
}

// Called past the driver, the library takes only what its description
// allows for the arguments it fixes: anything else returns 0, leaves its
// error number and changes nothing, while the same call done right is taken.
TEST_F(SX50Test, TheLibraryRefusesValuesItsDescriptionDoesNotAllow) {
    // The library is called through the description's own signatures. Each wrong call must return
    // 0, leave the expected error number and change no state; the matching right call must then
    // work and clear the error to 0.
    const maker::Library lib(sx);
    ASSERT_TRUE(lib.Complete());
    // Handle 1 is what the library returns after the initialize in each case.
    const std::int32_t h = 1;
    // The 128 bytes match the buffer size passed in the right read calls.
    char buffer[128] = {};
    // -7 marks the status as untouched, so a refused status read can be shown to have written
    // nothing.
    std::int16_t status = -7;
    // The buffer is zeroed, and the read must return the text's length and leave exactly that
    // text. The simulator gives back the last written command without its CR, as "HV STAT" for "HV
    // STAT\r".
    const auto read = [&](maker::Read* f, const char* line) {
        std::memset(buffer, 0, sizeof buffer);
        return f(h, 128, buffer) == std::int32_t(std::strlen(line)) && QByteArray(buffer) == line;
    };
    // True when the dump's "pha scaler code" line holds the value and label, for example "400
    // Xtal".
    const auto pha = [&](std::int16_t scaler, std::int16_t code, const char* value) {
        return Value(QStringLiteral("pha %1 %2").arg(scaler).arg(code)) == QLatin1String(value);
    };
    // When a before step is set, its call must succeed (return non-zero) before the wrong call is
    // tried, so a channel read has something to read.
    const struct {
        const char* call;
        std::int32_t error;
        std::function<std::int32_t()> before;  // sets the scene, if anything
        std::function<std::int32_t()> wrong;
        std::function<bool()> right;  // the same call done right, and what it did
    } cases[] = {
        {"SX_SetVelcarn with +1 to insert", 9, nullptr, [&] { return lib.setVelcarn(h, 1); },
         [&] { return lib.setVelcarn(h, 0) != 0 && Value("cup") == u'0'; }},
        {"SX_WriteSEM with 1 for its 0", 9, nullptr,
         [&] { return lib.writeSEM(h, 1, "HV STAT\r"); },
         [&] {
             return lib.writeSEM(h, 0, "HV STAT\r") != 0 &&
                    Sent() == QStringList{QStringLiteral("sem HV STAT")};
         }},
        {"SX_WriteWDS with -1 for its 0", 9, nullptr,
         [&] { return lib.writeWDS(h, -1, "mov stag\r"); },
         [&] {
             return lib.writeWDS(h, 0, "mov stag\r") != 0 &&
                    Sent() == QStringList{QStringLiteral("wds mov stag")};
         }},
        {"SX_ReadSEM with a buffer size of 0", 9, [&] { return lib.writeSEM(h, 0, "HV STAT\r"); },
         [&] { return lib.readSEM(h, 0, buffer); }, [&] { return read(lib.readSEM, "HV STAT"); }},
        {"SX_ReadWDS with a buffer size of -128", 9,
         [&] { return lib.writeWDS(h, 0, "mov stag\r"); },
         [&] { return lib.readWDS(h, -128, buffer); },
         [&] { return read(lib.readWDS, "mov stag"); }},
        {"SX_Lock with 100000 cut to 16 bits", 9, nullptr, [&] { return lib.lock(-31072); },
         [&] { return lib.lock(100000) != 0 && Field("calls", "Lock") == u'1'; }},
        // A load refused leaves nothing to start (error 10).
        {"SX_LoadSpectroAbs with a target that is not whole", 9, nullptr,
         [&] { return lib.loadSpectroAbs(2, 1234.5); },
         [&] {
             // A refused load leaves nothing loaded, so the start fails with error 10. The whole
             // target 1235 then loads, starts and arrives.
             return lib.startSpectro(h, 2) == 0 && lib.getError() == 10 &&
                    lib.loadSpectroAbs(2, 1235) != 0 && lib.startSpectro(h, 2) != 0 &&
                    Field("spectro 2", "position") == QLatin1String("1235");
         }},
        {"SX_LoadStageAbs with a target that is not whole", 9, nullptr,
         [&] { return lib.loadStageAbs(1, -0.25); },
         [&] {
             return lib.startStage(h, 1) == 0 && lib.getError() == 10 &&
                    lib.loadStageAbs(1, -3) != 0 && lib.startStage(h, 1) != 0 &&
                    Field("stage 1", "position") == QLatin1String("-3");
         }},
        {"SX_LoadSpectroAbs of spectrometer 6", 11, nullptr,
         [&] { return lib.loadSpectroAbs(6, 100); }, [&] { return lib.loadSpectroAbs(5, 100); }},
        {"SX_StartStage of axis 4", 12, [&] { return lib.loadStageAbs(3, 100); },
         [&] { return lib.startStage(h, 4); }, [&] { return lib.startStage(h, 3) != 0; }},
        {"SX_ReadSpectroStatus with 0 for its 1", 9, nullptr,
         [&] { return lib.readSpectroStatus(h, 1, 0, &status); },
         [&] { return lib.readSpectroStatus(h, 1, 1, &status) != 0 && status == 0; }},
        {"SX_ReadStageStatus with 1 for its 0", 9, nullptr,
         [&] { return lib.readStageStatus(h, 2, 1, &status); },
         [&] { return lib.readStageStatus(h, 2, 0, &status) != 0 && status == 0; }},
        {"SX_ReadSpectroPos of spectrometer 0", 11, nullptr,
         [&] {
             double position = 0;
             return lib.readSpectroPos(h, 0, &position);
         },
         [&] {
             double position = 0;
             return lib.readSpectroPos(h, 1, &position) != 0 && position == 50000;
         }},
        {"SX_SetPHA with code 6", 9, nullptr, [&] { return lib.setPHA(h, 2, "Xtal", 6, 1); },
         [&] { return lib.setPHA(h, 2, "Xtal", 4, 400) != 0 && pha(2, 4, "400 Xtal"); }},
        {"SX_SetPHA with -1 for integral/differential", 9, nullptr,
         [&] { return lib.setPHA(h, 2, "Xtal", 5, -1); },
         [&] { return lib.setPHA(h, 2, "Xtal", 5, 1) != 0 && pha(2, 5, "1 Xtal"); }},
        {"SX_SetPHA with the whole label", 9, nullptr,
         [&] { return lib.setPHA(h, 2, "Xtal2", 3, 15); },
         [&] { return lib.setPHA(h, 2, "Xtal", 3, 15) != 0 && pha(2, 3, "15 Xtal"); }},
        {"SX_SetPHA of scaler 0", 11, nullptr, [&] { return lib.setPHA(h, 0, "Xtal", 1, 65); },
         [&] { return lib.setPHA(h, 1, "Xtal", 1, 65) != 0 && pha(1, 1, "65 Xtal"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Reset before each case, so every case starts closed and free of faults; the simulator is
        // then opened again with the described record.
        ASSERT_TRUE(sx.Control("reset; speed 0; noise 0"));
        ASSERT_EQ(lib.initialize(&maker::kRecord, "SEM", "WDS"), h);
        // The marker is restored each case so the status check after the wrong call means this
        // case.
        status = -7;
        if (c.before) {
            ASSERT_NE(c.before(), 0);
        }
        // The dump is taken as one string before and after the wrong call; any difference means
        // the refused call changed state.
        const auto state = [this] { return Dump().join(u'\n').toStdString(); };
        const std::string was = state();
        EXPECT_EQ(c.wrong(), 0);
        EXPECT_EQ(lib.getError(), c.error);
        EXPECT_EQ(state(), was);
        EXPECT_EQ(status, -7) << "a refused status read gives no status";
        EXPECT_TRUE(c.right());
        EXPECT_EQ(lib.getError(), 0);
    }
}

// Only the described record opens the library, returning handle 1; every other record returns -9
// and leaves it closed. The null board and a pacing of 50 are the accepted variations.
TEST_F(SX50Test, TheLibraryOpensOnlyWithTheRecordItsDescriptionGives) {
    const maker::Library lib(sx);
    ASSERT_TRUE(lib.Complete());
    // The record laid out as ten 16-bit numbers instead of ten 32-bit ones.
    const std::int16_t narrow[10] = {40, 1, 0, 0, 20000, 30000, -5536, -31072, 5, 2};
    // Zero-initialised, so after the copy the 20 bytes of the sixteen-bit numbers fill half the
    // record and the rest stays zero.
    maker::InitRecord narrowRecord{};
    // In 16 bits, 60000 becomes -5536 and 100000 becomes -31072 (100000 − 65536 = 34464, read as
    // signed), so the narrow list holds the same numbers cut to 16 bits.
    std::memcpy(&narrowRecord, narrow, sizeof narrow);
    // Positions are counted from 1, so with(2, 0) sets the board-type field.
    const auto with = [](int position, std::int32_t value) {
        maker::InitRecord r = maker::kRecord;
        r.field[position - 1] = value;
        return r;
    };
    // Exchanges two fields, also counted from 1, keeping the values but putting them in the wrong
    // places.
    const auto swapped = [](int a, int b) {
        maker::InitRecord r = maker::kRecord;
        std::swap(r.field[a - 1], r.field[b - 1]);
        return r;
    };
    const struct {
        const char* record;
        maker::InitRecord value;
        const char* sem;
        std::int32_t result;
    } cases[] = {
        {"as described", maker::kRecord, "SEM", 1},
        {"the null board", with(2, 0), "SEM", 1},
        {"a pacing of 50", with(10, 50), "SEM", 1},
        {"ten 16-bit fields", narrowRecord, "SEM", -9},
        {"a size of 20", with(1, 20), "SEM", -9},
        {"board type 3", with(2, 3), "SEM", -9},
        {"board type -1", with(2, -1), "SEM", -9},
        {"a 1 in place of a reserved 0", with(4, 1), "SEM", -9},
        {"20000 and 30000 swapped", swapped(5, 6), "SEM", -9},
        {"the 5 and the pacing swapped", swapped(9, 10), "SEM", -9},
        {"no column device", maker::kRecord, nullptr, -9},
    };
    // The simulator is reset before each record, so an earlier opening cannot leave it open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(sx.Control("reset"));
        EXPECT_EQ(lib.initialize(&c.value, c.sem, "WDS"), c.result);
        EXPECT_EQ(Value("open"), c.result > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // A null record is refused with -9, like a malformed one.
    ASSERT_TRUE(sx.Control("reset"));
    EXPECT_EQ(lib.initialize(nullptr, "SEM", "WDS"), -9);
}

}  // namespace
}  // namespace velcarn
