// The object-model designer's tests: the small model of runtime/omui/om_model.h extended in one
// more alteration session, the facade opened on it as in runtime/omui/om_fixture.h (headless back
// end with a desktop filling the screen, manual clock, form store and variables of OmTest), and
// the engine services composed up to the designer's module. Metadata only: no data service runs.
//
// The model and the ids of what the extension adds: om_designer_model.h.
//
// ExtendModel runs inside the extension's session, after everything above is made: a test
// support header adds its own classes and attributes there without editing this one.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "designer_om/designer_om_module.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "ui/trees/combo_box.h"
#include "platform/gui/clock.h"
#include "ui/trees/tree.h"
#include "om_designer_model.h"
#include "runtime/omui/om_desktop_fixture.h"
#include "support/engine_fixture.h"

namespace kr::test {

class OmDesignerTest : public OmDesktopTest, public TOmDesignerModel {
 protected:
  void SetUp() override {
    Services.emplace(ComposeEngineUpTo(DesignerOMModule()));
    Extend();
    if (HasFatalFailure()) return;
    OmDesktopTest::SetUp();
  }
  void TearDown() override {
    OmDesktopTest::TearDown();
    Services.reset();
  }

  // Synthetic input on the headless screen: each press after a second of the manual clock, the
  // messages run after it.
  static void Advance() {
    static_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(1000);
  }
  void Click(plat::TControl* control) {
    ASSERT_TRUE(control);
    Advance();
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Advance();
    Run();
  }
  // The screen point of an item's row (after its button cell), scrolled into view first.
  plat::TPoint ItemPoint(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    return tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2});
  }
  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_TRUE(item);
    Advance();
    Backend->Click(ItemPoint(tree, item));
    Advance();
    Run();
  }
  void DoubleClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_TRUE(item);
    Advance();
    const plat::TPoint point = ItemPoint(tree, item);
    Backend->Click(point);
    Backend->Click(point);
    Run();
  }
  // Drops the combo's list down by a click on its text and clicks the item with the data.
  void Choose(TKRComboBox* combo, std::intptr_t data) {
    Advance();
    Backend->Click(combo->ClientToScreen({20, combo->Height() / 2}));
    Advance();
    Run();
    ASSERT_TRUE(combo->DroppedDown());
    TKRTreeItemList* items = combo->GetItems();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      if (!item || item->Data != data) continue;
      combo->List()->MakeItemVisible(item);
      Run();
      const plat::TRect row = item->RowRect();
      const plat::TPoint point = combo->List()->ClientPanel()->ClientToScreen(
          {row.Left + 20, (row.Top + row.Bottom) / 2});
      Backend->MouseMove(point);
      Backend->Click(point);
      Advance();
      Run();
      return;
    }
    ADD_FAILURE() << "no item with data " << data;
  }

  // Runs inside the extension's alteration session; nothing here.
  virtual void ExtendModel(TMetaConstructor& mc) {}

  TMetaConstructor& MC() { return *Model.mc; }
  TDeclaration& Decl() { return Model.Decl(); }
  // The declared type and attribute; a missing one fails the test with an exception.
  TType& DeclType(std::int32_t idt) {
    TType* type = Decl().TypeByIDT(idt);
    if (!type) throw std::runtime_error("no declared type " + std::to_string(idt));
    return *type;
  }
  TAttr& DeclAttr(std::int32_t idt, std::int32_t ida) {
    TAttr* attr = DeclType(idt).AttrByIDAOrNil(ida);
    if (!attr) throw std::runtime_error("no declared attribute " + std::to_string(ida));
    return *attr;
  }

  // A dialog parented on the desktop at the top left, as large as the test screen.
  template <class T>
  std::unique_ptr<T> NewDialog() {
    auto dialog = std::make_unique<T>();
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 320, 240);
    return dialog;
  }
  // The source selection dialog shows every kind of route with all its functionals, one level at
  // a time (mode "B"), as a designer's earlier use left it.
  static void StoreRouteDialogShowingAll() {
    TConfigStore store(kRouteTreeDialogStore);
    store.WriteCell(kRouteShowAllKey, BooleanToCell(-1));
    store.WriteCell(kRouteShowFuncsKey, BooleanToCell(-1));
    store.WriteCell(kRouteModeKey, IntegerToCell(rtmB));
  }

  std::optional<plat::TScopedEngineServices> Services;

 private:
  void Extend() {
    ExtendOmModel(Model, [this](TMetaConstructor& mc) { ExtendModel(mc); });
  }
};

}  // namespace kr::test
