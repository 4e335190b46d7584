// A reading in the real windows on an X server (Xvfb): what the other
// commands may do while it runs (the cup button, the conditions, the cup
// stage), what the status window tells of it (the count's seconds, the
// average's readings, a pause), and what the beam-stability window says of
// the drift before it can judge it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <set>

#include "app/form_cond.h"
#include "app/form_stability.h"
#include "app/form_stage.h"
#include "interface_window_rig.h"
#include "support/rig.h"
#include "support/window_access.h"
#include "util/format.h"

namespace velcarn {
namespace {

class ReadingWindow : public testing::Test, public test::InterfaceRig {
  protected:
    QAction* MenuItem(const QString& menu, const QString& item) {
        for (QAction* m : form->menuBar()->actions())
            if (m->text() == menu && m->menu())
                for (QAction* a : m->menu()->actions())
                    if (a->text() == item) return a;
        return nullptr;
    }
    template <typename T>
    T* Status(const char* name) {
        return form->statusForm->findChild<T*>(QString::fromLatin1(name));
    }
    int Logged(const QString& label) { return static_cast<int>(Log().count(label)); }
};

enum class During { CupButton, Conditions, CupStage };

// The counter board counts the beam for a count time; a command made 0.5 s
// into the count either is refused (a beep, a word in the status window, the
// cup and the reading as they were) or, putting the cup in under an absorbed
// reading, ends the reading first, which then records nothing.
TEST_F(ReadingWindow, ACommandDuringAReadingNeitherMovesTheCupNorKeepsASpoiledReading) {
    VELCARN_NEEDS_XVFB();
    const QString why = Open(1);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_EQ(form->LabelBeamCountOrAverages->text(), QStringLiteral("Beam Count Time"));
    const struct {
        const char* what;
        bool absorbed;
        During during;
        bool refused;
    } cases[] = {
        {"Remove Velcarn under a cup reading", false, During::CupButton, true},
        {"Analytical Conditions under a cup reading", false, During::Conditions, true},
        {"Velcarn Cup Stage Position under a cup reading", false, During::CupStage, true},
        {"Insert Velcarn under an absorbed reading", true, During::CupButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString label = c.absorbed ? QStringLiteral("Absorbed sample current = ")
                                         : QStringLiteral("Velcarn beam current = ");
        (c.absorbed ? form->OptionAbsorbed : form->OptionVelcarn)->setChecked(true);
        form->TextBeamCountTime->setText(QStringLiteral("1.5"));
        const int logged = Logged(label), beeps = op.beeps;
        QTest::mouseClick(form->CommandCurrent, Qt::LeftButton);
        ASSERT_TRUE(form->session().CycleRunning()) << op.Describe().toStdString();
        QTest::qWait(500);
        ASSERT_TRUE(form->session().CycleRunning());
        const int cup = Flag(1);
        EXPECT_EQ(cup, c.absorbed ? 2 : 1) << "the start put the cup where the reading needs it";

        // A dialog that opens anyway is closed again, and the test says so.
        bool opened = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((qobject_cast<FormCond*>(w) || qobject_cast<FormVelcarnStage*>(w)) &&
                    w->isVisible()) {
                    opened = true;
                    static_cast<QDialog*>(w)->reject();
                }
        });
        watch.start();
        switch (c.during) {
            case During::CupButton:
                EXPECT_EQ(form->CommandBeamOnOff->text(), c.absorbed
                                                              ? QStringLiteral("Insert Velcarn")
                                                              : QStringLiteral("Remove Velcarn"));
                QTest::mouseClick(form->CommandBeamOnOff, Qt::LeftButton);
                break;
            case During::Conditions:
                MenuItem(QStringLiteral("&Conditions"), QStringLiteral("&Analytical Conditions"))
                    ->trigger();
                break;
            case During::CupStage:
                MenuItem(QStringLiteral("&File"), QStringLiteral("&Velcarn Cup Stage Position"))
                    ->trigger();
                break;
        }
        QTest::qWait(300);
        EXPECT_FALSE(opened);
        auto* note = Status<QLabel>("LabelNote");
        if (c.refused) {
            EXPECT_EQ(op.beeps, beeps + 1);
            ASSERT_TRUE(note);
            EXPECT_TRUE(note->text().contains(QStringLiteral("refused")))
                << note->text().toStdString();
            EXPECT_EQ(Flag(1), cup) << "the cup stays as the reading has it";
            EXPECT_TRUE(form->statusForm->isVisible());
            ASSERT_TRUE(test::WaitFor([&] { return Logged(label) == logged + 1; }, 10000))
                << "the reading goes on to its end: " << Log().toStdString();
            const QString log = Log();
            const QString shown =
                log.mid(log.lastIndexOf(label) + label.size()).section(u'\n', 0, 0);
            EXPECT_NEAR(LeadingNumber(shown), Expected(1), Expected(1) * 0.05)
                << shown.toStdString();
        } else {
            EXPECT_EQ(Flag(1), 1) << "the cup went in";
            EXPECT_EQ(form->CommandBeamOnOff->text(), QStringLiteral("Remove Velcarn"));
            EXPECT_FALSE(form->session().CycleRunning()) << "the reading ended first";
            EXPECT_FALSE(form->statusForm->isVisible());
            QTest::qWait(2000);  // past the count time
            EXPECT_EQ(Logged(label), logged) << "nothing recorded for it: " << Log().toStdString();
            EXPECT_TRUE(Log().contains(QStringLiteral("reading cancelled by Insert Velcarn")));
            EXPECT_TRUE(form->LabelCurrent->text().isEmpty())
                << "no running figure left behind: " << form->LabelCurrent->text().toStdString();
        }
        ASSERT_TRUE(test::WaitFor([&] { return !form->session().CycleRunning(); }, 5000));
    }
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

// Cancel in the status window part-way through a count: the running figure
// the value panel showed goes with it, the log says that nothing is
// recorded, and nothing is.
TEST_F(ReadingWindow, ACancelledReadingLeavesNoFigureBehindAndSaysSo) {
    VELCARN_NEEDS_XVFB();
    const QString why = Open(1);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    auto* bar = Status<QProgressBar>("ProgressBar");
    ASSERT_TRUE(bar);
    form->TextBeamCountTime->setText(QStringLiteral("2"));
    QTest::mouseClick(form->CommandCurrent, Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return bar->isVisible() && bar->value() > 100; }, 5000));
    EXPECT_FALSE(form->LabelCurrent->text().isEmpty()) << "the count shows its running value";
    QTest::mouseClick(form->statusForm->Command1, Qt::LeftButton);  // Cancel
    ASSERT_TRUE(test::WaitFor([&] { return !form->session().CycleRunning(); }, 5000));
    EXPECT_TRUE(form->LabelCurrent->text().isEmpty()) << form->LabelCurrent->text().toStdString();
    EXPECT_EQ(Logged(QStringLiteral("Velcarn reading cancelled: nothing is recorded for it")), 1)
        << Log().toStdString();
    QTest::qWait(2200);  // past the count time
    EXPECT_EQ(Logged(QStringLiteral("Velcarn beam current = ")), 0) << Log().toStdString();
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

// A count: the seconds counted and to go with a bar that follows them;
// Pause says so and holds them, Continue goes on to the reading.
TEST_F(ReadingWindow, TheStatusWindowFollowsACountAndSaysWhenItIsPaused) {
    VELCARN_NEEDS_XVFB();
    const QString why = Open(1);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    auto* line = Status<QLabel>("LabelProgress");
    auto* bar = Status<QProgressBar>("ProgressBar");
    ASSERT_TRUE(line && bar) << "the status window has a progress line and bar";
    form->TextBeamCountTime->setText(QStringLiteral("3"));
    QTest::mouseClick(form->CommandCurrent, Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return bar->isVisible() && bar->value() > 150; }, 5000))
        << line->text().toStdString();
    static const QRegularExpression counted(
        QStringLiteral(R"(^(\d+\.\d) s of 3\.0 s counted, (\d+\.\d) s to go$)"));
    const auto m = counted.match(line->text());
    ASSERT_TRUE(m.hasMatch()) << line->text().toStdString();
    const double done = m.captured(1).toDouble();
    EXPECT_NEAR(done + m.captured(2).toDouble(), 3.0, 0.051);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, 3);
    EXPECT_NEAR(bar->value(), 1000 * done / 3, 20);
    EXPECT_EQ(form->statusForm->Label1->text(),
              QStringLiteral("Measuring velcarn beam current..."));

    QTest::mouseClick(form->statusForm->Command2, Qt::LeftButton);  // Pause
    EXPECT_EQ(form->statusForm->Label1->text(),
              QStringLiteral("Paused: Measuring velcarn beam current..."));
    const QString held = line->text();
    QTest::qWait(600);
    EXPECT_EQ(line->text(), held) << "nothing is polled while paused";
    QTest::mouseClick(form->statusForm->Command2, Qt::LeftButton);  // Continue
    EXPECT_EQ(form->statusForm->Label1->text(),
              QStringLiteral("Measuring velcarn beam current..."));
    ASSERT_TRUE(test::WaitFor(
        [&] { return Logged(QStringLiteral("Velcarn beam current = ")) == 1; }, 10000));
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

