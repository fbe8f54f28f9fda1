/*
 * Works on single-byte texts through free functions that keep no changing state of their own; the
 * static tables are filled on first use and then only read. Thin entry points share a few cores:
 * both replacements run through ReplaceEvery, FindAnyStr through MatchesAt, JoinStrings through
 * AddWithSeparator, and the backslash pair through the two general hexadecimal routines. Positions
 * are 1-based for callers and become 0-based indexes inside. Walking through a text keeps its
 * state with the caller, in ReadToChar's position or in a TEnumSubStrRec that EnumSubStrInit must
 * fill before EnumSubStrNext.
 */
#include "foundation/text/string_tools.h"

#include <algorithm>
#include <array>

#include "foundation/base/errors.h"
#include "platform/regex.h"

namespace kr {

std::string_view TrimBlanks(std::string_view text) {
  // The codes are compared as unsigned, since Cyrillic bytes are negative where char is signed and
  // would be trimmed as blanks. The result is a view into the caller's text and must not outlive
  // it.
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The first occurrence of pattern in text at or after from, with a to z folded; npos when none.
size_t FindIgnoreCase(std::string_view text, std::string_view pattern, size_t from) {
  if (pattern.size() > text.size()) return std::string_view::npos;
  // Compares afresh at each start index. An empty pattern would match at once, but ReplaceEvery
  // turns it away before calling.
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && UpperAscii(text[i + k]) == UpperAscii(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return std::string_view::npos;
}

template <class Finder>
std::string ReplaceEvery(std::string_view text, std::string_view pattern,
                         std::string_view replacement, Finder find) {
  // An empty pattern would be found at the same place again and again, and the loop below would
  // never end.
  if (pattern.empty()) return std::string(text);
  std::string result;
  size_t from = 0;
  for (size_t at = find(text, pattern, 0); at != std::string_view::npos;
       at = find(text, pattern, from)) {
    result.append(text, from, at - from);
    result.append(replacement);
    // The search goes on behind the match in the source text, so inserted text is never searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    from = at + pattern.size();
  }
  result.append(text, from);
  return result;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const TCharSet& QuoteChars() {
  static const TCharSet set = [] {
    TCharSet s;
    // The loop variable is unsigned so that the guillemet codes index the set as 171 and 187 and
    // not as negative numbers.
    for (unsigned char c : {'"', '\'', '<', '>', '[', ']', '\xAB', '\xBB'}) s.set(c);
    return s;
  }();
  return set;
}

namespace {

const TCharSet& ControlCharSet() {
  static const TCharSet set = [] {
    TCharSet s;
    for (int c = 0; c < 32; ++c) s.set(static_cast<size_t>(c));
    // The backslash need not be listed, because EscapeCharsHex escapes its escape character in any
    // case.
    s.set('"');
    return s;
  }();
  return set;
}

// OEM code page 866 bytes 0x80..0xFF in 1251; "?" where 1251 has no such character.
constexpr unsigned char kOemHigh[128] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0xA8, 0xB8, 0xAA, 0xBA, 0xAF, 0xBF, 0xA1, 0xA2, 0xB0, 0x3F, 0xB7, 0x3F, 0xB9, 0xA4, 0x3F, 0xA0,
};

// value / 2 rounded, halves to the even neighbour.
int HalfRoundedEven(int value) {
  // Division cuts toward zero, so an odd value lies between half and the next number away from
  // zero, and the even one is taken: 5 gives 2, 7 gives 4, -3 gives -2.
  const int half = value / 2;
  if (value % 2 == 0) return half;
  // value = 2 * half + 1 (or - 1 for negatives): between half and half + sign
  const int other = value > 0 ? half + 1 : half - 1;
  return half % 2 == 0 ? half : other;
}

}  // namespace

// --- Search and replacement ----------------------------------------------------------------------

std::string StrReplaceAll(std::string_view text, std::string_view pattern,
                          std::string_view replacement) {
  return ReplaceEvery(text, pattern, replacement,
                      [](std::string_view t, std::string_view p, size_t from) {
                        return t.find(p, from);
                      });
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view pattern,
                                 std::string_view replacement) {
  // Case is ignored only while matching; the replacement goes in as given and the text between
  // matches keeps its case.
  return ReplaceEvery(text, pattern, replacement, FindIgnoreCase);
}

std::string ReplaceHashMarks(std::string_view text, std::string_view value) {
  return StrReplaceAll(text, "#", value);
}

// The pattern comes before the text here, unlike in the neighbouring functions, and swapped
// arguments would still compile.
int FindSubStrFrom(std::string_view pattern, std::string_view text, int start) {
  if (pattern.empty() || text.empty() || start <= 0) return 0;
  const auto from = static_cast<size_t>(start - 1);
  // Tested in this order so that the subtraction cannot wrap when the start lies past the end.
  if (from >= text.size() || text.size() - from < pattern.size()) return 0;
  const size_t at = text.find(pattern, from);
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

int IndexOfStr(std::string_view text, TStrArrayRef array) {
  for (int i = 0; i < array.size(); ++i) {
    if (array[i] == text) return i;
  }
  return -1;
}

bool IsStrInArray(std::string_view text, TStrArrayRef array) {
  return IndexOfStr(text, array) >= 0;
}

bool MatchesAt(std::string_view text, std::string_view pattern, int position, bool caseSensitive) {
  if (position < 1) return false;
  const auto from = static_cast<size_t>(position - 1);
  // An empty pattern passes this test and matches at any position from 1 to length + 1.
  if (from > text.size() || text.size() - from < pattern.size()) return false;
  for (size_t k = 0; k < pattern.size(); ++k) {
    const char a = text[from + k];
    const char b = pattern[k];
    if (caseSensitive ? a != b : UpperAscii(a) != UpperAscii(b)) return false;
  }
  return true;
}

int FindAnyStr(std::string_view text, TStrArrayRef patterns, bool caseSensitive, int* length,
               int* position) {
  const int start = std::max(position != nullptr ? *position : 1, 1);
  const auto end = static_cast<int>(std::min(text.size(), size_t{INT32_MAX}));
  // Positions form the outer loop, so the earliest match wins and array order decides only between
  // patterns at the same place: in "xab" the patterns "b", "ab" give index 1 at position 2. A
  // longer pattern must stand before its own prefix to be found.
  for (int p = start; p <= end; ++p) {
    for (int k = 0; k < patterns.size(); ++k) {
      if (!MatchesAt(text, patterns[k], p, caseSensitive)) continue;
      // The position stays on the match; to search on, the caller has to move it past the match,
      // or the same one is found again.
      if (position != nullptr) *position = p;
      if (length != nullptr) *length = static_cast<int>(patterns[k].size());
      return k;
    }
  }
  return -1;
}

bool RegExprMatches(std::string_view text, std::string_view expression) {
  plat::TRegExpr re(expression);
  return re.Exec(text);
}

std::string RegExprGroup(std::string_view text, std::string_view expression, int n) {
  plat::TRegExpr re(expression);
  return re.Exec(text) ? re.Match(n) : std::string();
}

// --- Splitting, joining and enumeration ----------------------------------------------------------

void SplitToList(std::string_view text, plat::TStringList& list, std::string_view delimiter) {
  // Searching for an empty delimiter would succeed without moving forward, so the loop below would
  // not end.
  if (delimiter.empty()) {
    list.Add(text);
    return;
  }
  size_t from = 0;
  for (size_t at = text.find(delimiter); at != std::string_view::npos;
       at = text.find(delimiter, from)) {
    list.Add(text.substr(from, at - from));
    from = at + delimiter.size();
  }
  // Runs even when nothing follows the last delimiter, so "a,,b," adds "a", "", "b" and "".
  list.Add(text.substr(from));
}

std::string JoinStrings(const plat::TStringList* list, std::string_view separator,
                        bool skipEmpty) {
  std::string text;
  if (list == nullptr) return text;
  for (int i = 0; i < list->Count(); ++i) {
    const std::string& s = list->Strings(i);
    if (skipEmpty && s.empty()) continue;
    // Leading empty strings leave no separator behind, as the text is still empty: "" and "a"
    // joined by "," give "a", while "a" and "" give "a,".
    AddWithSeparator(text, s, separator);
  }
  return text;
}

void AddWithSeparator(std::string& text, std::string_view item, std::string_view separator) {
  if (text.empty()) {
    text.assign(item);
  } else {
    text.append(separator);
    text.append(item);
  }
}

void SplitAtSeparator(std::string_view text, std::string_view separator, bool after,
                      std::string& result, bool useLast) {
  // Cleared before the text is read, so text and separator must not be views into result.
  result.clear();
  if (text.empty() || separator.empty()) return;
  // For "a.b.c" split at "." with after set, the first occurrence gives "b.c" and the last one
  // "c".
  const size_t at = useLast ? text.rfind(separator) : text.find(separator);
  if (at == std::string_view::npos) return;
  if (after) {
    result.assign(text.substr(at + separator.size()));
  } else {
    result.assign(text.substr(0, at));
  }
}

void ReadToChar(std::string_view text, int& position, bool restart, std::string& part,
                char separator) {
  if (restart || position < 1) position = 1;
  // Limited to the length because substr throws beyond it; a position past the end gives an empty
  // part.
  const auto from = std::min(static_cast<size_t>(position - 1), text.size());
  const size_t at = text.find(separator, from);
  if (at == std::string_view::npos) {
    part.assign(text.substr(from));
    position = static_cast<int>(text.size()) + 1;
  } else {
    part.assign(text.substr(from, at - from));
    // One step turns the 0-based index into a position and one passes the separator: in "a;b"
    // index 1 gives position 3. After "a;" the position is length + 1, the same as at the end of a
    // text without a closing separator.
    position = static_cast<int>(at) + 2;
  }
}

void EnumSubStrInit(std::string_view text, char separator, TEnumSubStrRec& rec) {
  // The record holds its own copy, so the source text may change or go away during the
  // enumeration.
  rec.Text.assign(text);
  rec.Separator = separator;
  rec.Position = 1;
  rec.Part.clear();
}

bool EnumSubStrNext(TEnumSubStrRec& rec) {
  const std::string& text = rec.Text;
  if (rec.Position < 1) rec.Position = 1;
  // Applies to the first character alone. Thus ",a,,b," gives "a", "" and "b", and then position 7
  // lies past the end.
  if (rec.Position == 1 && !text.empty() && text[0] == rec.Separator) rec.Position = 2;
  const auto from = static_cast<size_t>(rec.Position - 1);
  // The position stays past the end, so further calls also answer false; Part still holds the last
  // part given.
  if (from >= text.size()) return false;
  const size_t at = text.find(rec.Separator, from);
  if (at == std::string::npos) {
    rec.Part.assign(text, from);
    rec.Position = static_cast<int>(text.size()) + 1;
  } else {
    rec.Part.assign(text, from, at - from);
    rec.Position = static_cast<int>(at) + 2;
  }
  return true;
}

void TextLineCol(std::string_view text, int offset, int& column, int& line) {
  column = 0;
  line = 1;
  // Also keeps a negative offset from turning into a huge unsigned count below.
  if (offset <= 1) return;
  const size_t count = std::min(static_cast<size_t>(offset - 1), text.size());
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (c == '\n') {
      column = 0;
      ++line;
    } else if (c != '\r') {
      ++column;
    }
  }
}

// --- Escaping ------------------------------------------------------------------------------------

std::string EscapeCharsHex(std::string_view text, const TCharSet& chars, char escapeChar) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    // The escape character is always escaped too; otherwise one that belongs to the text could not
    // be told from the start of an escape when reading back.
    if (c == escapeChar || chars.test(code)) {
      result += escapeChar;
      result += kDigits[code >> 4];
      result += kDigits[code & 15];
    } else {
      result += c;
    }
  }
  return result;
}

std::string UnescapeCharsHex(std::string_view text, char escapeChar) {
  // Built backwards: `reversed` holds the finished tail of the result, last character first, so
  // the two characters after an escape character are the last two pushed.
  std::string reversed;
  reversed.reserve(text.size());
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c != escapeChar || reversed.size() < 2) {
      reversed += c;
      continue;
    }
    // The last character pushed stands directly after the escape character, so it is the high
    // digit: a backslash before "41" gives 4 * 16 + 1 = 65, "A".
    const int high = HexDigit(reversed[reversed.size() - 1]);
    const int low = HexDigit(reversed[reversed.size() - 2]);
    // Both characters go before the result is known, so they are lost even when they are no
    // hexadecimal digits. A character decoded here can in turn serve as a digit for an escape
    // character further left.
    reversed.resize(reversed.size() - 2);
    reversed += high >= 0 && low >= 0 ? static_cast<char>(high * 16 + low) : escapeChar;
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

std::string EscapeControlChars(std::string_view text) {
  return EscapeCharsHex(text, ControlCharSet(), '\\');
}

std::string UnescapeBackslashHex(std::string_view text) { return UnescapeCharsHex(text, '\\'); }

std::string OemToAnsiText(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    const auto code = static_cast<unsigned char>(c);
    // Codes below 0x80 are the same in both code pages. One byte replaces one byte, so the length
    // stays.
    if (code >= 0x80) c = static_cast<char>(kOemHigh[code - 0x80]);
  }
  return result;
}

