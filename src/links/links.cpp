#include "links/links.h"

namespace velcarn {

void Links::SetTrace(LinkTrace* trace) {
    SocketJeol.socket.SetTrace(trace, QStringLiteral("SocketJeol"));
    SocketPGT.socket.SetTrace(trace, QStringLiteral("SocketPGT"));
    CommSerialPort.SetTrace(trace, QStringLiteral("CommSerialPort"));
}

}  // namespace velcarn
