// The program's help: HTML pages shipped with it, a contents page and one
// page per window, shown in a viewer inside the program. F1 in a window opens
// the page of the topic number that ZENTROVAHLP.INI gives that window.
#pragma once

#include <QDialog>
#include <QTextBrowser>

namespace velcarn {

class OutputSession;

class HelpViewer : public QDialog {
    Q_OBJECT
  public:
    HelpViewer(QWidget* parent, int context);
    QTextBrowser* browser;
    // The contents page, found beside the program (or in the source tree).
    static QString HelpFile();
    // The page of a topic: one page per topic, so that its heading is at the
    // top; the contents for topic 0 or 1 or a topic without a page.
    static QString PageOf(int context);
};

// Opens the help at the window's topic (0: the contents).
HelpViewer* ShowHelp(QWidget* parent, int context);
// F1 in `window` shows its topic; `windowName` as in ZENTROVAHLP.INI.
void InstallHelpKey(QWidget* window, OutputSession& session, const QString& windowName);

}  // namespace velcarn
