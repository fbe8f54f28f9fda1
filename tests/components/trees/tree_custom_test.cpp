// The tree entity base: stored template tree and columns, building, selection, double click, the
// background child check, the visual options and the entity's own panels. Templates of a test
// kind log what the entity asks of them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_panels.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/timers.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "tree_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"

namespace kr::test {
namespace {

// What the entity asked of the test templates, in order.
std::vector<std::string>& Calls() {
  // One log serves all template instances, including copies and those a panel creates, so the
  // entries show the order of calls across templates. It lives as long as the process, hence the
  // clearing in SetUp.
  static std::vector<std::string> calls;
  return calls;
}

// A template that puts NodeCount nodes ("<Name>1", ...) into its level, each with an object
// record unless it is a label, and logs the entity's calls. Stored: "Name" and "Count".
class TTestTemplate : public TDPTreeItemCustom {
 public:
  KR_CLASS(TTestTemplate, TDPTreeItemCustom)
  explicit TTestTemplate(plat::TComponent* owner = nullptr) : TDPTreeItemCustom(owner) {}

  // The answers of every instance (the content panel makes its own).
  static inline bool ConfirmEdits = true;
  // Static flags keep their value from one test to the next, so SetUp sets both back to true.
  static inline bool CreateAllowed = true;

  std::string Name;
  int NodeCount = 1;
  // A label's nodes get no object record, and the background child check passes over them.
  bool Label = false;
  // The answer of HasData. While it is false, a child check of the node above finds nothing to
  // show and takes away its expand button.
  bool Data = false;
  // Not owned: the test's form owns the action.
  TKRCustomAction* Default = nullptr;

