#include "app/velcarn_cycle.h"

#include <QCoreApplication>

#include "app/form_main.h"
#include "app/velcarn_readings.h"
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

bool VelcarnSave(FormMain& f) {
    Session& s = f.session();
    s.ErrorFlag = false;
    const double value = LeadingNumber(f.TextBeamCountTime->text());
    if (!VelcarnCountValid(s, value))
        return s.Warn(QStringLiteral("VelcarnSave"), QStringLiteral("Invalid count time"));
    s.BeamCountTime = static_cast<float>(value);
    return true;
}

namespace {

// The reading under way, as the log names it.
const char* ReadingKind(const Session& s) {
    return !s.AbsorbedStarting && !s.AbsorbedDone ? "Absorbed" : "Velcarn";
}

bool Start(FormMain& f, bool absorbed) {
    Session& s = f.session();
    if (!VelcarnSave(f)) return false;
    s.op.StatusShow(QStringLiteral("Automation Status"),
                    s.settings.VelcarnCupPresent
                        ? (absorbed ? QStringLiteral("Measuring absorbed sample current...")
                                    : QStringLiteral("Measuring velcarn beam current..."))
                        : f.statusForm->Work());
    s.loop.ProcessEvents();
    const bool ok = absorbed ? RealTimeStartAbsorbed(s, s.BeamCountTime, s.settings.BeamCurrent)
                             : RealTimeStartVelcarn(s, s.BeamCountTime, s.settings.BeamCurrent);
    if (!ok) {
        // Nothing is being measured: the status window does not say otherwise,
        // and the cup button shows what the start did to the cup.
        s.op.StatusHide();
        VelcarnUpdateVelcarn(f);
        return false;
    }
    VelcarnUpdateVelcarn(f);
    VelcarnUpdateForm(f);
    return true;
}

bool Poll(FormMain& f, bool absorbed) {
    Session& s = f.session();
    if (!(absorbed ? RealTimeGetAbsorbed(s) : RealTimeGetVelcarn(s))) return false;
    const float current = RealTimeReadingCurrent(s, absorbed);
    f.LabelCurrent->setText(FormatMask(current, s.BeamCurrentFormat) + u' ' + s.BeamCurrentUnits);
    if (!(absorbed ? s.AbsorbedDone : s.VelcarnDone)) {
        f.currentUnrecorded = true;
        return true;
    }
    VelcarnRecordReading(f, absorbed, current);
    // A cycle cancelled during this reading starts no other.
    if (f.CheckCycle->isChecked() && !s.CancelRequested) return Start(f, absorbed);
    VelcarnStop(f);
    return true;
}

}  // namespace

void VelcarnLogCancelled(Session& s, const QString& kind, const QString& by) {
    IOWriteLog(s, kind + QStringLiteral(" reading cancelled") +
                      (by.isEmpty() ? QString() : QStringLiteral(" by ") + by) +
                      QStringLiteral(": nothing is recorded for it"));
}

void VelcarnRecordReading(FormMain& f, bool absorbed, float current, bool stage) {
    Session& s = f.session();
    if (!stage) f.currentUnrecorded = false;
    IOWriteLog(s, VelcarnReadingText(s, absorbed, current, stage));
    // A readings file that can no longer be written is closed (and its menu
    // mark cleared); the cycle goes on in the log.
    if (!VelcarnWriteReadingCsv(s, absorbed, current, stage))
        f.Handled(false, QStringLiteral("VelcarnWriteReadingCsv"));
    Q_EMIT f.readingTaken(absorbed, current, stage);
}

bool VelcarnRefusedDuringReading(FormMain& f, const QString& command) {
    Session& s = f.session();
    if (!s.CycleRunning()) return false;
    s.op.Beep();
    f.statusForm->ShowNote(QString(command).remove(u'&') +
                           QStringLiteral(" refused: a reading is running (Cancel it first)"));
    return true;
}

bool VelcarnStartVelcarn(FormMain& f) {
    return Start(f, false);
}
bool VelcarnStartAbsorbed(FormMain& f) {
    return Start(f, true);
}
bool VelcarnDoVelcarn(FormMain& f) {
    return Poll(f, false);
}
bool VelcarnDoAbsorbed(FormMain& f) {
    return Poll(f, true);
}

