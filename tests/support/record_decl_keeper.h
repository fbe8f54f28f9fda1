// A metadata keeper that holds the declaration as its stored record in memory: a save replaces
// the record, a load (a cancelled alteration's reload) reads it back.
#pragma once

#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "metadata/keeper/decl_keeper.h"

namespace kr::test {

class TRecordDeclKeeper : public TCustomMetaDeclKeeper {
 public:
  ~TRecordDeclKeeper() override { FreeCellTree(FStored); }
  std::unique_ptr<TDeclaration> Load() override {
    return TomDeclarationKeeper::LoadFromRecord(FStored);
  }
  void Save(const TDeclaration& declaration) override {
    PCellTree tree = TomDeclarationKeeper::SaveToRecord(declaration);
    FreeCellTree(FStored);
    FStored = tree;
  }
  void GetStoredVersion(std::string& text) override { text.clear(); }
  void CancelSave() override {}
  bool IsSaving() override { return false; }
  void WaitForSave() override {}
  bool HasStoredData() override { return FStored != nullptr; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }
  // The stored record as it stands; nil before the first save.
  PConstCellTree Record() const { return FStored; }
  // Puts a copy of a record saved before back in place of the stored one, without a save.
  void SetRecord(PConstCellTree tree) {
    PCellTree copy = PackCellTree(tree);
    FreeCellTree(FStored);
    FStored = copy;
  }

 private:
  PCellTree FStored = nullptr;
};

}  // namespace kr::test
