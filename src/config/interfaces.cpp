#include "config/interfaces.h"

#include <iterator>

namespace velcarn {

namespace {

// One row per InterfaceType, in its order. Columns: id, name, then the rules
// in the order of InterfaceFacts: busy around calls / conditions / crystal
// reads, re-read out of range, status reads position, counts the beam, zero
// is a count time, needs a password, condition files, acquire strings, no
// handshaking, PHA voltage limit, simulated poll pause; then the defaults.
constexpr InterfaceFacts kFacts[] = {
    {Interface::Demo, "Demonstration (Internal)",  //
     false, true, false, false, false, false, false, false, false, false, false, 10, true,  //
     "", "", "", "1", "0.1"},
    {Interface::Orvik, "Orvik (DLL)",  //
     false, false, false, false, false, true, false, false, false, false, false, 10, false,  //
     "", "", "", "5", "1"},
    {Interface::JeolSocket, "Jeol 8900 (Socket)",  //
     true, true, false, true, false, false, true, false, false, false, false, 10, false,  //
     "", "", "", "1", "0.1"},
    {Interface::Sesame, "SESAME (Serial)",  //
     true, true, true, true, false, false, false, false, false, false, false, 10, false,  //
     "", "", "", "1", "0.1"},
    {Interface::Tracor, "TRACOR (Serial)",  //
     true, true, false, true, false, false, false, false, false, false, true, 10, false,  //
     "", "", "", "1", "0.1"},
    {Interface::SX100, "SX100 (Ethernet)",  //
     true, true, false, true, false, false, false, false, false, true, false, 5, false,  //
     "", "", "", "1", "0.1"},
    {Interface::SX50, "Orvik SX-50/51",  //
     true, true, true, true, true, false, false, false, false, true, false, 5, false,  //
     "hv15", "", "", "1", "0.1"},
    {Interface::JeolRlogin, "Jeol 8900 (Rlogin)",  //
     true, true, true, true, true, false, false, true, true, false, false, 10, false,  //
     "", "eos_cmd pb off", "eos_cmd pb on", "1", "0.1"},
    {Interface::Elionix, "Elionix (ELIWDS DLL)",  //
     true, true, false, true, false, false, false, false, false, false, false, 10, false,  //
     "", "", "", "1", "0.1"},
};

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

}  // namespace velcarn
