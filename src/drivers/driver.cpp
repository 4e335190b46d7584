#include "drivers/driver.h"

#include "output/log.h"

namespace velcarn {

bool Driver::Fail(const QString& operation, const QString& errorText) {
    (void)Velcarn(1);
    return IOMsgBox(s, errorText, Box::Critical, operation);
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
