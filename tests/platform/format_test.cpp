#include "platform/format.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

constexpr long double kInf = std::numeric_limits<long double>::infinity();

// The no-break space that separates thousands.
#define NB "\xA0"

struct Case {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

void CheckCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_TEXT_EQ(c.expected, c.run());
    } catch (const Exception& e) {
      ADD_FAILURE() << "raised: " << kr::test::Utf8(e.Message);
    }
  }
}

#define FMT(fmt, ...) {fmt, [] { return Format(fmt, {__VA_ARGS__}); }

TEST(Format, TextsAndIndexes) {
  CheckCases({
      FMT("", ), ""},
      FMT("Без спецификаторов", ), "Без спецификаторов"},
      FMT("100%%", ), "100%"},
      FMT("%%%d%%", 5), "%5%"},
      FMT("Банк %s привел себя в порядок", "B0001"), "Банк B0001 привел себя в порядок"},
      FMT("Класс \"%s\" уже зарегистрирован", std::string("TKRImage")),
          "Класс \"TKRImage\" уже зарегистрирован"},
      FMT("Цель: %s(%d).%s(%d)", "Заказ", 12, "Сумма", -3), "Цель: Заказ(12).Сумма(-3)"},
      FMT("%s", std::string_view("вид")), "вид"},
      FMT("%s", 'Ж'), "Ж"},
      FMT("[%s]", static_cast<const char*>(nullptr)), "[]"},
      FMT("%S и %D", "x", 5), "x и 5"},  // either letter case
      FMT("IDT=%D, IDA=%D, IDS=%d ", 1, 2, 3), "IDT=1, IDA=2, IDS=3 "},
      // Argument indexes; after an index the next specifiers go on from it.
      FMT("%2:s %1:s %0:s", "1st", "2nd", "3rd"), "3rd 2nd 1st"},
      FMT("%d %d %d %0:d %3:d", 1, 2, 3, 4), "1 2 3 1 4"},
      FMT("%1:s, %s; %0:s", "а", "б", "в"), "б, в; а"},
      FMT("%0:s-%0:s", "эхо"), "эхо-эхо"},
      FMT("[%:2d]", 7), "[ 7]"},  // empty index reads as 0, then width 2
      // Width, left-justify, precision of texts.
      FMT("(%4s)", "aa"), "(  aa)"},
      FMT("(%-4s)", "aa"), "(aa  )"},
      FMT("(%-8s)", "Ёжик"), "(Ёжик    )"},  // 1251: one byte a letter
      FMT("(%2s)", "длинный"), "(длинный)"},  // never cut by the width
      FMT("(%.3s)", "Привет"), "(При)"},
      FMT("(%5.2s)", "abc"), "(   ab)"},
      FMT("(%.0s)", "abc"), "()"},
      FMT("(%.s)", "abc"), "()"},  // "." alone is precision 0
      FMT("%1:-6s|%0:s", "x", "y"), "y     |x"},
      FMT("%s %6s(%d) ", "a", "bc", 4), "a     bc(4) "},
  });
}

TEST(Format, Integers) {
  CheckCases({
      FMT("%d", 0), "0"},
      FMT("%d", -42), "-42"},
      FMT("x=%3d", 12), "x= 12"},
      FMT("%-4d|", 12), "12  |"},
      FMT("%02d", 5), " 5"},  // no zero flag: "0" starts the width
      FMT("(%.3d)", 99), "(099)"},
      FMT("%.5d", -12), "-00012"},
      FMT("%8.5d|", -12), "  -00012|"},
      FMT("%.0d", 0), "0"},
      FMT("%d", std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      FMT("%d", std::numeric_limits<std::int32_t>::max()), "2147483647"},
      FMT("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      FMT("%d", std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      FMT("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      FMT("%d", std::numeric_limits<std::uint32_t>::max()), "4294967295"},
      FMT("%d", static_cast<std::int8_t>(-5)), "-5"},
      FMT("%d", static_cast<std::uint8_t>(200)), "200"},
      FMT("%u", -2), "4294967294"},
      FMT("%u", std::int64_t{-1}), "18446744073709551615"},
      FMT("%u", 7u), "7"},
      FMT("%.4u", 7), "0007"},
      FMT("%x", 255), "FF"},
      FMT("%x", -1), "FFFFFFFF"},
      FMT("%x", static_cast<std::int16_t>(-2)), "FFFFFFFE"},
      FMT("%x", std::int64_t{-1}), "FFFFFFFFFFFFFFFF"},
      FMT("%x", std::numeric_limits<std::int64_t>::min()), "8000000000000000"},
      FMT("%x", std::numeric_limits<std::int32_t>::min()), "80000000"},
      FMT("%X", 0xABCDEFu), "ABCDEF"},
      FMT("x=%.5x", 12), "x=0000C"},
      FMT("%2.2x", 10), "0A"},
      FMT("%-6x|", 0xBEE), "BEE   |"},
      FMT("%d [%2d]", 1, 3), "1 [ 3]"},
      FMT("%2d  %5d/%d", 1, 20, 300), " 1     20/300"},
  });
}

