// Sending the analytical conditions (takeoff, kilovolts, beam current, beam
// size) or a named column condition, and saving and loading column-condition
// files.
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

namespace {

// The analytical conditions as the instrument gets them: the values its
// interface sets, with their units, and those it cannot set.
struct SentConditions {
    QString values;   // "15 kV, 30 nA, 2 µm"; empty when none is sent
    QString notSent;  // "SESAME (Serial) cannot set the kilovolts"; empty when all are
    // Falls back to notSent when the interface cannot set something, so the status window names
    // what it cannot set. Otherwise it says there is nothing to set.
    QString nothing;  // what the status window says when none is sent
};

// Adds a part only for each condition ConditionSent accepts, and joins the parts with commas;
// kilovolts 15 and beam current 30, with beam size not taken, give "15 kV, 30 nA". Takeoff never
// appears in this text.
SentConditions WhatIsSent(const Settings& v, float kilovolts, float beamCurrent, float beamSize) {
    QStringList values;
    if (ConditionSent(v, Condition::Kilovolts))
        values << GeneralNumber(double(kilovolts)) + QStringLiteral(" kV");
    if (ConditionSent(v, Condition::BeamCurrent))
        values << GeneralNumber(double(beamCurrent)) + QStringLiteral(" nA");
    if (ConditionSent(v, Condition::BeamSize))
        values << GeneralNumber(double(beamSize)) + QStringLiteral(" \u00b5m");
    SentConditions sent;
    sent.values = values.join(QStringLiteral(", "));
    const QString missing = ConditionsNotSent(v);
    if (!missing.isEmpty())
        sent.notSent = InterfaceDisplayName(v) + QStringLiteral(" cannot set the ") + missing;
    sent.nothing = sent.notSent.isEmpty() ? QStringLiteral("the instrument has none of them to set")
                                          : sent.notSent;
    return sent;
}

// The log line that says what the instrument has been told.
QString SetLine(const Settings& v, const SentConditions& sent, int method,
                const QString& condition) {
    // Any non-zero method counts as a column condition here, so only method 0 reports the
    // analytical values. Whether the condition was set follows ConditionSent, not whether the
    // driver provides the operation.
    if (method != 0)
        return ConditionSent(v, Condition::ColumnCondition)
                   ? QStringLiteral("Column condition set: ") + condition
                   : QStringLiteral("Column condition not sent: ") + InterfaceDisplayName(v) +
                         QStringLiteral(" takes no column condition from here");
    if (sent.values.isEmpty())
        return QStringLiteral("Operating conditions not sent: ") + sent.nothing;
    return QStringLiteral("Operating conditions set: ") + sent.values +
           (sent.notSent.isEmpty() ? QString() : QStringLiteral(" (") + sent.notSent + u')');
}

}  // namespace

bool RealTimeSetConditions(Session& s, float takeoff, float kilovolts, float beamCurrent,
                           float beamSize, int method, const QString& condition) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeSetConditions");
    if (!layer::Pace(s)) return false;
    // The ranges are checked before anything is shown or sent: takeoff 1 to 90, kilovolts 1 to
    // 100, beam current 0.1 to 1000 nA, beam size 0 to 500. A refusal goes through layer::Refuse,
    // which also inserts the cup.
    if (takeoff < 1 || takeoff > 90 || kilovolts < 1 || kilovolts > 100 || beamCurrent < 0.1f ||
        beamCurrent > 1000 || beamSize < 0 || beamSize > 500)
        return layer::Refuse(
            s, title, QStringLiteral("Takeoff, kilovolts, beam current or beam size is invalid"));
    // Only method 1 requires a non-blank condition; other non-zero methods pass a blank one on.
    if (method == 1 && condition.trimmed().isEmpty())
        return layer::Refuse(s, title,
                             QStringLiteral("Specified column condition string is blank"));
    // Compared with the method of the last call that got through. LastColumnConditionMethod is
    // updated only at the end, so a refusal or a failed driver call leaves it as it was, while
    // this flag is already set.
    s.ColumnConditionMethodChanged = method != s.LastColumnConditionMethod;
    const QString message = method != 0
                                ? QStringLiteral("Setting column condition (string): ") + condition
                                : QStringLiteral("Setting operating conditions (TKCS): ") +
                                      NumText(double(takeoff)) + NumText(double(kilovolts)) +
                                      NumText(double(beamCurrent)) + NumText(double(beamSize));
    const SentConditions sent = WhatIsSent(s.settings, kilovolts, beamCurrent, beamSize);
    if (s.op.StatusVisible()) {
        // The operator sees what goes to the instrument, with its units.
        s.op.StatusShow(QStringLiteral("Automation Status"),
                        method != 0 ? message
                                    : QStringLiteral("Setting operating conditions (TKCS): ") +
                                          (sent.values.isEmpty() ? sent.nothing : sent.values));
        s.loop.ProcessEvents();
    }
    layer::Debug(s, message);
    // A column condition goes out only when a non-zero method meets a driver that provides
    // SetColumnCondition. Otherwise SetConditions is used if the driver provides it. With neither,
    // nothing is sent, yet the call still logs and succeeds.
    const bool column = method != 0 && s.driver && s.driver->Provides(DriverOp::SetColumnCondition);
    const bool tkcs = !column && s.driver && s.driver->Provides(DriverOp::SetConditions);
    if ((column || tkcs) &&
        !layer::Call(s, FactsOf(s.settings).busyAroundConditions, [&](Driver& d) {
            return column
                       ? d.SetColumnCondition(takeoff, kilovolts, beamCurrent, beamSize, condition)
                       : d.SetConditions(takeoff, kilovolts, beamCurrent, beamSize);
        }))
        return false;
    layer::Debug(s, method != 0 ? QStringLiteral("Column conditions set (") + condition + u')'
                                : QStringLiteral("Operating conditions set (TKCS)"));
    IOWriteLog(s, SetLine(s.settings, sent, method, condition));
    // Recorded only after the driver call and the log, so the next call's changed flag compares
    // against a method that went through.
    s.LastColumnConditionMethod = method;
    return true;
}

// The file name is asked for first, with mode 1 and the PCC extension; cancelling it fails. A
// driver without GetColumnCondition then succeeds having saved nothing.
bool RealTimeColumnConditionSave(Session& s) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    QString file;
    if (!IOGetFileName(s, 1, QStringLiteral("PCC"), file)) return false;
    if (!s.driver || !s.driver->Provides(DriverOp::GetColumnCondition)) return true;
    return layer::Call(s, true, [&](Driver& d) { return d.GetColumnCondition(file); });
}

bool RealTimeColumnConditionLoad(Session& s) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    QString file;
    if (!IOGetFileName(s, 2, QStringLiteral("PCC"), file)) return false;
    // The load goes ahead only when the driver provides GetColumnCondition. It hands the file name
    // to SetColumnCondition as the condition, with takeoff, kilovolts, current and size all zero.
    if (s.driver && s.driver->Provides(DriverOp::GetColumnCondition) &&
        !layer::Call(s, true, [&](Driver& d) { return d.SetColumnCondition(0, 0, 0, 0, file); }))
        return false;
    // Written whenever the name was chosen and no driver call failed, including when no driver
    // call was made at all.
    IOWriteLog(s,
               QStringLiteral("Column condition: ") + file + QStringLiteral(" loaded to column"));
    return true;
}

}  // namespace velcarn
