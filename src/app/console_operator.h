// The operator and log window of the runs without a window (the check of an
// installation, the measurement): boxes are printed as one line each,
// "Title: text", and answered with their default button; dialogs cancel;
// log lines are printed as they are flushed.
#pragma once

#include <QTextStream>

#include "output/log_view.h"
#include "util/headless.h"

namespace velcarn {

class ConsoleOperator final : public HeadlessOperator {
  public:
    explicit ConsoleOperator(QTextStream& err) : err_(err) {}
    int MsgBox(const QString& text, int style, const QString& title) override {
        err_ << title << ": " << FlatBoxText(text) << Qt::endl;
        return HeadlessOperator::MsgBox(text, style, title);
    }

  private:
    QTextStream& err_;
};

class PrintingLogView final : public MemoryLogView {
  public:
    explicit PrintingLogView(QTextStream& out) : out_(out) {}
    void InsertAtCaret(const QString& text) override {
        QString lines = text;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        out_ << lines;
        out_.flush();
    }

  private:
    QTextStream& out_;
};

}  // namespace velcarn
