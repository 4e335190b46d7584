/*
 * Collects beam readings of both kinds, judges their drift against the configured limit, and draws
 * them in a chart window. For each reading, StabilityMonitor::Add stores it, recomputes per-kind
 * statistics and verdicts in Judge, logs any verdict that changed, and then emits readingAdded.
 * The window, FormStability, is built the first time Show is called and is connected to that
 * signal. From then on it appends each point, refreshes its statistics grid and verdict text, and
 * follows the newest reading unless the user zooms or pans. settingRange_ marks axis changes made
 * by the code itself, so that only user changes turn following off.
 */
#include "app/form_stability.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/help_viewer.h"
#include "app/window_places.h"
#include "instrument/session.h"
#include "output/log.h"
#include "util/format.h"
#include "util/operation.h"

namespace velcarn {

namespace {

const QString kExportTitle = QStringLiteral("StabilityExport");
// Each reading is marked on its line until there are too many to tell apart.
constexpr int kMarkedPoints = 200;

QString KindName(BeamKind kind) {
    return kind == BeamKind::Velcarn ? QStringLiteral("Velcarn") : QStringLiteral("Absorbed");
}

QString Percent(double value) {
    return QString::number(value, 'f', 3);
}

QString Current(double value, int digits = 6) {
    return QString::number(value, 'g', digits);
}

// Ticks at round steps (1, 2 or 5 times a power of ten, about five of them
// over the range), labelled with the decimals the step needs.
void RoundTicks(QValueAxis* axis, double from, double to) {
    // The span is cut into about five steps, and each step is rounded to 1, 2 or 5 times a power
    // of ten. For example, 0 to 7 gives rough 1.4 and a step of 1 labelled "%.0f", while 0 to 0.3
    // gives rough 0.06 and a step of 0.05 labelled "%.2f".
    const double rough = (to - from) / 5;
    // A range that is empty, reversed or not a number leaves the axis as it was.
    if (!(rough > 0)) return;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough / power < 2 ? power : rough / power < 5 ? 2 * power : 5 * power;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // The 1e-9 keeps an exact power of ten such as 0.1 at one decimal even when log10 comes out a
    // hair below -1.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + u'f');
}

QString RangeText(std::optional<double> minutes) {
    if (!minutes) return QStringLiteral("over the whole run");
    return *minutes == 1 ? QStringLiteral("over the last minute")
                         : QStringLiteral("over the last %1 minutes").arg(*minutes);
}

// What one kind's drift still needs before it gives a verdict: the readings
// or the time that JudgeDrift asks for, or, with those, a 95 % range that
// clears the limit.
QString StillNeeds(const BeamStatistics& st, double limit, std::optional<double> minutes) {
    QStringList needs;
    // A negative shortfall means the minimum count is already met, so nothing is asked for. A
    // shortfall of exactly one takes the singular wording.
    const int readings = kDriftMinReadings - st.count;
    if (readings > 0)
        needs << (readings == 1 ? QStringLiteral("1 more reading")
                                : QStringLiteral("%1 more readings").arg(readings));
    // The time still needed is rounded up to whole seconds, so any part of a second counts as one.
    const double seconds = std::ceil(kDriftMinSeconds - st.seconds);
    if (seconds > 0) needs << QStringLiteral("readings over %1 more seconds").arg(seconds);
    if (!needs.isEmpty()) return QStringLiteral("needs ") + needs.join(QStringLiteral(" and "));
    if (!st.driftPercentPerHour) return QStringLiteral("needs readings whose mean is not zero");
    const double margin = DriftMargin95(st);
    // room is the distance between the drift and the limit on either side, so it is used whether
    // the drift lies inside or outside the limit.
    const double room = std::fabs(limit - std::fabs(*st.driftPercentPerHour));
    const QString spans = QStringLiteral(": its drift, ") + Percent(*st.driftPercentPerHour) +
                          QStringLiteral(" ± ") + Percent(margin) +
                          QStringLiteral(" %/h at 95 %, still reaches across the limit");
    // Readings going on at this rate shrink the slope's error as the time
    // they span to the power 3/2: the time that would clear the limit.
    const double total = room > 0 ? st.seconds * std::pow(margin / room, 2.0 / 3.0) : HUGE_VAL;
    // The margin shrinks as the span to the power 3/2, so reaching room takes span ×
    // (margin/room)^(2/3). For example, 600 s with margin 0.8 and room 0.1 gives 600 × 4 = 2400 s.
    // If that exceeds the chosen window, readings inside the window alone can never decide the
    // verdict.
    if (minutes && total > *minutes * 60)
        return QStringLiteral("needs a longer span (or the whole run)") + spans;
    // In the example above, (2400 − 600)/60 gives 30 more minutes. A room of zero gives HUGE_VAL,
    // which fails the one-day test below.
    const double more = std::ceil((total - st.seconds) / 60);
    if (!(more <= 24 * 60)) return QStringLiteral("needs more readings over a longer time") + spans;
    return (more <= 1 ? QStringLiteral("needs about a minute more of readings")
                      : QStringLiteral("needs about %1 more minutes of readings").arg(more)) +
           spans;
}

}  // namespace

// The monitor is a child of the main window, so it is deleted with it.
StabilityMonitor::StabilityMonitor(Session& session, QWidget* mainWindow)
    : QObject(mainWindow), s_(session), mainWindow_(mainWindow) {}

double StabilityMonitor::Limit() const {
    return s_.settings.StabilityDriftLimit;
}

void StabilityMonitor::Add(BeamKind kind, double current, bool stage) {
    // The start time is stamped at the record's first reading and becomes the time axis title.
    if (record_.Empty())
        startText_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    record_.Add(kind, s_.loop.Now(), current, stage);
    // Judging comes before the signal, so the window's Append already reads the new statistics and
    // verdicts.
    Judge();
    Q_EMIT readingAdded(kind);
}

void StabilityMonitor::SetMinutes(std::optional<double> minutes) {
    minutes_ = minutes;
    Judge();
}

void StabilityMonitor::Judge() {
    for (int k = 0; k < kBeamKinds; ++k) {
        const auto kind = static_cast<BeamKind>(k);
        // The statistics are stored per kind, and the reference then points at the stored copy
        // that the window reads.
        const BeamStatistics& statistics = statistics_[k] = record_.Statistics(kind, minutes_);
        const DriftVerdict verdict = JudgeDrift(statistics, Limit());
        verdict_[k] = verdict;
        // A drift not yet known says nothing new: the log keeps the last
        // verdict until the readings show the other one.
        if (verdict == DriftVerdict::Unknown || verdict == logged_[k]) continue;
        logged_[k] = verdict;
        IOWriteLog(
            s_, (kind == BeamKind::Velcarn ? QStringLiteral("Velcarn beam drift = ")
                                           : QStringLiteral("Absorbed sample drift = ")) +
                    Percent(*statistics.driftPercentPerHour) + QStringLiteral(" %/h ") +
                    RangeText(minutes_) +
                    (verdict == DriftVerdict::Within ? QStringLiteral(", within the limit of ")
                                                     : QStringLiteral(", outside the limit of ")) +
                    QString::number(Limit(), 'g', 6) + QStringLiteral(" %/h"));
    }
}

void StabilityMonitor::Show() {
    // The window is built only once. Its connection to readingAdded starts then, and each Show
    // still redraws the whole record through Rebuild.
    if (!panel_) {
        panel_ = new FormStability(s_, *this, mainWindow_);
        connect(this, &StabilityMonitor::readingAdded, panel_, &FormStability::Append);
        // Where it was last kept, else beside the main window (not over
        // its controls).
        if (!places || !places->Restore(panel_)) MoveBeside(*panel_, mainWindow_);
    }
    panel_->Rebuild();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void StabilityMonitor::Hide() {
    if (panel_) panel_->hide();
}

// The window is a top-level window whose parent is the main window, so it closes and is deleted
// with it.
FormStability::FormStability(Session& session, StabilityMonitor& monitor, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), monitor_(monitor) {
    setObjectName(QStringLiteral("FormSTABILITY"));
    setWindowTitle(QStringLiteral("Beam Stability"));
    BuildControls();
    // The range the monitor judges over, as it was chosen before.
    span_ = monitor_.Minutes();
    if (span_) {
        // The blockers keep restoring the earlier choice from running ChooseRange, which would
        // judge again and reset the chart.
        const QSignalBlocker blockSpin(SpinMinutes), blockOption(OptionLastMinutes);
        SpinMinutes->setValue(static_cast<int>(*span_));
        OptionLastMinutes->setChecked(true);
    }
    InstallHelpKey(this, s_, objectName());
    resize(900, 640);
}

void FormStability::BuildControls() {
    Chart = new QChart;
    Chart->setTitle(QStringLiteral("Beam current"));
    Chart->legend()->setAlignment(Qt::AlignBottom);
    AxisTime = new QValueAxis(Chart);
    AxisCurrent = new QValueAxis(Chart);
    Chart->addAxis(AxisTime, Qt::AlignBottom);
    Chart->addAxis(AxisCurrent, Qt::AlignLeft);
    for (int k = 0; k < kBeamKinds; ++k) {
        Series[k] = new QLineSeries(Chart);
        Series[k]->setName(KindName(static_cast<BeamKind>(k)));
        Chart->addSeries(Series[k]);
        Series[k]->attachAxis(AxisTime);
        Series[k]->attachAxis(AxisCurrent);
    }
    StageMarks = new QScatterSeries(Chart);
    StageMarks->setName(QStringLiteral("Velcarn (stage)"));
    StageMarks->setMarkerSize(9);
    Chart->addSeries(StageMarks);
    StageMarks->attachAxis(AxisTime);
    StageMarks->attachAxis(AxisCurrent);
    ShowStageLegend();
    ChartView = new QChartView(Chart, this);
    ChartView->setObjectName(QStringLiteral("ChartView"));
    ChartView->setRenderHint(QPainter::Antialiasing);
    // The window is not made so small that the plot and its axes vanish:
    // the legend, title and axis labels take about 160 of these pixels.
    ChartView->setMinimumSize(480, 340);
    // Drag a rectangle to zoom into it, right-click to zoom out; either
    // leaves the newest reading behind.
    ChartView->setRubberBand(QChartView::RectangleRubberBand);
    // Any time-axis change the code did not make itself, such as a rubber-band zoom or a
    // right-click zoom out, turns following off. Without this, the next reading would snap the
    // view back.
    connect(AxisTime, &QValueAxis::rangeChanged, this, [this](qreal from, qreal to) {
        RoundTicks(AxisTime, from, to);
        if (!settingRange_) CheckFollow->setChecked(false);
    });
    connect(AxisCurrent, &QValueAxis::rangeChanged, this,
            [this](qreal from, qreal to) { RoundTicks(AxisCurrent, from, to); });

    FrameStatistics = new QGroupBox(QStringLiteral("Statistics"), this);
    FrameStatistics->setObjectName(QStringLiteral("FrameStatistics"));
    auto* grid = new QGridLayout(FrameStatistics);
    const char* rows[kRows] = {
        "Readings", "Mean",   "Standard deviation", "RSD (%)", "Drift \u00b1 standard error (%/h)",
        "Minimum",  "Maximum"};
    for (int k = 0; k < kBeamKinds; ++k) {
        auto* head = new QLabel(KindName(static_cast<BeamKind>(k)), FrameStatistics);
        head->setAlignment(Qt::AlignRight);
        grid->addWidget(head, 0, k + 1);
    }
    for (int r = 0; r < kRows; ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(rows[r]), FrameStatistics), r + 1, 0);
        for (int k = 0; k < kBeamKinds; ++k) {
            auto* value = new QLabel(FrameStatistics);
            value->setObjectName(QStringLiteral("LabelValue%1%2").arg(k).arg(r));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Each value label is wide enough for a drift shown as "value ± error".
            value->setMinimumWidth(
                fontMetrics().horizontalAdvance(QStringLiteral("0.000 ± 0.000")));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            LabelValues[k][r] = value;
            grid->addWidget(value, r + 1, k + 1);
        }
    }
    LabelVerdict = new QLabel(FrameStatistics);
    LabelVerdict->setObjectName(QStringLiteral("LabelVerdict"));
    LabelVerdict->setWordWrap(true);
    QFont bold = LabelVerdict->font();
    bold.setBold(true);
    LabelVerdict->setFont(bold);
    grid->addWidget(LabelVerdict, kRows + 1, 0, 1, kBeamKinds + 1);

