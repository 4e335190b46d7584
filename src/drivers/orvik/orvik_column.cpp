/*
 * Drives the column controller over the host's serial line. StringOutput frames and writes each
 * command, and with mode 1 String reads the reply through ReadLine and OrvikParseReply. Replies
 * are awaited with no deadline and the operator may cancel, so the first word of each given-up
 * command is kept in late_. Before the next read-back, KeepStep sends a marker read and drops
 * replies until the marker's answer, so later replies match their commands again. The setters
 * remember in set1_ and set2_ what they sent, and skip resending while value, settings and column
 * method are unchanged.
 */
#include "drivers/orvik/orvik_column.h"

#include <optional>

#include "drivers/orvik/orvik_column_protocol.h"
#include "links/link_step.h"
#include "links/serial_line.h"
#include "output/log.h"
#include "util/compare.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

// Box titles for failures on the reply side (input) and the command side (output).
const QString kInputTitle = QStringLiteral("OrvikJEOLStringInput");
const QString kOutputTitle = QStringLiteral("OrvikJEOLStringOutput");

// Text up to the first space, e.g. "ACC 20" gives "ACC"; text with no space comes back whole.
QString FirstWord(const QString& text) {
    return text.section(u' ', 0, 0);
}

// A reply is waited for without a time limit, so the status window, with its
// Cancel, is up while it lasts: put up here where the caller has not.
class CancelAtHand {
  public:
    // shown_ is set only when no status window was up, so the destructor hides only a window this
    // object put up and leaves a caller's window alone.
    explicit CancelAtHand(OutputSession& s) : s_(s), shown_(!s.op.StatusVisible()) {
        if (shown_)
            s_.op.StatusShow(QStringLiteral("Automation Status"),
                             QStringLiteral("Waiting for the column controller..."));
    }
    ~CancelAtHand() {
        if (shown_) s_.op.StatusHide();
    }
    CancelAtHand(const CancelAtHand&) = delete;
    CancelAtHand& operator=(const CancelAtHand&) = delete;

  private:
    OutputSession& s_;
    bool shown_;
};

}  // namespace

OrvikColumn::OrvikColumn(OutputSession& session, DriverHost& host,
                         std::function<QString()> insertCup)
    : s(session), host(host), insertCup_(std::move(insertCup)) {}

// True when at least one of voltage, current or size has both its Present key and a Type above 0;
// Open and Close do nothing otherwise.
bool OrvikColumn::On() const {
    const Settings& v = s.settings;
    return (v.OperatingVoltageType > 0 && v.OperatingVoltagePresent) ||
           (v.BeamCurrentType > 0 && v.BeamCurrentPresent) ||
           (v.BeamSizeType > 0 && v.BeamSizePresent);
}

// Null when the host has no links; callers check for it, and ReadLine is reached only after a
// caller has found the line.
SerialLink* OrvikColumn::Line() {
    Links* links = host.CommLinks();
    return links == nullptr ? nullptr : &links->CommSerialPort;
}

// The cup goes in before the box is shown, and whatever insertCup returns is appended to the
// message; the result is the box's.
bool OrvikColumn::CupSafe(const QString& title, const QString& text) {
    const QString cup = insertCup_ ? insertCup_() : QString();
    return IOMsgBox(s, text + cup, Box::Exclamation, title);
}

// With set 1 voltage present, the ACCS status is read once and logged; a failed read fails Open
// even though the port is already open.
bool OrvikColumn::Open() {
    if (!On()) return true;
    SerialLink* line = Line();
    if (line == nullptr)
        return s.Warn(QStringLiteral("OrvikJEOLOpen"),
                      QStringLiteral("There is no serial line for the column control"));
    IOWriteLog(s, QStringLiteral("Initializing Serial Port for Orvik JEOL Column Control..."));
    if (!SerialOpenPort(s, *line)) return false;
    IOWriteLog(s, QStringLiteral("Orvik JEOL column control Serial Interface Initialized"));
    const Settings& v = s.settings;
    if (v.OperatingVoltageType == 1 && v.OperatingVoltagePresent) {
        QString status;
        if (!Ask(QStringLiteral("ACCS"), status)) return false;
        IOWriteLog(s, QStringLiteral("JEOL Accelerating Voltage Status: ") + status);
    }
    return true;
}

