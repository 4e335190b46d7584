// The output part of the session: the log buffer, the log window it is
// flushed into, the disk log, and the error file.
#pragma once

#include <QFile>
#include <QString>
#include <memory>

#include "config/config_session.h"
#include "output/log_view.h"
#include "output/readings_csv.h"

namespace velcarn {

class OutputSession : public ConfigSession {
  public:
    OutputSession(Operator& op, EventLoop& loop, LogView& view);
    ~OutputSession() override;

    LogView& logView;

    // Text written but not yet shown; every line ends with CR LF.
    QString LogBuffer;
    bool LogWindowFontItalic = false, LogWindowFontUnderline = false;
    bool LogWindowFontStrikethru = false;
    bool DiskLogOpen = false;
    QString DiskLogPath;
    QFile diskLog;
    // Output > Save Readings As CSV, or the --csv file of a measurement run.
    ReadingsCsv readingsCsv;
    bool EmailNotification = false;
    bool VerboseMode = false;
    // True while IOMsgBox shows its box: the box's line has gone to the
    // error file already (or the file could not take it).
    bool ReportInErrorFile = false;
    // The instrument's host turned down the password of this run at login:
    // the window's start-up asks for it again rather than ending.
    bool PasswordRefused = false;

  private:
    class Port;
    std::unique_ptr<Port> port_;
};

}  // namespace velcarn
