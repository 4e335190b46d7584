#include "drivers/sesame/sesame_driver.h"

#include <QRegularExpression>

#include "config/loaders.h"
#include "links/serial_line.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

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
    (void)Velcarn(1);
    return Warn(title, text);
}

QString SesameDriver::Label(int motor) const {
    return motor >= 1 && motor <= MAXMOTOR ? s.motors.MotorName[motor].trimmed() : QString();
}

bool SesameDriver::Send(const QString& text) {
    QString line = text;
    return String(0, line);
}

bool SesameDriver::Ask(const QString& command, QString& reply) {
    reply = command;
    return String(1, reply);
}

bool SesameDriver::InitInterface() {
    const QString title = QStringLiteral("SESAMEInitInterface");
    const Settings& v = s.settings;
    if (v.NumberOfFixedSpecs > 0)
        return Warn(title,
                    QStringLiteral("The SESAME interface does not support FIXED spectrometers"));
    if (v.NumberOfStageMotors >= 4)
        return Warn(title,
                    QStringLiteral("The SESAME interface does not support a W (rotation) motor"));
    if (!OpenCounterTimer()) return false;
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(title, QStringLiteral("There is no serial line to use"));
    IOWriteLog(s, QStringLiteral("Initializing Serial Port"));
    if (!SerialOpenPort(s, *line)) return false;
    IOWriteLog(s, QStringLiteral("Initializing SESAME ROM Interface"));
    QString reply;
    if (!Send(QString()) || !Ask(QStringLiteral("INQ AUTOBL"), reply)) return false;
    autoBaseline_ = reply.isEmpty() ? 'Y' : reply.at(0).toLatin1();
    if (!Send(QStringLiteral("AUTOBL N"))) return false;
    const int tunable = v.NumberOfTunableSpecs;
    IOWriteLog(s, QStringLiteral("Initializing SESAME Spectrometer Idle Currents"));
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

bool SesameDriver::CloseInterface() {
    // The line is closed even when the board would not close.
    const bool board = CloseCounterTimer();
    SerialLink* line = SerialPort();
    if (line == nullptr) return board;
    IOWriteLog(s, QStringLiteral("Closing SESAME interface"));
    const bool restored = Send(QStringLiteral("AUTOBL ") + QLatin1Char(autoBaseline_)) &&
                          MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now());
    return SerialClosePort(s, *line) && restored && board;
}

bool SesameDriver::StringOutput(QString& text) {
    s.ErrorFlag = false;
    SerialLink* line = SerialPort();
    if (line == nullptr)
        return Warn(QStringLiteral("SESAMEStringOutput"),
                    QStringLiteral("There is no serial line"));
    if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("SESAME string output: ") + text);
    text = text.trimmed() + u'\r';
    return SerialWrite(s, *line, SesameLine(text));
}

bool SesameDriver::StringInput(QString& text) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("SESAMEStringInput");
    text.clear();
    SerialLink* line = SerialPort();
    if (line == nullptr) return Warn(title, QStringLiteral("There is no serial line"));
    SesameReplyReader reader;
    const double deadline = s.loop.Now() + replySeconds;
    for (;;) {
        char c = 0;
        const WaitEnd end = SerialReadChar(s, *line, std::max(0.0, deadline - s.loop.Now()), c);
        if (end == WaitEnd::Cancelled) {
            unsettled_ = true;
            s.op.StatusHide();
            return s.QuietFail();
        }
        if (end == WaitEnd::TimedOut || end == WaitEnd::Dropped) {
            unsettled_ = true;
            text = reader.Text();
            const QString why =
                SerialNoReplyText(end, QStringLiteral("SESAME controller"), replySeconds, *line);
            (void)StringClear();
            return CupSafe(title, why);
        }
        const SesameReplyReader::State state = reader.Take(c);
        if (state == SesameReplyReader::State::More) continue;
        text = reader.Text();
        if (state == SesameReplyReader::State::TooLong) {
            // The rest of the reply goes first (the cup's command, written
            // next, must not be thrown away with it).
            (void)StringClear();
            return CupSafe(title, QStringLiteral("Input string is too long"));
        }
        break;
    }
    if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("SESAME string input: ") + text);
    if (text.isEmpty()) {
        (void)StringClear();
        return CupSafe(title, QStringLiteral("Input string is zero length"));
    }
    return true;
}

bool SesameDriver::String(int mode, QString& text) {
    s.ErrorFlag = false;
    if (mode == 1 && unsettled_ && !Resync()) return false;
    if (!StringOutput(text)) return false;
    if (mode != 1) return true;
    return StringInput(text);
}

bool SesameDriver::Resync() {
    // An inquiry was given up: its reply may still come, and would pass for
    // the next one's. The controller answers in order, so everything before
    // the answer to an inquiry of known form (the automatic baseline, "Y" or
    // "N", which no other inquiry answers) is dropped.
    // Only what has come in is thrown away: a command written just before
    // may still wait to go out.
    if (SerialLink* line = SerialPort()) line->Clear();
    QString marker = QStringLiteral("INQ AUTOBL");
    if (!StringOutput(marker)) return false;
    for (;;) {
        QString reply;
        if (!StringInput(reply)) return false;
        if (reply == QLatin1String("Y") || reply == QLatin1String("N")) break;
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("SESAME late reply dropped: ") + reply);
    }
    unsettled_ = false;
    return true;
}

