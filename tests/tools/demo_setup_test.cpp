// velcarn-demo-setup as run-demo.sh runs it: every kind gives an
// installation the program's own check accepts; a second run keeps what the
// operator changed in the copy and sets only the run-time values again;
// bad arguments are refused with a message and leave the folder alone.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <ostream>

#include "demo_setup.h"
#include "support/program_run.h"

namespace velcarn_demo {
// Test names and messages show a kind by its name.
void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name.toStdString();
}
}  // namespace velcarn_demo

namespace velcarn {
namespace {

using test::ProgramRun;
using velcarn_demo::Kind;

ProgramRun Tool(const QStringList& arguments) {
    return test::RunProgram(
        QStringLiteral(VELCARN_DEMO_SETUP),
        QStringList{QStringLiteral("--template"), QStringLiteral(VELCARN_DEMO_DIR)} + arguments,
        QProcessEnvironment::systemEnvironment());
}

ProgramRun CheckConfig(const QString& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return test::RunProgram(QStringLiteral(VELCARN_BINARY), {QStringLiteral("--check-config"), dir},
                            env);
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every file of a folder (the dot files that record the one-off changes
// too) with its bytes.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    const QDir d(dir);
    for (const QString& name : d.entryList(QDir::Files | QDir::Hidden))
        files.insert(name, Read(d.filePath(name)));
    return files;
}

// The run-time values a kind needs, in one of two sets (0 or 1), as the
// demo script would give them; the pseudo-terminal need not exist for the
// check.
QStringList Values(const Kind& kind, const QString& scratch, int set) {
    QStringList values;
    for (const velcarn_demo::RunTimeKey& key : kind.keys) {
        if (key.name == QLatin1String("port"))
            values << QStringLiteral("port=%1").arg(4000 + set);
        else if (key.name == QLatin1String("address"))
            values << QStringLiteral("address=127.0.0.1:%1").arg(5000 + set);
        else if (key.name == QLatin1String("device"))
            values << QStringLiteral("device=%1/pty-%2").arg(scratch).arg(set);
        else if (key.name == QLatin1String("libraries"))
            values << QStringLiteral("libraries=" VELCARN_SIM_LIB_DIR);
        else if (key.name == QLatin1String("state"))
            values << QStringLiteral("state=%1/state").arg(scratch);
        else
            EXPECT_FALSE(key.required) << "no test value for " << key.name.toStdString();
    }
    return values;
}

// The ZENTROVA.INI lines that hold the run-time values.
bool IsRunTimeLine(const QString& line) {
    for (const char* key : {"WDS_ServicePort=", "Rlogin_IPAddress=", "Device="})
        if (line.startsWith(QLatin1String(key))) return true;
    return false;
}

QStringList IniLines(const QByteArray& bytes) {
    return QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
}

class DemoSetup : public testing::TestWithParam<Kind> {
  protected:
    QTemporaryDir scratch;
    QString Dir() const { return scratch.filePath(QStringLiteral("copy")); }
};

TEST_P(DemoSetup, WritesAnInstallationTheProgramAccepts) {
    const Kind& kind = GetParam();
    const ProgramRun made = Tool(QStringList{kind.name, Dir()} + Values(kind, scratch.path(), 0));
    ASSERT_EQ(made.code, 0) << made.err.toStdString();

    const ProgramRun check = CheckConfig(Dir());
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains(
        QStringLiteral("\nHardware.InterfaceType = %1\n").arg(kind.interfaceType)))
        << check.out.toStdString();

    // Each simulated library beside the program, pointed at its faults file
    // (made, empty) and its state file in the state folder.
    for (const velcarn_demo::SimulatedLibrary& lib : kind.libraries) {
        SCOPED_TRACE(lib.file.toStdString());
        EXPECT_TRUE(QFile::exists(QDir(Dir()).filePath(lib.file)));
        const QString faults =
            scratch.filePath(QStringLiteral("state/") + lib.name + QStringLiteral("-faults.txt"));
        EXPECT_TRUE(QFile::exists(faults));
        const QString line = made.out.split(u'\n').filter(lib.environment + u'=').value(0);
        EXPECT_TRUE(line.startsWith(lib.environment + u'=' + lib.commands)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("faults-file ") + faults)) << line.toStdString();
        EXPECT_TRUE(line.contains(
            QStringLiteral("state-file ") +
            scratch.filePath(QStringLiteral("state/") + lib.name + QStringLiteral("-state.txt"))))
            << line.toStdString();
    }
}

// The operator changed a key (VelcarnCupType, which some kinds set once)
// and a row of SCALERS.DAT; the next start gives new run-time values. Only
// those lines of ZENTROVA.INI may change, and no other file at all.
TEST_P(DemoSetup, ASecondRunKeepsTheOperatorsChanges) {
    const Kind& kind = GetParam();
    ASSERT_EQ(Tool(QStringList{kind.name, Dir()} + Values(kind, scratch.path(), 0)).code, 0);

    const QString ini = QDir(Dir()).filePath(QStringLiteral("ZENTROVA.INI"));
    QStringList lines = IniLines(Read(ini));
    const qsizetype cup = lines.indexOf(QRegularExpression(QStringLiteral("^VelcarnCupType=.*")));
    ASSERT_GE(cup, 0);
    lines[cup] = lines[cup].endsWith(u'1') ? QStringLiteral("VelcarnCupType=0")
                                           : QStringLiteral("VelcarnCupType=1");
    Write(ini, lines.join(QStringLiteral("\r\n")).toLatin1());
    const QString scalers = QDir(Dir()).filePath(QStringLiteral("SCALERS.DAT"));
    QStringList rows = IniLines(Read(scalers));
    for (QString& row : rows)
        if (row.endsWith(QLatin1String("\"Scan Passes\"")))
            row.replace(QStringLiteral("10"), QStringLiteral("12"));
    Write(scalers, rows.join(QStringLiteral("\r\n")).toLatin1());
    const QMap<QString, QByteArray> before = Snapshot(Dir());

    const ProgramRun again = Tool(QStringList{kind.name, Dir()} + Values(kind, scratch.path(), 1));
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    const QMap<QString, QByteArray> after = Snapshot(Dir());
    ASSERT_EQ(after.keys(), before.keys());
    for (const QString& name : before.keys()) {
        if (name == QLatin1String("ZENTROVA.INI")) continue;
        EXPECT_EQ(after[name], before[name]) << name.toStdString() << " changed";
    }
    const QStringList was = IniLines(before[QStringLiteral("ZENTROVA.INI")]);
    const QStringList now = IniLines(after[QStringLiteral("ZENTROVA.INI")]);
    ASSERT_EQ(now.size(), was.size());
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (now[i] == was[i]) continue;
        EXPECT_TRUE(IsRunTimeLine(now[i]))
            << was[i].toStdString() << " became " << now[i].toStdString();
        EXPECT_TRUE(now[i].endsWith(u'1')) << now[i].toStdString() << ": not the new value";
    }
    EXPECT_EQ(CheckConfig(Dir()).code, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DemoSetup, testing::ValuesIn(velcarn_demo::Kinds()),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return QString(info.param.name).remove(u'-').toStdString();
                         });

