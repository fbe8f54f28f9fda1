// The grid designer's tools on the grid fixture's list form: moving a column among its siblings
// (the entity and its header column alike), the placing wizard's candidates and finish action,
// placing a grid through it (and a failed placing that leaves nothing behind), what the mapper
// offers for each selection, and the picture column's border property.
#include "components/grid/grid_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "components/data/ds_pickers.h"
#include "components/fields/fields_plugin.h"
#include "grid_fixture.h"
#include "props/test_props.h"
#include "runtime/client/client_application.h"
#include "ui/controls/button.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace grid_plugin_test {

// Stands for the scenario designer's decor panel: the mapper knows it by its class name.
class TDecorPanel : public TScenarioEntity {
 public:
  KR_CLASS(TDecorPanel, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
};

class GridPluginTest : public test::GridTest {
 protected:
  void SetUp() override {
    test::GridTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TGridPlugin*>(App->FindPluginByClass(&TGridPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    Session()->SetEditMode(true);
    Run();
  }
  void TearDown() override {
    if (Session()) Session()->Selection()->SetSelected(nullptr);
    test::GridTest::TearDown();
  }

  void Select(TScenarioEntity* entity, plat::TPoint point = {}) {
    Session()->Selection()->SetSelected(entity);
    Session()->Selection()->Point = point;
    Session()->MapContextActions();
  }
  bool Offered(const char* name) {
    TKRCustomAction* action = Session()->SessionActions()->FindByName(name);
    return action && Session()->ContextActions().IsVisible(action);
  }
  // The columns in the grid's entity order and in its header's order.
  std::vector<TDGridColumn*> EntityOrder() const {
    std::vector<TDGridColumn*> order;
    for (int i = 0; i < Grid->GetChildCount(); ++i) {
      order.push_back(dynamic_cast<TDGridColumn*>(Grid->GetChild(i)));
    }
    return order;
  }
  std::vector<TDGridColumn*> HeaderOrder() const {
    std::vector<TDGridColumn*> order;
    for (int i = 0; i < Ctrl()->ColumnCount(); ++i) {
      order.push_back(TDGridColumn::FromHeader(Ctrl()->GetColumn(i)));
    }
    return order;
  }
  // The screen point in the form's client area at the offset.
  plat::TPoint FormPoint(TScenarioEntity* form, plat::TPoint at) const {
    auto* control = dynamic_cast<TKRCustomPanel*>(form->GetControl());
    return control->GetChildHost()->ClientToScreen(at);
  }
  // The wizard now running modally; nil when none.
  static TGridPlaceDialog* RunningWizard() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* dialog = dynamic_cast<TGridPlaceDialog*>(panel); dialog && dialog->IsModal()) {
        return dialog;
      }
    }
    return nullptr;
  }
  // Clicks the wizard's row of the source, then its OK button.
  void ChooseSourceSteps(TClDataSource* source) {
    Step([this, source] {
      TGridPlaceDialog* dialog = RunningWizard();
      ASSERT_NE(nullptr, dialog);
      TDSListTree* tree = dialog->SourceTree();
      const TDSPickList& listed = tree->DSList();
      for (int i = 0; i < static_cast<int>(listed.size()); ++i) {
        if (listed[static_cast<std::size_t>(i)] != source) continue;
        auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(i));
        ASSERT_NE(nullptr, item);
        tree->MakeItemVisible(item);
        const plat::TRect row = item->RowRect();
        ClickNow(tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
        return;
      }
      ADD_FAILURE() << "the source is not offered";
    });
    Step([this] {
      TGridPlaceDialog* dialog = RunningWizard();
      ASSERT_NE(nullptr, dialog);
      ASSERT_TRUE(dialog->ActionOk->Enabled()) << "a chosen source lets the wizard finish";
      ClickNow(Centre(dialog->ButtonOk));
    });
  }
  // A second source on the list form, of groups, in list mode or not.
  TClDataSource* AddGroupSource(TScenarioEntity* form, bool list) {
    auto* source = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
    if (!source) return nullptr;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Group));
    source->SetIsList(list);
    return source;
  }

  TGridPlugin* Plugin = nullptr;
};

