// The data-source dialogs on the headless back end: the list dialog opened through the form
// components' "ShowDSProps" entry and driven by clicks and keys, the create dialog bringing its
// fields in line for each class and relative, and the selection dialog.
#include "designer/datasources/ds_dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "designer_om/variables/dialog_looks.h"
#include "ds_fixture.h"
#include "platform/engine_services.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Runs the modal dialogs by queued steps. A test queues its steps first and then makes the
// blocking call; the steps run one after another while the dialogs wait, and the last one has to
// close the dialog so that the call can return.
class DSDialogsUiTest : public DSDialogsTest {
 protected:
  // The list dialog's row that holds the source; nil when none.
  static TKRCustomTreeItem* RowOf(TDSListDialog* dialog, TCustomDataSource* source) {
    TKRTreeItemList* rows = dialog->Tree()->Items();
    for (int i = 0; i < rows->Count(); ++i) {
      if (TDSListDialog::RowDS(rows->GetItem(i)) == source) return rows->GetItem(i);
    }
    return nullptr;
  }
  // Gives an empty string for a missing row, value or text container as well as for an empty cell.
  // A test that expects "" therefore has to assert the row first.
  static std::string CellText(TKRCustomTreeItem* row, int column) {
    auto* item = dynamic_cast<TKRTreeItem*>(row);
    TKRItemValue* value = item ? item->ValueAt(column) : nullptr;
    TKRTextContainer* text = value ? value->TextContainer() : nullptr;
    return text ? text->Text() : std::string();
  }
  // Runs the list dialog through the form components' entry, answering it with the steps
  // queued before.
  void RunListDialog() {
    // The dialog is reached through the services' entry, the way the form components do it, so the
    // test also covers that the entry is filled in.
    const auto& services = plat::ServicePart<TComponentsServices>();
    ASSERT_TRUE(services.ShowDataSourceList) << "the designer fills the entry";
    services.ShowDataSourceList(Form, App->GetMainPanel(), plat::TRect{10, 10, 10, 10});
    Run();
    EXPECT_FALSE(Script.Stalled) << "a step did not end its dialog";
  }
  // Uses EXPECT and a null check because ASSERT cannot be used in a function that returns a value;
  // the caller has to assert the result. The fixed size gives clicks and layout checks a known
  // ground.
  TDSListDialog* ListDialog() {
    auto* dialog = ModalFormOf<TDSListDialog>();
    EXPECT_NE(nullptr, dialog);
    if (dialog) dialog->SetBounds(0, 0, 600, 400);
    return dialog;
  }
  // A source that is not a TCustomDataSource goes in as null and is not skipped, so the size still
  // matches the form's own count.
  std::vector<TCustomDataSource*> FormSources() {
    std::vector<TCustomDataSource*> list;
    for (TScenarioDataSource* source : Form->GetDataSources(false))
      list.push_back(dynamic_cast<TCustomDataSource*>(source));
    return list;
  }
};

