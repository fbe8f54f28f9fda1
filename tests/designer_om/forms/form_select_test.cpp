/*
 * Checks the combo that chooses a form, the load options panel whose four rows are such combos,
 * and the tree and wizard page that choose a form configuration. The combo tests set filters and
 * options first and the class after them, then compare the items, the selected address, the
 * enabled flag and the number of handler calls. The panel's fixture derives from the combo's to
 * reuse its mouse helpers, and checks that choices reach the options object of the selected class.
 * The configuration tests fill the global manager and read it back through the tree and the page.
 */
#include "designer_om/forms/form_select.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/fields/ref_button.h"
#include "designer_om/forms/form_confs.h"
#include "designer_om/forms/form_dialogs.h"
#include "forms_model.h"
#include "platform/gui/clock.h"
#include "platform/gui/keys.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_load_options.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using test::FormsTest;

// Selections are made in two ways that must stay distinct: SelectForm sets a value from code,
// while Choose goes through the mouse as a user does. Changes counts the handler calls that tell
// them apart.
class FormSelectTest : public FormsTest {
 protected:
  // The panel holds a plain pointer to Options, so it has to go before them, and all three go
  // before the base fixture's desktop.
  void TearDown() override {
    Combo.reset();
    Panel.reset();
    Options.reset();
    FormsTest::TearDown();
  }

