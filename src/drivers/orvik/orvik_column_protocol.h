// The column controller on the serial line of the Orvik motion-control
// interface (JEOL column control), as pure functions.
//
// A command goes out framed by a line feed and a carriage return, the text
// without blanks at either end:
//     LF (10)   command text, e.g. "ACC 15"   CR (13)
// Every command is answered by one line of at most 32 characters, ended by
// a carriage return (not counted):
//     "!"   status digit   text   CR
//     !0ACCS ON            0: done; the text is the answer ("ACCS ON")
//     !5                   5: busy with another command
// A set command is answered by its status (and, usually, the command).
//
// Two command sets, by instrument:
//   set 1  ACCS             -> "ACCS ON", "ACCS OFF COMMAND", "ACCS OFF VAC",
//                              "ACCS OFF SWITCH"; "ACCS ON" switches the
//                              high voltage on
//          ACC, ACC kV      -> "ACC 15": the kilovolts from the 5th character
//          CL n, CF n       condenser lens, coarse and fine
//          OL n, OF n       objective lens, coarse and fine
//          MLOD n           loads column condition menu entry n (1 to 10)
//   set 2  HT, HT n         -> "HT 30": n is the kilovolts times 2 (0 to 100),
//                              from the 4th character
//          CL s             condenser setting s (1 to 25) for the beam current
//          PD n             spot size n, the size in um / 5 (0 to 60)
#pragma once

#include <QByteArray>
#include <QString>

#include "drivers/reply_line.h"
#include "util/core.h"

namespace velcarn {

// Longest reply line the controller sends.
inline constexpr int kOrvikReplyMost = 32;

// The command as it goes out: LF, the trimmed text, CR.
QByteArray OrvikFrame(const QString& command);

// Collects a reply character by character.
class OrvikReplyReader : public ReplyLineReader {
  public:
    OrvikReplyReader() : ReplyLineReader(kOrvikReplyMost) {}
};

// A reply line taken apart.
struct OrvikReply {
    // Empty when the controller did what was asked; otherwise the message.
    QString error;
    // The line is no reply at all (empty, or no "!" in front): what is on
    // the line is out of step and is cleared.
    bool garbled = false;
    // What follows the status digit, without blanks at either end.
    QString text;
};
OrvikReply OrvikParseReply(const QString& line);
// The message of a status digit; empty for 0 (success). A missing digit is
// the null character.
QString OrvikStatusText(QChar status);

// The whole numbers the controller takes, rounded half to even; false with
// the message in why when out of range.
[[nodiscard]] bool OrvikKilovoltSetting(double kilovolts, int& setting, QString& why);
[[nodiscard]] bool OrvikSpotSetting(double size, int& setting, QString& why);
[[nodiscard]] bool OrvikMenuNumber(const QString& condition, int& number, QString& why);
// The value in the answer to a read ("ACC 15" for name "ACC", "HT 30" for
// "HT"): false with the message in why when it is not that answer.
[[nodiscard]] bool OrvikReadValue(const QString& name, const QString& text, double& value,
                                  QString& why);

// The condenser setting (1 to 25) of set 2 that gives the beam current
// nearest nanoamperes, from the controller's calibration table. False with
// the message in why for a current that is not above 0.
[[nodiscard]] bool OrvikCurrentSetting(Core& core, double nanoamperes, int& setting, QString& why);

}  // namespace velcarn
