#include "util/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + entry;
    return folder + name;
}

bool ExistsNoCase(const QString& dir, const QString& name) {
    return PathExists(FindNoCase(dir, name));
}

}  // namespace velcarn
