/*
 * Checks that a cell tree cut into pieces for output gives the same bytes as the tree packed into
 * one block. Trees are built by path, cut with CellTreePackedPieces and joined again, and the
 * result is compared with what PackCellTree makes of the same tree. A piece either points into the
 * tree or refers to a shared buffer, so tree and buffer must both outlive the pieces.
 */
#include "foundation/cells/cell_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cell_test_support.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "support/text_print.h"

namespace kr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::P;

// Takes over the tree given to it and frees it at the end of the scope, also when an exception
// leaves early.
struct TLineTree {
  explicit TLineTree(PCellTree t = NewCellTree(0)) : tree(t) {}
  ~TLineTree() { FreeCellTree(tree); }
  PCellTree tree;
};

// The pieces one after another, as the line carries them.
Bytes Joined(const std::vector<std::uint8_t>& gathered, const std::vector<TPackedPiece>& pieces) {
  Bytes bytes;
  for (const TPackedPiece& piece : pieces) {
    // A piece without a pointer lies in the gathered buffer; an offset stays good when that vector
    // grows and moves, where a pointer would not.
    const std::uint8_t* from = piece.Data ? piece.Data : gathered.data() + piece.Offset;
    bytes.insert(bytes.end(), from, from + piece.Size);
  }
  return bytes;
}

Bytes PackedBytes(PConstCellTree tree) {
  // Packing makes a separate tree, freed here; its block starts with a cell header, so CellSize
  // covers the whole of it.
  TLineTree packed(PackCellTree(tree));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(packed.tree);
  return Bytes(bytes, bytes + CellSize(packed.tree));
}

TEST(CellLine, PiecesOfATreeAreItsPackedBytesWithLargeCellsLeftInPlace) {
  const std::string large(kPieceInPlaceSize, 'L');
  struct TCase {
    const char* name;
    void (*build)(PCellTree tree, const std::string& large);
    std::size_t inPlace;  // pieces that point into the tree
  };
  const TCase cases[] = {
      {"empty", [](PCellTree, const std::string&) {}, 0},
      {"small cells and an empty slot",
       [](PCellTree tree, const std::string&) {
         SetCellAtPath(tree, P{1}, IntegerToCell(7));
         SetCellAtPath(tree, P{3}, StringToCell("x"));
       },
       0},
      {"a large cell between small ones, nested",
       [](PCellTree tree, const std::string& text) {
         SetCellAtPath(tree, P{1}, StringToCell("head"));
         SetCellAtPath(tree, P{2, 1}, StringToCell(text));
         SetCellAtPath(tree, P{2, 3}, IntegerToCell(5));
         SetCellAtPath(tree, P{4}, StringToCell("tail"));
       },
       1},
      {"large cells side by side, one at the end",
       [](PCellTree tree, const std::string& text) {
         SetCellAtPath(tree, P{1}, StringToCell(text));
         SetCellAtPath(tree, P{2}, StringToCell(text + "2"));
         SetCellAtPath(tree, P{3, 2}, StringToCell(text + "3"));
       },
       3},
      {"just below the in-place size",
       [](PCellTree tree, const std::string& text) {
         // A STR cell adds a 4-byte header and a closing zero: kPieceInPlaceSize - 6 + 5 is one
         // byte below the limit, so the cell is gathered.
         SetCellAtPath(tree, P{1}, StringToCell(text.substr(0, kPieceInPlaceSize - 6)));
       },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLineTree tree;
    c.build(tree.tree, large);
    std::vector<std::uint8_t> gathered;
    std::vector<TPackedPiece> pieces;
    const std::size_t size = CellTreePackedPieces(tree.tree, gathered, pieces);
    const Bytes expected = PackedBytes(tree.tree);
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(Joined(gathered, pieces), expected);
    std::size_t inPlace = 0;
    for (const TPackedPiece& piece : pieces) inPlace += piece.Data != nullptr;
    EXPECT_EQ(inPlace, c.inPlace);
    // A packed tree gives the same bytes again.
    TLineTree packed(PackCellTree(tree.tree));
    // The vectors still hold the first run's result, so the call has to replace it rather than
    // append.
    CellTreePackedPieces(packed.tree, gathered, pieces);
    EXPECT_EQ(Joined(gathered, pieces), expected);
  }
}

TEST(CellLine, ATreeTooLargeForOneBlockRaisesAsPackingDoes) {
  TLineTree tree;
  // Two halves already reach kMaxCellSize before the headers are added, though either cell fits
  // alone.
  const std::string big(kMaxCellSize / 2, 'b');
  SetCellAtPath(tree.tree, P{1}, StringToCell(big));
  SetCellAtPath(tree.tree, P{2}, StringToCell(big));
  std::vector<std::uint8_t> gathered;
  std::vector<TPackedPiece> pieces;
  EXPECT_THROW_MSG(PackCellTree(tree.tree), EKRException,
                   "Размер копируемого объекта превышает максимальный для ячейки");
  EXPECT_THROW_MSG(CellTreePackedPieces(tree.tree, gathered, pieces), EKRException,
                   "Размер копируемого объекта превышает максимальный для ячейки");
}

TEST(CellLine, AnUnfilledCellHasItsHeader) {
  TCellHolder cell(MakeCellUnfilled(kCellStr, 100));
  EXPECT_EQ(CellKind(cell.get()), kCellStr);
  EXPECT_EQ(CellSize(cell.get()), 104u);
  // The size asked for is that of the data; the header's 4 bytes push this one over the limit.
  EXPECT_THROW_MSG(MakeCellUnfilled(kCellStr, kMaxCellSize), EKRException, "Размер ячейки >8Mb");
}

}  // namespace
}  // namespace kr
