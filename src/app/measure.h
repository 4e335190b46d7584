// Measuring from the command line (--measure), for cron-driven beam logging
// and the lab's other programs: the start-up without a window, the
// instrument interface, the readings (one line each on standard output, a
// row each in the --csv file), and the interface closed as at the end of the
// program. Boxes and log lines go to standard error.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace velcarn {

class LinkTrace;

struct MeasureOptions {
    bool measure = false;                       // --measure
    bool others = false;                        // any of the options below was given
    bool absorbed = false;                      // --absorbed
    std::optional<double> averages, countTime;  // --averages N, --count-time S
    int repeat = 1;                             // --repeat K; 0: until stopped
    double interval = 0;                        // --interval S, start to start
    QString csv;                                // --csv FILE
};

// Takes the option at args[i] and its value (i moves past it) when it is one
// of the measurement's; false when it is not. A bad value sets `error`.
bool ParseMeasureOption(const QStringList& args, int& i, MeasureOptions& o, QString& error);
// The complaint about options that do not go together, or an empty text.
// otherMode: --check-config or --self-test was given too.
QString MeasureOptionsConflict(const MeasureOptions& o, bool otherMode);

// What a run without a window says of a password it would have to ask for
// (PasswordToAsk); iniPath: the installation's ZENTROVA.INI.
QString PasswordNotGivenText(const QString& iniPath);

// Runs the measurement on programDir (empty: the executable's directory).
// Returns 0 when every reading asked for was taken and written and the
// interface closed, 1 otherwise. A SIGTERM, SIGINT or SIGHUP ends it with the
// cup in; with --repeat 0 that is its normal end. A stop that could not put
// the cup in returns 1.
int RunMeasure(const QString& exePath, const QString& programDir, const MeasureOptions& o,
               LinkTrace* trace, QTextStream& out, QTextStream& err);

}  // namespace velcarn
