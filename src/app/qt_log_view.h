// The log window: the rich-text box TextLog as the log operations see it.
#pragma once

#include <QTextEdit>
#include <functional>

#include "output/log_view.h"

class QPrinter;

namespace velcarn {

class QtLogView final : public LogView {
  public:
    // The log keeps no undo history: over hours of readings it would grow
    // without bound while the text itself stays within its buffer size.
    explicit QtLogView(QTextEdit* edit) : edit_(edit) { edit_->setUndoRedoEnabled(false); }
    // The printer the log is printed on (owned by the operator).
    std::function<QPrinter*()> printer;
    // Also receives every batch of log text, when set (the self-test
    // prints the log on standard output).
    std::function<void(const QString&)> echo;
    bool HasSelection() const override { return edit_->textCursor().hasSelection(); }
    QString PrintLog(bool selectionOnly) override;
    qsizetype TextLength() const override;
    void RemoveFront(qsizetype count) override;
    void SetInsertionFont(const FontChoice& font) override;
    void InsertAtCaret(const QString& text) override;
    bool FontInstalled(const QString& name) const override;
    FontChoice SelectionFont() const override;
    void SetSelectionFont(const FontChoice& font, bool withName) override;

  private:
    QTextEdit* edit_;
    // The font database is slow to ask; the answer for a name does not change.
    mutable QString knownName_;
    mutable bool knownInstalled_ = false;
};

}  // namespace velcarn