std::string StrToOem(std::string_view text) {
  // The 1251 side of the table above, read backwards once.
  static const std::array<unsigned char, 128> table = [] {
    std::array<unsigned char, 128> t{};
    t.fill('?');
    for (int i = 0; i < 128; ++i) {
      // Cells with 0x3F have no counterpart and would give a negative index; the other table
      // values are all above 0x80. Cell 0 holds 0xC0, so entry 0x40 of the reverse table becomes
      // 0x80. Entries never reached keep the "?".
      if (kOemHigh[i] != 0x3F) t[kOemHigh[i] - 0x80] = static_cast<unsigned char>(0x80 + i);
    }
    return t;
  }();
  std::string result(text);
  for (char& c : result) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x80) c = static_cast<char>(table[code - 0x80]);
  }
  return result;
}

// --- Length, padding and numbers -----------------------------------------------------------------

std::string RepeatString(std::string_view text, int count) {
  std::string result;
  if (count <= 0 || text.empty()) return result;
  result.reserve(text.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) result.append(text);
  return result;
}

std::string ShortenText(std::string_view text, int maximum, int mode) {
  if (mode < 0 || mode > 2) RaiseCaseOutOfRange("ShortenText");
  // A negative maximum counts as 0. The mode was checked first, so a wrong one is reported even
  // for a text that needs no shortening.
  if (text.size() <= static_cast<size_t>(std::max(maximum, 0))) return std::string(text);
  // With 3 or less the dots would fill the whole result, so the characters are kept instead.
  const std::string_view ellipsis = maximum > 3 ? "..." : "";
  const int e = static_cast<int>(ellipsis.size());
  // Characters taken from the head and the tail; the text is longer than maximum, so both fit.
  const auto take = [](int n) { return static_cast<size_t>(std::max(n, 0)); };
  std::string result;
  switch (mode) {
    case 0:
      result.assign(ellipsis);
      result.append(text.substr(text.size() - take(maximum - e)));
      break;
    case 1: {
      // Maximum 10 with three dots gives 5 - 2 = 3 characters of head and 10 - 3 - 3 = 4 of tail,
      // so "abcdefghijkl" becomes "abc...ijkl". Taking the tail as the remainder keeps the total
      // at maximum however the halves round.
      const int head = HalfRoundedEven(maximum) - HalfRoundedEven(e);
      result.assign(text.substr(0, take(head)));
      result.append(ellipsis);
      result.append(text.substr(text.size() - take(maximum - head - e)));
      break;
    }
    default:
      result.assign(text.substr(0, take(maximum - e)));
      result.append(ellipsis);
      break;
  }
  return result;
}

std::string IntToStrPadded(std::int64_t value, int width, char pad) {
  // A minus sign counts toward the width, and the padding goes in front of it.
  const std::string digits = std::to_string(value);
  const size_t field = static_cast<size_t>(std::max(width, 0));
  // Without this test the subtraction below would wrap. 1000 in width 3 gives "!!!", and a width
  // of 0 or less gives an empty text.
  if (digits.size() > field) return std::string(field, '!');
  return std::string(field - digits.size(), pad) + digits;
}

std::string IntToStrZeroPad(std::int64_t value, int width) {
  return IntToStrPadded(value, width, '0');
}

void TextPosToColRow(std::string_view text, int position, int& column, int& row) {
  column = 0;
  row = 1;
  // Positions up to 1 are settled before the cast, which would make a huge count of a negative
  // one. The counting is the same as in TextLineCol, so a change to the line rules concerns both.
  const std::size_t count =
      position <= 1 ? 0 : std::min<std::size_t>(text.size(), static_cast<std::size_t>(position) - 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] == '\n') {
      column = 0;
      ++row;
    } else if (text[i] != '\r') {
      ++column;
    }
  }
}

}  // namespace kr
