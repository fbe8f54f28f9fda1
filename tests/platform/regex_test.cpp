/*
 * Pins down how TRegExpr compiles, searches, replaces and splits text held in the Russian code
 * page. Most tests are tables, and each row of CheckCases gets a new object through Matches, so no
 * state passes between rows. The tests that keep one object check what Exec leaves behind for
 * Match, MatchPos and ExecNext. Errors come as ERegExpr, from the first compile or from a run, not
 * from the constructor. The Russian literals must reach the compiler as single bytes, because
 * ranges, escapes and match positions count bytes.
 */
#include "platform/regex.h"

#include <cstdio>
#include <thread>

#include "platform/codepage.h"

#include "support/text_print.h"

namespace kr::plat {
namespace {

// A bad expression raises ERegExpr out of Exec, so it fails the test and is not taken for "no
// match".
bool Matches(std::string_view expression, std::string_view text,
             unsigned modifiers = rmDefault) {
  TRegExpr re(expression, modifiers);
  return re.Exec(text);
}

struct MatchCase {
  const char* expression;
  const char* text;
  bool matches;
};

// One modifiers value serves the whole table, so rows that need other flags go into a call of
// their own. EXPECT lets the rows after a failing one still run.
void CheckCases(const std::vector<MatchCase>& cases, unsigned modifiers = rmDefault) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.matches, Matches(c.expression, c.text, modifiers))
        << test::Utf8(c.expression) << " on " << test::Utf8(c.text);
  }
}

// In code page 1251 the range а-я is bytes E0 to FF, but ё is B8 and Ё is A8, so a plain byte
// range would miss them. The full lower-case range must take ё, the full upper-case one Ё, and А-я
// both.
TEST(RegExpr, RussianRangesTakeYo) {
  CheckCases({
      {"^[а-я]+$", "ёлка", true},
      {"^[а-я]+$", "Ёлка", false},
      {"^[А-Я]+$", "ЁЖ", true},
      {"^[А-Я]+$", "ё", false},
      {"^[А-я]+$", "ЁжЁё", true},
      {"^[^а-я]$", "ё", false},
      {"^[^а-я]$", "Ё", true},
      {"^[\\xE0-\\xFF]$", "ё", true},        // ends written as escapes
      {"^[\\x{E0}-\\x{FF}]$", "ё", true},
      {"^[0-9а-яa-z]+$", "ёж7z", true},
      {"^[]а-я]+$", "]ё", true},             // a leading ] is a member
      {"^[[:digit:]а-я]+$", "1ё", true},     // a POSIX class before the range
      {"^[б-я]$", "ё", false},               // only the whole alphabet takes ё
      {"^[а-е]$", "ё", false},
      {"^\\[а-я]$", "[а-я]", true},          // no class: the text is literal
      {"^\\[а-я]$", "[ё", false},
      {"^\\Q[а-я]\\E$", "[а-я]", true},
      {"(?#[а-я])^ё$", "ё", true},           // a comment is not a class
  });
}

TEST(RegExpr, IgnoreCaseFoldsRussianLetters) {
  CheckCases({
      {"(?i)скрипт|script", "ЭТОТ СКРИПТ", true},
      {"(?i)скрипт|script", "Script", true},
      {"(?i)ёж", "ЁЖ", true},
      {"(?i)^[а-я]+$", "ЁЛКА", true},
      {"(?i)^[Б-Д]$", "г", true},
      {"(?i)ў", "Ў", true},
      {"(?i)^\\И\\в.*\\в", "иванова", true},  // file-mask form: escaped Russian letters
      {"(?i)^\\И\\в.*\\в", "ИВАНОВ", true},
      {"ёж", "ЁЖ", false},                     // case counts by default
      {"(?i)ёж", "ЕЖ", false},                 // е and ё stay different letters
  });
  // The flags given here replace rmDefault. ё passes [А-Я] only when both rules work together: the
  // range takes in Ё, and folding then makes it equal to ё.
  CheckCases({{"ёж", "ЁЖ", true}, {"^[А-Я]+$", "ёж", true}}, rmIgnoreCase);
}

