// The row text of the clipboard: escaping, unescaping of any input (a backslash that starts no
// escape stays, nothing read past the end), splitting and joining, and the round trip of every
// byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/grid/grid_row_text.h"
#include "support/text_print.h"

namespace kr {
namespace {

using std::string_literals::operator""s;

struct TTextCase {
  std::string In;
  std::string Out;
};

TEST(GridRowText, EscapeWritesTabsAndBackslashesAsUpperHexCodes) {
  const std::vector<TTextCase> cases = {
      {"", ""},
      {"Иванов", "Иванов"},
      {"a\tb", "a\\09b"},
      {"C:\\dir", "C:\\5Cdir"},
      {"\t\\\t", "\\09\\5C\\09"},
      {"\\09", "\\5C09"},           // an escape-like text survives its own escaping
      {"a\0b"s, "a\0b"s},           // other control bytes stay as they are
      {"\r\n", "\r\n"},
  };
  for (const TTextCase& c : cases) EXPECT_TEXT_EQ(c.Out, EscapeRowPiece(c.In)) << test::Utf8(c.In);
}

TEST(GridRowText, UnescapeTurnsOnlyCompleteHexEscapesBack) {
  const std::vector<TTextCase> cases = {
      {"", ""},
      {"a\\5Cb", "a\\b"},
      {"\\09", "\t"},
      {"\\5c", "\\"},                 // lower-case digits are read too
      {"\\41\\42", "AB"},             // any code, not only the two written by the escape
      {"\\00", "\0"s},
      {"\\FF", "\xFF"},
      {"\\", "\\"},                   // a lone backslash at the end
      {"x\\", "x\\"},
      {"\\5", "\\5"},                 // one digit before the end
      {"\\G1", "\\G1"},               // not a hex digit
      {"\\1G", "\\1G"},
      {"\\ 9", "\\ 9"},
      {"\\\\5C", "\\\\"},             // the first backslash starts nothing, the second decodes
      {"\\5C09", "\\09"},             // a decoded backslash does not start a new escape
      {"Петров\\09Пётр", "Петров\tПётр"},
  };
  for (const TTextCase& c : cases)
    EXPECT_TEXT_EQ(c.Out, UnescapeRowPiece(c.In)) << test::Utf8(c.In);
}

TEST(GridRowText, SplitAtEveryTabKeepsEmptyPieces) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Pieces;
  };
  const std::vector<TCase> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\tb", {"a", "b"}},
      {"a\t\tc", {"a", "", "c"}},
      {"\t", {"", ""}},
      {"a\t", {"a", ""}},
      {"\ta", {"", "a"}},
      {"a\\09b", {"a\\09b"}},  // escaped tabs do not split
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Pieces, SplitRowText(c.Text)) << test::Utf8(c.Text);
    if (!c.Pieces.empty()) {
      EXPECT_EQ(c.Text, JoinRowPieces(c.Pieces));
    }
  }
  EXPECT_EQ("", JoinRowPieces({}));
}

TEST(GridRowText, SplitStopsAtTheLimit) {
  const std::string manyTabs(100000, '\t');
  EXPECT_EQ((std::vector<std::string>{"", "", ""}), SplitRowText(manyTabs, 3));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), SplitRowText("a\tb\tc\td", 2));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), SplitRowText("a\tb", 5));
  EXPECT_TRUE(SplitRowText("a\tb", 0).empty());
}

TEST(GridRowText, EveryByteSurvivesEscapeJoinSplitUnescape) {
  std::vector<std::string> pieces;
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  pieces.push_back(all);
  pieces.emplace_back();
  pieces.push_back("\\\\\t\t\\");
  pieces.push_back("\\5C\\09\\");

  std::vector<std::string> escaped;
  for (const std::string& p : pieces) escaped.push_back(EscapeRowPiece(p));
  const std::string line = JoinRowPieces(escaped);
  const std::vector<std::string> back = SplitRowText(line);
  ASSERT_EQ(pieces.size(), back.size());
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], UnescapeRowPiece(back[i])) << i;
}

}  // namespace
}  // namespace kr
