// The data-source properties dialog on the headless back end, over the client list form's data
// sources: the pages a source shows, the attribute options edited on a copy, the master links
// changed at once, Cancel, the checks that precede every write, and the one-file store of the
// script filter.
#include "designer/datasources/ds_props_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_options.h"
#include "designer/datasources/ds_dialogs.h"
#include "designer/datasources/ds_sortings.h"
#include "designer/script/script_editor.h"
#include "designer_om/variables/dialog_looks.h"
#include "designer_om/variables/formula_panel.h"
#include "runtime/omui/om_dialogs.h"
#include "ds_fixture.h"
#include "platform/string_list.h"
#include "storage/base/atom_value_base.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Adds a date attribute, a mark attribute and a list source of orders, and owns the dialog under
// test. Tests work in two ways. Some call Open, which shows the dialog without blocking, and then
// use its methods directly. Others queue Step callbacks first and then start a modal dialog, whose
// loop runs those callbacks one after another.
class DSPropsDialogTest : public DSDialogsTest {
 protected:
  DSPropsDialogTest() {
    // The base constructor has already set ExtendModel. It is copied before being replaced, so
    // that the new function can run it first; without the copy the store, the cells and the
    // couriers would be missing from the model.
    auto base = ExtendModel;
    ExtendModel = [this, base](TMetaConstructor& mc) {
      if (base) base(mc);
      OrderDate = mc.CreateAttr(Model.Order, "Дата поставки", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                11)->IDA;
      OrderMark = mc.CreateAttr(Model.Order, "Отметка", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                5)->IDA;
    };
  }
  void SetUp() override {
    DSDialogsTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check
    // AddSource would go on to use a form that may be null.
    if (HasFatalFailure()) return;
    Orders = AddSource(Model.Order, true, "Заказы");
    ASSERT_NE(nullptr, Orders);
  }
  void TearDown() override {
    // The dialog works on a source of the session, so it goes before the session is torn down.
    // Left to the member's destructor, it would outlive TearDown.
    Dialog.reset();
    DSDialogsTest::TearDown();
  }

  // The dialog for the source, shown without waiting.
  TDSPropsDialog* Open(TCustomDataSource* source) {
    // The fixture owns the dialog, and the returned pointer is good only until the next Open, a
    // reset or TearDown. The new dialog is built before the assignment destroys the previous one,
    // so for a moment both exist.
    Dialog = std::make_unique<TDSPropsDialog>();
    PlaceDesignerDialog(Dialog.get(), nullptr);
    Dialog->SetDataSource(source);
    Dialog->SetBounds(0, 0, 700, 500);
    Dialog->Show();
    Run();
    return Dialog.get();
  }
  void ShowPage(TDSPropsDialog* dialog, plat::TControl* page) {
    TKRTreePageControl* pages = dialog->PageControl();
    // The page is chosen through its item in the page tree and then shown by an explicit call,
    // after which the loop runs so that the page is ready for input.
    pages->Tree()->SelectItem(pages->PageItem(page));
    pages->ShowSelectedPage();
    Run();
  }
  // Gives an empty string for a null row, a row of another kind, a missing value or a cell without
  // text. A test that expects some text then fails in its comparison and does not crash.
  static std::string CellText(TKRCustomTreeItem* row, int column) {
    auto* item = dynamic_cast<TKRTreeItem*>(row);
    TKRItemValue* value = item ? item->ValueAt(column) : nullptr;
    TKRTextContainer* text = value ? value->TextContainer() : nullptr;
    return text ? text->Text() : std::string();
  }
  TOMAttrAddr OrderAttr(std::int32_t ida) const { return TOMAttrAddr(Model.Order, ida, 0); }

  std::int32_t OrderDate = 0, OrderMark = 0;
  TClDataSource* Orders = nullptr;
  std::unique_ptr<TDSPropsDialog> Dialog;
};

