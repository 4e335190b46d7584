#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "support/rig.h"
#include "support/sandbox.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Rig;

TEST(Interface, EveryRowOfTheInterfaceTableHasItsOwnDriver) {
    // The drivers' table and the facts' table are kept apart (the facts are
    // read below the interface layer): each interface number must reach the
    // driver of its own row, and each driver must say it is that interface.
    const char* const prefixes[] = {"Demo",  "Orvik", "Jeol",       "SESAME", "TRACOR",
                                    "SX100", "SX50",  "JeolRlogin", "Elionix"};
    Settings v;
    for (int type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        v.InterfaceType = static_cast<Whole>(type);
        EXPECT_EQ(static_cast<int>(FactsOf(v).id), type);
        const InterfaceKind& kind = InterfaceKindOf(v);
        EXPECT_EQ(kind.id, FactsOf(v).id);
        ASSERT_NE(kind.make, nullptr);
        test::Rig rig;
        EXPECT_EQ(kind.make(rig.s, rig.s)->Prefix(), QString::fromLatin1(prefixes[type]));
    }
    EXPECT_EQ(InterfaceDisplayName(v), QStringLiteral("Elionix (ELIWDS DLL)"));
    v.InterfaceType = 6;
    v.SX50InterfaceBoardType = 2;
    EXPECT_EQ(InterfaceDisplayName(v), QStringLiteral("Orvik SX-50/51 (DCI DLL)"));
}

TEST(Interface, TheDemoInstrumentStartsInItsDefaultState) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();
    EXPECT_TRUE(rig.op.boxes.empty());
    const QString log = rig.Log();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Initializing Demonstration Interface\r\nDemonstration Interface Initialized\r\n")));
    EXPECT_FALSE(rig.s.BeamOn);  // DefaultBlankBeamFlag: the cup is in
    EXPECT_EQ(rig.ProcessFlag(1), 1);
    EXPECT_TRUE(rig.op.status.isEmpty());  // the status window is hidden again
    EXPECT_TRUE(rig.s.VelcarnStarting);
    EXPECT_FALSE(rig.s.VelcarnDone);
    // The motors were read: the spectrometers sit at their middles.
    EXPECT_FLOAT_EQ(rig.s.motorState.MotorPositions[1], 52000);
    EXPECT_EQ(rig.s.motorState.CurrentCrystals[2], QStringLiteral("TAP"));
}

TEST(Interface, TheStatusWindowAnnouncesTheInterfaceAndCancelStopsIt) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.s.InterfaceEnabled = true;
    QStringList shown;
    rig.loop.onEvents = [&](int) {
        shown << rig.op.status;
        rig.s.CancelRequested = true;  // Cancel pressed during the one-second pause
    };
    EXPECT_FALSE(RealTimeInitInterface(rig.s));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0], QStringLiteral("Automation Status: Please wait while Demonstration "
                                       "(Internal) interface is initialized..."));
    EXPECT_FALSE(rig.s.driver) << "the driver is not initialised after a cancel";
    EXPECT_TRUE(rig.op.status.isEmpty());
    EXPECT_TRUE(rig.op.boxes.empty());
}

TEST(Interface, WithoutTheFlagTheOperatorIsAskedFirst) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.op.answers = {Box::AnswerNo};
    EXPECT_TRUE(RealTimeInitInterface(rig.s));
    EXPECT_FALSE(rig.s.InterfaceEnabled);
    EXPECT_FALSE(rig.s.driver);
    ASSERT_EQ(rig.op.boxes.size(), 1u);
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("Do you want to interface to the microprobe hardware?"));
    EXPECT_EQ(rig.op.boxes[0].style, Box::YesNo | Box::Question | Box::DefaultButton2);
}

TEST(Interface, ADriverThatCannotStartEndsStartUpWithItsMessage) {
    // The demo installation has a fixed spectrometer, which the SX100 does
    // not serve.
    Rig rig;
    rig.install.Set("Hardware.InterfaceType", QStringLiteral("5"));
    EXPECT_FALSE(rig.Start());
    EXPECT_TRUE(rig.s.EndRequested);
    ASSERT_EQ(rig.op.boxes.size(), 1u) << rig.Describe().toStdString();
    EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("SX100InitInterface"));
    EXPECT_EQ(rig.op.boxes[0].text,
              QStringLiteral("The SX100 interface does not support FIXED spectrometers"));
}

