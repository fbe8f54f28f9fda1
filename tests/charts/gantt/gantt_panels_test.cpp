// The Gantt tree's property panels: the content panel offers labels and Gantt lists, leads with
// the scale combo box, selects the stored scale and applies another; the current-date panel edits
// a copy of the tree's part and hands a new part over.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "charts/gantt/gantt_panels.h"
#include "components/data/data_part_panels.h"
#include "gantt_tree_fixture.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/layout.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

using GanttPanelsTest = GanttTreeFixture;

TEST_F(GanttPanelsTest, TheTreeListsItsOwnPanelsAfterTheDataTreesOnes) {
  std::vector<TClass> classes;
  Tree->GetPropPanelClasses(classes);
  // Both end() - 2 and the unsigned size() - 2 below need at least two entries, so a shorter list
  // stops the test here.
  ASSERT_GE(classes.size(), 3u);
  EXPECT_NE(classes.end() - 2,
            std::find(classes.begin(), classes.end(), &TTreeVisiblePropPanel::ClassInfo()));
  EXPECT_EQ(&TGanttTreePropPanel::ClassInfo(), classes[classes.size() - 2]);
  EXPECT_EQ(&TGanttTreeCurDatePropPanel::ClassInfo(), classes.back());
  // Being offered by the tree and being registered as a stored class are separate facts, so each
  // panel class is looked up in both lists.
  EXPECT_TRUE(StoredClassList().Contains(&TGanttTreePropPanel::ClassInfo()));
  EXPECT_TRUE(StoredClassList().Contains(&TGanttTreeCurDatePropPanel::ClassInfo()));
}

TEST_F(GanttPanelsTest, TheContentPanelShowsTheScaleAndAppliesAnother) {
  // The scale is set before the panel gets the tree, so the selection checked further down can
  // only match if it is read from the tree.
  Tree->SetScale(tsMonthsHalf);
  TGanttTreePropPanel panel;
  EXPECT_TEXT_EQ("Свойства диаграммы Гантта", panel.Caption());
  // The combo box's caption block leads the layout.
  ASSERT_GT(panel.OwnLayout()->ItemCount(), 0);
  EXPECT_EQ(panel.ScaleCombo()->Layout(), panel.OwnLayout()->GetItem(0).Item);
  std::vector<std::string> presets;
  TKRTreeItemList* items = panel.ScaleCombo()->GetItems();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    ASSERT_NE(nullptr, item);
    // Each item's Data equals its position, 0 to 9, and is the key that SelectByData and
    // GetSelectedData work with. The test passes scale constants as that key, so reordering the
    // items without their Data would break the match.
    EXPECT_EQ(i, item->Data);
    presets.push_back(item->Text());
  }
  ASSERT_EQ(10u, presets.size());
  EXPECT_TEXT_EQ("Минуты", presets.front());
  EXPECT_TEXT_EQ("Полугодия", presets.back());

  // SetEntity alone has to bring the stored scale into the combo box; no separate load call
  // follows.
  panel.SetEntity(Tree);
  std::vector<std::string> captions;
  for (TKRAction* action : panel.CreateActions()) captions.push_back(action->Caption());
  EXPECT_EQ((std::vector<std::string>{"Создать \"Текстовая метка\"", "Создать \"Список объектов\""}),
            captions);
  EXPECT_EQ(tsMonthsHalf, panel.ScaleCombo()->GetSelectedData());

  // Selecting in the combo box is followed by ApplyValues, which must carry the choice to the tree
  // and to the fixture's Panel(), whose ScaleIndex is checked along with Scale().
  panel.ScaleCombo()->SelectByData(tsHours);
  panel.ApplyValues();
  EXPECT_EQ(tsHours, Tree->Scale());
  EXPECT_EQ(tsHours, Panel()->ScaleIndex);
  ASSERT_NE(nullptr, Tree->RootTemplate());
  // A scale change must leave the template tree intact: the root's first child is still the Gantt
  // list.
  EXPECT_NE(nullptr, dynamic_cast<TDPTreeItemGantt*>(Tree->RootTemplate()->Child(0)))
      << "the templates stay";
}

TEST_F(GanttPanelsTest, TheCurrentDatePanelHandsANewPartOver) {
  TCustomDataPart* before = Tree->CurrentDP();
  ASSERT_NE(nullptr, before);
  // The class name is copied into a string now because applying frees the old part, and before may
  // not be dereferenced after that.
  const std::string className = before->ClassType().ClassName();
  TGanttTreeCurDatePropPanel panel;
  EXPECT_TEXT_EQ("Текущая дата диаграммы Гантта", panel.Caption());
  panel.SetEntity(Tree);
  EXPECT_EQ(before, panel.PartPanel()->DataPart());
  ASSERT_NE(nullptr, panel.PartPanel()->WorkingPart());
  EXPECT_NE(before, panel.PartPanel()->WorkingPart()) << "a copy is edited";

  panel.ApplyValues();
  TCustomDataPart* after = Tree->CurrentDP();
  ASSERT_NE(nullptr, after);
  // Only the two addresses are compared here; the old part itself is not read.
  EXPECT_NE(before, after) << "the old part is freed";
  EXPECT_EQ(className, after->ClassType().ClassName());
  EXPECT_EQ(Session(), after->Session()) << "bound to the tree";
  // The panel must follow the tree to the new part, or it would go on holding a pointer to the
  // freed one.
  EXPECT_EQ(after, panel.PartPanel()->DataPart());
}

}  // namespace
}  // namespace kr::test
