#include "links/link.h"

namespace velcarn {

bool Link::Write(QByteArrayView bytes, Secret secret) {
    if (!WriteBytes(bytes)) return false;
    TraceSent(bytes, secret);
    return true;
}

QByteArray Link::Read(qint64 most) {
    QByteArray bytes = ReadBytes(most);
    TraceReceived(bytes);
    return bytes;
}

void Link::Clear() {
    const QByteArray dropped = TakeAllBytes();
    if (trace_ != nullptr && !dropped.isEmpty()) {
        TraceReceived(dropped);
        TraceEvent(QStringLiteral("cleared %1 bytes").arg(dropped.size()));
    }
}

void Link::SetTrace(LinkTrace* trace, const QString& name) {
    trace_ = trace;
    traceName_ = name;
}

void Link::Fault(LinkFault fault, int code, const QString& text) {
    errorText_ = text;
    if (fault == LinkFault::Dropped) dropped_ = true;
    if (fault == LinkFault::Refused) refused_ = true;
    TraceEvent(QStringLiteral("fault %1: %2").arg(code).arg(text));
    Q_EMIT Failed(fault, code, text);
}

}  // namespace velcarn
