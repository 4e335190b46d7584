/*
 * Parses profile text once into a flat list of section, key and value views, all pointing into the
 * profile's own copy of the text, and answers look-ups from that list. Parse fills entries_ in
 * file order. View builds a case-folding hash map from that list on its first call, keeping the
 * first entry of each name. Bind instead resolves a whole ProfileNameIndex in one pass over
 * entries_. Load reads the file, decodes it again when its text opens with a byte-order mark, and
 * hands the result to Parse.
 */
#include "config/profile.h"

#include <initializer_list>
#include <unordered_set>

#include "util/format.h"
#include "util/suite_file.h"

namespace velcarn {

namespace {
// Only ASCII A to Z is lowered directly; every other code unit goes through Qt's case folding one
// unit at a time, so folding never changes a string's length.
inline char16_t Fold(char16_t c) {
    if (c < 128) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

// Lengths must be equal first; each pair of code units then matches either as it is or after Fold,
// so "Key" and "KEY" match but "Key" and "Key " do not.
inline bool SameNoCase(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    const QChar* p = a.data();
    const QChar* q = b.data();
    for (qsizetype i = 0, n = a.size(); i < n; ++i)
        if (p[i] != q[i] && Fold(p[i].unicode()) != Fold(q[i].unicode())) return false;
    return true;
}

// LF is not a blank here, but Parse never passes a line that holds one.
inline bool Blank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Returns a subview, so no characters are copied; an input made only of blanks gives an empty
// view.
inline QStringView Trim(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && Blank(s[b])) ++b;
    while (e > b && Blank(s[e - 1])) --e;
    return s.mid(b, e - b);
}
}  // namespace

namespace {
// A hash of a name with its letters folded, so that case is ignored.
std::size_t FoldedHash(QStringView name, std::size_t h = 14695981039346656037ull) {
    const QChar* p = name.data();
    for (qsizetype i = 0, len = name.size(); i < len; ++i) {
        const char16_t c = p[i].unicode();
        // Setting bit 0x20 maps ASCII A to Z onto a to z and leaves a to z alone, so "A" and "a"
        // feed the same value; the seed lets ProfileName::Hash chain one name's hash into
        // another's.
        h = (h ^ (c < 128 ? char16_t(c | 0x20) : Fold(c))) * 1099511628211ull;
    }
    return h;
}

// The sections met so far, without regard to case: a repeated one is skipped.
struct SectionHash {
    std::size_t operator()(QStringView s) const noexcept { return FoldedHash(s); }
};
struct SectionEqual {
    bool operator()(QStringView a, QStringView b) const noexcept { return SameNoCase(a, b); }
};
using SectionSet = std::unordered_set<QStringView, SectionHash, SectionEqual>;
}  // namespace

// The key's hash, mixed with a constant, seeds the section's hash, so both names feed one value,
// as both are compared by Equal.
std::size_t ProfileName::Hash::operator()(const ProfileName& n) const noexcept {
    return FoldedHash(n.section, FoldedHash(n.key) ^ 0x5bd1e995u);
}

bool ProfileName::Equal::operator()(const ProfileName& a, const ProfileName& b) const noexcept {
    return SameNoCase(a.key, b.key) && SameNoCase(a.section, b.section);
}

// Entries hold views into profile.text_, so the text is moved in before any view is taken; the
// reserve guesses one entry per 16 characters.
ProfileFile ProfileFile::Parse(QString text) {
    ProfileFile profile;
    profile.text_ = std::move(text);
    const QStringView all(profile.text_);
    profile.entries_.reserve(static_cast<std::size_t>(all.size() / 16));
    SectionSet sections;
    QStringView section;
    // False before the first header and after a repeated one, so keys there are dropped; a
    // repeated section never adds keys to its first occurrence.
    bool reading = false;
    qsizetype pos = 0;
    const qsizetype n = all.size();
    const QChar* chars = all.data();
    while (pos < n) {
        // A CR, an LF or both end a line, in any mixture (the CR LF pair
        // leaves an empty line between them).
        qsizetype end = pos;
        while (end < n && chars[end] != u'\n' && chars[end] != u'\r') ++end;
        const QStringView line = Trim(all.mid(pos, end - pos));
        // pos steps past one terminator only, so a CR LF pair yields an empty line, which the next
        // check drops.
        pos = end + 1;
        if (line.isEmpty()) continue;
        // A section header runs to the last "]"; a line without one is not a
        // header, and the keys after it stay in the section before.
        const qsizetype close = line.front() == u'[' ? line.lastIndexOf(u']') : -1;
        if (close > 0) {
            // The section is the trimmed text between "[" and the last "]", and anything after
            // that "]" is ignored, so "[ Main ] x" names section "Main".
            section = Trim(line.mid(1, close - 1));
            reading = sections.insert(section).second;
            continue;
        }
        if (!reading) continue;
        const qsizetype equals = line.indexOf(u'=');
        // A line with no "=", or with "=" first, is not an entry; only the first "=" splits, so
        // "a=b=c" gives key "a" and value "b=c".
        if (equals <= 0) continue;
        const QStringView key = Trim(line.left(equals));
        if (key.isEmpty()) continue;
        // After trimming, one pair of matching quotes is removed, so "'x'" gives x, while a lone
        // quote or a mismatched pair stays as written.
        QStringView value = Trim(line.mid(equals + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Every entry is kept, repeated keys included; View and Bind each take the first one of a
        // name.
        profile.entries_.push_back({{section, key}, value});
    }
    return profile;
}

// Only the opening bytes choose the decoding; without a recognised mark the whole input goes to
// DecodeCp1252.
QString ProfileFile::Decode(const QByteArray& bytes) {
    const auto starts = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size())) return false;
        qsizetype i = 0;
        for (const unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b) return false;
        return true;
    };
    if (starts({0xEF, 0xBB, 0xBF})) return QString::fromUtf8(bytes.mid(3));
    const bool little = starts({0xFF, 0xFE}), big = starts({0xFE, 0xFF});
    if (!little && !big) return DecodeCp1252(bytes);
    QString text;
    text.reserve((bytes.size() - 2) / 2);
    // Each byte pair after the mark becomes one UTF-16 unit in the marked byte order; a trailing
    // odd byte is dropped.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        text += QChar(little ? char16_t(a | b << 8) : char16_t(a << 8 | b));
    }
    return text;
}

