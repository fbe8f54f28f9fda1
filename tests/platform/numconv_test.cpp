/*
 * Checks conversions between numbers and text: integers in decimal and hexadecimal, and floats
 * with the comma as decimal separator. The tables of accepted and refused texts go through three
 * forms of a parser, which must agree: on bad text the Try form returns false, the Def form
 * returns the given default and the plain form raises EConvertError. The last test ties both
 * directions together by reading back what FloatToStr and Format wrote.
 */
#include "platform/numconv.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/exception.h"
#include "platform/format.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

TEST(NumConv, IntToStrAndHex) {
  EXPECT_EQ("0", IntToStr(0));
  EXPECT_EQ("-42", IntToStr(-42));
  // The lowest value has no positive counterpart in its type, so it cannot be formatted by
  // negating it first.
  EXPECT_EQ("-2147483648", IntToStr(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ("-9223372036854775808", IntToStr(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ("18446744073709551615", IntToStr(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ("200", IntToStr(static_cast<std::uint8_t>(200)));

  EXPECT_EQ("0", IntToHex(0, 0));
  EXPECT_EQ("00FF", IntToHex(255, 4));
  EXPECT_EQ("ABC", IntToHex(0xABC, 2));  // never cut
  EXPECT_EQ("FFFFFFFF", IntToHex(-1, 0));
  // A signed byte is widened to 32 bits with its sign, hence eight digits; the unsigned byte below
  // stays C8.
  EXPECT_EQ("FFFFFFFF", IntToHex(static_cast<std::int8_t>(-1), 2));
  EXPECT_EQ("FFFFFFFFFFFFFFFF", IntToHex(std::int64_t{-1}, 0));
  EXPECT_EQ("0000000080000000", IntToHex(std::int64_t{0x80000000}, 16));
  EXPECT_EQ("C8", IntToHex(static_cast<std::uint8_t>(200), 2));
  EXPECT_THROW(IntToHex(1, kMaxFormatField + 1), EConvertError);
}

TEST(NumConv, StrToIntAccepts) {
  // Leading spaces and one sign are accepted, and the sign may stand before a hexadecimal prefix:
  // -$10 is -16. Leading zeros do not count towards the 32 bits, so $000000001 passes with its
  // nine digits.
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {"   42", 42},
      {"  -7", -7},
      {"00012", 12},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$1F", 31},
      {"$ff", 255},
      {"0x10", 16},
      {"0X1f", 31},
      {"-$10", -16},
      {" $7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // hexadecimal gives the bits
      {"$80000000", std::numeric_limits<std::int32_t>::min()},
      {"$000000001", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t value = 0;
    EXPECT_TRUE(TryStrToInt(c.text, value));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.value, StrToInt(c.text));
    EXPECT_EQ(c.value, StrToIntDef(c.text, 99));
  }
}

TEST(NumConv, StrToIntRefuses) {
  // A trailing space is refused, and so is a leading tab. $100000000 needs 33 bits, and decimal
  // 2147483648 is one past the largest value even though the same bits are accepted as $80000000.
  const char* cases[] = {
      "", " ", "-", "+", "42 ", "4 2", "- 4", "x", "12a", "1.5", "1,5", "1e3",
      "2147483648", "-2147483649", "99999999999999999999999", "$", "-$", "$G", "$100000000",
      "0x", "x10", "--1", "+-1", "$-1", "\t1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::int32_t value = 0;
    EXPECT_FALSE(TryStrToInt(text, value));
    EXPECT_EQ(-5, StrToIntDef(text, -5));
    EXPECT_THROW_MSG(StrToInt(text), EConvertError,
                     "'" + std::string(text) + "' не является целым числом");
  }
}

TEST(NumConv, StrToInt64Range) {
  EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), StrToInt64("9223372036854775807"));
  EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), StrToInt64("-9223372036854775808"));
  EXPECT_EQ(-1, StrToInt64("$FFFFFFFFFFFFFFFF"));
  // The same text is refused by the 32-bit parser.
  EXPECT_EQ(0x100000000LL, StrToInt64("$100000000"));
  EXPECT_EQ(4294967296LL, StrToInt64(" 4294967296"));
  std::int64_t value = 0;
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", value));
  EXPECT_FALSE(TryStrToInt64("-9223372036854775809", value));
  EXPECT_FALSE(TryStrToInt64("$10000000000000000", value));
  EXPECT_THROW_MSG(StrToInt64("1 0"), EConvertError, "'1 0' не является целым числом");
}

TEST(NumConv, FloatToStr) {
  // Fifteen significant digits are written, so 0.1 + 0.2, which is 0.30000000000000004 as a
  // double, gives 0,3. Whole numbers of up to fifteen digits stay plain and 1e15, with sixteen,
  // takes an exponent. Small numbers are plain down to 0,00001, and 0.000001 becomes 1E-6. The
  // sign of a negative zero is dropped.
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1,5"},
      {-1.5, "-1,5"},
      {0.5, "0,5"},
      {0.1, "0,1"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3.0, "0,333333333333333"},
      {2.0 / 3.0, "0,666666666666667"},
      {100.0, "100"},
      {12345.678, "12345,678"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {123456789012345678.0, "1,23456789012346E17"},
      {1e20, "1E20"},
      {-1e-20, "-1E-20"},
      {0.00001, "0,00001"},
      {0.0001234, "0,0001234"},
      {0.000001, "1E-6"},
      {1.5e-7, "1,5E-7"},
      {DBL_MAX, "1,79769313486232E308"},
      {4.9406564584124654e-324, "4,94065645841247E-324"},
      {1.23456789012345678L, "1,23456789012346"},
      {std::numeric_limits<long double>::infinity(), "INF"},
      {-std::numeric_limits<long double>::infinity(), "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, FloatToStr(c.value));
  }
}

TEST(NumConv, StrToFloatAccepts) {
  // Unlike the integer parsers, these accept spaces after the number too. Digits may be missing on
  // one side of the comma.
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"1,5", 1.5L},
      {"  1,5  ", 1.5L},
      {"-1,5", -1.5L},
      {"+2", 2.0L},
      {"1,", 1.0L},
      {",5", 0.5L},
      {"00001,2500", 1.25L},
      {"1E3", 1000.0L},
      {"1e+3", 1000.0L},
      {"1,5e-3", 0.0015L},
      {"0", 0.0L},
      {"0,000", 0.0L},
      {"1E-5000", 0.0L},  // too small for any float: zero
      {"12345678901234567890", 12345678901234567890.0L},
      {"0,1", 0.1L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at -1 so that the cases with result zero prove that a value was stored.
    long double value = -1;
    EXPECT_TRUE(TryStrToFloat(c.text, value));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.value, StrToFloat(c.text));
    EXPECT_EQ(c.value, StrToFloatDef(c.text, 7));
  }
  // Reading keeps the sign of zero, though FloatToStr does not write it.
  EXPECT_TRUE(std::signbit(StrToFloat("-0")));
  EXPECT_EQ(std::numeric_limits<long double>::infinity(), StrToFloat("INF"));
  EXPECT_EQ(-std::numeric_limits<long double>::infinity(), StrToFloat(" -inf"));
  EXPECT_TRUE(std::isnan(StrToFloat("NaN")));
}

TEST(NumConv, StrToFloatRefuses) {
  // The literal with \xA0 is split because a hexadecimal escape would otherwise take in the digits
  // after it. 1E5000 is too large for an extended value and is refused, while 1E-5000 above gives
  // zero.
  const char* cases[] = {
      "", " ", "-", ",", "1.5", "1,5,0", "1 000", "1" "\xA0" "000", "1E", "1E+", "E5", "1,5x",
      "abc", "0x10", "$10", "1E5000", "-1E5000", "INFINITY", "1e3,5", "--1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    long double value = 0;
    EXPECT_FALSE(TryStrToFloat(text, value));
    EXPECT_EQ(7, StrToFloatDef(text, 7));
    EXPECT_THROW_MSG(StrToFloat(text), EConvertError,
                     "'" + std::string(text) + "' не является числом");
  }
}

TEST(NumConv, DoubleRangeAndEitherSeparator) {
  double d = 0;
  // The limit depends on the type of the result: a double ends near 1,8E308.
  EXPECT_FALSE(TryStrToFloat("1E400", d));  // beyond double, inside long double
  long double ld = 0;
  EXPECT_TRUE(TryStrToFloat("1E400", ld));
  EXPECT_TRUE(TryStrToFloat("1E-400", d));
  EXPECT_EQ(0.0, d);
  EXPECT_TRUE(TryStrToFloat("1,7976931348623157E308", d));
  EXPECT_EQ(DBL_MAX, d);

  // Point and comma are both accepted, but only one separator in a number. The values are exact in
  // binary, so the same numbers serve for double and long double.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5}, {"1,5", true, 1.5}, {" -2.25 ", true, -2.25}, {".5", true, 0.5},
      {"1.5,0", false, 0}, {"1,5.0", false, 0}, {"1..5", false, 0}, {"1 .5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0;
    EXPECT_EQ(c.ok, TryStrToFloatEither(c.text, value));
    if (c.ok) {
      EXPECT_EQ(c.value, value);
    }
    long double wide = 0;
    EXPECT_EQ(c.ok, TryStrToFloatEither(c.text, wide));
    if (c.ok) {
      EXPECT_EQ(c.value, wide);
    }
  }
}

TEST(NumConv, RoundTrips) {
  const double values[] = {
      0.1, 1.5, -123.456, 3.14159265358979, 1e300, -1e-7, 0.00001, 1e15, 1e-300, 2.0 / 3.0,
      DBL_MAX, DBL_MIN, 4.9406564584124654e-324, 1234567.1, 0.1 + 0.2,
  };
  for (const double x : values) {
    SCOPED_TRACE(testing::Message() << x);
    // 15 digits read back as the 15-digit rounding of the value.
    long double wide = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(x), wide));
    // Compares the texts, since the value itself may differ: 0.1 + 0.2 is written as 0,3 and comes
    // back as 0.3.
    EXPECT_EQ(FloatToStr(x), FloatToStr(wide));
    double back = 0;
    // 17 significant digits identify every double.
    ASSERT_TRUE(TryStrToFloat(Format("%.17e", {x}), back));
    EXPECT_EQ(x, back);
  }
  // The largest double written with 15 digits lies above it: no double, but an extended.
  double tooLarge = 0;
  // 1.7976931348623157E308 is rounded up to 1,79769313486232E308.
  EXPECT_FALSE(TryStrToFloat(FloatToStr(DBL_MAX), tooLarge));
  long double wideMax = 0;
  EXPECT_TRUE(TryStrToFloat(FloatToStr(DBL_MAX), wideMax));
  EXPECT_GT(wideMax, DBL_MAX);

  // Values written with at most 15 digits come back exactly.
  for (const double x : {0.1, 1.5, -123.456, 3.14159265358979, 1e300, -1e-7, 1234567.1}) {
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(x), back));
    EXPECT_EQ(x, back);
  }
  // Extended values keep 18 digits through "%.18e".
  const long double wide = 1.23456789012345678L;
  long double wideBack = 0;
  ASSERT_TRUE(TryStrToFloat(Format("%.18e", {wide}), wideBack));
  // For a number between 1 and 10, rounding to 18 digits is off by at most 5e-18, inside the
  // tolerance.
  EXPECT_LT(std::fabs(wide - wideBack), 1e-17L);
}

}  // namespace
}  // namespace kr::plat
