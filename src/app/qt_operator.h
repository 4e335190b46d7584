// The operator through Qt: message boxes, input and password boxes, the
// common dialogs, the status window, the hourglass, the beep and starting
// the log viewer. Every box of the program is shown from here.
#pragma once

#include <QPrinter>
#include <QWidget>
#include <functional>
#include <memory>

#include "util/headless.h"
#include "util/operator.h"

namespace velcarn {

class FormStatusAuto;
class OutputSession;

class QtOperator : public Operator {
  public:
    int MsgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    std::optional<QString> PasswordPrompt(const QString& prompt, const QString& title) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    std::optional<FontChoice> FontDialog(const FontChoice& initial) override;
    bool PrinterDialog(bool setupOnly, bool selectionAvailable) override;
    void StatusShow(const QString& caption, const QString& text) override;
    void StatusHide() override;
    bool StatusVisible() const override;
    void StatusProgress(ProgressUnit unit, double done, double total) override;
    void SetCursor(Cursor cursor) override;
    void Beep() override;
    bool StartDetached(const QString& program, const QStringList& arguments,
                       QString* error) override;

    // The status window and the window that owns the boxes; set by the main window.
    FormStatusAuto* status = nullptr;
    QWidget* parent = nullptr;
    OutputSession* session = nullptr;  // for the help topics of the dialogs
    // The printer chosen in the print dialogs; the log window prints on it.
    // Made on first use: asking the print system for its printers is slow.
    QPrinter& Printer();

  private:
    bool hourglass_ = false;
    std::unique_ptr<QPrinter> printer_;
};

// The operator of the self-test: the real windows, but every box is printed
// as one line "Title: text" and answered with its default button, and every
// prompt and dialog is cancelled, so that the test never waits for a click.
class SelfTestOperator final : public Unattended<QtOperator> {
  public:
    explicit SelfTestOperator(std::function<void(const QString&)> print)
        : print_(std::move(print)) {}
    int MsgBox(const QString& text, int style, const QString& title) override;

  private:
    std::function<void(const QString&)> print_;
};

}  // namespace velcarn
