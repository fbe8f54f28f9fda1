// Number texts of the business side: floats without needless zeros, floats as texts that sort in
// numeric order, a tolerant parse of typed numbers, integer ceilings and floors, powers of ten,
// and whole numbers and sums of money written out in Russian words.
//
// The decimal separator of this system is fixed (","); StrToFloatAnySep also takes ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// The smallest / largest 64-bit integer not below / not above the value. A value outside the
// 64-bit range (or not a number) raises "Число вне диапазона целых: <value>".
std::int64_t CeilToInt64(long double value);
std::int64_t FloorToInt64(long double value);

// The value rounded to a whole number, halves away from zero; range as for CeilToInt64.
std::int64_t RoundToInteger(long double value);
// The same for a 32-bit result; a value outside its range raises the same error.
std::int32_t RoundHalfAwayToInt(long double value);

// True when the numbers are equal or differ by less than 1e-10.
bool IsNearlyEqual(long double a, long double b);

// Decimal rounding: value × 10ⁿ rounded to a whole number, halves away from zero, and scaled
// back. A scaled value whose fraction falls short of one half by no more than maxRelErr times
// its size still counts as a half, so a number meant as x.5 but stored a few units of the last
// binary place below it rounds up. Errors: n outside -27..27 "DecimalRound: Digits must be in
// -27 to +27 range.", a scaled value too large for a whole number "DecimalRound: Scaled value is
// too large to round.", a negative maxRelErr "DecimalRound: MaxRelErr must be >= 0.". Infinities
// and NaN come back unchanged.
long double DecimalRound(long double value, int digits, long double maxRelErr);
// The value rounded to `exactness` decimal places (a negative exactness rounds to tens,
// hundreds...), with a tolerance of two units of the last binary place of the mantissa.
long double RoundToDecimals(int exactness, long double value);

// 1 for 0; 1 ÷ 10ⁿ for n > 0; 10⁻ⁿ for n < 0.
long double TenPower(int n);
// value × TenPower(n).
long double ScaleByTenPower(int n, long double value);
// The step of a number kept to `exactness` decimal places (0.01 for 2, 100 for -2), and a
// count of such steps as a number: the names the functionals use for the two above.
inline long double DecimalStep(int exactness) { return TenPower(exactness); }
inline long double ScaleToDecimalStep(int exactness, long double value) {
  return ScaleByTenPower(exactness, value);
}

// The float with ten decimals, trailing zeros and then a bare separator removed: 2.5 gives "2,5",
// 3 gives "3". Texts in exponent form ("1E20") and "INF"/"NAN" are left as Format writes them.
std::string FloatToTrimmedText(long double value);

// A text whose byte order is the numeric order of the values: the whole part as 15 digits, then
// the fraction's digits; negative values start with "-" and carry nines-complemented digits.
// Holds for whole parts below 10¹⁵ and ten decimals.
std::string FloatToSortText(long double value);

// The first of ".", "," found is taken as the decimal separator; then the run-time library's
// conversion, whose EConvertError passes on for a bad text.
long double StrToFloatAnySep(std::string_view text);

// The text without quotes, apostrophes, angle and square brackets, guillemets, blanks, minus
// signs and no-break spaces, converted by StrToFloatAnySep; 0 when nothing is left. So
// "«1 234,56»" gives 1234.56 and "-5" gives 5.
long double TextToFloatLoose(std::string_view text);

// A whole number given as decimal digits (optionally after "-") in Russian words, each word
// followed by a blank: "121" gives "сто двадцать один ", "1000" "одна тысяча ". Zero and the empty
// text give "ноль". Only the last 18 digits are written. A text with any other character raises
// EConvertError "'<text>' is not a valid integer value".
std::string NumberToWords(std::string_view digits);

// A sum of money in words with its first letter in upper case. With the currency:
// "Двадцать один  рубль 05 копеек" for 21.05 (the double blank is the number's own trailing blank
// before " рубль"); without it the words of the whole roubles alone ("Семь "). A sum too large to
// be written in fixed notation comes back as Format's text of it.
std::string MoneyToWords(bool withCurrency, long double amount);

inline char IfThenChar(bool flag, char a, char b) { return flag ? a : b; }
inline std::string IfThenStr(bool flag, std::string_view a, std::string_view b) {
  return std::string(flag ? a : b);
}

// The digit that picks the Russian plural form: the last digit, or "0" when the digit before it is
// "1" (11 to 19 take the form of 0). The empty text gives "0".
char LastDigitForm(std::string_view digits);

// Every digit at the 1-based positions from..to replaced by 9 minus the digit, every other
// character by "!". Positions outside the text are left out.
void NinesComplement(std::string& text, int from, int to);

// "0" characters put in front until the text is `length` long.
void PadZerosLeft(std::string& text, int length);

}  // namespace kr