// A column moves one place among the grid's columns, entity and header alike; at either end it
// stays, and in run mode nothing moves.
TEST_F(GridPluginTest, ColumnMovesStopAtTheEndsAndNeverRunInRunMode) {
  const std::vector<TDGridColumn*> start = {NameColumn, NumberColumn, ActiveColumn};
  ASSERT_EQ(start, EntityOrder());
  ASSERT_EQ(start, HeaderOrder());
  struct TCase {
    const char* Name;
    TDGridColumn* Column;
    const char* Action;
    std::vector<TDGridColumn*> After;
  };
  const TCase cases[] = {
      {"the first to the left", NameColumn, kColumnMoveLeftAction, start},
      {"the last to the right", ActiveColumn, kColumnMoveRightAction, start},
      {"the first to the right", NameColumn, kColumnMoveRightAction,
       {NumberColumn, NameColumn, ActiveColumn}},
      {"the middle to the left", NumberColumn, kColumnMoveLeftAction,
       {NumberColumn, NameColumn, ActiveColumn}},
      {"the last to the left", ActiveColumn, kColumnMoveLeftAction,
       {NameColumn, ActiveColumn, NumberColumn}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Back to the fixture's order.
    for (int i = 0; i < 3; ++i) {
      start[static_cast<std::size_t>(i)]->SetIndex(i);
      start[static_cast<std::size_t>(i)]->HeaderColumn()->SetIndex(i);
    }
    Select(c.Column);
    ASSERT_TRUE(Offered(c.Action));
    Session()->SessionActions()->FindByName(c.Action)->Execute();
    Run();
    EXPECT_EQ(c.After, EntityOrder());
    EXPECT_EQ(c.After, HeaderOrder());
  }

  // Run mode: neither the action nor the operation moves anything.
  const std::vector<TDGridColumn*> before = EntityOrder();
  Session()->SetEditMode(false);
  Run();
  ASSERT_TRUE(Session()->IsRunMode());
  Session()->Selection()->SetSelected(before[0]);
  Plugin->MoveRightAction()->Execute();
  EXPECT_FALSE(MoveGridColumn(*Session(), 1));
  Run();
  EXPECT_EQ(before, EntityOrder());
  EXPECT_EQ(before, HeaderOrder());
}

// The wizard offers the list sources of the nearest entity that has sources of its own, and can
// be finished only while one is chosen; with none it cannot be finished at all.
TEST_F(GridPluginTest, TheWizardOffersListSourcesOnlyAndFinishesOnlyWithAChoice) {
  AddGroupSource(Form, false);
  TClDataSource* groups = AddGroupSource(Form, true);
  ASSERT_NE(nullptr, groups);
  // A column's nearest owner of sources is the form.
  const std::vector<TClDataSource*> expected = {Source, groups};
  EXPECT_EQ(expected, GridPlaceCandidates(NameColumn));
  EXPECT_TRUE(GridPlaceCandidates(nullptr).empty());

  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "two list sources" : "none");
    TGridPlaceDialog dialog;
    dialog.SetDataSources(offered ? GridPlaceCandidates(Form) : std::vector<TClDataSource*>{});
    dialog.LoadValues();
    EXPECT_EQ(dialog.SourcePage(), dialog.CurrentPage());
    EXPECT_EQ(offered ? 2 : 0, dialog.SourceTree()->Items()->Count());
    EXPECT_FALSE(dialog.ActionOk->Enabled()) << "nothing chosen yet";
    EXPECT_EQ(nullptr, dialog.ChosenDataSource());
    if (!offered) continue;
    dialog.SourceTree()->SelectDataSource(groups);
    EXPECT_TRUE(dialog.ActionOk->Enabled());
    dialog.SourceTree()->ClearSelection();
    EXPECT_FALSE(dialog.ActionOk->Enabled()) << "the choice taken back";
  }
}

// Finishing the wizard puts a grid over the chosen source where the designer clicked, shown and
// focused; cancelling it puts nothing.
TEST_F(GridPluginTest, PlacingAGridUsesTheChosenSourceThePointAndTakesTheFocus) {
  TClDataSource* groups = AddGroupSource(Form, true);
  ASSERT_NE(nullptr, groups);
  auto* formControl = dynamic_cast<TKRCustomPanel*>(Form->GetControl());
  ASSERT_NE(nullptr, formControl);
  TKRCustomPanel* client = formControl->GetChildHost();
  const plat::TPoint at{40, 230};
  const int children = Form->GetChildCount();

  // Cancelled: nothing is made.
  Select(Form, FormPoint(Form, at));
  Step([this] {
    TGridPlaceDialog* dialog = RunningWizard();
    ASSERT_NE(nullptr, dialog);
    dialog->ActionCancel->Execute();
  });
  EXPECT_EQ(nullptr, PlaceGrid(*Session()));
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(children, Form->GetChildCount());

  // Finished through the offered action.
  Select(Form, FormPoint(Form, at));
  ASSERT_TRUE(Offered(kPlaceGridAction));
  ChooseSourceSteps(groups);
  ASSERT_TRUE(Session()->SessionActions()->FindByName(kPlaceGridAction)->Execute());
  Run();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(children + 1, Form->GetChildCount());
  auto* grid = dynamic_cast<TDGrid*>(Form->GetChild(children));
  ASSERT_NE(nullptr, grid);
  EXPECT_EQ(Form, grid->Owner());
  EXPECT_EQ(Form, grid->ParentEntity());
  EXPECT_EQ(groups, grid->DataSource());
  ASSERT_NE(nullptr, grid->Control());
  EXPECT_TRUE(grid->Control()->Visible());
  EXPECT_EQ(client, grid->Control()->Parent());
  EXPECT_NEAR(at.X, grid->Control()->Left(), 2);
  EXPECT_NEAR(at.Y, grid->Control()->Top(), 2);
  EXPECT_TRUE(grid->Control()->Focused());
}