TEST_F(DSDialogsUiTest, AddingRelativeToASourceLinksTheNewListThroughTheReference) {
  // Shared by the steps, which capture by reference. They run inside RunListDialog(), while these
  // locals are still alive.
  TDSListDialog* list = nullptr;
  TDSCreateDialog* create = nullptr;
  Step([&] {
    list = ListDialog();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(FormSources().size(), static_cast<std::size_t>(list->Tree()->Items()->Count()));
    EXPECT_TEXT_EQ("Добавить", list->AddAction()->Caption());
    EXPECT_FALSE(list->DeleteAction()->Enabled());
    PressItem(list->Tree(), RowOf(list, Clients));
  });
  // A click's effect is checked in the step after it, so that the dialog has handled the input by
  // then.
  Step([&] {
    EXPECT_EQ(Clients, list->SelectedDS());
    EXPECT_TEXT_EQ("Добавить относительно \"" + Clients->GetDisplayName() + "\"",
                   list->AddAction()->Caption());
    EXPECT_TEXT_EQ(EntityCaption(Type(Model.Client)), CellText(RowOf(list, Clients), 1));
  });
  Step([&] { Press(list->AddButton()); });
  Step([&] {
    create = ModalFormOf<TDSCreateDialog>();
    ASSERT_NE(nullptr, create);
    // The create dialog takes the row selected in the list as its relative.
    EXPECT_EQ(Clients, create->Relative());
    EXPECT_TRUE(create->RelativeField()->Visible());
    EXPECT_EQ(-1, create->TypeCombo()->GetItemIndex());
    EXPECT_FALSE(create->LinkField()->Enabled());
    TypeText(create->NameEdit(), "Заказы клиента");
    // The button opens the class selection as another modal dialog on top, so the next step looks
    // for that one.
    Press(create->ClassField()->GetButton());
  });
  Step([&] {
    auto* select = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, select);
    // Relative to clients only the classes with a relation to clients are offered.
    ASSERT_EQ(1, select->Tree()->Items()->Count());
    select->SetBounds(0, 0, 300, 300);
    PressItem(select->Tree(), FindEntityTreeItem(*select->Tree(), Type(Model.Order)));
  });
  Step([&] {
    auto* select = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, select);
    Press(select->ButtonOk);
  });
  Step([&] {
    ASSERT_NE(nullptr, create);
    EXPECT_EQ(Type(Model.Order), create->ShownClass());
    // No step picks a link: choosing the order class relative to clients fills in the reference by
    // itself.
    const TOMAttrAddr* link = create->LinkAttr();
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(Model.ClientOrders, link->IDA);
    EXPECT_EQ(kDSTypeList, create->TypeCombo()->GetItemIndex());
    // The link already settles that the source is a list, so there is no other type to offer and
    // the drop button is hidden.
    EXPECT_FALSE(create->TypeCombo()->ShowDropButton());
    Press(create->ButtonOk);
  });
  Step([&] {
    ASSERT_NE(nullptr, list);
    // The list behind must have taken in the new source while it stayed open.
    EXPECT_EQ(FormSources().size(), static_cast<std::size_t>(list->Tree()->Items()->Count()));
    // Ends the list dialog, without which RunListDialog() would not return.
    PressKey(plat::VK_ESCAPE);
  });
  RunListDialog();

  // A new source is appended, so it is the last one in the form's list.
  TCustomDataSource* added = FormSources().back();
  ASSERT_NE(Clients, added);
  EXPECT_TEXT_EQ("Заказы клиента", added->GetName());
  EXPECT_EQ(Type(Model.Order), added->GetOMClass());
  EXPECT_TRUE(added->GetIsList());
  ASSERT_EQ(1, added->MasterLinks().Count());
  TDSLink* link = added->MasterLinks().GetLink(0);
  EXPECT_EQ(Clients, link->Master());
  EXPECT_TRUE(link->HasStaticMaster());
  ASSERT_NE(nullptr, link->GetMasterRefAddr());
  EXPECT_EQ(Model.ClientOrders, link->GetMasterRefAddr()->IDA);
}

// The vertical tool bar stands beside the list, which keeps the dialog's height: a bar over the
// list took that height and left the list three rows.
TEST_F(DSDialogsUiTest, TheToolBarRunsDownBesideTheList) {
  TDSListDialog* list = nullptr;
  // The size is set in one step and measured in the next, so that the layout can follow in
  // between.
  Step([&] { list = ListDialog(); });
  Step([&] {
    ASSERT_NE(nullptr, list);
    // Both corners are turned into screen coordinates, since positions relative to different
    // parents could not be compared.
    const plat::TPoint bar = list->ToolBar()->ClientToScreen({0, 0});
    const plat::TPoint tree = list->Tree()->ClientToScreen({0, 0});
    const std::int32_t barBottom = bar.Y + list->ToolBar()->Height();
    const std::int32_t treeBottom = tree.Y + list->Tree()->Height();
    EXPECT_LE(bar.X + list->ToolBar()->Width(), tree.X) << "the bar is left of the list";
    // Together with the next check this means that the vertical ranges overlap, so the two stand
    // side by side and not one above the other.
    EXPECT_LT(tree.Y, barBottom);
    EXPECT_LT(bar.Y, treeBottom);
    // The dialog is 400 high, so the list must be higher than 200.
    EXPECT_GT(list->Tree()->Height(), list->Height() / 2);
    PressKey(plat::VK_ESCAPE);
  });
  RunListDialog();
}

