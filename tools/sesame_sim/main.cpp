// A SESAME controller on a serial line, for trying the program and for its
// tests. Plain C++ and POSIX, no Qt.
//
//   velcarn_sesame_sim DEVICE [switches]
//
// Opens DEVICE (a serial port, or one end of a pseudo-terminal pair such as
//   socat -d -d pty,raw,echo=0,link=/tmp/a pty,raw,echo=0,link=/tmp/b
// with the program on the other end), makes it raw (its speed is kept),
// prints "ready" and serves until SIGTERM or SIGINT. When nobody has the
// other end open it waits for someone to open it again.
//
// Each command is one line ended by "\r" (a "\n" is dropped). An inquiry
// gets one line ended by "\r", at most 32 characters; other commands get no
// reply, and neither does anything the controller does not know (with
// --verbose it is told on stderr), as the real one ignores it.
//   (a bare "\r")        nothing
//   INQ AUTOBL           -> Y | N, the automatic baseline (Y at the start)
//   AUTOBL Y | AUTOBL N  sets it
//   DEFSP I              spectrometer I (1..5) for SPIDLE, DEDTIM and the
//                        pulse-height settings without a label
//   SPIDLE V, DEDTIM V   idle setting and dead time of that spectrometer
//   BLANK V              screen blanking
//   EXIT, SPECT, PRESET  taken, nothing more
//   IN, OUT              the Faraday cup in, out (in at the start)
//   INQ BECUR1           -> the cup current in nA, "30.012" (0 with the cup out)
//   INQ BECUR2           -> the absorbed current in nA (0.35 of the beam with
//                           the cup out, 0 with it in)
//   STATUS N             -> motor N: 0 idle, 1 moving, below 0 a fault (-1:
//                           sent beyond its limits, until sent somewhere
//                           allowed); N 1..5 the spectrometers, 6, 7, 8 the
//                           stage X, Y, Z
//   IINQ XTAL ("1INQ XTAL") -> the crystal in place on spectrometer I, 6
//                           characters ("LIF   "); LIF, TAP, PET, LIFH, LDE1
//                           at the start (--crystals)
// Motors are named by their labels (--labels), put directly in front:
//   <spectro>INQ SP      -> its position, "45000.0000" (30000, 40000, 50000,
//                           60000, 70000 at the start; 17000..87000 allowed)
//   <spectro>SP P        sends it to P
//   INQ <stage>          -> "X POSITION = 12.5000": the position from
//                           character 14 on, the 13 before it the label and
//                           " POSITION = " padded or cut to fit
//   <stage> P            sends the axis to P (at the start X 0, Y 0, Z 10000;
//                        allowed X -40000..40000, Y -30000..30000, Z 9000..11000)
//   [<spectro>]BASELI V  pulse-height analyser of that spectrometer (or, with
//   [<spectro>]WINDOW V  no label, the one DEFSP chose). V is right-aligned in
//   [<spectro>]GAIN V    6 characters ("BASELI  1.50", "BIAS  1700"), 9 for
//   [<spectro>]BIAS V    GAIN ("GAIN   800.00"); otherwise --verbose says so
// Positions are taken as any number; --verbose says when one is not written
// as "0.0000".
//
// Switches:
//   --labels "L1,...,X,Y,Z"  motor labels: the spectrometers' (0 to 5 of
//                         them), then the stage's X, Y, Z; labels may contain
//                         blanks ("WDS 1,WDS 2,WDS 3,WDS 4,X,Y,Z" by default)
//   --current NA          nominal beam current (30)
//   --noise F             relative standard deviation of the currents (0.005;
//                         0: exact)
//   --speed UNITS_PER_S   of every motor (10000; 0: a move ends at once)
//   --crystals "A,B,..."  crystals in place on spectrometer 1, 2 ...
//   --cup in|out          the cup at the start (in)
//   --state FILE          after every change, the model as "key value" lines,
//                         written atomically (see model.cpp, StateText)
//   --faults-file FILE    before each command, the first line of FILE (when
//                         it exists) holds faults as below without their
//                         dashes, e.g. "slow 2", "error -3" or "late 1 words";
//                         they hold, for every reply, as long as the file
//                         says so
//   --verbose             what comes and goes, on stderr
// Faults that spoil one reply (on the command line: the first, or the one
// after --after N good ones):
//   --garble       the reply is "#?garbled"
//   --truncate     the reply loses its second half (still ended by "\r")
//   --long         the reply is 40 characters (blanks in front)
//   --empty        the reply is a bare "\r"
//   --high-byte    the reply has a byte 0xB5 in its middle
//   --nul          the reply has a NUL byte in its middle
//   --line-feed    the reply opens with a line feed ("\n30.012")
//   --late S       the reply comes S seconds late, as from a controller busy
//                  elsewhere; the commands sent meanwhile wait their turn, so
//                  a requester that gives up sooner sees it come afterwards
// Faults for every reply of the run:
//   --slow S       every reply waits S seconds
//   --silent       inquiries get no reply (commands still act)
//   --error CODE   every STATUS reply is CODE
//   --split S      every reply goes out one byte at a time, S seconds apart
//   --trailing W   every reply has a blank and the word W after it
//                  ("30.012 nA", "Y nA"), even past 32 characters
//   --words        INQ AUTOBL is answered YES or NO
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/sim_port.h"
#include "controller.h"
#include "model.h"

