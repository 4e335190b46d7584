// The log: lines collected in a buffer and appended in batches to the log
// window (by the timer, or at once past 500 characters), the window trimmed
// from its front, and an optional disk log that receives the same batches.
#pragma once

#include <QIODevice>
#include <QString>
#include <optional>

#include "output/output_session.h"

namespace velcarn {

inline constexpr qsizetype kLogFlushThreshold = 500;
inline constexpr qsizetype kLogTrimBlock = 4000;
// The disk log is written straight to the system, so that a write the disk
// takes only part of is known at once, with the system's reason.
inline constexpr QIODevice::OpenMode kDiskLogMode = QIODevice::WriteOnly | QIODevice::Unbuffered;

void IOWriteLog(OutputSession& session, const QString& text);
[[nodiscard]] bool IODumpLog(OutputSession& session);
void IODumpLogFont(OutputSession& session);
[[nodiscard]] bool IOLogFont(OutputSession& session);
[[nodiscard]] bool IOSendLog(OutputSession& session, int keyCode);
[[nodiscard]] bool IOOpenOUTFile(OutputSession& session);
// For an output file the operator chose: true to append to it (also when it
// does not exist yet), false to empty it in place, nothing after Cancel.
// what: the start of the question ("Output File: \r\n").
std::optional<bool> IOAskAppend(OutputSession& session, const QString& what, const QString& path,
                                const QString& title);
[[nodiscard]] bool IOCloseOUTFile(OutputSession& session);
[[nodiscard]] bool IOViewLog(OutputSession& session);

// Errors: the error file and the instrument report box.
[[nodiscard]] bool IOWriteError(OutputSession& session, const QString& text, const QString& title);
// Appends to ZENTROVA.ERR, then shows the box (also when the file could not
// be written: its failure is shown first). Always leaves ErrorFlag set and
// returns false, so that an instrument operation can end with it.
[[nodiscard]] bool IOMsgBox(OutputSession& session, const QString& text, int style,
                            const QString& title);

// Printing the log window, and choosing the printer.
[[nodiscard]] bool IOPrintLog(OutputSession& session);
[[nodiscard]] bool IOPrintSetup(OutputSession& session);
// The help topic of a window from ZENTROVAHLP.INI (1 when there is none).
int IOGetHelpContextID(OutputSession& session, const QString& windowName);

// File dialogs: mode 0 save, 1 save and confirm overwrite (the old file is
// deleted), 2 open; type "OUT", "PCC", or "CSV", "PNG" or "PDF" (save only). name: the
// suggestion in, the chosen full path out.
[[nodiscard]] bool IOGetFileName(OutputSession& session, int mode, const QString& type,
                                 QString& name);
[[nodiscard]] bool MiscCheckName(OutputSession& session, int mode, const QString& name);
// A file the operator may not write: one the system refuses, or one whose
// permissions give no one write access (what a read-only file is, also to
// an administrator who could write it anyway). False for a missing file.
bool ReadOnlyFile(const QString& path);

}  // namespace velcarn
