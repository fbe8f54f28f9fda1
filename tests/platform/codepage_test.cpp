#include "platform/codepage.h"

#include "support/text_print.h"

namespace kr::plat {
namespace {

TEST(Codepage, LiteralsAre1251) {
  // The build turns narrow literals into 1251 bytes.
  const std::string s = "Жё";
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(0xC6, static_cast<unsigned char>(s[0]));
  EXPECT_EQ(0xB8, static_cast<unsigned char>(s[1]));
}

TEST(Codepage, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(all, Utf8ToAnsi(AnsiToUtf8(all)));
}

TEST(Codepage, Utf8ToAnsiCases) {
  struct Case {
    std::string utf8;
    std::string ansi;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xD0\x81\xD1\x91", "Ёё"},                 // Ё ё
      {"\xE2\x84\x96 5", "№ 5"},                  // numero sign
      {"\xE2\x82\xAC", "€"},                      // euro
      {"\xE4\xB8\xAD", "?"},                      // CJK: outside 1251
      {"\xF0\x9F\x98\x80x", "?x"},                // emoji: outside 1251
      {"\xC3\xA9", "?"},                          // é: outside 1251
      {"a\xD0", "a?"},                            // truncated sequence
      {"\xC0\x80", "??"},                         // overlong form
      {"\xED\xA0\x80", "???"},                    // surrogate
      {"\x80z", "?z"},                            // stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_TEXT_EQ(c.ansi, Utf8ToAnsi(c.utf8)) << kr::test::Utf8(c.ansi);
  }
}

TEST(Codepage, CaseMapping) {
  EXPECT_TEXT_EQ("ЁЛКА АБВ XYZ 123", AnsiUpperCase("ёлка абв xyz 123"));
  EXPECT_TEXT_EQ("ёлка абв xyz 123", AnsiLowerCase("ЁЛКА АБВ XYZ 123"));
  EXPECT_EQ('\xA8', AnsiUpperChar('\xB8'));  // ё -> Ё
  EXPECT_TEXT_EQ("ЇІЄҐЎЂ", AnsiUpperCase("їієґўђ"));
  EXPECT_TRUE(AnsiIsUpper('Ё'));
  EXPECT_TRUE(AnsiIsLower('я'));
  EXPECT_FALSE(AnsiIsLetter('№'));
  EXPECT_EQ('№', AnsiUpperChar('№'));
  EXPECT_EQ('\xB5', AnsiUpperChar('\xB5'));  // micro sign has no upper case in 1251
}

}  // namespace
}  // namespace kr::plat
