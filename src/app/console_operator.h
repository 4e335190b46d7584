// The operator of the headless check: boxes are printed as one line each,
// "Title: text", and answered with their default button; dialogs cancel.
#pragma once

#include <QTextStream>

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

}  // namespace velcarn
