// The search for the program directory, over real folders: which place wins,
// which are passed over, and what the search says it tried.
#include "config/program_dir.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velcarn {
namespace {

// Folders under one temporary root: "inst" and "lower" are installations (the
// second with a lower-case zentrova.ini), "empty" is a folder without one,
// "plain" a file; conf/ holds configuration files naming them.
class Places : public ::testing::Test {
  protected:
    // Builds the places the cases name. conf/good.conf names "lower" by its absolute path and
    // stale.conf names "empty". relative.conf names "../inst" with blanks around '=', damaged.conf
    // holds no key, and home.conf names "~/inst".
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        root = temp_.path();
        for (const char* dir : {"inst", "lower", "empty", "conf", "bin", "work"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(dir)));
        Write(QStringLiteral("inst/ZENTROVA.INI"), "[Hardware]\r\nInterfaceType=0\r\n");
        // This copy has a lower-case file name; the case where good.conf wins expects "lower", so
        // the name is matched whatever its letter case.
        Write(QStringLiteral("lower/zentrova.ini"), "[Hardware]\r\n");
        Write(QStringLiteral("plain"), "not a folder");
        Write(QStringLiteral("conf/good.conf"),
              "# chosen in the window\nProgramDir=" + Path("lower").toUtf8() + "\n");
        Write(QStringLiteral("conf/stale.conf"), "ProgramDir=" + Path("empty").toUtf8() + "\n");
        Write(QStringLiteral("conf/relative.conf"), "ProgramDir = ../inst\n");
        Write(QStringLiteral("conf/damaged.conf"), "\x01\x02 just bytes\n");
        Write(QStringLiteral("conf/home.conf"), "ProgramDir=~/inst\n");
        // HOME is saved and pointed at the root, so "~/inst" resolves to root/inst. The variable
        // belongs to the whole process, so TearDown must put it back before other tests run.
        home_ = qgetenv("HOME");
        qputenv("HOME", root.toLocal8Bit());
    }
    void TearDown() override { qputenv("HOME", home_); }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An empty name stays empty, so an empty field in a case means "no place given" rather than
    // the root. It is also the expected dir when nothing is found.
    QString Path(const QString& name) const { return name.isEmpty() ? name : root + u'/' + name; }
    QString Path(const char* name) const { return Path(QString::fromLatin1(name)); }

    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir temp_;
    QString root;
    QByteArray home_;
};

