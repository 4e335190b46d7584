/*
 * Compares numbers within a relative tolerance and names without regard to surrounding blanks or
 * case, searches 1-based tables (entry 0 skipped) for a first or last match, and splits the first
 * word off a command text. The three searches share Clamp, so a count larger than the table never
 * indexes past its last entry.
 */
#include "util/compare.h"

#include <algorithm>
#include <cmath>

namespace velcarn {

bool MiscDifferenceIsSmall(float a, float b, float tolerance) {
    float relative;
    // Against a zero a the difference is reckoned on b: a = 0, b = 5 gives a relative of 1, which
    // is small only for a tolerance above 1.
    if (a == 0) {
        if (b == 0) return true;
        relative = std::fabs((a - b) / b);
    } else {
        relative = std::fabs((a - b) / a);
    }
    return tolerance > relative;
}

bool MiscStringsAreSame(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

namespace {
int Clamp(int count, std::size_t size) {
    // An empty list gives -1, so the search loops run no times and 0 comes back; a count of 10 on
    // a 4-entry span gives 3.
    return std::min<long long>(count, static_cast<long long>(size) - 1);
}
}  // namespace

int IPOS1(int count, const QString& text, std::span<const QString> list) {
    const QString wanted = text.trimmed().toLower();
    const int n = Clamp(count, list.size());
    for (int i = 1; i <= n; ++i)
        if (list[i].trimmed().toLower() == wanted) return i;
    return 0;
}

int IPOS3(int count, float value, std::span<const float> list) {
    const int n = Clamp(count, list.size());
    for (int i = 1; i <= n; ++i)
        if (list[i] == value) return i;
    return 0;
}

int LastIndexNoCase(int count, const QString& text, std::span<const QString> list) {
    const QString wanted = text.trimmed().toLower();
    const int n = Clamp(count, list.size());
    int found = 0;
    for (int i = 1; i <= n; ++i)
        if (list[i].trimmed().toLower() == wanted) found = i;
    return found;
}

bool MiscParseStringToString(Core& core, QString& text, QString& word) {
    core.ErrorFlag = false;
    if (!SplitFirstWord(text, word))
        return core.Warn(QStringLiteral("MiscParseStringToString"), QStringLiteral("Empty string"));
    return true;
}

bool SplitFirstWord(QString& text, QString& word) {
    text = text.trimmed();
    word.clear();
    if (text.isEmpty()) return false;
    // Only a space separates words: "Set \"Gain\" 5" gives the word set and leaves " \"Gain\" 5".
    const qsizetype blank = text.indexOf(u' ');
    if (blank >= 0) {
        word = text.left(blank);
        text = text.mid(blank);
    } else {
        word = text;
        text.clear();
    }
    word = word.toLower().trimmed();
    if (word.startsWith(u'"')) word.remove(0, 1);
    if (word.endsWith(u'"')) word.chop(1);
    return true;
}

}  // namespace velcarn
