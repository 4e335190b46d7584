// Beam readings as CSV, for spreadsheets and the lab's own programs: one
// row per reading, quoted as RFC 4180 says, each row flushed as it is
// written so that a killed program loses nothing it has reported. Every run
// starts with a block of "#" records (program, interface, program
// directory, start time); a new file also gets the column names.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

namespace velcarn {

// What a run writes at its start.
struct CsvRun {
    QString program;  // name and version
    QString interfaceName;
    QString programDir;
};

struct CsvReading {
    bool absorbed = false;
    bool stage = false;  // a cup reading taken at the stored cup stage position
    double current = 0;
    QString units;            // "nA", or "cps" for an uncalibrated counter board
    bool countsTime = false;  // count is a count time in seconds, not a number of averages
    double count = 0;
    double kilovolts = 0;
    double beamSize = 0;
    QString interfaceName;
};

// One field as RFC 4180 has it: quoted (with its quotes doubled) when it
// holds a comma, a quote or a line break.
QString CsvField(const QString& text);
// ISO 8601 to the millisecond with the offset from UTC ("+01:00", "+00:00").
QString IsoTimeWithOffset(const QDateTime& time);

class ReadingsCsv {
  public:
    // The column names, in the order of the fields of a row.
    static const QStringList& Columns();

    // Opens `path` to append to it, or emptied in place, and writes the run's
    // header. An existing file keeps its own line ends (CR LF or LF); a new
    // one gets CR LF. False with the reason in `why`; nothing stays open.
    [[nodiscard]] bool Open(const QString& path, bool append, const CsvRun& run, QString& why);
    // Appends the reading, stamped with the time now and the seconds since
    // Open. False with the reason (a full disk, a removed device): the file
    // is then closed.
    [[nodiscard]] bool Write(const CsvReading& reading, QString& why);
    void Close();
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return file_.fileName(); }

  private:
    [[nodiscard]] bool Put(const QStringList& fields, QString& why);

    QFile file_;
    QByteArray lineEnd_ = QByteArrayLiteral("\r\n");
    QElapsedTimer elapsed_;
};

}  // namespace velcarn
