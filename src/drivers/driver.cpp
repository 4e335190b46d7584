/*
 * Holds the shared half of every instrument driver: reporting failures with the cup put in first,
 * refusing unsupported installations at start-up, guarding requests over lost or returned links,
 * and opening the counter/timer board. A failing driver step calls Fail, which runs
 * CupInForSafety; that goes through CommandCup and Velcarn, so the driver's own DoVelcarn does the
 * insert. CommandCup, CupInForSafety and LinkUsable share cupWentOut_, and LinkUsable uses
 * knownStateOwed_ to hold every request back until the cup has gone in after a link returns.
 */
#include "drivers/driver.h"

#include <QScopedValueRollback>

#include "output/log.h"

namespace velcarn {

// The cup step runs before the box, and its text (empty when the cup went in) is appended to
// errorText, so one message carries both faults.
bool Driver::Fail(const QString& operation, const QString& errorText) {
    const QString cup = CupInForSafety();
    return IOMsgBox(s, errorText + cup, Box::Critical, operation);
}

bool Driver::CommandCup(int mode) {
    // Cleared first so a true left by an earlier command cannot be mistaken for this one; a
    // DoVelcarn that fails after sending can still set it through CupCommandGoesOut.
    cupWentOut_ = false;
    const bool done = Velcarn(mode);
    if (done) cupWentOut_ = true;
    return done;
}

QString Driver::CupInForSafety() {
    // A cup command would go over a link that is lost: it is not tried.
    const std::vector<Link*> links = InstrumentLinks();
    // Only the first link is checked, being the one the cup command goes over; with no links, or a
    // null first entry, the insert is tried.
    if (!links.empty() && links.front() != nullptr && links.front()->Lost()) {
        // Set here because no Velcarn ran to set or clear it.
        s.ErrorFlag = true;
        const Link& lost = *links.front();
        return QStringLiteral("\r\nThe cup could not be put in: the connection to ") +
               PeerName(lost) + QStringLiteral(" is lost") +
               (lost.TryingAgain()
                    ? QStringLiteral(". Once it is back, the cup is put in before anything else")
                    : QString());
    }
    QStringList withheld;
    bool in = false;
    {
        // While the cup command runs, s.withheldReports points at the local list, and the rollback
        // puts the previous pointer back when the block ends, so the list's address is never left
        // behind.
        const QScopedValueRollback<QStringList*> hold(s.withheldReports, &withheld);
        in = CommandCup(kCupIn);
    }
    // The host records the cup as commanded even when the answer failed, since the instrument was
    // still told.
    if (cupWentOut_) host.CupCommanded(kCupIn);
    if (in) return {};
    // Velcarn's Run cleared the flag, so the failure must set it again.
    s.ErrorFlag = true;
    // For example withheld {"timeout", "bad reply"} gives ": timeout; bad reply"; an empty list
    // adds nothing.
    const QString why =
        withheld.isEmpty() ? QString() : QStringLiteral(": ") + withheld.join(QStringLiteral("; "));
    return (cupWentOut_ ? QStringLiteral("\r\nThe cup was commanded in but not confirmed")
                        : QStringLiteral("\r\nThe cup could not be put in")) +
           why;
}

bool Driver::StartupAllowed(const QString& title) {
    const StartupRefusals refused = Refusals();
    const Settings& v = s.settings;
    const QString lacks =
        QStringLiteral("The ") + refused.name + QStringLiteral(" interface does not support ");
    // Only the first refusal that applies is warned of; a W motor counts as present from four
    // stage motors up.
    if (refused.fixedSpectrometers && v.NumberOfFixedSpecs > 0)
        return Warn(title, lacks + QStringLiteral("FIXED spectrometers"));
    if (refused.wMotor && v.NumberOfStageMotors >= 4)
        return Warn(title, lacks + QStringLiteral("a W (rotation) motor"));
    return true;
}

QString Driver::PeerName(const Link&) const {
    return QStringLiteral("the instrument");
}

bool Driver::LinkUsable(const QString& title, Link* link) {
    if (link != nullptr && link->Lost()) {
        const QString why = link->LostWhy();
        QString text = QStringLiteral("The connection to ") + PeerName(*link) +
                       QStringLiteral(" was lost") +
                       (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
        text += link->TryingAgain()
                    ? QStringLiteral(
                          " and is being made again: nothing was sent. Once it is back, the cup "
                          "is put in before anything else.")
                    : QStringLiteral(": nothing was sent.");
        return IOMsgBox(s, text, Box::Critical, title);
    }
    // Every link is asked, so a return on any of them owes the known-state step; TakeComeBack is
    // called on all links even after one has answered true.
    for (Link* l : InstrumentLinks())
        if (l != nullptr && l->TakeComeBack()) knownStateOwed_ = true;
    if (!knownStateOwed_) return true;
    knownStateOwed_ = false;
    ForgetBeforeLoss();
    // The cup command of this step is the driver's own: a cup command of
    // the layer's under way (this may be its request) is noted apart.
    const bool outer = cupWentOut_;
    const QString notIn = CupInForSafety();
    cupWentOut_ = outer;
    const QString peer = link != nullptr ? PeerName(*link) : QStringLiteral("the instrument");
    if (notIn.isEmpty()) {
        IOWriteLog(s, QStringLiteral("The connection to ") + peer +
                          QStringLiteral(" is back: the cup was put in before anything else"));
        // The step worked, so the flag is left clear for the request that follows.
        s.ErrorFlag = false;
        return true;
    }
    // Owed again, so the next request tries the cup before anything else.
    knownStateOwed_ = true;
    return IOMsgBox(s,
                    QStringLiteral("The connection to ") + peer +
                        QStringLiteral(" is back, but nothing else is sent before the cup is in") +
                        notIn,
                    Box::Critical, title);
}

bool Driver::Warn(const QString& operation, const QString& text) {
    return IOMsgBox(s, text, Box::Exclamation, operation);
}

SerialLink* Driver::SerialPort() {
    Links* links = host.CommLinks();
    // Null when the host has no links for the run.
    return links == nullptr ? nullptr : &links->CommSerialPort;
}

bool Driver::CounterTimerWanted() const {
    // A CounterTimerType of -1 means none is configured; with no tunable spectrometers there are
    // no channels to count on either.
    return s.settings.CounterTimerType != -1 && s.settings.NumberOfTunableSpecs > 0;
}

bool Driver::OpenCounterTimer() {
    if (!CounterTimerWanted()) return true;
    // One channel per tunable spectrometer, so NumberOfTunableSpecs is the channel count.
    return counter_.Open(s.settings.CounterTimerDeviceNames, s.settings.NumberOfTunableSpecs);
}

bool Driver::CloseCounterTimer() {
    // Not wanted counts as closed, so the short-circuit gives true without touching the board.
    return !CounterTimerWanted() || counter_.Close();
}

QString Driver::KeptCrystal(int spectrometer) const {
    // Spectrometers are numbered from 1 to MAXTUNE; any other number gives an empty string.
    return spectrometer >= 1 && spectrometer <= MAXTUNE ? s.motorState.CurrentCrystals[spectrometer]
                                                        : QString();
}

float Driver::KeptPosition(int motor) const {
    // Motors are numbered from 1 to MAXMOTOR; any other number gives 0.
    return motor >= 1 && motor <= MAXMOTOR ? s.motorState.MotorPositions[motor] : 0;
}

bool Driver::Unsupported() {
    // The layer checks Provides() first; reaching here is a program error.
    return Fail(Prefix(), QStringLiteral("This operation is not provided by the ") + Prefix() +
                              QStringLiteral(" interface"));
}

}  // namespace velcarn
