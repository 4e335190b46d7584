// The rlogin workloads: one request and its reply through the rlogin link,
// and a hundred beam readings through the JEOL rlogin driver, each beside the
// same round trips over a bare socket logged in to the same real server by
// hand (the floor, bare_io.h). The server is the tests' own (root only; see
// tests/support/rlogin_server.h); without it SkipReason() says why.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>

#include "bench/bare_io.h"
#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"
#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "links/link_wait.h"
#include "links/rlogin_link.h"
#include "support/rig.h"
#include "support/rlogin_server.h"
#include "util/qt_event_loop.h"

namespace velcarn::bench {

inline const QByteArray kRequest = "xm_command stg_bmcur 2\r\n";
// The reply, then the prompt. The terminal's echo of the empty line that the
// "\n" of "\r\n" makes comes before, between or after them.
inline const QByteArray kReply = "\nstg_bmcur READ 2 1 2.5e-08\r\n";
inline const QByteArray kPrompt = "probe]%> \r\n";

// Spins the event loop until done() (for the logins).
inline bool Spin(const std::function<bool()>& done, double seconds = 10) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < seconds * 1000) QCoreApplication::processEvents();
    return done();
}

// The bare baseline, the floor (bare_io.h): a plain non-blocking socket from
// a reserved port, the handshake and login written by hand, and the
// immediate acknowledgement the link makes (without it, both wait some 40 ms
// per request for the server's Nagle algorithm, see rlogin_link.cpp).
struct RawSession {
    int fd = -1;
    QByteArray got;
    ~RawSession() {
        if (fd >= 0) ::close(fd);
    }
    bool LogIn(const test::RloginServer& server) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        for (quint16 port = 1023; port >= 512; --port) {
            a.sin_port = htons(port);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        }
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.Port());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!BareNonBlocking(fd)) return false;
        const QByteArray user = server.User().toLatin1();
        if (!BareWrite(fd, '\0' + user + '\0' + user + '\0' + "vt100/9600" + '\0') ||
            !Until("Password:"))
            return false;
        return BareWrite(fd, (server.Password() + QStringLiteral("\r\n")).toLatin1()) &&
               Until(kPrompt);
    }
    bool Until(const QByteArray& text) {
        return BareReadUntil(
            fd, got, [&text](const QByteArray& g) { return g.contains(text); },
            [this] {
                const int one = 1;
                (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            });
    }
    bool RoundTrip() {
        got.clear();
        return BareWrite(fd, kRequest) && Until(kReply) && Until(kPrompt);
    }
};

struct LinkSession {
    RloginLink link;
    QByteArray got;
    test::ScriptedOperator op;
    QtEventLoop loop;
    Core core{op, loop};
    bool LogIn(const test::RloginServer& server) {
        link.SetHostAddress(server.Address());
        link.SetUserName(server.User());
        QObject::connect(&link, &Link::Arrived, [this] { got += link.Read(link.BytesWaiting()); });
        if (!link.Open() || !Spin([&] { return got.contains("Password:"); })) return false;
        return link.Write((server.Password() + QStringLiteral("\r\n")).toLatin1(), Secret::Yes) &&
               Until(kPrompt);
    }
    // The program's own wait on the link.
    bool Until(const QByteArray& text) {
        return WaitOnLink(core, link, 10, [&]() -> std::optional<WaitEnd> {
                   if (got.contains(text)) return WaitEnd::Got;
                   return std::nullopt;
               }) == WaitEnd::Got;
    }
    bool RoundTrip() {
        got.clear();
        return link.Write(kRequest) && Until(kReply) && Until(kPrompt);
    }
};

// A hundred beam-current reads through the JEOL rlogin driver (request,
// echo, reply and prompt, each line taken apart and filed) against a hundred
// bare round trips of the same request over a socket logged in by hand.
class JeolRloginReads {
  public:
    static constexpr int kReads = 100;

    explicit JeolRloginReads(test::RloginServer& server) : server(server) {
        if (!server.SkipReason().isEmpty()) {
            why = QStringLiteral("skipped: ") + server.SkipReason();
            return;
        }
        if (!server.Running()) {
            why = server.Error();
            return;
        }
        s.links = &links;
        if (!test::LoadInstall(s, install)) {
            why = QStringLiteral("the installation did not load");
            return;
        }
        s.settings.InterfaceType = 7;
        s.settings.NumberOfFixedSpecs = s.settings.NumberOfTunableSpecs = 0;
        s.settings.Rlogin_IPAddress = server.Address();
        s.settings.Rlogin_Login = server.User();
        s.settings.Rlogin_Password = server.Password();
        ForwardLinkEvents(s, links);
        driver = std::make_unique<JeolRloginDriver>(s, s);
        ok = driver->InitInterface() && bare.LogIn(server);
        if (!ok) why = QStringLiteral("the sessions did not log in: ") + op.Describe();
    }
    ~JeolRloginReads() {
        if (driver) (void)driver->CloseInterface();
    }

    // n readings (a hundred unless said), through the driver and bare.
    bool ThroughLink(int n = kReads) {
        for (int i = 0; i < n && ok; ++i) {
            float current = 0;
            ok = driver->GetVelcarn(current) && current > 0;
        }
        return ok;
    }
    bool Bare(int n = kReads) {
        for (int i = 0; i < n && ok; ++i) ok = bare.RoundTrip();
        return ok;
    }

    test::RloginServer& server;
    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    Session s{op, loop, view};
    Links links;
    std::unique_ptr<JeolRloginDriver> driver;
    RawSession bare;
    bool ok = false;
    QString why;  // why it could not start
};

}  // namespace velcarn::bench
