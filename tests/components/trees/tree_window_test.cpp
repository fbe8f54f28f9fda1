// The groups seen through a data tree by a user in a real SDL2 window (Xvfb in CI): the list form
// of clients, as a designer left it in the form store, holds a tree whose one level lists the
// groups nesting by "Родитель", and a grid over the same groups. The user opens the form, expands
// a group in the tree and clicks a group below it; what each step shows is read back from the
// window's pixels (the words of each row, how far in they start, which row is highlighted) and
// held against the tree's nodes and the grid's data source.
//
// The groups:
//   "Все"
//     "Опт"
//       "Мелкий опт"
//     "Розница"
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "components_window.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "grid_list_form.h"
#include "support/text_print.h"
#include "support/window_shot.h"
#include "tree_fixture.h"
#include "ui/grids/cell_grid.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace tree_window_test {

int Brightness(std::uint32_t p) {
  return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
}

// Ink is what stands out from the fill at the rectangle's left edge on its own pixel row (dark
// text on white, white text on a highlight, blue or grey).
bool Inked(const test::TWindowShot& shot, const plat::TRect& rect, int x, int y) {
  return std::abs(Brightness(shot.At(x, y)) -
                  Brightness(shot.At(std::max(0, rect.Left + 1), y))) > 40;
}

std::vector<int> Words(const test::TWindowShot& shot, const plat::TRect& rect) {
  return test::ShotWordLengthsBy(shot, rect, 2,
                                 [&](int x, int y) { return Inked(shot, rect, x, y); });
}

// The first column of the rectangle holding dark ink (text; the tree's lines are lighter); -1
// when none.
int FirstDarkInk(const test::TWindowShot& shot, const plat::TRect& rect) {
  int first = -1;
  for (int y = rect.Top + 2; y < rect.Bottom - 2; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) {
      if (Brightness(shot.At(x, y)) < 60) {
        if (first < 0 || x < first) first = x;
        break;
      }
    }
  }
  return first;
}

// The colour a row is filled with: just inside its left edge, at its middle height.
std::uint32_t Fill(const test::TWindowShot& shot, const plat::TRect& rect) {
  return shot.At(std::clamp(rect.Left + 1, 0, shot.Width - 1),
                 std::clamp((rect.Top + rect.Bottom) / 2, 0, shot.Height - 1));
}

