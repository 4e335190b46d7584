// The JEOL host's shell sessions over in-memory links: the line buffer and
// the reply parser on their own, then the requests and their waits against a
// scripted host on the other end (fake clock: deadlines pass without real
// time). The same operations run against the real rlogin server elsewhere.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <deque>

#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"
#include "links/memory_link.h"
#include "output/log_view.h"
#include "support/scripted_operator.h"

namespace velcarn {
namespace {

// Each case feeds its arrivals one by one and takes lines for as long as HasLine reports a whole
// one. It then checks two things: that one more TakeLine gives an empty string rather than the
// partial text, and what is still in Waiting. For example, "abc\r\ndef" cut at "\r\n" yields "abc"
// and leaves "def" waiting.
TEST(LineBuffer, CutsLinesAtTheTerminatorAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::vector<QByteArray> arrivals;
        QByteArray terminator;
        QStringList lines;  // taken until one comes back empty
        QString left;       // what stays waiting
    } cases[] = {
        {"one line and a partial one", {"abc\r\ndef"}, "\r\n", {"abc"}, "def"},
        {"no terminator yet", {"abc"}, "\r\n", {}, "abc"},
        {"a carriage return after a line is dropped",
         {"abc\r\n\rdef\r\n"},
         "\r\n",
         {"abc", "def"},
         ""},
        {"blanks around a line go", {"  abc  \r\n  def"}, "\r\n", {"abc"}, "def"},
        // A line split across arrivals keeps the blank at the split.
        {"split across reads",
         {"stg_bmcur READ 1 ", "12.5\r", "\n"},
         "\r\n",
         {"stg_bmcur READ 1 12.5"},
         ""},
        {"no terminator set: all is one line", {"abc\r\ndef"}, "", {"abc\r\ndef"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineBuffer b;
        // The arrivals are appended separately, so a terminator split across two of them must
        // still end the line. In the split case, "12.5\r" and "\n" come apart, yet "stg_bmcur READ
        // 1 12.5" comes out whole, with its inner blank kept.
        for (const QByteArray& a : c.arrivals) b.Append(a);
        QStringList got;
        while (b.HasLine(c.terminator)) got << b.TakeLine(c.terminator);
        EXPECT_EQ(got, c.lines);
        // A partial line is never handed out: with "def" still unterminated, TakeLine returns an
        // empty string, and "def" stays for the check on Waiting that follows.
        EXPECT_EQ(b.TakeLine(c.terminator), QString());
        EXPECT_EQ(b.Waiting(), c.left);
    }
}

// Worked numbers: i runs from 0 to 19999, and a line is taken only when i % 3 == 0. That makes
// 6667 takes inside the loop and leaves 13333 lines for the draining loop. Every one must come out
// in sending order, and the buffer must report empty at the end.
TEST(LineBuffer, AFloodOfLinesComesOutWholeAndInOrder) {
    // Lines are taken more slowly than they come, so the buffer grows and
    // its taken front is dropped now and then.
    LineBuffer b;
    QStringList sent, got;
    for (int i = 0; i < 20000; ++i) {
        sent << QStringLiteral("line %1").arg(i);
        b.Append((sent.back() + QStringLiteral("\r\n")).toLatin1());
        if (i % 3 == 0) got << b.TakeLine("\r\n");
    }
    while (b.HasLine("\r\n")) got << b.TakeLine("\r\n");
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(b.IsEmpty());
}

// The text up to and including the marker goes to prompt, and the trimmed rest stays in text. A
// line holding only the prompt leaves text empty. A line with no marker sets prompt to an empty
// string and only trims text.
TEST(JeolProtocol, StripPromptSplitsAtTheMarker) {
    struct Case {
        QString line, prompt, text;
    } cases[] = {
        {QStringLiteral("epma1]%> stg_bmcur READ 1 12.5"), QStringLiteral("epma1]%>"),
         QStringLiteral("stg_bmcur READ 1 12.5")},
        {QStringLiteral("  epma1]%>"), QStringLiteral("epma1]%>"), QString()},
        {QStringLiteral(" stg_bmcur READ 1 12.5 "), QString(),
         QStringLiteral("stg_bmcur READ 1 12.5")},
    };
    for (const Case& c : cases) {
        // prompt starts as "stale" so that every case shows the call overwrites it, including the
        // case where it must become empty because the line has no marker.
        QString text = c.line, prompt = QStringLiteral("stale");
        JeolRloginStripPrompt(text, prompt, QStringLiteral("]%>"));
        EXPECT_EQ(prompt, c.prompt) << c.line.toStdString();
        EXPECT_EQ(text, c.text) << c.line.toStdString();
    }
}

// The parser is given the line, the connection index and the prompt marker. Worked cases:
// "stg_posit READ 2 10.5 -3" on index 0 gives option 2 with the two values as data. "spc_posit SET
// -6 3" on index 3 gives option 1, error -6 and unit 3. A "Done" reply counts as option 2, and its
// quoted word comes back lowercased without quotes. A count above the words present is TooShort,
// and a count of 99999 is BadNumber.
TEST(JeolProtocol, RepliesAreTakenApartByTheirWords) {
    struct Case {
        QString line;
        int index;
        JeolLine kind;
        QString name;
        int option, error, unit;
        QStringList data;
    } cases[] = {
        {QStringLiteral("h]%> stg_posit READ 2 10.5 -3"),
         0,
         JeolLine::Reply,
         QStringLiteral("stg_posit"),
         2,
         0,
         0,
         {QStringLiteral("10.5"), QStringLiteral("-3")}},
        {QStringLiteral("spc_posit SET -6 3"),
         3,
         JeolLine::Reply,
         QStringLiteral("spc_posit"),
         1,
         -6,
         3,
         {}},
        {QStringLiteral("EOS_PCD set 0"), 0, JeolLine::Misc, {}, 0, 0, 0, {}},  // prefix is lower
                                                                                // case
        {QStringLiteral("eos_pcd set 0"),
         0,
         JeolLine::Reply,
         QStringLiteral("eos_pcd"),
         1,
         0,
         0,
         {}},
        {QStringLiteral("eos_pcd Done 1 \"Cup\""),
         0,
         JeolLine::Reply,
         QStringLiteral("eos_pcd"),
         2,
         0,
         0,
         {QStringLiteral("cup")}},
        {QStringLiteral("stg_posit READ 3 1 2"), 0, JeolLine::TooShort, {}, 0, 0, 0, {}},
        {QStringLiteral("stg_posit READ"), 0, JeolLine::TooShort, {}, 0, 0, 0, {}},
        {QStringLiteral("spc_posit SET -6"), 1, JeolLine::TooShort, {}, 0, 0, 0, {}},
        {QStringLiteral("stg_posit READ 99999"), 0, JeolLine::BadNumber, {}, 0, 0, 0, {}},
        {QStringLiteral("h]%> xm_command stg_bmcur 2"), 0, JeolLine::Echo, {}, 0, 0, 0, {}},
        {QStringLiteral("Last login: yesterday"), 0, JeolLine::Misc, {}, 0, 0, 0, {}},
        {QStringLiteral("h]%>"), 0, JeolLine::Empty, {}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const JeolReply r = ParseJeolReply(c.line, c.index, QStringLiteral("]%>"));
        EXPECT_EQ(r.kind, c.kind);
        // Only a Reply carries a filled record, so the other kinds are checked by their kind
        // alone.
        if (c.kind != JeolLine::Reply) continue;
        EXPECT_EQ(r.record.CommandName, c.name);
        EXPECT_EQ(r.record.SetReadOption, c.option);
        EXPECT_EQ(r.record.ErrorCode, c.error);
        EXPECT_EQ(r.record.UnitNumber, c.unit);
        // NumberOfData must agree with the number of words actually taken into Data, not just with
        // the count the host announced.
        EXPECT_EQ(r.record.NumberOfData, c.data.size());
        EXPECT_EQ(r.record.Data, c.data);
    }
}

// The expected lines show how a command line is built: "xm_command", the trimmed name, the option,
// then the unit only when it is nonzero, then each datum trimmed. So option 1, unit 3 and " 45000
// " give "xm_command spc_posit 1 3 45000". With unit 0, "eos_pcd" with datum "1" gives "xm_command
// eos_pcd 1 1".
TEST(JeolProtocol, CommandLinesNameTheUnitOnlyWhenThereIsOne) {
    struct Case {
        QString name;
        int option, unit;
        QStringList data;
        QString line;
    } cases[] = {
        {QStringLiteral("eos_pcd"),
         1,
         0,
         {QStringLiteral("1")},
         QStringLiteral("xm_command eos_pcd 1 1")},
        {QStringLiteral(" stg_bmcur "), 2, 0, {}, QStringLiteral("xm_command stg_bmcur 2")},
        {QStringLiteral("spc_posit"), 2, 2, {}, QStringLiteral("xm_command spc_posit 2 2")},
        {QStringLiteral("spc_posit"),
         1,
         3,
         {QStringLiteral(" 45000 ")},
         QStringLiteral("xm_command spc_posit 1 3 45000")},
    };
    for (const Case& c : cases) {
        JeolRloginCommand r;
        r.CommandName = c.name;
        r.SetReadOption = static_cast<std::int16_t>(c.option);
        r.UnitNumber = static_cast<std::int16_t>(c.unit);
        // NumberOfData is filled from the data's size so that the record agrees with itself, as
        // Request below does.
        r.NumberOfData = static_cast<std::int16_t>(c.data.size());
        r.Data = c.data;
        EXPECT_EQ(JeolCommandLine(r), c.line);
    }
}

// A host at the other end of connections 0 and 1: it answers each line it
// gets from a script of replies, or stays silent.
struct HostRig {
    QTemporaryDir dir;  // the program directory, for the error file
    test::ScriptedOperator op;
    test::FakeEventLoop loop;
    MemoryLogView view;
    OutputSession s{op, loop, view};
    RloginConnections c;
    // ours holds the program's end of each in-memory pair, and host holds the scripted host's end.
    // Each pair backs the connection of the same index in c.
    std::array<std::unique_ptr<MemoryLink>, 2> ours, host;
    std::array<QByteArray, 2> heard;                // what the host got
    std::array<QList<QByteArray>, 2> lines;         // every line it got, answered or not
    // An empty entry is still used up by the line it answers, but nothing is written back; that is
    // how a request the host never answers is scripted.
    std::array<std::deque<QByteArray>, 2> answers;  // sent per line heard

    HostRig() {
        // The error file ZENTROVA.ERR is written under this directory, and the bad-reply test
        // reads it back from there.
        s.paths.ProgramPath = dir.path() + u'/';
        s.settings.NumberOfTunableSpecs = 1;
        for (int i = 0; i < 2; ++i) {
            // The two ends of a pair are linked: what is written on one arrives on the other and
            // raises its Arrived signal.
            std::tie(ours[i], host[i]) = MemoryLink::Pair();
            EXPECT_TRUE(ours[i]->Open());
            EXPECT_TRUE(host[i]->Open());
            c.connection[i] = ours[i].get();
            // Every arrival on the program's end is moved at once into c's receive buffers. A wait
            // therefore sees the host's text on its next pass of the fake event loop.
            QObject::connect(ours[i].get(), &Link::Arrived,
                             [this, i] { EXPECT_TRUE(RloginBufferData(s, c, i)); });
            // The host keeps both the raw text it has heard and its lines. It answers only once
            // the text ends in "\r\n". Because heard is cleared after an answer, the loop gives at
            // most one answer per arrival.
            QObject::connect(host[i].get(), &Link::Arrived, [this, i] {
                const QByteArray got = host[i]->Read(host[i]->BytesWaiting());
                heard[i] += got;
                // Splitting at '\n' leaves the '\r' at the end of each line. That is why the lines
                // the host recorded are expected with a trailing "\r".
                lines[i] += got.split('\n');
                lines[i].removeAll(QByteArray());
                while (heard[i].endsWith("\r\n") && !answers[i].empty()) {
                    const QByteArray a = answers[i].front();
                    answers[i].pop_front();
                    if (!a.isEmpty()) Say(i, a);
                    heard[i].clear();
                }
            });
        }
        // The terminator is set at initialisation; the prompt marker is set on c afterwards and
        // matches the "]%>" the parser tests use.
        EXPECT_TRUE(RloginInitConnection(s, c, "\r\n"));
        c.prompt = QStringLiteral("]%>");
    }
    // ASSERT_TRUE inside a void helper ends only this call, not the test that called it.
    void Say(int i, const QByteArray& text) { ASSERT_TRUE(host[i]->Write(text)); }
    QString Boxes() const { return op.Describe(); }
};

// Builds a request record as the tests send it.
JeolRloginCommand Request(const char* name, int option, int unit, QStringList data = {}) {
    JeolRloginCommand r;
    r.CommandName = QString::fromLatin1(name);
    r.SetReadOption = static_cast<std::int16_t>(option);
    r.UnitNumber = static_cast<std::int16_t>(unit);
    // The count is read before data is moved into the record. Taken after the move, it would come
    // from a moved-from list.
    r.NumberOfData = static_cast<std::int16_t>(data.size());
    r.Data = std::move(data);
    return r;
}

// The host answers with the echo and a prompt-led reply in a single write. The wait must pass over
// the echo, find the reply after the prompt, and keep only "12.5" as data; option 2 shows up as
// "read".
TEST(JeolRlogin, ACommandIsSentAndItsReplyCollectedPastTheEcho) {
    HostRig r;
    r.answers[0].push_back("xm_command stg_bmcur 2\r\nep]%> stg_bmcur READ 1 12.5\r\n");
    JeolRloginCommand cmd = Request("stg_bmcur", 2, 0);
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
    EXPECT_EQ(cmd.CommandString, QStringLiteral("xm_command stg_bmcur 2"));
    ASSERT_TRUE(JeolRloginWaitResponse(r.s, r.c, cmd)) << r.Boxes().toStdString();
    EXPECT_EQ(cmd.SetOrReadString, QStringLiteral("read"));
    EXPECT_EQ(cmd.Data, QStringList{QStringLiteral("12.5")});
    EXPECT_TRUE(r.op.boxes.empty());
}

// Unit 1's request goes out on connection 1, and a reply for unit 2 arrives there first. The wait
// must not end on it; it ends only on unit 1's reply, which the fake loop sends on pass 5. The
// data keeps the unit word, giving {"1", "4000"}.
TEST(JeolRlogin, AReplyForAnotherSpectrometerDoesNotCompleteTheWait) {
    HostRig r;
    JeolRloginCommand cmd = Request("spc_posit", 2, 1);
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
    // Spectrometer 2's reply arrives first on this connection.
    r.Say(1, "spc_posit READ 2 2 5000\r\n");
    r.loop.onEvents = [&](int pass) {
        if (pass == 5) r.Say(1, "spc_posit READ 2 1 4000\r\n");
    };
    ASSERT_TRUE(JeolRloginWaitResponse(r.s, r.c, cmd)) << r.Boxes().toStdString();
    EXPECT_EQ(cmd.Data, (QStringList{QStringLiteral("1"), QStringLiteral("4000")}));
    // Spectrometer 2's reply stays for its own caller.
    JeolRloginCommand other = Request("spc_posit", 2, 2);
    // The reply for the other unit is kept in the mailboxes rather than dropped, so a later caller
    // asking for it can still collect it.
    ASSERT_TRUE(r.c.mailboxes.Collect(other.CommandName, 2, 2).has_value());
}

// The host answers a session's requests in order: what it still sends for a
// request that was given up comes before the answer to the next one, so a
// marker request (a harmless read of the stage position, which cannot be
// taken for the reply still owed) brings the session back in step and the
// late reply is dropped.
TEST(JeolRlogin, ALateReplyIsDroppedAndTheNextRequestGetsItsOwn) {
    HostRig r;
    JeolRloginCommand cmd = Request("stg_bmcur", 2, 0);
    // No answer to the first request, so its wait runs until the response deadline on the fake
    // clock and reports the timeout in a box.
    r.answers[0].push_back("");  // the request: nothing
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
    const double start = r.loop.Now();
    EXPECT_FALSE(JeolRloginWaitResponse(r.s, r.c, cmd));
    EXPECT_GE(r.loop.Now() - start, JeolWaitSeconds{}.response);
    ASSERT_EQ(r.op.boxes.size(), 1u);
    EXPECT_EQ(r.op.boxes[0].title, QStringLiteral("JeolRloginWaitResponse"));
    EXPECT_EQ(r.op.boxes[0].text,
              QStringLiteral("Command response wait on Jeol Rlogin interface [0] timed out "
                             "waiting for stg_bmcur"));
    // The same again, given up by the operator this time: first the marker,
    // answered after the first request's late reply.
    r.answers[0].push_back("stg_bmcur READ 1 7.25\r\nstg_posit READ 3 0 0 0\r\nep]%> \r\n");
    r.answers[0].push_back("");
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd)) << r.Boxes().toStdString();
    // The first line heard was the first request, so the rest shows the marker written before the
    // retried request.
    EXPECT_EQ(r.lines[0].mid(1),
              (QList<QByteArray>{"xm_command stg_posit 2\r", "xm_command stg_bmcur 2\r"}));
    // Setting the cancel flag on every pass ends this second wait. As the count of one box checked
    // later shows, an operator's cancel adds no message.
    r.loop.onEvents = [&](int) { r.s.CancelRequested = true; };
    EXPECT_FALSE(JeolRloginWaitResponse(r.s, r.c, cmd));
    r.loop.onEvents = nullptr;
    r.s.CancelRequested = false;
    // The third: its marker after the second's late reply, then its own.
    r.answers[0].push_back("stg_bmcur READ 1 7.5\r\nstg_posit READ 3 0 0 0\r\nep]%> \r\n");
    r.answers[0].push_back("stg_bmcur READ 1 8.75\r\nep]%> \r\n");
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd)) << r.Boxes().toStdString();
    ASSERT_TRUE(JeolRloginWaitResponse(r.s, r.c, cmd)) << r.Boxes().toStdString();
    EXPECT_EQ(cmd.Data, QStringList{QStringLiteral("8.75")});
    EXPECT_EQ(r.op.boxes.size(), 1u) << r.Boxes().toStdString();
    // In step now: the next request goes out without a marker.
    r.answers[0].push_back("stg_bmcur READ 1 9.5\r\n");
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
    ASSERT_TRUE(JeolRloginWaitResponse(r.s, r.c, cmd)) << r.Boxes().toStdString();
    EXPECT_EQ(cmd.Data, QStringList{QStringLiteral("9.5")});
}

