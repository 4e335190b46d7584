// What the program knows of each instrument interface, in one table: its
// number in ZENTROVA.INI (InterfaceType), its name, and every rule the
// program words by interface (which calls mark the interface busy, whether
// the beam is counted, which keys and strings apply, the defaults that
// depend on it). The layers above the drivers ask this table, never a
// number; the drivers themselves come from the interface layer's own table
// (instrument/realtime.h), which adds a factory to each of these rows.
#pragma once

#include <QString>

#include "config/settings.h"

namespace velcarn {

// InterfaceType's values.
enum class Interface : int {
    Demo = 0,
    Orvik = 1,
    JeolSocket = 2,
    Sesame = 3,
    Tracor = 4,
    SX100 = 5,
    SX50 = 6,
    JeolRlogin = 7,
    Elionix = 8,
};

struct InterfaceFacts {
    Interface id;
    // The name the start-up's status window gives it (the SX50's depends
    // on its board: see InterfaceDisplayName).
    const char* name;

    // The busy flag (InterfaceBusy) brackets the driver calls of the
    // dispatch rule for types 2 to 8; types 0 and 1 leave it alone.
    bool busyAroundCalls;
    // ... around setting the conditions for every type but 1 (the
    // simulated instrument's included).
    bool busyAroundConditions;
    // ... around reading a crystal for types 3, 6 and 7 only.
    bool busyAroundCrystalReads;
    // A position outside the motor's limits is read again (types 2 to 8).
    bool rereadsOutOfRange;
    // A motor's status poll reads its position even while it moves (types
    // 6 and 7, whose status read alone does not move the position on).
    bool statusReadsPosition;
    // The beam is counted on the counter/timer board, not read as a
    // current: readings are counts over a count time (type 1).
    bool countsBeam;
    // A zero in the count box is refused as a count time, not as a number of
    // readings (type 2's own wording).
    bool zeroIsCountTime;
    // The instrument is reached through rlogin sessions that log in with a
    // password (type 7).
    bool needsPassword;
    // Column conditions are saved to and loaded from condition files
    // (type 7).
    bool columnConditionFiles;
    // The pre- and post-acquire strings of the conditions dialog are sent
    // (types 5 and 6; the simulated instrument's when one is configured).
    bool sendsAcquireStrings;
    // The serial line must run without handshaking (type 4).
    bool serialWithoutHandshaking;
    // The highest PHA voltage the analysers take (5 V for types 5 and 6,
    // 10 V for the others), doubled for PHAHardwareType 1.
    float phaVoltageLimit;
    // The simulated instrument waits out its poll in ticks of its own.
    bool simulatedPollPause;
    // The conditions of the conditions dialog that the driver puts to the
    // instrument (ConditionSet bits), each also only where the configuration
    // says the instrument has it. The others' drivers send none of the values
    // (a fixed preset, or nothing at all).
    unsigned setsConditions;
    // The column link sets a value only with a command set chosen for it
    // (OperatingVoltageType, BeamCurrentType, BeamSizeType 1 or 2), and a
    // column condition only with ColumnConditionType 1 (type 1).
    bool conditionCommandSets;

    // Defaults of keys that depend on the interface (empty: none).
    const char* defaultColumnCondition;  // ColumnConditionString
    const char* defaultPreAcquire;       // Jeol8900PreAcquireString
    const char* defaultPostAcquire;      // Jeol8900PostAcquireString
    const char* defaultCountTime;        // VelcarnCountTime
    const char* defaultMinimumCounts;    // MinimumVelcarnCounts
};

// The conditions of the conditions dialog, as bits of setsConditions.
enum class Condition : unsigned {
    Kilovolts = 1,
    BeamCurrent = 2,
    BeamSize = 4,
    ColumnCondition = 8,
};
inline constexpr unsigned kAllConditions = 15;

// The row of InterfaceType (the simulated instrument's for a number outside
// the table, which the configuration refuses anyway).
const InterfaceFacts& FactsOf(int interfaceType);
inline const InterfaceFacts& FactsOf(const Settings& v) {
    return FactsOf(v.InterfaceType);
}
inline bool IsInterface(const Settings& v, Interface id) {
    return FactsOf(v).id == id;
}
QString InterfaceDisplayName(const Settings& v);
// The interface logs in with a password and the installation gives none:
// the operator must be asked for it.
inline bool PasswordToAsk(const Settings& v) {
    return FactsOf(v).needsPassword && v.Rlogin_Password.trimmed().isEmpty();
}

// The count box holds a count time in seconds (else a number of readings):
// a counted beam on a counter/timer board that is there.
bool BeamCountTimeAsked(const Settings& v);
// Counts per second are shown as such (a counted beam and a factor of 1).
bool BeamShownInCounts(const Settings& v);
// VelcarnCountsToCurrentFactor's default: 100 for a beam counted on a
// counter/timer board, else 1.
QString DefaultCountsToCurrentFactor(const Settings& v);
// The acquire strings of the conditions dialog apply.
bool AcquireStringsApply(const Settings& v);
// The condition reaches the instrument when the conditions are sent: the
// interface sets it and the configuration says the instrument has it.
bool ConditionSent(const Settings& v, Condition c);
// The conditions the configuration says the instrument has but that the
// interface cannot set ("kilovolts, beam current or beam size"); empty when
// there are none.
QString ConditionsNotSent(const Settings& v);

}  // namespace velcarn
