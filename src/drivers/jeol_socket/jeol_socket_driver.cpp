/*
 * Drives a JEOL instrument over the one socket link held by the host's links. Start-up opens the
 * counter board and the socket and waits for the connection; the only request that reaches the
 * instrument is a motor-position read. That read first brings the link back in step, then frames
 * and sends a position request block. It then waits while every arriving frame is cut into blocks
 * and filed in mailboxes by name and unit, until its own reply can be collected. A wait that ends
 * without its reply marks the link out of step, so the next read first resynchronises and throws
 * away stale replies and buffered bytes.
 */
#include "drivers/jeol_socket/jeol_socket_driver.h"

#include <QScopeGuard>

#include "drivers/jeol_socket/jeol_socket_link.h"
#include "links/link_step.h"
#include "links/link_wait.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

JeolSocketDriver::JeolSocketDriver(OutputSession& session, DriverHost& host)
    : Driver(session, host) {}

// Only these four operations are reported as provided; every other operation gives false.
bool JeolSocketDriver::Provides(DriverOp op) const {
    switch (op) {
        case DriverOp::GetMotorPosition:
        case DriverOp::FilamentStandby:
        case DriverOp::SetConditions:
        case DriverOp::SetPHAParameters:
            return true;
        default:
            return false;
    }
}

// Null when the host has no links, and every caller here checks for that before touching the
// socket.
JeolSocket* JeolSocketDriver::Socket() {
    Links* links = host.CommLinks();
    return links == nullptr ? nullptr : &links->SocketJeol;
}

bool JeolSocketDriver::DoInitInterface() {
    const QString title = QStringLiteral("JeolInitInterface");
    const Settings& v = s.settings;
    if (!StartupAllowed(title)) return false;
    if (!OpenCounterTimer()) return false;
    JeolSocket* socket = Socket();
    if (socket == nullptr) return Fail(title, QStringLiteral("There is no socket link to use"));
    if (!Socket2InitSocket(s, *socket)) return false;
    // hostName and service are passed empty; the address and port come from the WDS settings.
    QString hostName, address = v.WDS_IPAddress, service, port = v.WDS_ServicePort;
    if (!Socket2OpenSocket(s, hostName, address, service, port, socket->socket)) return false;
    // The first request would fail on a connection not yet made: it is
    // awaited here, where a host that is not there can be said so.
    const WaitEnd end = AwaitOpen(s, socket->socket, kConnectSeconds);
    // A cancel during the connect wait fails without a message of its own.
    if (end == WaitEnd::Cancelled) return s.QuietFail();
    if (end != WaitEnd::Got) {
        // The error text is taken before the socket is closed. When it is empty, the message names
        // the wait instead, e.g. "could not be reached in 10 seconds".
        const QString why = socket->socket.ErrorText();
        socket->socket.Close();
        return Warn(title,
                    QStringLiteral("The Jeol instrument at %1:%2 could not be reached%3")
                        .arg(address, port,
                             why.isEmpty() ? QStringLiteral(" in %1 seconds").arg(kConnectSeconds)
                                           : QStringLiteral(": ") + why));
    }
    if (v.DebugMode) IOWriteLog(s, QStringLiteral("Jeol socket opened"));
    return true;
}

bool JeolSocketDriver::DoCloseInterface() {
    // The link is closed even when the board would not close.
    const bool board = CloseCounterTimer();
    JeolSocket* socket = Socket();
    // Returns false as soon as the socket will not close, otherwise the counter board's result.
    if (socket != nullptr && !Socket2CloseSocket(s, *socket)) return false;
    if (s.settings.DebugMode) IOWriteLog(s, QStringLiteral("Jeol socket closed"));
    return board;
}

bool JeolSocketDriver::SendCommand(JeolCommandBlock& block) {
    JeolSocket* socket = Socket();
    if (socket == nullptr)
        return Fail(QStringLiteral("JeolSendCommand"), QStringLiteral("There is no socket link"));
    // JeolBlockFrame fills in the block's byte count, data count and device code, so the debug
    // print that follows shows the values that actually went out.
    const QByteArray frame = JeolBlockFrame(block);
    if (s.settings.DebugMode) PrintCommand(2, block);
    return Socket2SendData(s, frame, *socket);
}

