#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <locale.h>

#include "platform/codepage.h"

namespace kr::plat {

ERegExpr::~ERegExpr() = default;

namespace {

[[noreturn]] void RaiseExec(std::string reason, int code) {
  throw ERegExpr("TRegExpr(exec): " + reason, code, -1);
}

std::string Pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// PCRE2's character tables for 1251. The layout of the tables is PCRE2's own: a lower-case table
// of 256 bytes, then a case-flip table of 256 bytes, then the class bits and the character types.
// The C locale's tables from pcre2_maketables give the ASCII classes (\w, \d, \s stay ASCII as the
// dialect wants); the two case tables are then filled from the 1251 case mapping. The ASCII half
// is checked first, so a PCRE2 whose layout differed would be refused rather than misread.
const uint8_t* Tables1251() {
  static const uint8_t* const tables = []() -> const uint8_t* {
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    const uint8_t* made = pcre2_maketables(nullptr);
    if (c) {
      uselocale(previous);
      freelocale(c);
    }
    if (made == nullptr) return nullptr;
    auto* t = const_cast<uint8_t*>(made);  // our own allocation; patched once, before any use
    for (int b = 'A'; b <= 'Z'; ++b) {
      if (t[b] != b + 32 || t[256 + b] != b + 32 || t[256 + b + 32] != b || t[b + 32] != b + 32) {
        return nullptr;
      }
    }
    for (int b = 0; b < 256; ++b) {
      const char ch = static_cast<char>(b);
      const auto lower = static_cast<uint8_t>(AnsiLowerChar(ch));
      const auto upper = static_cast<uint8_t>(AnsiUpperChar(ch));
      t[b] = lower;
      t[256 + b] = lower != b ? lower : upper;
    }
    return t;  // kept for the life of the process: compiled expressions point at it
  }();
  if (tables == nullptr) {
    throw ERegExpr("TRegExpr(comp): the character tables for code page 1251 are unavailable", 0, 0);
  }
  return tables;
}

// --- Russian ranges ------------------------------------------------------------------------------

constexpr unsigned char kRusA = 0xC0;       // А
constexpr unsigned char kRusYa = 0xDF;      // Я
constexpr unsigned char kRusSmallA = 0xE0;  // а
constexpr unsigned char kRusSmallYa = 0xFF; // я
constexpr char kRusYo = '\xA8';             // Ё
constexpr char kRusSmallYo = '\xB8';        // ё

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies the expression, adding ё/Ё after the ranges а-я, А-Я and А-я inside character classes.
// origin receives, for every byte written, the offset of the expression byte it came from, so that
// an error offset can be told in the caller's expression.
class RangeRewriter {
 public:
  RangeRewriter(std::string_view in, bool extended) : in_(in), extended_(extended) {}

  std::string Run(std::vector<size_t>& origin) {
    while (i_ < in_.size()) {
      const char c = in_[i_];
      if (c == '\\') {
        if (At(i_ + 1) == 'Q') {
          CopyQuoted();
        } else {
          Copy(std::min(in_.size() - i_, size_t{2}));
        }
      } else if (c == '(' && in_.substr(i_, 3) == "(?#") {
        CopyThrough(')');
      } else if (c == '#' && extended_) {
        CopyThrough('\n');
      } else if (c == '[') {
        Class();
      } else {
        Copy(1);
      }
    }
    origin = std::move(origin_);
    return std::move(out_);
  }

 private:
  struct Element {
    size_t end;  // offset just past the element
    int value;   // the one character it stands for, -1 when it is no single character
  };

  char At(size_t i) const { return i < in_.size() ? in_[i] : '\0'; }

  void Copy(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      out_.push_back(in_[i_]);
      origin_.push_back(i_);
      ++i_;
    }
  }
  void Emit(char c) {
    out_.push_back(c);
    origin_.push_back(i_);
  }
  // Copies up to and including the next `last` character, or to the end.
  void CopyThrough(char last) {
    const size_t p = in_.find(last, i_ + 1);
    Copy(p == std::string_view::npos ? in_.size() - i_ : p + 1 - i_);
  }
  // \Q ... \E: everything between is literal.
  void CopyQuoted() {
    const size_t p = in_.find("\\E", i_ + 2);
    Copy(p == std::string_view::npos ? in_.size() - i_ : p + 2 - i_);
  }

