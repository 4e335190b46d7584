// velcarn: the beam-current utility. Without options it opens the main
// window on the program directory; --check-config checks an installation
// without a window; --self-test runs the start-up and closes again;
// --measure takes readings without a window. The program directory is
// searched for as app/installation.h says.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/check_config.h"
#include "app/installation.h"
#include "app/measure.h"
#include "app/qt_operator.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/window_run.h"
#include "util/paths.h"

namespace {

void Usage(QTextStream& out) {
    out << "usage: velcarn [--program-dir DIR] [--trace FILE] [--self-test]\n"
           "       velcarn --check-config [DIR]\n"
           "       velcarn --measure [--absorbed] [--averages N | --count-time S] [--repeat K]\n"
           "               [--interval SECONDS] [--csv FILE] [--program-dir DIR] [--trace FILE]\n"
           "       velcarn --help | --version\n"
           "  --program-dir DIR     use DIR as the suite's program directory (default:\n"
           "                        $ZENTROVA_DIR, then the folder named in\n"
           "                        ~/.config/velcarn/velcarn.conf, then the directory\n"
           "                        of the executable when it holds ZENTROVA.INI)\n"
           "  --trace FILE          write every byte sent and received on the instrument\n"
           "                        links to FILE (passwords are shown as ********)\n"
           "  --self-test           run the whole start-up, then close; exit 0 when it\n"
           "                        succeeded, 1 when it ended the program\n"
           "  --check-config [DIR]  check the installation in DIR without a window or\n"
           "                        an instrument\n"
           "  --measure             take beam-current readings without a window: one line\n"
           "                        each on standard output, boxes and log on standard\n"
           "                        error; exit 0 when every reading was taken, 1 otherwise\n"
           "  --absorbed            measure the absorbed (specimen) current, not the cup\n"
           "  --averages N          readings to average (default: VelcarnCountTime)\n"
           "  --count-time S        count time in seconds, with a counter board\n"
           "  --repeat K            take K readings (default 1; 0: until stopped by\n"
           "                        SIGINT, SIGTERM or SIGHUP)\n"
           "  --interval SECONDS    from the start of one reading to the next (default 0)\n"
           "  --csv FILE            append a row for each reading to FILE\n"
           "  --help, -h            show this help and exit\n"
           "  --version             show the version and exit\n"
           "See velcarn(1) for more.\n";
}

struct Options {
    QString programDir;
    QString traceFile;
    bool check = false, selfTest = false, help = false, version = false;
    velcarn::MeasureOptions measure;
    QString error;
};

Options Parse(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--program-dir") && i + 1 < args.size()) {
            o.programDir = args[++i];
        } else if (a == QLatin1String("--check-config")) {
            o.check = true;
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                o.programDir = args[++i];
        } else if (a == QLatin1String("--trace")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                o.error = QStringLiteral("--trace needs a file name");
                break;
            }
            o.traceFile = args[++i];
        } else if (a == QLatin1String("--self-test")) {
            o.selfTest = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (velcarn::ParseMeasureOption(args, i, o.measure, o.error)) {
            if (!o.error.isEmpty()) break;
        } else {
            o.error = QStringLiteral("unknown option ") + a;
        }
    }
    if (o.error.isEmpty())
        o.error = velcarn::MeasureOptionsConflict(o.measure, o.check || o.selfTest);
    return o;
}

QtMessageHandler gPreviousHandler = nullptr;

void OnStartFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (gPreviousHandler)
            gPreviousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr,
                 "velcarn: the window cannot open: no display could be reached (DISPLAY=%s); "
                 "--measure, --check-config and --self-test run without one\n",
                 display.isEmpty() ? "not set" : display.constData());
    std::_Exit(1);
}

