// Helpers of the declaration record tests: records saved, changed and loaded again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/container_index_keeper.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"

namespace kr::test {

// Owns a record tree.
struct TTree {
  explicit TTree(PCellTree t = nullptr) : Tree(t) {}
  ~TTree() { FreeCellTree(Tree); }
  TTree(const TTree&) = delete;
  TTree& operator=(const TTree&) = delete;
  PCellTree Tree;
};

// Saves the declaration and loads it back; the keeper's messages go to messages when given.
inline std::unique_ptr<TDeclaration> RoundTrip(const TDeclaration& decl,
                                               std::vector<std::string>* messages = nullptr) {
  TTree record(TomDeclarationKeeper::SaveToRecord(decl));
  TContainerIndexKeeper container(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record.Tree, false));
  TomDeclarationKeeper keeper;
  if (messages) keeper.OnShowMessage = [messages](const std::string& m) { messages->push_back(m); };
  return keeper.Read(container);
}

// Rewrites one value of the first type entry (or of one of its children) of a saved record.
using TEdit = std::function<void(TContainerIndexKeeper&)>;
inline PCellTree EditedRecord(const TDeclaration& decl, int typeEntry, const TEdit& edit) {
  TTree record(TomDeclarationKeeper::SaveToRecord(decl));
  TContainerIndexKeeper c(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record.Tree, true));
  record.Tree = nullptr;
  TomDeclarationKeeper().ReadFormatVersion(c);
  if (typeEntry == 0) {
    edit(c);
  } else {
    c.BeginChild(1, typeEntry);
    edit(c);
    c.Modified = true;
    c.EndChild();
  }
  return c.DetachTree();
}

}  // namespace kr::test