void VelcarnStop(FormMain& f) {
    Session& s = f.session();
    // A reading that ends before its value was recorded leaves no figure
    // behind that looks like one, and a cancel says so in the log.
    if (s.CycleRunning() && s.CancelRequested)
        VelcarnLogCancelled(s, QString::fromLatin1(ReadingKind(s)));
    if (f.currentUnrecorded) {
        f.LabelCurrent->clear();
        f.currentUnrecorded = false;
    }
    s.VelcarnDone = true;
    s.AbsorbedDone = true;
    s.op.StatusHide();
    VelcarnUpdateForm(f);
}

void VelcarnUpdateForm(FormMain& f) {
    const Session& s = f.session();
    // Either reading in progress holds the controls (the absorbed reading too).
    const bool busy =
        (!s.VelcarnStarting && !s.VelcarnDone) || (!s.AbsorbedStarting && !s.AbsorbedDone);
    for (QWidget* w :
         {static_cast<QWidget*>(f.CommandBeamOnOff), static_cast<QWidget*>(f.TextBeamCountTime),
          static_cast<QWidget*>(f.OptionVelcarn), static_cast<QWidget*>(f.OptionAbsorbed),
          static_cast<QWidget*>(f.CommandCurrent), static_cast<QWidget*>(f.CheckCycle)})
        w->setEnabled(!busy);
}

void VelcarnUpdateVelcarn(FormMain& f) {
    Session& s = f.session();
    if (s.settings.VelcarnStagePresent) {
        f.CommandBeamOnOff->setEnabled(false);
        return;
    }
    const bool cup = s.settings.VelcarnCupPresent;
    f.CommandBeamOnOff->setText(
        s.BeamOn ? (cup ? QStringLiteral("Insert Velcarn") : QStringLiteral("Blank Beam"))
                 : (cup ? QStringLiteral("Remove Velcarn") : QStringLiteral("UnBlank Beam")));
    f.CommandBeamOnOff->setEnabled(!s.BeamControlLocked);
    s.loop.ProcessEvents();
}

void VelcarnLoad(FormMain& f) {
    Session& s = f.session();
    const bool counting = VelcarnCountsTime(s);
    f.LabelBeamCountOrAverages->setText(counting ? QStringLiteral("Beam Count Time")
                                                 : QStringLiteral("Beam Averages"));
    f.TextBeamCountTime->setText(
        RightAlign(FormatMask(s.BeamCountTime,
                              counting ? QStringLiteral("#####.00") : QStringLiteral("#######.")),
                   8));
    const bool files = FactsOf(s.settings).columnConditionFiles;
    f.menuLoadColumnCondition->setEnabled(files);
    f.menuSaveColumnCondition->setEnabled(files);
}

bool CommandCurrentClick(FormMain& f) {
    return f.OptionVelcarn->isChecked() ? VelcarnStartVelcarn(f) : VelcarnStartAbsorbed(f);
}

bool CommandBeamOnOffClick(FormMain& f) {
    Session& s = f.session();
    if (s.CycleRunning()) {
        const QString command = f.CommandBeamOnOff->text();
        // A reading counts on the cup staying as its start put it. Taking
        // the cup out (or unblanking the beam) under it is refused; putting
        // it in (or blanking) protects the specimen, so it goes ahead and
        // the reading ends first: never a moved cup and a kept reading.
        if (!s.BeamOn) {
            (void)VelcarnRefusedDuringReading(f, command);
            return true;
        }
        VelcarnLogCancelled(s, QString::fromLatin1(ReadingKind(s)), command);
        VelcarnStop(f);
    }
    const bool ok = s.BeamOn ? RealTimeVelcarn(s, kCupIn)
                             : RealTimeConfirmVelcarn(s) && RealTimeVelcarn(s, kCupOut);
    // Also after a failure: a command that went out shows on the button.
    VelcarnUpdateVelcarn(f);
    return ok;
}

}  // namespace velcarn
