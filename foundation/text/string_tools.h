// Small text and integer routines shared by the whole program: search and replacement, splitting
// and joining, enumeration of separated parts, hexadecimal escaping, shortening with an ellipsis,
// padding numbers, regular-expression shortcuts, index and flag tests.
//
// Texts are 1251 strings; positions are 1-based, as the run-time library counts characters.
// Where letter case is ignored, only the Latin letters a to z are folded.
#pragma once

#include <bitset>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/string_list.h"

namespace kr {

// The text without the control characters and blanks at either end, as the run-time library
// trims.
std::string_view TrimBlanks(std::string_view text);

// A read-only array of texts: a braced list of literals or a vector of strings. It refers to the
// caller's array, so it serves as a parameter only.
class TStrArrayRef {
 public:
  TStrArrayRef(std::initializer_list<std::string_view> items)
      : list_(items), views_(list_.begin(), list_.size()) {}
  TStrArrayRef(std::span<const std::string_view> items) : views_(items) {}
  TStrArrayRef(std::span<const std::string> items) : strings_(items) {}
  TStrArrayRef(const std::vector<std::string_view>& items)
      : views_(items.data(), items.size()) {}
  TStrArrayRef(const std::vector<std::string>& items) : strings_(items.data(), items.size()) {}

  int size() const { return static_cast<int>(views_.size() + strings_.size()); }
  std::string_view operator[](int i) const {
    const auto k = static_cast<std::size_t>(i);
    return strings_.empty() ? views_[k] : std::string_view(strings_[k]);
  }

 private:
  std::initializer_list<std::string_view> list_;
  std::span<const std::string_view> views_;
  std::span<const std::string> strings_;
};

// --- Search and replacement ----------------------------------------------------------------------

// Every occurrence of the pattern replaced (case counts). An empty pattern replaces nothing.
std::string StrReplaceAll(std::string_view text, std::string_view pattern,
                          std::string_view replacement);
inline std::string ReplaceAll(std::string_view text, std::string_view pattern,
                              std::string_view replacement) {
  return StrReplaceAll(text, pattern, replacement);
}
// The same with the case of a to z ignored.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view pattern,
                                 std::string_view replacement);
// Every "#" replaced by the value.
std::string ReplaceHashMarks(std::string_view text, std::string_view value);

// The first occurrence of the pattern at or after the start position; 0 when there is none, and
// also for an empty pattern or text, a start of 0 or less, or when fewer characters than the
// pattern's length remain from the start.
int FindSubStrFrom(std::string_view pattern, std::string_view text, int start);

// The 0-based index of the first element equal to the text (case counts); -1 when none is.
int IndexOfStr(std::string_view text, TStrArrayRef array);
bool IsStrInArray(std::string_view text, TStrArrayRef array);

// True when every character of the pattern equals the text's character from the position on,
// all of them inside the text. Without case sensitivity both sides are compared in upper case.
bool MatchesAt(std::string_view text, std::string_view pattern, int position, bool caseSensitive);

// From *position (1 when position is nil) to the end of the text, tries at each position the
// patterns in array order with MatchesAt. The first match gives the pattern's 0-based index,
// stores the position in *position and, when length is given, the pattern's length in *length;
// -1 when no pattern matches anywhere (nothing is stored then).
int FindAnyStr(std::string_view text, TStrArrayRef patterns, bool caseSensitive,
               int* length = nullptr, int* position = nullptr);

// Regular-expression shortcuts over platform/regex.h with its defaults; a bad expression raises
// plat::ERegExpr.
// The expression matches somewhere in the text.
bool RegExprMatches(std::string_view text, std::string_view expression);
// Sub-match n of the first match (0 = the whole match); empty when there is no match or no such
// group.
std::string RegExprGroup(std::string_view text, std::string_view expression, int n);

// --- Splitting, joining and enumeration ----------------------------------------------------------

// Appends to the list the parts between occurrences of the delimiter, empty parts included, and
// the part after the last occurrence. An empty text adds one empty string; an empty delimiter
// adds the whole text.
void SplitToList(std::string_view text, plat::TStringList& list, std::string_view delimiter);

// The list's strings joined with AddWithSeparator (so an empty text so far takes the next string
// without a separator); skipEmpty leaves empty strings out. A nil list gives the empty text.
std::string JoinStrings(const plat::TStringList* list, std::string_view separator, bool skipEmpty);

// An empty text receives the item alone; otherwise the separator and the item are appended.
void AddWithSeparator(std::string& text, std::string_view item, std::string_view separator);

// The part before the separator, or with after set the part behind it, at its first occurrence
// or with useLast set its last one. Empty when either text is empty, the separator does not
// occur, or nothing stands on the asked side.
void SplitAtSeparator(std::string_view text, std::string_view separator, bool after,
                      std::string& result, bool useLast = false);

