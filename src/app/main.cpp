// velcarn: the beam-current utility. This build offers the headless check of
// an installation; the window arrives with the measurement cycle.
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

#include "app/check_config.h"

namespace {
void Usage(QTextStream& err) {
    err << "usage: velcarn --check-config [DIR]\n"
           "       velcarn [--program-dir DIR] --check-config\n"
           "  --check-config [DIR]  check the installation in DIR (default: the program\n"
           "                        directory) without a window or an instrument\n"
           "  --program-dir DIR     use DIR as the suite's program directory\n";
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    QString programDir;
    bool check = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--program-dir") && i + 1 < args.size()) {
            programDir = args[++i];
        } else if (a == QLatin1String("--check-config")) {
            check = true;
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                programDir = args[++i];
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Usage(out);
            return 0;
        } else {
            err << "velcarn: unknown argument " << a << '\n';
            Usage(err);
            return 2;
        }
    }
    if (!check) {
        err << "velcarn: this build has no main window yet; run velcarn --check-config [DIR]\n";
        return 2;
    }
    return velcarn::RunCheckConfig(QCoreApplication::applicationFilePath(), programDir, out, err);
}
