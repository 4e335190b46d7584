// One request and its reply through the rlogin link, and a hundred beam
// readings through the JEOL rlogin driver, each against the same round trips
// over a bare socket logged in to the same server by hand, in the same run:
// the ratio is what the link or the driver costs (goal: at most 1.5). Needs the
// real rlogin server of the tests, so root; elsewhere it says why and skips.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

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
namespace {

const QByteArray kRequest = "xm_command stg_bmcur 2\r\n";
// The reply, then the prompt. The terminal's echo of the empty line that the
// "\n" of "\r\n" makes comes before, between or after them.
const QByteArray kReply = "\nstg_bmcur READ 2 1 2.5e-08\r\n";
const QByteArray kPrompt = "probe]%> \r\n";

// Spins the event loop (no sleeping: both sides alike) until done().
bool Spin(const std::function<bool()>& done, double seconds = 10) {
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

void BM_RloginRoundTripAgainstBareSocket(benchmark::State& state) {
    test::RloginServer server;
    if (!server.SkipReason().isEmpty())
        return state.SkipWithError(("skipped: " + server.SkipReason()).toStdString().c_str());
    if (!server.Running()) return state.SkipWithError(server.Error().toStdString().c_str());
    LinkSession viaLink;
    RawSession bare;
    if (!viaLink.LogIn(server) || !bare.LogIn(server))
        return state.SkipWithError("the sessions did not log in");
    qint64 linkNs = 0, bareNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        // Alternating, so that any drift of the machine falls on both alike.
        t.start();
        if (!viaLink.RoundTrip())
            return state.SkipWithError(
                ("no reply through the link: " + viaLink.got.toStdString()).c_str());
        linkNs += t.nsecsElapsed();
        t.start();
        if (!bare.RoundTrip())
            return state.SkipWithError(
                ("no reply through the bare socket: " + bare.got.toStdString()).c_str());
        bareNs += t.nsecsElapsed();
    }
    state.counters["link_us"] =
        benchmark::Counter(linkNs / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["bare_us"] =
        benchmark::Counter(bareNs / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareNs > 0 ? double(linkNs) / double(bareNs) : 0;
}
BENCHMARK(BM_RloginRoundTripAgainstBareSocket)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A hundred beam-current reads through the JEOL rlogin driver (request,
// echo, reply and prompt, each line taken apart and filed) against a hundred
// bare round trips of the same request over a socket logged in by hand.
void BM_JeolRloginHundredBeamReads(benchmark::State& state) {
    test::RloginServer server;
    if (!server.SkipReason().isEmpty())
        return state.SkipWithError(("skipped: " + server.SkipReason()).toStdString().c_str());
    if (!server.Running()) return state.SkipWithError(server.Error().toStdString().c_str());
    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    Session s{op, loop, view};
    Links links;
    s.links = &links;
    if (!test::LoadInstall(s, install)) return state.SkipWithError("the installation did not load");
    s.settings.InterfaceType = 7;
    s.settings.NumberOfFixedSpecs = s.settings.NumberOfTunableSpecs = 0;
    s.settings.Rlogin_IPAddress = server.Address();
    s.settings.Rlogin_Login = server.User();
    s.settings.Rlogin_Password = server.Password();
    ForwardLinkEvents(s, links);
    JeolRloginDriver driver(s, s);
    RawSession bare;
    if (!driver.InitInterface() || !bare.LogIn(server))
        return state.SkipWithError("the sessions did not log in");
    qint64 linkNs = 0, bareNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        for (int i = 0; i < 100; ++i) {
            float current = 0;
            if (!driver.GetVelcarn(current) || current <= 0)
                return state.SkipWithError(
                    ("a read failed: " + op.Describe()).toStdString().c_str());
        }
        linkNs += t.nsecsElapsed();
        t.start();
        for (int i = 0; i < 100; ++i)
            if (!bare.RoundTrip())
                return state.SkipWithError(
                    ("no reply through the bare socket: " + bare.got.toStdString()).c_str());
        bareNs += t.nsecsElapsed();
    }
    (void)driver.CloseInterface();
    state.counters["driver_ms"] =
        benchmark::Counter(linkNs / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["bare_ms"] =
        benchmark::Counter(bareNs / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareNs > 0 ? double(linkNs) / double(bareNs) : 0;
}
BENCHMARK(BM_JeolRloginHundredBeamReads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace velcarn::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