// Every interface that refuses a fixed spectrometer says so under its own
// title and name, before it opens anything (the demo installation has one).
struct RefusalCase {
    const char* type;
    const char* title;
    const char* name;
};

// (The socket and TRACOR interfaces ask for settings of their own before
// their driver starts.)
const RefusalCase kFixedRefused[] = {
    {"3", "SESAMEInitInterface", "SESAME"},
    {"5", "SX100InitInterface", "SX100"},
    {"6", "SX50InitInterface", "SX50"},
    {"8", "ElionixInitInterface", "Elionix"},
};

TEST(Interface, EachInterfaceThatCannotDriveAFixedSpectrometerRefusesItByName) {
    for (const RefusalCase& c : kFixedRefused) {
        SCOPED_TRACE(c.type);
        Rig rig;
        rig.install.Set("Hardware.InterfaceType", QString::fromLatin1(c.type));
        EXPECT_FALSE(rig.Start());
        EXPECT_TRUE(rig.s.EndRequested);
        ASSERT_EQ(rig.op.boxes.size(), 1u) << rig.Describe().toStdString();
        EXPECT_EQ(rig.op.boxes[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(rig.op.boxes[0].text, QStringLiteral("The ") + QString::fromLatin1(c.name) +
                                            QStringLiteral(" interface does not support FIXED "
                                                           "spectrometers"));
        EXPECT_EQ(rig.op.boxes[0].style, Box::Exclamation);
    }
}

// Provides() is kept by hand beside the overrides: an operation a driver
// overrides but does not list would be skipped by the layer without a word,
// and one it lists but does not override would end in the base's refusal.
// Each driver, not started, is asked every operation the base refuses by
// default: the refusal comes exactly for those it does not provide.
TEST(Interface, EachDriverProvidesExactlyTheOperationsItOverrides) {
    struct OpCall {
        DriverOp op;
        std::function<bool(Driver&)> call;
    };
    float a = 0, b = 0, c = 0, d = 0;
    bool done = false;
    const OpCall calls[] = {
        {DriverOp::StartVelcarnCounting, [&](Driver& x) { return x.GetVelcarnCounts(a, b, done); }},
        {DriverOp::FilamentStandby, [](Driver& x) { return x.FilamentStandby(kStandbyOff); }},
        {DriverOp::GetStageMotorPositions,
         [&](Driver& x) { return x.GetStageMotorPositions(a, b, c, d); }},
        {DriverOp::MoveStageMotors, [](Driver& x) { return x.MoveStageMotors(1, 0, 0, 0, 0); }},
        {DriverOp::TiltRotation, [&](Driver& x) { return x.GetTiltRotation(a, b); }},
        {DriverOp::SetConditions, [](Driver& x) { return x.SetConditions(40, 15, 30, 1); }},
        {DriverOp::SetColumnCondition,
         [](Driver& x) { return x.SetColumnCondition(40, 15, 30, 1, QStringLiteral("A")); }},
        {DriverOp::SetPHAParameters,
         [](Driver& x) { return x.SetPHAParameters(1, 1, 4, 32, 1300, 0, 1); }},
        {DriverOp::SetDetector, [](Driver& x) { return x.SetDetector(1, 1, 1, 1, 1); }},
        {DriverOp::MoveRowland, [](Driver& x) { return x.MoveRowland(1, 100); }},
        {DriverOp::GetColumnCondition,
         [](Driver& x) { return x.GetColumnCondition(QStringLiteral("A")); }},
    };
    for (int type = 0; type <= 8; ++type) {
        Rig rig;
        ASSERT_TRUE(rig.Load());
        rig.s.settings.InterfaceType = type;
        // Every optional part present, so that a driver provides all it can.
        rig.s.settings.EdaxStagePresent = true;
        const InterfaceKind& kind = InterfaceKindOf(rig.s.settings);
        ASSERT_TRUE(kind.make) << type;
        const std::unique_ptr<Driver> driver = kind.make(rig.s, rig.s);
        const QString refusal = QStringLiteral("This operation is not provided by the ") +
                                driver->Prefix() + QStringLiteral(" interface");
        for (const OpCall& o : calls) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", op " << int(o.op));
            rig.op.boxes.clear();
            (void)o.call(*driver);
            bool refused = false;
            for (const auto& box : rig.op.boxes) refused = refused || box.text.startsWith(refusal);
            EXPECT_EQ(refused, !driver->Provides(o.op)) << rig.Describe().toStdString();
        }
    }
}

