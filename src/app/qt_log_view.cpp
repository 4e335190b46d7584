/*
 * Shows the log in a rich-text box behind the LogView interface: log text is always appended at
 * the end of the document, the oldest text is cut from the front, and fonts are kept as character
 * formats on the box's caret. Printing works on a copy of the text, so the page size set for it
 * never changes the box on screen. Whether a font is installed is asked of the font database only
 * when the name differs from the last one asked.
 */
#include "app/qt_log_view.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPrinter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace velcarn {

namespace {
// Size 0 or less leaves the size unset. The other attributes are always set, so a merge with this
// format overwrites them but keeps an unset family or size.
QTextCharFormat FormatOf(const FontChoice& font, bool withName) {
    QTextCharFormat f;
    if (withName) f.setFontFamilies({font.name});
    if (font.size > 0) f.setFontPointSize(font.size);
    f.setFontWeight(font.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(font.italic);
    f.setFontUnderline(font.underline);
    f.setFontStrikeOut(font.strikethru);
    return f;
}
}  // namespace

// Returns an empty text when the log was printed, else the complaint to show; an unset printer
// function counts as no printer chosen.
QString QtLogView::PrintLog(bool selectionOnly) {
    QPrinter* printer = this->printer ? this->printer() : nullptr;
    if (!printer) return QStringLiteral("No printer has been chosen");
    if (!printer->isValid())
        return QStringLiteral("The printer ") + printer->printerName() +
               QStringLiteral(" is not available");
    QTextDocument document;
    // Only the selection is printed when it was asked for and some text is selected; otherwise the
    // whole log is.
    if (selectionOnly && edit_->textCursor().hasSelection())
        document.setHtml(edit_->textCursor().selection().toHtml());
    else
        document.setHtml(edit_->document()->toHtml());
    // A document with a page size prints without page numbers.
    document.setPageSize(printer->pageLayout().paintRectPixels(printer->resolution()).size());
    document.print(printer);
    if (printer->printerState() == QPrinter::Error)
        return QStringLiteral("The log could not be printed");
    return QString();
}

// The document counts one more character than its text holds, so an empty log gives 0.
qsizetype QtLogView::TextLength() const {
    return edit_->document()->characterCount() - 1;
}

void QtLogView::RemoveFront(qsizetype count) {
    QTextCursor c(edit_->document());
    c.setPosition(0);
    // The count is clamped to the text: with 10 characters, a count of 25 removes all 10.
    c.setPosition(static_cast<int>(std::min(count, TextLength())), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void QtLogView::SetInsertionFont(const FontChoice& font) {
    QTextCursor c = edit_->textCursor();
    // The caret goes to the end first, so the format set next applies where InsertAtCaret writes.
    c.movePosition(QTextCursor::End);
    edit_->setTextCursor(c);
    edit_->setCurrentCharFormat(FormatOf(font, FontInstalled(font.name)));
}

void QtLogView::InsertAtCaret(const QString& text) {
    QString lines = text;
    // Line breaks are turned into single newlines before the echo and the box see them.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (echo) echo(lines);
    QTextCursor c = edit_->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(lines, edit_->currentCharFormat());
    edit_->setTextCursor(c);
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

bool QtLogView::FontInstalled(const QString& name) const {
    if (name != knownName_ || knownName_.isNull()) {
        // A null name is stored as an empty one, so the cache no longer counts as unfilled.
        knownName_ = name.isNull() ? QStringLiteral("") : name;
        // The name must match exactly, letter case included; the database
        // itself matches without regard to case. A family installed by
        // several foundries is listed as "Family [Foundry]".
        knownInstalled_ = false;
        // For the name "Courier", the family "Courier [Foundry]" matches but "Courier New" does
        // not, because its rest " New" does not begin with " [".
        for (const QString& family : QFontDatabase::families())
            if (family == name || (family.startsWith(name) &&
                                   family.mid(name.size()).startsWith(QLatin1String(" ["))))
                knownInstalled_ = true;
    }
    return knownInstalled_;
}

FontChoice QtLogView::SelectionFont() const {
    // The font comes from the caret's current format, not from every character of the selection.
    const QTextCharFormat f = edit_->currentCharFormat();
    const QFont font = f.font();
    return FontChoice{font.family(), font.pointSizeF(), font.bold(),
                      font.italic(), font.underline(),  font.strikeOut()};
}

void QtLogView::SetSelectionFont(const FontChoice& font, bool withName) {
    edit_->mergeCurrentCharFormat(FormatOf(font, withName));
}

}  // namespace velcarn
