// The serial line as the drivers use it: open it with the [Serial] settings, write a whole text at
// once, read single characters while the program's events run, clear both directions, close. The
// line's own events (break, framing, parity ...) are reported by CommSerialPortEvent, which the
// main window calls for each line-error fault of its CommSerialPort link.
#pragma once

#include <QByteArrayView>
#include <QMetaObject>

#include "links/link_wait.h"
#include "links/serial_link.h"
#include "output/output_session.h"

namespace velcarn {

// Sets the link up from the session's [Serial] settings and opens it. What
// the device could not take as asked (7 data bits or parity on a
// pseudo-terminal) is written to the log and the line goes on; a port that
// cannot be opened is a critical box with the reason.
[[nodiscard]] bool SerialOpenPort(OutputSession& s, SerialLink& link);
[[nodiscard]] bool SerialClosePort(OutputSession& s, SerialLink& link);
// Hands the whole text to the port at once. Output that would overfill the
// 2048-byte buffer is refused and reported as the line event "Transmit
// Buffer Full" (by CommSerialPortEvent, so not twice here).
[[nodiscard]] bool SerialWrite(OutputSession& s, SerialLink& link, QByteArrayView text);
// Waits at most `seconds` (kNoDeadline: without limit) for one character.
// Reports nothing: the caller says what the end means for it.
[[nodiscard]] WaitEnd SerialReadChar(OutputSession& s, SerialLink& link, double seconds, char& c);
// The same for up to `most` characters: waits for the first, then takes as
// many of those that have arrived as there are, up to `most`, in one go.
[[nodiscard]] WaitEnd SerialRead(OutputSession& s, SerialLink& link, double seconds, qint64 most,
                                 QByteArray& bytes);
// What a wait for a reply that ended without one (TimedOut or Dropped)
// says: "No reply from the <controller> within N seconds", or "The serial
// line to the <controller> was lost (the reason)".
QString SerialNoReplyText(WaitEnd end, const QString& controller, double seconds,
                          const SerialLink& link);
// Discards the output not yet sent, then reads and discards everything
// waiting.
[[nodiscard]] bool SerialClear(OutputSession& s, SerialLink& link);

// The communication-event handler of CommSerialPort: a line event of the
// table is shown as a warning titled "CommSerialPort" and fails; any other
// code is ignored (true).
[[nodiscard]] bool CommSerialPortEvent(OutputSession& s, int code);
// Sends every line-error fault of link to CommSerialPortEvent.
QMetaObject::Connection ConnectCommSerialPort(OutputSession& s, SerialLink& link);

}  // namespace velcarn
