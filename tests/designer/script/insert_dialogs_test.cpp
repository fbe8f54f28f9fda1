// The script insertion pickers on the headless back end: each dialog run modally and answered by
// synthetic clicks and keys, the help panel in its host window over a script context of units
// made here.
#include "designer/script/insert_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/signals.h"
#include "foundation/registry/config_store.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "prop_host_fixture.h"
#include "help_units.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_tree_managers.h"
#include "script/core/script_context.h"
#include "script/core/script_units.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"

namespace kr::test {
namespace {

// Drives the insertion dialogs through fixture helpers that find tree rows by address, turn them
// into screen points and send the clicks there. A modal test hands its checks to Step before it
// calls ShowModal, so they run while the dialog is up and the result is read after it returns. The
// expected functional IDs come straight from the registry and the constructor, which lets the
// dialog's list be compared with its source. The help tests use a non-modal host instead, and
// there the context has to outlive the panel that was given it.
class InsertDialogsTest : public PropHostTest {
 protected:
  // The host goes before the context because its panel was handed the raw context pointer, and
  // both go before the base teardown takes down what the controls run on.
  void TearDown() override {
    HelpHost.reset();
    Context.reset();
    PropHostTest::TearDown();
  }

  // The messages run between MakeItemVisible and reading the rectangle, so the point is taken
  // after any scrolling has settled. A null item fails here, but ASSERT leaves just this helper
  // and the caller carries on.
  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    // The point lies 4 pixels past one indent and halfway down the row. With a left edge of 0, an
    // indent of 16 and a height of 18 that is x = 20, y = top + 9.
    ClickAt(tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2}));
  }
  // Computes the same point as ClickItem but sends both clicks with no clock advance between them,
  // which makes them a pair.
  void DoubleClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    const plat::TPoint point = tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2});
    // Moving the manual clock on first keeps an earlier click from pairing with the first of these
    // two.
    Clock->Advance(1000);
    Backend->Click(point);
    Backend->Click(point);
    Run();
  }
  // The item of the tree that shows the address; a failure when none does.
  TKRCustomTreeItem* ItemOf(TKRCustomTree* tree, TOMAddr&& address) {
    // The parameter is an rvalue reference so that callers can pass a temporary, while its name
    // still gives an address to search by. On a miss the test is marked failed and null is
    // returned, which ClickItem then rejects.
    TKRCustomTreeItem* item = FindEntityTreeItem(*tree, &address);
    EXPECT_NE(nullptr, item) << "no item shows the address";
    return item;
  }
  // The bounds are set after PlaceDesignerDialog so that the fixed size replaces whatever
  // placement chose. The caller owns the dialog, which is not yet shown.
  template <class T>
  std::unique_ptr<T> NewDialog() {
    auto dialog = std::make_unique<T>();
    PlaceDesignerDialog(dialog.get(), nullptr);
    dialog->SetBounds(0, 0, 560, 440);
    return dialog;
  }
  // Reads the functional ID kept in each row's Data, in row order. A row of another type yields
  // -1, which matches no expected ID since those start at 1, so it breaks the comparison instead
  // of being skipped.
  static std::vector<std::int32_t> ListIDs(TKRTree* list) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < list->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(list->Items()->GetItem(i));
      ids.push_back(item ? static_cast<std::int32_t>(item->Data) : -1);
    }
    return ids;
  }
  // IDs run from 1 to Count() inclusive and may have gaps: with a count of 5 and no declaration
  // for 3 the result is 1, 2, 4, 5.
  static std::vector<std::int32_t> AllOutFuncIDs() {
    std::vector<std::int32_t> ids;
    TFuncDelcList& decls = FuncManager().OutFuncDecls();
    for (int id = 1; id <= decls.Count(); ++id)
      if (decls.GetDecl(id)) ids.push_back(id);
    return ids;
  }
  // Asks the constructor directly which functionals accept the attribute's physical and value
  // type. An attribute that cannot be resolved gives an empty list, so callers must check for that
  // before relying on it.
  std::vector<std::int32_t> OrderTotalFuncIDs() {
    TOMAttr* attr = OMGlobal().AttrByAddr(TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
    if (!attr || !attr->Attr) return {};
    return OMGlobal().Constructor()->ListOutFuncs(attr->Attr->Physic, attr->Attr->ValueType());
  }

  // The fixture keeps ownership. A second call destroys the previous context, so no panel may
  // still be using that one.
  TContext* ContextWithUnits() {
    Context = MakeHelpUnitsContext();
    return Context.get();
  }
  // The help panel shown in a non-modal host window over the context.
  TFuncHelpPanel* ShowHelp(TContext* context) {
    // Assigning here destroys a host left from an earlier call, and with it the use of any panel
    // pointer returned then.
    HelpHost = std::make_unique<TKRPropHostDialog>();
    HelpHost->SetButtons(0);
    PlaceDesignerDialog(HelpHost.get(), nullptr);
    HelpHost->SetBounds(0, 0, 500, 460);
    auto* panel = new TFuncHelpPanel(HelpHost.get());
    // The context is set before the panel is put in the host and shown, so the first messages
    // already run with the final context.
    panel->SetScriptContext(context);
    HelpHost->SetPanel(panel);
    HelpHost->Show();
    Run();
    return panel;
  }
  // AllItems gives a flat list in which functions follow their unit. A row of an unexpected type
  // appears as "?" so that it shows up in a comparison.
  static std::vector<std::string> RowTexts(TKRTree* tree) {
    std::vector<std::string> texts;
    for (TKRCustomTreeItem* item : tree->AllItems()) {
      auto* row = dynamic_cast<TKRTreeItem*>(item);
      texts.push_back(row ? row->Text() : "?");
    }
    return texts;
  }

  // Declared before HelpHost: members are destroyed in reverse order, so the host would go first
  // even without TearDown.
  std::unique_ptr<TContext> Context;
  std::unique_ptr<TKRPropHostDialog> HelpHost;
};

