/*
 * Models the column controller and turns fault words into Faults. ParseFault reads a list of words
 * one fault at a time through a table of names and member pointers. Column::Take counts each
 * non-empty command. Unless a status fault refuses the command, Take lets Answer act on it and
 * produce the reply text. Take then builds "!", the status digit and that text, and shapes the
 * reply as the faults say. Answer splits a command into a name and a value, handles the read
 * commands and ACCS ON, and checks each setting against its range. Status 3 means no such command
 * and 4 a value out of range. StateText writes the model as lines.
 */
#include "column.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace orvik_sim {

namespace {

// Length of a reply under the tooLong fault; Take pads or cuts the reply to it and sends no "\r".
constexpr std::size_t kLongReply = 40;

bool ToNumber(const std::string& word, double& value) {
    // strtod would skip a leading blank, so such a word is refused here. The whole word must be
    // used and the result finite, so "2x", "inf" and "nan" all fail.
    if (word.empty() || word[0] == ' ') return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && std::isfinite(value);
}

// A whole number from first to last, written as digits alone.
bool ToWhole(const std::string& word, int first, int last, int& value) {
    // At most 9 digits, so atoi cannot overflow an int. Signs are refused ("-1", "+3"), while
    // leading zeros pass ("007" gives 7).
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != word.npos)
        return false;
    value = std::atoi(word.c_str());
    return value >= first && value <= last;
}

std::string Num(double v) {
    char text[32];
    // %g gives 15 as "15" and 12.5 as "12.5", to six significant digits.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Indexed by the Accs value, so both arrays keep the enum's order.
const char* const kAccsNames[] = {"on", "off-command", "off-vac", "off-switch"};
const char* const kAccsReplies[] = {"ACCS ON", "ACCS OFF COMMAND", "ACCS OFF VAC",
                                    "ACCS OFF SWITCH"};

}  // namespace

namespace {

// Member pointers let ParseOne set a field found by its name.
const std::pair<const char*, bool Faults::*> kFlags[] = {
    {"no-bang", &Faults::noBang}, {"long", &Faults::tooLong},
    {"empty", &Faults::empty},    {"silent", &Faults::silent},
    {"garble", &Faults::garble},  {"stuck-command", &Faults::stuckCommand}};
const std::pair<const char*, double Faults::*> kTimes[] = {{"slow", &Faults::slowSeconds},
                                                           {"late", &Faults::lateSeconds},
                                                           {"split", &Faults::splitSeconds},
                                                           {"kv-change", &Faults::kvChangeSeconds}};

// One fault from words[at] on; the words it used, 0 when they are none.
std::size_t ParseOne(const std::vector<std::string>& words, std::size_t at, Faults& f,
                     std::string& why) {
    const std::string& name = words[at];
    const bool more = at + 1 < words.size();
    if (name == "status") {
        if (!more || words[at + 1].size() != 1 || words[at + 1][0] < '0' ||
            words[at + 1][0] > '9') {
            why = "status takes one digit";
            return 0;
        }
        f.status = words[at + 1][0];
        return 2;
    }
    for (const auto& [time, member] : kTimes) {
        if (name != time) continue;
        double seconds = 0;
        // With "late 1 split 0.01", each fault uses two words; a negative or non-numeric argument
        // fails.
        if (!more || !ToNumber(words[at + 1], seconds) || seconds < 0) {
            why = name + " takes seconds, 0 or more";
            return 0;
        }
        f.*member = seconds;
        return 2;
    }
    for (const auto& [flag, member] : kFlags) {
        if (name != flag) continue;
        f.*member = true;
        return 1;
    }
    why = "no fault is called \"" + name + "\"";
    return 0;
}

}  // namespace

bool ParseFault(const std::vector<std::string>& words, Faults& f, std::string& why) {
    if (words.empty()) {
        why = "no fault given";
        return false;
    }
    // A fault named twice keeps its last value. On failure, f already holds the faults read before
    // the bad word.
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t used = ParseOne(words, at, f, why);
        if (used == 0) return false;
        at += used;
    }
    return true;
}