bool OrvikColumn::Close() {
    if (!On()) return true;
    SerialLink* line = Line();
    if (line == nullptr) return true;
    IOWriteLog(s, QStringLiteral("Closing Serial Port for Orvik JEOL Column Control..."));
    return SerialClosePort(s, *line);
}

// A write fault that maps to a serial event has already been shown as that event, so that branch
// only puts the cup in and fails quietly without a second box.
bool OrvikColumn::StringOutput(const QString& text) {
    SerialLink* line = Line();
    if (line == nullptr)
        return CupSafe(kOutputTitle, QStringLiteral("There is no serial line to the column "
                                                    "controller"));
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Orvik (JEOL column control) string output: ") + text);
    if (line->Write(OrvikFrame(text))) return true;
    if (SerialEventOf(line->LastFaultCode())) {
        // Shown already, as the line's event.
        if (insertCup_) (void)insertCup_();
        return s.QuietFail();
    }
    return CupSafe(kOutputTitle,
                   QStringLiteral("The command could not be sent to the column controller (") +
                       line->ErrorText() + u')');
}

// Each character waits only for what is left of the deadline, clamped at zero once it has passed;
// any end other than Got is returned as it is, with raw untouched. The reader decides when a line
// is complete or overlong.
WaitEnd OrvikColumn::ReadLine(double seconds, QString& raw, bool& tooLong) {
    SerialLink& line = *Line();
    OrvikReplyReader reader;
    tooLong = false;
    const double deadline = s.loop.Now() + seconds;
    for (;;) {
        char c = 0;
        const WaitEnd end = SerialReadChar(s, line, std::max(0.0, deadline - s.loop.Now()), c);
        if (end != WaitEnd::Got) return end;
        const OrvikReplyReader::State state = reader.Take(c);
        if (state == OrvikReplyReader::State::More) continue;
        raw = reader.Text();
        tooLong = state == OrvikReplyReader::State::TooLong;
        if (!tooLong && s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("Orvik (JEOL column control) string input: ") + raw);
        return WaitEnd::Got;
    }
}

// text is cleared first, so it stays empty on every failure path.
bool OrvikColumn::StringInput(QString& text) {
    text.clear();
    SerialLink* line = Line();
    if (line == nullptr)
        return CupSafe(kInputTitle, QStringLiteral("There is no serial line to the column "
                                                   "controller"));
    QString raw;
    bool tooLong = false;
    const WaitEnd end = ReadLine(kNoDeadline, raw, tooLong);
    // A cancelled read leaves its reply owed, so LoseStep records it in late_ for the next
    // KeepStep to drop.
    if (end == WaitEnd::Cancelled) {
        LoseStep();
        s.op.StatusHide();
        return s.QuietFail();
    }
    // Every end other than Got or Cancelled is reported with the dropped-line wording.
    if (end != WaitEnd::Got) {
        LoseStep();
        const QString why =
            SerialNoReplyText(WaitEnd::Dropped, QStringLiteral("column controller"), 0, *line);
        (void)StringClear();
        return CupSafe(kInputTitle, why);
    }
    if (tooLong) {
        // What has come of it goes at once (the cup's command, written next,
        // must not be thrown away with it); the rest, still on its way, is
        // dropped before the next command.
        LoseStep();
        (void)StringClear();
        return CupSafe(kInputTitle, QStringLiteral("Input string is too long"));
    }
    // A garbled reply (empty or without the leading bang) always carries an error as well, so
    // after the line is cleared the box below follows.
    const OrvikReply reply = OrvikParseReply(raw);
    if (reply.garbled) {
        LoseStep();
        (void)StringClear();
    }
    if (!reply.error.isEmpty()) return CupSafe(kInputTitle, reply.error);
    text = reply.text;
    return true;
}

bool OrvikColumn::StringClear() {
    SerialLink* line = Line();
    return line == nullptr || SerialClear(s, *line);
}

