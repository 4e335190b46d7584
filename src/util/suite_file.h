// Whole-file reads and writes of the suite's text files: single-byte
// Windows-1252 with CR LF line ends, read tolerant of LF alone. Files that
// other programs of the suite read while we run are replaced atomically.
#pragma once

#include <QString>

namespace velcarn {

// Throws RunTimeError with a readable text ("File not found: ...").
QString ReadSuiteFile(const QString& path);
// Writes text (lines already ended by CR LF) through a temporary file beside
// the target and a rename, so no reader ever sees half a file.
void WriteSuiteFileAtomic(const QString& path, const QString& text);
// Appends text with one write while holding an exclusive lock, so two
// programs appending at once never interleave parts of their lines.
void AppendSuiteFileLocked(const QString& path, const QString& text);

}  // namespace velcarn
