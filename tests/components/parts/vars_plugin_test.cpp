// Placing a variable field: the field types offered for a variable's type, the dialog driven by
// synthetic input through PlaceVar (the field made under the selected entity with a variable
// part), the refusal without a data source, and where the design action is offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/data/ds_pickers.h"
#include "components/design/design_forms.h"
#include "components/parts/var_parts.h"
#include "components/parts/vars_plugin.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "panel_input.h"
#include "runtime/scenario/sc_var_list.h"
#include "support/text_print.h"
#include "test_field.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// A field that shows numbers only.
class TNumberTestField : public test::TTestField {
 public:
  KR_CLASS(TNumberTestField, test::TTestField)
  using test::TTestField::TTestField;
  // A value type without an atom class is refused before the inheritance check is made, so only
  // TAtomFloat and its descendants get through.
  bool AcceptsValueType(const TDPValueType& value) const override {
    return value.AtomClass && value.AtomClass->InheritsFrom(&TAtomFloat::ClassInfo());
  }
  std::string ClassCaption() const override { return "Числовое поле"; }
};

// Each test starts with the client card open in edit mode and its data source holding two
// variables, Rate then Note. The number field class is registered next to the general test field,
// so the field type list has an entry that should come and go with the variable's type.
class VarsPluginTest : public test::PanelInputTest {
 protected:
  // Set in the constructor so that the kind is already in place when SetUp runs.
  VarsPluginTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::PanelInputTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the session is used.
    if (HasFatalFailure()) return;
    test::RegisterTestFields();
    // The class lists live as long as the process: the class leaves them at the test's end, so
    // that the suites after this one are offered only their own field kinds.
    if (!ScenarioEntityClassList().Contains(&TNumberTestField::ClassInfo())) {
      RegisterScenarioEntityClasses({&TNumberTestField::ClassInfo()});
    }
    RegisterDataFieldClasses({&TNumberTestField::ClassInfo()});
    // The two type ids must differ in what the number field accepts: the tests expect it to be
    // offered for 14 and not for 10.
    Rate = AddVar("Курс", 14);
    Note = AddVar("Примечание", 10);
    Form = dynamic_cast<TDesignObjectForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Form);
    Source = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, Source);
    // The order of adding matters: the dialog test compares the variable list with Курс first and
    // Примечание second.
    Source->Vars().AddVar(std::make_unique<TOMVarAddr>(Rate));
    Source->Vars().AddVar(std::make_unique<TOMVarAddr>(Note));
    Session()->SetEditMode(true);
    Run();
  }
  void TearDown() override {
    // The selection is cleared first, while the session is still available. The classes leave
    // their lists only after the base teardown.
    Session()->Selection()->SetSelected(nullptr);
    test::PanelInputTest::TearDown();
    DataFieldClassList().UnregisterClass(&TNumberTestField::ClassInfo());
    ScenarioEntityClassList().UnregisterClass(&TNumberTestField::ClassInfo());
  }

  std::int32_t AddVar(const std::string& name, std::int32_t idt) {
    auto var = std::make_unique<TOMLocalVar>();
    var->Name = name;
    var->VarTypeID = idt;
    // Ownership passes to OMGlobal(), so the id is read through the returned pointer; the local
    // one is empty after the move.
    return OMGlobal().AddVar(std::move(var))->ID;
  }
  // Gives the first item in list order whose text matches exactly, or null. Items of other classes
  // are skipped.
  static TKRTreeItem* ItemWithText(TKRTree* tree, const std::string& text) {
    TKRTreeItemList* items = tree->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      if (item && item->Text() == text) return item;
    }
    return nullptr;
  }
  static std::vector<std::string> Texts(TKRTree* tree) {
    std::vector<std::string> texts;
    TKRTreeItemList* items = tree->Items();
    for (int i = 0; i < items->Count(); ++i) {
      if (auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i))) texts.push_back(item->Text());
    }
    return texts;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Gives a screen point inside the item's row, 20 to the right of its left edge and halfway down.
  // A row with Left 0, Top 40 and Bottom 60 gives the client point (20, 50). The row is measured
  // after the item is made visible, since scrolling can move it.
  plat::TPoint ItemPoint(TKRTree* tree, TKRTreeItem* item) {
    tree->MakeItemVisible(item);
    const plat::TRect row = item->RowRect();
    return tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2});
  }
  // Clicks the list's item with the text (a failure when there is none).
  void ClickItemStep(std::function<TKRTree*()> tree, const std::string& text) {
    // The tree is passed as a function because the dialog does not exist yet when the step is
    // queued; it is looked up when the step runs. A failed assertion here leaves only the step, so
    // the click is skipped and the test goes on.
    Step([this, tree, text] {
      TKRTreeItem* item = ItemWithText(tree(), text);
      ASSERT_NE(nullptr, item) << test::Utf8(text);
      ClickNow(ItemPoint(tree(), item));
    });
  }
  // The dialog now running modally.
  static TVarPlaceDialog* RunningDialog() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* dialog = dynamic_cast<TVarPlaceDialog*>(panel); dialog && dialog->IsModal())
        return dialog;
    }
    return nullptr;
  }
  // Selects the entity and sets the selection's point to (40, 60) inside its control, in screen
  // coordinates. For null, or an entity without such a control, this helper does not set the
  // point.
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetSelected(entity);
    if (entity && entity->GetControl()) {
      if (auto* control = dynamic_cast<plat::TControl*>(entity->GetControl()))
        Session()->Selection()->Point = control->ClientToScreen({40, 60});
    }
  }

  std::int32_t Rate = 0, Note = 0;
  TDesignObjectForm* Form = nullptr;
  TClDataSource* Source = nullptr;
};

