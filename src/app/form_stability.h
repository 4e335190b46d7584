// The beam-stability monitor. StabilityMonitor keeps every reading of the
// run from the program's start, judges the drift against
// StabilityDriftLimit and logs each change of that verdict, whether or not
// its window is open. FormSTABILITY (Window > Beam Stability) is that window:
// a live chart of the cup and absorbed readings against time, their
// statistics for the whole run or its last minutes, the verdict, zoom and
// export to PNG and PDF. It is a window of its own, so the main window's
// layout never changes with it.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <array>
#include <optional>

#include "app/window_access_seam.h"
#include "output/beam_statistics.h"

class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QPainter;

namespace velcarn {

class Session;
class FormStability;
class WindowPlaces;

class StabilityMonitor : public QObject {
    Q_OBJECT
  public:
    StabilityMonitor(Session& session, QWidget* mainWindow);

    // One finished reading, in the session's current units (`stage`: the cup
    // stage dialog's reading, counted with the cup readings and marked).
    void Add(BeamKind kind, double current, bool stage = false);
    // Shows the window (made on first use, where it was last kept) in front.
    void Show();
    const WindowPlaces* places = nullptr;
    void Hide();
    FormStability* Panel() const { return panel_; }

    const BeamRecord& Record() const { return record_; }
    // The statistics cover the last `minutes`, or the whole run when none.
    std::optional<double> Minutes() const { return minutes_; }
    void SetMinutes(std::optional<double> minutes);
    // Worked out once per reading (and per change of the span), for the log
    // and the window alike.
    const BeamStatistics& Statistics(BeamKind kind) const {
        return statistics_[static_cast<int>(kind)];
    }
    DriftVerdict Verdict(BeamKind kind) const { return verdict_[static_cast<int>(kind)]; }
    double Limit() const;
    // The wall-clock time of the first reading (for the time axis).
    QString StartText() const { return startText_; }

  Q_SIGNALS:
    void readingAdded(BeamKind kind);

  private:
    void Judge();

    Session& s_;
    QWidget* mainWindow_;
    FormStability* panel_ = nullptr;
    BeamRecord record_;
    std::optional<double> minutes_;
    QString startText_;
    // The verdict shown, and the last one that went to the log (Unknown:
    // none yet), by kind.
    std::array<DriftVerdict, kBeamKinds> verdict_{}, logged_{};
    std::array<BeamStatistics, kBeamKinds> statistics_{};
};

class FormStability : public QWidget {
    Q_OBJECT
  public:
    FormStability(Session& session, StabilityMonitor& monitor, QWidget* parent);

    QChart* Chart;
    std::array<QLineSeries*, kBeamKinds> Series;
    // Marks on the cup line where a reading was the cup stage dialog's.
    QScatterSeries* StageMarks;
    QPushButton* CommandZoomOut;
    QPushButton* CommandExportPng;
    QPushButton* CommandExportPdf;
    // Rows: readings, mean, SD, RSD %, drift %/h with its standard error,
    // minimum, maximum.
    static constexpr int kRows = 7;
    std::array<std::array<QLabel*, kRows>, kBeamKinds> LabelValues;

    // Every reading again (on opening), then one at a time.
    void Rebuild();
    void Append(BeamKind kind);
    void UpdateStatistics();
    // With Follow Newest the time axis ends at the newest reading and shows
    // the chosen span (the whole run when none), the current axis fits
    // what is shown.
    void UpdateView();
    // The chart with the statistics below it, as a file of that type;
    // false (after a box) when it cannot be written.
    [[nodiscard]] bool ExportPng(const QString& path);
    [[nodiscard]] bool ExportPdf(const QString& path);
    // Span of the time axis while following, in minutes (none: whole run).
    std::optional<double> Span() const { return span_; }

  private:
    // Reached from outside only by the tests (tests/support/window_access.h).
    friend struct test::WindowAccess;
    QChartView* ChartView;
    QValueAxis* AxisTime;
    QValueAxis* AxisCurrent;
    QRadioButton* OptionWholeRun;
    QRadioButton* OptionLastMinutes;
    QSpinBox* SpinMinutes;
    QCheckBox* CheckFollow;
    QPushButton* CommandZoomIn;
    QPushButton* CommandShowAll;
    QGroupBox* FrameStatistics;
    QLabel* LabelVerdict;

    void BuildControls();
    void Zoom(double factor);
    void ChooseRange();
    void Export(const QString& type);
    QSize ExportSize() const;
    void Paint(QPainter& painter);
    void SetTimeRange(double from, double to);
    void ShowStageLegend();

    Session& s_;
    StabilityMonitor& monitor_;
    std::optional<double> span_;
    bool settingRange_ = false;
};

}  // namespace velcarn
