// The program's help: HTML pages shipped with it, a contents page and one
// page per topic, shown in a viewer inside the program. F1 opens the page of
// the window it is pressed in: the windows of the suite's help context file
// take their topic numbers from ZENTROVAHLP.INI; the program's own windows
// and pages have topics of their own. A box or a standard dialog opens its
// own page where it has one, else that of the window it was opened from.
#pragma once

#include <QDialog>
#include <QTextBrowser>
#include "app/window_access_seam.h"

namespace velcarn {

class OutputSession;

// The topics of the program's own pages, beside those of the windows that
// ZENTROVAHLP.INI lists (100 to 500 in the shipped file).
namespace HelpTopic {
inline constexpr int Contents = 0;
inline constexpr int Status = 600;         // the Automation Status window
inline constexpr int Stability = 700;      // Beam Stability and its drift verdict
inline constexpr int ReadingsFile = 800;   // Save Readings As CSV
inline constexpr int Measure = 900;        // --measure
inline constexpr int Installation = 1000;  // finding and making the installation
inline constexpr int StartUp = 1100;       // start-up failures, a second copy, window places
}  // namespace HelpTopic

class HelpViewer : public QDialog {
    Q_OBJECT
  public:
    HelpViewer(QWidget* parent, int context);
    // The contents page, found beside the program (or in the source tree).
    static QString HelpFile();
    // The page of a topic: one page per topic, so that its heading is at the
    // top; the contents for topic 0 or 1 or a topic without a page.
    static QString PageOf(int context);

  private:
    // Reached from outside only by the tests (tests/support/window_access.h).
    friend struct test::WindowAccess;
    QTextBrowser* browser;
};

// The page of the program's own of a window (by object name) or of a box or
// file dialog (by title); 0 when it has none.
int OwnHelpTopic(const QString& name);
// Opens the help at the topic (0: the contents).
HelpViewer* ShowHelp(QWidget* parent, int context);
// The topic of a window by its name: ZENTROVAHLP.INI's for the suite's
// windows, the program's own for its own windows (FormSTATUSAUTO,
// FormSTABILITY).
int HelpTopicOf(OutputSession& session, const QString& windowName);
// F1 in `window` shows its topic; `windowName` as in ZENTROVAHLP.INI.
void InstallHelpKey(QWidget* window, OutputSession& session, const QString& windowName);
// F1 in a box or dialog shows `topic`, or (0) the topic of the window it was
// opened from, `owner`: the nearest window with a help key.
void InstallDialogHelp(QWidget* dialog, QWidget* owner, int topic = HelpTopic::Contents);
// The topic F1 gives in `window`, or in the window it belongs to (0: none).
int HelpTopicOfWindow(const QWidget* window);

}  // namespace velcarn
