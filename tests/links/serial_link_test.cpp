// The serial line against real pseudo-terminal pairs: socat joins two ptys,
// the link opens one end and the test plays the instrument on the other with
// plain reads and writes. Every byte value, a burst larger than the buffer,
// silence, a cancel, the other end going away, a device that is not there,
// settings a pty cannot take, clearing, and the line events and their box.
// Waits run on the real clock through the program's Qt loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "config/settings.h"
#include "links/serial_line.h"
#include "output/log_view.h"
#include "support/pty_pair.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

// The instrument's end: plain non-blocking reads and writes on the pty,
// writing what the pty will not take yet when it can.
class PtyPeer {
  public:
    // Opens the pty non-blocking, so no read or write can stall the test's single thread, and with
    // O_NOCTTY, so the pty never becomes the process's controlling terminal. If the open fails,
    // fd_ stays negative, no notifier is made, and IsOpen reports false.
    explicit PtyPeer(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_ < 0) return;
        // The write notifier starts disabled. Pump enables it only while bytes are left unsent, so
        // a writable pty with nothing to write never wakes the loop.
        writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { Pump(); });
    }
    ~PtyPeer() {
        // The notifier goes before the descriptor is closed, so it never watches a closed fd.
        writable_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    // Whatever the pty will not take now stays in out_ and goes out later, when the notifier fires
    // and calls Pump.
    void Send(QByteArrayView bytes) {
        out_.append(bytes);
        Pump();
    }
    // out_ keeps every byte ever queued and is never trimmed, so this compares the running total
    // with what has been written.
    bool AllSent() const { return sent_ == out_.size(); }
    QByteArray Received() {
        char chunk[4096];
        // This drains everything readable: read returns -1 once the non-blocking pty is empty,
        // which ends the loop. The result is every byte received so far, not just the new ones.
        for (ssize_t n; (n = ::read(fd_, chunk, sizeof chunk)) > 0;) in_.append(chunk, n);
        return in_;
    }

  private:
    // A short or refused write (n <= 0, such as EAGAIN on a full pty) stops the loop. The notifier
    // is then left enabled just while something remains unsent.
    void Pump() {
        while (sent_ < out_.size()) {
            const ssize_t n = ::write(fd_, out_.constData() + sent_, out_.size() - sent_);
            if (n <= 0) break;
            sent_ += n;
        }
        writable_->setEnabled(!AllSent());
    }
    int fd_;
    std::unique_ptr<QSocketNotifier> writable_;
    QByteArray out_, in_;
    qsizetype sent_ = 0;
};

// Bytes 0 to 255 in order. Each one is cast through char, so values above 127 keep their bit
// pattern.
QByteArray EveryByteValue() {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    return all;
}

// Sets 9600,N,8,1 with no handshaking on the given device. Port 1 is set as well, but a non-blank
// Device decides the path, as TheDeviceKeyNamesTheDeviceElsePortDoes shows.
void SetLine(Settings& settings, const QString& device) {
    settings.Port = 1;
    settings.Device = device;
    settings.Baud = 9600;
    settings.Parity = QStringLiteral("N");
    settings.DataBits = 8;
    settings.StopBits = 1;
    settings.HandShaking = 0;
}

