// velcarn: the beam-current utility. Without options it opens the main
// window on the program directory; --check-config checks an installation
// without a window; --self-test runs the start-up and closes again. The
// program directory is searched for as app/installation.h says.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <memory>

#include <unistd.h>
#include <csignal>

#include "app/check_config.h"
#include "app/form_main.h"
#include "app/installation.h"
#include "app/qt_operator.h"
#include "app/single_instance.h"
#include "util/paths.h"

namespace {

void Usage(QTextStream& out) {
    out << "usage: velcarn [--program-dir DIR] [--trace FILE] [--self-test]\n"
           "       velcarn --check-config [DIR]\n"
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
           "  --help, -h            show this help and exit\n"
           "  --version             show the version and exit\n"
           "See velcarn(1) for more.\n";
}

// SIGTERM and SIGINT close the window like any other way of closing, so the
// interface and the disk log are closed. The handler only writes to a pipe;
// the window closes from the event loop.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    (void)::write(gSignalPipe[1], &byte, 1);
}

void CloseOnSignals(QWidget& window) {
    if (::pipe(gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        (void)::read(gSignalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

struct Options {
    QString programDir;
    QString traceFile;
    bool check = false, selfTest = false, help = false, version = false;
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
        } else {
            o.error = QStringLiteral("unknown argument ") + a;
        }
    }
    return o;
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
    if (options.check || options.help || options.version || !options.error.isEmpty()) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout), err(stderr);
        if (!options.error.isEmpty()) {
            err << "velcarn: " << options.error << '\n';
            Usage(err);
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
        return velcarn::RunCheckConfig(exe, programDir, out, err);
    }

    QApplication app(argc, argv);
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
        QMessageBox::warning(nullptr, QStringLiteral("VELCARN"), velcarn::kAlreadyRunning);
        return 1;
    }
    velcarn::StartOptions start{exe, programDir, {}};
    velcarn::LinkTrace trace;
    if (!options.traceFile.isEmpty()) {
        QString why;
        if (!trace.Open(options.traceFile, why)) {
            err << "velcarn: cannot write the trace " << options.traceFile << ": " << why << '\n';
            return 2;
        }
        start.trace = &trace;
    }
    // The self-test prints its boxes and log as the configuration check does.
    if (options.selfTest)
        start.echoLog = [&out](const QString& lines) {
            out << lines;
            out.flush();
        };
    velcarn::FormMain form(*op, start);
    CloseOnSignals(form);
    int code = 0;
    QObject::connect(&form, &velcarn::FormMain::startUpEnded, &app, [&] {
        // A start-up cut short by a request to close ends as that close does.
        code = form.CloseAsked() ? 0 : 1;
        form.close();
        app.exit(code);
    });
    if (options.selfTest) {
        // Close through the normal shut-down as soon as start-up has finished.
        QObject::connect(&form, &velcarn::FormMain::startUpFinished, &app, [&] {
            form.close();
            app.exit(0);
        });
    }
    form.show();
    const int result = app.exec();
    return code != 0 ? code : result;
}
