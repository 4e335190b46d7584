/*
 * Builds and checks the byte packets exchanged with the controller. A packet is kTracorStart, a
 * count of the bytes after it, the command number and its parameters, with bytes and four-byte
 * reals encoded by helpers; TracorRealAt takes back the adjustment TracorReal makes. TracorReader
 * assembles an incoming packet one byte at a time, and TracorCounts checks a packet's count
 * against what its command expects, remembering each move command's last sent subcommand so the
 * reply to it is checked the same way. Status bytes and crystal codes are turned into message
 * text.
 */
#include "drivers/tracor/tracor_protocol.h"

#include <cstring>

#include "util/format.h"

namespace velcarn {

QByteArray TracorByte(int value) {
    // Negative values wrap into a byte: -1 becomes 255, and 255 stays 255.
    return QByteArray(
        1, static_cast<char>(static_cast<unsigned char>(value < 0 ? value + 256 : value)));
}

QByteArray TracorReal(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Whenever the upper 16 bits are not all zero, 1 is added to the top byte, and TracorRealAt
    // subtracts it. Example: 1.0f has bits 0x3F800000, sent as 0x40800000, the bytes 00 00 80 40
    // low first.
    if ((bits >> 16) != 0) bits += 256u << 16;
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
    return bytes;
}

float TracorRealAt(QByteArrayView bytes, qsizetype offset) {
    // Fewer than four bytes from offset, or a negative offset, give 0.
    if (offset < 0 || bytes.size() < offset + 4) return 0;
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    if ((bits >> 16) != 0) bits -= 256u << 16;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray TracorPacket(int command, const QByteArray& parameters) {
    QByteArray packet;
    packet += static_cast<char>(kTracorStart);
    // The count covers the command byte and parameters, not the start byte or itself: a read
    // request, with two parameters, has count 3 and is 5 bytes long.
    packet += static_cast<char>(parameters.size() + 1);
    packet += TracorByte(command);
    packet += parameters;
    return packet;
}

QByteArray TracorVariableReadPacket(int object, int variable) {
    return TracorPacket(5, TracorByte(object) + TracorByte(variable));
}

QByteArray TracorVariableWritePacket(int object, int variable, float value) {
    return TracorPacket(6, TracorByte(object) + TracorByte(variable) + TracorReal(value));
}

QByteArray TracorMovePacket(int command, int subcommand, int approach, float position) {
    // Subcommand, approach, four-byte position and a closing byte 7 make seven parameters, so
    // count 8, matching ExpectedCount for subcommand 7 of commands 24 to 31 and subcommand 1 of 16
    // to 23.
    return TracorPacket(command, TracorByte(subcommand) + TracorByte(approach) +
                                     TracorReal(position) + TracorByte(7));
}

int TracorMotorCommand(int motor, int tunableSpectrometers, int stageMotors) {
    if (motor < 1 || motor > tunableSpectrometers + stageMotors) return 0;
    // Example: with 4 tunable spectrometers and 3 stage motors, motor 2 gives 25, motor 5 gives 16
    // and motor 8 gives 0.
    return motor <= tunableSpectrometers ? 23 + motor : 15 + (motor - tunableSpectrometers);
}

QString TracorStatusText(int status) {
    const char* text = nullptr;
    switch (status) {
        case 255:
            text = "Generic failure or requested function not implemented";
            break;
        case 254:
            text = "The axis has hit the lower limit switch (hardware limit)";
            break;
        case 252:
            text = "The axis has hit the upper limit switch (hardware limit)";
            break;
        case 248:
            text =
                "The axis position is at or below the configured low limit position "
                "(software limit)";
            break;
        case 240:
            text =
                "The axis position is at or above the configured high limit position "
                "(software limit)";
            break;
        case 246:
            text =
                "The axis position is at or below the configured low limit position "
                "(software limit) and the axis has hit the lower limit switch (hardware limit)";
            break;
        case 236:
            text =
                "The axis position is at or above the configured high limit position "
                "(software limit) and the axis has hit the upper limit switch (hardware limit)";
            break;
        case 133:
            text = "Current command was aborted from the TN-5600 keyboard STOP button";
            break;
        case 132:
            text = "Crystal change error, for example, illegal crystal code or crystal not found";
            break;
        case 131:
            text = "Specified position is below software lower limit";
            break;
        case 130:
            text = "Specified position is above software upper limit";
            break;
        case 129:
            text = "Busy performing previous command";
            break;
        case 128:
            text = "Illegal command subtype";
            break;
        default:
            text = "Unknown error, returned status byte is not equal to one";
            break;
    }
    // Returned in parentheses with a leading space, to be appended to a message.
    return QStringLiteral(" (") + QLatin1String(text) + u')';
}

QString TracorCrystalName(int code) {
    static const char* const kNames[] = {"PET",  "LIF",  "RAP",  "TAP",  "MYR", "STE",
                                         "LAU",  "CER",  "QUR",  "MICA", "LOD", "ODPB",
                                         "AUTO", "LDE1", "LDEC", "LDEB", "SPCL"};
    // Codes 1 to 17 index kNames from its first entry; anything else gives an empty name.
    if (code < 1 || code > 17) return {};
    return QLatin1String(kNames[code - 1]);
}

QString TracorDump(QByteArrayView bytes) {
    QString dump;
    // Each byte in unsigned decimal, passed through RightAlign with width 4, joined with no
    // separator of its own.
    for (const char b : bytes)
        dump += RightAlign(QString::number(static_cast<unsigned char>(b)), 4);
    return dump;
}

TracorReader::State TracorReader::Take(unsigned char byte) {
    // The first byte is kept without a check; both header bytes are judged once the second
    // arrives.
    ++taken_;
    if (taken_ == 1) {
        start_ = byte;
        return State::More;
    }
    if (taken_ == 2) {
        count_ = byte;
        // Both bytes are in the message that reports either problem.
        if (start_ != kTracorStart) return State::BadStart;
        if (count_ < 1 || count_ > kTracorMostCount) return State::BadCount;
        return State::More;
    }
    payload_ += static_cast<char>(byte);
    // Done exactly when the payload reaches the count: count 6 is done on the eighth byte taken.
    return payload_.size() == count_ ? State::Done : State::More;
}

namespace {

// The count a command has going out (direction 1) or coming in (2); none
// when any count will do.
std::optional<int> ExpectedCount(int command, int subcommand, int direction) {
    // Direction 1 is a request going out; anything else is a reply coming in.
    const bool out = direction == 1;
    switch (command) {
        case 1:
            return out ? 2 : 5;
        case 2:
            return out ? 2 : 1;
        case 3:
            return out ? std::optional<int>(10) : std::nullopt;
        case 4:
            return out ? std::optional<int>(2) : std::nullopt;
        case 5:
            return out ? 3 : 6;
        case 6:
            return out ? 7 : 2;
        case 7:
            return 2;
        case 9:
            return 1;
        default:
            break;
    }
    // Commands 16 to 23 are checked only for subcommand 1; commands 24 to 31 only going out, by
    // subcommand.
    if (command >= 16 && command <= 23 && subcommand == 1) return out ? 8 : 2;
    if (command >= 24 && command <= 31 && out) {
        switch (subcommand) {
            case 1:
                return 6;
            case 2:
                return 3;
            case 3:
                return 14;
            case 4:
                return 22;
            case 6:
                return 12;
            case 7:
                return 8;
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> TracorCounts::Check(int direction, int count, QByteArrayView text) {
    QByteArrayView checked = text;
    // Going out, the text is the whole packet; coming in, it is the payload, already without its
    // header.
    if (direction == 1) {
        if (text.isEmpty() || static_cast<unsigned char>(text[0]) != kTracorStart)
            return QStringLiteral(
                "Output string does not contain character <170> as the first "
                "character");
        // Example: a write request has count 7 and must be 9 bytes long.
        if (text.size() != count + 2)
            return QStringLiteral("Output string is not equal to the byte count plus 2");
        checked = text.sliced(2);
    }
    // An empty text gives command 0, which is rejected as invalid.
    const int command = checked.isEmpty() ? 0 : static_cast<unsigned char>(checked[0]);
    if (command < 1 || command > kTracorCommands)
        return QStringLiteral("Command number ") + NumText(command) + QStringLiteral(" is invalid");
    // Only requests to commands 16 to 31 update the remembered subcommand; their replies are then
    // checked against it.
    if (command >= 16 && command <= 31 && direction == 1 && checked.size() >= 2)
        subcommand_[command] = static_cast<unsigned char>(checked[1]);
    const std::optional<int> expected = ExpectedCount(command, subcommand_[command], direction);
    // A command with no expected count accepts any count.
    if (expected && *expected != count)
        return (direction == 1 ? QStringLiteral("Output") : QStringLiteral("Input")) +
               QStringLiteral(" string command number ") + NumText(command) +
               QStringLiteral(" does not match byte count of ") + NumText(count);
    return std::nullopt;
}

}  // namespace velcarn
