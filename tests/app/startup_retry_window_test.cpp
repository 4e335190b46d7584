// A start-up that fails does not end the program: in real windows on an X
// server (Xvfb), a password the JEOL host turns down is asked for again (three
// at most), a host that was not there can be tried again once it is, and a
// Cancel during the wait for a silent controller says what failed, offers
// Retry and Quit, and says it again on the way out.
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "app/form_password.h"
#include "app/window_run.h"
#include "interface_window_rig.h"
#include "support/window_access.h"

namespace velcarn {
namespace {

using test::WaitFor;

// Answers each box by what it says; records them all.
class AnsweringOperator : public test::RecordingQtOperator {
  public:
    int MsgBox(const QString& text, int style, const QString& title) override {
        boxes.push_back({title, text, style});
        return answer ? answer(boxes.back()) : Box::DefaultAnswer(style);
    }
    std::function<int(const test::ShownBox&)> answer;
    int Count(const QString& title) const {
        int n = 0;
        for (const test::ShownBox& b : boxes) n += b.title == title;
        return n;
    }
};

const QString kStartUpTitle = QStringLiteral("Velcarn Start-Up");

// Types the next of `typed` into every password window that opens.
class PasswordTyping : public QObject {
  public:
    explicit PasswordTyping(QStringList typed) : typed_(std::move(typed)) { startTimer(20); }
    int prompts = 0;

  protected:
    void timerEvent(QTimerEvent*) override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<FormMsgBoxPassword*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            const QString password = prompts < typed_.size() ? typed_[prompts] : QString();
            ++prompts;
            QTest::keyClicks(test::WindowAccess::TextPassword(*dialog), password);
            if (password.isEmpty())
                dialog->Command2->click();  // nothing left to type: Cancel
            else
                dialog->Command1->click();
        }
    }

  private:
    QStringList typed_;
};

// The run to its end, or to a window that started up.
struct RunEnd {
    bool started = false;
    int code = -1;  // when it finished
};

RunEnd RunUntilSettled(WindowRun& run, int ms) {
    RunEnd end;
    QObject scope;
    QObject::connect(&run, &WindowRun::started, &scope, [&] { end.started = true; });
    QObject::connect(&run, &WindowRun::finished, &scope, [&](int code) { end.code = code; });
    run.Start();
    WaitFor([&] { return end.started || end.code >= 0; }, ms);
    return end;
}

// Everything a run may have written in its installation, and its boxes.
QString Everything(const test::Install& install, const AnsweringOperator& op, WindowRun& run) {
    QString all = op.Describe();
    if (run.Form()) all += run.Form()->TextLog->toPlainText() + run.Form()->session().LogBuffer;
    for (const char* name : {"velcarn.OUT", "ZENTROVA.ERR", "ZENTROVA.INI", "PROCESS.DAT"}) {
        QFile f(install.dir + QString::fromLatin1(name));
        if (f.open(QIODevice::ReadOnly)) all += QString::fromLatin1(f.readAll());
    }
    return all;
}

TEST(StartUpRetry, APasswordTheHostTurnsDownIsAskedForAgainThreeTimesAtMost) {
    VELCARN_NEEDS_XVFB();
    const QString right = QStringLiteral("Qz7-retry-pw");
    const struct {
        const char* name;
        QStringList typed;
        bool started;
        int prompts;
        int refusals;
    } cases[] = {
        {"a mistyped password, then the right one",
         {QStringLiteral("mistyped-1"), right},
         true,
         2,
         1},
        {"three wrong passwords end the run",
         {QStringLiteral("wrong-a"), QStringLiteral("wrong-b"), QStringLiteral("wrong-c"), right},
         false,
         3,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::InterfaceRig rig;
        QFile secret(rig.install.Path(QStringLiteral("host-password")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(right.toLatin1() + '\n');
        secret.close();
        test::Simulator host;
        ASSERT_TRUE(host.Start(
            QStringLiteral(VELCARN_RLOGIN_HOST),
            {QStringLiteral("--serve"), QStringLiteral("0"), QStringLiteral("--user"),
             QStringLiteral("probe"), QStringLiteral("--password-file"), secret.fileName()}));
        test::SetUpForJeolHost(rig.install, QStringLiteral("127.0.0.1:%1").arg(host.port));
        rig.install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        rig.install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));

        AnsweringOperator op;
        QString err;
        QTextStream errStream(&err);
        PasswordTyping typing(c.typed);
        WindowRun run(op, {rig.install.dir + QStringLiteral("velcarn"), rig.install.dir}, false,
                      errStream, errStream);
        const RunEnd end = RunUntilSettled(run, 120000);
        EXPECT_EQ(end.started, c.started) << op.Describe().toStdString();
        EXPECT_EQ(typing.prompts, c.prompts);
        EXPECT_EQ(run.Refusals(), c.refusals);
        // Each refusal was said once, by the login itself; no Retry box.
        int refusedBoxes = 0;
        for (const test::ShownBox& b : op.boxes)
            refusedBoxes += b.title != kStartUpTitle &&
                            b.text.contains(QStringLiteral("did not accept the password"));
        EXPECT_EQ(refusedBoxes, c.refusals) << op.Describe().toStdString();
        if (c.started) {
            EXPECT_EQ(op.Count(kStartUpTitle), 0) << op.Describe().toStdString();
            EXPECT_TRUE(run.Form()->session().LogBuffer.contains(QStringLiteral("(2 of 3)")) ||
                        run.Form()->TextLog->toPlainText().contains(QStringLiteral("(2 of 3)")));
        } else {
            EXPECT_EQ(end.code, 1);
            ASSERT_FALSE(op.boxes.empty());
            EXPECT_EQ(op.boxes.back().title, kStartUpTitle);
            EXPECT_TRUE(op.boxes.back().text.contains(QStringLiteral("3 times")))
                << op.boxes.back().text.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("did not accept the password")))
                << err.toStdString();
        }
        // The passwords live in memory only.
        const QString all = Everything(rig.install, op, run) + err;
        for (const QString& typed : c.typed)
            EXPECT_FALSE(all.contains(typed)) << typed.toStdString() << " was written somewhere";
        if (run.Form()) run.Form()->close();
    }
}

