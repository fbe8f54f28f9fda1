// The sortings page of a list data source and the sort-conflict dialog on the headless back end,
// over a list of orders: its sorting settings edited as a copy, and the sortings that the
// clients' list of orders lacks.
#include "designer/datasources/ds_sortings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_sorting.h"
#include "designer_om/relations/sortings.h"
#include "ds_fixture.h"
#include "runtime/omui/entity_display.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Gives the form a list source of orders and checks two windows that work on its sorting settings.
// Page tests call GiveSortings before ShowPage, so the panel has settings to copy, and then
// compare panel->Sorting() with Orders->SortingProps() to see which side a step has changed. The
// conflict tests use the derived fixture and hand the dialog a local TDSSortingProps instead of
// the source's own. Rows are found by the IDA of the attribute address they carry, not by
// position.
class DSSortingsTest : public DSDialogsTest {
 protected:
  void SetUp() override {
    DSDialogsTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so this check keeps AddSource
    // from running on a fixture that was not finished.
    if (HasFatalFailure()) return;
    Orders = AddSource(Model.Order, true, "Заказы");
    ASSERT_NE(nullptr, Orders);
  }
  void TearDown() override {
    // The page's panel points at Orders, so it goes before the base takes the fixture down; left
    // to the member's destructor, it would go after that.
    Page.reset();
    DSDialogsTest::TearDown();
  }

  // Total and the client as sortings, the total the default, dynamic sorting allowed; stored
  // as the data source keeps it, nothing marked changed.
  void GiveSortings() {
    TDSSortingProps& sorting = Orders->SortingProps();
    sorting.AddSortAttr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
    sorting.AddSortAttr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
    sorting.SetDefSortingAttr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
    sorting.SetDynamicSorting(true);
    // Clears the mark left by the filling above, so that a later IsChanged() on the source can
    // only come from the page.
    sorting.SetChanged(false);
  }
  // The page in a host dialog on the main window, shown.
  TDSObjectListPropPanel* ShowPage() {
    Page = std::make_unique<TKRPropHostDialog>();
    Page->SetParent(App->MainForm());
    // The host is the panel's owner, so the returned pointer must not be used after Page is reset.
    auto* panel = new TDSObjectListPropPanel(Page.get());
    panel->SetDataSource(Orders);
    Page->SetPanel(panel);
    Page->SetBounds(0, 0, 700, 450);
    Page->Show();
    Run();
    return panel;
  }
  // Rows without an address are skipped. The result is nullptr when no row matches, and the first
  // match wins.
  TKRCustomTreeItem* RowOf(TKRTree* list, std::int32_t ida) {
    for (int i = 0; i < list->Items()->Count(); ++i) {
      TOMAttrAddr* address = TDSObjectListPropPanel::RowAddr(list->Items()->GetItem(i));
      if (address && address->IDA == ida) return list->Items()->GetItem(i);
    }
    return nullptr;
  }

  TClDataSource* Orders = nullptr;
  std::unique_ptr<TKRPropHostDialog> Page;
};

TEST_F(DSSortingsTest, LoadingShowsTheSettingsWithoutAChange) {
  GiveSortings();
  TDSObjectListPropPanel* panel = ShowPage();
  EXPECT_EQ(2, panel->List()->Items()->Count());
  EXPECT_TRUE(panel->DynamicCheck()->Checked());
  EXPECT_FALSE(panel->Sorting().IsChanged());
  EXPECT_FALSE(Orders->SortingProps().IsChanged());
  // The total is the default, so there is a default to reset; no row has been pressed yet, so
  // there is nothing to delete.
  EXPECT_TRUE(panel->ResetDefaultAction()->Enabled());
  EXPECT_FALSE(panel->DeleteAction()->Enabled());
  // A click on the check is a change of the copy only.
  Press(panel->DynamicCheck());
  Run();
  EXPECT_FALSE(panel->Sorting().AllowDynamicSort());
  EXPECT_TRUE(panel->Sorting().IsChanged());
  EXPECT_TRUE(Orders->SortingProps().AllowDynamicSort());
}

