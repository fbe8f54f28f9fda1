// A tree without header bytes written in memory and handed out packed, in one block: for trees
// written anew many times over (a row per object), whose cells would otherwise each be an
// allocation of their own. Writes follow SetCellAtPath: the way is made (a missing place or a data
// cell on the way becomes a NODE, a narrow NODE is widened to the step) and the write replaces
// what was at the route. Build gives the bytes PackCellTree gives for a tree that had the same
// writes. The builder keeps its memory between trees (Clear), so a warm builder allocates only
// the block it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"

namespace kr {

class TCellTreeBuilder {
 public:
  // Forgets every cell written; keeps the memory.
  void Clear();
  bool IsEmpty() const { return FRoot == 0; }

  // A data cell of the kind (not kCellNode) with the bytes (nil with a size: zeros) at the route
  // of count steps, each from 1. Raises "Задан неверный путь к ячейке" for a step 0 and
  // "Размер ячейки >8Mb" for a cell too large (nothing is changed then).
  void SetData(const std::uint32_t* steps, int count, std::uint8_t kind, const void* data,
               std::uint32_t size);
  // The kind of the cell at the route (kCellNode for a NODE) into kind; false when the route
  // leads nowhere.
  bool KindAt(const std::uint32_t* steps, int count, std::uint8_t& kind) const;
  // The cell at the route and everything below it as a new tree (no header bytes; no root when
  // the route leads nowhere). The caller frees it.
  PCellTree CopyOut(const std::uint32_t* steps, int count) const;
  // The root of the tree and everything below it put at the route in place of what was there:
  // the way is made as SetCellAtPath makes it. A tree without a root empties the place as
  // ClearCellAtPath does (a route that leads nowhere changes nothing).
  void PutTree(const std::uint32_t* steps, int count, PConstCellTree tree);

  // The tree written so far. Packed in one block while it fits a cell; a larger one is handed out
  // unpacked (its cells kept outside the block), as a tree written cell by cell would be.
  PCellTree Build() const;

 private:
  struct TNode {
    bool Container = false;
    std::uint8_t Kind = 0;
    std::uint32_t DataAt = 0;
    std::uint32_t DataSize = 0;
    std::vector<std::uint32_t> Slots;  // node number + 1; 0 an empty slot
  };

  std::uint32_t NewNode(bool container);
  // Makes the way to the route's last step; answers its place as the owner (node number + 1, 0
  // for the root variable) and the slot, which stay valid while nodes are made.
  void MakeWay(const std::uint32_t* steps, int count, std::uint32_t& owner, std::uint32_t& slot);
  std::uint32_t& Place(std::uint32_t owner, std::uint32_t slot) {
    return owner == 0 ? FRoot : FNodes[owner - 1].Slots[slot - 1];
  }
  // The node number + 1 at the route; 0 when it leads nowhere.
  std::uint32_t Find(const std::uint32_t* steps, int count) const;
  std::uint32_t Import(PConstCell cell, const TCellTreeReader& reader, int depth);
  void Export(std::uint32_t node, PCellTree tree, TRoute& route) const;
  std::size_t PackedSize(std::uint32_t node) const;
  std::size_t PackInto(std::uint32_t node, std::uint8_t* block, std::size_t place) const;

  std::vector<TNode> FNodes;
  std::size_t FUsed = 0;
  std::vector<std::uint8_t> FBytes;
  std::uint32_t FRoot = 0;
};

}  // namespace kr
