/*
 * Checks conversions between double, long double and the 80-bit extended format held as raw bytes.
 * The tables write an encoding with Make from sign, exponent and mantissa, and the From helpers
 * run a conversion into the same kind of array, so results compare byte for byte. Doubles read
 * back compare as bit patterns, which keeps the sign of a zero and the payload of a NaN visible.
 * Two paths to and from double are held to the same answers, on chosen edge values first and on
 * random ones at the end.
 */
#include "platform/extended_float.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <random>

namespace kr::plat {
namespace {

using Bytes = std::array<uint8_t, kExtendedSize>;

// The integer bit, which the extended format stores explicitly where double implies it. With
// nothing else in the mantissa the value is a power of two: 1.0 is exponent 0x3FFF with kInt.
constexpr uint64_t kInt = uint64_t{1} << 63;

// Lays out the mantissa in bytes 0 to 7, lowest first, then the exponent in bytes 8 and 9 with the
// sign in the top bit of byte 9. For -2.5 (exponent 0x4000, mantissa 0xA000000000000000) bytes 7
// to 9 are A0, 00, C0. The exponent must fit in 15 bits, or it would spill into the sign.
Bytes Make(bool sign, uint16_t exponent, uint64_t mantissa) {
  Bytes b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  b[8] = static_cast<uint8_t>(exponent);
  b[9] = static_cast<uint8_t>((exponent >> 8) | (sign ? 0x80 : 0));
  return b;
}

// Comparing bits tells -0.0 from 0.0, which == calls equal, and lets a NaN match itself, which ==
// denies.
uint64_t Bits(double d) {
  return std::bit_cast<uint64_t>(d);
}

// The array starts zeroed, so a byte the conversion failed to write would compare as zero and not
// as stack garbage.
Bytes FromDouble(double v) {
  Bytes b{};
  DoubleToExtended(v, b.data());
  return b;
}

Bytes FromDoublePortable(double v) {
  Bytes b{};
  DoubleToExtendedPortable(v, b.data());
  return b;
}

Bytes FromLongDouble(long double v) {
  Bytes b{};
  LongDoubleToExtended(v, b.data());
  return b;
}

// Doubles and their exact extended encodings, both ways, through both conversions.
TEST(ExtendedFloat, DoublesWidenExactly) {
  struct Case {
    const char* name;
    double value;
    Bytes bytes;
  } cases[] = {
      {"+0", 0.0, Make(false, 0, 0)},
      {"-0", -0.0, Make(true, 0, 0)},
      {"1", 1.0, Make(false, 0x3FFF, kInt)},
      {"-2.5", -2.5, Make(true, 0x4000, 0xA000000000000000)},
      {"pi", 3.141592653589793, Make(false, 0x4000, 0xC90FDAA22168C000)},
      {"max", DBL_MAX, Make(false, 0x43FE, 0xFFFFFFFFFFFFF800)},
      {"-max", -DBL_MAX, Make(true, 0x43FE, 0xFFFFFFFFFFFFF800)},
      {"min normal", DBL_MIN, Make(false, 0x3C01, kInt)},
      {"max denormal", DBL_MIN - DBL_TRUE_MIN, Make(false, 0x3C00, 0xFFFFFFFFFFFFF000)},
      {"min denormal", DBL_TRUE_MIN, Make(false, 0x3BCD, kInt)},
      {"-3 min denormal", -3 * DBL_TRUE_MIN, Make(true, 0x3BCE, 0xC000000000000000)},
      {"+inf", HUGE_VAL, Make(false, 0x7FFF, kInt)},
      {"-inf", -HUGE_VAL, Make(true, 0x7FFF, kInt)},
  };
  // Widening loses nothing, so the same row serves both directions. Even the smallest double
  // denormal becomes a normal extended value: 2^-1074 has exponent 0x3BCD (15309 - 16383 = -1074)
  // and the integer bit set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, FromDouble(c.value));
    EXPECT_EQ(c.bytes, FromDoublePortable(c.value));
    EXPECT_EQ(Bits(c.value), Bits(ExtendedToDouble(c.bytes.data())));
    EXPECT_EQ(Bits(c.value), Bits(ExtendedToDoublePortable(c.bytes.data())));
    const long double ld = ExtendedToLongDouble(c.bytes.data());
    EXPECT_EQ(static_cast<long double>(c.value), ld);
    // The comparison above takes -0 and +0 as equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(c.value), std::signbit(ld));
  }
}

// Extended values that round on the way to double: to nearest, ties to even, overflow to
// infinity, underflow to a zero of the same sign.
TEST(ExtendedFloat, NarrowingRounds) {
  // A normal double keeps 53 of the 64 mantissa bits, so the low 11 are rounded off and 0x400 is
  // exactly half a unit. With 0xC00 the kept part is odd and the rest a tie, so it goes up to 1 +
  // 2 * DBL_EPSILON. In the denormal range more bits drop: 2.5 times the smallest denormal lies
  // between 2 and 3 units and goes to the even 2.
  struct Case {
    const char* name;
    Bytes bytes;
    double expected;
  } cases[] = {
      {"just below the tie", Make(false, 0x3FFF, kInt | 0x3FF), 1.0},
      {"1 + 2^-53 tie to even (down)", Make(false, 0x3FFF, kInt | 0x400), 1.0},
      {"just above the tie", Make(false, 0x3FFF, kInt | 0x401), 1.0 + DBL_EPSILON},
      {"1 + 3*2^-53 tie to even (up)", Make(false, 0x3FFF, kInt | 0xC00), 1.0 + 2 * DBL_EPSILON},
      {"mantissa carry", Make(false, 0x3FFF, 0xFFFFFFFFFFFFFC00), 2.0},
      {"-mantissa carry", Make(true, 0x3FFF, 0xFFFFFFFFFFFFFC00), -2.0},
      {"long double pi", Make(false, 0x4000, 0xC90FDAA22168C235), 3.141592653589793},
      {"below max + half ulp", Make(false, 0x43FE, 0xFFFFFFFFFFFFFBFF), DBL_MAX},
      {"max + half ulp overflows", Make(false, 0x43FE, 0xFFFFFFFFFFFFFC00), HUGE_VAL},
      {"2^1024", Make(false, 0x43FF, kInt), HUGE_VAL},
      {"largest finite", Make(false, 0x7FFE, ~uint64_t{0}), HUGE_VAL},
      {"-largest finite", Make(true, 0x7FFE, ~uint64_t{0}), -HUGE_VAL},
      {"max denormal + half ulp", Make(false, 0x3C00, 0xFFFFFFFFFFFFF800), DBL_MIN},
      {"max denormal + less", Make(false, 0x3C00, 0xFFFFFFFFFFFFF7FF), DBL_MIN - DBL_TRUE_MIN},
      {"1.5 min denormal tie (up)", Make(false, 0x3BCD, 0xC000000000000000), 2 * DBL_TRUE_MIN},
      {"2.5 min denormal tie (down)", Make(false, 0x3BCE, 0xA000000000000000), 2 * DBL_TRUE_MIN},
      {"half min denormal tie to 0", Make(false, 0x3BCC, kInt), 0.0},
      {"-half min denormal", Make(true, 0x3BCC, kInt), -0.0},
      {"above half min denormal", Make(false, 0x3BCC, kInt | 1), DBL_TRUE_MIN},
      {"quarter min denormal", Make(false, 0x3BCB, ~uint64_t{0}), 0.0},
      {"smallest normal", Make(false, 1, kInt), 0.0},
      {"extended denormal", Make(false, 0, 1), 0.0},
      {"-extended denormal", Make(true, 0, 0x7FFFFFFFFFFFFFFF), -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bits(c.expected), Bits(ExtendedToDouble(c.bytes.data())));
    EXPECT_EQ(Bits(c.expected), Bits(ExtendedToDoublePortable(c.bytes.data())));
  }
}

// The 52 fraction bits of a double move up by 11, so payload 0xABCD appears as 0xABCD << 11. A
// signaling NaN also gets bit 62, the quiet bit, set: 0x7FF0000000000001 widens to mantissa
// 0xC000000000000800 and comes back as 0x7FF8000000000001.
TEST(ExtendedFloat, NaNsKeepSignAndPayload) {
  struct Case {
    const char* name;
    uint64_t doubleBits;
    Bytes bytes;
    uint64_t backBits;  // the double read back
  } cases[] = {
      {"quiet", 0x7FF8000000000000, Make(false, 0x7FFF, 0xC000000000000000), 0x7FF8000000000000},
      {"-quiet payload", 0xFFF800000000ABCD, Make(true, 0x7FFF, 0xC000000000000000 | (0xABCDull << 11)),
       0xFFF800000000ABCD},
      {"quiet full payload", 0x7FFFFFFFFFFFFFFF, Make(false, 0x7FFF, 0xFFFFFFFFFFFFF800),
       0x7FFFFFFFFFFFFFFF},
      {"signaling made quiet", 0x7FF0000000000001, Make(false, 0x7FFF, 0xC000000000000800),
       0x7FF8000000000001},
      {"-signaling made quiet", 0xFFF4000000000000, Make(true, 0x7FFF, 0xE000000000000000),
       0xFFFC000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made from bits because the rows need exact payloads and signaling NaNs.
    const double d = std::bit_cast<double>(c.doubleBits);
    EXPECT_EQ(c.bytes, FromDouble(d));
    EXPECT_EQ(c.bytes, FromDoublePortable(d));
    EXPECT_EQ(c.backBits, Bits(ExtendedToDouble(c.bytes.data())));
    EXPECT_EQ(c.backBits, Bits(ExtendedToDoublePortable(c.bytes.data())));
  }

  // Extended NaNs whose payload lies below double's precision, quiet or signaling, read as
  // quiet NaNs of their sign.
  EXPECT_EQ(0x7FF8000000000000u,
            Bits(ExtendedToDoublePortable(Make(false, 0x7FFF, 0xC000000000000001).data())));
  // The payload bit is lost when the mantissa moves down by 11. Without the quiet bit being set,
  // the remaining fraction would be zero and the result would read as an infinity.
  EXPECT_EQ(0xFFF8000000000000u,
            Bits(ExtendedToDoublePortable(Make(true, 0x7FFF, 0x8000000000000001).data())));
  EXPECT_EQ(0xFFF8000000000000u,
            Bits(ExtendedToDouble(Make(true, 0x7FFF, 0x8000000000000001).data())));
}

// Encodings the x87 rejects: read without a crash, as the values the header gives.
TEST(ExtendedFloat, UnsupportedEncodings) {
  // In these rows the integer bit is clear although the exponent is not zero, which no valid
  // number, infinity or NaN has.
  struct Case {
    const char* name;
    Bytes bytes;
  } nans[] = {
      {"unnormal", Make(false, 0x3FFF, 0x4000000000000000)},
      {"-unnormal", Make(true, 0x0001, 0x7FFFFFFFFFFFFFFF)},
      {"pseudo-zero", Make(false, 0x4000, 0)},
      {"pseudo-infinity", Make(false, 0x7FFF, 0)},
      {"-pseudo-infinity", Make(true, 0x7FFF, 0)},
      {"pseudo-NaN", Make(false, 0x7FFF, 0x4000000000000001)},
  };
  for (const auto& c : nans) {
    SCOPED_TRACE(c.name);
    const bool negative = (c.bytes[9] & 0x80) != 0;
    const long double ld = ExtendedToLongDouble(c.bytes.data());
    EXPECT_TRUE(std::isnan(ld));
    EXPECT_EQ(negative, std::signbit(ld));
    // The value must also act as a NaN in arithmetic, not just be classified as one.
    EXPECT_TRUE(std::isnan(ld + 1));
    // Only the sign survives. The mantissa is dropped, so even 0x7FFFFFFFFFFFFFFF gives a NaN with
    // no payload.
    const uint64_t expected = negative ? 0xFFF8000000000000 : 0x7FF8000000000000;
    EXPECT_EQ(expected, Bits(ExtendedToDouble(c.bytes.data())));
    EXPECT_EQ(expected, Bits(ExtendedToDoublePortable(c.bytes.data())));
  }

  // A pseudo-denormal has the value of its mantissa at exponent 1.
  const long double pseudo = ExtendedToLongDouble(Make(true, 0, kInt | 5).data());
  // Exponents 0 and 1 share one scale, so the same mantissa means the same number under either.
  EXPECT_EQ(ExtendedToLongDouble(Make(true, 1, kInt | 5).data()), pseudo);
  EXPECT_LT(pseudo, 0);
  // Near 2^-16382 the magnitude is far below half the smallest double denormal, so just the sign
  // is left.
  EXPECT_EQ(Bits(-0.0), Bits(ExtendedToDouble(Make(true, 0, kInt).data())));
  EXPECT_EQ(Bits(-0.0), Bits(ExtendedToDoublePortable(Make(true, 0, kInt).data())));
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && (defined(__x86_64__) || defined(__i386__))

// Runs where long double is the x87 format itself, so nothing may be rounded. Pi keeps the low
// bits 0x235 that double has no room for, and denormals keep exponent 0 with the integer bit
// clear, as in mantissa 3 for three times the smallest.
TEST(ExtendedFloat, LongDoublesKeepEveryBit) {
  struct Case {
    const char* name;
    long double value;
    Bytes bytes;
  } cases[] = {
      {"+0", 0.0L, Make(false, 0, 0)},
      {"-0", -0.0L, Make(true, 0, 0)},
      {"1", 1.0L, Make(false, 0x3FFF, kInt)},
      {"pi", 3.14159265358979323846264338327950288L, Make(false, 0x4000, 0xC90FDAA22168C235)},
      {"largest finite", LDBL_MAX, Make(false, 0x7FFE, ~uint64_t{0})},
      {"-largest finite", -LDBL_MAX, Make(true, 0x7FFE, ~uint64_t{0})},
      {"smallest normal", LDBL_MIN, Make(false, 1, kInt)},
      {"largest denormal", LDBL_MIN - LDBL_TRUE_MIN, Make(false, 0, 0x7FFFFFFFFFFFFFFF)},
      {"smallest denormal", LDBL_TRUE_MIN, Make(false, 0, 1)},
      {"-3 smallest denormal", -3 * LDBL_TRUE_MIN, Make(true, 0, 3)},
      {"+inf", HUGE_VALL, Make(false, 0x7FFF, kInt)},
      {"-inf", -HUGE_VALL, Make(true, 0x7FFF, kInt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, FromLongDouble(c.value));
    const long double back = ExtendedToLongDouble(c.bytes.data());
    // The byte check catches a lost sign on zero, which the value check below would let through.
    EXPECT_EQ(c.bytes, FromLongDouble(back));
    EXPECT_EQ(c.value, back);
  }

  // NaNs, quiet or signaling, keep their sign and all 62 payload bits.
  for (const Bytes& nan : {Make(true, 0x7FFF, 0xC000000000000001), Make(false, 0x7FFF, 0x8123456789ABCDEF)}) {
    const long double v = ExtendedToLongDouble(nan.data());
    EXPECT_TRUE(std::isnan(v));
    // The second NaN has bit 62 clear and must come back that way; unlike the path through double,
    // this one must not make it quiet.
    EXPECT_EQ(nan, FromLongDouble(v));
  }
}

#endif

// The conversion this target uses against the portable one, over random encodings.
TEST(ExtendedFloat, PortableMatchesNative) {
  // The fixed seed repeats the same sequence, so a failure can be reproduced.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    // Exponents near double's range most of the time, anywhere the rest.
    const uint64_t r = random();
    // Three draws in four take a true exponent from -1100 to 1129, a little past double's -1074 to
    // 1023 at both ends, so underflow, denormals and overflow all come up. Over the full 15 bits
    // most draws would just give zero or infinity.
    const uint16_t exponent = (r & 3) != 0
                                  ? static_cast<uint16_t>(16383 - 1100 + (r >> 2) % 2230)
                                  : static_cast<uint16_t>((r >> 2) & 0x7FFF);
    uint64_t mantissa = random();
    // One draw in eight clears up to 63 low bits. Fully random low bits would almost never land
    // exactly on a tie.
    if (((r >> 20) & 7) == 0) mantissa &= ~uint64_t{0} << ((r >> 24) % 64);  // short mantissas hit ties
    // Set after the masking. The one draw in sixteen that skips this keeps a random top bit, so
    // unsupported encodings are compared too.
    if (((r >> 27) & 15) != 0) mantissa |= kInt;                              // mostly canonical
    const Bytes bytes = Make((r >> 31) & 1, exponent, mantissa);
    ASSERT_EQ(Bits(ExtendedToDouble(bytes.data())), Bits(ExtendedToDoublePortable(bytes.data())))
        << std::hex << "exponent " << exponent << " mantissa " << mantissa;
  }
  for (int i = 0; i < 200000; ++i) {
    const double d = std::bit_cast<double>(random());
    // Any 64-bit pattern can come up here, so denormals, infinities and signaling NaNs are covered
    // as well.
    ASSERT_EQ(FromDouble(d), FromDoublePortable(d)) << std::hex << Bits(d);
    // NaNs are left out because a signaling one comes back quiet, with different bits; other
    // doubles must return unchanged.
    if (!std::isnan(d)) {
      ASSERT_EQ(Bits(d), Bits(ExtendedToDoublePortable(FromDouble(d).data())));
    }
  }
}

}  // namespace
}  // namespace kr::plat
