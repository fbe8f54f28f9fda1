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

const char* Utf8Of(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(Codepage, FileNamesOutside1251RoundTripThroughEscapes) {
  struct Case {
    std::string utf8;  // the system's name
    std::string ansi;  // its engine text
  } cases[] = {
      {"", ""},
      {"report 1.txt", "report 1.txt"},
      {Utf8Of(u8"Отчёт №5.txt"), "Отчёт №5.txt"},
      {Utf8Of(u8"日本.txt"), "<U+65E5><U+672C>.txt"},
      {Utf8Of(u8"Ελληνικά"), "<U+0395><U+03BB><U+03BB><U+03B7><U+03BD><U+03B9><U+03BA><U+03AC>"},
      {Utf8Of(u8"über"), "<U+00FC>ber"},
      {Utf8Of(u8"Отчёт_ü_日.txt"), "Отчёт_<U+00FC>_<U+65E5>.txt"},
      {Utf8Of(u8"😀"), "<U+1F600>"},              // beyond the 16-bit plane: five digits
      {Utf8Of(u8"\U0010FFFF"), "<U+10FFFF>"},     // the last code point: six
      {"\xFC.txt", "<0xFC>.txt"},                 // a Latin-1 name: not UTF-8
      {"a\xD0", "a<0xD0>"},                       // a cut sequence
      {"\xC0\x80", "<0xC0><0x80>"},               // an overlong form
      {"\xED\xA0\x80", "<0xED><0xA0><0x80>"},     // a surrogate
      // A "<" that would read as an escape is escaped itself; other "<" stay.
      {"<U+65E5>.txt", "<U+003C>U+65E5>.txt"},
      {"<0xFC>", "<U+003C>0xFC>"},
      {"<U+003C>", "<U+003C>U+003C>"},
      {"<<U+65E5>", "<<U+003C>U+65E5>"},
      {"<U+0041> <u+65e5> <U+65E5 <0x41> <>", "<U+0041> <u+65e5> <U+65E5 <0x41> <>"},
  };
  for (const auto& c : cases) {
    EXPECT_TEXT_EQ(c.ansi, FileNameFromUtf8(c.utf8)) << kr::test::Utf8(c.ansi);
    EXPECT_EQ(c.utf8, FileNameToUtf8(c.ansi)) << kr::test::Utf8(c.ansi);
  }
  // Every pair of bytes, and "<" before each of them, comes back as it was.
  std::string bytes(3, '<');
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      bytes[1] = static_cast<char>(a);
      bytes[2] = static_cast<char>(b);
      ASSERT_EQ(bytes, FileNameToUtf8(FileNameFromUtf8(bytes))) << a << ' ' << b;
      ASSERT_EQ(bytes.substr(1), FileNameToUtf8(FileNameFromUtf8(bytes.substr(1))));
    }
  }
  // Forms the writer never makes are text: a character 1251 has, digits in lower case or too
  // many, a surrogate, a value beyond Unicode.
  for (const std::string text : {"<U+0416>", "<U+65e5>", "<U+065E5>", "<U+D800>", "<U+110000>",
                                 "<0x7F>", "<0xfc>", "<0xFC", "<U+65E5"}) {
    EXPECT_EQ(AnsiToUtf8(text), FileNameToUtf8(text)) << text;
    EXPECT_EQ(0u, FileNameEscapeAt(text, 0)) << text;
  }
  size_t bytesOf = 0;
  EXPECT_EQ(8u, FileNameEscapeAt("a<U+65E5>", 1, &bytesOf));
  EXPECT_EQ(3u, bytesOf);
  EXPECT_EQ(6u, FileNameEscapeAt("<0xFC>", 0, &bytesOf));
  EXPECT_EQ(1u, bytesOf);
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