  Element ParseElement(size_t at) const {
    const auto c = static_cast<unsigned char>(in_[at]);
    if (c == '[') {
      const char kind = At(at + 1);
      if (kind == ':' || kind == '.' || kind == '=') {
        const char close[] = {kind, ']', '\0'};
        const size_t p = in_.find(close, at + 2);
        if (p != std::string_view::npos) return {p + 2, -1};
      }
      return {at + 1, c};
    }
    if (c != '\\') return {at + 1, c};
    if (at + 1 >= in_.size()) return {at + 1, -1};
    const auto e = static_cast<unsigned char>(in_[at + 1]);
    if (e == 'Q') {
      const size_t p = in_.find("\\E", at + 2);
      return {p == std::string_view::npos ? in_.size() : p + 2, -1};
    }
    if (e == 'x') {
      size_t p = at + 2;
      int value = 0;
      if (At(p) == '{') {
        ++p;
        int digits = 0;
        while (p < in_.size() && HexValue(in_[p]) >= 0) {
          value = value < 0x1000 ? value * 16 + HexValue(in_[p]) : 0x10000;
          ++p;
          ++digits;
        }
        if (At(p) != '}' || digits == 0) return {at + 2, -1};
        return {p + 1, value <= 0xFF ? value : -1};
      }
      for (int k = 0; k < 2 && p < in_.size() && HexValue(in_[p]) >= 0; ++k, ++p) {
        value = value * 16 + HexValue(in_[p]);
      }
      return {p, value};
    }
    // A backslash before anything but an ASCII letter or digit takes it literally.
    return {at + 2, IsAsciiAlnum(e) ? -1 : static_cast<int>(e)};
  }

  void CopyElement(const Element& e) { Copy(e.end - i_); }

  void Class() {
    Copy(1);  // [
    if (At(i_) == '^') Copy(1);
    if (At(i_) == ']') Copy(1);  // a leading ] is a member
    while (i_ < in_.size() && in_[i_] != ']') {
      const Element first = ParseElement(i_);
      const size_t dash = first.end;
      if (At(dash) == '-' && dash + 1 < in_.size() && in_[dash + 1] != ']') {
        const Element last = ParseElement(dash + 1);
        CopyElement(first);
        Copy(1);  // -
        CopyElement(last);
        if (first.value == kRusSmallA && last.value == kRusSmallYa) {
          Emit(kRusSmallYo);
        } else if (first.value == kRusA && last.value == kRusYa) {
          Emit(kRusYo);
        } else if (first.value == kRusA && last.value == kRusSmallYa) {
          Emit(kRusYo);
          Emit(kRusSmallYo);
        }
      } else {
        CopyElement(first);
      }
    }
    if (i_ < in_.size()) Copy(1);  // ]
  }

  std::string_view in_;
  bool extended_;
  size_t i_ = 0;
  std::string out_;
  std::vector<size_t> origin_;
};

}  // namespace

// --- The compiled expression ---------------------------------------------------------------------

struct TRegExprProgram {
  TRegExprProgram() = default;
  TRegExprProgram(const TRegExprProgram&) = delete;
  TRegExprProgram& operator=(const TRegExprProgram&) = delete;
  ~TRegExprProgram() {
    pcre2_match_context_free(matchContext);
    pcre2_code_free(code);
  }

  pcre2_code* code = nullptr;
  pcre2_match_context* matchContext = nullptr;
  int captureCount = 0;
};

