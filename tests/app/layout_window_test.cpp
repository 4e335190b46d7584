// The windows' layout on a real X server (Xvfb): the main window opens at its
// designed size and grows with its log, the status window opens beside it
// rather than over its controls, and every window that stays open comes
// back where it was left in the run before.
#include <QFile>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>

#include "app/form_stability.h"
#include "app/twips.h"
#include "interface_window_rig.h"
#include "output/log.h"
#include "support/window_access.h"

namespace velcarn {
namespace {

using test::WaitFor;

class Layout : public ::testing::Test {
  protected:
    void SetUp() override {
        VELCARN_NEEDS_XVFB();
        install.Set("Velcarn.VelcarnWaitInTime", QStringLiteral("0"));
        install.Set("Velcarn.VelcarnWaitOutTime", QStringLiteral("0"));
    }
    void TearDown() override { Close(); }
    // A main window that keeps its places in `placesFile` (none: nothing is
    // kept), started up.
    bool Open(const QString& placesFile) {
        StartOptions options{install.dir + QStringLiteral("velcarn"), install.dir};
        options.placesFile = placesFile;
        form = std::make_unique<FormMain>(op, options);
        form->show();
        return WaitFor([&] { return form->StartUpDone() || form->StartUpFailed(); }, 20000) &&
               form->StartUpDone() && QTest::qWaitForWindowExposed(form.get());
    }
    void Close() {
        if (form) form->close();
        form.reset();
    }
    // The rectangle of a widget on the screen.
    static QRect OnScreen(const QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }
    // Waits for the window system to have put `w` at `geometry`.
    static bool SettlesAt(const QWidget* w, const QRect& geometry) {
        return WaitFor([&] { return w->geometry() == geometry; }, 3000);
    }

    test::Install install;
    test::RecordingQtOperator op;
    std::unique_ptr<FormMain> form;
    QTemporaryDir home;
};

// The log takes all the room the window is given: a line too long for the
// designed width shows whole once the window is wider. The controls above
// the log never get cut, however small the window is made.
TEST_F(Layout, TheMainWindowGrowsWithItsLogFromItsDesignedSize) {
    ASSERT_TRUE(Open(QString()));
    const Twips t(form.get());
    EXPECT_EQ(form->size(), t.Size(4995, 4290)) << "the designed size is the default";
    IOWriteLog(form->session(), QStringLiteral("Operating conditions not sent: ") +
                                    QString(60, u'x') + QStringLiteral(" the end"));
    test::WindowAccess::TimerLogWindowTick(*form);
    const auto lineShowsWhole = [&] {
        return form->TextLog->document()->idealWidth() <= form->TextLog->viewport()->width();
    };
    EXPECT_FALSE(lineShowsWhole()) << "the line is cut at the designed width";

    const QRect larger(form->geometry().topLeft(), QSize(1100, 700));
    form->setGeometry(larger);
    ASSERT_TRUE(SettlesAt(form.get(), larger));
    QCoreApplication::processEvents();
    const QWidget* area = form->centralWidget();
    EXPECT_EQ(form->TextLog->geometry(),
              QRect(0, t.Y(1320), area->width(), area->height() - t.Y(1320)));
    EXPECT_TRUE(lineShowsWhole()) << form->TextLog->document()->idealWidth() << " > "
                                  << form->TextLog->viewport()->width();
    EXPECT_GT(form->TextLog->height(), t.Y(2000)) << "the log grew downwards too";

    // Made as small as the window system allows: the controls stay whole.
    form->resize(50, 50);
    WaitFor([&] { return form->width() > 50; }, 2000);
    QCoreApplication::processEvents();
    for (const QWidget* control :
         {static_cast<QWidget*>(form->CommandBeamOnOff), static_cast<QWidget*>(form->Frame1),
          static_cast<QWidget*>(form->TextBeamCountTime)})
        EXPECT_TRUE(
            area->rect().contains(QRect(control->mapTo(area, QPoint(0, 0)), control->size())))
            << control->objectName().toStdString();
    EXPECT_GT(form->TextLog->height(), 0);
}

// With no place kept, the status window opens beside the main window, over
// none of it.
TEST_F(Layout, TheStatusWindowOpensBesideTheMainWindow) {
    ASSERT_TRUE(Open(QString()));
    form->statusForm->ShowText(QStringLiteral("Automation Status"),
                               QStringLiteral("Measuring velcarn beam current..."));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->statusForm));
    const QRect status = form->statusForm->frameGeometry();
    EXPECT_FALSE(status.intersects(form->frameGeometry()))
        << "status window at " << status.x() << ',' << status.y() << ' ' << status.width() << 'x'
        << status.height();
    EXPECT_TRUE(form->screen()->availableGeometry().contains(status));

