// FormMSGBOXPASSWORD: asks for the instrument password when none is
// configured. The entry is masked, trimmed, and kept in memory only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "app/window_access_seam.h"

namespace velcarn {

class OutputSession;

class FormMsgBoxPassword : public QDialog {
    Q_OBJECT
  public:
    explicit FormMsgBoxPassword(QWidget* parent);
    // OK: takes the entry without surrounding blanks.
    [[nodiscard]] bool PasswordSave();
    const QString& Entered() const { return entered_; }
    bool Cancelled() const { return cancelled_; }

    QLabel* Label1;
    QPushButton *Command1, *Command2;

  private:
    // Reached from outside only by the tests (tests/support/window_access.h).
    friend struct test::WindowAccess;
    QLineEdit* TextPassword;

    QString entered_;
    bool cancelled_ = false;
};

// Shows the prompt; false after Cancel. `password` receives the entry after
// OK, and the empty last entry when the dialog was closed with its close box.
[[nodiscard]] bool PasswordLoad(QWidget* parent, OutputSession* session, QString& password);

}  // namespace velcarn
