// velcarn --measure, run as cron or a lab's script runs it: the real
// program on a copy of the demo installation, its output, exit status,
// readings file and the cup state it leaves in PROCESS.DAT.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include <sys/resource.h>
#include <csignal>
#include <cstdio>

#include "app/single_instance.h"
#include "config/item_reader.h"
#include "support/csv_reader.h"
#include "support/install.h"
#include "support/pty_pair.h"

namespace velcarn {
namespace {

struct MeasureRun {
    int code = -1;
    QStringList lines;  // standard output
    QString err;
};

QProcessEnvironment Offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

MeasureRun Finish(QProcess& p, int ms) {
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return {-2, {}, QStringLiteral("timed out")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3,
            QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// The program on `install` with the measurement's options, from `workingDir`.
MeasureRun Measure(const test::Install& install, const QStringList& options,
                   const QString& workingDir = QString()) {
    QProcess p;
    p.setProcessEnvironment(Offscreen());
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(VELCARN_BINARY),
            QStringList{QStringLiteral("--measure"), QStringLiteral("--program-dir"), install.dir} +
                options);
    return Finish(p, 60000);
}

// Process flag n as PROCESS.DAT holds it (1: the cup is in); -1 while there
// is none to read.
int Flag(const test::Install& install, int n) {
    try {
        ItemReader r = ItemReader::Open(install.Path(QStringLiteral("PROCESS.DAT")));
        int v = 0;
        for (int i = 1; i <= n; ++i) v = r.ReadWhole();
        return v;
    } catch (const RunTimeError&) {
        return -1;
    }
}

// The number a line "... current = 30.012 nA" shows.
double Current(const QString& line) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(Velcarn beam|Absorbed sample) current = +(-?[0-9.]+) nA$)"));
    const QRegularExpressionMatch m = form.match(line);
    return m.hasMatch() ? m.captured(2).toDouble() : -1;
}

test::CsvRecords Records(const QString& path) {
    QString error;
    const auto records = test::ReadCsv(path, error);
    EXPECT_TRUE(records) << error.toStdString();
    return records ? *records : test::CsvRecords{};
}

class Measuring : public ::testing::Test {
  protected:
    void SetUp() override {
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    }
    test::Install install;
};

// Each reading is a line on standard output and a row of the file (named
// relative to where the program was started); a second run appends.
TEST_F(Measuring, EachReadingIsALineAndARow) {
    QTemporaryDir here;
    const QString csv = QDir(here.path()).filePath(QStringLiteral("beam.csv"));
    const MeasureRun cup =
        Measure(install,
                {QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--csv"),
                 QStringLiteral("beam.csv"), QStringLiteral("--averages"), QStringLiteral("4")},
                here.path());
    ASSERT_EQ(cup.code, 0) << cup.err.toStdString();
    EXPECT_TRUE(cup.err.contains(QStringLiteral("Demonstration Interface Closed")));
    EXPECT_TRUE(cup.err.contains(QStringLiteral("Welcome to velcarn")));
    EXPECT_FALSE(cup.err.contains(QStringLiteral("F1"))) << "a run without a window has no keys";
    EXPECT_EQ(Flag(install, 1), 1) << "a cup reading leaves the cup in";
    const MeasureRun absorbed =
        Measure(install, {QStringLiteral("--absorbed"), QStringLiteral("--repeat"),
                          QStringLiteral("2"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(absorbed.code, 0) << absorbed.err.toStdString();
    EXPECT_EQ(Flag(install, 1), 2) << "an absorbed reading takes it out";

    const QStringList lines = cup.lines + absorbed.lines;
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    const test::CsvRecords records = Records(csv);
    const test::CsvRecords rows = test::CsvRows(records);
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const bool isAbsorbed = i >= 3;
        EXPECT_TRUE(lines[i].startsWith(isAbsorbed ? QStringLiteral("Absorbed sample current = ")
                                                   : QStringLiteral("Velcarn beam current = ")));
        EXPECT_NEAR(Current(lines[i]), isAbsorbed ? 30 * 0.789 : 30, 0.05);
        EXPECT_NEAR(rows[i][3].toDouble(), Current(lines[i]), 0.0005 + 1e-9);
        EXPECT_EQ(rows[i][2], isAbsorbed ? QStringLiteral("absorbed") : QStringLiteral("cup"));
        // --averages, or the installation's VelcarnCountTime (1).
        EXPECT_EQ(rows[i][5], isAbsorbed ? QStringLiteral("1") : QStringLiteral("4"));
    }
    int started = 0, columns = 0;
    for (const QStringList& r : records) {
        started += r.value(0) == QLatin1String("# started");
        columns += r.value(0) == QLatin1String("time");
    }
    EXPECT_EQ(started, 2);
    EXPECT_EQ(columns, 1);
}

// Options that make no sense are refused before anything starts.
TEST_F(Measuring, BadOptionsAreRefusedWithTheirReason) {
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"--measure", "--averages", "0"}, "--averages needs a whole number"},
        {{"--measure", "--averages", "2.5"}, "--averages needs a whole number"},
        {{"--measure", "--count-time", "-1"}, "--count-time needs a count time"},
        {{"--measure", "--count-time", "nan"}, "--count-time needs a count time"},
        {{"--measure", "--repeat", "x"}, "--repeat needs a whole number"},
        {{"--measure", "--interval", "-2"}, "--interval needs a number of seconds"},
        {{"--measure", "--csv"}, "--csv needs a file name"},
        {{"--measure", "--averages", "2", "--count-time", "1"}, "not both"},
        {{"--absorbed", "--repeat", "2"}, "go with --measure"},
        {{"--measure", "--self-test"}, "--measure does not go with"},
        {{"--measure", "--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(Offscreen());
        p.start(QStringLiteral(VELCARN_BINARY),
                QStringList{QStringLiteral("--program-dir"), install.dir} + c.arguments);
        const MeasureRun run = Finish(p, 30000);
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.lines.isEmpty());
        // One line that says what is wrong and where the options are listed,
        // not the whole usage.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(" (velcarn --help lists the options)\n")))
            << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(install.Path(QStringLiteral("PROCESS.DAT"))))
        << "nothing was started";
}

// A run that cannot take its readings says why and exits with 1; one that
// must keep off the beam does not move the cup.
TEST_F(Measuring, ARunThatCannotMeasureSaysWhyAndExitsWithOne) {
    QTemporaryDir here;
    const struct {
        const char* name;
        std::function<void(test::Install&)> prepare;
        QStringList options;
        const char* box;
        bool interfaceStarted;
    } cases[] = {
        {"another program holds the beam",
         [](test::Install& i) {
             i.WriteLines(QStringLiteral("PROCESS.DAT"), {"2 1 0 0 0 0 0 0 0 0 0 0"});
         },
         {},
         "VelcarnMeasure: Another program of the suite holds the beam control",
         false},
        {"a count time where readings are averaged",
         [](test::Install&) {},
         {QStringLiteral("--count-time"), QStringLiteral("5")},
         "VelcarnMeasure: This interface averages readings",
         false},
        {"a readings file that is a folder",
         [](test::Install&) {},
         {QStringLiteral("--csv"), here.path()},
         "VelcarnOpenReadingsCsv: Unable to write the readings file",
         false},
        {"a read-only readings file (refused also to an administrator)",
         [&here](test::Install&) {
             QFile f(here.filePath(QStringLiteral("kept.csv")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
         },
         {QStringLiteral("--csv"), here.filePath(QStringLiteral("kept.csv"))},
         "kept.csv: the file is read-only",
         false},
        {"a current typed in from a meter",
         [](test::Install& i) { i.Set("Velcarn.VelcarnCupType", QStringLiteral("1")); },
         {},
         "VelcarnMeasure: The beam current is typed in from a meter",
         false},
        {"an rlogin password to ask for",
         [](test::Install& i) {
             test::SetUpForJeolHost(i, QStringLiteral("127.0.0.1:1"));
             i.Set("Hardware.Rlogin_Password", QString());
         },
         {},
         "VelcarnMeasure: Rlogin_Password is not given",
         false},
        {"no beam",
         [](test::Install& i) { i.Set("Velcarn.MinimumVelcarnCounts", QStringLiteral("1000")); },
         {QStringLiteral("--repeat"), QStringLiteral("2")},
         "RealTimeGetVelcarn: Beam current is near zero",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Install install;
        c.prepare(install);
        const MeasureRun run = Measure(install, c.options);
        EXPECT_EQ(run.code, 1) << run.err.toStdString();
        EXPECT_TRUE(run.lines.isEmpty()) << run.lines.join(u'\n').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.box))) << run.err.toStdString();
        EXPECT_EQ(run.err.contains(QStringLiteral("Demonstration Interface Initialized")),
                  c.interfaceStarted)
            << run.err.toStdString();
    }
    test::Install held;
    held.WriteLines(QStringLiteral("PROCESS.DAT"), {"2 1 0 0 0 0 0 0 0 0 0 0"});
    (void)Measure(held, {});
    EXPECT_EQ(Flag(held, 1), 2) << "the cup was moved while another program held the beam";

    // The window (or another measurement) on the same installation.
    test::Install busy;
    SingleInstance window(busy.dir);
    ASSERT_TRUE(window.Acquire());
    const MeasureRun run = Measure(busy, {});
    EXPECT_EQ(run.code, 1);
    // Which installation, and which process has it; a run without a window
    // brings nothing to the front.
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("VELCARN: Velcarn is already running on this program directory (%1) as "
                       "process %2.\n")
            .arg(QFileInfo(busy.dir).canonicalFilePath())
            .arg(QCoreApplication::applicationPid())))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("front"))) << run.err.toStdString();
}