TEST(JeolRlogin, WaitsEndOnCancelOrALostConnectionWithoutWaitingOutTheDeadline) {
    // The same wait is ended in two ways: by the operator's cancel, or by the host closing its end
    // of connection 0. Both happen on pass 3 of the fake loop.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "cancelled");
        HostRig r;
        JeolRloginCommand cmd = Request("stg_bmcur", 2, 0);
        ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
        // The status window is shown first so that the cancel case can check that the wait hid it
        // again.
        r.op.StatusShow(QStringLiteral("Automation Status"), QStringLiteral("reading"));
        r.loop.onEvents = [&](int pass) {
            if (pass != 3) return;
            if (drop)
                r.host[0]->Close();
            else
                r.s.CancelRequested = true;
        };
        const double start = r.loop.Now();
        EXPECT_FALSE(JeolRloginWaitResponse(r.s, r.c, cmd));
        // Less than one fake second must pass: the wait ends on the cancel or the lost link
        // instead of running to its deadline.
        EXPECT_LT(r.loop.Now() - start, 1.0);
        EXPECT_TRUE(r.s.ErrorFlag);
        // A lost connection gives one message, while a cancel gives none. Both set the session's
        // error flag.
        if (drop) {
            ASSERT_EQ(r.op.boxes.size(), 1u);
            EXPECT_TRUE(r.op.boxes[0].text.contains(QLatin1String("connection was lost")))
                << r.Boxes().toStdString();
        } else {
            EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes().toStdString();
            EXPECT_FALSE(r.op.StatusVisible());
        }
    }
}

