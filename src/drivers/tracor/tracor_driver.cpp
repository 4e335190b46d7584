/*
 * Drives the controller over one serial line with request and reply packets: StringOutput checks
 * and sends a request built by the protocol helpers, and AwaitReply has CheckPACResponse read each
 * waiting packet through StringInput and file it in slots_ by command number until the wanted slot
 * fills. Moves await no reply; DoGetMotorStatus later collects each move's report from its slot.
 * reading_ stops a call made from events during a packet read from starting a second read, and
 * insertingCup_ with silent_ shortens a cup insert's wait after a silent controller. CupSafe and
 * PacketFailure add CupInForSafety's text unless the cup is already going in.
 */
#include "drivers/tracor/tracor_driver.h"

#include <QScopeGuard>
#include <cmath>

#include "config/loaders.h"
#include "links/link_step.h"
#include "links/serial_line.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {
// Separates the parts of every failure message built here.
const QString kLineEnd = QStringLiteral("\r\n");
// The motor commands: stage axes from 16, spectrometers up to 31.
constexpr int kFirstMove = 16, kLastMove = 31;
}  // namespace

TracorDriver::TracorDriver(OutputSession& session, DriverHost& host) : Driver(session, host) {}

// Only these four operations are claimed; FilamentStandby counts although DoFilamentStandby does
// nothing.
bool TracorDriver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::FilamentStandby:
        case DriverOp::GetMotorPosition:
        case DriverOp::SetConditions:
        case DriverOp::SetPHAParameters:
            return true;
        default:
            return false;
    }
}

bool TracorDriver::CupSafe(const QString& title, const QString& text) {
    // A failure while the cup goes in is reported without another try.
    const QString cup = insertingCup_ ? QString() : CupInForSafety();
    return Warn(title, text + cup);
}

bool TracorDriver::PacketFailure(const QString& title, const QString& text) {
    // What is left of the bad packet goes first, and what may still come of
    // it is waited out before the cup's request; that request may read its
    // reply even when this failure came up in the middle of reading a packet.
    LoseStep();
    (void)StringClear();
    // reading_ is cleared only for the cup's request and put back afterwards, so nested reads stay
    // blocked for the rest of the outer read.
    const bool wasReading = reading_;
    reading_ = false;
    const bool failed = CupSafe(title, text);
    reading_ = wasReading;
    // ErrorFlag is set whatever Warn returned.
    s.ErrorFlag = true;
    return failed;
}

bool TracorDriver::DoInitInterface() {
    const QString title = QStringLiteral("TRACORInitInterface");
    const Settings& v = s.settings;
    // Each step stops initialisation at its first failure, in order: startup check, counter board,
    // port, clearing, remote mode, deadtimes, crystals; the later steps talk to the controller
    // over the port opened here.
    if (!StartupAllowed(title)) return false;
    if (!OpenCounterTimer()) return false;
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(title, QStringLiteral("There is no serial line to use"));
    IOWriteLog(s, QStringLiteral("Opening Serial Port..."));
    reading_ = false;
    const SerialSettings settings = SerialSettingsOf(v);
    // The port as the installation numbers it, and the device it is here.
    IOWriteLog(s, QStringLiteral("Setting Port COM") + QString::number(settings.port) +
                      QStringLiteral(" (") + SerialDevicePath(settings) + u')');
    IOWriteLog(s, QStringLiteral("Comm Port Settings: ") + SerialSettingsText(settings));
    if (!SerialOpenPort(s, *line)) return false;
    IOWriteLog(s, QStringLiteral("Clearing Serial Port..."));
    if (!StringClear()) return false;
    IOWriteLog(s, QStringLiteral("Enabling TRACOR ROM Remote Control Interface..."));
    if (!SetRemote(true)) return false;
    const int tunable = v.NumberOfTunableSpecs;
    IOWriteLog(s, QStringLiteral("Setting PHA Deadtimes to Zero..."));
    // Spectrometer i is PAC object 15 + i (i = 1 gives 16), as in DoGetMotorPosition and
    // DoSetPHAParameters; variable 10 of each is written 0.
    for (int i = 1; i <= tunable; ++i)
        if (!VariableWrite(15 + i, 10, 0)) return false;
    IOWriteLog(s, QStringLiteral("Getting Current Crystals From TRACOR"));
    // Capped at MAXTUNE as well, since CurrentCrystals is indexed by i.
    for (int i = 1; i <= tunable && i <= MAXTUNE; ++i) {
        float code = 0;
        if (!VariableRead(15 + i, 11, code)) return false;
        // The code comes back as a float and is truncated; a code outside 1 to 17 gives an empty
        // name.
        const QString name = TracorCrystalName(static_cast<int>(code));
        // Tunable spectrometers' scalers follow the fixed ones: with 2 fixed spectrometers, i = 1
        // is scaler 3.
        const int scaler = v.NumberOfFixedSpecs + i;
        const int index = MiscGetCrystalIndex(s, scaler, name);
        // An index outside 1 to MAXCRYS ends initialisation with a warning, leaving the crystals
        // of earlier spectrometers already set.
        if (index < 1 || index > MAXCRYS)
            return Warn(title, name + QStringLiteral(" is not a valid crystal on spectrometer ") +
                                   NumText(i));
        s.motorState.CurrentCrystals[i] = s.scalers.ScalerCrystals[scaler][index];
    }
    return true;
}

