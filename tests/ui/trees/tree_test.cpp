// The tree control and its items on the headless back end: selection and cursor moves by keys,
// removal of the hot item, collapsing a selected item's parent, selection events held inside
// updates, column border drags, the saved expand state, subtrees joining a tree and values.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel_fixture.h"
#include "ui/trees/tree.h"

namespace kr::test::panel_model {
namespace {

using plat::TPoint;

class TreeTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    Tree = Add<TKRCustomTree>(nullptr, {0, 0, 200, 150});
    Tree->OnChange = [this](TObject*) { ++Changes; };
  }
  void Run() { App().ProcessMessages(); }

  // Root items "a" (children "a1", "a2", "a3"), "b", "c" (child "c1"); "a" is expanded.
  void BuildSample() {
    Tree->BeginUpdate();
    for (const char* root : {"a", "b", "c"}) Item(Tree, root);
    for (const char* child : {"a1", "a2", "a3"}) Item(Named["a"], child);
    Item(Named["c"], "c1");
    Named["a"]->SetExpanded(true);
    Tree->EndUpdate();
    Changes = 0;
  }
  // The sample again, in place of what the tree holds.
  void Rebuild() {
    Tree->Items()->Clear();
    Named.clear();
    BuildSample();
  }
  TKRTreeItem* Item(TObject* parent, const std::string& name) {
    auto* item = new TKRTreeItem(parent, "", name);
    Named[name] = item;
    return item;
  }
  std::string NameOf(TKRCustomTreeItem* item) {
    auto* tree = dynamic_cast<TKRTreeItem*>(item);
    return tree ? tree->Text() : "-";
  }
  std::string Selection() {
    std::string s;
    for (int i = 0; i < Tree->SelectedCount(); ++i) s += (s.empty() ? "" : ",") + NameOf(Tree->GetSelected(i));
    return s;
  }
  void Keys(std::uint16_t modifier, const std::vector<std::uint16_t>& keys) {
    Tree->SetFocus();
    Run();
    if (modifier) Backend->KeyDown(modifier);
    for (std::uint16_t key : keys) Backend->Key(key);
    if (modifier) Backend->KeyUp(modifier);
    Run();
  }

  TKRCustomTree* Tree = nullptr;
  std::map<std::string, TKRTreeItem*> Named;
  int Changes = 0;
};

// --- Keys ---

struct KeyCase {
  const char* Name;
  const char* Start;  // selected first ("" for none)
  std::uint16_t Modifier;
  std::vector<std::uint16_t> Keys;
  bool MultiSelect;
  const char* Hot;
  const char* Selected;
};

TEST_F(TreeTest, KeysMoveTheCursorAndTheSelection) {
  const KeyCase cases[] = {
      {"down from a", "a", 0, {plat::VK_DOWN}, false, "a1", "a1"},
      {"down clamps at the end", "c", 0, {plat::VK_DOWN}, false, "c", "c"},
      {"up clamps at the start", "a", 0, {plat::VK_UP, plat::VK_UP}, false, "a", "a"},
      {"end and home", "a2", 0, {plat::VK_END}, false, "c", "c"},
      {"home", "c", 0, {plat::VK_HOME}, false, "a", "a"},
      {"left goes to the parent", "a2", 0, {plat::VK_LEFT}, false, "a", "a"},
      {"left collapses an expanded item", "a", 0, {plat::VK_LEFT, plat::VK_DOWN}, false, "b", "b"},
      {"right expands a collapsed item", "c", 0, {plat::VK_RIGHT, plat::VK_DOWN}, false, "c1", "c1"},
      {"right without a hot item", "", 0, {plat::VK_RIGHT}, false, "a", "a"},
      {"left without a hot item", "", 0, {plat::VK_LEFT}, false, "a", "a"},
      {"shift+down grows the selection", "a", plat::VK_SHIFT, {plat::VK_DOWN, plat::VK_DOWN},
       false, "a2", "a,a1,a2"},
      {"ctrl+down moves the cursor alone", "a", plat::VK_CONTROL, {plat::VK_DOWN}, false, "a1", "a"},
      {"multiselect down moves alone", "a", 0, {plat::VK_DOWN}, true, "a1", "a"},
      {"multiselect space toggles", "a", 0, {plat::VK_DOWN, plat::VK_SPACE}, true, "a1", "a,a1"},
      {"space without multiselect", "a", 0, {plat::VK_SPACE}, false, "a", "a"},
      {"ctrl+a selects hidden and collapsed", "b", plat::VK_CONTROL, {'A'}, false, "b",
       "b,a,a1,a2,a3,c,c1"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild();
    Named["a3"]->SetVisible(false);
    Tree->MultiSelect = c.MultiSelect;
    Tree->SelectItem(*c.Start ? Named[c.Start] : nullptr);
    Keys(c.Modifier, c.Keys);
    EXPECT_EQ(NameOf(Tree->HotItem()), c.Hot);
    EXPECT_EQ(Selection(), c.Selected);
  }
}

TEST_F(TreeTest, CursorMovesScrollTheHotItemIntoView) {
  Tree->BeginUpdate();
  for (int i = 0; i < 20; ++i) Item(Tree, "i" + std::to_string(i));
  Tree->EndUpdate();
  Run();
  EXPECT_TRUE(Tree->VertScrollBar()->Visible());
  EXPECT_EQ(Tree->VertScrollBar()->Total(), 20 * Tree->ItemHeight());
  Tree->SelectItem(Named["i0"]);
  Keys(0, {plat::VK_END});
  const plat::TRect area = Tree->ItemsRect();
  plat::TRect shown = Tree->ItemDisplayRect(Named["i19"]);
  EXPECT_EQ(shown.Bottom, area.Bottom);
  // Page Up moves by less than a page, then Home scrolls back to the top.
  Keys(0, {plat::VK_PRIOR});
  // The rows whose summed heights stay below the page.
  const int steps = (area.Bottom - area.Top - 1) / Tree->ItemHeight();
  EXPECT_EQ(NameOf(Tree->HotItem()), "i" + std::to_string(19 - steps));
  Keys(0, {plat::VK_HOME});
  EXPECT_EQ(Tree->VertScrollBar()->Position(), 0);
  // UpdateView recomputes and repaints without reporting anything.
  Changes = 0;
  Tree->UpdateView();
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Tree->VisibleItems().front(), Named["i0"]);
}

