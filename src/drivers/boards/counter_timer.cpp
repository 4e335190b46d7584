/*
 * Drives the counter/timer board through seven functions resolved at run time from the board
 * library. Open loads the library, then opens and resets each named device. Map and Handle turn a
 * channel into a device handle and a counter index, and both Start and Read use them. Start
 * records a preset for each channel, and Read later compares the count with it. The handle array
 * is indexed from 1 by device, and a zero entry means that device is not open.
 */
#include "drivers/boards/counter_timer.h"

#include "output/log.h"
#include "util/format.h"

namespace velcarn {

namespace {

// These names serve as message-box titles, so each failure names the operation that raised it.
const QString kOpen = QStringLiteral("TCOpenTimerCounter");
const QString kClose = QStringLiteral("TCCloseTimerCounter");
const QString kStart = QStringLiteral("TCStartTimerCounter");
const QString kRead = QStringLiteral("TCReadTimerCounter");

}  // namespace

// A non-null close is the sign that the library is loaded; handles that Close has already zeroed
// are skipped.
CounterTimerBoard::~CounterTimerBoard() {
    // Boards left open (a start-up that failed half-way) are closed quietly.
    for (int i = 1; i <= deviceCount_; ++i)
        if (handle_[i] != 0 && api_.close != nullptr) api_.close(handle_[i]);
}

// With one device, counters are numbered straight on, so channel 7 gives device 1, counter 6. With
// several devices each holds five, so with two devices channel 7 gives device (6 / 5) + 1 = 2 and
// counter 6 % 5 = 1.
CounterTimerBoard::Counter CounterTimerBoard::Map(int deviceCount, int channel) {
    if (deviceCount <= 1) return {1, channel - 1};
    return {(channel - 1) / kCountersPerDevice + 1, (channel - 1) % kCountersPerDevice};
}

bool CounterTimerBoard::IsOpen() const {
    for (int i = 1; i <= deviceCount_; ++i)
        if (handle_[i] != 0) return true;
    return false;
}

// The message text is followed by whatever beforeFailure returns, and IOMsgBox's result is passed
// on by every caller as its own result.
bool CounterTimerBoard::Failure(const QString& title, const QString& text, int style) {
    const QString cup = beforeFailure ? beforeFailure() : QString();
    return IOMsgBox(s, text + cup, style, title);
}

bool CounterTimerBoard::LoadLibrary(const QString& title) {
    // api_ is assigned only after all seven names resolve, so a non-null close means the table is
    // complete and later calls do nothing.
    if (api_.close != nullptr) return true;
    QString error;
    Api api;
    // Resolving into a local table keeps api_ empty if any step fails; the message from the first
    // failing step is the one shown.
    if (!lib_.Load(s.paths.ProgramPath, QString::fromLatin1(kLibrary), error) ||
        !lib_.Resolve("DCC20AX_Open", api.open, error) ||
        !lib_.Resolve("DCC20AX_MasterReset", api.masterReset, error) ||
        !lib_.Resolve("DCC20AX_LoadStart", api.loadStart, error) ||
        !lib_.Resolve("DCC20AX_Status", api.status, error) ||
        !lib_.Resolve("DCC20AX_ReadElapsedTime", api.readElapsedTime, error) ||
        !lib_.Resolve("DCC20AX_ReadCount", api.readCount, error) ||
        !lib_.Resolve("DCC20AX_Close", api.close, error)) {
        lib_.Unload();
        return Failure(title, error, Box::Exclamation);
    }
    api_ = api;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Counter-timer library loaded from ") + lib_.FilePath());
    return true;
}

bool CounterTimerBoard::Open(const std::array<QString, 6>& names, int channels) {
    int count = 0;
    for (int i = 1; i <= 5; ++i)
        if (!names[i].trimmed().isEmpty()) ++count;
    // This is set before any check, so Close and the destructor cover every device this call might
    // open.
    deviceCount_ = count;
    // Names must fill slots 1 to count without a gap: names in slots 1 and 3 give a count of 2,
    // slot 2 is blank, and Open fails.
    for (int i = 1; i <= count; ++i)
        if (names[i].trimmed().isEmpty())
            return Failure(
                kOpen,
                QStringLiteral("No device name was specified for device board number") + NumText(i),
                Box::Exclamation);
    // With no names the count is 0, the library is still loaded, and Open returns true with no
    // device open.
    if (!LoadLibrary(kOpen)) return false;
    // A single device gets enough boards for all channels: 12 channels give (12 - 1) / 5 + 1 = 3
    // boards, and 0 or fewer channels count as 1. Several devices get one board each.
    const int boards = count == 1 ? (std::max(channels, 1) - 1) / kCountersPerDevice + 1 : 1;
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = EncodeCp1252(names[i].trimmed());
        const std::int32_t h = api_.open(name.constData(), static_cast<std::int16_t>(boards));
        if (h == 0)
            return Failure(kOpen, QStringLiteral("Zero handle returned from DCC20AX_Open"),
                           Box::Exclamation);
        if (h == -1)
            return Failure(kOpen, QStringLiteral("Invalid handle returned from DCC20AX_Open"),
                           Box::Exclamation);
        if (h < -1)
            return Failure(kOpen,
                           QStringLiteral("Error returned from DCC20AX_Open, (error number ") +
                               NumText(static_cast<int>(h)) + QStringLiteral(")."),
                           Box::Exclamation);
        // The handle is stored before the reset, so a device whose reset fails is still closed
        // later.
        handle_[i] = h;
        const std::int32_t result = api_.masterReset(h);
        if (result != 0)
            return Failure(
                kOpen,
                QStringLiteral("Error returned from DCC20AX_MasterReset (error code = ") +
                    QString::number(result) +
                    QStringLiteral("). Counter-timer hardware may be missing or not "
                                   "properly installed."),
                Box::Exclamation);
    }
    return true;
}

