// The rlogin sessions to the JEOL host: connection 0 for the stage, beam
// current and column, connection i for tunable spectrometer i, all logged in
// as the same user. This file holds what they share (the receive buffers, the
// line terminator and prompt marker, the password of the run, the reply
// mailboxes) and the operations on a single connection: sending, buffering
// what arrived, taking lines, and answering the password request.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "drivers/jeol_rlogin/jeol_rlogin_protocol.h"
#include "links/link.h"
#include "links/rlogin_link.h"
#include "output/output_session.h"

namespace velcarn {

// How far the login of a connection has come.
enum class RloginLogin {
    Waiting,  // not connected yet, or connected and its login not started
    Running,  // logging in (the password, then the first prompt)
    Done,     // logged in: requests may go out
    Failed,   // the login failed or was cancelled; nothing retries it
};

// How far a session that came back has come with logging in again.
enum class RloginRelogin {
    None,      // not logging in again
    Password,  // waiting for the host to ask for the password
    Prompt,    // the password sent: waiting for the first prompt
};

// The longest waits of the JEOL host's requests, in seconds.
struct JeolWaitSeconds {
    double echo = 500;
    double response = 1000;
    double string = 3000;  // a reply line holding a keyword, or the prompt
    // The longest the beam's safety step (the cup in before a message) waits
    // for a session that is out of step to answer its marker: the session has
    // most likely just failed to answer, and the message is waiting.
    double intercept = 10;
};

struct RloginConnections {
    // The connections, owned by whoever made them (the main window's links,
    // or a test); null where there is none.
    std::array<Link*, kRloginConnections> connection{};
    std::array<LineBuffer, kRloginConnections> received;
    QByteArray terminator;  // "\r\n" for the JEOL host
    QString prompt;         // the prompt marker, "]%>"
    // The password of this run: from the configuration, or typed in when
    // it is blank there. Never written back, logged or traced.
    QString password;
    JeolMailboxes mailboxes;
    // Per-connection traces made in debug mode when no --trace is running.
    std::array<std::unique_ptr<LinkTrace>, kRloginConnections> debugTrace;
    // Set while the host may echo what is typed at its password prompt.
    std::array<bool, kRloginConnections> passwordPending{};
    // The instrument's check of a connection once it is logged in (the
    // driver's spectrometer check); none until a driver sets it.
    std::function<bool(int index)> afterLogin;
    std::array<RloginLogin, kRloginConnections> login{};
    std::array<RloginRelogin, kRloginConnections> relogin{};
    // Sessions that have connected and wait for their turn to log in: one
    // logs in at a time, so that a password the host turns down is typed
    // once, not once per session.
    std::array<bool, kRloginConnections> loginQueued{};
    bool loggingIn = false;
    JeolWaitSeconds seconds;
    // Run before a request's failure is reported, so that the beam is
    // intercepted before the operator reads the message (the driver's cup
    // insert); never while it runs itself.
    // The driver's safety step before a request's failure is reported; gives
    // what the report adds (that the cup could not be put in).
    std::function<QString()> beforeFailure;
    // Per session, the slots of the xm_command requests given up since it
    // was last in step (and of the markers sent for them that were not
    // answered): their replies may still come, so none of them can serve as
    // the marker that brings the session back in step (see jeol_rlogin_requests.h).
    std::array<std::vector<JeolSlot>, kRloginConnections> unanswered;
    bool inBeforeFailure = false;
    bool intercepting = false;  // the safety step before a message is running
};

// Connections 0 to NumberOfTunableSpecs (at most 5) are the ones in use.
int RloginLastConnection(const OutputSession& s);

// Empties the buffers of the connections in use and stores the terminator.
// In debug mode each connection without a trace gets one of its own,
// "CSTOOLS_TCPIP_Trace_<i>.LOG" in the working directory.
[[nodiscard]] bool RloginInitConnection(OutputSession& s, RloginConnections& c,
                                        const QByteArray& terminator);
// Writes text unchanged; nothing for an empty text. Secret text is sent but
// traced as ********.
[[nodiscard]] bool RloginSendData(OutputSession& s, const QByteArray& text, Link& connection,
                                  Secret secret = Secret::No);
// Appends what has arrived on connection index to its buffer.
[[nodiscard]] bool RloginBufferData(OutputSession& s, RloginConnections& c, int index);
// One complete line from the buffer of index; empty when none is complete.
QString RloginGetData(RloginConnections& c, int index);
// Waits for the host's "Password:" on connection index and answers it with
// the run's password. The wait has no deadline (a login can take long) but
// ends on the operator's cancel or a lost connection.
[[nodiscard]] bool RloginPassword(OutputSession& s, RloginConnections& c, int index,
                                  const QString& password);
// Starts one connection: to hostName when it is given (its address is read
// back into hostAddress), else to hostAddress (its name read back into
// hostName). The outcome comes later as the connection's events.
[[nodiscard]] bool RloginOpenConnection(OutputSession& s, QString& hostName, QString& hostAddress,
                                        const QString& userName, RloginLink& connection);
// Whether the host of connection index is asking for a password: the last
// text it sent, with no line end after it, is the password prompt (a banner
// that mentions a password is no question).
bool RloginAsksPassword(const RloginConnections& c, int index);
// Whether a login of the run has failed: every session logs in with the
// same password, so the ones still logging in give up (quietly) rather
// than each being turned down in turn.
bool RloginLoginAbandoned(const RloginConnections& c);
// Ends one connection if it is connected, and the tries of one that was
// lost.
void RloginCloseConnection(OutputSession& s, Link& connection);

// Logging in again, for a session that was lost and has connected again: it
// goes on with every arrival (RloginLoginAgainStep) rather than waiting, so
// it never holds up a request under way on another session, and shows no
// box. Logged in, the link is back; a host that turns the password of the
// run down (or asks for it again) makes the link give up, and the session
// counts as failed.
void RloginLoginAgain(OutputSession& s, RloginConnections& c, int index);
// One step of it with what has arrived; nothing for a session that is not
// logging in again.
void RloginLoginAgainStep(OutputSession& s, RloginConnections& c, int index);

}  // namespace velcarn
