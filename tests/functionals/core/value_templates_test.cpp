// Value templates: values shown through string, number and date templates and read back, one key
// at a time applied to a shown text, caret stops, and the operations run from several threads.
#include "functionals/core/value_templates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The text of the error the call raises; "" when it raises none.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const plat::Exception& e) {
    return "! " + e.Message;
  }
  return "";
}

std::string Shown(std::string_view value, std::string_view templateText) {
  std::string shown;
  const std::string error = ErrorOf([&] { FormatByMask(value, templateText, shown); });
  return error.empty() ? shown : error;
}

std::string Read(std::string_view shown, std::string_view templateText) {
  std::string value;
  const std::string error = ErrorOf([&] { ParseByMask(shown, templateText, value); });
  return error.empty() ? value : error;
}

class ValueTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override { InitNumberTemplates(); }
};

TEST_F(ValueTemplatesTest, FormatsThroughEachKind) {
  struct {
    const char* Template;
    const char* Value;
    const char* Shown;  // "! message" for an error
  } const cases[] = {
      // string kind; an empty template is "|s|*|"
      {"", "любой текст", "любой текст"},
      {"|s|*|", "", ""},
      {"<|s|AAA|>", "abc", "<abc>"},
      {"|s|a|b|x", "q|b", "q|bx"},  // bars inside the pattern belong to it
      {"|s|(000) 000|", "", "(000) 000"},
      {"|s|(000) 000|", "(12", "(120) 000"},
      {"|s|AAA|", "ab", "ab"},  // the fixed place left is a blank, which goes
      {"|s|AAA|", "a1", "! Строка не подходит для данного шаблона"},
      {"|s|A|", "я", "я"},
      {"|s|A|", "Я", "! Строка не подходит для данного шаблона"},  // upper Cyrillic: no letter
      {"|s|###|", "abcdef", "abc"},                                // cut at the pattern's end
      // number kind, the system decimal separator being ","
      {"|n|999 999.00|", "1234,5", "1 234,50"},
      {"|n|999 999.00|", "1234.5", "1 234,50"},
      {"|n|999 999.00|", "12345678", "! Не удалось перевести из числа в шаблон"},
      {"|n|999.99|", "1,5", "1,50"},
      {"|n2|999.99|", "1,5", "1.50"},  // length digits: "." is shown as itself
      {"|n2|999*99|", "1,5", "1,50"},  // ... and "*" as the system separator
      {"|n|999*99|", "1,5", "1*50"},
      {"|n|9|", "2,5", "2"},  // ties to even
      {"|n|9|", "3,5", "4"},
      {"|n|999|", "-5", "5"},  // no "@": no sign
      {"|n|@999|", "-5", "-5"},
      {"|n|999.99|", "0,5", ",50"},
      {"|n|990.99|", "0,5", "0,50"},
      {"|n|999.00|", "1", "1,00"},
      {"|n|999.99|", "1", "1"},
      {"|n|999.99|", "1,001", "1"},
      {"|n|990.00|", "", "0,00"},
      {"|n|999|", "abc", "! Error use FloatToStrF or StrToFloat in template!"},
      {"|n|a99|", "1", "! Ошибка в числовом шаблоне"},
      {"|n|9ab9|", "1", "! Ошибка в числовом шаблоне"},
      {"|n|#9|", "1", "! Ошибка в числовом шаблоне"},
      {"цена |n|999|р.", "12", "цена 12р."},
      // date kind
      {"|d|D.M.CY|", "15.03.2007", "15.03.2007"},
      {"|d|D MM CY|", "15.03.2007", "15 марта 2007"},
      {"|d|MM CY|", "15.03.2007", "март 2007"},
      {"|d|D.M.CY h:m|", "15.03.2007 9:05:00", "15.03.2007 09:05"},
      {"|d|D.M.CY|", "", "01.01.0001"},
      {"|d|D.M.CY|", "abc", "! 'abc' не является целым числом"},
      // the template itself
      {"abc", "x", "! Ошибка в синтаксисе шаблона"},
      {"|x|9|", "x", "! Ошибка в синтаксисе шаблона"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(std::string(c.Template) + " <- " + c.Value));
    EXPECT_TEXT_EQ(c.Shown, Shown(c.Value, c.Template));
  }
}

