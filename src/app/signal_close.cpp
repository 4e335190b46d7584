#include "app/signal_close.h"

#include <QScopedValueRollback>

#include "output/log.h"
#include "util/headless.h"

namespace velcarn {

int SignalCloseOperator::MsgBox(const QString& text, int style, const QString& title) {
    const int icon = style & 0x70;
    const bool failure = icon == Box::Critical || icon == Box::Exclamation;
    if (failure) lastFailure_ = title + QStringLiteral(": ") + FlatBoxText(text);
    if (!session_) return front_.MsgBox(text, style, title);
    OutputSession& s = *session_;
    if (failure) ++failures_;
    // Recording the box is no step of the operation that shows it: its
    // error flag is left as it was.
    const bool errorFlag = s.ErrorFlag;
    IOWriteLog(s, title + QStringLiteral(": ") + FlatBoxText(text));
    // A box about the error file itself (it cannot be written) has its line
    // in the log only, and so does one shown while a box is being recorded.
    if (title != QLatin1String("IOWriteError") && !s.ReportInErrorFile && !recording_) {
        const QScopedValueRollback<bool> recording(recording_, true);
        (void)IOWriteError(s, text, title);
    }
    s.ErrorFlag = errorFlag;
    return Box::DefaultAnswer(style);
}

std::optional<QString> SignalCloseOperator::InputBox(const QString& prompt, const QString& title,
                                                     const QString& defaultText) {
    if (session_) return {};
    return front_.InputBox(prompt, title, defaultText);
}

std::optional<QString> SignalCloseOperator::PasswordPrompt(const QString& prompt,
                                                           const QString& title) {
    if (session_) return {};
    return front_.PasswordPrompt(prompt, title);
}

std::optional<QString> SignalCloseOperator::FileDialog(const FileDialogRequest& request) {
    if (session_) return {};
    return front_.FileDialog(request);
}

std::optional<FontChoice> SignalCloseOperator::FontDialog(const FontChoice& initial) {
    if (session_) return {};
    return front_.FontDialog(initial);
}

bool SignalCloseOperator::PrinterDialog(bool setupOnly, bool selectionAvailable) {
    return !session_ && front_.PrinterDialog(setupOnly, selectionAvailable);
}

bool SignalCloseOperator::StartDetached(const QString& program, const QStringList& arguments,
                                        QString* error) {
    if (!session_) return front_.StartDetached(program, arguments, error);
    if (error) *error = QStringLiteral("No programs are started while the program closes");
    return false;
}

}  // namespace velcarn