bool TracorDriver::DoCloseInterface() {
    // The line is closed even when the board would not close.
    const bool board = CloseCounterTimer();
    SerialLink* line = SerialPort();
    if (line == nullptr) return board;
    IOWriteLog(s, QStringLiteral("Clearing Serial Port..."));
    (void)StringClear();
    // SerialClosePort is the left operand so it runs even when the board failed; the result is
    // false if either failed.
    return SerialClosePort(s, *line) && board;
}

bool TracorDriver::StringClear() {
    // Filed replies are dropped along with the line's buffered bytes; with no line there is
    // nothing more to clear and it counts as success.
    for (auto& slot : slots_) slot.reset();
    SerialLink* line = SerialPort();
    return line == nullptr || SerialClear(s, *line);
}

void TracorDriver::LoseStep() {
    if (SerialLink* line = SerialPort()) line->LoseStep();
}

void TracorDriver::ForgetBeforeLoss() {
    // A new connection: no reply from before the loss can come on it.
    for (auto& slot : slots_) slot.reset();
    // silent_ is cleared too, so the next cup insert gets the full reply time.
    silent_ = false;
}

void TracorDriver::ForgetReplies() {
    // Slots 16 to 31, the move reports, are kept; every other slot up to kTracorCommands is
    // emptied.
    for (int command = 1; command <= kTracorCommands; ++command)
        if (command < kFirstMove || command > kLastMove) slots_[command].reset();
}

bool TracorDriver::KeepStep() {
    SerialLink* line = SerialPort();
    // No line, or a line already in step, needs no wait.
    if (line == nullptr || line->InStep()) return true;
    StepKeeping how;
    // KeepInStep is handed ForgetReplies as its forget step.
    how.forget = [this] { ForgetReplies(); };
    switch (KeepInStep(s, *line, how)) {
        case WaitEnd::Got:
            return true;
        case WaitEnd::Cancelled:
            s.op.StatusHide();
            return s.QuietFail();
        // A garbled, timed-out or dropped wait is reported alike, with the Dropped wording and the
        // full replySeconds rather than ReplyLimit.
        case WaitEnd::Garbled:
        case WaitEnd::TimedOut:
        case WaitEnd::Dropped:
            break;
    }
    return PacketFailure(QStringLiteral("TRACORStringOutput"),
                         SerialNoReplyText(WaitEnd::Dropped, QStringLiteral("TRACOR controller"),
                                           replySeconds, *line));
}

bool TracorDriver::StringOutput(const QByteArray& packet) {
    const QString title = QStringLiteral("TRACORStringOutput");
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(title, QStringLiteral("There is no serial line"));
    if (!LinkUsable(title, line)) return false;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("TRACOR output string: ") + TracorDump(packet));
    // Read unsigned so counts above 127 do not turn negative.
    const int count = packet.size() >= 2 ? static_cast<unsigned char>(packet[1]) : -1;
    // The start byte, the length against the count plus 2, and the command's expected count are
    // all checked before anything reaches the line.
    if (const std::optional<QString> problem = counts_.Check(1, count, packet))
        return PacketFailure(title, *problem + kLineEnd + QStringLiteral("TRACOR Output String: ") +
                                        TracorDump(packet));
    // The line is brought back in step first, so this request cannot be matched with an earlier
    // request's late reply.
    if (!KeepStep()) return false;
    // A reply of this command still waiting belongs to an earlier request.
    const int command = packet.size() >= 3 ? static_cast<unsigned char>(packet[2]) : 0;
    if (command >= 1 && command <= kTracorCommands) slots_[command].reset();
    if (!SerialWrite(s, *line, packet)) return false;
    // Counted only after a successful write; DoVelcarn compares it before and after its request.
    ++packetsWritten_;
    return true;
}

