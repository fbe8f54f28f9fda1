/*
 * Converts integers and floats to text and back. A float on its way out is rounded once, in
 * ToDecimal, and its digits are then laid out by GeneralText, ExponentText or FixedText as
 * FloatToText decides. On the way in, ParseInteger, or ParseFloatText under FloatFromText, checks
 * the whole text and returns false when it is malformed or too large. The Try functions pass that
 * result on, while the StrTo functions turn it into an exception or a default value. No state is
 * kept between calls.
 */
#include "platform/numconv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/exception.h"
#include "platform/format.h"

namespace kr::plat {
namespace {

// A float as decimal digits: |value| = 0.d1d2d3… × 10^exponent. No trailing zeros in `digits`;
// empty digits stand for zero (exponent 0, never negative).
struct TDecimal {
  bool negative = false;
  // 123.45 has digits "12345" and exponent 3; 0.05 has digits "5" and exponent -1.
  int exponent = 0;
  std::string digits;
};

// Passed as `decimals` to let precision alone decide: even for the smallest long double, with an
// exponent near -5000, the sum in ToDecimal stays far above any precision used here.
constexpr int kAllDecimals = 9999;

// A value whose digits all vanish also loses its sign, so -0.001 with two decimals prints as zero
// without a minus.
void DropTrailingZeros(TDecimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    d.negative = false;
    d.exponent = 0;
  }
}

// The digits of a finite value rounded half away from zero to at most `precision` significant
// digits and at most `decimals` digits after the decimal point. The rounding works on 40 exact
// digits, so a tie is a true tie of the binary value (0.125 → 0.13) and a value just below one
// (2.675 is 2.67499999…) rounds down.
TDecimal ToDecimal(long double value, int precision, int decimals) {
  TDecimal d;
  // Negative zero leaves here too, without its sign.
  if (value == 0) return d;
  d.negative = std::signbit(value);
  char buf[96];
  // 39 digits after the point make 40 in all. Taking the absolute value keeps a minus out of the
  // text, so text[0] is a digit and text[1] the point.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, 39);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));  // "d.ddd…e±x"
  const std::size_t e = text.find('e');
  d.digits.push_back(text[0]);
  d.digits.append(text.substr(2, e - 2));
  std::size_t expPos = e + 1;
  // from_chars accepts a minus but not a plus.
  if (text[expPos] == '+') ++expPos;
  int exp10 = 0;
  std::from_chars(text.data() + expPos, text.data() + text.size(), exp10);
  // The point moves from behind the first digit to before it: 1.5e2 becomes 0.15 × 10^3.
  d.exponent = exp10 + 1;

  // The number of leading digits that survive both limits. For 12.375 with two decimals the
  // exponent is 2 and keep is 4: "1237" stays, the next digit is 5, and the result is "1238".
  const long keep = std::min<long>(precision, static_cast<long>(d.exponent) + decimals);
  if (keep < static_cast<long>(d.digits.size())) {
    // keep may be 0 or negative for small values. At 0 the first digit still decides: 0.0625 with
    // one decimal rounds up to 0.1. Below 0 the value is under a tenth of the last place and
    // cannot round up.
    const bool up = keep >= 0 && d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(std::max<long>(keep, 0)));
    // The carry removes trailing nines, which would become zeros anyway. When nothing remains, the
    // number gains a place: 99.75 without decimals drops both nines and becomes "1" with exponent
    // 3, which is 100.
    if (up) {
      while (!d.digits.empty() && d.digits.back() == '9') d.digits.pop_back();
      if (d.digits.empty()) {
        d.digits = "1";
        ++d.exponent;
      } else {
        ++d.digits.back();
      }
    }
  }
  DropTrailingZeros(d);
  return d;
}

void AppendExponent(std::string& s, int exponent, bool alwaysSign, int minDigits) {
  s.push_back('E');
  if (exponent < 0) {
    s.push_back('-');
    exponent = -exponent;
  } else if (alwaysSign) {
    s.push_back('+');
  }
  const std::string digits = std::to_string(exponent);
  // The padding counts digits without the sign: 5 with minDigits 3 and a forced sign gives E+005.
  if (static_cast<int>(digits.size()) < minDigits) {
    s.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
  }
  s += digits;
}

