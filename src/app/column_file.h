// COLUMN.DAT: named column conditions in fixed 46-byte records (name 12,
// takeoff, kilovolts, beam current and beam size 8 each, CR LF), read and
// written by record number. Records with an empty or NUL name never match;
// a short last record (an interrupted write) is read as far as it goes; the
// file is never shortened.
#pragma once

#include <QString>
#include <optional>

namespace velcarn {

struct ColumnRecord {
    QString name, takeoff, kilovolts, beamCurrent, beamSize;  // as stored, without padding
};

class ColumnFile {
  public:
    static constexpr int kRecord = 46;
    explicit ColumnFile(QString path) : path_(std::move(path)) {}

    // The first record whose name matches (trimmed, case ignored); nothing
    // when there is none or the file is missing. Throws RunTimeError when the
    // file cannot be read.
    std::optional<ColumnRecord> Find(const QString& name) const;
    // Overwrites the first matching record's numbers, or appends a record.
    void Save(const QString& name, const ColumnRecord& values) const;

    static QByteArray Encode(const ColumnRecord& r);
    static ColumnRecord Decode(const QByteArray& bytes);

  private:
    QString path_;
};

}  // namespace velcarn
