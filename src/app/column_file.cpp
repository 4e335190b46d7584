/*
 * Keeps named column conditions in a file of fixed-size records. Encode pads each field to its
 * width and Decode cuts the same widths back out. Find scans the records in order for the first
 * usable name that matches, and Save rewrites that record in place or adds one after the last.
 * Both go through Usable and MiscStringsAreSame, so they agree on which record a name belongs to.
 */
#include "app/column_file.h"

#include <QFile>

#include "util/compare.h"
#include "util/core.h"
#include "util/format.h"

namespace velcarn {

namespace {
// The text is cut to width characters before encoding and then padded with spaces, so each field
// takes exactly width bytes; "ABC" in a width of 8 becomes ABC followed by five spaces.
QByteArray Field(const QString& text, int width) {
    QByteArray bytes = EncodeCp1252(text.left(width));
    return bytes + QByteArray(width - bytes.size(), ' ');
}

// mid returns only the bytes that exist, so a field lying past the end of a short record comes
// back partly or wholly empty.
QString Text(const QByteArray& bytes, int from, int width) {
    return DecodeCp1252(bytes.mid(from, width)).trimmed();
}

bool Usable(const ColumnRecord& r) {
    return !r.name.isEmpty() && !r.name.contains(QChar(0));
}
}  // namespace

QByteArray ColumnFile::Encode(const ColumnRecord& r) {
    return Field(r.name, 12) + Field(r.takeoff, 8) + Field(r.kilovolts, 8) +
           Field(r.beamCurrent, 8) + Field(r.beamSize, 8) + QByteArray("\r\n");
}

ColumnRecord ColumnFile::Decode(const QByteArray& bytes) {
    ColumnRecord r;
    r.name = DecodeCp1252(bytes.left(12)).trimmed();
    r.takeoff = Text(bytes, 12, 8);
    r.kilovolts = Text(bytes, 20, 8);
    r.beamCurrent = Text(bytes, 28, 8);
    r.beamSize = Text(bytes, 36, 8);
    return r;
}

std::optional<ColumnRecord> ColumnFile::Find(const QString& name) const {
    QFile f(path_);
    if (name.trimmed().isEmpty() || !f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw RunTimeError(QStringLiteral("Unable to open ") + path_ + QStringLiteral(": ") +
                           f.errorString());
    for (;;) {
        const QByteArray bytes = f.read(kRecord);
        // An empty read means the end of the file, so a name that is never found ends the scan
        // here.
        if (bytes.isEmpty()) return std::nullopt;
        const ColumnRecord r = Decode(bytes);
        if (Usable(r) && MiscStringsAreSame(r.name, name)) return r;
    }
}

void ColumnFile::Save(const QString& name, const ColumnRecord& values) const {
    if (name.trimmed().isEmpty()) return;
    QFile f(path_);
    if (!f.open(QIODevice::ReadWrite))
        throw RunTimeError(QStringLiteral("Unable to open ") + path_ + QStringLiteral(": ") +
                           f.errorString());
    // Rounds up, so a short last record still counts: 93 bytes give (93 + 45) / 46 = 3 records,
    // and 92 bytes give 2.
    const qint64 records = (f.size() + kRecord - 1) / kRecord;
    qint64 at = records;  // append after the last (possibly short) record
    ColumnRecord stored = values;
    // Stops at the first match, so a later record with the same name is never rewritten.
    for (qint64 n = 0; n < records; ++n) {
        f.seek(n * kRecord);
        const ColumnRecord r = Decode(f.read(kRecord));
        if (Usable(r) && MiscStringsAreSame(r.name, name)) {
            at = n;
            stored.name = r.name;  // the name stays as stored
            break;
        }
    }
    const QByteArray bytes = Encode(stored);
    if (!f.seek(at * kRecord) || f.write(bytes) != bytes.size() || !f.flush())
        throw RunTimeError(QStringLiteral("Unable to write ") + path_ + QStringLiteral(": ") +
                           f.errorString());
}

}  // namespace velcarn
