// The headless check of an installation: the start-up of the program up to
// the instrument, with every box printed instead of shown.
#pragma once

#include <QString>
#include <QTextStream>

namespace velcarn {

// Runs InitFiles, InitINI, InitData, the motor and crystal positions and the
// checks of the interface that need no instrument on `programDir`. Boxes go to `err` as "Title:
// text"; log lines and then every setting ("Section.Key = value") go to `out`. Returns 0 when
// start-up would go on, 1 when it would end.
int RunCheckConfig(const QString& exePath, const QString& programDir, QTextStream& out,
                   QTextStream& err);

}  // namespace velcarn
