// Conversions between numbers and 1251 text with the run-time library's rules.
//
// Locale facts are fixed: decimal separator ",", thousands separator the no-break space (0xA0),
// currency text "р." written after the number.
//
// Integer texts: leading blanks, then an optional sign, then decimal digits or hexadecimal
// digits after "$" or "0x" ("-$1F"); nothing may follow. A hexadecimal text may use the whole
// unsigned range and is read as the bits of the result ("$FFFFFFFF" is -1 for a 32-bit result).
// Float texts: blanks around, an optional sign, digits with at most one ",", an optional exponent
// "E"/"e" with sign and digits; "INF", "-INF" and "NAN" (either case) read back what FloatToStr
// writes. A value beyond the range of the result is not valid; one too small for it reads as 0.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace kr::plat {

inline constexpr char kDecimalSeparator = ',';
inline constexpr char kThousandSeparator = '\xA0';
inline constexpr std::string_view kCurrencyString = "р.";

std::string Int64ToStr(std::int64_t value);
std::string UInt64ToStr(std::uint64_t value);

// Decimal text of any integer ("-15").
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string IntToStr(T value) {
  if constexpr (std::is_signed_v<T>) {
    return Int64ToStr(value);
  } else {
    return UInt64ToStr(value);
  }
}

// Upper-case hexadecimal of the value's bits (8 digits for a negative 32-bit value, 16 for a
// negative 64-bit one), with zeros in front up to `digits`. Digits above kMaxFormatField
// (format.h) raise EConvertError.
std::string HexOfBits(std::uint64_t bits, int digits);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string IntToHex(T value, int digits) {
  if constexpr (sizeof(T) <= 4) {
    return HexOfBits(static_cast<std::uint32_t>(value), digits);
  } else {
    return HexOfBits(static_cast<std::uint64_t>(value), digits);
  }
}

// EConvertError "'<text>' не является целым числом" / "'<text>' не является числом": the
// conversion errors of a text that is no number, for every reader of numbers.
[[noreturn]] void RaiseInvalidInteger(std::string_view text);
[[noreturn]] void RaiseInvalidFloat(std::string_view text);

// Raise RaiseInvalidInteger's error for a bad text or one out of range.
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// The float conversion behind FloatToStr and Format's float types.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Precision: significant digits, kept within 2..18. Digits: for ffGeneral and ffExponent the least
// number of exponent digits (0..4), for the others the number of decimals (0..18). ffGeneral
// writes fixed notation when the whole part has at most `precision` digits and the value is at
// least 0.00001, else scientific ("1,5E-7", "1E20"), trailing zeros dropped. ffExponent writes
// "-d,ddd…E+ddd" with all `precision` digits. ffFixed, ffNumber (thousands separated) and
// ffCurrency (with the currency text) write `digits` decimals, and turn to ffGeneral when the
// whole part has more than `precision` digits. Rounding is half away from zero; a result that reads
// as zero has no minus sign. Infinities and NaN give "INF", "-INF", "NAN".
std::string FloatToText(long double value, TFloatFormat format, int precision, int digits);

// Shortest text with 15 significant digits: "1,5", "0,1", "1E20", "1,5E-7", "0", "INF".
std::string FloatToStr(long double value);

// Raise RaiseInvalidFloat's error.
long double StrToFloat(std::string_view text);
long double StrToFloatDef(std::string_view text, long double defaultValue);
// The double form reads the text straight into a double (one rounding), so a text of up to 17
// digits gives back the double it was written from.
bool TryStrToFloat(std::string_view text, long double& value);
bool TryStrToFloat(std::string_view text, double& value);
// As TryStrToFloat, with "." accepted as the decimal separator as well as ",".
bool TryStrToFloatEither(std::string_view text, long double& value);
bool TryStrToFloatEither(std::string_view text, double& value);

}  // namespace kr::plat
