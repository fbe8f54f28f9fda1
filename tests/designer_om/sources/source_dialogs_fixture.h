// The value-source dialogs' tests: the designer fixture with the sources model added, and the
// synthetic input that drives a host dialog and the source selection dialog it opens.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "designer_om/routes/route_tree_dialog.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/decl_socket.h"
#include "om_designer_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/keys.h"
#include "sources_model.h"
#include "support/modal_forms.h"
#include "ui/controls/button.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class SourceDialogsTest : public OmDesignerTest, public TSourcesModel {
 protected:
  void ExtendModel(TMetaConstructor& mc) override { ExtendSources(mc, Model, *this); }
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    StoreRouteDialogShowingAll();
  }

  // A click on a field's own button.
  void PressButton(TKRData* field) {
    ASSERT_TRUE(field);
    Click(field->GetButton());
  }

  static TKRCustomTreeItem* FindItem(TKRCustomTree* tree, const std::string& text) {
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (dynamic_cast<TKRTreeItem*>(item)->Text() == text) return item;
    }
    return nullptr;
  }
  static std::string Items(TKRCustomTree* tree) {
    std::string text;
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (!text.empty()) text += "|";
      text += std::string(2 * item->Level(), ' ') + dynamic_cast<TKRTreeItem*>(item)->Text();
    }
    return text;
  }

  // A script step answering the source selection dialog now running: its caption is checked,
  // the source item of that text is chosen with its first functional and OK pressed; with no
  // text the dialog is cancelled.
  std::function<void()> AnswerRouteDialog(const std::string& caption, const std::string& item) {
    return [this, caption, item] {
      TOMRouteTreeDialog* dialog = ModalFormOf<TOMRouteTreeDialog>();
      ASSERT_TRUE(dialog) << "no source selection dialog runs";
      EXPECT_EQ(dialog->GetCaption()->Text(), caption);
      if (item.empty()) {
        dialog->ActionCancel->Execute();
        Run();
        return;
      }
      TKRCustomTreeItem* found = FindItem(dialog->SourcesTree(), item);
      ASSERT_TRUE(found) << Items(dialog->SourcesTree());
      // Placed next to the pressed field, the dialog may reach past the small screen: the item
      // is selected as the keyboard does, and OK pressed as Enter does.
      dialog->SourcesTree()->SelectItem(found);
      Run();
      ASSERT_TRUE(dialog->ActionOk->Enabled()) << Items(dialog->FuncList());
      dialog->ActionOk->Execute();
      Run();
    };
  }

  // The declaration as last committed.
  std::unique_ptr<TDeclaration> Committed() { return Model.keeper.Load(); }
  // Nothing committed since `before` was loaded from the keeper.
  void ExpectNothingStored(const TDeclaration& before) {
    ExpectSameDeclaration(before, *Committed());
  }
};

}  // namespace kr::test
