#include "drivers/driver.h"

#include <QScopedValueRollback>

#include "output/log.h"

namespace velcarn {

bool Driver::Fail(const QString& operation, const QString& errorText) {
    const QString cup = CupInForSafety();
    return IOMsgBox(s, errorText + cup, Box::Critical, operation);
}

bool Driver::CommandCup(int mode) {
    cupWentOut_ = false;
    const bool done = Velcarn(mode);
    if (done) cupWentOut_ = true;
    return done;
}

QString Driver::CupInForSafety() {
    QStringList withheld;
    bool in = false;
    {
        const QScopedValueRollback<QStringList*> hold(s.withheldReports, &withheld);
        in = CommandCup(1);
    }
    if (cupWentOut_) host.CupCommanded(1);
    if (in) return {};
    s.ErrorFlag = true;
    const QString why =
        withheld.isEmpty() ? QString() : QStringLiteral(": ") + withheld.join(QStringLiteral("; "));
    return (cupWentOut_ ? QStringLiteral("\r\nThe cup was commanded in but not confirmed")
                        : QStringLiteral("\r\nThe cup could not be put in")) +
           why;
}

bool Driver::Warn(const QString& operation, const QString& text) {
    return IOMsgBox(s, text, Box::Exclamation, operation);
}

SerialLink* Driver::SerialPort() {
    Links* links = host.CommLinks();
    return links == nullptr ? nullptr : &links->CommSerialPort;
}

bool Driver::CounterTimerWanted() const {
    return s.settings.CounterTimerType != -1 && s.settings.NumberOfTunableSpecs > 0;
}

bool Driver::OpenCounterTimer() {
    if (!CounterTimerWanted()) return true;
    return counter_.Open(s.settings.CounterTimerDeviceNames, s.settings.NumberOfTunableSpecs);
}

bool Driver::CloseCounterTimer() {
    return !CounterTimerWanted() || counter_.Close();
}

QString Driver::KeptCrystal(int spectrometer) const {
    return spectrometer >= 1 && spectrometer <= MAXTUNE ? s.motorState.CurrentCrystals[spectrometer]
                                                        : QString();
}

float Driver::KeptPosition(int motor) const {
    return motor >= 1 && motor <= MAXMOTOR ? s.motorState.MotorPositions[motor] : 0;
}

bool Driver::Unsupported() {
    // The layer checks Provides() first; reaching here is a program error.
    return Fail(Prefix(), QStringLiteral("This operation is not provided by the ") + Prefix() +
                              QStringLiteral(" interface"));
}

}  // namespace velcarn
