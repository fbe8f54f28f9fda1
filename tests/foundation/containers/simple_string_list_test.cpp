/*
 * Checks how a text is split into an index of line positions. The list keeps the text whole and
 * stores a start and a length for each line; Lines cuts the text by those entries so that the
 * tests can compare plain strings.
 */
#include "foundation/containers/simple_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::vector<std::string> Lines(const TSimpleStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) {
    const TSimpleStringEntry e = list.GetEntry(i);
    // Start counts from 1 and substr from 0. An empty last line may start just past the text,
    // which substr accepts.
    lines.push_back(list.Text().substr(static_cast<size_t>(e.Start - 1), static_cast<size_t>(e.Length)));
  }
  return lines;
}

TEST(SimpleStringList, LineEnds) {
  using L = std::vector<std::string>;
  // A final CR or CR LF opens one more empty line, but a final LF alone does not. A zero character
  // ends the text, and the explicit lengths keep it inside the string.
  struct Case {
    std::string text;
    L lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b", ""}},
      {"a\nb", {"a", "b"}},
      {"\r\n", {"", ""}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"строка один\r\nдва", {"строка один", "два"}},
      {std::string("ab\0cd", 5), {"ab"}},
      {std::string("a\r\0b", 4), {"a", ""}},
  };
  for (const auto& c : cases) {
    TSimpleStringList list(c.text);
    EXPECT_EQ(c.lines, Lines(list)) << test::Utf8(c.text);
  }
}

TEST(SimpleStringList, EntriesAreOneBasedStartAndLength) {
  TSimpleStringList list("ab\r\ncde\r\n");
  ASSERT_EQ(3, list.Count());
  EXPECT_EQ(1, list.GetEntry(0).Start);
  EXPECT_EQ(2, list.GetEntry(0).Length);
  EXPECT_EQ(5, list.GetEntry(1).Start);
  EXPECT_EQ(3, list.GetEntry(1).Length);
  // The text has 9 characters, so the empty line after the last CR LF starts at 10.
  EXPECT_EQ(10, list.GetEntry(2).Start);
  EXPECT_EQ(0, list.GetEntry(2).Length);
  EXPECT_THROW_MSG(list.GetEntry(3), EKRException, "Индекс выходит за пределы массива");
}

TEST(SimpleStringList, SetTextRebuildsTheIndex) {
  TSimpleStringList list;
  EXPECT_EQ(0, list.Count());
  list.SetText("x\ny");
  EXPECT_EQ(2, list.Count());
  // Setting the same text again must not add its lines a second time.
  list.SetText("x\ny");
  EXPECT_EQ(2, list.Count());
  list.SetText("z");
  EXPECT_EQ((std::vector<std::string>{"z"}), Lines(list));
  list.SetText("");
  EXPECT_EQ(0, list.Count());
}

}  // namespace
}  // namespace kr