TEST_F(VarsPluginTest, TheFieldTypesAreThoseThatShowTheVariablesType) {
  // The dialog is filled without being shown, so selections are made directly on its lists. The
  // sources and the target are set before LoadValues.
  TVarPlaceDialog dialog;
  dialog.SetDataSources({Source});
  dialog.SetTargetEntity(Form);
  dialog.LoadValues();
  EXPECT_EQ(Source, dialog.SelectedDataSource());
  EXPECT_EQ((std::vector<std::string>{"Курс", "Примечание"}), Texts(dialog.VarList()));
  EXPECT_TRUE(dialog.FieldTypeList()->Items()->Count() == 0 || !dialog.SelectedFieldClass());
  EXPECT_FALSE(dialog.ActionOk->Enabled()) << "no field type chosen";

  struct Case {
    const char* Var;
    bool NumberField;
  };
  for (const Case& c : {Case{"Курс", true}, Case{"Примечание", false}}) {
    // Clearing first leaves the case's variable as the only selection.
    dialog.VarList()->ClearSelection();
    dialog.VarList()->SelectItem(ItemWithText(dialog.VarList(), c.Var));
    const std::vector<std::string> types = Texts(dialog.FieldTypeList());
    EXPECT_TRUE(Has(types, "Тестовое поле")) << test::Utf8(c.Var);
    EXPECT_EQ(c.NumberField, Has(types, "Числовое поле")) << test::Utf8(c.Var);
    // This holds on the second pass too: the field type chosen for the first variable must not
    // carry over and enable OK.
    EXPECT_FALSE(dialog.ActionOk->Enabled());
    dialog.FieldTypeList()->SelectItem(ItemWithText(dialog.FieldTypeList(), "Тестовое поле"));
    EXPECT_TRUE(dialog.ActionOk->Enabled());
    EXPECT_EQ(&test::TTestField::ClassInfo(), dialog.SelectedFieldClass());
  }
}