bool JeolSocketDriver::AwaitResponse(const QByteArray& name, int unit, JeolCommandBlock& block,
                                     double seconds) {
    const QString title = QStringLiteral("JeolGetResponse");
    JeolSocket* socket = Socket();
    if (socket == nullptr) return Fail(title, QStringLiteral("There is no socket link"));
    // One deadline covers the whole wait. Each pass waits only for the time left, never less than
    // zero, so blocks for other requests arriving meanwhile do not stretch it.
    const double deadline = s.loop.Now() + seconds;
    // Whatever ends the wait without the reply leaves it owed: it may still
    // come and must not pass for a later request's.
    auto givenUp = qScopeGuard([socket] { socket->socket.LoseStep(); });
    for (;;) {
        // Checked before each read, so a reply already filed, by an earlier wait or by the
        // previous pass, is taken without waiting again.
        if (std::optional<JeolCommandBlock> reply = mailboxes_.Collect(name, unit)) {
            block = std::move(*reply);
            // Only this return keeps the link in step. Every other way out, including a garbled
            // frame or a malformed block, marks it as having lost its step.
            givenUp.dismiss();
            return true;
        }
        QByteArray payload;
        const WaitEnd end =
            Socket2AwaitData(s, *socket, std::max(0.0, deadline - s.loop.Now()), payload);
        switch (end) {
            case WaitEnd::Got:
                break;
            case WaitEnd::Cancelled:
                (void)CupInForSafety();
                return s.QuietFail();
            case WaitEnd::Garbled:  // reported, and the link started again
                return false;
            case WaitEnd::Dropped:
                return Fail(title, QStringLiteral("The connection to the Jeol instrument was lost "
                                                  "waiting for %1 %2 (%3)")
                                       .arg(QString::fromLatin1(name))
                                       .arg(unit)
                                       .arg(socket->socket.ErrorText()));
            case WaitEnd::TimedOut:
                return Fail(title, QStringLiteral("No reply %1 %2 from the Jeol instrument within "
                                                  "%3 seconds")
                                       .arg(QString::fromLatin1(name))
                                       .arg(unit)
                                       .arg(seconds));
        }
        if (s.settings.DebugMode)
            IOWriteLog(s, QStringLiteral("JEOL command block bytes (received): ") +
                              NumText(static_cast<int>(payload.size())));
        // A payload can hold several blocks. Every block read before a malformed one is still
        // filed, and only then does the wait fail with the block error.
        const JeolBlocks read = JeolReadBlocks(payload);
        for (const JeolCommandBlock& b : read.blocks) {
            if (s.settings.DebugMode) PrintCommand(1, b);
            (void)mailboxes_.File(b);  // other names are dropped
        }
        if (!read.error.isEmpty()) return Fail(title, read.error);
    }
}

// Motors 1 to NumberOfTunableSpecs are spectrometers, each read with SPOR on its own unit. Higher
// motors are read from the single GPOR reply of unit 1, which holds one value per further motor.
// With 4 tunable spectrometers, motor 3 reads Data[0] of SPOR unit 3, and motor 6 reads Data[1] of
// GPOR unit 1 (6 - 4 - 1).
bool JeolSocketDriver::DoGetMotorPosition(int motor, float& position) {
    const QString title = QStringLiteral("JeolGetMotorPosition");
    const int tunable = s.settings.NumberOfTunableSpecs;
    const bool spectrometer = motor <= tunable;
    JeolCommandBlock block = JeolPositionRequest(spectrometer, motor);
    // The request is built before this check, but nothing is sent for a motor below 1.
    if (motor < 1) return Fail(title, QStringLiteral("There is no motor %1").arg(motor));
    JeolSocket* socket = Socket();
    // The usability check is skipped when there is no socket; InStep then reports the missing
    // link.
    if (socket != nullptr && !LinkUsable(title, &socket->socket)) return false;
    if (!InStep(title)) return false;
    if (!SendCommand(block)) return false;
    // Name and unit are kept here because AwaitResponse overwrites block with the reply.
    const QByteArray name = block.CommandName;
    const int unit = block.UnitNumber;
    if (!AwaitResponse(name, unit, block, replySeconds)) return false;
    // A refused request may still carry data; none of it is a position.
    if (block.ErrorCode != 0)
        return Fail(title, QStringLiteral("The Jeol instrument answered %1 %2 with error code %3")
                               .arg(QString::fromLatin1(name))
                               .arg(unit)
                               .arg(block.ErrorCode));
    const std::size_t value = spectrometer ? 0 : static_cast<std::size_t>(motor - tunable - 1);
    // A GPOR reply with too few values, or an SPOR reply with none, fails instead of reading past
    // the data.
    if (value >= block.Data.size())
        return Fail(title, QStringLiteral("The reply %1 holds no position for motor %2")
                               .arg(QString::fromLatin1(name))
                               .arg(motor));
    position = static_cast<float>(block.Data[value]);
    return true;
}