namespace sesame_sim {
namespace {

using sim_common::Pause;
using sim_common::Shown;

struct Options {
    std::string device;
    std::vector<std::string> labels{"WDS 1", "WDS 2", "WDS 3", "WDS 4", "X", "Y", "Z"};
    Instrument::Settings settings;
    std::string faultsFile;
    Faults faults;
    int after = 0;
    bool verbose = false;
};

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(by, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

void Log(const Options& o, const std::string& text) {
    if (o.verbose) std::fprintf(stderr, "velcarn_sesame_sim: %s\n", text.c_str());
}

int Usage(const std::string& why) {
    std::fprintf(
        stderr,
        "velcarn_sesame_sim: %s\n"
        "usage: velcarn_sesame_sim DEVICE [--labels \"L1,...,X,Y,Z\"] [--current NA]\n"
        "       [--noise F] [--speed UNITS_PER_S] [--crystals \"A,B,...\"] [--cup in|out]\n"
        "       [--state FILE] [--faults-file FILE] [--after N] [--verbose]\n"
        "       [--slow S] [--silent] [--garble] [--truncate] [--long] [--empty]\n"
        "       [--high-byte] [--nul] [--error CODE] [--late S] [--line-feed]\n"
        "       [--split S] [--trailing W] [--words]\n",
        why.c_str());
    return 2;
}

bool ToNumber(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && std::isfinite(value);
}

// The labels' own faults; empty when they will do.
std::string CheckLabels(const std::vector<std::string>& labels) {
    const int specs = static_cast<int>(labels.size()) - 3;
    if (specs < 0 || specs > Instrument::kMaxSpectrometers)
        return "--labels takes 3 to 8 labels: up to 5 spectrometers, then X, Y, Z";
    std::set<std::string> seen;
    for (const std::string& l : labels) {
        if (l.empty()) return "--labels: a label is empty";
        for (const char c : l)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return "--labels: \"" + Shown(l) + "\" has a character that is not printable";
        if (!seen.insert(l).second) return "--labels: \"" + l + "\" is there twice";
    }
    return {};
}

// Reads the switches into o; the exit status when they are wrong, else -1.
int ParseArguments(int argc, char** argv, Options& o) {
    std::vector<std::string> a(argv + 1, argv + argc);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& s = a[i];
        std::string v;
        auto value = [&]() {
            if (i + 1 >= a.size()) return false;
            v = a[++i];
            return true;
        };
        double x = 0;
        if (s == "--help" || s == "-h") {
            Usage("a SESAME controller on a serial line");
            return 0;
        } else if (s == "--labels") {
            if (!value()) return Usage("--labels takes a list");
            o.labels = Split(v, ',');
        } else if (s == "--crystals") {
            if (!value() || v.empty()) return Usage("--crystals takes a list");
            o.settings.crystals = Split(v, ',');
        } else if (s == "--current") {
            if (!value() || !ToNumber(v, x) || x < 0) return Usage("--current takes nA, 0 or more");
            o.settings.nanoamperes = x;
        } else if (s == "--noise") {
            if (!value() || !ToNumber(v, x) || x < 0)
                return Usage("--noise takes a fraction, 0 or more");
            o.settings.noise = x;
        } else if (s == "--speed") {
            if (!value() || !ToNumber(v, x) || x < 0)
                return Usage("--speed takes units a second, 0 or more");
            o.settings.speed = x;
        } else if (s == "--cup") {
            if (!value() || (v != "in" && v != "out")) return Usage("--cup takes in or out");
            o.settings.cupIn = v == "in";
        } else if (s == "--state") {
            if (!value() || v.empty()) return Usage("--state takes a file");
            o.settings.stateFile = v;
        } else if (s == "--faults-file") {
            if (!value() || v.empty()) return Usage("--faults-file takes a file");
            o.faultsFile = v;
        } else if (s == "--after") {
            if (!value() || !ToNumber(v, x) || x < 0 || x != static_cast<int>(x))
                return Usage("--after takes a count, 0 or more");
            o.after = static_cast<int>(x);
        } else if (s == "--verbose") {
            o.verbose = true;
        } else if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
            std::vector<std::string> words{s.substr(2)};
            if (i + 1 < a.size()) words.push_back(a[i + 1]);
            std::string why;
            const int used = ParseFault(words, 0, o.faults, why);
            if (used == 0)
                return Usage(why.rfind("no fault", 0) == 0 ? "unknown switch " + s : why);
            i += static_cast<std::size_t>(used - 1);
        } else if (o.device.empty()) {
            o.device = s;
        } else {
            return Usage("one device only (\"" + o.device + "\", then \"" + s + "\")");
        }
    }
    if (o.device.empty()) return Usage("no device given");
    const std::string bad = CheckLabels(o.labels);
    if (!bad.empty()) return Usage(bad);
    o.settings.spectrometers = static_cast<int>(o.labels.size()) - 3;
    return -1;
}

// The faults file's fault: none when it is missing or empty. A line that is
// not a fault is told on stderr (once for each text) and is no fault.
class FaultsFile {
  public:
    explicit FaultsFile(std::string path) : path_(std::move(path)) {}