    auto* range = new QGroupBox(QStringLiteral("Statistics Over"), this);
    OptionWholeRun = new QRadioButton(QStringLiteral("The whole run"), range);
    OptionWholeRun->setObjectName(QStringLiteral("OptionWholeRun"));
    OptionWholeRun->setChecked(true);
    OptionLastMinutes = new QRadioButton(QStringLiteral("The last"), range);
    OptionLastMinutes->setObjectName(QStringLiteral("OptionLastMinutes"));
    SpinMinutes = new QSpinBox(range);
    SpinMinutes->setObjectName(QStringLiteral("SpinMinutes"));
    SpinMinutes->setRange(1, 24 * 60);
    SpinMinutes->setValue(10);
    SpinMinutes->setSuffix(QStringLiteral(" minutes"));
    // The suffix is switched between singular and plural as the value passes 1.
    connect(SpinMinutes, &QSpinBox::valueChanged, this, [this](int minutes) {
        SpinMinutes->setSuffix(minutes == 1 ? QStringLiteral(" minute")
                                            : QStringLiteral(" minutes"));
    });
    auto* rangeLayout = new QGridLayout(range);
    rangeLayout->addWidget(OptionWholeRun, 0, 0, 1, 2);
    rangeLayout->addWidget(OptionLastMinutes, 1, 0);
    rangeLayout->addWidget(SpinMinutes, 1, 1);
    // toggled fires both when the option is checked and when it is unchecked. Choosing the whole
    // run therefore also runs ChooseRange, through this option's unchecking.
    connect(OptionLastMinutes, &QRadioButton::toggled, this, [this] { ChooseRange(); });
    connect(SpinMinutes, &QSpinBox::valueChanged, this, [this] {
        if (OptionLastMinutes->isChecked()) ChooseRange();
    });

