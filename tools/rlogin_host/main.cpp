// The instrument host's command shell, in two ways. Plain C++ and POSIX, no Qt.
//
// As a test account's login shell (no --serve): the tests log in to it
// through a real rlogin server, so it talks to a real pseudo-terminal and
// never sees the network; each session is a process of its own, with an
// instrument of its own.
//
// As its own rlogin server, for trying the program without a system one:
//   velcarn_rlogin_host --serve PORT [--password-file FILE] [--user NAME]
//                       [--state FILE] [other options]
// listens on 127.0.0.1:PORT (0: a free port), prints "listening on PORT" and
// serves each connection on a thread of its own; all of them share one
// instrument. A connection goes through the rlogin handshake as a server
// would (NUL, client user, NUL, server user, NUL, terminal/speed, NUL; the
// answer is a NUL byte), then "Password: " is asked (no line end). The
// password is the first line of --password-file, or "velcarn" without one;
// with --user, a server user of another name is turned down as a wrong
// password is: "Login incorrect" and the question again, three times at
// most, then the connection is closed. The password is never written out.
// After the login comes the urgent byte 0x80 (the window size is asked, as
// real servers do; no answer is needed). There is no terminal: the shell
// echoes each line itself and ends its lines with "\r\n"; raw, cooked and a
// flush are told as urgent bytes 0x90, 0xa0 and 0x82. A client that hangs up
// ends its session only; SIGTERM or SIGINT end the server. With --state FILE
// every change of the instrument is written to FILE at once (atomically) as
// "key value" lines:
//   cup 1|0, amperes A, noise F, speed STAGE SPECTRO, stage X Y Z (where it
//   was sent), then for each spectrometer I: spectro I POSITION (where it was
//   sent), crystal I N, pha I BASELINEx10 WINDOWx10 MODE GAIN BIAS; then
//   cryname N NAME for each crystal, PCD ON|OFF and every column key: KEY VALUE.
//
// What the client receives over the pseudo-terminal. The terminal is in
// cooked mode, so the pty echoes every line sent ("xm_command stg_bmcur
// 2\r\n"); as the client ends a line with "\r\n" and the terminal takes the
// "\r" for a line end too, the "\n" gives an empty line (echoed as "\r\n",
// before, between or after the reply and the prompt: the terminal echoes
// while this shell answers), which this shell ignores. After login(1)'s own
// lines (the message of the day), the shell starts with "Instrument host
// simulator" and a prompt. A reply is one line; then comes the prompt,
// "probe]%> " followed by a line end, so that a reader that takes whole lines
// only sees the prompt as soon as it comes. "sim prompt bare" (or
// --prompt-bare, from the first prompt on) prints it without the line end
// instead, as an interactive shell does: the next line, the echo of the next
// command, then begins with it. Lines go out with "\n", which the terminal
// writes as "\r\n" (in raw mode this shell writes "\r\n" and echoes for
// itself).
//
// Replies after the prompt. An xm_command reply may come after the prompt
// ("sim after-prompt", "sim late"): the prompt goes out at once and the shell
// takes the next lines, while the reply is written later by a writer of its
// own, on a line of its own (so with a bare prompt the line is "probe]%>
// REPLY"). Such replies go out in the order of their requests: one that
// comes after a late one waits its turn, even without a fault of its own
// (so a reply is never overtaken, but an echo or a string command's answer
// may well come before an earlier xm_command reply).
//
// The instrument (model.h): the beam current is 2.5e-08 A until auto_mda sets
// another; it is read with noise, a relative standard deviation (--noise, or
// "sim noise"; 0 as a login shell, 0.005 with --serve). The stage moves at
// 5000 um/s and the spectrometers at 20 mm/s (--speed, "sim speed"; 0: at
// once): a read during a move gives a position in between.
//
// Requests and replies:
//   xm_command NAME OPT [UNIT] [DATA...]   OPT 1 = set, 2 = read
//     -> "NAME SET|READ N d1 .. dN", or an error "NAME SET|READ -CODE UNIT"
//        (-1 for a value that is not a number or is missing):
//     stg_bmcur  read: "CUP AMPERES": 1 and the cup current with the cup in,
//                0 and the absorbed current (0.35 of it) with it out
//     eos_pcd    set 1|0 (cup in/out), read: the state
//     stg_posit  read: "X Y Z" (where it is); set X Y Z (-1 outside +-50000
//                um), the reply gives where it was sent
//     stg_displ  set DX DY DZ, a move by that from where the last move sends
//                it (-1 outside)
//     spc_posit  UNIT read: "UNIT POSITION"; set UNIT POSITION
//                (-6 no such spectrometer, -2 outside 20..260 mm)
//     spc_cryst  UNIT read: "UNIT CRYSTAL"; set UNIT CRYSTAL (-1 no such crystal)
//     spc_cryname UNIT CRYSTAL read: "UNIT CRYSTAL NAME" (-1 no such crystal;
//                1 TAP and 2 PET at the start)
//     spc_pha    UNIT read: "UNIT BASELINEx10 WINDOWx10 MODE GAIN BIAS";
//                set UNIT and those five: "UNIT"
//     any other name: -5
//   eos_cmd KEY [VALUE]   -> "KEY VALUE" (setting it first when given); the
//                            keys are ACC ACCS FS EM CC CF OC OF OLP MG SM SP
//                            SW SS PS SGSP SB SC SD SHFT ST IMS IS COL PB PD
//                            GS GT GB LAMP OPTV OM OML, and PCD: ON|OFF, the
//                            cup (set with ON, OFF, 1 or 0; anything else
//                            gets "PCD ERROR: ..."). Another key reads 0.
//   auto_mda -v AMPERES   -> "AUTO PROBE CURRENT AMPERES", the nominal current
//   echo WORDS            -> the words, as any shell answers them
//   anything else         -> "NAME: Command not found."
//   a line over 4096 characters -> "ERROR: line too long ..."
//   exit, logout          -> the shell ends (the connection with it)
// Switches for the tests, each answered at once with a "sim: ..." line (never
// slowed, split or silenced itself). Those marked * are faults, which
// "sim clear" ends; in --serve mode they hold for the session they are sent
// on, and each session starts with those of the command line.
//   sim slow SECONDS   * every later reply waits that long before it is written
//   sim split          * the next reply line goes out in two writes, 0.3 s apart
//   sim split-bytes [all]  * the next (every) reply line goes out one byte per
//                        write, 10 ms apart
//   sim late SECONDS [all]  * the next (every) xm_command reply comes SECONDS
//                        after its request, after the prompt (the requester may
//                        well have given up by then)
//   sim after-prompt   * every xm_command reply comes after the prompt, at once
//   sim eight-bit [all]  * the next (every) reply line ends in a note of 8-bit
//                        text (Latin-1: "  <<courant mesure ... +- 0,5 %>>")
//   sim other-spectrometer  * the next spectrometer reply names the next spectrometer
//   sim silent         * requests get no reply and no prompt at all (the
//                        echo of the line still comes)
//   sim drop-after N   * N more requests are answered; at the one after
//                        that (echoed, not answered) the host hangs up
//   sim garble [all]   * the next (every) xm_command reply with data announces
//                        three values more than it has: "stg_bmcur READ 5 1 2.5e-08"
//   sim error CODE     * every xm_command reply is "NAME SET|READ CODE UNIT"
//                        (0: no more)
//   sim error-line [all]  * the next (every) eos_cmd reply is "KEY ERROR: ..."
//   sim clear          ends every fault above
//   sim drop           the host hangs up at once
//   sim raw | cooked   switches the terminal (the server tells the client)
//   sim flush          writes a line, then throws the terminal output away
//   sim prompt bare | line   the prompt without or with its line end
//   sim specs N        N tunable spectrometers (5 at the start)
//   sim noise FRACTION       the current's relative standard deviation
//   sim speed UM_PER_S MM_PER_S   stage and spectrometer speeds (0: at once)
//   sim crystal S N          puts crystal N in place on spectrometer S
//   sim cryname N NAME       crystal N is called NAME (a new N adds a crystal)
// (the last four change the instrument, so every session sees the change).
// The options (either mode): --noise F, --speed UM_PER_S MM_PER_S, --specs N,
// --prompt-bare and the faults --slow S, --silent, --drop-after N, --garble
// (every reply), --error CODE, --error-line (every eos_cmd reply), --late S,
// --after-prompt, --eight-bit and --split-bytes (every reply).
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "model.h"
#include "serve.h"
#include "shell.h"