WaitEnd TracorDriver::ReadPacketBytes(const QString& title, double deadline, int most,
                                      QByteArray& bytes) {
    SerialLink& line = *SerialPort();
    // Only the time left until the packet's deadline is waited, never negative, and at least one
    // byte is asked for.
    const WaitEnd end =
        SerialRead(s, line, std::max(0.0, deadline - s.loop.Now()), std::max(1, most), bytes);
    switch (end) {
        case WaitEnd::Cancelled:
            // The rest of the packet is still to come.
            LoseStep();
            s.op.StatusHide();
            (void)s.QuietFail();
            break;
        case WaitEnd::TimedOut:
        case WaitEnd::Dropped:
            // A timeout marks the controller silent, a drop does not; this is set before
            // PacketFailure so that ReplyLimit already sees it if a cup insert is made during that
            // report.
            silent_ = end == WaitEnd::TimedOut;
            (void)PacketFailure(title, SerialNoReplyText(end, QStringLiteral("TRACOR controller"),
                                                         ReplyLimit(), line));
            break;
        case WaitEnd::Got:
        case WaitEnd::Garbled:
            silent_ = false;
            // Any bytes at all, even garbled ones, count as an answer: silent_ is cleared and
            // bytesSeen_ grows for DoVelcarn.
            bytesSeen_ += static_cast<int>(bytes.size());
            break;
    }
    return end;
}

bool TracorDriver::StringInput(QByteArray& payload) {
    const QString title = QStringLiteral("TRACORStringInput");
    payload.clear();
    if (SerialPort() == nullptr) return Warn(title, QStringLiteral("There is no serial line"));
    // One deadline, set here, bounds every read of this packet.
    const double deadline = s.loop.Now() + ReplyLimit();
    TracorReader reader;
    // Built only when a failure is reported, from the two header bytes the reader has taken.
    const auto bytes = [&reader] {
        return kLineEnd + QStringLiteral("TRACOR Input String: 1st byte = ") +
               NumText(int{reader.Start()}) + QStringLiteral(", 2nd byte = ") +
               NumText(int{reader.Count()});
    };
    // The bytes of the packet are taken as they come, each time all that
    // have arrived, but never more than the packet has: what follows it is
    // the next packet's.
    for (TracorReader::State state = TracorReader::State::More;
         state != TracorReader::State::Done;) {
        QByteArray arrived;
        // Any end but Got returns false; ReadPacketBytes has already reported timeouts and drops
        // and handled a cancel.
        if (ReadPacketBytes(title, deadline, reader.Wanted(), arrived) != WaitEnd::Got)
            return false;
        for (const char c : arrived) {
            state = reader.Take(static_cast<unsigned char>(c));
            if (state == TracorReader::State::BadStart)
                return PacketFailure(
                    title,
                    QStringLiteral("Input string does not begin with an ASCII <170>") + bytes());
            if (state == TracorReader::State::BadCount)
                return PacketFailure(title, QStringLiteral("Bad byte count ") +
                                                NumText(int{reader.Count()}) +
                                                QStringLiteral(" in input string") + bytes());
        }
    }
    // The payload starts with the command number, so Check finds it first, with the count from the
    // header.
    payload = reader.Payload();
    const int count = reader.Count();
    if (const std::optional<QString> problem = counts_.Check(2, count, payload))
        return PacketFailure(
            QStringLiteral("TRACORStringCheck"),
            *problem + kLineEnd + QStringLiteral("TRACOR Input String: ") + TracorDump(payload));
    // The start and count bytes are put back so the debug dump shows the whole packet.
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("TRACOR input string: ") +
                          TracorDump(QByteArray(1, char(kTracorStart)) + char(count) + payload));
    return true;
}