    auto* view = new QGroupBox(QStringLiteral("Chart"), this);
    CheckFollow = new QCheckBox(QStringLiteral("Follow the newest reading"), view);
    CheckFollow->setObjectName(QStringLiteral("CheckFollow"));
    CheckFollow->setChecked(true);
    // Turning following on fits the view again, while turning it off leaves the current view in
    // place.
    connect(CheckFollow, &QCheckBox::toggled, this, [this](bool on) {
        if (on) UpdateView();
    });
    const auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(caption), view);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    CommandZoomIn = button("Zoom In", "CommandZoomIn");
    CommandZoomOut = button("Zoom Out", "CommandZoomOut");
    CommandShowAll = button("Whole Run", "CommandShowAll");
    CommandExportPng = button("Export PNG...", "CommandExportPng");
    CommandExportPdf = button("Export PDF...", "CommandExportPdf");
    auto* viewLayout = new QGridLayout(view);
    viewLayout->addWidget(CheckFollow, 0, 0, 1, 3);
    viewLayout->addWidget(CommandZoomIn, 1, 0);
    viewLayout->addWidget(CommandZoomOut, 1, 1);
    viewLayout->addWidget(CommandShowAll, 1, 2);
    viewLayout->addWidget(CommandExportPng, 2, 0);
    viewLayout->addWidget(CommandExportPdf, 2, 1);
    connect(CommandZoomIn, &QPushButton::clicked, this, [this] { Zoom(0.5); });
    connect(CommandZoomOut, &QPushButton::clicked, this, [this] { Zoom(2); });
    connect(CommandShowAll, &QPushButton::clicked, this, [this] {
        // The whole run is shown again from zero. The reset runs under settingRange_ so that it
        // does not untick following, and UpdateView is called directly in case following was
        // already on and toggled does not fire.
        span_.reset();
        settingRange_ = true;
        Chart->zoomReset();
        settingRange_ = false;
        CheckFollow->setChecked(true);
        UpdateView();
    });
    connect(CommandExportPng, &QPushButton::clicked, this,
            [this] { Export(QStringLiteral("PNG")); });
    connect(CommandExportPdf, &QPushButton::clicked, this,
            [this] { Export(QStringLiteral("PDF")); });

    auto* side = new QVBoxLayout;
    side->addWidget(range);
    side->addWidget(view);
    side->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FrameStatistics, 1);
    bottom->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ChartView, 1);
    layout->addLayout(bottom);
}