namespace rlogin_host {
namespace {

// The login shell's pseudo-terminal.
class PtyTerminal final : public Terminal {
  public:
    PtyTerminal() { tcgetattr(STDIN_FILENO, &cooked_); }

    long Read(char* into, std::size_t size) override { return read(STDIN_FILENO, into, size); }
    void Put(const std::string& text) override {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n <= 0) throw Hangup{1};  // the connection is gone
            done += static_cast<std::size_t>(n);
        }
    }
    std::string End() const override { return raw_ ? "\r\n" : "\n"; }
    bool ShellEchoes() const override { return raw_; }  // no terminal echo in raw mode
    void SetRaw(bool raw) override {
        if (raw == raw_) return;
        termios t = cooked_;
        if (raw) cfmakeraw(&t);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
        raw_ = raw;
    }
    void Flush() override {
        Put("thrown away" + End());
        Pause(0.2);
        tcflush(STDOUT_FILENO, TCOFLUSH);
    }
    void Pause(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

  private:
    termios cooked_{};
    bool raw_ = false;
};

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "velcarn_rlogin_host: %s\n"
                 "usage: velcarn_rlogin_host [--serve PORT [--password-file FILE] [--user NAME]\n"
                 "           [--state FILE]] [--noise F] [--speed UM_PER_S MM_PER_S] [--specs N]\n"
                 "           [--slow S] [--silent] [--drop-after N] [--garble] [--error CODE]\n"
                 "           [--error-line] [--late S] [--after-prompt] [--eight-bit]\n"
                 "           [--split-bytes] [--prompt-bare]\n",
                 why.c_str());
    return 2;
}

}  // namespace
}  // namespace rlogin_host

