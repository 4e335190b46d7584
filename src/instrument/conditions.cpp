// Sending the analytical conditions (takeoff, kilovolts, beam current, beam
// size) or a named column condition, and saving and loading column-condition
// files.
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

bool RealTimeSetConditions(Session& s, float takeoff, float kilovolts, float beamCurrent,
                           float beamSize, int method, const QString& condition) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeSetConditions");
    if (!layer::Pace(s)) return false;
    if (takeoff < 1 || takeoff > 90 || kilovolts < 1 || kilovolts > 100 || beamCurrent < 0.1f ||
        beamCurrent > 1000 || beamSize < 0 || beamSize > 500)
        return layer::Refuse(
            s, title, QStringLiteral("Takeoff, kilovolts, beam current or beam size is invalid"));
    if (method == 1 && condition.trimmed().isEmpty())
        return layer::Refuse(s, title,
                             QStringLiteral("Specified column condition string is blank"));
    s.ColumnConditionMethodChanged = method != s.LastColumnConditionMethod;
    const QString message = method != 0
                                ? QStringLiteral("Setting column condition (string): ") + condition
                                : QStringLiteral("Setting operating conditions (TKCS): ") +
                                      NumText(double(takeoff)) + NumText(double(kilovolts)) +
                                      NumText(double(beamCurrent)) + NumText(double(beamSize));
    if (s.op.StatusVisible()) {
        s.op.StatusShow(QStringLiteral("Automation Status"), message);
        s.loop.ProcessEvents();
    }
    layer::Debug(s, message);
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
    s.LastColumnConditionMethod = method;
    return true;
}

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
    if (s.driver && s.driver->Provides(DriverOp::GetColumnCondition) &&
        !layer::Call(s, true, [&](Driver& d) { return d.SetColumnCondition(0, 0, 0, 0, file); }))
        return false;
    IOWriteLog(s,
               QStringLiteral("Column condition: ") + file + QStringLiteral(" loaded to column"));
    return true;
}

}  // namespace velcarn