TEST_F(DSPropsDialogTest, TheObjectListPageIsShownOnlyForAListSource) {
  TClDataSource* client = AddSource(Model.Client, false, "Клиент");
  ASSERT_NE(nullptr, client);
  struct TCase {
    const char* Name;
    TClDataSource* Source;
    bool ListPage;
  };
  const std::vector<TCase> cases = {
      {"a list of orders", Orders, true},
      {"one client", client, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row opens a new dialog in place of the last one, so nothing shown for the list source
    // can carry over to the single client.
    TDSPropsDialog* dialog = Open(c.Source);
    TKRTreePageControl* pages = dialog->PageControl();
    EXPECT_EQ(c.ListPage, pages->IsPageVisible(dialog->ObjectListPage()));
    EXPECT_TRUE(pages->IsPageVisible(dialog->ScriptPage()));
    EXPECT_TEXT_EQ(c.Source->GetName(), dialog->NameEdit()->Text().Text());
    ASSERT_NE(nullptr, dialog->ShownClass());
    EXPECT_EQ(c.Source->GetClassAddr()->IDT, dialog->ShownClass()->IDT);
    EXPECT_EQ(c.ListPage, dialog->ListCheck()->Checked());
    // The script editor shows the data source's filter as the one file under "ds:".
    EXPECT_NE(nullptr, dialog->ScriptEditor()->FilePanel(kScriptFilterPath));
    EXPECT_NE(nullptr, dialog->ScriptEditor()->FindStoreRow("ds:"));
  }
}

TEST_F(DSPropsDialogTest, AnAttributeHasOneOptionAndOptionsAreWrittenOnApply) {
  TDSPropsDialog* dialog = Open(Orders);
  ShowPage(dialog, dialog->OptionsPage());
  // No option is selected yet, so there is nothing to delete and the detail fields are disabled.
  EXPECT_FALSE(dialog->DeleteOptionAction()->Enabled());
  EXPECT_FALSE(dialog->DefaultEdit()->Enabled());
  EXPECT_FALSE(dialog->RequiredCheck()->Enabled());
  // AddOption also selects the row it adds, which is why the row can be taken from the selection.
  dialog->AddOption(OrderAttr(Model.OrderTotal));
  TKRCustomTreeItem* first = dialog->OptionList()->FirstSelected();
  ASSERT_NE(nullptr, first);
  // Adding the same attribute again makes no second row or option. The existing row stays
  // selected, as the equal row pointers show below.
  dialog->AddOption(OrderAttr(Model.OrderTotal));
  EXPECT_EQ(1, dialog->OptionList()->Items()->Count());
  EXPECT_EQ(1, dialog->EditedOptions()->GetCount());
  EXPECT_EQ(first, dialog->OptionList()->FirstSelected());
  EXPECT_TRUE(dialog->DeleteOptionAction()->Enabled());
  EXPECT_TRUE(dialog->DefaultEdit()->Enabled());

  Click(dialog->RequiredCheck());
  // The click reaches the option behind the row at once, but that option belongs to the dialog's
  // edited copy.
  EXPECT_TRUE(TDSPropsDialog::RowOption(first)->Required());
  // The data source keeps its options until OK or Apply.
  EXPECT_EQ(0, Orders->AttrOptions().GetCount());
  // Apply builds the rows anew, so the pointer first must not be used after this click. The rows
  // are fetched from the list again below.
  Click(dialog->ButtonApply);
  ASSERT_EQ(1, Orders->AttrOptions().GetCount());
  const TDSAttrOption* stored = Orders->AttrOptions().GetOption(0);
  EXPECT_EQ(Model.OrderTotal, stored->AttrAddr()->IDA);
  EXPECT_TRUE(stored->Required());
  // Apply loads the dialog again: the copy is new, the option still listed once.
  EXPECT_EQ(1, dialog->OptionList()->Items()->Count());
  // The row's option is a different object from the stored one. If they were the same, later edits
  // would change the data source before the next Apply.
  EXPECT_NE(stored, TDSPropsDialog::RowOption(dialog->OptionList()->Items()->GetItem(0)));

  dialog->OptionList()->SelectItem(dialog->OptionList()->Items()->GetItem(0));
  // Deletion also works on the copy alone: the dialog lists no option afterwards, while the source
  // still holds the one applied before.
  dialog->DeleteOption();
  EXPECT_EQ(0, dialog->OptionList()->Items()->Count());
  EXPECT_FALSE(dialog->DefaultEdit()->Enabled());
  EXPECT_EQ(1, Orders->AttrOptions().GetCount());
}

TEST_F(DSPropsDialogTest, AnInvalidDateDefaultIsRefusedAndTheLastValidValueKept) {
  TDSPropsDialog* dialog = Open(Orders);
  ShowPage(dialog, dialog->OptionsPage());
  dialog->AddOption(OrderAttr(OrderDate));
  TDSAttrOption* option = TDSPropsDialog::RowOption(dialog->OptionList()->FirstSelected());
  ASSERT_NE(nullptr, option);
  // This is the edit's live text. Each SetText below is carried to the selected option before the
  // call returns, so the option can be checked straight away.
  TKRTextContainer& text = dialog->DefaultEdit()->Text();
  text.SetText("01.02.2020");
  ASSERT_NE(nullptr, option->DefValue());
  EXPECT_TEXT_EQ("01.02.2020", option->DefValue()->GetText());
  // Set from code, a bad date throws to the caller. The option is not cleared and keeps the date
  // accepted before it.
  EXPECT_ANY_THROW(text.SetText("0x.02.2020"));
  EXPECT_TEXT_EQ("01.02.2020", option->DefValue()->GetText());

  // Typed: the keystroke that spoils the date is refused the same way; the text stays as typed.
  text.SetText("01.02.2020");
  // Focus and the End key put the caret behind the last character, so the typed letter is appended
  // and gives "01.02.2020x". On this path no exception comes out of Run; the refusal shows only in
  // the option's unchanged value.
  dialog->DefaultEdit()->SetFocus();
  Run();
  Key(plat::VK_END);
  Backend->TypeText("x");
  Run();
  EXPECT_TEXT_EQ("01.02.2020x", text.Text());
  EXPECT_TEXT_EQ("01.02.2020", option->DefValue()->GetText());

  // An emptied text leaves the attribute without a default; the detail shows it back.
  text.SetText("");
  // An empty text means a null default, not a value that holds an empty text.
  EXPECT_EQ(nullptr, option->DefValue());
  text.SetText("03.04.2021");
  // Clearing the selection empties the edit, but that must not count as the user erasing the
  // default. Selecting the row again brings 03.04.2021 back from the option.
  dialog->OptionList()->ClearSelection();
  EXPECT_TEXT_EQ("", text.Text());
  dialog->OptionList()->SelectItem(dialog->OptionList()->Items()->GetItem(0));
  EXPECT_TEXT_EQ("03.04.2021", text.GetUnformattedText());

  // A kind the options cannot store is refused at the keystroke, and OK writes everything.
  dialog->AddOption(OrderAttr(OrderMark));
  TDSAttrOption* mark = TDSPropsDialog::RowOption(dialog->OptionList()->FirstSelected());
  ASSERT_NE(nullptr, mark);
  EXPECT_THROW_MSG(text.SetText("a"), plat::Exception,
                   "Нет кода для класса значения TAtomChar");
  // This option never had a valid value, so the refusal leaves it null, where the date option fell
  // back to its last good value.
  EXPECT_EQ(nullptr, mark->DefValue());
  // The refused text does not block writing. Both options reach the source, the mark without a
  // default.
  EXPECT_NO_THROW(dialog->ApplyValues());
  EXPECT_EQ(2, Orders->AttrOptions().GetCount());
}

TEST_F(DSPropsDialogTest, CancelKeepsLinksAndDropsOptionsAndScriptChangesWithoutAQuestion) {
  Orders->SetScriptFilter("Result := True;");
  TDSPropsDialog* dialog = nullptr;
  // The steps are only queued here and run inside the blocking call of ShowDSPropsDialog further
  // down. They share the dialog pointer by reference: the first step sets it and the later ones
  // rely on it.
  Step([&] {
    dialog = ModalFormOf<TDSPropsDialog>();
    ASSERT_NE(nullptr, dialog);
    dialog->SetBounds(0, 0, 700, 500);
    dialog->AddOption(OrderAttr(Model.OrderTotal));
    ShowPage(dialog, dialog->LinksPage());
    EXPECT_TRUE(dialog->AddLinkAction()->Enabled());
    // The press is handled after this step returns, so the creation dialog it opens is met by the
    // next step.
    Press(dialog->AddLinkButton());
  });
  Step([&] {
    auto* create = ModalFormOf<TDSLinkCreateDialog>();
    ASSERT_NE(nullptr, create);
    EXPECT_EQ(Orders, create->Slave());
    ASSERT_FALSE(create->Candidates().empty());
    // The creation dialog comes up with a master and a link attribute already chosen, so pressing
    // OK without touching anything makes a valid link.
    EXPECT_EQ(Clients, create->Master());
    ASSERT_NE(nullptr, create->LinkAttr());
    EXPECT_EQ(Model.ClientOrders, create->LinkAttr()->IDA);
    EXPECT_TRUE(create->LinkField()->Enabled());
    Press(create->ButtonOk);
  });
  Step([&] {
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(1, dialog->LinkList()->Items()->Count());
    TKRCustomTreeItem* row = dialog->LinkList()->Items()->GetItem(0);
    EXPECT_TEXT_EQ(Clients->GetDisplayName(), CellText(row, 0));
    // The state cell is compared both with the link's own text and with the constant for an active
    // link, so a wrong text in the link itself would not go unnoticed.
    EXPECT_TEXT_EQ(Orders->MasterLinks().GetLink(0)->StateText(), CellText(row, 2));
    EXPECT_TEXT_EQ(kLinkActive, CellText(row, 2));
    // The link is made at once.
    EXPECT_EQ(1, Orders->MasterLinks().Count());
    ShowPage(dialog, dialog->ScriptPage());
    TScriptTextPanel* panel = dialog->ScriptEditor()->FilePanel(kScriptFilterPath);
    ASSERT_NE(nullptr, panel);
    EXPECT_TEXT_EQ("Result := True;", panel->GetText());
    panel->Editor()->SetFocus();
    // The typed characters arrive after this step, which is why the panel's modified state is
    // checked in the next one.
    Backend->TypeText("// changed");
  });
  Step([&] {
    TScriptTextPanel* panel = dialog->ScriptEditor()->FilePanel(kScriptFilterPath);
    ASSERT_NE(nullptr, panel);
    EXPECT_TRUE(panel->Modified());
    Press(dialog->ButtonCancel);
  });
  // The call blocks until Cancel closes the dialog and then returns false. Afterwards the link
  // remains, because it was made at once, while the option and the script edit are gone.
  EXPECT_FALSE(ShowDSPropsDialog(Orders, App->GetMainPanel()));
  EXPECT_FALSE(Script.Stalled) << "a question or an error box was left open";
  EXPECT_EQ(1, Orders->MasterLinks().Count());
  EXPECT_EQ(0, Orders->AttrOptions().GetCount());
  EXPECT_TEXT_EQ("Result := True;", Orders->GetScriptFilter());
}

TEST_F(DSPropsDialogTest, ADynamicLinkCanBeNeitherDeletedNorEdited) {
  const TOMAttrAddr reference(Model.Client, Model.ClientOrders, 0);
  // The last argument decides whether the link has a static master. Both links otherwise use the
  // same master and reference, so the different treatment below can come only from that flag.
  TDSLink* dynamic = Orders->AddMasterLink(Clients, &reference, false);
  TDSLink* fixed = Orders->AddMasterLink(Clients, &reference, true);
  ASSERT_TRUE(dynamic && fixed);
  ASSERT_FALSE(dynamic->HasStaticMaster());
  TDSPropsDialog* dialog = Open(Orders);
  ShowPage(dialog, dialog->LinksPage());
  struct TCase {
    const char* Name;
    TDSLink* Link;
    bool Changeable;
  };
  for (const TCase& c : std::vector<TCase>{{"dynamic", dynamic, false}, {"fixed", fixed, true}}) {
    SCOPED_TRACE(c.Name);
    TKRTreeItem* row = dialog->LinkRow(c.Link);
    ASSERT_NE(nullptr, row);
    EXPECT_TEXT_EQ(c.Link->StateText(), CellText(row, 2));
    EXPECT_EQ(!c.Changeable, CellText(row, 2).find(kLinkDynamic) != std::string::npos);
    dialog->LinkList()->SelectItem(row);
    // Adding does not depend on the selected link and stays enabled for both rows; only deleting
    // and editing follow the link's kind.
    EXPECT_TRUE(dialog->AddLinkAction()->Enabled());
    EXPECT_EQ(c.Changeable, dialog->DeleteLinkAction()->Enabled());
    EXPECT_EQ(c.Changeable, dialog->LinkPropsAction()->Enabled());
  }
  dialog->LinkList()->SelectItem(dialog->LinkRow(dynamic));
  // The direct call passes by the disabled action, so this shows that DeleteLink itself refuses a
  // dynamic link. The count stays at 2.
  dialog->DeleteLink();
  EXPECT_EQ(2, Orders->MasterLinks().Count());
  dialog->LinkList()->SelectItem(dialog->LinkRow(fixed));
  // A fixed link goes at once, without Apply, and its row goes with it. The pointer fixed is not
  // used from here on.
  dialog->DeleteLink();
  ASSERT_EQ(1, Orders->MasterLinks().Count());
  EXPECT_EQ(dynamic, Orders->MasterLinks().GetLink(0));
  EXPECT_EQ(1, dialog->LinkList()->Items()->Count());
}

TEST_F(DSPropsDialogTest, TheLinkDialogWritesTheReferenceAndItsOppositeEnd) {
  TClDataSource* stores = AddSource(Store, false, "Склад");
  TClDataSource* cells = AddSource(Cell, false, "Ячейка");
  ASSERT_TRUE(stores && cells);
  const TOMAttrAddr toOrders(Model.Client, Model.ClientOrders, 0);
  const TOMAttrAddr firstCell(Store, StoreCells, 1);
  TDSLink* orderLink = Orders->AddMasterLink(Clients, &toOrders, true);
  TDSLink* cellLink = cells->AddMasterLink(stores, &firstCell, true);
  ASSERT_TRUE(orderLink && cellLink);
  // Shown is the reference put into the dialog, and SlaveIDA is the attribute expected at the
  // slave's end after applying.
  struct TCase {
    const char* Name;
    TDSLink* Link;
    TOMAttrAddr Shown;
    std::int32_t SlaveIDA;
  };
  // The first row writes the reference the link already has. The second moves the link from
  // element 1 to element 2 of StoreCells. Its expected opposite is looked up through firstCell,
  // since the elements share one opposite attribute.
  const std::vector<TCase> cases = {
      {"a list end", orderLink, toOrders, Model.OrderClient},
      {"another element of an embedding", cellLink, TOMAttrAddr(Store, StoreCells, 2),
       OMGlobal().AttrByAddr(firstCell)->OppositeAttr()->ID},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDSLinkPropDialog dialog;
    PlaceDesignerDialog(&dialog, nullptr);
    dialog.SetLink(c.Link);
    dialog.Show();
    Run();
    ASSERT_NE(nullptr, dialog.ShownAttr());
    // Before anything is changed, the dialog must show the link's current reference.
    EXPECT_EQ(c.Link->GetMasterRefAddr()->IDA, dialog.ShownAttr()->IDA);
    // Only the master's reference is given. Applying also writes the slave's reference: the
    // opposite attribute with the same element, so 2 in the second row.
    dialog.SetShownAttr(&c.Shown);
    dialog.ApplyValues();
    ASSERT_NE(nullptr, c.Link->GetMasterRefAddr());
    EXPECT_EQ(c.Shown.IDA, c.Link->GetMasterRefAddr()->IDA);
    EXPECT_EQ(c.Shown.Elem, c.Link->GetMasterRefAddr()->Elem);
    ASSERT_NE(nullptr, c.Link->GetSlaveRefAddr());
    EXPECT_EQ(c.SlaveIDA, c.Link->GetSlaveRefAddr()->IDA);
    // Comparing the attribute alone would miss a slave end that still points at the old element.
    EXPECT_EQ(c.Shown.Elem, c.Link->GetSlaveRefAddr()->Elem);
  }
}

TEST_F(DSPropsDialogTest, TheRecursiveReferenceIsChosenAndClearedByOneButton) {
  TClDataSource* groups = AddSource(Model.Group, true, "Группы");
  ASSERT_NE(nullptr, groups);
  TDSPropsDialog* dialog = Open(groups);
  ShowPage(dialog, dialog->ExtraPage());
  TKRButton* button = dialog->RecursiveRefField()->GetButton();
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(nullptr, dialog->ShownRecursiveRef());
  // Both steps are queued before the button is pressed, because the press opens a modal dialog
  // that only they can answer. Choosing the item and pressing OK are separate steps, since the
  // click on the item is handled after its step ends.
  Step([&] {
    auto* select = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, select);
    select->SetBounds(0, 0, 300, 300);
    // Only the group's own incoming list of subgroups leads back into the class.
    ASSERT_EQ(1, select->Tree()->Items()->Count());
    PressItem(select->Tree(), select->Tree()->Items()->GetItem(0));
  });
  Step([&] {
    auto* select = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, select);
    Press(select->ButtonOk);
  });
  Press(button);
  Run();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_NE(nullptr, dialog->ShownRecursiveRef());
  EXPECT_EQ(Model.GroupChildren, dialog->ShownRecursiveRef()->IDA);
  // The image tells what the next press will do: with a reference chosen the button erases, and
  // without one it opens the selection.
  EXPECT_TEXT_EQ("eraser", button->Image().ImageAddr());
  // The choice lives in the dialog until ApplyValues writes it to the source, and the same holds
  // for clearing it below.
  dialog->ApplyValues();
  ASSERT_NE(nullptr, groups->GetRecursiveRef());
  EXPECT_EQ(Model.GroupChildren, groups->GetRecursiveRef()->IDA);

  // No step is queued for this press: it clears the reference directly and opens no selection
  // dialog.
  Press(button);
  Run();
  EXPECT_EQ(nullptr, dialog->ShownRecursiveRef());
  EXPECT_TEXT_EQ("view", button->Image().ImageAddr());
  dialog->ApplyValues();
  EXPECT_EQ(nullptr, groups->GetRecursiveRef());
}