// An operator's editor may save ZENTROVA.INI as UTF-16 with its mark: the
// next start sets the port in the same encoding, and the program reads it.
TEST(DemoSetupEncoding, AUtf16IniStaysUtf16) {
    QTemporaryDir scratch;
    const QString dir = scratch.filePath(QStringLiteral("copy"));
    ASSERT_EQ(Tool({QStringLiteral("jeol-socket"), dir, QStringLiteral("port=4000")}).code, 0);
    const QString ini = QDir(dir).filePath(QStringLiteral("ZENTROVA.INI"));
    const QString text = QString::fromLatin1(Read(ini)) + QStringLiteral("; Gr\u00fc\u00dfe\r\n");
    QStringEncoder encode(QStringConverter::Utf16LE);
    Write(ini, QByteArray("\xFF\xFE") + QByteArray(encode(text)));

    const ProgramRun again =
        Tool({QStringLiteral("jeol-socket"), dir, QStringLiteral("port=4321")});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    const QByteArray bytes = Read(ini);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder decode(QStringConverter::Utf16LE);
    const QString now = decode(bytes.mid(2));
    EXPECT_TRUE(now.contains(QStringLiteral("\r\nWDS_ServicePort=4321\r\n")));
    EXPECT_TRUE(now.contains(QStringLiteral("; Gr\u00fc\u00dfe\r\n")));
    const ProgramRun check = CheckConfig(dir);
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("\nHardware.WDS_ServicePort = 4321\n")))
        << check.out.toStdString();
}