TEST_F(DSDialogsUiTest, CreatingWithoutAClassGivesASourceWithNoClass) {
  const std::size_t before = FormSources().size();
  TDSListDialog* list = nullptr;
  Step([&] {
    list = ListDialog();
    ASSERT_NE(nullptr, list);
    Press(list->AddButton());
  });
  Step([&] {
    auto* create = ModalFormOf<TDSCreateDialog>();
    ASSERT_NE(nullptr, create);
    // No row was selected before Add was pressed, so there is no relative, and the fields that
    // depend on one are hidden.
    EXPECT_EQ(nullptr, create->Relative());
    EXPECT_FALSE(create->RelativeField()->Visible());
    EXPECT_FALSE(create->LinkField()->Visible());
    TypeText(create->NameEdit(), "Без класса");
    Press(create->ButtonOk);
  });
  TCustomDataSource* added = nullptr;
  Step([&] {
    ASSERT_EQ(before + 1, FormSources().size());
    added = FormSources().back();
    TKRCustomTreeItem* row = RowOf(list, added);
    ASSERT_NE(nullptr, row);
    EXPECT_TEXT_EQ("", CellText(row, 1));
    EXPECT_TEXT_EQ("", CellText(row, 2));
    PressKey(plat::VK_ESCAPE);
  });
  RunListDialog();
  ASSERT_NE(nullptr, added);
  // The class address itself must be null, which is more than a class that cannot be resolved.
  EXPECT_EQ(nullptr, added->GetClassAddr());
  EXPECT_EQ(nullptr, added->GetOMClass());
  EXPECT_TEXT_EQ("Без класса", added->GetName());
  EXPECT_FALSE(added->GetIsList());
  EXPECT_EQ(0, added->MasterLinks().Count());
}

TEST_F(DSDialogsUiTest, DeletingAsksEveryTimeAndNoKeepsTheSource) {
  TClDataSource* groups = AddSource(Model.Group, true, "Группы");
  ASSERT_NE(nullptr, groups);
  const std::size_t before = FormSources().size();
  TDSListDialog* list = nullptr;
  // Queues two steps, one that presses Delete and one that answers the question it brings up.
  // Nothing runs until RunListDialog().
  auto deleteAnswering = [&](bool yes) {
    Step([&] {
      PressItem(list->Tree(), RowOf(list, groups));
      Press(list->DeleteButton());
    });
    // The answer is captured by value: it is a parameter of this lambda and is gone by the time
    // the step runs.
    Step([&, yes] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      EXPECT_TEXT_EQ(kDSDeleteText, box->TextPanel->Text().Text());
      Press(yes ? box->ButtonYes : box->ButtonNo);
    });
  };
  Step([&] { list = ListDialog(); });
  deleteAnswering(false);
  Step([&] {
    EXPECT_EQ(before, FormSources().size());
    EXPECT_NE(nullptr, RowOf(list, groups));
  });
  // A second No shows that the first was not remembered; the question has to come up again, and
  // once more for the Yes.
  deleteAnswering(false);
  deleteAnswering(true);
  Step([&] {
    EXPECT_EQ(before - 1, FormSources().size());
    EXPECT_EQ(before - 1, static_cast<std::size_t>(list->Tree()->Items()->Count()));
    EXPECT_FALSE(list->DeleteAction()->Enabled());
    PressKey(plat::VK_ESCAPE);
  });
  RunListDialog();
  // The deleted source is compared by address alone and not read.
  for (TCustomDataSource* source : FormSources()) EXPECT_NE(groups, source);
}

TEST_F(DSDialogsUiTest, SourcesThatTheFormShowsCannotBeDeleted) {
  TClDataSource* groups = AddSource(Model.Group, true, "Группы");
  TClDataSource* shown = AddSource(Model.Order, true, "Показанные заказы");
  ASSERT_TRUE(groups && shown);
  auto* field = new TDEditField(Form);
  field->SetParentEntity(Form);
  // The field's use of the source is what blocks its deletion; without this line the second row
  // would behave like the third.
  field->SetDataSource(shown);
  struct TCase {
    const char* Name;
    TCustomDataSource* Source;
    bool Deletable;
  };
  const std::vector<TCase> cases = {
      {"the form's own source is protected", Clients, false},
      {"a source an entity shows", shown, false},
      {"a source nobody shows", groups, true},
  };
  TDSListDialog* list = nullptr;
  Step([&] { list = ListDialog(); });
  // The steps refer to the rows of the table, which stays alive until RunListDialog() has run
  // them.
  for (const TCase& c : cases) {
    Step([&] { PressItem(list->Tree(), RowOf(list, c.Source)); });
    Step([&] {
      // The trace is set inside the step because the step runs after the loop has ended; one set
      // in the loop body would be gone by then.
      SCOPED_TRACE(c.Name);
      EXPECT_EQ(c.Source, list->SelectedDS());
      EXPECT_EQ(c.Deletable, list->DeleteAction()->Enabled());
    });
  }
  Step([&] { PressKey(plat::VK_ESCAPE); });
  RunListDialog();
}

