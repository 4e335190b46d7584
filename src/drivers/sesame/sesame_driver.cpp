/*
 * Drives a SESAME controller over a serial line with text commands, each sent trimmed and ended by
 * a carriage return. Send writes a command and reads nothing; Ask writes an inquiry and reads one
 * reply line into the same string. When a reply is given up, the inquiry's text goes into late_
 * and the line is marked out of step. The next inquiry then runs KeepStep, which clears the input
 * and sends the INQ AUTOBL marker, skipping replies until the marker's answer comes. Failures go
 * through CupSafe, which puts the cup in before warning.
 */
#include "drivers/sesame/sesame_driver.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "config/loaders.h"
#include "links/link_step.h"
#include "links/serial_line.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

namespace {

const QString kInputTitle = QStringLiteral("SESAMEStringInput");
// The inquiry that brings the replies back in step.
const QString kMarker = QStringLiteral("INQ AUTOBL");
// How long, once the marker's answer has come, another answer like it is
// waited for (a given-up inquiry that answers alike may have come first).
constexpr double kAlikeSeconds = 0.5;

// The answer to the marker: Y or N first (the start-up keeps only that
// character: "YES" will do), and no digit, which every position reply has
// ("Y POSITION = 12.5000" is no answer to it).
bool MarkerAnswer(const QString& reply) {
    if (reply.isEmpty() || (reply[0] != u'Y' && reply[0] != u'N')) return false;
    for (const QChar c : reply)
        if (c.isDigit()) return false;
    return true;
}

// Given-up inquiries whose late answer could pass for the marker's.
bool AnswersAlike(const QString& inquiry) {
    // Counted are the marker itself and any inquiry ending in INQ XTAL, such as "2INQ XTAL" from
    // the crystal inquiry; their number sets how many extra answers Marker waits for.
    return inquiry == kMarker || inquiry.endsWith(QLatin1String("INQ XTAL"));
}

}  // namespace

SesameDriver::SesameDriver(OutputSession& session, DriverHost& host) : Driver(session, host) {}

