#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include "app/check_config.h"
#include "app/form_cond.h"
#include "app/form_password.h"
#include "app/help_viewer.h"
#include "app/window_fixture.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Window;

class Password : public Window {
  protected:
    void SetUp() override {
        Window::SetUp();
        install.Set("Hardware.InterfaceType", QStringLiteral("7"));
        install.Set("Hardware.Rlogin_IPAddress", QStringLiteral("127.0.0.1"));
        install.Set("Hardware.Rlogin_Login", QStringLiteral("probe"));
        install.Set("General.DebugMode", QStringLiteral("1"));
    }
    // Runs start-up to its end (the rlogin interface has no driver yet).
    void Run() {
        form = std::make_unique<FormMain>(
            op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir});
        QSignalSpy ended(form.get(), &FormMain::startUpEnded);
        form->show();
        ASSERT_TRUE(ended.wait(10000));
        form->close();
    }
    QString Everything() {
        QString all = form->TextLog->toPlainText() + s().LogBuffer;
        for (const char* name : {"velcarn.OUT", "ZENTROVA.ERR", "PROCESS.DAT"}) {
            QFile f(install.dir + QString::fromLatin1(name));
            if (f.open(QIODevice::ReadOnly)) all += DecodeCp1252(f.readAll());
        }
        for (const auto& b : op.boxes) all += b.title + b.text;
        return all;
    }
};

TEST_F(Password, TheEnteredPasswordIsTrimmedAndNeverWrittenAnywhere) {
    op.password = QStringLiteral("  s3cret-Pw ");
    Run();
    EXPECT_EQ(op.passwordPrompts, 1);
    EXPECT_EQ(s().settings.Rlogin_Password, QStringLiteral("s3cret-Pw"));
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_TRUE(op.boxes[0].text.contains(QStringLiteral("is not available in this version")));
    EXPECT_FALSE(Everything().contains(QStringLiteral("s3cret"))) << Everything().toStdString();
}

TEST_F(Password, ABlankEntryEndsStartUpAndCancelEndsItQuietly) {
    op.password = QStringLiteral("    ");
    Run();
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("RealTimeInitInterface"));
    EXPECT_EQ(op.boxes[0].text,
              QStringLiteral("Rlogin IP Password (Rlogin interface) is blank as entered or as "
                             "specified in ") +
                  install.dir + QStringLiteral("ZENTROVA.INI"));
    form.reset();
    op.boxes.clear();
    op.password.reset();
    Run();
    EXPECT_TRUE(op.boxes.empty());
}

TEST_F(Password, AConfiguredPasswordIsNotAskedForAndNotListedByTheCheck) {
    install.Set("Hardware.Rlogin_Password", QStringLiteral("fromFile9"));
    Run();
    EXPECT_EQ(op.passwordPrompts, 0);
    QString out, err;
    QTextStream o(&out), e(&err);
    (void)RunCheckConfig(install.dir + QStringLiteral("velcarn"), install.dir, o, e);
    EXPECT_TRUE(out.contains(QStringLiteral("\nHardware.Rlogin_Password = ********\n")));
    EXPECT_FALSE(out.contains(QStringLiteral("fromFile9")));
}

TEST(PasswordDialog, TheFieldShowsStarsAndOkTrims) {
    FormMsgBoxPassword dialog(nullptr);
    dialog.TextPassword->setText(QStringLiteral("  abc1 "));
    EXPECT_EQ(dialog.TextPassword->displayText(), QStringLiteral("*******"));
    ASSERT_TRUE(dialog.PasswordSave());
    EXPECT_EQ(dialog.Entered(), QStringLiteral("abc1"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Password Required"));
}

TEST_F(Window, HelpTopicsComeFromTheHelpContextFile) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormCOND")), 200);
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormVELCARNSTAGE")), 300);
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormNOSUCH")), 100);
    EXPECT_EQ(IOGetHelpContextID(s(), QString()), 100);
    QFile::remove(install.dir + QStringLiteral("ZENTROVAHLP.INI"));
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormCOND")), 1);
}

TEST_F(Window, F1OpensTheTopicOfTheWindow) {
    ASSERT_TRUE(Open());
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_F1);
    auto* viewer = form->findChild<HelpViewer*>();
    ASSERT_NE(viewer, nullptr) << "no help viewer opened";
    EXPECT_EQ(viewer->browser->source().fragment(), QStringLiteral("context-100"));
    EXPECT_TRUE(
        viewer->browser->toPlainText().contains(QStringLiteral("Insert Velcarn / Remove Velcarn")));
    viewer->close();

    FormCond dialog(s(), form.get());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QTest::keyClick(&dialog, Qt::Key_F1);
    auto* conditions = dialog.findChild<HelpViewer*>();
    ASSERT_NE(conditions, nullptr);
    EXPECT_EQ(conditions->browser->source().fragment(), QStringLiteral("context-200"));
}

}  // namespace
}  // namespace velcarn
