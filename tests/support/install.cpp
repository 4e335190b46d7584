#include "support/install.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "instrument/startup.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn::test {

Install::Install() {
    dir = temp_.path() + QStringLiteral("/");
    QDirIterator it(QStringLiteral(VELCARN_DEMO_DIR), QDir::Files);
    while (it.hasNext()) {
        it.next();
        QFile::copy(it.filePath(), dir + it.fileName());
    }
}

Install::~Install() {
    QDir::setCurrent(QDir::tempPath());
}

QStringList Install::Lines(const QString& name) const {
    QFile f(dir + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = DecodeCp1252(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n')) text.chop(1);
    return text.split(u'\n');
}

void Install::WriteLines(const QString& name, const QStringList& lines) {
    QFile f(dir + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(EncodeCp1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

void Install::SetLine(const QString& name, int n, const QString& line) {
    QStringList lines = Lines(name);
    ASSERT_LE(n, lines.size());
    lines[n - 1] = line;
    WriteLines(name, lines);
}

void Install::Remove(const QString& name) {
    QFile::remove(dir + name);
}

void Install::ReplaceIni(const QString& text) {
    WriteLines(QStringLiteral("ZENTROVA.INI"), text.split(u'\n'));
}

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
    qsizetype end = s + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(u'[')) ++end;
    for (qsizetype i = s + 1; i < end; ++i) {
        if (lines[i].section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = key + u'=' + value;
            WriteLines(QStringLiteral("ZENTROVA.INI"), lines);
            return;
        }
    }
    lines.insert(end, key + u'=' + value);
    WriteLines(QStringLiteral("ZENTROVA.INI"), lines);
}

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

void Install::Set(const char* sectionDotKey, const QString& value) {
    const QString name = QString::fromLatin1(sectionDotKey);
    SetIni(name.section(u'.', 0, 0), name.section(u'.', 1), value);
}

void Install::Unset(const char* sectionDotKey) {
    const QString name = QString::fromLatin1(sectionDotKey);
    RemoveIniKey(name.section(u'.', 0, 0), name.section(u'.', 1));
}

MotorRows MotorRows::Make(int tunable, int stage) {
    MotorRows m;
    m.rows.resize(20);
    const char* axes[4][3] = {{"X", "-40000", "40000"},
                              {"Y", "-30000", "30000"},
                              {"Z", "9000", "11000"},
                              {"W", "0", "360"}};
    for (int i = 0; i < tunable + stage; ++i) {
        const bool spectrometer = i < tunable;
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
        for (int r = 1; r <= 19; ++r) m.rows[r] << defaults[r];
    }
    return m;
}

QStringList MotorRows::Render() const {
    QStringList lines;
    for (int r = 1; r <= 19; ++r)
        lines << rows[r].join(QStringLiteral(", ")) + QStringLiteral(", \"Row %1\"").arg(r);
    return lines;
}

bool Session::Files(const Install& install) {
    return InitFiles(s, install.dir + QStringLiteral("velcarn"), install.dir);
}

bool Session::StartUp(const Install& install) {
    return LoadInstallation(s, install.dir + QStringLiteral("velcarn"), install.dir);
}

QString Session::Log() {
    (void)IODumpLog(s);
    return view.Text();
}

}  // namespace velcarn::test

namespace velcarn::test {

QString Trial::OnlyBox() const {
    EXPECT_EQ(session.op.boxes.size(), 1u) << session.op.Describe().toStdString();
    if (session.op.boxes.size() != 1) return QString();
    return session.op.boxes[0].title + QStringLiteral(": ") + session.op.boxes[0].text;
}

std::unique_ptr<Trial> Try(Upto upto, const std::function<void(Install&)>& prepare) {
    auto t = std::make_unique<Trial>();
    prepare(t->install);
    t->ok = upto == Upto::StartUp ? t->session.StartUp(t->install)
                                  : t->session.Files(t->install) && InitINI(t->session.s);
    return t;
}

// Rows of a definition file (by their label) replaced by new values.
void SetRows(Install& install, const QString& file,
             const std::vector<std::pair<QString, QString>>& rows) {
    QStringList lines = install.Lines(file);
    for (QString& line : lines)
        for (const auto& [label, values] : rows)
            if (line.contains(u'"' + label + u'"'))
                line = values + QStringLiteral("   \"") + label + u'"';
    install.WriteLines(file, lines);
}

void DropFixedSpectrometer(Install& install) {
    install.Set("Hardware.NumberOfFixedSpecs", QStringLiteral("0"));
    for (const char* name : {"SCALERS.DAT", "DETECTORS.DAT"}) {
        QStringList lines = install.Lines(QString::fromLatin1(name));
        static const QRegularExpression first(QStringLiteral(R"(^ *("[^"]*"|[^ "]+))"));
        for (QString& line : lines) line.remove(first);
        install.WriteLines(QString::fromLatin1(name), lines);
    }
}

// The demo installation set up for the host: no fixed spectrometer, the
// host's crystals (TAP and PET on each) and its units (millimetres for the
// spectrometers, micrometres for the stage).
void SetUpForJeolHost(Install& install, const QString& address) {
    install.Set("Hardware.InterfaceType", QStringLiteral("7"));
    install.Set("Hardware.Rlogin_IPAddress", address);
    install.Set("Hardware.Rlogin_Login", QStringLiteral("probe"));
    install.Unset("Hardware.Rlogin_Password");
    DropFixedSpectrometer(install);
    SetRows(install, QStringLiteral("SCALERS.DAT"),
            {{QStringLiteral("Number Of Crystals"), QStringLiteral("2 2 2 2")},
             {QStringLiteral("Crystal 1"), QStringLiteral("\"TAP\" \"TAP\" \"TAP\" \"TAP\"")},
             {QStringLiteral("Crystal 2"), QStringLiteral("\"PET\" \"PET\" \"PET\" \"PET\"")},
             {QStringLiteral("Peaking Start Size"), QStringLiteral("2 2 2 2")},
             {QStringLiteral("Peaking Stop Size"), QStringLiteral("0.2 0.2 0.2 0.2")}});
    SetRows(install, QStringLiteral("MOTORS.DAT"),
            {{QStringLiteral("Low Limits"), QStringLiteral("20 20 20 20 -50000 -50000 -50000")},
             {QStringLiteral("High Limits"), QStringLiteral("260 260 260 260 50000 50000 50000")}});
}

// The scaler and detector files down to their first column and the label.
static void KeepFirstColumn(test::Install& install) {
    static const QRegularExpression item(QStringLiteral(R"("[^"]*"|[^ "]+)"));
    for (const char* name : {"SCALERS.DAT", "DETECTORS.DAT"}) {
        QStringList lines = install.Lines(QString::fromLatin1(name));
        for (QString& line : lines) {
            QStringList items;
            for (const QRegularExpressionMatch& m : item.globalMatch(line)) items << m.captured();
            if (items.size() < 2) continue;
            // Peaking steps that fit a spectrometer in millimetres.
            if (items.last() == QStringLiteral("\"Peaking Start Size\"")) items.first() = u'2';
            if (items.last() == QStringLiteral("\"Peaking Stop Size\"")) items.first() = u'1';
            line = items.first() + QStringLiteral("   ") + items.last();
        }
        install.WriteLines(QString::fromLatin1(name), lines);
    }
}

// One spectrometer (motor 1, 50 to 260 mm, crystals LIF and PET) and a stage
// X, Y, Z (motors 2 to 4) of ten stage units a unit, on the EDAX stage.
void SetUpForElionix(Install& install) {
    install.Set("Hardware.InterfaceType", QStringLiteral("8"));
    install.Set("Hardware.EdaxStagePresent", QStringLiteral("1"));
    install.Set("Hardware.NumberOfTunableSpecs", QStringLiteral("1"));
    install.Set("Hardware.NumberOfStageMotors", QStringLiteral("3"));
    DropFixedSpectrometer(install);
    KeepFirstColumn(install);
    MotorRows m = MotorRows::Make(1, 3);
    m.rows[2][0] = QStringLiteral("50");
    m.rows[3][0] = QStringLiteral("260");
    for (int i = 1; i <= 3; ++i) m.rows[5][i] = QStringLiteral("10");
    install.WriteLines(QStringLiteral("MOTORS.DAT"), m.Render());
}

}  // namespace velcarn::test
