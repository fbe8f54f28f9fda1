// Cell trees: a hierarchy of cells that lives in one block, addressed by routes.
//
// Tree block (little-endian; offsets from the start of the block):
//
//   0    4 bytes  cell header: kind 100, total size of the block
//   4    u32      root reference: offset of the root cell, 0 = no root
//   8    4 bytes  user-data cell header: size = 4 + user-data size; kind bit 0 = read-only
//   12   ...      user data
//   then          in a packed tree: every cell reachable from the root, depth first in
//                 pre-order (a NODE, then the subtree of each filled slot, first slot first)
//
// A NODE cell (kind 254) holds one u32 child reference per slot; slot i (1-based) is the u32 at
// offset 4 * i of the NODE. 0 is an empty slot. A reference is the offset of the child from the
// start of the tree block, so a packed tree can be moved, copied and stored as it is.
//
// While a tree is changed, new and grown cells live in blocks of their own, owned by the tree.
// They are kept in a pointer-sized side table of the tree, and their references are
// 0x80000000 + their index in that table (never an address cut to 32 bits); such references only
// exist in memory, packing replaces them by offsets. Every reference is checked before use: an
// offset must name a whole cell inside the block, an index a live entry of the tree's own table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/cells/route.h"

namespace kr {

// A tree is a cell block of kind 100.
using PCellTree = PCell;
using PConstCellTree = PConstCell;

// New block of kind 100 (or the given kind), no root, zero-filled user data.
PCellTree NewCellTree(std::uint32_t userDataSize);
PCellTree NewCellTreeOfKind(std::uint8_t kind, std::uint32_t userDataSize);

// The first user-data byte; nil when the user-data size is 0.
std::uint8_t* CellTreeUserData(PCellTree tree);

void SetCellTreeReadOnly(PCellTree tree, bool readOnly);
bool IsCellTreeReadOnly(PConstCellTree tree);
// Raises "Объект защищен от записи" for a read-only tree.
void CheckCellTreeWritable(PConstCellTree tree);

// The cell at the path (the root for an empty or nil path); nil when the path leads nowhere.
// Never raises.
PCell GetCellAtPath(PCellTree tree, TConstRoute path);
PConstCell GetCellAtPath(PConstCellTree tree, TConstRoute path);

// Slots of the NODE at the path; 0 when the path leads nowhere or not to a NODE.
int CellTreeChildCount(PConstCellTree tree, TConstRoute path);

// Reads many cells of one tree with a single look-up of its side table, for walks that visit
// many cells while the tree does not change (a change to the tree makes the reader stale). Gives
// what GetCellAtPath gives for the same steps.
class TCellTreeReader {
 public:
  TCellTreeReader() = default;
  explicit TCellTreeReader(PConstCellTree tree);
  // The root cell; nil when there is none.
  PConstCell Root() const;
  // The cell in the 1-based slot of the NODE; nil when node is nil or no NODE, the slot lies
  // outside it or is empty, or its reference names nothing.
  PConstCell Child(PConstCell node, std::uint32_t slot) const;

 private:
  PConstCell Resolve(std::uint32_t ref) const;

  const std::uint8_t* Block_ = nullptr;
  std::uint32_t Size_ = 0;
  std::uint32_t DataStart_ = 0;
  const void* Outside_ = nullptr;
};

// Stores the cell at the path, making the way (missing or non-NODE places on the way become
// NODEs, narrow NODEs are widened). The tree takes the cell over, also when the call fails (the
// cell is then freed); the old cell there and its descendants are freed; nil empties the place.
// A cell that is already part of this tree cannot be stored again (store a CopyCell).
void SetCellAtPath(PCellTree tree, TConstRoute path, PCell cell);

// A new NODE of slotCount empty slots at the path (which must walk), freeing what was there.
void NewNodeAtPath(PCellTree tree, TConstRoute path, int slotCount);
// Changes the slot count of the NODE at the path; dropped slots free their cells.
void ResizeNodeAtPath(PCellTree tree, TConstRoute path, int slotCount);
// Inserts an empty slot at a 1-based position of the NODE at the path (0 appends).
void InsertNodeSlot(PCellTree tree, TConstRoute path, int position);
// Frees the cell at the path and empties its slot; a path that leads nowhere changes nothing.
void ClearCellAtPath(PCellTree tree, TConstRoute path);
// Frees the cell at the path and removes its slot (later slots move one down).
void DeleteCellAtPath(PCellTree tree, TConstRoute path);

// 8 + the user-data cell's size + the sizes of every cell reachable from the root; 0 for nil.
std::size_t CellTreePackedSize(PConstCellTree tree);
// A new packed copy (read-only flag cleared); nil gives nil.
PCellTree PackCellTree(PConstCellTree tree);
// Writes the packed copy into a block of blockSize bytes, at least the packed size.
void CopyCellTreeTo(PConstCellTree tree, void* block, std::size_t blockSize);
// True when every cell reachable from the root lies inside the block.
bool CellTreeIsPacked(PConstCellTree tree);
// Packs the tree when needed (the variable receives the packed copy, the old tree is freed);
// returns true when it was packed already.
bool PackCellTreeInPlace(PCellTree& tree);

// Frees every cell the tree owns outside its block, then the block, and sets the variable to
// nil; nil does nothing.
void FreeCellTree(PCellTree& tree);
// Frees every cell the tree owns outside its block and forgets them, but leaves the block to its
// owner: for trees whose block is part of a larger allocation (a piece of the memory cache), so
// that a tree changed in place does not leak its new cells, nor hand them to the next tree laid
// at the same address. Nil does nothing.
void ReleaseCellTreeOutsideCells(PCellTree tree);

// Checks that size bytes at block form a well-formed tree: header size equal to the byte count,
// a user-data cell inside the block, every reference naming a whole cell inside the block, NODE
// sizes a multiple of 4, no cell reachable twice or overlapping another. Raises
// "Повреждено дерево ячеек: <reason>" otherwise.
void CheckCellTreeBlock(const void* block, std::size_t size);

// An empty name means "noname.kro"; makes missing folders, writes a packed copy.
void SaveCellTreeToFile(PConstCellTree tree, std::string_view fileName);
// Reads the whole file as a tree and checks it (CheckCellTreeBlock).
PCellTree LoadCellTreeFromFile(std::string_view fileName);

}  // namespace kr
