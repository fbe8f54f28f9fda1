#include "script/parser/script_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace kr {
namespace {

// Blanks and comments: where SkipBlanks stops from position 0.
TEST(ScriptScanner, SkipsBlanksAndCommentsWhichNest) {
  struct TCase {
    const char* Text;
    int Stop;
  } cases[] = {
      {"", 0},
      {"  \t\r\nA", 5},
      {"// to the end\nA", 14},
      {"// to the end", 13},
      {"(* one *)A", 9},
      {"(* outer (* inner *) still *)A", 29},
      {"(* never closed", 15},
      {"*) A", 3},  // a stray closer is skipped too
      {"(* a *) // b\n  (* c *) A", 23},
      {"/ A", 0},  // a lone "/" is an operator, not a comment
  };
  for (const TCase& c : cases) {
    TScriptScanner scanner(c.Text);
    int q = 0;
    scanner.SkipBlanks(q);
    EXPECT_EQ(c.Stop, q) << c.Text;
  }
}

TEST(ScriptScanner, MatchesWordsUpperCasedAndReadsNames) {
  TScriptScanner scanner("foreach x_1::Name2 :: y");
  int q = 0;
  EXPECT_FALSE(scanner.Match(q, "FOREACHX"));
  EXPECT_EQ(0, q);
  EXPECT_TRUE(scanner.Match(q, "FOREACH"));
  EXPECT_EQ(7, q);
  scanner.SkipBlanks(q);
  EXPECT_EQ("x_1::Name2", scanner.ReadQualifiedName(q));
  scanner.SkipBlanks(q);
  // "::" not followed at once by a name is not part of a qualified name.
  EXPECT_EQ("", scanner.ReadQualifiedName(q));
  EXPECT_EQ(19, q);
}

// Expect: the error's 1-based position stands just after the first character that did not
// match, or at the end of the text.
TEST(ScriptScanner, ExpectNamesWhereTheSymbolFailed) {
  struct TCase {
    const char* Text;
    const char* Symbol;
    int Position;  // 0: matched
    int After;
  } cases[] = {
      {"  := 1", ":=", 0, 4},
      {"  =: 1", ":=", 4, 0},
      {" :x", ":=", 4, 0},
      {" :", ":=", 3, 0},
      {"", "DO", 1, 0},
      {"  do", "DO", 0, 4},
  };
  for (const TCase& c : cases) {
    TScriptScanner scanner(c.Text);
    int q = 0;
    try {
      scanner.Expect(q, c.Symbol);
      EXPECT_EQ(0, c.Position) << c.Text;
      EXPECT_EQ(c.After, q) << c.Text;
    } catch (const EParse& e) {
      EXPECT_EQ(c.Position, e.Position) << c.Text;
      EXPECT_EQ(c.Text, e.Text);
      EXPECT_EQ(std::string("Ожидается \"") + c.Symbol + "\"", e.Message) << c.Text;
    }
  }
}

}  // namespace
}  // namespace kr
