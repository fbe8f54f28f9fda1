// The data tree entity: its view, placing it from the designer's action, the mapper that offers
// the action, and a form that keeps a tree through saving and loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_panels.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "tree_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/trees/tree_search.h"

namespace kr::test {
namespace {

// An entity of the given design-menu (container) and item kinds.
class TKindEntity : public TScenarioEntity {
 public:
  // Both kinds are fixed at construction, so a test that wants another pair makes another entity.
  TKindEntity(plat::TComponent* owner, int container, int item)
      : TScenarioEntity(owner), FContainer(container), FItem(item) {}
  int GetContainerKind() const override { return FContainer; }
  int GetItemKind() const override { return FItem; }

 private:
  int FContainer, FItem;
};

// The top-level template of the stored trees here: a root's child that stores nothing more.
class TStoredLevel : public TDPTreeItemCustom {
 public:
  KR_CLASS(TStoredLevel, TDPTreeItemCustom)
  explicit TStoredLevel(plat::TComponent* owner = nullptr) : TDPTreeItemCustom(owner) {}
  void BuildItems(TKRTreeItemList* list) override {
    // The text is the same for every instance, so a tree rebuilt from a stored form can be
    // recognised by the single top node "уровень".
    auto* node = new TKRTreeItem(list->Owner(), "", "уровень");
    SetNodeTemplate(node, this);
  }
};

class DataTreeTest : public TreeTest {
 protected:
  void SetUp() override {
    // The list outlives a single test and TearDown does not take the class out, so a second
    // registration has to be avoided here.
    if (!StoredClassList().Contains(&TStoredLevel::ClassInfo())) {
      StoredClassList().RegisterClass(&TStoredLevel::ClassInfo());
    }
    TreeTest::SetUp();
  }
  void TearDown() override {
    // The selection is dropped while the session and the form still exist, so that it does not
    // point at an entity the base is about to free. There may be no session if SetUp stopped
    // early.
    if (Session()) Session()->Selection()->SetSelected(nullptr);
    TreeTest::TearDown();
  }
  TTreePlugin* Plugin() const {
    return dynamic_cast<TTreePlugin*>(App->FindPluginByClass(&TTreePlugin::ClassInfo()));
  }
  // The trees among the entity's children.
  static std::vector<TDPTree*> TreesOf(TCustomScenarioEntity* entity) {
    // Looks at direct children and keeps their order, which lets a test take the last element as
    // the tree placed most recently.
    std::vector<TDPTree*> trees;
    for (int i = 0; i < entity->GetChildCount(); ++i) {
      if (auto* tree = dynamic_cast<TDPTree*>(entity->GetChild(i))) trees.push_back(tree);
    }
    return trees;
  }
};

TEST_F(DataTreeTest, TheTreeIsAnEntityOfItsOwnKindWithItsPanels) {
  EXPECT_TRUE(ScenarioEntityClassList().Contains(&TDPTree::ClassInfo()));
  EXPECT_TEXT_EQ("Дерево данных", Tree->GetKindCaption());
  EXPECT_TRUE(Tree->IsInEditOrder());
  EXPECT_EQ(Ctrl(), Tree->GetControl());
  EXPECT_EQ(Ctrl(), Tree->TemplateTreeControl());
  // Masking first lets the control carry further options; what is required is that none of the
  // bits in kDataTreeCtrlOptions is missing.
  EXPECT_EQ(kDataTreeCtrlOptions, Ctrl()->Options() & kDataTreeCtrlOptions);
  std::vector<TClass> panels;
  Tree->GetPropPanelClasses(panels);
  for (TClass panel : {&TTreeVisiblePropPanel::ClassInfo(), &TTreePropPanel::ClassInfo()}) {
    EXPECT_NE(panels.end(), std::find(panels.begin(), panels.end(), panel))
        << panel->ClassName();
  }
  // Tearing the view down unbinds and frees the control; the entity stays usable.
  Tree->DestroyView();
  EXPECT_EQ(nullptr, Tree->Tree());
  EXPECT_EQ(nullptr, Tree->Control());
  // There is no control now, so both calls must cope with a null one. Nothing is compared
  // afterwards: getting through them is the check.
  Tree->Rebuild();
  Tree->ApplyVisualOptions();
}

TEST_F(DataTreeTest, TheContentPanelCreatesLabelsAndObjectLists) {
  TTreePropPanel panel;
  panel.SetEntity(Tree);
  std::vector<std::string> captions, images;
  for (TKRAction* action : panel.CreateActions()) {
    captions.push_back(action->Caption());
    images.push_back(action->ImageAddr());
  }
  // Comparing whole vectors fixes the number of actions and their order as well as the captions;
  // the images below are matched to them by position.
  EXPECT_EQ((std::vector<std::string>{"Создать \"Текстовая метка\"", "Создать \"Список объектов\""}),
            captions);
  EXPECT_EQ((std::vector<std::string>{"caption", "scroll"}), images);
  EXPECT_TRUE(panel.CreateActions()[0]->Enabled());
}

TEST_F(DataTreeTest, ThePlaceActionPutsAShownTreeAtTheSelectionPoint) {
  TTreePlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->Action());
  // The plug-in and the session's action list must give the same action object, or the state set
  // on one would not show in the other.
  EXPECT_EQ(plugin->Action(), Session()->SessionActions()->FindByName(kPlaceTreeAction));
  EXPECT_EQ(4, plugin->Action()->DesignKinds());
  EXPECT_TEXT_EQ("Разместить дерево", plugin->Action()->Caption());

