/*
 * Passes one trace, or none to switch tracing off, to every socket and remote command link, each
 * under its own name.
 */
#include "links/links.h"

namespace velcarn {

void Links::SetTrace(LinkTrace* trace) {
    SocketJeol.socket.SetTrace(trace, QStringLiteral("SocketJeol"));
    SocketPGT.socket.SetTrace(trace, QStringLiteral("SocketPGT"));
    for (size_t i = 0; i < RemoteCmdJeol.size(); ++i)
        RemoteCmdJeol[i].SetTrace(trace, QStringLiteral("RemoteCmdJeol(%1)").arg(i));
}

}  // namespace velcarn