class SerialPty : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::PtyPair::SocatInstalled())
            GTEST_SKIP() << "socat is not installed: the serial-line tests need it to make "
                            "pseudo-terminal pairs (scripts/install-deps.sh installs it)";
        // The link is configured for `ours`, and the peer opens `theirs`, the other end of the
        // pair. ConnectCommSerialPort runs here, before any test calls Open.
        pty = std::make_unique<test::PtyPair>();
        ASSERT_TRUE(pty->Ready()) << "socat made no pseudo-terminal pair";
        peer = std::make_unique<PtyPeer>(pty->theirs);
        ASSERT_TRUE(peer->IsOpen());
        SetLine(s.settings, pty->ours);
        ConnectCommSerialPort(s, link);
    }
    // Opens the link as the drivers do; nothing may be reported.
    void Open() {
        ASSERT_TRUE(SerialOpenPort(s, link)) << op.Describe().toStdString();
        ASSERT_EQ(link.State(), LinkState::Open);
    }
    // Lets events run until `done`, for at most five seconds.
    bool Until(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) loop.Pause(0.005);
        return done();
    }
    // Reads `count` characters one at a time, each awaited up to five seconds.
    QByteArray ReadChars(qsizetype count) {
        QByteArray got;
        char c = 0;
        while (got.size() < count && SerialReadChar(s, link, 5, c) == WaitEnd::Got) got.append(c);
        return got;
    }

    // op, loop and view are declared before s because s is built from them, and members are
    // initialized in declaration order. peer is destroyed before pty, so its end is closed before
    // the pair goes away.
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    SerialLink link;
    std::unique_ptr<test::PtyPair> pty;
    std::unique_ptr<PtyPeer> peer;
};

