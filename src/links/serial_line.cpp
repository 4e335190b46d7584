/*
 * Runs the drivers' serial calls on a SerialLink and reports their failures through the
 * OutputSession. The link must get its settings from SerialOpenPort before anything else. Both
 * reads wait through WaitOnLink with a check that returns nullopt until bytes can be taken.
 * ConnectCommSerialPort sends the link's line-error faults to CommSerialPortEvent. SerialWrite
 * stays quiet on line-event codes, so each such fault is shown only once.
 */
#include "links/serial_line.h"

namespace velcarn {

namespace {
const QString kEventTitle = QStringLiteral("CommSerialPort");
}  // namespace

bool SerialOpenPort(OutputSession& s, SerialLink& link) {
    // The settings must be in place before Open, which reads them for the device path and the line
    // set-up.
    link.SetLine(SerialSettingsOf(s.settings));
    if (!link.Open()) return s.Critical(QStringLiteral("SerialOpenPort"), link.ErrorText());
    // Settings the device did not take are only logged; the open still succeeds.
    for (const QString& note : link.Notes()) s.IOWriteLog(note);
    return true;
}

bool SerialClosePort(OutputSession&, SerialLink& link) {
    link.Close();
    return true;
}

bool SerialWrite(OutputSession& s, SerialLink& link, QByteArrayView text) {
    if (link.Write(text)) return true;
    // A line-event code such as TransmitFull is shown by CommSerialPortEvent through the Failed
    // connection, so the failure is quiet here.
    if (SerialEventOf(link.LastFaultCode())) return s.QuietFail();
    return s.Critical(QStringLiteral("SerialWrite"), link.ErrorText());
}

WaitEnd SerialReadChar(OutputSession& s, SerialLink& link, double seconds, char& c) {
    return WaitOnLink(s, link, seconds, [&]() -> std::optional<WaitEnd> {
        // An empty poll keeps the wait going instead of ending it with nothing.
        if (link.BytesWaiting() == 0) return std::nullopt;
        const QByteArray one = link.Read(1);
        if (one.isEmpty()) return std::nullopt;
        c = one.front();
        return WaitEnd::Got;
    });
}

WaitEnd SerialRead(OutputSession& s, SerialLink& link, double seconds, qint64 most,
                   QByteArray& bytes) {
    bytes.clear();
    return WaitOnLink(s, link, seconds, [&]() -> std::optional<WaitEnd> {
        if (link.BytesWaiting() == 0) return std::nullopt;
        // Takes only what is there, up to `most`: with 3 bytes waiting and `most` 10, `bytes` gets
        // 3.
        bytes = link.Read(most);
        if (bytes.isEmpty()) return std::nullopt;
        return WaitEnd::Got;
    });
}

QString SerialNoReplyText(WaitEnd end, const QString& controller, double seconds,
                          const SerialLink& link) {
    // Any end other than TimedOut, Dropped included, gives the "lost" text with the link's error.
    return end == WaitEnd::TimedOut ? QStringLiteral("No reply from the %1 within %2 seconds")
                                          .arg(controller)
                                          .arg(seconds)
                                    : QStringLiteral("The serial line to the %1 was lost (%2)")
                                          .arg(controller, link.ErrorText());
}

bool SerialClear(OutputSession&, SerialLink& link) {
    link.DiscardOutput();
    link.Clear();
    return true;
}

bool CommSerialPortEvent(OutputSession& s, int code) {
    const std::optional<SerialEvent> event = SerialEventOf(code);
    if (!event) return true;
    return s.Warn(kEventTitle, SerialEventText(*event));
}

QMetaObject::Connection ConnectCommSerialPort(OutputSession& s, SerialLink& link) {
    return QObject::connect(&link, &Link::Failed, &link,
                            [&s](LinkFault fault, int code, const QString&) {
                                if (fault == LinkFault::LineError)
                                    (void)CommSerialPortEvent(s, code);
                            });
}

}  // namespace velcarn
