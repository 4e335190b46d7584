// The file dialog with the suite's filters, titles and folders, and the
// check that keeps the operator from overwriting the suite's own files.
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "output/log.h"

namespace velcarn {

namespace {
// Matched as substrings anywhere in the path, ignoring case; an entry ending in a dot refuses its
// stem with any extension, e.g. "C:/data/zentrova.out" contains "ZENTROVA." and is refused.
// MiscCheckName adds the two user databases to these by mode.
const char* const kReserved[] = {"SETUP.MDB", "POSITION.MDB", "XRAY.MDB", "TEMP.MDB", "ZENTROVA.",
                                 "ABSORB.DAT", "ELEMENTS.DAT", "CRYSTALS.DAT", "MOTORS.DAT",
                                 "SCALERS.DAT", "XLINE.DAT", "XEDGE.DAT", "XFLUR.DAT", "EMPMAC.DAT",
                                 "EMPAPF.DAT", "EMPFAC.DAT", "EMPPHA.DAT",
                                 // The executables of the suite's other programs.
                                 "REMOTE.", "ZENCALC.", "ZENPLOT.", "ZENSTAGE."};

}  // namespace

bool ReadOnlyFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A file that does not exist is not read-only, so a new name passes.
    if (::stat(name.constData(), &st) != 0) return false;
    // Read-only when this process may not write, or when no write bit is set at all; access alone
    // would pass a process running as root, which ignores mode bits.
    return ::access(name.constData(), W_OK) != 0 ||
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool MiscCheckName(OutputSession& s, int mode, const QString& name) {
    s.ErrorFlag = false;
    QStringList reserved;
    for (const char* r : kReserved) reserved << QString::fromLatin1(r);
    // Mode 1 may name STANDARD.MDB and mode 2 USER.MDB; any other mode refuses both.
    if (mode != 1) reserved << QStringLiteral("STANDARD.MDB");
    if (mode != 2) reserved << QStringLiteral("USER.MDB");
    for (const QString& r : reserved)
        if (name.contains(r, Qt::CaseInsensitive))
            return s.Warn(
                QStringLiteral("MiscCheckName"),
                QStringLiteral("Filename ") + name +
                    QStringLiteral(" is a reserved filename, please select another filename"));
    return true;
}

// Mode 0 saves, mode 1 saves after confirming and deleting an existing file, mode 2 opens a file
// that must exist; name is both the suggested name and the chosen one.
bool IOGetFileName(OutputSession& s, int mode, const QString& type, QString& name) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("IOGetFileName");
    // Trimmed and uppercased, so " out" selects the OUT branch.
    const QString ext = type.trimmed().toUpper();
    const bool save = mode != 2;
    FileDialogRequest request;
    if (ext == QLatin1String("OUT")) {
        request.filter = QStringLiteral("Zentrova Output Files (*.OUT)|*.OUT|All Files (*.*)|*.*|");
        request.title = save ? QStringLiteral("Open File To Output Zentrova Data To")
                             : QStringLiteral("Open File To Input Zentrova Data From");
        if (name.isEmpty()) name = QStringLiteral("untitled.out");
    } else if (ext == QLatin1String("PCC")) {
        request.filter =
            QStringLiteral("Zentrova Column Condition Files (*.PCC)|*.PCC|All Files (*.*)|*.*|");
        request.title = save ? QStringLiteral("Open File To Output Zentrova Column Condition To")
                             : QStringLiteral("Open File To Input Zentrova Column Condition From");
        // A default name only when saving.
        if (name.isEmpty() && save) name = QStringLiteral("untitled.pcc");
    } else if (ext == QLatin1String("CSV")) {
        request.filter =
            QStringLiteral("Comma Separated Values Files (*.CSV)|*.CSV|All Files (*.*)|*.*|");
        request.title = QStringLiteral("Open File To Output Beam Readings To");
        if (name.isEmpty()) name = QStringLiteral("readings.csv");
    } else if (ext == QLatin1String("PNG") || ext == QLatin1String("PDF")) {
        // The beam-stability chart.
        request.filter = (ext == QLatin1String("PNG") ? QStringLiteral("PNG Images (*.PNG)|*.PNG")
                                                      : QStringLiteral("PDF Files (*.PDF)|*.PDF")) +
                         QStringLiteral("|All Files (*.*)|*.*|");
        request.title = QStringLiteral("Export Beam Stability Chart To");
        if (name.isEmpty()) name = QStringLiteral("stability.") + ext.toLower();
        // Charts are only written, so mode 2 is refused here.
        if (!save) return s.Critical(title, QStringLiteral("Invalid file dialog mode"));
    } else {
        return s.Critical(title, QStringLiteral("Unknown file type ") + type);
    }
    // Checked after the type, so an unknown type is reported before a bad mode.
    if (mode < 0 || mode > 2) return s.Critical(title, QStringLiteral("Invalid file dialog mode"));
    request.save = save;
    request.initialDir = s.settings.UserDataDirectory;
    request.defaultExt = ext;
    request.fileName = name;
    request.confirmOverwrite = mode == 1;
    request.mustExist = mode == 2;
    const std::optional<QString> chosen = s.op.FileDialog(request);
    // A cancelled dialog fails without a box.
    if (!chosen) return s.QuietFail();
    name = *chosen;
    QFileInfo info(name);
    // A name with no suffix gets the type's: "run5" becomes "run5.OUT". A name ending in a dot is
    // left as it is and so fails the check below, its suffix being empty.
    if (info.suffix().isEmpty() && !name.endsWith(u'.')) {
        name += u'.' + ext;
        info.setFile(name);
    }
    // Case is ignored: "data.out" passes for OUT.
    if (info.suffix().compare(ext, Qt::CaseInsensitive) != 0)
        return s.Warn(title, QStringLiteral("Missing or wrong .") + ext +
                                 QStringLiteral(" extension in data file name"));
    // Mode 0 here refuses both user databases as save targets, whatever mode the dialog ran in.
    if (save && !MiscCheckName(s, 0, name)) return false;
    if (save && ReadOnlyFile(name))
        return s.Warn(title, QStringLiteral("File ") + name +
                                 QStringLiteral(" is read-only, please select another filename"));
    // In mode 1 the old file is deleted once the dialog has confirmed the overwrite, so the caller
    // starts from no file.
    if (mode == 1 && QFileInfo::exists(name) && !QFile::remove(name))
        return s.Critical(title, QStringLiteral("Unable to delete ") + name);
    return true;
}

}  // namespace velcarn