// SIGTERM, Ctrl-C or a closed terminal stops the run at once, also in the middle of a wait,
// with the cup in and the interface closed. With --repeat 0 that is how the
// run ends, and every reading it took was a success.
TEST_F(Measuring, ASignalStopsTheRunWithTheCupIn) {
    const struct {
        const char* name;
        int signal;
        const char* repeat;
        const char* waitOut;  // the settle time after taking the cup out
        int lines;            // readings to wait for before the signal
        int code;
        const char* interval = "0.2";
        const char* waitIn = "0";  // the settle time after putting the cup in
    } cases[] = {
        {"SIGTERM, until stopped", SIGTERM, "0", "0", 2, 0},
        {"Ctrl-C before the readings asked for", SIGINT, "100", "0", 2, 1},
        {"SIGTERM during a minute's wait for the cup", SIGTERM, "1", "60", 0, 1},
        // Readings one after the other with nothing to wait for.
        {"the terminal closed (SIGHUP) between readings that never wait", SIGHUP, "0", "0", 2, 0,
         "0"},
        // The stop's grace for the instrument comes on top of the settle time.
        {"SIGTERM, with a cup that takes longer to settle than the stop's grace", SIGTERM, "0", "0",
         2, 0, "0.2", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Install install;
        install.Set("Velcarn.VelcarnWaitOutTime", QString::fromLatin1(c.waitOut));
        install.Set("Velcarn.VelcarnWaitInTime", QString::fromLatin1(c.waitIn));
        const QString csv = install.Path(QStringLiteral("beam.csv"));
        QProcess p;
        p.setProcessEnvironment(Offscreen());
        p.start(QStringLiteral(VELCARN_BINARY),
                {QStringLiteral("--measure"), QStringLiteral("--program-dir"), install.dir,
                 QStringLiteral("--absorbed"), QStringLiteral("--repeat"),
                 QString::fromLatin1(c.repeat), QStringLiteral("--interval"),
                 QString::fromLatin1(c.interval), QStringLiteral("--csv"), csv});
        ASSERT_TRUE(p.waitForStarted());
        // Until the readings are in, or a second into the cup's wait.
        QByteArray out, err;
        QElapsedTimer t;
        t.start();
        const auto ready = [&] {
            return c.lines > 0 ? out.count('\n') >= c.lines
                               : err.contains("Demonstration Interface Initialized");
        };
        while (t.elapsed() < 30000 && !ready()) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
        }
        ASSERT_TRUE(ready()) << err.toStdString();
        if (c.lines == 0) QThread::msleep(1000);
        if (c.lines > 0) {
            EXPECT_EQ(Flag(install, 1), 2) << "the cup is out while the absorbed current is read";
        }
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        t.restart();
        MeasureRun run = Finish(p, 20000);
        EXPECT_LT(t.elapsed(), 10000) << "the stop waited";
        run.lines = QString::fromLocal8Bit(out).split(u'\n', Qt::SkipEmptyParts) + run.lines;
        run.err = QString::fromLocal8Bit(err) + run.err;
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_EQ(Flag(install, 1), 1) << "the cup was left out";
        EXPECT_TRUE(run.err.contains(QStringLiteral("Demonstration Interface Closed")))
            << run.err.toStdString();
        EXPECT_GE(run.lines.size(), c.lines);
        EXPECT_EQ(test::CsvRows(Records(csv)).size(), size_t(run.lines.size()))
            << "every reading shown is in the file";
    }
}

