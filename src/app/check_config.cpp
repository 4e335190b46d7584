#include "app/check_config.h"

#include "app/console_operator.h"
#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "config/settings_table.h"
#include "instrument/realtime.h"
#include "instrument/startup.h"
#include "output/log.h"
#include "util/qt_event_loop.h"

namespace velcarn {

int RunCheckConfig(const QString& exePath, const QString& programDir, QTextStream& out,
                   QTextStream& err) {
    ConsoleOperator op(err);
    QtEventLoop loop;
    PrintingLogView view(out);
    OutputSession session(op, loop, view);
    session.HasWindows = false;
    const bool ok = LoadInstallation(session, exePath, programDir) &&
                    RealTimeInterfaceAvailable(session) && RealtimeProcessFlagsCheck(session);
    (void)IODumpLog(session);
    // After a failure the list is as far as the reading got: said first, so
    // that it does not read as a loaded installation.
    if (!ok)
        out << "The installation did not load (see the messages on standard error): the "
               "settings below are only as far as they were read\n";
    for (const KeyDef& key : SettingsTable())
        out << key.section << '.' << key.key << " = " << SettingValueText(session.settings, key)
            << '\n';
    out.flush();
    if (session.DiskLogOpen) (void)IOCloseOUTFile(session);
    return ok ? 0 : 1;
}

}  // namespace velcarn