TEST_F(DSSortingsTest, DeletingTheDefaultLeavesNoDefaultAndApplyWritesTheCopy) {
  GiveSortings();
  TDSObjectListPropPanel* panel = ShowPage();
  PressItem(panel->List(), RowOf(panel->List(), Model.OrderTotal));
  Run();
  EXPECT_FALSE(panel->SetDefaultAction()->Enabled()) << "the default is selected";
  ASSERT_TRUE(panel->DeleteAction()->Enabled());
  panel->DeleteAction()->Execute();
  Run();
  // The remaining sorting by client is not promoted to default: the copy is left with one sorting
  // and no default.
  EXPECT_EQ(nullptr, panel->Sorting().DefSortingAttr());
  EXPECT_FALSE(panel->ResetDefaultAction()->Enabled());
  EXPECT_EQ(1, panel->List()->Items()->Count());
  EXPECT_EQ(1, panel->Sorting().GetCount());
  // Nothing reaches the data source before Apply.
  EXPECT_EQ(2, Orders->SortingProps().GetCount());
  ASSERT_NE(nullptr, Orders->SortingProps().DefSortingAttr());

  // Called directly, without the host's OK button. The source goes from two sortings to one, and
  // the client moves from index 1 to index 0.
  panel->ApplyValues();
  EXPECT_EQ(1, Orders->SortingProps().GetCount());
  EXPECT_EQ(nullptr, Orders->SortingProps().DefSortingAttr());
  EXPECT_EQ(Model.OrderClient, Orders->SortingProps().GetSortAttr(0)->IDA);
}

class DSSortConflictTest : public DSSortingsTest {
 protected:
  // The conflict dialog over the class and the settings, shown; the relation row over the
  // attribute of the class is asked for by IDA.
  std::unique_ptr<TDSSortConflictDialog> ShowConflicts(std::int32_t idt,
                                                       const TDSSortingProps& sorting) {
    auto dialog = std::make_unique<TDSSortConflictDialog>();
    dialog->SetParent(App->MainForm());
    const TOMTypeAddr classAddr(idt);
    dialog->SetClassAddr(&classAddr);
    // The settings go in by pointer, so a test declares them before the dialog and they are
    // destroyed after it.
    dialog->SetSorting(&sorting);
    dialog->Show();
    dialog->SetBounds(0, 0, 700, 450);
    Run();
    return dialog;
  }
  // The cast yields null for a row whose address is not an attribute's, so such rows are passed
  // over. Only the IDA is compared, not the class.
  static TKRCustomTreeItem* RelationRow(TDSSortConflictDialog& dialog, std::int32_t ida) {
    TKRTreeItemList* rows = dialog.Tree()->Items();
    for (int i = 0; i < rows->Count(); ++i) {
      auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(rows->GetItem(i)));
      if (address && address->IDA == ida) return rows->GetItem(i);
    }
    return nullptr;
  }
  // A row of another kind gives a readable placeholder, so the comparison fails with a text
  // instead of a null dereference.
  static std::string StatusOf(TKRCustomTreeItem* row) {
    auto* item = dynamic_cast<TKRTreeItem*>(row);
    return item ? item->Text() : std::string("[нет строки]");
  }
};

