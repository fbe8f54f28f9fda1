/*
 * Checks how numbers are turned into Russian words, money texts, trimmed texts and sortable texts,
 * how loosely written text is read as a number, and how values are rounded and scaled by powers of
 * ten. Most tests walk a table of inputs and expected results, with SCOPED_TRACE naming the
 * failing row. Amounts are long double, and where binary fractions make an exact match unreliable
 * the results are compared as double or through IsNearlyEqual. Several expected texts come from
 * plat::Format, because the functions hand back its output unchanged in those cases.
 */
#include "foundation/text/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/format.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Digits are spoken in groups of three from the right, each followed by its group word, and a
// group of zeros is left out together with its word. In 21000 the group ends in 1 and gives "одна
// тысяча"; in 112000 it ends in the teen 12 and gives "тысяч". Leading zeros do not count.
TEST(NumberToWords, WritesRussianWordsWithGendersAndForms) {
  struct Case {
    const char* digits;
    const char* words;
  } cases[] = {
      {"", "ноль"},
      {"0", "ноль"},
      {"000", "ноль"},
      {"-5", "минус пять "},
      {"-0", "минус ноль"},
      {"1", "один "},
      {"2", "два "},
      {"10", "десять "},
      {"11", "одиннадцать "},
      {"12", "двенадцать "},
      {"14", "четырнадцать "},
      {"15", "пятнадцать "},
      {"19", "девятнадцать "},
      {"20", "двадцать "},
      {"21", "двадцать один "},
      {"40", "сорок "},
      {"99", "девяносто девять "},
      {"121", "сто двадцать один "},
      {"200", "двести "},
      {"007", "семь "},
      // Thousands are feminine and take the forms тысяча / тысячи / тысяч.
      {"1000", "одна тысяча "},
      {"1001", "одна тысяча один "},
      {"2000", "две тысячи "},
      {"3004", "три тысячи четыре "},
      {"5000", "пять тысяч "},
      {"11000", "одиннадцать тысяч "},
      {"12000", "двенадцать тысяч "},
      {"21000", "двадцать одна тысяча "},
      {"22000", "двадцать две тысячи "},
      {"112000", "сто двенадцать тысяч "},
      {"999999", "девятьсот девяносто девять тысяч девятьсот девяносто девять "},
      // The other groups are masculine: один миллион / два миллиона / пять миллионов.
      {"1000000", "один миллион "},
      {"2000000", "два миллиона "},
      {"5000000", "пять миллионов "},
      {"11000000", "одиннадцать миллионов "},
      {"1002003", "один миллион две тысячи три "},
      {"1000000000", "один миллиард "},
      {"1000001000", "один миллиард одна тысяча "},
      {"3000000000000", "три триллиона "},
      {"1000000000000000", "один квадраллион "},
      {"-21000000", "минус двадцать один миллион "},
      // Only the last 18 digits are written.
      {"1000000000000000000", "ноль"},
      {"7000000000000000005", "пять "},
      {"123000000000000000", "сто двадцать три квадраллиона "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_TEXT_EQ(c.words, NumberToWords(c.digits));
  }
}

TEST(NumberToWords, RefusesTextsThatAreNoDigits) {
  // One minus in front is the only sign taken; blanks, separators and a plus are refused, and the
  // message quotes the whole text.
  for (const char* text : {"12a", "1 000", "--5", "+5", "1,5", "5-"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW_MSG(NumberToWords(text), EConvertError,
                     "'" + std::string(text) + "' не является целым числом");
  }
  // A lone minus leaves no digits: zero, negative.
  EXPECT_TEXT_EQ("минус ноль", NumberToWords("-"));
}

TEST(MoneyToWords, WritesRoublesAndKopecks) {
  // With currency set, the whole part is followed by the rouble word and two kopeck digits, and
  // each word takes its form from its own number: 112.21 gives "рублей" for the teen 12 but
  // "копейка" for 21. Without it the fraction is cut off, not rounded, so 7.99 gives "Семь ". The
  // sign survives a zero whole part, as -0.4 shows.
  struct Case {
    bool currency;
    long double amount;
    const char* text;
  } cases[] = {
      // The number keeps its trailing blank, so two blanks stand before the rouble word.
      {true, 21.05L, "Двадцать один  рубль 05 копеек"},
      {true, 1.01L, "Один  рубль 01 копейка"},
      {true, 3.00L, "Три  рубля 00 копеек"},
      {true, 5.5L, "Пять  рублей 50 копеек"},
      {true, 11.11L, "Одиннадцать  рублей 11 копеек"},
      {true, 22.22L, "Двадцать два  рубля 22 копейки"},
      {true, 112.21L, "Сто двенадцать  рублей 21 копейка"},
      {true, 1000.02L, "Одна тысяча  рублей 02 копейки"},
      {true, -2.5L, "Минус два  рубля 50 копеек"},
      // "ноль" is the one word written without a trailing blank.
      {true, 0, "Ноль рублей 00 копеек"},
      {true, -0.4L, "Минус ноль рублей 40 копеек"},
      {false, 7, "Семь "},
      {false, 7.99L, "Семь "},
      {false, 2000000, "Два миллиона "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.amount));
    EXPECT_TEXT_EQ(c.text, MoneyToWords(c.currency, c.amount));
  }
}

TEST(MoneyToWords, ReturnsTextsWithoutWholePartAsFormatWritesThem) {
  // Too large for fixed notation: Format's exponent text, blanks in front included.
  const std::string huge = plat::Format("%21.2f", {1e20L});
  // Guards the test itself: if Format wrote this value in fixed notation, the comparison below
  // would no longer reach the exponent case.
  ASSERT_NE(std::string::npos, huge.find('E'));
  EXPECT_TEXT_EQ(huge, MoneyToWords(true, 1e20L));
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_TEXT_EQ(plat::Format("%21.2f", {inf}), MoneyToWords(true, inf));
  EXPECT_TEXT_EQ(plat::Format("%21.2f", {-inf}), MoneyToWords(false, -inf));
}

TEST(LastDigitForm, TeensTakeTheFormOfZero) {
  // The result is the digit that picks the word form. It takes the last two digits to decide: 112
  // ends in 12, a teen, and gives 0, while 21 gives 1. A sign is ignored, and an empty text counts
  // as 0.
  struct Case {
    const char* digits;
    char form;
  } cases[] = {{"", '0'}, {"5", '5'}, {"1", '1'}, {"11", '0'}, {"21", '1'},
               {"112", '0'}, {"-1", '1'}, {"-13", '0'}, {"05", '5'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(c.form, LastDigitForm(c.digits));
  }
}

TEST(FloatToTrimmedText, DropsNeedlessZeros) {
  // The text has at most ten decimals: 1e-12 vanishes into "0", while the 1 in the tenth place of
  // 123.0000000001 is kept. Only zeros behind the separator are dropped, so 100 stays whole, and
  // the separator goes when no decimals are left.
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {2.5L, "2,5"}, {3, "3"}, {0, "0"}, {100, "100"}, {-1.25L, "-1,25"},
      {0.1L, "0,1"}, {1e-12L, "0"}, {123.0000000001L, "123,0000000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_TEXT_EQ(c.text, FloatToTrimmedText(c.value));
  }
  // An exponent text keeps its zeros: "1E20" must not become "1E2".
  EXPECT_TEXT_EQ(plat::Format("%0.10f", {1e20L}), FloatToTrimmedText(1e20L));
}

TEST(FloatToSortText, WritesFixedWidthDigits) {
  // The first 15 places hold the whole part, with the minus counted among them, and the decimals
  // follow without a separator. In a negative number every digit d becomes 9 - d and the decimals
  // are filled with nines up to ten: in -1.5 the final 1 of the whole part becomes 8, the 5
  // becomes 4, and nine nines follow. A greater magnitude thus gives a smaller text.
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {5, "000000000000005"},
      {1.5L, "0000000000000015"},
      {0.25L, "00000000000000025"},
      {-1, "-999999999999989999999999"},
      {-1.5L, "-999999999999984999999999"},
      {-0.25L, "-999999999999997499999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_TEXT_EQ(c.text, FloatToSortText(c.value));
  }
}

TEST(FloatToSortText, TextsSortAsTheNumbers) {
  // Negative fractions included: their digits are padded behind, so -1.5 sorts below -1.25.
  const std::vector<long double> ascending = {
      -100000, -1000, -2.5L, -2, -1.5L,  -1.25L,  -1.05L, -1, -0.75L, -0.5L, -0.001L, 0,
      0.001L,  0.25L, 0.5L,  1,  1.05L,  1.25L,   1.5L,   2,  10,     99.9L, 123456.789L};
  // Comparing neighbours is enough, since text order carries over from pair to pair. The minus has
  // a lower character code than the digits, which puts the negative numbers first.
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    SCOPED_TRACE(static_cast<double>(ascending[i]));
    EXPECT_LT(FloatToSortText(ascending[i - 1]), FloatToSortText(ascending[i]));
  }
  // A fraction that rounds up at ten decimals counts as the next whole number.
  EXPECT_TEXT_EQ(FloatToSortText(3), FloatToSortText(2.99999999999999L));
}

TEST(StrToFloatAnySep, TakesEitherSeparator) {
  EXPECT_EQ(1.5L, StrToFloatAnySep("1,5"));
  EXPECT_EQ(1.5L, StrToFloatAnySep("1.5"));
  EXPECT_EQ(-2, StrToFloatAnySep("-2"));
  EXPECT_THROW(StrToFloatAnySep("abc"), EConvertError);
  EXPECT_THROW(StrToFloatAnySep("1.234,5"), EConvertError);  // only the first separator is one
}

TEST(TextToFloatLoose, DropsDecorationsAndSigns) {
  // Quotes, brackets, blanks and the minus are removed before the conversion, so "-5" reads as 5
  // and a text with nothing left reads as 0. The last literal is split in two because the hex
  // escape \xA0 would otherwise take in the zeros behind it.
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"«1 234,56»", 1234.56L}, {"-5", 5},  {"", 0},          {"   ", 0},
      {"[12.5]", 12.5L},        {"'7'", 7}, {"<\"3,25\">", 3.25L},
      {"1\xA0" "000", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(static_cast<double>(c.value), static_cast<double>(TextToFloatLoose(c.text)));
  }
  EXPECT_THROW(TextToFloatLoose("12 руб"), EConvertError);
  // Only decimal notation: the run-time conversion's words for infinity and NaN are refused.
  for (const char* text : {"INF", "nan", "1.2.3", "1e", "$1F", "1\t2"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(LooseTextToFloat(text), EConvertError);
  }
  // An exponent with digits is accepted; "1e" above fails for want of them.
  EXPECT_DOUBLE_EQ(1500.0, static_cast<double>(LooseTextToFloat("1.5e3")));
}

TEST(IntegerRounding, CeilFloorAndRound) {
  EXPECT_EQ(-1, CeilToInt64(-1.5L));
  EXPECT_EQ(-2, FloorToInt64(-1.5L));
  EXPECT_EQ(2, CeilToInt64(1.2L));
  EXPECT_EQ(1, FloorToInt64(1.7L));
  EXPECT_EQ(2, CeilToInt64(2));
  EXPECT_EQ(2, FloorToInt64(2));
  // Halves go away from zero, so 2.5 gives 3; rounding halves to even would give 2.
  EXPECT_EQ(3, RoundToInteger(2.5L));
  EXPECT_EQ(-3, RoundToInteger(-2.5L));
  EXPECT_EQ(2, RoundToInteger(2.4L));
  // This is -2^63, the lowest 64-bit integer, and it still fits.
  EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), FloorToInt64(-9223372036854775808.0L));
}