TEST(Format, ArgumentsForWidthAndPrecision) {
  CheckCases({
      FMT("%*d|", 5, 42), "   42|"},
      FMT("%-*d|", 4, 7), "7   |"},
      FMT("x=%.*f", 5, 12.0), "x=12,00000"},
      FMT("%*.*f|", 8, 1, 3.14159), "     3,1|"},
      FMT("%*s|%s", 3, "a", "b"), "  a|b"},
      FMT("%*d|", -3, 7), "7|"},         // a negative width counts as none
      FMT("%.*f", -1, 1.0), "1,00"},     // a negative precision counts as none
      FMT("%1:*d|", 9, 4, 1), "   1|"},  // the width argument follows the index
      FMT("%*:s", 1, "a", "b"), "a"},    // the index itself from the arguments
      FMT("%*d", std::int64_t{2}, 1), " 1"},
  });
}

TEST(Format, Floats) {
  CheckCases({
      FMT("x=%f", 12.0), "x=12,00"},
      FMT("x=%.3f", 12.0), "x=12,000"},
      FMT("%f", -1.5f), "-1,50"},
      FMT("%f", 0.1L), "0,10"},
      FMT("%.2f", 0.125), "0,13"},   // a true tie rounds away from zero
      FMT("%.2f", -0.125), "-0,13"},
      FMT("%.2f", 2.675), "2,67"},   // the double lies below the tie
      FMT("%.0f", 2.5), "3"},
      FMT("%.0f", -2.5), "-3"},
      FMT("%.0f", 0.4), "0"},
      FMT("%.2f", -0.001), "0,00"},  // nothing negative is left to show
      FMT("%.2f", -0.005), "-0,01"},
      FMT("%f", -0.0), "0,00"},
      FMT("%0.10f", 2.5), "2,5000000000"},
      FMT("%0.10f", 1.0 / 3.0), "0,3333333333"},
      FMT("%0.10f", 1234567.1), "1234567,1000000000"},  // 15 digits: no binary noise
      FMT("%.2f", 1234567890123.45), "1234567890123,45"},
      FMT("%.2f", 999999999999999.0), "999999999999999,00"},
      FMT("%f", 1e16), "1E16"},  // whole part beyond 15 digits
      FMT("%.20f", 0.5), "0,500000000000000000"},  // at most 18 decimals
      FMT("%8.2f|", -3.14159), "   -3,14|"},
      FMT("%-8.2f|", 3.14159), "3,14    |"},
      FMT("%2.2f", 1.005), "1,00"},
      FMT("Размер банка - %f Мбайт", 12.5), "Размер банка - 12,50 Мбайт"},
      FMT("%d/%.2f Мб (%d)", 3, 1.5, 7), "3/1,50 Мб (7)"},
      FMT("%e", 1000.0), "1,00000000000000E+003"},
      FMT("%e", 0.0), "0,00000000000000E+000"},
      FMT("%.3e", -0.00012345), "-1,23E-004"},
      FMT("x=%1.1e", 12.0), "x=1,2E+001"},  // at least 2 digits
      FMT("%.2e", 9.99), "1,0E+001"},
      FMT("%e", 1e300), "1,00000000000000E+300"},
      FMT("%.4e", 1.5e-310), "1,500E-310"},
      FMT("%g", 2.2), "2,2"},
      FMT("%g", 0.0), "0"},
      FMT("%g", -0.0), "0"},
      FMT("%g", 123456789.123456789), "123456789,123457"},
      FMT("%.2g", 123456789.123456789), "1,2E008"},
      FMT("%.6g", 123456789.123456789), "1,23457E008"},
      FMT("%.15g", 2.0), "2"},
      FMT("%g", 0.00001), "0,00001"},
      FMT("%g", 0.000001), "1E-006"},
      FMT("%g", 999999999999999.0), "999999999999999"},
      FMT("%g", 1e15), "1E015"},
      FMT("%g", 0.1 + 0.2), "0,3"},
      FMT("%n", 1234567.891), "1" NB "234" NB "567,89"},
      FMT("%n", -1234.5), "-1" NB "234,50"},
      FMT("%n", 999.0), "999,00"},
      FMT("%n", 0.5), "0,50"},
      FMT("%.0n", 999.5), "1" NB "000"},
      FMT("%.3n", 1000000.0), "1" NB "000" NB "000,000"},
      FMT("%m", 1234.5), "1" NB "234,50р."},
      FMT("%m", -0.5), "-0,50р."},
      FMT("%.0m", 5.0), "5р."},
      FMT("%12m|", 1234.5), "  1" NB "234,50р.|"},
      FMT("%f", kInf), "INF"},
      FMT("%e", -kInf), "-INF"},
      FMT("%g", std::nan("")), "NAN"},
      FMT("%m", kInf), "INF"},
      FMT("%6f|", kInf), "   INF|"},
  });
}

