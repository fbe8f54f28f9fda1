/*
 * Expands a format text with "%" specifiers into one string, taking values from a list of tagged
 * arguments. Format runs a TFormatter: Run copies plain text, parses each specifier and pads the
 * field, while Convert and Integer turn one argument into text. They share the cursor next_, which
 * moves on with every "*" and every converted value, so the parts of a specifier must be read
 * strictly from left to right. A fault throws EConvertError and the partly built text is lost.
 */
#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/exception.h"
#include "platform/numconv.h"

namespace kr::plat {
namespace {

// Messages quote the format; a very long one is cut so that the message stays readable.
constexpr std::size_t kMaxQuotedFormat = 255;

std::string ClippedFormat(std::string_view format) {
  return std::string(format.substr(0, kMaxQuotedFormat));
}

// Serves a single Run, since next_ is never set back. It refers to the caller's format and
// arguments without copying them, so it must not outlive the Format call.
class TFormatter {
 public:
  TFormatter(std::string_view format, std::initializer_list<TVarRec> args)
      : format_(format), args_(args.begin()), count_(args.size()) {}

  std::string Run();

 private:
  // A width, precision or index as written: absent, digits, or "*" (read from the arguments).
  struct TNumber {
    bool present = false;
    // Stays 0 when nothing was given; Run relies on this for an absent width and for an empty
    // index, as in "%:d".
    int value = 0;
  };

  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + ClippedFormat(format_) +
                        "' invalid or incompatible with argument");
  }
  [[noreturn]] void Missing() const {
    throw EConvertError("No argument for format '" + ClippedFormat(format_) + "'");
  }

  // Past the end it yields a null character, which matches no digit or sign, so the parser can
  // look ahead without checking bounds.
  char At(std::size_t i) const { return i < format_.size() ? format_[i] : '\0'; }
  const TVarRec& NextArg();
  TNumber ReadNumber(std::size_t& i);
  std::string Convert(char type, const TVarRec& arg, int precision);
  std::string Integer(char type, const TVarRec& arg, int precision);

  std::string_view format_;
  const TVarRec* args_;
  std::size_t count_;
  std::size_t next_ = 0;
};

const TVarRec& TFormatter::NextArg() {
  if (next_ >= count_) Missing();
  return args_[next_++];
}

TFormatter::TNumber TFormatter::ReadNumber(std::size_t& i) {
  TNumber number;
  if (At(i) == '*') {
    ++i;
    const TVarRec& arg = NextArg();
    std::int64_t value = 0;
    switch (arg.Kind()) {
      case TVarRec::TKind::Integer: value = arg.AsInteger(); break;
      case TVarRec::TKind::Int64: value = arg.AsInt64(); break;
      case TVarRec::TKind::UInt64:
        // Clamped before the cast: a huge unsigned value would otherwise turn negative and pass as
        // "not given" instead of being refused below.
        value = arg.AsUInt64() > kMaxFormatField ? kMaxFormatField + 1 : static_cast<std::int64_t>(arg.AsUInt64());
        break;
      default: Invalid();
    }
    if (value > kMaxFormatField) Invalid();
    // A negative width or precision from the arguments counts as not given.
    if (value >= 0) {
      number.present = true;
      number.value = static_cast<int>(value);
    }
    return number;
  }
  while (At(i) >= '0' && At(i) <= '9') {
    number.present = true;
    number.value = number.value * 10 + (At(i) - '0');
    // Checked after each digit, so the value never gets beyond 655359 and the int cannot overflow
    // on a long run of digits.
    if (number.value > kMaxFormatField) Invalid();
    ++i;
  }
  return number;
}

