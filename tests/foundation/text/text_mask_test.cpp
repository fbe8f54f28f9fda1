#include "foundation/text/text_mask.h"

#include <gtest/gtest.h>

#include "support/text_print.h"

namespace kr {
namespace {

TEST(TTextMaskMatch, EveryPieceMustOccurInAnyOrder) {
  struct Case {
    const char* mask;
    const char* text;
    bool matches;
  } cases[] = {
      {"", "anything", true},
      {"", "", true},
      {"*", "x", true},
      {"**", "", true},
      {"abc", "xxABCxx", true},
      {"abc", "ab", false},
      {"a*b", "ba", true},  // the order of the pieces does not matter
      {"a*b", "aa", false},
      {"a**b", "ab", true},
      {"*x*", "", false},
      {"при*мир", "МИР ПРИВЕТ", true},  // Russian letters ignore case too
      {"Ёлка", "зелёная ёлка", true},
      {"*.txt", "READ.TXT", true},
      {"a?c", "abc", false},  // "?" is an ordinary character
      {"a?c", "xa?cx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << kr::test::Utf8(c.mask) << " / " << kr::test::Utf8(c.text));
    TTextMaskMatch m;
    m.SetMask(c.mask);
    EXPECT_EQ(c.matches, m.Matches(c.text));
  }
}

TEST(TTextMaskMatch, ANewMaskReplacesTheOldPieces) {
  TTextMaskMatch m;
  m.SetMask("a*b");
  EXPECT_FALSE(m.Matches("c"));
  m.SetMask("c");
  EXPECT_TRUE(m.Matches("c"));
  EXPECT_FALSE(m.Matches("ab"));
  m.SetMask("c");  // the same mask again keeps its pieces
  EXPECT_TRUE(m.Matches("xcx"));
  m.SetMask("");
  EXPECT_TRUE(m.Matches("ab"));
}

}  // namespace
}  // namespace kr
