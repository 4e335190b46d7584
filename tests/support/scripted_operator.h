// Test doubles for the operator and the event loop. The scripted operator
// records every box in order and answers from a script (or with the box's
// default button); the fake loop has a clock that moves only when the
// program waits, so waits take no real time.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "util/event_loop.h"
#include "util/operator.h"

namespace velcarn::test {

struct ShownBox {
    QString title;
    QString text;
    int style = 0;
};

class ScriptedOperator : public Operator {
  public:
    int MsgBox(const QString& text, int style, const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    std::optional<QString> PasswordPrompt(const QString& prompt, const QString& title) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    std::optional<FontChoice> FontDialog(const FontChoice& initial) override;
    bool PrinterDialog(bool setupOnly, bool selectionAvailable) override;
    void StatusShow(const QString& caption, const QString& text) override;
    void StatusHide() override;
    bool StatusVisible() const override { return !status.isEmpty(); }
    void SetCursor(Cursor cursor) override { cursor_ = cursor; }
    void Beep() override { ++beeps; }
    bool StartDetached(const QString& program, const QStringList& arguments,
                       QString* error) override;

    // Script: answers to the next boxes, file dialogs, inputs.
    std::deque<int> answers;
    std::deque<std::optional<QString>> files;
    std::deque<std::optional<QString>> inputs;
    std::deque<std::optional<FontChoice>> fonts;
    bool startSucceeds = true;

    // Runs as each box is shown (before it is answered).
    std::function<void(const ShownBox&)> onBox;

    // Record.
    std::vector<ShownBox> boxes;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<QStringList> started;  // program followed by its arguments
    QString status;
    int beeps = 0;
    Cursor cursor() const { return cursor_; }
    QStringList Titles() const;
    // "Title: text" of every box, for readable failure messages.
    QString Describe() const;

  private:
    Cursor cursor_ = Cursor::Normal;
};

class FakeEventLoop : public EventLoop {
  public:
    void ProcessEvents() override {
        ++passes;
        now_ += step;
        if (onEvents) onEvents(passes);
    }
    void Pause(double seconds) override {
        ++passes;
        now_ += seconds > 0 ? seconds : step;
        if (onEvents) onEvents(passes);
    }
    double Now() override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

    double step = 0.001;  // time one pass of events takes
    int passes = 0;
    std::function<void(int)> onEvents;  // runs "while events are processed"

  private:
    double now_ = 1000;
};

}  // namespace velcarn::test