bool OpenTrace(velcarn::LinkTrace& trace, const QString& path, QTextStream& err) {
    QString why;
    if (trace.Open(path, why)) return true;
    err << "velcarn: cannot write the trace " << path << ": " << why << '\n';
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    Options options = Parse(args);
    // A relative directory is taken from where the program was started,
    // before start-up changes the working directory.
    if (!options.programDir.isEmpty())
        options.programDir = QFileInfo(velcarn::NativePath(options.programDir)).absoluteFilePath();
    if (!options.traceFile.isEmpty())
        options.traceFile = QFileInfo(velcarn::NativePath(options.traceFile)).absoluteFilePath();
    if (!options.measure.csv.isEmpty())
        options.measure.csv =
            QFileInfo(velcarn::NativePath(options.measure.csv)).absoluteFilePath();
    if (options.check || options.help || options.version || options.measure.measure ||
        !options.error.isEmpty()) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout), err(stderr);
        if (!options.error.isEmpty()) {
            err << "velcarn: " << options.error << " (velcarn --help lists the options)\n";
            return 2;
        }
        if (options.help) {
            Usage(out);
            return 0;
        }
        if (options.version) {
            out << "velcarn " VELCARN_VERSION "\n";
            return 0;
        }
        const QString exe = QCoreApplication::applicationFilePath();
        const QString programDir =
            velcarn::ResolveProgramDir(options.programDir, exe, nullptr, err);
        if (programDir.isEmpty()) return 1;
        if (options.measure.measure) {
            velcarn::LinkTrace trace;
            if (!options.traceFile.isEmpty() && !OpenTrace(trace, options.traceFile, err)) return 2;
            return velcarn::RunMeasure(exe, programDir, options.measure,
                                       options.traceFile.isEmpty() ? nullptr : &trace, out, err);
        }
        return velcarn::RunCheckConfig(exe, programDir, out, err);
    }

    // Without a display Qt would abort. The self-test shows nothing anyone
    // must see, so it runs without one; the window says what runs instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        if (!options.selfTest) {
            QTextStream(stderr) << "velcarn: there is no display to open the window on (DISPLAY "
                                   "is not set); --measure, --check-config and --self-test run "
                                   "without one\n";
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A display that is named but cannot be reached (a closed X server, ssh
    // without X forwarding) ends in Qt's fatal message: said plainly, and
    // an exit instead of an abort. Nothing has started yet.
    gPreviousHandler = qInstallMessageHandler(OnStartFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(gPreviousHandler);
    const QString exe = QCoreApplication::applicationFilePath();
    QTextStream out(stdout), err(stderr);
    std::unique_ptr<velcarn::QtOperator> op;
    if (options.selfTest) {
        op = std::make_unique<velcarn::SelfTestOperator>(
            [&err](const QString& line) { err << line << Qt::endl; });
    } else {
        op = std::make_unique<velcarn::QtOperator>();
    }
    // The self-test never waits for a click, so it only lists the places tried.
    const QString programDir = velcarn::ResolveProgramDir(
        options.programDir, exe, options.selfTest ? nullptr : op.get(), err);
    if (programDir.isEmpty()) return 1;
    velcarn::SingleInstance instance(programDir);
    if (!instance.Acquire()) {
        // The running window comes to the front; the self-test disturbs
        // nobody. The box is also a line on standard error.
        const bool front = !options.selfTest && instance.AskToFront();
        const QString text =
            velcarn::AlreadyRunningText(instance.Dir(), instance.HolderPid(), front);
        if (!options.selfTest) err << "velcarn: " << text << Qt::endl;
        (void)op->MsgBox(text, velcarn::Box::Exclamation, QStringLiteral("VELCARN"));
        return 1;
    }
    velcarn::StartOptions start{exe, programDir, {}};
    // The window's places are kept between runs; the self-test keeps none.
    if (!options.selfTest) start.placesFile = velcarn::WindowPlaces::UserFile();
    velcarn::LinkTrace trace;
    if (!options.traceFile.isEmpty()) {
        if (!OpenTrace(trace, options.traceFile, err)) return 2;
        start.trace = &trace;
    }
    // The self-test prints its boxes and log as the configuration check does.
    if (options.selfTest)
        start.echoLog = [&out](const QString& lines) {
            out << lines;
            out.flush();
        };
    // The run ends when it says so, not when its last window closes: a
    // retry replaces the main window.
    QApplication::setQuitOnLastWindowClosed(false);
    velcarn::WindowRun run(*op, start, options.selfTest, out, err);
    // SIGTERM, SIGINT and SIGHUP close the window like any other way of
    // closing, so the interface and the disk log are closed; nobody is there
    // to click, so no box of the shut-down waits.
    velcarn::OnTerminationSignals(&run, [&run] { run.CloseBySignal(); });
    QObject::connect(&run, &velcarn::WindowRun::finished, &app,
                     [&app](int code) { app.exit(code); });
    // A second copy on this installation brings this window to the front.
    QString why;
    if (!options.selfTest && !instance.Listen([&run] { run.ToFront(); }, why))
        err << "velcarn: a second start cannot bring this window to the front: " << why << Qt::endl;
    run.Start();
    return app.exec();
}