void FormStability::Rebuild() {
    const BeamRecord& record = monitor_.Record();
    settingRange_ = true;
    QList<QPointF> stage;
    for (int k = 0; k < kBeamKinds; ++k) {
        QList<QPointF> points;
        for (const BeamReading& r : record.Readings(static_cast<BeamKind>(k))) {
            // x is minutes since the record's first reading, so a reading 90 s after it is drawn
            // at 1.5. Stage readings of either kind collect into one scatter series.
            points.append({(r.seconds - record.First()) / 60, r.current});
            if (r.stage) stage.append(points.back());
        }
        Series[k]->replace(points);
        Series[k]->setPointsVisible(points.size() <= kMarkedPoints);
    }
    StageMarks->replace(stage);
    ShowStageLegend();
    settingRange_ = false;
    UpdateStatistics();
    UpdateView();
}

void FormStability::Append(BeamKind kind) {
    const BeamRecord& record = monitor_.Record();
    // This takes the kind's newest reading, which holds because the signal is emitted right after
    // Add has stored it.
    const BeamReading& r = record.Readings(kind).back();
    // The flag is raised around the series change so that any axis range change it causes does not
    // untick following.
    settingRange_ = true;
    QLineSeries* series = Series[static_cast<int>(kind)];
    series->append((r.seconds - record.First()) / 60, r.current);
    series->setPointsVisible(series->count() <= kMarkedPoints);
    if (r.stage) {
        StageMarks->append((r.seconds - record.First()) / 60, r.current);
        ShowStageLegend();
    }
    settingRange_ = false;
    UpdateStatistics();
    UpdateView();
}

