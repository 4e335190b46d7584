/*
 * Works out where the suite's files are and loads its reference data at start-up. InitFiles runs
 * first: it sets the program directory, makes it the working directory, and resolves every named
 * file there through FormPaths. It also creates and seeds a UserData directory the first time.
 * InitData then checks that the required files exist and loads crystals, elements, motors,
 * scalers, charges and detectors, in that order, into the session. It also judges the stage's cup
 * positions against the motor limits just loaded, and sets the start values and the welcome lines.
 * Failures go through the session's Warn, WarnEnd or Critical, and InitFiles and InitData return
 * false on failure.
 */
#include "config/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "config/interfaces.h"
#include "config/item_reader.h"
#include "config/loaders.h"
#include "config/profile.h"
#include "util/format.h"
#include "util/paths.h"

namespace velcarn {

namespace {

// InitCheckFiles looks these up in the program directory, in this order, and stops at the first
// that is missing.
const char* const kRequiredFiles[] = {"STANDARD.MDB", "XLINE.DAT",  "XEDGE.DAT",  "XFLUR.DAT",
                                      "ELEMENTS.DAT", "ABSORB.DAT", "EMPMAC.DAT", "EMPAPF.DAT",
                                      "LINEMU.DAT",   "CITZMU.DAT", "EMPFAC.DAT", "EMPPHA.DAT"};
// Copied into a new user data directory when present.
const char* const kOptionalExamples[] = {"JEOLOX.MDB", "JEOLEL.MDB", "GRIDMIN.DAT",
                                         "XYSCAN.BAS", "XYSCAN.BLN", "XYSCAN.DAT"};
// Copied always: a missing one fails InitFiles.
const char* const kExamples[] = {"MODAL.DAT",      "NISTBIN.DAT", "AUAGCU2.DAT", "NISTBINA20.DAT",
                                 "NISTBINZ10.DAT", "DHZ.DAT",     "SRM.DAT",     "ORE.DAT",
                                 "BEAMTEST.DAT",   "CUPTEST.DAT", "STDLIST.DAT", "SAMPLE.DAT"};

// The first letter is upper case and the rest lower case, so "velcarn" and "VELCARN" both give
// "Velcarn"; an empty name stays empty.
QString Capitalized(const QString& name) {
    return name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1).toLower();
}

// Every path is resolved against ProgramPath, so this must run only after InitFiles has settled
// that directory.
void FormPaths(ConfigSession& s) {
    SuitePaths& p = s.paths;
    const auto at = [&](const char* name) {
        return FindNoCase(p.ProgramPath, QString::fromLatin1(name));
    };
    p.MainIniPath = at("ZENTROVA.INI");
    p.ElementsFile = at("ELEMENTS.DAT");
    p.CrystalsFile = at("CRYSTALS.DAT");
    p.MotorsFile = at("MOTORS.DAT");
    p.ScalersFile = at("SCALERS.DAT");
    p.ChargesFile = at("CHARGES.DAT");
    p.DetectorsFile = at("DETECTORS.DAT");
    p.ProcessFlagsFile = at("PROCESS.DAT");
    p.ErrorLogFile = at("ZENTROVA.ERR");
    // Fills LineCalibrationFiles[0..5] in this order.
    const char* lines[6] = {"ZENTROVA-KA.CAL", "ZENTROVA-KB.CAL", "ZENTROVA-LA.CAL",
                            "ZENTROVA-LB.CAL", "ZENTROVA-MA.CAL", "ZENTROVA-MB.CAL"};
    for (int k = 0; k < 6; ++k) p.LineCalibrationFiles[k] = at(lines[k]);
}

// Throws RunTimeError rather than returning, so the single catch in InitFiles turns any failed
// copy into one Critical box. QFile::copy does not overwrite a file that already exists at the
// destination.
void Copy(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.exists()) throw RunTimeError(QStringLiteral("File not found: ") + from);
    if (!source.copy(to))
        throw RunTimeError(QStringLiteral("Unable to copy ") + from + QStringLiteral(" to ") + to +
                           QStringLiteral(": ") + source.errorString());
}

}  // namespace

