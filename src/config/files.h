// Where the suite's files are, and the start-up loading that runs before any
// instrument is touched: InitFiles, InitGetINIData, InitCheckFiles, InitData.
#pragma once

#include <QString>

#include "config/config_session.h"

namespace velcarn {

inline const QString kSuiteName = QStringLiteral("Zentrova");

// exePath: the program's executable. programDir, when not empty, replaces
// the executable's directory as the suite's program directory.
[[nodiscard]] bool InitFiles(ConfigSession& session, const QString& exePath,
                             const QString& programDir = QString());
[[nodiscard]] bool InitGetINIData(Core& core, const QString& path, const QString& section,
                                  const QString& key, const QString& def, QString& value);
[[nodiscard]] bool InitCheckFiles(ConfigSession& session);
[[nodiscard]] bool InitData(ConfigSession& session);

}  // namespace velcarn