bool TracorDriver::CheckPACResponse(int command, QByteArray& reply) {
    reply.clear();
    // Events run first so a cancel asked for meanwhile is seen before any read.
    s.loop.ProcessEvents();
    if (s.CancelRequested) {
        s.op.StatusHide();
        return s.QuietFail();
    }
    SerialLink* line = SerialPort();
    // reading_ keeps a call made from events while StringInput waits from starting a read in the
    // middle of that packet.
    if (line != nullptr && line->BytesWaiting() > 0 && !reading_) {
        reading_ = true;
        QByteArray payload;
        const bool read = StringInput(payload);
        reading_ = false;
        if (!read) return false;
        // The payload has at least one byte, since the reader rejects a count below 1.
        const int number = static_cast<unsigned char>(payload.at(0));
        if (number < 1 || number > kTracorCommands)
            return PacketFailure(QStringLiteral("TRACORCheckPACResponse"),
                                 QStringLiteral("Returned PAC command number ") + NumText(number) +
                                     QStringLiteral(" is not a valid PAC command number") +
                                     kLineEnd + QStringLiteral("TRACOR String: ") +
                                     TracorDump(payload));
        // Each slot keeps only the latest reply of its command. A reply that is just the command
        // number is filed as a single byte 1, so it is non-empty and reads as status 1; otherwise
        // the command byte is dropped and the status comes first.
        slots_[number] = payload.size() > 1 ? payload.mid(1) : QByteArray(1, '\1');
    }
    // Only the asked command's slot is handed over; replies filed for other commands wait for
    // their own callers.
    if (command >= 1 && command <= kTracorCommands && slots_[command]) {
        reply = *slots_[command];
        slots_[command].reset();
    }
    return true;
}

bool TracorDriver::AwaitReply(int command, QByteArray& reply) {
    const QString title = QStringLiteral("TRACORCheckPACResponse");
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(title, QStringLiteral("There is no serial line"));
    // Given up, however: the reply may still come.
    auto givenUp = qScopeGuard([line] { line->LoseStep(); });
    // One deadline covers the whole wait, however many packets for other commands are filed
    // meanwhile.
    const double deadline = s.loop.Now() + ReplyLimit();
    for (;;) {
        // TRACORCheckPACResponse is called until it gives the reply, each
        // time there is something it can give: bytes that may be read here
        // (none while an outer call is in the middle of a packet), or the
        // reply filed by a call made while this one waited. Until then the
        // wait lets the events run.
        const WaitEnd end = WaitOnLink(
            s, *line, std::max(0.0, deadline - s.loop.Now()), [&]() -> std::optional<WaitEnd> {
                if ((line->BytesWaiting() > 0 && !reading_) ||
                    (command >= 1 && command <= kTracorCommands && slots_[command]))
                    return WaitEnd::Got;
                return std::nullopt;
            });
        if (end == WaitEnd::Got) {
            if (!CheckPACResponse(command, reply)) return false;
            // A packet for another command was filed, not this one: wait again toward the same
            // deadline.
            if (reply.isEmpty()) continue;
            // Only a delivered reply keeps the line counted as in step.
            givenUp.dismiss();
            return true;
        }
        if (end == WaitEnd::Cancelled) {
            s.op.StatusHide();
            return s.QuietFail();
        }
        // As in ReadPacketBytes, only a timeout marks the controller silent.
        silent_ = end == WaitEnd::TimedOut;
        return PacketFailure(title, SerialNoReplyText(end, QStringLiteral("TRACOR controller"),
                                                      ReplyLimit(), *line));
    }
}

double TracorDriver::ReplyLimit() const {
    // Example: with replySeconds 30, a cup insert after a silent reply waits min(30, 1) = 1
    // second; any other wait gets 30.
    return insertingCup_ && silent_ ? std::min(replySeconds, kSilentCupSeconds) : replySeconds;
}

