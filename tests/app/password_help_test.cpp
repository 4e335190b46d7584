/*
 * Covers the password window that start-up shows before it connects to the JEOL host, and the help
 * that F1 opens from each window. The Password fixture points the host at an address where nothing
 * listens, so each start-up runs to its end after one password prompt, and a hook answers the
 * prompt and notes what the window showed. The tests then check that the entry is trimmed before
 * use, that it never reaches the log, files or message boxes, and what Cancel, the close box and a
 * blank entry each lead to. The help tests look topic numbers up in ZENTROVAHLP.INI, check which
 * page F1 opens in each window, and check that the contents page and the topic pages link to each
 * other.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextStream>

#include "app/check_config.h"
#include "app/form_about.h"
#include "app/form_cond.h"
#include "app/form_password.h"
#include "app/form_stage.h"
#include "app/help_viewer.h"
#include "app/window_fixture.h"
#include "output/log.h"
#include "support/window_access.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Window;

// What the operator does in the password window.
enum class Answer { Ok, Cancel, CloseBox };

class Password : public Window {
  protected:
    // The base fixture runs first, and these host and debug settings are then written over the
    // install it prepared.
    void SetUp() override {
        Window::SetUp();
        // Nothing listens on port 1.
        test::SetUpForJeolHost(install, QStringLiteral("127.0.0.1:1"));
        install.Set("General.DebugMode", QStringLiteral("1"));
    }
    // Runs start-up to its end (nothing answers at the host's address),
    // typing into the password window that start-up shows and answering it.
    void Run(const QString& typed, Answer answer) {
        // Both counters are reset on every call, because one test runs start-up several times with
        // the same fixture.
        prompts = 0;
        shown = {};
        // The hook registered below is tied to this object, so it goes away when Run returns.
        QObject scope;
        const auto operatorAnswers = [this, typed, answer](FormMsgBoxPassword* dialog) {
            ++prompts;
            QTest::keyClicks(test::WindowAccess::TextPassword(*dialog), typed);
            shown.title = dialog->windowTitle();
            shown.label = dialog->Label1->text();
            // displayText is the masked text on screen, not the entry, so this records how many
            // stars the field showed.
            shown.field = test::WindowAccess::TextPassword(*dialog)->displayText();
            shown.modal = dialog->isModal();
            // The whole text and every control show inside the window.
            shown.whole =
                dialog->Label1->height() >= dialog->Label1->heightForWidth(dialog->Label1->width());
            for (QWidget* w :
                 {static_cast<QWidget*>(dialog->Label1),
                  static_cast<QWidget*>(test::WindowAccess::TextPassword(*dialog)),
                  static_cast<QWidget*>(dialog->Command1), static_cast<QWidget*>(dialog->Command2)})
                shown.whole = shown.whole && dialog->rect().contains(w->geometry()) &&
                              w->height() >= w->minimumSizeHint().height();
            // Command1 is OK and Command2 is Cancel, as the expected outcomes in the tests below
            // show.
            switch (answer) {
                case Answer::Ok:
                    dialog->Command1->click();
                    break;
                case Answer::Cancel:
                    dialog->Command2->click();
                    break;
                case Answer::CloseBox:
                    dialog->close();
                    break;
            }
        };
        // The hook is registered before the form exists so that it catches the password window
        // that start-up opens.
        test::WhenShown<FormMsgBoxPassword>(scope, operatorAnswers);
        form = std::make_unique<FormMain>(
            op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir});
        // The spy is created before show() so that the signal cannot be missed.
        QSignalSpy ended(form.get(), &FormMain::startUpEnded);
        form->show();
        // An ASSERT inside this void helper ends only Run; the calling test still goes on to its
        // checks.
        ASSERT_TRUE(ended.wait(10000));
        form->close();
    }
    // Gathers every place the password might appear: the log widget, the log buffer, three output
    // files decoded as CP1252, and the title and text of each message box. A file that cannot be
    // opened is skipped.
    QString Everything() {
        QString all = form->TextLog->toPlainText() + s().LogBuffer;
        for (const char* name : {"velcarn.OUT", "ZENTROVA.ERR", "PROCESS.DAT"}) {
            QFile f(install.dir + QString::fromLatin1(name));
            if (f.open(QIODevice::ReadOnly)) all += DecodeCp1252(f.readAll());
        }
        for (const auto& b : op.boxes) all += b.title + b.text;
        return all;
    }
    // The expected title, ": " and text of the box for a blank password, with the INI path built
    // from the test's install directory.
    QString BlankBox() const {
        return QStringLiteral(
                   "RealTimeInitInterface: Rlogin IP Password (Rlogin interface) is blank as "
                   "entered or as specified in ") +
               install.dir + QStringLiteral("ZENTROVA.INI");
    }
    int prompts = 0;
    struct {
        QString title, label, field;
        bool modal = false, whole = false;
    } shown;
};

TEST_F(Password, StartUpShowsThePasswordWindowAndNeverWritesTheEntry) {
    Run(QStringLiteral("  s3cret-Pw "), Answer::Ok);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(shown.title, QStringLiteral("Password Required"));
    EXPECT_EQ(shown.label,
              QStringLiteral("A password is required to make the TCP/IP instrument connection. "
                             "Please enter it in the field below. Note that this password will "
                             "not be saved. However, if you prefer to not enter the passwrod "
                             "each time, it may be specified in the ZENTROVA.INI file. See the "
                             "[hardware] section for more  information."));
    // Two spaces, the nine characters of "s3cret-Pw" and one space make 12 characters, so the
    // field shows 12 stars.
    EXPECT_EQ(shown.field, QString(12, u'*'));
    EXPECT_TRUE(shown.modal);
    EXPECT_TRUE(shown.whole) << "the text or a control is cut";
    // The leading and trailing spaces are trimmed from the entry that start-up keeps.
    EXPECT_EQ(s().settings.Rlogin_Password, QStringLiteral("s3cret-Pw"));
    ASSERT_EQ(op.boxes.size(), 1u);
    // Nothing serves rlogin on this address: the password was used to try.
    EXPECT_TRUE(op.boxes[0].text.contains(QStringLiteral("could not be reached")))
        << op.Describe().toStdString();
    // Searches for part of the password, so even a fragment of it in any output fails the test.
    EXPECT_FALSE(Everything().contains(QStringLiteral("s3cret"))) << Everything().toStdString();
}

TEST_F(Password, CancelEndsStartUpQuietlyAndTheCloseBoxOrABlankEntryAsBlank) {
    const struct {
        const char* typed;
        Answer answer;
        bool blankBox;  // else no box at all
    } cases[] = {
        {"    ", Answer::Ok, true},
        {"abc", Answer::CloseBox, true},  // the entry of the last OK: none
        {"abc", Answer::Cancel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        op.boxes.clear();
        Run(QString::fromLatin1(c.typed), c.answer);
        EXPECT_EQ(prompts, 1);
        // All three answers end start-up as failed; they differ only in whether the blank-password
        // box appears.
        EXPECT_TRUE(form->StartUpFailed());
        if (c.blankBox) {
            ASSERT_EQ(op.boxes.size(), 1u);
            EXPECT_EQ(op.boxes[0].title + QStringLiteral(": ") + op.boxes[0].text, BlankBox());
        } else {
            EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
        }
        EXPECT_FALSE(s().driver) << "no connection was made";
        // The next case needs a fresh form, because Run makes a new one each time.
        form.reset();
    }
}

TEST_F(Password, F1InThePasswordWindowOpensItsTopic) {
    QString heading;
    QObject scope;
    test::WhenShown<FormMsgBoxPassword>(scope, [&](FormMsgBoxPassword* dialog) {
        // F1 goes to the active window, so the dialog is made active before the key is sent.
        QApplication::setActiveWindow(dialog);
        QTest::keyClick(dialog, Qt::Key_F1);
        if (auto* viewer = dialog->findChild<HelpViewer*>()) {
            heading = test::WindowAccess::browser(*viewer)->document()->firstBlock().text();
            viewer->close();
        }
        // Start-up is then cancelled so that it ends and the spy below fires.
        dialog->Command2->click();
    });
    form = std::make_unique<FormMain>(
        op, StartOptions{install.dir + QStringLiteral("velcarn"), install.dir});
    QSignalSpy ended(form.get(), &FormMain::startUpEnded);
    form->show();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(heading, QStringLiteral("Instrument password"));
}

TEST_F(Password, AConfiguredPasswordIsNotAskedForAndNotListedByTheCheck) {
    install.Set("Hardware.Rlogin_Password", QStringLiteral("fromFile9"));
    Run(QString(), Answer::Cancel);
    EXPECT_EQ(prompts, 0);
    QString out, err;
    QTextStream o(&out), e(&err);
    (void)RunCheckConfig(install.dir + QStringLiteral("velcarn"), install.dir, o, e);
    // The check lists the setting as eight stars, even though the configured value has nine
    // characters.
    EXPECT_TRUE(out.contains(QStringLiteral("\nHardware.Rlogin_Password = ********\n")));
    EXPECT_FALSE(out.contains(QStringLiteral("fromFile9")));
}

TEST(PasswordDialog, TheFieldShowsStarsAndOkTrims) {
    FormMsgBoxPassword dialog(nullptr);
    test::WindowAccess::TextPassword(dialog)->setText(QStringLiteral("  abc1 "));
    // Seven characters are typed, two spaces, "abc1" and one space, so the field shows seven
    // stars.
    EXPECT_EQ(test::WindowAccess::TextPassword(dialog)->displayText(), QStringLiteral("*******"));
    ASSERT_TRUE(dialog.PasswordSave());
    // Entered() returns the trimmed text, in the same way start-up does.
    EXPECT_EQ(dialog.Entered(), QStringLiteral("abc1"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Password Required"));
}

TEST_F(Window, HelpTopicsComeFromTheHelpContextFile) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormCOND")), 200);
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormVELCARNSTAGE")), 300);
    // A window name that is not in the file, and an empty name, both give 100.
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormNOSUCH")), 100);
    EXPECT_EQ(IOGetHelpContextID(s(), QString()), 100);
    QFile::remove(install.dir + QStringLiteral("ZENTROVAHLP.INI"));
    // Once the context file has been removed, every lookup gives 1.
    EXPECT_EQ(IOGetHelpContextID(s(), QStringLiteral("FormCOND")), 1);
}

// F1 in each window opens a viewer whose top shows that window's topic, and
// no other topic is on its page.
TEST_F(Window, F1OpensThePageOfTheWindowsTopic) {
    ASSERT_TRUE(Open());
    // "Instrument password" has no case below, but it still counts as another window's heading
    // that no page may contain.
    const QStringList headings = {
        QStringLiteral("The main window"), QStringLiteral("Analytical conditions"),
        QStringLiteral("Cup stage position"), QStringLiteral("Instrument password"),
        QStringLiteral("About Velcarn")};
    FormCond conditions(s(), form.get());
    FormVelcarnStage stage(s(), form.get());
    FormAbout about(s(), form.get());
    const struct {
        QWidget* window;
        int topic;
        // This references an element of headings, which lives longer than cases.
        const QString& heading;
    } cases[] = {
        {form.get(), 100, headings[0]},
        {&conditions, 200, headings[1]},
        {&stage, 300, headings[2]},
        {&about, 500, headings[4]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        c.window->show();
        QApplication::setActiveWindow(c.window);
        QTest::keyClick(c.window, Qt::Key_F1);
        auto* viewer = c.window->findChild<HelpViewer*>();
        ASSERT_NE(viewer, nullptr) << "no help viewer opened";
        EXPECT_TRUE(test::WindowAccess::browser(*viewer)->source().path().endsWith(
            QStringLiteral("/topic-%1.html").arg(c.topic)));
        // The viewer must be on screen before its layout can map the point (2,2) to the block at
        // the top of the page.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
        const QTextBlock top =
            test::WindowAccess::browser(*viewer)->cursorForPosition(QPoint(2, 2)).block();
        EXPECT_EQ(top.text().toStdString(), c.heading.toStdString());
        const QString page = test::WindowAccess::browser(*viewer)->toPlainText();
        for (const QString& other : headings) {
            if (other == c.heading) continue;
            EXPECT_FALSE(page.contains(other)) << other.toStdString();
        }
        viewer->close();
        // Only the extra windows are hidden; the main window stays shown for the cases that
        // follow.
        if (c.window != form.get()) c.window->hide();
    }
}

TEST(HelpPages, TheConditionsTopicCoversTheMethodsTheAcquireStringsAndLongNames) {
    QTextBrowser browser;
    browser.setSource(QUrl::fromLocalFile(HelpViewer::PageOf(200)));
    // simplified() joins the line breaks and runs of spaces in the HTML, so phrases that wrap in
    // the source still match.
    const QString page = browser.toPlainText().simplified();
    for (const char* text :
         {"Use Analytical Conditions (TKCS)", "Use Column Condition String",
          "SX50 Pre Acquire String", "SX50/51 Post Acquire String", "Keep names to 12 characters",
          "is never found again", "Cancel changes nothing and sends nothing"})
        EXPECT_TRUE(page.contains(QString::fromLatin1(text))) << text;
    // Topic 1 (no topic file) and unknown topics open the contents.
    EXPECT_EQ(HelpViewer::PageOf(1), HelpViewer::HelpFile());
    // Topic 1, which means the context file is missing, and an unknown topic both open the
    // contents page.
    EXPECT_EQ(HelpViewer::PageOf(999), HelpViewer::HelpFile());
}

}  // namespace
}  // namespace velcarn

namespace velcarn {
namespace {

// The contents lists every page, every page leads back to it, and the
// program's own windows have pages whatever ZENTROVAHLP.INI lists.
TEST(HelpPages, TheContentsListsEveryPageAndEveryPageLeadsBack) {
    const QDir dir = QFileInfo(HelpViewer::HelpFile()).absoluteDir();
    QFile contentsFile(HelpViewer::HelpFile());
    ASSERT_TRUE(contentsFile.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(contentsFile.readAll());
    const QStringList pages = dir.entryList({QStringLiteral("topic-*.html")}, QDir::Files);
    // At least 11 topic pages are expected, and each of them is checked both ways below.
    EXPECT_GE(pages.size(), 11);
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        // The exact href, with its closing quote, must appear, so a link to a page whose name only
        // starts the same way does not count.
        EXPECT_TRUE(contents.contains(QStringLiteral("href=\"") + page + u'"'));
        QFile file(dir.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            QString::fromUtf8(file.readAll()).contains(QStringLiteral("href=\"velcarn.html\"")));
    }
    const struct {
        int topic;
        const char* heading;
        const char* says;  // something the page must tell
    } own[] = {
        {HelpTopic::Status, "Automation Status", "Paused"},
        {HelpTopic::Stability, "Beam Stability", "standard error"},
        {HelpTopic::ReadingsFile, "The readings file", "count_time_s"},
        {HelpTopic::Measure, "Measuring from the command line", "--repeat 0"},
        {HelpTopic::Installation, "Finding the installation", "ZENTROVA_DIR"},
        {HelpTopic::StartUp, "Starting Velcarn", "three passwords"},
    };
    for (const auto& o : own) {
        SCOPED_TRACE(o.heading);
        QTextBrowser browser;
        browser.setSource(QUrl::fromLocalFile(HelpViewer::PageOf(o.topic)));
        // The heading must be the first block of the page, not merely appear somewhere on it.
        EXPECT_EQ(browser.document()->firstBlock().text(), QString::fromLatin1(o.heading));
        EXPECT_TRUE(browser.toPlainText().contains(QString::fromLatin1(o.says)));
    }
}

TEST_F(Window, TheProgramsOwnWindowsKeepTheirTopicsWhateverTheContextFileLists) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(HelpTopicOf(s(), QStringLiteral("FormSTATUSAUTO")), HelpTopic::Status);
    EXPECT_EQ(HelpTopicOf(s(), QStringLiteral("FormSTABILITY")), HelpTopic::Stability);
    EXPECT_EQ(HelpTopicOf(s(), QStringLiteral("FormCOND")), 200);
    QFile::remove(install.dir + QStringLiteral("ZENTROVAHLP.INI"));
    // The program's own windows keep their topics after the context file is removed, while
    // FormCOND drops from 200 to 1.
    EXPECT_EQ(HelpTopicOf(s(), QStringLiteral("FormSTABILITY")), HelpTopic::Stability);
    EXPECT_EQ(HelpTopicOf(s(), QStringLiteral("FormCOND")), 1);
}

}  // namespace
}  // namespace velcarn
