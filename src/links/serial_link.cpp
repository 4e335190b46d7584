#include "links/serial_link.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "config/settings.h"

namespace velcarn {

namespace {

struct EventRow {
    SerialEvent event;
    const char* text;
};

const EventRow kEvents[] = {
    {SerialEvent::Break, "Break signal detected"},
    {SerialEvent::ClearToSendTimeout, "Clear To Send Timeout"},
    {SerialEvent::DataSetReadyTimeout, "Data Set Ready Timeout"},
    {SerialEvent::Framing, "Framing Error"},
    {SerialEvent::Overrun, "Port Overrun"},
    {SerialEvent::CarrierDetectTimeout, "Carrier Detect Timeout"},
    {SerialEvent::ReceiveOverflow, "Receive Buffer Overflow"},
    {SerialEvent::Parity, "Parity Error"},
    {SerialEvent::TransmitFull, "Transmit Buffer Full"},
};

QSerialPort::Parity QtParity(const QString& letter) {
    if (letter == u'E') return QSerialPort::EvenParity;
    if (letter == u'O') return QSerialPort::OddParity;
    if (letter == u'M') return QSerialPort::MarkParity;
    if (letter == u'S') return QSerialPort::SpaceParity;
    return QSerialPort::NoParity;
}

// The line as the device has it, in the terms of the settings.
struct LineAsSet {
    int dataBits = 8;
    QString parity;
    int stopBits = 1;
    int handShaking = 0;
};

LineAsSet LineOf(const termios& t) {
    LineAsSet as;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            as.dataBits = 5;
            break;
        case CS6:
            as.dataBits = 6;
            break;
        case CS7:
            as.dataBits = 7;
            break;
        default:
            as.dataBits = 8;
    }
    if ((t.c_cflag & PARENB) == 0)
        as.parity = QStringLiteral("N");
    else if ((t.c_cflag & CMSPAR) != 0)
        as.parity = (t.c_cflag & PARODD) != 0 ? QStringLiteral("M") : QStringLiteral("S");
    else
        as.parity = (t.c_cflag & PARODD) != 0 ? QStringLiteral("O") : QStringLiteral("E");
    as.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    const bool hardware = (t.c_cflag & CRTSCTS) != 0;
    const bool software = (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF);
    as.handShaking = hardware ? (software ? 3 : 2) : (software ? 1 : 0);
    return as;
}

}  // namespace

SerialSettings SerialSettingsOf(const Settings& settings) {
    SerialSettings line;
    line.port = settings.Port;
    line.device = settings.Device;
    line.baud = settings.Baud;
    line.parity = settings.Parity;
    line.dataBits = settings.DataBits;
    line.stopBits = settings.StopBits;
    line.handShaking = settings.HandShaking;
    return line;
}

QString SerialSettingsText(const SerialSettings& line) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(line.baud)
        .arg(line.parity.trimmed())
        .arg(line.dataBits)
        .arg(line.stopBits);
}

QString SerialDevicePath(const SerialSettings& line) {
    if (!line.device.trimmed().isEmpty()) return line.device.trimmed();
    if (line.port < 1) return {};
    return QStringLiteral("/dev/ttyS%1").arg(line.port - 1);
}

std::optional<SerialEvent> SerialEventOf(int code) {
    for (const EventRow& row : kEvents)
        if (static_cast<int>(row.event) == code) return row.event;
    return std::nullopt;
}

QString SerialEventText(SerialEvent event) {
    for (const EventRow& row : kEvents)
        if (row.event == event) return QString::fromLatin1(row.text);
    return {};
}

std::vector<SerialEvent> LineEventsBetween(const LineCounts& before, const LineCounts& after) {
    const std::array<std::pair<bool, SerialEvent>, 5> rose = {{
        {after.breaks > before.breaks, SerialEvent::Break},
        {after.framing > before.framing, SerialEvent::Framing},
        {after.overrun > before.overrun, SerialEvent::Overrun},
        {after.bufferOverrun > before.bufferOverrun, SerialEvent::ReceiveOverflow},
        {after.parity > before.parity, SerialEvent::Parity},
    }};
    std::vector<SerialEvent> events;
    for (const auto& [up, event] : rose)
        if (up) events.push_back(event);
    return events;
}

SerialLink::SerialLink(QObject* parent) : Link(parent) {
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        CheckLineCounts();
        Q_EMIT Arrived(BytesWaiting());
    });
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::OnError);
}

SerialLink::~SerialLink() {
    closing_ = true;
    port_.disconnect(this);
    port_.close();
}