std::string TFormatter::Integer(char type, const TVarRec& arg, int precision) {
  bool negative = false;
  std::uint64_t magnitude = 0;  // for 'D' and 'U'
  std::uint64_t bits = 0;       // for 'X' and 'P'
  switch (arg.Kind()) {
    case TVarRec::TKind::Integer: {
      const std::int32_t v = arg.AsInteger();
      // Goes through 32 bits first, so -1 gives FFFFFFFF with "x", not sixteen digits.
      bits = static_cast<std::uint32_t>(v);
      negative = type == 'D' && v < 0;
      // Widened and negated as unsigned, which also holds for the lowest value: -2147483648 gives
      // the magnitude 2147483648 without signed overflow.
      magnitude = negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) : bits;
      break;
    }
    case TVarRec::TKind::Int64: {
      const std::int64_t v = arg.AsInt64();
      bits = static_cast<std::uint64_t>(v);
      negative = type == 'D' && v < 0;
      magnitude = negative ? 0 - bits : bits;
      break;
    }
    case TVarRec::TKind::UInt64:
      bits = magnitude = arg.AsUInt64();
      break;
    case TVarRec::TKind::Pointer:
      if (type != 'P') Invalid();
      bits = reinterpret_cast<std::uintptr_t>(arg.AsPointer());
      break;
    default:
      Invalid();
  }
  // Ignores the precision: 8 digits while the value fits 32 bits, otherwise 16.
  if (type == 'P') return HexOfBits(bits, bits > 0xFFFFFFFFu ? 16 : 8);
  std::string digits = type == 'X' ? HexOfBits(bits, precision) : UInt64ToStr(magnitude);
  // Zeros go in before the sign, which doesn't count as a digit: -42 with "%.5d" gives "-00042".
  if (static_cast<int>(digits.size()) < precision) {
    digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
  }
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

std::string TFormatter::Convert(char type, const TVarRec& arg, int precision) {
  switch (type) {
    case 'D':
    case 'U':
    case 'X':
    case 'P':
      return Integer(type, arg, precision);
    case 'S': {
      std::string text;
      if (arg.Kind() == TVarRec::TKind::String) {
        text = arg.AsString();
      } else if (arg.Kind() == TVarRec::TKind::Char) {
        text.assign(1, arg.AsChar());
      } else {
        Invalid();
      }
      if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) {
        text.resize(static_cast<std::size_t>(precision));
      }
      return text;
    }
    default:
      break;
  }
  // Floats.
  if (arg.Kind() != TVarRec::TKind::Extended) Invalid();
  const long double value = arg.AsExtended();
  switch (type) {
    case 'E': return FloatToText(value, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3);
    case 'G': return FloatToText(value, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3);
    case 'F': return FloatToText(value, TFloatFormat::ffFixed, 15, precision < 0 ? 2 : precision);
    case 'N': return FloatToText(value, TFloatFormat::ffNumber, 15, precision < 0 ? 2 : precision);
    // Only "M" gets here, because Run has already refused unknown letters.
    default: return FloatToText(value, TFloatFormat::ffCurrency, 15, precision < 0 ? 2 : precision);
  }
}

std::string TFormatter::Run() {
  std::string out;
  out.reserve(format_.size());
  std::size_t i = 0;
  while (i < format_.size()) {
    const std::size_t percent = format_.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format_, i);
      break;
    }
    out.append(format_, i, percent - i);
    i = percent + 1;
    if (At(i) == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    TNumber number = ReadNumber(i);
    if (At(i) == ':') {
      ++i;
      // The number just read was an index: "%1:s %s" with a, b, c gives "b c". It is then cleared
      // so that a width can follow.
      if (static_cast<std::size_t>(number.value) >= count_) Missing();
      next_ = static_cast<std::size_t>(number.value);
      number = TNumber();
    }
    bool left = false;
    if (!number.present) {
      if (At(i) == '-') {
        left = true;
        ++i;
      }
      number = ReadNumber(i);
    }
    const int width = number.value;
    int precision = -1;
    if (At(i) == '.') {
      ++i;
      // "." alone means 0; a negative "*" counts as no precision at all.
      const bool fromArgs = At(i) == '*';
      const TNumber p = ReadNumber(i);
      // Convert takes -1 as "use the default", so "%.f" prints no decimals while "%f" prints two.
      precision = p.present ? p.value : (fromArgs ? -1 : 0);
    }
    if (i >= format_.size()) Invalid();
    char type = format_[i++];
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 32);
    if (std::string_view("DUXSPEFGNM").find(type) == std::string_view::npos) Invalid();
    // The value comes after any "*" arguments: "%*.*f" with 8, 2, 3.5 takes width, precision, then
    // value, and pads "3,50" with four blanks.
    const std::string field = Convert(type, NextArg(), precision);
    const std::size_t pad = field.size() < static_cast<std::size_t>(width)
                                ? static_cast<std::size_t>(width) - field.size()
                                : 0;
    if (!left) out.append(pad, ' ');
    out += field;
    if (left) out.append(pad, ' ');
  }
  return out;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
  return TFormatter(format, args).Run();
}

}  // namespace kr::plat