TEST_F(InsertDialogsTest, AttrPathOkOnlyOnAnAttributeAndGivesItsCopy) {
  auto dialog = NewDialog<TSelectAttrPathDialog>();
  dialog->SetStartClass(std::make_unique<TOMTypeAddr>(Model.Order));
  const TOMAttrAddr total(Model.Order, Model.OrderTotal, 0);
  // Filled by reference inside the step, so they hold their totals only after ShowModal has
  // returned.
  int attrItems = 0, otherItems = 0;
  Step([&] {
    EXPECT_TEXT_EQ("Укажите путь к значению", dialog->GetCaption()->Text());
    EXPECT_EQ(kAttrPathTreeOptions, dialog->Manager()->Options);
    ASSERT_NE(nullptr, dialog->ClassCombo()->GetSelectedType());
    EXPECT_EQ(Model.Order, dialog->ClassCombo()->GetSelectedType()->IDT);
    auto* root = dynamic_cast<const TOMTypeAddr*>(dialog->Manager()->RootAddr());
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(Model.Order, root->IDT);
    EXPECT_FALSE(dialog->ActionOk->Enabled()) << "nothing selected";
    // Every item of the tree, expanded: only attribute items enable OK.
    dialog->Tree()->FullExpand();
    Run();
    // The loop walks its own copy of the list, so a change to the tree's list during selection
    // cannot invalidate the iteration.
    for (TKRCustomTreeItem* item : std::vector<TKRCustomTreeItem*>(dialog->Tree()->AllItems())) {
      dialog->Tree()->SelectItem(item);
      const TOMAddr* address = ControlEntityAddr(item);
      const bool attr = address && address->GetKind() == TOMAttrAddr::kKind;
      (attr ? attrItems : otherItems) += 1;
      EXPECT_EQ(attr, dialog->ActionOk->Enabled())
          << Utf8(dynamic_cast<TKRTreeItem*>(item) ? static_cast<TKRTreeItem*>(item)->Text() : "");
    }
    // ItemOf takes an rvalue, so the const address is copied here and stays available for the
    // comparison with the result.
    ClickItem(dialog->Tree(), ItemOf(dialog->Tree(), TOMAttrAddr(total)));
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    Key(plat::VK_RETURN);
  });
  EXPECT_EQ(mrOk, dialog->ShowModal());
  // Guards the loop above against passing on an empty tree. With a class as root it meets
  // attribute items alone; a class row that keeps OK disabled is covered by the test without a
  // start class.
  EXPECT_GT(attrItems, 1);
  EXPECT_EQ(0, otherItems) << "under a class every item is an attribute or an element";
  ASSERT_NE(nullptr, dialog->Result());
  EXPECT_TRUE(SameTreeAddr(&total, dialog->Result()));
  // A copy: the tree's items may go, the result stays.
  EXPECT_NE(static_cast<const TOMAddr*>(dialog->Result()), dialog->Manager()->GetSelectedAddr());
}

