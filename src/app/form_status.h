// FormSTATUSAUTO: the "Automation Status" window shown without blocking
// while the program works; Pause/Continue holds the polling, Cancel and Esc
// end the waits and the cycle. Below the text of the work under way it shows
// how far a reading has got (seconds counted, or readings averaged, with a
// bar), and a word on a command refused meanwhile.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "util/operator.h"

namespace velcarn {

class Session;
class WindowPlaces;

class FormStatusAuto : public QDialog {
    Q_OBJECT
  public:
    FormStatusAuto(Session& session, QWidget* parent);
    // A new text ends the progress shown for the work before it.
    void ShowText(const QString& caption, const QString& text);
    void ShowProgress(ProgressUnit unit, double done, double total);
    // A word on a command refused while the work goes on, kept until the
    // window is hidden.
    void ShowNote(const QString& text);
    void ApplyAlwaysOnTop(bool onTop);
    // The text of the work under way (Label1 also says when it is paused).
    const QString& Work() const { return work_; }
    // Where the window was last kept (none: nothing is remembered). It first
    // opens there, else beside the main window, clear of its controls.
    const WindowPlaces* places = nullptr;
    // The window has been shown (and so has a place worth keeping).
    bool Placed() const { return placed_; }

    QLabel* Label1;
    QPushButton* Command1;  // Cancel
    QPushButton* Command2;  // Pause / Continue

    void Cancel();
    void PauseOrContinue();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;  // the close box and Esc

  private:
    // The progress of the work (time or readings) and the word on a refused
    // command.
    QLabel* LabelProgress;
    QProgressBar* ProgressBar;
    QLabel* LabelNote;

    // Label1: the work under way, or that it is paused.
    void ShowWork();

    Session& s_;
    QString work_;
    bool placed_ = false;
};

}  // namespace velcarn
