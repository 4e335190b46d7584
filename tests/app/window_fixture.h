// The main window on a copy of the demo installation, with an operator that
// records every box (and answers from a script) but uses the real status
// window and the real password window.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/form_main.h"
#include "app/qt_operator.h"
#include "config/item_reader.h"
#include "support/install.h"
#include "support/window_access.h"

namespace velcarn::test {

class RecordingQtOperator : public QtOperator {
  public:
    int MsgBox(const QString& text, int style, const QString& title) override {
        boxes.push_back({title, text, style});
        if (duringBox) duringBox();  // what the timers do while a real box waits
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return Box::DefaultAnswer(style);
    }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override {
        return {};
    }
    // The print dialog: confirmed, printing to a PDF file when one is named.
    bool PrinterDialog(bool, bool) override {
        if (pdf.isEmpty()) return false;
        Printer().setOutputFormat(QPrinter::PdfFormat);
        Printer().setOutputFileName(pdf);
        return true;
    }
    // The file dialogs: answered from `files` (cancelled when it is empty).
    std::optional<QString> FileDialog(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        if (files.empty()) return {};
        const std::optional<QString> file = files.front();
        files.pop_front();
        return file;
    }
    std::optional<FontChoice> FontDialog(const FontChoice&) override { return {}; }
    void Beep() override { ++beeps; }
    bool StartDetached(const QString&, const QStringList&, QString*) override { return false; }

    std::vector<ShownBox> boxes;
    int beeps = 0;
    std::deque<int> answers;
    std::deque<std::optional<QString>> files;
    std::vector<FileDialogRequest> fileRequests;
    std::function<void()> duringBox;
    QString pdf;
    QString Describe() const {
        QString all;
        for (const auto& b : boxes) all += b.title + QStringLiteral(": ") + b.text + u'\n';
        return all;
    }
};

// Answers the first visible top-level window of type T, as a user would,
// once the modal dialog that shows it is running. The watch ends with the
// answer, or with `scope`.
template <typename T>
void WhenShown(QObject& scope, std::function<void(T*)> answer) {
    auto* timer = new QTimer(&scope);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<T*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            answer(dialog);
            return;
        }
    });
    timer->start(20);
}

// Presses Measure with a count time (or averages) of 1 and waits, for at
// most `ms`, for the reading's log line; gives what follows its label, or
// nothing. log gets the log window's text.
inline QString MeasureOnce(FormMain& form, int ms, QString& log) {
    form.TextBeamCountTime->setText(QStringLiteral("1"));
    QTest::mouseClick(form.CommandCurrent, Qt::LeftButton);
    const QString label = QStringLiteral("Velcarn beam current = ");
    QElapsedTimer t;
    t.start();
    for (;;) {
        test::WindowAccess::TimerLogWindowTick(form);
        log = form.TextLog->toPlainText();
        const int at = log.indexOf(label);
        if (at >= 0 && log.indexOf(u'\n', at) > 0)
            return log.mid(at + label.size()).section(u'\n', 0, 0);
        if (t.elapsed() > ms) return {};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Process flag n as the window's PROCESS.DAT holds it now.
inline int ProcessFlag(FormMain& form, int n) {
    ItemReader r = ItemReader::Open(form.session().paths.ProcessFlagsFile);
    int v = 0;
    for (int i = 1; i <= n; ++i) v = r.ReadWhole();
    return v;
}

// The log window as the next flush leaves it.
inline QString WindowLog(FormMain& form) {
    test::WindowAccess::TimerLogWindowTick(form);
    return form.TextLog->toPlainText();
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    }
    void TearDown() override {
        if (form) form->close();
        form.reset();
    }
    // Shows the window and waits for the start-up sequence.
    bool Open() {
        form = std::make_unique<FormMain>(
            op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir});
        form->show();
        QElapsedTimer t;
        t.start();
        while (!form->StartUpDone() && !form->StartUpFailed() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return form->StartUpDone();
    }
    velcarn::Session& s() { return form->session(); }
    int Flag(int n) { return ProcessFlag(*form, n); }
    QString Log() { return WindowLog(*form); }

    Install install;
    RecordingQtOperator op;
    std::unique_ptr<FormMain> form;
};

}  // namespace velcarn::test