// An average of readings each asked of the JEOL host over rlogin: the
// window counts them as they come, in order, up to all of them.
TEST_F(ReadingWindow, TheStatusWindowCountsTheReadingsOfAnAverage) {
    VELCARN_NEEDS_XVFB();
    const QString why = Open(7);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    auto* line = Status<QLabel>("LabelProgress");
    auto* bar = Status<QProgressBar>("ProgressBar");
    ASSERT_TRUE(line && bar) << "the status window has a progress line and bar";
    static const QRegularExpression averaged(QStringLiteral(R"(^(\d+) of 12 readings averaged$)"));
    std::vector<int> seen;
    QTimer sample;
    sample.setInterval(0);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const auto m = averaged.match(line->text());
        if (!line->isVisible() || !m.hasMatch()) return;
        const int n = m.captured(1).toInt();
        EXPECT_EQ(bar->value(), (1000 * n + 6) / 12) << n;
        if (seen.empty() || seen.back() != n) seen.push_back(n);
    });
    sample.start();
    form->TextBeamCountTime->setText(QStringLiteral("12"));
    QTest::mouseClick(form->CommandCurrent, Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor(
        [&] { return Logged(QStringLiteral("Velcarn beam current = ")) == 1; }, 30000));
    sample.stop();
    ASSERT_GE(seen.size(), 3u) << "the count grows as the readings come";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.front(), 0);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int n) { return n > 0 && n < 12; }));
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

