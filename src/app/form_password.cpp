#include "app/form_password.h"

#include <QProxyStyle>

#include "app/form_main.h"
#include "app/help_viewer.h"
#include "app/twips.h"

namespace velcarn {

namespace {
// Shows one "*" per typed character, whatever the platform's style uses.
class StarStyle final : public QProxyStyle {
  public:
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
    setWindowTitle(QStringLiteral("Password Required"));
    const Twips t(this);
    setFixedSize(t.Size(4680, 1890 + 300));
    Label1 = new QLabel(QStringLiteral("A password is required to make the TCP/IP instrument "
                                       "connection. Please enter it in the field "
                                       "below. Note that this password will not be saved. However, "
                                       "if you prefer to not enter the "
                                       "passwrod each time, it may be specified in the "
                                       "ZENTROVA.INI file. See the [hardware] section "
                                       "for more  information."),
                        this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setGeometry(t.Rect(120, 60, 4440, 1095));
    TextPassword = new QLineEdit(this);
    TextPassword->setObjectName(QStringLiteral("TextPassword"));
    auto* style = new StarStyle;
    style->setParent(TextPassword);
    TextPassword->setStyle(style);
    TextPassword->setEchoMode(QLineEdit::Password);
    TextPassword->setGeometry(t.Rect(120, 1260, 4440, 285));
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setDefault(true);
    Command1->setGeometry(t.Rect(1080, 1680, 1095, 375));
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setGeometry(t.Rect(2400, 1680, 1095, 375));
    GrowToFit(Label1, this);
    connect(Command1, &QPushButton::clicked, this, [this] {
        if (PasswordSave()) accept();
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        reject();
    });
    MiscCenterForm(this);
}

bool FormMsgBoxPassword::PasswordSave() {
    entered_ = TextPassword->text().trimmed();
    return true;
}

bool PasswordLoad(QWidget* parent, OutputSession* session, QString& password) {
    FormMsgBoxPassword dialog(parent);
    if (session) InstallHelpKey(&dialog, *session, QStringLiteral("FormMSGBOXPASSWORD"));
    dialog.exec();
    if (dialog.Cancelled()) return false;
    password = dialog.Entered();
    return true;
}

}  // namespace velcarn
