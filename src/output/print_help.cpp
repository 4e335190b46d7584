// Printing the log window, choosing the printer, and finding the help topic
// of a window.
#include <QFileInfo>

#include "config/profile.h"
#include "output/log.h"
#include "util/paths.h"

namespace velcarn {

// Clears ErrorFlag, warns on an empty window, then prints only the selection when one exists.
bool IOPrintLog(OutputSession& s) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("IOPrintLog");
    if (s.logView.TextLength() <= 0)
        return s.Warn(title, QStringLiteral("No text in log window to print"));
    const bool selection = s.logView.HasSelection();
    // Cancel at the printer dialog ends without a message.
    if (!s.op.PrinterDialog(false, selection)) return s.QuietFail();
    s.op.SetCursor(Cursor::Hourglass);
    const QString error = s.logView.PrintLog(selection);
    s.op.SetCursor(Cursor::Normal);
    if (!error.isEmpty()) return s.Critical(title, error);
    return true;
}

bool IOPrintSetup(OutputSession& s) {
    s.ErrorFlag = false;
    // Cancel gives the result of QuietFail.
    return s.op.PrinterDialog(true, false) || s.QuietFail();
}

int IOGetHelpContextID(OutputSession& s, const QString& windowName) {
    s.ErrorFlag = false;
    const QString path = FindNoCase(s.paths.ProgramPath, QStringLiteral("ZENTROVAHLP.INI"));
    // With no help file, every window gets topic 1.
    if (!QFileInfo::exists(path)) return 1;
    try {
        const ProfileFile help = ProfileFile::Load(path);
        const QString section =
            s.paths.ExeName.isEmpty() ? QStringLiteral("VELCARN") : s.paths.ExeName;
        // A window missing from the section falls back to the FormMAIN topic, which itself falls
        // back to 1; an empty name returns that main topic.
        const int main = help.GetInt(section, QStringLiteral("FormMAIN"), 1);
        if (windowName.isEmpty()) return main;
        return help.GetInt(section, windowName, main);
    } catch (const RunTimeError& e) {
        (void)s.Critical(QStringLiteral("IOGetHelpContextID"), e.Text());
        // A file that fails to load or read is reported, and topic 1 is used.
        return 1;
    }
}

}  // namespace velcarn