// The drivers do not clear the error flag themselves: every operation must
// reach them with it cleared, however it was left, and a failure must still
// leave it set for the caller. The open state is the base's: a start that
// worked opens, a close that failed keeps the driver open (so that what it
// holds is still let go of), one that worked shuts it.
TEST(Interface, EveryOperationReachesTheDriverWithTheErrorFlagClearedAndOpenStateFollows) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    test::RecordingDriver& d = rig.Record();
    float a = 0, b = 0;
    bool done = false;
    const std::function<bool()> calls[] = {
        [&] { return d.StartVelcarn(10, 1); },
        [&] { return d.GetMotorStatus(1, done); },
        [&] { return d.MoveMotor(1, 100); },
        [&] { return d.GetTiltRotation(a, b); },
        [&] { return d.SetConditions(40, 15, 30, 1); },
    };
    for (const auto& call : calls) {
        rig.s.ErrorFlag = true;
        EXPECT_TRUE(call());
        EXPECT_FALSE(rig.s.ErrorFlag);
    }
    EXPECT_FALSE(d.errorFlagSeen);

    d.failing = {QStringLiteral("MoveMotor")};
    EXPECT_FALSE(d.MoveMotor(1, 100));
    EXPECT_TRUE(rig.s.ErrorFlag);

    EXPECT_FALSE(d.Initialised());
    d.failing = {QStringLiteral("InitInterface")};
    EXPECT_FALSE(d.InitInterface());
    EXPECT_FALSE(d.Initialised());
    d.failing.clear();
    EXPECT_TRUE(d.InitInterface());
    EXPECT_TRUE(d.Initialised());
    d.failing = {QStringLiteral("CloseInterface")};
    EXPECT_FALSE(d.CloseInterface());
    EXPECT_TRUE(d.Initialised());
    d.failing.clear();
    EXPECT_TRUE(d.CloseInterface());
    EXPECT_FALSE(d.Initialised());
    EXPECT_FALSE(d.errorFlagSeen);
}

TEST(Interface, PacingRunsEventsBeforeEachInstrumentCommand) {
    for (const int pacing : {0, 100}) {
        Rig rig;
        rig.install.Set("Software.CommandPacingInterval", QString::number(pacing));
        rig.install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        ASSERT_TRUE(rig.Start());
        rig.loop.passes = 0;
        ASSERT_TRUE(RealTimeVelcarn(rig.s, kCupIn));
        EXPECT_EQ(rig.loop.passes, pacing);
    }
}

class ProcessFlags : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rig.Load()); }
    void Write(const QByteArray& bytes) {
        QFile f(rig.s.paths.ProcessFlagsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    Rig rig;
};

TEST_F(ProcessFlags, AMissingFileIsCreatedWithZeros) {
    QFile::remove(rig.s.paths.ProcessFlagsFile);
    EXPECT_FALSE(RealtimeProcessFlagsGet(rig.s, 1, 1));  // 0, so the beam counts as on
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 2, 0));
    EXPECT_FALSE(rig.s.ErrorFlag);
    ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 2));
    EXPECT_EQ(rig.install.Lines(QStringLiteral("PROCESS.DAT")),
              QStringList({"2", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
}

TEST_F(ProcessFlags, OtherProgramsFlagsAreKept) {
    Write("0, 7\n3 4 5 6 7 8 9 10 11 12\n");
    ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 1));
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 2, 7));
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 12, 12));
}