bool CounterTimerBoard::Close() {
    for (int i = 1; i <= deviceCount_; ++i) {
        if (handle_[i] == 0) continue;
        const std::int32_t result = api_.close(handle_[i]);
        // The handle is zeroed before the result is checked, so a failed close is not retried.
        // Devices after the first failure stay open until a later Close or the destructor.
        handle_[i] = 0;
        if (result != 1)
            return Failure(kClose, QStringLiteral("Error returned from DCC20AX_Close"),
                           Box::Exclamation);
    }
    return true;
}

bool CounterTimerBoard::Handle(const QString& title, int channel, Counter& c, std::int32_t& h) {
    c = Map(deviceCount_, channel);
    // A channel below 1, or one that maps past the opened devices, gets handle 0 and the same
    // failure as an unopened device.
    h = channel >= 1 && c.device >= 1 && c.device <= deviceCount_ ? handle_[c.device] : 0;
    if (h == 0) return Failure(title, QStringLiteral("Handle not initialized"), Box::Critical);
    return true;
}

bool CounterTimerBoard::Start(int channel, float countTime, std::int32_t preset) {
    Counter c;
    std::int32_t h = 0;
    if (!Handle(kStart, channel, c, h)) return false;
    // The preset is stored before starting, so it is replaced even when LoadStart fails.
    preset_[channel] = preset;
    if (api_.loadStart(h, static_cast<std::int16_t>(c.counter), countTime) != 0)
        return Failure(kStart, QStringLiteral("Error returned from DCC20AX_LoadStart"),
                       Box::Critical);
    return true;
}

bool CounterTimerBoard::Read(int channel, std::int32_t& count, float& elapsed, bool& complete) {
    Counter c;
    std::int32_t h = 0;
    if (!Handle(kRead, channel, c, h)) return false;
    const auto counter = static_cast<std::int16_t>(c.counter);
    complete = api_.status(h, counter) != 0;
    const double seconds = api_.readElapsedTime(h, counter);
    // The negated comparison rejects a NaN result as well.
    if (!(seconds >= 0))
        return Failure(kRead, QStringLiteral("Negative elapsed time from DCC20AX_ReadElapsedTime"),
                       Box::Critical);
    elapsed = static_cast<float>(seconds);
    count = api_.readCount(h, counter);
    // A channel never started has no preset, so only the board status completes it. With preset
    // 1000 and count 1003 the channel is complete even while the status is 0.
    const auto preset = preset_.constFind(channel);
    if (preset != preset_.constEnd() && count >= *preset) complete = true;
    return true;
}

}  // namespace velcarn
