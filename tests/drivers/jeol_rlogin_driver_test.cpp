// The JEOL 8900 rlogin driver against the host simulator, reached through
// the real rlogin server (see support/rlogin_server.h): start-up and the
// logins, the cup, the beam current, motors and their moves, crystals, PHA
// settings, the conditions and column condition files, and every fault the
// simulator can play, each reported with the cup in first.
#include "drivers/jeol_rlogin/jeol_rlogin_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "drivers/jeol_rlogin/jeol_rlogin_requests.h"
#include "drivers/link_events.h"
#include "instrument/realtime.h"
#include "support/install.h"
#include "support/rig.h"
#include "support/rlogin_server.h"
#include "util/format.h"
#include "util/qt_event_loop.h"

namespace velcarn {
namespace {

class JeolRloginDriverTest : public test::RloginServerSuite {
  protected:
    void SetUp() override {
        // A skipped suite or a failed base set-up returns here, before the lines below read the
        // server's address and credentials.
        RloginServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s.links = &links;
        ASSERT_TRUE(test::LoadInstall(s, install)) << op.Describe().toStdString();
        Settings& v = s.settings;
        v.InterfaceType = 7;
        // With no fixed spectrometers, motors 1 and 2 are the tunable spectrometers and motors 3
        // to 5 are the stage axes, as the tests below use them.
        v.NumberOfFixedSpecs = 0;
        v.NumberOfTunableSpecs = 2;
        v.NumberOfStageMotors = 3;
        v.Rlogin_IPAddress = server->Address();
        v.Rlogin_Login = server->User();
        v.Rlogin_Password = server->Password();
        // Column condition files are written to and read from this temporary folder, which the
        // column test looks into.
        v.UserDataDirectory = dir.path();
        // The crystals as the simulated host names them.
        for (int i = 1; i <= 2; ++i) {
            // Crystal slots count from 1, and spectrometer 2's crystal 2 must match what the host
            // reports there; the crystal-mismatch test changes it on purpose.
            s.scalers.NumberOfCrystals[i] = 2;
            s.scalers.ScalerCrystals[i][1] = QStringLiteral("TAP");
            s.scalers.ScalerCrystals[i][2] = QStringLiteral("PET");
        }
        QString why;
        // Everything sent over the links is written to this file, and Sent() reads it back for the
        // checks.
        ASSERT_TRUE(trace.Open(dir.filePath(QStringLiteral("run.trace")), why));
        links.SetTrace(&trace);
        ForwardLinkEvents(s, links);
        // Each of the three connections gets a 3-second reply limit. The timeout faults depend on
        // this limit, and the cancel test clears it.
        links.RloginJeol.seconds = {3, 3, 3};
        driver = std::make_unique<JeolRloginDriver>(s, s);
    }
    void TearDown() override {
        // The close result is ignored so teardown adds no failure to a test that has already
        // ended.
        if (driver) (void)driver->CloseInterface();
    }

    // Connection 0 carries the cup, beam and column commands, and connections 1 and 2 carry the
    // spectrometers, as the trace checks below show.
    RloginConnections& c() { return links.RloginJeol; }
    std::string Boxes() const { return op.Describe().toStdString(); }

