/*
 * Reads the suite's text files into lines and writes them back whole, keeping the encoding chosen
 * by the byte-order mark found on reading; the free functions edit those lines in memory,
 * ZENTROVA.INI by section and key, and definition files by rows found through their quoted label.
 * Items splits a line into quoted texts and bare tokens, IsRow decides which lines are rows, and
 * Render lays a changed row out again. Read must come first, since Write uses the path and
 * encoding it records, and no edit reaches the disk until Write succeeds.
 */
#include "suite_text.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace velcarn_demo {

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16LEMark("\xFF\xFE");
const QByteArray kUtf16BEMark("\xFE\xFF");

// A row's items, its label last.
QStringList Items(const QString& line) {
    // An item is either a quoted run without inner quotes, kept with its quotes, or a run of
    // characters that are neither blank nor a quote: 12 -3 "Ka" gives 12, -3 and "Ka".
    static const QRegularExpression item(QStringLiteral(R"("[^"]*"|[^\s"]+)"));
    QStringList items;
    for (const QRegularExpressionMatch& m : item.globalMatch(line)) items << m.captured();
    return items;
}

bool IsRow(const QStringList& items) {
    // A row needs at least one item before a quoted last item, so a line holding only a label, or
    // ending in a number, is left as it is.
    return items.size() >= 2 && items.last().startsWith(u'"');
}

QString Render(const QStringList& items, const QString& label) {
    QString line;
    // Each item is right-aligned in 7 characters after one space, so "12" takes 8 characters; a
    // longer item is not cut, and the line's own spacing and indentation are lost.
    for (const QString& item : items) line += u' ' + QStringLiteral("%1").arg(item, 7);
    return line + QStringLiteral("        ") + label;
}

QString Quoted(const QString& label) {
    return u'"' + label + u'"';
}

// Changes the items of every row labelled label; false when there is none.
template <typename Change>
bool ChangeRows(SuiteText& file, const QString& label, QString& error, Change change) {
    // Every row with the label is changed, not only the first; the label must match exactly,
    // letter case included.
    bool found = false;
    for (QString& line : file.lines) {
        QStringList items = Items(line);
        if (!IsRow(items) || items.last() != Quoted(label)) continue;
        found = true;
        // The label is taken off before the change, so the change sees only the items and cannot
        // alter the label.
        const QString kept = items.takeLast();
        change(items);
        line = Render(items, kept);
    }
    // When no row matched, no line was rewritten, so the file is as it was.
    if (!found) error = QStringLiteral("%1 has no row \"%2\"").arg(file.Path(), label);
    return found;
}

bool IsSection(const QString& line) {
    // Any line whose first non-blank character is '[' ends the previous section, whatever follows.
    return line.trimmed().startsWith(u'[');
}

bool IsSectionNamed(const QString& line, const QString& section) {
    return line.trimmed().compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
}

bool IsKey(const QString& line, const QString& key) {
    // The key is the text before the first '=', trimmed and compared without regard to case.
    return line.contains(u'=') &&
           line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool SuiteText::Read(const QString& path, QString& error) {
    path_ = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith(kUtf8Mark)) {
        encoding_ = Encoding::Utf8;
        text = QString::fromUtf8(bytes.mid(kUtf8Mark.size()));
    } else if (bytes.startsWith(kUtf16LEMark) || bytes.startsWith(kUtf16BEMark)) {
        const bool little = bytes.startsWith(kUtf16LEMark);
        encoding_ = little ? Encoding::Utf16LE : Encoding::Utf16BE;
        QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        text = decode(bytes.mid(2));
    } else {
        // Latin-1 maps every byte to one character and back, so the
        // file's own bytes survive whatever code page they are in.
        encoding_ = Encoding::Bytes;
        text = QString::fromLatin1(bytes);
    }
    // CR LF is turned into LF before lone CRs are, so one CR LF does not become two line ends; one
    // final line end is dropped so that Write's closing CR LF does not add a blank line on every
    // round trip.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n')) text.chop(1);
    // Splitting an empty text would give one empty line; an empty file gets none.
    lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    return true;
}

bool SuiteText::Write(QString& error) const {
    // Every line, the last included, ends in CR LF whatever line ends the file had.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    switch (encoding_) {
        case Encoding::Bytes:
            // Text read as Latin-1 goes back to exactly the bytes it came from.
            bytes = text.toLatin1();
            break;
        case Encoding::Utf8:
            bytes = kUtf8Mark + text.toUtf8();
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            const bool little = encoding_ == Encoding::Utf16LE;
            QStringEncoder encode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
            bytes = (little ? kUtf16LEMark : kUtf16BEMark) + QByteArray(encode(text));
            break;
        }
    }
    // QSaveFile writes a temporary file and renames it over the old one only on commit, so any
    // failed step leaves the old file in place.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path_, f.errorString());
        return false;
    }
    return true;
}

