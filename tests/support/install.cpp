/*
 * Install copies each top-level file of the demo folder into a fresh temporary directory, and its
 * helpers edit that copy by reading a file as CP1252 text split into lines (Lines) and writing the
 * lines back with CRLF endings (WriteLines). MotorRows builds MOTORS.DAT text one motor column at
 * a time. Session and Trial load the copy with a scripted operator and an in-memory log view, and
 * Try applies a prepare callback before loading. The SetUpFor helpers run a velcarn_demo recipe on
 * the copy and record a refusal as a non-fatal test failure.
 */
#include "support/install.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "demo_setup.h"
#include "instrument/startup.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn::test {

// dir ends in a slash so names can be appended directly; the iterator lists only plain files at
// the top level, and a failed copy is not reported.
Install::Install() {
    dir = temp_.path() + QStringLiteral("/");
    QDirIterator it(QStringLiteral(VELCARN_DEMO_DIR), QDir::Files);
    while (it.hasNext()) {
        it.next();
        QFile::copy(it.filePath(), dir + it.fileName());
    }
}

// The body runs before temp_ is destroyed, so the process leaves the folder before that folder is
// removed.
Install::~Install() {
    QDir::setCurrent(QDir::tempPath());
}

// A missing or unreadable file gives an empty list. Only one final newline is dropped, so
// "a\r\nb\r\n" gives ["a","b"] while "a\r\n\r\n" gives ["a",""].
QStringList Install::Lines(const QString& name) const {
    QFile f(dir + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = DecodeCp1252(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n')) text.chop(1);
    return text.split(u'\n');
}

// ASSERT_TRUE returns from this void function when the open fails. Every line, the last included,
// gets CRLF, so Lines followed by WriteLines leaves a file that ended in CRLF unchanged.
void Install::WriteLines(const QString& name, const QStringList& lines) {
    QFile f(dir + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(EncodeCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// n must run from 1 to the number of lines; only the upper bound is asserted.
void Install::SetLine(const QString& name, int n, const QString& line) {
    QStringList lines = Lines(name);
    ASSERT_LE(n, lines.size());
    lines[n - 1] = line;
    WriteLines(name, lines);
}

void Install::Remove(const QString& name) {
    QFile::remove(dir + name);
}

// The text is split on '\n' only, and each piece gets its own CRLF, so "a\n" is written as
// "a\r\n\r\n".
void Install::ReplaceIni(const QString& text) {
    WriteLines(QStringLiteral("ZENTROVA.INI"), text.split(u'\n'));
}

// The header is matched trimmed and case-insensitively, and the loop does not stop at a match, so
// the last matching section is edited. A missing section is appended at the end of the file.
void Install::SetIni(const QString& section, const QString& key, const QString& value) {
    QStringList lines = Lines(QStringLiteral("ZENTROVA.INI"));
    const QString header = u'[' + section + u']';
    qsizetype s = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().compare(header, Qt::CaseInsensitive) == 0) s = i;
    if (s < 0) {
        lines << header;
        s = lines.size() - 1;
    }
    // The section runs up to the next line that starts with '['. With "[A]", "x=1", "", "[B]", end
    // is 3, so a new key lands after the blank line and just before "[B]".
    qsizetype end = s + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(u'[')) ++end;
    for (qsizetype i = s + 1; i < end; ++i) {
        // The key is the trimmed text before the first '='; a line without '=' is compared whole.
        // The first match is replaced with the caller's spelling of the key.
        if (lines[i].section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = key + u'=' + value;
            WriteLines(QStringLiteral("ZENTROVA.INI"), lines);
            return;
        }
    }
    lines.insert(end, key + u'=' + value);
    WriteLines(QStringLiteral("ZENTROVA.INI"), lines);
}

// Drops every matching key line in every section whose header matches. Lines before the first
// header are never in a section and are always kept.
void Install::RemoveIniKey(const QString& section, const QString& key) {
    QStringList lines = Lines(QStringLiteral("ZENTROVA.INI"));
    bool in = false;
    QStringList kept;
    for (const QString& l : lines) {
        if (l.trimmed().startsWith(u'['))
            in = l.trimmed().compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
        if (in && l.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) continue;
        kept << l;
    }
    WriteLines(QStringLiteral("ZENTROVA.INI"), kept);
}

// Splits at the first dot only: "Hardware.InterfaceType" gives section "Hardware" and key
// "InterfaceType", and any later dots stay in the key.
void Install::Set(const char* sectionDotKey, const QString& value) {
    const QString name = QString::fromLatin1(sectionDotKey);
    SetIni(name.section(u'.', 0, 0), name.section(u'.', 1), value);
}

void Install::Unset(const char* sectionDotKey) {
    const QString name = QString::fromLatin1(sectionDotKey);
    RemoveIniKey(name.section(u'.', 0, 0), name.section(u'.', 1));
}

// rows has 20 entries with index 0 unused. The first `tunable` motors are spectrometers named "WDS
// 1" and on; the stage motors take the axes table in order, so stage is at most 4. Make(4,3) gives
// seven columns: WDS 1 to WDS 4, then X, Y and Z.
MotorRows MotorRows::Make(int tunable, int stage) {
    MotorRows m;
    m.rows.resize(20);
    const char* axes[4][3] = {{"X", "-40000", "40000"},
                              {"Y", "-30000", "30000"},
                              {"Z", "9000", "11000"},
                              {"W", "0", "360"}};
    for (int i = 0; i < tunable + stage; ++i) {
        const bool spectrometer = i < tunable;
        // axis stays null for a spectrometer and is read only on the stage branch.
        const auto* axis = spectrometer ? nullptr : axes[i - tunable];
        const QString defaults[20] = {
            QString(),
            spectrometer ? QStringLiteral("\"WDS %1\"").arg(i + 1)
                         : u'"' + QString::fromLatin1(axis[0]) + u'"',
            spectrometer ? QStringLiteral("17000") : QString::fromLatin1(axis[1]),
            spectrometer ? QStringLiteral("87000") : QString::fromLatin1(axis[2]),
            QStringLiteral("1"),
            QStringLiteral("1"),
            QStringLiteral("1"),
            QStringLiteral("100"),
            QStringLiteral("100"),
            QStringLiteral("10"),
            QStringLiteral("1"),
            QStringLiteral("1"),
            QStringLiteral("50000"),
            QStringLiteral("200000"),
            QStringLiteral("1000"),
            QStringLiteral("7"),
            QStringLiteral("1000"),
            QStringLiteral("100"),
            QStringLiteral("0.002"),
            QStringLiteral("0")};
        // Each motor adds one value to each of rows 1 to 19; defaults[0] is never used.
        for (int r = 1; r <= 19; ++r) m.rows[r] << defaults[r];
    }
    return m;
}

// Each row is its values joined by ", ", followed by a quoted label. With Make(1,0), row 2 renders
// as 17000, "Row 2".
QStringList MotorRows::Render() const {
    QStringList lines;
    for (int r = 1; r <= 19; ++r)
        lines << rows[r].join(QStringLiteral(", ")) + QStringLiteral(", \"Row %1\"").arg(r);
    return lines;
}

// Runs InitFiles only, with the same two paths that StartUp passes to LoadInstallation.
bool Session::Files(const Install& install) {
    return InitFiles(s, install.dir + QStringLiteral("velcarn"), install.dir);
}

bool Session::StartUp(const Install& install) {
    return LoadInstallation(s, install.dir + QStringLiteral("velcarn"), install.dir);
}

// IODumpLog pushes pending log text into view before the text is read; its result is ignored.
QString Session::Log() {
    (void)IODumpLog(s);
    return view.Text();
}

}  // namespace velcarn::test

namespace velcarn::test {

// EXPECT_EQ records the failure without ending the test, so the size is checked again before
// boxes[0] is read.
QString Trial::OnlyBox() const {
    EXPECT_EQ(session.op.boxes.size(), 1u) << session.op.Describe().toStdString();
    if (session.op.boxes.size() != 1) return QString();
    return session.op.boxes[0].title + QStringLiteral(": ") + session.op.boxes[0].text;
}

// prepare edits the copy before anything reads it. For IniFile, InitINI runs only when Files
// succeeds.
std::unique_ptr<Trial> Try(Upto upto, const std::function<void(Install&)>& prepare) {
    auto t = std::make_unique<Trial>();
    prepare(t->install);
    t->ok = upto == Upto::StartUp ? t->session.StartUp(t->install)
                                  : t->session.Files(t->install) && InitINI(t->session.s);
    return t;
}

// The recipe's outcome is discarded. The returned flag lets the caller stop, because EXPECT_TRUE
// does not end the test.
bool SetUpFor(Install& install, const QString& kind, const QMap<QString, QString>& values) {
    velcarn_demo::Outcome outcome;
    QString error;
    const bool ok = velcarn_demo::SetUp(kind, install.dir, values, QStringLiteral(VELCARN_DEMO_DIR),
                                        outcome, error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
}

void DropFixedSpectrometer(Install& install) {
    QString error;
    EXPECT_TRUE(velcarn_demo::DropFixedSpectrometer(install.dir, error)) << error.toStdString();
}

// The result is ignored because SetUpFor has already recorded any refusal as a test failure.
void SetUpForJeolHost(Install& install, const QString& address) {
    (void)SetUpFor(install, QStringLiteral("jeol-rlogin"), {{QStringLiteral("address"), address}});
}

void SetUpForElionix(Install& install) {
    (void)SetUpFor(install, QStringLiteral("elionix"));
}

}  // namespace velcarn::test