// Runs before every command. A lost line gives one box and sends nothing. After a comeback the cup
// must go in before anything else, and until insertCup returns empty text knownStateOwed_ stays
// set, so the next command tries again.
bool OrvikColumn::LineUsable() {
    SerialLink* line = Line();
    if (line == nullptr) return true;  // said by the command itself
    if (line->Lost()) {
        const QString why = line->LostWhy();
        return CupSafe(
            kOutputTitle,
            QStringLiteral("The connection to the column controller was lost") +
                (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')') +
                (line->TryingAgain() ? QStringLiteral(" and is being made again") : QString()) +
                QStringLiteral(": nothing was sent"));
    }
    if (line->TakeComeBack()) knownStateOwed_ = true;
    if (!knownStateOwed_) return true;
    knownStateOwed_ = false;
    // A new connection: no reply from before the loss can come on it.
    late_.clear();
    awaited_.clear();
    const QString notIn = insertCup_ ? insertCup_() : QString();
    if (notIn.isEmpty()) {
        IOWriteLog(s, QStringLiteral("The connection to the column controller is back: the cup "
                                     "was put in before anything else"));
        s.ErrorFlag = false;
        return true;
    }
    knownStateOwed_ = true;
    return IOMsgBox(s,
                    QStringLiteral("The connection to the column controller is back, but nothing "
                                   "else is sent before the cup is in") +
                        notIn,
                    Box::Exclamation, kOutputTitle);
}

// With mode 1, the cancel window covers both the resync and the exchange, and the optional hides
// it on every return. awaited_ is the first word of the trimmed command, e.g. " ACC 20" gives
// "ACC". Any other mode only writes.
bool OrvikColumn::String(int mode, QString& text) {
    if (!LineUsable()) return false;
    std::optional<CancelAtHand> cancel;
    if (mode == 1) cancel.emplace(s);
    if (mode == 1 && !KeepStep()) return false;
    if (!StringOutput(text)) return false;
    if (mode != 1) return true;
    awaited_ = FirstWord(text.trimmed());
    return StringInput(text);
}

// Moves the awaited command word into late_ and tells the line it is out of step; KeepStep acts
// only when the line does not report InStep.
void OrvikColumn::LoseStep() {
    late_.append(awaited_);
    if (SerialLink* line = Line()) line->LoseStep();
}

// ErrorFlag is cleared before the resync, so a flag set afterwards means the marker's own write
// failed and was already reported.
bool OrvikColumn::KeepStep() {
    SerialLink* line = Line();
    if (line == nullptr || line->InStep()) return true;
    StepKeeping how;
    // Only what has come in goes: a command written just before may still
    // wait to go out.
    how.forget = [line] { line->Clear(); };
    how.marker = [this] { return Marker(); };
    s.ErrorFlag = false;
    const WaitEnd end = KeepInStep(s, *line, how);
    if (end == WaitEnd::Got) return true;
    if (s.ErrorFlag) return false;  // the marker could not be sent, and that was said
    if (end == WaitEnd::Cancelled) {
        s.op.StatusHide();
        return s.QuietFail();
    }
    const QString why =
        SerialNoReplyText(WaitEnd::Dropped, QStringLiteral("column controller"), 0, *line);
    (void)StringClear();
    return CupSafe(kInputTitle, why);
}

