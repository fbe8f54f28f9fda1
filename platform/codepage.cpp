/*
 * Converts text between UTF-8 and Windows-1251 and gives the case and letter class of 1251 bytes.
 * Conversions pass through the code point: AnsiCharToUnicode and UnicodeToAnsiChar handle the 1251
 * side, Utf8SequenceAt and AppendUtf8 the UTF-8 side. Plain conversion loses what 1251 lacks,
 * whereas FileNameFromUtf8 writes it as an ASCII escape that FileNameToUtf8 turns back into the
 * same bytes. The case functions read tables filled from ICU on first use.
 */
#include "platform/codepage.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>

namespace kr::plat {
namespace {

// Code points of the bytes 0x80..0xFF.
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Case and letter answers for all 256 bytes, found by taking each byte to Unicode, asking ICU and
// mapping the result back.
struct Tables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  std::array<bool, 256> letter{};

  Tables() {
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = AnsiCharToUnicode(static_cast<unsigned char>(b));
      const int up = UnicodeToAnsiChar(static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))));
      const int lo = UnicodeToAnsiChar(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
      // A case partner that 1251 lacks leaves the byte as it is: the micro sign 0xB5 has the upper
      // case U+039C, so it maps to itself.
      upper[b] = static_cast<unsigned char>(up >= 0 ? up : b);
      lower[b] = static_cast<unsigned char>(lo >= 0 ? lo : b);
      letter[b] = u_isalpha(static_cast<UChar32>(cp)) != 0;
    }
  }
};