namespace {

bool HasCodeUnit(const pcre2_code* code, uint32_t typeInfo, uint32_t unitInfo, uint32_t unit) {
  uint32_t type = 0;
  uint32_t value = 0;
  pcre2_pattern_info(code, typeInfo, &type);
  if (type != 1) return false;
  pcre2_pattern_info(code, unitInfo, &value);
  return value == unit;
}

std::shared_ptr<const TRegExprProgram> CompileProgram(std::string_view expression,
                                                      unsigned modifiers) {
  std::vector<size_t> origin;
  const std::string pattern =
      RangeRewriter(expression, (modifiers & rmExtended) != 0).Run(origin);

  uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  if (modifiers & rmIgnoreCase) options |= PCRE2_CASELESS;
  if (modifiers & rmMultiLine) options |= PCRE2_MULTILINE;
  if (modifiers & rmDotAll) options |= PCRE2_DOTALL;
  if (modifiers & rmExtended) options |= PCRE2_EXTENDED;

  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) throw std::bad_alloc();
  pcre2_set_character_tables(context.get(), Tables1251());
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  pcre2_set_bsr(context.get(), PCRE2_BSR_ANYCRLF);
  pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);

  auto program = std::make_shared<TRegExprProgram>();
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  program->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                options, &error, &errorOffset, context.get());
  if (program->code == nullptr) {
    const size_t at = errorOffset < origin.size() ? origin[errorOffset] : expression.size();
    throw ERegExpr("TRegExpr(comp): " + Pcre2Message(error) + " (pos " + std::to_string(at + 1) +
                       ")",
                   error, static_cast<int>(at));
  }
  // PCRE2 (10.42 at least) takes a first or last code unit of 0xFF as having no other case in
  // byte mode and then searches for it with case counting; in 1251 that byte is "я", whose other
  // case is "Я". Such expressions are compiled again without those start-up searches.
  if (HasCodeUnit(program->code, PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT, 0xFF) ||
      HasCodeUnit(program->code, PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT, 0xFF)) {
    pcre2_code_free(program->code);
    program->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      options | PCRE2_NO_START_OPTIMIZE, &error, &errorOffset, context.get());
    if (program->code == nullptr) throw std::bad_alloc();  // it compiled a moment ago
  }
  uint32_t captures = 0;
  pcre2_pattern_info(program->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  if (captures > static_cast<uint32_t>(TRegExpr::MaxSubExpr)) {
    throw ERegExpr("TRegExpr(comp): too many groups (at most " +
                       std::to_string(TRegExpr::MaxSubExpr) + ")",
                   0, static_cast<int>(expression.size()));
  }
  program->captureCount = static_cast<int>(captures);

  program->matchContext = pcre2_match_context_create(nullptr);
  if (program->matchContext == nullptr) throw std::bad_alloc();
  pcre2_set_match_limit(program->matchContext, TRegExpr::DefaultMatchLimit);
  pcre2_set_heap_limit(program->matchContext, TRegExpr::MatchHeapLimitKiB);
  return program;
}

}  // namespace

// --- TRegExpr ------------------------------------------------------------------------------------

TRegExpr::TRegExpr() = default;
TRegExpr::TRegExpr(std::string_view expression, unsigned modifiers)
    : FExpression(expression), FModifiers(modifiers) {}
TRegExpr::TRegExpr(const TRegExpr&) = default;
TRegExpr& TRegExpr::operator=(const TRegExpr&) = default;
TRegExpr::TRegExpr(TRegExpr&&) noexcept = default;
TRegExpr& TRegExpr::operator=(TRegExpr&&) noexcept = default;
TRegExpr::~TRegExpr() = default;

void TRegExpr::SetExpression(std::string_view expression) {
  FExpression.assign(expression);
  FProgram.reset();
  ClearMatch();
}

void TRegExpr::SetModifiers(unsigned modifiers) {
  FModifiers = modifiers;
  FProgram.reset();
  ClearMatch();
}

void TRegExpr::Compile() { Program(); }

const TRegExprProgram& TRegExpr::Program() {
  if (!FProgram) FProgram = CompileProgram(FExpression, FModifiers);
  return *FProgram;
}

void TRegExpr::ClearMatch() {
  FMatch.clear();
}

bool TRegExpr::Exec(std::string_view input, int offset) {
  FInput.assign(input);
  return ExecPos(offset);
}

bool TRegExpr::ExecPos(int offset) {
  ClearMatch();
  if (offset < 0) RaiseExec("offset must not be negative", 0);
  if (FInput.size() > static_cast<size_t>(INT_MAX)) RaiseExec("text too long", 0);
  return Run(offset);
}

bool TRegExpr::ExecNext() {
  if (FMatch.empty()) return false;
  int offset = static_cast<int>(FMatch[1]);
  if (FMatch[1] == FMatch[0]) ++offset;  // an empty match would be found again
  return ExecPos(offset);
}