    // Its place beside a window at any part of the screen is on the screen
    // and clear of that window.
    const QRect screen(0, 0, 1280, 1024);
    const QSize size(540, 140);
    for (const QRect& main : {QRect(10, 10, 340, 290), QRect(930, 10, 340, 290),
                              QRect(470, 360, 340, 290), QRect(10, 700, 1260, 300)}) {
        const QRect placed = PlaceBeside(main, size, screen);
        EXPECT_TRUE(screen.contains(placed)) << main.x() << ',' << main.y();
        if (main.width() < 1000) {
            EXPECT_FALSE(placed.intersects(main)) << main.x() << ',' << main.y();
        }
    }
}

// With no place kept, Beam Stability (larger than the main window) opens
// beside it too, not over its controls; and it cannot be made so small that
// its plot disappears.
TEST_F(Layout, TheStabilityWindowOpensBesideTheMainWindowAndKeepsItsPlot) {
    ASSERT_TRUE(Open(QString()));
    // At the screen's left edge the main window leaves room on its right.
    const QRect screen = form->screen()->availableGeometry();
    form->move(screen.topLeft());
    ASSERT_TRUE(WaitFor([&] { return form->frameGeometry().topLeft() == screen.topLeft(); }, 3000));
    form->stability->Show();
    FormStability* panel = form->stability->Panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect placed = panel->frameGeometry();
    EXPECT_FALSE(placed.intersects(form->frameGeometry()))
        << "at " << placed.x() << ',' << placed.y() << ' ' << placed.width() << 'x'
        << placed.height();
    EXPECT_TRUE(form->screen()->availableGeometry().contains(placed));
    panel->resize(300, 200);
    ASSERT_TRUE(WaitFor([&] { return panel->width() < 900; }, 3000));
    // The plot itself, inside the legend, the title and the axes' labels.
    QTest::qWait(100);
    EXPECT_GE(panel->Chart->plotArea().height(), 150);
    EXPECT_GE(panel->Chart->plotArea().width(), 300);
}

// The main, status and Beam Stability windows come back where they were left
// (place and size) in the next run, from the user's file; a damaged file
// only costs the places.
TEST_F(Layout, EveryWindowThatStaysOpenComesBackWhereItWasLeft) {
    const QString file = home.filePath(QStringLiteral("velcarn/windows.conf"));
    ASSERT_TRUE(Open(file));
    const QRect mainPlace(40, 50, 820, 560), statusPlace(900, 600, 0, 0),
        stabilityPlace(300, 150, 760, 720);
    form->setGeometry(mainPlace);
    form->statusForm->ShowText(QString(), QStringLiteral("Setting default instrument state..."));
    form->statusForm->move(statusPlace.topLeft());
    form->stability->Show();
    form->stability->Panel()->setGeometry(stabilityPlace);
    ASSERT_TRUE(SettlesAt(form.get(), mainPlace));
    ASSERT_TRUE(WaitFor([&] { return form->statusForm->pos() == statusPlace.topLeft(); }, 3000));
    ASSERT_TRUE(SettlesAt(form->stability->Panel(), stabilityPlace));
    Close();
    ASSERT_TRUE(QFile::exists(file));

    ASSERT_TRUE(Open(file));
    EXPECT_EQ(form->geometry(), mainPlace);
    form->statusForm->ShowText(QString(), QStringLiteral("Measuring velcarn beam current..."));
    EXPECT_EQ(form->statusForm->pos(), statusPlace.topLeft());
    form->stability->Show();
    EXPECT_EQ(form->stability->Panel()->geometry(), stabilityPlace);
    Close();

    // A damaged file: the designed size, centred, and no box.
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("[FormMAIN]\ngeometry=@ByteArray(\\x1\\x2 garbage\n\x01\x02[[[\n");
    damaged.close();
    ASSERT_TRUE(Open(file));
    const Twips t(form.get());
    EXPECT_EQ(form->size(), t.Size(4995, 4290));
    EXPECT_TRUE(op.boxes.empty()) << op.Describe().toStdString();
}

}  // namespace
}  // namespace velcarn
