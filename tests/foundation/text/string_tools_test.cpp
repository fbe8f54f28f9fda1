/*
 * Checks free functions for searching, splitting, joining, escaping and formatting text, largely
 * through tables whose loop prints the failing input. Two ways of counting run side by side:
 * places in a text start at 1, while indexes into a list of strings start at 0 and use -1 for "not
 * found". Text is handled byte by byte in a one-byte encoding where "я" is 0xFF, so a Cyrillic
 * letter counts as one character. Several functions take a position or output variable that
 * carries state from one call to the next.
 */
#include "foundation/text/string_tools.h"

#include "foundation/base/errors.h"
#include "platform/regex.h"
#include "support/text_print.h"

namespace kr {
namespace {

using plat::TStringList;

// Copies the list into a vector so that a whole result can be compared, and printed on failure, in
// one step.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

// StrReplaceAll and ReplaceAll must agree on each row. The search goes on after the replaced part:
// in "aaa" the first "aa" becomes "b" and the single "a" left over stays, giving "ba".
TEST(StringTools, Replace) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* exact;
    const char* ignoringCase;
  } cases[] = {
      {"aXbxc", "x", "-", "aXb-c", "a-b-c"},
      {"aaa", "aa", "b", "ba", "ba"},           // occurrences do not overlap
      {"abc", "", "-", "abc", "abc"},           // an empty pattern replaces nothing
      {"", "a", "-", "", ""},
      {"Ab", "ab", "ab", "Ab", "ab"},
      {"ЁЖ ёж", "ёж", "x", "ЁЖ x", "ЁЖ x"},   // only a to z are folded
      {"x", "x", "xx", "xx", "xx"},             // the replacement is not searched again
  };
  for (const auto& c : cases) {
    EXPECT_TEXT_EQ(c.exact, StrReplaceAll(c.text, c.pattern, c.replacement)) << c.text;
    EXPECT_TEXT_EQ(c.exact, ReplaceAll(c.text, c.pattern, c.replacement)) << c.text;
    EXPECT_TEXT_EQ(c.ignoringCase, ReplaceAllIgnoreCase(c.text, c.pattern, c.replacement))
        << c.text;
  }
  EXPECT_TEXT_EQ("№5 из 5", ReplaceHashMarks("№# из #", "5"));
  EXPECT_EQ("", ReplaceHashMarks("#", ""));
}

// The result is a place counted from 1, or 0 for no match. A start below 1 finds nothing; it is
// not raised to 1. "cb" can start no later than 3 in the four characters of "abcb".
TEST(StringTools, FindSubStrFrom) {
  struct Case {
    const char* pattern;
    const char* text;
    int start;
    int result;
  } cases[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0},  {"b", "abcb", 0, 0},
      {"b", "abcb", -1, 0}, {"", "abcb", 1, 0},  {"b", "", 1, 0},     {"cb", "abcb", 3, 3},
      {"cb", "abcb", 4, 0},  // fewer characters left than the pattern has
      {"abcbx", "abcb", 1, 0}, {"x", "abcb", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, FindSubStrFrom(c.pattern, c.text, c.start))
        << c.pattern << " in " << c.text << " from " << c.start;
  }
}

// The first of several equal strings wins, and an empty string is an ordinary element that can be
// found.
TEST(StringTools, IndexOfStrAndIsStrInArray) {
  EXPECT_EQ(1, IndexOfStr("b", {"a", "b", "b"}));
  EXPECT_EQ(-1, IndexOfStr("B", {"a", "b"}));  // case counts
  EXPECT_EQ(-1, IndexOfStr("a", {}));
  const std::vector<std::string> names = {"Иван", ""};
  EXPECT_EQ(1, IndexOfStr("", names));
  EXPECT_TRUE(IsStrInArray("Иван", names));
  EXPECT_FALSE(IsStrInArray("иван", names));
}

// A position outside the text gives false, not an error. An empty pattern still matches just past
// the end, as at 3 in "ab".
TEST(StringTools, MatchesAt) {
  struct Case {
    const char* text;
    const char* pattern;
    int position;
    bool caseSensitive;
    bool result;
  } cases[] = {
      {"ab", "b", 2, true, true},    {"ab", "bc", 2, true, false},  {"ab", "b", 3, true, false},
      {"ab", "B", 2, true, false},   {"ab", "B", 2, false, true},   {"ab", "a", 0, true, false},
      {"ab", "ab", 1, true, true},   {"ab", "abc", 1, true, false}, {"ab", "", 3, true, true},
      {"ёж", "ЁЖ", 1, false, false},  // Cyrillic letters are not folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, MatchesAt(c.text, c.pattern, c.position, c.caseSensitive))
        << c.text << " / " << c.pattern << " at " << c.position;
  }
}

