// velcarn-rlogin-port: opens an rlogin connection from a reserved port for the
// program when the account it runs under may not bind one. An rlogin server
// takes a client on a port from 512 to 1023 for one that root started, and
// believes the local user name it is told; only root, or a program with the
// capability cap_net_bind_service (which the package gives this helper, and
// nothing else), can bind such a port. So that no account can pass itself off
// as another, the helper itself sends the server the rlogin handshake naming
// the account that runs it; then it hands the connection over. No Qt, and it
// runs nothing else.
//
//   velcarn-rlogin-port ADDRESS PORT USER TERMINAL      (fd 3: the caller)
//
// ADDRESS is an IPv4 address in dotted decimal, PORT 1..65535, USER the
// account on the host (letters, digits, ".", "_", "-"; at most 32), TERMINAL
// its terminal and speed ("vt100/9600"). Nothing else is read: no options, no
// environment. Fd 3 must be a Unix socket; the helper sends one record on it:
//   "C LOCALUSER"       connected, handshake sent; the socket comes with it
//   "B<errno> TEXT"     no reserved port could be bound
//   "E<errno> TEXT"     the connection or the handshake failed
//   "U TEXT"            the arguments, fd 3 or the capability were refused
// and exits 0 after "C", 1 otherwise (2 when there is no fd 3 to tell).
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kCaller = 3;

bool Tell(const std::string& record, int fd = -1) {
    msghdr m{};
    iovec part{const_cast<char*>(record.data()), record.size()};
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        m.msg_control = space;
        m.msg_controllen = sizeof space;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    return sendmsg(kCaller, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(record.size());
}

int Fail(char kind, int error, const std::string& text) {
    std::string record(1, kind);
    if (kind != 'U') record += std::to_string(error);
    Tell(record + ' ' + text);
    return 1;
}

bool Digits(const char* s, std::size_t most) {
    const std::size_t n = std::strlen(s);
    if (n == 0 || n > most) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Dotted decimal exactly as inet_ntop writes it back (no leading zeros).
bool Address(const char* s, in_addr& out) {
    char back[INET_ADDRSTRLEN];
    return std::strlen(s) < sizeof back && inet_pton(AF_INET, s, &out) == 1 &&
           inet_ntop(AF_INET, &out, back, sizeof back) != nullptr && std::strcmp(back, s) == 0;
}

bool Port(const char* s, in_port_t& out) {
    if (!Digits(s, 5) || s[0] == '0') return false;
    const long v = std::strtol(s, nullptr, 10);
    if (v < 1 || v > 65535) return false;
    out = htons(static_cast<in_port_t>(v));
    return true;
}

bool Name(const char* s) {
    const std::size_t n = std::strlen(s);
    if (n == 0 || n > 32 || s[0] == '-') return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

bool Terminal(const char* s) {
    const char* slash = std::strchr(s, '/');
    if (slash == nullptr || slash == s || std::strlen(s) > 64 || !Digits(slash + 1, 6))
        return false;
    for (const char* p = s; p < slash; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.'))
            return false;
    return true;
}

// Gives up every capability the helper has; true when none is left.
bool DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) return false;
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (const auto& d : data)
        if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) return false;
    return true;
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing but fd 3 and the standard ones is kept; the helper ends with
    // the program that started it.
    close_range(kCaller + 1, ~0U, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct stat st {};
    int domain = 0;
    socklen_t size = sizeof domain;
    if (fstat(kCaller, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        getsockopt(kCaller, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) {
        std::fprintf(stderr,
                     "velcarn-rlogin-port: fd 3 is no Unix socket; this helper is started by "
                     "velcarn\n");
        DropCapabilities();
        return 2;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (argc != 5 || !Address(argv[1], peer.sin_addr) || !Port(argv[2], peer.sin_port) ||
        !Name(argv[3]) || !Terminal(argv[4])) {
        DropCapabilities();
        return Fail('U', 0, "usage: velcarn-rlogin-port ADDRESS PORT USER TERMINAL");
    }

    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        const int e = errno;
        DropCapabilities();
        return Fail('E', e, std::strerror(e));
    }
    // From the top down, as rresvport() does; a port in use (or still
    // closing) is passed over.
    int bound = -1, why = EADDRINUSE;
    for (int port = 1023; port >= 512 && bound < 0; --port) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(static_cast<in_port_t>(port));
        if (bind(sock, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0)
            bound = port;
        else if ((why = errno) != EADDRINUSE)
            break;
    }
    if (!DropCapabilities()) return Fail('U', 0, "could not give up its capability");
    // Looked up only now, without the capability.
    const passwd* self = getpwuid(getuid());
    if (self == nullptr || !Name(self->pw_name))
        return Fail('U', 0, "the account running the helper has no usable name");
    const std::string local = self->pw_name;
    if (bound < 0) {
        std::string text = std::strerror(why);
        if (why == EACCES || why == EPERM)
            text += " (the helper lacks the capability cap_net_bind_service)";
        else if (why == EADDRINUSE)
            text = "every port from 512 to 1023 is in use";
        return Fail('B', why, text);
    }
    if (connect(sock, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        const int e = errno;
        return Fail('E', e, std::strerror(e));
    }
    std::string hello(1, '\0');
    hello += local + '\0' + argv[3] + '\0' + argv[4] + '\0';
    if (!SendAll(sock, hello)) {
        const int e = errno;
        return Fail('E', e, std::strerror(e));
    }
    return Tell("C " + local, sock) ? 0 : 1;
}