// Every letter of the code page against its other case, in the places where PCRE2 takes
// shortcuts (first and last character, classes, repeats).
TEST(RegExpr, IgnoreCaseHoldsForEveryLetterOfTheCodePage) {
  char hex[8];
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // Digits and signs come back unchanged and are skipped by the next line; "A" gives "a".
    const char other = AnsiIsUpper(c) ? AnsiLowerChar(c) : AnsiUpperChar(c);
    if (other == c) continue;
    // The expression names the byte as an escape, \x41 for 65, while the text holds the other case
    // as a raw byte.
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    const std::string x = hex;
    const std::string o(1, other);
    // Expression and text differ only in the case of the tested letter, so every pair must match
    // under (?i) and fail without it.
    const std::pair<std::string, std::string> cases[] = {
        {x, o}, {"a" + x, "a" + o}, {x + "a", o + "a"}, {"[" + x + "]", o}, {"^" + x + "+$", o + o},
    };
    for (const auto& [expression, text] : cases) {
      EXPECT_TRUE(Matches("(?i)" + expression, text)) << expression << " byte " << b;
      EXPECT_FALSE(Matches(expression, text)) << expression << " byte " << b;
    }
  }
}

TEST(RegExpr, DefaultsOfTheDialect) {
  // The rows for ".", "$" and \q go against PCRE2's own defaults, where a dot stops at a newline,
  // "$" also matches before a final one and an unknown escape is an error.
  CheckCases({
      {"a.b", "a\nb", true},       // "." matches line breaks
      {"^b", "a\nb", false},       // "^" is the start of the whole text
      {"a$", "a\n", false},        // "$" is its very end
      {"\\w", "ж", false},         // \w is ASCII
      {"\\w", "_", true},
      {"\\d", "\xB9", false},       // № is no digit
      {"a\\qb", "aqb", true},      // an unknown escape is the letter itself
  });
  EXPECT_TRUE(Matches("b", std::string_view("a\0b", 3)));  // the whole text, 0 bytes included
  // A lone \r ends a line just as \n does. The dot still crosses lines because rmDefault stays in
  // the flags.
  CheckCases({{"^b", "a\r\nb", true}, {"a$", "a\rb", true}, {"a.b", "a\nb", true}},
             rmDefault | rmMultiLine);
  // With no flags at all the dot stops at both \n and \r.
  CheckCases({{"a.b", "a\nb", false}, {"a.b", "a\rb", false}, {"a.b", "a b", true}}, 0);
  CheckCases({{"a b # comment", "ab", true}}, rmExtended);
}

TEST(RegExpr, SubMatches) {
  // The count is the number of the last group that took part, not how many did: "23" skips group 1
  // and still gives 2.
  TRegExpr re("(1)?2(3)?");
  struct Case {
    const char* text;
    int count;
    const char* m0;
    const char* m1;
    const char* m2;
  } cases[] = {
      {"123", 2, "123", "1", "3"},
      {"12", 1, "12", "1", ""},
      {"23", 2, "23", "", "3"},
      {"2", 0, "2", "", ""},
  };
  // One object runs all rows, so a group left over from the row before would show: "123" fills
  // group 2, and "12" must then give it empty.
  for (const auto& c : cases) {
    ASSERT_TRUE(re.Exec(c.text)) << c.text;
    EXPECT_EQ(c.count, re.SubExprMatchCount()) << c.text;
    EXPECT_EQ(c.m0, re.Match(0));
    EXPECT_EQ(c.m1, re.Match(1));
    EXPECT_EQ(c.m2, re.Match(2));
  }
  // Match(1) is empty here, which alone does not tell that the group was skipped; a position and
  // length of -1 do.
  ASSERT_TRUE(re.Exec("23"));
  EXPECT_EQ(-1, re.MatchPos(1));
  EXPECT_EQ(-1, re.MatchLen(1));
  EXPECT_EQ(-1, re.MatchPos(3));   // beyond the groups
  EXPECT_EQ(-1, re.MatchPos(-1));

  // A failed run clears the earlier result. The count is then -1, since 0 already means a match in
  // which no group took part.
  EXPECT_FALSE(re.Exec("x"));
  EXPECT_EQ(-1, re.SubExprMatchCount());
  EXPECT_EQ(-1, re.MatchPos(0));
  EXPECT_EQ("", re.Match(0));

  TRegExpr pair("(\\d+)-(\\d+)");
  ASSERT_TRUE(pair.Exec("x 12-34"));
  EXPECT_EQ(2, pair.MatchPos(0));
  EXPECT_EQ(5, pair.MatchLen(0));
  EXPECT_EQ(2, pair.MatchPos(1));
  EXPECT_EQ(2, pair.MatchLen(1));
  EXPECT_EQ(5, pair.MatchPos(2));
  EXPECT_EQ("34", pair.Match(2));
}