// The return value says which pattern matched, as an index from 0. Where it matched and how long
// it is come back through the pointers.
TEST(StringTools, FindAnyStr) {
  int length = -1;
  int position = 0;
  // At each position the patterns are tried in order: "b" wins at 2 before "bc" is looked at.
  position = 1;
  EXPECT_EQ(1, FindAnyStr("abcd", {"cd", "b", "bc"}, true, &length, &position));
  EXPECT_EQ(2, position);
  EXPECT_EQ(1, length);
  // The variable is both the start and the result, so it has to be set again before each search.
  position = 1;
  // With "bc" listed before "b" the longer pattern wins at the same place; the order of the list
  // decides, not the length.
  EXPECT_EQ(0, FindAnyStr("abcd", {"bc", "b"}, true, &length, &position));
  EXPECT_EQ(2, length);
  // From a later position; without the position argument from 1.
  position = 3;
  EXPECT_EQ(0, FindAnyStr("abcd", {"cd", "b"}, true, &length, &position));
  EXPECT_EQ(3, position);
  EXPECT_EQ(1, FindAnyStr("xAB", {"q", "ab"}, false));
  EXPECT_EQ(-1, FindAnyStr("xAB", {"q", "ab"}, true, &length));
  // Nothing is stored when nothing matches.
  position = 2;
  length = 7;
  // The only "a" lies before the start at 2, so it is not seen.
  EXPECT_EQ(-1, FindAnyStr("abc", {"a"}, true, &length, &position));
  EXPECT_EQ(2, position);
  EXPECT_EQ(7, length);
  EXPECT_EQ(-1, FindAnyStr("", {"a"}, true));
}

TEST(StringTools, RegExprShortcuts) {
  EXPECT_TRUE(RegExprMatches("Иванова", "(?i)^\\И\\в.*\\в"));
  EXPECT_FALSE(RegExprMatches("Петров", "(?i)^\\И\\в.*\\в"));
  // The letter "ё" lies outside the code run from "а" to "я", yet the range is expected to include
  // it.
  EXPECT_TRUE(RegExprMatches("ёлка", "^[а-я]+$"));
  // Group 0 is the whole match. A group number the pattern does not have and a text that does not
  // match both give an empty string, so a caller cannot tell them apart.
  EXPECT_EQ("34", RegExprGroup("x 12-34", "(\\d+)-(\\d+)", 2));
  EXPECT_EQ("12-34", RegExprGroup("x 12-34", "(\\d+)-(\\d+)", 0));
  EXPECT_EQ("", RegExprGroup("x 12-34", "(\\d+)-(\\d+)", 3));
  EXPECT_EQ("", RegExprGroup("x", "(\\d+)", 1));
  EXPECT_EQ("1920", RegExprGroup("1920x1080", "^(\\d+)x(\\d+)$", 1));
  // A malformed pattern raises an error; it is not treated as a failed match.
  EXPECT_THROW(RegExprMatches("a", "(a"), plat::ERegExpr);
  EXPECT_THROW(RegExprGroup("a", "[a", 0), plat::ERegExpr);
}

// A text with n delimiters gives n + 1 parts, empty ones included, so "" gives one empty part. An
// empty delimiter leaves the text whole. Matching runs from the left: "a:::b" splits at the first
// "::" and leaves ":b".
TEST(StringTools, SplitToList) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> items;
  } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {""}},
      {"a,b", "", {"a,b"}},
      {",a,", ",", {"", "a", ""}},
      {"a::b::", "::", {"a", "b", ""}},
      {"a:::b", "::", {"a", ":b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.Add("kept");  // the parts are appended
    SplitToList(c.text, list, c.delimiter);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(expected, Items(list)) << c.text;
  }
}

// A separator is written only when the result so far is not empty. That is why "" and "b" give
// "b", while "a", "" and "b" give "a,,b" unless empty strings are skipped.
TEST(StringTools, JoinStringsAndAddWithSeparator) {
  struct Case {
    std::vector<std::string> items;
    bool skipEmpty;
    const char* result;
  } cases[] = {
      {{"", "b"}, false, "b"},  // the empty first string leaves no separator behind
      {{"a", "", "b"}, false, "a,,b"},
      {{"a", "", "b"}, true, "a,b"},
      {{"a", ""}, false, "a,"},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    TStringList list;
    for (const auto& s : c.items) list.Add(s);
    EXPECT_EQ(c.result, JoinStrings(&list, ",", c.skipEmpty));
  }
  // A null list counts as an empty one.
  EXPECT_EQ("", JoinStrings(nullptr, ",", false));

  std::string text;
  AddWithSeparator(text, "a", "; ");
  AddWithSeparator(text, "b", "; ");
  EXPECT_EQ("a; b", text);
}

