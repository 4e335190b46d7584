// Inserting and removing the cup (or blanking the beam), and starting and
// collecting beam-current readings: averaged driver readings, counting on a
// counter board, or a current typed in from an external meter.
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"
#include "util/waits.h"

namespace velcarn {

bool RealTimeVelcarn(Session& s, int mode) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    layer::Debug(s, mode == kCupIn ? QStringLiteral("Inserting velcarn or blanking beam")
                                   : QStringLiteral("Removing velcarn or unblanking beam"));
    if (!layer::Call(s, layer::BusyType(s), [&](Driver& d) { return d.CommandCup(mode); })) {
        // Told all the same: the record follows what the instrument was told.
        if (s.driver != nullptr && s.driver->CupCommandWentOut()) s.CupCommanded(mode);
        return false;
    }
    const float wait =
        mode == kCupIn ? s.settings.VelcarnWaitInTime : s.settings.VelcarnWaitOutTime;
    const bool settled = MiscDelay(s, wait, s.loop.Now());
    // The command went out: the state is recorded even when the settle wait
    // is cancelled, so the window and the shared flags tell what was sent.
    s.BeamOn = mode != kCupIn;
    if (!RealtimeProcessFlagsSet(s, 1, mode)) return false;
    return settled || s.QuietFail();
}

bool RealTimeConfirmVelcarn(Session& s) {
    s.ErrorFlag = false;
    if (s.settings.BeamCurrent < s.settings.VelcarnBeamCurrentSafeThreshold) return true;
    const int answer =
        s.op.MsgBox(QStringLiteral("Beam current may be greater than ") +
                        NumText(double(s.settings.VelcarnBeamCurrentSafeThreshold)) +
                        QStringLiteral(" nA, are you sure it is OK to remove the velcarn cup?"),
                    Box::OKCancel | Box::Question, QStringLiteral("RealTimeConfirmVelcarn"));
    return answer == Box::AnswerOK || s.QuietFail();
}

namespace {

// A reading typed in from a meter has no progress to tell of.
bool TypedIn(const Session& s) {
    return s.settings.VelcarnCupType > 0;
}
bool Counted(const Session& s) {
    return s.driver && s.driver->Provides(DriverOp::StartVelcarnCounting);
}
// The readings an average takes: the count box rounded half up.
double Averages(const Session& s) {
    return std::floor(double(s.BeamCountTime + 0.5f));
}

// How far the reading has got, for the status window: seconds counted of
// the count time, or readings taken of those averaged.
void ReportProgress(Session& s, double done) {
    if (TypedIn(s)) return;
    if (Counted(s))
        s.op.StatusProgress(ProgressUnit::Seconds, done, s.BeamCountTime);
    else
        s.op.StatusProgress(ProgressUnit::Readings, done, Averages(s));
}

// The start shared by the cup and the absorbed current.
struct StartKind {
    const char* title;
    const char* zeroCount;     // interface 2
    const char* zeroAverages;  // every other interface
    const char* started;
    bool absorbed;
};

bool Start(Session& s, const StartKind& k, float countTime, float nominalCurrent) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    const QString title = QString::fromLatin1(k.title);
    if (countTime == 0)
        return layer::Refuse(
            s, title,
            QString::fromLatin1(FactsOf(s.settings).zeroIsCountTime ? k.zeroCount
                                                                    : k.zeroAverages));
    bool& starting = k.absorbed ? s.AbsorbedStarting : s.VelcarnStarting;
    bool& done = k.absorbed ? s.AbsorbedDone : s.VelcarnDone;
    (k.absorbed ? s.AbsorbedReadingTime : s.VelcarnReadingTime) = 0;
    (k.absorbed ? s.AbsorbedReading : s.VelcarnReading) = 0;
    const int mode = (!k.absorbed && s.settings.VelcarnCupPresent) ? kCupIn : kCupOut;
    if (!RealTimeVelcarn(s, mode)) return false;
    starting = true;
    done = false;
    if (k.absorbed || s.settings.VelcarnCupType == 0) {
        const bool ok = layer::Call(s, layer::BusyType(s), [&](Driver& d) {
            return k.absorbed ? d.StartAbsorbed(nominalCurrent, countTime)
                              : d.StartVelcarn(nominalCurrent, countTime);
        });
        if (!ok) return false;
    }
    starting = false;
    done = false;
    layer::Debug(s, QString::fromLatin1(k.started));
    ReportProgress(s, 0);
    return true;
}

}  // namespace