TEST(RegExpr, FourteenGroupsAtMost) {
  std::string fourteen;
  // Each group takes one byte, so the letters a to n fill groups 1 to 14.
  for (int i = 0; i < 14; ++i) fourteen += "(.)";
  TRegExpr re(fourteen);
  ASSERT_TRUE(re.Exec("abcdefghijklmn"));
  EXPECT_EQ(14, re.SubExprMatchCount());
  EXPECT_EQ("n", re.Match(14));

  TRegExpr tooMany(fourteen + "(.)");
  EXPECT_THROW_MSG(tooMany.Compile(), ERegExpr, "TRegExpr(comp): too many groups (at most 14)");
}

TEST(RegExpr, ExecFromOffsetAndNext) {
  TRegExpr re("\\d+");
  // The search starts at byte 2, the "b", so the "1" at byte 1 is passed over and "22" at byte 3
  // is found.
  ASSERT_TRUE(re.Exec("a1b22c333", 2));
  EXPECT_EQ(3, re.MatchPos(0));
  EXPECT_EQ("22", re.Match(0));
  ASSERT_TRUE(re.ExecNext());
  EXPECT_EQ("333", re.Match(0));
  EXPECT_FALSE(re.ExecNext());
  EXPECT_FALSE(re.ExecNext());  // nothing to go on from
  EXPECT_FALSE(re.Exec("a1", 3));  // past the end
  // A negative offset raises, while one past the end is only "no match".
  EXPECT_THROW(re.Exec("a1", -1), ERegExpr);

  // "^" does not match at a later offset; "\G" anchors there.
  TRegExpr start("^b");
  EXPECT_FALSE(start.Exec("ab", 1));
  TRegExpr anchored("\\Gb");
  EXPECT_TRUE(anchored.Exec("ab", 1));
  // ExecPos takes no text of its own and searches the one given to Exec; at byte 0 \G meets "a".
  EXPECT_FALSE(anchored.ExecPos(0));

  // An empty match moves the next search one byte on.
  TRegExpr empty("x*");
  ASSERT_TRUE(empty.Exec("ab"));
  std::vector<int> positions{empty.MatchPos(0)};
  while (empty.ExecNext()) positions.push_back(empty.MatchPos(0));
  // "x*" matches nothing before a, before b and at the end, so 0, 1 and 2. Without the step of one
  // byte the loop above would not end.
  EXPECT_EQ((std::vector<int>{0, 1, 2}), positions);
}

TEST(RegExpr, SubstituteAndReplace) {
  struct Case {
    const char* expression;
    const char* text;
    // With substitution on, $& and $0 give the whole match and a backslash makes the next
    // character literal. All digits after "$" belong to the group number, so "$12" is group 12,
    // and "${1}0" is needed to put a 0 after group 1.
    const char* replacement;
    bool substitute;
    const char* result;
  } cases[] = {
      {"(\\d+)-(\\d+)", "1-2 и 33-44", "$2-$1", true, "2-1 и 44-33"},
      {"(\\d+)", "a5", "${1}0", true, "a50"},
      {"(\\d+)", "a5", "[$&|$0]", true, "a[5|5]"},
      {"(\\d+)", "a5", "\\$1\\\\", true, "a$1\\"},
      {"(\\d+)", "a5", "$x${1$", true, "a$x${1$"},     // no group: "$" stays
      {"(\\d+)", "a5", "<$12>", true, "a<>"},          // group 12 does not exist
      {"(\\d+)", "a5", "$1", false, "a$1"},            // without substitution: literal
      {"x*", "abc", "-", false, "-a-b-c-"},
      {"a*", "baaa", "-", false, "-b--"},
      {"я", "ЯЯ", "-", false, "ЯЯ"},
      {"(?i)я", "ЯЯ", "ё", false, "ёё"},
      {"q", "abc", "-", false, "abc"},
      {"b", "", "-", false, ""},
  };
  for (const auto& c : cases) {
    TRegExpr re(c.expression);
    // In "baaa", "a*" matches empty at 0, then "aaa", then empty again at the end, which gives
    // "-b--".
    EXPECT_TEXT_EQ(c.result, re.Replace(c.text, c.replacement, c.substitute)) << c.expression;
  }
}