TEST(IntegerRounding, ValuesBeyondSixtyFourBitsRaise) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  // 9223372036854775808 is 2^63, one more than the largest 64-bit integer. NaN is in the list
  // because it compares false with every limit and needs to be refused as well.
  for (long double v : {1e19L, -1e19L, 9223372036854775808.0L, nan}) {
    SCOPED_TRACE(static_cast<double>(v));
    EXPECT_THROW(CeilToInt64(v), EKRException);
    EXPECT_THROW(FloorToInt64(v), EKRException);
    EXPECT_THROW(RoundToInteger(v), EKRException);
  }
}

// Halves go away from zero, also where the decimal half is stored a little below it; a
// negative exactness rounds to tens and hundreds.
TEST(DecimalRounding, HalvesAwayFromZeroDespiteRepresentation) {
  struct {
    // The number of decimal places kept. With -2 the value is counted in hundreds: 149 is 1.49 of
    // them and gives 100, -250 is -2.5 and gives -300.
    int Exactness;
    long double Value;
    long double Expected;
  } const cases[] = {
      {0, 3.5L, 4},        {0, -3.5L, -4},      {0, 3.4999L, 3},     {2, 1.005L, 1.01L},
      {2, -1.005L, -1.01L}, {2, 0.125L, 0.13L}, {1, 0.05L, 0.1L},    {3, 2.0004L, 2.0L},
      {-1, 15, 20},        {-2, 149, 100},      {-2, -250, -300},    {0, 0, 0},
      {2, 1234567.895L, 1234567.9L},           {27, 1e-9L, 1e-9L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Exactness) + " " + std::to_string(static_cast<double>(c.Value)));
    EXPECT_TRUE(IsNearlyEqual(c.Expected, RoundToDecimals(c.Exactness, c.Value)))
        << static_cast<double>(RoundToDecimals(c.Exactness, c.Value));
  }
  // Without tolerance a value just below the half stays below it.
  EXPECT_EQ(0, DecimalRound(0.49999999999L, 0, 0));
  // The last argument is the relative error allowed. 0.5 is exact in binary, so it rounds up even
  // when no error is allowed.
  EXPECT_EQ(1, DecimalRound(0.5L, 0, 0));
}

