// The system collation and the byte-wise text comparisons.
//
// The system has one fixed collation: ICU's Russian collator over the Unicode form of 1251 text,
// tertiary strength when letter case counts, secondary strength when it does not. Sorted records
// that are stored depend on this order, so it must never change.
//
// The case-sensitive collation breaks its ties byte-wise: texts that the collator finds equal but
// that differ in their bytes (they differ only in characters the collator ignores, such as
// control characters or the soft hyphen) are ordered by their bytes. Two different keys of a
// sorted map therefore never collide, and AnsiSameStr means "the same text". The ignore-case
// collation has no such tie-break.
//
// Each thread compares through collators of its own (clones made on its first use), so every
// routine here may be called from any number of threads at once.
#pragma once

#include <string>
#include <string_view>

namespace kr::plat {

// The system collation, letter case counts: <0, 0 or >0.
int AnsiCompareStr(std::string_view a, std::string_view b);

// The system collation, letter case ignored (ё and е stay different letters): <0, 0 or >0.
int AnsiCompareText(std::string_view a, std::string_view b);

bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// A sort key of the text under the system collation (ignoreCase chooses the ignore-case one).
// Keys compare with memcmp or std::string's operator< in the order AnsiCompareStr
// (AnsiCompareText) gives, and are equal exactly when the texts compare equal; use them where many
// comparisons are made against the same texts.
std::string CollationKey(std::string_view ansi, bool ignoreCase);

// Byte-wise comparison as unsigned bytes, the shorter text first on a common prefix: <0, 0 or >0.
int CompareStr(std::string_view a, std::string_view b);

// As CompareStr, with the ASCII letters a-z folded to upper case first; every other byte
// (Cyrillic letters included) compares as it is.
int CompareText(std::string_view a, std::string_view b);

namespace detail {

// Opens ICU's collator for a locale the way the system collation does and closes it again;
// raises Exception when ICU has no collation of its own for that locale. For tests of the
// failure path.
void ProbeCollator(const char* locale);

}  // namespace detail

}  // namespace kr::plat
