#include "config/interfaces.h"

#include <QStringList>
#include <iterator>

namespace velcarn {

namespace {

// One row per InterfaceType, in its order. Columns: id, name, then the rules
// in the order of InterfaceFacts: busy around calls / conditions / crystal
// reads, re-read out of range, status reads position, counts the beam, zero
// is a count time, needs a password, condition files, acquire strings, no
// handshaking, PHA voltage limit, simulated poll pause; then the conditions
// set and whether they need command sets, and the defaults. (Kept as a table
// of rows, which the formatter would break into one value a line.)
constexpr unsigned kNone = 0, kAll = kAllConditions;
// clang-format off
constexpr InterfaceFacts kFacts[] = {
    {Interface::Demo, "Demonstration (Internal)",  //
     false, true, false, false, false, false, false, false, false, false, false, 10, true,  //
     kAll, false, "", "", "", "1", "0.1"},
    {Interface::Orvik, "Orvik (DLL)",  //
     false, false, false, false, false, true, false, false, false, false, false, 10, false,  //
     kAll, true, "", "", "", "5", "1"},
    {Interface::JeolSocket, "Jeol 8900 (Socket)",  //
     true, true, false, true, false, false, true, false, false, false, false, 10, false,  //
     kNone, false, "", "", "", "1", "0.1"},
    {Interface::Sesame, "SESAME (Serial)",  //
     true, true, true, true, false, false, false, false, false, false, false, 10, false,  //
     kNone, false, "", "", "", "1", "0.1"},
    {Interface::Tracor, "TRACOR (Serial)",  //
     true, true, false, true, false, false, false, false, false, false, true, 10, false,  //
     kNone, false, "", "", "", "1", "0.1"},
    {Interface::SX100, "SX100 (Ethernet)",  //
     true, true, false, true, false, false, false, false, false, true, false, 5, false,  //
     kNone, false, "", "", "", "1", "0.1"},
    {Interface::SX50, "Orvik SX-50/51",  //
     true, true, true, true, true, false, false, false, false, true, false, 5, false,  //
     kAll, false, "hv15", "", "", "1", "0.1"},
    {Interface::JeolRlogin, "Jeol 8900 (Rlogin)",  //
     true, true, true, true, true, false, false, true, true, false, false, 10, false,  //
     kAll, false, "", "eos_cmd pb off", "eos_cmd pb on", "1", "0.1"},
    {Interface::Elionix, "Elionix (ELIWDS DLL)",  //
     true, true, false, true, false, false, false, false, false, false, false, 10, false,  //
     kNone, false, "", "", "", "1", "0.1"},
};
// clang-format on

}  // namespace

const InterfaceFacts& FactsOf(int interfaceType) {
    const bool known = interfaceType >= 0 && interfaceType < static_cast<int>(std::size(kFacts));
    return kFacts[known ? interfaceType : 0];
}

QString InterfaceDisplayName(const Settings& v) {
    if (IsInterface(v, Interface::SX50)) {
        switch (v.SX50InterfaceBoardType) {
            case 0:
                return QStringLiteral("Orvik SX-50/51 (Null DLL)");
            case 2:
                return QStringLiteral("Orvik SX-50/51 (DCI DLL)");
            default:
                return QStringLiteral("Orvik SX-50/51 (PC11 DLL)");
        }
    }
    return QString::fromLatin1(FactsOf(v).name);
}

bool BeamCountTimeAsked(const Settings& v) {
    return FactsOf(v).countsBeam && v.CounterTimerType == 0;
}

bool BeamShownInCounts(const Settings& v) {
    return FactsOf(v).countsBeam && v.VelcarnCountsToCurrentFactor == 1;
}

QString DefaultCountsToCurrentFactor(const Settings& v) {
    return BeamCountTimeAsked(v) ? QStringLiteral("100") : QStringLiteral("1");
}

bool AcquireStringsApply(const Settings& v) {
    // The simulated instrument plays an SX instrument when it is given one.
    return FactsOf(v).sendsAcquireStrings ||
           (IsInterface(v, Interface::Demo) && !v.SX50PreAcquireString.trimmed().isEmpty());
}

bool ConditionSent(const Settings& v, Condition c) {
    const InterfaceFacts& f = FactsOf(v);
    if ((f.setsConditions & static_cast<unsigned>(c)) == 0) return false;
    const auto chosen = [&](int type) { return !f.conditionCommandSets || type == 1 || type == 2; };
    switch (c) {
        case Condition::Kilovolts:
            return v.OperatingVoltagePresent && chosen(v.OperatingVoltageType);
        case Condition::BeamCurrent:
            return v.BeamCurrentPresent && chosen(v.BeamCurrentType);
        case Condition::BeamSize:
            return v.BeamSizePresent && chosen(v.BeamSizeType);
        case Condition::ColumnCondition:
            return v.ColumnConditionPresent &&
                   (!f.conditionCommandSets || v.ColumnConditionType == 1);
    }
    return false;
}

QString ConditionsNotSent(const Settings& v) {
    QStringList names;
    if (v.OperatingVoltagePresent && !ConditionSent(v, Condition::Kilovolts))
        names << QStringLiteral("kilovolts");
    if (v.BeamCurrentPresent && !ConditionSent(v, Condition::BeamCurrent))
        names << QStringLiteral("beam current");
    if (v.BeamSizePresent && !ConditionSent(v, Condition::BeamSize))
        names << QStringLiteral("beam size");
    if (names.size() < 2) return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

}  // namespace velcarn