bool SesameDriver::Provides(DriverOp op) const {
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

bool SesameDriver::CupSafe(const QString& title, const QString& text) {
    const QString cup = CupInForSafety();
    return Warn(title, text + cup);
}

QString SesameDriver::Label(int motor) const {
    // Motor numbers outside 1 to MAXMOTOR give an empty label rather than an index outside the
    // table.
    return motor >= 1 && motor <= MAXMOTOR ? s.motors.MotorName[motor].trimmed() : QString();
}

// Mode 0 writes the line and reads no reply. Ask uses mode 1, where its string goes out as the
// command and comes back holding the reply.
bool SesameDriver::Send(const QString& text) {
    QString line = text;
    return String(0, line);
}

bool SesameDriver::Ask(const QString& command, QString& reply) {
    reply = command;
    return String(1, reply);
}

bool SesameDriver::DoInitInterface() {
    const QString title = QStringLiteral("SESAMEInitInterface");
    const Settings& v = s.settings;
    if (!StartupAllowed(title)) return false;
    if (!OpenCounterTimer()) return false;
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(title, QStringLiteral("There is no serial line to use"));
    IOWriteLog(s, QStringLiteral("Initializing Serial Port"));
    if (!SerialOpenPort(s, *line)) return false;
    IOWriteLog(s, QStringLiteral("Initializing SESAME ROM Interface"));
    QString reply;
    // An empty command goes first, then the automatic-baseline setting is read. Only its first
    // character is kept ('Y' when the reply is empty), so DoCloseInterface can send it back after
    // AUTOBL N switches it off.
    if (!Send(QString()) || !Ask(QStringLiteral("INQ AUTOBL"), reply)) return false;
    autoBaseline_ = reply.isEmpty() ? 'Y' : reply.at(0).toLatin1();
    if (!Send(QStringLiteral("AUTOBL N"))) return false;
    const int tunable = v.NumberOfTunableSpecs;
    IOWriteLog(s, QStringLiteral("Initializing SESAME Spectrometer Idle Currents"));
    // DEFSP selects each tunable spectrometer in turn, and the command after it applies to the one
    // selected.
    for (int i = 1; i <= tunable; ++i)
        if (!Send(QStringLiteral("DEFSP ") + QString::number(i)) ||
            !Send(QStringLiteral("SPIDLE 1")))
            return false;
    IOWriteLog(s, QStringLiteral("Setting SESAME Screen Blanking Timeout"));
    if (!Send(QStringLiteral("BLANK 30"))) return false;
    IOWriteLog(s, QStringLiteral("SESAME ROM Interface Initialized"));
    IOWriteLog(s, QStringLiteral("Setting PHA Deadtimes to Zero..."));
    for (int i = 1; i <= tunable; ++i)
        if (!Send(QStringLiteral("DEFSP ") + QString::number(i)) ||
            !Send(QStringLiteral("DEDTIM 0")))
            return false;
    IOWriteLog(s, QStringLiteral("PHA Deadtimes Set to Zero"));
    return true;
}

bool SesameDriver::DoCloseInterface() {
    // The line is closed even when the board would not close.
    const bool board = CloseCounterTimer();
    SerialLink* line = SerialPort();
    if (line == nullptr) return board;
    IOWriteLog(s, QStringLiteral("Closing SESAME interface"));
    // Over a line that is lost nothing can be put back: the log says so,
    // rather than a box at the end of the run.
    if (line->Lost()) {
        IOWriteLog(s, QStringLiteral("The automatic baseline could not be put back: the "
                                     "connection to the SESAME controller is lost"));
        return SerialClosePort(s, *line) && board;
    }
    // The saved setting is sent back, then RealTimeInterval is waited. SerialClosePort stands left
    // of the &&, so the port closes even when that failed.
    const bool restored = Send(QStringLiteral("AUTOBL ") + QLatin1Char(autoBaseline_)) &&
                          MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now());
    return SerialClosePort(s, *line) && restored && board;
}

bool SesameDriver::StringOutput(QString& text) {
    SerialLink* line = SerialPort();
    if (line == nullptr)
        return Warn(QStringLiteral("SESAMEStringOutput"),
                    QStringLiteral("There is no serial line"));
    if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("SESAME string output: ") + text);
    // The debug log shows the text as given; what goes out is trimmed and ended by a carriage
    // return, and text keeps that form for the caller.
    text = text.trimmed() + u'\r';
    return SerialWrite(s, *line, SesameLine(text));
}

bool SesameDriver::StringInput(QString& text) {
    text.clear();
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(kInputTitle, QStringLiteral("There is no serial line"));
    bool tooLong = false;
    const WaitEnd end = ReadLine(replySeconds, text, tooLong);
    // A cancelled wait fails quietly, with no cup step and no message. Every other failing case
    // below calls LoseStep, so the next inquiry gets back in step first.
    if (end == WaitEnd::Cancelled) {
        LoseStep();
        s.op.StatusHide();
        return s.QuietFail();
    }
    if (end != WaitEnd::Got) {
        LoseStep();
        const QString why =
            SerialNoReplyText(end, QStringLiteral("SESAME controller"), replySeconds, *line);
        (void)StringClear();
        return CupSafe(kInputTitle, why);
    }
    if (tooLong) {
        // What has come of it goes at once (the cup's command, written next,
        // must not be thrown away with it); the rest, still on its way, is
        // dropped before the next inquiry.
        LoseStep();
        (void)StringClear();
        return CupSafe(kInputTitle, QStringLiteral("Input string is too long"));
    }
    if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("SESAME string input: ") + text);
    // An empty line, a bare carriage return, fails as well.
    if (text.isEmpty()) {
        LoseStep();
        (void)StringClear();
        return CupSafe(kInputTitle, QStringLiteral("Input string is zero length"));
    }
    return true;
}

