// A TCP peer for the link tests: a QTcpServer on 127.0.0.1 that plays the
// instrument's end of the connection, and a session whose waits run on the
// real clock through the program's Qt loop.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

#include "output/log_view.h"
#include "output/output_session.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn::test {

// The instrument's end of the connection.
class TcpPeer {
  public:
    TcpPeer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) connections.push_back(c);
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    QTcpSocket& Last() { return *connections.back(); }
    void Send(QByteArrayView bytes) {
        Last().write(bytes.data(), bytes.size());
        Last().flush();
    }
    std::vector<QTcpSocket*> connections;  // owned by the server

  private:
    QTcpServer server_;
};

// A session and a peer to talk to.
struct TcpPeerRig {
    ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    TcpPeer peer;

    // Lets events run until `done`, for at most five seconds.
    bool Until(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) loop.Pause(0.005);
        return done();
    }
};

}  // namespace velcarn::test
