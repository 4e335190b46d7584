// Readings files read back as other programs read them: by Python's csv
// module in strict mode, which refuses a stray quote or a field cut short.
// The records come back as lists of fields.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velcarn::test {

using CsvRecords = std::vector<QStringList>;

// Every record of the file, header records ("# ...") included; nothing and
// the reader's complaint in `error` when it cannot be read.
inline std::optional<CsvRecords> ReadCsv(const QString& path, QString& error) {
    static const char* const kScript =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f, strict=True))))\n";
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        error = QStringLiteral("python3 could not read ") + path + QStringLiteral(": ") +
                python.errorString() + u' ' + QString::fromUtf8(python.readAllStandardError());
        return std::nullopt;
    }
    CsvRecords records;
    for (const auto& record : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const auto& field : record.toArray()) fields << field.toString();
        records.push_back(fields);
    }
    return records;
}

// The readings only: the records after the column names that are not header records.
inline CsvRecords CsvRows(const CsvRecords& records) {
    CsvRecords rows;
    bool columns = false;
    for (const QStringList& r : records) {
        if (!r.isEmpty() && r[0] == QLatin1String("time"))
            columns = true;
        else if (columns && !r.isEmpty() && !r[0].startsWith(u'#'))
            rows.push_back(r);
    }
    return rows;
}

}  // namespace velcarn::test
