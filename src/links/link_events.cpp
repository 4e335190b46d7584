#include "links/link_events.h"

#include <algorithm>

#include "links/jeol_rlogin.h"
#include "links/serial_line.h"
#include "output/log.h"
#include "util/format.h"
#include "util/operation.h"

namespace velcarn {

QString RloginErrorLine(int index, int code, const QString& text) {
    return QStringLiteral("Jeol Rlogin [%1] error ").arg(index) + NumText(code) +
           QStringLiteral(": ") + text;
}

void RloginConnected(OutputSession& s, RloginConnections& c, int index) {
    if (index < 0 || index >= kRloginConnections) return;
    c.loginQueued[index] = true;
    // A login under way (further out in the calls, waiting) takes this one
    // in turn when it is done.
    if (c.loggingIn) return;
    const Operation login(s, Operation::Kind::Event);
    if (!login) return;
    c.loggingIn = true;
    for (;;) {
        const auto next = std::find(c.loginQueued.begin(), c.loginQueued.end(), true);
        if (next == c.loginQueued.end()) break;
        *next = false;
        const int i = static_cast<int>(next - c.loginQueued.begin());
        // After a refused login the others would be refused too.
        if (RloginLoginAbandoned(c)) {
            c.login[i] = RloginLogin::Failed;
            if (c.connection[i] != nullptr) c.connection[i]->Close();
            continue;
        }
        c.login[i] = RloginLogin::Running;
        const bool in = JeolRloginPassword(s, c, i) && JeolRloginGetPrompt(s, c, i);
        c.login[i] = in ? RloginLogin::Done : RloginLogin::Failed;
        if (in && c.afterLogin) (void)c.afterLogin(i);
    }
    c.loggingIn = false;
}

void ForwardLinkEvents(OutputSession& s, Links& links) {
    SocketInitSocket(s, links.SocketPGT);
    QObject::connect(
        &links.SocketPGT.socket, &Link::Failed, &links.SocketPGT.socket,
        [&s, &links](LinkFault, int code, const QString& text) {
            int response = 1;
            (void)SocketError(s, code, text, response, links.SocketPGT);
        },
        Qt::QueuedConnection);
    // A line error is reported as it is found, so that the write it refused
    // fails with its report already made.
    ConnectCommSerialPort(s, links.CommSerialPort);
    RloginConnections& c = links.RloginJeol;
    for (int i = 0; i < kRloginConnections; ++i) {
        Link* link = c.connection[i];
        if (link == nullptr) continue;
        // Arriving text is buffered at once: a wait may be looking for it.
        QObject::connect(link, &Link::Arrived, link,
                         [&s, &c, i] { (void)RloginBufferData(s, c, i); });
        // The login waits for the host: it must not run inside the signal
        // of the connection it waits on.
        QObject::connect(
            link, &Link::Connected, link, [&s, &c, i] { RloginConnected(s, c, i); },
            Qt::QueuedConnection);
        QObject::connect(link, &Link::Failed, link,
                         [&s, link, i](LinkFault fault, int code, const QString& text) {
                             IOWriteLog(s, RloginErrorLine(i, code, text));
                             if (fault == LinkFault::Dropped) RloginCloseConnection(s, *link);
                         });
    }
}

}  // namespace velcarn