const Tables& CaseTables() {
  // The language runs this initialisation once, even with several threads calling; afterwards the
  // tables are only read.
  static const Tables tables;
  return tables;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+0410 becomes D0 90: the upper five bits go into the lead byte, the lower six into the
    // continuation.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {  // beyond 1251; only an escaped file name has such characters
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence at `i` with its code point, 0 when the bytes
// there are malformed (a stray or missing continuation, an overlong form, a surrogate).
size_t Utf8SequenceAt(std::string_view utf8, size_t i, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  // The caller must pass i below the size, as this byte is read before any length check.
  const unsigned char b = p[i];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t len = 0;
  // The smallest code point that needs this length. Comparing with it at the end rejects overlong
  // forms such as C0 80, which would decode to 0.
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  }
  // A length of 0 means no lead byte: a continuation 80..BF, or F8..FF. The bounds test must
  // precede the loop, which reads up to i + len - 1.
  if (len == 0 || i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    // On a later failure cp keeps a partial value, so it counts only when the returned length is
    // not 0.
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

char32_t AnsiCharToUnicode(unsigned char c) {
  return c < 0x80 ? c : kHigh[c - 0x80];
}

int UnicodeToAnsiChar(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // These 64 letters run in the same order in both encodings, so an offset is enough: U+0430 gives
  // 0xE0.
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
  // Only bytes 0x80..0xBF are left to search, since the upper half of the table was answered
  // above.
  for (int i = 0; i < 0x40; ++i) {
    if (kHigh[i] == cp) return 0x80 + i;
  }
  return -1;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // Twice the size is an estimate: a character such as U+20AC takes three bytes, and the string
  // then grows.
  out.reserve(ansi.size() * 2);
  for (char c : ansi) AppendUtf8(out, AnsiCharToUnicode(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// UTF-8 to 1251 bytes; `refuse(cp, out)` answers for a character 1251 has not (U+FFFD for each
// byte of a malformed sequence, after which the reading resynchronises).
template <class TRefuse>
std::string Utf8ToAnsiWith(std::string_view utf8, TRefuse refuse) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const size_t len = Utf8SequenceAt(utf8, i, cp);
    if (len == 0) {
      refuse(U'\uFFFD', out);
      // Step over one byte, not the length the lead byte announced, so that D0 41 gives one
      // refusal and still yields the letter A.
      ++i;
      continue;
    }
    const int a = UnicodeToAnsiChar(cp);
    if (a >= 0) {
      out.push_back(static_cast<char>(a));
    } else {
      refuse(cp, out);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  return Utf8ToAnsiWith(utf8, [](char32_t, std::string& out) { out.push_back('?'); });
}

std::string Utf8ToAnsiRefusing(std::string_view utf8, std::u32string& refused) {
  // Refused characters leave no mark in the result. They are appended to `refused` in text order,
  // repeats included, and what it held before stays.
  return Utf8ToAnsiWith(utf8, [&refused](char32_t cp, std::string&) { refused.push_back(cp); });
}

namespace {

// The escape of a file name at `pos` (see FileNameFromUtf8): its length, or 0 when none starts
// there; `value` gets the code point, or the byte when `byte` is set.
size_t ReadFileNameEscape(std::string_view text, size_t pos, char32_t& value, bool& byte) {
  if (pos >= text.size() || text[pos] != '<') return 0;
  const std::string_view rest = text.substr(pos);
  // Upper-case hex digits from `from` up to ">"; the count, or 0 when something else comes.
  auto digits = [&](size_t from, size_t most, char32_t& number) -> size_t {
    number = 0;
    size_t n = 0;
    // The limit is `<=` so that a ">" right after `most` digits is still seen; one digit more ends
    // the loop with 0. This also keeps the number within 32 bits.
    while (from + n < rest.size() && n <= most) {
      const char c = rest[from + n];
      if (c == '>') return n;
      if (c >= '0' && c <= '9') number = number * 16 + static_cast<char32_t>(c - '0');
      else if (c >= 'A' && c <= 'F') number = number * 16 + static_cast<char32_t>(c - 'A' + 10);
      else return 0;
      ++n;
    }
    return 0;
  };
  byte = false;
  if (rest.starts_with("<U+")) {
    const size_t n = digits(3, 6, value);
    if (n < 4 || n > 6) return 0;
    // Only the form the writer makes: four digits, or just as many as a larger value needs.
    const size_t needed = value > 0xFFFFF ? 6 : value > 0xFFFF ? 5 : 4;
    // Each character has one spelling: <U+4E2D> is an escape, but <U+04E2D> stays ordinary text.
    if (n != needed || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    // A character that 1251 has is written as its byte, so <U+0041> is ordinary text. Only "<" may
    // be escaped although 1251 has it, as FileNameFromUtf8 needs that for a literal escape.
    if (value != '<' && UnicodeToAnsiChar(value) >= 0) return 0;
    return 3 + n + 1;
  }
  if (rest.starts_with("<0x")) {
    // Bytes below 0x80 are valid UTF-8 alone, so the writer does not produce this form for them.
    if (digits(3, 2, value) != 2 || value < 0x80) return 0;
    byte = true;
    return 6;
  }
  return 0;
}

}  // namespace

size_t FileNameEscapeAt(std::string_view text, size_t pos, size_t* systemBytes) {
  char32_t value = 0;
  bool byte = false;
  const size_t len = ReadFileNameEscape(text, pos, value, byte);
  // Counts the bytes FileNameToUtf8 writes for the escape: 1 for a raw byte or "<", 3 for
  // <U+4E2D>. Without an escape the target is left untouched.
  if (len != 0 && systemBytes) {
    *systemBytes = byte || value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
  }
  return len;
}

std::string FileNameFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The longest escape, <U+10FFFF>, takes 10 characters and the terminator.
  char buffer[16];
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const size_t len = Utf8SequenceAt(utf8, i, cp);
    if (len == 0) {
      std::snprintf(buffer, sizeof buffer, "<0x%02X>", static_cast<unsigned char>(utf8[i]));
      out += buffer;
      ++i;
      continue;
    }
    const int a = UnicodeToAnsiChar(cp);
    // A "<" that begins a readable escape is escaped itself, or decoding would change the name:
    // the literal text <U+4E2D> becomes <U+003C>U+4E2D>. The "<" in a<b stays as it is. Looking
    // ahead in the UTF-8 input is enough because escapes are pure ASCII.
    if (a >= 0 && !(cp == '<' && FileNameEscapeAt(utf8, i) != 0)) {
      out.push_back(static_cast<char>(a));
    } else {
      std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(cp));
      out += buffer;
    }
    i += len;
  }
  return out;
}

std::string FileNameToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  size_t i = 0;
  while (i < ansi.size()) {
    char32_t value = 0;
    bool byte = false;
    const size_t len = ReadFileNameEscape(ansi, i, value, byte);
    if (len == 0) {
      AppendUtf8(out, AnsiCharToUnicode(static_cast<unsigned char>(ansi[i])));
      ++i;
      continue;
    }
    // A raw byte must bypass AppendUtf8, which would turn 0xFF into the two bytes C3 BF.
    if (byte) out.push_back(static_cast<char>(value));
    else AppendUtf8(out, value);
    i += len;
  }
  return out;
}

char AnsiUpperChar(char c) {
  // The cast to unsigned matters where char is signed: a byte from 0x80 up would otherwise be a
  // negative index.
  return static_cast<char>(CaseTables().upper[static_cast<unsigned char>(c)]);
}

char AnsiLowerChar(char c) {
  return static_cast<char>(CaseTables().lower[static_cast<unsigned char>(c)]);
}

bool AnsiIsLetter(char c) {
  return CaseTables().letter[static_cast<unsigned char>(c)];
}

bool AnsiIsUpper(char c) {
  return AnsiIsLetter(c) && AnsiLowerChar(c) != c;
}

bool AnsiIsLower(char c) {
  // A letter that upper-casing leaves unchanged does not count as lower case, so the micro sign
  // 0xB5 is neither upper nor lower here.
  return AnsiIsLetter(c) && AnsiUpperChar(c) != c;
}

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  // Each byte maps to one byte, so the length stays the same and embedded zero bytes are kept.
  for (char& c : out) c = AnsiUpperChar(c);
  return out;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiLowerChar(c);
  return out;
}

}  // namespace kr::plat