int main(int argc, char** argv) {
    using namespace rlogin_host;
    ServeOptions serve;
    Instrument::Settings settings;
    bool serving = false, noiseGiven = false;
    std::string passwordFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v, v2;
        double x = 0, y = 0;
        int n = 0;
        if (a == "--serve") {
            if (!value(v) || !ToInt(v, n) || n < 0 || n > 65535)
                return Usage("--serve takes a port, 0..65535");
            serving = true;
            serve.port = n;
        } else if (a == "--password-file") {
            if (!value(passwordFile)) return Usage("--password-file takes a file");
        } else if (a == "--user") {
            if (!value(serve.user)) return Usage("--user takes a name");
        } else if (a == "--state") {
            if (!value(settings.stateFile)) return Usage("--state takes a file");
        } else if (a == "--noise") {
            if (!value(v) || !ToNumber(v, x) || x < 0)
                return Usage("--noise takes a fraction, 0 or more");
            settings.noise = x;
            noiseGiven = true;
        } else if (a == "--speed") {
            if (!value(v) || !value(v2) || !ToNumber(v, x) || !ToNumber(v2, y) || x < 0 || y < 0)
                return Usage("--speed takes two speeds, um/s and mm/s, 0 or more");
            settings.stageSpeed = x;
            settings.spectroSpeed = y;
        } else if (a == "--specs") {
            if (!value(v) || !ToInt(v, n) || n < 0 || n > Instrument::kSpectrometers)
                return Usage("--specs takes 0..5");
            serve.spectrometers = n;
        } else if (a == "--slow") {
            if (!value(v) || !ToNumber(v, x) || x < 0) return Usage("--slow takes seconds");
            serve.faults.slowSeconds = x;
        } else if (a == "--silent") {
            serve.faults.silent = true;
        } else if (a == "--drop-after") {
            if (!value(v) || !ToInt(v, n) || n < 0)
                return Usage("--drop-after takes a count, 0 or more");
            serve.faults.dropAfter = n;
        } else if (a == "--garble") {
            serve.faults.garble = 2;
        } else if (a == "--error") {
            if (!value(v) || !ToInt(v, n)) return Usage("--error takes a code");
            serve.faults.error = n;
        } else if (a == "--error-line") {
            serve.faults.errorLine = 2;
        } else if (a == "--late") {
            if (!value(v) || !ToNumber(v, x) || x < 0) return Usage("--late takes seconds");
            serve.faults.late = 2;
            serve.faults.lateSeconds = x;
        } else if (a == "--after-prompt") {
            serve.faults.afterPrompt = true;
        } else if (a == "--eight-bit") {
            serve.faults.eightBit = 2;
        } else if (a == "--split-bytes") {
            serve.faults.splitBytes = 2;
        } else if (a == "--prompt-bare") {
            serve.barePrompt = true;
        } else {
            return Usage("unknown option \"" + a + "\"");
        }
    }
    if (!serving && (!passwordFile.empty() || !serve.user.empty()))
        return Usage("--password-file and --user go with --serve");
    if (serving && !noiseGiven) settings.noise = 0.005;

    if (!serving) {
        Instrument instrument(settings);
        PtyTerminal terminal;
        Input input(terminal);
        Shell shell(instrument, terminal, serve.faults, serve.spectrometers, serve.barePrompt);
        return shell.Run(input);
    }
    serve.password = "velcarn";
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        std::string line;
        if (!in || !std::getline(in, line)) {
            std::fprintf(stderr, "velcarn_rlogin_host: cannot read a password from %s\n",
                         passwordFile.c_str());
            return 2;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            std::fprintf(stderr, "velcarn_rlogin_host: the password in %s is empty\n",
                         passwordFile.c_str());
            return 2;
        }
        serve.password = line;
    }
    Instrument instrument(settings);
    return Serve(serve, instrument);
}