void FormStability::ShowStageLegend() {
    // The legend names the stage marks once there is one to see.
    for (QLegendMarker* marker : Chart->legend()->markers(StageMarks))
        marker->setVisible(StageMarks->count() > 0);
}

void FormStability::UpdateStatistics() {
    const QString none = QStringLiteral("-");
    QStringList within, outside;
    for (int k = 0; k < kBeamKinds; ++k) {
        const auto kind = static_cast<BeamKind>(k);
        const BeamStatistics& st = monitor_.Statistics(kind);
        // Mean, minimum and maximum need one reading. Standard deviation and RSD need two, and
        // each missing value shows as "-".
        const bool some = st.count > 0, spread = st.count > 1;
        const QString values[kRows] = {
            QString::number(st.count),
            some ? Current(st.mean) : none,
            spread ? Current(st.sd, 3) : none,
            spread && st.rsdPercent ? Percent(*st.rsdPercent) : none,
            st.driftPercentPerHour ? Percent(*st.driftPercentPerHour) + QStringLiteral(" ± ") +
                                         Percent(st.driftErrorPercentPerHour)
                                   : none,
            some ? Current(st.min) : none,
            some ? Current(st.max) : none,
        };
        for (int r = 0; r < kRows; ++r) LabelValues[k][r]->setText(values[r]);
        if (!st.driftPercentPerHour) continue;
        const QString drift = KindName(kind) + QStringLiteral(" drift ") +
                              Percent(*st.driftPercentPerHour) + QStringLiteral(" %/h");
        // Each kind with a drift goes into the within list or the outside list according to its
        // verdict.
        if (monitor_.Verdict(kind) == DriftVerdict::Within) within << drift;
        if (monitor_.Verdict(kind) == DriftVerdict::Outside) outside << drift;
    }
    // Each kind that has readings but no verdict says what it still needs.
    QStringList unknown;
    for (int k = 0; k < kBeamKinds; ++k) {
        const auto kind = static_cast<BeamKind>(k);
        const BeamStatistics& st = monitor_.Statistics(kind);
        // Kinds with readings but no verdict are collected separately, each with what it still
        // needs.
        if (st.count > 0 && monitor_.Verdict(kind) == DriftVerdict::Unknown)
            unknown << KindName(kind) + u' ' +
                           StillNeeds(st, monitor_.Limit(), monitor_.Minutes()) + u'.';
    }
    const QString limit = QString::number(monitor_.Limit(), 'g', 6) + QStringLiteral(" %/h");
    const QString range = u' ' + RangeText(monitor_.Minutes()) + QStringLiteral(".\n");
    QString text;
    QString colour = QStringLiteral("black");
    // Any kind outside the limit makes the whole text red, even when the other kind is within.
    if (!outside.isEmpty()) {
        text = QStringLiteral("The beam drifts OUTSIDE the limit of ") + limit + range +
               outside.join(QStringLiteral("; "));
        colour = QStringLiteral("#b00000");
    } else if (!within.isEmpty()) {
        text = QStringLiteral("The beam is within the drift limit of ") + limit + range +
               within.join(QStringLiteral("; "));
        colour = QStringLiteral("#006000");
    } else {
        // Without readings of either kind, the text ends with "no readings yet".
        text = QStringLiteral("Not yet known whether the beam is within the drift limit of ") +
               limit + u' ' + RangeText(monitor_.Minutes()) + QStringLiteral(":");
        if (unknown.isEmpty()) text += QStringLiteral("\nno readings yet.");
    }
    // The kinds still undecided are listed under every heading, so one kind can be within the
    // limit while the other still waits.
    if (!unknown.isEmpty()) text += u'\n' + unknown.join(u'\n');
    LabelVerdict->setText(text);
    LabelVerdict->setStyleSheet(QStringLiteral("color: ") + colour);
    AxisTime->setTitleText(monitor_.Record().Empty()
                               ? QStringLiteral("Minutes")
                               : QStringLiteral("Minutes since ") + monitor_.StartText());
    AxisCurrent->setTitleText(QStringLiteral("Current (") + s_.BeamCurrentUnits + u')');
}

