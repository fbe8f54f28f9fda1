// Cells and trees as a line (a socket) moves them. A received block is filled by the reader, so
// it needs no zero-fill first; a tree goes out as the pieces of its packed form, its large cells
// sent from where they are, so that sending does not first copy them into one packed block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"

namespace kr {

// MakeCell whose data the caller fills in at once: not zero-filled.
PCell MakeCellUnfilled(std::uint8_t kind, std::size_t dataSize);

// One piece of a packed tree: bytes of the gathered buffer (Data nil, at Offset) or a cell of
// the tree where it is (Data).
struct TPackedPiece {
  const std::uint8_t* Data = nullptr;
  std::size_t Offset = 0;
  std::size_t Size = 0;
};

// Cells from this size on are sent where they are; smaller ones are gathered.
inline constexpr std::size_t kPieceInPlaceSize = 16 * 1024;

// The packed form of the tree (the bytes PackCellTree gives) as pieces in order: the header, the
// NODEs and the small cells copied into `gathered`, the large cells named in place. Valid while
// the tree is not changed. Returns the packed size; raises as PackCellTree does (a packed size
// beyond kMaxCellSize, a reference that names nothing).
std::size_t CellTreePackedPieces(PConstCellTree tree, std::vector<std::uint8_t>& gathered,
                                 std::vector<TPackedPiece>& pieces);

}  // namespace kr
