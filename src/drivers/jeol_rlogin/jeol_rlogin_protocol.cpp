/*
 * Splits the text of an rlogin session into lines and prompts, builds xm_command request lines,
 * parses the host's reply lines into command records, and files each reply in a mailbox until a
 * caller collects it. LineBuffer holds the received bytes: start_ marks the first byte not yet
 * taken, and searched_ records how far a terminator search has already looked, so a later search
 * resumes there. A line taken from the buffer goes through ParseJeolReply, and a Reply record goes
 * to JeolMailboxes::File. The requester finds it under the slot that JeolRequestSlot derives from
 * its request. Spectrometer commands are keyed by spectrometer number, stage and column commands
 * by unit 0.
 */
#include "drivers/jeol_rlogin/jeol_rlogin_protocol.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/compare.h"
#include "util/format.h"

namespace velcarn {

namespace {

// Names filed under unit 0. A reply whose name is in neither list is never filed.
constexpr std::array<const char*, 7> kStageCommands = {
    "stg_posit", "stg_displ", "stg_bmcur", "eos_pcd", "eos_acc", "eos_pd", "eos_mg"};
constexpr std::array<const char*, 7> kSpectrometerCommands = {
    "spc_posit", "spc_cryst", "spc_displ", "spc_pha", "spc_xrcnt", "spc_xrtim", "spc_cryname"};

template <std::size_t N>
bool OneOf(const QString& name, const std::array<const char*, N>& names) {
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

bool IsBlank(char c) {
    return c == ' ';
}

// A word read as a number and rounded, halves to even, to 16 bits.
std::optional<std::int16_t> Number16(const QString& word) {
    // The negated range test also rejects a NaN, since every comparison with NaN is false.
    const double v = std::nearbyint(LeadingNumber(word));
    if (!(v >= -32768.0 && v <= 32767.0)) return std::nullopt;
    return static_cast<std::int16_t>(v);
}

}  // namespace

void LineBuffer::Append(QByteArrayView bytes) {
    data_.append(bytes);
    SkipAfterLine();
}

void LineBuffer::Clear() {
    data_.clear();
    start_ = 0;
    searched_ = 0;
    afterLine_ = false;
}

// Runs after a line has been taken. Spaces up to the next character are dropped, and a single '\r'
// is consumed so that a "\n\r" ending leaves nothing behind. Any other character ends the skip and
// is kept. Append calls this because those spaces may arrive in a later read.
void LineBuffer::SkipAfterLine() {
    while (afterLine_ && start_ < data_.size()) {
        const char c = data_[start_];
        if (c == '\r' || !IsBlank(c)) {
            if (c == '\r') ++start_;
            afterLine_ = false;
        } else {
            ++start_;
        }
    }
}

QString LineBuffer::Waiting() const {
    return QString::fromLatin1(QByteArrayView(data_).sliced(start_));
}

QString LineBuffer::Tail(qsizetype count) const {
    // The tail never reaches back before start_, so text already taken is not shown again.
    const qsizetype from = std::max(start_, data_.size() - count);
    return QString::fromLatin1(QByteArrayView(data_).sliced(from));
}

qsizetype LineBuffer::FindTerminator(QByteArrayView terminator) const {
    // A terminator may have begun in the last bytes searched before.
    const qsizetype from =
        std::max(start_, std::min(searched_, data_.size()) - (terminator.size() - 1));
    const qsizetype at = QByteArrayView(data_).indexOf(terminator, from);
    // On a miss, the next call resumes near the end. On a hit, searched_ stays at the match so
    // that TakeLine can find it again without rescanning.
    searched_ = at < 0 ? data_.size() : at;
    return at < 0 ? -1 : at - start_;
}

bool LineBuffer::HasLine(QByteArrayView terminator) const {
    if (IsEmpty()) return false;
    // An empty terminator treats everything waiting as one line.
    return terminator.isEmpty() || FindTerminator(terminator) >= 0;
}

QString LineBuffer::TakeLine(QByteArrayView terminator) {
    if (IsEmpty()) return {};
    const QByteArrayView waiting = QByteArrayView(data_).sliced(start_);
    if (terminator.isEmpty()) {
        const QString all = QString::fromLatin1(waiting);
        Clear();
        return all;
    }
    const qsizetype end = FindTerminator(terminator);
    if (end < 0) return {};
    const QString line = QString::fromLatin1(waiting.first(end)).trimmed();
    // The terminator itself is consumed and the line's own spaces are trimmed.
    start_ += end + terminator.size();
    afterLine_ = true;
    SkipAfterLine();
    // Everything taken: start afresh. Otherwise the taken part is dropped
    // only once it outweighs the rest, so a burst of lines costs no more
    // than its length.
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
        searched_ = 0;
    } else if (start_ > 4096 && start_ > data_.size() / 2) {
        data_.remove(0, start_);
        searched_ = std::max<qsizetype>(0, searched_ - start_);
        start_ = 0;
    }
    return line;
}

QString LineBuffer::TakeWaitingPrompt(QByteArrayView terminator, const QString& marker) {
    // A prompt counts only when no complete line is waiting and the unterminated text ends with
    // the marker. Taking it empties the whole buffer.
    if (marker.isEmpty() || IsEmpty() || HasLine(terminator)) return {};
    const QString waiting = Waiting().trimmed();
    if (!waiting.endsWith(marker)) return {};
    Clear();
    return waiting;
}

void JeolRloginStripPrompt(QString& text, QString& prompt, const QString& marker) {
    // Everything through the first marker becomes the prompt and the rest becomes the text. With
    // no marker, the prompt is cleared.
    const qsizetype p = marker.isEmpty() ? -1 : text.indexOf(marker);
    if (p < 0) {
        prompt.clear();
        text = text.trimmed();
        return;
    }
    const qsizetype end = p + marker.size();
    prompt = text.left(end).trimmed();
    text = text.mid(end).trimmed();
}

QString JeolCommandLine(const JeolRloginCommand& record) {
    // Example: spc_posit, read option 2, unit 3 and no data give "xm_command spc_posit 2 3". Unit
    // 0 adds no unit word. Data words are limited both by NumberOfData and by how many exist.
    QString line = QStringLiteral("xm_command ") + record.CommandName.trimmed() + u' ' +
                   QString::number(record.SetReadOption);
    if (record.UnitNumber > 0) line += u' ' + QString::number(record.UnitNumber);
    for (int i = 0; i < record.NumberOfData && i < record.Data.size(); ++i)
        line += u' ' + record.Data[i].trimmed();
    return line;
}

bool IsJeolStageCommand(const QString& name) {
    return OneOf(name, kStageCommands);
}

bool IsJeolSpectrometerCommand(const QString& name) {
    return OneOf(name, kSpectrometerCommands);
}

JeolReply ParseJeolReply(const QString& line, int index, const QString& marker) {
    JeolReply out;
    out.remainder = line.trimmed();
    if (out.remainder.isEmpty()) return out;
    JeolRloginStripPrompt(out.remainder, out.prompt, marker);
    if (out.remainder.isEmpty()) return out;
    // The host echoes the request back. It is marked Echo so it is not mistaken for a reply.
    if (out.remainder.startsWith(QLatin1String("xm_"))) {
        out.kind = JeolLine::Echo;
        return out;
    }
    if (!out.remainder.startsWith(QLatin1String("spc_")) &&
        !out.remainder.startsWith(QLatin1String("stg_")) &&
        !out.remainder.startsWith(QLatin1String("eos_"))) {
        out.kind = JeolLine::Misc;
        return out;
    }
    JeolRloginCommand& r = out.record;
    r.IncomingString = out.remainder;
    QString rest = out.remainder, word;
    // The kind stays TooShort until every expected word has been read.
    out.kind = JeolLine::TooShort;
    if (!SplitFirstWord(rest, r.CommandName)) return out;
    if (!SplitFirstWord(rest, r.SetOrReadString)) return out;
    r.SetReadOption =
        r.SetOrReadString.compare(QLatin1String("set"), Qt::CaseInsensitive) == 0 ? 1 : 2;
    if (!SplitFirstWord(rest, word)) return out;
    std::optional<std::int16_t> third = Number16(word);
    if (!third) {
        out.kind = JeolLine::BadNumber;
        return out;
    }
    // A negative third word is an error code followed by a unit number. Otherwise that word is the
    // count of data words that follow, and the unit is the connection index. Example: "spc_posit
    // read 1 12345" on connection 2 gives one datum, "12345", and unit 2.
    if (*third < 0) {
        r.ErrorCode = *third;
        if (!SplitFirstWord(rest, word)) return out;
        const std::optional<std::int16_t> unit = Number16(word);
        if (!unit) {
            out.kind = JeolLine::BadNumber;
            return out;
        }
        r.UnitNumber = *unit;
        r.NumberOfData = 0;
    } else {
        r.ErrorCode = 0;
        r.UnitNumber = static_cast<std::int16_t>(index);
        r.NumberOfData = *third;
        // Words are taken one by one, so a count far beyond the line costs
        // nothing before it is found short.
        for (int i = 0; i < r.NumberOfData; ++i) {
            if (!SplitFirstWord(rest, word)) return out;
            r.Data.push_back(word);
        }
    }
    out.kind = JeolLine::Reply;
    return out;
}

int JeolReplySpectrometer(const JeolRloginCommand& reply) {
    if (reply.ErrorCode == 0) {
        // In a successful reply, the first data word names the spectrometer. An empty or
        // unreadable first word gives 0.
        if (reply.Data.isEmpty()) return 0;
        return Number16(reply.Data.front()).value_or(0);
    }
    return reply.UnitNumber;
}

JeolSlot JeolRequestSlot(const JeolRloginCommand& request) {
    const QString name = request.CommandName.trimmed().toLower();
    // Request names are trimmed and lowercased. Stage and column requests always use unit 0, so
    // they match the way File stores those replies.
    return {name, IsJeolSpectrometerCommand(name) ? int(request.UnitNumber) : 0,
            request.SetReadOption};
}

JeolSlot JeolReplySlot(const JeolRloginCommand& reply) {
    return {reply.CommandName,
            IsJeolSpectrometerCommand(reply.CommandName) ? JeolReplySpectrometer(reply) : 0,
            reply.SetReadOption};
}

// Read requests whose replies identify the connection: the stage, the beam current and eos_pcd on
// connection 0, and a spectrometer's position, crystal and first crystal name on the others.
std::vector<JeolRloginCommand> JeolMarkerRequests(int index) {
    auto read = [index](const char* name, QStringList data = {}) {
        JeolRloginCommand r;
        r.CommandName = QString::fromLatin1(name);
        r.SetReadOption = 2;
        r.UnitNumber = static_cast<std::int16_t>(index);
        r.NumberOfData = static_cast<std::int16_t>(data.size());
        r.Data = std::move(data);
        return r;
    };
    if (index == 0) return {read("stg_posit"), read("stg_bmcur"), read("eos_pcd")};
    return {read("spc_posit"), read("spc_cryst"), read("spc_cryname", {QStringLiteral("1")})};
}

bool JeolMailboxes::File(const JeolRloginCommand& reply) {
    // Every reply counts, filed or not.
    ++filings_;
    if (IsJeolSpectrometerCommand(reply.CommandName)) {
        JeolRloginCommand filed = reply;
        filed.UnitNumber = static_cast<std::int16_t>(JeolReplySpectrometer(reply));
        // A newer reply in the same slot replaces the older one. A spectrometer reply's unit is
        // rewritten to the spectrometer it reports.
        slots_[{filed.CommandName, filed.UnitNumber, filed.SetReadOption}] = filed;
        return true;
    }
    if (IsJeolStageCommand(reply.CommandName)) {
        slots_[{reply.CommandName, 0, reply.SetReadOption}] = reply;
        return true;
    }
    return false;
}

std::optional<JeolRloginCommand> JeolMailboxes::Collect(const QString& name, int spectrometer,
                                                        int option) {
    const QString key = name.trimmed().toLower();
    const int unit = IsJeolSpectrometerCommand(key) ? spectrometer : 0;
    const auto slot = slots_.find({key, unit, option});
    if (slot == slots_.end()) return std::nullopt;
    // Collecting empties the slot, so each filed reply is handed out once.
    JeolRloginCommand reply = std::move(slot->second);
    slots_.erase(slot);
    return reply;
}

void JeolMailboxes::ClearUnit(int unit) {
    // Unit 0 also holds all stage and column slots, so clearing it drops those too.
    std::erase_if(slots_, [unit](const auto& slot) { return std::get<1>(slot.first) == unit; });
}

}  // namespace velcarn
