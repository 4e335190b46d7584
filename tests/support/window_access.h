// The tests' way in to the parts of the windows that only they drive: the
// timers they tick by hand, the menu items and controls they read or set.
// Each window declares it a friend (app/window_access_seam.h).
#pragma once

#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QValueAxis>

#include "app/form_cond.h"
#include "app/form_main.h"
#include "app/form_password.h"
#include "app/form_stability.h"
#include "app/help_viewer.h"

namespace velcarn::test {

// Each accessor hands back the window's own private member pointer, not a copy, so a test reads or
// changes the very widget, timer or action the window itself uses.
struct WindowAccess {
    static QCheckBox* CheckForceSize(FormCond& w) { return w.CheckForceSize; }
    static QLineEdit* TextColumnConditionString(FormCond& w) { return w.TextColumnConditionString; }
    // Returning the timer lets a test check or stop it, and then step the window with the matching
    // Tick call below.
    static QTimer* TimerProcess(FormMain& w) { return w.TimerProcess; }
    static QTimer* TimerPositionCount(FormMain& w) { return w.TimerPositionCount; }
    static QTimer* TimerLogWindow(FormMain& w) { return w.TimerLogWindow; }
    static QAction* menuSaveToDiskLog(FormMain& w) { return w.menuSaveToDiskLog; }
    static QAction* menuSaveReadingsCsv(FormMain& w) { return w.menuSaveReadingsCsv; }
    // Calls the handler once straight away, so a test can step the window without waiting for the
    // timer's interval to pass.
    static void TimerProcessTick(FormMain& w) { w.TimerProcessTick(); }
    static void TimerPositionCountTick(FormMain& w) { w.TimerPositionCountTick(); }
    static void TimerLogWindowTick(FormMain& w) { w.TimerLogWindowTick(); }
    // The dialog's password field, so a test can fill it as a user would.
    static QLineEdit* TextPassword(FormMsgBoxPassword& w) { return w.TextPassword; }
    // The chart and its two axes, so a test can read their ranges after driving the span and zoom
    // controls below.
    static QChartView* ChartView(FormStability& w) { return w.ChartView; }
    static QValueAxis* AxisTime(FormStability& w) { return w.AxisTime; }
    static QValueAxis* AxisCurrent(FormStability& w) { return w.AxisCurrent; }
    // The span controls (whole run or last minutes, the minutes count, follow), which a test sets
    // before it checks the chart.
    static QRadioButton* OptionWholeRun(FormStability& w) { return w.OptionWholeRun; }
    static QRadioButton* OptionLastMinutes(FormStability& w) { return w.OptionLastMinutes; }
    static QSpinBox* SpinMinutes(FormStability& w) { return w.SpinMinutes; }
    static QCheckBox* CheckFollow(FormStability& w) { return w.CheckFollow; }
    static QPushButton* CommandZoomIn(FormStability& w) { return w.CommandZoomIn; }
    static QPushButton* CommandShowAll(FormStability& w) { return w.CommandShowAll; }
    // The statistics frame and verdict label, so a test can read what the window reports.
    static QGroupBox* FrameStatistics(FormStability& w) { return w.FrameStatistics; }
    static QLabel* LabelVerdict(FormStability& w) { return w.LabelVerdict; }
    // The help viewer's browser, so a test can check what page it shows.
    static QTextBrowser* browser(HelpViewer& w) { return w.browser; }
};

}  // namespace velcarn::test
