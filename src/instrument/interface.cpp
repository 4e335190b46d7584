// Bringing the interface up and down, the default instrument state, and the
// process flags shared with the suite's other programs.
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>

#include "config/item_reader.h"
#include "drivers/demo/demo_driver.h"
#include "drivers/elionix/elionix_driver.h"
#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"
#include "drivers/jeol_socket/jeol_socket_driver.h"
#include "drivers/orvik/orvik_driver.h"
#include "drivers/sesame/sesame_driver.h"
#include "drivers/sx100/sx100_driver.h"
#include "drivers/sx50/sx50_driver.h"
#include "drivers/tracor/tracor_driver.h"
#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"
#include "util/suite_file.h"
#include "util/waits.h"

namespace velcarn {

namespace {

template <typename D>
std::unique_ptr<Driver> Make(OutputSession& s, DriverHost& host) {
    return std::make_unique<D>(s, host);
}

// In the order of the interface table (checked below).
const InterfaceKind kInterfaces[] = {
    {Interface::Demo, Make<DemoDriver>},
    {Interface::Orvik, Make<OrvikDriver>},
    {Interface::JeolSocket, Make<JeolSocketDriver>},
    {Interface::Sesame, Make<SesameDriver>},
    {Interface::Tracor, Make<TracorDriver>},
    {Interface::SX100, Make<SX100Driver>},
    {Interface::SX50, Make<SX50Driver>},
    {Interface::JeolRlogin, Make<JeolRloginDriver>},
    {Interface::Elionix, Make<ElionixDriver>},
};

}  // namespace

const InterfaceKind& InterfaceKindOf(const Settings& v) {
    const Interface id = FactsOf(v).id;
    for (const InterfaceKind& kind : kInterfaces)
        if (kind.id == id) return kind;
    return kInterfaces[0];
}

namespace layer {

bool Pace(Session& s) {
    MiscDoEvents(s, s.settings.CommandPacingInterval);
    return true;
}

bool BusyType(const Session& s) {
    return FactsOf(s.settings).busyAroundCalls;
}

bool Refuse(Session& s, const QString& title, const QString& text) {
    (void)RealTimeVelcarn(s, kCupIn);
    return IOMsgBox(s, text, Box::Exclamation, title);
}

bool NoDriver(Session& s) {
    return IOMsgBox(s, QStringLiteral("The instrument interface is not initialized"),
                    Box::Exclamation, QStringLiteral("RealTime"));
}

void Debug(Session& s, const QString& line) {
    if (s.settings.DebugMode) IOWriteLog(s, line);
}

bool PollPause(Session& s) {
    if (FactsOf(s.settings).simulatedPollPause) return MiscDelay2(s, 2000);
    return MiscDelay(s, s.settings.RealTimeInterval, s.loop.Now());
}

}  // namespace layer

bool InitRealTime(Session& s) {
    s.ErrorFlag = false;
    s.VelcarnStarting = s.AbsorbedStarting = true;
    s.VelcarnDone = s.AbsorbedDone = false;
    s.VelcarnReading = s.VelcarnReadingTime = 0;
    s.AbsorbedReading = s.AbsorbedReadingTime = 0;
    return true;
}

bool RealTimeInitInterface(Session& s) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("RealTimeInitInterface");
    if (!s.InterfaceEnabled) {
        const int answer =
            s.op.MsgBox(QStringLiteral("Do you want to interface to the microprobe hardware?"),
                        Box::YesNo | Box::Question | Box::DefaultButton2, title);
        s.InterfaceEnabled = answer == Box::AnswerYes;
        if (!s.InterfaceEnabled) return true;
    }
    if (PasswordToAsk(s.settings)) {
        // The password is asked for and kept in memory for this run only.
        s.op.SetCursor(Cursor::Normal);
        const std::optional<QString> entered =
            s.op.PasswordPrompt(kPasswordPromptText, kPasswordPromptTitle);
        s.op.SetCursor(Cursor::Hourglass);
        if (!entered) {  // Cancel
            s.EndRequested = true;
            return s.QuietFail();
        }
        // Closed with its close box the prompt gives the empty entry of the
        // last OK: the blank password below.
        s.settings.Rlogin_Password = entered->trimmed();
        if (s.settings.Rlogin_Password.isEmpty())
            return s.WarnEnd(
                title,
                QStringLiteral("Rlogin IP Password (Rlogin interface) is blank as entered or as "
                               "specified in ") +
                    s.paths.MainIniPath);
    }
    if (!RealTimeInterfaceAvailable(s)) return false;
    const InterfaceKind& kind = InterfaceKindOf(s.settings);
    if (!InitRealTime(s)) return false;
    if (!RealTimeInitStatus(s, InitStatus::Initializing)) return false;
    s.driver = kind.make(s, s);
    if (!s.driver->InitInterface()) {
        s.EndRequested = true;
        return s.QuietFail();
    }
    return RealTimeInitStatus(s, InitStatus::Done);
}

