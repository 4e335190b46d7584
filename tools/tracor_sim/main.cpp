// The TRACOR controller of the microprobe, on a serial line, for trying the
// program and for its tests. Plain C++ and POSIX, no Qt.
//
//   velcarn_tracor_sim DEVICE [switches]
//
// DEVICE is a serial device or one end of a pty pair, e.g. made with
//   socat -d -d pty,raw,echo=0,link=/tmp/a pty,raw,echo=0,link=/tmp/b
// It is put in raw mode (its speed is kept), "ready" goes to stdout, and the
// controller serves until SIGTERM or SIGINT (exit 0). When the other end is
// closed it waits for it to be opened again.
//
// Packets, both ways (packet.h): byte 0 = 170, byte 1 = n, the count of the
// bytes that follow (1..32), byte 2 = the command, then n-1 parameter bytes.
// A byte parameter that is negative goes as value + 256. A real is 4 bytes,
// least significant first: the IEEE single's bit pattern with 256 added to
// its upper 16-bit half when that half is not 0 (1.0f = 0x3F800000 goes as
// 00 00 80 40); 0 is four zero bytes. Any byte value occurs inside a packet,
// so packets are cut by their count. Bytes that do not begin a packet (not
// 170, or a count of 0 or above 32) are dropped up to the next 170, and an
// unfinished packet after a second of quiet; --verbose tells of both.
//
// Requests and replies (the reply's command, then its payload):
//   2  remote/local: byte 255 remote, 0 local   -> 2
//   5  read variable: object, variable          -> 5, status, real
//   6  write variable: object, variable, real   -> 6, status
//   16, 17, 18  move stage X, Y, Z: 1, approach (1|2), real position, 7
//   24..28  move spectrometer 1..5: 7, approach (1|2), real position, 7
//                                               -> the same command, status,
//      once the motor has got there; at once when it cannot go. The approach
//      changes nothing here.
//   anything else (or other parameter counts)   -> the command, 255
// Status: 1 done; 255 failed (no such variable, one only read, a bad move
// request), 254 lower and 252 upper limit switch, 131 below and 130 above the
// software limit, 129 busy (the motor is still moving), 132 crystal change.
//
// Variables (object, variable):
//   0,1   absorbed current in pA: 0.35 of the beam with the cup out, 0 in
//   0,2   cup current in pA: the beam with the cup in, 0 out
//   0,3   the cup: write 0 to insert it, 1 to remove it; read: the same
//   255,10  remote state, read: 1 remote, 0 local (at the start; command 2 sets it)
//   255,3   a condition number, stored as written (0 at the start)
//   k,1   where stage axis k (1..3 = X, Y, Z) is: at the start 0, 0, 10000;
//         limits X -40000..40000, Y -30000..30000, Z 9000..11000
//   15+i,1  where spectrometer i (1..5) is: at the start 30000, 40000,
//         50000, 60000, 70000; limits 17000..87000
//   15+i,7 / 8 / 9 / 10  its pulse-height analyser's baseline, window, bias
//         and dead time: stored as written (1, 9, 1700, 2 at the start)
//   15+i,11  its crystal's code, read (1 PET, 2 LIF, 3 RAP, 4 TAP, 5 MYR,
//         6 STE, 7 LAU, 8 CER, 9 QUR, 10 MICA, 11 LOD, 12 ODPB, 13 AUTO,
//         14 LDE1, 15 LDEC, 16 LDEB, 17 SPCL); at the start 2, 4, 1, 2, 4
// The model (model.h): the beam current is the nominal one with noise; motors
// move at a finite speed, so a read during a move gives a position in
// between and, at the end, exactly the target.
//
// Switches:
//   --current NA        the nominal beam current, nA (30)
//   --noise F           its relative standard deviation (0.005; 0: exact)
//   --speed UNITS_PER_S how fast every motor moves (20000; 0: at once)
//   --crystal S:CODE    the crystal of spectrometer S at the start (repeatable)
//   --state FILE        after every change, the model as "key value" lines,
//                       written to a temporary file and renamed: cup 1|0 (1:
//                       in), remote 1|0, condition N, current NA, noise F,
//                       speed S, stage X Y Z, stage-target X Y Z, and for each
//                       spectrometer I: spectro I POS, spectro-target I POS,
//                       crystal I CODE, pha I BASELINE WINDOW BIAS DEADTIME
//                       (stage and spectro: where they are when written, at
//                       the start and at the end of every move)
//   --faults-file FILE  before each request, the first line of FILE, when it
//                       exists and is not empty, names faults (as below,
//                       without the dashes: "slow 2", "status 131", or several
//                       one after the other: "late 0.5 split 0.01") that hold
//                       for that request on top of those of the command line
//   --verbose           what comes and goes on the line, to stderr
// Faults:
//   --slow S            every reply waits S seconds more
//   --late S            every reply goes out S seconds late, as from a controller
//                       busy elsewhere, and the replies to the requests after it
//                       come after it (in order): a requester that gives up
//                       sooner sees its reply come afterwards
//   --split S           every reply goes out one byte at a time, S seconds apart;
//                       the next reply waits until it is whole
//   --silent            requests are neither carried out nor answered
//   --garble            a reply's first byte is 0x55, not 170
//   --bad-count [N]     a reply's count byte is N, 0 or 33 (0 without N)
//   --truncate          only the first half of a reply is sent
//   --wrong-command     a reply names command 45
//   --status CODE       every read, write and move is answered with this
//                       status and not carried out (a read's value is 0);
//                       --error CODE is the same
//   --no-remote         command 2 is answered, the remote state stays
//   --high-byte, --nul  change nothing: the reals sent carry bytes above 127
//                       and zero bytes anyway; --current picks the current
//                       read (0 or 1, say)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model.h"
#include "serve.h"

