// The text protocol of the JEOL host's shell sessions, as pure functions: no
// link, no timers, no boxes. The link layer above feeds them what arrived and
// reports what they find.
//
// What the host sends is lines ending in CR LF. Its shell prompt ends in the
// marker "]%>" and stands at the start of the line that follows it, so a
// line may be "prompt]%> reply". Requests go out as
//     xm_command NAME OPTION [UNIT] [DATA ...]      OPTION 1 set, 2 read
// and come back as a reply line
//     NAME SET|READ COUNT DATA1 .. DATAcount         (COUNT >= 0)
//     NAME SET|READ CODE UNIT                        (CODE < 0: an error)
// after the host's echo of the request (a line beginning "xm_").
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace velcarn {

// Connection 0 carries stage and column commands, connection i the commands
// of tunable spectrometer i.
inline constexpr int kRloginConnections = 6;

struct JeolRloginCommand {
    QString CommandString;           // the whole outgoing line
    QString IncomingString;          // the whole reply line as received
    QString CommandName;             // "stg_bmcur"; lower case when parsed from a reply
    std::int16_t SetReadOption = 0;  // 1 set, 2 read
    QString SetOrReadString;         // second word of the reply; set once collected
    std::int16_t ErrorCode = 0;      // 0, or the instrument's negative code
    std::int16_t UnitNumber = 0;     // connection and spectrometer number
    std::int16_t NumberOfData = 0;
    QStringList Data;  // Data[0] is data value 1
};

// The receive buffer of one connection. Bytes are appended as they arrive
// and complete lines taken from the front without moving what follows.
class LineBuffer {
  public:
    void Append(QByteArrayView bytes);
    void Clear();
    bool IsEmpty() const { return start_ == data_.size(); }
    // What is waiting, as text (the password prompt is looked for in it).
    QString Waiting() const;
    // The last `count` characters waiting (a prompt waiting for input).
    QString Tail(qsizetype count) const;
    // Whether TakeLine would find a complete line. Text already searched is
    // not searched again, so a host that sends much without a line end
    // costs no more than its length.
    bool HasLine(QByteArrayView terminator) const;
    // One complete line, without the terminator and surrounding blanks;
    // empty when none has been completed yet (or the line was empty). With
    // an empty terminator everything waiting counts as one line. After a
    // line, blanks and one carriage return before the next are dropped.
    QString TakeLine(QByteArrayView terminator);
    // A prompt waiting for input: when no complete line is waiting and what
    // is waiting ends in the prompt marker (blanks after it aside), all of it
    // is taken and returned (trimmed); otherwise nothing is taken.
    QString TakeWaitingPrompt(QByteArrayView terminator, const QString& marker);

  private:
    // Where the terminator first is (from the front of what is waiting), or
    // -1; remembers how far it has looked.
    qsizetype FindTerminator(QByteArrayView terminator) const;
    // Drops the blanks and the one carriage return that may follow a line,
    // whether they came with it or arrive later, so what is taken never
    // depends on how the text was split on the way.
    void SkipAfterLine();

    QByteArray data_;
    qsizetype start_ = 0;  // bytes before it are taken; dropped once all are
    bool afterLine_ = false;
    mutable qsizetype searched_ = 0;  // no terminator begins before it (from start_ on)
};

// Splits text at the prompt marker: prompt becomes everything up to and
// including the marker, text the rest (both trimmed). Without the marker,
// prompt is empty and text is only trimmed.
void JeolRloginStripPrompt(QString& text, QString& prompt, const QString& marker);

// The xm_command line for a record (without the line end).
QString JeolCommandLine(const JeolRloginCommand& record);

bool IsJeolStageCommand(const QString& name);
bool IsJeolSpectrometerCommand(const QString& name);

// What one received line is.
enum class JeolLine {
    Empty,     // nothing after the prompt
    Echo,      // the host's echo of a request ("xm_...")
    Misc,      // neither a stage, column nor spectrometer reply
    Reply,     // parsed into record
    TooShort,  // announced more words than it holds
    BadNumber  // a number that does not fit 16 bits
};

struct JeolReply {
    JeolLine kind = JeolLine::Empty;
    QString prompt;     // the prompt that began the line, if any
    QString remainder;  // the line after the prompt
    JeolRloginCommand record;
};

// Takes a line received on connection `index` apart. A reply with an error
// code names its unit itself; otherwise the unit is the connection's.
JeolReply ParseJeolReply(const QString& line, int index, const QString& marker);

// The spectrometer a reply is filed under: data value 1 without an error,
// the unit the host named with one.
int JeolReplySpectrometer(const JeolRloginCommand& reply);

// Which mailbox slot a reply goes to, or a request's reply will: the command,
// the spectrometer (0 for the stage and column commands) and the option.
struct JeolSlot {
    QString name;
    int unit = 0;
    int option = 0;
    bool operator==(const JeolSlot&) const = default;
};
JeolSlot JeolRequestSlot(const JeolRloginCommand& request);
JeolSlot JeolReplySlot(const JeolRloginCommand& reply);

// Harmless reads on connection `index` that can serve as a marker, in the
// order to try them: its position, then other readings of the same unit.
std::vector<JeolRloginCommand> JeolMarkerRequests(int index);

// One slot per command name and option (1 set, 2 read), and per
// spectrometer for the spectrometer commands. A slot holds the latest reply
// until a caller collects it.
class JeolMailboxes {
  public:
    // Files a parsed reply; false for a command name no slot exists for.
    bool File(const JeolRloginCommand& reply);
    // The reply for name (and spectrometer) with option, if one is waiting;
    // the slot is emptied.
    std::optional<JeolRloginCommand> Collect(const QString& name, int spectrometer, int option);
    // How many replies have been filed so far (a wait looks for its reply
    // again only when this has changed).
    int Filings() const { return filings_; }
    void Clear() { slots_.clear(); }
    // Empties the slots of the replies of one session (unit 0: the stage
    // and column commands; unit i: spectrometer i's).
    void ClearUnit(int unit);

  private:
    std::map<std::tuple<QString, int, int>, JeolRloginCommand> slots_;
    int filings_ = 0;
};

}  // namespace velcarn
