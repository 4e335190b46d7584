/*
 * Runs the serving loop: it reads the line, cuts requests into packets, answers them from the
 * Instrument, spoils and delays the replies as the faults say, and writes them out when due.
 * Line::Run repeats a fixed cycle: settle the motors, send due replies, drop stale input, then
 * poll. The poll timeout comes from WaitMs and is the earliest of a motor's arrival, the cutter's
 * stale time and the first queued reply. Take feeds the bytes read to the Cutter and hands each
 * whole packet to Heard. Heard re-reads the faults, builds the reply with Answer, mangles it with
 * Spoil and queues it by due time. holdUntil_ keeps later replies behind a late or split one.
 */
#include "serve.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tracor_sim {

// `values` is 0 for a fault with no value, 1 for one required value, and -1 for an optional
// integer (bad-count). main and AddFault both look names up in this table.
const FaultName kFaultNames[13] = {
    {"slow", 1},          {"silent", 0}, {"garble", 0}, {"bad-count", -1}, {"truncate", 0},
    {"wrong-command", 0}, {"status", 1}, {"error", 1},  {"no-remote", 0},  {"high-byte", 0},
    {"nul", 0},           {"late", 1},   {"split", 1},
};

// The whole string must parse: empty text, trailing characters or an out-of-range result are
// refused.
bool ToNumber(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && errno == 0;
}

bool ToInt(const std::string& text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    value = static_cast<int>(v);
    // The v == value test refuses numbers that fit a long but not an int.
    return !text.empty() && *end == '\0' && errno == 0 && v == value;
}

// The first word names the fault and the rest are its value. A fault with values 0 takes one word,
// with 1 exactly two, and with -1 one or two.
std::string AddFault(const std::vector<std::string>& w, Faults& f) {
    if (w.empty()) return "no fault named";
    const std::string& name = w[0];
    const FaultName* known = nullptr;
    for (const FaultName& k : kFaultNames)
        if (name == k.name) known = &k;
    if (known == nullptr) return "unknown fault \"" + name + "\"";
    const std::size_t most = known->values == 0 ? 1 : 2;
    const std::size_t least = known->values == 1 ? 2 : 1;
    if (w.size() < least || w.size() > most)
        return "\"" + name + "\" takes " +
               (known->values == 0   ? "no value"
                : known->values == 1 ? "a value"
                                     : "0 or 33");
    double x = 0;
    int n = 0;
    // One assignment serves three faults: the conditional picks which of the seconds fields
    // receives x.
    if (name == "slow" || name == "late" || name == "split") {
        if (!ToNumber(w[1], x) || x < 0) return name + " takes seconds, 0 or more";
        (name == "slow" ? f.slowSeconds : name == "late" ? f.lateSeconds : f.splitSeconds) = x;
    } else if (name == "silent") {
        f.silent = true;
    } else if (name == "garble") {
        f.garble = true;
    } else if (name == "bad-count") {
        // Without a value n stays 0, so a bare bad-count sends a count byte of 0.
        n = 0;
        if (w.size() == 2 && (!ToInt(w[1], n) || n < 0 || n > 255))
            return "bad-count takes a count byte, 0 or 33";
        f.badCount = n;
    } else if (name == "truncate") {
        f.truncate = true;
    } else if (name == "wrong-command") {
        f.wrongCommand = true;
    } else if (name == "status" || name == "error") {
        if (!ToInt(w[1], n) || n < 0 || n > 255) return name + " takes a status byte, 0..255";
        f.status = n;
    } else if (name == "no-remote") {
        f.noRemote = true;
    }
    // high-byte and nul change nothing: the reals sent carry such bytes anyway
    // (--current picks the value read).
    return {};
}

