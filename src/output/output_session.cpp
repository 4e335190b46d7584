/*
 * Builds the output session and gives lower layers a log port, a private class that forwards each
 * call into the session: log text goes to IOWriteLog, the start-up disk log is opened on the
 * session's diskLog file, and the font calls reach the log view. The session owns the port, and
 * the constructor stores its address in the log member so lower layers reach it.
 */
#include "output/output_session.h"

#include "output/log.h"
#include "util/suite_file.h"

namespace velcarn {

// The log port that lower layers write through.
class OutputSession::Port final : public LogPort {
  public:
    explicit Port(OutputSession& s) : s_(s) {}
    void IOWriteLog(const QString& text) override { velcarn::IOWriteLog(s_, text); }
    bool OpenStartupDiskLog(const QString& path, QString* error) override {
        s_.diskLog.close();
        s_.diskLog.setFileName(path);
        // Truncate empties any earlier log at this path, so the file holds only this run.
        if (!s_.diskLog.open(kDiskLogMode | QIODevice::Truncate)) {
            if (error)
                *error = QStringLiteral("Unable to open the disk log ") + path +
                         QStringLiteral(": ") + s_.diskLog.errorString();
            return false;
        }
        s_.DiskLogOpen = true;
        // Recorded, so that View Disk Log shows this log too.
        s_.DiskLogPath = path;
        return true;
    }
    bool LogFontInstalled(const QString& name) override { return s_.logView.FontInstalled(name); }
    void SetLogSelectionFont(const QString* name, int size, bool bold) override {
        FontChoice font = s_.logView.SelectionFont();
        if (name) font.name = *name;
        font.size = size;
        font.bold = bold;
        // With a null name, the font read back from the selection keeps its name, and false tells
        // the view not to change the name, only size and bold.
        s_.logView.SetSelectionFont(font, name != nullptr);
    }

  private:
    OutputSession& s_;
};

OutputSession::OutputSession(Operator& op, EventLoop& loop, LogView& view)
    : ConfigSession(op, loop), logView(view), port_(std::make_unique<Port>(*this)) {
    log = port_.get();
}

OutputSession::~OutputSession() = default;

}  // namespace velcarn
