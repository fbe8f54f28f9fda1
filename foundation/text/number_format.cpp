#include "foundation/text/number_format.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/numconv.h"

namespace kr {

namespace {

// --- Russian words ---------------------------------------------------------------------------

// Indexed by a digit; entry 0 is empty. Every word keeps its trailing blank.
constexpr const char* kHundreds[10] = {"",          "сто ",      "двести ",  "триста ",
                                       "четыреста ", "пятьсот ",  "шестьсот ", "семьсот ",
                                       "восемьсот ", "девятьсот "};
constexpr const char* kTens[10] = {"",           "десять ",     "двадцать ",    "тридцать ",
                                   "сорок ",      "пятьдесят ",  "шестьдесят ",  "семьдесят ",
                                   "восемьдесят ", "девяносто "};
// Followed by "надцать ".
constexpr const char* kTeenStems[10] = {"",    "один", "две",   "три",   "четыр",
                                        "пят", "шест", "сем",   "восем", "девят"};
constexpr const char* kUnitsMasculine[10] = {"",      "один ",  "два ",   "три ",    "четыре ",
                                             "пять ", "шесть ", "семь ",  "восемь ", "девять "};
constexpr const char* kUnitsFeminine[10] = {"",      "одна ",  "две ",   "три ",    "четыре ",
                                            "пять ", "шесть ", "семь ",  "восемь ", "девять "};

// Groups of three digits from the right; group 0 has no name.
constexpr int kMaxGroups = 6;
constexpr const char* kGroupNames[kMaxGroups] = {"",         "тысяч",    "миллион",
                                                 "миллиард", "триллион", "квадраллион"};
constexpr bool kGroupFeminine[kMaxGroups] = {false, true, false, false, false, false};

const char* GroupEnding(bool feminine, char form) {
  switch (form) {
    case '1':
      return feminine ? "а " : " ";
    case '2':
    case '3':
    case '4':
      return feminine ? "и " : "а ";
    default:  // 0 and 5 to 9
      return feminine ? " " : "ов ";
  }
}

const char* RoubleEnding(char form) {
  switch (form) {
    case '1':
      return "ь";
    case '2':
    case '3':
    case '4':
      return "я";
    default:
      return "ей";
  }
}

const char* KopeckEnding(char form) {
  switch (form) {
    case '1':
      return "йка";
    case '2':
    case '3':
    case '4':
      return "йки";
    default:
      return "ек";
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// --- Float helpers -----------------------------------------------------------------------------

// Whole values in [-2^63, 2^63) convert; anything else is out of range.
std::int64_t ToInt64Checked(long double whole, long double original) {
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63, exact in long double
  if (!(whole >= -kLimit && whole < kLimit)) {
    RaiseErrorFmt("Число вне диапазона целых: %s", {plat::FloatToStr(original)});
  }
  return static_cast<std::int64_t>(whole);
}

// 10^n for n >= 0; exact as far as long double holds it.
long double PowerOfTen(int n) {
  long double result = 1.0L;
  long double base = 10.0L;
  unsigned e = static_cast<unsigned>(n);
  while (e != 0) {
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1;
  }
  return result;
}

std::string TrimLeftBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

}  // namespace

std::int64_t CeilToInt64(long double value) { return ToInt64Checked(std::ceil(value), value); }

std::int64_t FloorToInt64(long double value) { return ToInt64Checked(std::floor(value), value); }

std::int64_t RoundToInteger(long double value) { return ToInt64Checked(std::round(value), value); }

std::int32_t RoundHalfAwayToInt(long double value) {
  const std::int64_t whole = RoundToInteger(value);
  if (whole < std::numeric_limits<std::int32_t>::min() ||
      whole > std::numeric_limits<std::int32_t>::max())
    RaiseErrorFmt("Число вне диапазона целых: %s", {plat::FloatToStr(value)});
  return static_cast<std::int32_t>(whole);
}

bool IsNearlyEqual(long double a, long double b) { return a == b || std::fabs(b - a) < 1e-10L; }

long double DecimalRound(long double value, int digits, long double maxRelErr) {
  if (digits < -27 || digits > 27) RaiseError("DecimalRound: Digits must be in -27 to +27 range.");
  if (!(maxRelErr >= 0)) RaiseError("DecimalRound: MaxRelErr must be >= 0.");
  if (!std::isfinite(value)) return value;
  const long double power = PowerOfTen(digits < 0 ? -digits : digits);
  const long double scaled = digits >= 0 ? value * power : value / power;
  // Beyond 2^63 an extended number holds whole numbers only and its product may be inexact.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18L)
    RaiseError("DecimalRound: Scaled value is too large to round.");
  const long double magnitude = std::fabs(scaled);
  long double whole = std::floor(magnitude);
  if (magnitude - whole >= 0.5L - magnitude * maxRelErr) whole += 1;
  const long double rounded = scaled < 0 ? -whole : whole;
  return digits >= 0 ? rounded / power : rounded * power;
}

long double RoundToDecimals(int exactness, long double value) {
  return DecimalRound(value, exactness, 2 * std::numeric_limits<long double>::epsilon());
}

// The power is formed exactly in long double for any n (10^27 is still exact), so the result is
// right beyond the -9..9 that a 32-bit power would allow.
long double TenPower(int n) {
  if (n == 0) return 1.0L;
  if (n > 0) return 1.0L / PowerOfTen(n);
  return PowerOfTen(n == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -n);
}

long double ScaleByTenPower(int n, long double value) { return value * TenPower(n); }

std::string FloatToTrimmedText(long double value) {
  std::string text = plat::Format("%0.10f", {value});
  // Only a fixed-notation text with decimals has zeros to drop; "1E20" must keep its own.
  if (text.find(plat::kDecimalSeparator) == std::string::npos ||
      text.find('E') != std::string::npos) {
    return text;
  }
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  return text;
}

// The fraction's digits are padded behind, not in front, before they are complemented: only then
// do -1.5 and -1.25 compare as the numbers do (0.5 is "5000000000", 0.25 "2500000000").
std::string FloatToSortText(long double value) {
  const bool negative = value < 0;
  long double absolute = std::fabs(value);
  long double whole = std::trunc(absolute);
  std::string fraction;
  if (absolute > whole) {
    const std::string fractionText = FloatToTrimmedText(absolute - whole);
    if (fractionText.size() > 2 && fractionText[0] == '0') {
      fraction = fractionText.substr(2);
    } else if (fractionText == "1") {
      whole += 1;  // a fraction that rounds up at ten decimals carries into the whole part
    }
  }

  std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.0Lf", whole)), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.0Lf", whole);
  PadZerosLeft(text, 15);
  if (negative && fraction.empty()) text += "0000000000";
  if (negative) {
    NinesComplement(text, 1, static_cast<int>(text.size()));
    text[0] = '-';
  }
  if (!fraction.empty()) {
    if (negative) {
      fraction.resize(10, '0');
      NinesComplement(fraction, 1, static_cast<int>(fraction.size()));
    }
    text += fraction;
  }
  return text;
}

long double StrToFloatAnySep(std::string_view text) {
  std::string s(text);
  for (char separator : {'.', ',', plat::kDecimalSeparator}) {
    const std::size_t at = s.find(separator);
    if (at != std::string::npos) {
      s[at] = plat::kDecimalSeparator;
      break;
    }
  }
  return plat::StrToFloat(s);
}

long double TextToFloatLoose(std::string_view text) {
  const TCharSet& quotes = QuoteChars();
  std::string kept;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (quotes.test(code) || c == ' ' || c == '-' || code == 160) continue;
    // Only the decimal notation is a number here: the run-time conversion would also take
    // "INF" and "NAN", which no typed amount means.
    if (!IsDigit(c) && c != '.' && c != ',' && c != 'e' && c != 'E' && c != '+')
      plat::RaiseInvalidFloat(text);
    kept += c;
  }
  if (kept.empty()) return 0;
  return StrToFloatAnySep(kept);
}

std::string NumberToWords(std::string_view digits) {
  std::string_view number = digits;
  const bool negative = !number.empty() && number[0] == '-';
  if (negative) number.remove_prefix(1);
  for (char c : number) {
    if (!IsDigit(c)) {
      plat::RaiseInvalidInteger(digits);
    }
  }

  std::string result;
  const int groupCount = static_cast<int>((number.size() + 2) / 3);
  for (int r = 0; r < groupCount && r < kMaxGroups; ++r) {
    // The group's three digits, "0" where the text has none.
    int d[3];
    for (int k = 0; k < 3; ++k) {
      const std::ptrdiff_t at =
          static_cast<std::ptrdiff_t>(number.size()) - 3 * r - 3 + k;  // h, t, u
      d[k] = at >= 0 ? number[static_cast<std::size_t>(at)] - '0' : 0;
    }
    const int h = d[0], t = d[1], u = d[2];
    const bool feminine = kGroupFeminine[r];

    if (r > 0 && (h | t | u) != 0) {
      const char form = t == 1 ? '0' : static_cast<char>('0' + u);
      result = std::string(kGroupNames[r]) + GroupEnding(feminine, form) + result;
    }
    std::string words = kHundreds[h];
    if (t == 1 && u > 0) {
      words += kTeenStems[u];
      words += "надцать ";
    } else {
      words += kTens[t];
      words += feminine ? kUnitsFeminine[u] : kUnitsMasculine[u];
    }
    result = words + result;
  }

  if (result.empty()) result = "ноль";
  if (negative) result = "минус " + result;
  return result;
}

std::string MoneyToWords(bool withCurrency, long double amount) {
  const std::string text = plat::Format("%21.2f", {amount});
  // Exponent form, and INF or NAN, have no whole part and kopecks to cut out.
  if (text.find('E') != std::string::npos || !std::isfinite(amount)) return text;

  const std::string roubles = TrimLeftBlanks(std::string_view(text).substr(0, text.size() - 3));
  const std::string kopecks = text.substr(text.size() - 2);

  std::string result = NumberToWords(roubles);
  if (withCurrency) {
    result += " рубл";
    result += RoubleEnding(LastDigitForm(roubles));
    result += ' ';
    result += kopecks;
    result += " копе";
    result += KopeckEnding(LastDigitForm(kopecks));
  }
  if (!result.empty()) result[0] = plat::AnsiUpperChar(result[0]);
  return result;
}

char LastDigitForm(std::string_view digits) {
  if (digits.empty()) return '0';
  if (digits.size() >= 2 && digits[digits.size() - 2] == '1') return '0';
  return digits.back();
}

void NinesComplement(std::string& text, int from, int to) {
  if (from < 1) from = 1;
  if (to > static_cast<int>(text.size())) to = static_cast<int>(text.size());
  for (int i = from; i <= to; ++i) {
    char& c = text[static_cast<std::size_t>(i - 1)];
    c = IsDigit(c) ? static_cast<char>('9' - (c - '0')) : '!';
  }
}

void PadZerosLeft(std::string& text, int length) {
  if (length > static_cast<int>(text.size())) {
    text.insert(0, static_cast<std::size_t>(length) - text.size(), '0');
  }
}

}  // namespace kr
