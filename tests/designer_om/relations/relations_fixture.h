// The designer fixture with what the relation and sorting tests add to its model
// (relations_model.h), its declaration read back once from the keeper's record, so that a later
// save and reload compare equal field by field.
#pragma once

#include "om_designer_fixture.h"
#include "relations_model.h"

namespace kr::test {

class RelationsTest : public OmDesignerTest {
 protected:
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    // A declaration made in memory keeps a few fields that its record form sets otherwise
    // (declaration flags, the GUID given on reading): the record is written and read back
    // until it stands, so that every later comparison sees only what a test changed.
    for (int round = 0; round < 2; ++round) {
      Model.keeper.Save(Decl());
      Global().BeginUpdate();
      Global().CancelUpdate();
    }
  }
  void ExtendModel(TMetaConstructor& mc) override { Rel.Extend(mc, Model); }

  TRelationsModel Rel;
};

}  // namespace kr::test
