/*
 * A fixed-size About dialog that stacks an icon, the version text, a disclaimer and an OK button
 * in one vertical layout. It is centred on the screen and gets the help key for its own topic.
 */
#include "app/form_about.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/form_main.h"
#include "app/help_viewer.h"
#include "app/twips.h"

namespace velcarn {

FormAbout::FormAbout(Session& session, QWidget* parent) : QDialog(parent, kFixedDialog) {
    setObjectName(QStringLiteral("FormABOUT"));
    setWindowTitle(QStringLiteral("About VELCARN"));
    auto* layout = new QVBoxLayout(this);
    auto* Image1 = new QLabel(this);
    // A standard icon of the current style, drawn at 32 by 32 pixels.
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    layout->addWidget(Image1);
    auto* about = new QLabel(
        QStringLiteral("Velcarn %1\nThe beam-current utility of the Zentrova microprobe suite.\n\n"
                       "Measures the beam current in the retractable cup or as specimen absorbed "
                       "current, once or cycling, and keeps a log of every reading.")
            .arg(QStringLiteral(VELCARN_VERSION)),
        this);
    about->setWordWrap(true);
    layout->addWidget(about);
    auto* disclaimer = new QLabel(
        QStringLiteral(
            "This program controls a scientific instrument. Check the beam current and the "
            "state of the cup on the instrument itself before you rely on a reading; the "
            "authors accept no liability for damage to specimens, detectors or the "
            "instrument."),
        this);
    disclaimer->setWordWrap(true);
    layout->addWidget(disclaimer);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // OK is the default button, so Enter closes the dialog through accept.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // Tall enough for the wrapped texts in the font this desktop uses.
    setFixedWidth(360);
    // heightForWidth is -1 when the layout has no height-for-width dependency; the max then falls
    // back to the minimum size hint.
    setFixedHeight(std::max(heightForWidth(360), minimumSizeHint().height()));
    MiscCenterForm(this);
    // The help topic carries the same name as the object name set above.
    InstallHelpKey(this, session, QStringLiteral("FormABOUT"));
}

}  // namespace velcarn