// With restart set the position starts at 1. The part runs from the position up to the next
// separator or the end of the text; the position is left just past that separator (or just
// past the end of the text).
void ReadToChar(std::string_view text, int& position, bool restart, std::string& part,
                char separator);

// The state of an enumeration of the parts of a text between separators.
struct TEnumSubStrRec {
  std::string Text;
  char Separator = ',';
  int Position = 1;  // 1-based; where the next part starts
  std::string Part;  // the part the last EnumSubStrNext gave
};

void EnumSubStrInit(std::string_view text, char separator, TEnumSubStrRec& rec);
// The next part into rec.Part; false when there is none. A separator at the first position of
// the text is skipped without giving a part; two adjacent separators elsewhere give an empty
// part; a separator at the very end gives no empty last part.
bool EnumSubStrNext(TEnumSubStrRec& rec);

// Column and line reached after the first offset - 1 characters (at most the whole text): a
// character other than CR and LF adds 1 to the column, LF sets the column to 0 and adds 1 to the
// line, CR does nothing. Starts at column 0, line 1.
void TextLineCol(std::string_view text, int offset, int& column, int& line);

// --- Escaping ------------------------------------------------------------------------------------

using TCharSet = std::bitset<256>;

// Every character in the set, and the escape character itself, becomes the escape character
// followed by its code as two lowercase hexadecimal digits.
std::string EscapeCharsHex(std::string_view text, const TCharSet& chars, char escapeChar);
// The reverse, worked from the end of the text toward its start: an escape character and the
// two hexadecimal digits (either case) after it become the character they give; when the two
// are no hexadecimal digits the escape character stays and they are dropped. An escape
// character with fewer than two characters after it stays as it is.
std::string UnescapeCharsHex(std::string_view text, char escapeChar);
// The quotation characters that number and text readers strip: the double quote, the
// apostrophe, "<", ">", "[", "]" and the guillemets (codes 171 and 187).
const TCharSet& QuoteChars();

// The two above with the backslash and the codes 0 to 31 and the double quote.
std::string EscapeControlChars(std::string_view text);
std::string UnescapeBackslashHex(std::string_view text);

// The text converted from the OEM code page (866) to 1251; a character 1251 does not have (the
// box-drawing ones) becomes "?".
std::string OemToAnsiText(std::string_view text);
// The reverse: the text converted from 1251 to the OEM code page (866), same length; a character
// 866 does not have becomes "?".
std::string StrToOem(std::string_view text);

inline constexpr std::string_view CrLfText = "\r\n";

// --- Length, padding and numbers -----------------------------------------------------------------

// The text count times; empty for a count of 0 or less.
std::string RepeatString(std::string_view text, int count);

// A text not longer than maximum comes back unchanged. Otherwise, with the ellipsis "..." (none
// when maximum is 3 or less) of length E: mode 0 the ellipsis and the last maximum - E
// characters; mode 1 the first H characters, the ellipsis and the last maximum - H - E, where
// H = round(maximum / 2) - round(E / 2) with halves to the even neighbour; mode 2 the first
// maximum - E characters and the ellipsis. Another mode raises "CASE OUT OF RANGE: ShortenText".
std::string ShortenText(std::string_view text, int maximum, int mode);

// The decimal text right-aligned in a field of the width filled with the pad character; a number
// wider than the field gives width times "!".
std::string IntToStrPadded(std::int64_t value, int width, char pad);
std::string IntToStrZeroPad(std::int64_t value, int width);

// --- Text positions ------------------------------------------------------------------------------

// The column (from 0) and row (from 1) of a 1-based position: over the first
// min(length, position - 1) characters LF starts a new row, CR changes nothing and any other
// character moves one column on.
void TextPosToColRow(std::string_view text, int position, int& column, int& row);

// --- Index and flag tests ------------------------------------------------------------------------

// 1 <= index <= count.
constexpr bool IsValidIndex1(int index, int count) { return index >= 1 && index <= count; }
// 0 <= index <= highest.
constexpr bool IsValidIndex0(int index, int highest) { return index >= 0 && index <= highest; }
constexpr bool IsNonNegative(std::int64_t value) { return value >= 0; }
// The mask is not 0 and every bit of it is set in the value.
constexpr bool AllMaskBitsSet(std::uint32_t value, std::uint32_t mask) {
  return mask != 0 && (value & mask) == mask;
}
// Sets (on) or clears the mask's bits in *variable; a nil variable does nothing.
template <std::integral T>
void SetFlag(T* variable, std::type_identity_t<T> mask, bool on) {
  if (variable == nullptr) return;
  if (on) {
    *variable = static_cast<T>(*variable | mask);
  } else {
    *variable = static_cast<T>(*variable & ~mask);
  }
}
// 1 gives 2, 2 gives 1, anything else 0.
constexpr int SwapOneTwo(int value) { return value == 1 ? 2 : value == 2 ? 1 : 0; }

}  // namespace kr