// Bad arguments: a message that says what to give, a failing status, and
// the folder as it was (here: a copy set up for SESAME).
TEST(DemoSetupRefuses, BadArgumentsWithAMessageAndTouchesNothing) {
    QTemporaryDir scratch;
    const QString dir = scratch.filePath(QStringLiteral("copy"));
    ASSERT_EQ(Tool({QStringLiteral("sesame"), dir, QStringLiteral("device=/dev/null")}).code, 0);
    const QMap<QString, QByteArray> before = Snapshot(dir);
    const struct {
        QStringList arguments;
        int code;
        const char* says;
    } cases[] = {
        {{QStringLiteral("nosuch"), dir}, 1, "no demo interface \"nosuch\"; there are: demo, "},
        {{QStringLiteral("sesame"), dir}, 1, "sesame needs device=..."},
        {{QStringLiteral("sesame"), dir, QStringLiteral("port=5")},
         1,
         "sesame takes device=, not port="},
        {{QStringLiteral("sesame"), dir, QStringLiteral("device=/a;b")},
         1,
         "device=/a;b: give a path without ';'"},
        {{QStringLiteral("tracor"), dir, QStringLiteral("device=/dev/null")},
         1,
         "is set up for sesame (see its .interface-keys): set tracor up in another folder"},
        {{QStringLiteral("jeol-socket"), dir, QStringLiteral("port=70000")},
         1,
         "port=70000: a port is a number from 1 to 65535"},
        {{QStringLiteral("jeol-rlogin"), dir, QStringLiteral("address=a b")},
         1,
         "address=a b: give it without blanks"},
        {{QStringLiteral("sx50"), dir, QStringLiteral("libraries=") + scratch.path()},
         1,
         "libsx50_32.so is missing: build it first"},
        {{QStringLiteral("demo"), dir, QStringLiteral("DebugMode=1")},
         1,
         "demo takes no values (DebugMode= given)"},
        {{QStringLiteral("sesame"), dir, QStringLiteral("device")},
         2,
         "\"device\" is not KEY=VALUE"},
        {{QStringLiteral("sesame"), dir, QStringLiteral("device=/a"), QStringLiteral("device=/b")},
         2,
         "device is given twice"},
        {{QStringLiteral("sesame")}, 2, "usage: velcarn-demo-setup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ProgramRun run = Tool(c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_EQ(Snapshot(dir), before);
    }

    // A template that is not one, into a new folder: nothing is made.
    const QString other = scratch.filePath(QStringLiteral("other"));
    const ProgramRun run = test::RunProgram(
        QStringLiteral(VELCARN_DEMO_SETUP),
        {QStringLiteral("--template"), scratch.path(), QStringLiteral("demo"), other},
        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("is not a demo installation (it holds no ZENTROVA.INI)")))
        << run.err.toStdString();
    EXPECT_TRUE(Snapshot(other).isEmpty());
}

}  // namespace
}  // namespace velcarn