void FormStability::SetTimeRange(double from, double to) {
    settingRange_ = true;
    AxisTime->setRange(from, to);
    settingRange_ = false;
}

void FormStability::UpdateView() {
    if (!CheckFollow->isChecked()) return;
    const BeamRecord& record = monitor_.Record();
    // The view ends at the newest reading. For example, with a 10-minute span and the newest
    // reading at 25 it shows 15 to 25. With the newest at 0.4 it shows 0 to 1, since the end is at
    // least one minute past the start.
    const double newest = record.Empty() ? 0 : (record.Newest() - record.First()) / 60;
    const double from = span_ ? std::max(0.0, newest - *span_) : 0;
    // The view ends at the newest reading; a run shorter than the span (or
    // than a minute) is shown whole, not squeezed into the span's start.
    const double to = std::max(newest, from + std::min(span_ ? *span_ : 1.0, 1.0));
    SetTimeRange(from, to);
    double low = 0, high = 0;
    bool any = false;
    for (int k = 0; k < kBeamKinds; ++k)
        for (const BeamReading& r : record.Last(static_cast<BeamKind>(k), span_)) {
            low = any ? std::min(low, r.current) : r.current;
            high = any ? std::max(high, r.current) : r.current;
            any = true;
        }
    // With no readings the range becomes 0 to 1, padded to −0.1 to 1.1.
    if (!any) high = 1;
    double pad = (high - low) * 0.1;
    // Equal readings give a zero spread, so the padding becomes 1 % of the value, with at least
    // 0.001. For example, every reading 5.0 gives 4.95 to 5.05.
    if (!(pad > 0)) pad = std::max(std::fabs(high) * 0.01, 1e-3);
    settingRange_ = true;
    AxisCurrent->setRange(low - pad, high + pad);
    settingRange_ = false;
}