    // A shell line to the simulator, answered by a "sim:" line and a prompt.
    // Written past the link's string commands: a switch such as "sim error"
    // would read as the host reporting an error.
    void Sim(int index, const QString& line) {
        // The raw line is written straight to the socket, so nothing the driver parses sees it.
        ASSERT_TRUE(c().connection[index]->Write((line + QStringLiteral("\r\n")).toLatin1()));
        bool said = false, prompted = false;
        ASSERT_TRUE(test::RunEventsUntil(
            [&] {
                // Every complete line is drained. The prompt counts only after the "sim:" line, so
                // a prompt left from earlier traffic cannot end the wait early. The wait gives up
                // after 10 seconds.
                while (!prompted && c().received[index].HasLine(c().terminator)) {
                    const QString got = RloginGetData(c(), index);
                    said = said || got.startsWith(QLatin1String("sim:"));
                    prompted = said && got.contains(QLatin1String("]%>"));
                }
                return prompted;
            },
            10))
            << line.toStdString();
    }
    // A request straight over the link, past the driver.
    JeolRloginCommand Ask(const char* name, int unit, const QStringList& data = {}) {
        // Ask always sends 2 as the request's second number, the same form as the driver's reads
        // such as "xm_command spc_posit 2 2". The wait fills the reply fields into r.
        JeolRloginCommand r = JeolRequest(QString::fromLatin1(name), 2, unit, data);
        EXPECT_TRUE(JeolRloginSendCommand(s, c(), r) && JeolRloginWaitResponse(s, c(), r))
            << Boxes();
        return r;
    }
    // The first data value of eos_pcd is 1 when the cup is in and 0 when it is out.
    int Cup() { return LeadingInteger(Ask("eos_pcd", 0).Data.value(0)); }
    QString Column(const QString& key) {
        QString text = QStringLiteral("eos_cmd ") + key, reply;
        // The reply must contain the key in upper case, and the prompt is awaited too so that the
        // next command starts on a quiet line.
        EXPECT_TRUE(JeolRloginStringOutput(s, c(), 0, text) &&
                    JeolRloginWaitString(s, c(), 0, reply, key.toUpper()) &&
                    JeolRloginWaitPrompt(s, c(), 0))
            << Boxes();
        return reply.trimmed();
    }
    // What went to the host since `from` (the trace's text).
    QByteArray Sent(qsizetype from = 0) {
        // The whole trace is read on every call. `from` is a byte offset taken earlier with
        // SentSoFar, which isolates one step's traffic. CR and LF appear in it as the escaped text
        // \x0d\x0a. A trace that cannot be opened reads as empty.
        QFile f(trace.FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll().mid(from) : QByteArray();
    }
    qsizetype SentSoFar() { return Sent().size(); }
    // Polls the motor's status until it has arrived.
    bool Arrives(int motor, double seconds = 20) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        // The status is polled about every 0.1 s while events run. A failed status read ends the
        // loop at once with false, and running out of time also returns false.
        while (!done && t.elapsed() < seconds * 1000) {
            if (!driver->GetMotorStatus(motor, done)) return false;
            if (!done) (void)test::RunEventsUntil([] { return false; }, 0.1);
        }
        return done;
    }