// A session that has just let a request time out is the one the beam's
// safety step (the driver's cup insert, run before the message) asks first:
// bringing it back in step gets a short wait there, not a second full one.
TEST(JeolRlogin, TheCupFirstStepDoesNotWaitOutASessionThatJustFailedToAnswer) {
    HostRig r;  // the host never answers connection 0
    int cupTries = 0;
    // The hook stands in for the cup insert that runs before the failure message. It sends the
    // insert on connection 0, which the host never answers.
    r.c.beforeFailure = [&] {
        ++cupTries;
        JeolRloginCommand cup = Request("eos_pcd", 1, 0, {QStringLiteral("1")});
        (void)(JeolRloginSendCommand(r.s, r.c, cup) && JeolRloginWaitResponse(r.s, r.c, cup));
        return QString();
    };
    double firstBox = -1;
    r.op.onBox = [&](const test::ShownBox&) {
        if (firstBox < 0) firstBox = r.loop.Now();
    };
    JeolRloginCommand cmd = Request("stg_bmcur", 2, 0);
    const double start = r.loop.Now();
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
    EXPECT_FALSE(JeolRloginWaitResponse(r.s, r.c, cmd));
    // The hook runs once, even though its own cup request fails too.
    EXPECT_EQ(cupTries, 1);
    const double response = JeolWaitSeconds{}.response;
    // The first box comes no sooner than the full response wait, and less than a minute after
    // that; the cup request on the session that just failed gets only a short wait.
    EXPECT_GE(firstBox - start, response);
    EXPECT_LT(firstBox - start, response + 60)
        << "the first box came after " << firstBox - start << " s";
    // The cup's own failure, then the request's.
    ASSERT_EQ(r.op.boxes.size(), 2u) << r.Boxes().toStdString();
    EXPECT_EQ(r.op.boxes[1].text,
              QStringLiteral("Command response wait on Jeol Rlogin interface [0] timed out "
                             "waiting for stg_bmcur"));
}

