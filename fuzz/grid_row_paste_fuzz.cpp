// Arbitrary bytes as the clipboard text pasted as a row into three columns and copied back: the
// text is split at its tabs, the first three pieces unescaped into cell texts, and the cells
// copied as a row again. Splitting and unescaping must stay inside the text; every cell text must
// survive its own escaping; and pasting the copied row must give the same cells again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "components/grid/grid_row_text.h"

using namespace kr;

namespace {

constexpr std::size_t kColumns = 3;

// The cell texts that pasting the row text gives to the columns, as many as there are pieces.
std::vector<std::string> PastedCells(std::string_view text) {
  std::vector<std::string> cells;
  for (const std::string& piece : SplitRowText(text)) {
    if (cells.size() == kColumns) break;
    cells.push_back(UnescapeRowPiece(piece));
  }
  return cells;
}

std::string CopiedRow(const std::vector<std::string>& cells) {
  std::vector<std::string> pieces;
  for (const std::string& cell : cells) pieces.push_back(EscapeRowPiece(cell));
  return JoinRowPieces(pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> cells = PastedCells(text);
  for (const std::string& cell : cells) {
    if (cell.size() > text.size()) std::abort();
    if (UnescapeRowPiece(EscapeRowPiece(cell)) != cell) std::abort();
  }
  const std::string copied = CopiedRow(cells);
  // Escaped pieces hold no tab: the copied row has exactly one between each two cells.
  const auto tabs = static_cast<std::size_t>(std::count(copied.begin(), copied.end(), '\t'));
  if (!cells.empty() && tabs != cells.size() - 1) std::abort();
  if (PastedCells(copied) != cells) std::abort();
  return 0;
}