TEST(DecimalRounding, TheThreeErrors) {
  EXPECT_THROW_MSG(RoundToDecimals(28, 1), EKRException,
                   "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_THROW_MSG(RoundToDecimals(-28, 1), EKRException,
                   "DecimalRound: Digits must be in -27 to +27 range.");
  EXPECT_THROW_MSG(RoundToDecimals(2, 1e300L), EKRException,
                   "DecimalRound: Scaled value is too large to round.");
  EXPECT_THROW_MSG(DecimalRound(1, 2, -1e-20L), EKRException,
                   "DecimalRound: MaxRelErr must be >= 0.");
  const long double inf = std::numeric_limits<long double>::infinity();
  // Infinity is passed through and does not count as too large to round.
  EXPECT_EQ(inf, RoundToDecimals(2, inf));
}

TEST(DecimalRounding, ToIntAndNearEquality) {
  EXPECT_EQ(3, RoundHalfAwayToInt(2.5L));
  EXPECT_EQ(-3, RoundHalfAwayToInt(-2.5L));
  EXPECT_EQ(2, RoundHalfAwayToInt(2.49L));
  // The limit applies to the rounded result: 2147483647.4 rounds down to the largest 32-bit
  // integer, while 2147483647.5 would become 2147483648 and raises.
  EXPECT_EQ(2147483647, RoundHalfAwayToInt(2147483647.4L));
  EXPECT_THROW(RoundHalfAwayToInt(2147483647.5L), EKRException);
  EXPECT_THROW(RoundHalfAwayToInt(-3e9L), EKRException);
  // A difference of 5e-11 near 1 still counts as equal and 1e-9 does not, so tests that use
  // IsNearlyEqual cannot see smaller deviations.
  EXPECT_TRUE(IsNearlyEqual(1, 1 + 5e-11L));
  EXPECT_FALSE(IsNearlyEqual(1, 1 + 1e-9L));
  EXPECT_TRUE(IsNearlyEqual(-0.0L, 0));
}