  // A combo on the desktop, listing the class.
  TFormSelectCombo& MakeCombo(std::int32_t idt, std::uint8_t formType, std::uint8_t formKind,
                              bool forbid, bool withDefault) {
    // The filters and options are in place before the class is set, so the first filling of the
    // list already follows them.
    Combo = std::make_unique<TFormSelectCombo>();
    Combo->FormTypeFilter = formType;
    Combo->FormKindFilter = formKind;
    Combo->SetForbidOption(forbid);
    Combo->SetDefaultOption(withDefault);
    Combo->SetParent(Desktop.get());
    Combo->SetBounds(10, 10, 250, 27);
    // Class 0 stands for a combo with no class at all and passes a null address.
    Combo->SetTypeAddr(idt ? ClassAddr(idt) : nullptr);
    // The handler is attached last, so calls made during the setup are not counted.
    Combo->OnChange = [this](TObject*) { ++Changes; };
    Run();
    return *Combo;
  }
  static std::vector<std::string> Texts(TKRComboBox* combo) {
    std::vector<std::string> texts;
    combo->GetStrings(texts);
    return texts;
  }
  std::string Caption(std::int32_t idt, const TGUID& guid) {
    return EntityCaption(&Form(idt, guid));
  }
  // A click that never makes a double click with the next one.
  void ClickAt(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Run();
    // The cast is to a reference and throws std::bad_cast if the application does not run on the
    // manual clock. Without the advance, two calls in a row could merge into a double click.
    dynamic_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(1000);
  }
  // The user drops the list down and clicks the item with the text.
  void Choose(TFormSelectCombo& combo, const std::string& text) {
    TKRComboBox* box = combo.Combo();
    ClickAt(box->ClientToScreen({20, box->Height() / 2}));
    // The assertions leave this helper only, so a failed choice shows up again in the caller's own
    // checks.
    ASSERT_TRUE(box->DroppedDown());
    TKRTreeItem* item = box->FindByText(text);
    ASSERT_NE(nullptr, item) << test::Utf8(text);
    // The row's rectangle is valid for clicking only once the item is scrolled into view, hence
    // the scroll and Run before it is read.
    box->List()->MakeItemVisible(item);
    Run();
    const plat::TRect row = item->RowRect();
    // The click lands in the vertical middle of the row: a row from 40 to 60 is clicked at 50.
    ClickAt(box->List()->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
  }
  // Both the class and the GUID are compared, because an inherited form has the same GUID in the
  // ancestor and the subclass. No chosen form gives false.
  bool Selects(const TFormSelectCombo& combo, std::int32_t idt, const TGUID& guid) {
    std::unique_ptr<TOMFormAddr> chosen = combo.GetSelectedForm();
    return chosen && chosen->IDT == idt && SameGuid(chosen->FormGUID, guid);
  }

  std::unique_ptr<TFormSelectCombo> Combo;
  std::unique_ptr<TFormLoadOptPanel> Panel;
  std::unique_ptr<TFormLoadOptions> Options;
  // Not reset by MakeCombo, so it adds up over all combos made in one test.
  int Changes = 0;
};

// The items: the special ones by the options, then the forms passing both filters, inherited
// ones marked.
TEST_F(FormSelectTest, ItemsFollowOptionsAndFilters) {
  const std::string forbidden = kFormForbiddenItem, byDefault = kFormDefaultItem;
  // A type or kind of 0 switches that filter off.
  struct Case {
    const char* Name;
    std::int32_t Class;
    std::uint8_t Type, Kind;
    bool Forbid, Default;
    std::vector<std::string> Want;
  };
  // In the second case the type filter drops ReportForm and the kind filter drops CardForm, which
  // leaves two of the four forms after the forbidden item. An overridden form is listed without a
  // mark here, unlike in the form list panel.
  const std::vector<Case> cases = {
      {"every form", Model.Client, 0, 0, false, true,
       {byDefault, Caption(Model.Client, CardForm), Caption(Model.Client, ListForm),
        Caption(Model.Client, ReportForm), "Журнал"}},
      {"data lists, forbid, no default", Model.Client, ftClass, fkList, true, false,
       {forbidden, Caption(Model.Client, ListForm), "Журнал"}},
      {"inherited lists", Model.Vip, ftClass, fkList, false, true,
       {byDefault, Caption(Model.Vip, ListForm) + " (унаследована)", "Журнал (унаследована)"}},
      {"overridden object form", Model.Vip, ftClass, fkObject, false, true,
       {byDefault, "Карточка"}},
      {"reports", Model.Vip, ftReport, 0, false, false,
       {Caption(Model.Vip, ReportForm) + " (унаследована)"}},
      {"no class", 0, 0, 0, true, true, {forbidden, byDefault}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormSelectCombo& combo = MakeCombo(c.Class, c.Type, c.Kind, c.Forbid, c.Default);
    EXPECT_EQ(c.Want.size(), Texts(combo.Combo()).size());
    std::vector<std::string> got = Texts(combo.Combo());
    // The loop stops at the shorter list; a difference in length has already been reported by the
    // size check.
    for (std::size_t i = 0; i < c.Want.size() && i < got.size(); ++i)
      EXPECT_TEXT_EQ(c.Want[i], got[i]) << "item " << i;
    // A new form needs a class to belong to, so creation is disabled without one.
    EXPECT_EQ(c.Class != 0, combo.CreateAction()->Enabled());
  }
}

// Selecting nil shows the forbidden item only for a switched-off slot with the forbid option;
// viewing is offered unless the form is forbidden.
TEST_F(FormSelectTest, SelectingNoFormShowsTheSpecialItem) {
  struct Case {
    bool Forbid, Enabled;
    std::string Item;
    bool View;
  };
  // The forbidden item needs both conditions, the forbid option on and the slot off. With the
  // option missing, as in the third row, a switched-off slot falls back to the default item.
  const Case cases[] = {
      {true, false, kFormForbiddenItem, false},
      {true, true, kFormDefaultItem, true},
      {false, false, kFormDefaultItem, true},
      {false, true, kFormDefaultItem, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Forbid) + std::to_string(c.Enabled));
    TFormSelectCombo& combo = MakeCombo(Model.Client, ftClass, 0, c.Forbid, true);
    // The flag has to be set before SelectForm, which picks between the two special items by it.
    combo.SetEnabledFlag(c.Enabled);
    combo.SelectForm(nullptr);
    EXPECT_TEXT_EQ(c.Item, combo.Combo()->GetText());
    EXPECT_EQ(nullptr, combo.GetSelectedForm());
    EXPECT_EQ(c.View, combo.ViewAction()->Enabled());
    // Setting a value from code must not look like a user's change, so the counter stays at 0
    // through all the cases.
    EXPECT_EQ(0, Changes);
  }
  TFormSelectCombo& combo = MakeCombo(Model.Client, ftClass, 0, true, true);
  auto journal = FormAddr(Model.Client, Journal);
  combo.SelectForm(journal.get());
  EXPECT_TRUE(Selects(combo, Model.Client, Journal));
  // A form the combo does not list selects nothing.
  auto report = FormAddr(Model.Client, ReportForm);
  combo.SelectForm(report.get());
  // The box itself is asked here, because GetSelectedForm answers null for the default item as
  // well and could not show that nothing is selected.
  EXPECT_EQ(nullptr, combo.Combo()->Selected());
}

// The user's choice: the forbidden item switches the slot off, a form on again; each change
// reaches the handler once.
TEST_F(FormSelectTest, UserChoiceSetsTheEnabledFlag) {
  // The kind filter leaves the list forms, and both special items are present, so each kind of
  // choice can be made in turn.
  TFormSelectCombo& combo = MakeCombo(Model.Client, ftClass, fkList, true, true);
  Choose(combo, kFormForbiddenItem);
  EXPECT_EQ(1, Changes);
  EXPECT_FALSE(combo.EnabledFlag());
  EXPECT_FALSE(combo.ViewAction()->Enabled());
  Choose(combo, "Журнал");
  EXPECT_EQ(2, Changes);
  EXPECT_TRUE(combo.EnabledFlag());
  EXPECT_TRUE(combo.ViewAction()->Enabled());
  EXPECT_TRUE(Selects(combo, Model.Client, Journal));
  Choose(combo, kFormDefaultItem);
  EXPECT_EQ(3, Changes);
  // The default and the forbidden item both give no form; the enabled flag is what distinguishes
  // them.
  EXPECT_TRUE(combo.EnabledFlag());
  EXPECT_EQ(nullptr, combo.GetSelectedForm());
}

// A metadata change refills the list with the form kept chosen and no call of the handler.
TEST_F(FormSelectTest, MetadataChangeRefillsKeepingTheChoice) {
  TFormSelectCombo& combo = MakeCombo(Model.Client, ftClass, fkList, false, true);
  Choose(combo, "Журнал");
  ASSERT_EQ(1, Changes);
  // Adding the form alone does not refresh the combo, as the next check shows; the refill comes
  // with the end of an alteration.
  NewForm(Model.Client, "Реестр", ftClass, fkList, 107);
  EXPECT_EQ(nullptr, combo.Combo()->FindByText("Реестр"));
  MC().BeginAlteration();
  // An unrelated class is enough: the refill follows any committed alteration here, not just one
  // that touches the listed class.
  MC().CreateType("Поставщик", tkClass, 31);
  MC().EndAlteration(true);
  EXPECT_NE(nullptr, combo.Combo()->FindByText("Реестр"));
  EXPECT_TRUE(Selects(combo, Model.Client, Journal));
  // The count is still the 1 from the user's own choice before the change.
  EXPECT_EQ(1, Changes);
}

// Create makes a form of the filter's type and the purpose's view kind (the type fixed), then
// chooses it.
TEST_F(FormSelectTest, CreateChoosesTheNewForm) {
  TFormSelectCombo& combo = MakeCombo(Model.Client, ftClass, 0, true, true);
  // The combo has no kind filter, so the view kind preset in the dialog comes from the purpose: 3
  // is a list purpose and gives fkList.
  combo.Purpose = 3;
  Script.Steps.push_back([this] {
    auto* dialog = test::ModalFormOf<TFormCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    // The combo's type filter fixes the type, because a form of another type would not be listed
    // in it afterwards.
    EXPECT_FALSE(dialog->TypeCombo()->ShowDropButton());
    EXPECT_EQ(ftClass, dialog->TypeCombo()->GetSelectedData());
    EXPECT_EQ(fkList, dialog->KindCombo()->GetSelectedData());
    dialog->NameEdit()->SetFocus();
    Backend->TypeText(test::Utf8("Подбор"));
  });
  // Confirming is a separate step, run after the typed name has reached the dialog.
  Script.Steps.push_back([this] {
    auto* dialog = test::ModalFormOf<TFormCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    Backend->Click(dialog->ButtonOk->ClientToScreen({5, 5}));
  });
  ASSERT_TRUE(combo.CreateAction()->Execute());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Подбор", combo.Combo()->GetText());
  std::unique_ptr<TOMFormAddr> chosen = combo.GetSelectedForm();
  ASSERT_NE(nullptr, chosen);
  // The address is resolved through the global model, so the check covers the stored form and not
  // just the combo's text.
  TFormDecl* decl = Global().FormByAddr(*chosen)->GetFormDecl();
  EXPECT_EQ(ftClass, decl->FormType);
  EXPECT_EQ(fkList, decl->FormKind);
  // A choice made through Create counts as the user's and reaches the handler, unlike SelectForm.
  EXPECT_EQ(1, Changes);
}

// --- The form-load options panel ------------------------------------------------------------

class FormLoadOptPanelTest : public FormSelectTest {
 protected:
  // Options and Purposes must be set before LoadValues, which fills the rows from them. The panel
  // does not own the options; the fixture holds them for as long as the panel lives.
  TFormLoadOptPanel& MakePanel(std::int32_t idt, std::uint8_t purposes) {
    Options = TFormLoadOptions::CreateForType(ClassAddr(idt).get(), FacadeFormLoadTypes());
    Panel = std::make_unique<TFormLoadOptPanel>();
    Panel->Options = Options.get();
    Panel->Purposes = purposes;
    Panel->SetParent(Desktop.get());
    Panel->SetBounds(0, 0, 320, 200);
    Panel->LoadValues();
    Run();
    return *Panel;
  }
  // Answers 0 both for missing options and for an address that is not a type address.
  static std::int32_t ClassOf(const TFormLoadOptions* options) {
    auto* address = options ? dynamic_cast<const TOMTypeAddr*>(options->ClassAddr()) : nullptr;
    return address ? address->IDT : 0;
  }
};

TEST_F(FormLoadOptPanelTest, RowsAndClassTreeFollowThePurposesAndTheHierarchy) {
  struct Case {
    const char* Name;
    std::int32_t Class;
    std::uint8_t Purposes;
    bool Rows[4];
    bool Tree;
  };
  // Purposes is a bit mask in which bit n shows row n. 0x0A is binary 1010 and shows rows 1 and 3,
  // while 0x10 sets bit 4 alone, for which no row exists. The class tree depends on subclasses and
  // not on the mask: Order has none and hides it even with 0x0F.
  const Case cases[] = {
      {"all purposes, subclasses", Model.Client, 0x0F, {true, true, true, true}, true},
      {"modify and select", Model.Client, 0x0A, {false, true, false, true}, true},
      {"purpose 4 has no row", Model.Order, 0x10, {false, false, false, false}, false},
      {"no subclasses", Model.Order, 0x0F, {true, true, true, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormLoadOptPanel& panel = MakePanel(c.Class, c.Purposes);
    for (int purpose = 0; purpose < 4; ++purpose)
      EXPECT_EQ(c.Rows[purpose], panel.Row(purpose)->Visible()) << purpose;
    EXPECT_EQ(c.Tree, panel.ClassTree()->Visible());
    EXPECT_EQ(c.Tree, panel.Splitter()->Visible());
    // The class tree takes 30 percent.
    if (c.Tree) {
      // The splitter's position is thus counted in hundredths of a percent.
      EXPECT_EQ(3000, panel.Splitter()->GetPosition());
    }
    EXPECT_EQ(c.Class, ClassOf(panel.SelectedOptions()));
    for (int purpose = 0; purpose < 4; ++purpose) {
      // Hidden rows are bound to the class too, so this holds for all four whatever the mask.
      ASSERT_NE(nullptr, panel.Row(purpose)->TypeAddr());
      EXPECT_EQ(c.Class, panel.Row(purpose)->TypeAddr()->IDT);
    }
  }
}

// A user's choice in a row goes into the selected class's slot; another class binds the rows to
// its own slots; a switched-off slot shows as forbidden.
TEST_F(FormLoadOptPanelTest, RowsWriteBackAndRebindPerClass) {
  TFormLoadOptPanel& panel = MakePanel(Model.Client, 0x0F);
  TKRTreeItemList* roots = panel.ClassTree()->Items();
  // The tree has the panel's class as its single root, with the two subclasses below it.
  ASSERT_EQ(1, roots->Count());
  TKRCustomTreeItem* root = roots->GetItem(0);
  ASSERT_EQ(2, root->ChildCount());

  Choose(*panel.Row(3), "Журнал");
  // The slot's index equals the row's number, and the options' own Forms belong to the root class,
  // which is selected at the start.
  const auto* slot = dynamic_cast<const TOMFormAddr*>(Options->Forms().FormAddrAt(3));
  ASSERT_NE(nullptr, slot);
  EXPECT_TRUE(SameGuid(Journal, slot->FormGUID));
  Choose(*panel.Row(1), kFormForbiddenItem);
  // Forbidding does two things to the slot: it switches it off and leaves it without an address.
  EXPECT_FALSE(Options->Forms().IsEnabled(1));
  EXPECT_EQ(nullptr, Options->Forms().FormAddrAt(1));

  // The subclass's rows show its own (empty) slots.
  TKRCustomTreeItem* vip = nullptr;
  // A tree item carries the options of its class in Data. The subclass is searched for through
  // them, so the order of the children does not matter.
  for (int i = 0; i < root->ChildCount(); ++i)
    if (ClassOf(reinterpret_cast<TFormLoadOptions*>(root->Child(i)->Data)) == Model.Vip)
      vip = root->Child(i);
  ASSERT_NE(nullptr, vip);
  panel.ClassTree()->SelectItem(vip);
  EXPECT_EQ(Model.Vip, panel.Row(3)->TypeAddr()->IDT);
  // An empty slot that is still enabled shows the default item; the root's choices in rows 1 and 3
  // must not leak into the subclass.
  EXPECT_TEXT_EQ(kFormDefaultItem, panel.Row(3)->Combo()->GetText());
  EXPECT_TEXT_EQ(kFormDefaultItem, panel.Row(1)->Combo()->GetText());

  // Back on the root the switched-off slot shows as forbidden, with nothing to view.
  panel.ClassTree()->SelectItem(root);
  EXPECT_TEXT_EQ(kFormForbiddenItem, panel.Row(1)->Combo()->GetText());
  EXPECT_FALSE(panel.Row(1)->ViewAction()->Enabled());
  EXPECT_TEXT_EQ("Журнал", panel.Row(3)->Combo()->GetText());
  // Binding wrote nothing back.
  EXPECT_FALSE(Options->Forms().IsEnabled(1));
  EXPECT_NE(nullptr, Options->Forms().FormAddrAt(3));
}

// --- Form configurations --------------------------------------------------------------------

class FormConfsTest : public FormsTest {
 protected:
  // Two configurations under the base, the first with a child of its own; the child active.
  void MakeConfigurations() {
    TFRConfManager& manager = *Global().FormConfigs();
    // The manager takes over the configuration and hands back a plain pointer, which the fixture
    // keeps without owning it.
    auto add = [&](const std::string& guid, const std::string& parent, const std::string& name) {
      auto configuration = std::make_unique<TFRConfiguration>();
      configuration->GUID = guid;
      configuration->ParentGUID = parent;
      configuration->Name = name;
      return manager.AddConfiguration(std::move(configuration));
    };
    const std::string base = manager.BaseConfiguration()->GUID;
    First = add("11111111111111111111111111111111", base, "Первая");
    // The first configuration must be added before this one, since its GUID serves as the parent
    // here.
    Child = add("22222222222222222222222222222222", First->GUID, "Дочерняя");
    Second = add("33333333333333333333333333333333", base, "Вторая");
    // A nested configuration is made active, so that the mark can be told apart from the initial
    // selection, which is on the base.
    manager.SetActiveConfiguration(Child);
  }
  TFRConfiguration* First = nullptr;
  TFRConfiguration* Child = nullptr;
  TFRConfiguration* Second = nullptr;
};

// Marking and selecting are separate: the mark goes to the active configuration, while the
// refilled tree selects the base one.
TEST_F(FormConfsTest, TreeListsConfigurationsDepthFirstWithTheCurrentMarked) {
  MakeConfigurations();
  TFormConfsTree tree;
  // Set before Refill, so that the items are built with the mark.
  tree.MarkCurrent = true;
  tree.Refill();
  TFRConfManager& manager = *Global().FormConfigs();
  std::vector<std::string> texts;
  // NextItem goes down into an item's children before its next sibling, so the child comes between
  // the first and the second configuration.
  for (TKRCustomTreeItem* item = tree.Items()->GetItem(0); item; item = item->NextItem())
    texts.push_back(ItemText(item));
  const std::vector<std::string> want = {manager.BaseConfiguration()->Name, "Первая", "Дочерняя",
                                         "Вторая"};
  EXPECT_EQ(want, texts);
  EXPECT_EQ(manager.BaseConfiguration(), tree.SelectedConf());
  for (TFRConfiguration* configuration :
       {manager.BaseConfiguration(), First, Child, Second}) {
    auto* item = dynamic_cast<TKRTreeItem*>(tree.FindItem(configuration));
    ASSERT_NE(nullptr, item);
    // Every item has an image container; for the ones that are not active its address is empty.
    EXPECT_EQ(configuration == Child ? "res>ok" : "", item->GetImageContainer()->ImageAddr());
  }
  // Looking up null is allowed and finds nothing.
  EXPECT_EQ(nullptr, tree.FindItem(nullptr));
}

// The wizard page refills its tree on entering, answers the selected configuration (nil for
// none) and runs the wizard's forward action on a double click.
TEST_F(FormConfsTest, MasterPageRefillsAndGoesForward) {
  // The page is built before the configurations exist, so what it shows later can only come from
  // Enter.
  TConfSelectMasterPage page;
  page.SetParent(Desktop.get());
  page.SetBounds(0, 0, 300, 200);
  int forward = 0;
  TKRAction* action = TKRAction::Create(&page, [&](TObject*) { ++forward; }, "", "", "Далее", "");
  page.ForwardAction = action;
  EXPECT_EQ(nullptr, page.GetSelectedConf());
  MakeConfigurations();
  page.Enter();
  page.SetVisible(true);
  Run();
  ASSERT_EQ(Global().FormConfigs()->BaseConfiguration(), page.GetSelectedConf());
  TKRCustomTreeItem* item = page.Tree()->FindItem(Second);
  ASSERT_NE(nullptr, item);
  page.Tree()->SelectItem(item);
  EXPECT_EQ(Second, page.GetSelectedConf());
  // The item is brought into view before its rectangle is read, as the click needs its position on
  // the screen.
  page.Tree()->MakeItemVisible(item);
  Run();
  const plat::TRect row = item->RowRect();
  const plat::TPoint point =
      page.Tree()->ClientPanel()->ClientToScreen({row.Left + 60, (row.Top + row.Bottom) / 2});
  Backend->MouseMove(point);
  // Two clicks at one point with the clock left standing make a double click, which must run the
  // action once and not once per click.
  Backend->Click(point);
  Backend->Click(point);
  Run();
  EXPECT_EQ(1, forward);
  page.Tree()->SetFocus();
  // The Enter key in the focused tree goes forward as well, which brings the count to 2.
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(2, forward);
  // With the selection cleared the page answers null again, as it did before it was entered.
  page.Tree()->ClearSelection();
  EXPECT_EQ(nullptr, page.GetSelectedConf());
}

}  // namespace
}  // namespace kr
