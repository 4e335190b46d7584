// Every link a run can use, in one place: the main window owns one Links and
// the interface layer hands it to the driver of the run, which opens only the
// links it speaks over. Keeping them together lets the trace be switched on
// for all of them at once.
#pragma once

#include <array>
#include <functional>

#include "drivers/jeol_rlogin/jeol_rlogin_connections.h"
#include "drivers/jeol_socket/jeol_socket_link.h"
#include "links/link_trace.h"
#include "links/rlogin_link.h"
#include "links/serial_link.h"
#include "links/sockets.h"

namespace velcarn {

struct Links {
    JeolSocket SocketJeol;
    TextSocket SocketPGT;
    SerialLink CommSerialPort;
    // The JEOL 8900's rlogin sessions: 0 for the stage, beam and column, i
    // for tunable spectrometer i; and what they share.
    std::array<RloginLink, kRloginConnections> RemoteCmdJeol;
    RloginConnections RloginJeol;

    // How the links the drivers speak over are tried again once lost (see
    // ForwardLinkEvents), and where what becomes of them is shown besides
    // the log: the main window's status line (none: the log only).
    RetryPauses retry;
    std::function<void(const QString&)> onStatus;

    Links();

    // Names every link in the trace and sends its bytes there (none: off).
    void SetTrace(LinkTrace* trace);
};

}  // namespace velcarn
