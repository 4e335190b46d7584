/*
 * Implements the scripted operator's side of each call: it records what the header says it
 * records, then takes the next reply from the front of the matching queue, or a default once that
 * queue is empty. Boxes take from answers and then fall back to Box::DefaultAnswer(style). File,
 * input and font dialogs go through Next, so an empty queue and a scripted nullopt both read as a
 * cancelled dialog. PasswordPrompt shares the inputs queue with InputBox.
 */
#include "support/scripted_operator.h"

namespace velcarn::test {

namespace {
// Swaps the front entry out before popping it, so the held QString or FontChoice moves rather than
// copies; on an empty script v stays nullopt.
template <typename T>
std::optional<T> Next(std::deque<std::optional<T>>& script) {
    std::optional<T> v;
    if (script.empty()) return v;
    v.swap(script.front());
    script.pop_front();
    return v;
}
}  // namespace

int ScriptedOperator::MsgBox(const QString& text, int style, const QString& title) {
    boxes.push_back({title, text, style});
    // The hook runs before the answer is taken, so a hook that pushes onto answers decides the
    // answer of this very box.
    if (onBox) onBox(boxes.back());
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return Box::DefaultAnswer(style);
}

std::optional<QString> ScriptedOperator::InputBox(const QString&, const QString&, const QString&) {
    return Next(inputs);
}

std::optional<QString> ScriptedOperator::PasswordPrompt(const QString& p, const QString& t) {
    return InputBox(p, t, QString());
}

std::optional<QString> ScriptedOperator::FileDialog(const FileDialogRequest& request) {
    fileRequests.push_back(request);
    return Next(files);
}

std::optional<FontChoice> ScriptedOperator::FontDialog(const FontChoice&) {
    return Next(fonts);
}

bool ScriptedOperator::PrinterDialog(bool, bool) {
    return false;
}

void ScriptedOperator::StatusShow(const QString& caption, const QString& text) {
    status = caption + QStringLiteral(": ") + text;
}

void ScriptedOperator::StatusHide() {
    status.clear();
}

bool ScriptedOperator::StartDetached(const QString& program, const QStringList& arguments,
                                     QString* error) {
    started.push_back(QStringList{program} + arguments);
    // The error text is written only when the start is scripted to fail and the caller gave a
    // place for it; the attempt is recorded in started either way.
    if (!startSucceeds && error) *error = QStringLiteral("No such program: ") + program;
    return startSucceeds;
}

QStringList ScriptedOperator::Titles() const {
    QStringList titles;
    for (const auto& b : boxes) titles << b.title;
    return titles;
}

QString ScriptedOperator::Describe() const {
    QString all;
    for (const auto& b : boxes) all += b.title + QStringLiteral(": ") + b.text + u'\n';
    return all.isEmpty() ? QStringLiteral("(no boxes)") : all;
}

}  // namespace velcarn::test