    QTemporaryDir dir;
    test::Install install;
    test::ScriptedOperator op;
    QtEventLoop loop;
    MemoryLogView view;
    // The Session is built from op, loop and view, so those members must be declared above it.
    Session s{op, loop, view};
    LinkTrace trace;
    Links links;
    // Declared last, the driver is destroyed first, before the links, trace and session it was
    // built on.
    std::unique_ptr<JeolRloginDriver> driver;
};

TEST_F(JeolRloginDriverTest, StartsUpAndServesTheCupTheBeamTheMotorsAndThePha) {
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    // All three sessions, 0 through 2, must have finished logging in.
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(c().login[i], RloginLogin::Done) << i;
    // Each spectrometer's crystal was checked once its session was in.
    EXPECT_TRUE(Sent().contains("RemoteCmdJeol(2) > xm_command spc_cryname 2 2 2\\x0d\\x0a"));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();

    ASSERT_TRUE(driver->Velcarn(kCupIn)) << Boxes();
    EXPECT_EQ(Cup(), 1);
    float current = 0;
    ASSERT_TRUE(driver->GetVelcarn(current)) << Boxes();
    // The host's 2.5e-08 A comes back in nanoamps as 25.
    EXPECT_FLOAT_EQ(current, 25);  // 2.5e-08 A
    // A reply that comes in two parts is read whole.
    Sim(0, QStringLiteral("sim split"));
    ASSERT_TRUE(driver->GetVelcarn(current)) << Boxes();
    EXPECT_FLOAT_EQ(current, 25);
    ASSERT_TRUE(driver->Velcarn(kCupOut)) << Boxes();
    EXPECT_EQ(Cup(), 0);
    // The absorbed current is read with the cup out, and it must fall between zero and the beam
    // current.
    ASSERT_TRUE(driver->GetAbsorbed(current)) << Boxes();
    EXPECT_GT(current, 0);
    EXPECT_LT(current, 25);  // the specimen takes part of the beam

    float position = 0;
    ASSERT_TRUE(driver->GetMotorPosition(2, position)) << Boxes();
    // 130 is what the simulated host reports for spectrometer 2 before any move.
    EXPECT_FLOAT_EQ(position, 130);
    QString crystal;
    ASSERT_TRUE(driver->GetCrystalPosition(2, crystal)) << Boxes();
    EXPECT_EQ(crystal, QStringLiteral("PET"));

    // A spectrometer moves at its own pace; its status says when it is there.
    ASSERT_TRUE(driver->MoveMotor(1, 150.5f)) << Boxes();
    bool done = true;
    // The status is read right after the move starts, so it must still say the motor has not
    // arrived.
    ASSERT_TRUE(driver->GetMotorStatus(1, done)) << Boxes();
    EXPECT_FALSE(done);
    ASSERT_TRUE(Arrives(1)) << Boxes();
    ASSERT_TRUE(driver->GetMotorPosition(1, position));
    EXPECT_FLOAT_EQ(position, 150.5f);

    // A stage axis moves by its distance; a move of less than 0.0002
    // sends nothing.
    const int x = 3;
    const qsizetype before = SentSoFar();
    ASSERT_TRUE(driver->MoveMotor(x, 0.0001f)) << Boxes();
    EXPECT_FALSE(Sent(before).contains("stg_displ"));
    ASSERT_TRUE(driver->MoveMotor(x, -250)) << Boxes();
    // Motor 3 is stage axis 1, so its distance fills the first of the three positions.
    EXPECT_TRUE(Sent(before).contains("> xm_command stg_displ 1 -250 0 0\\x0d\\x0a"))
        << Sent(before).toStdString();
    ASSERT_TRUE(Arrives(x)) << Boxes();
    // After this absolute move the axes end at 10, 20 and 30, whatever the earlier -250 move did.
    ASSERT_TRUE(driver->MoveStageMotors(0, 10, 20, 30, 0)) << Boxes();
    for (int m = x; m <= x + 2; ++m) ASSERT_TRUE(Arrives(m)) << m << Boxes();
    float sx = 0, sy = 0, sz = 0, sw = 7;
    ASSERT_TRUE(driver->GetStageMotorPositions(sx, sy, sz, sw)) << Boxes();
    // With three stage motors, the fourth output keeps the 7 it came in with.
    EXPECT_EQ((std::array<float, 4>{sx, sy, sz, sw}), (std::array<float, 4>{10, 20, 30, 7}));

    ASSERT_TRUE(driver->SetPHAParameters(2, 1.5f, 8, 800, 1700, -1, 0)) << Boxes();
    // These are the same encodings as the command test: 1.5 becomes 15, 8 becomes 80 and the flag
    // -1 becomes 1. The request goes out on connection 2 with unit 2.
    EXPECT_TRUE(Sent().contains("RemoteCmdJeol(2) > xm_command spc_pha 1 2 15 80 1 800 1700"));
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(JeolRloginDriverTest, ConditionsSendWhatChangedAndABadVoltageIsRefusedWithTheCupIn) {
    Settings& v = s.settings;
    // The three conditions are turned on with zero change delays, so the test does not wait
    // between settings.
    v.OperatingVoltagePresent = v.BeamCurrentPresent = v.BeamSizePresent = true;
    v.OperatingVoltageTolerance = v.BeamCurrentTolerance = 0.01f;
    v.KilovoltChangeDelay = v.BeamCurrentChangeDelay = v.BeamSizeChangeDelay = 0;
    v.Jeol8900PreAcquireString = QStringLiteral("eos_cmd pb off");
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    ASSERT_TRUE(driver->Velcarn(kCupOut));

    qsizetype from = SentSoFar();
    // 15 kV goes out as "acc 15", 20 nA as "auto_mda -v 2E-08" and size 1 as "pd 1". Reading "pb"
    // back shows that the pre-acquire string reached the column.
    ASSERT_TRUE(driver->SetConditions(40, 15, 20, 1)) << Boxes();
    QByteArray sent = Sent(from);
    for (const char* line :
         {"eos_cmd pb off", "eos_cmd acc 15\\x0d", "auto_mda -v 2E-08\\x0d", "eos_cmd pd 1\\x0d"})
        EXPECT_TRUE(sent.contains(line)) << line << "\n" << sent.toStdString();
    EXPECT_EQ(Column(QStringLiteral("pb")), QStringLiteral("off"));

    // Nothing changed: only the reads go out.
    from = SentSoFar();
    ASSERT_TRUE(driver->SetConditions(40, 15, 20, 1)) << Boxes();
    sent = Sent(from);
    // Here the voltage is only read ("acc" with no value), and nothing is set.
    EXPECT_TRUE(sent.contains("eos_cmd acc\\x0d"));
    for (const char* line : {"eos_cmd acc 15", "auto_mda", "eos_cmd pd 1"})
        EXPECT_FALSE(sent.contains(line)) << line;

    // A new voltage sets the current and the size again.
    from = SentSoFar();
    // Only the voltage differs, yet the current and the spot size are sent again as well.
    ASSERT_TRUE(driver->SetConditions(40, 10.5f, 20, 1)) << Boxes();
    sent = Sent(from);
    for (const char* line :
         {"eos_cmd acc 10.5\\x0d", "auto_mda -v 2E-08\\x0d", "eos_cmd pd 1\\x0d"})
        EXPECT_TRUE(sent.contains(line)) << line;
    EXPECT_EQ(Column(QStringLiteral("acc")), QStringLiteral("10.5"));

    // 10.2 and 40.5 are not in the voltage table. The cup is taken out first so that the cup going
    // in is seen. The box callback reads the cup while the message is shown, which proves the cup
    // went in before it.
    for (const float bad : {10.2f, 40.5f}) {
        ASSERT_TRUE(driver->Velcarn(kCupOut));
        op.boxes.clear();
        int cupAtBox = -1;
        op.onBox = [&](const test::ShownBox&) { cupAtBox = Cup(); };
        EXPECT_FALSE(driver->SetConditions(40, bad, 20, 1));
        op.onBox = nullptr;
        ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
        EXPECT_EQ(op.boxes[0].text,
                  NumText(double(bad)) +
                      QStringLiteral(" is an invalid kilovolts value, must be in 0.1 increments "
                                     "from 1-10 keV, and in 0.5 increments from 10-40 keV"));
        EXPECT_EQ(cupAtBox, 1);
    }
}

TEST_F(JeolRloginDriverTest, AColumnConditionIsSavedToANewFileAndLoadedBackIntoTheColumn) {
    s.settings.ColumnConditionPresent = true;
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    // The column is saved as hv15.PCC in the user data folder, since that folder was set in SetUp.
    ASSERT_TRUE(driver->GetColumnCondition(QStringLiteral("hv15"))) << Boxes();
    const QString path = dir.filePath(QStringLiteral("hv15.PCC"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray text = saved.readAll();
    saved.close();
    std::optional<JeolColumnRecord> record = JeolReadColumnFile(text);
    ASSERT_TRUE(record);
    EXPECT_TRUE(text.startsWith("\"LAMP \",\" ")) << text.left(40).toStdString();
    EXPECT_EQ((*record)[30].trimmed(), QStringLiteral("15.0"));  // ACC

    // A file is never written over.
    EXPECT_FALSE(driver->GetColumnCondition(QStringLiteral("hv15")));
    ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(op.boxes[0].text,
              QStringLiteral("Column condition file ") + path + QStringLiteral(" already exists"));
    EXPECT_EQ(Cup(), 1);
    op.boxes.clear();

    // Loading sends the parameters that can be set, the changed one too.
    (*record)[10] = QStringLiteral("999");  // MG
    // The file is removed before the changed record is written back through the driver.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(driver->ReadWriteColumnCondition(2, path, *record)) << Boxes();
    const qsizetype from = SentSoFar();
    ASSERT_TRUE(driver->SetColumnCondition(0, 0, 0, 0, QStringLiteral("hv15"))) << Boxes();
    const QByteArray sent = Sent(from);
    // The parameters with their values (the conditions' reads have none).
    const QRegularExpression set(QStringLiteral(R"(RemoteCmdJeol\(0\) > eos_cmd \w+ +[^\\ ])"));
    int sets = 0;
    for (auto m = set.globalMatch(QString::fromLatin1(sent)); m.hasNext(); m.next()) ++sets;
    // 27 parameters are set, and SHFT is not among them.
    EXPECT_EQ(sets, 27) << sent.toStdString();
    EXPECT_FALSE(sent.contains("eos_cmd shft "));
    EXPECT_EQ(Column(QStringLiteral("mg")), QStringLiteral("999"));
    // The last setting records the bare name as given, not the resolved path.
    EXPECT_EQ(driver->LastSet().file, QStringLiteral("hv15"));

    // A name with no file behind it fails, and the box shows the path it was resolved to.
    EXPECT_FALSE(driver->SetColumnCondition(0, 0, 0, 0, QStringLiteral("nowhere")));
    ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Column condition file ") +
                                    dir.filePath(QStringLiteral("nowhere.PCC")) +
                                    QStringLiteral(" not found"));
}

TEST_F(JeolRloginDriverTest, EveryFaultOfTheHostFailsTheOperationWithTheCupInFirst) {
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    const auto readBeam = [this] {
        float current = 0;
        return driver->GetVelcarn(current);
    };
    const auto readSpectrometer = [this] {
        float position = 0;
        return driver->GetMotorPosition(1, position);
    };
    // Each case names a simulator fault, the connection it is played on, the operation that meets
    // it, and the expected box title and text prefix.
    const struct {
        const char* fault;
        int connection;
        std::function<bool()> operation;
        const char* title;
        const char* text;
    } cases[] = {
        {"sim silent", 1, readSpectrometer, "JeolRloginWaitResponse",
         "Command response wait on Jeol Rlogin interface [1] timed out waiting for spc_posit"},
        {"sim garble", 0, readBeam, "MiscParseStringToString", "Empty string"},
        {"sim error -6", 1, readSpectrometer, "JeolRloginGetMotorPosition",
         "Spectrometer  1 does not exist"},
        {"sim error -9", 1, readSpectrometer, "JeolRloginGetMotorPosition",
         "Unknown error code returned from Jeol Rlogin interface -9"},
        {"sim error-line", 0,
         [this] {
             // The voltage flag is set only around this call, so GetConditions reads ACC, which is
             // where the error line is played.
             s.settings.OperatingVoltagePresent = true;
             float t = 0, kv = 0, i = 0, d = 0;
             const bool ok = driver->GetConditions(t, kv, i, d);
             s.settings.OperatingVoltagePresent = false;
             return ok;
         },
         "JeolRloginStringInput", "String response error (ACC ERROR"},
        {"sim slow 5", 2,
         [this] {
             float position = 0;
             return driver->GetMotorPosition(2, position);
         },
         "JeolRloginWaitResponse",
         "Command response wait on Jeol Rlogin interface [2] timed out waiting for spc_posit"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fault);
        // The cup is taken out first so that the driver putting it in shows in the trace.
        ASSERT_TRUE(driver->Velcarn(kCupOut)) << Boxes();
        Sim(k.connection, QString::fromLatin1(k.fault));
        op.boxes.clear();
        const qsizetype from = SentSoFar();
        QByteArray sentAtBox;
        op.onBox = [&](const test::ShownBox&) {
            // Only the traffic up to the first box is kept, so the check below proves the cup went
            // in before the message.
            if (sentAtBox.isEmpty()) sentAtBox = Sent(from);
        };
        EXPECT_FALSE(k.operation());
        op.onBox = nullptr;
        ASSERT_FALSE(op.boxes.empty());
        EXPECT_EQ(op.boxes[0].title, QString::fromLatin1(k.title)) << Boxes();
        EXPECT_TRUE(op.boxes[0].text.startsWith(QLatin1String(k.text))) << Boxes();
        EXPECT_EQ(op.boxes.size(), 1u) << Boxes();
        // The cup went in before the message.
        EXPECT_TRUE(sentAtBox.contains("RemoteCmdJeol(0) > xm_command eos_pcd 1 1\\x0d\\x0a"))
            << sentAtBox.toStdString();
        EXPECT_EQ(Cup(), 1);
        // Cleared, the same operation works again.
        Sim(k.connection, QStringLiteral("sim clear"));
        op.boxes.clear();
        EXPECT_TRUE(k.operation()) << Boxes();
    }
}

TEST_F(JeolRloginDriverTest, AHostThatHangsUpFailsAtOnceAndTheOtherSessionsGoOn) {
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    ASSERT_TRUE(driver->Velcarn(kCupOut));
    // The simulator is told to hang up connection 2.
    Sim(2, QStringLiteral("sim drop-after 0"));
    float position = 0;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(driver->GetMotorPosition(2, position));
    ASSERT_FALSE(op.boxes.empty());
    EXPECT_TRUE(
        op.boxes[0].text.startsWith(QLatin1String("Jeol Rlogin interface [2] connection was lost")))
        << Boxes();
    EXPECT_EQ(Cup(), 1);
    op.boxes.clear();
    // The second attempt on the lost session fails at once. Both calls together must take less
    // than the 3-second reply limit.
    EXPECT_FALSE(driver->GetMotorPosition(2, position));  // at once, not on a deadline
    EXPECT_LT(t.elapsed(), 2500);
    op.boxes.clear();
    // Sessions 1 and 0 keep working after session 2 is lost.
    ASSERT_TRUE(driver->GetMotorPosition(1, position)) << Boxes();
    float current = 0;
    EXPECT_TRUE(driver->GetVelcarn(current)) << Boxes();
}

TEST_F(JeolRloginDriverTest, TheOperatorsCancelEndsAWaitQuietlyAndTheLateReplyIsDropped) {
    // Emptying the limits lets the driver's own long waits apply, so only the cancel can end this
    // wait early.
    c().seconds = {};  // the long waits of a real run
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    Sim(0, QStringLiteral("sim slow 2"));
    // The cancel arrives after 500 ms, while the 2-second reply is still pending. The wait must
    // stop within 1.5 s and show no box.
    QTimer::singleShot(500, [this] { s.CancelRequested = true; });
    QElapsedTimer t;
    t.start();
    float current = 0;
    EXPECT_FALSE(driver->GetVelcarn(current));
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
    s.CancelRequested = false;
    // The next reading is answered by its own reply; the one given up comes
    // first and is dropped.
    s.VerboseMode = true;
    EXPECT_TRUE(driver->GetVelcarn(current)) << Boxes();
    EXPECT_FLOAT_EQ(current, 25);
    const QString log = view.Text() + s.LogBuffer;
    // The abandoned stg_bmcur reply arrives first and is logged as dropped. The reading still gets
    // 25 from its own reply.
    EXPECT_TRUE(log.contains(QLatin1String("LATE (dropped): stg_bmcur READ 2 1 2.5e-08")))
        << log.toStdString();
    EXPECT_TRUE(op.boxes.empty()) << Boxes();
}

TEST_F(JeolRloginDriverTest, ACrystalNamedOtherwiseOnTheHostFailsItsCheck) {
    s.scalers.ScalerCrystals[2][2] = QStringLiteral("LIF");  // the host has PET there
    // Start-up still returns true; the mismatch shows only as one box, which names the host's
    // crystal in lower case.
    ASSERT_TRUE(driver->InitInterface()) << Boxes();
    ASSERT_EQ(op.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(op.boxes[0].title, QStringLiteral("JeolRloginInitSpectrometer"));
    EXPECT_EQ(op.boxes[0].text,
              QStringLiteral("Jeol crystal name pet, and ZNV crystal name LIF, do not match"));
}

TEST_F(JeolRloginDriverTest, ThePasswordTypedAtStartUpLogsInEverySessionAndIsKeptNowhere) {
    // With no stored password, start-up must ask for one; the operator's queued input supplies it.
    s.settings.Rlogin_Password.clear();
    s.InterfaceEnabled = true;
    s.op.SetCursor(Cursor::Normal);
    op.inputs.push_back(server->Password());
    ASSERT_TRUE(RealTimeInitInterface(s)) << Boxes();
    ASSERT_NE(dynamic_cast<JeolRloginDriver*>(s.driver.get()), nullptr);
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(c().login[i], RloginLogin::Done) << i;
    float current = 0;
    ASSERT_TRUE(s.driver->GetVelcarn(current)) << Boxes();
    ASSERT_TRUE(RealTimeCloseInterface(s));
    const QByteArray secret = server->Password().toLatin1();
    EXPECT_FALSE(Sent().contains(secret));
    // The trace shows the password only as asterisks, once for each of the three sessions.
    EXPECT_EQ(Sent().count("> ********"), 3);
    EXPECT_FALSE(s.LogBuffer.contains(server->Password()));
    // The error file is checked only if it exists.
    QFile errors(s.paths.ProgramPath + QStringLiteral("ZENTROVA.ERR"));
    if (errors.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(errors.readAll().contains(secret));
    }

    // A wrong one ends start-up with the host's refusal.
    s.settings.Rlogin_Password.clear();
    // The stored password is cleared again, so the wrong one is taken from the queue.
    op.inputs.push_back(QStringLiteral("not-") + server->Password());
    const qsizetype from = SentSoFar();
    EXPECT_FALSE(RealTimeInitInterface(s));
    // Typed once: the other sessions do not try it after the host said no.
    EXPECT_EQ(Sent(from).count("> ********"), 1) << Sent(from).toStdString();
    EXPECT_TRUE(s.EndRequested);
    // Said once: the sessions after the refused one give up quietly.
    EXPECT_EQ(op.Describe().count(QLatin1String("did not accept the password")), 1) << Boxes();
}

}  // namespace
}  // namespace velcarn
