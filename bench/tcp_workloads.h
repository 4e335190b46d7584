// One JEOL frame out and its echo back over TCP on 127.0.0.1: through the
// socket link and the Socket2 operations under the program's own waits,
// against the same exchange on a plain non-blocking socket (bare_io.h, the
// floor). A thread echoes every byte on each connection it accepts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "bench/bare_io.h"
#include "drivers/jeol_socket/jeol_socket_frame.h"
#include "drivers/jeol_socket/jeol_socket_link.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn::bench {

// A loopback TCP server on a port the system picks; its accept thread starts one echo thread per
// connection, and each one sends back whatever it receives.
class EchoServer {
  public:
    EchoServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Binding to port zero lets the system choose a free port, and getsockname reads that port
        // back into a. Any failure leaves port at 0, and TcpRoundTrip then skips its setup.
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // The thread uses this, so listen_ and echoes_ must outlive it. The destructor joins it
        // before either goes.
        accept_ = std::thread([this] {
            for (int c; (c = ::accept(listen_, nullptr, nullptr)) >= 0;) {
                NoDelay(c);
                echoes_.emplace_back([c] {
                    char chunk[4096];
                    // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE; a short or
                    // failed send ends the echo.
                    for (ssize_t n; (n = ::recv(c, chunk, sizeof chunk, 0)) > 0;)
                        if (::send(c, chunk, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
                    ::close(c);
                });
            }
        });
    }
    ~EchoServer() {
        // shutdown makes the blocked accept fail, which ends the accept loop before the join.
        if (listen_ >= 0) {
            ::shutdown(listen_, SHUT_RDWR);  // ends accept()
            ::close(listen_);
        }
        if (accept_.joinable()) accept_.join();
        for (std::thread& t : echoes_) t.join();  // each ends when its client goes
    }
    // Small frames go out at once instead of waiting to be merged with later writes; a failure
    // here is ignored.
    static void NoDelay(int fd) {
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    quint16 port = 0;

  private:
    int listen_ = -1;
    std::thread accept_;
    std::vector<std::thread> echoes_;
};

class TcpRoundTrip {
  public:
    // Each step returns early on failure and leaves ok false, so every later exchange returns
    // false.
    TcpRoundTrip() : s(op, loop, view) {
        if (server_.port == 0 || !Socket2InitSocket(s, jeol)) return;
        QString hostName, address = QStringLiteral("127.0.0.1"), service;
        QString port = QString::number(server_.port);
        if (!Socket2OpenSocket(s, hostName, address, service, port, jeol.socket)) return;
        if (AwaitOpen(s, jeol.socket, 5) != WaitEnd::Got) return;
        bare_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server_.port);
        if (bare_ < 0 || ::connect(bare_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        EchoServer::NoDelay(bare_);
        ok = BareNonBlocking(bare_);
    }
    ~TcpRoundTrip() {
        jeol.socket.Close();
        if (bare_ >= 0) ::close(bare_);
    }

    bool ThroughLink() {
        if (!Socket2SendData(s, kFrame, jeol)) return ok = false;
        QByteArray block;
        // The echoed frame is compared with kBlock alone, so Socket2AwaitData hands back the block
        // without its frame header.
        if (Socket2AwaitData(s, jeol, 5, block) != WaitEnd::Got) return ok = false;
        return ok = ok && block == kBlock;
    }
    bool Bare() {
        QByteArray reply;
        // The bare side reads the whole frame back, header included, until kFrame.size() bytes
        // have come.
        return ok = ok && BareExchange(bare_, kFrame, kFrame.size(), &reply) && reply == kFrame;
    }

    // kBlock must be declared before kFrame, which is built from it with id 7.
    inline static const QByteArray kBlock = QByteArrayLiteral("stg_bmcur 2");
    inline static const QByteArray kFrame = BuildJeolFrame(7, kBlock);
    test::ScriptedOperator op;
    // The loop is declared before s because s is constructed with it, and members are built in
    // declaration order.
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s;
    JeolSocket jeol;
    bool ok = false;

  private:
    // server_ is destroyed before the other members, but the destructor body has already closed
    // both client sockets, so each echo thread can end.
    EchoServer server_;
    int bare_ = -1;
};

}  // namespace velcarn::bench