  Session()->Selection()->SetSelected(Form);
  // The two coordinates differ, so a placement that swapped left and top would fail the checks on
  // 40 and 300 below.
  Session()->Selection()->Point = {40, 300};
  // The form already holds the fixture's tree, so the test compares the number before and after
  // instead of expecting one tree.
  const std::size_t before = TreesOf(Form).size();
  ASSERT_TRUE(plugin->Action()->Execute());
  Run();
  const std::vector<TDPTree*> trees = TreesOf(Form);
  ASSERT_EQ(before + 1, trees.size());
  // The new child comes after the existing ones, so the last tree in child order is the placed
  // one.
  TDPTree* placed = trees.back();
  EXPECT_EQ(Session()->GetSelectedDataSource(), placed->DataSource());
  ASSERT_NE(nullptr, placed->Control());
  EXPECT_TRUE(placed->Control()->Visible());
  EXPECT_EQ(placed->GetParentClientPanel(), placed->Control()->Parent());
  EXPECT_EQ(40, placed->Control()->Left());
  EXPECT_EQ(300, placed->Control()->Top());
  EXPECT_EQ(kDataTreeWidth, placed->Control()->Width());
  EXPECT_EQ(kDataTreeHeight, placed->Control()->Height());
  EXPECT_EQ(nullptr, placed->RootTemplate()) << "no wizard: the levels come later";

  // Nothing selected: nothing placed.
  Session()->Selection()->SetSelected(nullptr);
  // PlaceTree is called directly here, so the null result comes from the placing itself and not
  // from a disabled action.
  EXPECT_EQ(nullptr, PlaceTree(*Session()));
}

TEST_F(DataTreeTest, TheMapperOffersPlacingForContainersOfKindTwoWithItemKindOneOrTwo) {
  TTreePlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  struct TCase {
    int Container, Item;
    bool Offered;
  };
  // Each refused pair has a value just outside the accepted ones: items 0 and 3 around 1 and 2 for
  // container 2, then containers 1 and 3 with items that container 2 would accept.
  const TCase cases[] = {
      {2, 1, true}, {2, 2, true}, {2, 3, false}, {2, 0, false}, {1, 1, false}, {3, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Container) + "/" + std::to_string(c.Item));
    auto* entity = new TKindEntity(Session()->EntityOwner(), c.Container, c.Item);
    entity->SetSession(Session());
    Session()->Selection()->SetSelected(entity);
    // The mapping works from the current selection, so it has to run after SetSelected and again
    // for each new entity.
    Session()->MapContextActions();
    EXPECT_EQ(c.Offered, Session()->ContextActions().IsVisible(plugin->Action()));
    // The selection lets go of the entity before it is freed, and the next round starts with
    // nothing selected.
    Session()->Selection()->SetSelected(nullptr);
    FreeEntity(entity);
  }
}

