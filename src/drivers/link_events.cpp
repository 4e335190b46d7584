#include "drivers/link_events.h"

#include <algorithm>

#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"
#include "links/link_watch.h"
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
    // A session that comes back logs in as its data arrive, not in a wait.
    if (c.connection[index] != nullptr && c.connection[index]->Lost()) {
        RloginLoginAgain(s, c, index);
        return;
    }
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

    // The links the drivers speak over come back by themselves. (The
    // second socket is opened by no operation of this program; its errors
    // are the operator's to see, as they come.)
    TcpLink& jeol = links.SocketJeol.socket;
    jeol.KeepTrying(links.retry);
    WatchLink(s, jeol, QStringLiteral("the Jeol socket to"), links.onStatus);
    // What came before the loss is no part of any answer now.
    QObject::connect(&jeol, &Link::Reopening, &jeol,
                     [&links] { links.SocketJeol.received.Clear(); });
    links.CommSerialPort.KeepTrying(links.retry);
    WatchLink(s, links.CommSerialPort, QStringLiteral("the serial line"), links.onStatus);

    RloginConnections& c = links.RloginJeol;
    for (int i = 0; i < kRloginConnections; ++i) {
        Link* link = c.connection[i];
        if (link == nullptr) continue;
        link->KeepTrying(links.retry);
        // A session is back once it has logged in again.
        link->SetBackAfterLogin(true);
        WatchLink(s, *link, QStringLiteral("Jeol Rlogin [%1] to").arg(i), links.onStatus);
        // Arriving text is buffered at once: a wait may be looking for it,
        // and a session logging in again goes on with it.
        QObject::connect(link, &Link::Arrived, link, [&s, &c, i] {
            (void)RloginBufferData(s, c, i);
            RloginLoginAgainStep(s, c, i);
        });
        // The login waits for the host: it must not run inside the signal
        // of the connection it waits on.
        QObject::connect(
            link, &Link::Connected, link, [&s, &c, i] { RloginConnected(s, c, i); },
            Qt::QueuedConnection);
        QObject::connect(link, &Link::Failed, link,
                         [&s, link, i](LinkFault fault, int code, const QString& text) {
                             // A try's failure is logged with the others.
                             if (!link->TryUnderWay())
                                 IOWriteLog(s, RloginErrorLine(i, code, text));
                             // One that is being tried again stays so.
                             if (fault == LinkFault::Dropped && !link->TryingAgain())
                                 RloginCloseConnection(s, *link);
                         });
        QObject::connect(link, &Link::LinkLost, link,
                         [&c, i] { c.login[i] = RloginLogin::Waiting; });
        // Nothing of the session that was lost belongs to the new one.
        QObject::connect(link, &Link::Reopening, link, [&c, link, i] {
            c.received[i].Clear();
            c.mailboxes.ClearUnit(i);
            c.unanswered[i].clear();
            c.passwordPending[i] = false;
            c.relogin[i] = RloginRelogin::None;
            link->SetReceivingSecret(false);
        });
    }
}

}  // namespace velcarn
