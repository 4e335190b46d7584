// The column controller of the Orvik motion-control interface (JEOL column
// control) on a serial line, for trying the program and for its tests.
// Plain C++ and POSIX, no Qt.
//
//   velcarn_orvik_column_sim DEVICE [--state FILE] [--faults-file FILE]
//                            [--accs STATE] [--fault NAME [ARG]] [--verbose]
//
// Opens DEVICE (a serial port, or one end of a pseudo-terminal pair such as
//   socat -d -d pty,raw,echo=0,link=/tmp/a pty,raw,echo=0,link=/tmp/b
// with the program on the other end), makes it raw, prints "ready" and
// serves until SIGTERM or SIGINT.
//
// A command ends at "\r"; a "\n" is dropped, so "\nACC\r" is the command
// ACC. Every command is answered by "!", a status digit, a text and "\r":
// 0 done, 3 no such command, 4 an argument it cannot take. A command that
// sets something is answered by "!0" and the command itself.
//   ACCS            -> "!0ACCS ON", "!0ACCS OFF COMMAND", "!0ACCS OFF VAC" or
//                      "!0ACCS OFF SWITCH" (--accs on|off-command|off-vac|
//                      off-switch; on at the start)
//   ACCS ON         switches OFF COMMAND to ON (the other two stay off)
//   ACC             -> "!0ACC 15": the kilovolts (15 at the start)
//   ACC KV          sets them (0 to 50)
//   HT              -> "!0HT 30": the kilovolts times 2
//   HT N            sets N (0 to 100), and the kilovolts to N / 2
//   CL N, CF N      condenser lens coarse and fine (0 to 4095)
//   OL N, OF N      objective lens coarse and fine (0 to 4095)
//   PD N            spot size (0 to 60)
//   MLOD N          loads column condition menu entry N (1 to 10)
//
// Switches:
//   --state FILE        after every command, the model as "key value" lines
//                       (kv, ht, cl, cf, ol, of, pd, mlod, accs, and commands:
//                       how many commands came), written atomically
//   --faults-file FILE  before each reply, the first line of FILE (when it
//                       exists) holds faults as below, e.g. "slow 2" or
//                       "late 1 split 0.01"; they hold, for every reply, as
//                       long as the file says so
//   --fault NAME [ARG]  a fault for the whole run (repeatable)
//   --verbose           what comes and goes, on stderr
// Faults:
//   status D        every reply is "!D" alone, and nothing is done
//   no-bang         the reply lacks its "!"
//   long            the reply is 40 characters, and no "\r"
//   empty           the reply is a bare "\r"
//   silent          no reply (the command still acts)
//   slow S          every reply waits S seconds
//   garble          the reply's text has its high bits set (bytes >= 0x80)
//   stuck-command   ACCS ON does not switch the high voltage on
//   late S          the first reply comes S seconds late (from the faults
//                   file: every reply while it says so), as from a column
//                   busy elsewhere; the commands sent meanwhile wait their
//                   turn, so a requester that gives up sooner sees it come
//                   afterwards
//   split S         every reply goes out one byte at a time, S seconds apart
//   kv-change S     a command that changes the high voltage (ACC KV, HT N,
//                   ACCS ON) is answered only once the change is done, S
//                   seconds later
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "column.h"
#include "common/sim_port.h"
#include "common/state_file.h"

