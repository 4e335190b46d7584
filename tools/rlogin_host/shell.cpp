/*
 * Runs a simulated instrument host's command shell over a Terminal. Input cuts the incoming bytes
 * into lines, and Run hands each line to Take. Take sends "sim" switches to Sim and every other
 * request to Answer (XmCommand, EosCmd, echo, auto_mda), which answers from the Instrument. A
 * reply passes through Shape, which applies the faults and uses up the one-shot ones, and then
 * through Write, the one place bytes reach the terminal, under the writing_ mutex. xm_command
 * replies meant for after the prompt are queued by Later and written in request order by the
 * laterWriter_ thread, which the constructor starts and the destructor joins; a Hangup thrown on
 * the way ends Run with its status.
 */
#include "shell.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace rlogin_host {

namespace {

// A note a chatty host might add to a line, in 8-bit text (Latin-1): its
// guillemets and the plus-minus sign have the bit set that a flushing
// server's control byte has.
const char kEightBitNote[] =
    "  \xab"
    "courant mesur\xe9 \xe0 \xb1 0,5 %, 23 \xb0"
    "C\xbb";

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because passing a negative char to toupper is undefined.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What goes back of a line the client sent: printable ASCII only (its own
// 8-bit text, "sim eight-bit", is the one place a reply has any).
std::string Printable(std::string s) {
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        // DEL, bytes above it and control bytes other than tab all become '?', so "a\x01b" goes
        // back as "a?b".
        if (b >= 0x7f || (b < 0x20 && b != '\t')) c = '?';
    }
    return s;
}

}  // namespace

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Extraction skips any run of whitespace, so "echo  a   b" gives three words and a blank line
    // gives none.
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool ToNumber(const std::string& word, double& value) {
    // For an empty word, strtod leaves end at c_str()+0, so the end test below would pass it as 0;
    // this check rules that out.
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    // The whole word must be consumed, so "1.5x" fails, and isfinite rejects "inf", "nan" and
    // overflow such as "1e999"; value is written even when false is returned.
    return end == word.c_str() + word.size() && std::isfinite(value);
}

