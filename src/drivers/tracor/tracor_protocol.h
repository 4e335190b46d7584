// The TRACOR controller's packets, as pure functions from records to bytes
// and back. Every packet, both ways:
//
//   offset  size   content
//   0       1      170
//   1       1      n: the count of the bytes that follow (1 to 32 on receipt)
//   2       1      the command number, 1 to 39
//   3       n - 1  the parameters
//
// Parameters are bytes (a negative value goes as value + 256) or reals: four
// bytes, least significant first, holding the single-precision bit pattern
// with 256 added to its upper 16-bit half when that half is not zero (zero
// stays four zero bytes); a real read back has 256 taken off a non-zero
// upper half. Any byte value can stand inside a packet, so packets are
// taken by their count, never by their contents.
//
// Requests: 2 remote (255) or local (0); 5 read variable (object,
// variable), answered by a status byte and a real; 6 write variable (object,
// variable, real), answered by a status byte; 16-18 move stage axis X, Y, Z
// and 24-28 move spectrometer 1-5 (subcommand, approach, real position,
// 7), answered by a status byte once the move is done. Status 1 is success.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace velcarn {

inline constexpr unsigned char kTracorStart = 170;
inline constexpr int kTracorCommands = 39;
inline constexpr int kTracorMostCount = 32;

QByteArray TracorByte(int value);
QByteArray TracorReal(float value);
// The real in the four bytes at offset (0 when there are fewer).
float TracorRealAt(QByteArrayView bytes, qsizetype offset);

// A whole packet: start byte, count, command number, parameters.
QByteArray TracorPacket(int command, const QByteArray& parameters = {});
QByteArray TracorVariableReadPacket(int object, int variable);
QByteArray TracorVariableWritePacket(int object, int variable, float value);
// Moving a motor: its command number, the subcommand (1 for the stage, 7 for
// a spectrometer) and the approach (2 for backlash type 1, else 1).
QByteArray TracorMovePacket(int command, int subcommand, int approach, float position);

// The command number that moves motor (spectrometers first, then the stage
// axes); 0 for a motor that is not there.
int TracorMotorCommand(int motor, int tunableSpectrometers, int stageMotors);

// The text of a status byte other than 1, with its leading blank and
// parentheses.
QString TracorStatusText(int status);
// The crystal of a crystal code (1 PET ... 17 SPCL); empty for another code.
QString TracorCrystalName(int code);

// Each byte's value right-aligned in four characters.
QString TracorDump(QByteArrayView bytes);

// Takes a packet in byte by byte: the start byte, the count, then as many
// bytes as the count says (the payload: the command number and what follows).
class TracorReader {
  public:
    enum class State { More, Done, BadStart, BadCount };
    State Take(unsigned char byte);
    // How many more bytes the packet has (at least 1 until it is done): the
    // start and the count first, then the payload the count says.
    int Wanted() const { return taken_ < 2 ? 2 - taken_ : count_ - int(payload_.size()); }
    unsigned char Start() const { return start_; }
    unsigned char Count() const { return count_; }
    const QByteArray& Payload() const { return payload_; }

  private:
    int taken_ = 0;
    unsigned char start_ = 0, count_ = 0;
    QByteArray payload_;
};

// Checks a packet going out (direction 1: the whole packet) or a payload
// that came in (direction 2: from the command number on) against its count
// and the counts each command has; the subcommand of a motor command going
// out is remembered for its reply. The text of the first problem, without
// the dump that follows it in a message.
class TracorCounts {
  public:
    std::optional<QString> Check(int direction, int count, QByteArrayView text);

  private:
    std::array<int, kTracorCommands + 1> subcommand_{};
};

}  // namespace velcarn