TEST_F(VarsPluginTest, PlaceVarMakesTheChosenFieldUnderTheSelectedEntity) {
  Select(Form);
  const int children = Form->GetChildCount();
  bool okBeforeType = true, okWithType = false;
  // Gives a function that finds the running dialog's list when called: field types for true,
  // variables for false, null when no dialog is modal.
  const auto list = [](bool types) {
    return [types] {
      TVarPlaceDialog* dialog = RunningDialog();
      return dialog ? (types ? dialog->FieldTypeList() : dialog->VarList()) : nullptr;
    };
  };
  // The steps are queued before PlaceVar because the call does not return until the dialog closes.
  // What they see goes into locals and is checked afterwards.
  ClickItemStep(list(false), "Курс");
  Step([&] { okBeforeType = RunningDialog()->ActionOk->Enabled(); });
  ClickItemStep(list(true), "Числовое поле");
  Step([&] {
    okWithType = RunningDialog()->ActionOk->Enabled();
    Backend->Key(plat::VK_RETURN);  // Enter in the list means OK
  });
  TScenarioEntity* placed = PlaceVar(*Session());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_FALSE(okBeforeType);
  EXPECT_TRUE(okWithType);
  auto* field = dynamic_cast<TNumberTestField*>(placed);
  ASSERT_NE(nullptr, field);
  EXPECT_EQ(Form, field->ParentEntity());
  EXPECT_EQ(Form, field->Owner());
  EXPECT_EQ(children + 1, Form->GetChildCount());
  EXPECT_TRUE(field->ViewBuilt());
  EXPECT_EQ(Source, field->DataSource());
  auto* part = dynamic_cast<TDPVar*>(field->DataPart());
  ASSERT_NE(nullptr, part);
  ASSERT_NE(nullptr, part->VarAddr());
  EXPECT_EQ(Rate, part->VarAddr()->VarID);
  EXPECT_EQ(Source, part->DataSource());
  EXPECT_EQ(Session(), part->Session());

  // A double click on a field type is OK as well; Cancel makes nothing.
  ClickItemStep(list(false), "Примечание");
  // Two clicks at one point with no clock advance between them make the double click.
  Step([this, list] {
    TKRTree* types = list(true)();
    const plat::TPoint at = ItemPoint(types, ItemWithText(types, "Тестовое поле"));
    Backend->MouseMove(at);
    Backend->Click(at);
    Backend->Click(at);
  });
  auto* second = dynamic_cast<test::TTestField*>(PlaceVar(*Session()));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(Note, dynamic_cast<TDPVar*>(second->DataPart())->VarAddr()->VarID);
  // Moves the clock on so that the Cancel click below is separated in time from the double click.
  Clock->Advance(1000);

  Step([this] { ClickNow(Centre(RunningDialog()->ButtonCancel)); });
  EXPECT_EQ(nullptr, PlaceVar(*Session()));
  // The two accepted placements account for both added children; the cancelled one adds none.
  EXPECT_EQ(children + 2, Form->GetChildCount());
}

// The size the user gave the dialog stays; it opens where the designer clicked.
TEST_F(VarsPluginTest, TheDialogKeepsItsSizeAndOpensAtTheSelection) {
  Select(Form);
  // Written as origin plus size: 520 wide and 410 high. The first run sets these bounds and
  // cancels, and the second reads what was kept.
  const plat::TRect moved{30, 40, 30 + 520, 40 + 410};
  Step([&] {
    TVarPlaceDialog* dialog = RunningDialog();
    dialog->SetBoundsRect(moved);
    ClickNow(Centre(dialog->ButtonCancel));
  });
  EXPECT_EQ(nullptr, PlaceVar(*Session()));
  plat::TRect seen;
  bool firstFocus = false;
  Step([&] {
    TVarPlaceDialog* dialog = RunningDialog();
    seen = dialog->BoundsRect();
    firstFocus = dialog->VarList()->Focused();
    ClickNow(Centre(dialog->ButtonCancel));
  });
  EXPECT_EQ(nullptr, PlaceVar(*Session()));
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(moved.Width(), seen.Width());
  EXPECT_EQ(moved.Height(), seen.Height());
  // The selection's point is in screen coordinates while the dialog's bounds are compared in the
  // main form's client coordinates. The expected corner comes from the selection, not from the 30,
  // 40 set in the first run.
  const plat::TPoint at =
      plat::Application().MainForm->ScreenToClient(Session()->Selection()->Point);
  EXPECT_EQ(at.X, seen.Left);
  EXPECT_EQ(at.Y, seen.Top);
  EXPECT_TRUE(firstFocus) << "the variable list has the first focus";
}

TEST_F(VarsPluginTest, PlacingWithoutADataSourceIsRefused) {
  Select(nullptr);
  EXPECT_THROW_MSG(PlaceVar(*Session()), EKRException, "Нет источника данных");
  test::TTestStop lone;
  Select(&lone);
  EXPECT_THROW_MSG(PlaceVar(*Session()), EKRException, "Нет источника данных");
  // The entity is a local that dies before TearDown runs, so the selection must let go of it here.
  Select(nullptr);
}

TEST_F(VarsPluginTest, TheActionIsOfferedOnEntitiesWithAKindAndADataSource) {
  TKRCustomAction* action = Session()->SessionActions()->FindByName(kPlaceVarAction);
  ASSERT_NE(nullptr, action);
  // Visibility is read only after the context actions are mapped again for the new selection;
  // without that it could still reflect the previous entity.
  const auto offered = [&](TScenarioEntity* entity) {
    Select(entity);
    Run();
    Session()->MapContextActions();
    return action->Visible();
  };
  EXPECT_TRUE(offered(Form));
  EXPECT_FALSE(offered(nullptr));
  test::TTestStop lone;
  EXPECT_FALSE(offered(&lone)) << "no item kind";
  Select(nullptr);
}

}  // namespace
}  // namespace kr
