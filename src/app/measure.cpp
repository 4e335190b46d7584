#include "app/measure.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/console_operator.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/velcarn_readings.h"
#include "config/files.h"
#include "config/init_ini.h"
#include "config/loaders.h"
#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "instrument/startup.h"
#include "output/log.h"
#include "util/operation.h"
#include "util/qt_event_loop.h"
#include "util/waits.h"

namespace velcarn {

namespace {
// The options that take a value: what the value must be.
enum class Value { Positive, Whole, WholeOrZero, NotNegative, File };

std::optional<double> Number(const QString& text, Value kind) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return {};
    const bool whole = v == std::floor(v) && v <= std::numeric_limits<int>::max();
    switch (kind) {
        case Value::Positive:
            return v > 0 && v <= std::numeric_limits<float>::max() ? std::optional(v)
                                                                   : std::nullopt;
        case Value::Whole:
            return whole && v >= 1 ? std::optional(v) : std::nullopt;
        case Value::WholeOrZero:
            return whole && v >= 0 ? std::optional(v) : std::nullopt;
        default:
            return v >= 0 ? std::optional(v) : std::nullopt;
    }
}
}  // namespace

bool ParseMeasureOption(const QStringList& args, int& i, MeasureOptions& o, QString& error) {
    const QString& a = args[i];
    if (a == QLatin1String("--measure")) {
        o.measure = true;
        return true;
    }
    if (a == QLatin1String("--absorbed")) {
        o.absorbed = o.others = true;
        return true;
    }
    const struct {
        const char* name;
        Value kind;
        const char* what;
    } valued[] = {
        {"--averages", Value::Whole, "a whole number of readings, 1 or more"},
        {"--count-time", Value::Positive, "a count time in seconds above 0"},
        {"--repeat", Value::WholeOrZero, "a whole number of readings (0: until stopped)"},
        {"--interval", Value::NotNegative, "a number of seconds, 0 or more"},
        {"--csv", Value::File, "a file name"},
    };
    for (const auto& option : valued) {
        if (a != QLatin1String(option.name)) continue;
        o.others = true;
        const QString value = i + 1 < args.size() ? args[++i] : QString();
        const std::optional<double> number =
            option.kind == Value::File ? std::optional(0.0) : Number(value, option.kind);
        if (value.isEmpty() || !number) {
            error = a + QStringLiteral(" needs ") + QLatin1String(option.what) +
                    (value.isEmpty() ? QString() : QStringLiteral(", not \"") + value + u'"');
            return true;
        }
        if (a == QLatin1String("--averages")) o.averages = number;
        if (a == QLatin1String("--count-time")) o.countTime = number;
        if (a == QLatin1String("--repeat")) o.repeat = static_cast<int>(*number);
        if (a == QLatin1String("--interval")) o.interval = *number;
        if (a == QLatin1String("--csv")) o.csv = value;
        return true;
    }
    return false;
}

QString MeasureOptionsConflict(const MeasureOptions& o, bool otherMode) {
    if (o.others && !o.measure)
        return QStringLiteral(
            "--absorbed, --averages, --count-time, --repeat, --interval and "
            "--csv go with --measure");
    if (o.measure && otherMode)
        return QStringLiteral("--measure does not go with --check-config or --self-test");
    if (o.averages && o.countTime)
        return QStringLiteral("give --averages or --count-time, not both");
    return {};
}

