// The readings file as a spreadsheet or a lab's script reads it: written by
// ReadingsCsv, read back by Python's strict CSV reader.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include "output/readings_csv.h"
#include "support/csv_reader.h"
#include "support/file_size_limit.h"

namespace velcarn {
namespace {

CsvRun RunInfo(const QString& interfaceName = QStringLiteral("Demonstration (Internal)")) {
    return {QStringLiteral("Velcarn 0.1.0"), interfaceName, QStringLiteral("/opt/zentrova/")};
}

CsvReading Reading(double current, const QString& interfaceName) {
    CsvReading r;
    r.current = current;
    r.units = QStringLiteral("nA");
    r.count = 10;
    r.kilovolts = 15;
    r.beamSize = 2;
    r.interfaceName = interfaceName;
    return r;
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Names that need every rule of the quoting come back field for field, and
// the header, the columns and the numbers are where a reader looks for them.
TEST(ReadingsCsv, EveryFieldComesBackAsWritten) {
    const QString names[] = {
        QStringLiteral("Demonstration (Internal)"),
        QStringLiteral("Probe 2, room \"B\""),
        QStringLiteral("two\r\nlines"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("line\nfeed"),
        QStringLiteral(""),
        QStringLiteral("Müller µA, ±"),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    ReadingsCsv csv;
    QString why;
    ASSERT_TRUE(csv.Open(path, true, RunInfo(QStringLiteral("Lab \"A\", bench\n2")), why))
        << why.toStdString();
    double current = 29.5;
    for (const QString& name : names) {
        CsvReading r = Reading(current, name);
        r.absorbed = current > 31;
        r.countsTime = current > 32;
        ASSERT_TRUE(csv.Write(r, why)) << why.toStdString();
        current += 0.75;
    }
    csv.Close();

    QString error;
    const auto records = test::ReadCsv(path, error);
    ASSERT_TRUE(records) << error.toStdString();
    ASSERT_GE(records->size(), 5u);
    const QStringList header[] = {
        {QStringLiteral("# program"), QStringLiteral("Velcarn 0.1.0")},
        // A header record stays on one line for readers that skip "#" lines.
        {QStringLiteral("# interface"), QStringLiteral("Lab \"A\", bench 2")},
        {QStringLiteral("# program directory"), QStringLiteral("/opt/zentrova/")},
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*records)[i], header[i]);
    EXPECT_EQ((*records)[3][0], QStringLiteral("# started"));
    EXPECT_EQ((*records)[4], ReadingsCsv::Columns());

    const test::CsvRecords rows = test::CsvRows(*records);
    ASSERT_EQ(rows.size(), std::size(names));
    const QStringList& columns = ReadingsCsv::Columns();
    const auto field = [&](const QStringList& row, const char* column) {
        return row.value(columns.indexOf(QLatin1String(column)));
    };
    double previous = 0;
    current = 29.5;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QStringList& row = rows[i];
        EXPECT_EQ(row.size(), columns.size());
        EXPECT_EQ(field(row, "interface"), names[i]);
        EXPECT_DOUBLE_EQ(field(row, "current").toDouble(), current);
        EXPECT_EQ(field(row, "kind"),
                  current > 31 ? QStringLiteral("absorbed") : QStringLiteral("cup"));
        // The count is under the heading of what it is; the other stays empty.
        EXPECT_EQ(field(row, current > 32 ? "count_time_s" : "averages"), QStringLiteral("10"));
        EXPECT_EQ(field(row, current > 32 ? "averages" : "count_time_s"), QString());
        EXPECT_EQ(field(row, "kilovolts").toDouble(), 15);
        EXPECT_EQ(field(row, "beam_size_um").toDouble(), 2);
        EXPECT_EQ(field(row, "units"), QStringLiteral("nA"));
        const double elapsed = field(row, "elapsed_s").toDouble();
        EXPECT_GE(elapsed, previous);
        previous = elapsed;
        const QDateTime time = QDateTime::fromString(field(row, "time"), Qt::ISODateWithMs);
        EXPECT_TRUE(time.isValid()) << field(row, "time").toStdString();
        EXPECT_LT(std::abs(time.secsTo(QDateTime::currentDateTime())), 60);
        current += 0.75;
    }
}

// The same instant in several zones: written with its own offset, and read
// back as the same instant.
TEST(ReadingsCsv, TimesCarryTheirOffset) {
    const QDateTime utc(QDate(2026, 7, 1), QTime(12, 30, 15, 250), QTimeZone::utc());
    const struct {
        QTimeZone zone;
        const char* text;
    } cases[] = {
        {QTimeZone::utc(), "2026-07-01T12:30:15.250+00:00"},
        {QTimeZone(5 * 3600 + 1800), "2026-07-01T18:00:15.250+05:30"},
        {QTimeZone(-3 * 3600), "2026-07-01T09:30:15.250-03:00"},
        {QTimeZone("Europe/Berlin"), "2026-07-01T14:30:15.250+02:00"},  // summer time
        {QTimeZone(-(9 * 3600 + 1800)), "2026-07-01T03:00:15.250-09:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(c.zone.isValid());
        const QString text = IsoTimeWithOffset(utc.toTimeZone(c.zone));
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        EXPECT_EQ(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(),
                  utc.toMSecsSinceEpoch());
    }
}

// Appending follows the file: its line ends, no second row of column names,
// a row cut off by a full disk ended before the new run starts; emptying
// starts afresh.
TEST(ReadingsCsv, AnExistingFileIsContinuedInItsOwnStyle) {
    const QByteArray columns = ReadingsCsv::Columns().join(u',').toLatin1();
    const QByteArray oldRow = "2026-01-01T00:00:00.000+00:00,1.000,cup,30,nA,1,,15,2,X";
    const struct {
        const char* name;
        std::optional<QByteArray> before;  // none: no file yet
        bool append;
        const char* lineEnd;
        int oldRows;  // rows of the earlier run read back
    } cases[] = {
        {"new file", std::nullopt, true, "\r\n", 0},
        {"CR LF file", columns + "\r\n" + oldRow + "\r\n", true, "\r\n", 1},
        {"LF file", columns + "\n" + oldRow + "\n", true, "\n", 1},
        {"row cut off", columns + "\r\n" + oldRow + "\r\n" + oldRow.left(20), true, "\r\n", 2},
        {"emptied", columns + "\n" + oldRow + "\n", false, "\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        if (c.before) {
            ASSERT_NO_FATAL_FAILURE(WriteFile(path, *c.before));
        }
        ReadingsCsv csv;
        QString why;
        ASSERT_TRUE(csv.Open(path, c.append, RunInfo(), why)) << why.toStdString();
        ASSERT_TRUE(csv.Write(Reading(30.5, QStringLiteral("Demo")), why)) << why.toStdString();
        csv.Close();

        const QByteArray bytes = Contents(path);
        const QByteArray lineEnd(c.lineEnd);
        EXPECT_TRUE(bytes.endsWith(lineEnd));
        EXPECT_EQ(bytes.count('\n'), bytes.count(lineEnd)) << "line ends mixed";
        if (lineEnd == "\n") {
            EXPECT_EQ(bytes.count('\r'), 0);
        }
        EXPECT_EQ(bytes.count(columns), 1);
        QString error;
        const auto records = test::ReadCsv(path, error);
        ASSERT_TRUE(records) << error.toStdString();
        const test::CsvRecords rows = test::CsvRows(*records);
        ASSERT_EQ(int(rows.size()), c.oldRows + 1);
        EXPECT_EQ(rows.back().value(3), QStringLiteral("30.5"));
        EXPECT_EQ(rows.back().value(9), QStringLiteral("Demo"));
    }
}

// A file that cannot be written says why and stays closed.
TEST(ReadingsCsv, AnUnwritableFileIsRefusedWithItsReason) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a folder", dir.path()},
        {"a missing folder", dir.filePath(QStringLiteral("missing/r.csv"))},
        {"a full disk", QStringLiteral("/dev/full")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingsCsv csv;
        QString why;
        EXPECT_FALSE(csv.Open(c.path, true, RunInfo(), why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(csv.IsOpen());
        EXPECT_FALSE(csv.Write(Reading(1, QString()), why));
    }
}

// A row the disk cannot take whole is not left half-written: the file ends
// with the last whole row and is closed.
TEST(ReadingsCsv, ARowTheDiskRefusesLeavesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    ReadingsCsv csv;
    QString why;
    ASSERT_TRUE(csv.Open(path, true, RunInfo(), why)) << why.toStdString();
    ASSERT_TRUE(csv.Write(Reading(30, QStringLiteral("Demo")), why));
    const qint64 whole = QFileInfo(path).size();

    // A file-size limit a few bytes further on stands for a full disk.
    bool written = true;
    {
        const test::FileSizeLimit full(whole + 20);
        ASSERT_TRUE(full.Set());
        written = csv.Write(Reading(31, QStringLiteral("Demo")), why);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(csv.IsOpen());
    EXPECT_EQ(QFileInfo(path).size(), whole);
    QString error;
    const auto records = test::ReadCsv(path, error);
    ASSERT_TRUE(records) << error.toStdString();
    EXPECT_EQ(test::CsvRows(*records).size(), 1u);
}

}  // namespace
}  // namespace velcarn
