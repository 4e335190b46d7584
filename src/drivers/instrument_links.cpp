/*
 * Ties each rlogin session to its slot in the shared connection table, and hands one trace to
 * every link under a name of its own.
 */
#include "drivers/instrument_links.h"

namespace velcarn {

Links::Links() {
    // RloginJeol slot i points at RemoteCmdJeol[i], so both index the same session.
    for (int i = 0; i < kRloginConnections; ++i) RloginJeol.connection[i] = &RemoteCmdJeol[i];
}

void Links::SetTrace(LinkTrace* trace) {
    SocketJeol.socket.SetTrace(trace, QStringLiteral("SocketJeol"));
    SocketPGT.socket.SetTrace(trace, QStringLiteral("SocketPGT"));
    CommSerialPort.SetTrace(trace, QStringLiteral("CommSerialPort"));
    for (size_t i = 0; i < RemoteCmdJeol.size(); ++i)
        RemoteCmdJeol[i].SetTrace(trace, QStringLiteral("RemoteCmdJeol(%1)").arg(i));
}

}  // namespace velcarn
