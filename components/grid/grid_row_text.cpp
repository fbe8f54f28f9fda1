/*
 * Writes cell texts into one tab-separated line and takes such a line apart again. Each cell must
 * be escaped before joining and unescaped after splitting: an escaped piece holds no tab, so a tab
 * in the joined text is a separator and nothing else. Unescaping first would bring a cell's own
 * tabs back and cut the cell in two.
 */
#include "components/grid/grid_row_text.h"

namespace kr {

namespace {

constexpr char kEscape = '\\';
constexpr char kTab = '\t';

// The value of a hexadecimal digit, -1 for any other byte.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeRowPiece(std::string_view piece) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(piece.size());
  for (const char c : piece) {
    if (c == kTab || c == kEscape) {
      const auto code = static_cast<unsigned char>(c);
      out += kEscape;
      out += kDigits[code >> 4];
      out += kDigits[code & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeRowPiece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == kEscape && piece.size() - i > 2) {
      const int high = HexValue(piece[i + 1]);
      const int low = HexValue(piece[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // With the loop's own step this passes three bytes, so a decoded backslash never starts
        // another escape: "\5C09" gives the text "\09", not a tab.
        i += 2;
        continue;
      }
    }
    out += piece[i];
  }
  return out;
}

std::string JoinRowPieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += kTab;
    out += pieces[i];
  }
  return out;
}

std::vector<std::string> SplitRowText(std::string_view text, std::size_t limit) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  while (pieces.size() < limit) {
    const size_t tab = text.find(kTab, start);
    // After a tab at the very end start equals the text's size; substr is still valid there and
    // gives the empty last piece.
    if (tab == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  return pieces;
}

}  // namespace kr
