// The links' events as the main window hands them on: an rlogin session
// logs in when it connects and then runs the instrument's check, its errors
// are logged, a dropped session is closed, and the second socket's errors
// are reported. Real Qt event loop: the login runs from a queued event.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "drivers/link_events.h"
#include "links/memory_link.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

struct EventRig {
    QTemporaryDir dir;  // the program directory, for the error file
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    Links links;
    std::unique_ptr<MemoryLink> ours, host;
    QByteArray heard;

    EventRig() {
        s.paths.ProgramPath = dir.path() + u'/';
        std::tie(ours, host) = MemoryLink::Pair();
        links.RloginJeol.connection[0] = ours.get();
        links.RloginJeol.terminator = "\r\n";
        links.RloginJeol.prompt = QStringLiteral("]%>");
        ForwardLinkEvents(s, links);
        QObject::connect(host.get(), &Link::Arrived,
                         [this] { heard += host->Read(host->BytesWaiting()); });
    }
    bool Until(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) loop.Pause(0.005);
        return done();
    }
};

TEST(LinkEvents, AConnectedSessionLogsInThenRunsTheInstrumentsCheck) {
    EventRig r;
    r.links.RloginJeol.password = QStringLiteral("pw");
    std::vector<int> checked;
    r.links.RloginJeol.afterLogin = [&](int index) {
        checked.push_back(index);
        return true;
    };
    // The host greets with its prompt once it has the password (the login
    // runs inside the test's wait, as it would inside any other).
    QObject::connect(r.host.get(), &Link::Arrived, [&] {
        if (r.heard == "pw\r\n") (void)r.host->Write("\r\nhost]%> \r\n");
    });
    ASSERT_TRUE(r.host->Open());
    ASSERT_TRUE(r.ours->Open());  // the connect event
    ASSERT_TRUE(r.host->Write("\r\nPassword: "));
    ASSERT_TRUE(r.Until([&] { return !checked.empty(); })) << r.heard.toStdString();
    EXPECT_EQ(checked, std::vector<int>{0});
    EXPECT_TRUE(r.op.boxes.empty()) << r.op.Describe().toStdString();
    EXPECT_FALSE(r.s.OperationRunning());
}

TEST(LinkEvents, ErrorsAreLoggedAndADroppedSessionIsClosed) {
    EventRig r;
    ASSERT_TRUE(r.host->Open());
    ASSERT_TRUE(r.ours->Open());
    r.host->Close();
    EXPECT_EQ(r.ours->State(), LinkState::Closed);
    EXPECT_TRUE(r.s.LogBuffer.contains(
        QStringLiteral("Jeol Rlogin [0] error  0: The connection was closed by the other end")))
        << r.s.LogBuffer.toStdString();
}

TEST(LinkEvents, TheErrorLineSetsAPositiveCodeOffByABlank) {
    EXPECT_EQ(RloginErrorLine(2, 10061, QStringLiteral("refused")),
              QStringLiteral("Jeol Rlogin [2] error  10061: refused"));
    EXPECT_EQ(RloginErrorLine(0, -1, QStringLiteral("x")),
              QStringLiteral("Jeol Rlogin [0] error -1: x"));
}

TEST(LinkEvents, TheSecondSocketsErrorsAreShownAndCloseIt) {
    EventRig r;
    r.links.SocketPGT.socket.SetPeer(QStringLiteral("127.0.0.1"), 1);  // nothing listens there
    ASSERT_TRUE(r.links.SocketPGT.socket.Open());
    ASSERT_TRUE(r.Until([&] { return !r.op.boxes.empty(); }));
    EXPECT_EQ(r.op.boxes[0].title, QStringLiteral("SocketError"));
    EXPECT_EQ(r.links.SocketPGT.socket.State(), LinkState::Closed);
}

}  // namespace
}  // namespace velcarn