// One flag picks the side, the other the first or last separator: "a.b.c" gives "a" or "a.b"
// before it and "b.c" or "c" after it.
TEST(StringTools, SplitAtSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    bool after;
    bool useLast;
    const char* result;
  } cases[] = {
      {"a.b.c", ".", false, false, "a"},   {"a.b.c", ".", true, false, "b.c"},
      {"a.b.c", ".", true, true, "c"},     {"a.b.c", ".", false, true, "a.b"},
      {".b", ".", false, false, ""},       {"a.", ".", true, false, ""},
      {"abc", ".", false, false, ""},      {"", ".", false, false, ""},
      {"a.b", "", false, false, ""},       {"ключ=>значение", "=>", true, false, "значение"},
  };
  for (const auto& c : cases) {
    // The old content must be replaced even when the separator is missing or empty; the result is
    // then an empty string.
    std::string result = "old";
    SplitAtSeparator(c.text, c.separator, c.after, result, c.useLast);
    EXPECT_TEXT_EQ(c.result, result) << c.text << " after " << c.after << " last " << c.useLast;
  }
}

TEST(StringTools, ReadToChar) {
  std::string part;
  // The first call passes true and starts from the beginning, so this value is ignored. Later
  // calls pass false and continue from the position left by the one before.
  int position = 99;
  ReadToChar("a;bc;;d", position, true, part, ';');
  EXPECT_EQ("a", part);
  EXPECT_EQ(3, position);
  std::vector<std::string> parts = {part};
  // Each call leaves the position after the delimiter: 3, 6, 7 and finally 8, one past the seven
  // characters, which ends the loop.
  while (position <= 7) {
    ReadToChar("a;bc;;d", position, false, part, ';');
    parts.push_back(part);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "bc", "", "d"}), parts);
  EXPECT_EQ(8, position);

  position = 20;  // past the end: an empty part
  ReadToChar("ab", position, false, part, ';');
  EXPECT_EQ("", part);
  EXPECT_EQ(3, position);
}

// Unlike SplitToList, one delimiter at the start and one at the end produce no empty part. So ","
// gives nothing, and ",,a" gives only one empty part before "a".
TEST(StringTools, EnumSubStr) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  } cases[] = {
      {",a,,b,", {"a", "", "b"}},
      {"a", {"a"}},
      {"", {}},
      {",", {}},
      {",,a", {"", "a"}},
      {"a,b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    TEnumSubStrRec rec;
    EnumSubStrInit(c.text, ',', rec);
    EXPECT_EQ(1, rec.Position);
    std::vector<std::string> parts;
    while (EnumSubStrNext(rec)) parts.push_back(rec.Part);
    EXPECT_EQ(c.parts, parts) << c.text;
    EXPECT_FALSE(EnumSubStrNext(rec));  // stays at the end
  }
}

// Columns count from 0 and lines from 1. Offsets outside the text are limited to 1 through length
// plus 1, so 100 in "abc" gives column 3. A carriage return neither starts a line nor counts as a
// column: the end of "a\rb" is column 2.
TEST(StringTools, TextLineCol) {
  struct Case {
    const char* text;
    int offset;
    int column;
    int line;
  } cases[] = {
      {"a\r\nb", 4, 0, 2}, {"a\r\nb", 5, 1, 2},  {"abc", 1, 0, 1},    {"abc", 0, 0, 1},
      {"abc", 3, 2, 1},    {"abc", 100, 3, 1},   {"\n\n", 3, 0, 3},   {"a\rb", 4, 2, 1},
  };
  for (const auto& c : cases) {
    int column = -1, line = -1;
    TextLineCol(c.text, c.offset, column, line);
    EXPECT_EQ(c.column, column) << c.text << " " << c.offset;
    EXPECT_EQ(c.line, line) << c.text << " " << c.offset;
  }
}

TEST(StringTools, QuoteCharsAreTheEightQuotationMarks) {
  // Filled in ascending order of codes, so the expected string has to list the marks in that
  // order.
  std::string members;
  for (int c = 0; c < 256; ++c)
    if (QuoteChars().test(static_cast<std::size_t>(c))) members += static_cast<char>(c);
  EXPECT_TEXT_EQ("\"'<>[]«»", members);
}