    Faults Read() {
        Faults f;
        if (path_.empty()) return f;
        std::ifstream in(path_);
        std::string line;
        if (!in || !std::getline(in, line)) return f;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        for (const std::string& w : Split(line, ' '))
            if (!w.empty()) words.push_back(w);
        if (words.empty()) return f;
        std::string why;
        for (std::size_t at = 0; at < words.size();) {
            const int used = ParseFault(words, at, f, why);
            if (used == 0) {
                if (told_.insert(line).second)
                    std::fprintf(stderr,
                                 "velcarn_sesame_sim: %s: \"%s\" is not a fault (%s); no fault\n",
                                 path_.c_str(), Shown(line).c_str(), why.c_str());
                return Faults{};
            }
            at += static_cast<std::size_t>(used);
        }
        return f;
    }

  private:
    std::string path_;
    std::set<std::string> told_;
};

class Server {
  public:
    Server(const Options& o, sim_common::SimPort& port)
        : o_(o),
          port_(port),
          instrument_(o.settings),
          controller_(instrument_, o.labels),
          faultsFile_(o.faultsFile),
          oneShot_(o.faults.SpoilsReplies()) {}

    int Run() {
        return sim_common::ServeLines(port_, [this](const std::string& line) { Take(line); });
    }

  private:
    void Take(const std::string& line) {
        Log(o_, "<- " + Shown(line));
        Faults faults = o_.faults;
        const bool ownTurn = oneShot_ && goodReplies_ >= o_.after;  // the command line's
        if (!ownTurn) faults.ClearReplySpoils();
        faults.Add(faultsFile_.Read());
        const Controller::Outcome out = controller_.Take(line, faults);
        if (!out.note.empty()) Log(o_, "   note: " + out.note);
        if (!out.reply) return;
        if (faults.silent) return Log(o_, "   silent: no reply");
        if (ownTurn) oneShot_ = false;
        if (!faults.SpoilsReplies()) ++goodReplies_;
        // The controller does one thing at a time: while a reply waits or
        // goes out slowly, the commands after it wait in the line.
        if (faults.slowSeconds > 0) Pause(faults.slowSeconds);
        if (faults.lateSeconds > 0) Pause(faults.lateSeconds);
        const std::string reply = Spoil(*out.reply, faults) + "\r";
        Log(o_, "-> " + Shown(reply));
        if (faults.splitSeconds <= 0) return port_.Write(reply);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (i > 0) Pause(faults.splitSeconds);
            port_.Write(reply.substr(i, 1));
        }
    }

    const Options& o_;
    sim_common::SimPort& port_;
    Instrument instrument_;
    Controller controller_;
    FaultsFile faultsFile_;
    bool oneShot_;  // the command line's reply fault is still to come
    int goodReplies_ = 0;
};

}  // namespace
}  // namespace sesame_sim

int main(int argc, char** argv) {
    using namespace sesame_sim;
    Options o;
    const int status = ParseArguments(argc, argv, o);
    if (status >= 0) return status;
    return sim_common::OpenAndServe(o.device, "velcarn_sesame_sim", o.verbose,
                                    [&o](sim_common::SimPort& port) { return Server(o, port); });
}