// The JEOL socket interface where nothing listens yet: Retry once the
// instrument is there starts a new window that works, and says why it is a
// retry.
TEST(StartUpRetry, RetryStartsAgainOnceWhatFailedIsPutRight) {
    VELCARN_NEEDS_XVFB();
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    test::Install install;
    ASSERT_TRUE(test::SetUpFor(install, QStringLiteral("jeol-socket"),
                               {{QStringLiteral("port"), QString::number(port)}}));
    install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
    install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));

    test::Simulator instrument;
    AnsweringOperator op;
    QString retryText;
    op.answer = [&](const test::ShownBox& box) {
        if (box.title != kStartUpTitle) return Box::DefaultAnswer(box.style);
        retryText = box.text;
        // The operator switches the instrument on, then asks to try again.
        EXPECT_TRUE(instrument.Start(QStringLiteral(VELCARN_JEOL_SOCKET_SIM),
                                     {QStringLiteral("--port"), QString::number(port)}));
        return Box::AnswerRetry;
    };
    QString err;
    QTextStream errStream(&err);
    WindowRun run(op, {install.dir + QStringLiteral("velcarn"), install.dir}, false, errStream,
                  errStream);
    const RunEnd end = RunUntilSettled(run, 60000);
    ASSERT_TRUE(end.started) << op.Describe().toStdString();
    EXPECT_EQ(run.Tries(), 2);
    EXPECT_EQ(op.Count(kStartUpTitle), 1) << op.Describe().toStdString();
    // The box names the failure the first window met.
    ASSERT_GE(op.boxes.size(), 2u);
    const test::ShownBox& failure = op.boxes[op.boxes.size() - 2];
    EXPECT_TRUE(retryText.contains(failure.title + QStringLiteral(": ")))
        << retryText.toStdString();
    EXPECT_TRUE(retryText.contains(QStringLiteral("Retry")));
    EXPECT_TRUE(run.Form()->isVisible());
    EXPECT_TRUE(run.Form()->StartUpDone());
    test::WindowAccess::TimerLogWindowTick(*run.Form());
    EXPECT_TRUE(run.Form()->TextLog->toPlainText().contains(
        QStringLiteral("Start-up tried again after: ") + failure.title))
        << run.Form()->TextLog->toPlainText().toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    run.Form()->close();
}

// A SESAME controller that never answers: Cancel in the status window during
// the wait is no silent end.
TEST(StartUpRetry, CancelDuringTheWaitSaysWhatFailedAndQuitSaysItOnTheWayOut) {
    VELCARN_NEEDS_XVFB();
    if (!test::PtyPair::SocatInstalled()) GTEST_SKIP() << test::kNoSocat.toStdString();
    test::PtyPair line;
    ASSERT_TRUE(line.Ready());
    test::Install install;
    ASSERT_TRUE(
        test::SetUpFor(install, QStringLiteral("sesame"), {{QStringLiteral("device"), line.ours}}));
    AnsweringOperator op;
    op.answer = [](const test::ShownBox& box) {
        return box.title == kStartUpTitle ? Box::AnswerCancel : Box::DefaultAnswer(box.style);
    };
    QString err;
    QTextStream errStream(&err);
    WindowRun run(op, {install.dir + QStringLiteral("velcarn"), install.dir}, false, errStream,
                  errStream);
    QObject scope;
    QString waiting;
    QElapsedTimer shown;
    auto* cancel = new QTimer(&scope);
    QObject::connect(cancel, &QTimer::timeout, [&] {
        FormStatusAuto* status = run.Form() ? run.Form()->statusForm : nullptr;
        if (!status || !status->isVisible() ||
            !status->Work().startsWith(QStringLiteral("Please wait")))
            return;
        // Past the first second the program is waiting for the controller's
        // reply.
        if (!shown.isValid()) shown.start();
        if (shown.elapsed() < 1500) return;
        cancel->stop();
        waiting = status->Work();
        QTest::mouseClick(status->Command1, Qt::LeftButton);
    });
    cancel->start(50);
    const RunEnd end = RunUntilSettled(run, 60000);
    EXPECT_FALSE(end.started);
    EXPECT_EQ(end.code, 1);
    ASSERT_FALSE(waiting.isEmpty()) << "the status window never showed the wait";
    ASSERT_EQ(op.Count(kStartUpTitle), 1) << op.Describe().toStdString();
    const test::ShownBox& box = op.boxes.back();
    EXPECT_EQ(box.title, kStartUpTitle);
    EXPECT_TRUE(box.text.contains(QStringLiteral("cancelled"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(waiting)) << box.text.toStdString();
    EXPECT_EQ(box.style & 15, Box::RetryQuit);
    EXPECT_EQ(run.Failure(), run.Form()->StartUpFailure());
    EXPECT_TRUE(err.contains(QStringLiteral("velcarn: the start-up failed, Velcarn ends: ") +
                             run.Failure()))
        << err.toStdString();
    EXPECT_FALSE(run.Form()->isVisible());
}

}  // namespace
}  // namespace velcarn