TEST_F(Places, TheFirstPlaceHoldingZentrovaIniWinsAndEveryPlaceLookedAtIsListed) {
    // The places are tried in a fixed order: option, environment variable, configuration file,
    // then the executable's folder. A place that is given but fails is normally passed over for
    // the next one. The option is the exception: once given, it ends the search whether or not it
    // holds an installation, as the two cases with only one tried line show.
    const struct {
        const char* what;
        const char* option;    // as variable
        const char* variable;  // "@name": under the root; others relative to "work"
        const char* conf;
        const char* exeDir;
        const char* found;  // empty: none
        // The start of each line of the places tried, in order; "!" marks
        // a named place that was passed over.
        std::vector<const char*> tried;
    } cases[] = {
        {"the option wins over everything",
         "@inst",
         "@lower",
         "conf/good.conf",
         "lower",
         "inst",
         {"--program-dir"}},
        {"a relative option is taken from the working directory",
         "../inst",
         "",
         "",
         "bin",
         "inst",
         {"--program-dir"}},
        {"an option without an installation is final",
         "@empty",
         "@inst",
         "conf/good.conf",
         "inst",
         "",
         {"!--program-dir: @empty holds no ZENTROVA.INI"}},
        {"an option naming a file",
         "@plain",
         "",
         "",
         "inst",
         "",
         {"!--program-dir: @plain is not a directory"}},
        {"the variable wins over the configuration file",
         "",
         "../inst",
         "conf/good.conf",
         "",
         "inst",
         {"--program-dir: not given", "environment variable ZENTROVA_DIR: @inst"}},
        {"a stale variable is passed over",
         "",
         "gone",
         "conf/good.conf",
         "inst",
         "lower",
         {"--program-dir: not given",
          "!environment variable ZENTROVA_DIR: @work/gone does not exist",
          "@conf/good.conf: @lower"}},
        {"a relative name in the file is taken from the file's folder",
         "",
         "",
         "conf/relative.conf",
         "",
         "inst",
         {"--program-dir: not given", "environment variable ZENTROVA_DIR: not set",
          "@conf/relative.conf: @inst"}},
        {"a name in the file starting with ~/ is in the home folder",
         "",
         "",
         "conf/home.conf",
         "",
         "inst",
         {"--program-dir: not given", "environment variable ZENTROVA_DIR: not set",
          "@conf/home.conf: @inst"}},
        {"a stale file and a damaged one are passed over for the executable's folder",
         "",
         "",
         "conf/stale.conf",
         "inst",
         "inst",
         {"--program-dir: not given", "environment variable ZENTROVA_DIR: not set",
          "!@conf/stale.conf: @empty holds no ZENTROVA.INI", "the program's own directory: @inst"}},
        {"a damaged file names nothing",
         "",
         "",
         "conf/damaged.conf",
         "inst",
         "inst",
         {"--program-dir: not given", "environment variable ZENTROVA_DIR: not set",
          "!@conf/damaged.conf: names no directory", "the program's own directory: @inst"}},
        {"nothing anywhere",
         "",
         "",
         "conf/missing.conf",
         "bin",
         "",
         {"--program-dir: not given", "environment variable ZENTROVA_DIR: not set",
          "@conf/missing.conf: not found", "the program's own directory: @bin holds no"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // '@' becomes the root and a slash; a name without it stays relative and is resolved
        // against the working directory given to FindProgramDir.
        const auto named = [&](const char* name) {
            return QString::fromLatin1(name).replace(u'@', root + u'/');
        };
        // The four places go in the order they are searched; the configuration file and the
        // executable's folder always lie under the root.
        const ProgramDirPlaces places{named(c.option), named(c.variable), Path(c.conf),
                                      Path(c.exeDir)};
        // "work" is given as the working directory, so "../inst" from there reaches root/inst.
        const ProgramDirSearch search = FindProgramDir(places, Path("work"));
        EXPECT_EQ(search.dir.toStdString(), Path(c.found).toStdString());
        // The number of tried lines must match exactly; on a mismatch the whole list is printed so
        // the extra or missing line is visible.
        ASSERT_EQ(search.tried.size(), qsizetype(c.tried.size()))
            << search.tried.join(u'\n').toStdString();
        QStringList skipped;
        for (size_t i = 0; i < c.tried.size(); ++i) {
            QString expected = QString::fromLatin1(c.tried[i]);
            // A leading '!' marks a place expected in search.skipped. The mark is removed before
            // the prefix check, and the actual line is collected, so skipped is compared in full
            // rather than by prefix.
            if (expected.startsWith(u'!')) {
                expected.remove(0, 1);
                skipped << search.tried[qsizetype(i)];
            }
            expected.replace(u'@', root + u'/');
            // Only the start of each line is checked, so the rest of the line can add detail
            // without breaking the test.
            EXPECT_TRUE(search.tried[qsizetype(i)].startsWith(expected))
                << search.tried[qsizetype(i)].toStdString()
                << "\nexpected: " << expected.toStdString();
        }
        // skipped must hold exactly the passed-over places, in the order they were tried.
        EXPECT_EQ(search.skipped, skipped);
    }
}

TEST_F(Places, TheRememberedFolderIsFoundAgainAndAFileThatCannotBeWrittenIsReported) {
    // The file lies under folders that do not exist yet, so writing it must create them.
    const QString conf = Path("home/.config/velcarn/velcarn.conf");
    QString why;
    ASSERT_TRUE(WriteProgramDirConf(conf, Path("empty"), why)) << why.toStdString();
    // Written again: the file is replaced, not added to.
    ASSERT_TRUE(WriteProgramDirConf(conf, Path("inst"), why)) << why.toStdString();
    // Reading gives the folder from the second write; had the first line been kept, "empty" would
    // come back.
    EXPECT_EQ(ReadProgramDirConf(conf, why), Path("inst"));
    // An empty option and variable leave the decision to the file. Its "inst" wins over "bin",
    // whose folder holds no installation.
    EXPECT_EQ(FindProgramDir({{}, {}, conf, Path("bin")}, root).dir, Path("inst"));

    // Its folder would have to be made inside a file.
    EXPECT_FALSE(WriteProgramDirConf(Path("plain/velcarn/velcarn.conf"), Path("inst"), why));
    // The reason given must name the file that blocks the folder from being made.
    EXPECT_TRUE(why.contains(Path("plain"))) << why.toStdString();
}

}  // namespace
}  // namespace velcarn