TEST_F(DSPropsDialogTest, NothingIsWrittenWithoutAClassOrWithAFilterThatDoesNotParse) {
  // Each row pairs a shown class with a filter text. An empty Error accepts whatever exception
  // comes, a text demands that message, and null means the values must be written.
  struct TCase {
    const char* Name;
    std::int32_t ShownClass;  // 0: none
    const char* Filter;
    const char* Error;  // nullptr: written
  };
  // The third filter parses and would suit orders, but the dialog shows clients, who have no such
  // attribute. The class being edited decides, not the class still stored in the source.
  const std::vector<TCase> cases = {
      {"no class", 0, "%{Сумма} >= 100", kNoClassGiven},
      {"a formula that does not parse", Model.Order, "%{Сумма >= 100", ""},
      {"an attribute the shown class lacks", Model.Client, "%{Сумма} >= 100", ""},
      {"a text the shown class reads", Model.Client, "%{Имя} = \"Иванов\"", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A row that succeeds changes the source, so its name, class and filter are set again before
    // each row.
    Orders->SetName("Заказы");
    Orders->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    Orders->SetUserFilterText("%{Сумма} >= 100");
    Orders->SetUserFilterUsed(false);
    // The unchanged filter is compared with what the getter returned before the dialog, not with
    // the literal that was set.
    const std::string filterBefore = Orders->GetUserFilterText();
    TDSPropsDialog* dialog = Open(Orders);
    // The new name is valid by itself. If the dialog wrote fields one by one before checking them
    // all, the name would already have changed when the filter fails.
    dialog->NameEdit()->SetTextSilently("Новое имя");
    // The address has to outlive the ShowClass call, so it is built for each row. With class 0 it
    // goes unused and null is passed instead.
    const TOMTypeAddr shown(c.ShownClass);
    dialog->ShowClass(c.ShownClass ? &shown : nullptr);
    ShowPage(dialog, dialog->FilterPage());
    dialog->FilterPanel()->SetText(c.Filter);
    Click(dialog->FilterUsedCheck());
    EXPECT_TRUE(dialog->FilterUsedCheck()->Checked());
    if (c.Error) {
      if (*c.Error) {
        EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.Error);
      } else {
        EXPECT_ANY_THROW(dialog->ApplyValues());
      }
      // After a failure name, class, use flag and filter must all be the old ones. In the second
      // row the edit holds "Новое имя" and the box is checked, yet the source still says "Заказы"
      // and false.
      EXPECT_TEXT_EQ("Заказы", Orders->GetName());
      EXPECT_EQ(Model.Order, Orders->GetClassAddr()->IDT);
      EXPECT_FALSE(Orders->GetUserFilterUsed());
      EXPECT_TEXT_EQ(filterBefore, Orders->GetUserFilterText());
    } else {
      EXPECT_NO_THROW(dialog->ApplyValues());
      EXPECT_TEXT_EQ("Новое имя", Orders->GetName());
      EXPECT_EQ(Model.Client, Orders->GetClassAddr()->IDT);
      EXPECT_TRUE(Orders->GetUserFilterUsed());
      // Only the name inside the filter is looked for, so the test does not depend on the exact
      // form in which the text is stored.
      EXPECT_NE(std::string::npos, Orders->GetUserFilterText().find("Иванов"));
    }
    // The dialog is closed before the next row resets the source beneath it.
    Dialog.reset();
  }
}