// Plain notation serves exponents from -4 to precision, scientific the rest: 0.00001 has exponent
// -4 and stays plain, while 0.000001 has -5 and becomes 1E-6. The precision must be the one given
// to ToDecimal, so that plain text does not pad beyond the digits asked for.
std::string GeneralText(const TDecimal& d, int precision, int expDigits) {
  if (d.digits.empty()) return "0";
  std::string s = d.negative ? "-" : "";
  if (d.exponent > precision || d.exponent < -4) {
    s.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      s.push_back(kDecimalSeparator);
      s.append(d.digits, 1);
    }
    // One digit stands before the separator here, against none in TDecimal, hence the -1.
    AppendExponent(s, d.exponent - 1, false, expDigits);
  } else if (d.exponent <= 0) {
    s.push_back('0');
    s.push_back(kDecimalSeparator);
    s.append(static_cast<std::size_t>(-d.exponent), '0');
    s += d.digits;
  } else {
    const auto whole = static_cast<std::size_t>(d.exponent);
    // The trailing zeros that ToDecimal dropped are put back: "12" with exponent 4 is 1200.
    if (d.digits.size() <= whole) {
      s += d.digits;
      s.append(whole - d.digits.size(), '0');
    } else {
      s.append(d.digits, 0, whole);
      s.push_back(kDecimalSeparator);
      s.append(d.digits, whole);
    }
  }
  return s;
}

// Shows exactly `precision` digits, padded with zeros; FloatToText passes at least 2, so a digit
// follows the separator.
std::string ExponentText(const TDecimal& d, int precision, int expDigits) {
  std::string digits = d.digits.empty() ? "0" : d.digits;
  // Zero is stored with exponent 0, which the -1 would turn into E-1.
  const int exponent = d.digits.empty() ? 0 : d.exponent - 1;
  digits.resize(static_cast<std::size_t>(precision), '0');
  std::string s = d.negative ? "-" : "";
  s.push_back(digits[0]);
  s.push_back(kDecimalSeparator);
  s.append(digits, 1);
  AppendExponent(s, exponent, true, expDigits);
  return s;
}

std::string FixedText(const TDecimal& d, int decimals, bool thousands) {
  std::string whole;
  if (d.exponent <= 0) {
    whole = "0";
  } else {
    const auto n = static_cast<std::size_t>(d.exponent);
    // Takes the digits before the point, then fills up with zeros when there are fewer of them
    // than places.
    whole.assign(d.digits, 0, std::min(n, d.digits.size()));
    whole.resize(n, '0');
  }
  std::string s = d.negative ? "-" : "";
  if (thousands) {
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // A separator goes where the digits still to come are a multiple of three: in 1234567,
      // before the 2 and before the 5.
      if (i > 0 && (whole.size() - i) % 3 == 0) s.push_back(kThousandSeparator);
      s.push_back(whole[i]);
    }
  } else {
    s += whole;
  }
  if (decimals > 0) {
    s.push_back(kDecimalSeparator);
    for (int i = 0; i < decimals; ++i) {
      // Index into the digits of the i-th decimal. It is negative for zeros right after the point:
      // for 0.05 it runs -1, 0 and gives "05". Past the last digit the place is zero as well.
      const long at = static_cast<long>(d.exponent) + i;
      s.push_back(at >= 0 && at < static_cast<long>(d.digits.size())
                      ? d.digits[static_cast<std::size_t>(at)]
                      : '0');
    }
  }
  return s;
}

}  // namespace

// The texts are the engine's own language: a user meets them in a field, a dialog or a script.
void RaiseInvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' не является целым числом");
}

void RaiseInvalidFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' не является числом");
}

