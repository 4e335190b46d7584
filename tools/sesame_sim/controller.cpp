/*
 * Parses the line protocol of a simulated controller. Take tries the fixed global commands in
 * Global first and then, in Labelled, commands that begin with a motor label, and returns an
 * Outcome with an optional reply and a note on how the line strayed from the expected form. Labels
 * list the spectrometers first and then the stage motors from kStageX, as the index arithmetic in
 * Global, Labelled and StageReply assumes. byLength_ orders them longest first so that a label
 * that is a prefix of another cannot take its lines. Faults are read from a table by ParseFault,
 * merged by Faults::Add and applied to a finished reply by Spoil.
 */
#include "controller.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace sesame_sim {

namespace {

// Under the long fault, a reply shorter than this is padded on the left up to it.
constexpr std::size_t kLongReply = 40;
// A crystal name is padded with blanks or cut to this many characters.
constexpr std::size_t kCrystalWidth = 6;
constexpr std::size_t kStagePrefix = 13;  // the position begins at character 14

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Only blanks are trimmed, not tabs; a field of blanks alone becomes empty.
std::string Trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The whole word as a finite number.
bool ToNumber(const std::string& word, double& value) {
    // Leading whitespace is refused because strtod would skip it, so "SP  12.0" leaves " 12.0" and
    // fails.
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0]))) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && std::isfinite(value);
}

