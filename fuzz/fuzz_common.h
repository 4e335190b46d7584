// A session for the fuzz targets: an operator that answers every box with
// its default, a loop whose clock only moves when waited on, a program
// folder in a temporary directory, and the demo installation's own tables
// so that the loaders' row checks are reached.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "config/config_session.h"
#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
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

// The demo installation as start-up reads it, once: a copy in the program
// folder, read by the real start-up steps.
inline const ConfigSession& Demo() {
    static QuietOperator op;
    static QuietLoop loop;
    static ConfigSession demo(op, loop);
    static const bool loaded = [] {
        const QDir source(QStringLiteral(VELCARN_DEMO_DIR));
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), ProgramFolder() + name);
        const QString folder = ProgramFolder();
        return InitFiles(demo, folder + QStringLiteral("velcarn"), folder) && InitINI(demo) &&
               InitData(demo) && RecalbLoadCrystalMotorPositions(demo);
    }();
    if (!loaded) std::abort();  // a fuzz run on broken tables would prove nothing
    return demo;
}

// A fresh session holding the demo's settings and tables.
inline void CopyDemo(ConfigSession& s) {
    const ConfigSession& d = Demo();
    s.settings = d.settings;
    s.paths = d.paths;
    s.motors = d.motors;
    s.crystals = d.crystals;
    s.elements = d.elements;
    s.scalers = d.scalers;
    s.detectors = d.detectors;
    s.offsets = d.offsets;
    s.motorState = d.motorState;
    s.XrayLineSymbols = d.XrayLineSymbols;
}

// A configuration session on the demo's tables, as each input needs anew.
struct DemoConfig {
    QuietOperator op;
    QuietLoop loop;
    ConfigSession s{op, loop};
    DemoConfig() { CopyDemo(s); }
};

}  // namespace velcarn::fuzz