bool TracorDriver::VariableRead(int object, int variable, float& value) {
    QByteArray reply;
    // Reads are command 5 and are answered as command 5; the reply's first byte is the status, 1
    // meaning success.
    if (!StringOutput(TracorVariableReadPacket(object, variable)) || !AwaitReply(5, reply))
        return false;
    const int status = static_cast<unsigned char>(reply.at(0));
    if (status != 1)
        return CupSafe(
            QStringLiteral("TRACORVariableRead"),
            QStringLiteral("Bad read status returned from PAC") + TracorStatusText(status));
    // The four bytes after the status; TracorRealAt gives 0 if they are not all there.
    value = TracorRealAt(reply, 1);
    return true;
}

bool TracorDriver::VariableWrite(int object, int variable, float value) {
    QByteArray reply;
    if (!StringOutput(TracorVariableWritePacket(object, variable, value)) || !AwaitReply(6, reply))
        return false;
    const int status = static_cast<unsigned char>(reply.at(0));
    // Recorded before the warning so DoVelcarn can tell a refusal from any other outcome.
    refused_ = status != 1;
    if (status != 1)
        return CupSafe(
            QStringLiteral("TRACORVariableWrite"),
            QStringLiteral("Bad write status returned from PAC") + TracorStatusText(status));
    return true;
}

bool TracorDriver::SetRemote(bool remote) {
    float state = 0;
    // Object 255, variable 10 reads 1 in remote; nothing is sent when it is already as asked.
    if (!VariableRead(255, 10, state)) return false;
    if ((static_cast<int>(state) == 1) == remote) return true;
    // Command 2 carries 255 for remote and 0 for local.
    if (!StringOutput(TracorPacket(2, TracorByte(remote ? 255 : 0)))) return false;
    // The controller is given remoteSeconds, then its reply is looked for once, without waiting
    // further.
    if (!MiscDelay(s, remoteSeconds, s.loop.Now())) return false;
    QByteArray reply;
    if (!CheckPACResponse(2, reply)) return false;
    // Not answered in time: the answer may still come.
    if (reply.isEmpty()) LoseStep();
    // A controller that answers but stays as it was has not changed either:
    // its state is read back.
    if (!reply.isEmpty() && !VariableRead(255, 10, state)) return false;
    if (reply.isEmpty() || (static_cast<int>(state) == 1) != remote)
        return Warn(QStringLiteral("TRACORSetRemote"),
                    remote ? QStringLiteral("Change to remote mode did not succeed")
                           : QStringLiteral("Change to local mode did not succeed"));
    return true;
}

bool TracorDriver::DoVelcarn(int mode) {
    const bool was = insertingCup_;
    insertingCup_ = true;
    // The guard restores the earlier value on every return, so a nested call leaves the outer one
    // still marked.
    const auto restore = qScopeGuard([&] { insertingCup_ = was; });
    // A controller that answered, even with bytes that made no sense, took
    // the command; one that refused it, or never answered, may not have.
    const int written = packetsWritten_, seen = bytesSeen_;
    refused_ = false;
    // Mode 1 writes 0 to object 0, variable 3; any other mode writes 1.
    const bool done = VariableWrite(0, 3, mode == 1 ? 0 : 1);
    // Example: a write that timed out with no byte back leaves bytesSeen_ unchanged, so
    // CupCommandGoesOut is not called.
    if (packetsWritten_ > written && bytesSeen_ > seen && !refused_) CupCommandGoesOut();
    return done;
}

// A current in nA from the PAC's picoamperes: variable 2 the cup's, 1 the
// specimen's.
bool TracorDriver::ReadCurrent(int variable, float& current) {
    float value = 0;
    if (!VariableRead(0, variable, value)) return false;
    // Example: 1500 read from the PAC gives 1.5.
    current = value / 1000;
    return true;
}

bool TracorDriver::DoGetVelcarn(float& current) {
    return ReadCurrent(2, current);
}

bool TracorDriver::DoGetAbsorbed(float& current) {
    return ReadCurrent(1, current);
}

bool TracorDriver::DoGetMotorPosition(int motor, float& position) {
    const int tunable = s.settings.NumberOfTunableSpecs;
    // Spectrometer motors come first: with 4 tunable spectrometers, motor 2 reads object 17 and
    // motor 5 reads object 1, variable 1 in both.
    return motor <= tunable ? VariableRead(15 + motor, 1, position)
                            : VariableRead(motor - tunable, 1, position);
}