TEST(TenPower, PositiveExponentsDivide) {
  EXPECT_EQ(1, TenPower(0));
  // The exponent is negated: TenPower(2) is 10 to the power -2.
  EXPECT_DOUBLE_EQ(0.01, static_cast<double>(TenPower(2)));
  EXPECT_DOUBLE_EQ(1000, static_cast<double>(TenPower(-3)));
  // Beyond the nine digits a 32-bit power could hold.
  EXPECT_DOUBLE_EQ(1e-12, static_cast<double>(TenPower(12)));
  EXPECT_DOUBLE_EQ(1e12, static_cast<double>(TenPower(-12)));
  // The value is multiplied by that power: 150 * 0.01 = 1.5.
  EXPECT_DOUBLE_EQ(1.5, static_cast<double>(ScaleByTenPower(2, 150)));
  EXPECT_DOUBLE_EQ(150, static_cast<double>(ScaleByTenPower(-2, 1.5L)));
}

// The step of a number kept to n decimal places, and a count of steps as a number.
TEST(TenPower, DecimalSteps) {
  EXPECT_EQ(1, DecimalStep(0));
  EXPECT_DOUBLE_EQ(0.01, static_cast<double>(DecimalStep(2)));
  EXPECT_DOUBLE_EQ(100, static_cast<double>(DecimalStep(-2)));
  EXPECT_DOUBLE_EQ(0.35, static_cast<double>(ScaleToDecimalStep(2, 35)));
  EXPECT_DOUBLE_EQ(3500, static_cast<double>(ScaleToDecimalStep(-2, 35)));
}

TEST(DigitTexts, NinesComplementAndPadding) {
  std::string text = "12a3";
  // Positions count from 1 and both ends are included. The 2 becomes 9 - 2 = 7, the letter, which
  // is no digit, becomes "!", and the 3 in fourth place is left alone.
  NinesComplement(text, 2, 3);
  EXPECT_TEXT_EQ("17!3", text);
  text = "0918";
  NinesComplement(text, 0, 10);  // positions outside the text are left out
  EXPECT_TEXT_EQ("9081", text);

  text = "12";
  PadZerosLeft(text, 5);
  EXPECT_TEXT_EQ("00012", text);
  text = "123456";
  // The width is a minimum: a longer text is not cut.
  PadZerosLeft(text, 3);
  EXPECT_TEXT_EQ("123456", text);

  EXPECT_EQ('a', IfThenChar(true, 'a', 'b'));
  EXPECT_TEXT_EQ("нет", IfThenStr(false, "да", "нет"));
}

}  // namespace
}  // namespace kr