TEST_F(ValueTemplatesTest, ReadsBackEachKind) {
  struct {
    const char* Template;
    const char* Shown;
    const char* Value;
  } const cases[] = {
      {"", "текст", "текст"},
      {"<|s|*|>", "<текст>", "текст"},
      {"|s|(000) 000|", "(123) 456", "(123) 456"},
      {"|s|(000) 000|", "(123) 4", "! Строка не закончена"},
      {"|s|AAA|", "ab", "! Строка не закончена"},
      {"|s|(000) 000|", "(12a) 456", "! Строка не коректна для данного шаблона"},
      {"|n|999 999.00|", "1 234,50", "1234,5"},
      {"|n|999 999.00|", "-1 234,50", "-1234,5"},
      {"|n|999 999.00|", "", "0"},
      {"|n|999 999.00|", "0,00", "0"},
      {"|n|999 999.00|", "   ", ""},
      {"|n|999.99|", "0,5", "0,5"},
      {"|n|999|", "007", "7"},
      {"|n2|999.99|", "1.50", "1,5"},
      {"|d|D.M.CY|", "15.03.2007", "15.03.2007 #:#:#"},
      {"|d|D MM CY|", "15 марта 2007", "15.03.2007 #:#:#"},
      {"|d|MM CY|", "март 2007", "#.03.2007 #:#:#"},
      {"|d|D.M|", "15.03", "15.03.## #:#:#"},  // no year parts: century and year unknown
      {"|d|D.M.CY h:m:s|", "15.03.2007 09:05:00", "15.03.2007 9:5:0"},
      {"|d|D.M.CY|", "1x.03.2007", "! Не удалось перевести шаблона в дату"},
      {"|d|D.M.CY|", "15.03", "! Не удалось перевести шаблона в дату"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(std::string(c.Template) + " -> " + c.Shown));
    EXPECT_TEXT_EQ(c.Value, Read(c.Shown, c.Template));
  }
  // A date that does not read leaves the body in the output.
  std::string value;
  EXPECT_ANY_THROW(ParseByMask("[1x.03.2007]", "[|d|D.M.CY|]", value));
  EXPECT_TEXT_EQ("1x.03.2007", value);
}

struct TEditCase {
  const char* Template;
  const char* Shown;
  char Key;
  int Selection;
  int Caret;
  const char* NewShown;
  int NewCaret;
  bool Result;
};

void CheckEdits(const std::vector<TEditCase>& cases) {
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(test::Utf8(std::string(c.Template) + " " + c.Shown + " key " +
                            std::to_string(static_cast<int>(c.Key)) + " at " +
                            std::to_string(c.Caret) + "+" + std::to_string(c.Selection)));
    std::string shown = c.Shown;
    int caret = c.Caret;
    const bool result = EditByMask(c.Template, shown, c.Key, c.Selection, caret);
    EXPECT_TEXT_EQ(c.NewShown, shown);
    EXPECT_EQ(c.NewCaret, caret);
    EXPECT_EQ(c.Result, result);
  }
}

constexpr char BS = kMaskKeyBackspace;
constexpr char DEL = kMaskKeyDelete;

