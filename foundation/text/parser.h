// TKRParser: a scanner over one text with a 1-based position and a stack of saved positions, used
// by the string-parsing script functions, the text formulas and the date and time readers.
//
// The position runs from 1 to length + 1 (past the end). A reader that does not find what it
// looks for leaves the position where it was, so callers try one reading after another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace kr {

// A text that does not read as expected; Position is where it went wrong, −1 when unknown.
class EKRParse : public plat::Exception {
 public:
  EKRParse(std::string message, std::int32_t position)
      : plat::Exception(std::move(message)), Position(position) {}
  ~EKRParse() override;

  std::int32_t Position = 0;
};

class TKRParser {
 public:
  TKRParser() = default;

  // Sets the text; the position goes back to 1.
  void SetText(std::string text);
  const std::string& Text() const { return FText; }

  std::int32_t Position() const { return FPosition; }
  // Kept within 1..length + 1.
  void SetPosition(std::int32_t position);

  // The position lies past the last character.
  bool AtEnd() const;

  // Pushes the position / pops the last pushed one (1 when none is left) and, unless `keep`, moves
  // back to it. Returns the popped position.
  void SavePos();
  std::int32_t RestorePos(bool keep);

  // When the text at the position starts with the token (byte for byte when exact, else ignoring
  // the case of ASCII letters), moves past it and answers true.
  bool Accept(std::string_view token, bool exact);

  // Moves past characters that occur in `set`, at most `max` of them when max is not 0; returns how
  // many it passed.
  int SkipChars(std::string_view set, int max = 0);
  // SkipChars with the blank alone.
  int SkipSpaces();

  // The run of characters whose code is above 64 ("A" and up, Cyrillic letters included).
  std::string ReadWord();

  // The text from the position up to the first place where one of the delimiters starts (an empty
  // delimiter starts everywhere), or to the end; the position stays at the delimiter.
  std::string ReadUntil(const std::vector<std::string>& delimiters);

  // A number at the position: an optional "$" or "-" first, then digits and, unless integersOnly,
  // decimal points (never first). "$" reads hexadecimal ("$1F"), anything else goes through
  // StrToFloatAnySep. A text that does not convert leaves the position and answers false.
  bool ReadFloat(long double& value, bool integersOnly);

  // When the text at the position starts with `opening`, the text up to its matching `closing`
  // (nested pairs counted when the two differ); the position moves past the closing string. No
  // match, or an empty opening or closing string, answers false and leaves the position.
  bool ReadEnclosed(std::string_view opening, std::string_view closing, std::string& text);
  // ReadEnclosed, raising EKRParse "Ождается строка" with position −1 when it answers false.
  void ExpectEnclosed(std::string_view opening, std::string_view closing, std::string& text);

 private:
  // The text at the 1-based position starts with `token`, byte for byte.
  bool StartsAt(std::size_t position, std::string_view token) const;

  std::int32_t FPosition = 1;
  std::string FText;
  std::vector<std::int32_t> FPositions;
};

}  // namespace kr