// A controller that stops answering in the middle of a run that goes on
// until stopped: the stop tries to put the cup in, but does not sit out the
// controller's whole reply time for it, says that the cup could not be put
// in, leaves PROCESS.DAT saying that it is out, and exits with 1.
TEST_F(Measuring, AStopWithASilentControllerIsQuickAndSaysTheCupIsStillOut) {
    if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << "socat is missing";
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ready());
    QTemporaryDir simDir;
    const QString faults = simDir.filePath(QStringLiteral("faults"));
    const QString state = simDir.filePath(QStringLiteral("state"));
    QProcess sim;
    sim.start(QStringLiteral(VELCARN_TRACOR_SIM),
              {pty.theirs, QStringLiteral("--noise"), QStringLiteral("0"),
               QStringLiteral("--faults-file"), faults, QStringLiteral("--state"), state});
    ASSERT_TRUE(sim.waitForReadyRead(5000) && sim.readAllStandardOutput().contains("ready"));
    const auto simState = [&state](const QByteArray& key) {
        QFile f(state);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key + ' ')) return line.mid(key.size() + 1).trimmed();
        return QByteArray();
    };
    ASSERT_TRUE(
        test::SetUpFor(install, QStringLiteral("tracor"), {{QStringLiteral("device"), pty.ours}}));

    QProcess p;
    p.setProcessEnvironment(Offscreen());
    p.start(QStringLiteral(VELCARN_BINARY),
            {QStringLiteral("--measure"), QStringLiteral("--program-dir"), install.dir,
             QStringLiteral("--absorbed"), QStringLiteral("--repeat"), QStringLiteral("0"),
             QStringLiteral("--interval"), QStringLiteral("0.2")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out, err;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && out.count('\n') < 1) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
    }
    ASSERT_GE(out.count('\n'), 1) << err.toStdString();
    ASSERT_EQ(simState("cup"), "0") << "the cup is out while the absorbed current is read";
    QFile silent(faults);
    ASSERT_TRUE(silent.open(QIODevice::WriteOnly));
    silent.write("silent\n");
    silent.close();
    // Well into a read that gets no answer.
    p.waitForFinished(2000);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    t.restart();
    MeasureRun run = Finish(p, 60000);
    EXPECT_LT(t.elapsed(), 10000) << "the stop sat out the controller's reply time";
    run.err = QString::fromLocal8Bit(err) + run.err;
    EXPECT_EQ(run.code, 1) << "the cup could not be put in: " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("VelcarnMeasure: The cup could not be put in")))
        << run.err.toStdString();
    EXPECT_EQ(simState("cup"), "0");
    EXPECT_EQ(Flag(install, 1), 2) << "PROCESS.DAT says the cup is in, and it is not";
    sim.terminate();
    sim.waitForFinished(5000);
}