TEST(StringTools, Escaping) {
  struct Case {
    // A std::string, because one row contains a zero byte that would end a C string.
    std::string text;
    std::string escaped;
  } cases[] = {
      {"a\tb\\c", "a\\09b\\5cc"},
      {"\"q\"", "\\22q\\22"},
      {std::string("\0\x1f", 2), "\\00\\1f"},  // lowercase digits
      {"Ёж\x7f", "Ёж\x7f"},                      // only codes below 32, " and \ are escaped
      {"", ""},
      {"\\09", "\\5c09"},
  };
  for (const auto& c : cases) {
    EXPECT_TEXT_EQ(c.escaped, EscapeControlChars(c.text));
    // The backslash is escaped too, which keeps the round trip exact: the plain text "\09" becomes
    // "\5c09" and comes back as three characters, not as a tab.
    EXPECT_TEXT_EQ(c.text, UnescapeBackslashHex(c.escaped));
  }

  // The escaping function would not produce these inputs, so only the way back is checked.
  struct Unescape {
    const char* text;
    const char* result;
  } unescapes[] = {
      {"\\4A\\4a", "JJ"},   // either letter case
      {"a\\zzb", "a\\b"},   // no hexadecimal digits: the escape stays, the two are dropped
      {"ab\\4", "ab\\4"},   // fewer than two characters after it: left alone
      {"ab\\", "ab\\"},
      {"\\\\41", "\\A"},    // from the end: "\41" first; the first "\" then has one character
  };
  for (const auto& u : unescapes) {
    EXPECT_TEXT_EQ(u.result, UnescapeBackslashHex(u.text)) << u.text;
  }

  TCharSet set;
  set.set(static_cast<unsigned char>('%'));
  // The cast keeps the index at 255; where char is signed, the plain value would be negative.
  set.set(static_cast<unsigned char>('\xFF'));
  // The mark "#" is escaped as 23 although it is not in the set, since otherwise it could not be
  // told from the start of an escape.
  EXPECT_TEXT_EQ("50#25 #23 #ff", EscapeCharsHex("50% # я", set, '#'));
  EXPECT_TEXT_EQ("50% # я", UnescapeCharsHex("50#25 #23 #ff", '#'));
  EXPECT_TEXT_EQ("50% # я", UnescapeCharsHex("50#25 #23 #FF", '#'));
}

TEST(StringTools, OemToAnsiText) {
  // "Привет ёЁ" in code page 866, then a box-drawing character and a no-break space.
  EXPECT_TEXT_EQ("Привет ёЁ?\xA0", OemToAnsiText("\x8F\xE0\xA8\xA2\xA5\xE2 \xF1\xF0\xC4\xFF"));
  EXPECT_EQ("abc", OemToAnsiText("abc"));
  EXPECT_EQ("\r\n", std::string(CrLfText));
}

TEST(StringTools, RepeatString) {
  EXPECT_EQ("ababab", RepeatString("ab", 3));
  EXPECT_EQ("", RepeatString("ab", 0));
  EXPECT_EQ("", RepeatString("ab", -2));
  EXPECT_EQ("", RepeatString("", 5));
}

// Mode 0 keeps the end, mode 1 both ends and mode 2 the beginning. The three dots count towards
// the maximum: at 10, mode 1 keeps 5 - 2 = 3 characters in front and 10 - 3 - 3 = 4 behind. At 3
// or less the dots are left out.
TEST(StringTools, ShortenText) {
  const std::string twenty = "abcdefghijklmnopqrst";
  struct Case {
    std::string text;
    int maximum;
    int mode;
    const char* result;
  } cases[] = {
      {twenty, 10, 0, "...nopqrst"},
      {twenty, 10, 1, "abc...qrst"},
      {twenty, 10, 2, "abcdefg..."},
      {twenty, 11, 1, "abcd...qrst"},   // round(5.5) = 6 (to even), minus round(1.5) = 2
      {twenty, 9, 1, "ab...qrst"},      // round(4.5) = 4 (to even), minus 2
      {twenty, 20, 0, "abcdefghijklmnopqrst"},
      {twenty, 3, 0, "rst"},            // no room for the ellipsis
      {twenty, 3, 1, "abt"},            // round(1.5) = 2 first characters, then 1
      {twenty, 3, 2, "abc"},
      {twenty, 4, 2, "a..."},
      {twenty, 0, 2, ""},
      {twenty, -5, 0, ""},
      {"", 0, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, ShortenText(c.text, c.maximum, c.mode))
        << c.maximum << " mode " << c.mode;
  }
  // The text is longer than the maximum here, so the mode has to be looked at and an unknown one
  // raises.
  EXPECT_THROW_MSG(ShortenText(twenty, 10, 3), EKRException, "CASE OUT OF RANGE: ShortenText");
}

