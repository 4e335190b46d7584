/*
 * Keeps one running copy per program directory and per user. The constructor turns the directory's
 * canonical path into a key, and from that key derives both the lock file and the local socket
 * name under the temporary directory. Acquire takes the lock. The copy that holds it serves the
 * socket through Listen. A refused copy calls AskToFront and builds its message with
 * AlreadyRunningText, naming the holder through HolderPid. Listen refuses to start without the
 * lock, so only the holder answers on the socket.
 */
#include "app/single_instance.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace velcarn {

namespace {
// The request a second copy sends, and the answer of the window's copy.
constexpr char kToFront[] = "front\n";
// Request and answer are whole lines ending in a newline, because each side waits on canReadLine
// before it reads.
constexpr char kDone[] = "done\n";
}  // namespace

SingleInstance::SingleInstance(const QString& programDir) {
    // The directory as the system knows it: a trailing slash, "." and ".."
    // and symbolic links name the same installation.
    const QFileInfo dir(programDir);
    dir_ = dir.canonicalFilePath();
    // canonicalFilePath is empty when the directory does not exist; the cleaned absolute path then
    // still gives one spelling for it.
    if (dir_.isEmpty()) dir_ = QDir::cleanPath(dir.absoluteFilePath());
    // The first 16 hex digits of the SHA-1 of the path keep the file names short and free of the
    // path's slashes and spaces.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(dir_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    // The user id in the name gives each user their own lock and socket in a shared temporary
    // directory.
    const QString base = QDir::tempPath() + QStringLiteral("/velcarn-%1-%2").arg(getuid()).arg(key);
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);  // only a live process holds it
    socket_ = base + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    return lock_->tryLock(0);
}

qint64 SingleInstance::HolderPid() const {
    qint64 pid = 0;
    QString host, application;
    // When this copy holds the lock, its own process id is the answer without reading the file.
    if (lock_->isLocked()) return QCoreApplication::applicationPid();
    // Otherwise the holder's id comes from the lock file; it is 0 when the file cannot be read.
    return lock_->getLockInfo(&pid, &host, &application) ? pid : 0;
}

bool SingleInstance::Listen(std::function<void()> toFront, QString& why) {
    if (!lock_->isLocked()) {
        why = QStringLiteral("the installation is not held by this copy");
        return false;
    }
    // A socket left by a copy that crashed: the lock says nobody uses it.
    QLocalServer::removeServer(socket_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_)) {
        why = server_->errorString();
        server_.reset();
        return false;
    }
    QObject::connect(
        server_.get(), &QLocalServer::newConnection, server_.get(),
        [this, toFront = std::move(toFront)] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                // Each connection deletes itself once its peer disconnects.
                QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, toFront] {
                    if (!peer->canReadLine()) return;
                    // A partial line waits for the next readyRead; any other line is ignored and
                    // gets no answer.
                    if (peer->readLine() != kToFront) return;
                    toFront();
                    peer->write(kDone);
                    peer->flush();
                });
            }
        });
    return true;
}

bool SingleInstance::AskToFront(int ms) const {
    QLocalSocket socket;
    socket.connectToServer(socket_);
    if (!socket.waitForConnected(ms)) return false;
    socket.write(kToFront);
    if (!socket.waitForBytesWritten(ms)) return false;
    // Each wait may last up to ms, so the whole exchange can take several times ms before it gives
    // up.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(ms)) return false;
    return socket.readLine() == kDone;
}

QString AlreadyRunningText(const QString& dir, qint64 pid, bool broughtToFront) {
    QString text =
        QStringLiteral("Velcarn is already running on this program directory (") + dir + u')';
    text += pid > 0 ? QStringLiteral(" as process %1.").arg(pid) : QStringLiteral(".");
    if (broughtToFront) text += QStringLiteral(" Its window has been brought to the front.");
    return text;
}

}  // namespace velcarn