bool RealTimeInterfaceAvailable(OutputSession& s) {
    s.ErrorFlag = false;
    if (InterfaceKindOf(s.settings).make) return true;
    return s.WarnEnd(QStringLiteral("RealTimeInitInterface"),
                     QStringLiteral("The ") + InterfaceDisplayName(s.settings) +
                         QStringLiteral(" interface (InterfaceType") +
                         NumText(int(s.settings.InterfaceType)) +
                         QStringLiteral(") is not available in this version of Velcarn. "
                                        "Please check InterfaceType in ") +
                         s.paths.MainIniPath);
}

bool RealTimeInitStatus(Session& s, InitStatus mode) {
    s.ErrorFlag = false;
    const QString caption = QStringLiteral("Automation Status");
    switch (mode) {
        case InitStatus::Initializing:
            s.op.StatusShow(caption, QString());
            s.op.StatusShow(caption, QStringLiteral("Please wait while ") +
                                         InterfaceDisplayName(s.settings) +
                                         QStringLiteral(" interface is initialized..."));
            if (!MiscDelay(s, 1.0, s.loop.Now()) || s.CancelRequested) {
                s.op.StatusHide();
                return s.QuietFail();
            }
            return true;
        case InitStatus::Done:
            s.op.StatusHide();
            return true;
        case InitStatus::SettingDefaults:
            s.op.StatusShow(caption, QString());
            s.op.StatusShow(caption, QStringLiteral("Setting default instrument state..."));
            return true;
    }
    return true;
}

bool RealTimeSetDefaultState(Session& s) {
    s.ErrorFlag = false;
    if (!RealTimeInitStatus(s, InitStatus::SettingDefaults)) return false;
    layer::Debug(s, QStringLiteral("Reading current motor positions..."));
    if (!RealTimeGetAllPositions(s)) return false;
    layer::Debug(s, QStringLiteral("Setting PHA defaults..."));
    const ScalerTable& t = s.scalers;
    for (int i = 1; i <= s.TotalSpecs(); ++i)
        if (!RealtimeSetPHAParameters(s, i, t.DefaultBaseline[i], t.DefaultWindow[i],
                                      t.DefaultGain[i], t.DefaultBias[i], 0, t.Deadtime[i]))
            return false;
    layer::Debug(s, QStringLiteral("Setting Detector defaults..."));
    const DetectorTable& d = s.detectors;
    for (int i = 1; i <= s.TotalSpecs(); ++i) {
        const auto name = [&](const DetectorOption& o) {
            const int index = o.defaultIndex[i];
            return index >= 1 && index <= MAXCHOICE ? o.names[i][index] : QString();
        };
        if (!RealTimeSetDetector(s, i, name(d.SlitSize), name(d.SlitPosition),
                                 name(d.DetectorMode)))
            return false;
    }
    if (s.settings.FilamentStandbyPresent) {
        layer::Debug(s, QStringLiteral("Turning off filament standby..."));
        if (!RealTimeFilamentStandby(s, kStandbyOff)) return false;
    }
    if (s.settings.DefaultBlankBeamFlag) {
        layer::Debug(s, QStringLiteral("Setting default velcarn cup or beam blank state..."));
        if (!RealTimeVelcarn(s, kCupIn)) return false;
    } else if (!RealTimeVelcarn(s, kCupOut)) {
        return false;
    }
    return RealTimeInitStatus(s, InitStatus::Done);
}

bool RealTimeCloseInterface(Session& s) {
    s.ErrorFlag = false;
    if (!s.driver) return true;
    const bool ok = s.driver->CloseInterface();
    s.driver.reset();
    return ok;
}

bool RealTimeFilamentStandby(Session& s, int mode) {
    s.ErrorFlag = false;
    if (!layer::Pace(s)) return false;
    if (mode != 1 && mode != 2)
        return layer::Refuse(s, QStringLiteral("RealTimeFilamentStandby"),
                             QStringLiteral("Bad mode parameter, must be 1 for on or 2 for off"));
    if (!s.driver || !s.driver->Provides(DriverOp::FilamentStandby)) return true;
    return layer::Call(s, layer::BusyType(s), [&](Driver& d) { return d.FilamentStandby(mode); });
}

