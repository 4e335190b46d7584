// F1 on a real X server (Xvfb), in every kind of window the program shows:
// its own windows open their own pages, boxes and standard dialogs open
// theirs or that of the window they were opened from, and F1 in the help
// itself shows the contents.
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include "app/form_stability.h"
#include "app/form_stage.h"
#include "app/help_viewer.h"
#include "interface_window_rig.h"
#include "support/window_access.h"

namespace velcarn {
namespace {

using test::WaitFor;

// The page F1 opens in `window` (the file name, or what went wrong), the
// viewer closed again.
QString F1In(QWidget* window) {
    QApplication::setActiveWindow(window);
    if (!WaitFor([&] { return QApplication::activeWindow() == window; }, 3000))
        return QStringLiteral("the window did not become active");
    QTest::keyClick(window, Qt::Key_F1);
    HelpViewer* viewer = nullptr;
    WaitFor(
        [&] {
            for (HelpViewer* v : window->findChildren<HelpViewer*>())
                if (v->isVisible()) viewer = v;
            return viewer != nullptr;
        },
        3000);
    if (!viewer) return QStringLiteral("no help opened");
    const QString page =
        QFileInfo(test::WindowAccess::browser(*viewer)->source().toLocalFile()).fileName();
    viewer->close();
    return page;
}

// The page F1 opens in the first window of type T that `open` shows; the
// window is then closed.
template <typename T>
QString F1InShown(const std::function<void()>& open) {
    QObject scope;
    QString page = QStringLiteral("not shown");
    test::WhenShown<T>(scope, [&](T* dialog) {
        page = F1In(dialog);
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
    });
    open();
    return page;
}

class Help : public test::Window {
  protected:
    void SetUp() override {
        VELCARN_NEEDS_XVFB();
        Window::SetUp();
    }
};

TEST_F(Help, F1InEveryWindowOpensItsOwnPage) {
    ASSERT_TRUE(Open());
    // The program's own windows, which ZENTROVAHLP.INI does not list.
    form->statusForm->ShowText(QString(), QStringLiteral("Measuring velcarn beam current..."));
    EXPECT_EQ(F1In(form->statusForm), QStringLiteral("topic-600.html"));
    form->statusForm->hide();
    form->stability->Show();
    EXPECT_EQ(F1In(form->stability->Panel()), QStringLiteral("topic-700.html"));
    form->stability->Hide();
    EXPECT_EQ(F1In(form.get()), QStringLiteral("topic-100.html"));

    // Boxes and dialogs, shown as the program shows them.
    QtOperator real;
    real.parent = form.get();
    const auto box = [&](const QString& title, int style) {
        return F1InShown<QMessageBox>(
            [&] { (void)real.MsgBox(QStringLiteral("..."), style, title); });
    };
    EXPECT_EQ(box(QStringLiteral("Velcarn Installation"), Box::YesNoCancel | Box::Question),
              QStringLiteral("topic-1000.html"));
    EXPECT_EQ(box(QStringLiteral("Velcarn Start-Up"), Box::RetryQuit | Box::Exclamation),
              QStringLiteral("topic-1100.html"));
    EXPECT_EQ(box(QStringLiteral("VelcarnSaveReadingsCsv"), Box::YesNoCancel | Box::Question),
              QStringLiteral("topic-800.html"));
    FileDialogRequest folder;
    folder.folder = true;
    folder.title = QStringLiteral("Folder of the Zentrova Installation");
    folder.initialDir = install.dir;
    EXPECT_EQ(F1InShown<QFileDialog>([&] { (void)real.FileDialog(folder); }),
              QStringLiteral("topic-1000.html"));
    // Any other box or dialog: the page of the window it was opened from.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.get(); }, 3000));
    EXPECT_EQ(F1InShown<QInputDialog>([&] {
                  (void)real.InputBox(QStringLiteral("Enter the beam current"),
                                      QStringLiteral("VelcarnManual"), QString());
              }),
              QStringLiteral("topic-100.html"));
    FormVelcarnStage stage(s(), form.get());
    stage.show();
    QApplication::setActiveWindow(&stage);
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &stage; }, 3000));
    EXPECT_EQ(box(QStringLiteral("VelcarnStageSave"), Box::Exclamation),
              QStringLiteral("topic-300.html"));
    stage.hide();

    // F1 in the help: the contents.
    HelpViewer* viewer = ShowHelp(form.get(), 700);
    QApplication::setActiveWindow(viewer);
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == viewer; }, 3000));
    QTest::keyClick(viewer, Qt::Key_F1);
    EXPECT_EQ(test::WindowAccess::browser(*viewer)->source().toLocalFile(), HelpViewer::HelpFile());
    viewer->close();
}

}  // namespace
}  // namespace velcarn