namespace {

const QString kTitle = QStringLiteral("VelcarnMeasure");
constexpr double kRetrySeconds = 1.0;
// What a stop by a signal still does with the instrument (the cup put in,
// the interface closed) gets this long for each step: a wait that would go
// on past it is cancelled, so that an instrument that no longer answers does
// not hold a service stop or a logout for its whole reply time. An
// instrument that answers is done long before.
constexpr int kSignalStopGraceMs = 3000;

// True when the suite's other programs leave the beam to us: PROCESS.DAT's
// beam-control flag is clear (the window greys its cup button otherwise; a
// run nobody watches takes no reading that would move the cup). With
// `reported`, a beam held reading after reading is reported once, until it
// is free again.
bool BeamControlFree(Session& s, bool* reported = nullptr) {
    if (RealtimeProcessFlagsGet(s, 2, 0)) {
        if (reported) *reported = false;
        return true;
    }
    if (s.ErrorFlag || (reported && *reported)) return false;
    if (reported) *reported = true;
    return s.Warn(kTitle, QStringLiteral("Another program of the suite holds the beam control (") +
                              s.paths.ProcessFlagsFile + QStringLiteral("): no reading was taken"));
}

// The count box's value from the options, checked as the window checks it.
bool SetCount(Session& s, const MeasureOptions& o) {
    const bool counting = VelcarnCountsTime(s);
    if (counting && o.averages)
        return s.Warn(kTitle, QStringLiteral("This interface counts the beam for a time: give "
                                             "--count-time instead of --averages"));
    if (!counting && o.countTime)
        return s.Warn(kTitle, QStringLiteral("This interface averages readings: give --averages "
                                             "instead of --count-time"));
    const double value = o.averages    ? *o.averages
                         : o.countTime ? *o.countTime
                                       : double(s.settings.VelcarnCountTime);
    if (!VelcarnCountValid(s, value)) return s.Warn(kTitle, QStringLiteral("Invalid count time"));
    s.BeamCountTime = static_cast<float>(value);
    return true;
}

}  // namespace

QString PasswordNotGivenText(const QString& iniPath) {
    return QStringLiteral("Rlogin_Password is not given in ") + iniPath +
           QStringLiteral(": a run without a window cannot ask for it");
}

namespace {

// What the window would ask the operator for cannot be asked without one.
bool NothingToAsk(Session& s) {
    if (s.settings.VelcarnCupType > 0)
        return s.Warn(kTitle, QStringLiteral("The beam current is typed in from a meter here "
                                             "(VelcarnCupType in ") +
                                  s.paths.MainIniPath +
                                  QStringLiteral("): a run without a window cannot ask for it"));
    if (PasswordToAsk(s.settings)) return s.Warn(kTitle, PasswordNotGivenText(s.paths.MainIniPath));
    return true;
}

// The start-up of the window up to its timers, without a window. `up` is
// set once the interface has started.
bool StartUp(Session& s, const QString& exePath, const QString& programDir, const MeasureOptions& o,
             bool& up) {
    if (!LoadInstallation(s, exePath, programDir) || !NothingToAsk(s) || !SetCount(s, o) ||
        !BeamControlFree(s))
        return false;
    if (!o.csv.isEmpty() && !VelcarnOpenReadingsCsv(s, o.csv, true)) return false;
    return StartInstrument(s, &up);
}

// One reading, polled as the window's position/count timer polls it.
bool TakeReading(Session& s, bool absorbed, QTextStream& out, bool& heldReported) {
    // The cup as the suite's programs left it, as the window's process timer
    // keeps it.
    const bool inserted = RealtimeProcessFlagsGet(s, 1, 1);
    if (s.ErrorFlag) return false;  // the cup stays as last known
    s.BeamOn = !inserted;
    if (!BeamControlFree(s, &heldReported)) return false;
    const float count = s.BeamCountTime, nominal = s.settings.BeamCurrent;
    if (!(absorbed ? RealTimeStartAbsorbed(s, count, nominal)
                   : RealTimeStartVelcarn(s, count, nominal)))
        return false;
    for (;;) {
        if (!(absorbed ? RealTimeGetAbsorbed(s) : RealTimeGetVelcarn(s))) return false;
        if (absorbed ? s.AbsorbedDone : s.VelcarnDone) break;
        if (!MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now())) return false;
    }
    const float current = RealTimeReadingCurrent(s, absorbed);
    out << VelcarnReadingText(s, absorbed, current) << Qt::endl;
    return VelcarnWriteReadingCsv(s, absorbed, current);
}