// An interactive shell prints its prompt without a line end and waits; the
// next line to come is the echo of our next request.
TEST(JeolRlogin, APromptWithoutALineEndIsTakenAsSoonAsItComes) {
    HostRig r;
    r.c.password = QStringLiteral("s3cret");
    // The host asks for the password first. Its answer to the password line is a banner and then a
    // prompt with no line end.
    r.Say(1, "Password: ");
    r.answers[1].push_back("\r\nLast login: today\r\nep]%> ");
    ASSERT_TRUE(JeolRloginPassword(r.s, r.c, 1)) << r.Boxes().toStdString();
    // The first prompt's wait has no deadline: a prompt not seen ends it here.
    r.loop.onEvents = [&](int pass) { r.s.CancelRequested = r.s.CancelRequested || pass > 20000; };
    double start = r.loop.Now();
    ASSERT_TRUE(JeolRloginGetPrompt(r.s, r.c, 1)) << r.Boxes().toStdString();
    EXPECT_LT(r.loop.Now() - start, 1.0);
    for (const char* key : {"ACC", "PD"}) {
        SCOPED_TRACE(key);
        const QByteArray k(key);
        // Each key's answer is the echo, a line such as "ACC 15.0", and a bare prompt. The string
        // wait returns "15.0" once trimmed, and the prompt wait must end within a fake second
        // though the prompt never ends its line.
        r.answers[0].push_back("eos_cmd " + k.toLower() + "\r\n" + k + " 15.0\r\nep]%> ");
        QString text = QStringLiteral("eos_cmd ") + QString::fromLatin1(key).toLower(), reply;
        ASSERT_TRUE(JeolRloginStringOutput(r.s, r.c, 0, text)) << r.Boxes().toStdString();
        ASSERT_TRUE(JeolRloginWaitString(r.s, r.c, 0, reply, QString::fromLatin1(key)));
        EXPECT_EQ(reply.trimmed(), QStringLiteral("15.0"));
        start = r.loop.Now();
        ASSERT_TRUE(JeolRloginWaitPrompt(r.s, r.c, 0)) << r.Boxes().toStdString();
        EXPECT_LT(r.loop.Now() - start, 1.0);
    }
    // The prompt waiting without its line end begins the line of the next
    // echo; the reply after it is still taken.
    r.answers[0].push_back("xm_command stg_bmcur 2\r\nstg_bmcur READ 2 1 1.25e-08\r\nep]%> ");
    JeolRloginCommand cmd = Request("stg_bmcur", 2, 0);
    ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
    ASSERT_TRUE(JeolRloginWaitResponse(r.s, r.c, cmd)) << r.Boxes().toStdString();
    EXPECT_EQ(cmd.Data.value(1), QStringLiteral("1.25e-08"));
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes().toStdString();
}

