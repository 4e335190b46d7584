/*
 * Shows a fixed-size modal dialog that asks for a password in a masked box and hands the trimmed
 * entry back to the caller. The layout is placed in twips through Twips. OK stores the entry and
 * accepts, while Cancel sets a flag and rejects. PasswordLoad runs the dialog and turns that flag
 * into its result.
 */
#include "app/form_password.h"

#include <QProxyStyle>
#include <algorithm>

#include "app/form_main.h"
#include "app/help_viewer.h"
#include "app/twips.h"
#include "util/operator.h"

namespace velcarn {

namespace {
// Shows one "*" per typed character, whatever the platform's style uses.
class StarStyle final : public QProxyStyle {
  public:
    // Only the password-character hint is answered here, with '*'. Every other hint goes to the
    // wrapped style, so the box otherwise looks like the platform's own.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
}  // namespace

FormMsgBoxPassword::FormMsgBoxPassword(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormMSGBOXPASSWORD"));
    setWindowTitle(kPasswordPromptTitle);
    const Twips t(this);
    Label1 = new QLabel(kPasswordPromptText, this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    TextPassword = new QLineEdit(this);
    TextPassword->setObjectName(QStringLiteral("TextPassword"));
    // The style is parented to the edit box so that it is deleted with it, because setStyle does
    // not take ownership of the style.
    auto* style = new StarStyle;
    style->setParent(TextPassword);
    TextPassword->setStyle(style);
    TextPassword->setEchoMode(QLineEdit::Password);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    // The designed width; the heights grow with the font, so that the whole
    // text and every control show at any font and scale.
    const int width = t.X(4440);
    // With word wrap on, heightForWidth gives the height the wrapped prompt needs at the fixed
    // width, so a large font makes the label taller instead of cutting the text off.
    const int label = std::max(t.Y(1095), Label1->heightForWidth(width));
    const int field = std::max(t.Y(285), TextPassword->sizeHint().height());
    const int button = std::max(t.Y(375), Command1->sizeHint().height());
    int y = t.Y(60);
    Label1->setGeometry(t.X(120), y, width, label);
    y += label + t.Y(105);
    TextPassword->setGeometry(t.X(120), y, width, field);
    y += field + t.Y(135);
    Command1->setGeometry(t.X(1080), y, t.X(1095), button);
    Command2->setGeometry(t.X(2400), y, t.X(1095), button);
    // The width is the 120-twip margin, the 4440-twip field and a 120-twip margin, which makes
    // 4680.
    setFixedSize(t.X(4680), y + button + t.Y(120));
    connect(Command1, &QPushButton::clicked, this, [this] {
        if (PasswordSave()) accept();
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        // Only Cancel sets this flag. Closing with the close box leaves it false, so PasswordLoad
        // then reports success with an empty entry.
        cancelled_ = true;
        reject();
    });
    MiscCenterForm(this);
}

bool FormMsgBoxPassword::PasswordSave() {
    // This always returns true, so OK always accepts the dialog, even with an empty entry.
    entered_ = TextPassword->text().trimmed();
    return true;
}

bool PasswordLoad(QWidget* parent, OutputSession* session, QString& password) {
    FormMsgBoxPassword dialog(parent);
    // The help key is installed only when a session is given. Without one the dialog has no help.
    if (session) InstallHelpKey(&dialog, *session, QStringLiteral("FormMSGBOXPASSWORD"));
    dialog.exec();
    if (dialog.Cancelled()) return false;
    password = dialog.Entered();
    return true;
}

}  // namespace velcarn