// The marker is HT when the first configured item (voltage, then current, then size) uses Type 2,
// and ACC otherwise. For example, voltage Type 1 with current Type 2 gives ACC, because voltage
// decides first.
WaitEnd OrvikColumn::Marker() {
    // The controller answers in order, so everything before the answer to a
    // read of known form ("ACC 15", or "HT 30" on the second command set) is
    // dropped.
    const Settings& v = s.settings;
    const bool second = v.OperatingVoltagePresent && v.OperatingVoltageType > 0
                            ? v.OperatingVoltageType == 2
                        : v.BeamCurrentPresent && v.BeamCurrentType > 0 ? v.BeamCurrentType == 2
                                                                        : v.BeamSizeType == 2;
    const QString marker = second ? QStringLiteral("HT") : QStringLiteral("ACC");
    if (!StringOutput(marker)) return WaitEnd::Dropped;
    // A given-up command of the marker's own kind ("ACC 20") may answer
    // like it: for each, one answer more is waited for, briefly once one
    // has come (the controller answers in turn, and the marker's is last).
    int alike = static_cast<int>(late_.count(marker));
    bool answered = false, rest = false;
    for (;;) {
        QString raw;
        bool tooLong = false;
        const WaitEnd end = ReadLine(answered ? kAlikeSeconds : kNoDeadline, raw, tooLong);
        if (end == WaitEnd::TimedOut && answered) break;  // the last one was the marker's
        if (end != WaitEnd::Got) {
            // The marker's own reply is now owed too, so it is counted on the next resync.
            late_.append(marker);  // its answer may still come
            return end;
        }
        const OrvikReply reply = OrvikParseReply(raw);
        // The rest of an overlong line is no answer either.
        answered = !tooLong && !rest && reply.error.isEmpty() && FirstWord(reply.text) == marker;
        rest = tooLong;
        if (answered && alike-- == 0) break;
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("Orvik (JEOL column control) late reply dropped: ") + raw);
    }
    // All given-up replies have been consumed, so nothing is owed any more.
    late_.clear();
    return WaitEnd::Got;
}

bool OrvikColumn::Ask(const QString& command, QString& reply) {
    // String uses one string for both the command and its reply, so the command is placed there
    // first.
    reply = command;
    return String(1, reply);
}

bool OrvikColumn::Send(const QString& command) {
    QString reply;
    return Ask(command, reply);
}

bool OrvikColumn::Delay(float seconds) {
    return MiscDelay(s, seconds, s.loop.Now());
}

// The exact float comparison means any change in the requested value causes a resend; a
// column-method change on the host forces one as well.
bool OrvikColumn::Unchanged(const Setting& last, float value,
                            const std::array<int, 2>& settings) const {
    return last.value && *last.value == value && last.settings == settings &&
           !host.ColumnMethodChanged();
}

// The i-th command gets settings[i], e.g. {"CL","CF"} with {0,0} sends "CL 0" then "CF 0". last is
// updated only after every send and the delay succeed, so a failure leaves the old record and the
// next call resends.
bool OrvikColumn::Put(Setting& last, float value, std::initializer_list<const char*> commands,
                      const std::array<int, 2>& settings, float delay) {
    std::size_t i = 0;
    for (const char* command : commands)
        if (!Send(QLatin1String(command) + u' ' + QString::number(settings[i++]))) return false;
    if (!Delay(delay)) return false;
    last = {value, settings};
    return true;
}

// The reply value is divided by perUnit; HT counts in half kilovolts, so "HT 30" reads as 15 kV.
bool OrvikColumn::ReadKilovolts(const QString& title, const QString& name, double perUnit,
                                float& kilovolts) {
    QString reply;
    if (!Ask(name, reply)) return false;
    double value = 0;
    QString why;
    if (!OrvikReadValue(name, reply, value, why)) {
        // Perhaps another command's answer, come late: this one's may still come.
        LoseStep();
        return CupSafe(title, why);
    }
    kilovolts = static_cast<float>(value / perUnit);
    return true;
}

bool OrvikColumn::GetOperatingVoltage(float& kilovolts) {
    return ReadKilovolts(QStringLiteral("OrvikJEOLGetOperatingVoltage"), QStringLiteral("ACC"), 1,
                         kilovolts);
}

bool OrvikColumn::GetOperatingVoltage2(float& kilovolts) {
    return ReadKilovolts(QStringLiteral("OrvikJEOLGetOperatingVoltage2"), QStringLiteral("HT"), 2,
                         kilovolts);
}

