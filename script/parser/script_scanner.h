// The scanner of the script language: the lexical rules over one text, apart from the grammar
// that the parser (script_parser.h) builds on them. Blanks are spaces, tabs and line ends, "//"
// comments to the end of the line and "(* *)" comments, which nest; a stray "*)" is skipped too.
// Key words and symbols compare upper-cased (ASCII letters only); names are ASCII letters, digits
// and "_", a qualified name is "UNIT::NAME".
//
// Positions are 0-based indexes while scanning; an error (EParse) carries the 1-based character
// position the user sees, with the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/base/errors.h"

namespace kr {

class EParse : public Exception {
 public:
  EParse(std::string message, std::int32_t position, std::string text)
      : Exception(std::move(message)), Position(position), Text(std::move(text)) {}
  ~EParse() override;
  std::int32_t Position = 0;
  std::string Text;
};

class TScriptScanner {
 public:
  explicit TScriptScanner(std::string_view text) : FText(text) {}

  static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  static bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
  static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

  int Length() const { return static_cast<int>(FText.size()); }
  // The character at q; '\0' past the end.
  char At(int q) const { return q < Length() ? FText[static_cast<std::size_t>(q)] : '\0'; }

  // Throws EParse with the message at the 1-based position.
  [[noreturn]] void Raise(std::string message, int position) const;

  // Advances q over blanks and comments.
  void SkipBlanks(int& q) const;
  // The word at q, letters compared upper-cased; advances on a match.
  bool Match(int& q, std::string_view word) const {
    if (q + static_cast<int>(word.size()) > Length()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (UpperAscii(At(q + static_cast<int>(i))) != word[i]) return false;
    q += static_cast<int>(word.size());
    return true;
  }
  // Skips blanks, then requires the symbol; the error stands just after the first character that
  // did not match, or at the end of the text.
  void Expect(int& q, std::string_view symbol) const;
  // The name at q (possibly empty), advancing over it.
  std::string ReadName(int& q) const;
  // A name, or "UNIT::NAME" when "::" and a name follow it.
  std::string ReadQualifiedName(int& q) const;

 protected:
  std::string_view FText;
};

}  // namespace kr
