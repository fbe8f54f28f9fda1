#include "platform/collation.h"

#include "platform/codepage.h"
#include "platform/exception.h"
#include "support/text_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int KeyOrder(std::string_view a, std::string_view b, bool ignoreCase) {
  return Sign(CollationKey(a, ignoreCase).compare(CollationKey(b, ignoreCase)));
}

// The system order, pinned: stored sorted records depend on it. Each text sorts strictly before
// the next one under the case-sensitive collation.
const std::vector<std::string>& SortedTexts() {
  static const std::vector<std::string> texts = {
      "",   " ",  "_",  "-",  "!",  ".",  "0",   "1",  "10", "9",  "а",   "А",
      "Аа", "аб", "Аб", "б",  "е",  "Е",  "ё",   "Ё",  "еж", "ёж", "ж",   "я",
      "Я",  "a",  "A",  "a b", "a-b", "ab", "b", "№",  "z",  "Z",
  };
  return texts;
}

// Texts for the key tests: the pinned ones plus texts that differ only in characters the
// collator ignores or only in case, and a text longer than the converter's stack buffer.
std::vector<std::string> KeyTexts() {
  std::vector<std::string> texts = SortedTexts();
  texts.insert(texts.end(), {"a\x01", "\x01" "a", "a\xAD", "a\x98", "ПРИВЕТ", "Привет", "привет",
                             "ёлка", "ЁЛКА", "елка", "Ёлка", "\x7F", "\xAD",
                             std::string(300, '\xFF') + "а", std::string(300, '\xFF') + "б",
                             std::string(300, '\xDF') + "а"});
  return texts;
}

TEST(Collation, YoSortsBetweenYeAndZhe) {
  for (const bool ignoreCase : {false, true}) {
    const auto compare = ignoreCase ? AnsiCompareText : AnsiCompareStr;
    EXPECT_LT(compare("е", "ё"), 0) << ignoreCase;
    EXPECT_LT(compare("ё", "ж"), 0) << ignoreCase;
    EXPECT_LT(compare("Е", "Ё"), 0) << ignoreCase;
    EXPECT_LT(compare("Ё", "Ж"), 0) << ignoreCase;
    EXPECT_GT(compare("ж", "ё"), 0) << ignoreCase;
  }
  // ё is its own letter: it differs from е with case ignored too.
  EXPECT_FALSE(AnsiSameText("ё", "е"));
  EXPECT_TRUE(AnsiSameText("ё", "Ё"));
  EXPECT_TEXT_EQ("Ё", AnsiUpperCase("ё"));
  EXPECT_TEXT_EQ("ё", AnsiLowerCase("Ё"));
}

TEST(Collation, IgnoreCaseEquality) {
  struct Case {
    std::string a;
    std::string b;
    bool sameText;
  } cases[] = {
      {"Привет", "ПРИВЕТ", true},
      {"ёлка", "ЁЛКА", true},
      {"иВАНОВ", "Иванов", true},
      {"Съешь ещё этих мягких французских булок", "СЪЕШЬ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК", true},
      {"Abc Где", "aBC гДЕ", true},
      {"дом", "дым", false},
      {"дом", "дома", false},
      {"ёлка", "елка", false},
      {"дом ", "дом", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.a) + " / " + test::Utf8(c.b));
    EXPECT_EQ(c.sameText, AnsiSameText(c.a, c.b));
    EXPECT_EQ(c.sameText, AnsiCompareText(c.a, c.b) == 0);
    EXPECT_EQ(AnsiCompareText(c.a, c.b), -AnsiCompareText(c.b, c.a));
    // Letter case counts in the case-sensitive routines.
    EXPECT_FALSE(AnsiSameStr(c.a, c.b));
    EXPECT_NE(0, AnsiCompareStr(c.a, c.b));
  }
}

TEST(Collation, CaseIsTheLastDifference) {
  // Lower case first when the texts differ only in case...
  EXPECT_LT(AnsiCompareStr("а", "А"), 0);
  EXPECT_GT(AnsiCompareStr("А", "а"), 0);
  EXPECT_LT(AnsiCompareStr("привет", "Привет"), 0);
  // ...but a difference in letters outweighs one in case.
  EXPECT_LT(AnsiCompareStr("А", "б"), 0);
  EXPECT_LT(AnsiCompareStr("Аа", "аб"), 0);
  EXPECT_TRUE(AnsiSameStr("Привет", "Привет"));
  EXPECT_EQ(0, AnsiCompareStr("Привет", "Привет"));
}

TEST(Collation, SystemOrderIsPinned) {
  const auto& texts = SortedTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      SCOPED_TRACE(test::Utf8(texts[i]) + " / " + test::Utf8(texts[j]));
      const int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(expected, Sign(AnsiCompareStr(texts[i], texts[j])));
    }
  }
}