// A beam another program takes in the middle of a run that goes on until
// stopped is reported once, the run waits (no busy loop of refusals) and
// measures again once the beam is free; the refused readings make the exit
// status 1.
TEST_F(Measuring, ABeamHeldMidRunIsReportedOnceAndWaitedFor) {
    const auto holdBeam = [this](bool held) {
        // As another program writes it: whole, in one step.
        const QString tmp = install.Path(QStringLiteral("PROCESS.tmp"));
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(held ? "2 1 0 0 0 0 0 0 0 0 0 0\r\n" : "2 0 0 0 0 0 0 0 0 0 0 0\r\n");
        f.close();
        ::rename(QFile::encodeName(tmp).constData(),
                 QFile::encodeName(install.Path(QStringLiteral("PROCESS.DAT"))).constData());
    };
    QProcess p;
    p.setProcessEnvironment(Offscreen());
    p.start(QStringLiteral(VELCARN_BINARY),
            {QStringLiteral("--measure"), QStringLiteral("--program-dir"), install.dir,
             QStringLiteral("--absorbed"), QStringLiteral("--repeat"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out, err;
    const auto readUntil = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !done()) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
        }
        return done();
    };
    const QByteArray held = "Another program of the suite holds the beam control";
    ASSERT_TRUE(readUntil([&] { return out.count('\n') >= 2; }, 30000)) << err.toStdString();
    // The run itself writes the cup's flag between readings: the beam is
    // taken again until the run has seen it.
    ASSERT_TRUE(readUntil(
        [&] {
            if (!err.contains(held)) holdBeam(true);
            return err.contains(held);
        },
        20000))
        << err.toStdString();
    const qsizetype linesWhileHeld = out.count('\n');
    readUntil([] { return false; }, 2500);
    EXPECT_EQ(err.count(held), 1) << "reported once while it stays held";
    EXPECT_LT(err.size(), 20000) << "no refusal after refusal";
    EXPECT_EQ(out.count('\n'), linesWhileHeld) << "no reading while another program holds it";
    holdBeam(false);
    EXPECT_TRUE(readUntil([&] { return out.count('\n') > linesWhileHeld; }, 20000))
        << "measures again once the beam is free: " << err.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const MeasureRun run = Finish(p, 20000);
    EXPECT_EQ(run.code, 1) << "readings were refused: " << run.err.toStdString();
    EXPECT_EQ(Flag(install, 1), 1) << "the cup went in at the stop";
}

