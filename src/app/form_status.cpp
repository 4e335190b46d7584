#include "app/form_status.h"

#include <QApplication>

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/help_viewer.h"
#include "app/twips.h"
#include "app/window_places.h"
#include "instrument/session.h"

namespace velcarn {

namespace {
// Seconds as the progress line shows them: tenths, enough for a count that
// is polled a few times a second.
QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
}
}  // namespace

FormStatusAuto::FormStatusAuto(Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint),
      s_(session) {
    setWindowTitle(QStringLiteral("Automation Status"));
    setModal(false);
    setObjectName(QStringLiteral("FormSTATUSAUTO"));
    const Twips t(this);
    // The designed height counts the title bar; the client area holds the
    // label, the progress line and bar, the note, and the buttons below them
    // with a margin.
    setFixedSize(t.Size(8025, 1500 + 375 + 120));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1->setGeometry(t.Rect(60, 60, 7815, 495));
    Label1->setWordWrap(true);
    LabelProgress = new QLabel(this);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setGeometry(t.Rect(60, 600, 7815, 255));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(t.Rect(60, 900, 7815, 255));
    ProgressBar->setRange(0, 1000);
    ProgressBar->setTextVisible(false);
    LabelNote = new QLabel(this);
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    LabelNote->setGeometry(t.Rect(60, 1200, 7815, 255));
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(t.Rect(4080, 1500, 1815, 375));
    Command2 = new QPushButton(QStringLiteral("Pause"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(t.Rect(2040, 1500, 1815, 375));
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &FormStatusAuto::Cancel);
    connect(Command2, &QPushButton::clicked, this, &FormStatusAuto::PauseOrContinue);
    ShowProgress(ProgressUnit::Seconds, 0, 0);
    InstallHelpKey(this, s_, objectName());
}

void FormStatusAuto::ApplyAlwaysOnTop(bool onTop) {
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void FormStatusAuto::ShowText(const QString&, const QString& text) {
    work_ = text;
    ShowWork();
    ShowProgress(ProgressUnit::Seconds, 0, 0);
    if (isVisible()) return;
    // Over a dialog that holds the input (the cup stage's measurement), the
    // window takes it instead, so that its Cancel and Pause answer.
    QWidget* modal = QApplication::activeModalWidget();
    setWindowModality(modal != nullptr && modal != this ? Qt::ApplicationModal : Qt::NonModal);
    show();
}

void FormStatusAuto::ShowWork() {
    // While paused nothing is polled: the window says so rather than
    // seeming to measure.
    Label1->setText(s_.AutomationPaused ? (work_.isEmpty() ? QStringLiteral("Paused")
                                                           : QStringLiteral("Paused: ") + work_)
                                        : work_);
}

void FormStatusAuto::ShowProgress(ProgressUnit unit, double done, double total) {
    const bool some = total > 0 && std::isfinite(total) && std::isfinite(done);
    LabelProgress->setVisible(some);
    ProgressBar->setVisible(some);
    if (!some) {
        LabelProgress->clear();
        ProgressBar->setValue(0);
        return;
    }
    done = std::clamp(done, 0.0, total);
    if (unit == ProgressUnit::Seconds)
        LabelProgress->setText(Seconds(done) + QStringLiteral(" of ") + Seconds(total) +
                               QStringLiteral(" counted, ") + Seconds(total - done) +
                               QStringLiteral(" to go"));
    else
        LabelProgress->setText(
            QString::number(done, 'f', 0) + QStringLiteral(" of ") +
            QString::number(total, 'f', 0) +
            (total == 1 ? QStringLiteral(" reading") : QStringLiteral(" readings")) +
            QStringLiteral(" averaged"));
    ProgressBar->setValue(static_cast<int>(std::lround(1000 * done / total)));
}

void FormStatusAuto::ShowNote(const QString& text) {
    LabelNote->setText(text);
    if (!isVisible()) show();
}

void FormStatusAuto::showEvent(QShowEvent* event) {
    // Placed before it first appears (a show event comes before the window
    // is mapped).
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        if (!places || !places->Restore(this))
            MoveBeside(*this, parentWidget() ? parentWidget()->window() : nullptr);
    }
    // A pending cancel is not cleared here: it belongs to the operation or
    // cycle it was meant for, which clears it when it ends.
    Command2->setText(s_.AutomationPaused ? QStringLiteral("Continue") : QStringLiteral("Pause"));
    ShowWork();
    QDialog::showEvent(event);
}

void FormStatusAuto::hideEvent(QHideEvent* event) {
    LabelNote->clear();
    QDialog::hideEvent(event);
}

void FormStatusAuto::Cancel() {
    s_.InterfaceBusy = false;
    s_.AutomationPaused = false;
    s_.CancelRequested = true;
    Command2->setText(QStringLiteral("Pause"));
    ShowWork();
}

void FormStatusAuto::PauseOrContinue() {
    if (Command2->text() == QLatin1String("Pause")) {
        Command2->setText(QStringLiteral("Continue"));
        s_.AutomationPaused = true;
    } else {
        Command2->setText(QStringLiteral("Pause"));
        s_.AutomationPaused = false;
    }
    ShowWork();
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