// A grid that cannot be set up (its container has no view to place it on) is freed and the
// error passes on; nothing selected places nothing.
TEST_F(GridPluginTest, AFailedPlacingLeavesNoGrid) {
  auto* bare = new TScenarioEntity(Form);
  bare->SetParentEntity(Form);
  bare->SetSession(Session());
  Select(bare, FormPoint(Form, {40, 230}));
  const int components = bare->ComponentCount();
  ChooseSourceSteps(Source);
  EXPECT_ANY_THROW(PlaceGrid(*Session()));
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(0, bare->GetChildCount());
  EXPECT_EQ(components, bare->ComponentCount());
  Session()->Selection()->SetSelected(nullptr);
  EXPECT_EQ(nullptr, PlaceGrid(*Session()));
}

// What the mapper offers: placing on designer forms and decor panels, the moves and the text
// action on a column, the label action on a grid; nothing while a desktop is designed.
TEST_F(GridPluginTest, TheMapperOffersEachToolOnlyWhereItApplies) {
  for (const char* name : {kEditTextAction, kCreateLabelAction}) {
    Session()->RegisterAction(new TDesignAction(Plugin, 0, nullptr, "", "", name, name, 4));
  }
  auto* decor = new TDecorPanel(Form);
  decor->SetParentEntity(Form);
  decor->SetSession(Session());
  struct TCase {
    const char* Name;
    TScenarioEntity* Selected;
    bool DesignerDesktop;
    bool Place, Moves, EditText, CreateLabel;
  };
  const TCase cases[] = {
      {"a designer form", Form, false, true, false, false, false},
      {"a decor panel", decor, false, true, false, false, false},
      {"a grid column", NumberColumn, false, false, true, true, false},
      {"a check column", ActiveColumn, false, false, true, true, false},
      {"a grid", Grid, false, false, false, false, true},
      {"nothing", nullptr, false, false, false, false, false},
      {"a designer form on the constructor desktop", Form, true, false, false, false, false},
      {"a grid column on the constructor desktop", NumberColumn, true, false, false, false, false},
  };
  // The grid mapper alone, apart from what the other mappers offer for the same entities.
  TContextActions offers;
  std::vector<std::unique_ptr<TCustomActionMapper>> mappers = CreateActionMappers(Session(), &offers);
  TCustomActionMapper* mapper = nullptr;
  for (const auto& made : mappers) {
    if (dynamic_cast<TGridActionMapper*>(made.get())) mapper = made.get();
  }
  ASSERT_NE(nullptr, mapper);
  const auto offered = [&](const char* name) {
    return offers.IsVisible(Session()->SessionActions()->FindByName(name));
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session()->SetDesignerDesktop(c.DesignerDesktop);
    Session()->Selection()->SetSelected(c.Selected);
    offers.Clear();
    mapper->MapActions();
    EXPECT_EQ(c.Place, offered(kPlaceGridAction));
    EXPECT_EQ(c.Moves, offered(kColumnMoveLeftAction));
    EXPECT_EQ(c.Moves, offered(kColumnMoveRightAction));
    EXPECT_EQ(c.EditText, offered(kEditTextAction));
    EXPECT_EQ(c.CreateLabel, offered(kCreateLabelAction));
  }
  Session()->SetDesignerDesktop(false);
  Select(nullptr);
}

// The border property of picture columns reads and writes ImageBorder in the program's property
// manager; other columns and a designer without typed properties get none.
TEST_F(GridPluginTest, ThePictureColumnsBorderPropertyReadsAndWritesImageBorder) {
  auto* picture = new TDGridImage(Form);
  picture->SetImageBorder(7);
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "typed properties" : "no typed properties");
    test::TScopedPropMan installed(hooked);
    comprops::TPropMan& manager = installed.Manager();
    ASSERT_TRUE(manager.Classes().Contains(&TDGridImagePropAdapter::ClassInfo()));
    EXPECT_EQ(nullptr, manager.GetEntityProps(NameColumn)->FindProp(kGridImageBorderPropUid))
        << "a text column has no picture border";
    std::unique_ptr<comprops::TSelectionProps> selection = manager.GetItemProps(picture);
    comprops::TPropList* props = selection->GetFirstProps();
    ASSERT_NE(nullptr, props);
    auto* border = dynamic_cast<test::TTestIntProp*>(props->FindProp(kGridImageBorderPropUid));
    if (!hooked) {
      EXPECT_EQ(nullptr, border);
      continue;
    }
    ASSERT_NE(nullptr, border);
    EXPECT_TEXT_EQ("Визуальные\\Изображение", border->Category());
    EXPECT_TEXT_EQ("Ширина границы строки", border->GetCaption());
    EXPECT_EQ("prop_width", border->Icon());
    selection->ReadAll();
    EXPECT_EQ(7, border->Value);
    border->SetValue(4);
    border->NotifyEdited();
    EXPECT_EQ(4, picture->ImageBorder());
  }
}

}  // namespace grid_plugin_test
}  // namespace kr