namespace {
constexpr int kProcessFlags = 12;
using Flags = ProcessFlagValues;

// The other programs of the suite rewrite PROCESS.DAT in place at any
// moment. A read that meets a short, unreadable or locked file is tried
// again for this long before the file counts as damaged.
constexpr double kSettleSeconds = 1.0;
constexpr double kRetrySeconds = 0.02;

Flags Parse(const QByteArray& bytes, const QString& path) {
    ItemReader r(DecodeCp1252(bytes), path);
    Flags flags{};
    for (int i = 1; i <= kProcessFlags; ++i) flags[i] = r.ReadWhole();
    return flags;
}

QByteArray Render(const Flags& flags) {
    QString text;
    for (int i = 1; i <= kProcessFlags; ++i)
        text += QString::number(flags[i]) + QStringLiteral("\r\n");
    return EncodeCp1252(text);
}

// The flags a damaged file is mended with. Flag 1 is the cup state this
// program last knew (what the instrument was last told, by this program or,
// as last read, by another); every other flag is what the damaged file still
// holds in its place, else what was last read, else 0. Nothing known of the
// cup: flag 1 is taken like the others.
Flags Mend(const QByteArray& bytes, const QString& path, const std::optional<Flags>& known) {
    ItemReader r(DecodeCp1252(bytes), path);
    Flags flags{};
    for (int i = 1; i <= kProcessFlags; ++i) {
        std::optional<int> read;
        try {
            read = r.ReadWhole();
        } catch (const RunTimeError&) {  // the reader has passed the unreadable item
        }
        const bool ownCup = i == 1 && known;
        flags[i] = read && !ownCup ? *read : known ? (*known)[i] : 0;
    }
    return flags;
}

// Reads the flags and, for an update, sets flag n to value and rewrites the
// file, all under one lock. A missing file is created with twelve zeros; a
// short or unreadable file is read again until it settles; a file that stays
// unreadable for the settling time is mended under the exclusive lock (so
// never in the middle of a locking writer's update; see Mend), the update
// made on the mended flags, and reported. Nothing is ever deleted. Throws
// RunTimeError. Every good read and every write is remembered in the session.
Flags Access(Session& s, int n, std::optional<int> value) {
    const QString& path = s.paths.ProcessFlagsFile;
    const bool update = value.has_value();
    const double end = s.loop.Now() + kSettleSeconds;
    for (;; s.loop.Pause(kRetrySeconds)) {
        const bool last = s.loop.Now() >= end;
        SharedFile file(path);
        const bool created = !file.Open() && file.Create();
        // Past the settling time a read no longer waits for the lock.
        const bool locked = file.TryLock(update || created || last);
        if (!locked && (update || created || !last)) {
            if (!last) continue;
            throw RunTimeError(QStringLiteral("Unable to lock file ") + path +
                               QStringLiteral(": another program holds it"));
        }
        const QByteArray bytes = file.Read();
        std::optional<Flags> flags;
        QString error;
        try {
            flags = Parse(bytes, path);
        } catch (const RunTimeError& e) {
            error = e.Text();
        }
        if (!flags && created && bytes.isEmpty()) {
            // Made just now: twelve zeros, unless the update below writes it.
            flags = Flags{};
            if (!update) file.Rewrite(QByteArrayLiteral("0 0 0 0 0 0 0 0 0 0 0 0\r\n"));
        } else if (!flags) {
            if (!last) continue;
            if (!locked) throw RunTimeError(error);  // left to the program that holds it
            Flags mended = Mend(bytes, path, s.ProcessFlagsKnown);
            if (update) mended[n] = *value;
            file.Rewrite(Render(mended));
            s.ProcessFlagsKnown = mended;
            throw RunTimeError(error +
                               QStringLiteral("\r\nThe file has been written again: flag 1 "
                                              "(the cup) as") +
                               NumText(mended[1]) +
                               QStringLiteral(", the other flags as far as they could still be "
                                              "read, else as last read."));
        }
        if (update) {
            (*flags)[n] = *value;
            file.Rewrite(Render(*flags));
        }
        s.ProcessFlagsKnown = *flags;
        return *flags;
    }
}

bool CheckFlagNumber(int n) {
    if (n < 1 || n > kProcessFlags) throw RunTimeError(QStringLiteral("Subscript out of range"));
    return true;
}
}  // namespace

bool RealtimeProcessFlagsCheck(OutputSession& s) {
    s.ErrorFlag = false;
    const QString& path = s.paths.ProcessFlagsFile;
    try {
        SharedFile file(path);
        if (!file.Open()) {
            // Start-up creates it: the folder must take a new file.
            const QString dir = QFileInfo(path).absolutePath();
            if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0)
                throw RunTimeError(QStringLiteral("Unable to create file ") + path +
                                   QStringLiteral(": ") +
                                   QString::fromLocal8Bit(std::strerror(errno)));
            return true;
        }
        (void)Parse(file.Read(), path);
        return true;
    } catch (const RunTimeError& e) {
        s.EndRequested = true;
        return s.Critical(QStringLiteral("RealtimeProcessFlagsSet"), e.Text());
    }
}

bool RealtimeProcessFlagsGet(Session& s, int n, int value) {
    s.ErrorFlag = false;
    try {
        return CheckFlagNumber(n) && Access(s, n, {})[n] == value;
    } catch (const RunTimeError& e) {
        return s.Critical(QStringLiteral("RealtimeProcessFlagsGet"), e.Text());
    }
}

bool RealtimeProcessFlagsSet(Session& s, int n, int value) {
    s.ErrorFlag = false;
    try {
        (void)CheckFlagNumber(n);
        (void)Access(s, n, value);
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(QStringLiteral("RealtimeProcessFlagsSet"), e.Text());
    }
}

}  // namespace velcarn