// The ACCS status is checked first: vacuum or panel switch off ends with a box, and off by command
// is answered with ACCS ON, a wait, and a recheck. The ACC command is skipped only when the same
// value was set last and the read voltage lies within tolerance.
bool OrvikColumn::SetOperatingVoltage(float kilovolts) {
    const QString title = QStringLiteral("OrvikJEOLSetOperatingVoltage");
    const Settings& v = s.settings;
    const QString offByCommand = QStringLiteral("ACCS OFF COMMAND");
    QString status;
    if (!Ask(QStringLiteral("ACCS"), status)) return false;
    if (status == QLatin1String("ACCS OFF VAC"))
        return CupSafe(title, QStringLiteral("Electron gun chamber vacuum is not sufficient for "
                                             "high voltage"));
    if (status == QLatin1String("ACCS OFF SWITCH"))
        return CupSafe(title, QStringLiteral("ACCEL VOLTAGE switch on 2nd control panel is off"));
    if (status == offByCommand) {
        if (!Send(QStringLiteral("ACCS ON")) || !Delay(v.KilovoltChangeDelay) ||
            !Ask(QStringLiteral("ACCS"), status))
            return false;
        if (status == offByCommand)
            return CupSafe(title, QStringLiteral("ACCS ON command did not work"));
    }
    float present = 0;
    if (!GetOperatingVoltage(present)) return false;
    if (Unchanged(set1_.kilovolts, kilovolts, {}) &&
        MiscDifferenceIsSmall(present, kilovolts, v.OperatingVoltageTolerance))
        return true;
    if (!Send(QStringLiteral("ACC ") + GeneralNumber(kilovolts)) || !Delay(v.KilovoltChangeDelay))
        return false;
    set1_.kilovolts = {kilovolts, {}};
    return true;
}

// The requested value is converted to half-kilovolt steps before anything is sent, e.g. 15 kV
// gives setting 30; a value out of range fails with no command written.
bool OrvikColumn::SetOperatingVoltage2(float kilovolts) {
    const Settings& v = s.settings;
    int setting = 0;
    QString why;
    if (!OrvikKilovoltSetting(kilovolts, setting, why))
        return CupSafe(QStringLiteral("OrvikJEOLSetOperatingVoltage2"), why);
    float present = 0;
    if (!GetOperatingVoltage2(present)) return false;
    if (Unchanged(set2_.kilovolts, kilovolts, {setting, 0}) &&
        MiscDifferenceIsSmall(present, kilovolts, v.OperatingVoltageTolerance))
        return true;
    return Put(set2_.kilovolts, kilovolts, {"HT"}, {setting, 0}, v.KilovoltChangeDelay);
}

// The cup goes in and five CL commands are sent on every call, before the unchanged check. After
// that, only coarse and fine 0 are sent, so nanoamperes serves only as the remembered value.
bool OrvikColumn::SetBeamCurrent(float nanoamperes) {
    if (insertCup_) (void)insertCup_();
    for (const char* command : {"CL 1", "CL 61", "CL 121", "CL 181", "CL 241"})
        if (!Send(QLatin1String(command))) return false;
    const std::array<int, 2> coarseFine{0, 0};
    if (Unchanged(set1_.current, nanoamperes, coarseFine)) return true;
    return Put(set1_.current, nanoamperes, {"CL", "CF"}, coarseFine,
               s.settings.BeamCurrentChangeDelay);
}

bool OrvikColumn::SetBeamCurrent2(float nanoamperes) {
    int setting = 0;
    QString why;
    // Maps the current onto condenser setting 1..25; a non-positive or non-finite value fails
    // before anything is sent.
    if (!OrvikCurrentSetting(s, nanoamperes, setting, why))
        return CupSafe(QStringLiteral("OrvikJEOLSetBeamCurrent2"), why);
    if (Unchanged(set2_.current, nanoamperes, {setting, 0})) return true;
    return Put(set2_.current, nanoamperes, {"CL"}, {setting, 0}, s.settings.BeamCurrentChangeDelay);
}

bool OrvikColumn::SetBeamSize(float size) {
    // As with set 1 current, the requested size is only remembered; the commands always send 0 and
    // 0.
    const std::array<int, 2> coarseFine{0, 0};
    if (Unchanged(set1_.size, size, coarseFine)) return true;
    return Put(set1_.size, size, {"OL", "OF"}, coarseFine, s.settings.BeamSizeChangeDelay);
}