// An unknown command name is reported by the response step and also written to the error file. A
// reply that announces two values but holds one fails while the data is being parsed, with the
// message "Empty string".
TEST(JeolRlogin, BadRepliesAreReportedInTheirOwnWords) {
    struct Case {
        QByteArray reply;
        QString title, text;
    } cases[] = {
        {"stg_xyz READ 0\r\n", QStringLiteral("JeolRloginGetResponse"),
         QStringLiteral("Unknown command response received: stg_xyz")},
        {"stg_bmcur READ 2 1.0\r\n", QStringLiteral("MiscParseStringToString"),
         QStringLiteral("Empty string")},
    };
    for (const Case& c : cases) {
        HostRig r;
        JeolRloginCommand cmd = Request("stg_bmcur", 2, 0);
        ASSERT_TRUE(JeolRloginSendCommand(r.s, r.c, cmd));
        r.Say(0, c.reply);
        EXPECT_FALSE(JeolRloginWaitResponse(r.s, r.c, cmd));
        ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes().toStdString();
        EXPECT_EQ(r.op.boxes[0].title, c.title);
        EXPECT_EQ(r.op.boxes[0].text, c.text);
        QFile errors(r.dir.filePath(QStringLiteral("ZENTROVA.ERR")));
        // Only the unknown-command case checks the error file; the other case is checked by its
        // box alone.
        if (c.title == QLatin1String("JeolRloginGetResponse")) {  // its own warnings are kept
            ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
            EXPECT_TRUE(errors.readAll().contains(c.text.toLatin1()));
        }
    }
}