// The readings asked for; true when each was taken and written. A reading
// cut short by a stop is no failure, but one fewer taken.
bool TakeReadings(Session& s, const MeasureOptions& o, QTextStream& out) {
    int taken = 0;
    bool failed = false, failedLast = false, heldReported = false;
    double last = s.loop.Now();
    for (int n = 0; o.repeat == 0 || n < o.repeat; ++n) {
        // After a reading that failed the next one waits at least a second,
        // so that a beam held by another program, or an instrument that
        // keeps failing, is not asked again and again without a pause.
        const double pause = failedLast ? std::max(o.interval, kRetrySeconds) : o.interval;
        if (n > 0 && !MiscDelay(s, pause, last)) break;
        last = s.loop.Now();
        failedLast = !TakeReading(s, o.absorbed, out, heldReported);
        if (!failedLast)
            ++taken;
        else if (!s.CloseRequested())
            failed = true;
        // Nothing is being measured between readings.
        s.VelcarnDone = s.AbsorbedDone = true;
        (void)IODumpLog(s);
        // A reading with nothing to wait for lets no event in: a signal is
        // seen here at the latest.
        s.loop.ProcessEvents();
        if (s.CloseRequested()) break;
        // A readings file that could not be written ends the run: its
        // readings would be lost.
        if (!o.csv.isEmpty() && !s.readingsCsv.IsOpen()) return false;
    }
    return !failed && (o.repeat == 0 || taken == o.repeat);
}

}  // namespace

int RunMeasure(const QString& exePath, const QString& programDir, const MeasureOptions& o,
               LinkTrace* trace, QTextStream& out, QTextStream& err) {
    ConsoleOperator op(err);
    QtEventLoop loop;
    PrintingLogView view(err);
    Links links;
    links.SetTrace(trace);
    Session s(op, loop, view);
    s.HasWindows = false;
    s.links = &links;
    ForwardLinkEvents(s, links);
    // A signal asks for the close: the running wait is cancelled at once.
    QObject context;
    OnTerminationSignals(&context, [&s] { (void)s.RequestClose(); });

    SingleInstance instance(programDir.isEmpty() ? QFileInfo(exePath).absolutePath() : programDir);
    if (!instance.Acquire()) {
        (void)op.MsgBox(AlreadyRunningText(instance.Dir(), instance.HolderPid(), false),
                        Box::Exclamation, QStringLiteral("VELCARN"));
        return 1;
    }
    // The log reaches standard error as the window's log timer shows it,
    // also in the middle of a long wait.
    QTimer logTimer;
    QObject::connect(&logTimer, &QTimer::timeout, &context, [&s] { (void)IODumpLog(s); });
    logTimer.start(500);
    bool started = false, up = false, ok = false;
    {
        const Operation operation(s, Operation::Kind::Command);
        started = StartUp(s, exePath, programDir, o, up);
        logTimer.setInterval(std::max(100, static_cast<int>(s.settings.LogWindowInterval * 1000)));
        ok = started && TakeReadings(s, o, out);
    }
    logTimer.stop();
    // As the window closes: after a start-up that failed by itself nothing
    // is closed. A run that was stopped puts the cup in (or blanks the beam)
    // first. Each of the two steps of a stop gets the stop's grace (putting
    // the cup in, its settle time besides); a wait past it is cancelled, and
    // so is every wait after a second signal. A cup that could not be put
    // in, or an interface that did not close, is no clean end.
    const bool stopped = s.CloseRequested();
    {
        const Operation operation(s, Operation::Kind::Close);
        s.CancelRequested = false;
        QTimer grace;
        grace.setSingleShot(true);
        QObject::connect(&grace, &QTimer::timeout, &context, [&s] { s.CancelRequested = true; });
        if (up && stopped) {
            grace.start(kSignalStopGraceMs + static_cast<int>(s.settings.VelcarnWaitInTime * 1000));
            if (!RealTimeVelcarn(s, kCupIn)) {
                ok = false;
                (void)IOMsgBox(s,
                               QStringLiteral("The cup could not be put in (or the beam blanked) "
                                              "when the run was stopped: it may still be out"),
                               Box::Exclamation, kTitle);
            }
        }
        if (stopped) grace.start(kSignalStopGraceMs);
        if ((started || stopped) && !RealTimeCloseInterface(s)) ok = false;
    }
    s.readingsCsv.Close();
    (void)IODumpLog(s);
    if (s.DiskLogOpen) (void)IOCloseOUTFile(s);
    return ok ? 0 : 1;
}

}  // namespace velcarn
