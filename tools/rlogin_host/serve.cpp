#include "serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace rlogin_host {

namespace {

constexpr double kLoginSeconds = 60;  // for the handshake and each password
constexpr int kTries = 3;

std::atomic<bool> g_stopping{false};
int g_wake[2] = {-1, -1};  // written to by the signal handler

void OnSignal(int) {
    g_stopping = true;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = write(g_wake[1], &b, 1);
}

// The sessions still running, to wake them when the server ends.
class Sessions {
  public:
    void Add(int fd) {
        std::lock_guard hold(lock_);
        fds_.insert(fd);
    }
    void Close(int fd) {
        std::lock_guard hold(lock_);
        fds_.erase(fd);
        close(fd);
        ended_.notify_all();
    }
    // Shuts every connection down and waits a little for their threads.
    bool EndAll(double seconds) {
        std::unique_lock hold(lock_);
        for (int fd : fds_) shutdown(fd, SHUT_RDWR);
        return ended_.wait_for(hold, std::chrono::duration<double>(seconds),
                               [&] { return fds_.empty(); });
    }

  private:
    std::mutex lock_;
    std::condition_variable ended_;
    std::set<int> fds_;
};

// A connection as the shell's terminal. There is no pty here, so the shell
// echoes and ends its lines with "\r\n"; what a pty would make the server
// send as urgent data (raw, cooked, output thrown away) is sent as such, in
// the form the server uses before the client has told it its window size.
// A client's window-size message ("\xff\xffss" and 8 bytes) is taken out of
// the input.
class SocketTerminal final : public Terminal {
  public:
    explicit SocketTerminal(int fd) : fd_(fd) {}

    // Reads give up after `seconds` of silence (0: never).
    void SetTimeout(double seconds) { timeout_ = seconds; }

    long Read(char* into, std::size_t size) override {
        while (ready_.empty()) {
            if (timeout_ > 0) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, static_cast<int>(timeout_ * 1000)) <= 0) return -1;
            }
            char chunk[512];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return n;
            held_.append(chunk, static_cast<std::size_t>(n));
            Sort();
        }
        const std::size_t n = std::min(size, ready_.size());
        std::memcpy(into, ready_.data(), n);
        ready_.erase(0, n);
        return static_cast<long>(n);
    }

    // One byte at a time: the handshake.
    bool ReadByte(char& b) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kLoginSeconds * 1000)) <= 0) return false;
        return recv(fd_, &b, 1, 0) == 1;
    }

    void Put(const std::string& text) override {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw Hangup{0};
            done += static_cast<std::size_t>(n);
        }
    }
    std::string End() const override { return "\r\n"; }
    bool ShellEchoes() const override { return true; }
    void SetRaw(bool raw) override { Control(raw ? 0x10 : 0x20); }
    void Flush() override {
        Put("thrown away\r\n");
        Control(0x02);
    }
    void Pause(double seconds) override {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!g_stopping) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{fd_, 0, 0};  // wakes on a hang-up or a shutdown only
            if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) > 0) break;
        }
        throw Hangup{0};
    }
    void Control(int flags) {
        const char b = static_cast<char>(windowKnown_ ? flags : flags | 0x80);
        if (send(fd_, &b, 1, MSG_OOB | MSG_NOSIGNAL) != 1) throw Hangup{0};
    }

  private:
    // Moves what cannot be part of a window-size message from held_ to ready_.
    void Sort() {
        static const std::string magic = "\xff\xffss";
        for (;;) {
            const std::size_t at = held_.find(magic);
            if (at == std::string::npos) {
                std::size_t keep = 0;  // a tail that may begin one
                for (std::size_t k = std::min<std::size_t>(3, held_.size()); k > 0 && !keep; --k)
                    if (held_.compare(held_.size() - k, k, magic, 0, k) == 0) keep = k;
                ready_ += held_.substr(0, held_.size() - keep);
                held_.erase(0, held_.size() - keep);
                return;
            }
            ready_ += held_.substr(0, at);
            held_.erase(0, at);
            if (held_.size() < 12) return;
            held_.erase(0, 12);
            windowKnown_ = true;
        }
    }

    int fd_;
    double timeout_ = 0;
    std::string held_, ready_;
    bool windowKnown_ = false;
};

// NUL, client user, NUL, server user, NUL, terminal/speed, NUL; false when
// the client breaks off or sends something else.
bool Handshake(SocketTerminal& t, std::string& serverUser) {
    char b = 0;
    if (!t.ReadByte(b) || b != '\0') return false;
    std::string field[3];
    for (std::string& f : field) {
        for (;;) {
            if (!t.ReadByte(b)) return false;
            if (b == '\0') break;
            if (f.size() >= 256) return false;
            f += b;
        }
    }
    serverUser = field[1];
    return true;
}

void Session(int fd, const ServeOptions& options, Instrument& instrument, Sessions& sessions) {
    SocketTerminal t(fd);
    try {
        std::string user;
        if (!Handshake(t, user)) {
            t.Put("\x01rlogind: protocol error (or too slow) in the connection handshake.\r\n");
            throw Hangup{1};
        }
        t.Put(std::string(1, '\0'));
        Input input(t);
        t.SetTimeout(kLoginSeconds);
        bool in = false;
        for (int i = 0; i < kTries && !in; ++i) {
            t.Put("Password: ");
            std::string line;
            do {
                if (input.Next(line) != Input::Got::Line) throw Hangup{1};
            } while (line.empty());  // the "\n" after a "\r"
            t.Put("\r\n");
            in = line == options.password && (options.user.empty() || user == options.user);
            if (!in) t.Put("Login incorrect\r\n");
        }
        if (!in) throw Hangup{1};
        t.SetTimeout(0);
        t.Control(0x00);  // what is the window size? (no client need answer)
        Shell shell(instrument, t, options.faults, options.spectrometers, options.barePrompt);
        shell.Run(input);
    } catch (const Hangup&) {
    }
    sessions.Close(fd);
}

}  // namespace

int Serve(const ServeOptions& options, Instrument& instrument) {
    if (pipe(g_wake) != 0) {
        std::perror("rlogin_host: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "rlogin_host: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("listening on %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    Sessions sessions;
    while (!g_stopping) {
        pollfd p[2] = {{listener, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("rlogin_host: poll");
            break;
        }
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;  // the client gave up already, or out of descriptors for now
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sessions.Add(fd);
        std::thread(Session, fd, std::cref(options), std::ref(instrument), std::ref(sessions))
            .detach();
    }
    close(listener);
    // A thread that does not end in time still uses what is here: no return.
    if (!sessions.EndAll(2)) std::_Exit(0);
    return 0;
}

}  // namespace rlogin_host
