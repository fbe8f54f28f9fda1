// A declaration packed as the keeper stores it: two such records are equal when the keeper would
// write the same bytes, which is how the targets check that memory and the stored model agree.
#pragma once

#include <memory>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"

namespace kr::fuzz {

struct TDeclRecord {
  explicit TDeclRecord(const TDeclaration& declaration) {
    PCellTree tree = TomDeclarationKeeper::SaveToRecord(declaration);
    Packed.reset(PackCellTree(tree));
    FreeCellTree(tree);
  }
  bool operator==(const TDeclRecord& other) const {
    return SameCell(Packed.get(), other.Packed.get());
  }
  TCellHolder Packed;
};

// Owns a packed record kept for the whole run (a declaration's record to put back).
struct TTreeFree {
  void operator()(TCell* tree) const {
    PCellTree owned = tree;
    FreeCellTree(owned);
  }
};
using TTreeHolder = std::unique_ptr<TCell, TTreeFree>;

}  // namespace kr::fuzz