// Padding goes on the left, even before a minus sign, so -5 in width 4 gives "00-5". A number that
// does not fit is never cut: the whole width is filled with "!". A width of 0 or less gives an
// empty string.
TEST(StringTools, IntToStrPadded) {
  struct Case {
    std::int64_t value;
    int width;
    char pad;
    const char* result;
  } cases[] = {
      {123, 5, ' ', "  123"}, {123456, 5, '0', "!!!!!"}, {123, 3, '0', "123"},
      {-5, 4, '0', "00-5"},   {0, 0, '0', ""},           {7, -1, '0', ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, IntToStrPadded(c.value, c.width, c.pad)) << c.value;
  }
  EXPECT_EQ("0042", IntToStrZeroPad(42, 4));
}

// The same bound means a count for IsValidIndex1 and the highest index for IsValidIndex0. So index
// 0 with bound 0 is valid only in the second, and 3 with bound 3 in both. The INT32_MIN row would
// overflow a check made by subtraction.
TEST(StringTools, IndexAndFlagTests) {
  struct IndexCase {
    int index;
    int bound;
    bool valid1;  // IsValidIndex1(index, count = bound)
    bool valid0;  // IsValidIndex0(index, highest = bound)
  } cases[] = {
      {0, 3, false, true},  {1, 3, true, true},   {3, 3, true, true},   {4, 3, false, false},
      {-1, 3, false, false}, {1, 0, false, false}, {0, 0, false, true}, {1, -1, false, false},
      {INT32_MIN, INT32_MAX, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid1, IsValidIndex1(c.index, c.bound)) << c.index << " " << c.bound;
    EXPECT_EQ(c.valid0, IsValidIndex0(c.index, c.bound)) << c.index << " " << c.bound;
  }
  EXPECT_TRUE(IsNonNegative(0));
  EXPECT_FALSE(IsNonNegative(-1));

  // All bits of the mask are required: 1010 lacks the bit 0100 of 0110. An empty mask gives false,
  // although no bit is missing.
  EXPECT_TRUE(AllMaskBitsSet(0b1110, 0b0110));
  EXPECT_FALSE(AllMaskBitsSet(0b1010, 0b0110));
  EXPECT_FALSE(AllMaskBitsSet(0xFF, 0));
  EXPECT_TRUE(AllMaskBitsSet(0xFFFFFFFFu, 0x80000000u));

  std::uint32_t flags = 0b0001;
  // Setting 0110 on 0001 gives 0111; clearing 0011 from that leaves 0100. Bits outside the mask
  // keep their value.
  SetFlag(&flags, 0b0110, true);
  EXPECT_EQ(0b0111u, flags);
  SetFlag(&flags, 0b0011, false);
  EXPECT_EQ(0b0100u, flags);
  int signedFlags = -1;
  SetFlag(&signedFlags, 1, false);
  // -1 has all bits set, so clearing the lowest one gives -2.
  EXPECT_EQ(-2, signedFlags);
  SetFlag(static_cast<int*>(nullptr), 1, true);  // nothing happens

  EXPECT_EQ(2, SwapOneTwo(1));
  EXPECT_EQ(1, SwapOneTwo(2));
  // Values other than 1 and 2 give 0; they are not passed through.
  EXPECT_EQ(0, SwapOneTwo(0));
  EXPECT_EQ(0, SwapOneTwo(3));
}

}  // namespace
}  // namespace kr

// Stands outside the namespace, hence the kr:: prefix on the call. In "ab\r\ncd", position 4 is
// the line feed, which still belongs to row 1 and has column 2 because the carriage return is not
// counted; position 5 is "c", column 0 of row 2.
TEST(TextPosToColRowTest, CountsColumnsFromZeroAndRowsFromOne) {
  struct Case {
    const char* text;
    int position;
    int column;
    int row;
  };
  const Case cases[] = {
      {"abc", 1, 0, 1},      {"abc", 0, 0, 1},        {"abc", -5, 0, 1},
      {"abc", 3, 2, 1},      {"abc", 99, 3, 1},       {"ab\ncd", 4, 0, 2},
      {"ab\ncd", 5, 1, 2},   {"ab\r\ncd", 5, 0, 2},   {"ab\r\ncd", 4, 2, 1},
      {"\n\n\nx", 5, 1, 4},  {"a\rb", 4, 2, 1},
  };
  for (const Case& c : cases) {
    int column = -1;
    int row = -1;
    kr::TextPosToColRow(c.text, c.position, column, row);
    EXPECT_EQ(column, c.column) << c.text << " @" << c.position;
    EXPECT_EQ(row, c.row) << c.text << " @" << c.position;
  }
}
