// FormSTATUSAUTO: the "Automation Status" window shown without blocking
// while the program works; Pause/Continue holds the polling, Cancel and Esc
// end the waits and the cycle.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace velcarn {

class Session;

class FormStatusAuto : public QDialog {
    Q_OBJECT
  public:
    FormStatusAuto(Session& session, QWidget* parent);
    void ShowText(const QString& caption, const QString& text);
    void ApplyAlwaysOnTop(bool onTop);

    QLabel* Label1;
    QPushButton* Command1;  // Cancel
    QPushButton* Command2;  // Pause / Continue

    void Cancel();
    void PauseOrContinue();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;  // the close box and Esc

  private:
    Session& s_;
};

}  // namespace velcarn
