// The instrument host's command shell, for a test account's login shell: the
// tests log in to it through a real rlogin server, so it talks to a real
// pseudo-terminal and never sees the network. Plain C++ and POSIX, no Qt.
//
// What the client receives. The terminal is in cooked mode, so the pty echoes
// every line sent ("xm_command stg_bmcur 2\r\n"); as the client ends a line
// with "\r\n" and the terminal takes the "\r" for a line end too, the "\n"
// gives an empty line (echoed as "\r\n", before, between or after the reply
// and the prompt: the terminal echoes while this shell answers), which this
// shell ignores. After login(1)'s own lines (the message of the day), the
// shell starts with "Instrument host simulator" and a prompt. A reply is
// one line; then comes the prompt, "probe]%> " followed by a line end, so that
// a reader that takes whole lines only sees the prompt as soon as it comes.
// "sim prompt bare" prints it without the line end instead, as an interactive
// shell does: the next line, the echo of the next command, then begins with
// it. Lines go out with "\n", which the terminal writes as "\r\n" (in raw
// mode this shell writes "\r\n" and echoes for itself).
//
// Requests and replies:
//   xm_command NAME OPT [UNIT] [DATA...]   OPT 1 = set, 2 = read
//     -> "NAME SET|READ N d1 .. dN", or an error "NAME SET|READ -CODE UNIT":
//     stg_bmcur  read: "1 AMPERES"
//     eos_pcd    set 1|0 (cup in/out), read: the state
//     stg_posit  read: "X Y Z"; set X Y Z (-1 outside +-50000)
//     stg_displ  set DX DY DZ, a relative move (-1 outside)
//     spc_posit  UNIT read: "UNIT POSITION"; set UNIT POSITION
//                (-6 no such spectrometer, -2 outside 20..260 mm)
//     spc_cryst  UNIT read: "UNIT CRYSTAL"
//     spc_cryname UNIT CRYSTAL read: "UNIT CRYSTAL NAME" (-1 no such crystal)
//     any other name: -5
//   eos_cmd KEY [VALUE]   -> "KEY VALUE" (setting it first when given)
//   auto_mda -v AMPERES   -> "AUTO PROBE CURRENT AMPERES"
//   anything else         -> "NAME: Command not found."
//   exit, logout          -> the shell ends (the connection with it)
// Switches for the tests, each answered at once with a "sim: ..." line:
//   sim slow SECONDS   every later reply waits that long before it is written
//   sim split          the next reply line goes out in two writes, 0.3 s apart
//   sim other-spectrometer     the next spectrometer reply names the next spectrometer
//   sim drop           ends the shell at once: the host drops the connection
//   sim raw | cooked   switches the terminal (the server tells the client)
//   sim flush          writes a line, then throws the terminal output away
//   sim prompt bare | line   the prompt without or with its line end
//   sim specs N        N tunable spectrometers (5 at the start)
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Host {
    // The instrument.
    double amperes = 2.5e-08;
    int cup = 1;
    std::array<double, 3> stage{0, 0, 0};
    std::array<double, 6> spectro{0, 120, 130, 140, 150, 160};  // [1..5], mm
    std::array<int, 6> crystal{0, 1, 2, 1, 2, 1};
    std::map<std::string, std::string> column{
        {"ACC", "15.0"}, {"PCD", "ON"}, {"PD", "1"}, {"LAMP", "1"}, {"MG", "400"}};
    int specs = 5;
    // The switches.
    double slowSeconds = 0;
    bool splitNext = false;
    bool otherSpecNext = false;
    bool barePrompt = false;
    bool raw = false;
    termios cooked{};
};

void Put(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) std::exit(1);  // the connection is gone
        done += static_cast<std::size_t>(n);
    }
}

std::string End(const Host& h) {
    return h.raw ? "\r\n" : "\n";
}

void Prompt(const Host& h) {
    Put(h.barePrompt ? std::string("probe]%> ") : "probe]%> " + End(h));
}

