/*
 * Turns a box style into its button set and default answer, and routes the core's failure reports
 * either to the operator's message box or, while a withheld list is set, into that list. Each
 * report method sets ErrorFlag and returns false, so an operation can end with return
 * core.Warn(...).
 */
#include "util/core.h"

namespace velcarn {

namespace Box {
int Buttons(int style) {
    // The button set is the low four bits of the style.
    return style & 15;
}

int DefaultAnswer(int style) {
    // Without either flag the first button is the default; for YesNoCancel the third-button flag
    // wins over the second.
    const bool second = (style & DefaultButton2) != 0;
    const bool third = (style & DefaultButton3) != 0;
    switch (Buttons(style)) {
        case OKCancel:
            return second ? AnswerCancel : AnswerOK;
        case YesNoCancel:
            return third ? AnswerCancel : (second ? AnswerNo : AnswerYes);
        case YesNo:
            return second ? AnswerNo : AnswerYes;
        case RetryQuit:
            return second ? AnswerCancel : AnswerRetry;
        default:
            return AnswerOK;
    }
}
}  // namespace Box

Core::Core(Operator& op_, EventLoop& loop_) : op(op_), loop(loop_), log(&defaultLog_) {}

bool Core::Warn(const QString& title, const QString& text) {
    if (!Withhold(title, text)) op.MsgBox(text, Box::Exclamation, title);
    ErrorFlag = true;
    return false;
}

bool Core::Withhold(const QString& title, const QString& text) {
    if (withheldReports == nullptr) return false;
    withheldReports->append(title + QStringLiteral(": ") + text);
    return true;
}

bool Core::WarnEnd(const QString& title, const QString& text) {
    // Set before the report, so the end still stands when the report is withheld.
    EndRequested = true;
    return Warn(title, text);
}

bool Core::Critical(const QString& title, const QString& errorText) {
    if (!Withhold(title, errorText)) op.MsgBox(errorText, Box::Critical, title);
    ErrorFlag = true;
    return false;
}

bool Core::QuietFail() {
    ErrorFlag = true;
    return false;
}

}  // namespace velcarn
