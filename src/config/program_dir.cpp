/*
 * Decides which directory holds the suite's installation and keeps the standing choice in a small
 * configuration file. FindProgramDir tries the places from CurrentProgramDirPlaces in a fixed
 * order, tests each with HoldsInstallation and returns at the first that passes. Every place
 * looked at adds one line to tried, and a place the user named that fails also goes to skipped.
 * ReadProgramDirConf and WriteProgramDirConf read and write the same "ProgramDir=" line format of
 * that file.
 */
#include "config/program_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "util/paths.h"

namespace velcarn {

namespace {

// A relative name is joined to workingDir and an absolute one is kept; cleanPath then folds "."
// and ".." away.
QString Absolute(const QString& name, const QString& workingDir) {
    return QDir::cleanPath(QDir(workingDir).absoluteFilePath(NativePath(name)));
}

// What a named directory lacks, for the list of places tried.
QString WhyNot(const QString& dir) {
    // Called only after HoldsInstallation has failed, so when the first two checks pass, the file
    // is what is lacking.
    if (!QFileInfo::exists(dir)) return QStringLiteral("does not exist");
    if (!QFileInfo(dir).isDir()) return QStringLiteral("is not a directory");
    return QStringLiteral("holds no ZENTROVA.INI");
}

}  // namespace

bool HoldsInstallation(const QString& dir) {
    return !dir.isEmpty() && IsDirectory(dir) && ExistsNoCase(dir, QStringLiteral("ZENTROVA.INI"));
}

QString ReadProgramDirConf(const QString& confFile, QString& why) {
    QFile file(confFile);
    // A missing file and an unreadable one get different reasons in the list of places tried.
    if (!file.exists()) {
        why = QStringLiteral("not found");
        return {};
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        why = QStringLiteral("cannot be read (") + file.errorString() + u')';
        return {};
    }
    QString dir;
    // A plain "key=value" file: comments start with '#', the last key wins.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        // The key must match exactly, case included; a later line overrides an earlier one, even
        // with an empty value, which then counts as naming no directory.
        if (eq > 0 && line.left(eq).trimmed() == kProgramDirKey) dir = line.mid(eq + 1).trimmed();
    }
    if (dir.isEmpty())
        why = QStringLiteral("names no directory (no ") + kProgramDirKey + u'=' + u')';
    return dir;
}

bool WriteProgramDirConf(const QString& confFile, const QString& dir, QString& why) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(confFile).absolutePath())) {
        why = QStringLiteral("cannot create the folder ") + QFileInfo(confFile).absolutePath();
        return false;
    }
    // QSaveFile writes to a temporary file and only commit replaces confFile, so a failed write
    // leaves the old file unchanged.
    QSaveFile file(confFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        why = file.errorString();
        return false;
    }
    // The first line is a comment, which ReadProgramDirConf skips when reading the file back.
    const QString text = QStringLiteral("# The Zentrova installation Velcarn starts on.\n") +
                         kProgramDirKey + u'=' + dir + u'\n';
    file.write(text.toUtf8());
    if (!file.commit()) {
        why = file.errorString();
        return false;
    }
    return true;
}

ProgramDirSearch FindProgramDir(const ProgramDirPlaces& places, const QString& workingDir) {
    ProgramDirSearch search;
    // Records the place and returns a copy of the finished search, for the caller to return at
    // once.
    const auto found = [&](const QString& where, const QString& dir) {
        search.tried << where + QStringLiteral(": ") + dir;
        search.dir = dir;
        return search;
    };
    const auto missed = [&](const QString& where, const QString& what, bool named) {
        search.tried << where + QStringLiteral(": ") + what;
        if (named) search.skipped << search.tried.last();
    };

    // A given option ends the search whether or not it holds an installation.
    if (!places.option.isEmpty()) {
        const QString dir = Absolute(places.option, workingDir);
        if (HoldsInstallation(dir)) return found(QStringLiteral("--program-dir"), dir);
        missed(QStringLiteral("--program-dir"), dir + u' ' + WhyNot(dir), true);
        return search;
    }
    missed(QStringLiteral("--program-dir"), QStringLiteral("not given"), false);

    const QString variableWhere = QStringLiteral("environment variable ") + kProgramDirVariable;
    if (places.variable.isEmpty()) {
        missed(variableWhere, QStringLiteral("not set"), false);
    } else {
        const QString dir = Absolute(places.variable, workingDir);
        if (HoldsInstallation(dir)) return found(variableWhere, dir);
        missed(variableWhere, dir + u' ' + WhyNot(dir), true);
    }

    QString why;
    const QString named = ReadProgramDirConf(places.confFile, why);
    if (named.isEmpty()) {
        // The file counts as skipped only when it exists, that is, when it is unreadable or names
        // no directory.
        missed(places.confFile, why, QFileInfo::exists(places.confFile));
    } else {
        // "~/..." is read as a shell reads it; any other relative name is
        // taken from the file's folder.
        const bool home = named == u'~' || named.startsWith(QStringLiteral("~/"));
        // With home "/home/u", "~/zen" becomes "/home/u/zen"; "~user/zen" is not expanded and is
        // taken from the file's folder.
        const QString dir = home ? QDir::cleanPath(QDir::homePath() + named.mid(1))
                                 : Absolute(named, QFileInfo(places.confFile).absolutePath());
        if (HoldsInstallation(dir)) return found(places.confFile, dir);
        missed(places.confFile, dir + u' ' + WhyNot(dir), true);
    }

    const QString exeWhere = QStringLiteral("the program's own directory");
    const QString exeDir = QDir::cleanPath(places.exeDir);
    if (HoldsInstallation(exeDir)) return found(exeWhere, exeDir);
    // The executable's directory is the last resort and is never named by the user, so a failure
    // there is not listed as skipped, and dir stays empty.
    missed(exeWhere, exeDir + u' ' + WhyNot(exeDir), false);
    return search;
}

QString UserConfigDir() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, like an unset one.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/velcarn");
}

ProgramDirPlaces CurrentProgramDirPlaces(const QString& option, const QString& exePath) {
    // qEnvironmentVariable takes the variable's name as a C string, hence the local 8-bit
    // conversion.
    return {option, qEnvironmentVariable(kProgramDirVariable.toLocal8Bit().constData()),
            UserConfigDir() + QStringLiteral("/velcarn.conf"), QFileInfo(exePath).absolutePath()};
}

}  // namespace velcarn
