// A new installation made from the demonstration template when none is
// found, as the window offers it, with the scripted operator answering; and
// the runs without a window, which list the places they tried.
#include "app/installation.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "support/program_run.h"
#include "support/sandbox.h"
#include "support/scripted_operator.h"

namespace velcarn {
namespace {

// Every copy check compares against the files of this template folder, fixed when the tests are
// built.
const QString kTemplate = QStringLiteral(VELCARN_DEMO_DIR);

// A file that cannot be read gives "(missing)" instead of empty bytes, so a copy that was never
// written differs from a template file that has content.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Only plain files, not subfolders, sorted by name, so a joined list compares as one fixed string.
// A folder that does not exist gives an empty list, which the full-disk test relies on.
QStringList Files(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Every file of the template, with the template's bytes, apart from those in
// `kept` (which the folder had before and keeps).
void ExpectTemplateCopy(const QString& dir, const QStringList& kept = {}) {
    // Only the template's own top-level files are compared, so a copy may hold extra files and
    // still pass.
    for (const QString& name : Files(kTemplate)) {
        if (kept.contains(name)) continue;
        EXPECT_EQ(Bytes(dir + u'/' + name), Bytes(kTemplate + u'/' + name)) << name.toStdString();
    }
}

// One sandbox for each case, removed with its temporary folder when the Offer goes out of scope.
// The members are initialised in the order they are declared: temp, then root from temp, then home
// from root, then conf from home. Reordering them would read a path that is still empty.
struct Offer {
    QTemporaryDir temp;
    QString root = temp.path();
    QString home = root + QStringLiteral("/home");
    QString conf = home + QStringLiteral("/.config/velcarn/velcarn.conf");
    test::ScriptedOperator op;
    // The middle list is the places tried. The question box must quote each of them (checked in
    // the loop below).
    ProgramDirSearch search{{},
                            {QStringLiteral("--program-dir: not given"),
                             QStringLiteral("the program's own directory: /usr/bin holds no "
                                            "ZENTROVA.INI")},
                            {}};
    // The default folder is home/Zentrova. A case's prepare step may move conf before Run, so conf
    // is read here, not fixed at construction.
    std::optional<QString> Run() {
        return OfferNewInstallation(op, search, kTemplate, conf,
                                    home + QStringLiteral("/Zentrova"));
    }
    // The name is relative to root, and the missing parent folders are made first. A failed ASSERT
    // here leaves only Write, not the test, so the case still runs on.
    void Write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(root + u'/' + name).absolutePath());
        QFile f(root + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Each case scripts the box answers and the folder dialog's answer, prepares the sandbox, then
// checks what was returned, the boxes shown, what velcarn.conf remembers and the files on disk.
TEST(NewInstallation, TheOperatorsAnswerDecidesWhereAndNothingIsLostOrHalfMade) {
    const struct {
        const char* what;
        std::vector<int> answers;
        std::optional<QString> folder;  // the folder dialog's answer (under the root)
        std::function<void(Offer&)> prepare;
        const char* made;                // the installation returned (under the root); empty: none
        std::vector<const char*> boxes;  // "Title" of each box after the question
        std::function<void(Offer&)> check;
    } cases[] = {
        {"Yes: the default folder",
         {Box::AnswerYes},
         std::nullopt,
         [](Offer&) {},
         "home/Zentrova",
         {},
         [](Offer& o) { ExpectTemplateCopy(o.home + QStringLiteral("/Zentrova")); }},
        {"No: a folder that holds an installation is used as it is",
         {Box::AnswerNo},
         QStringLiteral("mine"),
         [](Offer& o) {
             // The folder already holds zentrova.ini, so it counts as an installation and must be
             // left exactly as it is.
             o.Write(QStringLiteral("mine/zentrova.ini"), "[General]\r\nKiloVolts=20\r\n");
         },
         "mine",
         {},
         [](Offer& o) {
             // Only the one file is there, so nothing from the template was added to a folder that
             // already held an installation.
             EXPECT_EQ(Files(o.root + QStringLiteral("/mine")).join(u' ').toStdString(),
                       "zentrova.ini");
             EXPECT_EQ(Bytes(o.root + QStringLiteral("/mine/zentrova.ini")),
                       "[General]\r\nKiloVolts=20\r\n");
             // Answering No leads to exactly one file request, and that request is for a folder.
             ASSERT_EQ(o.op.fileRequests.size(), 1u);
             EXPECT_TRUE(o.op.fileRequests[0].folder);
         }},
        {"No: the files a folder has are kept, the others come from the template",
         {Box::AnswerNo},
         QStringLiteral("partial"),
         [](Offer& o) { o.Write(QStringLiteral("partial/MOTORS.DAT"), "the user's motors"); },
         "partial",
         {},
         [](Offer& o) {
             // The user's MOTORS.DAT keeps its bytes, and every other template file is copied in
             // beside it.
             EXPECT_EQ(Bytes(o.root + QStringLiteral("/partial/MOTORS.DAT")), "the user's motors");
             ExpectTemplateCopy(o.root + QStringLiteral("/partial"),
                                {QStringLiteral("MOTORS.DAT")});
         }},
        {"No, then the folder dialog cancelled",
         {Box::AnswerNo},
         std::nullopt,
         [](Offer&) {},
         "",
         {},
         [](Offer& o) { EXPECT_FALSE(QFileInfo::exists(o.home + QStringLiteral("/Zentrova"))); }},
        {"Cancel",
         {Box::AnswerCancel},
         std::nullopt,
         [](Offer&) {},
         "",
         {},
         [](Offer& o) {
             // Cancel ends the offer before any folder dialog and before anything is made.
             EXPECT_TRUE(o.op.fileRequests.empty());
             EXPECT_FALSE(QFileInfo::exists(o.home + QStringLiteral("/Zentrova")));
         }},
        {"a folder that cannot be made",
         {Box::AnswerYes},
         std::nullopt,
         [](Offer& o) { o.Write(QStringLiteral("home"), "a file where the home folder would be"); },
         "",
         {"Velcarn Installation"},
         [](Offer& o) {
             // The style is masked down to the part compared with Box::Critical, so the button set
             // does not matter. The error box must also name the folder that could not be made.
             EXPECT_EQ(o.op.boxes.back().style & 0x70, Box::Critical);
             EXPECT_TRUE(o.op.boxes.back().text.contains(o.home + QStringLiteral("/Zentrova")));
         }},
        {"a choice that cannot be remembered is used all the same",
         {Box::AnswerYes},
         std::nullopt,
         [](Offer& o) {
             // conf is moved under root/plain, and plain is then written as a file, so
             // velcarn.conf cannot be made. The installation is still made, and an Exclamation box
             // names the conf path.
             o.conf = o.root + QStringLiteral("/plain/velcarn.conf");
             o.Write(QStringLiteral("plain"), "a file where the folder would be");
         },
         "home/Zentrova",
         {"Velcarn Installation"},
         [](Offer& o) {
             EXPECT_EQ(o.op.boxes.back().style & 0x70, Box::Exclamation);
             EXPECT_TRUE(o.op.boxes.back().text.contains(o.conf));
             ExpectTemplateCopy(o.home + QStringLiteral("/Zentrova"));
         }},
    };
    // Each case gets a fresh Offer, so no answers, boxes or files carry over from one case to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Offer o;
        c.prepare(o);
        // The answers are queued after prepare, so prepare cannot use them up.
        o.op.answers.assign(c.answers.begin(), c.answers.end());
        // The folder is relative to root. With nullopt no file is queued, and the folder-dialog
        // cases expect nothing to be made.
        if (c.folder) o.op.files.push_back(o.root + u'/' + *c.folder);
        const std::optional<QString> made = o.Run();
        // An empty made string means no installation, compared as a null QString. For example,
        // "mine" gives root + "/mine".
        const QString expected = *c.made ? o.root + u'/' + QString::fromLatin1(c.made) : QString();
        // A nullopt result compares as an empty QString, matching the expectation when nothing is
        // made.
        EXPECT_EQ(made.value_or(QString()), expected);
        // The question is always the first box, followed by one box for each title in c.boxes. On
        // a mismatch, every box is printed.
        ASSERT_EQ(o.op.boxes.size(), 1 + c.boxes.size()) << o.op.Describe().toStdString();
        // The question lists the places tried and names the default folder.
        EXPECT_EQ(o.op.boxes[0].style, Box::YesNoCancel | Box::Question);
        for (const QString& line : o.search.tried) EXPECT_TRUE(o.op.boxes[0].text.contains(line));
        EXPECT_TRUE(o.op.boxes[0].text.contains(o.home + QStringLiteral("/Zentrova")));
        for (size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_EQ(o.op.boxes[i + 1].title, QString::fromLatin1(c.boxes[i]));
        // Remembered exactly when it was made and the file can be written.
        QString why;
        // Only the case that redirects conf puts "plain" in its path. It is the one case where
        // something is made but cannot be remembered.
        const bool remembered = made && !o.conf.contains(QStringLiteral("plain"));
        // The conf must name exactly the installation that was made, or nothing at all.
        EXPECT_EQ(ReadProgramDirConf(o.conf, why), remembered ? expected : QString());
        c.check(o);
    }
}

// The copy runs on a small file system that fills up part way. It must fail with a reason
// containing "failed" and leave no files behind.
TEST(NewInstallation, ACopyCutShortByAFullDiskLeavesNoHalfInstallation) {
    test::SmallDisk disk;
    // Where no small file system can be mounted, the test is skipped rather than failed.
    if (!disk.Ok()) GTEST_SKIP() << "no small file system can be mounted here";
    QString why;
    const QString dir = disk.Path(QStringLiteral("Zentrova"));
    EXPECT_FALSE(CreateInstallation(kTemplate, dir, why));
    EXPECT_TRUE(why.contains(QStringLiteral("failed"))) << why.toStdString();
    // A folder that was removed also lists no files, so either outcome passes here. The
    // HoldsInstallation check below covers the rest.
    EXPECT_EQ(Files(dir).join(u' ').toStdString(), "");
    EXPECT_FALSE(HoldsInstallation(dir));
}

// The program sits in prefix/bin. Until prefix/share/velcarn/demo exists, the given fallback comes
// back unchanged; once it exists, the share path is returned instead.
TEST(NewInstallation, AnInstalledProgramTakesItsFilesFromShareVelcarn) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    const QString exe = prefix.path() + QStringLiteral("/bin/velcarn");
    EXPECT_EQ(SharedDataPath(exe, QStringLiteral("demo"), QStringLiteral("/src/demo")),
              QStringLiteral("/src/demo"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/velcarn/demo")));
    EXPECT_EQ(SharedDataPath(exe, QStringLiteral("demo"), QStringLiteral("/src/demo")),
              prefix.path() + QStringLiteral("/share/velcarn/demo"));
}

// The real program without a window, in an environment of the test's own.
test::ProgramRun RunProgram(const QStringList& arguments, const QString& home,
                            const QString& variable) {
    // The environment starts empty, so only these variables reach the program. HOME in the test's
    // folder keeps ~/.config/velcarn/velcarn.conf inside the sandbox, and the offscreen platform
    // needs no X server.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A null QString leaves the variable unset. An empty but non-null string would still set it,
    // to nothing.
    if (!variable.isNull()) env.insert(kProgramDirVariable, variable);
    return test::RunProgram(QStringLiteral(VELCARN_BINARY), arguments, env);
}

TEST(NewInstallation, RunsWithoutAWindowSayWhereTheyLookedAndFollowTheOrder) {
    QTemporaryDir temp;
    const QString home = temp.path() + QStringLiteral("/home");
    const QString inst = temp.path() + QStringLiteral("/inst");
    QString why;
    // A real installation, made from the template, for the cases that find one.
    ASSERT_TRUE(CreateInstallation(kTemplate, inst, why)) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(home));
    const QString conf = home + QStringLiteral("/.config/velcarn/velcarn.conf");
    // The program's own directory is the last place tried and appears in the error text.
    const QString programDir = QFileInfo(QStringLiteral(VELCARN_BINARY)).absolutePath();
    // How to make an installation, after the places tried.
    const QStringList makeOne = {
        QStringLiteral("To make one, start velcarn without options: its window offers"),
        "  cp -r " + kTemplate + " ~/Zentrova && chmod -R u+w ~/Zentrova\n",
        "  velcarn --program-dir ~/Zentrova ...   (or ZENTROVA_DIR=~/Zentrova, or a line "
        "ProgramDir=~/Zentrova in " +
            conf + ")\n"};
    // The last case shows that an explicit folder that fails is final: neither ZENTROVA_DIR nor
    // the remembered conf is tried, and the run exits with 1.
    const struct {
        const char* what;
        QStringList arguments;
        QString variable;  // null: not set
        bool remembered;   // velcarn.conf names the installation
        int code;
        QStringList err;  // lines the standard error holds
        const char* out;  // a line the standard output holds
    } cases[] = {
        {"nothing anywhere",
         {QStringLiteral("--self-test")},
         QString(),
         false,
         1,
         QStringList{QStringLiteral("--program-dir: not given"),
                     QStringLiteral("environment variable ZENTROVA_DIR: not set"),
                     conf + ": not found",
                     "the program's own directory: " + programDir + " holds no ZENTROVA.INI"} +
             makeOne,
         ""},
        {"the installation in ZENTROVA_DIR",
         {QStringLiteral("--self-test")},
         inst,
         false,
         0,
         {},
         "Demonstration Interface Initialized"},
        {"a stale ZENTROVA_DIR is passed over for the remembered folder",
         {QStringLiteral("--check-config")},
         temp.path(),
         true,
         0,
         {"velcarn: passed over environment variable ZENTROVA_DIR: " + temp.path() +
          " holds no ZENTROVA.INI"},
         "Welcome to velcarn"},
        {"a measurement without an installation anywhere",
         {QStringLiteral("--measure")},
         QString(),
         false,
         1,
         QStringList{QStringLiteral("environment variable ZENTROVA_DIR: not set"),
                     conf + ": not found"} +
             makeOne,
         ""},
        {"a measurement in the remembered folder",
         {QStringLiteral("--measure")},
         QString(),
         true,
         0,
         {},
         "Velcarn beam current = "},
        {"an option without an installation is final",
         {QStringLiteral("--check-config"), home},
         inst,
         true,
         1,
         QStringList{"--program-dir: " + home + " holds no ZENTROVA.INI"} + makeOne,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The conf is removed before each case and rewritten only when the case wants it
        // remembered, so one case cannot leak its choice into the next.
        QFile::remove(conf);
        if (c.remembered) {
            ASSERT_TRUE(WriteProgramDirConf(conf, inst, why));
        }
        const test::ProgramRun run = RunProgram(c.arguments, home, c.variable);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        for (const QString& line : c.err)
            EXPECT_TRUE(run.err.contains(line)) << run.err.toStdString();
        // QString::contains of an empty string is true, so cases with an empty out check nothing
        // on standard output.
        EXPECT_TRUE(run.out.contains(QString::fromLatin1(c.out)));
    }
}

}  // namespace
}  // namespace velcarn
