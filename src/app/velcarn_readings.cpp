/*
 * Turns a finished reading into its log text and its readings-file row, checks the count box's
 * value, and opens the readings file. The open and write functions clear the session's ErrorFlag
 * first and report a failure through s.Critical, whose return becomes their result.
 * VelcarnSaveReadingsCsv asks for a path and for append or overwrite, then opens the file through
 * VelcarnOpenReadingsCsv. VelcarnWriteReadingCsv succeeds without writing while no file is open.
 */
#include "app/velcarn_readings.h"

#include <cmath>
#include <limits>

#include "instrument/realtime.h"
#include "output/log.h"
#include "util/format.h"

namespace velcarn {

bool VelcarnCountsTime(const Session& s) {
    return BeamCountTimeAsked(s.settings);
}

bool VelcarnCountValid(const Session& s, double value) {
    // Whatever the instrument can count is accepted: any count time a single
    // holds, any number of averages a whole number holds once rounded.
    const auto single = static_cast<float>(value);
    // For averages, the single is rounded half up and must fit an int. For example, 2147483647.0
    // becomes the single 2147483648, which fails, while 3.4 passes as 3. A count time only has to
    // be finite: 1e40 overflows the single to infinity and fails.
    const bool representable =
        std::isfinite(single) && (VelcarnCountsTime(s) || std::floor(double(single + 0.5f)) <=
                                                              std::numeric_limits<int>::max());
    // value > 0 also rejects NaN, since any comparison with NaN is false.
    return value > 0 && representable;
}

QString VelcarnReadingText(const Session& s, bool absorbed, float current, bool stage) {
    return (absorbed ? QStringLiteral("Absorbed sample current = ")
            : stage  ? QStringLiteral("Velcarn (stage) beam current = ")
                     : QStringLiteral("Velcarn beam current = ")) +
           FormatMask(current, s.BeamCurrentFormat) + u' ' + s.BeamCurrentUnits;
}

bool VelcarnOpenReadingsCsv(Session& s, const QString& path, bool append) {
    s.ErrorFlag = false;
    const CsvRun run{QStringLiteral("Velcarn ") + QStringLiteral(VELCARN_VERSION),
                     InterfaceDisplayName(s.settings), s.paths.ProgramPath};
    QString why;
    // Refused as the window's file dialog refuses it, also when the readings
    // file is named on the command line.
    if (ReadOnlyFile(path))
        why = QStringLiteral("the file is read-only");
    else if (s.readingsCsv.Open(path, append, run, why))
        return true;
    return s.Critical(
        QStringLiteral("VelcarnOpenReadingsCsv"),
        QStringLiteral("Unable to write the readings file ") + path + QStringLiteral(": ") + why);
}

bool VelcarnSaveReadingsCsv(Session& s) {
    s.ErrorFlag = false;
    QString path;
    if (!IOGetFileName(s, 0, QStringLiteral("CSV"), path)) return false;
    const std::optional<bool> append = IOAskAppend(s, QStringLiteral("Readings File: \r\n"), path,
                                                   QStringLiteral("VelcarnSaveReadingsCsv"));
    // No answer to the append question ends here, and nothing is opened.
    if (!append) return s.QuietFail();
    return VelcarnOpenReadingsCsv(s, path, *append);
}

bool VelcarnWriteReadingCsv(Session& s, bool absorbed, float current, bool stage) {
    s.ErrorFlag = false;
    if (!s.readingsCsv.IsOpen()) return true;
    CsvReading row;
    row.absorbed = absorbed;
    // A stage row is only for the cup reading; an absorbed reading is never marked stage.
    row.stage = stage && !absorbed;
    row.current = current;
    row.units = s.BeamCurrentUnits;
    row.countsTime = VelcarnCountsTime(s);
    row.count = s.BeamCountTime;
    row.kilovolts = s.settings.KiloVolts;
    row.beamSize = s.settings.BeamSize;
    row.interfaceName = InterfaceDisplayName(s.settings);
    // The path is taken before Write, which closes the file when it fails.
    const QString path = s.readingsCsv.Path();
    QString why;
    if (s.readingsCsv.Write(row, why)) return true;
    return s.Critical(QStringLiteral("VelcarnWriteReadingCsv"),
                      QStringLiteral("Unable to write the readings file ") + path +
                          QStringLiteral(": ") + why +
                          QStringLiteral("\r\nThe file has been closed; the rows before this "
                                         "reading are in it."));
}

}  // namespace velcarn
