// The beam-stability monitor: its window after a cycle of readings on the
// simulated instrument (the chart holds what the log says, the statistics
// follow, zoom and follow, export), and the drift verdict with its log lines
// over a run of known drift on the fake clock.
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/form_stability.h"
#include "app/window_fixture.h"
#include "support/rig.h"
#include "support/window_access.h"
#include "util/format.h"

namespace velcarn {
namespace {

using test::Window;

// The values of the log lines that start with `label`.
std::vector<double> Logged(const QString& log, const QString& label) {
    std::vector<double> values;
    for (const QString& line : log.split(u'\n')) {
        const qsizetype at = line.indexOf(label);
        if (at >= 0) values.push_back(line.mid(at + label.size()).section(u' ', 0, 0).toDouble());
    }
    return values;
}

QAction* MenuItem(QMenuBar* bar, const QString& menu, const QString& item) {
    for (QAction* m : bar->actions())
        if (m->text() == menu && m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == item) return a;
    return nullptr;
}

// Every control of the main window with its place, to see that nothing moves.
QString Geometry(QWidget* window) {
    QString all = QStringLiteral("%1x%2\n").arg(window->width()).arg(window->height());
    for (QWidget* w : window->findChildren<QWidget*>())
        // (Qt's own parts, such as a scroll bar that comes with a longer log, aside.)
        if (w->window() == window && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QStringLiteral("qt_")))
            all += w->objectName() + QStringLiteral(" %1,%2 %3x%4\n")
                                         .arg(w->x())
                                         .arg(w->y())
                                         .arg(w->width())
                                         .arg(w->height());
    return all;
}

TEST_F(Window, StabilityWindowShowsTheCycleOfReadings) {
    ASSERT_TRUE(Open()) << op.Describe().toStdString();
    const QString layout = Geometry(form.get());
    test::WindowAccess::TimerPositionCount(*form)->stop();  // ticks are driven by hand
    form->TextBeamCountTime->setText(QStringLiteral("1"));
    form->CheckCycle->setChecked(true);
    form->CommandCurrent->click();
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(30);
        test::WindowAccess::TimerPositionCountTick(*form);
    }
    form->CheckCycle->setChecked(false);
    test::WindowAccess::TimerPositionCountTick(*form);  // the reading under way ends the cycle
    const QString label = QStringLiteral("Velcarn beam current = ");
    const std::vector<double> logged = Logged(Log(), label);
    ASSERT_GE(logged.size(), 8u) << Log().toStdString();

    QAction* item =
        MenuItem(form->menuBar(), QStringLiteral("&Window"), QStringLiteral("Beam &Stability"));
    ASSERT_TRUE(item);
    item->trigger();
    FormStability* panel = form->stability->Panel();
    ASSERT_TRUE(panel && panel->isVisible() && panel->isWindow());

    // Each logged reading is a point, in order, as the log shows it.
    QLineSeries* cup = panel->Series[0];
    ASSERT_EQ(cup->count(), static_cast<int>(logged.size()));
    EXPECT_EQ(panel->Series[1]->count(), 0);
    for (int i = 0; i < cup->count(); ++i) {
        EXPECT_EQ(FormatMask(cup->at(i).y(), s().BeamCurrentFormat).trimmed().toDouble(),
                  logged[i]);
        if (i > 0) {
            EXPECT_GT(cup->at(i).x(), cup->at(i - 1).x());
        }
    }
    EXPECT_EQ(cup->at(0).x(), 0);
    const auto value = [&](int kind, int row) { return panel->LabelValues[kind][row]->text(); };
    EXPECT_EQ(value(0, 0), QString::number(logged.size()));
    // The figures are those of the readings themselves (the points), which
    // the log shows rounded; the window gives six significant digits.
    std::vector<double> points;
    for (int i = 0; i < cup->count(); ++i) points.push_back(cup->at(i).y());
    const double mean = std::accumulate(points.begin(), points.end(), 0.0) / points.size();
    // (Six digits are within five parts in a million, and a little over.)
    const auto shows = [](const QString& text, double exact) {
        return std::abs(text.toDouble() - exact) <= std::abs(exact) * 6e-6;
    };
    EXPECT_PRED2(shows, value(0, 1), mean);
    EXPECT_PRED2(shows, value(0, 5), *std::min_element(points.begin(), points.end()));
    EXPECT_PRED2(shows, value(0, 6), *std::max_element(points.begin(), points.end()));
    EXPECT_GT(value(0, 2).toDouble(), 0);  // the simulated beam is noisy
    EXPECT_EQ(value(1, 0), QStringLiteral("0"));
    EXPECT_EQ(value(1, 1), QStringLiteral("-"));
    // A second's readings say nothing of the drift per hour.
    EXPECT_TRUE(test::WindowAccess::LabelVerdict(*panel)->text().startsWith(
        QStringLiteral("Not yet known")));
    EXPECT_FALSE(Log().contains(QStringLiteral("drift =")));