bool ChangesHighVoltage(const std::string& command) {
    // A prefix also needs something after it, so the reads "ACC" and "HT" and plain "ACCS" do not
    // count.
    return command == "ACCS ON" || (command.rfind("ACC ", 0) == 0 && command.size() > 4) ||
           (command.rfind("HT ", 0) == 0 && command.size() > 3);
}

std::optional<Column::Accs> Column::AccsNamed(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == kAccsNames[i]) return static_cast<Accs>(i);
    return std::nullopt;
}

std::optional<std::string> Column::Take(const std::string& command, const Faults& faults) {
    // An empty command is not counted and gets no reply, whatever the faults.
    if (command.empty()) return std::nullopt;
    ++commands_;
    char status = '0';
    std::string text;
    if (faults.status) {
        status = *faults.status;  // refused: nothing is done
    } else {
        text = Answer(command, faults, status);
    }
    // Checked after Answer, so a silent command still changes the model.
    if (faults.silent) return std::nullopt;
    if (faults.empty) return "\r";
    if (faults.garble)
        for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
    // Status '0' with text "ACC 15" gives "!0ACC 15".
    std::string reply = (faults.noBang ? "" : "!") + std::string(1, status) + text;
    if (faults.tooLong) {
        reply.resize(kLongReply, ' ');
        return reply;
    }
    return reply + "\r";
}

std::string Column::Answer(const std::string& command, const Faults& faults, char& status) {
    const std::size_t blank = command.find(' ');
    const std::string name = command.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : command.substr(blank + 1);
    if (command == "ACCS") return kAccsReplies[static_cast<int>(accs_)];
    if (command == "ACCS ON") {
        // Only OFF COMMAND switches on; OFF VAC and OFF SWITCH stay, and either way the reply
        // echoes the command.
        if (accs_ == Accs::OffCommand && !faults.stuckCommand) accs_ = Accs::On;
        return command;
    }
    if (command == "ACC") return "ACC " + Num(kilovolts_);
    if (command == "HT") return "HT " + std::to_string(ht_);
    // Maps each setting name to its field and upper bound; the lower bound is chosen below.
    std::map<std::string, std::pair<int*, int>> wholes{
        {"CL", {&cl_, 4095}}, {"CF", {&cf_, 4095}}, {"OL", {&ol_, 4095}},
        {"OF", {&of_, 4095}}, {"PD", {&pd_, 60}},   {"MLOD", {&mlod_, 10}}};
    double kv = 0;
    int n = 0;
    if (name == "ACC" && !value.empty()) {
        if (!ToNumber(value, kv) || kv < 0 || kv > 50) {
            status = '4';
            return {};
        }
        kilovolts_ = kv;
        // "ACC 12.3" stores 12.3 kV and ht 25 (24.6 rounded); "ACC 50" gives ht 100.
        ht_ = static_cast<int>(std::nearbyint(kv * 2));
    } else if (name == "HT" && !value.empty()) {
        if (!ToWhole(value, 0, 100, n)) {
            status = '4';
            return {};
        }
        ht_ = n;
        // "HT 31" gives 15.5 kV.
        kilovolts_ = n / 2.0;
    } else if (const auto at = wholes.find(name); at != wholes.end() && !value.empty()) {
        const int first = name == "MLOD" ? 1 : 0;
        if (!ToWhole(value, first, at->second.second, n)) {
            status = '4';
            return {};
        }
        *at->second.first = n;
    } else {
        // Reached for an unknown name and for a setting name with no value: "CL" alone, or "ACC "
        // with a trailing blank, gets status 3.
        status = '3';
        return {};
    }
    // A successful setting is answered with the command itself.
    return command;
}

std::string Column::StateText() const {
    std::string s;
    s += "kv " + Num(kilovolts_) + "\n";
    s += "ht " + std::to_string(ht_) + "\n";
    s += "cl " + std::to_string(cl_) + "\n";
    s += "cf " + std::to_string(cf_) + "\n";
    s += "ol " + std::to_string(ol_) + "\n";
    s += "of " + std::to_string(of_) + "\n";
    s += "pd " + std::to_string(pd_) + "\n";
    s += "mlod " + std::to_string(mlod_) + "\n";
    s += std::string("accs ") + kAccsNames[static_cast<int>(accs_)] + "\n";
    s += "commands " + std::to_string(commands_) + "\n";
    return s;
}

}  // namespace orvik_sim
