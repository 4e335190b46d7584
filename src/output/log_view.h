// The log window as the log operations see it: a rich-text box that is
// appended at its end, trimmed from its front, and given an insertion font.
// The main window implements it with a real text box; the headless check and
// the tests use MemoryLogView.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>

#include "util/operator.h"

namespace velcarn {

class LogView {
  public:
    virtual ~LogView() = default;
    virtual qsizetype TextLength() const = 0;
    virtual void RemoveFront(qsizetype count) = 0;
    // Caret to the end, no selection, insertion font as given.
    virtual void SetInsertionFont(const FontChoice& font) = 0;
    virtual void InsertAtCaret(const QString& text) = 0;
    virtual bool FontInstalled(const QString& name) const = 0;
    // Font of the current selection (read back after the font dialog).
    virtual FontChoice SelectionFont() const = 0;
    virtual void SetSelectionFont(const FontChoice& font, bool withName) = 0;
    virtual bool HasSelection() const { return false; }
    // Prints the selection, or all the text, on the printer chosen last;
    // returns the error text, empty when it worked.
    virtual QString PrintLog(bool selectionOnly) {
        (void)selectionOnly;
        return QStringLiteral("This log window cannot be printed");
    }
};

// A log window kept in memory. Trimming moves a start mark instead of the
// text, so a long run that trims on every flush stays linear.
class MemoryLogView : public LogView {
  public:
    qsizetype TextLength() const override { return text_.size() - start_; }
    void RemoveFront(qsizetype count) override {
        start_ += std::min(count, TextLength());
        if (start_ > text_.size() / 2) {
            text_.remove(0, start_);
            start_ = 0;
        }
    }
    void SetInsertionFont(const FontChoice& font) override { font_ = font; }
    void InsertAtCaret(const QString& text) override {
        text_ += text;
        ++appends_;
    }
    bool FontInstalled(const QString& name) const override { return installed_.contains(name); }
    FontChoice SelectionFont() const override { return font_; }
    void SetSelectionFont(const FontChoice& font, bool withName) override {
        const QString name = font_.name;
        font_ = font;
        if (!withName) font_.name = name;
    }

    QString Text() const { return text_.mid(start_); }
    int Appends() const { return appends_; }
    const FontChoice& Font() const { return font_; }
    void SetInstalledFonts(QStringList fonts) { installed_ = std::move(fonts); }
    void Clear() {
        text_.clear();
        start_ = 0;
    }

  private:
    QString text_;
    qsizetype start_ = 0;
    FontChoice font_;
    QStringList installed_;
    int appends_ = 0;
};

}  // namespace velcarn
