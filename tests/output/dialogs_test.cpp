/*
 * Tests IOGetFileName and MiscCheckName by having a scripted operator answer each file dialog from
 * op.files and record every dialog request and message box. The fixture points the user data
 * directory at a fresh temporary folder, so every chosen name is an absolute path inside it. The
 * mode argument picks the kind of dialog: 0 and 1 save, with 1 also asking before overwriting, and
 * 2 opens a file that must exist. The tests then check the returned name, the recorded request and
 * any refusal box.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "output/log.h"
#include "support/scripted_operator.h"

namespace velcarn {
namespace {

class Dialogs : public ::testing::Test {
  protected:
    // Setting the folder before any call makes it the dialog's initial directory, which the first
    // test checks.
    void SetUp() override { s.settings.UserDataDirectory = temp.path(); }
    QString Path(const char* name) { return temp.path() + u'/' + QString::fromLatin1(name); }
    QTemporaryDir temp;
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    // The session is declared last because members are built in declaration order, so the
    // operator, loop and view exist before the session takes them.
    OutputSession s{op, loop, view};
};

TEST_F(Dialogs, TheRequestCarriesTheSuitesFiltersTitlesAndFolder) {
    QString name;
    // Each entry in op.files is the answer to one dialog, given in order.
    op.files = {Path("run")};
    ASSERT_TRUE(IOGetFileName(s, 0, QStringLiteral("out"), name));
    // The suite is "out" but the chosen "run" has no extension, so the upper-case default "OUT" is
    // appended to give "run.OUT".
    EXPECT_EQ(name, Path("run.OUT"));  // the default extension is added as the suite writes it
    ASSERT_EQ(op.fileRequests.size(), 1u);
    const FileDialogRequest& r = op.fileRequests[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, QStringLiteral("Open File To Output Zentrova Data To"));
    EXPECT_EQ(r.filter, QStringLiteral("Zentrova Output Files (*.OUT)|*.OUT|All Files (*.*)|*.*|"));
    EXPECT_EQ(r.fileName, QStringLiteral("untitled.out"));
    EXPECT_EQ(r.initialDir, temp.path());
    EXPECT_EQ(r.defaultExt, QStringLiteral("OUT"));

    name.clear();
    op.files = {Path("cond.PCC")};
    // cond.PCC is never created here, yet the open call is expected to succeed.
    ASSERT_TRUE(IOGetFileName(s, 2, QStringLiteral("PCC"), name));
    EXPECT_EQ(op.fileRequests[1].title,
              QStringLiteral("Open File To Input Zentrova Column Condition From"));
    EXPECT_TRUE(op.fileRequests[1].fileName.isEmpty());  // no default name when opening
    EXPECT_TRUE(op.fileRequests[1].mustExist);
}

TEST_F(Dialogs, WrongExtensionsAndReservedNamesAreRefused) {
    const struct {
        int mode;
        const char* chosen;
        // A null title marks a case that must pass without any box.
        const char* title;  // nullptr: accepted
        const char* text;
    } cases[] = {
        {0, "log.txt", "IOGetFileName", "Missing or wrong .OUT extension in data file name"},
        {0, "MOTORS.DAT.OUT", "MiscCheckName",
         "is a reserved filename, please select another filename"},
        {0, "my_zentrova.out", "MiscCheckName",
         "is a reserved filename, please select another filename"},
        {0, "standard.mdb.out", "MiscCheckName", "is a reserved filename"},
        {2, "zentrova.out", nullptr, nullptr},  // opening is not checked
        {0, "beam.OUT", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        op.boxes.clear();
        // Every case creates its file on disk, so the outcomes differ only by the chosen name and
        // the mode.
        QFile(Path(c.chosen)).open(QIODevice::WriteOnly);
        op.files = {Path(c.chosen)};
        QString name;
        const bool ok = IOGetFileName(s, c.mode, QStringLiteral("OUT"), name);
        if (!c.title) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(op.boxes.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(op.boxes.size(), 1u);
        EXPECT_EQ(op.boxes[0].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(op.boxes[0].text.contains(QString::fromLatin1(c.text)))
            << op.boxes[0].text.toStdString();
    }
    // With mode 1 the upper-case name returns true and "user.mdb" returns false, while mode 2
    // returns true for "user.mdb". The result depends on the mode as well as on the name.
    EXPECT_TRUE(MiscCheckName(s, 1, QStringLiteral("STANDARD.MDB")));
    EXPECT_FALSE(MiscCheckName(s, 1, QStringLiteral("user.mdb")));
    EXPECT_TRUE(MiscCheckName(s, 2, QStringLiteral("user.mdb")));
}

// In mode 1 the dialog asks before overwriting, and once a name is accepted the existing file is
// removed.
TEST_F(Dialogs, SaveWithConfirmationDeletesTheOldFile) {
    QFile old(Path("c.pcc"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    op.files = {Path("c.pcc")};
    QString name;
    ASSERT_TRUE(IOGetFileName(s, 1, QStringLiteral("PCC"), name));
    EXPECT_TRUE(op.fileRequests[0].confirmOverwrite);
    EXPECT_FALSE(QFileInfo::exists(Path("c.pcc")));
}

// The stability chart's exports: each type has its own filter and name,
// the extension follows the type, and there is nothing to open.
TEST_F(Dialogs, ChartExportsAskForAFileOfTheirType) {
    const struct {
        const char* type;
        int mode;
        const char* chosen;
        // The type is passed as the suite in either case. A null result means the call must fail
        // with exactly one box.
        const char* result;  // nullptr: refused with a box
    } cases[] = {
        {"PNG", 1, "beam", "beam.PNG"},
        {"pdf", 1, "beam.pdf", "beam.pdf"},
        {"PDF", 0, "beam.png", nullptr},
        {"PNG", 2, "beam.png", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.chosen);
        op.boxes.clear();
        // The requests are cleared so that index 0 is this case's request.
        op.fileRequests.clear();
        op.files = {Path(c.chosen)};
        QString name;
        const bool ok = IOGetFileName(s, c.mode, QString::fromLatin1(c.type), name);
        if (!c.result) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(op.boxes.size(), 1u);
            continue;
        }
        ASSERT_TRUE(ok) << op.Describe().toStdString();
        EXPECT_EQ(name, Path(c.result));
        ASSERT_EQ(op.fileRequests.size(), 1u);
        const FileDialogRequest& r = op.fileRequests[0];
        // Filter and default extension use the upper-cased type, and the default name uses the
        // lower-cased one. For example, "pdf" gives a filter starting "PDF " that contains
        // "(*.PDF)", the name "stability.pdf" and the default extension "PDF".
        const QString ext = QString::fromLatin1(c.type).toUpper();
        EXPECT_TRUE(r.filter.startsWith(ext + QStringLiteral(" ")));
        EXPECT_TRUE(r.filter.contains(QStringLiteral("(*.") + ext + u')'));
        EXPECT_EQ(r.fileName, QStringLiteral("stability.") + ext.toLower());
        EXPECT_EQ(r.defaultExt, ext);
        EXPECT_TRUE(r.confirmOverwrite);
    }
}

}  // namespace
}  // namespace velcarn
