#include "config/profile.h"

#include <unordered_set>

#include "util/format.h"
#include "util/suite_file.h"

namespace velcarn {

namespace {
inline char16_t Fold(char16_t c) {
    if (c < 128) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

inline bool SameNoCase(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    const QChar* p = a.data();
    const QChar* q = b.data();
    for (qsizetype i = 0, n = a.size(); i < n; ++i)
        if (p[i] != q[i] && Fold(p[i].unicode()) != Fold(q[i].unicode())) return false;
    return true;
}

inline bool Blank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v';
}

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

std::size_t ProfileName::Hash::operator()(const ProfileName& n) const noexcept {
    return FoldedHash(n.section, FoldedHash(n.key) ^ 0x5bd1e995u);
}

bool ProfileName::Equal::operator()(const ProfileName& a, const ProfileName& b) const noexcept {
    return SameNoCase(a.key, b.key) && SameNoCase(a.section, b.section);
}

ProfileFile ProfileFile::Parse(QString text) {
    ProfileFile profile;
    profile.text_ = std::move(text);
    const QStringView all(profile.text_);
    profile.entries_.reserve(static_cast<std::size_t>(all.size() / 16));
    SectionSet sections;
    QStringView section;
    bool reading = false;
    qsizetype pos = 0;
    const qsizetype n = all.size();
    while (pos < n) {
        qsizetype end = all.indexOf(u'\n', pos);
        if (end < 0) end = n;
        const QStringView line = Trim(all.mid(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty()) continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            section = Trim(line.mid(1, close < 0 ? line.size() - 1 : close - 1));
            reading = sections.insert(section).second;
            continue;
        }
        if (!reading) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        const QStringView key = Trim(line.left(equals));
        if (key.isEmpty()) continue;
        QStringView value = Trim(line.mid(equals + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        profile.entries_.push_back({{section, key}, value});
    }
    return profile;
}

ProfileFile ProfileFile::Load(const QString& path) {
    return Parse(ReadSuiteFile(path));
}

std::optional<QStringView> ProfileFile::View(QStringView section, QStringView key) const {
    if (!index_) {
        index_ = std::make_shared<typename decltype(index_)::element_type>();
        index_->reserve(entries_.size());
        for (const Entry& e : entries_) index_->emplace(e.name, e.value);  // the first one stays
    }
    const auto it = index_->find(ProfileName{Trim(section), Trim(key)});
    if (it == index_->end()) return std::nullopt;
    return it->second;
}

QString ProfileFile::GetString(QStringView section, QStringView key, const QString& def) const {
    const auto v = View(section, key);
    return v ? v->left(kMaxText).toString() : def.left(kMaxText);
}

std::int32_t ProfileFile::GetInt(QStringView section, QStringView key, std::int32_t def) const {
    const auto v = View(section, key);
    return v ? LeadingInteger(*v) : def;
}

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
    for (std::size_t slot = ProfileName::Hash()(name) & mask_;; slot = (slot + 1) & mask_) {
        const int i = slots_[slot];
        if (i < 0) return -1;
        if (equal(names_[static_cast<std::size_t>(i)], name)) return i;
    }
}

std::vector<std::optional<QStringView>> ProfileFile::Bind(const ProfileNameIndex& names) const {
    std::vector<std::optional<QStringView>> values(names.size());
    for (const Entry& e : entries_) {
        const int i = names.Find(e.name);
        if (i < 0) continue;
        auto& slot = values[static_cast<std::size_t>(i)];
        if (!slot) slot = e.value;
    }
    return values;
}

}  // namespace velcarn
