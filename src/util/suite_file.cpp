/*
 * Reads and writes the suite's Windows-1252 text files with POSIX calls. WriteSuiteFileAtomic
 * writes a temporary file beside the target and renames it over, falling back to SharedFile's
 * in-place Rewrite when the folder refuses new files. AppendSuiteFileLocked appends under an
 * exclusive flock and cuts back a partial write. SharedFile keeps one descriptor from Open or
 * Create, locks it with TryLock, and reads and rewrites through it by position; Fail turns an
 * errno into a RunTimeError.
 */
#include "util/suite_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "util/core.h"
#include "util/format.h"

namespace velcarn {

namespace {

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `bytes` at `offset`; false with errno set when it cannot.
bool WriteAll(int fd, const QByteArray& bytes, off_t offset) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, bytes.size() - done, offset + done);
        if (n < 0) {
            // An interrupted call wrote nothing, so it is retried at the same position.
            if (errno == EINTR) continue;
            return false;
        }
        // A zero return makes no progress; reporting it as a full disk keeps the loop from
        // spinning.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Reserves the blocks for `size` bytes, so the writes after it cannot run
// out of space. File systems without the call reserve nothing.
bool Reserve(int fd, off_t size) {
    if (size == 0) return true;
    const int error = ::posix_fallocate(fd, 0, size);
    // EOPNOTSUPP and EINVAL, which a zero size also gives, mean nothing could be reserved and the
    // write goes ahead; any other error, such as ENOSPC, fails before a byte is written.
    if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return true;
    errno = error;
    return false;
}

}  // namespace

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
    const QByteArray bytes = EncodeCp1252(text);
    const QFileInfo info(path);
    // For /data/run.ini the pattern is /data/.run.ini.XXXXXX; mkstemp replaces the X's in place,
    // so a writable copy is passed.
    const QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                              info.fileName() + QStringLiteral(".XXXXXX"));
    QByteArray name = temp;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        // A folder that takes no new file, with the file itself writable.
        if ((error == EACCES || error == EPERM) && info.exists() && info.isWritable()) {
            SharedFile file(path);
            // When Open finds no file, the mkstemp error is thrown below.
            if (file.Open()) return file.Rewrite(bytes);
        }
        throw RunTimeError(QStringLiteral("Unable to write file ") + path + QStringLiteral(": ") +
                           ErrorText(error));
    }
    // fchmod gives the file 0644 before it replaces the target, and fsync puts the bytes on disk
    // before the rename makes them visible.
    bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, bytes, 0) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // A close error counts only when no earlier step failed, so the first errno is reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename replaces the target in one step: readers see the old file or the whole new one.
    if (ok && ::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(name.constData());
        throw RunTimeError(QStringLiteral("Unable to write file ") + path + QStringLiteral(": ") +
                           ErrorText(error));
    }
}

void AppendSuiteFileLocked(const QString& path, const QString& text) {
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND puts each write at the current end, even after another program appended since the
    // open.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw RunTimeError(QStringLiteral("Unable to open file ") + path + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray bytes = EncodeCp1252(text);
    ::flock(fd, LOCK_EX);
    // Where this text starts: a write the disk takes only part of is taken
    // back, so that the file never holds part of an entry.
    struct stat before {};
    // The size is taken under the lock, so it is where this entry begins; if fstat fails, a
    // partial write cannot be taken back.
    const bool sized = ::fstat(fd, &before) == 0;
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
    // A 40-byte entry of which 16 bytes reached a 1000-byte file leaves it at 1000 bytes again.
    if (error != 0 && done > 0 && sized) (void)::ftruncate(fd, before.st_size);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (error != 0)
        throw RunTimeError(QStringLiteral("Unable to write file ") + path + QStringLiteral(": ") +
                           QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace velcarn

namespace velcarn {

SharedFile::~SharedFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void SharedFile::Fail(const QString& what, int error) const {
    throw RunTimeError(what + u' ' + path_ + QStringLiteral(": ") + ErrorText(error));
}

bool SharedFile::Open() {
    if (fd_ >= 0) return true;
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) return true;
    // Only a missing file is a plain false; any other open error throws.
    if (errno == ENOENT) return false;
    Fail(QStringLiteral("Unable to open file"), errno);
}

bool SharedFile::Create() {
    // O_EXCL fails with EEXIST when the file is already there, so only one of several programs
    // racing here creates it.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0644);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) Fail(QStringLiteral("Unable to create file"), errno);
    if (!Open()) Fail(QStringLiteral("Unable to open file"), ENOENT);
    return false;
}

bool SharedFile::TryLock(bool exclusive) {
    // LOCK_NB makes flock return EWOULDBLOCK instead of waiting.
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) Fail(QStringLiteral("Unable to lock file"), errno);
    }
    return true;
}

QByteArray SharedFile::Read() {
    QByteArray bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread leaves the descriptor's position untouched; reading goes on in 4096-byte pieces
        // until end of file.
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(QStringLiteral("Error reading"), errno);
        }
        if (n == 0) return bytes;
        bytes.append(buffer, n);
        at += n;
    }
}

void SharedFile::Rewrite(const QByteArray& bytes) {
    const QString what = QStringLiteral("Unable to write file");
    // The old contents are kept so they can be written back if the new ones cannot.
    const QByteArray old = Read();
    if (!Reserve(fd_, static_cast<off_t>(bytes.size()))) Fail(what, errno);
    if (!WriteAll(fd_, bytes, 0)) {
        // Where no space could be reserved ahead: put the old text back.
        const int error = errno;
        if (WriteAll(fd_, old, 0)) (void)::ftruncate(fd_, static_cast<off_t>(old.size()));
        Fail(what, error);
    }
    // Cutting only after the new text is in place means a shorter text leaves a tail of old bytes
    // until this call.
    if (::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) Fail(what, errno);
}

}  // namespace velcarn
