#include "links/link_events.h"

#include <QTime>
#include <algorithm>
#include <memory>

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

namespace {

QString TimeOfDay() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString Capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// Says what becomes of a lost link: every loss and every return in the log
// and on the status line; a failed try on the status line, and in the log
// only when nothing has been logged about the link for a minute, so that a
// link that stays away for hours does not flood it.
void Watch(OutputSession& s, Links& links, Link& link, const QString& name) {
    struct Said {
        double at = 0;  // the last log line, on the session's clock
        QString lostAt;
    };
    auto said = std::make_shared<Said>();
    const auto who = [&link, name] {
        const QString peer = link.Peer();
        return peer.isEmpty() ? name : name + u' ' + peer;
    };
    const auto log = [&s, said](const QString& text) {
        said->at = s.loop.Now();
        IOWriteLog(s, text);
    };
    const auto status = [&links, who](const QString& text) {
        if (links.onStatus) links.onStatus(Capitalised(who()) + u' ' + text);
    };
    QObject::connect(
        &link, &Link::LinkLost, &link, [who, log, status, said](const QString& why, bool trying) {
            said->lostAt = TimeOfDay();
            const QString again = trying ? QStringLiteral("; trying again") : QString();
            log(QStringLiteral("Connection lost: ") + who() + QStringLiteral(" (") + why + u')' +
                again);
            status(QStringLiteral("lost at ") + said->lostAt + again);
        });
    QObject::connect(
        &link, &Link::TryFailed, &link,
        [&s, who, log, status, said](int tries, const QString& why, double pause) {
            const QString count =
                tries == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(tries);
            status(QStringLiteral("lost at %1; %2 failed, trying again").arg(said->lostAt, count));
            if (s.loop.Now() - said->at < kTriesLoggedEverySeconds) return;
            log(QStringLiteral("Connection still lost: ") + who() +
                QStringLiteral(", %1 failed (%2); the next in %3 seconds")
                    .arg(count, why)
                    .arg(pause));
        });
    QObject::connect(&link, &Link::CameBack, &link, [who, log, status](int tries) {
        log(QStringLiteral("Connection back: ") + who() +
            (tries == 0   ? QString()
             : tries == 1 ? QStringLiteral(" after 1 failed try")
                          : QStringLiteral(" after %1 failed tries").arg(tries)));
        status(QStringLiteral("back at ") + TimeOfDay());
    });
    QObject::connect(&link, &Link::GaveUp, &link, [who, log, status](const QString& why) {
        log(QStringLiteral("Connection lost for good: ") + who() + QStringLiteral(" (") + why +
            QStringLiteral("); it is not tried again"));
        status(QStringLiteral("lost for good at ") + TimeOfDay() + QStringLiteral(": ") + why);
    });
}

}  // namespace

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
    Watch(s, links, jeol, QStringLiteral("the Jeol socket to"));
    // What came before the loss is no part of any answer now.
    QObject::connect(&jeol, &Link::Reopening, &jeol,
                     [&links] { links.SocketJeol.received.Clear(); });
    links.CommSerialPort.KeepTrying(links.retry);
    Watch(s, links, links.CommSerialPort, QStringLiteral("the serial line"));

    RloginConnections& c = links.RloginJeol;
    for (int i = 0; i < kRloginConnections; ++i) {
        Link* link = c.connection[i];
        if (link == nullptr) continue;
        link->KeepTrying(links.retry);
        // A session is back once it has logged in again.
        link->SetBackAfterLogin(true);
        Watch(s, links, *link, QStringLiteral("Jeol Rlogin [%1] to").arg(i));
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