TEST_F(ValueTemplatesTest, EditsStringTexts) {
  CheckEdits({
      // a typed digit that does not fit inserted overwrites
      {"|s|(000) 000|", "(123) 456", '9', 0, 2, "(923) 456", 3, false},
      {"|s|(000) 000|", "(123) 456", 'x', 0, 2, "(123) 456", 2, false},  // refused
      {"|s|(000) 000|", "(123) 456", BS, 0, 2, "(123) 456", 2, false},  // only a literal before
      {"|s|(000) 000|", "(123) 456", BS, 0, 6, "(12) 456", 4, false},   // over ") " to the 3
      {"|s|(000) 000|", "(123) 456", DEL, 0, 2, "(23) 456", 2, false},
      {"|s|(000) 000|", "(123) 456", DEL, 5, 2, "() 456", 2, false},  // literals stay
      {"|s|*|", "abc", 'x', 0, 2, "axbc", 3, false},
      {"|s|*|", "abc", BS, 0, 3, "ac", 2, false},
      {"|s|*|", "abc", DEL, 0, 1, "bc", 1, false},
      {"|s|*|", "abc", 'x', 2, 1, "xc", 2, false},  // the selection goes, then the key
      {"|s|*|", "a\r\nb", BS, 0, 4, "ab", 2, false},  // CR LF is one break
      {"|s|*|", "a\r\nb", DEL, 0, 2, "ab", 2, false},
      {"|s|###|", "abc", 'x', 0, 4, "abc", 4, false},  // full: nothing to overwrite
      // prefix and suffix
      {"<|s|*|>", "<abc>", 'x', 0, 3, "<axbc>", 4, false},
      {"<|s|*|>", "<abc>", 'x', 0, 1, "<abc>", 1, false},  // inside the prefix
      {"<|s|*|>", "<abc>", 'x', 0, 7, "<abc>", 7, false},  // past the body
      {"<<|s|*|>", "<<abc>", DEL, 3, 2, "<<c>", 3, false},  // the selection reaches the body
  });
}

TEST_F(ValueTemplatesTest, EditsNumbers) {
  CheckEdits({
      {"|n|999 999.00|", "1 234,50", '5', 0, 1, "51 234,50", 2, true},
      {"|n|999 999.00|", "123 456,00", '7', 0, 2, "173 456,00", 3, true},  // full: overwrites
      {"|n|999 999.00|", "1 234,50", 'x', 0, 1, "1 234,50", 1, false},
      {"|n|999 999.00|", "1 234,50", '.', 0, 2, "1 234,50", 7, false},  // a second separator
      {"|n|999 999.00|", "1 234,50", BS, 0, 7, "123,50", 4, true},
      {"|n|999 999.00|", "1 234,50", DEL, 0, 1, "234,50", 1, true},
      {"|n|999 999.00|", "1 234,50", DEL, 3, 1, "34,50", 1, true},
      {"|n|999.99|", "", '5', 0, 1, "5", 2, true},
      {"|n|999.99|", "5", ',', 0, 2, "5,", 3, true},
      {"|n|999.99|", "5,", '2', 0, 3, "5,2", 4, true},
      {"|n|999.99|", "5,25", '7', 0, 5, "5,25", 5, false},  // no digit left to overwrite
      {"|n|990.00|", "0,00", '5', 0, 1, "5,00", 2, true},  // the leading zero goes
      {"|n|@999|", "12", '-', 0, 1, "-12", 2, true},
      // A sign typed first waits alone for the digits, also in place of a selected zero; typed
      // after digits it goes before them; a pattern without the sign place takes none.
      {"|n|@999 990|", "", '-', 0, 1, "-", 2, true},
      {"|n|@999 990|", "0", '-', 1, 1, "-", 2, true},
      {"|n|@999 990|", "-", '5', 0, 2, "-5", 3, true},
      {"|n|@999|", "12", '-', 0, 3, "-12", 4, true},
      {"|n|@999|", "-12", '-', 0, 1, "-12", 1, false},
      {"|n|999|", "", '-', 0, 1, "", 1, false},
      {"[|n|999|]", "[12]", '3', 0, 4, "[123]", 5, true},
  });
}

TEST_F(ValueTemplatesTest, EditsDates) {
  CheckEdits({
      {"|d|D.M.CY|", "15.03.2007", '2', 0, 1, "25.03.2007", 2, false},
      {"|d|D.M.CY|", "15.03.2007", '9', 0, 1, "31.03.2007", 2, false},  // day 95 -> 31
      {"|d|D.M.CY|", "15.03.2007", '9', 0, 4, "15.12.2007", 5, false},  // month 93 -> 12
      {"|d|D.M.CY|", "15.03.2007", '0', 0, 5, "15.01.2007", 7, false},  // month 00 -> 01
      {"|d|D.M.CY|", "15.03.2007", BS, 0, 4, "10.03.2007", 2, false},
      {"|d|D.M.CY|", "15.03.2007", DEL, 0, 3, "15.03.2007", 5, false},
      {"|d|D.M.CY|", "15.03.2007", DEL, 2, 1, "01.03.2007", 1, false},  // 00 -> 01
      {"|d|D.M.CY|", "15.03.2007", DEL, 4, 1, "15.03.2007", 1, false},  // holds a literal
      {"|d|D.M.CY|", "15.03.2007", 'x', 0, 1, "15.03.2007", 1, false},
      {"|d|h:m|", "12:30", '9', 0, 1, "23:30", 2, false},  // hour 92 -> 23
      {"|d|h:m|", "12:30", '7', 0, 4, "12:59", 5, false},  // minute 70 -> 59
  });
}

