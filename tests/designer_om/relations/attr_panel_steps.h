// Synthetic input for the attribute panels' tests on the designer fixture: a panel shown in a
// property host dialog whose modal run the fixture's script drives, clicks that never make a
// double click, an item picked from a combo box's or a list's rows, typed text, and the errors
// that actions raised (the application's exception handler collects them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/decl_keeper_compare.h"
#include "metadata/keeper/decl_keeper.h"
#include "om_designer_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "platform/gui/clock.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class AttrPanelTest : public OmDesignerTest {
 protected:
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    // The fixture's variables are stored with the model: the record and the live declaration
    // start equal.
    Model.keeper.Save(Decl());
    plat::Application().OnException = [this](const std::exception& error) {
      Errors.push_back(error.what());
    };
  }
  void TearDown() override {
    plat::Application().OnException = nullptr;
    OmDesignerTest::TearDown();
  }

  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The clock moves on after each click, so that two clicks never make a double click.
  void ClickNow(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    static_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(1000);
  }
  void ClickControlStep(plat::TControl* control) {
    Step([this, control] { ClickNow(Centre(control)); });
  }
  // Clicks the row of a list's item (scrolled into view first). The list is asked for when the
  // steps run, so that it may belong to a dialog that is not shown yet.
  void ClickRowSteps(std::function<TKRTree*()> list, std::function<TKRCustomTreeItem*()> find) {
    Step([list, find] {
      TKRCustomTreeItem* item = find();
      ASSERT_NE(item, nullptr);
      list()->MakeItemVisible(item);
    });
    Step([this, list, find] {
      TKRCustomTreeItem* item = find();
      ASSERT_NE(item, nullptr);
      const plat::TRect row = item->RowRect();
      ClickNow(
          list()->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
    });
  }
  void ClickRowSteps(TKRTree* list, std::function<TKRCustomTreeItem*()> find) {
    ClickRowSteps([list] { return list; }, std::move(find));
  }
  // Drops the combo's list down by a click on its text, then clicks the item that find gives.
  void ChooseItemSteps(TKRComboBox* combo, std::function<TKRCustomTreeItem*()> find) {
    Step([this, combo] { ClickNow(combo->ClientToScreen({20, combo->Height() / 2})); });
    Step([combo] { ASSERT_TRUE(combo->DroppedDown()); });
    ClickRowSteps(combo->List(), std::move(find));
    Step([] {});  // the pick lands
  }
  // The same for the item with the data.
  void ChooseSteps(TKRComboBox* combo, std::intptr_t data) {
    ChooseItemSteps(combo, [combo, data]() -> TKRCustomTreeItem* {
      TKRTreeItemList* items = combo->GetItems();
      for (int i = 0; i < items->Count(); ++i) {
        auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
        if (item && item->Data == data) return item;
      }
      return nullptr;
    });
  }
  // Replaces an edit's text: the focused edit has its text selected, the typed text replaces it
  // and Tab ends the edit.
  void TypeSteps(TKREdit* edit, const std::string& text) {
    Step([edit] { edit->SetFocus(); });
    Step([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }
  void OkStep(TKRPropHostDialog* dialog) { ClickControlStep(dialog->ButtonOk); }
  void CancelStep(TKRPropHostDialog* dialog) { ClickControlStep(dialog->ButtonCancel); }

  // The panel (owned by the dialog) in a host dialog on the desktop.
  std::unique_ptr<TKRPropHostDialog> Host(TKRPropPanelCustom* panel) {
    auto dialog = std::make_unique<TKRPropHostDialog>();
    dialog->SetParent(Desktop.get());
    dialog->InsertComponent(panel);
    dialog->SetPanel(panel);
    // The fixture's screen is 320 x 240: the dialog fills it, so that its buttons can be clicked.
    dialog->SetBounds(0, 0, 320, 240);
    return dialog;
  }
  // The stored record, read back as a new declaration.
  std::unique_ptr<TDeclaration> Stored() { return Model.keeper.Load(); }
  // The declaration as its record reads back.
  static std::unique_ptr<TDeclaration> RoundTrip(const TDeclaration& declaration) {
    PCellTree tree = TomDeclarationKeeper::SaveToRecord(declaration);
    std::unique_ptr<TDeclaration> copy = TomDeclarationKeeper::LoadFromRecord(tree);
    FreeCellTree(tree);
    return copy;
  }
  // What was committed reloads as the live declaration stands.
  void ExpectStoredEqualsLive() { ExpectSameDeclaration(*RoundTrip(Decl()), *Stored()); }

  std::vector<std::string> Errors;
};

}  // namespace kr::test
