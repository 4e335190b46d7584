#include "app/form_status.h"

#include <QKeyEvent>

#include "app/twips.h"
#include "instrument/session.h"

namespace velcarn {

FormStatusAuto::FormStatusAuto(Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint),
      s_(session) {
    setWindowTitle(QStringLiteral("Automation Status"));
    setModal(false);
    setObjectName(QStringLiteral("FormSTATUSAUTO"));
    const Twips t(this);
    // The designed height counts the title bar; the client area holds the
    // label and the buttons below it with a margin.
    setFixedSize(t.Size(8025, 600 + 375 + 120));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1->setGeometry(t.Rect(60, 60, 7815, 495));
    Label1->setWordWrap(true);
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(t.Rect(4080, 600, 1815, 375));
    Command2 = new QPushButton(QStringLiteral("Pause"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(t.Rect(2040, 600, 1815, 375));
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &FormStatusAuto::Cancel);
    connect(Command2, &QPushButton::clicked, this, &FormStatusAuto::PauseOrContinue);
}

void FormStatusAuto::ApplyAlwaysOnTop(bool onTop) {
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void FormStatusAuto::ShowText(const QString&, const QString& text) {
    Label1->setText(text);
    if (!isVisible()) show();
}

void FormStatusAuto::showEvent(QShowEvent* event) {
    // A pending cancel is not cleared here: it belongs to the operation or
    // cycle it was meant for, which clears it when it ends.
    Command2->setText(s_.AutomationPaused ? QStringLiteral("Continue") : QStringLiteral("Pause"));
    QDialog::showEvent(event);
}

void FormStatusAuto::Cancel() {
    s_.InterfaceBusy = false;
    s_.AutomationPaused = false;
    s_.CancelRequested = true;
    Command2->setText(QStringLiteral("Pause"));
}

void FormStatusAuto::PauseOrContinue() {
    if (Command2->text() == QLatin1String("Pause")) {
        Command2->setText(QStringLiteral("Continue"));
        s_.AutomationPaused = true;
    } else {
        Command2->setText(QStringLiteral("Pause"));
        s_.AutomationPaused = false;
    }
}

void FormStatusAuto::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FormStatusAuto::reject() {
    // Closing the window is a Cancel: a reading left running without its
    // window could be neither paused nor cancelled, and a pause would hold
    // the main window for good.
    Cancel();
    hide();
}

}  // namespace velcarn
