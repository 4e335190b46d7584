// Every link a run can use, in one place: the main window owns one Links and
// the interface layer hands it to the driver of the run, which opens only the
// links it speaks over. Keeping them together lets the trace be switched on
// for all of them at once.
#pragma once

#include "links/link_trace.h"
#include "links/rlogin.h"
#include "links/serial_link.h"
#include "links/socket2.h"

namespace velcarn {

struct Links {
    JeolSocket SocketJeol;
    PgtSocket SocketPGT;
    SerialLink CommSerialPort;
    // The rlogin sessions' shared state; its connections are filled in by
    // whoever makes them.
    RloginConnections RloginJeol;

    // Names every link in the trace and sends its bytes there (none: off).
    void SetTrace(LinkTrace* trace);
};

}  // namespace velcarn
