// Real conditions that a root test run cannot meet by itself: a small disk
// that fills up (a tmpfs mounted for the test) and an ordinary user who is
// refused what root is not (a forked child that drops to nobody, and a copy
// of a program that such a user can reach).
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A copy of a program that an ordinary user can run: in a folder of its own
// under the system's temporary folder, which everyone may enter. The build
// tree may lie where only its owner may go (a clone made under mktemp -d,
// root's home, the home of a new Debian account), and there nobody else can
// reach the program built in it. Ok() is false, with Why(), where no such
// copy can be made; tests then skip.
class ProgramForOrdinaryUser {
  public:
    explicit ProgramForOrdinaryUser(const QString& program)
        : dir_(QDir::tempPath() + QStringLiteral("/velcarn-program-XXXXXX")) {
        const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther;
        path_ = dir_.filePath(QFileInfo(program).fileName());
        if (!dir_.isValid() || !QFile::setPermissions(dir_.path(), everyone) ||
            !QFile::copy(program, path_) || !QFile::setPermissions(path_, everyone)) {
            why_ = QStringLiteral("cannot copy %1 to %2").arg(program, dir_.path());
            return;
        }
        // The temporary folder itself may be one nobody else may enter.
        const QByteArray name = QFile::encodeName(path_);
        if (RunAsOrdinaryUser([&name] { return ::access(name.constData(), X_OK) == 0 ? 0 : 1; }) !=
            0)
            why_ = QStringLiteral("an ordinary user cannot run a program in %1 (TMPDIR)")
                       .arg(QDir::tempPath());
    }
    bool Ok() const { return why_.isEmpty(); }
    QString Why() const { return why_; }
    QString Path() const { return path_; }

  private:
    QTemporaryDir dir_;
    QString path_, why_;
};

}  // namespace velcarn::test