TEST(JeolRlogin, AStringCommandIsEchoedAnsweredAndClosedByThePrompt) {
    HostRig r;
    // The host's answer to the command line is only its echo. Once it is written, heard is
    // cleared, so an empty heard shows the line was taken whole.
    r.answers[0].push_back("eos_cmd acc 15\r\n");
    QString text = QStringLiteral("eos_cmd acc 15");
    ASSERT_TRUE(JeolRloginStringOutput(r.s, r.c, 0, text)) << r.Boxes().toStdString();
    EXPECT_EQ(r.heard[0], QByteArray());  // answered and cleared
    EXPECT_EQ(text, QStringLiteral("eos_cmd acc 15"));
    // The "busy" line is passed over. The key "done" matches the line holding "Done", and the
    // reply taken from it trims to "Done 15".
    r.Say(0, "busy\r\nacc Done 15\r\n");
    QString reply;
    ASSERT_TRUE(JeolRloginWaitString(r.s, r.c, 0, reply, QStringLiteral("done")));
    EXPECT_EQ(reply.trimmed(), QStringLiteral("Done 15"));
    // The prompt comes only on the second pass, so the prompt wait must keep polling rather than
    // fail on an empty buffer.
    r.loop.onEvents = [&](int pass) {
        if (pass == 2) r.Say(0, "ep]%> \r\n");
    };
    ASSERT_TRUE(JeolRloginWaitPrompt(r.s, r.c, 0));
    EXPECT_TRUE(r.op.boxes.empty()) << r.Boxes().toStdString();
}

