// The one recipe for each demo interface: how the demo installation is set
// up to talk to each interface's simulator, used by run-demo.sh (through
// velcarn-demo-setup) and by the tests. It knows the suite's files only as
// text (tools/demo_setup/suite_text.h) and nothing of the program's code, so
// a test installation is made as an operator's would be.
//
// An installation is set up in three layers, so that a copy the operator
// has changed keeps the changes:
//   - a folder without ZENTROVA.INI gets the template's files;
//   - the kind's own keys of ZENTROVA.INI and each of its changes of the
//     definition files are made once; a dot file in the folder records each
//     (".no-fixed", ".one-spectrometer", ...), and the kind's keys record
//     the kind itself (".interface-keys"), so that a folder set up for one
//     kind is not taken for another;
//   - the values known only when the simulator runs (its port, its
//     pseudo-terminal, the rlogin address) are set every time.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace velcarn_demo {

// A simulated maker's library (tools/sim) an interface runs on.
struct SimulatedLibrary {
    QString file;         // as the program looks for it: "libmcapi32.so"
    QString control;      // its control function: "MCSim_Control"
    QString environment;  // the variable it reads its commands from
    QString name;         // NAME-state.txt and NAME-faults.txt
    QString commands;     // what the interface needs of it ("" for nothing)
};

// A value given on the command line (KEY=VALUE).
struct RunTimeKey {
    QString name;
    bool required;
    QString meaning;  // for the usage text
};

struct Kind {
    QString name;       // "jeol-socket"
    int interfaceType;  // its InterfaceType
    QString summary;
    QList<RunTimeKey> keys;
    QList<SimulatedLibrary> libraries;
};

// Every kind, in the order of the usage text.
const QList<Kind>& Kinds();
// The kind called name; null when there is none.
const Kind* FindKind(const QString& name);

struct Outcome {
    // NAME=VALUE for each simulated library: its commands, then its state
    // and faults files (for run-demo.sh to export).
    QStringList environment;
    // What was done, one line each, for the operator.
    QStringList notes;
};

// Sets dir up for kind from the template in templateDir with the run-time
// values; every name of values must be one of the kind's keys. With
// "libraries" the simulated libraries are copied from that folder into dir;
// with "state" their state and faults files go there (else into dir). The
// faults files are made empty when missing. False (with a message that
// says what to do) when a value is missing or bad, the folder was set up
// for another kind, or a file cannot be read or written.
bool SetUp(const QString& kind, const QString& dir, const QMap<QString, QString>& values,
           const QString& templateDir, Outcome& outcome, QString& error);

// The template's files (ZENTROVA.INI and the definition and reference
// files, without what a run leaves behind) copied into dir, made when
// missing, unless it already holds ZENTROVA.INI.
bool CopyTemplate(const QString& templateDir, const QString& dir, QString& error);

// No fixed spectrometer (NumberOfFixedSpecs=0): the scaler and detector
// tables lose their first column, once. The step several kinds share, also
// used on its own by tests of interfaces that keep the demo's spectrometers.
bool DropFixedSpectrometer(const QString& dir, QString& error);

}  // namespace velcarn_demo