// One deadline covers the whole line, not each character, and the wait passed on never drops below
// 0. A non-Got end returns at once without setting text.
WaitEnd SesameDriver::ReadLine(double seconds, QString& text, bool& tooLong) {
    SerialLink& line = *SerialPort();
    SesameReplyReader reader;
    tooLong = false;
    const double deadline = s.loop.Now() + seconds;
    for (;;) {
        char c = 0;
        const WaitEnd end = SerialReadChar(s, line, std::max(0.0, deadline - s.loop.Now()), c);
        if (end != WaitEnd::Got) return end;
        const SesameReplyReader::State state = reader.Take(c);
        if (state == SesameReplyReader::State::More) continue;
        text = reader.Text();
        tooLong = state == SesameReplyReader::State::TooLong;
        return WaitEnd::Got;
    }
}

bool SesameDriver::String(int mode, QString& text) {
    if (!LinkUsable(QStringLiteral("SESAMEStringOutput"), SerialPort())) return false;
    // Only an inquiry can take another's reply: a command (the cup's insert
    // among them) goes out at once.
    if (mode == 1 && !KeepStep()) return false;
    if (!StringOutput(text)) return false;
    if (mode != 1) return true;
    // awaited_ holds the trimmed inquiry, such as "INQ BECUR1" with the carriage return that
    // StringOutput added trimmed away. LoseStep hands it to late_ if its reply never comes.
    awaited_ = text.trimmed();
    return StringInput(text);
}

void SesameDriver::ForgetBeforeLoss() {
    // A new connection: no reply from before the loss can come on it.
    late_.clear();
    awaited_.clear();
}

void SesameDriver::LoseStep() {
    // The inquiry whose reply was given up is remembered, so Marker knows how many late answers
    // may still arrive.
    late_.append(awaited_);
    if (SerialLink* line = SerialPort()) line->LoseStep();
}

bool SesameDriver::KeepStep() {
    SerialLink* line = SerialPort();
    if (line == nullptr || line->InStep()) return true;
    StepKeeping how;
    // Only what has come in goes: a command written just before may still
    // wait to go out.
    how.forget = [line] { line->Clear(); };
    how.marker = [this] { return Marker(); };
    // ErrorFlag is cleared first, so after a failed wait it tells a failed marker write (already
    // reported) from a reply that never came.
    s.ErrorFlag = false;
    const WaitEnd end = KeepInStep(s, *line, how);
    if (end == WaitEnd::Got) return true;
    if (s.ErrorFlag) return false;  // the marker could not be sent, and that was said
    if (end == WaitEnd::Cancelled) {
        s.op.StatusHide();
        return s.QuietFail();
    }
    // Every end other than Dropped is reported as a time-out.
    const QString why =
        SerialNoReplyText(end == WaitEnd::Dropped ? WaitEnd::Dropped : WaitEnd::TimedOut,
                          QStringLiteral("SESAME controller"), replySeconds, *line);
    (void)StringClear();
    return CupSafe(kInputTitle, why);
}

WaitEnd SesameDriver::Marker() {
    QString marker = kMarker;
    if (!StringOutput(marker)) return WaitEnd::Dropped;
    // A given-up inquiry that answers like the marker may answer first: for
    // each, one answer more is waited for, briefly once one has come (the
    // marker's is the last).
    int alike = static_cast<int>(std::count_if(late_.cbegin(), late_.cend(), AnswersAlike));
    bool answered = false, rest = false;
    for (;;) {
        QString reply;
        bool tooLong = false;
        const WaitEnd end = ReadLine(answered ? kAlikeSeconds : replySeconds, reply, tooLong);
        if (end == WaitEnd::TimedOut && answered) break;
        if (end != WaitEnd::Got) {
            late_.append(kMarker);  // its answer may still come
            return end;
        }
        // The rest of an overlong line is no answer either.
        answered = !tooLong && !rest && MarkerAnswer(reply);
        rest = tooLong;
        if (answered && alike-- == 0) break;
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("SESAME late reply dropped: ") + reply);
    }
    // Once the line is in step, nothing given up earlier is still expected.
    late_.clear();
    return WaitEnd::Got;
}

