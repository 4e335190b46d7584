// A link over an RS-232 line (a serial device of the system: /dev/ttyS*, a
// USB adaptor, or a pseudo-terminal in the tests). Every byte is delivered in
// order and untouched, NUL and bytes above 127 included. Input and output are
// held in buffers of 2048 bytes: when the input buffer is full the line is
// simply not read until the caller takes some, so nothing is lost (the system
// keeps the rest); a write that would overfill the output buffer is refused
// as "Transmit Buffer Full". Line errors the device counts (break, framing,
// overrun, parity) are looked at whenever bytes arrive and before bytes go
// out, and reported through Failed() with the event codes below: no timer
// wakes the program for them while the line is quiet (an error comes with
// the line's input; one whose byte the device drops is told with the next
// bytes that come or go).
#pragma once

#include <QSerialPort>
#include <QStringList>
#include <optional>
#include <vector>

#include "links/link.h"

namespace velcarn {

struct Settings;

// How the line is set up: the [Serial] settings.
struct SerialSettings {
    int port = 1;    // COMn is /dev/ttyS(n-1)
    QString device;  // when not empty, the device to open instead of port
    int baud = 9600;
    QString parity = QStringLiteral("N");  // N, E, O, M or S
    int dataBits = 8;
    int stopBits = 1;
    int handShaking = 0;  // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 RTS/CTS and XON/XOFF
};

SerialSettings SerialSettingsOf(const Settings& settings);
// The settings text, Baud,Parity,DataBits,StopBits (for example 9600,N,8,1).
QString SerialSettingsText(const SerialSettings& line);
// The device the settings name.
QString SerialDevicePath(const SerialSettings& line);

// The line events that are reported to the operator, with the numbers the
// suite's serial-port event handling uses.
enum class SerialEvent {
    Break = 1001,
    ClearToSendTimeout = 1002,
    DataSetReadyTimeout = 1003,
    Framing = 1004,
    Overrun = 1006,
    CarrierDetectTimeout = 1007,
    ReceiveOverflow = 1008,
    Parity = 1009,
    TransmitFull = 1010,
};

// The event a fault code stands for, if it is one of them.
std::optional<SerialEvent> SerialEventOf(int code);
QString SerialEventText(SerialEvent event);

// The error counters of a serial device (what TIOCGICOUNT gives).
struct LineCounts {
    int framing = 0, overrun = 0, parity = 0, breaks = 0, bufferOverrun = 0;
};
// The events shown by counters that went up between two readings, once each
// and in the order of the event codes.
std::vector<SerialEvent> LineEventsBetween(const LineCounts& before, const LineCounts& after);

class SerialLink final : public Link {
    Q_OBJECT
  public:
    static constexpr qint64 kBufferSize = 2048;

    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    void SetLine(const SerialSettings& line) { line_ = line; }
    const SerialSettings& Line() const { return line_; }
    QString DevicePath() const { return SerialDevicePath(line_); }

    // Opens the device and sets the line up. A device that does not exist or
    // cannot be opened fails (Refused, the reason in ErrorText()). A setting
    // the device does not take (a pseudo-terminal has no parity and always 8
    // data bits) does not fail the open: it is named in Notes() and the line
    // goes on as the device has it.
    [[nodiscard]] bool Open() override;
    qint64 BytesWaiting() const override;
    LinkState State() const override;
    // Takes in at once what the device has received (a wait for a reply
    // sees it the moment it is there, without a pass of the event loop).
    void Fetch() override;
    bool Fetches() const override { return true; }
    QString Peer() const override { return DevicePath(); }

    // What could not be set as asked at the last Open(), one text each.
    const QStringList& Notes() const { return notes_; }
    // True when the device counts line errors (a real UART does, a
    // pseudo-terminal does not).
    bool WatchingLineErrors() const { return watchingLines_; }
    // Drops the output not yet sent.
    void DiscardOutput();
    // Bytes written but not yet taken by the device.
    int OutputWaiting() const;
    // The code of the last fault (a SerialEvent's number for a line event).
    int LastFaultCode() const { return lastFaultCode_; }

  protected:
    void Shut() override;
    [[nodiscard]] bool WriteBytes(QByteArrayView bytes) override;
    QByteArray ReadBytes(qint64 most) override;
    QByteArray TakeAllBytes() override;

  private:
    void SetUp();
    void Report(LinkFault fault, int code, const QString& text);
    void OnError(QSerialPort::SerialPortError error);
    // Reports the line errors counted since the last look.
    void CheckLineCounts();
    bool HungUp() const;
    bool ReadLineCounts(LineCounts& counts) const;

    QSerialPort port_;
    SerialSettings line_;
    QStringList notes_;
    bool watchingLines_ = false;
    LineCounts counts_;
    // Bytes that had arrived when the device went away, still to be read.
    QByteArray held_;
    qsizetype heldStart_ = 0;
    int lastFaultCode_ = 0;
    bool closing_ = false;
};

}  // namespace velcarn
