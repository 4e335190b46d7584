#include "config/profile.h"

#include <QStringView>

#include "util/format.h"
#include "util/suite_file.h"

namespace velcarn {

namespace {
QStringView TrimView(QStringView s) {
    return s.trimmed();
}
}  // namespace

ProfileFile ProfileFile::Parse(const QString& text) {
    ProfileFile profile;
    Section skipped;
    Section* current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = n;
        QStringView line = TrimView(QStringView(text).mid(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty()) continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            const QString name =
                TrimView(line.mid(1, close < 0 ? line.size() - 1 : close - 1)).toString().toLower();
            // The first section of a name is the one read; a repeat is skipped.
            if (profile.sections_.count(name) != 0) {
                skipped.clear();
                current = &skipped;
            } else {
                current = &profile.sections_[name];
            }
            continue;
        }
        if (current == nullptr) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        const QString key = TrimView(line.left(equals)).toString().toLower();
        if (key.isEmpty() || current->count(key) != 0) continue;
        QStringView value = TrimView(line.mid(equals + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        current->emplace(key, value.toString());
    }
    return profile;
}

ProfileFile ProfileFile::Load(const QString& path) {
    return Parse(ReadSuiteFile(path));
}

std::optional<QString> ProfileFile::Value(const QString& section, const QString& key) const {
    const auto s = sections_.find(section.trimmed().toLower());
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(key.trimmed().toLower());
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

QString ProfileFile::GetString(const QString& section, const QString& key,
                               const QString& def) const {
    return Value(section, key).value_or(def).left(kMaxText);
}

std::int32_t ProfileFile::GetInt(const QString& section, const QString& key,
                                 std::int32_t def) const {
    const auto value = Value(section, key);
    return value ? LeadingInteger(*value) : def;
}

}  // namespace velcarn