bool SesameDriver::Number(const QString& title, const QString& command, QStringView reply,
                          double& value) {
    const std::optional<double> number = StrictNumber(reply);
    if (number && std::isfinite(*number)) {
        value = *number;
        return true;
    }
    // Perhaps another inquiry's reply, come late: this one's may still come.
    LoseStep();
    QString shown;
    // Characters outside printable ASCII are shown by their code, so a tab appears as <9>.
    for (const QChar ch : reply)
        shown += ch.unicode() >= 32 && ch.unicode() < 127
                     ? QString(ch)
                     : QStringLiteral("<%1>").arg(ch.unicode());
    return CupSafe(title, QStringLiteral("The SESAME controller's reply to ") + command +
                              QStringLiteral(" is not a number: ") + shown);
}

bool SesameDriver::ReadNumber(const QString& title, const QString& command, int from,
                              double& value) {
    QString reply;
    if (!Ask(command, reply)) return false;
    // from is clamped to the reply's length, so a reply shorter than the skipped part gives an
    // empty view rather than reading past its end.
    return Number(title, command, QStringView(reply).mid(std::min<qsizetype>(from, reply.size())),
                  value);
}

bool SesameDriver::StringClear() {
    SerialLink* line = SerialPort();
    return line == nullptr || SerialClear(s, *line);
}

bool SesameDriver::DoVelcarn(int mode) {
    return Send(mode == 1 ? QStringLiteral("IN") : QStringLiteral("OUT"));
}

bool SesameDriver::DoGetVelcarn(float& current) {
    double value = 0;
    if (!ReadNumber(QStringLiteral("SESAMEGetVelcarn"), QStringLiteral("INQ BECUR1"), 0, value))
        return false;
    current = static_cast<float>(value);
    return true;
}

bool SesameDriver::DoGetAbsorbed(float& current) {
    double value = 0;
    if (!ReadNumber(QStringLiteral("SESAMEGetAbsorbed"), QStringLiteral("INQ BECUR2"), 0, value))
        return false;
    current = static_cast<float>(value);
    return true;
}

bool SesameDriver::DoGetMotorPosition(int motor, float& position) {
    // Motors up to NumberOfTunableSpecs count as spectrometers; for stage motors, the first 13
    // characters of the position reply are skipped before the number.
    const bool spectrometer = motor <= s.settings.NumberOfTunableSpecs;
    double value = 0;
    if (!ReadNumber(QStringLiteral("SESAMEGetMotorPosition"),
                    SesamePositionInquiry(Label(motor), spectrometer), spectrometer ? 0 : 13,
                    value))
        return false;
    position = static_cast<float>(value);
    return true;
}

bool SesameDriver::DoMoveMotor(int motor, float position) {
    const bool spectrometer = motor <= s.settings.NumberOfTunableSpecs;
    return Send(SesameMoveCommand(Label(motor), spectrometer, position));
}

bool SesameDriver::DoGetMotorStatus(int motor, bool& done) {
    const QString title = QStringLiteral("SESAMEGetMotorStatus");
    double status = 0;
    if (!ReadNumber(title,
                    QStringLiteral("STATUS ") +
                        QString::number(SesameStatusNumber(motor, s.settings.NumberOfTunableSpecs)),
                    0, status))
        return false;
    // A negative status is an error number; 0 means done, and any positive value leaves done
    // false.
    if (status < 0)
        return CupSafe(title, QStringLiteral("Motor status error, SESAME error number = ") +
                                  QString::number(status));
    done = status == 0;
    return true;
}