    // The view ends at the newest reading; zooming in halves the span and
    // keeps following; a zoom of one's own stops following.
    const double newest = cup->at(cup->count() - 1).x();
    EXPECT_NEAR(test::WindowAccess::AxisTime(*panel)->max(), std::max(newest, 1.0), 1e-9);
    EXPECT_TRUE(test::WindowAccess::CheckFollow(*panel)->isChecked());
    // A span longer than the run shows the run, not the span's empty end;
    // the verdict names the span.
    test::WindowAccess::SpinMinutes(*panel)->setValue(999);
    test::WindowAccess::OptionLastMinutes(*panel)->setChecked(true);
    EXPECT_NEAR(test::WindowAccess::AxisTime(*panel)->max(), std::max(newest, 1.0), 1e-9);
    EXPECT_TRUE(test::WindowAccess::LabelVerdict(*panel)->text().contains(
        QStringLiteral("over the last 999 minutes")));
    test::WindowAccess::SpinMinutes(*panel)->setValue(1);
    EXPECT_TRUE(test::WindowAccess::LabelVerdict(*panel)->text().contains(
        QStringLiteral("over the last minute:")))
        << test::WindowAccess::LabelVerdict(*panel)->text().toStdString();
    test::WindowAccess::OptionWholeRun(*panel)->setChecked(true);
    const double width =
        test::WindowAccess::AxisTime(*panel)->max() - test::WindowAccess::AxisTime(*panel)->min();
    test::WindowAccess::CommandZoomIn(*panel)->click();
    EXPECT_NEAR(
        test::WindowAccess::AxisTime(*panel)->max() - test::WindowAccess::AxisTime(*panel)->min(),
        width / 2, 1e-9);
    EXPECT_TRUE(test::WindowAccess::CheckFollow(*panel)->isChecked());
    for (int i = 0; i < cup->count(); ++i) {
        EXPECT_GE(cup->at(i).y(), test::WindowAccess::AxisCurrent(*panel)->min());
        EXPECT_LE(cup->at(i).y(), test::WindowAccess::AxisCurrent(*panel)->max());
    }
    panel->Chart->zoomIn(QRectF(panel->Chart->plotArea().center(), QSizeF(20, 20)));
    EXPECT_FALSE(test::WindowAccess::CheckFollow(*panel)->isChecked());

    // A reading taken while the window is open appears at once, and the
    // view follows again after Whole Run.
    form->OptionAbsorbed->setChecked(true);
    form->CommandCurrent->click();
    test::WindowAccess::TimerPositionCountTick(*form);
    const std::vector<double> absorbed =
        Logged(Log(), QStringLiteral("Absorbed sample current = "));
    ASSERT_EQ(absorbed.size(), 1u);
    ASSERT_EQ(panel->Series[1]->count(), 1);
    EXPECT_EQ(FormatMask(panel->Series[1]->at(0).y(), s().BeamCurrentFormat).trimmed().toDouble(),
              absorbed[0]);
    EXPECT_EQ(value(1, 0), QStringLiteral("1"));
    EXPECT_EQ(value(1, 2), QStringLiteral("-"));
    test::WindowAccess::CommandShowAll(*panel)->click();
    EXPECT_TRUE(test::WindowAccess::CheckFollow(*panel)->isChecked());
    EXPECT_EQ(test::WindowAccess::AxisTime(*panel)->min(), 0);
    EXPECT_GE(test::WindowAccess::AxisTime(*panel)->max(), panel->Series[1]->at(0).x());

    // The exports: a PNG of the chart with its statistics, a PDF with the
    // same text, and a clear box for a place that cannot be written.
    QTemporaryDir temp;
    const QString png = temp.filePath(QStringLiteral("beam.png"));
    const QString pdf = temp.filePath(QStringLiteral("beam.pdf"));
    ASSERT_TRUE(panel->ExportPng(png)) << op.Describe().toStdString();
    const QImage image(png);
    EXPECT_EQ(image.width(), test::WindowAccess::ChartView(*panel)->width());
    EXPECT_EQ(image.height(), test::WindowAccess::ChartView(*panel)->height() +
                                  test::WindowAccess::FrameStatistics(*panel)->height());
    ASSERT_TRUE(panel->ExportPdf(pdf)) << op.Describe().toStdString();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (text.waitForFinished(20000)) {
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(words.contains(QStringLiteral("Standard deviation"))) << words.toStdString();
        EXPECT_TRUE(words.contains(QStringLiteral("Beam current"))) << words.toStdString();
    }
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
    for (const QString& bad : {temp.filePath(QStringLiteral("none/beam.png")),
                               temp.filePath(QStringLiteral("none/beam.pdf"))}) {
        op.boxes.clear();
        EXPECT_FALSE(bad.endsWith(QStringLiteral("png")) ? panel->ExportPng(bad)
                                                         : panel->ExportPdf(bad));
        ASSERT_EQ(op.boxes.size(), 1u);
        EXPECT_EQ(op.boxes[0].title, QStringLiteral("StabilityExport"));
        EXPECT_TRUE(op.boxes[0].text.contains(bad));
    }