bool TRegExpr::Run(int offset) {
  const TRegExprProgram& program = Program();
  if (static_cast<size_t>(offset) > FInput.size()) return false;

  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(program.code, nullptr), &pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  const int rc =
      pcre2_match(program.code, reinterpret_cast<PCRE2_SPTR>(FInput.data()), FInput.size(),
                  static_cast<PCRE2_SIZE>(offset), 0, data.get(), program.matchContext);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) RaiseExec(Pcre2Message(rc), rc);

  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
  const int pairs = program.captureCount + 1;
  FMatch.assign(static_cast<size_t>(pairs) * 2, -1);
  // rc is one more than the highest group that took part; the groups above it are unset.
  for (int n = 0; n < rc && n < pairs; ++n) {
    if (vector[2 * n] == PCRE2_UNSET) continue;
    FMatch[2 * n] = static_cast<int64_t>(vector[2 * n]);
    FMatch[2 * n + 1] = static_cast<int64_t>(vector[2 * n + 1]);
  }
  FSubExprCount = rc - 1;
  return true;
}

int TRegExpr::SubExprMatchCount() const { return FMatch.empty() ? -1 : FSubExprCount; }

int TRegExpr::MatchPos(int n) const {
  if (n < 0 || static_cast<size_t>(n) * 2 >= FMatch.size()) return -1;
  return static_cast<int>(FMatch[2 * n]);
}

int TRegExpr::MatchLen(int n) const {
  if (n < 0 || static_cast<size_t>(n) * 2 >= FMatch.size() || FMatch[2 * n] < 0) return -1;
  return static_cast<int>(FMatch[2 * n + 1] - FMatch[2 * n]);
}

std::string TRegExpr::Match(int n) const {
  const int pos = MatchPos(n);
  if (pos < 0) return {};
  return FInput.substr(static_cast<size_t>(pos), static_cast<size_t>(MatchLen(n)));
}

std::string TRegExpr::Substitute(std::string_view templ) const {
  std::string result;
  size_t i = 0;
  while (i < templ.size()) {
    const char c = templ[i];
    if (c == '\\' && i + 1 < templ.size()) {
      result.push_back(templ[i + 1]);
      i += 2;
      continue;
    }
    if (c != '$') {
      result.push_back(c);
      ++i;
      continue;
    }
    // $&, $n, ${&}, ${n}; anything else leaves the "$" as it is.
    size_t p = i + 1;
    const bool braced = p < templ.size() && templ[p] == '{';
    if (braced) ++p;
    long group = -1;
    if (p < templ.size() && templ[p] == '&') {
      group = 0;
      ++p;
    } else {
      while (p < templ.size() && templ[p] >= '0' && templ[p] <= '9') {
        group = (group < 0 ? 0 : group) * 10 + (templ[p] - '0');
        if (group > INT_MAX / 10) group = INT_MAX / 10;  // far beyond any group; stays out of range
        ++p;
      }
    }
    if (braced) {
      if (p < templ.size() && templ[p] == '}') {
        ++p;
      } else {
        group = -1;
      }
    }
    if (group < 0) {
      result.push_back('$');
      ++i;
      continue;
    }
    result += Match(static_cast<int>(group));
    i = p;
  }
  return result;
}

std::string TRegExpr::Replace(std::string_view input, std::string_view replacement,
                              bool useSubstitution) {
  std::string result;
  size_t previous = 0;
  if (Exec(input)) {
    do {
      const auto pos = static_cast<size_t>(MatchPos(0));
      result.append(FInput, previous, pos - previous);
      if (useSubstitution) {
        result += Substitute(replacement);
      } else {
        result.append(replacement);
      }
      previous = pos + static_cast<size_t>(MatchLen(0));
    } while (ExecNext());
  }
  result.append(FInput, previous);
  return result;
}

std::vector<std::string> TRegExpr::Split(std::string_view input) {
  std::vector<std::string> pieces;
  size_t previous = 0;
  if (Exec(input)) {
    do {
      const auto pos = static_cast<size_t>(MatchPos(0));
      pieces.push_back(FInput.substr(previous, pos - previous));
      previous = pos + static_cast<size_t>(MatchLen(0));
    } while (ExecNext());
  }
  pieces.push_back(FInput.substr(previous));
  return pieces;
}

}  // namespace kr::plat
