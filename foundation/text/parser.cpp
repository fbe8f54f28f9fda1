/*
 * Scans one text from left to right through a single 1-based position that the readers share.
 * Those that can fail work with a local index and move FPosition only after success, so a caller
 * can try one reading after another. SavePos and RestorePos wrap a group of readings that has to
 * be undone together. Inside the methods the position is mostly turned into a 0-based index by
 * subtracting 1.
 */
#include "foundation/text/parser.h"

#include <algorithm>

#include "foundation/text/number_format.h"
#include "platform/numconv.h"

namespace kr {

EKRParse::~EKRParse() = default;

namespace {

// Bytes outside A to Z come back as they are, so Accept without exact still tells upper and lower
// case Cyrillic letters apart.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void TKRParser::SetText(std::string text) {
  FText = std::move(text);
  FPosition = 1;
}

void TKRParser::SetPosition(std::int32_t position) {
  // Counted in 64 bits so that adding 1 cannot overflow. The upper bound is at least 1 even for an
  // empty text, as clamp requires; in "abc" position 9 becomes 4 and -2 becomes 1.
  const auto last = static_cast<std::int64_t>(FText.size()) + 1;
  FPosition = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 1, last));
}

bool TKRParser::AtEnd() const { return static_cast<std::size_t>(FPosition) > FText.size(); }

void TKRParser::SavePos() { FPositions.push_back(FPosition); }

std::int32_t TKRParser::RestorePos(bool keep) {
  std::int32_t saved = 1;
  if (!FPositions.empty()) {
    saved = FPositions.back();
    FPositions.pop_back();
  }
  // The mark is popped either way; with keep the caller drops it and holds on to the progress made
  // since SavePos.
  if (!keep) SetPosition(saved);
  return saved;
}

bool TKRParser::StartsAt(std::size_t position, std::string_view token) const {
  const std::size_t at = position - 1;
  // The first test guards the subtraction, which would wrap for a position beyond the end. An
  // empty token matches at any position up to length + 1.
  return at <= FText.size() && FText.size() - at >= token.size() &&
         FText.compare(at, token.size(), token) == 0;
}

bool TKRParser::Accept(std::string_view token, bool exact) {
  const std::size_t at = static_cast<std::size_t>(FPosition) - 1;
  if (at > FText.size() || FText.size() - at < token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char a = FText[at + i], b = token[i];
    if (exact ? a != b : AsciiLower(a) != AsciiLower(b)) return false;
  }
  // Reached only when the whole token matched. An empty token is accepted without moving, so a
  // loop over Accept needs a non-empty one.
  FPosition += static_cast<std::int32_t>(token.size());
  return true;
}

int TKRParser::SkipChars(std::string_view set, int max) {
  int count = 0;
  while (!AtEnd() && (max == 0 || count < max) &&
         set.find(FText[static_cast<std::size_t>(FPosition) - 1]) != std::string_view::npos) {
    ++FPosition;
    ++count;
  }
  return count;
}

int TKRParser::SkipSpaces() { return SkipChars(" "); }

std::string TKRParser::ReadWord() {
  const std::size_t start = static_cast<std::size_t>(FPosition) - 1;
  // The unsigned comparison keeps bytes from 128 up in the word where char is signed. Digits and
  // blanks end it, so "Дата1" gives "Дата".
  std::size_t end = start;
  while (end < FText.size() && static_cast<unsigned char>(FText[end]) > 64) ++end;
  FPosition += static_cast<std::int32_t>(end - start);
  return FText.substr(start, end - start);
}

std::string TKRParser::ReadUntil(const std::vector<std::string>& delimiters) {
  const std::size_t start = static_cast<std::size_t>(FPosition) - 1;
  std::size_t at = start;
  for (; at < FText.size(); ++at) {
    const bool found = std::any_of(delimiters.begin(), delimiters.end(),
                                   [&](const std::string& d) { return StartsAt(at + 1, d); });
    if (found) break;
  }
  FPosition += static_cast<std::int32_t>(at - start);
  return FText.substr(start, at - start);
}

bool TKRParser::ReadFloat(long double& value, bool integersOnly) {
  const std::size_t start = static_cast<std::size_t>(FPosition) - 1;
  std::size_t end = start;
  for (; end < FText.size(); ++end) {
    const char c = FText[end];
    const bool first = end == start;
    // Only collects candidates: "1.2.3" is taken whole and left to the conversion to judge. A
    // comma ends the number, and with integersOnly so does a point, so "12.5" gives 12 and stops
    // at the point.
    const bool taken = (c >= '0' && c <= '9') || ((c == '$' || c == '-') && first) ||
                       (c == '.' && !integersOnly && !first);
    if (!taken) break;
  }
  if (end == start) return false;

  const std::string number = FText.substr(start, end - start);
  try {
    if (number[0] == '$') {
      std::int32_t whole;
      if (!plat::TryStrToInt(number, whole)) return false;
      value = whole;
    } else {
      value = StrToFloatAnySep(number);
    }
  } catch (const plat::EConvertError&) {
    // Neither value nor the position has changed yet, for instance after a lone "-".
    return false;
  }
  FPosition += static_cast<std::int32_t>(end - start);
  return true;
}

bool TKRParser::ReadEnclosed(std::string_view opening, std::string_view closing,
                             std::string& text) {
  // With an empty opening or closing string the scan could not move on.
  if (opening.empty() || closing.empty()) return false;
  const std::size_t start = static_cast<std::size_t>(FPosition);
  if (!StartsAt(start, opening)) return false;

  const std::size_t inner = start + opening.size();
  int depth = 1;
  std::size_t at = inner;
  while (at <= FText.size()) {
    // Equal strings, such as two quotes, cannot nest: the next occurrence must close, or depth
    // would only grow. For "(a(b)c)d" depth goes 1, 2, 1, 0, giving "a(b)c" and position 8.
    if (opening != closing && StartsAt(at, opening)) {
      ++depth;
      at += opening.size();
    } else if (StartsAt(at, closing)) {
      if (--depth == 0) {
        text = FText.substr(inner - 1, at - inner);
        FPosition = static_cast<std::int32_t>(at + closing.size());
        return true;
      }
      at += closing.size();
    } else {
      ++at;
    }
  }
  // The text ended with a pair still open; text and FPosition are untouched.
  return false;
}

void TKRParser::ExpectEnclosed(std::string_view opening, std::string_view closing,
                               std::string& text) {
  if (!ReadEnclosed(opening, closing, text)) throw EKRParse("Ождается строка", -1);
}

}  // namespace kr