namespace {

// Reads an integer text. Decimal magnitudes may reach `maxPositive` (or one more when negative);
// hexadecimal ones `maxBits`, giving the bits. The result is the two's complement bits.
bool ParseInteger(std::string_view text, std::uint64_t maxPositive, std::uint64_t maxBits,
                  std::uint64_t& bits) {
  // Leading spaces are skipped but trailing ones are not: "12 " fails at the digit check.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses an empty text as well as a sign or hexadecimal prefix with nothing after it.
  if (i == n) return false;
  std::uint64_t magnitude = 0;
  if (hex) {
    for (; i < n; ++i) {
      const char c = text[i];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else {
        return false;
      }
      // Tested before multiplying, so the magnitude never wraps: it passes exactly when magnitude
      // * 16 + digit is at most maxBits.
      if (magnitude > (maxBits - digit) / 16) return false;
      magnitude = magnitude * 16 + digit;
    }
  } else {
    // The negative range reaches one further: for 32 bits -2147483648 is accepted and 2147483648
    // refused.
    const std::uint64_t limit = negative ? maxPositive + 1 : maxPositive;
    for (; i < n; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') return false;
      const auto digit = static_cast<unsigned>(c - '0');
      if (magnitude > (limit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  // Unsigned subtraction wraps, giving the two's complement: 1 with a minus becomes 64 set bits. A
  // minus before a hexadecimal number negates it in the same way.
  bits = negative ? 0 - magnitude : magnitude;
  return true;
}

// A float text taken apart: sign, special value, or significant digits with the decimal
// exponent of the form 0.digits × 10^exponent.
struct TFloatText {
  enum class TKind { Number, Infinity, NaN } kind = TKind::Number;
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  std::int64_t exponent = 0;
};

// Only `a` is raised to upper case, so `b` must be given in capitals; letters outside a-z are
// compared as they are.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == y;
         });
}

bool ParseFloatText(std::string_view text, bool eitherSeparator, TFloatText& out) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string_view s = text.substr(b, e - b);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    out.negative = s[i] == '-';
    ++i;
  }
  // Compares the whole rest of the text, so "INFX" goes on to the digit loop and is refused there.
  if (EqualsIgnoreCase(s.substr(i), "INF")) {
    out.kind = TFloatText::TKind::Infinity;
    return true;
  }
  if (EqualsIgnoreCase(s.substr(i), "NAN")) {
    out.kind = TFloatText::TKind::NaN;
    return true;
  }
  std::string mantissa;
  std::int64_t point = -1;  // digits before the separator
  bool anyDigit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      mantissa.push_back(c);
    } else if ((c == kDecimalSeparator || (eitherSeparator && c == '.')) && point < 0) {
      // Remembers the position without storing the separator. A second separator ends the loop and
      // is refused as leftover text.
      point = static_cast<std::int64_t>(mantissa.size());
    } else {
      break;
    }
  }
  // At least one digit is needed on either side of the separator; a lone separator or a bare "E5"
  // is refused.
  if (!anyDigit) return false;
  if (point < 0) point = static_cast<std::int64_t>(mantissa.size());
  std::int64_t exp10 = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
    }
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      // Saturate far beyond any float range; the digits count cannot bring it back.
      if (exp10 < 1'000'000'000'000LL) exp10 = exp10 * 10 + (s[i] - '0');
    }
    if (expNegative) exp10 = -exp10;
  }
  if (i != s.size()) return false;
  const std::size_t first = mantissa.find_first_not_of('0');
  // `digits` stays empty, but the sign already read is kept, so "-0" yields negative zero.
  if (first == std::string::npos) return true;  // zero
  const std::size_t last = mantissa.find_last_not_of('0');
  out.digits = mantissa.substr(first, last - first + 1);
  // Each leading zero removed moves the first digit closer to the point. For 0.05 the mantissa is
  // "005", point is 1 and first is 2, so the exponent is -1, meaning 0.5 × 10^-1.
  out.exponent = exp10 + point - static_cast<std::int64_t>(first);
  return true;
}

// Writes `value` only when it returns true. Numbers too small for T become a signed zero, while
// numbers too large are refused.
template <class T>
bool FloatFromText(std::string_view text, bool eitherSeparator, T& value) {
  TFloatText parsed;
  if (!ParseFloatText(text, eitherSeparator, parsed)) return false;
  const T sign = parsed.negative ? T(-1) : T(1);
  switch (parsed.kind) {
    case TFloatText::TKind::Infinity:
      value = sign * std::numeric_limits<T>::infinity();
      return true;
    case TFloatText::TKind::NaN:
      value = std::numeric_limits<T>::quiet_NaN();
      return true;
    case TFloatText::TKind::Number:
      break;
  }
  if (parsed.digits.empty()) {
    value = sign * T(0);
    return true;
  }
  // Far outside the range of any float: decide without converting.
  if (parsed.exponent > 6000) return false;
  if (parsed.exponent < -6000) {
    value = sign * T(0);
    return true;
  }
  // from_chars expects a point whatever separator the text used, so the number is rebuilt: 12.5
  // becomes "0.125e2".
  const std::string normal = "0." + parsed.digits + "e" + std::to_string(parsed.exponent);
  T result{};
  const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), result);
  // from_chars gives one code for too large and too small and leaves `result` untouched. The
  // exponent tells them apart: for a double, 1E400 fails and 1E-400 gives zero.
  if (res.ec == std::errc::result_out_of_range) {
    if (parsed.exponent > 0) return false;
    value = sign * T(0);
    return true;
  }
  if (res.ec != std::errc() || res.ptr != normal.data() + normal.size()) return false;
  value = sign * result;
  return true;
}

}  // namespace

