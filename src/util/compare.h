// Tolerant comparisons of numbers and names, the index look-ups in 1-based
// tables, and the split of a command text into its first word.
#pragma once

#include <QString>
#include <span>

#include "util/core.h"

namespace velcarn {

// True when a and b agree within the relative tolerance (strictly), reckoned
// against a, or against b when a is 0.
bool MiscDifferenceIsSmall(float a, float b, float tolerance);
// Equal once surrounding blanks are removed and letter case is ignored.
bool MiscStringsAreSame(const QString& a, const QString& b);

// Index (from 1) of the first of the first `count` entries of a 1-based list
// (entry 0 unused) that matches; 0 when none. IPOS1 compares trimmed and
// without regard to case, IPOS3 exactly.
int IPOS1(int count, const QString& text, std::span<const QString> list);
int IPOS3(int count, float value, std::span<const float> list);
// The last matching index instead of the first (the scaler look-ups).
int LastIndexNoCase(int count, const QString& text, std::span<const QString> list);

// Split off the first word: text loses it (keeping the blank that followed),
// word is lower case without surrounding blanks or quotes.
[[nodiscard]] bool MiscParseStringToString(Core& core, QString& text, QString& word);
// The same without the box: false when text holds no word.
[[nodiscard]] bool SplitFirstWord(QString& text, QString& word);

}  // namespace velcarn