// Splits a word list at fault names and adds each group: "late 0.5 split 0.01" becomes [late 0.5]
// and [split 0.01]. The first word always starts a group, so an unknown first word is reported by
// AddFault. Processing stops at the first error.
std::string AddFaults(const std::vector<std::string>& w, Faults& f) {
    if (w.empty()) return "no fault named";
    const auto named = [](const std::string& word) {
        for (const FaultName& k : kFaultNames)
            if (word == k.name) return true;
        return false;
    };
    // Each fault's words run up to the next fault's name (values are numbers).
    for (std::size_t at = 0; at < w.size();) {
        std::size_t end = at + 1;
        while (end < w.size() && !named(w[end])) ++end;
        const std::string error =
            AddFault(std::vector<std::string>(w.begin() + static_cast<long>(at),
                                              w.begin() + static_cast<long>(end)),
                     f);
        if (!error.empty()) return error;
        at = end;
    }
    return {};
}

namespace {

constexpr int kRemoteCommand = 2, kReadCommand = 5, kWriteCommand = 6;
constexpr int kStageX = 16, kStageZ = 18, kSpectro1 = 24, kSpectro5 = 28;
constexpr int kStageSub = 1, kSpectroSub = 7, kMoveEnd = 7;
constexpr std::uint8_t kGarbledStart = 0x55, kWrongCommand = 45;

// Set only by the signal handler and tested once per pass of Run.
volatile std::sig_atomic_t g_stopping = 0;
void OnSignal(int) {
    g_stopping = 1;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

class Line {
  public:
    Line(int fd, const ServeOptions& options, Instrument& instrument)
        : fd_(fd), o_(options), instrument_(instrument) {}

    int Run();

  private:
    // One whole reply, or one byte of a split reply, together with the time it is to go out.
    struct Outgoing {
        Clock::time_point due;
        Bytes bytes;
    };

    void Heard(const Bytes& packet, Clock::time_point now);
    // The reply to a request, unspoiled; `ready` becomes when a move ends.
    Bytes Answer(const Bytes& packet, const Faults& f, Clock::time_point now,
                 Clock::time_point& ready);
    Bytes AnswerMove(int command, const Bytes& params, const Faults& f, Clock::time_point now,
                     Clock::time_point& ready);
    static void Spoil(Bytes& reply, const Faults& f);
    Faults CurrentFaults();
    void SendDue(Clock::time_point now);
    bool WriteAll(const Bytes& bytes);
    void Take(Clock::time_point now);
    int WaitMs(Clock::time_point now);
    void Log(const char* what, const std::string& detail) {
        if (o_.verbose) std::fprintf(stderr, "tracor_sim: %s %s\n", what, detail.c_str());
    }

    int fd_;
    const ServeOptions& o_;
    Instrument& instrument_;
    Cutter cutter_;
    std::vector<Outgoing> queue_;  // in the order they are due
    // No reply goes before this (the end of a late or split reply): the
    // controller answers in order and sends one packet at a time.
    Clock::time_point holdUntil_{};
    std::string badFaultLine_;  // told about already
};

// The file is read again for every request, so an edit takes effect on the next request. Only the
// first line counts. A missing file or a blank first line leaves the command-line faults alone. A
// bad line is reported once until it changes, and again if it comes back after a good line.
Faults Line::CurrentFaults() {
    Faults f = o_.faults;
    if (o_.faultsFile.empty()) return f;
    std::ifstream in(o_.faultsFile);
    std::string line;
    if (!in || !std::getline(in, line)) return f;
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return f;
    Faults withFile = f;
    // AddFaults works on a copy, so a line with any error adds nothing, even faults that parsed
    // before the error.
    const std::string error = AddFaults(w, withFile);
    if (error.empty()) {
        badFaultLine_.clear();
        return withFile;
    }
    if (line != badFaultLine_)
        std::fprintf(stderr, "velcarn_tracor_sim: %s: %s; no fault from it\n",
                     o_.faultsFile.c_str(), error.c_str());
    badFaultLine_ = line;
    return f;
}

void Line::Heard(const Bytes& packet, Clock::time_point now) {
    Log("<-", Hex(packet));
    const Faults f = CurrentFaults();
    // Returning before Answer leaves the instrument untouched, so nothing is carried out.
    if (f.silent) return Log("silent:", "neither carried out nor answered");
    // Move sets `ready` to the motor's arrival only when the move is accepted. A refused or
    // non-move request keeps `now`, so its reply is due at once.
    Clock::time_point ready = now;
    Bytes reply = Answer(packet, f, now, ready);
    Spoil(reply, f);
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    // For example, a 0.5 s move with slow 2 is answered 2.5 s after the request. A reply is never
    // due before holdUntil_.
    Clock::time_point due = std::max(ready + seconds(f.slowSeconds + f.lateSeconds), holdUntil_);
    const auto enqueue = [this](Clock::time_point when, Bytes bytes) {
        // upper_bound puts a reply after others due at the same time, so replies with equal due
        // times keep their arrival order.
        const auto at = std::upper_bound(queue_.begin(), queue_.end(), when,
                                         [](auto t, const Outgoing& o) { return t < o.due; });
        queue_.insert(at, Outgoing{when, std::move(bytes)});
    };
    // The bytes go out at due, due + S, and so on: an 8-byte reply split 0.01 sends its last byte
    // at due + 0.07 s.
    if (f.splitSeconds > 0) {
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (i > 0) due += seconds(f.splitSeconds);
            enqueue(due, Bytes{reply[i]});
        }
    } else {
        enqueue(due, std::move(reply));
    }
    // Only late and split raise holdUntil_, to the last byte's time. Replies delayed by slow or by
    // a move's wait do not hold back the ones after them.
    if (f.lateSeconds > 0 || f.splitSeconds > 0) holdUntil_ = std::max(holdUntil_, due);
}

Bytes Line::Answer(const Bytes& packet, const Faults& f, Clock::time_point now,
                   Clock::time_point& ready) {
    // The Cutter refuses a count of 0, so every packet has at least three bytes and packet[2]
    // exists.
    const int command = packet[2];
    const Bytes params(packet.begin() + 3, packet.end());
    // A forced status replaces the instrument's status in every reply that goes through this.
    const auto status = [&](Status s) {
        return Bytes{static_cast<std::uint8_t>(f.status != 0 ? f.status : s)};
    };
    if (command == kRemoteCommand && params.size() == 1) {
        if (params[0] != 255 && params[0] != 0)
            Log("remote/local:", "neither 255 nor 0, nothing changes");
        else if (f.noRemote)
            Log("no-remote:", "the remote state stays as it is");
        else
            instrument_.SetRemote(params[0] == 255);
        // The remote reply has no payload: aa 01 02.
        return Packet(command, {});
    }
    if (command == kReadCommand && params.size() == 2) {
        // With a forced status the instrument is not read: the real is 0 and the status byte is
        // the forced code.
        const auto [s, bits] = f.status != 0 ? std::pair{kFailed, std::uint32_t{0}}
                                             : instrument_.Read(params[0], params[1], now);
        Bytes payload = status(s);
        PutReal(payload, bits);
        return Packet(command, payload);
    }
    if (command == kWriteCommand && params.size() == 6) {
        const Status s =
            f.status != 0 ? kFailed : instrument_.Write(params[0], params[1], GetReal(&params[2]));
        return Packet(command, status(s));
    }
    if ((command >= kStageX && command <= kStageZ) ||
        (command >= kSpectro1 && command <= kSpectro5)) {
        return Packet(command, AnswerMove(command, params, f, now, ready));
    }
    Log("unknown request:", "command " + std::to_string(command) + " with " +
                                std::to_string(params.size()) + " parameter bytes");
    // Any unknown command, or a known one with the wrong parameter count, echoes the command with
    // status 255 or the forced code.
    return Packet(command, status(kFailed));
}

Bytes Line::AnswerMove(int command, const Bytes& params, const Faults& f, Clock::time_point now,
                       Clock::time_point& ready) {
    const bool stage = command <= kStageZ;
    // Commands 16..18 map to motors 0..2, and 24..28 to motors 3..7.
    const int motor = stage ? command - kStageX : 3 + command - kSpectro1;
    // Subcommand, approach (1 or 2), the target as a real, and 7.
    if (params.size() != 7 || params[0] != (stage ? kStageSub : kSpectroSub) ||
        (params[1] != 1 && params[1] != 2) || params[6] != kMoveEnd) {
        Log("move:", "not subcommand, approach 1|2, position, 7: " + Hex(params));
        // A malformed move leaves `ready` untouched, so its reply is not delayed by any motor.
        return {static_cast<std::uint8_t>(f.status != 0 ? f.status : kFailed)};
    }
    if (f.status != 0) return {static_cast<std::uint8_t>(f.status)};
    const Status s = instrument_.Move(motor, FloatOf(GetReal(&params[2])), now, ready);
    return {static_cast<std::uint8_t>(s)};
}

// Runs after Answer, so the request has already been carried out. Truncation comes last and keeps
// the first half rounded up: 8 bytes become 4, and 7 also become 4.
void Line::Spoil(Bytes& reply, const Faults& f) {
    if (f.wrongCommand) reply[2] = kWrongCommand;
    if (f.badCount >= 0) reply[1] = static_cast<std::uint8_t>(f.badCount);
    if (f.garble) reply[0] = kGarbledStart;
    if (f.truncate) reply.resize((reply.size() + 1) / 2);
}

// Each write takes what the nonblocking fd accepts. On EAGAIN, or a write of 0, it waits up to one
// second for room. A second without room, or any other error, returns false.
bool Line::WriteAll(const Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;  // nobody takes it
    }
    return true;
}