bool SesameDriver::Number(const QString& title, const QString& command, QStringView reply,
                          double& value) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$)"));
    if (number.match(reply).hasMatch()) {
        value = LeadingNumber(reply);
        return true;
    }
    QString shown;
    for (const QChar ch : reply)
        shown += ch.unicode() >= 32 && ch.unicode() < 127
                     ? QString(ch)
                     : QStringLiteral("<%1>").arg(ch.unicode());
    return CupSafe(title, QStringLiteral("The SESAME controller's reply to ") + command +
                              QStringLiteral(" is not a number: ") + shown);
}

bool SesameDriver::ReadNumber(const QString& title, const QString& command, int from,
                              double& value) {
    s.ErrorFlag = false;
    QString reply;
    if (!Ask(command, reply)) return false;
    return Number(title, command, QStringView(reply).mid(std::min<qsizetype>(from, reply.size())),
                  value);
}

bool SesameDriver::StringClear() {
    SerialLink* line = SerialPort();
    return line == nullptr || SerialClear(s, *line);
}

bool SesameDriver::Velcarn(int mode) {
    s.ErrorFlag = false;
    return Send(mode == 1 ? QStringLiteral("IN") : QStringLiteral("OUT"));
}

bool SesameDriver::GetVelcarn(float& current) {
    double value = 0;
    if (!ReadNumber(QStringLiteral("SESAMEGetVelcarn"), QStringLiteral("INQ BECUR1"), 0, value))
        return false;
    current = static_cast<float>(value);
    return true;
}

bool SesameDriver::GetAbsorbed(float& current) {
    double value = 0;
    if (!ReadNumber(QStringLiteral("SESAMEGetAbsorbed"), QStringLiteral("INQ BECUR2"), 0, value))
        return false;
    current = static_cast<float>(value);
    return true;
}

bool SesameDriver::GetMotorPosition(int motor, float& position) {
    s.ErrorFlag = false;
    const bool spectrometer = motor <= s.settings.NumberOfTunableSpecs;
    double value = 0;
    if (!ReadNumber(QStringLiteral("SESAMEGetMotorPosition"),
                    SesamePositionInquiry(Label(motor), spectrometer), spectrometer ? 0 : 13,
                    value))
        return false;
    position = static_cast<float>(value);
    return true;
}

bool SesameDriver::MoveMotor(int motor, float position) {
    s.ErrorFlag = false;
    const bool spectrometer = motor <= s.settings.NumberOfTunableSpecs;
    return Send(SesameMoveCommand(Label(motor), spectrometer, position));
}

bool SesameDriver::GetMotorStatus(int motor, bool& done) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("SESAMEGetMotorStatus");
    double status = 0;
    if (!ReadNumber(title,
                    QStringLiteral("STATUS ") +
                        QString::number(SesameStatusNumber(motor, s.settings.NumberOfTunableSpecs)),
                    0, status))
        return false;
    if (status < 0)
        return CupSafe(title, QStringLiteral("Motor status error, SESAME error number = ") +
                                  QString::number(status));
    done = status == 0;
    return true;
}

bool SesameDriver::GetCrystalPosition(int spectrometer, QString& crystal) {
    s.ErrorFlag = false;
    QString reply;
    if (!Ask(QString::number(spectrometer) + QStringLiteral("INQ XTAL"), reply)) return false;
    const QString name = reply.left(6);
    const int scaler = s.settings.NumberOfFixedSpecs + spectrometer;
    const int index = MiscGetCrystalIndex(s, scaler, name);
    if (index < 1 || index > MAXCRYS || spectrometer < 1 || spectrometer > MAXTUNE)
        return Warn(QStringLiteral("SESAMEInitInterface"),
                    name + QStringLiteral(" is not a valid crystal on spectrometer ") +
                        NumText(spectrometer));
    crystal = s.scalers.ScalerCrystals[scaler][index];
    s.motorState.CurrentCrystals[spectrometer] = crystal;
    return true;
}

bool SesameDriver::SetConditions(float, float, float, float) {
    s.ErrorFlag = false;
    for (int i = 0; i < 3; ++i)
        if (!Send(QStringLiteral("EXIT"))) return false;
    return Send(QStringLiteral("SPECT")) && MiscDelay(s, 0.1, s.loop.Now()) &&
           Send(QStringLiteral("PRESET"));
}

bool SesameDriver::SetPHAParameters(int spectrometer, float baseline, float window, float gain,
                                    float bias, int mode, float) {
    s.ErrorFlag = false;
    if (!SesameValidGain(gain))
        return CupSafe(
            QStringLiteral("SESAMESetPHAParameters"),
            NumText(double(gain)) + QStringLiteral(" is not a valid value for the gain parameter"));
    const Settings& v = s.settings;
    const int scaler = v.NumberOfFixedSpecs + spectrometer;
    if (scaler < 1 || scaler > MAXSPEC) return true;
    const ScalerTable& t = s.scalers;
    const auto volts = [](double value) {
        return SesamePhaField(value, QStringLiteral("##.00"), 6);
    };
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
        const double limit = v.PHAHardwareType == 1 ? 20 : 10;
        if (!Send(QStringLiteral("WINDOW") + (mode != 0 ? w : volts(limit - base)))) return false;
    }
    return true;
}

}  // namespace velcarn