TEST_F(DSSortConflictTest, MissingSortingsAreDynamicOrMissingByTheSettings) {
  const TOMAttrAddr paid(Model.Order, OrderPaid, 0);
  struct TCase {
    const char* Name;
    bool Dynamic;
    bool Filter;
    const char* Status;
  };
  const std::vector<TCase> cases = {
      {"dynamic sorting covers it", true, false, kSortDynamic},
      {"a filter key needs a stored sorting", true, true, kSortMissing},
      {"no dynamic sorting", false, false, kSortMissing},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDSSortingProps sorting;
    sorting.AddSortAttr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
    sorting.SetDynamicSorting(c.Dynamic);
    // The settings take ownership of the key, so they get a copy and paid stays usable for the
    // next case.
    if (c.Filter) sorting.SetFilterKey(std::make_unique<TOMAttrAddr>(paid));
    auto dialog = ShowConflicts(Model.Order, sorting);
    TKRCustomTreeItem* clients = RelationRow(*dialog, Model.OrderClient);
    ASSERT_NE(nullptr, clients);
    // The settings hold one sorting, the total, and the clients' list lacks it, which makes one
    // child row under the relation.
    ASSERT_EQ(1, clients->ChildCount());
    TKRCustomTreeItem* child = clients->Child(0);
    EXPECT_TEXT_EQ(c.Status, StatusOf(child));
    auto* key = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(child));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(Model.OrderTotal, key->IDA);
  }
  // Clients have no relation going out, and a class without sortings lacks none.
  TDSSortingProps some;
  some.AddSortAttr(std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0));
  // The temporary dialog lives to the end of the full expression, so its tree can still be read
  // here.
  EXPECT_EQ(0, ShowConflicts(Model.Client, some)->Tree()->Items()->Count());
  TDSSortingProps none;
  auto orders = ShowConflicts(Model.Order, none);
  ASSERT_NE(nullptr, RelationRow(*orders, Model.OrderClient));
  // The relation row is there even with empty settings; it just has no children.
  EXPECT_EQ(0, RelationRow(*orders, Model.OrderClient)->ChildCount());
}

// The Step calls only queue work; ShowModal at the end blocks and lets them run in order: select
// the missing sorting, start creating it, name it in the editor, check the refilled tree. The
// dialog is built by hand because ShowConflicts would show it non-modally.
TEST_F(DSSortConflictTest, ACreatedSortingIsGoneAfterTheRefill) {
  TDSSortingProps sorting;
  sorting.AddSortAttr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
  sorting.SetDynamicSorting(false);
  auto dialog = std::make_unique<TDSSortConflictDialog>();
  dialog->SetParent(App->MainForm());
  const TOMTypeAddr classAddr(Model.Order);
  dialog->SetClassAddr(&classAddr);
  dialog->SetSorting(&sorting);
  Step([&] {
    dialog->SetBounds(0, 0, 700, 450);
    TKRCustomTreeItem* clients = RelationRow(*dialog, Model.OrderClient);
    ASSERT_NE(nullptr, clients);
    ASSERT_EQ(1, clients->ChildCount());
    EXPECT_TRUE(dialog->EditSortingsAction()->Enabled()) << "the first row is selected";
    PressItem(dialog->Tree(), clients->Child(0));
  });
  Step([&] {
    EXPECT_TRUE(dialog->CreateSortingAction()->Enabled());
    EXPECT_FALSE(dialog->EditSortingsAction()->Enabled());
    dialog->CreateSortingAction()->Execute();
  });
  Step([&] {
    TKRPropHostDialog* host = nullptr;
    // Two modal forms are open now, so the conflict dialog itself is left out of the search. A
    // form of another kind would leave host null and fail the assertion below.
    for (TKRCustomPanel* panel : PanelRegistry()) {
      TKRCustomForm* form = panel->AsForm();
      if (form && form != dialog.get() && form->IsModal())
        host = dynamic_cast<TKRPropHostDialog*>(form);
    }
    ASSERT_NE(nullptr, host);
    auto* editor = dynamic_cast<TOMSortingPropPanel*>(host->Panel());
    ASSERT_NE(nullptr, editor);
    host->SetBounds(0, 0, 500, 400);
    TypeText(editor->NameEdit(), "По сумме");
    Press(host->ButtonOk);
  });
  Step([&] {
    // The row is looked up again because the refill may have replaced the one found in the first
    // step. The relation stays, and its child count drops from 1 to 0.
    TKRCustomTreeItem* clients = RelationRow(*dialog, Model.OrderClient);
    ASSERT_NE(nullptr, clients);
    EXPECT_EQ(0, clients->ChildCount());
    // Ends the dialog, without which ShowModal below would not return.
    PressKey(plat::VK_ESCAPE);
  });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
}

}  // namespace
}  // namespace kr::test
