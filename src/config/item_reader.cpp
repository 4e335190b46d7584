/*
 * Holds a whole file's text and hands it out one item at a time, in file order. Next finds an item
 * and consumes the comma or line end after it. Number accepts an item only when all of it is a
 * decimal number, and ReadWhole, ReadSingle and ReadDouble add range checks on top. The position,
 * the line count and afterComma_ carry over from call to call. Every error goes through Fail,
 * which throws with the line of the item being read.
 */
#include "config/item_reader.h"

#include <cfloat>
#include <cmath>

#include "util/core.h"
#include "util/format.h"
#include "util/suite_file.h"

namespace velcarn {

ItemReader::ItemReader(QString text, QString path)
    : text_(std::move(text)), path_(std::move(path)) {}

ItemReader ItemReader::Open(const QString& path) {
    return ItemReader(ReadSuiteFile(path), path);
}

// Before any item has been read itemLine_ is still 0, so the message falls back to the current
// line.
void ItemReader::Fail(const QString& what) const {
    throw RunTimeError(what + QStringLiteral(" in ") + path_ + QStringLiteral(" on line ") +
                       QString::number(itemLine_ > 0 ? itemLine_ : line_));
}

void ItemReader::SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t')) ++pos_;
}

bool ItemReader::AtLineEnd() const {
    return pos_ < text_.size() && (text_[pos_] == u'\r' || text_[pos_] == u'\n');
}

// Takes CR LF, a lone CR or a lone LF as one line end.
void ItemReader::ConsumeLineEnd() {
    if (pos_ < text_.size() && text_[pos_] == u'\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == u'\n') ++pos_;
    ++line_;
}

// Does not move pos_; a 0x1A character counts as filler after the text, like a blank.
bool ItemReader::AtEnd() {
    for (qsizetype p = pos_; p < text_.size(); ++p) {
        const QChar c = text_[p];
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != QChar(0x1A)) return false;
    }
    return true;
}

ItemReader::Item ItemReader::Next(bool number) {
    // After a line end (or at the start) blank lines are skipped; after a
    // comma a line end closes an empty item.
    SkipBlanks();
    if (!afterComma_) {
        while (AtLineEnd()) {
            ConsumeLineEnd();
            SkipBlanks();
        }
    }
    itemLine_ = line_;
    // A 0x1A character ends the text here just as the end of the string does.
    if (pos_ >= text_.size() || text_[pos_] == QChar(0x1A))
        Fail(QStringLiteral("Input past end of file"));

    Item item;
    // A quoted text ends at its closing quote or at the line end, so an unclosed quote runs to the
    // line end; its blanks are kept, not trimmed.
    if (text_[pos_] == u'"') {
        item.quoted = true;
        const qsizetype start = ++pos_;
        while (pos_ < text_.size() && text_[pos_] != u'"' && text_[pos_] != u'\r' &&
               text_[pos_] != u'\n')
            ++pos_;
        item.text = text_.mid(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == u'"') ++pos_;
    } else {
        const qsizetype start = pos_;
        // In number mode a blank also ends the item, so "1.5 2.0" gives two items, while the text
        // "a b" stays one item.
        while (pos_ < text_.size() && text_[pos_] != u',' && text_[pos_] != u'\r' &&
               text_[pos_] != u'\n' && !(number && (text_[pos_] == u' ' || text_[pos_] == u'\t')))
            ++pos_;
        item.text = text_.mid(start, pos_ - start).trimmed();
    }
    // The delimiter: a comma, a line end, or (after a number or a quoted
    // text) the blanks before the next item.
    SkipBlanks();
    // For the line `"AB", 3`, the first call stops on the comma and sets this flag, and the next
    // call then reads 3.
    afterComma_ = false;
    if (pos_ < text_.size()) {
        if (text_[pos_] == u',') {
            ++pos_;
            afterComma_ = true;
        } else if (AtLineEnd()) {
            ConsumeLineEnd();
        }
    }
    return item;
}

namespace {
// A whole item that is a decimal number: sign, digits with at most one point,
// and an optional exponent (E or D).
bool IsDecimal(QStringView t) {
    // "-1.5D+03" passes; ".", "1e" and "1.2.3" fail because they have no digit, no exponent
    // digits, or text left over.
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    int digits = 0;
    while (i < n && t[i] >= u'0' && t[i] <= u'9') ++i, ++digits;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E' || t[i] == u'd' || t[i] == u'D')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
        const qsizetype first = i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') ++i;
        if (i == first) return false;
    }
    return i == n;
}
}  // namespace

double ItemReader::Number(const char* kind) {
    const Item item = Next(true);
    const QString token = item.text.trimmed();
    if (!IsDecimal(token))
        Fail(QStringLiteral("Type mismatch: \"") + item.text + QStringLiteral("\" is not ") +
             QString::fromLatin1(kind));
    QString t = token;
    // A D exponent becomes an E before conversion: "1.5D3" is read as "1.5e3".
    t.replace(u'd', u'e').replace(u'D', u'e');
    return LeadingNumber(t);
}

QString ItemReader::ReadText() {
    return Next(false).text;
}

std::int16_t ItemReader::ReadWhole() {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double v = std::nearbyint(Number("a whole number"));  // halves to even
    // The negated test also rejects NaN.
    if (!(v >= -32768 && v <= 32767))
        Fail(QStringLiteral("Overflow: a whole number is out of range"));
    return static_cast<std::int16_t>(v);
}

float ItemReader::ReadSingle() {
    const double v = Number("a number");
    // A finite double such as 1e39 is still too large for a float and is rejected here.
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
        Fail(QStringLiteral("Overflow: a number is out of range"));
    return static_cast<float>(v);
}

double ItemReader::ReadDouble() {
    const double v = Number("a number");
    if (!std::isfinite(v)) Fail(QStringLiteral("Overflow: a number is out of range"));
    return v;
}

}  // namespace velcarn
