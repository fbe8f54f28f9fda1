#include "script/units/math_units.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "text_units_support.h"

namespace kr {
namespace {

using MathUnitsTest = test::TextUnitsTest;

TEST_F(MathUnitsTest, RoundToDecimalPlaces) {
  Check({
      {"ROUND(2.5, 0)", "3"},
      {"ROUND(-2.5, 0)", "-3"},
      {"ROUND(1234, -2)", "1200"},
      {"ROUND(1250, -2)", "1300"},
      {"ROUND(1.005, 2)", "1,01"},  // a half stored a little below still rounds up
      {"ROUND(2.675, 2)", "2,68"},
      {"ROUND(0.125, 2.5)", "0,13"},  // EXACTNESS rounded to 2
      {"ROUND(7.4)", "7"},
      {"ROUND()", "0"},
      {"ROUND(1, 28)", "error: DecimalRound: Digits must be in -27 to +27 range."},
      {"ROUND(10000000000 * 10000000000, 20)", "error: DecimalRound: Scaled value is too large to round."},
  });
}

TEST_F(MathUnitsTest, ParserReadsTokens) {
  Check({
      {"$p := STRPARSER::MAKE(\"Hello world\"); STRPARSER::GETWORD($p)", "Hello"},
      {"$p := STRPARSER::MAKE(\"Hello world\"); STRPARSER::GETWORD($p); "
       "STRPARSER::SKIPCHARS($p, \" \"); STRPARSER::GETWORD($p)",
       "world"},
      {"$p := STRPARSER::MAKE(\"  \t x\"); STRPARSER::SKIPCHARS($p, \" \t\")", "4"},
      {"$p := STRPARSER::MAKE(\"abc\"); STRPARSER::SKIPCHARS($p, \"\")", "0"},
      // GETWORD at a digit or a blank reads nothing and does not move.
      {"$p := STRPARSER::MAKE(\"1a\"); STRPARSER::GETWORD($p) + \"|\" + STRPARSER::DOSTRTERM($p, \"#\")",
       "|1a"},
      {"$p := STRPARSER::MAKE(\" a\"); STRPARSER::GETWORD($p) + \"|\" + STRPARSER::DOSTRTERM($p, \"#\")",
       "| a"},
      // DOSTR: ignoring case when CASESENS is absent; exact when it is true.
      {"$p := STRPARSER::MAKE(\"SELECT x\"); STRPARSER::DOSTR($p, \"select\")", "true"},
      {"$p := STRPARSER::MAKE(\"SELECT x\"); STRPARSER::DOSTR($p, \"select\", TRUE)", "false"},
      {"$p := STRPARSER::MAKE(\"SELECT x\"); STRPARSER::DOSTR($p, \"SELECT\", TRUE); "
       "STRPARSER::DOSTRTERM($p, \"#\")",
       " x"},
      {"$p := STRPARSER::MAKE(\"ab\"); STRPARSER::DOSTR($p, \"abc\")", "false"},
      // DOSTRTERM stops at TERM, or runs to the end.
      {"$p := STRPARSER::MAKE(\"key=value\"); STRPARSER::DOSTRTERM($p, \"=\") + \"|\" + "
       "STRPARSER::DOSTRTERM($p, \"#\")",
       "key|=value"},
      {"$p := STRPARSER::MAKE(\"abc\"); STRPARSER::DOSTRTERM($p, \";\"); STRPARSER::EOF($p)",
       "true"},
      {"$p := STRPARSER::MAKE(\"abc\"); STRPARSER::EOF($p)", "false"},
      {"$p := STRPARSER::MAKE(\"\"); STRPARSER::EOF($p)", "true"},
  });
}

TEST_F(MathUnitsTest, ParserReadsNumbers) {
  Check({
      {"$p := STRPARSER::MAKE(\"12.5x\"); STRPARSER::DONUMBER($p)", "true"},
      {"$p := STRPARSER::MAKE(\"12.5x\"); STRPARSER::DONUMBER($p); STRPARSER::LASTNUMBER($p)",
       "12,5"},
      {"$p := STRPARSER::MAKE(\"12.5x\"); STRPARSER::DONUMBER($p, TRUE); "
       "STRPARSER::LASTNUMBER($p)",
       "12"},
      {"$p := STRPARSER::MAKE(\"$1F\"); STRPARSER::DONUMBER($p, TRUE); STRPARSER::LASTNUMBER($p)",
       "1"},  // hexadecimal digits 0 to 9 only: the reading stops before F
      {"$p := STRPARSER::MAKE(\"$10\"); STRPARSER::DONUMBER($p); STRPARSER::LASTNUMBER($p)", "16"},
      {"$p := STRPARSER::MAKE(\"-3 x\"); STRPARSER::DONUMBER($p); STRPARSER::LASTNUMBER($p)", "-3"},
      {"$p := STRPARSER::MAKE(\"x\"); STRPARSER::LASTNUMBER($p)", "0"},
      // A reading that finds nothing answers false, stays and keeps the last number.
      {"$p := STRPARSER::MAKE(\"7 x\"); STRPARSER::DONUMBER($p); STRPARSER::SKIPCHARS($p, \" \"); "
       "STRPARSER::DONUMBER($p)",
       "false"},
      {"$p := STRPARSER::MAKE(\"7 x\"); STRPARSER::DONUMBER($p); STRPARSER::SKIPCHARS($p, \" \"); "
       "STRPARSER::DONUMBER($p); STRPARSER::LASTNUMBER($p)",
       "7"},
      {"$p := STRPARSER::MAKE(\"7 x\"); STRPARSER::DONUMBER($p); STRPARSER::SKIPCHARS($p, \" \"); "
       "STRPARSER::DONUMBER($p); STRPARSER::GETWORD($p)",
       "x"},
  });
}

TEST_F(MathUnitsTest, BlocksAreKeptOrUndone) {
  Check({
      {"$p := STRPARSER::MAKE(\"abc def\"); STRPARSER::BLOCKBEGIN($p); STRPARSER::GETWORD($p); "
       "STRPARSER::DOSTR($p, \"x\"); STRPARSER::BLOCKEND($p, FALSE); STRPARSER::GETWORD($p)",
       "abc"},
      {"$p := STRPARSER::MAKE(\"abc def\"); STRPARSER::BLOCKBEGIN($p); STRPARSER::GETWORD($p); "
       "STRPARSER::BLOCKEND($p, TRUE); STRPARSER::DOSTRTERM($p, \"#\")",
       " def"},
      // Nested blocks: the inner one undone, the outer kept.
      {"$p := STRPARSER::MAKE(\"a b c\"); STRPARSER::BLOCKBEGIN($p); STRPARSER::GETWORD($p); "
       "STRPARSER::BLOCKBEGIN($p); STRPARSER::DOSTRTERM($p, \"c\"); STRPARSER::BLOCKEND($p); "
       "STRPARSER::BLOCKEND($p, TRUE); STRPARSER::DOSTRTERM($p, \"#\")",
       " b c"},
      // Without a matching BLOCKBEGIN, undoing goes back to the start.
      {"$p := STRPARSER::MAKE(\"abc\"); STRPARSER::GETWORD($p); STRPARSER::BLOCKEND($p); "
       "STRPARSER::GETWORD($p)",
       "abc"},
      {"$p := STRPARSER::MAKE(\"abc\"); STRPARSER::BLOCKBEGIN($p)", "true"},
      {"$p := STRPARSER::MAKE(\"abc\"); STRPARSER::BLOCKEND($p, TRUE)", "true"},
  });
}

TEST_F(MathUnitsTest, CommandsNeedAParser) {
  Vars = {{"TEXT", "abc"}};
  Check({
      {"STRPARSER::GETWORD()", "error: GETWORD: не передан парсер PARSER"},
      {"STRPARSER::EOF($NOSUCH)", "error: EOF: не передан парсер PARSER"},
      {"STRPARSER::GETWORD($TEXT)", "fails"},  // an atom of another class
  });
}

// The value of a scanner is an object: it equals only itself and has no text or raw form.
TEST(StrParserAtomValueTest, BehavesAsAnObject) {
  TStrParserAtomValue a, b;
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_FALSE(a.IsUnset());
  EXPECT_FALSE(a.IsOrderable());
  EXPECT_EQ("", a.GetText());
  EXPECT_EQ(4u, a.GetDataSize());
  EXPECT_EQ(nullptr, a.GetData());
  EXPECT_TRUE(a.IsEqual(a));
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_EQ(1, TAtomValue::Compare(&a, &a));
  EXPECT_EQ(0, TAtomValue::Compare(&a, &b));
  EXPECT_EQ(0, TAtomValue::Compare(&b, &a));
  for (auto change : {+[](TStrParserAtomValue& v) { v.SetText("x"); },
                      +[](TStrParserAtomValue& v) { v.SetData("abcd", 4); },
                      +[](TStrParserAtomValue& v) { v.Assign(TStrParserAtomValue()); }}) {
    try {
      change(a);
      ADD_FAILURE() << "a change was accepted";
    } catch (const Exception& e) {
      EXPECT_TEXT_EQ("Недопустимое действие", e.Message);
    }
  }
  // An atom value of another class is not equal to it; comparing raises the kind error.
  auto text = TAtomString::CreateStr("x");
  EXPECT_THROW(a.IsEqual(*text), Exception);
}

}  // namespace
}  // namespace kr
