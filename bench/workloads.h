// The workloads timed by the benchmarks and by the ratio checks: reading
// ZENTROVA.INI against reading its bytes, and writing many log lines.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "config/init_ini.h"
#include "config/profile.h"
#include "output/log.h"
#include "util/format.h"
#include "util/headless.h"
#include "util/suite_file.h"

namespace velcarn::bench {

// A program folder with the demo ZENTROVA.INI and a ten times larger copy
// (the same keys plus a section of keys nobody reads).
class IniFiles {
  public:
    IniFiles() {
        dir = temp.path() + u'/';
        QDir().mkdir(dir + QStringLiteral("UserData"));
        demo = dir + QStringLiteral("ZENTROVA.INI");
        QFile::copy(QStringLiteral(VELCARN_DEMO_DIR "/ZENTROVA.INI"), demo);
        const QString text = ReadSuiteFile(demo);
        QString extra = QStringLiteral("\r\n[Extra]\r\n");
        for (int i = 0; extra.size() < 9 * text.size(); ++i)
            extra += QStringLiteral("UnusedKey%1=some value nobody reads %1\r\n").arg(i);
        large = dir + QStringLiteral("LARGE.INI");
        WriteSuiteFileAtomic(large, text + extra);
    }
    QTemporaryDir temp;
    QString dir, demo, large;
};

// The baseline: the file's bytes, decoded and split into lines.
inline qsizetype ReadAndSplit(const QString& path) {
    return ReadSuiteFile(path).split(u'\n').size();
}

// Reading the whole file with every key's check, as start-up does. The
// session is made once: building it is not part of reading the file.
class IniReader {
  public:
    explicit IniReader(const IniFiles& files) { session.paths.ProgramPath = files.dir; }
    bool Read(const QString& path) {
        session.paths.MainIniPath = path;
        return InitINIFrom(session, ProfileFile::Load(path));
    }
    bool ReadParsed(const ProfileFile& profile) { return InitINIFrom(session, profile); }

  private:
    HeadlessOperator op;
    ManualClockLoop loop;
    ConfigSession session{op, loop};
};

// n log lines of the usual length through the buffer into a window that
// trims itself, as a long cycling run does. The window is kept small so that
// both the short and the long run trim all along and neither outgrows the
// processor's caches: what is compared is the work per line.
inline qsizetype WriteLog(int n) {
    HeadlessOperator op;
    ManualClockLoop loop;
    MemoryLogView view;
    OutputSession session(op, loop, view);
    session.settings.LogWindowBufferSize = 20000;
    const QString line = QStringLiteral("Velcarn beam current =   30.012 nA");
    for (int i = 0; i < n; ++i) IOWriteLog(session, line);
    (void)IODumpLog(session);
    return view.TextLength();
}

}  // namespace velcarn::bench
