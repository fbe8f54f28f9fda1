// The run-time library's Format: a format text with "%" specifiers filled from a list of values.
//
// Specifier: "%" [index ":"] ["-"] [width] ["." precision] type. Index, width and precision are
// decimal numbers or "*" (the next argument, an integer); an empty index reads as 0 and an empty
// precision as 0; a negative width or precision from "*" counts as not given. After an index,
// the following specifiers go on from the argument after it.
// Types (either letter case):
//   d  signed decimal; the precision is the least number of digits (zeros in front)
//   u  unsigned decimal (a negative 32-bit value reads as its 32-bit pattern)
//   x  upper-case hexadecimal of the value's bits (32 or 64 of them); precision as for d
//   s  text or character; the precision is the most number of characters taken
//   p  a pointer or a handle as at least 8 upper-case hexadecimal digits
//   e  scientific, "-d,ddd…E+ddd": precision = all digits (default 15), exponent of 3 digits
//   f  fixed, precision = decimals (default 2)
//   g  shortest of fixed and scientific, precision = significant digits (default 15),
//      exponent of 3 digits without "+"
//   n  as f with thousands separated
//   m  money: as n followed by the currency text
//   %% a "%" sign
// The width pads with blanks in front, or behind with "-"; a longer text is never cut.
// The precision of e and g is kept within 2..18. f, n and m write at most 18 decimals and at most
// 15 significant digits, so a double shows no binary noise; with more than 15 digits in the whole
// part they write the shortest form instead ("1E16"). Rounding is half away from zero on the
// decimal digits; a text that reads as zero carries no minus sign. Infinities and NaN read "INF",
// "-INF" and "NAN" in every float type (see FloatToText in numconv.h).
//
// Locale facts are fixed: decimal separator ",", thousands separator the no-break space (0xA0),
// currency "р." after the number ("-1 234,50р.").
//
// A bad specifier, an argument of the wrong kind, or a width or precision above
// kMaxFormatField raise EConvertError "Format '<fmt>' invalid or incompatible with argument";
// a specifier past the end of the arguments raises "No argument for format '<fmt>'".
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace kr::plat {

// The largest width or precision a specifier may ask for; it bounds what one field allocates.
inline constexpr int kMaxFormatField = 65535;

// One argument of Format: a small tagged value. A text argument refers to the caller's
// characters, so it must outlive the call (temporaries in the argument list do).
class TVarRec {
 public:
  enum class TKind : std::uint8_t { Integer, Int64, UInt64, Boolean, Char, Extended, String, Pointer };

  constexpr TVarRec(bool value) noexcept : kind_(TKind::Boolean), boolean_(value) {}
  constexpr TVarRec(char value) noexcept : kind_(TKind::Char), char_(value) {}

  // Integers of up to 32 bits that fit int32 are Integer; wider ones or unsigned 32-bit
  // values are Int64; unsigned 64-bit values are UInt64.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
  constexpr TVarRec(T value) noexcept {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      kind_ = TKind::Integer;
      integer_ = static_cast<std::int32_t>(value);
    } else if constexpr (!std::is_signed_v<T> && sizeof(T) < 4) {
      kind_ = TKind::Integer;
      integer_ = static_cast<std::int32_t>(value);
    } else if constexpr (std::is_signed_v<T> || sizeof(T) <= 4) {
      kind_ = TKind::Int64;
      int64_ = static_cast<std::int64_t>(value);
    } else {
      kind_ = TKind::UInt64;
      uint64_ = static_cast<std::uint64_t>(value);
    }
  }

  constexpr TVarRec(float value) noexcept : kind_(TKind::Extended), extended_(value) {}
  constexpr TVarRec(double value) noexcept : kind_(TKind::Extended), extended_(value) {}
  constexpr TVarRec(long double value) noexcept : kind_(TKind::Extended), extended_(value) {}

  // A null character pointer reads as the empty text.
  constexpr TVarRec(const char* text) noexcept
      : kind_(TKind::String), text_{text ? text : "", text ? std::char_traits<char>::length(text) : 0} {}
  constexpr TVarRec(std::string_view text) noexcept
      : kind_(TKind::String), text_{text.data(), text.size()} {}
  TVarRec(const std::string& text) noexcept : kind_(TKind::String), text_{text.data(), text.size()} {}

  template <class T>
    requires(!std::same_as<std::remove_cv_t<T>, char>)
  constexpr TVarRec(T* pointer) noexcept : kind_(TKind::Pointer), pointer_(pointer) {}
  constexpr TVarRec(std::nullptr_t) noexcept : kind_(TKind::Pointer), pointer_(nullptr) {}

  constexpr TKind Kind() const noexcept { return kind_; }
  constexpr bool IsInteger() const noexcept {
    return kind_ == TKind::Integer || kind_ == TKind::Int64 || kind_ == TKind::UInt64;
  }

  // Readers of the value; each is meaningful only for its kind.
  constexpr std::int32_t AsInteger() const noexcept { return integer_; }
  constexpr std::int64_t AsInt64() const noexcept { return int64_; }
  constexpr std::uint64_t AsUInt64() const noexcept { return uint64_; }
  constexpr bool AsBoolean() const noexcept { return boolean_; }
  constexpr char AsChar() const noexcept { return char_; }
  constexpr long double AsExtended() const noexcept { return extended_; }
  constexpr std::string_view AsString() const noexcept { return {text_.data, text_.size}; }
  constexpr const void* AsPointer() const noexcept { return pointer_; }

 private:
  struct TText {
    const char* data;
    std::size_t size;
  };

  TKind kind_;
  union {
    std::int32_t integer_;
    std::int64_t int64_;
    std::uint64_t uint64_;
    bool boolean_;
    char char_;
    long double extended_;
    TText text_;
    const void* pointer_;
  };
};

std::string Format(std::string_view format, std::initializer_list<TVarRec> args);

}  // namespace kr::plat
