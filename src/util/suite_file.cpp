#include "util/suite_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "util/core.h"
#include "util/format.h"

namespace velcarn {

QString ReadSuiteFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) throw RunTimeError(QStringLiteral("File not found: ") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw RunTimeError(QStringLiteral("Unable to open file ") + path + QStringLiteral(": ") +
                           file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw RunTimeError(QStringLiteral("Error reading ") + path + QStringLiteral(": ") +
                           file.errorString());
    return DecodeCp1252(bytes);
}

void WriteSuiteFileAtomic(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw RunTimeError(QStringLiteral("Unable to write file ") + path + QStringLiteral(": ") +
                           file.errorString());
    const QByteArray bytes = EncodeCp1252(text);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw RunTimeError(QStringLiteral("Unable to write file ") + path + QStringLiteral(": ") +
                           file.errorString());
}

void AppendSuiteFileLocked(const QString& path, const QString& text) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw RunTimeError(QStringLiteral("Unable to open file ") + path + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray bytes = EncodeCp1252(text);
    ::flock(fd, LOCK_EX);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += n;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (error != 0)
        throw RunTimeError(QStringLiteral("Unable to write file ") + path + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace velcarn