bool SuiteText::Takes(const QString& text) const {
    // A single-byte file takes only printable ASCII, 0x20 to 0x7E, so a tab or any character whose
    // byte would depend on the code page is refused.
    if (encoding_ != Encoding::Bytes) return true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

void SetIniKey(SuiteText& ini, const QString& section, const QString& key, const QString& value) {
    QStringList& lines = ini.lines;
    // Only the first section with this name is searched; later sections of the same name are left
    // alone.
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size() && start < 0; ++i)
        if (IsSectionNamed(lines[i], section)) start = i;
    if (start < 0) {
        // A missing section is appended, after a blank line unless the file already ends in one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << u'[' + section + u']' << key + u'=' + value;
        return;
    }
    qsizetype end = start + 1;
    while (end < lines.size() && !IsSection(lines[end])) ++end;
    bool set = false;
    // The first line of the key gets the new value, written with the caller's letter case; later
    // ones are removed without moving i, and end shrinks with them. [A] holding Port=1, x=2,
    // PORT=3 becomes Port=VALUE, x=2.
    for (qsizetype i = start + 1; i < end;) {
        if (!IsKey(lines[i], key)) {
            ++i;
        } else if (!set) {
            lines[i] = key + u'=' + value;
            set = true;
            ++i;
        } else {
            lines.removeAt(i);
            --end;
        }
    }
    if (set) return;
    // After the section's last line that is not blank.
    qsizetype at = end;
    while (at > start + 1 && lines[at - 1].trimmed().isEmpty()) --at;
    lines.insert(at, key + u'=' + value);
}

QString IniValue(const SuiteText& ini, const QString& section, const QString& key) {
    // The first match in any section of that name wins; the value is everything after the first
    // '=', trimmed, so an empty value cannot be told from a missing key.
    bool in = false;
    for (const QString& line : ini.lines) {
        if (IsSection(line))
            in = IsSectionNamed(line, section);
        else if (in && IsKey(line, key))
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

void DropFirstItem(SuiteText& file) {
    for (QString& line : file.lines) {
        QStringList items = Items(line);
        if (!IsRow(items)) continue;
        // IsRow ensures at least one item besides the label, so a row with a single item keeps
        // only its label.
        items.removeFirst();
        const QString label = items.takeLast();
        line = Render(items, label);
    }
}

// Places past a row's end are skipped, and the order of places is the new order: places 2, 0 on a
// b c give c a.
void KeepItems(SuiteText& file, const QList<int>& places) {
    for (QString& line : file.lines) {
        QStringList items = Items(line);
        if (!IsRow(items)) continue;
        const QString label = items.takeLast();
        QStringList kept;
        for (const int place : places)
            if (place < items.size()) kept << items[place];
        line = Render(kept, label);
    }
}

bool SetRow(SuiteText& file, const QString& label, const QStringList& items, QString& error) {
    // The row's items are replaced wholesale, so the new row may have more or fewer items than the
    // old.
    return ChangeRows(file, label, error, [&items](QStringList& row) { row = items; });
}

bool SetFirstItem(SuiteText& file, const QString& label, const QString& item, QString& error) {
    // Only the first item is replaced; the row's other items stay as they were.
    return ChangeRows(file, label, error, [&item](QStringList& row) {
        if (row.isEmpty())
            row << item;
        else
            row.first() = item;
    });
}

}  // namespace velcarn_demo
