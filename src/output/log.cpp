/*
 * Keeps the program's log: lines gather in the session's LogBuffer, and IODumpLog moves each batch
 * into the log window and, while a disk log is open, onto its end in CP1252. IOOpenOUTFile and
 * IOCloseOUTFile open and close that disk log, whose path stays in DiskLogPath for IOViewLog,
 * which shows a copy in an external viewer. The log font, single keys sent to disk, and error
 * messages, written to the error file and then shown, are handled here too.
 */
#include "output/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopedValueRollback>

#include "util/format.h"
#include "util/paths.h"
#include "util/suite_file.h"

namespace velcarn {

namespace {
// Writes text to the end of the open disk log; false with the error text.
// A write the disk (or a size limit) takes only part of is cut back to the
// last whole line it wrote, so that the log never ends inside a line.
bool WriteDisk(OutputSession& s, const QString& text, QString* error) {
    QFile& f = s.diskLog;
    const QByteArray bytes = EncodeCp1252(text);
    // The size before writing is where a cut-back starts; a sequential device has no size and is
    // never cut back.
    const qint64 start = f.isSequential() ? 0 : f.size();
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write cut short gives no reason; the rest, tried again, fails
        // with the system's (a full disk, a file too large).
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) break;
        done += n;
    }
    if (done == bytes.size() && f.flush()) return true;
    *error = QStringLiteral("Unable to write the disk log ") + f.fileName() + QStringLiteral(": ") +
             f.errorString();
    if (!f.isSequential()) {
        // E.g. bytes "a\r\nbc\r\nd" with 6 written: the last CR LF in "a\r\nbc\r" is at 1, so the
        // file is cut to start + 3 and keeps "a\r\n"; with no CR LF written the whole batch is
        // removed.
        const qsizetype lineEnd = bytes.left(done).lastIndexOf("\r\n");
        (void)f.resize(start + (lineEnd < 0 ? 0 : lineEnd + 2));
    }
    return false;
}
}  // namespace

void IOWriteLog(OutputSession& s, const QString& text) {
    s.LogBuffer += text;
    s.LogBuffer += QStringLiteral("\r\n");
    // Below the threshold the lines wait in the buffer for a later dump; only a larger buffer is
    // dumped at once.
    if (s.LogBuffer.size() <= kLogFlushThreshold) return;
    (void)IODumpLog(s);
}

void IODumpLogFont(OutputSession& s) {
    FontChoice font;
    font.name = s.settings.LogWindowFontName;
    font.size = s.settings.LogWindowFontSize;
    font.bold = s.settings.LogWindowFontBold;
    font.italic = s.LogWindowFontItalic;
    font.underline = s.LogWindowFontUnderline;
    font.strikethru = s.LogWindowFontStrikethru;
    s.logView.SetInsertionFont(font);
}

bool IODumpLog(OutputSession& s) {
    if (s.LogBuffer.isEmpty()) return true;
    // The window is trimmed from the front, at most kLogTrimBlock characters per dump, and only
    // once it is already over LogWindowBufferSize.
    if (s.logView.TextLength() > s.settings.LogWindowBufferSize)
        s.logView.RemoveFront(std::min(kLogTrimBlock, s.logView.TextLength()));
    IODumpLogFont(s);
    s.logView.InsertAtCaret(s.LogBuffer);
    IODumpLogFont(s);
    // The batch is taken before the disk write, so the buffer is empty even when that write fails
    // and nothing is shown twice.
    const QString batch = std::move(s.LogBuffer);
    s.LogBuffer.clear();
    if (s.DiskLogOpen) {
        QString error;
        if (!WriteDisk(s, batch, &error)) {
            // The batch is in the window; the disk log is closed so that a
            // full disk gives one box, not one per timer tick.
            s.diskLog.close();
            s.DiskLogOpen = false;
            s.op.SetCursor(Cursor::Normal);
            return s.Critical(QStringLiteral("IODumpLog"),
                              error + QStringLiteral("\r\nThe disk log has been closed."));
        }
    }
    return true;
}