// A readings file the disk stops taking ends the run: every reading in the
// file was shown, the file ends with a whole row, and the status says so.
TEST_F(Measuring, AFullDiskEndsTheRunWithTheFileWhole) {
    const QString csv = install.Path(QStringLiteral("beam.csv"));
    // The first run writes what start-up writes once, and the file's header.
    ASSERT_EQ(Measure(install, {QStringLiteral("--csv"), csv}).code, 0);
    const qint64 before = QFileInfo(csv).size();
    QProcess p;
    p.setProcessEnvironment(Offscreen());
    p.setChildProcessModifier([before] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(before + 400);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(VELCARN_BINARY),
            {QStringLiteral("--measure"), QStringLiteral("--program-dir"), install.dir,
             QStringLiteral("--repeat"), QStringLiteral("50"), QStringLiteral("--csv"), csv});
    const MeasureRun run = Finish(p, 60000);
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("VelcarnWriteReadingCsv: Unable to write the "
                                                "readings file ") +
                                 csv))
        << run.err.toStdString();
    EXPECT_LT(run.lines.size(), 10) << "the run went on without its file";
    const test::CsvRecords rows = test::CsvRows(Records(csv));
    ASSERT_FALSE(rows.empty());
    // The first run's reading, then each one shown but the last.
    EXPECT_EQ(rows.size(), size_t(run.lines.size()));
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NEAR(rows[i][3].toDouble(), Current(run.lines[int(i) - 1]), 0.0005 + 1e-9);
    EXPECT_EQ(Flag(install, 1), 1);
}

}  // namespace
}  // namespace velcarn
