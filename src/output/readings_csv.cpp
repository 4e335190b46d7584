#include "output/readings_csv.h"

#include <QFileInfo>
#include <QTimeZone>
#include <cstdlib>

namespace velcarn {

namespace {
// Readings and conditions as a spreadsheet reads them: the C locale's point,
// the seven significant digits a single holds.
QString Number(double value) {
    return QString::number(value, 'g', 7);
}

// A header value on one line: the header records are also read by tools
// that skip every line starting with "#", whatever its quotes say.
QString OneLine(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(u'\r', u' ')
        .replace(u'\n', u' ');
}

// The line end of an existing file (that of its first line), and whether its
// last line is unfinished (a row cut short when the disk filled up).
struct Existing {
    QByteArray lineEnd = QByteArrayLiteral("\r\n");
    bool unfinished = false;
};
Existing Inspect(QFile& file) {
    Existing e;
    const qint64 size = file.size();
    if (size == 0) return e;
    const QByteArray head = file.read(4096);
    const qsizetype lf = head.indexOf('\n');
    if (lf >= 0 && (lf == 0 || head[lf - 1] != '\r')) e.lineEnd = QByteArrayLiteral("\n");
    char last = 0;
    e.unfinished = !file.seek(size - 1) || !file.getChar(&last) || last != '\n';
    return e;
}
}  // namespace

QString CsvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text) quote = quote || special.contains(c);
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString IsoTimeWithOffset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

const QStringList& ReadingsCsv::Columns() {
    static const QStringList columns = {
        QStringLiteral("time"),         QStringLiteral("elapsed_s"), QStringLiteral("kind"),
        QStringLiteral("current"),      QStringLiteral("units"),     QStringLiteral("averages"),
        QStringLiteral("count_time_s"), QStringLiteral("kilovolts"), QStringLiteral("beam_size_um"),
        QStringLiteral("interface")};
    return columns;
}

bool ReadingsCsv::Open(const QString& path, bool append, const CsvRun& run, QString& why) {
    Close();
    file_.setFileName(path);
    if (QFileInfo(path).isDir()) {
        why = QStringLiteral("it is a folder");
        return false;
    }
    // Read and write, so that an existing file's line ends can be followed;
    // unbuffered, so that each record is one write of its own.
    const auto mode = QIODevice::ReadWrite | QIODevice::Unbuffered |
                      (append ? QIODevice::OpenMode() : QIODevice::Truncate);
    if (!file_.open(mode)) {
        why = file_.errorString();
        return false;
    }
    const Existing existing = Inspect(file_);
    lineEnd_ = existing.lineEnd;
    const bool fresh = file_.size() == 0;
    if (!file_.isSequential() && !file_.seek(file_.size())) {
        why = file_.errorString();
        file_.close();
        return false;
    }
    elapsed_.start();
    const QString started = IsoTimeWithOffset(QDateTime::currentDateTime());
    // A cut-off last row is ended first, so that the header starts a record.
    const bool ok = (!existing.unfinished || Put({}, why)) &&
                    Put({QStringLiteral("# program"), OneLine(run.program)}, why) &&
                    Put({QStringLiteral("# interface"), OneLine(run.interfaceName)}, why) &&
                    Put({QStringLiteral("# program directory"), OneLine(run.programDir)}, why) &&
                    Put({QStringLiteral("# started"), started}, why) &&
                    (!fresh || Put(Columns(), why));
    return ok;
}

bool ReadingsCsv::Write(const CsvReading& r, QString& why) {
    if (!IsOpen()) {
        why = QStringLiteral("no readings file is open");
        return false;
    }
    const QString count = Number(r.count);
    return Put({IsoTimeWithOffset(QDateTime::currentDateTime()),
                QString::number(elapsed_.nsecsElapsed() / 1e9, 'f', 3),
                r.absorbed ? QStringLiteral("absorbed")
                : r.stage  ? QStringLiteral("stage")
                           : QStringLiteral("cup"),
                Number(r.current), r.units, r.countsTime ? QString() : count,
                r.countsTime ? count : QString(), Number(r.kilovolts), Number(r.beamSize),
                r.interfaceName},
               why);
}

bool ReadingsCsv::Put(const QStringList& fields, QString& why) {
    QStringList quoted;
    for (const QString& f : fields) quoted << CsvField(f);
    const QByteArray record = quoted.join(u',').toUtf8() + lineEnd_;
    // One write per record, straight to the system: a record is in the file
    // whole, or (a full disk, a file-size limit) not at all and reported.
    const qint64 at = file_.pos();
    if (file_.write(record) == record.size()) return true;
    why = file_.error() == QFileDevice::NoError
              ? QStringLiteral("the disk took only part of a row (full disk or size limit)")
              : file_.errorString();
    if (!file_.isSequential()) (void)file_.resize(at);
    file_.close();
    return false;
}

void ReadingsCsv::Close() {
    if (file_.isOpen()) file_.close();
}

}  // namespace velcarn