void Reply(Host& h, const std::string& line) {
    if (h.slowSeconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(h.slowSeconds));
    const std::string out = line + End(h);
    if (h.splitNext) {
        h.splitNext = false;
        Put(out.substr(0, out.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Put(out.substr(out.size() / 2));
    } else {
        Put(out);
    }
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The words after NAME OPT as numbers (from `first` on).
std::vector<double> Numbers(const std::vector<std::string>& w, std::size_t first) {
    std::vector<double> values;
    for (std::size_t i = first; i < w.size(); ++i) values.push_back(std::atof(w[i].c_str()));
    return values;
}

std::string XmCommand(Host& h, const std::vector<std::string>& w) {
    if (w.size() < 3) return "xm_command: usage: xm_command NAME OPT [UNIT] [DATA...]";
    const std::string& name = w[1];
    const bool set = w[2] == "1";
    const std::string head = name + (set ? " SET " : " READ ");
    const std::vector<double> v = Numbers(w, 3);
    auto error = [&](int code, int unit) {
        return head + std::to_string(code) + " " + std::to_string(unit);
    };
    auto data = [&](const std::vector<std::string>& d) {
        std::string s = head + std::to_string(d.size());
        for (const std::string& x : d) s += " " + x;
        return s;
    };
    if (name == "stg_bmcur") return data({"1", Num(h.amperes)});
    if (name == "eos_pcd") {
        if (set && !v.empty()) h.cup = v[0] != 0 ? 1 : 0;
        return data({std::to_string(h.cup)});
    }
    if (name == "stg_posit" || name == "stg_displ") {
        if (set) {
            if (v.size() < 3) return error(-1, 0);
            std::array<double, 3> to = h.stage;
            for (int k = 0; k < 3; ++k) to[k] = name == "stg_posit" ? v[k] : to[k] + v[k];
            for (double x : to)
                if (std::fabs(x) > 50000) return error(-1, 0);
            h.stage = to;
        }
        return data({Num(h.stage[0]), Num(h.stage[1]), Num(h.stage[2])});
    }
    if (name.rfind("spc_", 0) != 0) return error(-5, v.empty() ? 0 : int(v[0]));
    const int unit = v.empty() ? 0 : static_cast<int>(v[0]);
    if (unit < 1 || unit > h.specs) return error(-6, unit);
    int shown = unit;
    if (h.otherSpecNext) {
        h.otherSpecNext = false;
        shown = unit % h.specs + 1;
    }
    if (name == "spc_posit") {
        if (set) {
            if (v.size() < 2 || v[1] < 20 || v[1] > 260) return error(-2, unit);
            h.spectro[unit] = v[1];
        }
        return data({std::to_string(shown), Num(h.spectro[unit])});
    }
    if (name == "spc_cryst") return data({std::to_string(shown), std::to_string(h.crystal[unit])});
    if (name == "spc_cryname") {
        const int c = v.size() < 2 ? 0 : static_cast<int>(v[1]);
        if (c < 1 || c > 2) return error(-1, unit);
        return data({std::to_string(shown), std::to_string(c), c == 1 ? "TAP" : "PET"});
    }
    return error(-5, unit);
}

void SetRaw(Host& h, bool raw) {
    if (raw == h.raw) return;
    termios t = h.cooked;
    if (raw) cfmakeraw(&t);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
    h.raw = raw;
}

std::string Sim(Host& h, const std::vector<std::string>& w) {
    const std::string what = w.size() > 1 ? w[1] : "";
    const std::string arg = w.size() > 2 ? w[2] : "";
    if (what == "slow") {
        h.slowSeconds = std::atof(arg.c_str());
        return "sim: replies wait " + Num(h.slowSeconds) + " s";
    }
    if (what == "split") {
        h.splitNext = true;
        return "sim: the next reply comes in two parts";
    }
    if (what == "other-spectrometer") {
        h.otherSpecNext = true;
        return "sim: the next spectrometer reply names another spectrometer";
    }
    if (what == "drop") std::exit(0);
    if (what == "raw" || what == "cooked") {
        SetRaw(h, what == "raw");
        return "sim: terminal " + what;
    }
    if (what == "flush") {
        Put("thrown away" + End(h));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tcflush(STDOUT_FILENO, TCOFLUSH);
        return "sim: flushed";
    }
    if (what == "prompt") {
        h.barePrompt = arg == "bare";
        return "sim: prompt " + std::string(h.barePrompt ? "bare" : "line");
    }
    if (what == "specs") {
        h.specs = std::max(0, std::min(5, std::atoi(arg.c_str())));
        return "sim: " + std::to_string(h.specs) + " spectrometers";
    }
    return "sim: unknown switch \"" + what + "\"";
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Answer(Host& h, const std::string& line) {
    const std::vector<std::string> w = Words(line);
    if (w[0] == "xm_command") return XmCommand(h, w);
    if (w[0] == "eos_cmd" && w.size() >= 2) {
        const std::string key = Upper(w[1]);
        if (w.size() >= 3) h.column[key] = w[2];
        const auto it = h.column.find(key);
        return key + " " + (it == h.column.end() ? "0" : it->second);
    }
    if (w[0] == "auto_mda" && w.size() >= 3 && w[1] == "-v") {
        h.amperes = std::atof(w[2].c_str());
        return "AUTO PROBE CURRENT " + w[2];
    }
    return w[0] + ": Command not found.";
}

}  // namespace

int main() {
    Host h;
    tcgetattr(STDIN_FILENO, &h.cooked);
    Put("Instrument host simulator" + End(h));
    Prompt(h);
    std::string pending;
    char chunk[512];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) return 0;  // hung up
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (Words(line).empty()) continue;  // the "\n" after a "\r"
            if (h.raw) Put(line + End(h));      // no terminal echo in raw mode
            if (Words(line)[0] == "exit" || Words(line)[0] == "logout") return 0;
            if (Words(line)[0] == "sim") {                     // never slowed or split itself
                const std::string said = Sim(h, Words(line));  // may switch the line end
                Put(said + End(h));
            } else {
                Reply(h, Answer(h, line));
            }
            Prompt(h);
        }
    }
}
