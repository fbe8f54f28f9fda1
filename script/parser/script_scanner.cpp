/*
 * Moves an index over one text: past blanks and comments, over a required symbol or over a name.
 * The methods change nothing but the caller's index, so the parser can try a construct on a copy
 * and go back by dropping it.
 */
#include "script/parser/script_scanner.h"

#include "platform/format.h"

namespace kr {

EParse::~EParse() = default;

void TScriptScanner::Raise(std::string message, int position) const {
  throw EParse(std::move(message), position, std::string(FText));
}

void TScriptScanner::SkipBlanks(int& q) const {
  for (;;) {
    const int before = q;
    while (q < Length() && (At(q) == ' ' || At(q) == '\t' || At(q) == '\r' || At(q) == '\n')) ++q;
    if (At(q) == '/' && At(q + 1) == '/') {
      q += 2;
      while (q < Length() && At(q) != '\r' && At(q) != '\n') ++q;
      while (q < Length() && (At(q) == '\r' || At(q) == '\n')) ++q;
    } else if (At(q) == '(' && At(q + 1) == '*') {
      q += 2;
      // Depth of open comments: "(* a (* b *) c *)" goes 1, 2, 1, 0. An unclosed comment runs to
      // the end of the text.
      int open = 1;
      while (q < Length() && open > 0) {
        if (At(q) == '(' && At(q + 1) == '*') {
          ++open;
          q += 2;
        } else if (At(q) == '*' && At(q + 1) == ')') {
          --open;
          q += 2;
        } else {
          ++q;
        }
      }
    } else if (At(q) == '*' && At(q + 1) == ')') {
      q += 2;
    }
    // Blanks and comments may alternate, so passes repeat until one moves nothing.
    if (q == before) return;
  }
}

void TScriptScanner::Expect(int& q, std::string_view symbol) const {
  SkipBlanks(q);
  int r = q;
  for (char c : symbol) {
    if (r >= Length()) Raise(plat::Format("Ожидается \"%s\"", {symbol}), Length() + 1);
    if (UpperAscii(At(r)) != c) Raise(plat::Format("Ожидается \"%s\"", {symbol}), r + 2);
    ++r;
  }
  q = r;
}

std::string TScriptScanner::ReadName(int& q) const {
  const int start = q;
  while (IsNameChar(At(q))) ++q;
  return std::string(FText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(q - start)));
}

std::string TScriptScanner::ReadQualifiedName(int& q) const {
  std::string name = ReadName(q);
  // Without a name character after "::" the colons stay unread and the first name is returned
  // alone.
  if (!name.empty() && At(q) == ':' && At(q + 1) == ':' && IsNameChar(At(q + 2))) {
    q += 2;
    name += "::" + ReadName(q);
  }
  return name;
}

}  // namespace kr