TEST_F(DataTreeTest, AFormKeepsItsTreeTemplatesColumnsAndLooksThroughSavingAndLoading) {
  auto root = std::make_unique<TDPTreeItemRoot>();
  // AddChild returns the added child, so the chained call nests the second level under the first
  // instead of putting it beside it. The loaded tree must show the same shape: one child, which
  // has one child.
  root->AddChild(std::make_unique<TStoredLevel>())->AddChild(std::make_unique<TStoredLevel>());
  Tree->SetRootTemplate(std::move(root));
  auto column = std::make_unique<TDPTreeColumn>();
  column->SetWidth(140);
  Tree->Columns().AddColumn(std::move(column));
  Tree->SetIndent(31);
  Tree->SetColumnsVisible(true);
  // The form is packed after all the changes above, so what the loaded tree shows can come only
  // from the record; the holder keeps the packed cell for the load.
  TCellHolder packed(Form->PackForm());

  bool errors = false;
  TCustomFormEntity* loaded = LoadFormResource(*Session(), packed.get(), nullptr, false, errors);
  ASSERT_NE(nullptr, loaded);
  EXPECT_FALSE(errors);
  const std::vector<TDPTree*> trees = TreesOf(loaded);
  // The assertion is fatal because the next line takes element 0.
  ASSERT_EQ(1u, trees.size());
  TDPTree* tree = trees[0];
  ASSERT_NE(nullptr, tree->RootTemplate());
  ASSERT_EQ(1, tree->RootTemplate()->ChildCount());
  EXPECT_EQ(1, tree->RootTemplate()->Child(0)->ChildCount());
  // Templates are created anew by loading, so each one, at any depth, has to be tied to the loaded
  // tree and not to the one that was saved.
  tree->ForEachTemplate([tree](TDPTreeItemCustom* item) { EXPECT_EQ(tree, item->Entity()); });
  ASSERT_EQ(1, tree->Columns().Count());
  EXPECT_EQ(140, tree->Columns().Column(0)->Width());
  ASSERT_NE(nullptr, tree->Control());
  EXPECT_EQ(31, tree->Control()->Indent());
  EXPECT_TRUE(tree->Control()->ShowColumns());
  // Shown, the tree builds its top level from the loaded templates.
  tree->RefreshView();
  // Two levels were stored but one node is expected: the nested template's nodes belong under this
  // node, not beside it.
  EXPECT_EQ((std::vector<std::string>{"уровень"}), Texts(tree->Control()->Items()));
  EXPECT_EQ(1, tree->Control()->ColumnCount());
  // The loaded form is a second one that the test has to free itself. A notice window may also be
  // up, and it is dismissed so that the next test does not meet it.
  FreeEntity(loaded);
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
}

TEST_F(DataTreeTest, AStoredTemplateOfAnUnregisteredClassFailsTheTreeNotTheForm) {
  Tree->SetRootTemplate(std::make_unique<TDPTreeItemRoot>());
  Tree->RootTemplate()->AddChild(std::make_unique<TStoredLevel>());
  TCellHolder packed(Form->PackForm());
  // The class goes after packing and before loading, so the record names a class that can no
  // longer be looked up.
  StoredClassList().UnregisterClass(&TStoredLevel::ClassInfo());
  bool errors = false;
  TCustomFormEntity* loaded = LoadFormResource(*Session(), packed.get(), nullptr, true, errors);
  // The class is put back before the first check, so a failed assertion does not leave the list
  // without it.
  StoredClassList().RegisterClass(&TStoredLevel::ClassInfo());
  ASSERT_NE(nullptr, loaded);
  // The failure is reported through the flag while the form itself is still returned, without the
  // tree that could not be read.
  EXPECT_TRUE(errors);
  EXPECT_TRUE(TreesOf(loaded).empty());
  FreeEntity(loaded);
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
}

}  // namespace
}  // namespace kr::test
