// Opening a TCP link by host and service, and the second, text socket,
// against a real peer: a QTcpServer on 127.0.0.1 in the test. Waits run on the
// real clock through the program's Qt loop.
#include <gtest/gtest.h>
#include <netdb.h>

#include <QElapsedTimer>
#include <functional>

#include "links/link_wait.h"
#include "links/sockets.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"
#include "support/tcp_peer.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

struct TcpRig : test::TcpPeerRig {
    TcpLink socket;
};

// Socket2OpenSocket's refusals: the two of the program's own, and ours for
// an address, port or service name that cannot be used.
struct OpenCase {
    const char* name;
    const char* hostName;
    const char* hostAddress;
    const char* serviceName;
    const char* port;
    const char* box;
};

const OpenCase kRefusals[] = {
    {"NoHost", "", "", "", "7000", "No system name or address specified"},
    {"NoService", "", "127.0.0.1", "", "", "No service name or port specified"},
    {"NeitherSaysTheHostFirst", "", "", "", "", "No system name or address specified"},
    // What is not an address is looked up as a host name.
    {"NeitherAnAddressNorAName", "", "127.0.0.256", "", "7000",
     "No address found for system name 127.0.0.256"},
    {"UnknownName", "", "no-such-host.invalid", "", "7000",
     "No address found for system name no-such-host.invalid"},
    {"NotIPv4", "", "::1", "", "7000", "Not an IPv4 address: ::1"},
    {"PortZero", "", "127.0.0.1", "", "0", "Port number out of range: 0"},
    {"PortTooLarge", "", "127.0.0.1", "", "65536", "Port number out of range: 65536"},
    {"UnknownService", "", "127.0.0.1", "no-such-velcarn-service", "",
     "Unknown service name no-such-velcarn-service"},
};

class OpenRefusalTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenRefusalTest, WarnsAndStartsNothing) {
    const OpenCase& c = GetParam();
    TcpRig r;
    QString name = c.hostName, address = c.hostAddress, service = c.serviceName, port = c.port;
    EXPECT_FALSE(Socket2OpenSocket(r.s, name, address, service, port, r.socket));
    EXPECT_TRUE(r.s.ErrorFlag);
    ASSERT_EQ(r.op.boxes.size(), 1u);
    EXPECT_EQ(r.op.boxes[0].title, "Socket2OpenSocket");
    EXPECT_EQ(r.op.boxes[0].text, c.box);
    EXPECT_EQ(r.op.boxes[0].style, Box::Exclamation);
    EXPECT_EQ(r.socket.State(), LinkState::Closed);
}

INSTANTIATE_TEST_SUITE_P(Settings, OpenRefusalTest, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpLink, TheOtherOfEachPairIsReadBack) {
    if (getservbyname("telnet", "tcp") == nullptr) GTEST_SKIP() << "no services database";
    TcpRig r;
    // A host name gives its address; a service name gives its port.
    QString name = QStringLiteral("localhost"), address, service = QStringLiteral("telnet"), port;
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.socket))
        << r.op.Describe().toStdString();
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, "23");
    EXPECT_EQ(r.socket.Port(), 23);
    // A port gives its service name.
    name.clear();
    service.clear();
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.socket));
    EXPECT_EQ(service, "telnet");
    EXPECT_FALSE(name.isEmpty());
    r.socket.Close();
}

TEST(TcpLink, AHostNameWhereTheAddressGoesIsLookedUp) {
    // WDS_IPAddress=localhost: its address is used, and it is the name.
    TcpRig r;
    QString name, address = QStringLiteral(" localhost "), service;
    QString port = QString::number(r.peer.Port());
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, r.socket))
        << r.op.Describe().toStdString();
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(name, "localhost");
    ASSERT_EQ(AwaitOpen(r.s, r.socket, 5), WaitEnd::Got);
    ASSERT_TRUE(r.Until([&] { return !r.peer.connections.empty(); }));
    r.socket.Close();
}

TEST(TextSocket, TextArrivesAndAnErrorClosesAConnectedLink) {
    TcpRig r;
    TextSocket pgt;
    SocketInitSocket(r.s, pgt);
    QString name, address = QStringLiteral("127.0.0.1"), service;
    QString port = QString::number(r.peer.Port());
    ASSERT_TRUE(Socket2OpenSocket(r.s, name, address, service, port, pgt.socket));
    ASSERT_EQ(AwaitOpen(r.s, pgt.socket, 5), WaitEnd::Got);
    ASSERT_TRUE(r.Until([&] { return !r.peer.connections.empty(); }));
    r.peer.Send("Live time\xb5s\r\n");
    ASSERT_TRUE(r.Until([&] { return pgt.received.size() >= 13; }));
    EXPECT_EQ(pgt.received, QStringLiteral("Live time\u00b5s\r\n"));

    int response = 1;
    EXPECT_FALSE(
        SocketError(r.s, 10054, QStringLiteral("Connection reset by peer"), response, pgt));
    EXPECT_TRUE(r.s.ErrorFlag);
    EXPECT_EQ(response, 0);
    EXPECT_EQ(pgt.socket.State(), LinkState::Closed);
    // Once closed, an error is still shown but the response is left alone.
    response = 1;
    EXPECT_FALSE(SocketError(r.s, 10057, QStringLiteral("Not connected"), response, pgt));
    EXPECT_EQ(response, 1);
    EXPECT_EQ(r.op.Describe(),
              "SocketError: Connection reset by peer\nSocketError: Not connected\n");
    EXPECT_EQ(r.op.boxes[0].style, Box::OKOnly);
}

}  // namespace
}  // namespace velcarn