TEST_F(ValueTemplatesTest, CaretStops) {
  struct {
    const char* Template;
    const char* Shown;
    int Caret;
    bool Stop;
  } const cases[] = {
      {"|d|D.M.CY|", "15.03.2007", 1, true},   {"|d|D.M.CY|", "15.03.2007", 2, true},
      {"|d|D.M.CY|", "15.03.2007", 3, false},  {"|d|D.M.CY|", "15.03.2007", 4, true},
      {"|d|D.M.CY|", "15.03.2007", 11, true},  {"|d|D.M.CY|", "15.03.2007", 12, false},
      {"|d|D.M.CY|", "15.03.2007", 0, false},  {"|d|D MM CY|", "15 марта 2007", 4, true},
      {"|d|D MM CY|", "15 марта 2007", 3, false},
      {"|s|(000)|", "(12)", 1, true},  {"|s|(000)|", "(12)", 5, true},
      {"|s|(000)|", "(12)", 6, false}, {"<|n|999|>", "<12>", 1, false},
      {"<|n|999|>", "<12>", 2, true},  {"<|n|999|>", "<12>", 4, true},
      {"<|n|999|>", "<12>", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(std::string(c.Template) + " " + c.Shown + " at " +
                            std::to_string(c.Caret)));
    EXPECT_EQ(c.Stop, IsMaskCaretStop(c.Template, c.Shown, c.Caret));
    EXPECT_EQ(c.Stop, IsMaskEditablePos(c.Template, c.Shown, c.Caret));
  }
}

TEST_F(ValueTemplatesTest, KindsOfTemplates) {
  EXPECT_EQ(mkString, MaskKind(""));
  EXPECT_EQ(mkString, MaskKind("до |s|*| после"));
  EXPECT_EQ(mkNumber, MaskKind("|n12|999.99|"));
  EXPECT_EQ(mkDate, MaskKind("|xd|D.M.CY|"));  // the character before the letter is not used
  EXPECT_TEXT_EQ("! Ошибка в синтаксисе шаблона", ErrorOf([] { MaskKind("|s|*"); }));
  EXPECT_TEXT_EQ("! Ошибка в числовом шаблоне", ErrorOf([] { MaskKind("|n|99.9.9|"); }));
}

// Different templates of every kind on four threads at once give what they give alone.
TEST(TemplateThreadsTest, DifferentTemplatesOnFourThreads) {
  InitNumberTemplates();
  struct TWork {
    const char* Template;
    const char* Value;
    std::string Shown, Back;
  };
  std::vector<TWork> works = {{"<|s|(000) 000|>", "(123) 456"},
                              {"|n|999 999.00|", "1234,5"},
                              {"|n2|999*999|", "-12,25"},
                              {"|d|D MM CY h:m|", "15.03.2007 9:05:00"}};
  for (TWork& work : works) {
    FormatByMask(work.Value, work.Template, work.Shown);
    ParseByMask(work.Shown, work.Template, work.Back);
  }
  std::vector<int> failures(works.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < works.size(); ++t) {
    threads.emplace_back([&, t] {
      const TWork& work = works[t];
      for (int i = 0; i < 500; ++i) {
        std::string shown, back;
        FormatByMask(work.Value, work.Template, shown);
        ParseByMask(shown, work.Template, back);
        int caret = 2;
        std::string edited = shown;
        EditByMask(work.Template, edited, '1', 0, caret);
        IsMaskCaretStop(work.Template, edited, caret);
        if (shown != work.Shown || back != work.Back) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < works.size(); ++t) EXPECT_EQ(0, failures[t]) << works[t].Template;
}

}  // namespace
}  // namespace kr