TEST_F(DSPropsDialogTest, TheFilterStoreExposesOnlyTheScriptFile) {
  Orders->SetScriptFilter("old");
  TDSScriptFilterStore store(Orders);
  plat::TStringList top, inner;
  // The empty path stands for the root, which lists one name without a backslash. The file itself
  // lists nothing.
  store.List("", top);
  ASSERT_EQ(1, top.Count());
  EXPECT_TEXT_EQ("script", top.Strings(0));
  store.List("\\script", inner);
  EXPECT_EQ(0, inner.Count());
  struct TCase {
    const char* Path;
    bool Exists;
  };
  // Only the exact path counts as the file: the leading backslash is required and the case must
  // match, so "script" and "\\Script" do not exist.
  for (const TCase& c : std::vector<TCase>{{"\\script", true}, {"script", false},
                                           {"\\Script", false}, {"\\other", false},
                                           {"", false}}) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(c.Exists, store.FileExists(c.Path));
    EXPECT_FALSE(store.FolderExists(c.Path));
    // Creating a folder and deleting throw for the script path too, whereas reading or writing an
    // unknown path does not throw.
    EXPECT_THROW_MSG(store.CreateFolder(c.Path), plat::Exception, kBadVFSOperation);
    EXPECT_THROW_MSG(store.Delete(c.Path), plat::Exception, kBadVFSOperation);
    // An unknown path reads as null, which tells it apart from a file with an empty text.
    TCellHolder read = store.ReadFile(c.Path);
    EXPECT_EQ(c.Exists, read != nullptr);
    if (read) {
      EXPECT_TEXT_EQ("old", CellToString(read.get()));
    }
    TCellHolder text(StringToCell("new text"));
    // A write to an unknown path is dropped without an error, so the filter has to be checked to
    // see whether anything was stored.
    store.WriteFile(c.Path, text.get());
    EXPECT_TEXT_EQ(c.Exists ? "new text" : "old", Orders->GetScriptFilter());
    Orders->SetScriptFilter("old");
  }

  // Through the dialog's drives: "ds:\script" is the filter, any other path is ignored.
  TDSPropsDialog* dialog = Open(Orders);
  TVFSCustom* files = dialog->ScriptEditor()->GetFileStore();
  ASSERT_NE(nullptr, files);
  TCellHolder text(StringToCell("via drive"));
  files->WriteFile("ds:\\other", text.get());
  EXPECT_TEXT_EQ("old", Orders->GetScriptFilter());
  // A write through the drive reaches the source at once, without ApplyValues.
  files->WriteFile(kScriptFilterPath, text.get());
  EXPECT_TEXT_EQ("via drive", Orders->GetScriptFilter());
}