TEST_F(TreeTest, EmptyTreeIgnoresKeys) {
  Keys(0, {plat::VK_DOWN, plat::VK_END, plat::VK_SPACE});
  EXPECT_EQ(Tree->FirstSelected(), nullptr);
  EXPECT_EQ(Tree->HotItem(), nullptr);
  EXPECT_EQ(Changes, 0);
}

// --- Mouse ---

TEST_F(TreeTest, MousePressesSelectToggleAndExpand) {
  struct Case {
    const char* Name;
    const char* Start;
    int Row;          // visible row pressed; -1 below the rows
    bool InButton;    // in the first Indent pixels of the row
    bool Shift;
    const char* Hot;
    const char* Selected;
    bool AExpanded;
  } cases[] = {
      {"press selects", "a", 2, false, false, "a2", "a2", true},
      {"press in the button cell toggles only", "b", 0, true, false, "b", "b", false},
      {"press on empty space clears", "a", -1, false, false, "-", "", true},
      {"shift press toggles the pressed item", "a", 1, false, true, "a1", "a,a1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild();
    Tree->SelectItem(Named[c.Start]);
    Run();
    Tree->VisibleItems();
    const plat::TRect area = Tree->ItemsRect();
    const std::int32_t y = c.Row < 0 ? area.Bottom - 2
                                     : area.Top + c.Row * Tree->ItemHeight() + Tree->ItemHeight() / 2;
    const std::int32_t level = c.Row == 1 || c.Row == 2 ? 1 : 0;
    const std::int32_t x = level * Tree->Indent() + (c.InButton ? 4 : Tree->Indent() + 4);
    const TPoint screen = Tree->ClientPanel()->ClientToScreen({x, y});
    if (c.Shift) Backend->KeyDown(plat::VK_SHIFT);
    Backend->MouseDown(screen);
    Backend->MouseUp(screen);
    if (c.Shift) Backend->KeyUp(plat::VK_SHIFT);
    Run();
    Clock->Advance(1000);
    EXPECT_EQ(NameOf(Tree->HotItem()), c.Hot);
    EXPECT_EQ(Selection(), c.Selected);
    EXPECT_EQ(Named["a"]->Expanded(), c.AExpanded);
  }
}

// A double click on a row runs the double-click action with the first selected item; one in the
// button cell toggles the item by each of its presses and runs nothing.
TEST_F(TreeTest, DoubleClickRunsTheActionOutsideTheButtonCell) {
  struct Case {
    const char* Name;
    int Row;        // visible row double-clicked
    bool InButton;  // in the first Indent pixels of the row
    int Runs;
    const char* Source;
    bool AExpanded;
  } cases[] = {
      {"on a row", 2, false, 1, "a2", true},
      {"on a root row", 4, false, 1, "b", true},
      {"in a button cell", 0, true, 0, "", true},
  };
  TKRAction action;
  int runs = 0;
  std::string source;
  action.OnExecute = [&](TObject*) {
    ++runs;
    source = NameOf(dynamic_cast<TKRCustomTreeItem*>(action.SourceObject()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild();
    Tree->DblClickAction = &action;
    runs = 0;
    source.clear();
    Run();
    Tree->VisibleItems();
    const plat::TRect area = Tree->ItemsRect();
    const std::int32_t y = area.Top + c.Row * Tree->ItemHeight() + Tree->ItemHeight() / 2;
    const std::int32_t level = c.Row >= 1 && c.Row <= 3 ? 1 : 0;
    const std::int32_t x = level * Tree->Indent() + (c.InButton ? 4 : Tree->Indent() + 4);
    const TPoint screen = Tree->ClientPanel()->ClientToScreen({x, y});
    Clock->Advance(1000);
    Backend->Click(screen);
    Backend->Click(screen);  // at once: a double click
    Run();
    EXPECT_EQ(runs, c.Runs);
    EXPECT_EQ(source, c.Source);
    EXPECT_EQ(Named["a"]->Expanded(), c.AExpanded);
    EXPECT_EQ(Tree->VisibleItemList().size(), Named["a"]->Expanded() ? 6u : 3u);
  }
  Tree->DblClickAction = nullptr;
}

TEST_F(TreeTest, ExpandingHandlerCanFillAnEmptyItem) {
  BuildSample();
  Tree->OnExpanding = [this](TKRCustomTreeItem* item, bool& expanded) {
    if (expanded && item->ChildCount() == 0) Item(item, "lazy");
  };
  Named["b"]->SetHasChildren(true);
  Tree->SelectItem(Named["b"]);
  Keys(0, {plat::VK_RIGHT});
  EXPECT_TRUE(Named["b"]->Expanded());
  Keys(0, {plat::VK_DOWN});
  EXPECT_EQ(NameOf(Tree->HotItem()), "lazy");
}

// Branches filled on demand: once when opened, all at once for a walk that must see every item
// (nested ones filled on the way), and a branch that brings nothing loses its mark.
TEST_F(TreeTest, BranchesFillOnDemandOnceEach) {
  BuildSample();
  std::map<std::string, int> fills;
  Tree->OnFillBranch = [&](TKRCustomTreeItem* item) {
    const std::string name = NameOf(item);
    ++fills[name];
    if (name == "b") Item(item, "b1")->SetHasChildren(true);
    if (name == "b1") Item(item, "b11");
  };
  for (const char* name : {"b", "c1"}) Named[name]->SetHasChildren(true);
  Named["a1"]->SetHasChildren(true);  // marked, but its handler brings nothing
  Tree->SelectItem(Named["b"]);
  Keys(0, {plat::VK_RIGHT});
  EXPECT_TRUE(Named["b"]->Expanded());
  ASSERT_EQ(1, Named["b"]->ChildCount());
  EXPECT_EQ(0, Named["b1"]->ChildCount());
  Named["b"]->SetExpanded(false);
  Named["b"]->SetExpanded(true);
  EXPECT_EQ(1, fills["b"]);

  Tree->FillAllBranches();
  EXPECT_EQ((std::map<std::string, int>{{"a1", 1}, {"b", 1}, {"b1", 1}, {"c1", 1}}), fills);
  EXPECT_EQ(1, Named["b1"]->ChildCount());
  EXPECT_FALSE(Named["a1"]->HasChildren());
  EXPECT_FALSE(Named["c1"]->HasChildren());
  Tree->FillAllBranches();
  EXPECT_EQ(4u, fills.size());
  EXPECT_EQ(1, fills["b1"]);
}

// A handler asked about an item may free that item: the tree touches it no more and stays
// whole.
TEST_F(TreeTest, AHandlerMayFreeTheItemItWasAskedAbout) {
  struct Case {
    const char* name;
    const char* item;
    std::function<void(TKRCustomTreeItem*)> change;
  };
  const Case cases[] = {
      {"expanding", "b", [](TKRCustomTreeItem* item) { item->SetExpanded(true); }},
      {"collapsing", "a", [](TKRCustomTreeItem* item) { item->SetExpanded(false); }},
      {"selecting", "c", [](TKRCustomTreeItem* item) { item->SetSelected(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rebuild();
    TKRCustomTreeItem* victim = Named[c.item];
    auto freeIt = [this, victim](TKRCustomTreeItem* item, bool&) {
      if (item != victim) return;
      Named.erase(NameOf(item));
      delete item;
    };
    Tree->OnExpanding = freeIt;
    Tree->OnSelecting = freeIt;
    c.change(victim);
    Tree->OnExpanding = nullptr;
    Tree->OnSelecting = nullptr;
    for (TKRCustomTreeItem* item : Tree->AllItems()) EXPECT_NE(victim, item);
    Run();
  }
}

// --- Removal of the hot item ---

TEST_F(TreeTest, RemovingTheHotItemMovesTheCursor) {
  struct Case {
    const char* Removed;
    bool Selected;
    const char* Hot;
    const char* Selection;
  } cases[] = {
      {"a2", true, "a3", "a3"},  // next sibling
      {"a3", true, "a2", "a2"},  // previous sibling when last
      {"c1", true, "c", "c"},    // parent when the only child
      {"b", false, "c", ""},     // an unselected hot item: the cursor alone moves
      {"a", true, "b", "b"},     // a parent with children: its subtree goes with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Removed);
    Rebuild();
    Named["c"]->SetExpanded(true);
    if (c.Selected) {
      Tree->SelectItem(Named[c.Removed]);
    } else {
      Tree->SetHotItem(Named[c.Removed]);
    }
    Changes = 0;
    delete Named[c.Removed];
    EXPECT_EQ(NameOf(Tree->HotItem()), c.Hot);
    EXPECT_EQ(Selection(), c.Selection);
    EXPECT_EQ(Changes, c.Selected ? 1 : 0);
  }
}

// Freeing a parent whose child carries the cursor moves the cursor straight to the parent's
// neighbour: one event, and no handler ever sees the dying parent selected.
// The cursor that passes from a removed row to the next one scrolls that row into view where
// it stands now, not where it stood behind the removed row: a row in view scrolls nothing.
TEST_F(TreeTest, RemovingTheHotItemScrollsOnlyWhereTheRowsAreNow) {
  Tree->BeginUpdate();
  for (int i = 0; i < 20; ++i) Item(Tree, "i" + std::to_string(i));
  Tree->EndUpdate();
  Run();
  const std::int32_t height = Tree->ItemHeight();
  // The last row that ends inside the items area; the one after it does not fit.
  const int last = Tree->ItemsRect().Height() / height - 1;
  ASSERT_GT(last, 0);
  Tree->SelectItem(Named["i" + std::to_string(last)]);
  ASSERT_EQ(Tree->VertScrollBar()->Position(), 0);
  delete Named["i" + std::to_string(last)];
  EXPECT_EQ(NameOf(Tree->HotItem()), "i" + std::to_string(last + 1));
  EXPECT_EQ(Tree->VertScrollBar()->Position(), 0);
  EXPECT_EQ(Tree->ItemDisplayRect(Tree->HotItem()).Bottom, Tree->ItemsRect().Top + (last + 1) * height);
}

TEST_F(TreeTest, FreeingTheParentOfTheHotItemReportsOnce) {
  BuildSample();
  Tree->SelectItem(Named["a2"]);
  std::vector<std::string> seen;
  Tree->OnChange = [&](TObject*) {
    ++Changes;
    seen.push_back(NameOf(Tree->FirstSelected()));
  };
  Changes = 0;
  delete Named["a"];
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(seen, std::vector<std::string>{"b"});
  EXPECT_EQ(NameOf(Tree->HotItem()), "b");
  EXPECT_EQ(Tree->AllItems().size(), 3u);
}

TEST_F(TreeTest, SubtreeTakenOutLeavesNoSelectedDescendantBehind) {
  BuildSample();
  Tree->MultiSelect = true;
  Named["b"]->SetSelected(true);
  Named["a2"]->SetSelected(true);
  Tree->SetHotItem(Named["a2"]);
  Changes = 0;
  TKRTreeItem* a = Named["a"];
  a->SetParentItem(nullptr);
  EXPECT_EQ(Selection(), "b");
  EXPECT_FALSE(Named["a2"]->Selected());
  EXPECT_EQ(Named["a2"]->Tree(), nullptr);
  EXPECT_EQ(NameOf(Tree->HotItem()), "b");
  EXPECT_EQ(Changes, 1);
  delete a;  // the tree holds nothing of it any more
  Tree->SelectAll();
  EXPECT_EQ(Selection(), "b,c,c1");
}

TEST_F(TreeTest, CollapsingTheParentOfTheSelectedItemSelectsTheParent) {
  BuildSample();
  Tree->SelectItem(Named["a2"]);
  Changes = 0;
  Named["a"]->SetExpanded(false);
  EXPECT_EQ(Tree->HotItem(), Named["a"]);
  EXPECT_EQ(Selection(), "a");
  EXPECT_EQ(Changes, 1);
  // Inside an update the cursor stays where it is.
  Named["a"]->SetExpanded(true);
  Tree->SelectItem(Named["a1"]);
  Tree->BeginUpdate();
  Named["a"]->SetExpanded(false);
  Tree->EndUpdate();
  EXPECT_EQ(Tree->HotItem(), Named["a1"]);
}

// --- Selection events ---

TEST_F(TreeTest, SelectionEventsFireOncePerChange) {
  BuildSample();
  int signals = 0;
  struct TCounter : TObject {
    int* Count;
    void Handle(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &signals;
  Tree->SelectionSignal().Connect(SignalHandler<&TCounter::Handle>(&counter));

  Tree->ClearSelection();  // an empty selection still reports once
  EXPECT_EQ(Changes, 1);
  Tree->SelectItem(Named["b"]);
  EXPECT_EQ(Changes, 2);
  Tree->SelectItem(Named["b"]);  // already first selected: nothing
  EXPECT_EQ(Changes, 2);

  Tree->BeginUpdate();
  Tree->SelectItem(Named["a"]);
  Named["a1"]->SetSelected(true);
  Tree->SelectAll();
  Tree->ClearSelection();
  Tree->SelectItem(Named["c"]);
  EXPECT_EQ(Changes, 2);
  Tree->EndUpdate();
  EXPECT_EQ(Changes, 3);
  EXPECT_EQ(signals, 3);
  EXPECT_EQ(Selection(), "c");
  Tree->SelectionSignal().DisconnectObject(&counter);
}

TEST_F(TreeTest, SelectingHandlerAndUnselectableItems) {
  BuildSample();
  int asked = 0;
  Tree->OnSelecting = [&](TKRCustomTreeItem* item, bool& selected) {
    ++asked;
    if (item == Named["b"]) selected = false;  // "b" refuses
  };
  Tree->SelectItem(Named["b"]);
  EXPECT_EQ(Selection(), "");
  Named["a"]->SetSelected(true);
  EXPECT_EQ(Selection(), "a");
  asked = 0;
  Changes = 0;
  Named["a"]->SetUnselectable(true);  // deselected at once, without asking
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Selection(), "");
  EXPECT_EQ(Changes, 1);
  Named["a"]->SetSelected(true);
  EXPECT_EQ(Selection(), "");
}

// --- Items outside a tree and subtrees joining one ---

TEST_F(TreeTest, PreparedSubtreeJoinsWithAllItsDescendants) {
  auto* root = new TKRTreeItem(nullptr, "", "r");
  auto* child = new TKRTreeItem(root, "", "r1");
  auto* grandChild = new TKRTreeItem(child, "", "r11");
  // Outside a tree the states are stored silently.
  root->SetExpanded(true);
  grandChild->SetSelected(true);
  EXPECT_TRUE(root->Expanded());
  EXPECT_TRUE(grandChild->Selected());
  EXPECT_EQ(grandChild->Tree(), nullptr);

  root->SetParentItem(Tree);
  EXPECT_EQ(child->Tree(), Tree);
  EXPECT_EQ(grandChild->Tree(), Tree);
  EXPECT_EQ(Tree->AllItems().size(), 3u);
  child->SetExpanded(true);
  EXPECT_EQ(Tree->VisibleItemList().size(), 3u);
  // The stored selection counts in the tree: it is the tree's selection, reported once, and
  // the next selection replaces it.
  EXPECT_EQ(Selection(), "r11");
  EXPECT_EQ(Changes, 1);
  Tree->SelectItem(child);
  EXPECT_EQ(Selection(), "r1");
  EXPECT_FALSE(grandChild->Selected());
  grandChild->SetSelected(true);

  // Taken out again, nothing refers to the tree any more; freeing the tree first is safe.
  root->SetParentItem(nullptr);
  EXPECT_EQ(grandChild->Tree(), nullptr);
  EXPECT_FALSE(grandChild->Selected());
  delete Tree;
  Tree = nullptr;
  grandChild->SetSelected(false);
  delete root;
}

// An item measures itself for the tree it is in: one measured outside a tree or in another
// tree takes the row height of the tree it joins.
TEST_F(TreeTest, AnItemJoiningATreeIsMeasuredForIt) {
  auto* other = Add<TKRCustomTree>(nullptr, {0, 0, 100, 100});
  other->SetItemHeight(40);
  Tree->SetItemHeight(20);
  auto* item = new TKRTreeItem(nullptr, "", "x");
  EXPECT_EQ(item->GetSize().cy, 0);
  item->SetParentItem(Tree);
  EXPECT_EQ(item->GetSize().cy, 20);
  item->SetParentItem(other);
  EXPECT_EQ(item->GetSize().cy, 40);
  EXPECT_EQ(other->MeasureContent().cy, 40);
}

TEST_F(TreeTest, ParentsAndLookups) {
  BuildSample();
  auto* item = new TKRTreeItem(nullptr, "", "x");
  TObject notAParent;
  EXPECT_THROW(item->SetParentItem(&notAParent), EKRException);
  EXPECT_EQ(item->SiblingList(), nullptr);
  delete item;
  EXPECT_EQ(TreeOfObject(Named["a2"]), Tree);
  EXPECT_EQ(TreeOfObject(Named["a"]->ChildList()), Tree);
  EXPECT_THROW(TreeOfObject(&notAParent), EKRException);
  EXPECT_EQ(ChildItemList(Tree), Tree->Items());
  EXPECT_EQ(ChildItemList(Named["b"]), nullptr);
  EXPECT_EQ(Named["a3"]->NextItem(), Named["b"]);
  EXPECT_EQ(Named["b"]->PrevItem(), Named["a3"]);
  EXPECT_EQ(Named["a2"]->Level(), 1);
  EXPECT_THROW(Tree->GetSelected(0), plat::EListError);
}

// An item cannot go under itself or its own descendants (the lists would form a cycle that
// every walk up the tree follows for ever): the move raises and nothing changes, the selection
// included.
TEST_F(TreeTest, AnItemCannotMoveIntoItsOwnSubtree) {
  struct TCase {
    const char* Name;
    std::function<void(std::map<std::string, TKRTreeItem*>&)> Move;
  };
  const TCase cases[] = {
      {"parent set to itself", [](auto& n) { n["a"]->SetParentItem(n["a"]); }},
      {"parent set to its child", [](auto& n) { n["a"]->SetParentItem(n["a2"]); }},
      {"parent set to its grandchild",
       [](auto& n) { n["a"]->SetParentItem(new TKRTreeItem(n["a1"], "", "a11")); }},
      {"moved into its child's list",
       [](auto& n) { n["c"]->MoveTo(n["c1"]->EnsureChildList(), 0); }},
      {"moved into its own child list", [](auto& n) { n["a"]->MoveTo(n["a"]->ChildList(), 1); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild();
    Tree->SelectItem(Named["a"]);
    Tree->MultiSelect = true;
    Named["c"]->SetSelected(true);
    std::vector<std::string> before;
    for (TKRCustomTreeItem* item : Tree->AllItems()) before.push_back(NameOf(item));
    Changes = 0;
    try {
      c.Move(Named);
      ADD_FAILURE() << "no error";
    } catch (const EKRException& e) {
      EXPECT_TEXT_EQ("Итем нельзя поместить в его собственное поддерево", e.Message);
    }
    std::vector<std::string> after;
    for (TKRCustomTreeItem* item : Tree->AllItems()) {
      if (NameOf(item) != "a11") after.push_back(NameOf(item));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(Named["a"]->Tree(), Tree);
    EXPECT_EQ(Named["a"]->GetParent(), Tree);
    EXPECT_EQ(Named["c"]->GetParent(), Tree);
    EXPECT_EQ(Selection(), "a,c");
    EXPECT_EQ(Changes, 0);
    Tree->MultiSelect = false;
  }
}

// The sibling list's own operations (delete, remove, a lower count) free items as leaving
// through the item does: the tree is told, the cursor moves on to the neighbour, and no
// selected entry is left behind.
TEST_F(TreeTest, ListOperationsTakeItemsOutOfTheTree) {
  struct TCase {
    const char* Name;
    const char* Start;  // the hot and selected item
    std::function<void(TKRTreeItemList*, std::map<std::string, TKRTreeItem*>&)> Op;
    const char* Hot;
    std::vector<std::string> Roots;
  };
  const TCase cases[] = {
      {"delete", "a", [](TKRTreeItemList* l, auto&) { l->Delete(0); }, "b", {"b", "c"}},
      {"remove", "a", [](TKRTreeItemList* l, auto& n) { l->Remove(n["a"]); }, "b", {"b", "c"}},
      {"delete through the base list", "c",
       [](TKRTreeItemList* l, auto&) { static_cast<TObjList*>(l)->Delete(2); }, "b", {"a", "b"}},
      {"lower count", "b", [](TKRTreeItemList* l, auto&) { l->SetCount(1); }, "a", {"a"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild();
    Tree->SelectItem(Named[c.Start]);
    Changes = 0;
    c.Op(Tree->Items(), Named);
    std::vector<std::string> roots;
    for (int i = 0; i < Tree->Items()->Count(); ++i) roots.push_back(NameOf(Tree->Items()->GetItem(i)));
    EXPECT_EQ(roots, c.Roots);
    EXPECT_EQ(NameOf(Tree->HotItem()), c.Hot);
    EXPECT_EQ(Selection(), c.Hot);
    EXPECT_EQ(Changes, 1);
  }
}

// The sibling list's plain Add and Insert make an item join as its own change of lists does:
// it knows its list and tree, leaves the list it was in, is never held twice, and goes with
// the tree.
TEST_F(TreeTest, ListAddAndInsertJoinTheItem) {
  struct TCase {
    const char* Name;
    std::function<TKRCustomTreeItem*(TKRCustomTree*, std::map<std::string, TKRTreeItem*>&)> Op;
    std::vector<std::string> All;
  };
  const TCase cases[] = {
      {"a new item added to the roots",
       [](TKRCustomTree* t, auto&) {
         auto* x = new TKRTreeItem(nullptr, "", "x");
         t->Items()->Add(x);
         return x;
       },
       {"a", "a1", "a2", "a3", "b", "c", "c1", "x"}},
      {"a new item inserted under an item",
       [](TKRCustomTree*, auto& n) {
         auto* x = new TKRTreeItem(nullptr, "", "x");
         n["c"]->ChildList()->Insert(0, x);
         return x;
       },
       {"a", "a1", "a2", "a3", "b", "c", "x", "c1"}},
      {"an item of the tree added elsewhere",
       [](TKRCustomTree* t, auto& n) {
         t->Items()->Add(n["a2"]);
         return n["a2"];
       },
       {"a", "a1", "a3", "b", "c", "c1", "a2"}},
      {"an item added to its own list again",
       [](TKRCustomTree* t, auto& n) {
         t->Items()->Add(n["b"]);
         return n["b"];
       },
       {"a", "a1", "a2", "a3", "b", "c", "c1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild();
    TKRCustomTreeItem* item = c.Op(Tree, Named);
    EXPECT_EQ(item->Tree(), Tree);
    EXPECT_NE(item->SiblingList(), nullptr);
    EXPECT_EQ(item->SiblingList()->IndexOf(item), item->GetIndex());
    std::vector<std::string> all;
    for (TKRCustomTreeItem* each : Tree->AllItems()) all.push_back(NameOf(each));
    EXPECT_EQ(all, c.All);
  }
  // Freeing the tree frees each item once.
  delete Tree;
  Tree = nullptr;
}

TEST_F(TreeTest, MoveKeepsTheFirstSelectedItemSelected) {
  BuildSample();
  Tree->SelectItem(Named["c1"]);
  Changes = 0;
  Named["c1"]->MoveTo(Named["a"]->ChildList(), 0);
  EXPECT_EQ(Named["a"]->Child(0), Named["c1"]);
  EXPECT_EQ(Selection(), "c1");
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Named["c"]->ChildCount(), 0);
  // A parent moving within the tree keeps its selected children selected.
  Tree->MultiSelect = true;
  Named["a2"]->SetSelected(true);
  Named["a"]->MoveTo(Tree->Items(), 2);
  EXPECT_EQ(Selection(), "c1,a2");
  EXPECT_EQ(Tree->Items()->GetItem(2), Named["a"]);
}

// --- Values ---

class TCountedValue : public TKRItemValue {
 public:
  explicit TCountedValue(int* freed) : FFreed(freed) {}
  ~TCountedValue() override { ++*FFreed; }

 private:
  int* FFreed;
};

TEST_F(TreeTest, ValuesReplacedAreFreedAndEmptySlotsTakeNoSpace) {
  BuildSample();
  int freed = 0;
  TKRTreeItem* b = Named["b"];
  std::int32_t widthWithOne = b->GetSize().cx;
  b->SetValueAt(2, new TCountedValue(&freed));
  EXPECT_EQ(b->ValueCount(), 3);
  EXPECT_EQ(b->GetValueAt(1), nullptr);
  EXPECT_EQ(b->GetSize().cx, widthWithOne);  // no text, no image: no width
  EXPECT_GE(b->GetSize().cy, Tree->ItemHeight());
  b->SetValueAt(2, new TCountedValue(&freed));
  EXPECT_EQ(freed, 1);
  EXPECT_NE(b->GetValue(1), nullptr);  // made on demand
  delete b;
  EXPECT_EQ(freed, 2);
}

TEST_F(TreeTest, RadioItemsExcludeOnlyTheirGroup) {
  auto* r1 = new TKRRadioItem(Tree, "r1", 0);
  auto* r2 = new TKRRadioItem(Tree, "r2", 0);
  auto* r3 = new TKRRadioItem(Tree, "r3", 1);
  auto* plain = new TKRCustomLogicItem(Tree, "", "p");
  plain->SetChecked(true);
  r3->SetChecked(true);
  r1->SetChecked(true);
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  EXPECT_TRUE(r3->Checked());
  EXPECT_TRUE(plain->Checked());
}

// A click in the square at the left of a radio item's first value checks it; a click elsewhere
// in its row, or on a plain logic item's square, changes nothing.
TEST_F(TreeTest, ClickingTheStateSquareChecksARadioItem) {
  auto* r1 = new TKRRadioItem(Tree, "first radio", 0);
  auto* r2 = new TKRRadioItem(Tree, "second radio", 0);
  auto* plain = new TKRCustomLogicItem(Tree, "", "plain");
  r1->SetChecked(true);
  Run();
  Tree->VisibleItems();
  struct Case {
    const char* Name;
    TKRCustomLogicItem* Item;
    bool InSquare;
    bool R1, R2, Plain;
  } cases[] = {
      {"the text of the second", r2, false, true, false, false},
      {"the square of the second", r2, true, false, true, false},
      {"the square of a plain item", plain, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const plat::TRect value = c.Item->ValueRect(0);
    const std::int32_t half = (value.Bottom - value.Top) / 2;
    const std::int32_t x = c.InSquare ? value.Left + half : value.Left + 3 * half + 20;
    Clock->Advance(1000);
    Backend->Click(Tree->ClientPanel()->ClientToScreen({x, value.Top + half}));
    Run();
    EXPECT_EQ(r1->Checked(), c.R1);
    EXPECT_EQ(r2->Checked(), c.R2);
    EXPECT_EQ(plain->Checked(), c.Plain);
  }
}

// --- Sorting ---

TEST_F(TreeTest, SortedSiblingsFollowTextChanges) {
  Tree->OnCompare = [this](TKRCustomTreeItem* a, TKRCustomTreeItem* b) {
    return NameOf(a).compare(NameOf(b));
  };
  Item(Tree, "m");
  Item(Tree, "d");
  TKRTreeItem* z = Item(Tree, "z");
  EXPECT_EQ(Tree->Items()->GetItem(0), Named["d"]);
  EXPECT_EQ(Tree->Items()->GetItem(2), z);
  z->GetTextContainer()->SetText("a");
  EXPECT_EQ(Tree->Items()->GetItem(0), z);
}

// --- Columns ---

TEST_F(TreeTest, ColumnBorderDrags) {
  Tree->AddColumn("Имя", "", 80);
  Tree->AddColumn("Значение", "", 0);
  EXPECT_EQ(Tree->GetColumn(1)->Width(), 100);
  EXPECT_THROW(Tree->GetColumn(2), plat::EListError);
  Run();
  const TPoint origin = Tree->ClientPanel()->ClientToParent({0, 0});
  struct Case {
    const char* Name;
    std::int32_t PressX, MoveX;
    std::int32_t Width0;
  } cases[] = {
      {"wider", 80, 110, 110},
      {"narrower", 110, 60, 60},
      {"past the left edge", 62, -30, kColumnMinWidth},
      {"away from a border", 30, 90, kColumnMinWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::int32_t y = origin.Y + 5;
    Backend->MouseDown({origin.X + c.PressX, y});
    Run();
    Backend->MouseMove({origin.X + c.MoveX, y});
    Run();
    Backend->MouseUp({origin.X + c.MoveX, y});
    Run();
    Clock->Advance(1000);
    EXPECT_EQ(Tree->GetColumn(0)->Width(), c.Width0);
    EXPECT_EQ(Tree->ResizedColumn(), nullptr);
  }
  // The columns go while a border is held: the drag ends with them, the move changes nothing.
  for (int keep : {1, 0}) {
    SCOPED_TRACE(keep);
    Tree->SetColumnCount(2);
    const std::int32_t edge = origin.X + Tree->GetColumn(0)->Width() + Tree->GetColumn(1)->Width();
    Backend->MouseDown({edge, origin.Y + 5});
    Run();
    ASSERT_NE(Tree->ResizedColumn(), nullptr);
    if (keep) {
      Tree->SetColumnCount(keep);
    } else {
      Tree->ClearColumns();
    }
    EXPECT_EQ(Tree->ResizedColumn(), nullptr);
    Backend->MouseMove({edge + 30, origin.Y + 5});
    Backend->MouseUp({edge + 30, origin.Y + 5});
    Run();
    Clock->Advance(1000);
    EXPECT_EQ(Tree->ColumnCount(), keep);
  }
}

TEST_F(TreeTest, FirstColumnContentStartsOneIndentIn) {
  BuildSample();
  Tree->SetShowButtons(false);
  Run();
  Tree->VisibleItems();
  const std::int32_t rowLeft = Named["a1"]->RowRect().Left;
  EXPECT_EQ(Named["a1"]->ValueRect(0).Left, rowLeft);  // no columns: the level indent
  Tree->AddColumn("c", "", 150);
  Tree->UpdateView();
  EXPECT_EQ(Named["a1"]->ValueRect(0).Left, 2 * Tree->Indent());
}

// --- Painting ---

TEST_F(TreeTest, PaintsGreyRowsHighlightAndHeader) {
  for (const char* name : {"a", "b", "c"}) Item(Tree, name);
  Tree->SetShowGrayRows(true);
  Tree->SelectItem(Named["a"]);
  Run();
  Tree->InvalidateClient();
  ToolCalls().clear();
  App().Screen().PaintAndCompose();
  const TPoint client = Tree->ClientPanel()->ClientToScreen({0, 0});
  const std::int32_t row = Tree->ItemHeight();
  // Odd positions are shaded across the items area; even ones are not.
  EXPECT_EQ(App().Screen().Pixel(client.X + 150, client.Y + row + row / 2), kTreeGrayRowColor);
  EXPECT_NE(App().Screen().Pixel(client.X + 150, client.Y + 2 * row + row / 2), kTreeGrayRowColor);
  int highlights = 0;
  for (const TToolCall& call : ToolCalls()) {
    if (call.Kind != 7) continue;
    ++highlights;
    EXPECT_EQ(call.FrameColor, kTreeHighlightColor);
    EXPECT_EQ(call.State & 1, 1);
    if (call.What == "frame") {
      EXPECT_EQ(call.Rect.Top, Tree->ItemsRect().Top);  // row 0
    }
  }
  EXPECT_EQ(highlights, 2);  // frame and background of "a" only

  // A header row moves the items down by its height.
  Tree->AddColumn("Имя", "", 60);
  Run();
  Tree->InvalidateClient();
  ToolCalls().clear();
  App().Screen().PaintAndCompose();
  int headerFrames = 0;
  for (const TToolCall& call : ToolCalls()) {
    if (call.Kind == 9 && call.What == "frame") ++headerFrames;
    if (call.Kind == 7 && call.What == "frame") {
      EXPECT_EQ(call.Rect.Top, Tree->ClientPanel()->GetContentRect().Top + Tree->ColumnsHeight());
    }
  }
  EXPECT_EQ(headerFrames, 2);  // the column and the strip after it
}

// Scrolling moves the painted pixels; with whole-line selection the highlighted rows, whose
// frame ends at the view's right edge, are painted again, so the picture after a horizontal
// scroll is the one a full repaint gives.
TEST_F(TreeTest, HorizontalScrollRepaintsWholeLineHighlights) {
  Tree->SetSelectLine(true);
  BuildSample();
  Named["a2"]->GetTextContainer()->SetText("a2 with a text far wider than the view of the tree");
  Tree->MultiSelect = true;
  Named["a2"]->SetSelected(true);
  Named["b"]->SetSelected(true);
  Tree->SetHotItem(Named["c"]);
  Tree->SetFocus();
  Run();
  ASSERT_TRUE(Tree->HorzScrollBar()->Visible());
  const plat::TRect area = Tree->ItemsRect();
  const TPoint origin = Tree->ClientPanel()->ClientToScreen({0, 0});
  auto band = [&] {
    App().Screen().PaintAndCompose();
    std::vector<plat::TColor> pixels;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        pixels.push_back(App().Screen().Pixel(origin.X + x, origin.Y + y));
      }
    }
    return pixels;
  };
  for (std::int32_t position : {30, 45, 0}) {
    SCOPED_TRACE(position);
    Tree->HorzScrollBar()->SetPosition(position);
    Run();
    ASSERT_EQ(Tree->HorzScrollBar()->Position(), position);
    const std::vector<plat::TColor> scrolled = band();
    Tree->InvalidateClient();
    EXPECT_TRUE(scrolled == band());
    // The highlight reaches the view's right edge.
    Tree->VisibleItems();
    EXPECT_EQ(Tree->ItemDisplayRect(Named["b"]).Right, area.Right);
  }
}

// Handlers that free items while every item is expanded, collapsed or selected: the walk
// passes over what they freed and reaches the rest.
TEST_F(TreeTest, WalksOverAllItemsPassOverItemsFreedByHandlers) {
  struct Case {
    const char* Name;
    bool Select;  // else collapse everything
    const char* Left;
  } cases[] = {
      {"collapsing frees the children", false, "a,b,c"},
      {"selecting frees a later item", true, "a,b,c,c1"},
      {"restoring the expand state reloads the children", false, "a,a1,b,c,c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree->OnExpanding = nullptr;
    Tree->OnSelecting = nullptr;
    Rebuild();
    Named["c"]->SetExpanded(true);
    if (c.Select) {
      Tree->OnSelecting = [this](TKRCustomTreeItem* item, bool&) {
        if (item == Named["a"]) Named["a"]->ChildList()->Clear();
      };
      Tree->SelectAll();
    } else if (std::string(c.Left) == "a,a1,b,c,c1") {
      // "a1" expanded too: its place is recorded after "a", whose expanding replaces it.
      Item(Named["a1"], "a11");
      Named["a1"]->SetExpanded(true);
      Tree->SaveExpandState();
      Tree->ExpandAll(false);
      Tree->OnExpanding = [this](TKRCustomTreeItem* item, bool& expanded) {
        if (!expanded || item != Named["a"]) return;
        item->ChildList()->Clear();
        Item(item, "a1");
      };
      Tree->RestoreExpandState();
    } else {
      Tree->OnExpanding = [](TKRCustomTreeItem* item, bool& expanded) {
        if (!expanded && item->ChildList()) item->ChildList()->Clear();
      };
      Tree->ExpandAll(false);
    }
    std::string left;
    for (TKRCustomTreeItem* item : Tree->AllItems()) left += (left.empty() ? "" : ",") + NameOf(item);
    EXPECT_EQ(left, c.Left);
    if (c.Select) {
      EXPECT_EQ(Selection(), "a,b,c,c1");
    }
  }
  Tree->OnExpanding = nullptr;
  Tree->OnSelecting = nullptr;
}

// --- Expand state ---

TEST_F(TreeTest, ExpandStateSavedAndRestored) {
  BuildSample();
  Named["c"]->SetExpanded(true);
  Tree->SaveExpandState();
  Tree->ExpandAll(false);
  EXPECT_FALSE(Named["a"]->Expanded());
  Tree->RestoreExpandState();
  EXPECT_TRUE(Named["a"]->Expanded());
  EXPECT_TRUE(Named["c"]->Expanded());

  // Positions beyond the list after removals are skipped; the record is used once.
  Tree->SaveExpandState();  // a at 0, c at 5
  Tree->ExpandAll(false);
  delete Named["a1"];
  delete Named["a2"];
  delete Named["a3"];
  Tree->RestoreExpandState();
  EXPECT_TRUE(Named["a"]->Expanded());
  EXPECT_FALSE(Named["c"]->Expanded());
  Tree->ExpandAll(false);
  Tree->RestoreExpandState();
  EXPECT_FALSE(Named["a"]->Expanded());
}

}  // namespace
}  // namespace kr::test::panel_model
