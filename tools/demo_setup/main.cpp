// velcarn-demo-setup: sets a folder up as a demo installation for one
// interface (demo_setup.h says how), for run-demo.sh and for trying an
// interface by hand. Standard output gets one NAME=VALUE line for each
// environment variable the program's simulated libraries need; standard
// error what was done, or why nothing could be.
#include <QCoreApplication>
#include <QMap>
#include <QStringList>
#include <cstdio>

#include "demo_setup.h"

namespace {

// Standard output and standard error both go through here, so run-demo.sh can read the NAME=VALUE
// lines apart from the notes.
void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

// The list of kinds and their keys comes from Kinds(); VELCARN_DEMO_TEMPLATE is joined into the
// literal, so it must be a string literal given when building.
QString Usage() {
    QStringList lines{
        QStringLiteral("usage: velcarn-demo-setup [--template DIR] KIND DIR [KEY=VALUE ...]"),
        QStringLiteral("Sets DIR up as a demo installation for KIND: the template's files when"),
        QStringLiteral("DIR holds no ZENTROVA.INI (else the copy is kept as it is), the kind's"),
        QStringLiteral("own changes once, and the values given here every time."),
        QStringLiteral(
            "--template DIR  the demo installation to copy (default: " VELCARN_DEMO_TEMPLATE ")"),
        QStringLiteral("KIND and its KEYs:")};
    for (const velcarn_demo::Kind& kind : velcarn_demo::Kinds()) {
        lines << QStringLiteral("  %1  (InterfaceType=%2) %3")
                     .arg(kind.name)
                     .arg(kind.interfaceType)
                     .arg(kind.summary);
        for (const velcarn_demo::RunTimeKey& key : kind.keys)
            lines << QStringLiteral("      %1=...%2  %3")
                         .arg(key.name, key.required ? QString() : QStringLiteral(" (optional)"),
                              key.meaning);
    }
    return lines.join(u'\n');
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The program's own name is dropped.
    QStringList args = app.arguments().mid(1);
    // Help anywhere among the arguments wins over everything else.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        Print(stdout, Usage());
        return 0;
    }
    QString templateDir = QStringLiteral(VELCARN_DEMO_TEMPLATE);
    // --template is taken only as the first argument; in any other place it is read as KIND, DIR
    // or a bad KEY=VALUE.
    if (!args.isEmpty() && args.first() == QLatin1String("--template")) {
        if (args.size() < 2) {
            Print(stderr, QStringLiteral("velcarn-demo-setup: --template needs a folder"));
            return 2;
        }
        templateDir = args[1];
        args = args.mid(2);
    }
    // Exit code 2 means the command line was wrong; 1 means the set-up itself failed.
    if (args.size() < 2) {
        Print(stderr, Usage());
        return 2;
    }
    QMap<QString, QString> values;
    for (const QString& arg : args.mid(2)) {
        const qsizetype eq = arg.indexOf(u'=');
        // An index of -1 (no '=') and 0 (empty key, as in "=5") are both refused; only the first
        // '=' splits, so "A=b=c" gives A the value "b=c", and "A=" gives it an empty value.
        if (eq <= 0) {
            Print(stderr, QStringLiteral("velcarn-demo-setup: \"%1\" is not KEY=VALUE").arg(arg));
            return 2;
        }
        // A key given twice is refused rather than the last one winning; keys differing only in
        // letter case count as different.
        if (values.contains(arg.left(eq))) {
            Print(stderr,
                  QStringLiteral("velcarn-demo-setup: %1 is given twice").arg(arg.left(eq)));
            return 2;
        }
        values.insert(arg.left(eq), arg.mid(eq + 1));
    }
    velcarn_demo::Outcome outcome;
    QString error;
    // SetUp checks that every key given belongs to the kind.
    if (!velcarn_demo::SetUp(args[0], args[1], values, templateDir, outcome, error)) {
        Print(stderr, QStringLiteral("velcarn-demo-setup: ") + error);
        return 1;
    }
    // Notes are printed only when the set-up succeeded; on failure only the error is.
    for (const QString& note : outcome.notes) Print(stderr, note);
    for (const QString& line : outcome.environment) Print(stdout, line);
    return 0;
}