// Read by a program that has not read the file before: what the damaged file
// still holds in its place is kept, the rest is 0; then the same damage,
// met by a program that has read the file and set its cup, is mended with
// what it knows. Either way the read fails once, with one box, after the
// file has had time to settle.
TEST_F(ProcessFlags, AFileThatStaysDamagedIsReportedOnceAndMendedWithWhatIsKnown) {
    const struct {
        const char* damaged;
        const char* firstRead;  // nothing known yet
        const char* known;      // "2 5 3 4 ... 12" was read, then the cup put in (1)
    } cases[] = {
        {"abc", "0 0 0 0 0 0 0 0 0 0 0 0", "1 5 3 4 5 6 7 8 9 10 11 12"},
        {"", "0 0 0 0 0 0 0 0 0 0 0 0", "1 5 3 4 5 6 7 8 9 10 11 12"},
        {"1 2 3", "1 2 3 0 0 0 0 0 0 0 0 0", "1 2 3 4 5 6 7 8 9 10 11 12"},
        {"2 0 x 44 99999 6", "2 0 0 44 0 6 0 0 0 0 0 0", "1 0 3 44 5 6 7 8 9 10 11 12"},
    };
    for (const auto& c : cases) {
        for (const bool known : {false, true}) {
            SCOPED_TRACE(std::string(c.damaged) + (known ? ", known" : ", first read"));
            rig.s.ProcessFlagsKnown.reset();
            if (known) {
                Write("2 5 3 4 5 6 7 8 9 10 11 12\r\n");
                ASSERT_TRUE(RealtimeProcessFlagsGet(rig.s, 2, 5));
                ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 1));
            }
            rig.op.boxes.clear();
            Write(c.damaged);
            const double before = rig.loop.Now();
            EXPECT_FALSE(RealtimeProcessFlagsGet(rig.s, 1, 1));
            EXPECT_GE(rig.loop.Now() - before, 1.0) << "read again for a while first";
            EXPECT_TRUE(rig.s.ErrorFlag);
            ASSERT_EQ(rig.op.boxes.size(), 1u);
            EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("RealtimeProcessFlagsGet"));
            EXPECT_EQ(rig.op.boxes[0].style, Box::Critical);
            const QString expected = QString::fromLatin1(known ? c.known : c.firstRead);
            EXPECT_EQ(rig.install.Lines(QStringLiteral("PROCESS.DAT")).join(u' '), expected);
            const int cup = expected.section(u' ', 0, 0).toInt();
            EXPECT_TRUE(rig.op.boxes[0].text.contains(QStringLiteral("flag 1 (the cup) as ") +
                                                      QString::number(cup)))
                << rig.Describe().toStdString();
            EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 1, cup));
            EXPECT_FALSE(rig.s.ErrorFlag);
            EXPECT_EQ(rig.op.boxes.size(), 1u);
        }
    }
}

// The cup is removed while the file is damaged: the update is made on the
// mended flags, so neither the command nor the other programs' flags are lost.
TEST_F(ProcessFlags, AnUpdateOfADamagedFileIsMadeOnTheMendedFlags) {
    Write("1 0 3 4 5 6 7 8 9 10 11 12\r\n");
    ASSERT_TRUE(RealtimeProcessFlagsGet(rig.s, 1, 1));
    Write("garbage");
    EXPECT_FALSE(RealtimeProcessFlagsSet(rig.s, 1, 2));
    ASSERT_EQ(rig.op.boxes.size(), 1u) << rig.Describe().toStdString();
    EXPECT_EQ(rig.op.boxes[0].title, QStringLiteral("RealtimeProcessFlagsSet"));
    EXPECT_EQ(rig.install.Lines(QStringLiteral("PROCESS.DAT")).join(u' '),
              QStringLiteral("2 0 3 4 5 6 7 8 9 10 11 12"));
}

// The cup state is the instrument's, whoever commanded it: after this
// program put the cup in, another program took it out and recorded that; a
// damaged file is mended with the cup out.
TEST_F(ProcessFlags, ACupStateAnotherProgramRecordedIsWhatADamagedFileIsMendedWith) {
    ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 1));
    Write("2 0 0 0 0 0 0 0 0 0 0 7\r\n");
    ASSERT_TRUE(RealtimeProcessFlagsGet(rig.s, 1, 2));
    Write("abc");
    EXPECT_FALSE(RealtimeProcessFlagsGet(rig.s, 2, 0));
    EXPECT_EQ(rig.install.Lines(QStringLiteral("PROCESS.DAT")).join(u' '),
              QStringLiteral("2 0 0 0 0 0 0 0 0 0 0 7"));
}

TEST_F(ProcessFlags, AFileThatSettlesWithinTheRetriesIsReadWithoutAWord) {
    Write("1 2");  // another program's write, half done
    rig.loop.onEvents = [this](int passes) {
        if (passes == 5) Write("1 5 0 0 0 0 0 0 0 0 0 0\r\n");
    };
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 2, 5));
    EXPECT_TRUE(rig.op.boxes.empty()) << rig.Describe().toStdString();
}

