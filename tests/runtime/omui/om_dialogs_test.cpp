// The selection dialogs on the headless desktop over the fixture's object model: the place
// dialog with its data sources, placed entities, root-class-only mode and stored button choice;
// the select-entity dialog's selectable items; the flat select dialog; the class and ancestor
// dialogs. Modal runs are driven by an idle script, never by a real wait.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/form_fixture.h"
#include "foundation/registry/config_store.h"
#include "om_desktop_fixture.h"
#include "om_fixture.h"
#include "om_tree_text.h"
#include "platform/gui/application.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// A data source as the place dialog sees one: a name and the class of its objects.
class TFakeSource : public TObject, public TDataSourceDisplay {
 public:
  // The class address is built from the id passed in, so the object model must already hold its
  // ids when a source is constructed.
  TFakeSource(std::string name, std::int32_t idt) : FName(std::move(name)), FClass(idt) {}
  std::string DisplayName() const override { return FName; }
  // Hands out a pointer into this object, so it stays valid only while the source lives.
  const TOMTypeAddr* DisplayClassAddr() const override { return &FClass; }
  bool IsList() const override { return false; }

 private:
  std::string FName;
  TOMTypeAddr FClass;
};

using test::AddrText;
using test::ItemOf;
using test::Strings;

// The lists compare as address texts such as those from A(), not as captions, so an expected list
// fixes both which entities are shown and their order.
Strings Texts(TKRTreeItemList* list) { return test::ItemTexts(list); }

// Puts each dialog on the fixture's desktop and supplies two data sources. The sources are fixture
// members, so they outlive the dialogs, which each test deletes before its body ends.
class OmDialogTest : public test::OmDesktopTest {
 protected:
  // Returns a raw pointer that the test deletes itself. The dialog covers the whole 320 x 240
  // desktop, so its buttons lie on the screen that ClickStep aims at. Data sources, roots and the
  // like are set on the result before it is first shown.
  template <class T>
  T* AddDialog() {
    auto* dialog = new T();
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 320, 240);
    return dialog;
  }
  // Element 0 means the attribute as a whole; elements of an array count from 1.
  static std::string A(std::int32_t ida, std::int32_t elem = 0) { return test::AttrText(ida, elem); }

  // Model is a member of a base class and assigns its ids in its constructor, so they are set by
  // the time these initialisers read them.
  TFakeSource Clients{"Клиенты", Model.Client};
  TFakeSource Orders{"Заказы", Model.Order};
};

// --- The place dialog ---

TEST_F(OmDialogTest, PlaceDialogOffersTheChosenSourcesClassWithoutWhatIsPlaced) {
  // The list belongs to the test and the dialog is given only its address, so the dialog is
  // deleted below while the list is still alive.
  TValueList placed;
  placed.AddValue(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0));
  placed.AddValue(std::make_unique<TOMAttrAddr>(Model.Client, Model.Marks, 0));
  auto* dialog = AddDialog<TOMPlaceEntityDialog>();
  dialog->SetDataSources({&Clients, &Orders});
  dialog->SetPlacedAddrs(&placed);
  Show(dialog);
  EXPECT_TEXT_EQ("Размещение сущности", dialog->GetCaption()->Text());
  ASSERT_EQ(dialog->SourceCombo()->GetItems()->Count(), 2);
  EXPECT_EQ(dialog->SelectedDataSource(), static_cast<TDataSourceDisplay*>(&Clients));
  EXPECT_TEXT_EQ("Клиенты", dialog->SourceCombo()->GetText());
  // Options 0x87F0: no standard attributes, no superclass relation. The placed name is gone;
  // the placed array stays for its elements but cannot be chosen itself.
  EXPECT_EQ(Texts(dialog->Tree()->Items()),
            (Strings{A(Model.Marks), A(Model.Dotted), A(Model.Slashed), A(Model.Orders),
                     A(Model.Stores)}));
  // Marks is item 0 because the placed name, which the class lists before it, has been dropped.
  TKRCustomTreeItem* marks = dialog->Tree()->Items()->GetItem(0);
  EXPECT_TRUE(marks->IsUnselectable());
  EXPECT_TRUE(marks->HasChildrenMark());
  // The first item cannot be chosen; the tree starts on the first one that can.
  EXPECT_EQ(AddrText(dialog->Manager()->GetSelectedAddr()), A(Model.Dotted));
  EXPECT_TRUE(dialog->ActionOk->Enabled());

  // The enabled state of OK follows the selection: it goes off with the last chosen item and comes
  // back with the next one.
  dialog->Tree()->ClearSelection();
  EXPECT_FALSE(dialog->ActionOk->Enabled());
  TKRTreeItemList* top = dialog->Tree()->Items();
  // Item 2 is chosen before item 1 on purpose. The addresses come back as Slashed, then Dotted,
  // which is the order of choosing and not the order in the tree.
  top->GetItem(2)->SetSelected(true);
  top->GetItem(1)->SetSelected(true);
  EXPECT_TRUE(dialog->ActionOk->Enabled());
  const TValueList& chosen = dialog->GetSelectedAddrs();
  ASSERT_EQ(chosen.Count(), 2);
  EXPECT_EQ(AddrText(static_cast<TOMAddr*>(chosen.GetValue(0))), A(Model.Slashed));
  EXPECT_EQ(AddrText(static_cast<TOMAddr*>(chosen.GetValue(1))), A(Model.Dotted));

  // Another source shows its own class.
  dialog->SourceCombo()->SetItemIndex(1);
  EXPECT_EQ(dialog->SelectedDataSource(), static_cast<TDataSourceDisplay*>(&Orders));
  EXPECT_EQ(Texts(dialog->Tree()->Items()), (Strings{A(Model.Total), A(Model.OrderClient)}));
  EXPECT_EQ(dialog->GetSelectedAddrs().Count(), 1);
  delete dialog;
}

