#include "drivers/jeol_rlogin/jeol_rlogin_connections.h"

#include <algorithm>

#include "links/link_wait.h"
#include "output/log.h"

namespace velcarn {

namespace {
// Enough of the end of what arrived to hold a password prompt or the host's
// prompt line.
constexpr qsizetype kPromptTail = 256;
}  // namespace

bool RloginAsksPassword(const RloginConnections& c, int index) {
    return c.received[index]
        .Tail(kPromptTail)
        .trimmed()
        .endsWith(QLatin1String("Password:"), Qt::CaseInsensitive);
}

bool RloginLoginAbandoned(const RloginConnections& c) {
    return std::find(c.login.begin(), c.login.end(), RloginLogin::Failed) != c.login.end();
}

int RloginLastConnection(const OutputSession& s) {
    return std::clamp<int>(s.settings.NumberOfTunableSpecs, 0, kRloginConnections - 1);
}

bool RloginInitConnection(OutputSession& s, RloginConnections& c, const QByteArray& terminator) {
    for (int i = 0; i <= RloginLastConnection(s); ++i) {
        c.received[i].Clear();
        c.passwordPending[i] = false;
        c.login[i] = RloginLogin::Waiting;
        c.loginQueued[i] = false;
        c.unanswered[i].clear();
        Link* link = c.connection[i];
        if (link == nullptr || !s.settings.DebugMode || link->Trace() != nullptr) continue;
        auto trace = std::make_unique<LinkTrace>();
        QString why;
        const QString name = QStringLiteral("CSTOOLS_TCPIP_Trace_%1.LOG").arg(i);
        if (!trace->Open(name, why)) {
            // The trace is a debugging aid: the run goes on without it.
            s.IOWriteLog(QStringLiteral("Jeol Rlogin [%1] no trace: %2").arg(i).arg(why));
            continue;
        }
        c.debugTrace[i] = std::move(trace);
        link->SetTrace(c.debugTrace[i].get(), QStringLiteral("RemoteCmdJeol(%1)").arg(i));
    }
    c.terminator = terminator;
    return true;
}

bool RloginSendData(OutputSession& s, const QByteArray& text, Link& connection, Secret secret) {
    if (text.isEmpty()) return true;
    if (!connection.Write(text, secret))
        return s.Warn(QStringLiteral("RloginSendData"), connection.ErrorText());
    return true;
}

bool RloginBufferData(OutputSession&, RloginConnections& c, int index) {
    if (index < 0 || index >= kRloginConnections || c.connection[index] == nullptr) return true;
    Link& link = *c.connection[index];
    const QByteArray bytes = link.Read(link.BytesWaiting());
    c.received[index].Append(bytes);
    // What the host sends after the password, up to its next line end, may
    // be the password echoed back: it was traced as a secret.
    if (c.passwordPending[index] && bytes.contains('\n')) {
        c.passwordPending[index] = false;
        link.SetReceivingSecret(false);
    }
    return true;
}

QString RloginGetData(RloginConnections& c, int index) {
    if (index < 0 || index >= kRloginConnections) return {};
    return c.received[index].TakeLine(c.terminator);
}

bool RloginPassword(OutputSession& s, RloginConnections& c, int index, const QString& password) {
    const QString title = QStringLiteral("RloginPassword");
    if (index < 0 || index >= kRloginConnections || c.connection[index] == nullptr)
        return s.Critical(title, QStringLiteral("No rlogin connection %1").arg(index));
    Link& link = *c.connection[index];
    // The host asks when its last text, with no line end after it, is the
    // password prompt; "password:" in a banner is no question. A host that
    // trusts us shows its prompt instead: no password may then be typed,
    // or its shell would take (and echo) it as a command.
    bool trusted = false;
    const WaitEnd end = WaitOnLink(s, link, kNoDeadline, [&]() -> std::optional<WaitEnd> {
        if (RloginLoginAbandoned(c)) return WaitEnd::Cancelled;
        if (RloginAsksPassword(c, index)) return WaitEnd::Got;
        trusted = !c.prompt.isEmpty() && c.received[index].Tail(kPromptTail).contains(c.prompt);
        if (trusted) return WaitEnd::Got;
        return std::nullopt;
    });
    if (trusted) {
        IOWriteLog(s, QStringLiteral("Jeol Rlogin [%1] logged in without a password").arg(index));
        return true;
    }
    if (end == WaitEnd::Cancelled) {
        link.Close();
        return s.QuietFail();
    }
    if (end != WaitEnd::Got) {
        link.Close();
        return s.Warn(title, QStringLiteral("Jeol Rlogin [%1] connection lost before the host "
                                            "asked for the password: %2")
                                 .arg(index)
                                 .arg(link.ErrorText()));
    }
    if (password.trimmed().isEmpty()) {
        link.Close();
        return s.Warn(title, QStringLiteral("Password is blank"));
    }
    // The prompt is dropped before the answer goes out, so that nothing the
    // host sends after it can be lost.
    c.received[index].Clear();
    c.passwordPending[index] = true;
    link.SetReceivingSecret(true);
    if (!RloginSendData(s, password.toLatin1() + "\r\n", link, Secret::Yes)) {
        link.Close();
        return false;
    }
    return true;
}

bool RloginOpenConnection(OutputSession& s, QString& hostName, QString& hostAddress,
                          const QString& userName, RloginLink& connection) {
    RloginCloseConnection(s, connection);
    if (!hostName.trimmed().isEmpty()) {
        connection.SetHostName(hostName.trimmed());
        hostAddress = connection.HostAddress();
    } else {
        connection.SetHostAddress(hostAddress.trimmed());
        hostName = connection.HostName();
    }
    s.loop.ProcessEvents();
    connection.SetUserName(userName.trimmed());
    if (!connection.Open()) {
        connection.Close();
        return s.Critical(QStringLiteral("RloginOpenConnection"), connection.ErrorText());
    }
    return true;
}

void RloginCloseConnection(OutputSession& s, Link& connection) {
    const bool connected = connection.State() != LinkState::Closed;
    // A lost one is between two tries, and closing ends them.
    connection.Close();
    if (connected) s.loop.ProcessEvents();
}

void RloginLoginAgain(OutputSession& s, RloginConnections& c, int index) {
    if (index < 0 || index >= kRloginConnections || c.connection[index] == nullptr) return;
    Link& link = *c.connection[index];
    // Every session logs in with the same password: after a refusal the
    // others would be refused too.
    if (RloginLoginAbandoned(c)) {
        c.login[index] = RloginLogin::Failed;
        link.GiveUp(QStringLiteral("another session's login was refused"));
        return;
    }
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Jeol Rlogin [%1] connection made again").arg(index));
    c.login[index] = RloginLogin::Running;
    c.relogin[index] = RloginRelogin::Password;
    RloginLoginAgainStep(s, c, index);
}

namespace {

void LoggedInAgain(OutputSession& s, RloginConnections& c, int index) {
    c.relogin[index] = RloginRelogin::None;
    c.login[index] = RloginLogin::Done;
    if (s.settings.DebugMode)
        IOWriteLog(s, QStringLiteral("Jeol Rlogin [%1] logged in again").arg(index));
    c.connection[index]->LoggedInAgain();
}

void RefusedAgain(RloginConnections& c, int index, const QString& why) {
    c.relogin[index] = RloginRelogin::None;
    c.login[index] = RloginLogin::Failed;
    c.connection[index]->GiveUp(why);
}

}  // namespace

void RloginLoginAgainStep(OutputSession& s, RloginConnections& c, int index) {
    if (index < 0 || index >= kRloginConnections || c.connection[index] == nullptr) return;
    Link& link = *c.connection[index];
    LineBuffer& received = c.received[index];
    switch (c.relogin[index]) {
        case RloginRelogin::None:
            return;
        case RloginRelogin::Password:
            // As at the first login: a host that trusts us shows its prompt
            // and is given no password.
            if (!c.prompt.isEmpty() && received.Tail(kPromptTail).contains(c.prompt))
                return LoggedInAgain(s, c, index);
            if (!RloginAsksPassword(c, index)) return;
            if (c.password.trimmed().isEmpty())
                return RefusedAgain(c, index, QStringLiteral("the password is blank"));
            received.Clear();
            c.passwordPending[index] = true;
            link.SetReceivingSecret(true);
            c.relogin[index] = RloginRelogin::Prompt;
            // A connection lost meanwhile is the link's own fault, and its
            // next try.
            (void)link.Write(c.password.toLatin1() + "\r\n", Secret::Yes);
            return;
        case RloginRelogin::Prompt:
            break;
    }
    while (received.HasLine(c.terminator)) {
        QString line = RloginGetData(c, index), prompt;
        JeolRloginStripPrompt(line, prompt, c.prompt);
        if (!prompt.isEmpty()) return LoggedInAgain(s, c, index);
        if (line.contains(QLatin1String("Login incorrect"), Qt::CaseInsensitive))
            return RefusedAgain(c, index,
                                QStringLiteral("the host did not accept the password of this run"));
    }
    // Asked again: the password was not taken.
    if (RloginAsksPassword(c, index))
        return RefusedAgain(c, index,
                            QStringLiteral("the host did not accept the password of this run"));
    // An interactive shell's prompt has no line end: it waits for input.
    if (!received.TakeWaitingPrompt(c.terminator, c.prompt).isEmpty()) LoggedInAgain(s, c, index);
}

}  // namespace velcarn
