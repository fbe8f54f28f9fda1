// The 80-bit extended float as 10 stored bytes.
//
// Layout (little-endian, the x87 extended precision format):
//
//   bytes 0..7   mantissa, 64 bits, with an explicit integer bit (bit 63)
//   bytes 8..9   bit 15: sign; bits 0..14: exponent, bias 16383
//
//   exponent 0            zero (mantissa 0) or denormal (integer bit 0)
//   exponent 1..0x7FFE    normal number (integer bit 1)
//   exponent 0x7FFF       infinity (mantissa 0x8000000000000000) or NaN (bit 62 set: quiet)
//
// Encodings the x87 no longer accepts are read as follows: a pseudo-denormal (exponent 0, integer
// bit 1) has the value of the same mantissa at exponent 1; an unnormal (exponent 1..0x7FFF,
// integer bit 0: pseudo-zeros, pseudo-infinities and pseudo-NaNs included) is read as a quiet NaN
// of the same sign without payload.
//
// On x86 `long double` is this format, so the long double routines copy bytes. Other targets use
// the portable conversion over `double`, which is always compiled so that both can be compared.
#pragma once

#include <cstdint>

namespace kr::plat {

constexpr int kExtendedSize = 10;

void LongDoubleToExtended(long double v, uint8_t out[kExtendedSize]);
long double ExtendedToLongDouble(const uint8_t in[kExtendedSize]);

// Widening is exact; a signaling NaN becomes quiet.
void DoubleToExtended(double v, uint8_t out[kExtendedSize]);

// Rounds to nearest, ties to even; too large a value gives an infinity and too small a value a
// zero of its sign. A NaN keeps its sign and the top 51 bits of its payload and becomes quiet.
double ExtendedToDouble(const uint8_t in[kExtendedSize]);

// The portable conversions by bit manipulation, with the results given above.
void DoubleToExtendedPortable(double v, uint8_t out[kExtendedSize]);
double ExtendedToDoublePortable(const uint8_t in[kExtendedSize]);

}  // namespace kr::plat
