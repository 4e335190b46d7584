// The operator of the headless runs: boxes are printed as one line each,
// "Title: text", and answered with their default button; dialogs cancel.
#pragma once

#include <QTextStream>

#include "util/operator.h"

namespace velcarn {

class ConsoleOperator final : public Operator {
  public:
    explicit ConsoleOperator(QTextStream& err) : err_(err) {}
    int MsgBox(const QString& text, int style, const QString& title) override {
        QString flat = text;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
        err_ << title << ": " << flat << Qt::endl;
        ++boxes_;
        return Box::DefaultAnswer(style);
    }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> PasswordPrompt(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> FileDialog(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FontChoice> FontDialog(const FontChoice&) override { return std::nullopt; }
    bool PrinterDialog(bool, bool) override { return false; }
    void StatusShow(const QString&, const QString&) override {}
    void StatusHide() override {}
    void SetCursor(Cursor) override {}
    void Beep() override {}
    bool StartDetached(const QString&, const QStringList&, QString* error) override {
        if (error) *error = QStringLiteral("No programs are started by a headless run");
        return false;
    }
    int Boxes() const { return boxes_; }

  private:
    QTextStream& err_;
    int boxes_ = 0;
};

}  // namespace velcarn