TEST(RegExpr, Split) {
  struct Case {
    const char* expression;
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {",\\s*", "a, b,c", {"a", "b", "c"}},
      {"x", "axbx", {"a", "b", ""}},
      {"x", "", {""}},
      {"x", "ab", {"ab"}},
  };
  for (const auto& c : cases) {
    TRegExpr re(c.expression);
    // The piece after the last separator is kept even when empty, so "axbx" gives three pieces and
    // an empty text gives one.
    EXPECT_EQ(c.pieces, re.Split(c.text)) << c.expression << " on " << c.text;
  }
}

TEST(RegExpr, BadExpressionRaisesAtFirstRun) {
  TRegExpr re("(abc");  // keeping it raises nothing
  try {
    re.Exec("abc");
    FAIL() << "no error";
  } catch (const ERegExpr& e) {
    EXPECT_EQ(0, e.Message.rfind("TRegExpr(comp): ", 0)) << e.Message;
    EXPECT_NE(std::string::npos, e.Message.find("missing closing parenthesis")) << e.Message;
    EXPECT_NE(std::string::npos, e.Message.find("(pos 5)")) << e.Message;
    // The message counts from 1 and the field from 0: both mean the end of the four-character
    // expression.
    EXPECT_EQ(4, e.CompilerErrorPos);
    EXPECT_GT(e.ErrorCode, 0);
  }
  EXPECT_THROW(re.Compile(), ERegExpr);  // still bad on the next try
  re.SetExpression("(abc)");
  EXPECT_TRUE(re.Exec("abc"));

  // The position is told in the caller's expression, also after a Russian range was widened.
  int plain = -1, widened = -1;
  // {2,1} is wrong because its limits are reversed. Both expressions have the same length up to
  // it, so the positions agree only if whatever widening added is taken off again.
  try {
    TRegExpr("[a-z]x{2,1}").Compile();
  } catch (const ERegExpr& e) {
    plain = e.CompilerErrorPos;
  }
  try {
    TRegExpr("[а-я]x{2,1}").Compile();
  } catch (const ERegExpr& e) {
    widened = e.CompilerErrorPos;
  }
  // Without this check two expressions that raised nothing would both leave -1 and pass as equal.
  EXPECT_GT(plain, 0);
  EXPECT_EQ(plain, widened);
}

TEST(RegExpr, RunawayBacktrackingIsAnError) {
  TRegExpr re("^(a+)+$");
  // The nested repeats can split 40 letters in 2^39 ways, and the final "!" makes each of them
  // fail.
  const std::string text = std::string(40, 'a') + "!";
  try {
    re.Exec(text);
    FAIL() << "no error";
  } catch (const ERegExpr& e) {
    EXPECT_TEXT_EQ("TRegExpr(exec): match limit exceeded", e.Message);
    EXPECT_EQ(-1, e.CompilerErrorPos);
  }
  EXPECT_EQ(-1, re.SubExprMatchCount());
  EXPECT_TRUE(re.Exec("aaaa"));  // the object is still usable
}

TEST(RegExpr, CopiesRunInThreadsOfTheirOwn) {
  TRegExpr shared("(?i)(\\d+)-([а-я]+)");
  shared.Compile();
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The copy is made on the main thread, before the new thread starts; mutable lets Exec change
    // it. No thread runs the shared object.
    threads.emplace_back([&, t, copy = shared]() mutable {
      for (int i = 0; i < 500; ++i) {
        // The threads use separate numbers, 2000 to 2499 for thread 2, so a result from another
        // thread would be noticed.
        const std::string number = std::to_string(t * 1000 + i);
        if (!copy.Exec("x " + number + "-ЁЖ y") || copy.Match(1) != number ||
            copy.Match(2) != "ЁЖ") {
          // Each thread writes only its own element, so no lock is needed, and the join below
          // comes before the read.
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), failures);
}

}  // namespace
}  // namespace kr::plat
