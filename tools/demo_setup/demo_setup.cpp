/*
 * Prepares a folder as a demo installation for one interface kind, taken from a fixed table of
 * recipes. SetUp checks the given values, refuses a folder already set up for another kind, copies
 * the template and applies the recipe's INI keys and one-time steps. It then writes the run-time
 * values into ZENTROVA.INI and places the simulated libraries with their environment strings.
 * Edits go through a Files cache that reads each file on first use and writes them all at the end.
 * Marker dot files record finished steps, so running SetUp again repeats none of them.
 */
#include "demo_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "suite_text.h"

namespace velcarn_demo {

namespace {

const QString kIni = QStringLiteral("ZENTROVA.INI");
const QString kScalers = QStringLiteral("SCALERS.DAT");
const QString kDetectors = QStringLiteral("DETECTORS.DAT");
const QString kMotors = QStringLiteral("MOTORS.DAT");
// A dot file naming the kind a folder was set up for. MakeSteps writes it only for recipes with
// keys, and SetUp reads it to refuse a second kind.
const QString kKindRecord = QStringLiteral(".interface-keys");

// The name of a file in dir, found without regard to letter case as the
// program finds it; empty when there is none.
QString FindIn(const QString& dir, const QString& name) {
    const QDir d(dir);
    // Hidden files are listed too; the first entry whose name matches in any letter case is taken.
    for (const QString& entry : d.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return d.filePath(entry);
    return {};
}

// The installation's files, read when a change first needs them and
// written together at the end.
class Files {
  public:
    explicit Files(const QString& dir) : dir_(dir) {}
    // Null (with why) when the file is missing or unreadable.
    SuiteText* Get(const QString& name, QString& error) {
        // A file already read comes from the cache, so later steps edit the same text and see the
        // changes of earlier ones.
        auto it = files_.find(name);
        if (it != files_.end()) return &it->second;
        const QString path = FindIn(dir_, name);
        if (path.isEmpty()) {
            error = QStringLiteral("%1 holds no %2").arg(dir_, name);
            return nullptr;
        }
        // The entry is made before reading so the returned pointer points into the map; std::map
        // keeps it valid while other files are added.
        SuiteText& file = files_[name];
        if (!file.Read(path, error)) {
            // A failed read leaves no half-filled entry behind, so WriteAll skips it and a later
            // Get reads it again.
            files_.erase(name);
            return nullptr;
        }
        return &file;
    }
    // The program writes DETECTORS.DAT itself when it is missing: a copy
    // without one has nothing to change.
    bool Has(const QString& name) const {
        // A file already in the cache counts even if FindIn would not find it now.
        return files_.count(name) != 0 || !FindIn(dir_, name).isEmpty();
    }
    bool WriteAll(QString& error) const {
        // Files are written in name order and the first failure stops the rest, so files before it
        // stay written.
        for (const auto& [name, file] : files_)
            if (!file.Write(error)) return false;
        return true;
    }

  private:
    QString dir_;
    std::map<QString, SuiteText> files_;
};

// One ZENTROVA.INI entry. In SetRunTimeKeys's table, a null value means the key has no default.
struct IniKey {
    const char* section;
    const char* key;
    const char* value;
};

// A change of the definition files (and the keys that go with it), made
// once; marker is the dot file that records it.
struct Step {
    const char* marker;
    // Edits the cached files in place. False with error set makes MakeSteps return before anything
    // is written or recorded.
    std::function<bool(Files&, QString&)> apply;
};

// Sets each labelled row of one file in turn and stops at the first row SetRow refuses.
bool Rows(Files& files, const QString& name,
          const std::vector<std::pair<const char*, QStringList>>& rows, QString& error) {
    SuiteText* file = files.Get(name, error);
    if (file == nullptr) return false;
    for (const auto& [label, items] : rows)
        if (!SetRow(*file, QString::fromLatin1(label), items, error)) return false;
    return true;
}

// The same item for all four spectrometer columns; for example, Four("2") gives 2 2 2 2.
QStringList Four(const char* item) {
    return QStringList(4, QString::fromLatin1(item));
}

// Splits on single spaces, keeping empty parts, so "20 20" gives two items and a doubled space
// would give an empty one.
QStringList Split(const char* items) {
    return QString::fromLatin1(items).split(u' ');
}

// Neither JEOL interface, nor the serial controllers, the SX50, SX100 or
// Elionix serves a fixed spectrometer: the scaler tables lose their first
// column, and the four tunable spectrometers are scalers 1 to 4.
const Step kNoFixed{".no-fixed", [](Files& files, QString& error) {
                        SuiteText* ini = files.Get(kIni, error);
                        // The scaler file is read only when the INI was, so error keeps the first
                        // failure and both are known to be non-null past this point.
                        SuiteText* scalers = ini ? files.Get(kScalers, error) : nullptr;
                        if (scalers == nullptr) return false;
                        SetIniKey(*ini, QStringLiteral("Hardware"),
                                  QStringLiteral("NumberOfFixedSpecs"), QStringLiteral("0"));
                        DropFirstItem(*scalers);
                        // DETECTORS.DAT is optional here: when it is absent nothing is edited and
                        // the step still succeeds.
                        if (files.Has(kDetectors)) {
                            SuiteText* detectors = files.Get(kDetectors, error);
                            if (detectors == nullptr) return false;
                            DropFirstItem(*detectors);
                        }
                        return true;
                    }};

// The JEOL 8900 host's crystals: a TAP and a PET on each spectrometer, as
// start-up checks the crystal in place by name.
const Step kHostCrystals{".host-crystals", [](Files& files, QString& error) {
                             return Rows(files, kScalers,
                                         {{"Number Of Crystals", Four("2")},
                                          {"Crystal 1", Four("\"TAP\"")},
                                          {"Crystal 2", Four("\"PET\"")}},
                                         error);
                         }};

// The host's units: millimetres for the spectrometers, micrometres for the
// stage, and peaking steps to match.
const Step kHostMotors{
    ".host-motors", [](Files& files, QString& error) {
        // Seven columns: the four spectrometers, then the three stage axes. The scaler rows are
        // set only when the motor rows succeed, because && stops at the first false.
        return Rows(files, kMotors,
                    {{"Low Limits", Split("20 20 20 20 -50000 -50000 -50000")},
                     {"High Limits", Split("260 260 260 260 50000 50000 50000")}},
                    error) &&
               Rows(files, kScalers,
                    {{"Peaking Start Size", Four("2")}, {"Peaking Stop Size", Four("0.2")}}, error);
    }};

// The SESAME analyser takes gains of 0.75 to 64 only.
const Step kControllerGains{
    ".controller-gains", [](Files& files, QString& error) {
        return Rows(files, kScalers, {{"Default Gains", Four("32")}}, error);
    }};

// The TRACOR controller's crystal table has no LIFH or PETH: the fourth
// spectrometer holds LIF and PET.
const Step kControllerCrystals{".controller-crystals", [](Files& files, QString& error) {
                                   return Rows(
                                       files, kScalers,
                                       {{"Crystal 1", Split("\"LIF\" \"TAP\" \"PET\" \"LIF\"")},
                                        {"Crystal 2", Split("\"PET\" \"LDE1\" \"LIF\" \"PET\"")}},
                                       error);
                               }};

// The Elionix copy: one spectrometer (the first column of the definition
// files, LIF and PET, in millimetres from 50 to 260) and the stage X, Y, Z
// of ten stage units a unit.
const Step kOneSpectrometer{
    ".one-spectrometer", [](Files& files, QString& error) {
        SuiteText* motors = files.Get(kMotors, error);
        SuiteText* scalers = motors ? files.Get(kScalers, error) : nullptr;
        if (scalers == nullptr) return false;
        // Keeps columns 0, 4, 5 and 6, the first spectrometer and the three stage axes. This is
        // why the Counts Per Unit row below has four items.
        KeepItems(*motors, {0, 4, 5, 6});
        if (!SetFirstItem(*motors, QStringLiteral("Low Limits"), QStringLiteral("50"), error) ||
            !SetFirstItem(*motors, QStringLiteral("High Limits"), QStringLiteral("260"), error) ||
            !SetRow(*motors, QStringLiteral("Counts Per Unit"), Split("1 10 10 10"), error))
            return false;
        // Scalers and detectors keep only their first column, which after kNoFixed is the first
        // tunable spectrometer, so the peaking rows get one item each.
        KeepItems(*scalers, {0});
        if (files.Has(kDetectors)) {
            SuiteText* detectors = files.Get(kDetectors, error);
            if (detectors == nullptr) return false;
            KeepItems(*detectors, {0});
        }
        return Rows(files, kScalers,
                    {{"Peaking Start Size", {QStringLiteral("2")}},
                     {"Peaking Stop Size", {QStringLiteral("1")}}},
                    error);
    }};

// A kind with the INI keys its first setup writes and its steps in the order they run. kNoFixed
// leads every non-empty list, so later column edits see the fixed column already gone.
struct Recipe {
    Kind kind;
    std::vector<IniKey> keys;  // set once
    std::vector<const Step*> steps;
};

// The middle field marks a required value: device is required, while libraries and state are
// optional.
const RunTimeKey kLibraries{QStringLiteral("libraries"), false,
                            QStringLiteral("folder of the built simulated libraries, copied in")};
const RunTimeKey kState{QStringLiteral("state"), false,
                        QStringLiteral("folder for their state and faults files (default DIR)")};
const RunTimeKey kDevice{QStringLiteral("device"), true,
                         QStringLiteral("the program's end of the pseudo-terminal pair")};

// The fields are file, control, environment, name and commands, in that order. PlaceLibraries puts
// the commands ahead of the state-file and faults-file commands.
SimulatedLibrary Library(const char* file, const char* control, const char* environment,
                         const char* name, const char* commands = "") {
    return {QString::fromLatin1(file), QString::fromLatin1(control),
            QString::fromLatin1(environment), QString::fromLatin1(name),
            QString::fromLatin1(commands)};
}

const std::vector<Recipe>& Recipes() {
    // Built on the first call and kept for the life of the program, so the pointers that
    // FindRecipe, FindKind and Kinds hand out stay valid. Where a recipe sets InterfaceType, it
    // equals the number in its kind.
    static const std::vector<Recipe> recipes{
        {{QStringLiteral("demo"),
          0,
          QStringLiteral("the simulated instrument inside the program"),
          {},
          {}},
         {},
         {}},
        {{QStringLiteral("jeol-socket"),
          2,
          QStringLiteral("JEOL socket interface; the current is typed in from a meter"),
          {{QStringLiteral("port"), true, QStringLiteral("the instrument simulator's TCP port")},
           {QStringLiteral("host"), false, QStringLiteral("its address (default 127.0.0.1)")}},
          {}},
         {{"Hardware", "InterfaceType", "2"}, {"Velcarn", "VelcarnCupType", "1"}},
         {&kNoFixed}},
        {{QStringLiteral("jeol-rlogin"),
          7,
          QStringLiteral("JEOL 8900 host over rlogin, with its crystals and units"),
          {{QStringLiteral("address"), true, QStringLiteral("the host's HOST:PORT")},
           {QStringLiteral("login"), false,
            QStringLiteral("the user to log in as (default probe)")},
           {QStringLiteral("password"), false,
            QStringLiteral("its password (default blank: asked at start-up)")}},
          {}},
         {{"Hardware", "InterfaceType", "7"}},
         {&kNoFixed, &kHostCrystals, &kHostMotors}},
        {{QStringLiteral("sesame"),
          3,
          QStringLiteral("SESAME serial controller; default PHA gains 32"),
          {kDevice},
          {}},
         {{"Hardware", "InterfaceType", "3"}, {"Serial", "HandShaking", "0"}},
         {&kNoFixed, &kControllerGains}},
        {{QStringLiteral("tracor"),
          4,
          QStringLiteral("TRACOR serial controller; crystals the controller knows"),
          {kDevice},
          {}},
         {{"Hardware", "InterfaceType", "4"}, {"Serial", "HandShaking", "0"}},
         {&kNoFixed, &kControllerCrystals}},
        {{QStringLiteral("orvik"),
          1,
          QStringLiteral("motion-control boards on their simulated libraries, the column "
                         "controller on the serial line"),
          {kDevice, kLibraries, kState},
          {Library("libmcapi32.so", "MCSim_Control", "VELCARN_SIM_MCAPI", "boards",
                   "board 0 axes 7"),
           Library("libPHA_32.so", "PHASim_Control", "VELCARN_SIM_PHA", "pha"),
           Library("libDCC20Z32.so", "DCC20Sim_Control", "VELCARN_SIM_DCC20", "counter",
                   "rate 25000")}},
         {{"Hardware", "InterfaceType", "1"},
          {"Hardware", "CounterTimerType", "0"},
          {"Hardware", "CounterTimerbeamChannel", "1"},
          {"Hardware", "OperatingVoltageType", "1"},
          {"Hardware", "BeamCurrentType", "2"},
          {"Hardware", "BeamSizeType", "2"},
          {"Hardware", "ColumnConditionType", "1"},
          {"Hardware", "ColumnConditionString", "3"},
          {"Velcarn", "VelcarnCountsToCurrentFactor", "1000"},
          {"PHA", "PHAGainBiasPresent", "1"},
          {"PHA", "PHAHardwareDeviceName", "PHAHardware0"},
          {"PHA", "PHAHardwareNumberofBoards", "1"},
          {"PHA", "PHAHardwareNumberofChannels", "8"},
          {"PHA", "PHAGainBiasDeviceName", "PHAGainBias0"},
          {"PHA", "PHAGainBiasNumberofBoards", "1"},
          {"PHA", "PHAGainBiasNumberofChannels", "8"},
          {"Serial", "HandShaking", "0"}},
         {}},
        {{QStringLiteral("sx100"),
          5,
          QStringLiteral("SX100: exchanges nothing; the current is typed in from a meter"),
          {},
          {}},
         {{"Hardware", "InterfaceType", "5"}, {"Velcarn", "VelcarnCupType", "1"}},
         {&kNoFixed}},
        {{QStringLiteral("sx50"),
          6,
          QStringLiteral("SX50/51 instrument on its simulated library"),
          {kLibraries, kState},
          {Library("libsx50_32.so", "SX50Sim_Control", "VELCARN_SIM_SX50", "sx50")}},
         {{"Hardware", "InterfaceType", "6"}},
         {&kNoFixed}},
        {{QStringLiteral("elionix"),
          8,
          QStringLiteral("Elionix spectrometer (one, LIF and PET) with the EDAX stage"),
          {kLibraries, kState},
          {Library("libeliwds.so", "EliwdsSim_Control", "VELCARN_SIM_ELIWDS", "spectrometer"),
           // The stage's Z stands inside its limits (10000, ten stage
           // units a unit).
           Library("libstgctl32.so", "StgctlSim_Control", "VELCARN_SIM_STGCTL32", "stage",
                   "position z 100000")}},
         {{"Hardware", "InterfaceType", "8"},
          {"Hardware", "NumberOfTunableSpecs", "1"},
          {"Hardware", "NumberOfStageMotors", "3"},
          {"Hardware", "EdaxStagePresent", "1"}},
         {&kNoFixed, &kOneSpectrometer}},
    };
    return recipes;
}

// An exact, case-sensitive match on the kind's name; null when none matches.
const Recipe* FindRecipe(const QString& name) {
    for (const Recipe& r : Recipes())
        if (r.kind.name == name) return &r;
    return nullptr;
}

QString Marker(const QString& dir, const char* name) {
    return QDir(dir).filePath(QString::fromLatin1(name));
}

// QSaveFile replaces path only on commit, so a failure leaves any old file in place; empty bytes
// make an empty marker file.
bool WriteSmallFile(const QString& path, const QByteArray& bytes, QString& error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

}  // namespace

// Copied once from the recipes, in the same order.
const QList<Kind>& Kinds() {
    static const QList<Kind> kinds = [] {
        QList<Kind> list;
        for (const Recipe& r : Recipes()) list << r.kind;
        return list;
    }();
    return kinds;
}

const Kind* FindKind(const QString& name) {
    const Recipe* r = FindRecipe(name);
    return r ? &r->kind : nullptr;
}

// Does nothing when dir already holds ZENTROVA.INI in any letter case, so an existing installation
// is never copied over.
bool CopyTemplate(const QString& templateDir, const QString& dir, QString& error) {
    if (!FindIn(dir, kIni).isEmpty()) return true;
    const QString source = FindIn(templateDir, kIni);
    if (source.isEmpty()) {
        error =
            QStringLiteral("%1 is not a demo installation (it holds no %2)").arg(templateDir, kIni);
        return false;
    }
    if (!QDir().mkpath(dir)) {
        error = QStringLiteral("cannot make the folder %1").arg(dir);
        return false;
    }
    // The suite's files, as the package installs the template; what a run
    // leaves behind (PROCESS.DAT, COLUMN.DAT, UserData) is not taken.
    // ZENTROVA.INI goes last: a folder holding it holds the whole copy.
    const QDir from(templateDir);
    QStringList names = from.entryList(
        {QStringLiteral("*.DAT"), QStringLiteral("*.INI"), QStringLiteral("*.MDB")}, QDir::Files);
    // The INI is taken out here and added back at the end under its template name, so it is copied
    // last.
    names.removeIf([](const QString& n) {
        return n.compare(QStringLiteral("PROCESS.DAT"), Qt::CaseInsensitive) == 0 ||
               n.compare(QStringLiteral("COLUMN.DAT"), Qt::CaseInsensitive) == 0 ||
               n.compare(kIni, Qt::CaseInsensitive) == 0;
    });
    names << QFileInfo(source).fileName();
    for (const QString& name : names) {
        const QString target = QDir(dir).filePath(name);
        // QFile::copy does not replace an existing file, so any old target is removed first.
        QFile::remove(target);
        if (!QFile::copy(from.filePath(name), target)) {
            error = QStringLiteral("cannot copy %1 into %2").arg(from.filePath(name), dir);
            return false;
        }
        // Template files may be read-only; the owner gets write permission so the steps below can
        // edit the copies.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}

namespace {

// Makes each step not yet recorded in dir, then records it.
bool MakeSteps(const QString& dir, const std::vector<const Step*>& steps,
               const std::vector<IniKey>& keys, const QString& kind, QString& error) {
    // One cache serves the keys and every step, so all edits to a file end up in a single write.
    Files files(dir);
    std::vector<const char*> made;
    // Recipe keys are set only while the folder has no kind record, so later runs leave those keys
    // as they find them.
    if (!keys.empty() && !QFile::exists(QDir(dir).filePath(kKindRecord))) {
        SuiteText* ini = files.Get(kIni, error);
        if (ini == nullptr) return false;
        for (const IniKey& k : keys)
            SetIniKey(*ini, QString::fromLatin1(k.section), QString::fromLatin1(k.key),
                      QString::fromLatin1(k.value));
    }
    for (const Step* step : steps) {
        // A step whose marker exists is skipped, so a second run does not, for example, drop a
        // second column.
        if (QFile::exists(Marker(dir, step->marker))) continue;
        if (!step->apply(files, error)) return false;
        made.push_back(step->marker);
    }
    // Markers are written only after every edited file, so when a write fails its steps stay
    // unrecorded.
    if (!files.WriteAll(error)) return false;
    for (const char* marker : made)
        if (!WriteSmallFile(Marker(dir, marker), {}, error)) return false;
    // With no keys, as when DropFixedSpectrometer calls this, no kind record is written.
    if (keys.empty()) return true;
    // The record is the kind name and a newline; SetUp trims it when reading it back.
    return WriteSmallFile(QDir(dir).filePath(kKindRecord), kind.toLatin1() + '\n', error);
}

// Checks a run-time value; false with why.
bool Check(const QString& name, const QString& value, QString& error) {
    // For example, port=0 and port=70000 are refused, while port=5000 passes.
    if (name == QLatin1String("port")) {
        bool ok = false;
        const uint port = value.toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            error = QStringLiteral("port=%1: a port is a number from 1 to 65535").arg(value);
            return false;
        }
    } else if (name == QLatin1String("address") || name == QLatin1String("host") ||
               name == QLatin1String("login")) {
        // One or more characters, none of them whitespace or ';'.
        static const QRegularExpression word(QStringLiteral(R"(^[^\s;]+$)"));
        if (!word.match(value).hasMatch()) {
            error = QStringLiteral("%1=%2: give it without blanks").arg(name, value);
            return false;
        }
    } else if (name == QLatin1String("device") || name == QLatin1String("libraries") ||
               name == QLatin1String("state")) {
        // The state folder ends up inside ';'-separated library commands in PlaceLibraries, where
        // a ';' would split the path.
        if (value.isEmpty() || value.contains(u';')) {
            error = QStringLiteral("%1=%2: give a path without ';'").arg(name, value);
            return false;
        }
    }
    // Any other name, such as password, is taken as given.
    return true;
}

// The kind's values that go into ZENTROVA.INI, given or by default.
bool SetRunTimeKeys(const Kind& kind, const QString& dir, const QMap<QString, QString>& values,
                    QString& error) {
    static const std::map<QString, IniKey> placement{
        {QStringLiteral("port"), {"Hardware", "WDS_ServicePort", nullptr}},
        {QStringLiteral("host"), {"Hardware", "WDS_IPAddress", "127.0.0.1"}},
        {QStringLiteral("address"), {"Hardware", "Rlogin_IPAddress", nullptr}},
        {QStringLiteral("login"), {"Hardware", "Rlogin_Login", "probe"}},
        {QStringLiteral("password"), {"Hardware", "Rlogin_Password", ""}},
        {QStringLiteral("device"), {"Serial", "Device", nullptr}},
    };
    Files files(dir);
    for (const RunTimeKey& key : kind.keys) {
        const auto it = placement.find(key.name);
        // Values with no place in the INI, such as libraries and state, are skipped here.
        if (it == placement.end()) continue;
        const IniKey& k = it->second;
        if (!values.contains(key.name) && k.value == nullptr) continue;
        SuiteText* ini = files.Get(kIni, error);
        if (ini == nullptr) return false;
        const QString& name = key.name;
        const QString value = values.value(name, QString::fromLatin1(k.value));
        // A value the INI cannot hold stops the call before anything is written.
        if (!ini->Takes(value)) {
            error =
                QStringLiteral("%1=%2: %3 takes plain ASCII only").arg(name, value, ini->Path());
            return false;
        }
        SetIniKey(*ini, QString::fromLatin1(k.section), QString::fromLatin1(k.key), value);
    }
    // When no key was placed, nothing was read, so the cache is empty and nothing is written.
    return files.WriteAll(error);
}

// The built libraries copied into dir (through a temporary file, so a
// program that has the old one loaded keeps it whole), the faults files
// made, and the environment that points each library at its files.
bool PlaceLibraries(const Kind& kind, const QString& dir, const QMap<QString, QString>& values,
                    Outcome& outcome, QString& error) {
    // The state folder defaults to dir and is made absolute, so the paths in the environment do
    // not depend on the working directory.
    const QString stateDir =
        QFileInfo(values.value(QStringLiteral("state"), dir)).absoluteFilePath();
    if (!QDir().mkpath(stateDir)) {
        error = QStringLiteral("cannot make the folder %1").arg(stateDir);
        return false;
    }
    for (const SimulatedLibrary& lib : kind.libraries) {
        // Without libraries=, nothing is copied; only the faults files and environment strings are
        // made.
        if (values.contains(QStringLiteral("libraries"))) {
            const QString built =
                QDir(values.value(QStringLiteral("libraries"))).filePath(lib.file);
            const QString target = QDir(dir).filePath(lib.file);
            const QString temp = target + QStringLiteral(".new");
            QFile::remove(temp);
            // QFile::rename does not replace a file; rename(2) does, at once.
            if (!QFile::copy(built, temp) ||
                std::rename(QFile::encodeName(temp).constData(),
                            QFile::encodeName(target).constData()) != 0) {
                QFile::remove(temp);
                error = QStringLiteral("cannot copy %1 into %2").arg(built, dir);
                return false;
            }
        }
        const QString state = QDir(stateDir).filePath(lib.name + QStringLiteral("-state.txt"));
        const QString faults = QDir(stateDir).filePath(lib.name + QStringLiteral("-faults.txt"));
        QFile f(faults);
        // An existing faults file is kept as it is; a missing one is created empty by opening it
        // for writing.
        if (!f.exists() && !f.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot make %1: %2").arg(faults, f.errorString());
            return false;
        }
        // For example, the boards library with state folder S gives VELCARN_SIM_MCAPI=board 0 axes
        // 7;state-file S/boards-state.txt;faults-file S/boards-faults.txt.
        QString commands = lib.commands.isEmpty() ? QString() : lib.commands + u';';
        commands += QStringLiteral("state-file %1;faults-file %2").arg(state, faults);
        outcome.environment << lib.environment + u'=' + commands;
        outcome.notes << QStringLiteral("simulated %1 in %2; its state: %3, its faults: %4")
                             .arg(lib.file, dir, state, faults);
    }
    return true;
}

}  // namespace

// Runs only the no-fixed step, with no keys, so no kind record is written and no recipe key is
// set.
bool DropFixedSpectrometer(const QString& dir, QString& error) {
    return MakeSteps(dir, {&kNoFixed}, {}, QString(), error);
}

bool SetUp(const QString& kindName, const QString& dir, const QMap<QString, QString>& values,
           const QString& templateDir, Outcome& outcome, QString& error) {
    // An unknown kind fails with the names of all the kinds listed in the message.
    const Recipe* recipe = FindRecipe(kindName);
    if (recipe == nullptr) {
        QStringList names;
        for (const Kind& k : Kinds()) names << k.name;
        error = QStringLiteral("no demo interface \"%1\"; there are: %2")
                    .arg(kindName, names.join(QStringLiteral(", ")));
        return false;
    }
    const Kind& kind = recipe->kind;
    // Every given value must be one the kind declares. For example, port= for sesame fails with
    // "sesame takes device=, not port=".
    for (auto it = values.begin(); it != values.end(); ++it) {
        const auto known = std::find_if(kind.keys.begin(), kind.keys.end(),
                                        [&](const RunTimeKey& k) { return k.name == it.key(); });
        if (known == kind.keys.end()) {
            QStringList names;
            for (const RunTimeKey& k : kind.keys) names << k.name;
            error = names.isEmpty()
                        ? QStringLiteral("%1 takes no values (%2= given)").arg(kind.name, it.key())
                        : QStringLiteral("%1 takes %2, not %3=")
                              .arg(kind.name, names.join(QStringLiteral("=, ")) + u'=', it.key());
            return false;
        }
        if (!Check(it.key(), it.value(), error)) return false;
    }
    // Each required value must be given, or the call fails with the key's meaning in the message.
    for (const RunTimeKey& k : kind.keys) {
        if (k.required && !values.contains(k.name)) {
            error = QStringLiteral("%1 needs %2=... (%3)").arg(kind.name, k.name, k.meaning);
            return false;
        }
    }
    // Every built library is checked before anything in dir changes, so a missing one leaves the
    // folder untouched.
    if (values.contains(QStringLiteral("libraries"))) {
        for (const SimulatedLibrary& lib : kind.libraries) {
            const QString built =
                QDir(values.value(QStringLiteral("libraries"))).filePath(lib.file);
            if (!QFileInfo(built).isFile()) {
                error = QStringLiteral("%1 is missing: build it first").arg(built);
                return false;
            }
        }
    }
    const QString record = QDir(dir).filePath(kKindRecord);
    QFile recorded(record);
    // A record naming another kind refuses the folder; a record that is missing, unreadable or
    // empty does not.
    if (recorded.open(QIODevice::ReadOnly)) {
        const QString was = QString::fromLatin1(recorded.readAll()).trimmed();
        if (!was.isEmpty() && was != kind.name) {
            error = QStringLiteral("%1 is set up for %2 (see its %3): set %4 up in another folder")
                        .arg(dir, was, kKindRecord, kind.name);
            return false;
        }
    }
    // Checked before the copy, so the note is added only when this call made it.
    const bool fresh = FindIn(dir, kIni).isEmpty();
    if (!CopyTemplate(templateDir, dir, error)) return false;
    if (fresh) outcome.notes << QStringLiteral("copied the demo installation into %1").arg(dir);
    // The recipe steps run before the run-time keys; each writes its own cache, so SetRunTimeKeys
    // reads the INI as MakeSteps left it.
    if (!MakeSteps(dir, recipe->steps, recipe->keys, kind.name, error)) return false;
    if (!SetRunTimeKeys(kind, dir, values, error)) return false;
    return PlaceLibraries(kind, dir, values, outcome, error);
}

}  // namespace velcarn_demo