// The one socket link, or none when the host has no links.
std::vector<Link*> JeolSocketDriver::InstrumentLinks() {
    JeolSocket* socket = Socket();
    if (socket == nullptr) return {};
    return {&socket->socket};
}

void JeolSocketDriver::ForgetBeforeLoss() {
    // A new connection: no reply from before the loss can come on it.
    mailboxes_ = JeolBlockMailboxes();
    if (JeolSocket* socket = Socket()) socket->received.Clear();
}

bool JeolSocketDriver::InStep(const QString& title) {
    JeolSocket* socket = Socket();
    if (socket == nullptr) return Fail(title, QStringLiteral("There is no socket link"));
    // No request of this protocol is harmless and answered unmistakably, so
    // the line must have been quiet; replies filed meanwhile go too.
    StepKeeping how;
    // Handed to KeepInStep as what to discard. It empties the mailboxes and the unread bytes
    // together, so neither a half frame nor a stale reply outlives the resynchronisation.
    how.forget = [this, socket] {
        mailboxes_ = JeolBlockMailboxes();
        socket->received.Clear();
    };
    switch (KeepInStep(s, socket->socket, how)) {
        case WaitEnd::Got:
            return true;
        case WaitEnd::Cancelled:
            return s.QuietFail();
        case WaitEnd::Dropped:
            return Fail(title, QStringLiteral("The connection to the Jeol instrument was lost (%1)")
                                   .arg(socket->socket.ErrorText()));
        // Any other end, such as a timeout or a garbled frame, means the link could not be
        // resynchronised.
        default:
            return Fail(title, QStringLiteral("The Jeol instrument's link could not be brought "
                                              "back in step"));
    }
}

// Nothing is asked of the instrument. A spectrometer from 1 to MAXTUNE gets its kept crystal, any
// other number leaves crystal untouched, and the call always succeeds.
bool JeolSocketDriver::DoGetCrystalPosition(int spectrometer, QString& crystal) {
    if (spectrometer >= 1 && spectrometer <= MAXTUNE) crystal = KeptCrystal(spectrometer);
    return true;
}

// direction 1 logs the block as received and any other value as sent; SendCommand passes 2 and
// AwaitResponse passes 1.
void JeolSocketDriver::PrintCommand(int direction, const JeolCommandBlock& b) {
    IOWriteLog(s, QString());
    IOWriteLog(
        s, QStringLiteral("JEOL Command ") + QString::fromLatin1(b.CommandName) +
               (direction == 1 ? QStringLiteral(" was received") : QStringLiteral(" was sent")));
    const auto line = [this](const char* label, const QString& value) {
        IOWriteLog(s, QStringLiteral("     ") + QLatin1String(label) + value);
    };
    line("Command Byte Number(2 bytes): ", NumText(int{b.CommandByteNumber}));
    line("Device Code(1 byte): ", QString(QLatin1Char(b.DeviceCode)));
    line("Unit Name(1 byte): ", QString(QLatin1Char(b.UnitName)));
    // The number is shown as stored; on the wire it travels with 48 added, so unit 3 is sent as
    // the byte 51.
    line("Unit Number(1 byte): ", NumText(int{b.UnitNumber}) + QStringLiteral(" (+ 48)"));
    line("Command ID & Logical Device(1 byte): ",
         NumText(int{b.CommandID}) + QStringLiteral(", ") + NumText(int{b.LogicalDevice}));
    line("Command Name(4 bytes): ", QString::fromLatin1(b.CommandName));
    line("Error Code(2 bytes): ", NumText(int{b.ErrorCode}));
    line("Program ID(2 bytes): ", NumText(int{b.ProgramID}));
    line("Process ID(2 bytes): ", NumText(int{b.ProcessID}));
    // Data values are numbered from 1 in the log.
    for (std::size_t i = 0; i < b.Data.size(); ++i)
        IOWriteLog(s,
                   QStringLiteral("     Data Value (%1): ").arg(i + 1) + NumText(int{b.Data[i]}));
}

}  // namespace velcarn