std::string Int64ToStr(std::int64_t value) {
  // The longest text, that of the lowest value, has 20 characters; to_chars writes no terminator,
  // so the string is cut at res.ptr.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string UInt64ToStr(std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// `digits` is a minimum width: 31 with 4 gives 001F, and a longer number is never cut.
std::string HexOfBits(std::uint64_t bits, int digits) {
  if (digits > kMaxFormatField) {
    throw EConvertError("Format '%.*x' invalid or incompatible with argument");
  }
  char buf[20];
  auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
  std::string s(buf, res.ptr);
  // to_chars writes a to f in lower case; the decimal digits sort below 'a' and pass unchanged.
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' ? c - 32 : c; });
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
  return s;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  std::uint64_t bits = 0;
  if (!ParseInteger(text, std::numeric_limits<std::int32_t>::max(),
                    std::numeric_limits<std::uint32_t>::max(), bits)) {
    return false;
  }
  // Keeps the low 32 bits, so "$FFFFFFFF" reads as -1 and a negative decimal keeps its value.
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  std::uint64_t bits = 0;
  if (!ParseInteger(text, std::numeric_limits<std::int64_t>::max(),
                    std::numeric_limits<std::uint64_t>::max(), bits)) {
    return false;
  }
  value = static_cast<std::int64_t>(bits);
  return true;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  // RaiseInvalidInteger throws, so the initial 0 is never returned for a bad text.
  if (!TryStrToInt(text, value)) RaiseInvalidInteger(text);
  return value;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) RaiseInvalidInteger(text);
  return value;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : defaultValue;
}

std::string FloatToText(long double value, TFloatFormat format, int precision, int digits) {
  // ToDecimal expects a finite value, so NaN and the infinities are answered before it is reached.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 2, 18);
  switch (format) {
    case TFloatFormat::ffGeneral:
      return GeneralText(ToDecimal(value, precision, kAllDecimals), precision,
                         std::clamp(digits, 0, 4));
    case TFloatFormat::ffExponent:
      return ExponentText(ToDecimal(value, precision, kAllDecimals), precision,
                          std::clamp(digits, 0, 4));
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency:
      break;
  }
  digits = std::clamp(digits, 0, 18);
  const TDecimal d = ToDecimal(value, precision, digits);
  // The whole part has more places than the precision covers, and fixed notation would pad it with
  // zeros that look exact. The value is rounded again without the decimals limit and written with
  // an exponent: at precision 15, 10^15 has exponent 16 and gives 1E15.
  if (d.exponent > precision) {
    return GeneralText(ToDecimal(value, precision, kAllDecimals), precision, 0);
  }
  std::string s = FixedText(d, digits, format != TFloatFormat::ffFixed);
  if (format == TFloatFormat::ffCurrency) s += kCurrencyString;
  return s;
}

std::string FloatToStr(long double value) {
  // Fifteen significant digits hide the binary tail of a double: 0.1 comes out with a single
  // decimal.
  return FloatToText(value, TFloatFormat::ffGeneral, 15, 0);
}

bool TryStrToFloat(std::string_view text, long double& value) {
  return FloatFromText(text, false, value);
}

bool TryStrToFloat(std::string_view text, double& value) {
  // Parsed directly as a double; going through long double would round twice and could change the
  // last bit.
  return FloatFromText(text, false, value);
}

// Accepts a point besides kDecimalSeparator, whereas TryStrToFloat takes kDecimalSeparator alone.
bool TryStrToFloatEither(std::string_view text, long double& value) {
  return FloatFromText(text, true, value);
}

bool TryStrToFloatEither(std::string_view text, double& value) {
  return FloatFromText(text, true, value);
}

long double StrToFloat(std::string_view text) {
  long double value = 0;
  if (!TryStrToFloat(text, value)) RaiseInvalidFloat(text);
  return value;
}

long double StrToFloatDef(std::string_view text, long double defaultValue) {
  long double value = 0;
  // The default also replaces a number too large for a long double, but "NAN" and "INF" are valid
  // texts and are returned as such.
  return TryStrToFloat(text, value) ? value : defaultValue;
}

}  // namespace kr::plat
