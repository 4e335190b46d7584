#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"

#include <algorithm>

#include "links/link_step.h"
#include "links/link_wait.h"
#include "output/log.h"
#include "util/compare.h"
#include "util/format.h"

namespace velcarn {

namespace {

QString Index(int index) {
    return QStringLiteral("[%1]").arg(index);
}

void Debug(OutputSession& s, const QString& text) {
    if (s.settings.DebugMode) IOWriteLog(s, text);
}

void Verbose(OutputSession& s, const QString& text) {
    if (s.VerboseMode) IOWriteLog(s, text);
}

// The warnings of these operations go to the error file as well.
bool Warning(OutputSession& s, const QString& title, const QString& text) {
    return IOMsgBox(s, text, Box::Exclamation, title);
}

Link* Connection(RloginConnections& c, int index) {
    if (index < 0 || index >= kRloginConnections) return nullptr;
    return c.connection[index];
}

// A text from the host as a message shows it: a garbled host can send a
// line of any length, and a box (or the error file) is no place for it all.
QString Shown(const QString& text) {
    constexpr qsizetype kMost = 200;
    return text.size() <= kMost ? text : text.left(kMost) + QStringLiteral("...");
}

bool NoConnection(OutputSession& s, const QString& title, int index) {
    return IOMsgBox(s, QStringLiteral("There is no Jeol Rlogin interface ") + Index(index),
                    Box::Critical, title);
}

// A request's failure: the beam is intercepted first (the driver's hook),
// then the warning.
QString InterceptFirst(RloginConnections& c) {
    if (!c.beforeFailure || c.inBeforeFailure) return {};
    c.inBeforeFailure = c.intercepting = true;
    const QString cup = c.beforeFailure();
    c.inBeforeFailure = c.intercepting = false;
    return cup;
}

// A request given up (timed out, cancelled, answered with something that
// makes no sense): whatever the host still sends for it must not pass for the
// answer to the next one. `owed` is the slot of an xm_command whose reply may
// still come.
void GiveUp(RloginConnections& c, int index, Link& link, const JeolSlot* owed = nullptr) {
    link.LoseStep();
    if (owed != nullptr) c.unanswered[index].push_back(*owed);
}

// The same for the xm_command request of record, waited for on index.
void GiveUpRequest(RloginConnections& c, int index, const JeolRloginCommand& record) {
    Link* link = Connection(c, index);
    if (link == nullptr || !link->InStep()) return;
    const JeolSlot slot = JeolRequestSlot(record);
    GiveUp(c, index, *link, &slot);
}

bool RequestWarning(OutputSession& s, RloginConnections* c, const QString& title,
                    const QString& text) {
    const QString cup = c != nullptr ? InterceptFirst(*c) : QString();
    return Warning(s, title, text + cup);
}

QString ConnectionLost(int index, const Link& link) {
    const QString why = link.ErrorText();
    return QStringLiteral("Jeol Rlogin interface ") + Index(index) +
           QStringLiteral(" connection was lost") +
           (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
}

// How a wait that did not get what it waited for is reported: a time-out in
// the operation's own words, a cancel quietly, a lost connection as such.
// A login's wait (c null) does not intercept the beam: there is no request
// under way, and the stage connection may itself still be logging in.
// A request's wait (c not null) that ends without what it waited for gives
// the request up, before the beam's safety step sends anything.
bool WaitFailed(OutputSession& s, RloginConnections* c, WaitEnd end, const QString& title,
                int index, Link& link, const QString& timedOut, const JeolSlot* owed = nullptr) {
    s.op.SetCursor(Cursor::Normal);
    if (c != nullptr && end != WaitEnd::Got) GiveUp(*c, index, link, owed);
    switch (end) {
        case WaitEnd::Cancelled:
            s.op.StatusHide();
            return s.QuietFail();
        case WaitEnd::Dropped:
            return RequestWarning(s, c, title, ConnectionLost(index, link));
        case WaitEnd::TimedOut:
            return RequestWarning(s, c, title, timedOut);
        case WaitEnd::Garbled:  // reported where it was found
        case WaitEnd::Got:
            break;
    }
    s.ErrorFlag = true;
    return false;
}

// Takes lines of connection index until one satisfies `done` (Got) or one
// reports an error (Garbled, already shown); nullopt once none is left.
template <typename Done>
std::optional<WaitEnd> TakeLinesUntil(OutputSession& s, RloginConnections& c, int index,
                                      QString& line, Done done) {
    if (done(line)) return WaitEnd::Got;
    while (c.received[index].HasLine(c.terminator)) {
        if (!JeolRloginStringInput(s, c, index, line)) return WaitEnd::Garbled;
        if (done(line)) return WaitEnd::Got;
    }
    return std::nullopt;
}

// The marker that brings a session back in step: a harmless read whose reply
// none of the replies still owed can be taken for. The host answers a
// session's xm_command requests in order, also when their replies come after
// the prompt, so once the marker's reply is in, every earlier reply has come
// (and was dropped with everything else before it) or never will; the answer
// to a shell line comes before the prompt that follows it, so it is before
// the marker's as well. An echo would not do: the shell answers it at once,
// and a late xm_command reply can still come after it.
WaitEnd Marker(OutputSession& s, RloginConnections& c, int index, Link& link, QString& why) {
    std::vector<JeolSlot>& owed = c.unanswered[index];
    std::optional<JeolRloginCommand> marker;
    for (const JeolRloginCommand& r : JeolMarkerRequests(index))
        if (std::find(owed.begin(), owed.end(), JeolRequestSlot(r)) == owed.end()) {
            marker = r;
            break;
        }
    if (!marker) {
        why = QStringLiteral("Jeol Rlogin interface ") + Index(index) +
              QStringLiteral(
                  " is out of step with the host, and every request that could bring "
                  "it back is still unanswered");
        return WaitEnd::Garbled;
    }
    const JeolSlot slot = JeolRequestSlot(*marker);
    const QString line = JeolCommandLine(*marker);
    Debug(s, QStringLiteral("JEOL Rlogin ") + Index(index) +
                 QStringLiteral(" bringing the session back in step (") + line + u')');
    if (!link.Write((line + QStringLiteral("\r\n")).toLatin1())) return WaitEnd::Dropped;
    owed.push_back(slot);  // until it is answered
    // The beam's safety step asks a session that has most likely just failed
    // to answer: it does not wait out a whole request's time again.
    const double seconds =
        c.intercepting ? std::min(c.seconds.response, c.seconds.intercept) : c.seconds.response;
    const WaitEnd end = WaitOnLink(s, link, seconds, [&]() -> std::optional<WaitEnd> {
        while (c.received[index].HasLine(c.terminator)) {
            const JeolReply reply = ParseJeolReply(RloginGetData(c, index), index, c.prompt);
            if (reply.kind == JeolLine::Reply && JeolReplySlot(reply.record) == slot)
                return WaitEnd::Got;
            if (reply.kind != JeolLine::Empty)
                Verbose(s, QStringLiteral("JEOL Rlogin LATE (dropped): ") + reply.remainder);
        }
        return std::nullopt;
    });
    if (end == WaitEnd::Got) owed.clear();
    if (end == WaitEnd::TimedOut)
        why = QStringLiteral("Jeol Rlogin interface ") + Index(index) +
              QStringLiteral(" did not answer within %1 seconds").arg(seconds);
    return end;
}

// Before every request: a session out of step is brought back in step (one
// rule for every link, link_step.h), and the request goes out only then.
bool KeepSessionInStep(OutputSession& s, RloginConnections& c, int index, Link& link,
                       const QString& title) {
    if (link.InStep()) return true;
    QString why;
    StepKeeping how;
    how.forget = [&c, index] {
        c.received[index].Clear();
        c.mailboxes.ClearUnit(index);
    };
    how.marker = [&] { return Marker(s, c, index, link, why); };
    const WaitEnd end = KeepInStep(s, link, how);
    if (end == WaitEnd::Got) return true;
    s.op.SetCursor(Cursor::Normal);
    switch (end) {
        case WaitEnd::Cancelled:
            s.op.StatusHide();
            return s.QuietFail();
        case WaitEnd::Dropped:
            return RequestWarning(s, &c, title, ConnectionLost(index, link));
        default:
            return RequestWarning(s, &c, title, why);
    }
}

}  // namespace

bool JeolRloginOpenConnection(OutputSession& s, RloginConnections& c,
                              std::array<RloginLink, kRloginConnections>& links, QString hostName,
                              QString hostAddress, const QString& userName,
                              const QByteArray& terminator, const QString& prompt) {
    c.prompt = prompt;
    if (!RloginInitConnection(s, c, terminator)) return false;
    for (int i = 0; i <= RloginLastConnection(s); ++i) {
        // The first connection's resolved name serves the ones after it.
        if (!RloginOpenConnection(s, hostName, hostAddress, userName, links[i])) return false;
        Debug(s, QStringLiteral("Jeol Rlogin ") + Index(i) + QStringLiteral(" interface opened"));
    }
    return true;
}

void JeolRloginCloseConnection(OutputSession& s,
                               std::array<RloginLink, kRloginConnections>& links) {
    for (int i = 0; i <= RloginLastConnection(s); ++i) {
        RloginCloseConnection(s, links[i]);
        Debug(s, QStringLiteral("Jeol Rlogin ") + Index(i) + QStringLiteral(" connection closed"));
    }
}

bool JeolRloginPassword(OutputSession& s, RloginConnections& c, int index) {
    Debug(s, QStringLiteral("Jeol Rlogin ") + Index(index) + QStringLiteral(" connection made"));
    if (!RloginPassword(s, c, index, c.password)) return false;
    Debug(s,
          QStringLiteral("Jeol Rlogin ") + Index(index) + QStringLiteral(" password negotiated"));
    return true;
}

bool JeolRloginGetPrompt(OutputSession& s, RloginConnections& c, int index) {
    const QString title = QStringLiteral("JeolRloginGetPrompt");
    Link* link = Connection(c, index);
    if (link == nullptr) return NoConnection(s, title, index);
    Debug(s, QStringLiteral("Jeol Rlogin ") + Index(index) + QStringLiteral(" waiting for prompt"));
    bool refused = false;
    const WaitEnd end = WaitOnLink(s, *link, kNoDeadline, [&]() -> std::optional<WaitEnd> {
        // A host that turns the password down says so, or asks again (its
        // last text, with no line end, is the password prompt); no prompt
        // would come, and a wait without deadline would never end.
        auto turnedDown = [](const QString& line) {
            return line.contains(QLatin1String("Login incorrect"), Qt::CaseInsensitive);
        };
        if (RloginLoginAbandoned(c)) return WaitEnd::Cancelled;
        while (c.received[index].HasLine(c.terminator)) {
            QString line = RloginGetData(c, index), prompt;
            JeolRloginStripPrompt(line, prompt, c.prompt);
            Verbose(s, QStringLiteral("JEOL Rlogin DATA (response): ") + line);
            if (!prompt.isEmpty()) return WaitEnd::Got;
            refused = turnedDown(line);
            if (refused) return WaitEnd::Garbled;
        }
        refused = RloginAsksPassword(c, index);
        if (refused) return WaitEnd::Garbled;
        // An interactive shell's prompt has no line end: it waits for input.
        const QString waiting = c.received[index].TakeWaitingPrompt(c.terminator, c.prompt);
        if (!waiting.isEmpty()) {
            Verbose(s, QStringLiteral("JEOL Rlogin DATA (response): ") + waiting);
            return WaitEnd::Got;
        }
        return std::nullopt;
    });
    if (refused) {
        link->Close();
        s.PasswordRefused = true;
        return Warning(s, title,
                       QStringLiteral("Jeol Rlogin interface ") + Index(index) +
                           QStringLiteral(" login failed: the host did not accept the password"));
    }
    if (end != WaitEnd::Got) return WaitFailed(s, nullptr, end, title, index, *link, {});
    Debug(s, QStringLiteral("Jeol Rlogin ") + Index(index) + QStringLiteral(" prompt received"));
    return true;
}

bool JeolRloginStringOutput(OutputSession& s, RloginConnections& c, int index, QString& text) {
    if (text.trimmed().isEmpty()) return true;
    Link* link = Connection(c, index);
    if (link == nullptr) return NoConnection(s, QStringLiteral("JeolRloginStringOutput"), index);
    Debug(s, QStringLiteral("JEOL Rlogin ") + Index(index) +
                 QStringLiteral(" STRING (raw output): ") + text);
    text += QStringLiteral("\r\n");
    if (link->State() != LinkState::Open)
        return RequestWarning(s, &c, QStringLiteral("JeolRloginStringOutput"),
                              ConnectionLost(index, *link));
    if (!KeepSessionInStep(s, c, index, *link, QStringLiteral("JeolRloginStringOutput")))
        return false;
    if (!RloginSendData(s, text.toLatin1(), *link)) return false;
    return JeolRloginWaitStringEcho(s, c, index, text);
}

bool JeolRloginStringInput(OutputSession& s, RloginConnections& c, int index, QString& line) {
    line = RloginGetData(c, index);
    if (line.isEmpty()) return true;
    Debug(s, QStringLiteral("JEOL Rlogin ") + Index(index) +
                 QStringLiteral(" STRING (raw input): ") + line);
    if (line.contains(QLatin1String("ERROR"), Qt::CaseInsensitive)) {
        // The line's prompt is not waited for: the rest of its answer may follow.
        if (Link* link = Connection(c, index)) GiveUp(c, index, *link);
        return RequestWarning(s, &c, QStringLiteral("JeolRloginStringInput"),
                              QStringLiteral("String response error (") + Shown(line) +
                                  QStringLiteral(") on Jeol Rlogin interface ") + Index(index));
    }
    return true;
}

namespace {

// Waits up to `seconds` for a line of connection index containing find
// (any letter case); text becomes that line. `wait` names the wait in the
// time-out message and the debug line.
bool WaitForLineWith(OutputSession& s, RloginConnections& c, int index, QString& text,
                     const QString& find, double seconds, const QString& title, const QString& wait,
                     const QString& debugLabel) {
    Link* link = Connection(c, index);
    if (link == nullptr) return NoConnection(s, title, index);
    text.clear();
    auto found = [&find](const QString& line) { return line.contains(find, Qt::CaseInsensitive); };
    const WaitEnd end =
        WaitOnLink(s, *link, seconds, [&] { return TakeLinesUntil(s, c, index, text, found); });
    if (end != WaitEnd::Got)
        return WaitFailed(s, &c, end, title, index, *link,
                          wait + QStringLiteral(" wait on Jeol Rlogin interface ") + Index(index) +
                              QStringLiteral(" timed out waiting for ") + find);
    Debug(s, QStringLiteral("JEOL Rlogin ") + Index(index) + debugLabel + text);
    return true;
}

}  // namespace

bool JeolRloginWaitStringEcho(OutputSession& s, RloginConnections& c, int index, QString& text) {
    const QString find = text.chopped(std::min<qsizetype>(2, text.size()));
    return WaitForLineWith(s, c, index, text, find, c.seconds.echo,
                           QStringLiteral("JeolRloginWaitStringEcho"),
                           QStringLiteral("String echo"), QStringLiteral(" STRING (echo): "));
}

bool JeolRloginWaitString(OutputSession& s, RloginConnections& c, int index, QString& text,
                          const QString& find) {
    if (!WaitForLineWith(s, c, index, text, find, c.seconds.string,
                         QStringLiteral("JeolRloginWaitString"), QStringLiteral("String response"),
                         QStringLiteral(" STRING (response): ")))
        return false;
    QString first;
    return MiscParseStringToString(s, text, first);
}

bool JeolRloginWaitPrompt(OutputSession& s, RloginConnections& c, int index) {
    const QString title = QStringLiteral("JeolRloginWaitPrompt");
    Link* link = Connection(c, index);
    if (link == nullptr) return NoConnection(s, title, index);
    QString line, prompt;
    auto isPrompt = [&](const QString& got) {
        line = got;
        JeolRloginStripPrompt(line, prompt, c.prompt);
        return !prompt.isEmpty();
    };
    QString got;
    const WaitEnd end = WaitOnLink(s, *link, c.seconds.string, [&]() -> std::optional<WaitEnd> {
        if (const std::optional<WaitEnd> e = TakeLinesUntil(s, c, index, got, isPrompt)) return e;
        // An interactive shell's prompt has no line end: it waits for input.
        if (isPrompt(c.received[index].TakeWaitingPrompt(c.terminator, c.prompt)))
            return WaitEnd::Got;
        return std::nullopt;
    });
    if (end != WaitEnd::Got)
        return WaitFailed(s, &c, end, title, index, *link,
                          QStringLiteral("Prompt response wait on Jeol Rlogin interface ") +
                              Index(index) + QStringLiteral(" timed out"));
    Debug(s, QStringLiteral("JEOL Rlogin ") + Index(index) +
                 QStringLiteral(" PROMPT (response): ") + prompt + line);
    return true;
}

bool JeolRloginSendCommand(OutputSession& s, RloginConnections& c, JeolRloginCommand& record) {
    const int index = record.UnitNumber;
    Link* link = Connection(c, index);
    if (link == nullptr) return NoConnection(s, QStringLiteral("JeolRloginSendCommand"), index);
    record.CommandString = JeolCommandLine(record);
    if (link->State() != LinkState::Open)
        return RequestWarning(s, &c, QStringLiteral("JeolRloginSendCommand"),
                              ConnectionLost(index, *link));
    if (!KeepSessionInStep(s, c, index, *link, QStringLiteral("JeolRloginSendCommand")))
        return false;
    // Whatever its slot holds came before the request: it is not the answer.
    if (const std::optional<JeolRloginCommand> stale =
            c.mailboxes.Collect(record.CommandName, index, record.SetReadOption))
        Verbose(s, QStringLiteral("JEOL Rlogin STALE (dropped): ") + stale->IncomingString);
    if (s.settings.DebugMode) {
        JeolRloginPrintCommand(s, 1, record);
        JeolRloginPrintData(s, record);
    }
    return RloginSendData(s, (record.CommandString + QStringLiteral("\r\n")).toLatin1(), *link);
}

namespace {
// Steps 2 to 7 of JeolRloginGetResponse: one line taken and filed, and the
// awaited reply collected, without the events' pass of step 1.
bool TakeResponseLine(OutputSession& s, RloginConnections& c, int option, int index,
                      JeolRloginCommand& record);
}  // namespace

bool JeolRloginWaitResponse(OutputSession& s, RloginConnections& c, JeolRloginCommand& record) {
    const QString title = QStringLiteral("JeolRloginWaitResponse");
    const int index = record.UnitNumber;
    Link* link = Connection(c, index);
    if (link == nullptr) return NoConnection(s, title, index);
    record.SetOrReadString.clear();
    bool failed = false;
    // A link that takes in its bytes by itself (Link::Fetch) has its lines
    // without a pass of the event loop: JeolRloginGetResponse, which lets
    // the events run, is called when there is a line to read or a reply may
    // have been filed. (Where the events bring the lines, on every look.)
    // The lines that have come are taken together, after one pass of the
    // events, as a packet's bytes are.
    const bool fetches = link->Fetches();
    int filings = -1;  // the reply may be filed already
    const WaitEnd end = WaitOnLink(s, *link, c.seconds.response, [&]() -> std::optional<WaitEnd> {
        if (fetches && !c.received[index].HasLine(c.terminator) && c.mailboxes.Filings() == filings)
            return std::nullopt;
        for (bool first = true;; first = false) {
            const int option = record.SetReadOption;
            if (!(first ? JeolRloginGetResponse(s, c, option, index, record)
                        : TakeResponseLine(s, c, option, index, record))) {
                failed = true;
                return WaitEnd::Garbled;
            }
            filings = c.mailboxes.Filings();
            if (!record.SetOrReadString.isEmpty()) return WaitEnd::Got;
            if (!c.received[index].HasLine(c.terminator)) return std::nullopt;
        }
    });
    const JeolSlot slot = JeolRequestSlot(record);
    if (failed) {
        // Reported where it was found (a garbled reply has given the request
        // up already, before its message); a cancel is given up here.
        if (link->InStep()) GiveUp(c, index, *link, &slot);
        return false;
    }
    if (end != WaitEnd::Got)
        return WaitFailed(s, &c, end, title, index, *link,
                          QStringLiteral("Command response wait on Jeol Rlogin interface ") +
                              Index(index) + QStringLiteral(" timed out waiting for ") +
                              record.CommandName,
                          &slot);
    return true;
}

bool JeolRloginGetResponse(OutputSession& s, RloginConnections& c, int option, int index,
                           JeolRloginCommand& record) {
    s.loop.ProcessEvents();
    if (s.CancelRequested) {
        s.op.StatusHide();
        return s.QuietFail();
    }
    return TakeResponseLine(s, c, option, index, record);
}

namespace {

bool TakeResponseLine(OutputSession& s, RloginConnections& c, int option, int index,
                      JeolRloginCommand& record) {
    const QString title = QStringLiteral("JeolRloginGetResponse");
    // The reply is collected from its mailbox, where this session's lines (or
    // another's) filed it since the request went out: the slot was emptied
    // then, so nothing from before the request can be taken for its answer.
    auto collect = [&] {
        if (option < 1) return;
        const int spectrometer = record.UnitNumber;
        if (std::optional<JeolRloginCommand> reply =
                c.mailboxes.Collect(record.CommandName, spectrometer, option))
            record = std::move(*reply);
    };
    const QString line = RloginGetData(c, index);
    if (line.trimmed().isEmpty()) {
        collect();
        return true;
    }
    Verbose(s, QString());
    Verbose(s, QStringLiteral("JEOL Rlogin DATA (raw): ") + line);
    const JeolReply reply = ParseJeolReply(line, index, c.prompt);
    if (reply.kind == JeolLine::Empty) {
        collect();
        return true;
    }
    Verbose(s, QStringLiteral("JEOL Rlogin DATA (prompt): ") + reply.prompt);
    Verbose(s, QStringLiteral("JEOL Rlogin DATA (response): ") + reply.remainder);
    switch (reply.kind) {
        case JeolLine::Echo:
            Verbose(s, QStringLiteral("JEOL Rlogin ECHO (ignored): ") + reply.remainder);
            collect();
            return true;
        case JeolLine::Misc:
            Verbose(s, QStringLiteral("JEOL Rlogin MISC (ignored): ") + reply.remainder);
            collect();
            return true;
        case JeolLine::TooShort:
            GiveUpRequest(c, index, record);
            return RequestWarning(s, &c, QStringLiteral("MiscParseStringToString"),
                                  QStringLiteral("Empty string"));
        case JeolLine::BadNumber: {
            GiveUpRequest(c, index, record);
            const QString cup = InterceptFirst(c);
            return IOMsgBox(s,
                            QStringLiteral("Overflow: a number out of range in the reply ") +
                                Shown(reply.remainder) + cup,
                            Box::Critical, title);
        }
        case JeolLine::Empty:
        case JeolLine::Reply:
            break;
    }
    if (s.settings.DebugMode) {
        JeolRloginPrintCommand(s, 2, reply.record);
        JeolRloginPrintData(s, reply.record);
    }
    if (!c.mailboxes.File(reply.record)) {
        GiveUpRequest(c, index, record);
        return RequestWarning(s, &c, title,
                              QStringLiteral("Unknown command response received: ") +
                                  Shown(reply.record.CommandName));
    }
    collect();
    return true;
}

}  // namespace

void JeolRloginPrintCommand(OutputSession& s, int direction, const JeolRloginCommand& record) {
    IOWriteLog(s, QString());
    if (direction == 1) {
        IOWriteLog(s, QStringLiteral("JEOL Rlogin (Outgoing) Command ") + record.CommandName +
                          QStringLiteral(" is being sent"));
        IOWriteLog(s, QStringLiteral("     Command String: ") + record.CommandString);
    } else {
        IOWriteLog(s, QStringLiteral("JEOL Rlogin (Incoming) Command ") + record.CommandName +
                          QStringLiteral(" was received"));
        IOWriteLog(s, QStringLiteral("     Command String: ") + record.IncomingString);
    }
    IOWriteLog(s, QStringLiteral("     Set/Read Option: ") + record.SetOrReadString);
    IOWriteLog(s, QStringLiteral("     SetOrReadString: ") + record.SetOrReadString);
    IOWriteLog(s, QStringLiteral("     Error Code: ") + NumText(record.ErrorCode));
    IOWriteLog(s, QStringLiteral("     Unit Number: ") + NumText(record.UnitNumber));
}

void JeolRloginPrintData(OutputSession& s, const JeolRloginCommand& record) {
    if (record.NumberOfData <= 0) return;
    IOWriteLog(s, QStringLiteral("     Number of Data: ") + NumText(record.NumberOfData));
    for (const QString& value : record.Data) IOWriteLog(s, QStringLiteral("     Data: ") + value);
}

}  // namespace velcarn