TEST_F(OmDialogTest, PlaceDialogInClassOnlyModeHidesTheSourceAndKeepsAttributesClosed) {
  auto* dialog = AddDialog<TOMPlaceEntityDialog>();
  dialog->SetDataSources({&Orders});
  dialog->SetClassOnly(true);
  // A local address passed by pointer; the dialog is deleted before it goes out of scope.
  TOMTypeAddr client(Model.Client);
  // The only source is of the order class while this names the client class, so the six client
  // attributes expected below can only come from this call.
  dialog->SetClassAddr(&client);
  Show(dialog);
  EXPECT_FALSE(dialog->SourceCombo()->Visible());
  EXPECT_TRUE(dialog->Manager()->RootClassOnly);
  const Strings top = Texts(dialog->Tree()->Items());
  EXPECT_EQ(top, (Strings{A(Model.Name), A(Model.Marks), A(Model.Dotted), A(Model.Slashed),
                          A(Model.Orders), A(Model.Stores)}))
      << "the caller's class, not the source's";
  // Marks is an array and Orders and Stores are relation ends, yet none may show an expand mark
  // here. In the ordinary mode tested above, Marks does carry one.
  for (int i = 0; i < dialog->Tree()->Items()->Count(); ++i)
    EXPECT_FALSE(dialog->Tree()->Items()->GetItem(i)->HasChildrenMark()) << top[i];
  delete dialog;
}

// A tree manager with a null root lists the live types of the model, so a dialog without a source
// must not simply pass the missing class on as the root.
TEST_F(OmDialogTest, PlaceDialogWithoutASourceClassOffersNothing) {
  auto* dialog = AddDialog<TOMPlaceEntityDialog>();
  Show(dialog);
  EXPECT_EQ(dialog->Tree()->Items()->Count(), 0) << "not every type of the model";
  EXPECT_FALSE(dialog->ActionOk->Enabled());
  delete dialog;
}

