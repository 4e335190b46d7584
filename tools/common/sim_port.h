// The serial line of a text-line simulator: the device opened raw (its
// speed kept), bytes read a little at a time, replies written whole, and
// the stop on SIGTERM or SIGINT. When nobody has the other end of a
// pseudo-terminal open, it waits for someone to open it again.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace sim_common {

inline volatile sig_atomic_t g_stopping = 0;

// SIGTERM and SIGINT set g_stopping; a closed line is no signal.
inline void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = [](int) { g_stopping = 1; };
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// For the log: the bytes as they are, those that are not printable as \xNN.
inline std::string Shown(const std::string& s) {
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

// Waits, but not past a SIGTERM or SIGINT.
inline void Pause(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class SimPort {
  public:
    // program names the messages on stderr; with verbose, what happens to
    // the line is told there too.
    SimPort(std::string device, std::string program, bool verbose)
        : device_(std::move(device)), program_(std::move(program)), verbose_(verbose) {}
    ~SimPort() {
        if (fd_ >= 0) close(fd_);
    }
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    bool Open() {
        fd_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            std::fprintf(stderr, "%s: cannot open %s: %s\n", program_.c_str(), device_.c_str(),
                         std::strerror(errno));
            return false;
        }
        termios t{};
        if (tcgetattr(fd_, &t) != 0) {
            std::fprintf(stderr, "%s: %s is not a terminal; used as it is\n", program_.c_str(),
                         device_.c_str());
            return true;
        }
        const speed_t in = cfgetispeed(&t), out = cfgetospeed(&t);
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, in);
        cfsetospeed(&t, out);
        if (tcsetattr(fd_, TCSANOW, &t) != 0)
            std::fprintf(stderr, "%s: cannot make %s raw: %s\n", program_.c_str(), device_.c_str(),
                         std::strerror(errno));
        return true;
    }

    // Some bytes, or none after a while (nothing came, the other end is
    // closed, or a signal); false on an error there is no waiting out.
    bool Read(std::string& into) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready <= 0) return ready == 0 || errno == EINTR;
        char chunk[512];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            closed_ = false;
            return true;
        }
        if (n == 0 || errno == EIO) {  // nobody on the other end, for now
            if (!closed_) Log("the other end is closed; waiting for it to open again");
            closed_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
            return true;
        }
        if (errno == EAGAIN || errno == EINTR) return true;
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program_.c_str(), device_.c_str(),
                     std::strerror(errno));
        return false;
    }

    // Writes it all, giving up after a second of a line that takes nothing.
    void Write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size() && !g_stopping) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            pollfd p{fd_, POLLOUT, 0};
            if (n < 0 && errno == EAGAIN && poll(&p, 1, 1000) > 0) continue;
            Log("reply lost: " + std::string(n < 0 ? std::strerror(errno) : "nothing taken"));
            return;
        }
    }

    void Log(const std::string& text) const {
        if (verbose_) std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
    }

  private:
    static constexpr int kRetryMs = 50;
    std::string device_, program_;
    bool verbose_;
    int fd_ = -1;
    bool closed_ = false;
};

// Serves the line until SIGTERM or SIGINT: each command, ended by "\r",
// goes to take without it (a "\n" anywhere in it is dropped); a line longer
// than 256 characters is not taken. The exit status.
inline int ServeLines(SimPort& port, const std::function<void(const std::string&)>& take) {
    constexpr std::size_t kMaxLine = 256;
    std::string pending;
    bool skipping = false;  // the rest of a line too long to take
    while (!g_stopping) {
        if (!port.Read(pending)) return 1;
        for (std::size_t end; (end = pending.find('\r')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (skipping) {
                skipping = false;
                continue;
            }
            for (std::size_t at; (at = line.find('\n')) != std::string::npos;) line.erase(at, 1);
            take(line);
        }
        if (pending.size() > kMaxLine) {
            if (!skipping) port.Log("a line longer than 256 characters, not taken");
            pending.clear();
            skipping = true;
        }
    }
    return 0;
}

// Catches the stop signals, opens the line, says "ready" on stdout, and
// serves it with the server make(port) gives (anything with Run()) until a
// stop. The exit status.
template <typename Make>
int OpenAndServe(const std::string& device, const std::string& program, bool verbose, Make make) {
    CatchStopSignals();
    SimPort port(device, program, verbose);
    if (!port.Open()) return 1;
    auto server = make(port);
    std::printf("ready\n");
    std::fflush(stdout);
    return server.Run();
}

}  // namespace sim_common