void FormStability::Zoom(double factor) {
    if (CheckFollow->isChecked()) {
        // About the newest reading: the span shown changes, the end stays.
        span_ = std::max((AxisTime->max() - AxisTime->min()) * factor, 0.05);
        UpdateView();
    } else {
        // QChart::zoom zooms in for factors above 1, so the factor is inverted. Zoom In's 0.5
        // becomes 2.
        Chart->zoom(1 / factor);
    }
}

void FormStability::ChooseRange() {
    const std::optional<double> minutes =
        OptionLastMinutes->isChecked() ? std::optional<double>(SpinMinutes->value()) : std::nullopt;
    // The chosen range sets both the statistics window and the chart's span, and following is
    // turned back on so that the view shows it.
    monitor_.SetMinutes(minutes);
    span_ = minutes;
    CheckFollow->setChecked(true);
    UpdateStatistics();
    UpdateView();
}

void FormStability::Export(const QString& type) {
    // Held until the reading under way has ended: the file dialog does not
    // open inside its wait.
    Operation::WhenFree(s_, this, type, [this, type] {
        QString name;
        // When the file name is not given, nothing is written.
        if (!IOGetFileName(s_, 1, type, name)) return;
        (void)(type == QLatin1String("PNG") ? ExportPng(name) : ExportPdf(name));
    });
}

QSize FormStability::ExportSize() const {
    // The chart sits above the statistics box, so the export is the wider of the two and as tall
    // as both together.
    return {std::max(ChartView->width(), FrameStatistics->width()),
            ChartView->height() + FrameStatistics->height()};
}

void FormStability::Paint(QPainter& painter) {
    // The scene itself, so that a PDF gets lines and text rather than a
    // picture of the screen.
    ChartView->scene()->render(&painter, QRectF(QPointF(0, 0), ChartView->size()),
                               ChartView->mapToScene(ChartView->rect()).boundingRect());
    // The statistics box is drawn directly under the chart.
    FrameStatistics->render(&painter, QPoint(0, ChartView->height()));
}

bool FormStability::ExportPng(const QString& path) {
    QImage image(ExportSize(), QImage::Format_RGB32);
    // The image has no alpha channel, so it is filled white first to give the export a plain
    // background.
    image.fill(Qt::white);
    QPainter painter(&image);
    Paint(painter);
    painter.end();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return s_.Warn(
            kExportTitle,
            QStringLiteral("Unable to write ") + path + QStringLiteral(": ") +
                (file.error() != QFileDevice::NoError ? file.errorString()
                                                      : QStringLiteral("PNG not written")));
    return true;
}

bool FormStability::ExportPdf(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return s_.Warn(kExportTitle, QStringLiteral("Unable to write ") + path +
                                         QStringLiteral(": ") + file.errorString());
    QPdfWriter writer(&file);
    writer.setTitle(QStringLiteral("Beam Stability"));
    writer.setCreator(QStringLiteral("Velcarn"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return s_.Warn(kExportTitle, QStringLiteral("Unable to write ") + path);
    const QSize size = ExportSize();
    // One scale for both axes keeps the aspect ratio and fits the page. For example, a 3000×2000
    // page and a 900×800 export give min(3.33, 2.5) = 2.5.
    const double scale =
        std::min(writer.width() / double(size.width()), writer.height() / double(size.height()));
    painter.scale(scale, scale);
    Paint(painter);
    // Ending the painter finishes the PDF before commit puts the file in place. A failure of
    // either is reported.
    if (!painter.end() || !file.commit())
        return s_.Warn(kExportTitle, QStringLiteral("Unable to write ") + path +
                                         QStringLiteral(": ") + file.errorString());
    return true;
}

}  // namespace velcarn