TEST_F(InsertDialogsTest, AttrPathComboReRootsTheTreeAndCancelGivesNothing) {
  auto dialog = NewDialog<TSelectAttrPathDialog>();
  dialog->SetStartClass(std::make_unique<TOMTypeAddr>(Model.Order));
  Step([&] {
    // Called just for its check: the order's attribute has to be in the tree before the combo
    // changes the root.
    ItemOf(dialog->Tree(), TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
    // The client picked from the combo's list.
    TKRTypeHierarchyCombo* combo = dialog->ClassCombo();
    // The list is opened and the messages run before a row is looked up in it, because the click
    // needs a row that is on screen.
    combo->DropDown();
    Run();
    ASSERT_TRUE(combo->DroppedDown());
    TOMTypeAddr client(Model.Client);
    TKRCustomTreeItem* item = FindEntityTreeItem(*combo->List(), &client);
    ASSERT_NE(nullptr, item);
    ClickItem(combo->List(), item);
    EXPECT_FALSE(combo->DroppedDown());
    ASSERT_NE(nullptr, combo->GetSelectedType());
    EXPECT_EQ(Model.Client, combo->GetSelectedType()->IDT);
    auto* root = dynamic_cast<const TOMTypeAddr*>(dialog->Manager()->RootAddr());
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(Model.Client, root->IDT);
    ClickItem(dialog->Tree(), ItemOf(dialog->Tree(), TOMAttrAddr(Model.Client, Model.ClientName,
                                                                 0)));
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    // Escape is pressed while a valid attribute is selected and OK is enabled, so the null result
    // must come from cancelling and not from a missing choice.
    Key(plat::VK_ESCAPE);
  });
  EXPECT_NE(mrOk, dialog->ShowModal());
  EXPECT_EQ(nullptr, dialog->Result());
}

// Without a valid start class no class is chosen and the tree lists the classes: a class item
// keeps OK disabled, an attribute under it enables it.
TEST_F(InsertDialogsTest, AttrPathWithoutStartClassListsClassesThatCannotBeChosen) {
  auto dialog = NewDialog<TSelectAttrPathDialog>();
  dialog->SetStartClass(std::make_unique<TOMTypeAddr>(0));
  Step([&] {
    EXPECT_EQ(nullptr, dialog->ClassCombo()->GetSelectedType());
    EXPECT_EQ(nullptr, dialog->Manager()->RootAddr());
    TKRCustomTreeItem* client = ItemOf(dialog->Tree(), TOMTypeAddr(Model.Client));
    ClickItem(dialog->Tree(), client);
    // Shows that the click did select the row, so OK is disabled because of the item's kind and
    // not because the click missed.
    EXPECT_EQ(client, dialog->Tree()->FirstSelected());
    EXPECT_FALSE(dialog->ActionOk->Enabled());
    Key(plat::VK_RETURN);
    // Enter with OK disabled leaves the dialog open.
    EXPECT_EQ(dialog.get(), ModalFormOf<TSelectAttrPathDialog>());
    client->SetExpanded(true);
    Run();
    ClickItem(dialog->Tree(),
              ItemOf(dialog->Tree(), TOMAttrAddr(Model.Client, Model.ClientName, 0)));
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    // Going back to the class checks that OK follows the selection in both directions and does not
    // stay enabled once an attribute has been chosen.
    ClickItem(dialog->Tree(), client);
    EXPECT_FALSE(dialog->ActionOk->Enabled());
    Click(dialog->ButtonCancel);
  });
  EXPECT_NE(mrOk, dialog->ShowModal());
  EXPECT_EQ(nullptr, dialog->Result());
}

TEST_F(InsertDialogsTest, OutFuncListNarrowsToTheSelectedAttribute) {
  const std::vector<std::int32_t> all = AllOutFuncIDs();
  const std::vector<std::int32_t> narrowed = OrderTotalFuncIDs();
  // The narrowed list must be non-empty and strictly shorter than the full one, otherwise the step
  // could not tell narrowing from no change.
  ASSERT_FALSE(narrowed.empty());
  ASSERT_LT(narrowed.size(), all.size()) << "the registry offers functionals numbers do not take";
  auto dialog = NewDialog<TSelectOutFuncDialog>();
  dialog->SetStartClass(std::make_unique<TOMTypeAddr>(Model.Order));
  Step([&] {
    // The box off: every declaration in registry order, the first selected, the column hidden.
    EXPECT_FALSE(dialog->ShowAttr());
    // Passes when either flag is off, as a control may be marked visible inside a hidden parent.
    EXPECT_FALSE(dialog->AttrTree()->Visible() && dialog->AttrTree()->Showing());
    EXPECT_EQ(all, ListIDs(dialog->FuncList()));
    EXPECT_EQ(all.front(), dialog->SelectedFuncID());
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    // On, no attribute selected: still every declaration.
    Click(dialog->ShowAttrCheck());
    EXPECT_TRUE(dialog->ShowAttr());
    EXPECT_TRUE(dialog->AttrTree()->Showing());
    EXPECT_EQ(all, ListIDs(dialog->FuncList()));
    // An attribute narrows the list at once; a row chosen there is the result.
    ClickItem(dialog->AttrTree(),
              ItemOf(dialog->AttrTree(), TOMAttrAddr(Model.Order, Model.OrderTotal, 0)));
    EXPECT_EQ(narrowed, ListIDs(dialog->FuncList()));
    ASSERT_GT(dialog->FuncList()->Items()->Count(), 0);
    // The list opens on its first row, so taking the last one shows, when there are several, that
    // the result comes from this double click.
    TKRCustomTreeItem* last =
        dialog->FuncList()->Items()->GetItem(dialog->FuncList()->Items()->Count() - 1);
    DoubleClickItem(dialog->FuncList(), last);
  });
  EXPECT_EQ(mrOk, dialog->ShowModal());
  EXPECT_EQ(narrowed.back(), dialog->FuncID());
}

// The blocks run in a fixed order, each relying on the stored value left by the one before. Their
// scopes end each dialog and store object before the next one reads the setting.
TEST_F(InsertDialogsTest, OutFuncDescriptionAndTheStoredBox) {
  const std::vector<std::int32_t> all = AllOutFuncIDs();
  // The step uses row 1 and all[1], which need at least two declarations. They name the same
  // functional because the unfiltered list keeps registry order.
  ASSERT_GE(all.size(), 2u);
  {
    auto dialog = NewDialog<TSelectOutFuncDialog>();
    Step([&] {
      ClickItem(dialog->FuncList(), dialog->FuncList()->Items()->GetItem(1));
      const TFuncDecl* decl = FuncManager().OutFuncDecls().GetDecl(all[1]);
      EXPECT_TEXT_EQ(decl->Caption + ", " + decl->ShortCaption + "\r\n\r\n" + decl->Hint,
                     dialog->Description()->Text().Text());
      dialog->FuncList()->SelectItem(nullptr);
      EXPECT_TEXT_EQ("", dialog->Description()->Text().Text());
      EXPECT_FALSE(dialog->ActionOk->Enabled());
      // The box is switched on and the dialog then cancelled, so the next block also proves that
      // the setting is kept without OK.
      Click(dialog->ShowAttrCheck());
      Click(dialog->ButtonCancel);
    });
    EXPECT_NE(mrOk, dialog->ShowModal());
    // 0 stands for no functional, as valid IDs start at 1.
    EXPECT_EQ(0, dialog->FuncID());
  }
  // The box is kept in the dialog's section as a BOOL cell and comes back on.
  {
    TConfigStore store("TSelectOutFuncDialog");
    EXPECT_TRUE(CellToBoolean(store.ReadCell(kShowAttrKey), false));
  }
  {
    auto dialog = NewDialog<TSelectOutFuncDialog>();
    Step([&] {
      EXPECT_TRUE(dialog->ShowAttr());
      EXPECT_TRUE(dialog->AttrTree()->Showing());
      Click(dialog->ButtonCancel);
    });
    dialog->ShowModal();
  }
  // A stored value of another kind reads as off.
  {
    TConfigStore store("TSelectOutFuncDialog");
    // The value 5 would count as true if integers were converted, so reading it as off shows that
    // the cell's kind decides.
    store.WriteCell(kShowAttrKey, IntegerToCell(5));
  }
  auto dialog = NewDialog<TSelectOutFuncDialog>();
  Step([&] {
    EXPECT_FALSE(dialog->ShowAttr());
    Click(dialog->ButtonCancel);
  });
  dialog->ShowModal();
}

TEST_F(InsertDialogsTest, ClassDialogOkWhileAClassIsSelected) {
  auto dialog = NewDialog<TSelectTypeDialog>();
  Step([&] {
    EXPECT_TEXT_EQ("Выберите класс", dialog->GetCaption()->Text());
    EXPECT_FALSE(dialog->ActionOk->Enabled());
    // Expanding everything first lets the lookup find a class nested below another one.
    dialog->Tree()->FullExpand();
    Run();
    TKRCustomTreeItem* vip = ItemOf(dialog->Tree(), TOMTypeAddr(Model.Vip));
    DoubleClickItem(dialog->Tree(), vip);
  });
  EXPECT_EQ(mrOk, dialog->ShowModal());
  ASSERT_NE(nullptr, dialog->Result());
  EXPECT_EQ(Model.Vip, dialog->Result()->IDT);
}

TEST_F(InsertDialogsTest, HelpWithoutUnitManagerIsEmptyAndCannotInsert) {
  // Two cases: no context at all, and a context that has no unit manager. Each pass takes
  // ownership of its pointer, and owning null is harmless.
  for (TContext* context : {static_cast<TContext*>(nullptr), new TContext()}) {
    std::unique_ptr<TContext> owned(context);
    TFuncHelpPanel* panel = ShowHelp(context);
    EXPECT_EQ(0, panel->Tree()->Items()->Count());
    EXPECT_FALSE(panel->InsertAction()->Enabled());
    panel->Search("LEFT");
    EXPECT_EQ(nullptr, panel->Tree()->FirstSelected());
    EXPECT_TEXT_EQ("", panel->GetCallText());
    // The host must go before this pass ends, because the context is deleted then and the panel
    // would be left with a dangling pointer.
    HelpHost.reset();
  }
}

TEST_F(InsertDialogsTest, HelpListsUnitsWithCallAndHelpTexts) {
  TFuncHelpPanel* panel = ShowHelp(ContextWithUnits());
  EXPECT_TEXT_EQ("Доступные функции языка", panel->Caption());
  ASSERT_EQ(1, panel->Tree()->ColumnCount());
  // MAIL comes first although MakeHelpUnitsContext adds TEXTS before it, so the rows do not follow
  // the order of registration.
  EXPECT_EQ((std::vector<std::string>{"MAIL", "SEND", "TEXTS", "LEFTPART", "NOW"}),
            RowTexts(panel->Tree()));
  // The call field separates three outcomes: null for no selection, an empty string for a selected
  // unit row, and a text for a function that can be inserted.
  struct TCase {
    const char* search;
    const char* call;  // nullptr: no row selected
    const char* description;
  };
  // Parameter names appear in upper case, so "s" and "n" give "( S, N )". An empty list leaves the
  // space after the opening bracket and the one before the closing bracket, hence "(  )". The
  // panel is shared by all cases, so the miss after "MAIL" also checks that the old selection is
  // cleared.
  const TCase cases[] = {
      // By the name, anywhere in it.
      {"PART", "TEXTS::LEFTPART( S, N )",
       "TEXTS::LEFTPART( S, N )\r\n\r\nНачало строки до позиции"},
      // A word that stands only in the help text.
      {"письмо", "MAIL::SEND( TO )", "MAIL::SEND( TO )\r\n\r\nОтправляет письмо адресату"},
      // Without parameters.
      {"время", "TEXTS::NOW(  )", "TEXTS::NOW(  )\r\n\r\nТекущее время суток"},
      // Letter case does not count.
      {"send", "MAIL::SEND( TO )", "MAIL::SEND( TO )\r\n\r\nОтправляет письмо адресату"},
      // A unit row: selected, but nothing to insert.
      {"MAIL", "", ""},
      {"нет такого", nullptr, ""},
      // The word at the caret may hold characters that mean something to a pattern.
      {"[x(.", nullptr, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.search));
    panel->Search(c.search);
    TKRCustomTreeItem* selected = panel->Tree()->FirstSelected();
    EXPECT_EQ(c.call != nullptr, selected != nullptr);
    EXPECT_TEXT_EQ(c.call ? c.call : "", panel->GetCallText());
    EXPECT_TEXT_EQ(c.description, panel->Description()->Text().Text());
    EXPECT_EQ(c.call && *c.call, panel->InsertAction()->Enabled());
    if (selected) {
      EXPECT_EQ(selected, panel->Tree()->HotItem());
      // A unit row has no parent row. For a function the unit must have been expanded, or the
      // match would stay hidden.
      TKRCustomTreeItem* unitRow = selected->GetParentItem();
      if (unitRow) {
        EXPECT_TRUE(unitRow->Expanded());
      }
    }
  }
}