bool InitFiles(ConfigSession& s, const QString& exePath, const QString& programDir) {
    // Cleared first, so the flag reflects only this call.
    s.ErrorFlag = false;
    const QString title = QStringLiteral("InitFiles");
    const QFileInfo exe(exePath);
    SuitePaths& p = s.paths;
    p.ExeName = exe.completeBaseName();
    p.ProgramName = Capitalized(p.ExeName);
    // Made absolute before the working directory changes below: a relative
    // directory would otherwise be looked for inside itself.
    p.ProgramPath = WithTrailingSlash(
        programDir.isEmpty() ? exe.absolutePath() : QDir(NativePath(programDir)).absolutePath());
    // Under the name Remote, the program directory is read from Remote.ini beside the executable,
    // and that value replaces the directory worked out above.
    if (p.ExeName.trimmed().compare(QStringLiteral("Remote"), Qt::CaseInsensitive) == 0) {
        const QString def = QStringLiteral("C:\\Program Files\\Zentrova\\");
        QString dir;
        // When the read fails or gives an empty text, the built-in directory is used, so
        // ProgramPath is never left empty.
        if (!InitGetINIData(s, FindNoCase(exe.absolutePath(), QStringLiteral("Remote.ini")),
                            QStringLiteral("Software"), QStringLiteral("ProgramPath"), def, dir) ||
            dir.isEmpty())
            dir = def;
        p.ProgramPath = WithTrailingSlash(dir);
    }
    // Built only after ProgramPath is final, so the Remote case points at the directory read from
    // Remote.ini.
    p.HelpFile =
        p.ProgramPath + (p.ExeName.compare(QStringLiteral("Remote"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("REMOTE.HLP")
                             : QStringLiteral("ZENTROVA.HLP"));
    // FormPaths runs only once this call has succeeded.
    if (!MiscChangePath(s, p.ProgramPath)) return false;
    FormPaths(s);

    // An existing UserData directory, in any letter case, is left as it stands: nothing is copied
    // into it.
    if (ExistsNoCase(p.ProgramPath, QStringLiteral("UserData"))) return true;
    const QString userData = p.ProgramPath + QStringLiteral("UserData");
    try {
        // Each failure below throws, and the catch reports the first one and returns.
        if (!QDir().mkdir(userData))
            throw RunTimeError(QStringLiteral("Unable to create the directory ") + userData);
        // Optional examples are copied before the ones that must exist.
        for (const char* name : kOptionalExamples) {
            const QString from = FindNoCase(p.ProgramPath, QString::fromLatin1(name));
            if (QFileInfo::exists(from)) Copy(from, userData + u'/' + QString::fromLatin1(name));
        }
        for (const char* name : kExamples)
            Copy(FindNoCase(p.ProgramPath, QString::fromLatin1(name)),
                 userData + u'/' + QString::fromLatin1(name));
    } catch (const RunTimeError& e) {
        return s.Critical(title, e.Text());
    }
    return true;
}

// The value is cleared first, so it is empty on every failure. A missing file gives a warning, and
// a file that cannot be parsed gives a Critical box. Otherwise the value is the key's text, or
// `def` when GetString finds no key.
bool InitGetINIData(Core& core, const QString& path, const QString& section, const QString& key,
                    const QString& def, QString& value) {
    core.ErrorFlag = false;
    value.clear();
    if (!QFileInfo::exists(path))
        return core.Warn(QStringLiteral("InitGetINIData"),
                         QStringLiteral("Unable to open file ") + path);
    try {
        value = ProfileFile::Load(path).GetString(section, key, def);
        return true;
    } catch (const RunTimeError& e) {
        return core.Critical(QStringLiteral("InitGetINIData"), e.Text());
    }
}

bool InitCheckFiles(ConfigSession& s) {
    s.ErrorFlag = false;
    // The list is walked in table order, so only the first missing file is named and the session
    // is marked to end.
    for (const char* name : kRequiredFiles) {
        const QString path = FindNoCase(s.paths.ProgramPath, QString::fromLatin1(name));
        if (!QFileInfo::exists(path))
            return s.WarnEnd(QStringLiteral("InitCheckFiles"),
                             QStringLiteral("The ") + path + QStringLiteral(" file was not found"));
    }
    return true;
}

namespace {
// Opens a reference file, runs its loader; a file that cannot be opened is a
// run-time failure of InitData.
template <typename Loader>
bool Load(ConfigSession& s, const QString& path, Loader loader) {
    // The reader is held in an optional so that it can be built inside the try and still be used
    // after it. Only the open is guarded: an error thrown by the loader itself is not caught here.
    std::optional<ItemReader> reader;
    try {
        reader.emplace(ItemReader::Open(path));
    } catch (const RunTimeError& e) {
        return s.Critical(QStringLiteral("InitData"), e.Text());
    }
    return loader(s, *reader);
}
}  // namespace

// Expects InitFiles and InitINI to have run, since it uses the paths and the settings, including
// DebugMode and the stage values.
bool InitData(ConfigSession& s) {
    s.ErrorFlag = false;
    Settings& v = s.settings;
    SuitePaths& p = s.paths;
    if (v.DebugMode) {
        QString error;
        if (!s.log->OpenStartupDiskLog(p.ProgramPath + p.ExeName + QStringLiteral(".OUT"), &error))
            return s.Critical(QStringLiteral("InitData"), error);
    }
    const char* symbols[7] = {"ka", "kb", "la", "lb", "ma", "mb", ""};
    // Fills indices 1..7: index 7 holds an empty symbol and index 0 is left unused.
    for (int i = 0; i < 7; ++i) s.XrayLineSymbols[i + 1] = QString::fromLatin1(symbols[i]);

    if (!InitCheckFiles(s)) return false;
    if (!Load(s, p.CrystalsFile, InitCrystals)) return false;
    if (!Load(s, p.ElementsFile, InitElements)) return false;
    if (!Load(s, p.MotorsFile, InitMotors)) return false;
    if (!Load(s, p.ScalersFile, InitScalers)) return false;
    // A missing charges or detectors file is created first and then loaded like any other.
    if (!QFileInfo::exists(p.ChargesFile) && !InitChargesCreate(s, p.ChargesFile)) return false;
    if (!Load(s, p.ChargesFile, InitCharges)) return false;
    if (!QFileInfo::exists(p.DetectorsFile) && !InitDetectorsCreate(s, p.DetectorsFile))
        return false;
    if (!Load(s, p.DetectorsFile, InitDetectors)) return false;
    // InitCoefficients is called for k = 0, 1 and 2 in turn, and the first failure stops.
    for (int k = 0; k <= 2; ++k)
        if (!InitCoefficients(s, k)) return false;

    // This runs after the motors file is loaded, since the limits come from it.
    if (v.VelcarnStagePresent) {
        // Only the axes the stage has are judged: a missing axis has no limits.
        const char* axes = "XYZW";
        // At most MAXAXES axes are checked. Motor numbers start at StageMotorX: with 3 tunable
        // spectrometers, X is motor 4 and Y is motor 5. Positions are 1-based, so axis a reads
        // VelcarnStagePositions[a + 1].
        for (int a = 0; a < v.NumberOfStageMotors && a < MAXAXES; ++a) {
            const int motor = v.StageMotorX + a;
            const float position = v.VelcarnStagePositions[a + 1];
            if (position < s.motors.MotorLowLimit[motor] ||
                position > s.motors.MotorHighLimit[motor])
                return s.WarnEnd(QStringLiteral("InitData"),
                                 QStringLiteral("Velcarn Cup ") + QLatin1Char(axes[a]) +
                                     QStringLiteral(" Stage Position out of range in ") +
                                     p.MainIniPath);
        }
    }

    s.PHAVoltageLimit = FactsOf(v).phaVoltageLimit;
    if (v.PHAHardwareType == 1) s.PHAVoltageLimit *= 2;
    const bool cps = BeamShownInCounts(v);
    s.BeamCurrentUnits = cps ? QStringLiteral("cps") : QStringLiteral("nA");
    s.BeamCurrentFormat = cps ? QStringLiteral("######.0") : QStringLiteral("####.000");
    // Every spectrometer from 1 to MAXSPEC starts at 1; index 0 is not touched.
    for (int i = 1; i <= MAXSPEC; ++i) {
        s.CurrentSlitSize[i] = 1;
        s.CurrentSlitPosition[i] = 1;
        s.CurrentDetectorMode[i] = 1;
    }

    // In debug mode a blank line comes before the welcome.
    if (v.DebugMode) s.IOWriteLog(QString());
    s.IOWriteLog(QStringLiteral("Welcome to ") + p.ExeName +
                 QStringLiteral(", the beam-current utility of the ") + kSuiteName +
                 QStringLiteral(" suite, version ") + QStringLiteral(VELCARN_VERSION));
    s.IOWriteLog(QString());
    if (s.HasWindows) {
        s.IOWriteLog(QStringLiteral("Press the F1 key in any window for context sensitive help"));
        s.IOWriteLog(QString());
    }
    return true;
}

}  // namespace velcarn