bool IOLogFont(OutputSession& s) {
    s.ErrorFlag = false;
    FontChoice initial;
    initial.name = s.settings.LogWindowFontName;
    initial.size = s.settings.LogWindowFontSize;
    initial.bold = s.settings.LogWindowFontBold;
    initial.italic = s.LogWindowFontItalic;
    initial.underline = s.LogWindowFontUnderline;
    initial.strikethru = s.LogWindowFontStrikethru;
    const std::optional<FontChoice> chosen = s.op.FontDialog(initial);
    if (!chosen) return s.QuietFail();
    // The second argument says whether the dialog gave a font name.
    s.logView.SetSelectionFont(*chosen, !chosen->name.isEmpty());
    // What the view reports back is stored, not the dialog's choice; an empty name keeps the
    // stored one.
    const FontChoice back = s.logView.SelectionFont();
    if (!back.name.isEmpty()) s.settings.LogWindowFontName = back.name;
    s.settings.LogWindowFontSize = static_cast<std::int16_t>(back.size);
    s.settings.LogWindowFontBold = back.bold;
    s.LogWindowFontItalic = back.italic;
    s.LogWindowFontUnderline = back.underline;
    s.LogWindowFontStrikethru = back.strikethru;
    return true;
}

bool IOSendLog(OutputSession& s, int keyCode) {
    s.ErrorFlag = false;
    // With no disk log the key is dropped and the call succeeds.
    if (!s.DiskLogOpen) return true;
    // The key goes straight to the disk, past LogBuffer and the window, so it lands ahead of any
    // lines still buffered; only its low 16 bits are used.
    QString text(QChar(static_cast<char16_t>(keyCode & 0xFFFF)));
    // Enter (13) is followed by a line feed, giving CR LF.
    if (keyCode == 13) text += QChar(10);
    QString error;
    if (!WriteDisk(s, text, &error)) return s.Critical(QStringLiteral("IOSendLog"), error);
    return true;
}

std::optional<bool> IOAskAppend(OutputSession& s, const QString& what, const QString& path,
                                const QString& title) {
    // A file that does not exist is appended to, which creates it.
    if (!QFileInfo::exists(path)) return true;
    // Yes overwrites, No (the default button) appends, Cancel gives no answer.
    const int answer = s.op.MsgBox(what + path +
                                       QStringLiteral("\r\n already exists, are you sure you "
                                                      "want to overwrite it (click No to append)?"),
                                   Box::YesNoCancel | Box::Question | Box::DefaultButton2, title);
    if (answer == Box::AnswerCancel) return {};
    // Overwriting empties the file where it is: nothing is deleted.
    return answer != Box::AnswerYes;
}

bool IOOpenOUTFile(OutputSession& s) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("IOOpenOUTFile");
    QString path;
    // Mode 0: the dialog does not confirm an overwrite, as IOAskAppend asks whether to overwrite
    // or append instead.
    if (!IOGetFileName(s, 0, QStringLiteral("OUT"), path)) return false;
    const std::optional<bool> append =
        IOAskAppend(s, QStringLiteral("Output File: \r\n"), path, title);
    if (!append) return s.QuietFail();
    // Any earlier disk log is closed first; it stays closed if the new one fails to open, and
    // DiskLogPath keeps the earlier path.
    s.diskLog.close();
    s.diskLog.setFileName(path);
    const auto mode = kDiskLogMode | (*append ? QIODevice::Append : QIODevice::Truncate);
    if (!s.diskLog.open(mode)) {
        s.DiskLogOpen = false;
        return s.Critical(title, QStringLiteral("Unable to open ") + path + QStringLiteral(": ") +
                                     s.diskLog.errorString());
    }
    s.DiskLogPath = path;
    s.DiskLogOpen = true;
    return true;
}

bool IOCloseOUTFile(OutputSession& s) {
    s.ErrorFlag = false;
    // DiskLogPath is kept, so IOViewLog can still show the closed log.
    s.diskLog.close();
    s.DiskLogOpen = false;
    return true;
}