// Every entry due by now is sent in queue order and removed. One whose write fails is dropped, not
// retried.
void Line::SendDue(Clock::time_point now) {
    std::size_t sent = 0;
    for (; sent < queue_.size() && queue_[sent].due <= now; ++sent) {
        const Bytes& b = queue_[sent].bytes;
        if (WriteAll(b))
            Log("->", Hex(b));
        else
            Log("reply dropped, the line takes nothing:", Hex(b));
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(sent));
}

// One read of at most 512 bytes. Every packet cut from it is answered with the same `now`.
void Line::Take(Clock::time_point now) {
    std::uint8_t chunk[512];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) {
        cutter_.Add(chunk, static_cast<std::size_t>(n), now);
        Bytes packet;
        std::string dropped;
        while (cutter_.Next(packet, dropped)) {
            if (!dropped.empty()) Log("not a packet, dropped:", dropped);
            Heard(packet, now);
        }
        // This reports what the last Next call dropped before it returned false.
        if (!dropped.empty()) Log("not a packet, dropped:", dropped);
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // The other end is closed (a pty says EIO while nobody has it open): it
    // may be opened again, so wait a little and go on.
    if (n < 0 && errno != EIO) Log("read:", std::strerror(errno));
    // The pause keeps the loop from spinning while reads return 0 or EIO after a hang-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int Line::WaitMs(Clock::time_point now) {
    // Calling Settle here also ends moves that finished since Run's call.
    Clock::time_point next = std::min(instrument_.Settle(now), cutter_.StaleAt());
    if (!queue_.empty()) next = std::min(next, queue_.front().due);
    // -1 makes poll wait with no timeout, until input or a signal.
    if (next == Clock::time_point::max()) return -1;
    if (next <= now) return 0;
    // Rounding up keeps poll from waking a millisecond early and spinning. The 60 s cap bounds a
    // single wait.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
}

int Line::Run() {
    while (!g_stopping) {
        Clock::time_point now = Clock::now();
        // Settling before SendDue ends a move in the state file before its reply, which is due at
        // the move's end, goes out.
        instrument_.Settle(now);
        SendDue(now);
        const std::string stale = cutter_.DropStale(now);
        if (!stale.empty()) Log("unfinished packet, dropped:", stale);
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, WaitMs(now));
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "velcarn_tracor_sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        // After a timeout or an interrupted poll, the loop starts again and re-checks g_stopping.
        if (ready <= 0) continue;
        if (p.revents & POLLIN)
            Take(Clock::now());
        else  // hung up with nothing to read: wait for someone to open it again
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

}  // namespace

int Serve(int fd, const ServeOptions& options, Instrument& instrument) {
    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: poll and read return at once
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, a write to a line nobody holds fails with an error that WriteAll
    // reports, instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    Line line(fd, options, instrument);
    return line.Run();
}

}  // namespace tracor_sim
