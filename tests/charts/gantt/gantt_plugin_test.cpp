// The Gantt tree's plug-in and mapper: the place action puts a shown Gantt tree with a current-date
// part at the selection point; the mapper offers the action only for containers of design-menu
// kind 2 whose item kind is 1 or 2; the registrations come in their order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charts/gantt/gantt_plugin.h"
#include "components/attr/dp_attr.h"
#include "gantt_tree_fixture.h"
#include "runtime/base/bases.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"

namespace kr::test {
namespace {

// An entity of the given design-menu (container) and item kinds.
class TKindEntity : public TScenarioEntity {
 public:
  // The two kinds are fixed at construction, container first and item second, so a test can
  // present any pair to the mapper.
  TKindEntity(plat::TComponent* owner, int container, int item)
      : TScenarioEntity(owner), FContainer(container), FItem(item) {}
  int GetContainerKind() const override { return FContainer; }
  int GetItemKind() const override { return FItem; }

 private:
  int FContainer, FItem;
};

class GanttPluginTest : public GanttTreeFixture {
 protected:
  void TearDown() override {
    // The selection is cleared while the session and the selected entity still exist, so it holds
    // no pointer to an entity the fixture then tears down. The null check covers a test that ends
    // without a session.
    if (Session()) Session()->Selection()->SetSelected(nullptr);
    GanttTreeFixture::TearDown();
  }
  // Gives null when the application has no such plug-in, so callers assert the result before using
  // it.
  TGanttTreePlugin* Plugin() const {
    return dynamic_cast<TGanttTreePlugin*>(App->FindPluginByClass(&TGanttTreePlugin::ClassInfo()));
  }
  // Looks at direct children only and keeps their order, which lets a caller compare counts before
  // and after placing and take the last entry as the new tree.
  static std::vector<TDPGanttTree*> TreesOf(TCustomScenarioEntity* entity) {
    std::vector<TDPGanttTree*> trees;
    for (int i = 0; i < entity->GetChildCount(); ++i) {
      if (auto* tree = dynamic_cast<TDPGanttTree*>(entity->GetChild(i))) trees.push_back(tree);
    }
    return trees;
  }
};

TEST_F(GanttPluginTest, ThePlaceActionPutsAShownTreeAtTheSelectionPoint) {
  TGanttTreePlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  EXPECT_TEXT_EQ("Дерево Гантта", plugin->Caption);
  ASSERT_NE(nullptr, plugin->Action());
  EXPECT_EQ(plugin->Action(), Session()->SessionActions()->FindByName("PlaceGantTreeAction"));
  EXPECT_EQ(4, plugin->Action()->DesignKinds());
  EXPECT_TEXT_EQ("Разместить диаграмму Ганнта", plugin->Action()->Caption());

  Session()->Selection()->SetSelected(Form);
  auto* formPanel = dynamic_cast<TKRCustomPanel*>(Form->GetControl());
  ASSERT_NE(nullptr, formPanel);
  ASSERT_NE(nullptr, formPanel->GetChildHost());
  // The selection point is in screen coordinates. Client point (40, 200) of the form's child host
  // is converted here, and the placed control is expected back at Left 40 and Top 200, so placing
  // has to convert it the other way.
  Session()->Selection()->Point = formPanel->GetChildHost()->ClientToScreen({40, 200});
  // The count is taken first because the form may already hold Gantt trees; the test expects
  // exactly one more, not a fixed total.
  const std::size_t before = TreesOf(Form).size();
  ASSERT_TRUE(plugin->Action()->Execute());
  Run();
  const std::vector<TDPGanttTree*> trees = TreesOf(Form);
  ASSERT_EQ(before + 1, trees.size());
  TDPGanttTree* placed = trees.back();
  EXPECT_EQ(Session()->GetSelectedDataSource(), placed->DataSource());
  ASSERT_NE(nullptr, placed->Ctrl());
  EXPECT_TRUE(placed->Ctrl()->Visible());
  EXPECT_EQ(placed->GetParentClientPanel(), placed->Ctrl()->Parent());
  EXPECT_EQ(40, placed->Ctrl()->Left());
  EXPECT_EQ(200, placed->Ctrl()->Top());
  EXPECT_EQ(kGanttTreeWidth, placed->Ctrl()->Width());
  EXPECT_EQ(kGanttTreeHeight, placed->Ctrl()->Height());
  EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(placed->CurrentDP())) << "a default current-date part";

  // Nothing selected: nothing placed.
  Session()->Selection()->SetSelected(nullptr);
  // The function is called directly, not through the action, so that its null result can be seen.
  EXPECT_EQ(nullptr, PlaceGanttTree(*Session()));
}

TEST_F(GanttPluginTest, TheMapperOffersPlacingForContainersOfKindTwoWithItemKindOneOrTwo) {
  TGanttTreePlugin* plugin = Plugin();
  ASSERT_NE(nullptr, plugin);
  struct TCase {
    int Container, Item;
    bool Offered;
  };
  // Pairs are container kind, then item kind. Items 3 and 0 lie just outside the accepted 1 to 2
  // under the right container, while {1, 1} and {3, 2} have an accepted item kind under a wrong
  // container, so neither condition can pass for the other.
  const TCase cases[] = {
      {2, 1, true}, {2, 2, true}, {2, 3, false}, {2, 0, false}, {1, 1, false}, {3, 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Container) + "/" + std::to_string(c.Item));
    // The entity is created with the session's entity owner and freed by hand at the end of each
    // pass, so no smart pointer may hold it as well.
    auto* entity = new TKindEntity(Session()->EntityOwner(), c.Container, c.Item);
    entity->SetSession(Session());
    Session()->Selection()->SetSelected(entity);
    // The context actions are mapped again after the selection changes; without this call the
    // visibility read next would not reflect the new entity.
    Session()->MapContextActions();
    EXPECT_EQ(c.Offered, Session()->ContextActions().IsVisible(plugin->Action()));
    // Deselecting comes before freeing, otherwise the selection would be left pointing at a
    // deleted entity.
    Session()->Selection()->SetSelected(nullptr);
    FreeEntity(entity);
  }
}

// Each class is looked up in the list for its own role: plug-in, stored class, action mapper or
// scenario entity. Only membership is checked, not position.
TEST_F(GanttPluginTest, TheClassesAreRegisteredInTheirLists) {
  EXPECT_TRUE(PluginClassList().Contains(&TGanttTreePlugin::ClassInfo()));
  EXPECT_TRUE(StoredClassList().Contains(&TDPTreeItemGantt::ClassInfo()));
  EXPECT_TRUE(ActionMapperClassList().Contains(&TActionGanttTreeMapper::ClassInfo()));
  EXPECT_TRUE(ScenarioEntityClassList().Contains(&TDPGanttTree::ClassInfo()));
}

}  // namespace
}  // namespace kr::test