    // The main window is laid out as before, with the panel open or closed.
    EXPECT_EQ(Geometry(form.get()).toStdString(), layout.toStdString());
    panel->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(Geometry(form.get()).toStdString(), layout.toStdString());
    form->close();
    EXPECT_FALSE(panel->isVisible());
}

// A run on the fake clock, a reading every 10 s with a little noise: half an
// hour steady, half an hour drifting by 5 %/h, half an hour steady again.
// Over the last 10 minutes the verdict goes within, outside, within, one log
// line each; over the whole run it is outside.
TEST(StabilityMonitor, EachChangeOfTheVerdictIsLoggedOnce) {
    test::Rig rig;
    ASSERT_TRUE(rig.Load()) << rig.Describe().toStdString();
    ASSERT_FLOAT_EQ(rig.s.settings.StabilityDriftLimit, 0.5f);  // the demo's
    QWidget host;
    StabilityMonitor monitor(rig.s, &host);
    monitor.SetMinutes(10.0);
    double level = 20;
    const auto take = [&](int n, double percentPerHour) {
        for (int i = 0; i < n; ++i) {
            rig.loop.Advance(10);
            level += 20 * percentPerHour / 100 / 360;
            monitor.Add(BeamKind::Velcarn, level + (i % 2 ? 0.01 : -0.01));
        }
    };
    const QString label = QStringLiteral("Velcarn beam drift = ");
    const auto verdicts = [&] {
        QStringList v;
        for (const QString& line : rig.Log().split(QStringLiteral("\r\n")))
            if (line.contains(label))
                v << line.section(QStringLiteral(", "), -1).section(u' ', 0, 0) + u' ' +
                         line.section(QStringLiteral(" %/h "), 1).section(u',', 0, 0);
        return v;
    };
    take(180, 0);
    EXPECT_EQ(monitor.Verdict(BeamKind::Velcarn), DriftVerdict::Within);
    take(180, 5);
    EXPECT_EQ(monitor.Verdict(BeamKind::Velcarn), DriftVerdict::Outside);
    take(180, 0);
    EXPECT_EQ(monitor.Verdict(BeamKind::Velcarn), DriftVerdict::Within);
    EXPECT_EQ(monitor.Verdict(BeamKind::Absorbed), DriftVerdict::Unknown);
    const QString last10 = QStringLiteral("over the last 10 minutes");
    EXPECT_EQ(verdicts(),
              QStringList({QStringLiteral("within ") + last10, QStringLiteral("outside ") + last10,
                           QStringLiteral("within ") + last10}));

    monitor.Show();
    FormStability* panel = monitor.Panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Series[0]->count(), 540);
    EXPECT_EQ(panel->LabelValues[0][0]->text(), QStringLiteral("61"));  // both ends of 600 s
    EXPECT_NEAR(panel->LabelValues[0][1]->text().toDouble(), 20 * (1 + 0.05 * 0.5), 0.001);
    EXPECT_TRUE(test::WindowAccess::LabelVerdict(*panel)->text().startsWith(
        QStringLiteral("The beam is within the drift limit of 0.5 %/h over the last 10 minutes")))
        << test::WindowAccess::LabelVerdict(*panel)->text().toStdString();

    // The window's range is the monitor's: the whole run drifted.
    EXPECT_TRUE(test::WindowAccess::OptionLastMinutes(*panel)->isChecked());
    EXPECT_EQ(test::WindowAccess::SpinMinutes(*panel)->value(), 10);
    test::WindowAccess::OptionWholeRun(*panel)->setChecked(true);
    EXPECT_FALSE(monitor.Minutes());
    EXPECT_EQ(panel->LabelValues[0][0]->text(), QStringLiteral("540"));
    EXPECT_TRUE(test::WindowAccess::LabelVerdict(*panel)->text().startsWith(
        QStringLiteral("The beam drifts OUTSIDE the limit of 0.5 %/h over the whole run")))
        << test::WindowAccess::LabelVerdict(*panel)->text().toStdString();
    EXPECT_EQ(verdicts().size(), 4);
    EXPECT_EQ(verdicts().back(), QStringLiteral("outside over the whole run"));
}

}  // namespace
}  // namespace velcarn
