// Real conditions that a root test run cannot meet by itself: a small disk
// that fills up (a tmpfs mounted for the test) and an ordinary user who is
// refused what root is not (a forked child that drops to nobody).
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velcarn::test {

// A 64 KiB file system, nearly full once Fill() has run. Ok() is false
// where mounting is not permitted; tests then skip.
class SmallDisk {
  public:
    SmallDisk() {
        ok_ = temp_.isValid() && ::mount("tmpfs", QFile::encodeName(temp_.path()).constData(),
                                         "tmpfs", 0, "size=64k,mode=0777") == 0;
    }
    ~SmallDisk() {
        if (ok_) ::umount2(QFile::encodeName(temp_.path()).constData(), MNT_DETACH);
    }
    bool Ok() const { return ok_; }
    QString Path(const QString& name) const { return temp_.path() + u'/' + name; }
    // Takes every free block.
    void Fill() {
        QFile filler(Path(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }

  private:
    QTemporaryDir temp_;
    bool ok_ = false;
};

// Runs `work` in a child process as an ordinary user (nobody, when the test
// runs as root) and returns its exit status, or -1 when it could not run.
inline int RunAsOrdinaryUser(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace velcarn::test