// The stability window on the run's fake clock: the drift's "±" is its
// standard error, and until the drift is judged the window says what it
// still needs (readings, seconds, then minutes), and the minutes it names
// are enough.
TEST(StabilityWindow, UntilItJudgesTheDriftItSaysWhatItStillNeeds) {
    VELCARN_NEEDS_XVFB();
    test::Rig rig;
    ASSERT_TRUE(rig.Load()) << rig.Describe().toStdString();
    QWidget host;
    StabilityMonitor monitor(rig.s, &host);
    monitor.Show();
    FormStability* panel = monitor.Panel();
    ASSERT_TRUE(panel);
    bool labelled = false;
    for (QLabel* l : test::WindowAccess::FrameStatistics(*panel)->findChildren<QLabel*>())
        labelled = labelled || (l->text().startsWith(QStringLiteral("Drift")) &&
                                l->text().contains(QStringLiteral("standard error")));
    EXPECT_TRUE(labelled) << "the drift row names its \u00b1 as the standard error";

    const auto take = [&](StabilityMonitor& m, int n, double every) {
        // A noise of +, -, -, + about a steady beam: over whole groups of four
        // at an even pace its drift is nil.
        static constexpr double kNoise[] = {0.01, -0.01, -0.01, 0.01};
        for (int i = 0; i < n; ++i) {
            rig.loop.Advance(every);
            m.Add(BeamKind::Velcarn,
                  20 + kNoise[m.Record().Readings(BeamKind::Velcarn).size() % 4]);
        }
        return test::WindowAccess::LabelVerdict(*m.Panel())->text();
    };
    const struct {
        int readings;
        const char* says;
    } steps[] = {
        {4, "Velcarn needs 6 more readings and readings over 24 more seconds."},
        {6, "Velcarn needs readings over 12 more seconds."},
    };
    for (const auto& step : steps) {
        const QString text = take(monitor, step.readings, 2);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Not yet known whether the beam is within")));
        EXPECT_TRUE(text.contains(QString::fromUtf8(step.says)));
        EXPECT_EQ(monitor.Verdict(BeamKind::Velcarn), DriftVerdict::Unknown);
    }

    // Enough readings over enough time, but the 95 % range still reaches
    // across the limit: the minutes named, at this rate, settle it.
    StabilityMonitor steady(rig.s, &host);
    steady.Show();
    const QString text = take(steady, 12, 10);
    EXPECT_EQ(steady.Verdict(BeamKind::Velcarn), DriftVerdict::Unknown);
    static const QRegularExpression minutes(QStringLiteral(
        R"(Velcarn needs about (\d+) more minutes of readings: its drift, -?\d+\.\d+ ± (\d+\.\d+) %/h at 95 %)"));
    const auto m = minutes.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_GT(m.captured(2).toDouble(), 0.5) << "the range is wider than the limit";
    const int more = m.captured(1).toInt();
    EXPECT_GE(more, 2);
    // A whole number of groups of four, a fifth more than the minutes named.
    take(steady, (static_cast<int>(std::ceil(more * 6 * 1.2)) + 3) / 4 * 4, 10);
    EXPECT_EQ(steady.Verdict(BeamKind::Velcarn), DriftVerdict::Within)
        << test::WindowAccess::LabelVerdict(*steady.Panel())->text().toStdString();
    EXPECT_TRUE(test::WindowAccess::LabelVerdict(*steady.Panel())
                    ->text()
                    .startsWith(QStringLiteral("The beam is within")));
}

}  // namespace
}  // namespace velcarn
