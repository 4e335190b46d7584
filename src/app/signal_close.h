// The operator as the window's session reaches it, for a close asked for by
// a signal (a service stop, a logout, a closed terminal). Until then every
// call goes to the operator in front of the window. From then on nobody is
// there to answer, and the shut-down must neither wait for a click nor lose
// what a box would have said: a box goes to the log and to the error file
// (where IOMsgBox has not put it already) and is answered with its default
// button, and every prompt and dialog is cancelled.
#pragma once

#include "util/operator.h"

namespace velcarn {

class OutputSession;

class SignalCloseOperator final : public Operator {
  public:
    explicit SignalCloseOperator(Operator& front) : front_(front) {}

    // From now on boxes go to the session's log and error file.
    void Unattend(OutputSession& session) { session_ = &session; }
    bool Unattended() const { return session_ != nullptr; }
    // Boxes that told of a failure (critical or exclamation) since then.
    int Failures() const { return failures_; }
    // The last box that told of a failure, attended or not, as one line
    // "Title: text" (empty after ForgetLastFailure): what a failed start-up
    // names when it offers to try again.
    const QString& LastFailure() const { return lastFailure_; }
    void ForgetLastFailure() { lastFailure_.clear(); }

    int MsgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    std::optional<QString> PasswordPrompt(const QString& prompt, const QString& title) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    std::optional<FontChoice> FontDialog(const FontChoice& initial) override;
    bool PrinterDialog(bool setupOnly, bool selectionAvailable) override;
    void StatusShow(const QString& caption, const QString& text) override {
        front_.StatusShow(caption, text);
    }
    void StatusHide() override { front_.StatusHide(); }
    bool StatusVisible() const override { return front_.StatusVisible(); }
    void StatusProgress(ProgressUnit unit, double done, double total) override {
        front_.StatusProgress(unit, done, total);
    }
    void SetCursor(Cursor cursor) override { front_.SetCursor(cursor); }
    void Beep() override { front_.Beep(); }
    bool StartDetached(const QString& program, const QStringList& arguments,
                       QString* error) override;

  private:
    Operator& front_;
    OutputSession* session_ = nullptr;
    int failures_ = 0;
    QString lastFailure_;
    bool recording_ = false;  // writing a box to the error file
};

}  // namespace velcarn
