/*
 * Tells the operator what becomes of one lost link, by connecting four of its signals (LinkLost,
 * TryFailed, CameBack, GaveUp) to handlers that each write a log line or status text, or both. The
 * handlers share a small heap record: when the last log line was written, on the session's clock,
 * and the time of day of the last loss. who names the link afresh with every message, so a peer
 * that changes shows up. onStatus is captured by reference and looked at on every status message.
 */
#include "links/link_watch.h"

#include <QTime>
#include <memory>

#include "output/log.h"

namespace velcarn {

namespace {

QString TimeOfDay() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString Capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

void WatchLink(OutputSession& s, Link& link, const QString& name,
               const std::function<void(const QString&)>& onStatus) {
    struct Said {
        double at = 0;  // the last log line, on the session's clock
        QString lostAt;
    };
    // Shared, not on the stack: the connected handlers run long after this call returns and must
    // all see the same record.
    auto said = std::make_shared<Said>();
    const auto who = [&link, name] {
        const QString peer = link.Peer();
        return peer.isEmpty() ? name : name + u' ' + peer;
    };
    // Every log line moves said->at on, so the failed tries below are counted quiet from the last
    // line of any kind about this link.
    const auto log = [&s, said](const QString& text) {
        said->at = s.loop.Now();
        IOWriteLog(s, text);
    };
    const auto status = [&onStatus, who](const QString& text) {
        if (onStatus) onStatus(Capitalised(who()) + u' ' + text);
    };
    QObject::connect(
        &link, &Link::LinkLost, &link, [who, log, status, said](const QString& why, bool trying) {
            // Kept for the status text of each failed try that follows this loss.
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
            // The status line shows every failed try; only the log is rationed below.
            status(QStringLiteral("lost at %1; %2 failed, trying again").arg(said->lostAt, count));
            // With the 60-second gap, a loss logged at 100 s leaves a failed try at 130 s
            // unlogged, while one at 165 s is logged and moves the mark to 165 s.
            if (s.loop.Now() - said->at < kTriesLoggedEverySeconds) return;
            log(QStringLiteral("Connection still lost: ") + who() +
                QStringLiteral(", %1 failed (%2); the next in %3 seconds")
                    .arg(count, why)
                    .arg(pause));
        });
    QObject::connect(&link, &Link::CameBack, &link, [who, log, status](int tries) {
        // Zero tries means the first try after the loss succeeded, so no count is added.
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

}  // namespace velcarn
