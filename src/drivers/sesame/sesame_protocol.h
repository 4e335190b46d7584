// The SESAME controller's text protocol, as pure functions. Every command is
// one line ended by a carriage return; an inquiry ("INQ ...", "STATUS n") is
// answered by one line, at most 32 characters, ended by a carriage return;
// other commands are not answered. A motor is named by its label (its name
// in the motor file) written straight in front of the command word:
//     WDS 1INQ SP          the position of that spectrometer
//     WDS 1SP 45000.0000   move it
//     INQ X                stage axis X: the position from the 14th character
//     X 12.5000            move it
//     STATUS 6             0 idle, above 0 busy, below 0 the controller's error
#pragma once

#include <QByteArray>
#include <QString>

#include "drivers/reply_line.h"

namespace velcarn {

// Longest reply line the controller sends.
inline constexpr int kSesameReplyMost = 32;

// The line as it goes out: trimmed, then a carriage return.
QByteArray SesameLine(const QString& text);

// The inquiry and move commands of a motor with label; spectrometers and
// stage axes say it differently.
QString SesamePositionInquiry(const QString& label, bool spectrometer);
QString SesameMoveCommand(const QString& label, bool spectrometer, float position);
// The position in a reply to a position inquiry.
double SesamePosition(const QString& reply, bool spectrometer);
// The motor number STATUS takes: the spectrometer's own, stage axis k as k + 5.
int SesameStatusNumber(int motor, int tunableSpectrometers);

// The gains the PHA takes.
bool SesameValidGain(float gain);
// A PHA value as the controller takes it: formatted with the mask and right
// aligned in width characters ("##.00" in 6 gives "  1.50", and ".50").
QString SesamePhaField(double value, const QString& mask, int width);

// Collects a reply character by character (at most kSesameReplyMost).
class SesameReplyReader : public ReplyLineReader {
  public:
    SesameReplyReader() : ReplyLineReader(kSesameReplyMost) {}
};

}  // namespace velcarn