  // Default is not copied, so a copy of a template has no double-click action until a test gives
  // it one.
  void Assign(const TObject* source) override {
    TDPTreeItemCustom::Assign(source);
    const auto* item = dynamic_cast<const TTestTemplate*>(source);
    Name = item->Name;
    NodeCount = item->NodeCount;
    Label = item->Label;
    Data = item->Data;
  }
  // Label, Data and Default are not written, so a template read back from a record has them at
  // their initial values. The keys must stay the same as in LoadFromMaker.
  void SaveToMaker(TObjMaker& maker) override {
    TDPTreeItemCustom::SaveToMaker(maker);
    TComponentSaver saver(&maker);
    saver.WriteValue("Name", StringToCell(Name));
    saver.WriteValue("Count", IntegerToCell(NodeCount));
  }
  void LoadFromMaker(TObjMaker& maker) override {
    TDPTreeItemCustom::LoadFromMaker(maker);
    TComponentSaver saver(&maker);
    Name = CellToString(saver.ReadValue("Name"));
    NodeCount = CellToInteger(saver.ReadValue("Count"));
  }
  void BuildItems(TKRTreeItemList* list) override {
    // One entry per level built, whatever NodeCount is, so the log shows which levels were built
    // and how often. With the name "A" and a count of 2 the nodes are "A1" and "A2".
    Calls().push_back("build " + Name);
    for (int i = 1; i <= NodeCount; ++i) {
      auto* node = new TKRTreeItem(list->Owner(), "", Name + std::to_string(i));
      SetNodeTemplate(node, this);
      if (!Label) node->SetDataObject(std::make_unique<TDPTreeNodeRec>());
      // The node can be expanded as soon as there are child templates, before any child node
      // exists; the child check may correct this later.
      node->SetHasChildren(HasChildTemplates());
    }
  }
  void ShowItem(TKRCustomTreeItem* node) override {
    if (auto* item = dynamic_cast<TKRTreeItem*>(node)) item->GetTextContainer()->SetText(Name);
  }
  bool HasData(TKRTreeItemList*) override { return Data; }
  void ItemSelected(TKRCustomTreeItem* node) override {
    // A selection made while the entity resolves the selected path is logged plainly; one made
    // outside that, as on a double click, gets a suffix. A template without an entity counts as
    // not resolving.
    const bool resolving = Entity() && Entity()->Resolving();
    Calls().push_back("select " + dynamic_cast<TKRTreeItem*>(node)->Text() +
                      (resolving ? "" : " (not resolving)"));
  }
  void ResetSource() override { Calls().push_back("reset " + Name); }
  void SelectionChanged(TKRCustomTreeItem* node) override {
    auto* item = dynamic_cast<TKRTreeItem*>(node);
    // "-" stands for a change to no selection, which arrives as a null node.
    Calls().push_back("changed " + Name + " " + (item ? item->Text() : "-"));
  }
  void CheckChildren(TKRCustomTreeItem* node) override {
    Calls().push_back("check " + dynamic_cast<TKRTreeItem*>(node)->Text());
    // The base does the real check after the call is logged, so the expand buttons change as they
    // would with an ordinary template.
    TDPTreeItemCustom::CheckChildren(node);
  }
  // Answers in place of the user: true confirms the properties, false declines them and so cancels
  // the creation of a template.
  bool EditProps(TObject*) override { return ConfirmEdits; }
  bool CanCreateUnder(TDPTreeItemCustom*) override { return CreateAllowed; }
  std::string ClassCaption() const override { return "Проба"; }
  TKRCustomAction* GetDefaultAction() override { return Default; }
};

// A test template with the name, count and children.
std::unique_ptr<TDPTreeItemCustom> Make(const std::string& name, int count,
                                        std::vector<std::unique_ptr<TDPTreeItemCustom>> children =
                                            {}) {
  // Children are taken by value and moved on, because a template is owned by its parent through a
  // unique_ptr. The node count applies per level, so Make("A", 2) gives two nodes from one
  // template.
  auto item = std::make_unique<TTestTemplate>();
  item->Name = name;
  item->NodeCount = count;
  for (auto& child : children) item->AddChild(std::move(child));
  return item;
}
std::unique_ptr<TDPTreeItemCustom> Root(std::vector<std::unique_ptr<TDPTreeItemCustom>> top) {
  auto root = std::make_unique<TDPTreeItemRoot>();
  for (auto& item : top) root->AddChild(std::move(item));
  return root;
}
template <class... T>
std::vector<std::unique_ptr<TDPTreeItemCustom>> List(T&&... items) {
  // A braced initialiser would copy its elements, which a unique_ptr does not allow. The fold
  // moves them in one at a time, from left to right, so the argument order becomes the child
  // order.
  std::vector<std::unique_ptr<TDPTreeItemCustom>> list;
  (list.push_back(std::forward<T>(items)), ...);
  return list;
}
TTestTemplate* Find(TDPTreeCustom& tree, const std::string& name) {
  // Returns the template the tree itself works with, not a copy, so a test can change it in place.
  // If a name occurs twice the last one visited wins; null means there is none.
  TTestTemplate* found = nullptr;
  tree.ForEachTemplate([&](TDPTreeItemCustom* item) {
    auto* test = dynamic_cast<TTestTemplate*>(item);
    if (test && test->Name == name) found = test;
  });
  return found;
}
// The template tree as "Name(child, child)" text.
std::string Shape(TDPTreeItemCustom* item) {
  if (!item) return "-";
  auto* test = dynamic_cast<TTestTemplate*>(item);
  // A template that is not of the test kind is shown by its class name. A root over A, with B
  // below it, and C therefore reads "TDPTreeItemRoot(A(B),C)", and a test template without a name
  // adds nothing between the commas.
  std::string text = test ? test->Name : item->ClassType().ClassName();
  if (item->ChildCount() == 0) return text;
  text += "(";
  for (int i = 0; i < item->ChildCount(); ++i) {
    text += (i ? "," : "") + Shape(item->Child(i));
  }
  return text + ")";
}

// The content panel of a tree of test templates.
class TTestItemsPanel : public TTreeItemsPropPanelCustom {
 public:
  using TTreeItemsPropPanelCustom::TTreeItemsPropPanelCustom;
  // One class gives one create action in the panel.
  std::vector<TClass> TemplateClasses() const override { return {&TTestTemplate::ClassInfo()}; }
};

class TreeCustomTest : public TreeTest {
 protected:
  void SetUp() override {
    // Loading makes templates from the class name in the record, so the test kind has to be in the
    // stored list before any test reads one.
    if (!StoredClassList().Contains(&TTestTemplate::ClassInfo())) {
      StoredClassList().RegisterClass(&TTestTemplate::ClassInfo());
    }
    TTestTemplate::ConfirmEdits = true;
    TTestTemplate::CreateAllowed = true;
    TreeTest::SetUp();
    // Cleared after the base has set up its tree, so that a test's log starts with its own calls.
    Calls().clear();
  }

