#include "app/single_instance.h"

#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace velcarn {

SingleInstance::SingleInstance(const QString& programDir) {
    // The directory as the system knows it: a trailing slash, "." and ".."
    // and symbolic links name the same installation.
    const QFileInfo dir(programDir);
    QString path = dir.canonicalFilePath();
    if (path.isEmpty()) path = QDir::cleanPath(dir.absoluteFilePath());
    const QByteArray key =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    lock_ = std::make_unique<QLockFile>(
        QDir::tempPath() +
        QStringLiteral("/velcarn-%1-%2.lock").arg(getuid()).arg(QString::fromLatin1(key)));
    lock_->setStaleLockTime(0);  // only a live process holds it
}

bool SingleInstance::Acquire() {
    return lock_->tryLock(0);
}

}  // namespace velcarn
