// The log as the lower layers see it. Configuration loading writes warnings
// and debug lines and sets the log font before the log window exists as far as
// it is concerned; the output layer implements this port with the real log
// buffer, window and disk log.
#pragma once

#include <QString>

namespace velcarn {

class LogPort {
  public:
    virtual ~LogPort() = default;
    // Append text + CR LF to the log buffer.
    virtual void IOWriteLog(const QString& text) = 0;
    // The disk log opened at start-up in debug mode: the file is replaced.
    [[nodiscard]] virtual bool OpenStartupDiskLog(const QString& path, QString* error) = 0;
    [[nodiscard]] virtual bool LogFontInstalled(const QString& name) = 0;
    // Selection font of the log window; name only when non-null.
    virtual void SetLogSelectionFont(const QString* name, int size, bool bold) = 0;
};

// A port that only collects lines; used where no output layer is attached.
class LineLog final : public LogPort {
  public:
    void IOWriteLog(const QString& text) override { text_ += text + QStringLiteral("\r\n"); }
    [[nodiscard]] bool OpenStartupDiskLog(const QString&, QString*) override { return true; }
    [[nodiscard]] bool LogFontInstalled(const QString&) override { return false; }
    void SetLogSelectionFont(const QString*, int, bool) override {}
    const QString& Text() const { return text_; }

  private:
    QString text_;
};

}  // namespace velcarn