bool TracorDriver::MotorCommand(int motor, int& command) {
    const Settings& v = s.settings;
    command = TracorMotorCommand(motor, v.NumberOfTunableSpecs, v.NumberOfStageMotors);
    // TracorMotorCommand returns 0 for a motor outside 1 to spectrometers plus stage motors.
    if (command != 0) return true;
    return CupSafe(
        QStringLiteral("TRACORConvertMotorToCommand"),
        QStringLiteral("Motor number ") + NumText(motor) + QStringLiteral(" is not valid"));
}

bool TracorDriver::DoMoveMotor(int motor, float position) {
    const Settings& v = s.settings;
    int command = 0;
    if (!MotorCommand(motor, command)) return false;
    const bool spectrometer = motor <= v.NumberOfTunableSpecs;
    const int backlash = spectrometer ? v.SpecBacklashType : v.StageBacklashType;
    // Spectrometers use subcommand 7 and stages 1; backlash type 1 sends approach 2, any other
    // type 1.
    if (!StringOutput(
            TracorMovePacket(command, spectrometer ? 7 : 1, backlash == 1 ? 2 : 1, position)))
        return false;
    // Cleared only after the packet went out; no reply is awaited here, DoGetMotorStatus collects
    // it.
    arrived_[motor] = false;
    return true;
}

bool TracorDriver::DoGetMotorStatus(int motor, bool& done) {
    int command = 0;
    if (!MotorCommand(motor, command)) return false;
    // Once its move has been reported done, a motor stays done until it is
    // sent somewhere again (the report comes only once).
    if (arrived_[motor]) {
        done = true;
        return true;
    }
    QByteArray reply;
    // One look, without waiting: the line must be usable and in step, and at most one waiting
    // packet is read.
    if (!LinkUsable(QStringLiteral("TRACORGetMotorStatus"), SerialPort()) || !KeepStep() ||
        !CheckPACResponse(command, reply))
        return false;
    if (reply.isEmpty()) {
        done = false;
        return true;
    }
    const int status = static_cast<unsigned char>(reply.at(0));
    // A bad status is warned about and leaves arrived_ false, though the report has already been
    // taken from its slot.
    if (status != 1)
        return CupSafe(QStringLiteral("TRACORGetMotorStatus"),
                       QStringLiteral("Bad status returned for motor ") + NumText(motor) +
                           TracorStatusText(status));
    arrived_[motor] = done = true;
    return true;
}

bool TracorDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    // Gives the crystal read at initialisation; a spectrometer outside 1 to MAXTUNE leaves crystal
    // as it was and still succeeds.
    if (spectrometer >= 1 && spectrometer <= MAXTUNE)
        crystal = s.motorState.CurrentCrystals[spectrometer];
    return true;
}

bool TracorDriver::DoSetConditions(float, float, float, float) {
    // All four arguments are ignored; the same write goes out each time.
    return VariableWrite(255, 3, 40);
}

bool TracorDriver::DoSetPHAParameters(int spectrometer, float baseline, float window, float,
                                      float bias, int mode, float) {
    const Settings& v = s.settings;
    const int scaler = v.NumberOfFixedSpecs + spectrometer;
    // A spectrometer whose scaler is outside 1 to MAXSPEC is skipped with success.
    if (scaler < 1 || scaler > MAXSPEC) return true;
    const ScalerTable& t = s.scalers;
    const int object = 15 + spectrometer;
    // Variables 7, 8 and 9 get baseline, window and bias, each scaled by its scaler's factor.
    const float base = baseline * t.PHABaselineFactor[scaler];
    const float width = window * t.PHAWindowFactor[scaler];
    if (v.PHAHardwarePresent &&
        (!VariableWrite(object, 7, base) || !VariableWrite(object, 8, width)))
        return false;
    if (v.PHAGainBiasPresent && !VariableWrite(object, 9, bias * t.PHABiasFactor[scaler]))
        return false;
    // This rewrites variable 8 after the window write above, so when both are present this value
    // stands.
    if (v.PHAInteDiffPresent) {
        const float limit = v.PHAHardwareType == 1 ? 20 : 10;
        // Example: hardware type 1 with a scaled baseline of 4.5 and mode 0 writes 20 - 4.5 =
        // 15.5; a non-zero mode writes the scaled window.
        if (!VariableWrite(object, 8, mode != 0 ? width : limit - base)) return false;
    }
    return true;
}

}  // namespace velcarn