namespace {
// The program and its arguments for the configured viewer; the classic
// default names the Windows editor, which here means the desktop's viewer.
QStringList ViewerCommand(const QString& viewer) {
    if (viewer.trimmed().isEmpty() ||
        viewer.trimmed().compare(QStringLiteral("NOTEPAD.EXE"), Qt::CaseInsensitive) == 0 ||
        viewer.trimmed().compare(QStringLiteral("NOTEPAD"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("xdg-open")};
    // Any other setting is split into program and arguments with shell-like quoting, so a quoted
    // path with spaces stays one program.
    return QProcess::splitCommand(viewer);
}
}  // namespace

bool IOViewLog(OutputSession& s) {
    s.ErrorFlag = false;
    const QString title = QStringLiteral("IOViewLog");
    if (s.DiskLogPath.isEmpty())
        return s.Warn(title, QStringLiteral("There is no current disk log file"));
    const QString viewer = s.settings.FileViewer;
    const auto fail = [&](const QString& error) {
        return s.Critical(title,
                          error + QStringLiteral("\r\nMake sure that the file viewer executable ") +
                              viewer + QStringLiteral(", is correctly specified."));
    };
    const bool wasOpen = s.DiskLogOpen;
    // Closed for the copy, which flushes what was written, then reopened to append.
    if (wasOpen) s.diskLog.close();
    const QString copy =
        WithTrailingSlash(s.settings.UserDataDirectory) + QStringLiteral("temp.out");
    // QFile::copy does not replace an existing file, so the old copy is removed first.
    QFile::remove(copy);
    const bool copied = QFile::copy(s.DiskLogPath, copy);
    // Reopening comes before the copy's result is judged, so a failed copy does not leave the log
    // closed.
    if (wasOpen && !s.diskLog.open(kDiskLogMode | QIODevice::Append)) {
        s.DiskLogOpen = false;
        return fail(QStringLiteral("Unable to reopen the disk log ") + s.DiskLogPath);
    }
    if (!copied)
        return fail(QStringLiteral("Unable to copy ") + s.DiskLogPath + QStringLiteral(" to ") +
                    copy);
    QStringList command = ViewerCommand(viewer);
    if (command.isEmpty()) return fail(QStringLiteral("No file viewer is configured"));
    const QString program = command.takeFirst();
    command << copy;
    QString error;
    if (!s.op.StartDetached(program, command, &error)) return fail(error);
    return true;
}

bool IOWriteError(OutputSession& s, const QString& text, const QString& title) {
    s.ErrorFlag = false;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                          locale.toString(now.time(), QLocale::LongFormat);
    QString path = s.paths.ErrorLogFile;
    if (path.isEmpty()) path = s.paths.ProgramPath + QStringLiteral("ZENTROVA.ERR");
    const QString line = stamp + QStringLiteral(", Program: ") + s.paths.ExeName.toUpper() +
                         QStringLiteral(", Error: ") + text + QStringLiteral(", Procedure: ") +
                         title + QStringLiteral("\r\n");
    try {
        // A RunTimeError from the append becomes a box of its own instead of passing on.
        AppendSuiteFileLocked(path, line);
        return true;
    } catch (const RunTimeError& e) {
        return s.Critical(QStringLiteral("IOWriteError"), e.Text());
    }
}

bool IOMsgBox(OutputSession& s, const QString& text, int style, const QString& title) {
    s.ErrorFlag = false;
    // A withheld message is neither written nor shown, yet still sets the error flag and fails.
    if (s.Withhold(title, text)) {
        s.ErrorFlag = true;
        return false;
    }
    // An error file that cannot be written shows its own box, and then the
    // message all the same: the instrument's problem is not hidden behind
    // the file's.
    (void)IOWriteError(s, text, title);
    {
        // ReportInErrorFile is true only while the box is up and returns to its old value
        // afterwards.
        const QScopedValueRollback<bool> reported(s.ReportInErrorFile, true);
        s.op.MsgBox(text, style, title);
    }
    s.ErrorFlag = true;
    return false;
}

}  // namespace velcarn