TEST_F(DSPropsDialogTest, TheListDialogOpensThePropertiesOfTheSelectedSource) {
  TDSListDialog* list = nullptr;
  Step([&] {
    list = ModalFormOf<TDSListDialog>();
    ASSERT_NE(nullptr, list);
    list->SetBounds(0, 0, 600, 400);
    TKRTreeItemList* rows = list->Tree()->Items();
    // The row is found by its source and not by its position, so the test does not depend on the
    // order of the list.
    for (int i = 0; i < rows->Count(); ++i) {
      TKRCustomTreeItem* row = rows->GetItem(i);
      if (TDSListDialog::RowDS(row) == Orders) PressItem(list->Tree(), row);
    }
  });
  Step([&] {
    // The click queued by the previous step has been handled by now, so the selection and the
    // action's state can be checked.
    ASSERT_EQ(Orders, list->SelectedDS());
    EXPECT_TRUE(list->PropsAction()->Enabled());
    Press(list->PropsButton());
  });
  Step([&] {
    auto* props = ModalFormOf<TDSPropsDialog>();
    ASSERT_NE(nullptr, props);
    EXPECT_EQ(Orders, props->DataSource());
    // The text and the Tab key after it are handled once the step ends. OK is therefore pressed in
    // a step of its own, when the new name is in the edit.
    TypeText(props->NameEdit(), "Заказы клиентов");
  });
  Step([&] {
    auto* props = ModalFormOf<TDSPropsDialog>();
    ASSERT_NE(nullptr, props);
    Press(props->ButtonOk);
  });
  Step([&] {
    ASSERT_NE(nullptr, list);
    // The properties dialog is gone while the list dialog is still open, and its selected row
    // already shows the new name without being reopened.
    EXPECT_EQ(nullptr, ModalFormOf<TDSPropsDialog>());
    EXPECT_TEXT_EQ("Заказы клиентов", CellText(list->Tree()->FirstSelected(), 0));
    PressKey(plat::VK_ESCAPE);
  });
  // Blocks while the steps above run and returns once Escape closes the list.
  ShowDSListDialog(Form, App->GetMainPanel(), plat::TRect{10, 10, 10, 10});
  EXPECT_FALSE(Script.Stalled);
  // Leaving the list by Escape does not undo the rename, because OK in the properties dialog had
  // already written it to the source.
  EXPECT_TEXT_EQ("Заказы клиентов", Orders->GetName());
}

}  // namespace
}  // namespace kr::test