bool SerialLink::Open() {
    Shut();
    ResetFaults();
    lastFaultCode_ = 0;
    notes_.clear();
    held_.clear();
    heldStart_ = 0;
    const QString path = DevicePath();
    if (path.isEmpty()) {
        Report(LinkFault::Refused, QSerialPort::DeviceNotFoundError,
               QStringLiteral("No serial port is set (Port %1)").arg(line_.port));
        return false;
    }
    port_.setPortName(path);
    port_.setReadBufferSize(kBufferSize);
    closing_ = false;
    if (!port_.open(QIODevice::ReadWrite)) {
        closing_ = true;
        Report(LinkFault::Refused, port_.error(),
               QStringLiteral("The serial port %1 could not be opened: %2")
                   .arg(path, port_.errorString()));
        return false;
    }
    SetUp();
    TraceEvent(QStringLiteral("opened %1 at %2, handshaking %3")
                   .arg(path, SerialSettingsText(line_))
                   .arg(line_.handShaking));
    for (const QString& note : notes_) TraceEvent(note);
    watchingLines_ = ReadLineCounts(counts_);
    Q_EMIT Connected();
    return true;
}

void SerialLink::SetUp() {
    const QString path = DevicePath();
    const auto note = [&](const QString& asked, const QString& got) {
        notes_ << QStringLiteral("The serial port %1 does not take %2; it goes on with %3")
                      .arg(path, asked, got);
    };
    // Each setter applies at once; what the device made of them all is read
    // back below, which also catches a device that ignores a setting quietly.
    if (!port_.setBaudRate(line_.baud))
        notes_ << QStringLiteral(
                      "The serial port %1 does not take %2 baud (%3); it goes on with "
                      "the speed it had")
                      .arg(path)
                      .arg(line_.baud)
                      .arg(port_.errorString());
    if (line_.dataBits >= 5 && line_.dataBits <= 8)
        (void)port_.setDataBits(static_cast<QSerialPort::DataBits>(line_.dataBits));
    (void)port_.setParity(QtParity(line_.parity.trimmed()));
    (void)port_.setStopBits(line_.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    switch (line_.handShaking) {
        case 1:
            (void)port_.setFlowControl(QSerialPort::SoftwareControl);
            break;
        case 2:
        case 3:
            // RTS/CTS in the device; for 3 the XON/XOFF of the line discipline
            // is switched on beside it, which Qt does not offer together.
            (void)port_.setFlowControl(QSerialPort::HardwareControl);
            break;
        default:
            (void)port_.setFlowControl(QSerialPort::NoFlowControl);
    }
    termios t{};
    if (::tcgetattr(port_.handle(), &t) != 0) return;
    if (line_.handShaking == 3) {
        t.c_iflag |= IXON | IXOFF;
        (void)::tcsetattr(port_.handle(), TCSANOW, &t);
        if (::tcgetattr(port_.handle(), &t) != 0) return;
    }
    const LineAsSet as = LineOf(t);
    if (as.dataBits != line_.dataBits)
        note(QStringLiteral("%1 data bits").arg(line_.dataBits),
             QStringLiteral("%1 data bits").arg(as.dataBits));
    if (as.parity != line_.parity.trimmed())
        note(QStringLiteral("parity %1").arg(line_.parity.trimmed()),
             QStringLiteral("parity %1").arg(as.parity));
    if (as.stopBits != line_.stopBits)
        note(QStringLiteral("%1 stop bits").arg(line_.stopBits),
             QStringLiteral("%1 stop bits").arg(as.stopBits));
    if (as.handShaking != line_.handShaking)
        note(QStringLiteral("handshaking %1").arg(line_.handShaking),
             QStringLiteral("handshaking %1").arg(as.handShaking));
}

void SerialLink::Shut() {
    if (port_.isOpen()) TraceEvent(QStringLiteral("closed"));
    closing_ = true;
    watchingLines_ = false;
    port_.close();
    held_.clear();
    heldStart_ = 0;
}

void SerialLink::Fetch() {
    if (!port_.isOpen() || closing_ || Dropped() || port_.bytesAvailable() >= kBufferSize) return;
    // Only when the device has bytes: Qt's own wait takes them as its read
    // notifier would (and calls a wait that finds none a time-out error).
    if ((ReadableNow(port_.handle()) & POLLIN) != 0) (void)port_.waitForReadyRead(0);
}

qint64 SerialLink::BytesWaiting() const {
    return held_.size() - heldStart_ + (port_.isOpen() ? port_.bytesAvailable() : 0);
}

LinkState SerialLink::State() const {
    return port_.isOpen() && !Dropped() ? LinkState::Open : LinkState::Closed;
}

void SerialLink::DiscardOutput() {
    if (port_.isOpen()) (void)port_.clear(QSerialPort::Output);
}

int SerialLink::OutputWaiting() const {
    return port_.isOpen() ? static_cast<int>(port_.bytesToWrite()) : 0;
}

bool SerialLink::WriteBytes(QByteArrayView bytes) {
    if (State() != LinkState::Open) {
        Report(LinkFault::LineError, QSerialPort::NotOpenError,
               QStringLiteral("The serial port is not open"));
        return false;
    }
    CheckLineCounts();
    if (port_.bytesToWrite() + bytes.size() > kBufferSize) {
        Report(LinkFault::LineError, static_cast<int>(SerialEvent::TransmitFull),
               SerialEventText(SerialEvent::TransmitFull));
        return false;
    }
    // With nothing queued before them, the bytes go to the device at once,
    // as many as it takes; only what it cannot take yet is queued in Qt's
    // output buffer (which would otherwise switch its write notifier on and
    // off again for every request). A device that fails the write is left
    // to Qt's own writing, which reports the failure.
    const qsizetype sent = port_.bytesToWrite() == 0 ? WriteNow(port_.handle(), bytes, false) : 0;
    if (sent == bytes.size()) return true;
    const QByteArrayView rest = bytes.sliced(sent);
    if (port_.write(rest.data(), rest.size()) != rest.size()) {
        Report(LinkFault::LineError, port_.error(), port_.errorString());
        return false;
    }
    // Hand the bytes to the device now rather than on the next pass of the
    // event loop; what it cannot take yet stays in the output buffer.
    (void)port_.flush();
    return true;
}

QByteArray SerialLink::ReadBytes(qint64 most) {
    QByteArray out;
    if (most <= 0) return out;
    if (heldStart_ < held_.size()) {
        out = held_.mid(heldStart_, most);
        heldStart_ += out.size();
    }
    if (out.size() < most && port_.isOpen()) out += port_.read(most - out.size());
    return out;
}

QByteArray SerialLink::TakeAllBytes() {
    QByteArray out = held_.mid(heldStart_);
    held_.clear();
    heldStart_ = 0;
    if (!port_.isOpen()) return out;
    out += port_.readAll();
    // Bytes the full input buffer left with the system are waiting too.
    const int fd = port_.handle();
    if (fd < 0 || (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) return out;
    char chunk[4096];
    for (qint64 taken = 0; taken < 16 * kBufferSize;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        out.append(chunk, n);
        taken += n;
    }
    return out;
}

void SerialLink::OnError(QSerialPort::SerialPortError error) {
    if (closing_ || Dropped()) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
    // Qt also calls a device that takes no more output for the moment
    // (EAGAIN) a resource error; the bytes stay queued and go when it can.
    if (error == QSerialPort::ResourceError && !HungUp()) {
        port_.clearError();
        return;
    }
    // The device went away (an adaptor pulled, the other end of a
    // pseudo-terminal closed). Qt would report a failed read on every pass of
    // the event loop until the port is closed; the bytes it had are kept.
    Report(LinkFault::Dropped, error,
           QStringLiteral("The serial port %1 was lost").arg(DevicePath()));
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!Dropped() || !port_.isOpen()) return;
            held_ = held_.mid(heldStart_) + port_.readAll();
            heldStart_ = 0;
            closing_ = true;
            watchingLines_ = false;
            port_.close();
        },
        Qt::QueuedConnection);
}

bool SerialLink::HungUp() const {
    pollfd p{port_.handle(), POLLIN | POLLOUT, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SerialLink::ReadLineCounts(LineCounts& counts) const {
    serial_icounter_struct ic{};
    if (!port_.isOpen() || ::ioctl(port_.handle(), TIOCGICOUNT, &ic) != 0) return false;
    counts = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    return true;
}

void SerialLink::CheckLineCounts() {
    LineCounts now;
    if (!watchingLines_ || !ReadLineCounts(now)) return;
    const std::vector<SerialEvent> events = LineEventsBetween(counts_, now);
    counts_ = now;
    for (const SerialEvent e : events)
        Report(LinkFault::LineError, static_cast<int>(e), SerialEventText(e));
}

void SerialLink::Report(LinkFault fault, int code, const QString& text) {
    lastFaultCode_ = code;
    Fault(fault, code, text);
}

}  // namespace velcarn
