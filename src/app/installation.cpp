/*
 * Locates the shared read-only data and the demonstration template, and builds the texts for a run
 * that found no installation. It can also make a new installation by copying the template.
 * ResolveProgramDir ties these together. It searches the configured places; a found directory is
 * returned at once. With no directory found, a run without an operator gets the places tried plus
 * a hint on err, while a run with one is offered a new installation through message boxes. The
 * folder that offer creates or chooses is written to the configuration file.
 */
#include "app/installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "util/paths.h"

namespace velcarn {

namespace {
const QString kTitle = QStringLiteral("Velcarn Installation");
}  // namespace

// For example, exePath /usr/bin/velcarn with name "help" gives /usr/share/velcarn/help once
// cleanPath resolves "..". Only the installed path's existence is checked, never buildTree's.
QString SharedDataPath(const QString& exePath, const QString& name, const QString& buildTree) {
    const QString installed = QDir::cleanPath(QFileInfo(exePath).absolutePath() +
                                              QStringLiteral("/../share/velcarn/") + name);
    return QFileInfo::exists(installed) ? installed : buildTree;
}

QString DemoTemplateDir(const QString& exePath) {
    return SharedDataPath(exePath, QStringLiteral("demo"), QStringLiteral(VELCARN_DEMO_TEMPLATE));
}

QString NoInstallationText(const ProgramDirSearch& search) {
    QString text = QStringLiteral(
        "No installation of the Zentrova suite (a folder with ZENTROVA.INI) was found. Places "
        "tried:\n");
    for (const QString& line : search.tried) text += QStringLiteral("  ") + line + u'\n';
    return text;
}

QString MakeInstallationHint(const QString& templateDir, const QString& confFile) {
    return QStringLiteral(
               "To make one, start velcarn without options: its window offers to create one "
               "from the demonstration installation. Or copy that yourself and name it:\n"
               "  cp -r ") +
           templateDir +
           QStringLiteral(
               " ~/Zentrova && chmod -R u+w ~/Zentrova\n"
               "  velcarn --program-dir ~/Zentrova ...   (or ZENTROVA_DIR=~/Zentrova, or a line "
               "ProgramDir=~/Zentrova in ") +
           confFile + QStringLiteral(")\n");
}

bool CreateInstallation(const QString& templateDir, const QString& dir, QString& why) {
    if (!HoldsInstallation(templateDir)) {
        why = QStringLiteral("the template ") + templateDir +
              QStringLiteral(" holds no ZENTROVA.INI");
        return false;
    }
    if (!QDir().mkpath(dir)) {
        why = QStringLiteral("the folder ") + dir + QStringLiteral(" cannot be created");
        return false;
    }
    // Only the files: UserData and the rest are made by the first start.
    QStringList names = QDir(templateDir).entryList(QDir::Files, QDir::Name);
    // Moves ZENTROVA.INI (in any case) to the end while keeping the others in name order. For
    // example, A.DAT, ZENTROVA.INI, Z.CFG becomes A.DAT, Z.CFG, ZENTROVA.INI, so the marker file
    // is written last.
    std::stable_partition(names.begin(), names.end(), [](const QString& n) {
        return n.compare(QStringLiteral("ZENTROVA.INI"), Qt::CaseInsensitive) != 0;
    });
    QStringList copied;
    for (const QString& name : names) {
        // A file already present, matched case-insensitively, is neither overwritten nor added to
        // copied. So the rollback never deletes the user's own files.
        if (ExistsNoCase(dir, name)) continue;
        QFile source(templateDir + u'/' + name);
        const QString target = QDir(dir).filePath(name);
        if (!source.copy(target)) {
            why = QStringLiteral("copying ") + name + QStringLiteral(" to ") + dir +
                  QStringLiteral(" failed: ") + source.errorString();
            // Only the files this call copied are removed. The folder made by mkpath is left in
            // place.
            for (const QString& done : copied) QFile::remove(done);
            return false;
        }
        copied << target;
        // The template is installed read-only; the installation is the user's.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}

std::optional<QString> OfferNewInstallation(Operator& op, const ProgramDirSearch& search,
                                            const QString& templateDir, const QString& confFile,
                                            const QString& defaultDir) {
    // The box answers Yes, No or Cancel. Yes keeps defaultDir.
    const int answer = op.MsgBox(
        NoInstallationText(search) +
            QStringLiteral("\nCreate a new installation from the "
                           "demonstration template in ") +
            defaultDir +
            QStringLiteral("?\n\nYes: create it there. No: choose another folder (one that holds "
                           "ZENTROVA.INI is used as it is). Cancel: exit."),
        Box::YesNoCancel | Box::Question, kTitle);
    QString dir = defaultDir;
    if (answer == Box::AnswerCancel) return std::nullopt;
    if (answer == Box::AnswerNo) {
        FileDialogRequest request;
        request.folder = true;
        request.title = QStringLiteral("Folder of the Zentrova Installation");
        request.initialDir = QFileInfo(defaultDir).absolutePath();
        const std::optional<QString> chosen = op.FileDialog(request);
        // A dialog that is cancelled or returns an empty path ends the offer just as Cancel does.
        if (!chosen || chosen->isEmpty()) return std::nullopt;
        dir = *chosen;
    }
    // Made absolute and cleaned before it is checked and remembered. A relative choice therefore
    // resolves against the current directory at this point.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    QString why;
    // A folder that already holds an installation is used as it is, with nothing copied into it.
    if (!HoldsInstallation(dir) && !CreateInstallation(templateDir, dir, why)) {
        op.MsgBox(QStringLiteral("Unable to create the installation in ") + dir +
                      QStringLiteral(": ") + why,
                  Box::OKOnly | Box::Critical, kTitle);
        return std::nullopt;
    }
    // Failing to remember the folder only warns. The installation still exists, and the folder is
    // returned.
    if (!WriteProgramDirConf(confFile, dir, why))
        op.MsgBox(QStringLiteral("The installation ") + dir +
                      QStringLiteral(" cannot be remembered in ") + confFile +
                      QStringLiteral(" (") + why +
                      QStringLiteral("); Velcarn will ask again at its next start."),
                  Box::OKOnly | Box::Exclamation, kTitle);
    return dir;
}

QString ResolveProgramDir(const QString& option, const QString& exePath, Operator* op,
                          QTextStream& err) {
    const ProgramDirPlaces places = CurrentProgramDirPlaces(option, exePath);
    const ProgramDirSearch search = FindProgramDir(places, QDir::currentPath());
    if (!search.dir.isEmpty()) {
        // Places passed over are reported only when a directory was found. When none is found, the
        // tried list covers them.
        for (const QString& line : search.skipped)
            err << "velcarn: passed over " << line << Qt::endl;
        return search.dir;
    }
    // Without an operator, nothing can be asked, so the places tried and how to make an
    // installation go to err. The empty result ends the run.
    if (!op) {
        err << "velcarn: " << NoInstallationText(search)
            << MakeInstallationHint(DemoTemplateDir(exePath), places.confFile) << Qt::flush;
        return {};
    }
    // With no option, the default is ~/Zentrova. Otherwise it is the named option folder made
    // absolute against the current directory.
    const QString defaultDir =
        option.isEmpty() ? QDir::homePath() + QStringLiteral("/Zentrova")
                         : QDir::cleanPath(QDir::current().absoluteFilePath(NativePath(option)));
    // Giving up or failing (nullopt) becomes the empty string callers treat as "no installation".
    return OfferNewInstallation(*op, search, DemoTemplateDir(exePath), places.confFile, defaultDir)
        .value_or(QString());
}

}  // namespace velcarn