ProfileFile ProfileFile::Load(const QString& path) {
    QString text = ReadSuiteFile(path);
    // A byte-order mark, read as Windows-1252: the bytes are decoded again.
    if (text.startsWith(QStringView(u"\u00EF\u00BB\u00BF")) ||
        text.startsWith(QStringView(u"\u00FF\u00FE")) ||
        text.startsWith(QStringView(u"\u00FE\u00FF")))
        text = Decode(EncodeCp1252(text));
    return Parse(std::move(text));
}

std::optional<QStringView> ProfileFile::View(QStringView section, QStringView key) const {
    // The index is built on the first look-up and reused after that; emplace ignores a later entry
    // with an equal name, so the file's first value of a key wins.
    if (!index_) {
        index_ = std::make_shared<typename decltype(index_)::element_type>();
        index_->reserve(entries_.size());
        for (const Entry& e : entries_) index_->emplace(e.name, e.value);  // the first one stays
    }
    // The arguments are trimmed like the file's names, so " Main " finds "Main".
    const auto it = index_->find(ProfileName{Trim(section), Trim(key)});
    if (it == index_->end()) return std::nullopt;
    return it->second;
}

QString ProfileFile::GetString(QStringView section, QStringView key, const QString& def) const {
    const auto v = View(section, key);
    // The found value and the default are both cut to kMaxText characters, so a 300-character
    // value comes back as its first 254.
    return v ? v->left(kMaxText).toString() : def.left(kMaxText);
}

std::int32_t ProfileFile::GetInt(QStringView section, QStringView key, std::int32_t def) const {
    const auto v = View(section, key);
    return v ? LeadingInteger(*v) : def;
}

// The slot count is the smallest power of two that is at least 16 and at least twice the number of
// names, so the table stays at most half full; for 20 names it grows 16, 32, 64, giving mask 63.
ProfileNameIndex::ProfileNameIndex(std::vector<ProfileName> names) : names_(std::move(names)) {
    std::size_t size = 16;
    while (size < 2 * names_.size()) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, -1);
    const ProfileName::Hash hash;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (Find(names_[i]) >= 0) continue;  // a repeated name keeps its first place
        std::size_t slot = hash(names_[i]) & mask_;
        while (slots_[slot] >= 0) slot = (slot + 1) & mask_;
        slots_[slot] = static_cast<int>(i);
    }
}

int ProfileNameIndex::Find(const ProfileName& name) const {
    const ProfileName::Equal equal;
    // Probing stops at the first empty slot, which always exists because the table is at most half
    // full; a name absent from the table gives -1.
    for (std::size_t slot = ProfileName::Hash()(name) & mask_;; slot = (slot + 1) & mask_) {
        const int i = slots_[slot];
        if (i < 0) return -1;
        if (equal(names_[static_cast<std::size_t>(i)], name)) return i;
    }
}

std::vector<std::optional<QStringView>> ProfileFile::Bind(const ProfileNameIndex& names) const {
    // One slot per table position; a position whose name never appears, or repeats an earlier
    // position's name, stays empty.
    std::vector<std::optional<QStringView>> values(names.size());
    for (const Entry& e : entries_) {
        const int i = names.Find(e.name);
        if (i < 0) continue;
        auto& slot = values[static_cast<std::size_t>(i)];
        // entries_ is in file order, so the first entry of a name wins, as in View.
        if (!slot) slot = e.value;
    }
    return values;
}

}  // namespace velcarn