bool SesameDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    QString reply;
    if (!Ask(QString::number(spectrometer) + QStringLiteral("INQ XTAL"), reply)) return false;
    // The crystal name is the reply's first 6 characters, looked up among the crystals of scaler
    // NumberOfFixedSpecs plus spectrometer.
    const QString name = reply.left(6);
    const int scaler = s.settings.NumberOfFixedSpecs + spectrometer;
    const int index = MiscGetCrystalIndex(s, scaler, name);
    if (index < 1 || index > MAXCRYS || spectrometer < 1 || spectrometer > MAXTUNE) {
        // Perhaps another inquiry's reply, come late.
        LoseStep();
        return Warn(QStringLiteral("SESAMEInitInterface"),
                    name + QStringLiteral(" is not a valid crystal on spectrometer ") +
                        NumText(spectrometer));
    }
    // The name found is stored both for the caller and as the spectrometer's current crystal.
    crystal = s.scalers.ScalerCrystals[scaler][index];
    s.motorState.CurrentCrystals[spectrometer] = crystal;
    return true;
}

// The conditions are not used: three EXITs, SPECT, a 0.1 s wait and PRESET are sent whatever they
// are.
bool SesameDriver::DoSetConditions(float, float, float, float) {
    for (int i = 0; i < 3; ++i)
        if (!Send(QStringLiteral("EXIT"))) return false;
    return Send(QStringLiteral("SPECT")) && MiscDelay(s, 0.1, s.loop.Now()) &&
           Send(QStringLiteral("PRESET"));
}

bool SesameDriver::DoSetPHAParameters(int spectrometer, float baseline, float window, float gain,
                                      float bias, int mode, float) {
    if (!SesameValidGain(gain))
        return CupSafe(
            QStringLiteral("SESAMESetPHAParameters"),
            NumText(double(gain)) + QStringLiteral(" is not a valid value for the gain parameter"));
    const Settings& v = s.settings;
    const int scaler = v.NumberOfFixedSpecs + spectrometer;
    // A scaler outside 1 to MAXSPEC gets no commands, yet the call succeeds.
    if (scaler < 1 || scaler > MAXSPEC) return true;
    const ScalerTable& t = s.scalers;
    const auto volts = [](double value) {
        return SesamePhaField(value, QStringLiteral("##.00"), 6);
    };
    // Baseline and window are scaled by the scaler's factors; the window text is kept for reuse
    // below.
    const double base = double(baseline) * t.PHABaselineFactor[scaler];
    const QString w = volts(double(window) * t.PHAWindowFactor[scaler]);
    if (!Send(QStringLiteral("DEFSP ") + QString::number(spectrometer))) return false;
    if (v.PHAHardwarePresent &&
        (!Send(Label(spectrometer) + QStringLiteral("BASELI") + volts(base)) ||
         !Send(QStringLiteral("WINDOW") + w)))
        return false;
    if (v.PHAGainBiasPresent &&
        (!Send(QStringLiteral("GAIN") + SesamePhaField(double(gain) * t.PHAGainFactor[scaler],
                                                       QStringLiteral("#####.00"), 9)) ||
         !Send(QStringLiteral("BIAS") +
               SesamePhaField(double(bias) * t.PHABiasFactor[scaler], QStringLiteral("####0"), 6))))
        return false;
    if (v.PHAInteDiffPresent) {
        // With mode 0 the window is sent as the limit minus the baseline, so it reaches up to the
        // limit: with hardware type 1 and a scaled baseline of 4.5, that is 20 - 4.5 = 15.5. Other
        // modes send the scaled window again.
        const double limit = v.PHAHardwareType == 1 ? 20 : 10;
        if (!Send(QStringLiteral("WINDOW") + (mode != 0 ? w : volts(limit - base)))) return false;
    }
    return true;
}

}  // namespace velcarn
