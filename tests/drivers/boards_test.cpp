// The vendor-library loader, and the counter/timer and PHA boards on their
// simulated libraries: what the program finds where, the messages of each
// result the libraries document, and the cup put in before each message.
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"
#include "drivers/jeol_socket/jeol_socket_driver.h"
#include "drivers/sesame/sesame_driver.h"
#include "drivers/boards/counter_timer.h"
#include "drivers/boards/pha_boards.h"
#include "drivers/sx100/sx100_driver.h"
#include "drivers/tracor/tracor_driver.h"
#include "support/install.h"
#include "support/rig.h"
#include "support/sim_libs.h"
#include "util/vendor_library.h"

namespace velcarn {
namespace {

// The folder part and the extension are dropped whatever the extension's letter case, the stem
// keeps its case, and "lib" and ".so" are added; a name without an extension just gains both.
TEST(VendorLibrary, GivesTheWindowsNameItsPlatformForm) {
    const struct {
        const char* windows;
        const char* platform;
    } cases[] = {{"mcapi32.dll", "libmcapi32.so"},
                 {"PHA_32.DLL", "libPHA_32.so"},
                 {"DCC20Z32.DLL", "libDCC20Z32.so"},
                 {"C:\\WINDOWS\\SYSTEM32\\stgctl32.dll", "libstgctl32.so"},
                 {"plain", "libplain.so"}};
    for (const auto& c : cases)
        EXPECT_EQ(VendorLibrary::PlatformName(QString::fromLatin1(c.windows)),
                  QString::fromLatin1(c.platform))
            << c.windows;
}

TEST(VendorLibrary, SaysWhichFileOrFunctionIsMissing) {
    QTemporaryDir empty;
    QString error;
    VendorLibrary missing;
    // The error names both the platform file that was looked for and the folder searched.
    EXPECT_FALSE(missing.Load(empty.path() + u'/', QStringLiteral("NOSUCH99.DLL"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("libNOSUCH99.so"))) << error.toStdString();
    EXPECT_TRUE(error.contains(empty.path())) << error.toStdString();

    VendorLibrary partial;
    // This build folder holds a library that exports DCC20AX_Open but not DCC20AX_Close, as the
    // two resolves below show.
    ASSERT_TRUE(partial.Load(QStringLiteral(VELCARN_PARTIAL_LIB_DIR "/"),
                             QStringLiteral("DCC20Z32.DLL"), error))
        << error.toStdString();
    EXPECT_TRUE(partial.FilePath().startsWith(QStringLiteral(VELCARN_PARTIAL_LIB_DIR)));
    // decltype of the declared functions gives exactly the pointer types Resolve fills.
    decltype(&DCC20AX_Open) open = nullptr;
    decltype(&DCC20AX_Close) close = nullptr;
    EXPECT_TRUE(partial.Resolve("DCC20AX_Open", open, error));
    EXPECT_FALSE(partial.Resolve("DCC20AX_Close", close, error));
    // A failed resolve leaves the pointer null and puts the missing symbol's name in the error.
    EXPECT_EQ(close, nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("DCC20AX_Close"))) << error.toStdString();
}

TEST(VendorLibrary, TakesTheProgramDirectoryCopyFirstWhateverItsLetterCase) {
    QTemporaryDir dir;
    // The link in the given folder has another letter case than PlatformName gives. Load still
    // finds it there and takes it first, as FilePath shows.
    ASSERT_TRUE(QFile::link(test::SimLib::Built("libPHA_32.so"), dir.filePath("LIBpha_32.SO")));
    VendorLibrary lib;
    QString error;
    ASSERT_TRUE(lib.Load(dir.path() + u'/', QStringLiteral("PHA_32.DLL"), error))
        << error.toStdString();
    EXPECT_TRUE(lib.FilePath().startsWith(dir.path())) << lib.FilePath().toStdString();
}

// A session on the demo installation with a simulated library beside it;
// every failure hook call and box is recorded in order.
class BoardTest : public testing::Test {
  protected:
    void Place(test::SimLib& lib) {
        // Starts the session on the installation before the simulated library is copied into its
        // folder.
        ASSERT_TRUE(session.StartUp(install)) << session.op.Describe().toStdString();
        ASSERT_TRUE(lib.PlaceIn(install.dir));
    }
    void Watch(std::function<QString()>& hook) {
        // Replaces a board's failure hook with one that records how many boxes had already been
        // shown, so order proves the hook ran before the message.
        hook = [this] {
            order << QStringLiteral("cup before box %1").arg(session.op.boxes.size());
            return QString();
        };
    }
    QString OnlyBox() const {
        // Anything but exactly one box gives the full description, so a failed comparison shows
        // every box.
        if (session.op.boxes.size() != 1) return session.op.Describe();
        return session.op.boxes[0].title + QStringLiteral(": ") + session.op.boxes[0].text;
    }
    test::Install install;
    test::Session session;
    QStringList order;
};

class CounterTimerTest : public BoardTest {
  protected:
    void SetUp() override {
        Place(lib);
        Watch(board.beforeFailure);
        // No noise, so a count at a known rate can be checked within a margin of 2.
        lib.Control("noise 0");
        lib.Control("time-scale 20");
    }
    static std::array<QString, 6> Names(std::initializer_list<const char*> names) {
        // Names fill from index 1, leaving index 0 empty; at most five fit.
        std::array<QString, 6> out;
        int i = 1;
        for (const char* n : names) out[i++] = QString::fromLatin1(n);
        return out;
    }
    // Polls up to 500 times, 5 ms apart (about 2.5 s). It returns false at once if Read fails,
    // otherwise whether completion was seen.
    bool CountUntilComplete(int channel, std::int32_t& count, float& elapsed) {
        bool complete = false;
        for (int i = 0; i < 500 && !complete; ++i) {
            if (!board.Read(channel, count, elapsed, complete)) return false;
            if (!complete) QThread::msleep(5);
        }
        return complete;
    }
    test::SimLib lib{"libDCC20Z32.so", "DCC20Sim_Control"};
    CounterTimerBoard board{session.s};
};

TEST_F(CounterTimerTest, CountsTheBeamForTheCountTimeOrUntilThePreset) {
    ASSERT_TRUE(board.Open(Names({"IOMapper0"}), 6)) << OnlyBox().toStdString();
    EXPECT_EQ(board.DeviceCount(), 1);
    std::int32_t count = 0;
    float elapsed = 0;
    // The preset of 100000000 is far beyond reach, so the 2-second count time ends this count.
    ASSERT_TRUE(board.Start(1, 2.0F, 100000000));
    ASSERT_TRUE(CountUntilComplete(1, count, elapsed)) << OnlyBox().toStdString();
    EXPECT_FLOAT_EQ(elapsed, 2.0F);
    // The expectation takes 25000 counts a second from the simulator, so 2 s gives 50000, within
    // 2.
    EXPECT_NEAR(count, 2 * 25000, 2);

    // A preset reached before the time is up completes the count.
    ASSERT_TRUE(board.Start(1, 100.0F, 5000));
    ASSERT_TRUE(CountUntilComplete(1, count, elapsed));
    EXPECT_GE(count, 5000);
    // Elapsed time well under the 100 s requested shows that the preset ended the count.
    EXPECT_LT(elapsed, 50.0F);
    ASSERT_TRUE(board.Close());
    EXPECT_FALSE(board.IsOpen());
    EXPECT_TRUE(session.op.boxes.empty()) << session.op.Describe().toStdString();
}

TEST_F(CounterTimerTest, MapsChannelsToDevicesAndCounters) {
    EXPECT_EQ(CounterTimerBoard::Map(1, 7).device, 1);
    EXPECT_EQ(CounterTimerBoard::Map(1, 7).counter, 6);
    EXPECT_EQ(CounterTimerBoard::Map(2, 7).device, 2);
    // Map(2, 7) matches the two-device case below, where channel 7 is counter 1 of the second
    // device.
    EXPECT_EQ(CounterTimerBoard::Map(2, 7).counter, 1);
    EXPECT_EQ(CounterTimerBoard::Map(3, 15).device, 3);
    EXPECT_EQ(CounterTimerBoard::Map(3, 15).counter, 4);

    // One device for 12 channels is asked for three boards: channel 12 (the
    // 12th counter) exists.
    ASSERT_TRUE(board.Open(Names({"IOMapper0"}), 12));
    EXPECT_TRUE(board.Start(12, 1.0F, 100)) << OnlyBox().toStdString();
    ASSERT_TRUE(board.Close());

    // Two devices, one board each: channel 7 is counter 1 of the second;
    // channel 11 would be on a third device that is not there.
    CounterTimerBoard two{session.s};
    Watch(two.beforeFailure);
    ASSERT_TRUE(two.Open(Names({"A", "B"}), 10));
    EXPECT_TRUE(two.Start(7, 1.0F, 100)) << OnlyBox().toStdString();
    // Channel 11 would need a third device. The failure is reported with the board's title and a
    // handle message.
    EXPECT_FALSE(two.Start(11, 1.0F, 100));
    EXPECT_EQ(OnlyBox(), QStringLiteral("TCStartTimerCounter: Handle not initialized"));
    // Only the bits of style under 0xF0 are compared, where Critical's mark lies, so other flags
    // the board adds do not matter.
    EXPECT_EQ(session.op.boxes[0].style & 0xF0, Box::Critical & 0xF0);
    ASSERT_TRUE(two.Close());
}

TEST_F(CounterTimerTest, NamesMustComeWithoutGaps) {
    // The second name is empty, and the message reports that gap by its device number.
    EXPECT_FALSE(board.Open(Names({"A", "", "B"}), 4));
    EXPECT_EQ(board.DeviceCount(), 2);
    EXPECT_EQ(OnlyBox(), QStringLiteral("TCOpenTimerCounter: No device name was specified for "
                                        "device board number 2"));
}

TEST_F(CounterTimerTest, EveryFaultOfTheLibraryGivesItsMessageAfterTheCup) {
    enum class Step { Open, Start, Read, Close };
    const struct {
        const char* fault;
        Step step;
        const char* box;
    } cases[] = {
        {"open-zero", Step::Open, "TCOpenTimerCounter: Zero handle returned from DCC20AX_Open"},
        {"open-invalid", Step::Open,
         "TCOpenTimerCounter: Invalid handle returned from DCC20AX_Open"},
        {"open-error 7", Step::Open,
         "TCOpenTimerCounter: Error returned from DCC20AX_Open, (error number -7)."},
        {"reset-error 3", Step::Open,
         "TCOpenTimerCounter: Error returned from DCC20AX_MasterReset (error code = 3). "
         "Counter-timer hardware may be missing or not properly installed."},
        {"start-error 2", Step::Start,
         "TCStartTimerCounter: Error returned from DCC20AX_LoadStart"},
        {"negative-time", Step::Read,
         "TCReadTimerCounter: Negative elapsed time from DCC20AX_ReadElapsedTime"},
        {"close-error 2", Step::Close, "TCCloseTimerCounter: Error returned from DCC20AX_Close"},
    };
    // Each case resets the simulator, sets one fault and runs Open, Start, Read and Close on a
    // fresh board, stopping at the first failure. Exactly one box must appear, after a single hook
    // call, and ErrorFlag must be set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        session.op.boxes.clear();
        order.clear();
        // reset clears the previous case's fault, so only one fault is active at a time.
        ASSERT_TRUE(lib.Control("reset"));
        ASSERT_TRUE(lib.Control(QString::fromLatin1(c.fault)));
        CounterTimerBoard b{session.s};
        Watch(b.beforeFailure);
        bool ok = b.Open(Names({"IOMapper0"}), 4);
        if (ok) ok = b.Start(1, 1.0F, 1000);
        std::int32_t count = 0;
        float elapsed = 0;
        bool complete = false;
        if (ok) ok = b.Read(1, count, elapsed, complete);
        if (ok) ok = b.Close();
        EXPECT_FALSE(ok);
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        // "cup before box 0" shows the hook ran exactly once and before any box was shown.
        EXPECT_EQ(order, QStringList{QStringLiteral("cup before box 0")});
        EXPECT_TRUE(session.s.ErrorFlag);
    }
}

TEST_F(CounterTimerTest, ACountThatNeverFinishesStaysIncompleteWithoutFailing) {
    // The board's own word is the only end; the driver reading it sets the
    // deadline (see the motion-control driver's tests).
    ASSERT_TRUE(lib.Control("never-finishes"));
    ASSERT_TRUE(board.Open(Names({"IOMapper0"}), 4));
    ASSERT_TRUE(board.Start(1, 0.5F, 100000000));
    QThread::msleep(100);
    std::int32_t count = 0;
    float elapsed = 0;
    bool complete = true;
    // Read still succeeds and leaves complete false, and the elapsed time stays under the 0.5 s
    // asked for.
    ASSERT_TRUE(board.Read(1, count, elapsed, complete));
    EXPECT_FALSE(complete);
    EXPECT_LT(elapsed, 0.5F);
}

class PhaBoardsTest : public BoardTest {
  protected:
    void SetUp() override {
        Place(lib);
        Watch(pha.beforeFailure);
        // One board of five channels each for the PHA hardware and for the gain and bias.
        session.s.settings.PHAHardwareNumberofBoards = 1;
        session.s.settings.PHAHardwareNumberofChannels = 5;
        session.s.settings.PHAGainBiasNumberofBoards = 1;
        session.s.settings.PHAGainBiasNumberofChannels = 5;
    }
    test::SimLib lib{"libPHA_32.so", "PHASim_Control"};
    PhaBoards pha{session.s};
};

TEST_F(PhaBoardsTest, SetsBothBoardsAndClosesThem) {
    ASSERT_TRUE(pha.InitHardware(QStringLiteral("PHA0"))) << OnlyBox().toStdString();
    ASSERT_TRUE(pha.InitGainBias(QStringLiteral("GB0"))) << OnlyBox().toStdString();
    EXPECT_NE(pha.HardwareHandle(), 0);
    // The two boards are opened separately and get different handles.
    EXPECT_NE(pha.GainBiasHandle(), pha.HardwareHandle());
    EXPECT_TRUE(pha.SetHardware(2, 1.5F, 4.0F));
    EXPECT_TRUE(pha.SetGainBias(3, 32.0F, 1650.0F));
    EXPECT_TRUE(pha.CloseHardware());
    EXPECT_TRUE(pha.CloseGainBias());
    // Closing sets the handle back to 0, which marks the board as not open.
    EXPECT_EQ(pha.HardwareHandle(), 0);
    // Closing again (or a board never opened) does nothing.
    EXPECT_TRUE(pha.CloseHardware());
    EXPECT_TRUE(session.op.boxes.empty()) << session.op.Describe().toStdString();
}

TEST_F(PhaBoardsTest, RefusesBadScalersAndClosedBoardsWithoutCallingTheLibrary) {
    // Nothing is opened: the library is not even loaded, so a call would crash.
    EXPECT_FALSE(pha.SetHardware(10, 1, 1));
    // Scaler 1 is in range, but the gain-bias board was never opened, so the handle check refuses
    // it.
    EXPECT_FALSE(pha.SetGainBias(1, 1, 1));
    ASSERT_EQ(session.op.boxes.size(), 2U);
    EXPECT_EQ(session.op.boxes[0].text, QStringLiteral("Scaler number is out of range"));
    EXPECT_EQ(session.op.boxes[0].title, QStringLiteral("PHASetPHAHardware"));
    EXPECT_EQ(session.op.boxes[1].text, QStringLiteral("PHA handle is not initialized"));
    EXPECT_EQ(session.op.boxes[1].title, QStringLiteral("PHASetPHAGainBias"));
    // The boards' messages are not written to the error file.
    EXPECT_FALSE(QFile::exists(session.s.paths.ErrorLogFile) &&
                 QFile(session.s.paths.ErrorLogFile).size() > 0);
}

TEST_F(PhaBoardsTest, EveryFaultOfTheLibraryGivesItsMessageAfterTheCup) {
    const struct {
        const char* fault;
        const char* box;
    } cases[] = {
        {"open-invalid", "PHAInitHardware: Invalid handle returned from PHA device driver"},
        {"open-error 5",
         "PHAInitHardware: Error returned from PHA device driver, (error number -5)."},
        {"output-error 9", "PHASetPHAHardware: Error 9 returned from PHA device driver"},
        {"close-error 2", "PHACloseHardware: Error 2 trying to close PHA device driver"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        session.op.boxes.clear();
        order.clear();
        ASSERT_TRUE(lib.Control("reset"));
        ASSERT_TRUE(lib.Control(QString::fromLatin1(c.fault)));
        PhaBoards b{session.s};
        Watch(b.beforeFailure);
        // && stops at the first failing call, so each fault gives the box of the step it belongs
        // to.
        const bool ok =
            b.InitHardware(QStringLiteral("PHA0")) && b.SetHardware(1, 1, 2) && b.CloseHardware();
        EXPECT_FALSE(ok);
        EXPECT_EQ(OnlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(order, QStringList{QStringLiteral("cup before box 0")});
    }
}

// The JEOL, SESAME, TRACOR and SX100 drivers open the board at start-up when one
// is configured, before their own link, and close it at shut-down even when
// the link never came up.
TEST(CounterTimerOfTheOtherDrivers, IsOpenedAtStartUpAndClosedAtShutDown) {
    const struct {
        // type is the value written to Hardware.InterfaceType; make builds the matching driver on
        // the rig's session.
        int type;
        std::function<std::unique_ptr<Driver>(velcarn::Session&)> make;
    } cases[] = {
        {2, [](velcarn::Session& s) { return std::make_unique<JeolSocketDriver>(s, s); }},
        {3, [](velcarn::Session& s) { return std::make_unique<SesameDriver>(s, s); }},
        {4, [](velcarn::Session& s) { return std::make_unique<TracorDriver>(s, s); }},
        {7, [](velcarn::Session& s) { return std::make_unique<JeolRloginDriver>(s, s); }},
        {5, [](velcarn::Session& s) { return std::make_unique<SX100Driver>(s, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        test::Rig r;
        if (c.type == 7)
            test::SetUpForJeolHost(r.install, QStringLiteral("127.0.0.1:1"));
        else
            test::DropFixedSpectrometer(r.install);
        r.install.Set("Hardware.WDS_IPAddress", QStringLiteral("127.0.0.1"));
        r.install.Set("Hardware.WDS_ServicePort", QStringLiteral("1"));
        r.install.Set("Hardware.Rlogin_Password", QStringLiteral("unused"));
        r.install.Set("Serial.HandShaking", QStringLiteral("0"));
        r.install.Set("Hardware.InterfaceType", QString::number(c.type));
        r.install.Set("Hardware.CounterTimerType", QStringLiteral("0"));
        // Two device names, so the board opens two handles.
        r.install.Set("Hardware.CounterTimerDeviceName", QStringLiteral("IOMapper0,IOMapper1"));
        test::SimLib lib{"libDCC20Z32.so", "DCC20Sim_Control"};
        ASSERT_TRUE(lib.PlaceIn(r.install.dir));
        ASSERT_TRUE(r.Load()) << r.Describe().toStdString();
        QTemporaryDir dir;
        const QString dump = dir.filePath(QStringLiteral("dump"));
        // Asks the simulator to dump its state to a file and counts the "handle " entries, which
        // gives the number of handles now open.
        const auto handles = [&] {
            EXPECT_TRUE(lib.Control(QStringLiteral("dump ") + dump));
            QFile f(dump);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            return QString::fromLatin1(f.readAll()).count(QStringLiteral("handle "));
        };
        std::unique_ptr<Driver> driver = c.make(r.s);
        // No link is there to start: start-up stops after the board (the
        // SX100 needs none).
        EXPECT_EQ(driver->InitInterface(), c.type == 5);
        EXPECT_EQ(handles(), 2) << "one handle a device name";
        (void)driver->CloseInterface();
        // Shutting down closes both handles even though the link never came up.
        EXPECT_EQ(handles(), 0);

        // A board that cannot be opened ends start-up with its message.
        r.op.boxes.clear();
        // With open-zero set, a fresh driver's start-up fails, and the first box carries the open
        // message without its title.
        ASSERT_TRUE(lib.Control(QStringLiteral("open-zero")));
        driver = c.make(r.s);
        EXPECT_FALSE(driver->InitInterface());
        ASSERT_FALSE(r.op.boxes.empty());
        EXPECT_EQ(r.op.boxes[0].text, QStringLiteral("Zero handle returned from DCC20AX_Open"));
    }
}

}  // namespace
}  // namespace velcarn