  // The entity's record, written anew.
  std::unique_ptr<TObjMaker> SaveRecord(TDPTreeCustom& tree) {
    // A new maker each time, so a key found in the record comes from this save and not from an
    // earlier one.
    auto maker = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    tree.SaveToMaker(*maker);
    return maker;
  }
  static bool HasKey(TObjMaker& maker, const char* key) {
    return TComponentSaver(&maker).ReadValue(key) != nullptr;
  }
  void Expand(const std::string& text) {
    TKRCustomTreeItem* node = FindNode(text);
    // A fatal assertion in a helper leaves the helper, not the test, but it does keep the null
    // node from being used on the next line.
    ASSERT_NE(nullptr, node) << Utf8(text);
    node->SetExpanded(true);
    Run();
  }
  std::vector<std::string> TakeCalls() {
    // A moved-from vector may hold anything, so it is cleared explicitly before new calls are
    // logged.
    std::vector<std::string> calls = std::move(Calls());
    Calls().clear();
    return calls;
  }
  int CheckCalls(const std::vector<std::string>& calls) {
    int count = 0;
    // rfind from position 0 can match only at the start, which makes it a prefix test: "check B1"
    // adds one, "build B" adds nothing.
    for (const std::string& call : calls) count += call.rfind("check ", 0) == 0;
    return count;
  }
};

// --- Stored records ------------------------------------------------------------------------------

TEST_F(TreeCustomTest, TheRecordHoldsOptionsAndColumnsOnlyWhenThereAreAnyAndLoadsThemBack) {
  struct TCase {
    const char* Name;
    bool Templates;
    std::vector<std::int32_t> Widths;
  };
  // The four cases are all combinations of having templates and having columns, since the two
  // parts of the record are written independently.
  const std::vector<TCase> cases = {
      {"nothing", false, {}},
      {"templates only", true, {}},
      {"columns only", false, {120, 80}},
      {"both", true, {60}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A second tree owned by the same form, used only to write the record; it is freed at the end
    // of the round.
    auto* source = new TDPTree(Form);
    if (c.Templates) source->SetRootTemplate(Root(List(Make("A", 2, List(Make("B", 1))), Make("C", 1))));
    for (std::int32_t width : c.Widths) {
      auto column = std::make_unique<TDPTreeColumn>();
      column->SetWidth(width);
      source->Columns().AddColumn(std::move(column));
    }
    std::unique_ptr<TObjMaker> record = SaveRecord(*source);
    EXPECT_EQ(c.Templates, HasKey(*record, kTreeOptionsKey));
    EXPECT_EQ(!c.Widths.empty(), HasKey(*record, kTreeColumnsKey));

    // Read into the form's tree, which had a template and a column of its own: the columns
    // follow the record (none when it has none), the templates only when it has some.
    Tree->SetRootTemplate(Root(List(Make("Old", 1))));
    // The column is added to whatever the previous case left. In the last case that makes three,
    // 120 and 80 wide plus this one, and the load must leave just the one of 60.
    Tree->Columns().AddColumn(std::make_unique<TDPTreeColumn>());
    Tree->LoadFromMaker(*record);
    EXPECT_EQ(c.Templates ? "TDPTreeItemRoot(A(B),C)" : "TDPTreeItemRoot(Old)",
              Shape(Tree->RootTemplate()));
    // Fatal, because a wrong number of columns would make the width checks below read past the
    // end.
    ASSERT_EQ(static_cast<int>(c.Widths.size()), Tree->Columns().Count());
    // The loaded columns belong to the entity; the rebuild carries them over to the control, where
    // they are compared next.
    Tree->Rebuild();
    ASSERT_EQ(static_cast<int>(c.Widths.size()), Ctrl()->ColumnCount());
    for (std::size_t i = 0; i < c.Widths.size(); ++i) {
      EXPECT_EQ(c.Widths[i], Ctrl()->GetColumn(static_cast<int>(i))->Width());
    }
    // Every loaded template works for the tree it was read into.
    Tree->ForEachTemplate([this](TDPTreeItemCustom* item) { EXPECT_EQ(Tree, item->Entity()); });
    FreeEntity(source);
  }
}

TEST_F(TreeCustomTest, ATemplateRecordMustNameATemplateClassOfTheStoredList) {
  // field 1 of the record, and the class of a field record below it under "Items".
  struct TCase {
    const char* Name;
    std::string TemplateClass;
    std::string ChildClass;  // empty: no child
    std::string FieldClass;  // empty: no fields
    std::string Error;       // empty: loads
  };
  // A class that exists but is no template must be refused with the same message as an unknown
  // name. The last case turns this round: a template class is fine as a template but not as a
  // field under "Items".
  const std::vector<TCase> cases = {
      {"a template", "TTestTemplate", "TDPTreeItemRoot", "", ""},
      {"unknown name", "TNoSuchTemplate", "", "", "Класс \"TNoSuchTemplate\" не зарегистрирован"},
      {"a data source", "TClDataSource", "", "", "Класс \"TClDataSource\" не зарегистрирован"},
      {"a panel", "TTreeVisiblePropPanel", "", "",
       "Класс \"TTreeVisiblePropPanel\" не зарегистрирован"},
      {"a bad child", "TTestTemplate", "TClDataSource", "",
       "Класс \"TClDataSource\" не зарегистрирован"},
      {"a template as a field", "TTestTemplate", "", "TTestTemplate",
       "Класс \"TTestTemplate\" не зарегистрирован"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record is written by hand in the layout the loader expects: field 1 holds the class
    // name, field 2 the template's own values, field 3 the children, numbered from 1.
    TObjMaker record(TObjMaker::CreateNew);
    record.WriteString(1, c.TemplateClass);
    if (!c.FieldClass.empty()) {
      TObjMaker items(TObjMaker::CreateNew);
      {
        // The inner block ends the scope, so the maker is back at its top level when the whole
        // tree is detached below.
        TMakerChildScope field(items, 1);
        items.WriteString(1, c.FieldClass);
      }
      // While this scope lives, writing goes below field 2, so the value lands among the
      // template's own values.
      TMakerChildScope own(record, 2);
      TComponentSaver(&record).WriteValue(kTreeItemsKey, items.DetachTree(true));
    }
    if (!c.ChildClass.empty()) {
      TMakerChildScope children(record, 3);
      // The scopes end in reverse order, the child's before that of the child list, which brings
      // the record back to its top.
      TMakerChildScope child(record, 1);
      record.WriteString(1, c.ChildClass);
    }
    if (c.Error.empty()) {
      std::unique_ptr<TDPTreeItemCustom> item = TDPTreeItemCustom::LoadTreeFromMaker(record);
      ASSERT_NE(nullptr, item);
      EXPECT_EQ("TTestTemplate", item->ClassType().ClassName());
      // The root class is accepted as a child here, as it too is a template class of the stored
      // list.
      EXPECT_EQ(1, item->ChildCount());
    } else {
      EXPECT_THROW_MSG(TDPTreeItemCustom::LoadTreeFromMaker(record), plat::Exception, c.Error);
    }
  }
}

TEST_F(TreeCustomTest, ATemplateTreeNestedBeyondReasonIsRefusedNotRecursedWithoutEnd) {
  TObjMaker record(TObjMaker::CreateNew);
  int depth = 0;
  // One round goes down two levels, into the child list in field 3 and then into its first child.
  // The counter is declared outside the loop because the way back needs it.
  for (; depth < 200; ++depth) {
    record.WriteString(1, "TDPTreeItemRoot");
    record.EnterChild(3);
    record.EnterChild(1);
  }
  // The innermost level gets a class name too, so the 201 templates are all well formed and the
  // depth is the one thing to refuse.
  record.WriteString(1, "TDPTreeItemRoot");
  // With 200 rounds of two levels each, 400 levels have to be left to stand at the top of the
  // record, where the loader starts.
  record.LeaveLevels(2 * depth);
  EXPECT_THROW(TDPTreeItemCustom::LoadTreeFromMaker(record), plat::Exception);
}

// --- Building ------------------------------------------------------------------------------------

TEST_F(TreeCustomTest, WithoutTemplatesTheTreeHasNoNodesNoMenuAndStoresNoOptions) {
  Tree->SetRootTemplate(Root(List(Make("A", 2))));
  // Nodes are shown to exist first, so the empty tree below proves that they were removed and not
  // that they were never built.
  ASSERT_EQ((std::vector<std::string>{"A1", "A2"}), TopTexts());
  Tree->SetRootTemplate(nullptr);
  Tree->RefreshView();
  EXPECT_EQ(0, Ctrl()->Items()->Count());
  EXPECT_EQ(0, Tree->PopupMenu()->Items()->Count());
  EXPECT_FALSE(HasKey(*SaveRecord(*Tree), kTreeOptionsKey));
}

TEST_F(TreeCustomTest, ExpandingANodeBuildsTheChildTemplatesLevelsUnderIt) {
  Tree->SetRootTemplate(Root(List(Make("A", 2, List(Make("B", 2), Make("C", 1))))));
  // Setting the templates builds the top level alone; B and C wait until a node of A is expanded.
  EXPECT_EQ((std::vector<std::string>{"build A"}), TakeCalls());
  EXPECT_TRUE(Tree->PendingViewUpdate());
  Expand("A2");
  EXPECT_EQ((std::vector<std::string>{"build B", "build C"}), TakeCalls());
  // Both child templates fill the same level, one after the other in template order.
  EXPECT_EQ((std::vector<std::string>{"B1", "B2", "C1"}), Texts(FindNode("A2")->ChildList()));
  // Building is per node: expanding A2 leaves its sibling A1, made by the same template, without
  // children.
  EXPECT_EQ(0, FindNode("A1")->ChildCount());
  // Collapsing builds nothing.
  FindNode("A2")->SetExpanded(false);
  EXPECT_TRUE(TakeCalls().empty());
}

// --- Selection -----------------------------------------------------------------------------------

TEST_F(TreeCustomTest, SelectingAThirdLevelNodeSelectsTopDownThenResetsTheTemplatesBelow) {
  // A > B > C > D > E, and B2 beside B: only those below C reset, children first.
  Tree->SetRootTemplate(Root(List(Make(
      "A", 1, List(Make("B", 1, List(Make("C", 1, List(Make("D", 1, List(Make("E", 1))))))),
                   Make("B2", 1))))));
  // C1 does not exist until A1 and B1 have been expanded. D and E have no nodes at all, yet their
  // templates must still be reset and told of the change.
  Expand("A1");
  Expand("B1");
  TakeCalls();
  Ctrl()->SelectItem(FindNode("C1"));
  Run();
  // Three passes in order: the path is selected from A down to C, the templates below C are reset
  // from the deepest up, then all templates hear of the change, parents before children, with the
  // selected node C1 and not one of their own. B2 lies beside the path, so it is told but not
  // reset.
  EXPECT_EQ((std::vector<std::string>{"select A1", "select B1", "select C1", "reset E", "reset D",
                                      "changed A C1", "changed B C1", "changed C C1",
                                      "changed D C1", "changed E C1", "changed B2 C1"}),
            TakeCalls());
  EXPECT_FALSE(Tree->Resolving());
  // Nothing selected: only the selection change, with no node.
  Ctrl()->SelectItem(nullptr);
  Run();
  EXPECT_EQ((std::vector<std::string>{"changed A -", "changed B -", "changed C -", "changed D -",
                                      "changed E -", "changed B2 -"}),
            TakeCalls());
}

TEST_F(TreeCustomTest, ADoubleClickSelectsTheTemplatesAndRunsTheDefaultActionOnTheNode) {
  Tree->SetRootTemplate(Root(List(Make("A", 1, List(Make("B", 2))))));
  Expand("A1");
  TObject* ranWith = nullptr;
  int runs = 0;
  auto* action = TKRAction::Create(
      Form,
      [&](TObject* sender) {
        ++runs;
        // The action learns its node from SourceObject, which must be the clicked node and not the
        // tree or the template.
        ranWith = dynamic_cast<TKRCustomAction*>(sender)->SourceObject();
      },
      "", "Проба", "Проба", "");
  // Set after the templates went into the tree, on the instance the tree uses.
  Find(*Tree, "B")->Default = action;
  TKRCustomTreeItem* node = FindNode("B2");
  // The node is selected beforehand and the calls of that selection are thrown away, so the log
  // read below comes from the clicks.
  Ctrl()->SelectItem(node);
  Run();
  TakeCalls();
  // A double click on the node's text.
  Ctrl()->VisibleItems();
  // The point lies 3 pixels past one indent from the row's left edge, at half its height, and is
  // converted because the mouse backend is given screen coordinates.
  const plat::TRect row = node->RowRect();
  const plat::TPoint point = Ctrl()->ClientPanel()->ClientToScreen(
      {row.Left + Ctrl()->Indent() + 3, (row.Top + row.Bottom) / 2});
  // The time step keeps these clicks apart from earlier input. The two clicks follow with no time
  // between them, which makes them a double click.
  Clock->Advance(1000);
  Backend->MouseMove(point);
  Backend->Click(point);
  Backend->Click(point);
  Clock->Advance(1000);
  Run();
  EXPECT_EQ(1, runs);
  EXPECT_EQ(node, ranWith);
  const std::vector<std::string> calls = TakeCalls();
  // Guards the index below: with fewer than two entries, size() - 2 would wrap round.
  ASSERT_GE(calls.size(), 2u);
  // Only the end of the log is compared, since the clicks may cause other calls first. The double
  // click selects the path from the top down, outside the resolving of a selection.
  EXPECT_EQ("select A1 (not resolving)", calls[calls.size() - 2]);
  EXPECT_EQ("select B2 (not resolving)", calls.back());
}

// --- The child check -----------------------------------------------------------------------------

TEST_F(TreeCustomTest, TheChildCheckExaminesOneCollapsedNodeEvery50msAndNoneWhenOff) {
  struct TCase {
    bool CheckChilds;
    std::vector<std::string> Checks;  // one per 50 ms, in order
  };
  // L is a label level (no object records); A1 is expanded, so its B1 comes before A2.
  const std::vector<TCase> cases = {
      {true, {"check B1", "check A2", "check A3"}},
      {false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CheckChilds ? "on" : "off");
    // L1 and L2 have no records and A1 gets expanded, so neither is due for a check. That leaves
    // B1, A2 and A3, in the order in which they stand in the tree.
    auto root = Root(List(Make("L", 2), Make("A", 3, List(Make("B", 1, List(Make("C", 1)))))));
    // The first child of the root is L. It becomes a label before the tree takes the templates,
    // because the nodes get their records as they are built.
    dynamic_cast<TTestTemplate*>(root->Child(0))->Label = true;
    Tree->SetCheckChilds(c.CheckChilds);
    Tree->SetRootTemplate(std::move(root));
    Tree->RefreshView();
    Expand("A1");
    TakeCalls();
    for (const std::string& expected : c.Checks) {
      // One millisecond short of the interval nothing may happen; the next one completes it and
      // must bring exactly one check.
      Advance(kTreeChildCheckInterval - 1);
      EXPECT_EQ(0, CheckCalls(TakeCalls()));
      Advance(1);
      const std::vector<std::string> calls = TakeCalls();
      ASSERT_EQ(1, CheckCalls(calls));
      EXPECT_EQ(expected, calls.front());
    }
    // All stamped: the sweep ends and the timer stays off.
    Advance(10 * kTreeChildCheckInterval);
    // Ten further intervals pass without a check: a node examined once is not examined again in
    // this sweep.
    EXPECT_EQ(0, CheckCalls(TakeCalls()));
    EXPECT_FALSE(Tree->ChildCheckTimer()->Enabled());
    // The examined nodes' expand buttons follow their child templates' answers (none has data).
    EXPECT_EQ(!c.CheckChilds, FindNode("A2")->HasChildren());
    // The expanded node was not examined, so it has kept its children and its state.
    EXPECT_TRUE(FindNode("A1")->Expanded());
  }
}

TEST_F(TreeCustomTest, SwitchingTheChildCheckOffStopsASweepUnderWay) {
  Tree->SetCheckChilds(true);
  Tree->SetRootTemplate(Root(List(Make("A", 3, List(Make("B", 1))))));
  Tree->RefreshView();
  Advance(kTreeChildCheckInterval);
  // One of the three nodes has been examined, so two are still waiting when the check is switched
  // off. Without that the next ten intervals would examine them.
  EXPECT_EQ(1, CheckCalls(TakeCalls()));
  Tree->SetCheckChilds(false);
  Advance(10 * kTreeChildCheckInterval);
  EXPECT_EQ(0, CheckCalls(TakeCalls()));
}

// --- Visual options ------------------------------------------------------------------------------

TEST_F(TreeCustomTest, AVisualOptionSetToItsOwnValueLeavesTheControlAlone) {
  struct TCase {
    const char* Name;
    // Same sets the option to the value it already has, Other to a different one.
    std::function<void(TDPTreeCustom&)> Same, Other;
  };
  const std::vector<TCase> cases = {
      {"ColumnsHeight", [](auto& t) { t.SetColumnsHeight(t.ColumnsHeight()); },
       [](auto& t) { t.SetColumnsHeight(t.ColumnsHeight() + 1); }},
      {"ColumnsVisible", [](auto& t) { t.SetColumnsVisible(t.ColumnsVisible()); },
       [](auto& t) { t.SetColumnsVisible(!t.ColumnsVisible()); }},
      {"ItemHeight", [](auto& t) { t.SetItemHeight(t.ItemHeight()); },
       [](auto& t) { t.SetItemHeight(t.ItemHeight() + 1); }},
      {"ShowLines", [](auto& t) { t.SetShowLines(t.ShowLines()); },
       [](auto& t) { t.SetShowLines(!t.ShowLines()); }},
      {"ShowGrayRows", [](auto& t) { t.SetShowGrayRows(t.ShowGrayRows()); },
       [](auto& t) { t.SetShowGrayRows(!t.ShowGrayRows()); }},
      {"Indent", [](auto& t) { t.SetIndent(t.Indent()); },
       [](auto& t) { t.SetIndent(t.Indent() + 1); }},
      {"SelectLine", [](auto& t) { t.SetSelectLine(t.SelectLine()); },
       [](auto& t) { t.SetSelectLine(!t.SelectLine()); }},
      {"CheckChilds", [](auto& t) { t.SetCheckChilds(t.CheckChilds()); },
       [](auto& t) { t.SetCheckChilds(!t.CheckChilds()); }},
  };
  // The changes made by Other stay in place for the following cases, which is why the control is
  // compared with the entity's current values and not with fixed numbers.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The control changed behind the entity's back: an unchanged option does not put it back.
    Ctrl()->SetIndent(7);
    Ctrl()->SetColumnsHeight(9);
    c.Same(*Tree);
    EXPECT_EQ(7, Ctrl()->Indent());
    EXPECT_EQ(9, Ctrl()->ColumnsHeight());
    // A real change of any one option applies them all: even switching CheckChilds must replace
    // the 7 and the 9 set above with the entity's own indent and columns height.
    c.Other(*Tree);
    EXPECT_EQ(Tree->Indent(), Ctrl()->Indent());
    EXPECT_EQ(Tree->ColumnsHeight(), Ctrl()->ColumnsHeight());
    EXPECT_EQ(Tree->ItemHeight(), Ctrl()->ItemHeight());
    EXPECT_EQ(Tree->ShowLines(), Ctrl()->ShowLines());
    EXPECT_EQ(Tree->ShowGrayRows(), Ctrl()->ShowGrayRows());
    EXPECT_EQ(Tree->SelectLine(), Ctrl()->SelectLine());
    EXPECT_EQ(Tree->ColumnsVisible(), Ctrl()->ShowColumns());
  }
}

// --- Panels --------------------------------------------------------------------------------------

TEST_F(TreeCustomTest, TheContentPanelEditsACopyAndApplyingAnEmptyCopyStoresNoOptions) {
  Tree->SetRootTemplate(Root(List(Make("A", 1, List(Make("B", 1))))));
  auto panel = std::make_unique<TTestItemsPanel>();
  panel->SetEntity(Tree);
  ASSERT_NE(nullptr, panel->WorkRoot());
  // A different object of the same shape: the panel works on a copy, so closing it without
  // applying costs the tree nothing.
  EXPECT_NE(Tree->RootTemplate(), panel->WorkRoot());
  EXPECT_EQ("TDPTreeItemRoot(A(B))", Shape(panel->WorkRoot()));
  EXPECT_EQ((std::vector<std::string>{"A"}), Texts(panel->List()->Items()));
  ASSERT_EQ(1u, panel->CreateActions().size());
  EXPECT_TEXT_EQ("Создать \"Проба\"", panel->CreateActions()[0]->Caption());
  // Nothing selected: create under the root, no properties, no delete.
  EXPECT_TRUE(panel->CreateActions()[0]->Enabled());
  EXPECT_FALSE(panel->PropsAction()->Enabled());
  EXPECT_FALSE(panel->DeleteAction()->Enabled());

  // Create under the selected A: declined leaves the copy alone, confirmed adds B's sibling.
  panel->List()->SelectItem(panel->List()->Items()->GetItem(0));
  EXPECT_TRUE(panel->DeleteAction()->Enabled());
  // Declined properties must leave no half-made template behind in the copy.
  TTestTemplate::ConfirmEdits = false;
  panel->CreateTemplate(&TTestTemplate::ClassInfo(), nullptr);
  EXPECT_EQ("TDPTreeItemRoot(A(B))", Shape(panel->WorkRoot()));
  TTestTemplate::ConfirmEdits = true;
  panel->CreateTemplate(&TTestTemplate::ClassInfo(), nullptr);
  // The new template has no name, so it appears as the empty place after the comma.
  EXPECT_EQ("TDPTreeItemRoot(A(B,))", Shape(panel->WorkRoot()));
  // The entity's tree changes only on apply.
  EXPECT_EQ("TDPTreeItemRoot(A(B))", Shape(Tree->RootTemplate()));
  TTestTemplate::CreateAllowed = false;
  // The flag is changed behind the panel's back, so the action states have to be refreshed by
  // hand.
  panel->UpdateActionStates();
  EXPECT_FALSE(panel->CreateActions()[0]->Enabled());

  // Delete A: "No" keeps it, "Yes" takes it with its children.
  std::vector<std::string> asked;
  for (std::int32_t answer : {mrNo, mrYes}) {
    // The item is selected again in each round, because deleting works on the current selection.
    panel->List()->SelectItem(panel->List()->Items()->GetItem(0));
    // Queued before the delete action runs, since the action waits in the message box and the
    // answer has to come from inside that wait.
    Step([&asked, answer] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      asked.push_back(box->GetCaption() ? box->GetCaption()->Text() : std::string());
      box->SetModalResult(answer);
    });
    panel->DeleteAction()->Execute();
    Run();
  }
  EXPECT_EQ((std::vector<std::string>{"Удаление", "Удаление"}), asked);
  // The "Yes" took A together with both templates below it, so only the root is left.
  EXPECT_EQ("TDPTreeItemRoot", Shape(panel->WorkRoot()));
  EXPECT_EQ(0, panel->List()->Items()->Count());
  panel->ApplyValues();
  // A root without children is applied as no templates at all, which is why the saved record below
  // has no options key.
  EXPECT_EQ(nullptr, Tree->RootTemplate());
  EXPECT_EQ(0, Ctrl()->Items()->Count());
  EXPECT_FALSE(HasKey(*SaveRecord(*Tree), kTreeOptionsKey));
}

TEST_F(TreeCustomTest, TheContentPanelOfATreeWithoutTemplatesStartsFromAnEmptyRoot) {
  auto panel = std::make_unique<TTestItemsPanel>();
  panel->SetEntity(Tree);
  // The panel makes a root of its own when the tree has none, so that there is something to create
  // the first template under.
  EXPECT_EQ("TDPTreeItemRoot", Shape(panel->WorkRoot()));
  panel->CreateTemplate(&TTestTemplate::ClassInfo(), nullptr);
  panel->ApplyValues();
  ASSERT_NE(nullptr, Tree->RootTemplate());
  EXPECT_EQ(1, Tree->RootTemplate()->ChildCount());
  // The applied tree is a copy: the panel's stays its own, and the tree is built from it.
  EXPECT_NE(panel->WorkRoot()->Child(0), Tree->RootTemplate()->Child(0));
  // The copy made on applying must belong to the tree, or its templates would have no entity to
  // work for.
  EXPECT_EQ(Tree, Tree->RootTemplate()->Child(0)->Entity());
  EXPECT_EQ(1, Ctrl()->Items()->Count());
  EXPECT_TRUE(HasKey(*SaveRecord(*Tree), kTreeOptionsKey));
}

TEST_F(TreeCustomTest, TheVisualPanelShowsTheOptionsAndAppliesThemRounded) {
  Tree->SetShowLines(false);
  Tree->SetIndent(30);
  // The options are set before the panel gets the entity, because the boxes and edits take their
  // values at that moment.
  TTreeVisiblePropPanel panel;
  panel.SetEntity(Tree);
  EXPECT_FALSE(panel.ShowLinesBox()->Checked());
  EXPECT_EQ(30, panel.IndentEdit()->Value());
  EXPECT_EQ(20, panel.ColumnsHeightEdit()->Value());
  EXPECT_EQ(24, panel.ItemHeightEdit()->Value());

  panel.ColumnsVisibleBox()->SetChecked(true);
  panel.GrayRowsBox()->SetChecked(true);
  panel.SelectLineBox()->SetChecked(true);
  panel.CheckChildsBox()->SetChecked(true);
  panel.ShowLinesBox()->SetChecked(true);
  // One decimal place lets the edit hold 25.6 as it is. Applying then rounds it to the nearest
  // whole number, 26, where cutting off would give 25.
  panel.ColumnsHeightEdit()->SetDecimals(1);
  panel.ColumnsHeightEdit()->SetValue(25.6);
  panel.ItemHeightEdit()->SetValue(18);
  panel.IndentEdit()->SetValue(12);
  panel.ApplyValues();
  EXPECT_TRUE(Tree->ColumnsVisible());
  EXPECT_TRUE(Tree->ShowGrayRows());
  EXPECT_TRUE(Tree->SelectLine());
  EXPECT_TRUE(Tree->CheckChilds());
  EXPECT_TRUE(Tree->ShowLines());
  EXPECT_EQ(26, Tree->ColumnsHeight());
  EXPECT_EQ(18, Tree->ItemHeight());
  EXPECT_EQ(12, Tree->Indent());
  // Applying reaches the control as well as the entity, without a separate rebuild.
  EXPECT_EQ(12, Ctrl()->Indent());
  EXPECT_EQ(26, Ctrl()->ColumnsHeight());
}

}  // namespace
}  // namespace kr::test