TEST_F(OmDialogTest, PlaceDialogRunsModallyAndKeepsTheButtonOrPanelChoice) {
  auto* dialog = AddDialog<TOMPlaceEntityDialog>();
  dialog->SetDataSources({&Clients});
  // Holds only while the store has no value for this choice, so it is checked before the script
  // picks the panel.
  EXPECT_TRUE(dialog->IsAsButton()) << "as button when nothing is stored";
  bool okEnabled = false;
  // The steps are only queued here and run inside ShowModal. They capture locals by reference,
  // which works because the call returns before those locals go.
  Script.Steps.push_back([&] { okEnabled = dialog->ActionOk->Enabled(); });
  Script.Steps.push_back(ClickStep(dialog->AsPanelRadio()));
  Script.Steps.push_back(ClickStep(dialog->ButtonOk));
  // The run ends because the last step clicks OK; without that click nothing in the script would
  // close the dialog.
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TRUE(okEnabled);
  EXPECT_FALSE(dialog->IsAsButton());
  EXPECT_FALSE(dialog->AsButtonRadio()->Down()) << "the two choices exclude each other";
  // No step touches the tree, so the one chosen address is the dialog's own starting choice: the
  // client's first attribute, which can be chosen here because nothing is placed.
  ASSERT_EQ(dialog->GetSelectedAddrs().Count(), 1);
  EXPECT_EQ(AddrText(static_cast<TOMAddr*>(dialog->GetSelectedAddrs().GetValue(0))),
            A(Model.Name));
  // Taken while the dialog still exists, since the section is needed after the delete to read the
  // stored value.
  const std::string section = dialog->StateSection();
  delete dialog;
  {
    // The inner block closes this store before the next dialog works with the same section.
    TConfigStore store(section);
    PConstCell cell = store.ReadCell(kAsButtonValue);
    ASSERT_NE(cell, nullptr);
    // The panel choice is stored as 0 and the button choice as -1.
    EXPECT_EQ(CellToInteger(cell), 0);
  }

  // The next dialog starts as a panel; choosing the button again stores -1.
  dialog = AddDialog<TOMPlaceEntityDialog>();
  dialog->SetDataSources({&Clients});
  Show(dialog);
  // Without a stored value this would be true, as at the start of the test, so false shows that
  // the 0 was read back.
  EXPECT_FALSE(dialog->IsAsButton());
  dialog->SetAsButton(true);
  delete dialog;
  TConfigStore store(section);
  EXPECT_EQ(CellToInteger(store.ReadCell(kAsButtonValue)), -1);
}

// --- The select-entity dialog ---

TEST_F(OmDialogTest, SelectEntityAllowsTypesAndAttributesButNoWholeArray) {
  // One row of the table. It owns its address; the last row holds none, which must count as not
  // selectable.
  struct TCase {
    const char* Name;
    std::unique_ptr<TOMAddr> Address;
    bool Selectable;
  };
  TCase cases[] = {
      {"type", std::make_unique<TOMTypeAddr>(Model.Client), true},
      {"plain attribute", std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0), true},
      {"whole array", std::make_unique<TOMAttrAddr>(Model.Client, Model.Marks, 0), false},
      {"array element", std::make_unique<TOMAttrAddr>(Model.Client, Model.Marks, 2), true},
      {"whole relation array", std::make_unique<TOMAttrAddr>(Model.Client, Model.Stores, 0),
       false},
      {"list end", std::make_unique<TOMAttrAddr>(Model.Client, Model.Orders, 0), true},
      {"variable", std::make_unique<TOMVarAddr>(1), false},
      {"form", std::make_unique<TOMFormAddr>(Model.Client, CardForm), false},
      {"nothing", nullptr, false},
  };
  // Marks with element 0 is the whole array and is refused, while element 2 of it is accepted.
  // Orders with element 0 is accepted too, because a list end is not an array of elements.
  for (const TCase& c : cases)
    EXPECT_EQ(TOMSelectEntityDialog::IsSelectableAddr(c.Address.get()), c.Selectable) << c.Name;
}

TEST_F(OmDialogTest, SelectEntityDialogReturnsTheChosenElement) {
  auto* dialog = AddDialog<TOMSelectEntityDialog>();
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  // 0x85F8 contains 0x80, which lists array elements, and lacks 0x2, which would add the standard
  // attributes.
  EXPECT_EQ(dialog->Manager()->Options, 0x85F8u);
  TKRCustomTreeItem* marks = nullptr;
  // Each flag starts at the opposite of the expected value, so a step that never ran would fail
  // the checks below.
  bool okAtStart = false, okOnArray = true;
  Script.Steps.push_back([&] {
    okAtStart = dialog->ActionOk->Enabled();
    marks = ItemOf(dialog->Tree()->Items(), A(Model.Marks));
    dialog->Tree()->ClearSelection();
    // The array item cannot be selected, so after the clearing above nothing is chosen and OK must
    // be off.
    marks->SetSelected(true);
    okOnArray = dialog->ActionOk->Enabled();
    marks->SetExpanded(true);
    // Child indexes count from 0 and elements from 1, so Child(1) is element 2.
    dialog->Tree()->SelectItem(marks->Child(1));
  });
  Script.Steps.push_back(ClickStep(dialog->ButtonOk));
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Выбор сущности", dialog->GetCaption()->Text());
  EXPECT_TRUE(okAtStart) << "the first item is chosen at the start";
  ASSERT_TRUE(marks);
  EXPECT_TRUE(marks->IsUnselectable());
  EXPECT_FALSE(okOnArray);
  EXPECT_EQ(AddrText(dialog->GetSelectedAddr()), A(Model.Marks, 2));
  delete dialog;
}