TEST_F(DSDialogsUiTest, TheCreateDialogBringsTypeAndLinkInLineWithTheClass) {
  TClDataSource* orders = AddSource(Model.Order, true, "Заказы");
  TClDataSource* stores = AddSource(Store, false, "Склады");
  ASSERT_TRUE(orders && stores);
  struct TCase {
    const char* Name;
    TCustomDataSource* Relative;
    std::int32_t Class;
    int Index;
    bool Button;
    std::int32_t LinkIDA, LinkElem;  // 0: no link
  };
  // The relative decides between list and object. Orders refer to a client, so a client source
  // relative to orders is one object, while a client has many orders, so the opposite direction
  // gives a list. The type can be chosen in one row alone, the order class without a relative.
  const std::vector<TCase> cases = {
      {"no class", nullptr, 0, -1, false, 0, 0},
      {"a class without list relations is an object", nullptr, Model.Client, kDSTypeObject,
       false, 0, 0},
      {"a class with a list relation starts as a list", nullptr, Model.Order, kDSTypeList, true,
       0, 0},
      {"a reference to the class makes an object", orders, Model.Client, kDSTypeObject, false,
       Model.OrderClient, 0},
      {"a list end to the class makes a list", Clients, Model.Order, kDSTypeList, false,
       Model.ClientOrders, 0},
      {"an embedding's first element holds one object", stores, Cell, kDSTypeObject, false,
       StoreCells, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new dialog for each row, so no class, type or link is carried over from the row before.
    TDSCreateDialog dialog;
    PlaceDesignerDialog(&dialog, nullptr);
    dialog.SetRelative(c.Relative);
    dialog.Show();
    Run();
    EXPECT_EQ(c.Relative != nullptr, dialog.LinkField()->Visible());
    dialog.ChooseClass(c.Class ? Type(c.Class) : nullptr);
    Run();
    EXPECT_EQ(c.Index, dialog.TypeCombo()->GetItemIndex());
    EXPECT_EQ(c.Button, dialog.TypeCombo()->ShowDropButton());
    EXPECT_EQ(c.Class != 0, dialog.LinkField()->Enabled());
    const TOMAttrAddr* link = dialog.LinkAttr();
    if (c.LinkIDA) {
      ASSERT_NE(nullptr, link);
      EXPECT_EQ(c.LinkIDA, link->IDA);
      EXPECT_EQ(c.LinkElem, link->Elem);
    } else {
      // Without a link the dialog may give a null or an empty address, and this check accepts
      // both.
      EXPECT_FALSE(TOMAddr::IsValid(link));
    }
  }
}

TEST_F(DSDialogsUiTest, TheSelectionDialogRefillsAndKeepsTheChosenSource) {
  TClDataSource* groups = AddSource(Model.Group, true, "Группы");
  ASSERT_NE(nullptr, groups);
  TDSSelectDialog* select = nullptr;
  auto dialog = std::make_unique<TDSSelectDialog>();
  PlaceDesignerDialog(dialog.get(), nullptr);
  dialog->SetEntity(Form);
  Step([&] {
    select = dialog.get();
    // The form's own sources: its own list holds both.
    EXPECT_TRUE(select->ShowAllCheck()->Visible());
    EXPECT_EQ(Form->GetDataSources(true).size(), select->Tree()->DSList().size());
    ASSERT_NE(nullptr, select->GetSelectedDS());
    EXPECT_TRUE(select->ActionOk->Enabled());
    // The source is selected before the check box refills the tree, so the next step can tell
    // whether the selection survives.
    select->Tree()->SelectDataSource(groups);
    Press(select->ShowAllCheck());
  });
  Step([&] {
    // Pressing the check box changes the flag behind the list from true to false, and the tree
    // must hold as many sources as the form then gives.
    EXPECT_EQ(Form->GetDataSources(false).size(), select->Tree()->DSList().size());
    EXPECT_EQ(groups, select->GetSelectedDS());
    Press(select->ButtonOk);
  });
  // Blocks until the second step presses OK. The dialog object outlives the call, so the choice
  // can still be read afterwards.
  EXPECT_EQ(mrOk, dialog->ShowModal());
  EXPECT_EQ(groups, dialog->GetSelectedDS());

  // A caller's list: the check box is hidden and an empty list leaves OK disabled.
  const TDSPickList none;
  auto empty = std::make_unique<TDSSelectDialog>();
  PlaceDesignerDialog(empty.get(), nullptr);
  empty->SetDSList(&none);
  Step([&] {
    EXPECT_FALSE(empty->ShowAllCheck()->Visible());
    EXPECT_FALSE(empty->ActionOk->Enabled());
    PressKey(plat::VK_ESCAPE);
  });
  EXPECT_NE(mrOk, empty->ShowModal());
  EXPECT_EQ(nullptr, empty->GetSelectedDS());
}

}  // namespace
}  // namespace kr::test
