/*
 * Shows the operator's message boxes, input, password, file, font and print dialogs as modal Qt
 * dialogs over `parent`, each with its help attached to the window in front, and turns each answer
 * back into the Box answer codes or an empty optional on cancel. The status window's calls are
 * passed on only while a status window is set. The wait cursor is kept as one override on Qt's
 * cursor stack, and a message box shown under it pushes an arrow cursor for its time.
 * SelfTestOperator answers every message box by printing it and returning its default answer.
 */
#include "app/qt_operator.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>

#include "app/form_password.h"
#include "app/form_status.h"
#include "app/help_viewer.h"
#include "util/headless.h"

namespace velcarn {

namespace {
// The window a box or dialog about to open belongs to.
QWidget* Owner(QWidget* parent) {
    // The window in front is preferred, so that the help belongs to the window the operator is
    // using; without one the parent is used.
    QWidget* active = QApplication::activeWindow();
    return active ? active : parent;
}

QMessageBox::Icon IconOf(int style) {
    // The icon is read from the part of style masked by 0x70; any value there that is not one of
    // the four kinds gives no icon.
    switch (style & 0x70) {
        case Box::Critical:
            return QMessageBox::Critical;
        case Box::Question:
            return QMessageBox::Question;
        case Box::Exclamation:
            return QMessageBox::Warning;
        case Box::Information:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}
}  // namespace

int QtOperator::MsgBox(const QString& text, int style, const QString& title) {
    QMessageBox box(IconOf(style), title, text, QMessageBox::NoButton, parent);
    InstallDialogHelp(&box, Owner(parent), OwnHelpTopic(title));
    struct Button {
        QMessageBox::StandardButton qt;
        int answer;
    };
    std::vector<Button> buttons;
    // Each Box button set is paired with Qt's standard buttons, so the clicked button can be
    // mapped back to its answer; an unknown set gets a single OK button.
    switch (Box::Buttons(style)) {
        case Box::OKCancel:
            buttons = {{QMessageBox::Ok, Box::AnswerOK}, {QMessageBox::Cancel, Box::AnswerCancel}};
            break;
        case Box::YesNoCancel:
            buttons = {{QMessageBox::Yes, Box::AnswerYes},
                       {QMessageBox::No, Box::AnswerNo},
                       {QMessageBox::Cancel, Box::AnswerCancel}};
            break;
        case Box::YesNo:
            buttons = {{QMessageBox::Yes, Box::AnswerYes}, {QMessageBox::No, Box::AnswerNo}};
            break;
        case Box::RetryQuit:
            // Abort is the box's own button of that role; it is captioned Quit.
            buttons = {{QMessageBox::Retry, Box::AnswerRetry},
                       {QMessageBox::Abort, Box::AnswerCancel}};
            break;
        default:
            buttons = {{QMessageBox::Ok, Box::AnswerOK}};
    }
    const int defaultAnswer = Box::DefaultAnswer(style);
    for (const Button& b : buttons) {
        QAbstractButton* button = box.addButton(b.qt);
        if (b.qt == QMessageBox::Abort) button->setText(QStringLiteral("&Quit"));
        if (b.answer == defaultAnswer) box.setDefaultButton(b.qt);
    }
    // Without the arrow the box would be shown under the wait cursor; the push and the restore
    // keep the override stack balanced.
    if (hourglass_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    if (hourglass_) QApplication::restoreOverrideCursor();
    // exec returns the standard button that was clicked.
    for (const Button& b : buttons)
        if (b.qt == result) return b.answer;
    // Closed with Esc or the close box: the cancelling button, or the only one.
    for (const Button& b : buttons)
        if (b.answer == Box::AnswerCancel) return b.answer;
    // A Yes/No box closed with Esc answers No; a single OK box answers OK.
    return buttons.size() == 1 ? buttons[0].answer : Box::AnswerNo;
}

std::optional<QString> QtOperator::InputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    InstallDialogHelp(&dialog, Owner(parent));
    // Cancel or Esc gives no text, which is not the same as an empty one.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

// The prompt is the password window FormMSGBOXPASSWORD, with its own text,
// caption and help topic.
std::optional<QString> QtOperator::PasswordPrompt(const QString&, const QString&) {
    QString password;
    // The prompt and caption passed in are not used; a cancelled password window gives no
    // password.
    if (!PasswordLoad(parent, session, password)) return std::nullopt;
    return password;
}

std::optional<QString> QtOperator::FileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(parent, request.title, request.initialDir);
    InstallDialogHelp(&dialog, Owner(parent), OwnHelpTopic(request.title));
    if (request.folder) {
        // The folder must exist; the dialog's "New Folder" button makes one.
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        // "Name (*.EXT)|*.EXT|All Files (*.*)|*.*|" becomes Qt's ";;" list.
        QStringList parts = request.filter.split(u'|', Qt::SkipEmptyParts);
        QStringList filters;
        for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
        dialog.setNameFilters(filters);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.defaultExt);
        // The option is the opposite of the request, so an overwrite is confirmed only when asked
        // for.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        dialog.selectFile(request.fileName);
    }
    // An accepted dialog with nothing selected counts as cancelled; of several files only the
    // first is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<FontChoice> QtOperator::FontDialog(const FontChoice& initial) {
    QFont font(initial.name);
    font.setPointSizeF(initial.size);
    font.setBold(initial.bold);
    font.setItalic(initial.italic);
    font.setUnderline(initial.underline);
    font.setStrikeOut(initial.strikethru);
    QFontDialog dialog(font, parent);
    InstallDialogHelp(&dialog, Owner(parent));
    // A cancelled font dialog gives no font, and the initial font stays as it was.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QFont chosen = dialog.selectedFont();
    return FontChoice{chosen.family(), chosen.pointSizeF(), chosen.bold(),
                      chosen.italic(), chosen.underline(),  chosen.strikeOut()};
}

QPrinter& QtOperator::Printer() {
    // The printer is made on first use and kept, so what the print dialog sets stays for later
    // prints.
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

bool QtOperator::PrinterDialog(bool setupOnly, bool selectionAvailable) {
    QPrintDialog dialog(&Printer(), parent);
    InstallDialogHelp(&dialog, Owner(parent));
    if (setupOnly) {
        dialog.setWindowTitle(QStringLiteral("Print Setup"));
        // Print setup offers only printing to a file besides the printer choice.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    } else {
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          (selectionAvailable ? QAbstractPrintDialog::PrintSelection
                                              : QAbstractPrintDialog::PrintDialogOptions()));
        // With text selected only the selection is printed: the dialog says so.
        dialog.setPrintRange(selectionAvailable ? QAbstractPrintDialog::Selection
                                                : QAbstractPrintDialog::AllPages);
    }
    return dialog.exec() == QDialog::Accepted;
}

void QtOperator::StatusShow(const QString& caption, const QString& text) {
    // Without a status window the status calls do nothing, and StatusVisible is false.
    if (status) status->ShowText(caption, text);
}

void QtOperator::StatusHide() {
    if (status) status->hide();
}

bool QtOperator::StatusVisible() const {
    return status && status->isVisible();
}

void QtOperator::StatusProgress(ProgressUnit unit, double done, double total) {
    if (status) status->ShowProgress(unit, done, total);
}

void QtOperator::SetCursor(Cursor cursor) {
    const bool want = cursor == Cursor::Hourglass;
    // Only a change pushes or pops the override, so repeated calls never stack more than one wait
    // cursor.
    if (want == hourglass_) return;
    hourglass_ = want;
    if (want)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtOperator::Beep() {
    QApplication::beep();
}

bool QtOperator::StartDetached(const QString& program, const QStringList& arguments,
                               QString* error) {
    if (QProcess::startDetached(program, arguments)) return true;
    // The complaint is set only when a place for it was given.
    if (error) *error = QStringLiteral("Unable to start ") + program;
    return false;
}

int SelfTestOperator::MsgBox(const QString& text, int style, const QString& title) {
    // Nothing waits for an answer: the box is printed and its default answer is taken.
    print_(title + QStringLiteral(": ") + FlatBoxText(text));
    return Box::DefaultAnswer(style);
}

}  // namespace velcarn