bool ToInt(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // Where long is wider than int, "3000000000" parses but is refused here instead of wrapping;
    // value is left untouched on failure.
    if (end != word.c_str() + word.size() || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

Input::Got Input::Next(std::string& line) {
    for (;;) {
        // Either byte ends a line, so "\r\n" yields a line and then an empty one, which Take
        // drops.
        const std::size_t end = pending_.find_first_of("\r\n");
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            // The bytes before this end are the tail of a line already reported as TooLong, so
            // they are thrown away and the search goes on.
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            return Got::Line;
        }
        // This is reached only when no line end is buffered. The first overflow past kMaxLine
        // (4096) reports TooLong; later ones while skipping are cleared silently, so one long line
        // gives exactly one TooLong.
        if (pending_.size() > kMaxLine) {
            pending_.clear();
            if (!skipping_) {
                skipping_ = true;
                line.clear();
                return Got::TooLong;
            }
        }
        char chunk[512];
        // Blocks for more bytes; 0 and errors both end input, and a partial line left in pending_
        // is lost.
        const long n = terminal_.Read(chunk, sizeof chunk);
        if (n <= 0) return Got::End;
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

// laterWriter_ is declared last, so it is built after the mutexes, queue and flags WriteLater
// uses, and the thread starts at once. The faults are copied into faults_.
Shell::Shell(Instrument& instrument, Terminal& terminal, const Faults& faults, int spectrometers,
             bool barePrompt)
    : instrument_(instrument),
      terminal_(terminal),
      faults_(faults),
      specs_(spectrometers),
      barePrompt_(barePrompt),
      laterWriter_([this] { WriteLater(); }) {}

Shell::~Shell() {
    {
        // ending_ is set under queueLock_ before the notify, so the writer cannot check its
        // predicate, miss the flag and then sleep through the wakeup.
        std::lock_guard hold(queueLock_);
        ending_ = true;
    }
    queueChanged_.notify_all();
    // join waits for any queued write already under way to finish.
    laterWriter_.join();
}

int Shell::Run(Input& input) {
    try {
        Write({"Instrument host simulator" + terminal_.End()});
        Prompt();
        for (;;) {
            std::string line;
            switch (input.Next(line)) {
                case Input::Got::End:
                    return 0;  // hung up
                // Only the prompt follows; Input skips the rest of the long line by itself.
                case Input::Got::TooLong:
                    Reply("ERROR: line too long (more than " + std::to_string(Input::kMaxLine) +
                          " characters), not taken");
                    Prompt();
                    break;
                case Input::Got::Line:
                    Take(line);
                    break;
            }
        }
    } catch (const Hangup& h) {
        // Comes from exit or logout, "sim drop", dropAfter reaching 0, a Terminal that throws, or
        // Write finding gone_ set by the writer thread.
        return h.status;
    }
}

void Shell::Take(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    // A line of blanks alone also returns with no echo and no prompt.
    if (w.empty()) return;  // the "\n" after a "\r"
    if (terminal_.ShellEchoes()) Write({Printable(line) + terminal_.End()});
    // exit and logout end the session before dropAfter or silent are looked at.
    if (w[0] == "exit" || w[0] == "logout") throw Hangup{0};
    // Sim lines skip dropAfter, silent, slow and Shape.
    if (w[0] == "sim") {  // never slowed, split or silenced itself
        std::string said;
        {
            // A switch may write to the terminal itself (a flush, a mode).
            std::lock_guard hold(writing_);
            // Holding writing_ keeps a flush or mode switch from landing inside a queued reply
            // being written by the other thread; Sim must not call Write, since std::mutex is not
            // recursive.
            said = Sim(w);  // may switch the line end
        }
        // Written after the lock is released, with the line end the switch may have just changed.
        Write({Printable(said) + terminal_.End()});
        Prompt();
        return;
    }
    // dropAfter counts the requests still answered: with 2, two are answered (2 to 1 to 0) and the
    // third hangs up; -1 never reaches 0 because it is only decreased while positive.
    if (faults_.dropAfter == 0) throw Hangup{0};
    if (faults_.dropAfter > 0) --faults_.dropAfter;
    // A silenced request still counted toward dropAfter above.
    if (faults_.silent) return;
    // Taken before Answer, so a late delay counts from the request and not from when the answer
    // was ready.
    const Clock::time_point asked = Clock::now();
    const std::string answer = Answer(w);
    bool afterPrompt = false;
    double late = 0;
    // Only xm_command replies can go after the prompt; every other reply stays in line.
    if (w[0] == "xm_command") {
        if (faults_.late != 0) {
            // A one-shot late (1) is used up by this request; 2 stays for every one.
            late = faults_.lateSeconds;
            if (faults_.late == 1) faults_.late = 0;
        }
        std::lock_guard hold(queueLock_);
        // A reply behind one still waiting waits its turn.
        afterPrompt = late > 0 || faults_.afterPrompt || !later_.empty() || laterBusy_;
    }
    if (!afterPrompt) {
        // The in-line path: reply, then prompt.
        Reply(answer);
        Prompt();
        return;
    }
    // With late 1.5, due is asked + 1.5 s; with afterPrompt alone, due is asked and the writer
    // sends it as soon as it reaches it. Shape runs here on this thread, so one-shot faults are
    // used up in request order.
    Prompt();
    Later(asked + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(late)),
          Shape(answer));
}

void Shell::Prompt() {
    // A bare prompt has no line end, so the cursor stays after it.
    Write({barePrompt_ ? std::string("probe]%> ") : "probe]%> " + terminal_.End()});
}

Out Shell::Shape(const std::string& line) {
    Out out{Printable(line)};
    // The note is appended after Printable, so its 8-bit bytes do reach the client; 1 is used up
    // here, 2 stays.
    if (faults_.eightBit != 0) {
        out.text += kEightBitNote;
        if (faults_.eightBit == 1) faults_.eightBit = 0;
    }
    // The line end is added before any split, so it counts toward the halves or bytes.
    out.text += terminal_.End();
    // splitBytes wins; a pending splitNext is kept for a later reply while bytewise is in force.
    if (faults_.splitBytes != 0) {
        out.bytewise = true;
        if (faults_.splitBytes == 1) faults_.splitBytes = 0;
    } else if (faults_.splitNext) {
        out.inTwo = true;
        faults_.splitNext = false;
    }
    return out;
}

void Shell::Reply(const std::string& line) {
    // The pause runs before taking writing_ and only on this path, not for queued replies or sim
    // lines; it may throw Hangup.
    if (faults_.slowSeconds > 0) terminal_.Pause(faults_.slowSeconds);
    Write(Shape(line));
}

void Shell::Write(const Out& out) {
    // Held across a whole split or bytewise write, so a queued reply cannot land between its
    // parts.
    std::lock_guard hold(writing_);
    // gone_ is set by the writer thread after its own write failed; the next write here turns it
    // into a Hangup that ends Run.
    if (gone_) throw Hangup{0};
    if (out.bytewise) {
        // Far enough apart that each byte is a segment of its own.
        for (std::size_t i = 0; i < out.text.size(); ++i) {
            // Pauses come between bytes, not before the first; a Hangup from Pause leaves the line
            // partly written.
            if (i > 0) terminal_.Pause(0.01);
            terminal_.Put(out.text.substr(i, 1));
        }
    } else if (out.inTwo) {
        // A 10-byte text goes out as bytes 0 to 4 and, 0.3 s later, 5 to 9; an odd count puts the
        // extra byte in the second part.
        terminal_.Put(out.text.substr(0, out.text.size() / 2));
        terminal_.Pause(0.3);
        terminal_.Put(out.text.substr(out.text.size() / 2));
    } else {
        terminal_.Put(out.text);
    }
}

void Shell::Later(Clock::time_point due, Out out) {
    {
        std::lock_guard hold(queueLock_);
        // Only Take calls Later, from the one Run thread, so the queue holds request order even
        // when due times do not rise.
        later_.emplace_back(due, std::move(out));
    }
    queueChanged_.notify_all();
}

void Shell::WriteLater() {
    std::unique_lock hold(queueLock_);
    for (;;) {
        // Sleeps until a reply is queued or the shell is ending.
        queueChanged_.wait(hold, [this] { return ending_ || !later_.empty(); });
        if (ending_) return;
        // In order: the first waits for its time, and the others behind it.
        const Clock::time_point due = later_.front().first;
        // Returns true only when ending_ is set; on timeout the predicate is false and the front
        // goes out. A notify for a newly queued reply rechecks ending_ and keeps waiting on the
        // same front, which only this thread pops.
        if (queueChanged_.wait_until(hold, due, [this] { return ending_; })) return;
        Out out = std::move(later_.front().second);
        later_.pop_front();
        // Set before unlocking, so Take sees the queue as busy during the write and queues its
        // next xm_command reply too, keeping order.
        laterBusy_ = true;
        // Unlocked during the write so Take can keep queuing and the destructor can set ending_.
        hold.unlock();
        try {
            Write(out);
        } catch (const Hangup&) {
            // The Hangup cannot leave this thread, so it is recorded under writing_ for Write to
            // raise on the main thread; later writes here throw and are caught again.
            std::lock_guard writing(writing_);
            gone_ = true;
        }
        hold.lock();
        laterBusy_ = false;
    }
}

std::string Shell::Answer(const std::vector<std::string>& w) {
    if (w[0] == "xm_command") return XmCommand(w);
    if (w[0] == "echo") {  // the words, one blank between them, as a shell does
        std::string said;
        // "echo a b" gives "a b", and "echo" alone gives an empty reply line.
        for (std::size_t i = 1; i < w.size(); ++i) said += (i > 1 ? " " : "") + w[i];
        return said;
    }
    if (w[0] == "eos_cmd") return EosCmd(w);
    if (w[0] == "auto_mda") {
        double amperes = 0;
        // Exactly "-v" and a positive number; "0" or "abc" gets the usage line.
        if (w.size() != 3 || w[1] != "-v" || !ToNumber(w[2], amperes) || amperes <= 0)
            return "auto_mda: ERROR: usage: auto_mda -v AMPERES (above 0)";
        instrument_.SetNominal(amperes);
        // Echoes the word as typed, so "2e-9" is not reformatted.
        return "AUTO PROBE CURRENT " + w[2];
    }
    return w[0] + ": Command not found.";
}

std::string Shell::XmCommand(const std::vector<std::string>& w) {
    // Both NAME and OPT are needed.
    if (w.size() < 3) return "xm_command: usage: xm_command NAME OPT [UNIT] [DATA...]";
    const std::string& name = w[1];
    if (w[2] != "1" && w[2] != "2")
        return "xm_command: OPT is 1 (set) or 2 (read), not \"" + w[2] + "\"";
    const bool set = w[2] == "1";
    // For example "spc_posit READ ".
    const std::string head = name + (set ? " SET " : " READ ");
    std::vector<double> v;
    bool numbers = true;
    for (std::size_t i = 3; i < w.size(); ++i) {
        double x = 0;
        // A word that is not a number clears numbers but still pushes 0, so the indexes of v keep
        // matching the data words.
        numbers = numbers && ToNumber(w[i], x);
        v.push_back(x);
    }
    const bool spectrometer = name.rfind("spc_", 0) == 0;
    // Stage, cup and current take no unit; any other command's first value is one.
    const bool noUnit =
        name == "stg_bmcur" || name == "eos_pcd" || name == "stg_posit" || name == "stg_displ";
    // The first value truncated, so "2.7" gives 2; the 1e6 bound keeps the conversion to int in
    // range, and commands that take no unit report 0.
    const int unit = !noUnit && !v.empty() && std::fabs(v[0]) < 1e6 ? int(v[0]) : 0;
    // An error reply is head, code, unit, for example "spc_posit READ -6 9".
    auto error = [&](int code) { return head + std::to_string(code) + " " + std::to_string(unit); };
    auto data = [&](const std::vector<std::string>& d) {
        std::size_t count = d.size();
        // garble raises the count but not the items: one item gives "eos_pcd READ 4 1".
        if (faults_.garble != 0) {
            count += 3;
            if (faults_.garble == 1) faults_.garble = 0;
        }
        std::string s = head + std::to_string(count);
        for (const std::string& x : d) s += " " + x;
        return s;
    };
    // The error fault comes before everything, even bad numbers, and is never used up; "sim error
    // 0" ends it.
    if (faults_.error != 0) return error(faults_.error);
    if (!numbers) return error(-1);

    if (name == "stg_bmcur") {
        const bool cup = instrument_.Cup();
        // stg_bmcur has no set path; both OPT values read the cup and the current.
        return data({cup ? "1" : "0", Num(instrument_.ReadCurrent())});
    }
    if (name == "eos_pcd") {
        if (set) {
            if (v.empty()) return error(-1);
            // Any nonzero first value inserts the cup.
            instrument_.SetCup(v[0] != 0);
        }
        return data({instrument_.Cup() ? "1" : "0"});
    }
    if (name == "stg_posit" || name == "stg_displ") {
        std::array<double, 3> at{};
        if (set) {
            if (v.size() != 3) return error(-1);
            // The flag is true only for stg_displ; a set replies with StageTarget, where a read
            // replies with Stage.
            if (!instrument_.MoveStage({v[0], v[1], v[2]}, name == "stg_displ")) return error(-1);
            at = instrument_.StageTarget();
        } else {
            at = instrument_.Stage();
        }
        return data({Num(at[0]), Num(at[1]), Num(at[2])});
    }
    // Any other name without the spc_ prefix is -5; an unknown spc_ name gets -5 at the end.
    if (!spectrometer) return error(-5);
    // With specs_ at 0, every spectrometer command is -6.
    if (unit < 1 || unit > specs_) return error(-6);
    int shown = unit;
    if (faults_.otherSpecNext) {
        faults_.otherSpecNext = false;
        // Only the number shown changes, and the instrument still acts on unit; with specs_ 4,
        // unit 4 shows 1 and unit 2 shows 3. An error reply still shows unit.
        shown = unit % specs_ + 1;
    }
    const std::string u = std::to_string(shown);
    if (name == "spc_posit") {
        if (set) {
            // A set takes unit and position, exactly two values; a refused move is -2.
            if (v.size() != 2 || !instrument_.MoveSpectro(unit, v[1])) return error(-2);
            return data({u, Num(instrument_.SpectroTarget(unit))});
        }
        return data({u, Num(instrument_.Spectro(unit))});
    }
    if (name == "spc_cryst") {
        if (set && (v.size() != 2 || !instrument_.SetCrystal(unit, int(v[1])))) return error(-1);
        return data({u, std::to_string(instrument_.Crystal(unit))});
    }
    if (name == "spc_cryname") {
        // The crystal index comes from the second value whatever OPT is, and is 0 when it is
        // missing or out of range.
        const int c = v.size() < 2 || std::fabs(v[1]) > 1e6 ? 0 : int(v[1]);
        const auto crystal = instrument_.CrystalName(c);
        if (!crystal) return error(-1);
        return data({u, std::to_string(c), *crystal});
    }
    if (name == "spc_pha") {
        if (set) {
            // A set takes unit plus five values.
            if (v.size() != 6) return error(-1);
            instrument_.SetPha(unit, {v[1], v[2], v[3], v[4], v[5]});
            return data({u});
        }
        std::vector<std::string> d{u};
        // A read gives the unit and then each PHA value.
        for (double x : instrument_.PhaOf(unit)) d.push_back(Num(x));
        return data(d);
    }
    return error(-5);
}

std::string Shell::EosCmd(const std::vector<std::string>& w) {
    // A key alone reads, and a key plus a value sets.
    if (w.size() < 2 || w.size() > 3) return "eos_cmd: ERROR: usage: eos_cmd KEY [VALUE]";
    // Only the key is upper-cased, so "hv" and "HV" match, while the value goes as typed.
    const std::string key = Upper(w[1]);
    if (faults_.errorLine != 0) {
        // Checked before any set, so a set under this fault is not applied.
        if (faults_.errorLine == 1) faults_.errorLine = 0;
        return key + " ERROR: the column did not take the command";
    }
    if (w.size() == 3 && !instrument_.SetColumn(key, w[2]))
        return key + " ERROR: \"" + w[2] + "\" is not a value for " + key;
    // A key the column does not know reads 0 (and keeps a value set).
    return key + " " + instrument_.Column(key).value_or("0");
}

std::string Shell::Sim(const std::vector<std::string>& w) {
    // Missing words become empty strings, so "sim" alone reports unknown switch "".
    const std::string what = w.size() > 1 ? w[1] : "";
    const std::string arg = w.size() > 2 ? w[2] : "";
    const std::string arg2 = w.size() > 3 ? w[3] : "";
    auto bad = [&] { return "sim: bad value for " + what + ": \"" + arg + "\""; };
    double x = 0, y = 0;
    int n = 0, m = 0;
    if (what == "slow") {
        if (!ToNumber(arg, x) || x < 0) return bad();
        faults_.slowSeconds = x;
        return "sim: replies wait " + Num(x) + " s";
    }
    if (what == "split") {
        faults_.splitNext = true;
        return "sim: the next reply comes in two parts";
    }
    if (what == "split-bytes") {
        // "all" gives 2 (every reply); any other argument or none gives 1 (the next one).
        faults_.splitBytes = arg == "all" ? 2 : 1;
        return std::string("sim: ") +
               (arg == "all" ? "every reply comes" : "the next reply comes") +
               " one byte at a time";
    }
    if (what == "late") {
        // Takes seconds and an optional "all"; 0 is allowed and puts the reply after the prompt
        // with no delay.
        if (!ToNumber(arg, x) || x < 0 || (!arg2.empty() && arg2 != "all")) return bad();
        faults_.late = arg2 == "all" ? 2 : 1;
        faults_.lateSeconds = x;
        return std::string("sim: ") + (arg2 == "all" ? "every" : "the next") +
               " xm_command reply comes " + Num(x) + " s after its request, after the prompt";
    }
    if (what == "after-prompt") {
        faults_.afterPrompt = true;
        return "sim: xm_command replies come after the prompt";
    }
    if (what == "eight-bit") {
        faults_.eightBit = arg == "all" ? 2 : 1;
        return std::string("sim: ") +
               (arg == "all" ? "every reply line ends" : "the next reply line ends") +
               " in 8-bit text";
    }
    if (what == "other-spectrometer") {
        faults_.otherSpecNext = true;
        return "sim: the next spectrometer reply names another spectrometer";
    }
    // Thrown while Take holds writing_; the lock_guard releases it as the stack unwinds.
    if (what == "drop") throw Hangup{0};
    if (what == "raw" || what == "cooked") {
        raw_ = what == "raw";
        terminal_.SetRaw(raw_);
        return "sim: terminal " + what;
    }
    if (what == "flush") {
        terminal_.Flush();
        return "sim: flushed";
    }
    if (what == "prompt") {
        // Any argument other than "bare" picks the prompt with a line end.
        barePrompt_ = arg == "bare";
        return "sim: prompt " + std::string(barePrompt_ ? "bare" : "line");
    }
    if (what == "specs") {
        if (!ToInt(arg, n)) return bad();
        // Below 0 becomes 0, and above kSpectrometers becomes kSpectrometers.
        specs_ = std::clamp(n, 0, Instrument::kSpectrometers);
        return "sim: " + std::to_string(specs_) + " spectrometers";
    }
    if (what == "silent") {
        faults_.silent = true;
        return "sim: silent, requests get no reply";
    }
    if (what == "drop-after") {
        if (!ToInt(arg, n) || n < 0) return bad();
        faults_.dropAfter = n;
        return "sim: " + std::to_string(n) + " more requests answered, then the host hangs up";
    }
    if (what == "garble") {
        faults_.garble = arg == "all" ? 2 : 1;
        return std::string("sim: ") + (arg == "all" ? "every" : "the next") +
               " xm_command reply announces more data than it has";
    }
    if (what == "error") {
        if (!ToInt(arg, n)) return bad();
        // 0 ends the fault, since XmCommand tests for nonzero.
        faults_.error = n;
        if (n == 0) return "sim: no instrument error";
        return "sim: every xm_command reply is error " + std::to_string(n);
    }
    if (what == "error-line") {
        faults_.errorLine = arg == "all" ? 2 : 1;
        return std::string("sim: ") + (arg == "all" ? "every" : "the next") +
               " eos_cmd reply is an ERROR line";
    }
    if (what == "clear") {
        // Resets only the faults; specs_, the prompt, the raw mode and instrument settings such as
        // noise and speeds stay.
        faults_ = Faults{};
        return "sim: every fault cleared";
    }
    if (what == "noise") {
        if (!ToNumber(arg, x) || x < 0) return bad();
        instrument_.SetNoise(x);
        return "sim: current noise " + Num(x) + " (relative standard deviation)";
    }
    if (what == "speed") {
        if (!ToNumber(arg, x) || x < 0 || !ToNumber(arg2, y) || y < 0) return bad();
        instrument_.SetSpeeds(x, y);
        return "sim: stage " + Num(x) + " um/s, spectrometers " + Num(y) + " mm/s";
    }
    if (what == "crystal") {
        // The spectrometer is checked against kSpectrometers, not against specs_.
        if (!ToInt(arg, n) || n < 1 || n > Instrument::kSpectrometers || !ToInt(arg2, m))
            return bad();
        if (!instrument_.SetCrystal(n, m)) return "sim: no crystal " + arg2;
        return "sim: spectrometer " + arg + " has crystal " + arg2;
    }
    if (what == "cryname") {
        // Takes exactly one name word after the crystal number.
        if (!ToInt(arg, n) || n < 1 || arg2.empty() || w.size() > 4) return bad();
        instrument_.SetCrystalName(n, arg2);
        return "sim: crystal " + arg + " is " + arg2;
    }
    return "sim: unknown switch \"" + what + "\"";
}

}  // namespace rlogin_host