bool OrvikColumn::SetBeamSize2(float size) {
    int setting = 0;
    QString why;
    // Setting is size/5 rounded, e.g. 50 gives PD 10.
    if (!OrvikSpotSetting(size, setting, why))
        return CupSafe(QStringLiteral("OrvikJEOLSetBeamSize2"), why);
    if (Unchanged(set2_.size, size, {setting, 0})) return true;
    return Put(set2_.size, size, {"PD"}, {setting, 0}, s.settings.BeamSizeChangeDelay);
}

// The order is voltage, then current, then size; a Type other than 1 or 2 is skipped silently, and
// takeoff is ignored.
bool OrvikColumn::SetConditions(float, float kilovolts, float current, float size) {
    const Settings& v = s.settings;
    if (v.OperatingVoltagePresent &&
        ((v.OperatingVoltageType == 1 && !SetOperatingVoltage(kilovolts)) ||
         (v.OperatingVoltageType == 2 && !SetOperatingVoltage2(kilovolts))))
        return false;
    if (v.BeamCurrentPresent && ((v.BeamCurrentType == 1 && !SetBeamCurrent(current)) ||
                                 (v.BeamCurrentType == 2 && !SetBeamCurrent2(current))))
        return false;
    if (v.BeamSizePresent && ((v.BeamSizeType == 1 && !SetBeamSize(size)) ||
                              (v.BeamSizeType == 2 && !SetBeamSize2(size))))
        return false;
    return true;
}

bool OrvikColumn::GetConditions(float& takeoff, float& kilovolts, float& current, float& size) {
    const Settings& v = s.settings;
    takeoff = v.Takeoff;
    // The voltage is always read through ACC, whatever Type is configured.
    if (v.OperatingVoltagePresent && !GetOperatingVoltage(kilovolts)) return false;
    if (v.BeamCurrentPresent) current = v.BeamCurrent;
    if (v.BeamSizePresent) size = v.BeamSize;
    return true;
}

// size is fetched but not compared; only kilovolts and current decide still.
bool OrvikColumn::StillAt(float kilovolts, float current, bool& still) {
    float takeoff = 0, presentKilovolts = 0, presentCurrent = 0, size = 0;
    if (!GetConditions(takeoff, presentKilovolts, presentCurrent, size)) return false;
    const Settings& v = s.settings;
    still = MiscDifferenceIsSmall(presentKilovolts, kilovolts, v.OperatingVoltageTolerance) &&
            MiscDifferenceIsSmall(presentCurrent, current, v.BeamCurrentTolerance);
    return true;
}

bool OrvikColumn::SetColumnCondition(float takeoff, float kilovolts, float current, float size,
                                     const QString& text) {
    const Settings& v = s.settings;
    // Acts only for column condition Type 1. A column that has moved from the given kilovolts or
    // current forgets the last condition, which forces a reload.
    if (!v.ColumnConditionPresent || v.ColumnConditionType != 1) return true;
    bool still = false;
    if (!StillAt(kilovolts, current, still)) return false;
    if (!still) condition_.clear();
    if (MiscStringsAreSame(condition_, text) && !host.ColumnMethodChanged()) return true;
    if (!LoadColumnCondition(takeoff, kilovolts, current, size, text) ||
        !Delay(v.ColumnConditionChangeDelay))
        return false;
    condition_ = text;
    return true;
}

// The menu number is the text's leading number rounded to 1..10, e.g. a leading 3 sends "MLOD 3".
// loadedCondition_ is checked separately from condition_ in SetColumnCondition.
bool OrvikColumn::LoadColumnCondition(float, float kilovolts, float current, float,
                                      const QString& text) {
    bool still = false;
    if (!StillAt(kilovolts, current, still)) return false;
    if (!still) loadedCondition_.clear();
    int menu = 0;
    QString why;
    if (!OrvikMenuNumber(text, menu, why))
        return CupSafe(QStringLiteral("OrvikJEOLSetColumnCondition"), why);
    if (MiscStringsAreSame(loadedCondition_, text) && !host.ColumnMethodChanged()) return true;
    if (!Send(QStringLiteral("MLOD ") + QString::number(menu)) ||
        !Delay(s.settings.ColumnConditionChangeDelay))
        return false;
    loadedCondition_ = text;
    return true;
}

}  // namespace velcarn