namespace tracor_sim {
namespace {

int Usage(const std::string& why) {
    std::fprintf(
        stderr,
        "velcarn_tracor_sim: %s\n"
        "usage: velcarn_tracor_sim DEVICE [--current NA] [--noise F] [--speed UNITS_PER_S]\n"
        "           [--crystal S:CODE]... [--state FILE] [--faults-file FILE] "
        "[--verbose]\n"
        "           [--slow S] [--late S] [--split S] [--silent] [--garble]\n"
        "           [--bad-count [N]] [--truncate]\n"
        "           [--wrong-command] [--status CODE] [--error CODE] [--no-remote]\n"
        "           [--high-byte] [--nul]\n",
        why.c_str());
    return 2;
}

bool ParseCrystal(const std::string& v, Instrument::Settings& settings) {
    const std::size_t colon = v.find(':');
    int spectrometer = 0, code = 0;
    if (colon == std::string::npos || !ToInt(v.substr(0, colon), spectrometer) ||
        !ToInt(v.substr(colon + 1), code))
        return false;
    if (spectrometer < 1 || spectrometer > Instrument::kSpectrometers || code < 1 ||
        code > Instrument::kCrystals)
        return false;
    settings.crystals[spectrometer] = code;
    return true;
}

// Opens the line and makes it raw; -1 (having said why) when it cannot.
int OpenLine(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "velcarn_tracor_sim: cannot open %s: %s\n", device.c_str(),
                     std::strerror(errno));
        return -1;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        std::fprintf(stderr, "velcarn_tracor_sim: %s is not a terminal; used as it is\n",
                     device.c_str());
        return fd;
    }
    cfmakeraw(&t);  // the speed stays as it is
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        std::fprintf(stderr, "velcarn_tracor_sim: cannot make %s raw: %s\n", device.c_str(),
                     std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace
}  // namespace tracor_sim

int main(int argc, char** argv) {
    using namespace tracor_sim;
    ServeOptions serve;
    Instrument::Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        double x = 0;
        const FaultName* fault = nullptr;
        for (const FaultName& k : kFaultNames)
            if (a == std::string("--") + k.name) fault = &k;
        if (fault != nullptr) {
            std::vector<std::string> words{fault->name};
            int n = 0;
            if (fault->values == 1 && value(v)) words.push_back(v);
            if (fault->values == -1 && i + 1 < argc && ToInt(argv[i + 1], n))
                words.push_back(argv[++i]);
            const std::string error = AddFault(words, serve.faults);
            if (!error.empty()) return Usage(error);
        } else if (a == "--current") {
            if (!value(v) || !ToNumber(v, x) || x < 0)
                return Usage("--current takes nA, 0 or more");
            settings.nanoamperes = x;
        } else if (a == "--noise") {
            if (!value(v) || !ToNumber(v, x) || x < 0)
                return Usage("--noise takes a fraction, 0 or more");
            settings.noise = x;
        } else if (a == "--speed") {
            if (!value(v) || !ToNumber(v, x) || x < 0)
                return Usage("--speed takes units a second, 0 or more");
            settings.speed = x;
        } else if (a == "--crystal") {
            if (!value(v) || !ParseCrystal(v, settings))
                return Usage("--crystal takes S:CODE, S 1..5 and CODE 1..17");
        } else if (a == "--state") {
            if (!value(settings.stateFile)) return Usage("--state takes a file");
        } else if (a == "--faults-file") {
            if (!value(serve.faultsFile)) return Usage("--faults-file takes a file");
        } else if (a == "--verbose") {
            serve.verbose = true;
        } else if (!a.empty() && a[0] != '-' && serve.device.empty()) {
            serve.device = a;
        } else {
            return Usage("unknown argument \"" + a + "\"");
        }
    }
    if (serve.device.empty()) return Usage("no device named");
    const int fd = OpenLine(serve.device);
    if (fd < 0) return 1;
    Instrument instrument(settings);
    std::printf("ready\n");
    std::fflush(stdout);
    return Serve(fd, serve, instrument);
}
