#include "platform/extended_float.h"

#include <bit>
#include <cfloat>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#define KR_LONG_DOUBLE_IS_EXTENDED 1
#else
#define KR_LONG_DOUBLE_IS_EXTENDED 0
#endif

namespace kr::plat {
namespace {

constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kExtendedQuietBit = uint64_t{1} << 62;
constexpr uint16_t kExtendedMaxExponent = 0x7FFF;
constexpr int kExtendedBias = 16383;

constexpr uint64_t kDoubleSignBit = uint64_t{1} << 63;
constexpr uint64_t kDoubleFractionMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kDoubleQuietBit = uint64_t{1} << 51;
constexpr uint64_t kDoubleInfinity = uint64_t{0x7FF} << 52;
constexpr int kDoubleBias = 1023;

struct Fields {
  bool sign = false;
  uint16_t exponent = 0;
  uint64_t mantissa = 0;
};

Fields Decode(const uint8_t in[kExtendedSize]) {
  Fields f;
  for (int i = 7; i >= 0; --i) f.mantissa = (f.mantissa << 8) | in[i];
  const uint16_t top = static_cast<uint16_t>(in[8] | (in[9] << 8));
  f.sign = (top & 0x8000) != 0;
  f.exponent = top & 0x7FFF;
  return f;
}

void Encode(const Fields& f, uint8_t out[kExtendedSize]) {
  uint64_t m = f.mantissa;
  for (int i = 0; i < 8; ++i, m >>= 8) out[i] = static_cast<uint8_t>(m);
  const uint16_t top = static_cast<uint16_t>((f.sign ? 0x8000 : 0) | (f.exponent & 0x7FFF));
  out[8] = static_cast<uint8_t>(top);
  out[9] = static_cast<uint8_t>(top >> 8);
}

// The encodings the x87 rejects, mapped to the values given in the header.
Fields Canonical(Fields f) {
  if (f.exponent == 0) {
    if (f.mantissa & kIntegerBit) f.exponent = 1;  // pseudo-denormal
    return f;
  }
  if (!(f.mantissa & kIntegerBit)) {  // unnormal, pseudo-infinity, pseudo-NaN
    f.exponent = kExtendedMaxExponent;
    f.mantissa = kIntegerBit | kExtendedQuietBit;
  }
  return f;
}

}  // namespace

void DoubleToExtendedPortable(double v, uint8_t out[kExtendedSize]) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & kDoubleFractionMask;
  Fields f;
  f.sign = (bits & kDoubleSignBit) != 0;
  if (exponent == 0x7FF) {
    f.exponent = kExtendedMaxExponent;
    f.mantissa = kIntegerBit;
    if (fraction != 0) f.mantissa |= kExtendedQuietBit | (fraction << 11);  // NaN, made quiet
  } else if (exponent == 0) {
    if (fraction != 0) {  // a double denormal is a normal extended number
      const int shift = std::countl_zero(fraction);
      f.mantissa = fraction << shift;
      f.exponent = static_cast<uint16_t>(kExtendedBias - kDoubleBias + 1 + 63 - 52 - shift);
    }
  } else {
    f.exponent = static_cast<uint16_t>(exponent - kDoubleBias + kExtendedBias);
    f.mantissa = kIntegerBit | (fraction << 11);
  }
  Encode(f, out);
}

double ExtendedToDoublePortable(const uint8_t in[kExtendedSize]) {
  const Fields f = Canonical(Decode(in));
  const uint64_t sign = f.sign ? kDoubleSignBit : 0;
  if (f.exponent == kExtendedMaxExponent) {
    const uint64_t payload = f.mantissa & ~kIntegerBit;
    if (payload == 0) return std::bit_cast<double>(sign | kDoubleInfinity);
    return std::bit_cast<double>(sign | kDoubleInfinity | kDoubleQuietBit | (payload >> 11));
  }
  if (f.mantissa == 0) return std::bit_cast<double>(sign);

  // The value is mantissa * 2^(e - 63); a denormal has the exponent of exponent field 1.
  const int e = (f.exponent == 0 ? 1 : f.exponent) - kExtendedBias;
  if (e > kDoubleBias) return std::bit_cast<double>(sign | kDoubleInfinity);

  if (e >= 1 - kDoubleBias) {
    // Normal range: keep 53 bits. Adding the rounded mantissa (integer bit included) to the
    // exponent field less one lets a carry raise the exponent, up to infinity.
    uint64_t m = f.mantissa >> 11;
    const uint64_t rest = f.mantissa & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (m & 1))) ++m;
    return std::bit_cast<double>(sign | ((static_cast<uint64_t>(e + kDoubleBias - 1) << 52) + m));
  }

  // Below the normal range: the denormal fraction is mantissa * 2^(e + 1011), a right shift by 12
  // or more. Rounding up into 2^52 gives the smallest normal number's bits.
  const int shift = -(e + 1011);
  if (shift > 64) return std::bit_cast<double>(sign);
  const uint64_t q = shift == 64 ? 0 : f.mantissa >> shift;
  const uint64_t rest = shift == 64 ? f.mantissa : f.mantissa & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  const uint64_t fraction = q + ((rest > half || (rest == half && (q & 1))) ? 1 : 0);
  return std::bit_cast<double>(sign | fraction);
}

#if KR_LONG_DOUBLE_IS_EXTENDED

void LongDoubleToExtended(long double v, uint8_t out[kExtendedSize]) {
  std::memcpy(out, &v, kExtendedSize);
}

long double ExtendedToLongDouble(const uint8_t in[kExtendedSize]) {
  uint8_t canonical[kExtendedSize];
  Encode(Canonical(Decode(in)), canonical);
  long double v = 0;
  std::memcpy(&v, canonical, kExtendedSize);
  return v;
}

void DoubleToExtended(double v, uint8_t out[kExtendedSize]) {
  LongDoubleToExtended(static_cast<long double>(v), out);
}

double ExtendedToDouble(const uint8_t in[kExtendedSize]) {
  return static_cast<double>(ExtendedToLongDouble(in));
}

#else

// long double is not the extended format here: go through double (precision beyond double is
// lost, and so is range beyond double's).
void LongDoubleToExtended(long double v, uint8_t out[kExtendedSize]) {
  DoubleToExtendedPortable(static_cast<double>(v), out);
}

long double ExtendedToLongDouble(const uint8_t in[kExtendedSize]) {
  return ExtendedToDoublePortable(in);
}

void DoubleToExtended(double v, uint8_t out[kExtendedSize]) {
  DoubleToExtendedPortable(v, out);
}

double ExtendedToDouble(const uint8_t in[kExtendedSize]) {
  return ExtendedToDoublePortable(in);
}

#endif

}  // namespace kr::plat