// Another program rewriting PROCESS.DAT in place (truncate, then write) a
// few hundred times a second, as the suite's other programs do.
TEST_F(ProcessFlags, ReadsMeetingAnotherProgramsInPlaceWritesNeverDamageTheFile) {
    Write("1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
    const QByteArray path = QFile::encodeName(rig.s.paths.ProcessFlagsFile);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const QByteArray text = "1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
        for (int i = 0; i < 600; ++i) {
            const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
            if (fd < 0) _exit(1);
            for (const char c : text) (void)::write(fd, &c, 1);  // slowly, byte by byte
            ::close(fd);
            ::usleep(2000);
        }
        _exit(0);
    }
    // Real time passes while a read waits for the file to settle.
    rig.loop.onEvents = [](int) { ::usleep(2000); };
    int mismatches = 0;
    for (int i = 0; i < 400; ++i) {
        if (!RealtimeProcessFlagsGet(rig.s, 1, 1)) ++mismatches;
        ::usleep(500);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(rig.op.boxes.empty()) << rig.Describe().toStdString();
    EXPECT_TRUE(QFile::exists(rig.s.paths.ProcessFlagsFile));
}

// Another program that takes the lock for its own read-modify-write of flag
// 3, while this one sets flag 1 over and over: no update is lost.
TEST_F(ProcessFlags, UpdatesUnderTheLockLoseNoOtherProgramsUpdate) {
    Write("0 0 0 0 0 0 0 0 0 0 0 0\r\n");
    constexpr int kUpdates = 400;
    const QByteArray path = QFile::encodeName(rig.s.paths.ProcessFlagsFile);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        for (int i = 0; i < kUpdates; ++i) {
            const int fd = ::open(path.constData(), O_RDWR);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
            char buffer[256] = {};
            const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
            if (n <= 0) _exit(2);
            QStringList flags = QString::fromLatin1(buffer).simplified().split(u' ');
            if (flags.size() != 12) _exit(3);
            flags[2] = QString::number(flags[2].toInt() + 1);
            const QByteArray text = flags.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), text.size(), 0) < 0)
                _exit(4);
            ::close(fd);
        }
        _exit(0);
    }
    // Waiting for the lock takes real time, as much as the fake clock counts
    // for each retry, so that a busy machine (the other program descheduled
    // while it holds the lock) is waited for as long as a real run would.
    rig.loop.onEvents = [](int) { ::usleep(20000); };
    for (int i = 0; i < kUpdates; ++i)
        ASSERT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 1 + i % 2)) << rig.Describe().toStdString();
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 3, kUpdates)) << "flag 3 = " << rig.ProcessFlag(3);
    EXPECT_TRUE(rig.op.boxes.empty()) << rig.Describe().toStdString();
}

TEST_F(ProcessFlags, AnUpdateOnAFullDiskKeepsEveryOtherProgramsFlags) {
    test::SmallDisk disk;
    if (!disk.Ok()) GTEST_SKIP() << "no permission to mount a small file system";
    rig.s.paths.ProcessFlagsFile = disk.Path(QStringLiteral("PROCESS.DAT"));
    Write("1 2 3 4 5 6 7 8 9 10 11 12\r\n");
    disk.Fill();
    EXPECT_TRUE(RealtimeProcessFlagsSet(rig.s, 1, 2)) << rig.Describe().toStdString();
    for (int n = 2; n <= 12; ++n) EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, n, n)) << n;
    EXPECT_TRUE(RealtimeProcessFlagsGet(rig.s, 1, 2));
    EXPECT_TRUE(rig.op.boxes.empty()) << rig.Describe().toStdString();
}

TEST(ProcessFlagsFolder, AReadOnlyProgramFolderWithAWritableFlagsFileStartsUp) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.Describe().toStdString();  // the first start makes its files
    const QString dir = rig.install.dir;
    QFile::setPermissions(rig.s.paths.ProcessFlagsFile,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadOther | QFileDevice::WriteOther);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadOther | QFileDevice::ExeOther);
    const int status = test::RunAsOrdinaryUser([&] {
        Rig* again = new Rig;  // a second run on the same installation
        again->s.paths = {};
        const bool ok = InitFiles(again->s, dir + QStringLiteral("velcarn"), dir) &&
                        InitINI(again->s) && InitData(again->s) &&
                        RecalbLoadCrystalMotorPositions(again->s);
        if (!ok) return 10 + static_cast<int>(again->op.boxes.size());
        again->s.InterfaceEnabled = true;
        if (!RealTimeInitInterface(again->s) || !RealTimeSetDefaultState(again->s)) return 2;
        if (!RealtimeProcessFlagsSet(again->s, 1, 2)) return 3;
        return 0;
    });
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.ProcessFlag(1), 2);
}

}  // namespace
}  // namespace velcarn