bool RealTimeStartVelcarn(Session& s, float countTime, float nominalCurrent) {
    static const StartKind kind{"RealTimeStartVelcarn", "Velcarn count time is zero",
                                "Velcarn averages is zero",
                                "Velcarn current acquisition started...", false};
    return Start(s, kind, countTime, nominalCurrent);
}

bool RealTimeStartAbsorbed(Session& s, float countTime, float nominalCurrent) {
    static const StartKind kind{"RealTimeStartAbsorbed", "Absorbed count time is zero",
                                "Absorbed averages is zero",
                                "Absorbed current acquisition started...", true};
    return Start(s, kind, countTime, nominalCurrent);
}

namespace {

// One reading of either kind: manual, counted or averaged.
bool Take(Session& s, bool absorbed, float& reading, float& time, bool& complete) {
    time = 1;
    complete = true;
    if (TypedIn(s))
        return absorbed ? RealTimeGetAbsorbed2(s, reading) : RealTimeGetVelcarn2(s, reading);
    if (Counted(s)) {
        if (!layer::Call(s, false, [&](Driver& d) {
                return absorbed ? d.GetAbsorbedCounts(reading, time, complete)
                                : d.GetVelcarnCounts(reading, time, complete);
            }))
            return false;
        ReportProgress(s, complete ? s.BeamCountTime : time);
        return true;
    }
    return absorbed ? RealTimeGetAbsorbed3(s, reading) : RealTimeGetVelcarn3(s, reading);
}

}  // namespace

float RealTimeReadingCurrent(const Session& s, bool absorbed) {
    const float reading = absorbed ? s.AbsorbedReading : s.VelcarnReading;
    const float time = absorbed ? s.AbsorbedReadingTime : s.VelcarnReadingTime;
    float current = 0;
    if (time != 0) current = reading / time;
    if (s.settings.VelcarnCountsToCurrentFactor != 0)
        current = current / s.settings.VelcarnCountsToCurrentFactor;
    return current;
}

bool RealTimeGetVelcarn(Session& s) {
    s.ErrorFlag = false;
    if (s.VelcarnDone) return true;
    if (!layer::Pace(s)) return false;
    const bool stage = s.settings.VelcarnStagePresent;
    if (stage) {
        // The position to come back to is read only when no earlier reading
        // still owes its return: one that stopped on the way (a cancel, a
        // failure, a near-zero current) left the stage away from where the
        // operator had it, and this reading brings it back there.
        if (!s.VelcarnStageReturn) {
            StagePosition here{};
            if (!VelcarnStageSaveCurrent(s, here)) return false;
            s.VelcarnStageReturn = here;
        }
        StagePosition cup{};
        for (int i = 1; i <= 6; ++i) cup[i] = s.settings.VelcarnStagePositions[i];
        if (!VelcarnStageMove(s, cup)) return false;
    }
    float reading = 0, time = 1;
    bool complete = true;
    if (!Take(s, false, reading, time, complete)) return false;
    s.VelcarnReading = reading;
    s.VelcarnReadingTime = time;
    if (complete) {
        s.VelcarnDone = true;
        layer::Debug(s, QStringLiteral("Velcarn current acquisition done (current= ") +
                            NumText(double(reading)) + u')');
        if (s.settings.MinimumVelcarnCounts > reading) {
            s.op.MsgBox(QStringLiteral("Beam current is near zero (") +
                            GeneralNumber(double(reading)) + u' ' + s.BeamCurrentUnits +
                            QStringLiteral("), the filament may be blown, please check"),
                        Box::Exclamation, QStringLiteral("RealTimeGetVelcarn"));
            return s.QuietFail();
        }
    }
    if (stage) {
        if (!VelcarnStageMove(s, *s.VelcarnStageReturn)) return false;
        s.VelcarnStageReturn.reset();
    }
    return true;
}

