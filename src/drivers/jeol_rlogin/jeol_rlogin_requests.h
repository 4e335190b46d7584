// The requests of the JEOL host's shell sessions over the rlogin connections:
// shell string commands (sent as a line, confirmed by their echo, answered by
// a line holding a keyword, closed by the next prompt) and xm_command
// requests, whose replies are filed in mailboxes until the waiting caller
// collects them. Every wait lets the program's events run (arriving text is
// buffered then) and ends on its deadline, the operator's cancel or a lost
// connection, each reported in its own words.
//
// Keeping in step (link_step.h). A request that is given up -- timed out,
// cancelled, answered with a line that makes no sense or with an error line
// before its prompt -- leaves its session out of step, and the next request
// on it goes out only once a marker exchange has brought it back: a harmless
// xm_command read, which the host answers after every reply still owed, with
// everything that comes before its reply dropped. A reply is only ever taken
// from its mailbox when it was filed after its request went out. Unlike the
// suite's own behaviour, a reply that comes after its wait has given up never
// completes a later wait.
//
// The prompt is recognised at the start of a line, or on its own without a
// line end when nothing follows it (an interactive shell waiting for input).
#pragma once

#include "drivers/jeol_rlogin/jeol_rlogin_connections.h"

namespace velcarn {

// Opens connections 0 to NumberOfTunableSpecs to the host; each logs in
// when it has connected (see drivers/link_events.h). Returns before any has.
[[nodiscard]] bool JeolRloginOpenConnection(OutputSession& s, RloginConnections& c,
                                            std::array<RloginLink, kRloginConnections>& links,
                                            QString hostName, QString hostAddress,
                                            const QString& userName, const QByteArray& terminator,
                                            const QString& prompt);
void JeolRloginCloseConnection(OutputSession& s, std::array<RloginLink, kRloginConnections>& links);

// Log in on connection index once it has connected: the password, then the
// first prompt. Both waits have no deadline; a cancel or a lost connection
// ends them, and so does a host that turns the password down.
[[nodiscard]] bool JeolRloginPassword(OutputSession& s, RloginConnections& c, int index);
[[nodiscard]] bool JeolRloginGetPrompt(OutputSession& s, RloginConnections& c, int index);

[[nodiscard]] bool JeolRloginStringOutput(OutputSession& s, RloginConnections& c, int index,
                                          QString& text);
// One line (empty when none is complete); a line reporting an error fails,
// and is still handed back.
[[nodiscard]] bool JeolRloginStringInput(OutputSession& s, RloginConnections& c, int index,
                                         QString& line);
[[nodiscard]] bool JeolRloginWaitStringEcho(OutputSession& s, RloginConnections& c, int index,
                                            QString& text);
// Waits for a line containing find; text becomes that line less its first word.
[[nodiscard]] bool JeolRloginWaitString(OutputSession& s, RloginConnections& c, int index,
                                        QString& text, const QString& find);
[[nodiscard]] bool JeolRloginWaitPrompt(OutputSession& s, RloginConnections& c, int index);

// Builds record.CommandString and sends it on connection record.UnitNumber.
[[nodiscard]] bool JeolRloginSendCommand(OutputSession& s, RloginConnections& c,
                                         JeolRloginCommand& record);
// Until the reply to record's command (and spectrometer) is collected into it.
[[nodiscard]] bool JeolRloginWaitResponse(OutputSession& s, RloginConnections& c,
                                          JeolRloginCommand& record);
// Reads and files at most one line of connection index, then collects the
// reply for record's command with option (none when option < 1).
[[nodiscard]] bool JeolRloginGetResponse(OutputSession& s, RloginConnections& c, int option,
                                         int index, JeolRloginCommand& record);

void JeolRloginPrintCommand(OutputSession& s, int direction, const JeolRloginCommand& record);
void JeolRloginPrintData(OutputSession& s, const JeolRloginCommand& record);

}  // namespace velcarn