class TreeWindowTest : public test::ComponentsWindowTest {
 protected:
  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeGroups();
    if (HasFatalFailure()) return;
    SaveFormWithTree();
    if (HasFatalFailure()) return;
    Form = test::OpenClientList(*Session(), Model);
    ASSERT_NE(nullptr, Form) << "the list form did not open";
    Settle();
    for (int i = 0; i < Form->GetChildCount(); ++i) {
      if (auto* tree = dynamic_cast<TDPTree*>(Form->GetChild(i))) Tree = tree;
    }
    ASSERT_NE(nullptr, Tree) << "the stored form has no tree";
    ASSERT_NE(nullptr, Tree->Control());
    Grid = test::FormGrid(*Form);
    ASSERT_NE(nullptr, Grid);
    ASSERT_NE(nullptr, Grid->Control());
    // The form's data read, as its refresh reads it.
    test::RefreshList(*Grid);
    Settle();
  }
  void TearDown() override {
    if (!Started) return;
    if (Form) FreeEntity(Form);
    Form = nullptr;
    test::ComponentsWindowTest::TearDown();
  }

  void MakeGroups() {
    const test::TNestedGroups groups = test::AddNestedGroups(Model);
    SmallWholesale = groups.SmallWholesale;
    Retail = groups.Retail;
  }

  // The designer's work: a second list source over the groups; the form's grid moved onto it
  // with a column of the name, at the left; at the right a tree of one object list over the same
  // source, nesting the groups by "Родитель" and showing their names. Saved and closed.
  void SaveFormWithTree() {
    TDesignForm* form = test::OpenClientList(*Session(), Model);
    ASSERT_NE(nullptr, form);
    TDGrid* grid = test::FormGrid(*form);
    auto* groups = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
    if (!grid || !groups) {
      FreeEntity(form);
      FAIL() << "the list form made no grid or no second data source";
    }
    groups->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Group));
    groups->SetIsList(true);
    grid->SetDataSource(groups);
    auto* column = new TDGridEdit(grid);
    column->SetParentEntity(grid);
    column->SetDataSource(groups);
    column->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Group, Model.GroupName, 0)));
    column->BuildView();
    column->ShowView();
    grid->Control()->SetBounds(10, 10, 250, 300);

    auto* tree = new TDPTree(form);
    tree->SetParentEntity(form);
    tree->BuildView();
    tree->ShowView();
    tree->Control()->SetBounds(300, 10, 300, 300);
    auto list = std::make_unique<TDPTreeItemDSList>();
    list->SetDSIndex(groups->GetDirectoryIndex());
    list->SetRecursiveRef(
        std::make_unique<TOMAttrAddr>(Model.Group, Model.GroupParent, 0));
    auto name = std::make_unique<TDPTextField>();
    name->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Group, Model.GroupName, 0)));
    list->AddField(std::move(name));
    auto root = std::make_unique<TDPTreeItemRoot>();
    root->AddChild(std::move(list));
    tree->SetRootTemplate(std::move(root));
    form->SaveForm();
    FreeEntity(form);
  }

  // What the window shows now, also kept as a PNG for the reader of a failure.
  test::TWindowShot Shown(const std::string& step) {
    test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
    LastPng = "/tmp/korvalenta-tree-" + step + ".png";
    if (!shot.Empty()) test::SaveShotPng(shot, LastPng);
    return shot;
  }

  TKRTree* Ctrl() const { return Tree->Control(); }
  // The nodes the tree shows, top to bottom.
  std::vector<TKRCustomTreeItem*> Rows() const { return Ctrl()->VisibleItemList(); }
  // The window rectangle of a node's whole row, across the tree's items area; the node must be
  // in view.
  plat::TRect RowRect(TKRCustomTreeItem* node) const {
    Ctrl()->VisibleItems();
    const plat::TRect client = test::ControlScreenRect(Ctrl()->ClientPanel());
    const plat::TRect area = Ctrl()->ItemsRect();
    const plat::TRect row = node->RowRect();
    return {client.Left + area.Left, client.Top + row.Top, client.Left + area.Right,
            client.Top + row.Bottom};
  }
  // The window rectangle of the node's text, where a highlight covers it: right of its level's
  // indent and its expand button, up to the node's own end.
  plat::TRect TextRect(TKRCustomTreeItem* node) const {
    Ctrl()->VisibleItems();
    const plat::TRect client = test::ControlScreenRect(Ctrl()->ClientPanel());
    const plat::TRect row = node->RowRect();
    return {client.Left + row.Left + Ctrl()->Indent(), client.Top + row.Top, client.Left + row.Right,
            client.Top + row.Bottom};
  }
  // The middle of the node's expand button, and a point of its text.
  plat::TPoint ButtonPoint(TKRCustomTreeItem* node) const {
    const plat::TRect text = TextRect(node);
    return {text.Left - Ctrl()->Indent() / 2, (text.Top + text.Bottom) / 2};
  }
  plat::TPoint TextPoint(TKRCustomTreeItem* node) const {
    const plat::TRect text = TextRect(node);
    return {text.Left + 8, (text.Top + text.Bottom) / 2};
  }
  static std::string NodeText(TKRCustomTreeItem* node) {
    auto* item = dynamic_cast<TKRTreeItem*>(node);
    return item ? item->Text() : std::string();
  }
  // The words each shown row of the tree holds, and the words its node's text has.
  void ExpectTreeShown(const test::TWindowShot& shot) {
    ASSERT_FALSE(shot.Empty());
    std::vector<std::vector<int>> shown, wanted;
    for (TKRCustomTreeItem* node : Rows()) {
      shown.push_back(Words(shot, TextRect(node)));
      wanted.push_back(test::WordLengths(NodeText(node)));
    }
    EXPECT_EQ(wanted, shown) << LastPng;
  }
  std::vector<std::string> TextsOf(const TKRTreeItemList* list) const {
    std::vector<std::string> texts;
    for (int i = 0; list && i < list->Count(); ++i) texts.push_back(NodeText(list->GetItem(i)));
    return texts;
  }
  TKRCustomTreeItem* Find(const TKRTreeItemList* list, const std::string& text) const {
    for (int i = 0; list && i < list->Count(); ++i) {
      if (NodeText(list->GetItem(i)) == text) return list->GetItem(i);
    }
    return nullptr;
  }

  // The window rectangle of a row of the grid's name column.
  plat::TRect GridRowRect(int row) const {
    TKRGridCtrl* control = Grid->Control();
    const plat::TRect client = test::ControlScreenRect(control->ClientPanel());
    const plat::TRect cell = control->CellRect({0, row});
    return {client.Left + cell.Left, client.Top + cell.Top, client.Left + cell.Right,
            client.Top + cell.Bottom};
  }
  // The grid's row shown in a fill of its own (-1 when none, or more than one).
  int GridCurrentRowShown(const test::TWindowShot& shot) const {
    const int rows = static_cast<int>(test::PageObjects(*Grid).size());
    std::map<std::uint32_t, std::vector<int>> byFill;
    for (int r = 0; r < rows; ++r) byFill[Fill(shot, GridRowRect(r))].push_back(r);
    int current = -1;
    for (const auto& [colour, list] : byFill) {
      if (list.size() == 1 && rows > 2) {
        if (current >= 0) return -1;
        current = list[0];
      }
    }
    return current;
  }
  // The grid stands on the object, and shows it, with its name, in its current row.
  void ExpectGridOn(const test::TWindowShot& shot, TObjId object, const std::string& name) {
    EXPECT_EQ(object, test::CurrentObject(*Grid));
    const std::vector<TObjId> page = test::PageObjects(*Grid);
    const auto at = std::find(page.begin(), page.end(), object);
    ASSERT_GT(page.size(), 2u) << "the grid shows the groups around the current one";
    ASSERT_NE(page.end(), at) << "the grid's page lacks " << test::Utf8(name);
    const int row = static_cast<int>(at - page.begin());
    EXPECT_EQ(row, GridCurrentRowShown(shot)) << LastPng;
    EXPECT_EQ(test::WordLengths(name), Words(shot, GridRowRect(row))) << LastPng;
  }

  TDesignForm* Form = nullptr;
  TDPTree* Tree = nullptr;
  TDGrid* Grid = nullptr;
  TObjId SmallWholesale = 0, Retail = 0;
  std::string LastPng;
};

