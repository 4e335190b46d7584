// What becomes of a finished reading besides the window's label: the log
// line, and a row of the readings file when one is open (Output > Save
// Readings As CSV, or --csv of a measurement from the command line). Shared
// by the window's cycle and the measurement without a window.
#pragma once

#include <QString>

namespace velcarn {

class Session;

// The count box holds a count time in seconds with the counter board, a
// number of readings to average otherwise.
bool VelcarnCountsTime(const Session& s);
// A count time or number of averages the instrument can take: positive, a
// finite single, and a whole number of averages once rounded.
bool VelcarnCountValid(const Session& s, double value);

// The log line of a reading: "Velcarn beam current = 30.001 nA", or for the
// cup stage dialog's reading "Velcarn (stage) beam current = 30.001 nA".
QString VelcarnReadingText(const Session& s, bool absorbed, float current, bool stage = false);

// Opens `path` for this run's readings (append: after what it holds).
[[nodiscard]] bool VelcarnOpenReadingsCsv(Session& s, const QString& path, bool append);
// Output > Save Readings As CSV: the file chosen with the suite's file
// dialog, appended to or emptied as the operator answers, then opened.
[[nodiscard]] bool VelcarnSaveReadingsCsv(Session& s);
// A row for the reading when a readings file is open (of kind "stage" for
// the cup stage dialog's reading). A failed write is reported and closes the
// file.
[[nodiscard]] bool VelcarnWriteReadingCsv(Session& s, bool absorbed, float current,
                                          bool stage = false);

}  // namespace velcarn