TEST_F(InsertDialogsTest, HelpInsertFiresTheSignalByEnterAndDoubleClick) {
  TFuncHelpPanel* panel = ShowHelp(ContextWithUnits());
  std::vector<std::string> inserted;
  // Derives from TObject so that it can be connected to the signal. It reads the call text at the
  // moment the signal fires, which ties each entry to the row selected then.
  struct TListener : TObject {
    std::vector<std::string>* Out = nullptr;
    TFuncHelpPanel* Panel = nullptr;
    void Heard(TObject* sender, std::intptr_t) {
      EXPECT_EQ(static_cast<TObject*>(Panel), sender);
      Out->push_back(Panel->GetCallText());
    }
  } listener;
  listener.Out = &inserted;
  listener.Panel = panel;
  panel->InsertSignal().Connect(SignalHandler<&TListener::Heard>(&listener));
  panel->Search("SEND");
  ASSERT_NE(nullptr, panel->Tree()->FirstSelected());
  // The tree needs the focus for Enter to reach it; the double click further down goes by position
  // instead.
  panel->Tree()->SetFocus();
  Run();
  Key(plat::VK_RETURN);
  panel->Search("LEFTPART");
  DoubleClickItem(panel->Tree(), panel->Tree()->FirstSelected());
  // A unit row inserts nothing.
  panel->Search("MAIL");
  panel->Tree()->SetFocus();
  Run();
  Key(plat::VK_RETURN);
  // Exactly two entries: one from Enter, one from the double click, and none from Enter on the
  // unit row.
  EXPECT_EQ((std::vector<std::string>{"MAIL::SEND( TO )", "TEXTS::LEFTPART( S, N )"}), inserted);
  // The listener is a local that dies with the test body, while the panel lives on until TearDown,
  // so the connection has to be cut here.
  panel->InsertSignal().DisconnectObject(&listener);
}

}  // namespace
}  // namespace kr::test
