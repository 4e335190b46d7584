// A session for the fuzz targets: an operator that answers every box with
// its default, a loop whose clock only moves when waited on, and a program
// folder in a temporary directory.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "config/config_session.h"
#include "util/core.h"

namespace velcarn::fuzz {

class QuietOperator final : public Operator {
public:
    int MsgBox(const QString&, int style, const QString&) override { return Box::DefaultAnswer(style); }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> PasswordPrompt(const QString&, const QString&) override { return {}; }
    std::optional<QString> FileDialog(const FileDialogRequest&) override { return {}; }
    std::optional<FontChoice> FontDialog(const FontChoice&) override { return {}; }
    bool PrinterDialog(bool, bool) override { return false; }
    void StatusShow(const QString&, const QString&) override {}
    void StatusHide() override {}
    void SetCursor(Cursor) override {}
    void Beep() override {}
    bool StartDetached(const QString&, const QStringList&, QString*) override { return false; }
};

class QuietLoop final : public EventLoop {
public:
    void ProcessEvents() override {}
    void Pause(double s) override { now_ += s; }
    double Now() override { return now_; }

private:
    double now_ = 0;
};

inline const QString& ProgramFolder() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QDir().mkdir(dir.path() + QStringLiteral("/UserData"));
        return dir.path() + u'/';
    }();
    return path;
}

}  // namespace velcarn::fuzz