TEST(JeolRlogin, StringWaitsStopOnAnErrorLineOrTheirDeadline) {
    struct Case {
        const char* name;
        QByteArray hostSays;
        QString title, text;
    } cases[] = {
        {"error line", "sh: Error 12\r\n", QStringLiteral("JeolRloginStringInput"),
         QStringLiteral("String response error (sh: Error 12) on Jeol Rlogin interface [0]")},
        {"no echo", "", QStringLiteral("JeolRloginWaitStringEcho"),
         QStringLiteral("String echo wait on Jeol Rlogin interface [0] timed out waiting for "
                        "eos_cmd bad")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig r;
        // An empty hostSays scripts silence, which makes the echo wait time out. The other case
        // answers the command line with an error line instead of its echo.
        r.answers[0].push_back(c.hostSays);
        QString text = QStringLiteral("eos_cmd bad");
        EXPECT_FALSE(JeolRloginStringOutput(r.s, r.c, 0, text));
        ASSERT_EQ(r.op.boxes.size(), 1u) << r.Boxes().toStdString();
        EXPECT_EQ(r.op.boxes[0].title, c.title);
        EXPECT_EQ(r.op.boxes[0].text, c.text);
    }
}

TEST(JeolRlogin, LoginAnswersThePasswordPromptAndWaitsForTheFirstPrompt) {
    HostRig r;
    // The blanks around the password are kept and sent as configured.
    r.c.password = QStringLiteral(" s3cret ");
    // The password prompt arrives only on pass 3, and it starts with a line end, so the login must
    // wait for it and find it after the blank line.
    r.loop.onEvents = [&](int pass) {
        if (pass == 3) r.Say(1, "\r\nPassword: ");
    };
    r.answers[1].push_back("\r\nLast login: today\r\nep]%> \r\n");
    ASSERT_TRUE(JeolRloginPassword(r.s, r.c, 1)) << r.Boxes().toStdString();
    ASSERT_TRUE(JeolRloginGetPrompt(r.s, r.c, 1)) << r.Boxes().toStdString();
    EXPECT_TRUE(r.op.boxes.empty());
}

TEST(JeolRlogin, AHostThatTrustsUsGetsNoPasswordEvenIfItsBannerSaysPassword) {
    HostRig r;
    r.c.password = QStringLiteral("s3cret");
    // "password:" appears inside a banner line followed by a shell prompt. Nothing may be typed,
    // as the empty heard shows, and the log must record a login without a password.
    r.Say(0, "Notice: the instrument password: see the logbook\r\nep]%> \r\n");
    ASSERT_TRUE(JeolRloginPassword(r.s, r.c, 0)) << r.Boxes().toStdString();
    EXPECT_TRUE(r.heard[0].isEmpty()) << "typed into the shell: " << r.heard[0].toStdString();
    ASSERT_TRUE(JeolRloginGetPrompt(r.s, r.c, 0)) << r.Boxes().toStdString();
    EXPECT_TRUE(r.s.LogBuffer.contains(QStringLiteral("logged in without a password")));
}

TEST(JeolRlogin, ABlankOrRefusedPasswordEndsTheLoginWithAMessage) {
    {
        HostRig r;
        // With no password configured, the login ends at the prompt with the box "Password is
        // blank", and the program closes its end of the link.
        r.Say(0, "Password:");
        EXPECT_FALSE(JeolRloginPassword(r.s, r.c, 0));
        ASSERT_EQ(r.op.boxes.size(), 1u);
        EXPECT_EQ(r.op.boxes[0].title, QStringLiteral("RloginPassword"));
        EXPECT_EQ(r.op.boxes[0].text, QStringLiteral("Password is blank"));
        EXPECT_EQ(r.ours[0]->State(), LinkState::Closed);
    }
    {
        HostRig r;
        r.c.password = QStringLiteral("wrong");
        r.Say(0, "Password:");
        // The host refuses the wrong password and asks again. The wait for the first prompt, which
        // has no deadline, must end within a fake second with a message rather than hang.
        r.answers[0].push_back("\r\nLogin incorrect\r\nPassword: ");
        ASSERT_TRUE(JeolRloginPassword(r.s, r.c, 0));
        const double start = r.loop.Now();
        EXPECT_FALSE(JeolRloginGetPrompt(r.s, r.c, 0));
        EXPECT_LT(r.loop.Now() - start, 1.0);
        ASSERT_EQ(r.op.boxes.size(), 1u);
        EXPECT_TRUE(r.op.boxes[0].text.contains(QLatin1String("did not accept the password")));
    }
}

}  // namespace
}  // namespace velcarn
