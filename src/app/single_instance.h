// One running copy per installation: a lock file that the system releases
// when the program ends, however it ends, so a crashed copy leaves no lock.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace velcarn {

class SingleInstance {
  public:
    explicit SingleInstance(const QString& programDir);
    // False when another copy holds the lock.
    bool Acquire();

  private:
    std::unique_ptr<QLockFile> lock_;
};

inline const QString kAlreadyRunning = QStringLiteral(
    "VELCARN for Windows is already running, click OK, then type <ctrl> <esc> for the Task "
    "Manager and select VELCARN.EXE from the Task List");

}  // namespace velcarn