TEST(Collation, IgnorableCharactersBreakTiesByBytes) {
  // The collator ignores control characters and the soft hyphen; the case-sensitive order still
  // tells the texts apart (a sorted map keeps both keys), byte-wise.
  struct Case {
    std::string a;
    std::string b;
  } cases[] = {{"a", "a\x01"}, {"\x01" "a", "a"}, {"a", "a\xAD"}, {"a\x01", "a\x98"}, {"", "\x7F"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.a) + " / " + test::Utf8(c.b));
    EXPECT_LT(AnsiCompareStr(c.a, c.b), 0);
    EXPECT_GT(AnsiCompareStr(c.b, c.a), 0);
    EXPECT_FALSE(AnsiSameStr(c.a, c.b));
    EXPECT_TRUE(AnsiSameText(c.a, c.b));
    EXPECT_NE(CollationKey(c.a, false), CollationKey(c.b, false));
    EXPECT_EQ(CollationKey(c.a, true), CollationKey(c.b, true));
  }
}

TEST(Collation, KeysOrderAsCompare) {
  const auto texts = KeyTexts();
  for (const bool ignoreCase : {false, true}) {
    const auto compare = ignoreCase ? AnsiCompareText : AnsiCompareStr;
    for (const auto& a : texts) {
      for (const auto& b : texts) {
        SCOPED_TRACE(test::Utf8(a) + " / " + test::Utf8(b) + (ignoreCase ? " ignore case" : ""));
        const int expected = Sign(compare(a, b));
        EXPECT_EQ(expected, KeyOrder(a, b, ignoreCase));
        EXPECT_EQ(expected, -Sign(compare(b, a)));
      }
    }
  }
}

TEST(Collation, LongTexts) {
  // Longer than the converter's stack buffer and the key's stack buffer.
  const std::string base(2000, '\xFF');  // я
  EXPECT_LT(AnsiCompareStr(base + "а", base + "б"), 0);
  EXPECT_LT(AnsiCompareStr(base + "а", base + "А"), 0);
  EXPECT_TRUE(AnsiSameText(base + "а", AnsiUpperCase(base) + "А"));
  EXPECT_LT(CollationKey(base + "а", false), CollationKey(base + "б", false));
  EXPECT_EQ(CollationKey(base + "а", true), CollationKey(AnsiUpperCase(base) + "А", true));
}

TEST(Collation, ThreadsCompareAtOnce) {
  const auto texts = KeyTexts();
  std::vector<int> expected;
  std::vector<std::string> keys;
  for (const auto& a : texts) {
    keys.push_back(CollationKey(a, false));
    for (const auto& b : texts) {
      expected.push_back(Sign(AnsiCompareStr(a, b)));
      expected.push_back(Sign(AnsiCompareText(a, b)));
    }
  }

  constexpr int kThreads = 8;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        size_t k = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
          if (CollationKey(texts[i], false) != keys[i]) ++mismatches[t];
          for (const auto& b : texts) {
            if (Sign(AnsiCompareStr(texts[i], b)) != expected[k++]) ++mismatches[t];
            if (Sign(AnsiCompareText(texts[i], b)) != expected[k++]) ++mismatches[t];
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, mismatches[t]) << "thread " << t;
}

// An exit handler runs after the thread's own objects, its collators among them, are gone: it
// still compares texts and makes keys in the system order, and the process ends cleanly.
TEST(Collation, AnExitHandlerComparesAfterTheThreadsObjectsAreGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the exit's own order
  EXPECT_EXIT(
      {
        if (AnsiCompareText("ёж", "ЕЖ") <= 0) std::_Exit(2);  // the thread's collators made
        std::atexit([] {
          try {
            if (AnsiCompareStr("ёж", "еж") <= 0 || AnsiCompareText("Ёж", "ёЖ") != 0) std::_Exit(3);
            if (CollationKey("Ё", true) != CollationKey("ё", true)) std::_Exit(4);
          } catch (const std::exception&) {
            std::_Exit(5);
          }
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Collation, MissingCollatorRaises) {
  EXPECT_NO_THROW(detail::ProbeCollator("ru"));
  try {
    detail::ProbeCollator("qq");  // no such language: ICU would fall back to its root order
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(0u, e.Message.rfind("Cannot open the collation for locale \"qq\": ", 0)) << e.Message;
  }
}

TEST(Collation, ByteWiseCompare) {
  struct Case {
    std::string a;
    std::string b;
    int str;
    int text;
  } cases[] = {
      {"", "", 0, 0},
      {"a", "b", -1, -1},
      {"ab", "a", 1, 1},
      {"abc", "ABC", 1, 0},
      {"abc", "ABD", 1, -1},
      {"a", "_", 1, -1},     // folded to upper case: "A" sorts before "_"
      {"я", "Я", 1, 1},      // Cyrillic letters are not folded
      {"я", "z", 1, 1},      // bytes compare unsigned
      {"\x80", "\x7F", 1, 1},
      {"Б", "а", -1, -1},    // byte order, not the collation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.a) + " / " + test::Utf8(c.b));
    EXPECT_EQ(c.str, Sign(CompareStr(c.a, c.b)));
    EXPECT_EQ(-c.str, Sign(CompareStr(c.b, c.a)));
    EXPECT_EQ(c.text, Sign(CompareText(c.a, c.b)));
    EXPECT_EQ(-c.text, Sign(CompareText(c.b, c.a)));
  }
}

}  // namespace
}  // namespace kr::plat
