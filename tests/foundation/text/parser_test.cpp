/*
 * Checks a text parser that walks a string with a position counted from 1, where length plus 1
 * means the end. Each test sets a text, makes reading or skipping calls and then looks at the
 * position, since every call starts where the one before it stopped. A successful read moves the
 * position just past what it took, while a failed one leaves it alone. Positions count bytes, so
 * the expected values can be worked out from string sizes even for Cyrillic text.
 */
#include "foundation/text/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text_print.h"

namespace kr {
namespace {

// Gives each table row a fresh parser at position 1, so an expected position reads as 1 plus the
// bytes taken.
TKRParser ParserOver(const std::string& text) {
  TKRParser p;
  p.SetText(text);
  return p;
}

// SetPosition limits its argument to 1 through length plus 1: for "ab", 100 becomes 3 and -4
// becomes 1. A parser without text is at its end straight away.
TEST(TKRParser, StartsAtOneAndKnowsItsEnd) {
  TKRParser p;
  EXPECT_EQ(1, p.Position());
  EXPECT_TRUE(p.AtEnd());
  p.SetText("ab");
  EXPECT_FALSE(p.AtEnd());
  p.SetPosition(3);
  EXPECT_TRUE(p.AtEnd());
  p.SetPosition(100);
  EXPECT_EQ(3, p.Position());
  p.SetPosition(-4);
  EXPECT_EQ(1, p.Position());
  // Moved off 1 first, otherwise the reset done by SetText would not show.
  p.SetPosition(2);
  p.SetText("xyz");
  EXPECT_EQ(1, p.Position());
}

// Saved positions form a stack. RestorePos takes the newest one off and returns it; the argument
// decides whether the current position stays (true) or goes back to the saved one (false).
TEST(TKRParser, SavedPositions) {
  TKRParser p = ParserOver("abcdef");
  EXPECT_EQ(1, p.RestorePos(false));  // nothing saved
  EXPECT_EQ(1, p.Position());

  p.SetPosition(2);
  p.SavePos();
  p.SetPosition(4);
  p.SavePos();
  p.SetPosition(6);
  EXPECT_EQ(4, p.RestorePos(true));  // kept: the position stays
  EXPECT_EQ(6, p.Position());
  EXPECT_EQ(2, p.RestorePos(false));  // undone: back to the saved place
  EXPECT_EQ(2, p.Position());
  // Both saves are used up, so the result is 1 although the position is 2: an empty stack reports
  // 1, not the current position.
  EXPECT_EQ(1, p.RestorePos(true));
}

// Accept compares at the position and moves past the text only on a match. An empty text matches
// without moving.
TEST(TKRParser, Accept) {
  TKRParser p = ParserOver("Hello Мир");
  EXPECT_FALSE(p.Accept("HE", true));
  EXPECT_TRUE(p.Accept("HE", false));
  EXPECT_EQ(3, p.Position());
  EXPECT_TRUE(p.Accept("", true));
  EXPECT_EQ(3, p.Position());
  EXPECT_TRUE(p.Accept("llo ", true));
  // Only ASCII letters are compared without case.
  EXPECT_FALSE(p.Accept("мир", false));
  EXPECT_FALSE(p.Accept("Мир!", true));  // longer than what is left
  EXPECT_TRUE(p.Accept("Мир", true));
  EXPECT_TRUE(p.AtEnd());
  EXPECT_FALSE(p.Accept("x", false));
}

TEST(TKRParser, SkipChars) {
  TKRParser p = ParserOver("  \t x");
  EXPECT_EQ(2, p.SkipSpaces());
  EXPECT_EQ(0, p.SkipSpaces());
  // SkipSpaces took two blanks and stopped at the tab, so the tab and the blank after it are left:
  // 2 more, ending on "x" at 5.
  EXPECT_EQ(2, p.SkipChars(" \t"));
  EXPECT_EQ(5, p.Position());

  p.SetText("aaaabc");
  // The last argument limits how many characters are taken, and 0 means no limit. In "aaaabc" the
  // calls take "aa", then "aab", then "c", where the limit of 5 is not reached.
  EXPECT_EQ(2, p.SkipChars("a", 2));
  EXPECT_EQ(3, p.SkipChars("ab", 0));
  EXPECT_EQ(1, p.SkipChars("bc", 5));
  EXPECT_TRUE(p.AtEnd());
  EXPECT_EQ(0, p.SkipChars("ab"));
  p.SetText("abc");
  EXPECT_EQ(0, p.SkipChars(""));  // an empty set skips nothing
}

// A word is a run of bytes with codes above 64, so brackets, bars and underscores belong to it,
// while digits, "!" (33) and "@" (64) end it. An unsuitable first byte gives an empty word and no
// movement.
TEST(TKRParser, ReadWordTakesCodesAboveSixtyFour) {
  struct Case {
    const char* text;
    const char* word;
  } cases[] = {
      {"Привет, мир", "Привет"}, {"ABC123", "ABC"}, {"@x", ""}, {"z_y{|}~q!", "z_y{|}~q"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKRParser p = ParserOver(c.text);
    EXPECT_TEXT_EQ(c.word, p.ReadWord());
    EXPECT_EQ(1 + static_cast<int>(std::string(c.word).size()), p.Position());
  }
}

// The delimiter nearest to the position ends the read, whatever its place in the list: "=" stops
// "key=value;next" although ";" is listed first. With no match the rest of the text is returned.
TEST(TKRParser, ReadUntilStopsAtTheFirstDelimiter) {
  struct Case {
    const char* text;
    std::vector<std::string> delimiters;
    const char* read;
  } cases[] = {
      {"key=value;next", {";", "="}, "key"},
      {"a<=b", {"<=", "<"}, "a"},
      {"abc", {"xyz"}, "abc"},
      {"ab", {"bcd"}, "ab"},  // a delimiter longer than the rest never matches
      {"abc", {"c", ""}, ""},  // an empty delimiter matches at once
      {"abc", {}, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKRParser p = ParserOver(c.text);
    EXPECT_TEXT_EQ(c.read, p.ReadUntil(c.delimiters));
    // The delimiter itself is not consumed; the caller has to step over it.
    EXPECT_EQ(1 + static_cast<int>(std::string(c.read).size()), p.Position());
  }
}

// With integersOnly the point ends the number, so "-12.5x" gives -12 and stops at 4. Without it a
// second point rejects the whole number instead of ending it. Eight digits after "$" are taken as
// a signed 32-bit value, which makes $80000000 negative.
TEST(TKRParser, ReadFloat) {
  struct Case {
    const char* text;
    bool integersOnly;
    bool read;
    long double value;
    int position;  // after the call
  } cases[] = {
      {"-12.5x", false, true, -12.5L, 6},
      {"-12.5x", true, true, -12, 4},
      {"$1F", false, true, 1, 3},  // hexadecimal digits are not taken
      {"$FF", false, false, 0, 1},
      {"42", true, true, 42, 3},
      {"0.25", false, true, 0.25L, 5},
      {"x", false, false, 0, 1},
      {"", false, false, 0, 1},
      {"-", false, false, 0, 1},
      {"$", false, false, 0, 1},
      {"-$1", false, false, 0, 1},  // the dollar sign only first
      {".5", false, false, 0, 1},   // the point never first
      {"1.2.3", false, false, 0, 1},
      {"12-3", false, true, 12, 3},
      {"$80000000", false, true, -2147483648.0L, 10},
      {"$100000000", false, false, 0, 1},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKRParser p = ParserOver(c.text);
    long double value = 0;
    EXPECT_EQ(c.read, p.ReadFloat(value, c.integersOnly));
    if (c.read) {
      // Exact comparison works because -12.5 and 0.25 have exact binary forms.
      EXPECT_EQ(c.value, value);
    }
    EXPECT_EQ(c.position, p.Position());
  }
}

// Nested openings are counted, so "((a))" ends at the second ")" and yields "(a)". When opening
// and closing are the same text, the next occurrence closes: "'ab'c" yields "ab" and position 5.
TEST(TKRParser, ReadEnclosedCountsNestedPairs) {
  struct Case {
    const char* text;
    const char* opening;
    const char* closing;
    bool read;
    const char* inner;
    int position;
  } cases[] = {
      {"((a))", "(", ")", true, "(a)", 6},
      {"(a)(b)", "(", ")", true, "a", 4},
      {"'ab'c", "'", "'", true, "ab", 5},
      {"''", "'", "'", true, "", 3},
      {"/*a/*b*/c*/d", "/*", "*/", true, "a/*b*/c", 12},
      {"((a)", "(", ")", false, "", 1},  // never closed
      {"x(a)", "(", ")", false, "", 1},  // not at the opening
      {"'ab", "'", "'", false, "", 1},
      {"(a)", "", ")", false, "", 1},  // an empty opening or closing could not be scanned
      {"(a)", "(", "", false, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKRParser p = ParserOver(c.text);
    // The marker text shows that a failed read leaves the output string untouched.
    std::string inner = "unchanged";
    EXPECT_EQ(c.read, p.ReadEnclosed(c.opening, c.closing, inner));
    EXPECT_TEXT_EQ(c.read ? c.inner : "unchanged", inner);
    EXPECT_EQ(c.position, p.Position());
  }
}

TEST(TKRParser, ReadEnclosedStartsAtThePosition) {
  TKRParser p = ParserOver("'ab'c");
  std::string inner;
  ASSERT_TRUE(p.ReadEnclosed("'", "'", inner));
  EXPECT_TEXT_EQ("c", p.ReadWord());
  p.SetText("f(x(y)) + 1");
  // The word ends at "(" (code 40), which is exactly where ReadEnclosed needs the position to be.
  EXPECT_TEXT_EQ("f", p.ReadWord());
  ASSERT_TRUE(p.ReadEnclosed("(", ")", inner));
  EXPECT_TEXT_EQ("x(y)", inner);
  EXPECT_EQ(1, p.SkipSpaces());
}

// Where ReadEnclosed would return false, ExpectEnclosed raises EKRParse with Position -1. The
// parser stays at 1 and can be used again.
TEST(TKRParser, ExpectEnclosedRaisesWithoutPosition) {
  TKRParser p = ParserOver("abc");
  std::string inner;
  try {
    p.ExpectEnclosed("\"", "\"", inner);
    // Without this the test would pass when nothing is raised.
    FAIL() << "no error";
  } catch (const EKRParse& e) {
    EXPECT_TEXT_EQ("Ождается строка", e.Message);
    EXPECT_EQ(-1, e.Position);
  }
  EXPECT_EQ(1, p.Position());
  p.SetText("\"q\"");
  p.ExpectEnclosed("\"", "\"", inner);
  EXPECT_TEXT_EQ("q", inner);
}

}  // namespace
}  // namespace kr
