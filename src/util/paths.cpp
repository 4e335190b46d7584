#include "util/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace velcarn {

namespace {
bool IsSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

qsizetype LastSeparator(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsSeparator(path[i])) return i;
    return -1;
}
}  // namespace

QString MiscGetFileNameOnly(const QString& path) {
    return path.mid(LastSeparator(path) + 1);
}

QString MiscGetPathOnly(const QString& path) {
    return path.left(LastSeparator(path) + 1);
}

QString NativePath(const QString& path) {
    QString p = path;
    p.replace(u'\\', u'/');
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) p.remove(0, 2);
    return p;
}

bool MiscChangePath(Core& core, const QString& path) {
    core.ErrorFlag = false;
    if (path.trimmed().isEmpty()) return true;
    const QString folder = NativePath(MiscGetPathOnly(path));
    if (folder.isEmpty()) return true;
    if (!QDir::setCurrent(folder))
        return core.Critical(QStringLiteral("MiscChangePath"),
                             QStringLiteral("Path not found: ") + folder);
    return true;
}

bool PathExists(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool IsDirectory(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

QString WithTrailingSlash(const QString& dir) {
    QString d = NativePath(dir);
    while (d.size() > 1 && d.endsWith(u'/')) d.chop(1);
    return d.endsWith(u'/') ? d : d + u'/';
}

QString FindNoCase(const QString& dir, const QString& name) {
    const QString folder = WithTrailingSlash(dir);
    if (PathExists(folder + name)) return folder + name;
    // The folder's names read as they are (start-up looks for several files
    // that are seldom there, and QDir would make and sort a file entry for
    // every name each time). Of several names that differ only in case,
    // the first in name order is taken.
    QString found;
    if (DIR* d = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* e = ::readdir(d)) {
            const QString entry = QFile::decodeName(e->d_name);
            if (entry.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || entry < found))
                found = entry;
        }
        ::closedir(d);
    }
    return folder + (found.isEmpty() ? name : found);
}

bool ExistsNoCase(const QString& dir, const QString& name) {
    return PathExists(FindNoCase(dir, name));
}

}  // namespace velcarn
