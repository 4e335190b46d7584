// The operator and event loop of runs without a window (the installation
// check, the benchmarks, the fuzzers): every box is answered with its
// default button and every dialog is cancelled; the clock moves only when
// the program waits.
#pragma once

#include "util/event_loop.h"
#include "util/operator.h"

namespace velcarn {

// A box's text on one line, as the runs without a window print it.
inline QString FlatBoxText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
}

// For runs that nobody attends: every prompt and dialog is cancelled and no
// program is started. Base is the operator whose boxes and windows are kept.
template <typename Base>
class Unattended : public Base {
  public:
    using Base::Base;
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
        return {};
    }
    std::optional<QString> PasswordPrompt(const QString&, const QString&) override { return {}; }
    std::optional<QString> FileDialog(const FileDialogRequest&) override { return {}; }
    std::optional<FontChoice> FontDialog(const FontChoice&) override { return {}; }
    bool PrinterDialog(bool, bool) override { return false; }
    bool StartDetached(const QString&, const QStringList&, QString* error) override {
        if (error) *error = QStringLiteral("No programs are started by a run without an operator");
        return false;
    }
};

class HeadlessOperator : public Unattended<Operator> {
  public:
    int MsgBox(const QString&, int style, const QString&) override {
        ++boxes;
        return Box::DefaultAnswer(style);
    }
    void StatusShow(const QString&, const QString&) override {}
    void StatusHide() override {}
    void SetCursor(Cursor) override {}
    void Beep() override {}
    int boxes = 0;
};

class ManualClockLoop final : public EventLoop {
  public:
    void ProcessEvents() override {}
    void Pause(double seconds) override { now_ += seconds; }
    double Now() override { return now_; }

  private:
    double now_ = 0;
};

}  // namespace velcarn
