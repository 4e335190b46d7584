// One running copy per installation: a lock file that the system releases
// when the program ends, however it ends, so a crashed copy leaves no lock.
// The window's copy also listens on a local socket named after the same
// installation, so that a second copy can ask it to come to the front
// instead of just being refused.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace velcarn {

class SingleInstance {
  public:
    explicit SingleInstance(const QString& programDir);
    ~SingleInstance();
    // False when another copy holds the lock.
    bool Acquire();
    // The process id of the copy that holds the lock (0: not known).
    qint64 HolderPid() const;
    // Answers a second copy's request by calling `toFront`; false (with
    // `why`) when the socket cannot be made. Only the holder of the lock
    // listens.
    bool Listen(std::function<void()> toFront, QString& why);
    // Asks the copy that holds the lock to bring its window to the front;
    // true when it answered within `ms`. A copy without a window (--measure)
    // does not listen.
    bool AskToFront(int ms = 2000) const;
    // The program directory as the system knows it.
    const QString& Dir() const { return dir_; }

  private:
    QString dir_;
    QString socket_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

// What a second copy says: the directory and the running copy's process id,
// and whether its window was brought to the front.
QString AlreadyRunningText(const QString& dir, qint64 pid, bool broughtToFront);

}  // namespace velcarn