bool ToInt(const std::string& word, int& value) {
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0]))) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (end != word.c_str() + word.size() || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool StartsWith(const std::string& s, const std::string& head) {
    return s.rfind(head, 0) == 0;
}

// True for a position written as the controller writes one, "-123.4567".
bool FourPlaces(const std::string& s) {
    const std::size_t dot = s.find('.');
    // Exactly four digits after the dot: in "-123.4567" the dot is at 4 and the size is 9.
    if (dot == std::string::npos || s.size() - dot != 5) return false;
    const std::size_t digits = s[0] == '-' ? 1 : 0;
    // At least one digit before the dot, so ".5000" and "-.5000" fail.
    if (dot == digits) return false;
    // Every other character must be a digit, so "+1.0000" fails on '+'.
    for (std::size_t i = digits; i < s.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

std::string Fixed(double v, int places) {
    char text[48];
    // Fixed(1.23456, 3) gives "1.235"; text too long for the buffer is cut.
    std::snprintf(text, sizeof text, "%.*f", places, v);
    return text;
}

struct FaultKind {
    const char* name;
    const char* value;  // what its value is, for a message; null: it takes none
    // Sets the fault from its value; false when the value does not fit.
    std::function<bool(Faults&, const std::string&)> set;
};

// into is left as it was when the value is refused.
bool Seconds(const std::string& v, double& into) {
    double s = 0;
    if (!ToNumber(v, s) || s < 0) return false;
    into = s;
    return true;
}

// Looked up by name in order; a null value text marks a flag that takes no value.
const FaultKind kFaults[] = {
    {"slow", "seconds, 0 or more",
     [](Faults& f, const std::string& v) { return Seconds(v, f.slowSeconds); }},
    {"late", "seconds, 0 or more",
     [](Faults& f, const std::string& v) { return Seconds(v, f.lateSeconds); }},
    {"split", "seconds, 0 or more",
     [](Faults& f, const std::string& v) { return Seconds(v, f.splitSeconds); }},
    {"error", "a whole number",
     [](Faults& f, const std::string& v) {
         int code = 0;
         if (!ToInt(v, code)) return false;
         f.statusError = code;
         return true;
     }},
    {"trailing", "a word of printable characters",
     [](Faults& f, const std::string& v) {
         // Must be nonempty and hold only bytes 0x21 to 0x7e, so the word has no blanks.
         if (v.empty()) return false;
         for (const char c : v)
             if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                 return false;
         f.trailing = v;
         return true;
     }},
    {"silent", nullptr, [](Faults& f, const std::string&) { return f.silent = true; }},
    {"garble", nullptr, [](Faults& f, const std::string&) { return f.garble = true; }},
    {"truncate", nullptr, [](Faults& f, const std::string&) { return f.truncate = true; }},
    {"long", nullptr, [](Faults& f, const std::string&) { return f.tooLong = true; }},
    {"empty", nullptr, [](Faults& f, const std::string&) { return f.empty = true; }},
    {"high-byte", nullptr, [](Faults& f, const std::string&) { return f.highByte = true; }},
    {"nul", nullptr, [](Faults& f, const std::string&) { return f.nul = true; }},
    {"line-feed", nullptr, [](Faults& f, const std::string&) { return f.lineFeed = true; }},
    {"words", nullptr, [](Faults& f, const std::string&) { return f.words = true; }},
};

struct PhaField {
    const char* keyword;
    std::size_t width;  // of the value, right-aligned
    Instrument::Pha which;
};

const PhaField kPha[] = {
    {"BASELI", 6, Instrument::Pha::Baseline},
    {"WINDOW", 6, Instrument::Pha::Window},
    {"GAIN", 9, Instrument::Pha::Gain},
    {"BIAS", 6, Instrument::Pha::Bias},
};

}  // namespace

void Faults::Add(const Faults& other) {
    // Durations take the larger value, flags are ORed, and statusError and trailing are replaced
    // when other sets them, so adding default Faults changes nothing.
    slowSeconds = std::max(slowSeconds, other.slowSeconds);
    silent = silent || other.silent;
    garble = garble || other.garble;
    truncate = truncate || other.truncate;
    tooLong = tooLong || other.tooLong;
    empty = empty || other.empty;
    highByte = highByte || other.highByte;
    nul = nul || other.nul;
    // An optional holding 0 counts as set and replaces.
    if (other.statusError) statusError = other.statusError;
    lateSeconds = std::max(lateSeconds, other.lateSeconds);
    lineFeed = lineFeed || other.lineFeed;
    splitSeconds = std::max(splitSeconds, other.splitSeconds);
    if (!other.trailing.empty()) trailing = other.trailing;
    words = words || other.words;
}

// Returns the words used: 1 for a flag, 2 for a fault with its value, or 0 with why filled.
// ["late", "2"] at 0 sets lateSeconds to 2 and returns 2; at() throws std::out_of_range if at is
// past the end.
int ParseFault(const std::vector<std::string>& words, std::size_t at, Faults& into,
               std::string& why) {
    for (const FaultKind& k : kFaults) {
        if (words.at(at) != k.name) continue;
        if (k.value == nullptr) return k.set(into, {}) ? 1 : 0;
        if (at + 1 >= words.size() || !k.set(into, words[at + 1])) {
            why = std::string(k.name) + " takes " + k.value;
            return 0;
        }
        return 2;
    }
    why = "no fault is called \"" + words.at(at) + "\"";
    return 0;
}

std::string Spoil(std::string reply, const Faults& f) {
    // Order matters: the trailing word is added first, so garble replaces it. truncate halves
    // before the single-byte inserts at the middle, long pads after them, and empty clears all,
    // though line-feed still prefixes, so empty plus line-feed gives "\n". Under long, "Y" becomes
    // 39 blanks and "Y".
    if (!f.trailing.empty()) reply += " " + f.trailing;
    if (f.garble) reply = "#?garbled";
    if (f.truncate) reply.resize(reply.size() / 2);
    if (f.highByte) reply.insert(reply.size() / 2, 1, '\xB5');
    if (f.nul) reply.insert(reply.size() / 2, 1, '\0');
    if (f.tooLong && reply.size() < kLongReply) reply.insert(0, kLongReply - reply.size(), ' ');
    if (f.empty) reply.clear();
    if (f.lineFeed) reply.insert(0, 1, '\n');
    return reply;
}

Controller::Controller(Instrument& instrument, std::vector<std::string> labels)
    : instrument_(instrument), labels_(std::move(labels)) {
    for (std::size_t i = 0; i < labels_.size(); ++i) byLength_.push_back(i);
    // A stable sort keeps labels of equal length in their given order.
    std::stable_sort(byLength_.begin(), byLength_.end(), [this](std::size_t a, std::size_t b) {
        return labels_[a].size() > labels_[b].size();
    });
}

Controller::Outcome Controller::Take(const std::string& line, const Faults& faults) {
    Outcome out;
    // An empty line gets neither a reply nor a note.
    if (line.empty()) return out;
    if (!Global(line, faults, out) && !Labelled(line, out)) out.note = "not a command";
    return out;
}

bool Controller::Global(const std::string& line, const Faults& faults, Outcome& out) {
    Instrument& in = instrument_;
    if (line == "INQ AUTOBL") {
        // The words fault answers YES or NO instead of Y or N.
        if (faults.words)
            out.reply = in.AutoBaseline() ? "YES" : "NO";
        else
            out.reply = in.AutoBaseline() ? "Y" : "N";
    } else if (line == "AUTOBL Y" || line == "AUTOBL N") {
        // The last character decides.
        in.SetAutoBaseline(line.back() == 'Y');
    } else if (line == "IN" || line == "OUT") {
        in.SetCup(line == "IN");
    } else if (line == "INQ BECUR1") {
        out.reply = Fixed(in.CupCurrent(), 3);
    } else if (line == "INQ BECUR2") {
        out.reply = Fixed(in.AbsorbedCurrent(), 3);
    } else if (line == "EXIT" || line == "SPECT" || line == "PRESET") {
    } else if (line.size() == 9 && line.compare(1, 8, "INQ XTAL") == 0) {
        // The leading character taken as a digit, so "3INQ XTAL" asks about unit 3; any other
        // character gives a number that IsSpectrometer judges.
        const int unit = line[0] - '0';
        if (!in.IsSpectrometer(unit)) {
            out.note = "no spectrometer " + line.substr(0, 1);
        } else {
            std::string name = in.Crystal(unit);
            name.resize(kCrystalWidth, ' ');
            out.reply = name;
        }
    } else if (StartsWith(line, "INQ ")) {
        const std::string label = line.substr(4);
        // Only stage labels are asked about this way; with no match it returns false, and Labelled
        // gets the line.
        for (int m = Instrument::kStageX; m <= Instrument::kStageZ; ++m)
            if (label ==
                labels_[static_cast<std::size_t>(in.Spectrometers() + m - Instrument::kStageX)])
                out.reply = StageReply(m);
        if (!out.reply) return false;
    } else {
        // A PHA keyword with no label acts on the spectrometer DEFSP selected.
        for (const PhaField& p : kPha)
            if (StartsWith(line, p.keyword)) return Pha(in.Selected(), line, out);
        const std::vector<std::string> w = Words(line);
        double v = 0;
        int n = 0;
        // The remaining commands are exactly two words.
        if (w.size() != 2) return false;
        // DEFSP accepts any unit up to kMaxSpectrometers, fitted or not; SPIDLE and DEDTIM note
        // the unfitted case below.
        if (w[0] == "DEFSP" && ToInt(w[1], n) && n >= 1 && n <= Instrument::kMaxSpectrometers) {
            in.Select(n);
        } else if (w[0] == "STATUS" && ToInt(w[1], n) && in.IsMotor(n)) {
            // An error fault replaces every motor's status.
            out.reply = std::to_string(faults.statusError ? *faults.statusError : in.Status(n));
        } else if (w[0] == "BLANK" && ToNumber(w[1], v)) {
            in.SetBlank(v);
        } else if ((w[0] == "SPIDLE" || w[0] == "DEDTIM") && ToNumber(w[1], v)) {
            if (!in.IsSpectrometer(in.Selected()))
                out.note = "DEFSP chose spectrometer " + std::to_string(in.Selected()) +
                           ", which is not fitted";
            else if (w[0] == "SPIDLE")
                in.SetIdle(in.Selected(), v);
            else
                in.SetDeadTime(in.Selected(), v);
        } else {
            return false;
        }
    }
    return true;
}

bool Controller::Labelled(const std::string& line, Outcome& out) {
    const int specs = instrument_.Spectrometers();
    // Longest labels are tried first.
    for (std::size_t i : byLength_) {
        const std::string& label = labels_[i];
        if (!StartsWith(line, label)) continue;
        const std::string rest = line.substr(label.size());
        const int index = static_cast<int>(i);
        if (index < specs) {
            // On failure the loop goes on, so a shorter label that also prefixes the line still
            // gets its turn.
            if (SpectroCommand(index + 1, rest, out)) return true;
            continue;
        }
        double to = 0;
        // The stage form is the label, one blank, and a number; anything else tries the next
        // label.
        if (rest.size() < 2 || rest[0] != ' ' || !ToNumber(rest.substr(1), to)) continue;
        // The move is made anyway; the odd form only earns a note.
        if (!FourPlaces(rest.substr(1)))
            out.note = "position not written as 0.0000 (moved all the same)";
        instrument_.Move(Instrument::kStageX + index - specs, to);
        return true;
    }
    return false;
}

bool Controller::SpectroCommand(int unit, const std::string& rest, Outcome& out) {
    // Asks for the spectrometer's position.
    if (rest == "INQ SP") {
        out.reply = PositionText(instrument_.Position(unit));
        return true;
    }
    if (StartsWith(rest, "SP ")) {
        double to = 0;
        // An unreadable number returns false, so Labelled tries other labels.
        if (!ToNumber(rest.substr(3), to)) return false;
        if (!FourPlaces(rest.substr(3)))
            out.note = "position not written as 0.0000 (moved all the same)";
        instrument_.Move(unit, to);
        return true;
    }
    for (const PhaField& p : kPha)
        if (StartsWith(rest, p.keyword)) return Pha(unit, rest, out);
    return false;
}

bool Controller::Pha(int unit, const std::string& text, Outcome& out) {
    for (const PhaField& p : kPha) {
        if (!StartsWith(text, p.keyword)) continue;
        // For BASELI (width 6), "BASELI  1.25" leaves "  1.25": six characters, ending in a digit,
        // with no note. "BASELI1.25" leaves "1.25", which is noted but still set.
        const std::string field = text.substr(std::string(p.keyword).size());
        double v = 0;
        if (!ToNumber(Trim(field), v)) return false;
        // The line counts as handled, with a note, but nothing is set on an unfitted spectrometer.
        if (!instrument_.IsSpectrometer(unit)) {
            out.note = "spectrometer " + std::to_string(unit) + " is not fitted";
            return true;
        }
        if (field.size() != p.width || field.back() == ' ')
            out.note = std::string(p.keyword) + " value not right-aligned in " +
                       std::to_string(p.width) + " characters (taken all the same)";
        instrument_.SetPha(unit, p.which, v);
        return true;
    }
    return false;
}

std::string Controller::StageReply(int motor) const {
    const std::size_t index =
        static_cast<std::size_t>(instrument_.Spectrometers() + motor - Instrument::kStageX);
    // Cut or padded to 13 characters: a one-character label fills it exactly, while a
    // three-character label "ABC" gives "ABC POSITION ".
    std::string prefix = labels_[index] + " POSITION = ";
    prefix.resize(kStagePrefix, ' ');
    return prefix + PositionText(instrument_.Position(motor));
}

}  // namespace sesame_sim