TEST(Format, Pointers) {
  int local = 0;
  const auto address = reinterpret_cast<std::uintptr_t>(&local);
  const std::string text = Format("%p", {&local});
  EXPECT_EQ(address > 0xFFFFFFFFu ? 16u : 8u, text.size());
  EXPECT_EQ(address, std::stoull(text, nullptr, 16));
  CheckCases({
      FMT("x=%p", nullptr), "x=00000000"},
      FMT("$%p", static_cast<const void*>(nullptr)), "$00000000"},
      FMT("O: $%p", std::uint32_t{0x1A2B}), "O: $00001A2B"},  // a handle
      FMT("%p", -1), "FFFFFFFF"},
      FMT("%10p|", 0xABCu), "  00000ABC|"},
  });
}

TEST(Format, BadFormatsAndArguments) {
  const std::string invalid = "' invalid or incompatible with argument";
  struct ErrorCase {
    const char* name;
    std::function<std::string()> run;
    std::string message;
  };
  const ErrorCase cases[] = {
      {"no arguments", [] { return Format("%d", {}); }, "No argument for format '%d'"},
      {"one short", [] { return Format("%d и %d", {1}); }, "No argument for format '%d и %d'"},
      {"index past the end", [] { return Format("%3:d", {1, 2}); }, "No argument for format '%3:d'"},
      {"after an index", [] { return Format("%1:d %d", {1, 2}); },
       "No argument for format '%1:d %d'"},
      {"star without argument", [] { return Format("%*d", {5}); }, "No argument for format '%*d'"},
      {"text for %d", [] { return Format("%d", {"x"}); }, "Format '%d" + invalid},
      {"float for %d", [] { return Format("%d", {1.5}); }, "Format '%d" + invalid},
      {"Boolean for %d", [] { return Format("%d", {true}); }, "Format '%d" + invalid},
      {"Boolean for %s", [] { return Format("%s", {false}); }, "Format '%s" + invalid},
      {"integer for %s", [] { return Format("%s", {1}); }, "Format '%s" + invalid},
      {"integer for %f", [] { return Format("%f", {1}); }, "Format '%f" + invalid},
      {"float for %x", [] { return Format("%x", {1.0}); }, "Format '%x" + invalid},
      {"text for %p", [] { return Format("%p", {"x"}); }, "Format '%p" + invalid},
      {"pointer for %d", [] { return Format("%d", {nullptr}); }, "Format '%d" + invalid},
      {"unknown type", [] { return Format("%z", {1}); }, "Format '%z" + invalid},
      {"trailing percent", [] { return Format("Идет пересчет: %d %", {1}); },
       "Format 'Идет пересчет: %d %" + invalid},
      {"percent at the end", [] { return Format("100%", {}); }, "Format '100%" + invalid},
      {"minus after width", [] { return Format("%5-d", {1}); }, "Format '%5-d" + invalid},
      {"text for a width", [] { return Format("%*d", {"x", 1}); }, "Format '%*d" + invalid},
      {"width too large", [] { return Format("%65536d", {1}); }, "Format '%65536d" + invalid},
      {"huge width", [] { return Format("%99999999999999999999d", {1}); },
       "Format '%99999999999999999999d" + invalid},
      {"width argument too large", [] { return Format("%*d", {100000, 1}); },
       "Format '%*d" + invalid},
      {"precision argument too large",
       [] { return Format("%.*d", {std::numeric_limits<std::uint64_t>::max(), 1}); },
       "Format '%.*d" + invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(c.run(), EConvertError, c.message);
  }
}

TEST(Format, WidestFieldIsAllowed) {
  EXPECT_EQ(static_cast<std::size_t>(kMaxFormatField), Format("%65535d", {1}).size());
  EXPECT_EQ(static_cast<std::size_t>(kMaxFormatField), Format("%.*d", {kMaxFormatField, 1}).size());
}

TEST(Format, MessageQuotesALongFormatCut) {
  const std::string format = std::string(1000, 'a') + "%q";
  try {
    Format(format, {1});
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ("Format '" + std::string(255, 'a') + "' invalid or incompatible with argument",
              e.Message);
  }
}

TEST(Format, LiteralTextKeepsEveryByte) {
  const std::string format("a\0b%sc", 6);
  EXPECT_EQ(std::string("a\0bXc", 5), Format(format, {"X"}));
}

}  // namespace
}  // namespace kr::plat