bool RealTimeGetAbsorbed(Session& s) {
    s.ErrorFlag = false;
    if (s.AbsorbedDone) return true;
    if (!layer::Pace(s)) return false;
    float reading = 0, time = 1;
    bool complete = true;
    if (!Take(s, true, reading, time, complete)) return false;
    s.AbsorbedReading = reading;
    s.AbsorbedReadingTime = time;
    if (complete) {
        s.AbsorbedDone = true;
        layer::Debug(s, QStringLiteral("Absorbed current acquisition done (current= ") +
                            NumText(double(reading)) + u')');
    }
    return true;
}

namespace {
// Readings averaged between two passes of the window's events.
constexpr int kAveragesBetweenEvents = 1000;

bool Manual(Session& s, const char* prompt, const char* title, float& remembered, float& current) {
    s.ErrorFlag = false;
    // The number the answer starts with is taken ("12.5 nA" is 12.5); an
    // answer that starts with none is asked for again rather than read as 0
    // (which would pass for a blown filament).
    static const QRegularExpression number(QStringLiteral(R"(^\s*[-+]?(\d|\.\d))"));
    for (;;) {
        const std::optional<QString> answer = s.op.InputBox(
            QString::fromLatin1(prompt), QString::fromLatin1(title), NumText(double(remembered)));
        if (!answer || answer->isEmpty()) return s.QuietFail();
        const double value = LeadingNumber(*answer);
        if (!number.match(*answer).hasMatch() || !std::isfinite(value)) {
            s.op.MsgBox(QStringLiteral("\"") + *answer +
                            QStringLiteral("\" is not a current: please enter a number of nA"),
                        Box::Exclamation, QString::fromLatin1(title));
            continue;
        }
        current = static_cast<float>(value);
        remembered = current;
        return true;
    }
}

bool Averaged(Session& s, bool absorbed, float& current) {
    s.ErrorFlag = false;
    const double rounded = Averages(s);
    if (!(rounded >= 1))
        return layer::Refuse(
            s,
            absorbed ? QStringLiteral("RealTimeGetAbsorbed3")
                     : QStringLiteral("RealtimeGetVelcarn3"),
            absorbed ? QStringLiteral(
                           "Invalid number of absorbed current averages (must be at least one)")
                     : QStringLiteral("Invalid number of velcarn averages (must be at least one)"));
    const int n = rounded < std::numeric_limits<int>::max() ? static_cast<int>(rounded)
                                                            : std::numeric_limits<int>::max();
    double sum = 0;
    const bool busy = layer::BusyType(s);
    long shown = 0;  // thousandths of the average taken, as last shown
    for (int i = 0; i < n; ++i) {
        float one = 0;
        if (!layer::Call(s, busy, [&](Driver& d) {
                return absorbed ? d.GetAbsorbed(one) : d.GetVelcarn(one);
            }))
            return false;
        sum += one;
        // Told as it grows, not for each of a long series' readings.
        const long now = static_cast<long>(1000.0 * (i + 1) / n);
        if (now != shown) {
            shown = now;
            ReportProgress(s, i + 1);
        }
        // A long series lets the window in now and then, so that Cancel in
        // the status window can end it.
        if (i % kAveragesBetweenEvents == kAveragesBetweenEvents - 1) {
            s.loop.ProcessEvents();
            if (s.CancelRequested) return s.QuietFail();
        }
    }
    current = static_cast<float>(sum / n);
    return true;
}
}  // namespace

bool RealTimeGetVelcarn2(Session& s, float& current) {
    return Manual(s, "Enter Beam Current in nA", "RealTimeGetVelcarn2", s.LastManualVelcarn,
                  current);
}

bool RealTimeGetAbsorbed2(Session& s, float& current) {
    return Manual(s, "Enter Absorbed Current in nA", "RealTimeGetAbsorbed2", s.LastManualAbsorbed,
                  current);
}

bool RealTimeGetVelcarn3(Session& s, float& current) {
    return Averaged(s, false, current);
}

bool RealTimeGetAbsorbed3(Session& s, float& current) {
    return Averaged(s, true, current);
}

}  // namespace velcarn