TEST_F(SerialPty, EveryByteValueCrossesInOrderBothWays) {
    Open();
    const QByteArray all = EveryByteValue();
    peer->Send(all + all);
    // 512 bytes, two full runs of 0..255, must come back identical and in order.
    EXPECT_EQ(ReadChars(512), all + all);
    ASSERT_TRUE(SerialWrite(s, link, all));
    QByteArray got;
    // got is reassigned on each poll from the peer's cumulative buffer, so it ends up holding
    // everything the peer read.
    EXPECT_TRUE(Until([&] { return (got = peer->Received()).size() >= all.size(); }));
    EXPECT_EQ(got, all);
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

TEST_F(SerialPty, ABurstLargerThanTheBufferArrivesWholeAndInOrder) {
    Open();
    QByteArray burst;
    // Adding i / 256 shifts each 256-byte block, so the pattern does not repeat every 256 bytes.
    // For example, i = 0 gives 0 but i = 256 gives (1792 + 1) & 0xff = 1, so swapped blocks would
    // show.
    for (int i = 0; i < 10000; ++i) burst.append(static_cast<char>((i * 7 + i / 256) & 0xff));
    peer->Send(burst);
    // The input buffer holds 2048 bytes; the rest waits in the system.
    ASSERT_TRUE(Until([&] { return link.BytesWaiting() == SerialLink::kBufferSize; }));
    // A 50 ms pause after the buffer fills checks that it stays at kBufferSize and is not
    // overfilled.
    loop.Pause(0.05);
    EXPECT_EQ(link.BytesWaiting(), SerialLink::kBufferSize);
    QByteArray got;
    qint64 mostWaiting = 0;
    char c = 0;
    while (got.size() < burst.size() && SerialReadChar(s, link, 5, c) == WaitEnd::Got) {
        got.append(c);
        // The peak is taken after each read, while the system refills the buffer. It must never
        // exceed kBufferSize.
        mostWaiting = std::max(mostWaiting, link.BytesWaiting());
    }
    EXPECT_EQ(got.size(), burst.size());
    EXPECT_TRUE(got == burst) << "the bytes came out of order";
    EXPECT_LE(mostWaiting, SerialLink::kBufferSize);
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

// How a wait for a character ends when none comes, on the real clock.
struct WaitCase {
    // PrintTo and the instantiation's name generator both use this, so each case is named in the
    // output.
    const char* name;
    QByteArray before;      // sent by the peer before it does what the case says
    int cancelAfterMs;      // < 0: no cancel
    int killAfterMs;        // < 0: socat lives on
    double seconds;         // the wait's deadline
    WaitEnd end;            // of the wait after `before` is read
    double atLeast, below;  // seconds the wait took
};
// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

// For example, SilentPeerTimesOut waits with a 0.3 s deadline and must take at least 0.3 s but
// under 2 s. The cancel cases fire at 150 ms and need at least 0.1 s.
const WaitCase kWaits[] = {
    {"SilentPeerTimesOut", "", -1, -1, 0.3, WaitEnd::TimedOut, 0.3, 2.0},
    {"OperatorCancels", "", 150, -1, 5, WaitEnd::Cancelled, 0.1, 2.0},
    {"CancelEndsAWaitWithoutDeadline", "", 150, -1, kNoDeadline, WaitEnd::Cancelled, 0.1, 2.0},
    {"PeerGoesAway", "", -1, 150, 5, WaitEnd::Dropped, 0.1, 2.0},
    {"BytesBeforeThePeerWentStillCount", "ok\r", -1, 150, 5, WaitEnd::Dropped, 0.1, 2.0},
};

class SerialWaitTest : public SerialPty, public testing::WithParamInterface<WaitCase> {};

TEST_P(SerialWaitTest, EndsTheWayItHappened) {
    const WaitCase& c = GetParam();
    Open();
    if (!c.before.isEmpty()) {
        peer->Send(c.before);
        // The bytes must reach the link's buffer before the cancel or kill timers are set.
        ASSERT_TRUE(Until([&] { return link.BytesWaiting() == c.before.size(); }));
    }
    std::vector<LinkFault> faults;
    QObject::connect(&link, &Link::Failed,
                     [&](LinkFault f, int, const QString&) { faults.push_back(f); });
    if (c.cancelAfterMs >= 0)
        QTimer::singleShot(c.cancelAfterMs, [this] { s.CancelRequested = true; });
    if (c.killAfterMs >= 0) QTimer::singleShot(c.killAfterMs, [this] { pty->Kill(); });
    // Waiting for the drop first means the bytes are read from a link that is already down.
    if (c.killAfterMs >= 0 && !c.before.isEmpty()) {
        // The link goes down with the bytes still unread: they are kept.
        ASSERT_TRUE(Until([&] { return link.Dropped(); }));
        EXPECT_EQ(ReadChars(c.before.size()), c.before);
    }
    QElapsedTimer t;
    t.start();
    char ch = 0;
    EXPECT_EQ(SerialReadChar(s, link, c.seconds, ch), c.end) << WaitEndName(c.end);
    // nsecsElapsed gives integer nanoseconds. Dividing by 1e9 gives seconds as a double.
    const double took = t.nsecsElapsed() / 1e9;
    // Once the link is already down, the wait returns at once, so only an upper bound applies.
    if (!c.before.isEmpty() && c.killAfterMs >= 0) {
        EXPECT_LT(took, c.below);  // already down: ends at once
    } else {
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
    // A drop gives exactly one Dropped fault and a closed link. The only box is the one from the
    // refused SerialWrite, so the drop itself shows no box.
    if (c.end == WaitEnd::Dropped) {
        EXPECT_EQ(faults, std::vector<LinkFault>{LinkFault::Dropped});
        EXPECT_EQ(link.State(), LinkState::Closed);
        EXPECT_FALSE(SerialWrite(s, link, "ACCS\r"));
        EXPECT_EQ(op.Titles(), QStringList{QStringLiteral("SerialWrite")});
    } else {
        EXPECT_TRUE(faults.empty());
        EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pty, SerialWaitTest, testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven data bits and even parity are settings the pty refuses, so each is logged with the value
// used instead. The line still carries bytes unchanged afterwards.
TEST_F(SerialPty, SevenDataBitsAndParityAreLoggedAndTheLineGoesOn) {
    s.settings.DataBits = 7;
    s.settings.Parity = QStringLiteral("E");
    s.settings.StopBits = 2;
    Open();
    const QString path = pty->ours;
    EXPECT_TRUE(s.LogBuffer.contains(QStringLiteral("The serial port ") + path +
                                     QStringLiteral(" does not take 7 data bits; it goes on "
                                                    "with 8 data bits\r\n")))
        << s.LogBuffer.toStdString();
    EXPECT_TRUE(
        s.LogBuffer.contains(QStringLiteral(" does not take parity E; it goes on with "
                                            "parity N\r\n")))
        << s.LogBuffer.toStdString();
    // What the pty does take is not named.
    EXPECT_FALSE(s.LogBuffer.contains(QStringLiteral("stop bits"))) << s.LogBuffer.toStdString();
    // One note for each setting the pty did not take: here two.
    EXPECT_EQ(link.Notes().size(), 2);
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    peer->Send(QByteArray("\xc1\x00z", 3));
    EXPECT_EQ(ReadChars(3), QByteArray("\xc1\x00z", 3));
}

TEST_F(SerialPty, SettingsTheDeviceTakesAreNotLoggedForEveryHandshaking) {
    s.settings.Baud = 19200;
    s.settings.StopBits = 2;
    // Each handshaking value gets a fresh Open, and the port is closed at the end of each pass, so
    // every pass starts from a closed link.
    for (const int handShaking : {0, 1, 2, 3}) {
        SCOPED_TRACE(handShaking);
        s.settings.HandShaking = static_cast<Whole>(handShaking);
        Open();
        EXPECT_TRUE(link.Notes().isEmpty()) << link.Notes().join(u'\n').toStdString();
        // Reopening starts clean: nothing of the last open is left.
        peer->Send("A");
        EXPECT_EQ(ReadChars(1), "A");
        ASSERT_TRUE(SerialClosePort(s, link));
    }
    // None of the four opens wrote anything to the log.
    EXPECT_TRUE(s.LogBuffer.isEmpty()) << s.LogBuffer.toStdString();
}

TEST_F(SerialPty, ClearDropsEverythingWaitingAndOnlyThat) {
    Open();
    // More than the buffer holds, so some of it still waits in the system.
    peer->Send(QByteArray(4000, 's'));
    ASSERT_TRUE(Until([&] { return peer->AllSent(); }));
    ASSERT_TRUE(Until([&] { return link.BytesWaiting() == SerialLink::kBufferSize; }));
    // The pause lets bytes still in transit settle before the clear.
    loop.Pause(0.1);
    ASSERT_TRUE(SerialClear(s, link));
    EXPECT_EQ(link.BytesWaiting(), 0);
    peer->Send("fresh");
    EXPECT_EQ(ReadChars(5), QByteArray("fresh"));
    char c = 0;
    // A 0.2 s timeout after reading "fresh" shows nothing from the 4000 bytes was left anywhere.
    EXPECT_EQ(SerialReadChar(s, link, 0.2, c), WaitEnd::TimedOut) << "left over: " << c;
}

TEST_F(SerialPty, OutputThePeerDoesNotTakeFillsTheBufferAndIsRefused) {
    Open();
    // The peer reads nothing: once the ptys and socat hold all they can,
    // writes stay in our buffer until it would overflow.
    const QByteArray chunk(1000, 'w');
    int written = 0;
    // The 2000-chunk cap ends the loop if no write is ever refused. ProcessEvents between writes
    // lets output drain as far as it can.
    while (written < 2000 && SerialWrite(s, link, chunk)) {
        ++written;
        loop.ProcessEvents();
    }
    ASSERT_LT(written, 2000) << "no write was ever refused";
    EXPECT_TRUE(s.ErrorFlag);
    EXPECT_LE(link.OutputWaiting(), SerialLink::kBufferSize);
    // The refused chunk would have overflowed the buffer. For example, with 1500 bytes waiting,
    // 1500 + 1000 = 2500 > 2048.
    EXPECT_GT(link.OutputWaiting() + chunk.size(), SerialLink::kBufferSize);
    // Reported once, as the line event, and the line stays open.
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, "CommSerialPort");
    EXPECT_EQ(op.boxes[0].text, "Transmit Buffer Full");
    EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
    EXPECT_EQ(link.State(), LinkState::Open);
    // Once the peer reads, the output drains and writing works again.
    QByteArray got;
    // Each peer read frees room in the pty, which lets the link's waiting output drain to zero.
    EXPECT_TRUE(Until([&] {
        got = peer->Received();
        return link.OutputWaiting() == 0;
    }));
    EXPECT_TRUE(SerialWrite(s, link, "x"));
}

TEST_F(SerialPty, OpenAndCloseAreTraced) {
    QTemporaryDir dir;
    LinkTrace trace;
    QString why;
    ASSERT_TRUE(trace.Open(dir.filePath(QStringLiteral("t")), why)) << why.toStdString();
    // Trace lines are prefixed with the name given here.
    link.SetTrace(&trace, QStringLiteral("CommSerialPort"));
    Open();
    peer->Send(QByteArray("\x02\x00", 2));
    EXPECT_EQ(ReadChars(2), QByteArray("\x02\x00", 2));
    ASSERT_TRUE(SerialClosePort(s, link));
    // Detached so the fixture's link, which outlives this local trace, holds no pointer to it.
    link.SetTrace(nullptr, {});
    QFile f(dir.filePath(QStringLiteral("t")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The opened line repeats the settings from SetLine: the device path, 9600,N,8,1 and
    // handshaking 0.
    EXPECT_TRUE(text.contains(QStringLiteral("CommSerialPort ! opened ") + pty->ours +
                              QStringLiteral(" at 9600,N,8,1, handshaking 0")))
        << text.toStdString();
    // Received bytes are traced after "<", with non-printing bytes escaped.
    EXPECT_TRUE(text.contains(QStringLiteral("CommSerialPort < \\x02"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CommSerialPort ! closed"))) << text.toStdString();
    EXPECT_EQ(link.State(), LinkState::Closed);
}

// Needs no pty, so it uses no fixture and runs without socat.
TEST(SerialLine, ADeviceThatIsNotThereFailsWithItsName) {
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    SetLine(s.settings, QStringLiteral("/nonexistent/ttyUSB9"));
    SerialLink link;
    EXPECT_FALSE(SerialOpenPort(s, link));
    EXPECT_TRUE(s.ErrorFlag);
    ASSERT_EQ(op.boxes.size(), 1u) << op.Describe().toStdString();
    EXPECT_EQ(op.boxes[0].title, "SerialOpenPort");
    EXPECT_EQ(op.boxes[0].style, Box::Critical);
    EXPECT_TRUE(op.boxes[0].text.startsWith(
        QStringLiteral("The serial port /nonexistent/ttyUSB9 could not be opened: ")))
        << op.Describe().toStdString();
    EXPECT_TRUE(link.Refused());
    EXPECT_EQ(link.State(), LinkState::Closed);
    EXPECT_EQ(link.BytesWaiting(), 0);
    char c = 0;
    // After a refused open, a wait ends at once as Dropped, not after its five seconds.
    EXPECT_EQ(SerialReadChar(s, link, 5, c), WaitEnd::Dropped);
    EXPECT_FALSE(link.Write("x"));
}

// Port n maps to /dev/ttyS(n-1); for example, 4 gives /dev/ttyS3. Device is trimmed and wins when
// it is not blank. Port 0 with no device gives an empty path.
TEST(SerialLine, TheDeviceKeyNamesTheDeviceElsePortDoes) {
    struct Case {
        int port;
        QString device;
        QString path;
    } cases[] = {
        {1, {}, QStringLiteral("/dev/ttyS0")},
        {4, {}, QStringLiteral("/dev/ttyS3")},
        {2, QStringLiteral(" /dev/ttyUSB0 "), QStringLiteral("/dev/ttyUSB0")},
        {2, QStringLiteral("   "), QStringLiteral("/dev/ttyS1")},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        Settings settings;
        SetLine(settings, c.device);
        settings.Port = static_cast<Whole>(c.port);
        EXPECT_EQ(SerialDevicePath(SerialSettingsOf(settings)), c.path)
            << c.port << " '" << c.device.toStdString() << "'";
    }
}

// The values are joined with commas and only the parity is trimmed. Values a port would refuse,
// such as 4 data bits or parity S, are still written out.
TEST(SerialLine, TheSettingsTextJoinsTheLineSettings) {
    struct Case {
        int baud;
        QString parity;
        int dataBits, stopBits;
        QString text;
    } cases[] = {
        {9600, QStringLiteral("N"), 8, 1, QStringLiteral("9600,N,8,1")},
        {110, QStringLiteral(" E "), 7, 2, QStringLiteral("110,E,7,2")},
        {19200, QStringLiteral("S"), 4, 1, QStringLiteral("19200,S,4,1")},
    };
    for (const Case& c : cases) {
        Settings settings;
        SetLine(settings, {});
        settings.Baud = static_cast<Whole>(c.baud);
        settings.Parity = c.parity;
        settings.DataBits = static_cast<Whole>(c.dataBits);
        settings.StopBits = static_cast<Whole>(c.stopBits);
        EXPECT_EQ(SerialSettingsText(SerialSettingsOf(settings)), c.text);
    }
}

TEST(SerialLine, EachLineEventHasItsTextAndItsWarning) {
    const std::pair<int, const char*> table[] = {
        {1001, "Break signal detected"},
        {1002, "Clear To Send Timeout"},
        {1003, "Data Set Ready Timeout"},
        {1004, "Framing Error"},
        {1006, "Port Overrun"},
        {1007, "Carrier Detect Timeout"},
        {1008, "Receive Buffer Overflow"},
        {1009, "Parity Error"},
        {1010, "Transmit Buffer Full"},
    };
    // Each listed code maps to an event with its text. CommSerialPortEvent returns false, sets
    // ErrorFlag and shows a single Exclamation box. A fake event loop is enough because nothing
    // waits.
    for (const auto& [code, text] : table) {
        SCOPED_TRACE(code);
        const std::optional<SerialEvent> event = SerialEventOf(code);
        ASSERT_TRUE(event);
        EXPECT_EQ(SerialEventText(*event), text);
        test::ScriptedOperator op;
        test::FakeEventLoop loop;
        MemoryLogView view;
        OutputSession s{op, loop, view};
        EXPECT_FALSE(CommSerialPortEvent(s, code));
        EXPECT_TRUE(s.ErrorFlag);
        ASSERT_EQ(op.boxes.size(), 1u);
        EXPECT_EQ(op.boxes[0].title, "CommSerialPort");
        EXPECT_EQ(op.boxes[0].text, text);
        EXPECT_EQ(op.boxes[0].style, Box::Exclamation);
    }
    // Other events of the port (data received, a ring, 1005) are not reported.
    for (const int code : {0, 2, 1005, 1011}) {
        test::ScriptedOperator op;
        test::FakeEventLoop loop;
        MemoryLogView view;
        OutputSession s{op, loop, view};
        EXPECT_FALSE(SerialEventOf(code)) << code;
        EXPECT_TRUE(CommSerialPortEvent(s, code)) << code;
        EXPECT_FALSE(s.ErrorFlag);
        EXPECT_TRUE(op.boxes.empty()) << code;
    }
}

// Each counter maps to its own event, and a rise from one count to another gives one event. For
// example, parity going from 1 to 9 yields a single Parity event. Events come in code order, and a
// counter that went down counts as no change.
TEST(SerialLine, CountersThatWentUpAreLineEventsOnceEach) {
    struct Case {
        const char* name;
        LineCounts before, after;
        std::vector<SerialEvent> events;
    } cases[] = {
        {"NothingNew", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {}},
        {"OneFramingError", {}, {1, 0, 0, 0, 0}, {SerialEvent::Framing}},
        {"ManyParityErrorsAreOneEvent", {0, 0, 1, 0, 0}, {0, 0, 9, 0, 0}, {SerialEvent::Parity}},
        {"HardwareAndBufferOverrunsAreApart",
         {},
         {0, 1, 0, 0, 1},
         {SerialEvent::Overrun, SerialEvent::ReceiveOverflow}},
        {"AllAtOnceInCodeOrder",
         {},
         {1, 1, 1, 1, 1},
         {SerialEvent::Break, SerialEvent::Framing, SerialEvent::Overrun,
          SerialEvent::ReceiveOverflow, SerialEvent::Parity}},
        {"ACounterThatWentBackIsNoEvent", {5, 5, 5, 5, 5}, {0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(LineEventsBetween(c.before, c.after), c.events) << c.name;
}

}  // namespace
}  // namespace velcarn