namespace orvik_sim {
namespace {

constexpr const char* kProgram = "velcarn_orvik_column_sim";

struct Options {
    std::string device, stateFile, faultsFile;
    Column::Accs accs = Column::Accs::On;
    Faults faults;
    bool verbose = false;
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t\r", at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "%s: %s\n"
                 "usage: %s DEVICE [--state FILE] [--faults-file FILE]\n"
                 "       [--accs on|off-command|off-vac|off-switch] [--fault NAME [ARG]]\n"
                 "       [--verbose]\n"
                 "faults: status D, no-bang, long, empty, silent, slow S, garble, stuck-command,\n"
                 "        late S, split S, kv-change S\n",
                 kProgram, why.c_str(), kProgram);
    return 2;
}

// Reads the switches into o; the exit status when they are wrong, else -1.
int ParseArguments(int argc, char** argv, Options& o) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& s = a[i];
        const bool more = i + 1 < a.size();
        if (s == "--help" || s == "-h") {
            Usage("the Orvik column controller on a serial line");
            return 0;
        } else if (s == "--state" || s == "--faults-file") {
            if (!more || a[i + 1].empty()) return Usage(s + " takes a file");
            (s == "--state" ? o.stateFile : o.faultsFile) = a[++i];
        } else if (s == "--accs") {
            const std::optional<Column::Accs> accs =
                more ? Column::AccsNamed(a[i + 1]) : std::nullopt;
            if (!accs) return Usage("--accs takes on, off-command, off-vac or off-switch");
            o.accs = *accs;
            ++i;
        } else if (s == "--fault") {
            std::vector<std::string> words;
            if (more) words.push_back(a[++i]);
            static const std::set<std::string> kValued{"status", "slow", "late", "split",
                                                       "kv-change"};
            if (words.size() == 1 && kValued.count(words[0]) != 0 && i + 1 < a.size())
                words.push_back(a[++i]);
            std::string why;
            if (!ParseFault(words, o.faults, why)) return Usage("--fault: " + why);
        } else if (s == "--verbose") {
            o.verbose = true;
        } else if (s.rfind("--", 0) == 0) {
            return Usage("unknown switch " + s);
        } else if (o.device.empty()) {
            o.device = s;
        } else {
            return Usage("one device only (\"" + o.device + "\", then \"" + s + "\")");
        }
    }
    if (o.device.empty()) return Usage("no device given");
    return -1;
}

class Server {
  public:
    Server(const Options& o, sim_common::SimPort& port) : o_(o), port_(port), column_(o.accs) {
        Changed();
    }

    int Run() {
        return sim_common::ServeLines(port_, [this](const std::string& line) { Take(line); });
    }

  private:
    void Take(const std::string& command) {
        port_.Log("<- " + sim_common::Shown(command));
        const Faults faults = CurrentFaults();
        const std::optional<std::string> reply = column_.Take(command, faults);
        // The controller does one thing at a time: while a reply waits or
        // goes out slowly, the commands after it wait in the line.
        if (faults.kvChangeSeconds > 0 && ChangesHighVoltage(command))
            sim_common::Pause(faults.kvChangeSeconds);
        Changed();
        if (!reply) {
            if (!command.empty()) port_.Log("   no reply");
            return;
        }
        if (faults.slowSeconds > 0) sim_common::Pause(faults.slowSeconds);
        if (faults.lateSeconds > 0) sim_common::Pause(faults.lateSeconds);
        port_.Log("-> " + sim_common::Shown(*reply));
        if (faults.splitSeconds <= 0) return port_.Write(*reply);
        for (std::size_t i = 0; i < reply->size(); ++i) {
            if (i > 0) sim_common::Pause(faults.splitSeconds);
            port_.Write(reply->substr(i, 1));
        }
    }

    // The command line's fault (its late reply once only), or the faults
    // file's when it names one. A line that is no fault is told on stderr
    // (once for each text).
    Faults CurrentFaults() {
        Faults line = o_.faults;
        if (lateDone_) line.lateSeconds = 0;
        lateDone_ = true;
        return FileFaults(line);
    }
    Faults FileFaults(const Faults& commandLine) {
        if (o_.faultsFile.empty()) return commandLine;
        std::ifstream in(o_.faultsFile);
        std::string line;
        if (!in || !std::getline(in, line) || Words(line).empty()) return commandLine;
        Faults f;
        std::string why;
        if (ParseFault(Words(line), f, why)) return f;
        if (told_.insert(line).second)
            std::fprintf(stderr, "%s: %s: \"%s\" is not a fault (%s); none taken\n", kProgram,
                         o_.faultsFile.c_str(), sim_common::Shown(line).c_str(), why.c_str());
        return commandLine;
    }

    void Changed() { sim_common::WriteStateFile(o_.stateFile, column_.StateText(), kProgram); }

    const Options& o_;
    sim_common::SimPort& port_;
    Column column_;
    std::set<std::string> told_;
    bool lateDone_ = false;  // the command line's late reply has been sent
};

}  // namespace
}  // namespace orvik_sim

int main(int argc, char** argv) {
    using namespace orvik_sim;
    Options o;
    const int status = ParseArguments(argc, argv, o);
    if (status >= 0) return status;
    return sim_common::OpenAndServe(o.device, kProgram, o.verbose,
                                    [&o](sim_common::SimPort& port) { return Server(o, port); });
}
