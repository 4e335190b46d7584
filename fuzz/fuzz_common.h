// A session for the fuzz targets: an operator that answers every box with
// its default, a loop whose clock only moves when waited on, and a program
// folder in a temporary directory.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "config/config_session.h"
#include "util/core.h"
#include "util/headless.h"

namespace velcarn::fuzz {

using QuietOperator = HeadlessOperator;
using QuietLoop = ManualClockLoop;

inline const QString& ProgramFolder() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QDir().mkdir(dir.path() + QStringLiteral("/UserData"));
        return dir.path() + u'/';
    }();
    return path;
}

}  // namespace velcarn::fuzz