TEST_F(TreeWindowTest, ExpandingAGroupShowsItsSubgroupsAndSelectingOneMovesTheGrid) {
  // The top level: every group of the source, the nested ones too, none expanded.
  test::TWindowShot shot = Shown("opened");
  const std::vector<std::string> top = TextsOf(Ctrl()->Items());
  EXPECT_EQ((std::multiset<std::string>{"Все", "Опт", "Мелкий опт", "Розница"}),
            std::multiset<std::string>(top.begin(), top.end()));
  ASSERT_EQ(top.size(), Rows().size()) << "a node below the top level is shown";
  ExpectTreeShown(shot);
  test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                         test::ComposedPixels(kWidth, kHeight), kWidth);

  // A click on the expand button of "Все": its subgroups come below it, further in.
  TKRCustomTreeItem* all = Find(Ctrl()->Items(), "Все");
  ASSERT_NE(nullptr, all);
  ASSERT_TRUE(all->HasChildren()) << "the group with subgroups shows no expand button";
  const std::vector<TKRCustomTreeItem*> before = Rows();
  std::vector<std::int32_t> tops;
  for (TKRCustomTreeItem* node : before) tops.push_back(RowRect(node).Top);
  test::PushSdlClick(ButtonPoint(all));
  Settle();
  ASSERT_TRUE(all->Expanded());
  EXPECT_EQ((std::vector<std::string>{"Опт", "Розница"}), TextsOf(all->ChildList()));
  shot = Shown("expanded");
  ExpectTreeShown(shot);
  const std::vector<TKRCustomTreeItem*> rows = Rows();
  ASSERT_EQ(top.size() + 2, rows.size());
  const auto allAt = std::find(rows.begin(), rows.end(), all) - rows.begin();
  ASSERT_LT(allAt + 2, static_cast<long>(rows.size()));
  TKRCustomTreeItem* wholesale = rows[allAt + 1];
  TKRCustomTreeItem* retail = rows[allAt + 2];
  EXPECT_EQ(all, wholesale->GetParentItem());
  EXPECT_EQ(all, retail->GetParentItem());
  // The first subgroup takes the row below its parent, the rest move down; the subgroups' words
  // start further right than those of a top-level group (one not highlighted).
  EXPECT_EQ(tops[allAt + 1], RowRect(wholesale).Top);
  if (allAt + 1 < static_cast<long>(before.size())) {
    const std::int32_t height = RowRect(all).Bottom - RowRect(all).Top;
    EXPECT_EQ(tops[allAt + 1] + 2 * height, RowRect(before[allAt + 1]).Top);
  }
  int topInk = -1;
  for (TKRCustomTreeItem* node : rows) {
    if (node->Level() == 0 && !node->Selected()) topInk = FirstDarkInk(shot, RowRect(node));
  }
  ASSERT_GE(topInk, 0) << LastPng;
  for (TKRCustomTreeItem* child : {wholesale, retail}) {
    EXPECT_EQ(topInk + Ctrl()->Indent(), FirstDarkInk(shot, RowRect(child))) << LastPng;
  }

  // A click on the subgroup "Опт": the tree highlights it and the grid over the groups stands on
  // it.
  test::PushSdlClick(TextPoint(wholesale));
  Settle();
  ASSERT_EQ(wholesale, Ctrl()->FirstSelected());
  shot = Shown("selected-wholesale");
  EXPECT_NE(Fill(shot, TextRect(wholesale)), Fill(shot, TextRect(retail))) << LastPng;
  ExpectGridOn(shot, Model.WholesaleGroup, "Опт");

  // Then "Розница": the grid follows.
  test::PushSdlClick(TextPoint(retail));
  Settle();
  ASSERT_EQ(retail, Ctrl()->FirstSelected());
  shot = Shown("selected-retail");
  ExpectGridOn(shot, Retail, "Розница");
  ExpectTreeShown(shot);
}

}  // namespace tree_window_test
}  // namespace kr