// --- The flat, class and ancestor dialogs ---

TEST_F(OmDialogTest, SelectDialogListsTheGivenEntitiesAndStartsOnTheFirst) {
  auto* dialog = AddDialog<TOMSelectDialog>();
  TOMAttrAddr name(Model.Client, Model.Name, 0);
  // The list mixes a type object of the open model with a local attribute address, and the items
  // keep the given order.
  dialog->SetEntities({&Type(Model.Order), &name});
  Show(dialog);
  EXPECT_EQ(Texts(dialog->Tree()->Items()), (Strings{"T" + std::to_string(Model.Order),
                                                     A(Model.Name)}));
  EXPECT_TEXT_EQ("Заказ", static_cast<TKRTreeItem*>(dialog->Tree()->Items()->GetItem(0))->Text());
  EXPECT_EQ(AddrText(dialog->GetSelectedAddr()), "T" + std::to_string(Model.Order));
  EXPECT_TRUE(dialog->ActionOk->Enabled());
  dialog->Tree()->SelectItem(dialog->Tree()->Items()->GetItem(1));
  EXPECT_EQ(AddrText(dialog->GetSelectedAddr()), A(Model.Name));
  dialog->Tree()->ClearSelection();
  EXPECT_FALSE(dialog->ActionOk->Enabled());
  // With nothing chosen the result is null, so a caller has to check it before use.
  EXPECT_EQ(dialog->GetSelectedAddr(), nullptr);
  delete dialog;

  dialog = AddDialog<TOMSelectDialog>();
  Show(dialog);
  EXPECT_FALSE(dialog->ActionOk->Enabled()) << "nothing to choose";
  delete dialog;
}

TEST_F(OmDialogTest, ClassAndAncestorDialogsEnableOkOnlyWithAChoice) {
  auto* classes = AddDialog<TKRTypeHierarchySelectDialog>();
  Show(classes);
  EXPECT_TEXT_EQ("Выбор класса", classes->GetCaption()->Text());
  EXPECT_EQ(Texts(classes->Tree()->Items()), (Strings{"T30", "T31"}));
  // Unlike the place and flat dialogs, this one starts without a choice.
  EXPECT_FALSE(classes->ActionOk->Enabled());
  TOMTypeAddr vip(Model.Vip);
  // The class sits two levels below the top items, under the client class within T31, and is still
  // found and chosen.
  classes->Manager()->SelectType(&vip);
  EXPECT_TRUE(classes->ActionOk->Enabled());
  EXPECT_EQ(AddrText(classes->GetSelectedType()), "T" + std::to_string(Model.Vip));
  delete classes;

  auto* ancestors = AddDialog<TOMTypeAncestorSelectDialog>();
  ancestors->SetType(std::make_unique<TOMTypeAddr>(Model.Vip));
  Show(ancestors);
  // Only the direct ancestor is a top item; the type itself is not offered.
  EXPECT_EQ(Texts(ancestors->Tree()->Items()), (Strings{"T" + std::to_string(Model.Client)}));
  EXPECT_FALSE(ancestors->ActionOk->Enabled());
  ancestors->Tree()->SelectItem(ancestors->Tree()->Items()->GetItem(0));
  EXPECT_TRUE(ancestors->ActionOk->Enabled());
  EXPECT_EQ(AddrText(ancestors->GetSelectedType()), "T" + std::to_string(Model.Client));
  delete ancestors;
}

}  // namespace
}  // namespace kr
