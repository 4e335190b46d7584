// Where the suite's program directory is. An installed program has no
// installation beside its executable, so it looks in order at the
// --program-dir option, the environment variable ZENTROVA_DIR, the directory
// named in its own configuration file (~/.config/velcarn/velcarn.conf), and
// last the executable's own directory. The option is final: a directory named
// for this run is never traded for another one. The environment variable and
// the configuration file are standing defaults that may have gone stale, so
// one that holds no ZENTROVA.INI is passed over, and the search says so.
#pragma once

#include <QString>
#include <QStringList>

namespace velcarn {

inline const QString kProgramDirVariable = QStringLiteral("ZENTROVA_DIR");
inline const QString kProgramDirKey = QStringLiteral("ProgramDir");

struct ProgramDirPlaces {
    QString option;    // --program-dir (or --check-config DIR); empty: not given
    QString variable;  // the value of ZENTROVA_DIR; empty: not set
    QString confFile;  // path of velcarn.conf
    QString exeDir;    // the executable's directory
};

struct ProgramDirSearch {
    QString dir;          // the directory found, absolute; empty: none
    QStringList tried;    // one line per place looked at, "where: what was found"
    QStringList skipped;  // the lines of places that were named but passed over
};

// `workingDir` makes relative names absolute (they are the user's, typed
// where the program was started).
ProgramDirSearch FindProgramDir(const ProgramDirPlaces& places, const QString& workingDir);

// The folder of the user's own files of Velcarn: $XDG_CONFIG_HOME (default
// ~/.config)/velcarn.
QString UserConfigDir();

// The places of this process: the option as given, the environment and
// velcarn.conf in UserConfigDir().
ProgramDirPlaces CurrentProgramDirPlaces(const QString& option, const QString& exePath);

// The directory named by a configuration file; empty with `why` set when the
// file is missing, unreadable or names none.
QString ReadProgramDirConf(const QString& confFile, QString& why);
// Writes the configuration file (and its folder) so it names `dir`, replacing
// the file atomically. False with `why` set when it cannot be written.
[[nodiscard]] bool WriteProgramDirConf(const QString& confFile, const QString& dir, QString& why);

bool HoldsInstallation(const QString& dir);

}  // namespace velcarn
