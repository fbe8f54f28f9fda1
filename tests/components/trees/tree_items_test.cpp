// The item templates of the data tree on the tree fixture's nested groups: object levels filled
// in place (reuse, reorder, removal, the selection kept), the recursive reference, the list
// template's actions, the records of templates, fields and columns, hidden zero values, and
// create, modify and delete through object forms.
#include "components/trees/tree_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/data/modal_caller.h"
#include "components/design/design_forms.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "datasources/base/ds_selection.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"
#include "platform/gui/keys.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/form_files.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_load_options.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "tree_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

using TTemplates = std::vector<std::unique_ptr<TDPTreeItemCustom>>;

// Builds item templates in code, hangs them below a fresh root in the tree and compares the
// resulting nodes, data sources and actions by their visible texts. Show hands ownership of the
// templates to the tree and reads the data again, so a test gets its list template back as a raw
// pointer through TopList, and pointers from an earlier Show must not be used. Node, Expand and
// Select then work on what is displayed, each change followed by Run before the result is read.
// Tests of records and of single fields use the same builders but show no tree.
class TreeItemsTest : public TreeTest {
 protected:
  // A text field showing the attribute.
  static std::unique_ptr<TDPItemField> NameField(const TOMAttrAddr& address) {
    auto field = std::make_unique<TDPTextField>();
    auto part = std::make_unique<TDPAttr>();
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(address));
    field->SetDataPart(std::move(part));
    return field;
  }
  // A list template over the groups with a name field, nesting them by "Родитель" when asked.
  std::unique_ptr<TDPTreeItemDSList> Groups(bool recursive, TTemplates children = {}) {
    auto list = std::make_unique<TDPTreeItemDSList>();
    // Every list made here points at the fixture's one group source, so tests can read that source
    // to see what the template did with it.
    list->SetDataSource(GroupSource);
    list->AddField(NameField(GroupNameAddr()));
    // With the reference set, this same template also fills the levels below its own nodes;
    // without it, nested levels come from the child templates alone.
    if (recursive) list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(GroupParentAddr()));
    // Deleting is switched on here because the action tests expect the delete action to be visible
    // for a selected node.
    list->SetDeleteEnabled(true);
    for (auto& child : children) list->AddChild(std::move(child));
    return list;
  }
  static std::unique_ptr<TDPTreeItemLabel> Label(const std::string& text) {
    auto label = std::make_unique<TDPTreeItemLabel>();
    label->SetText(text);
    return label;
  }
  template <class... T>
  static TTemplates Templates(std::unique_ptr<T>... items) {
    // Elements of a braced initializer would have to be copied, which unique_ptr forbids, so the
    // arguments are moved in one at a time. The fold runs left to right, and that order becomes
    // the order of the templates in the level.
    TTemplates list;
    (list.push_back(std::move(items)), ...);
    return list;
  }
  // The templates below a root, put in place; the data read again so that the levels fill.
  void Show(TTemplates top) {
    // A new root each time means that a loop over cases starts from fresh templates instead of
    // adding to those of the previous case.
    auto root = std::make_unique<TDPTreeItemRoot>();
    for (auto& item : top) root->AddChild(std::move(item));
    Tree->SetRootTemplate(std::move(root));
    Refresh();
  }
  TDPTreeItemDSListCustom* TopList(int index = 0) const {
    // The cast gives null when the child at the index is not a list template, such as a label. The
    // template stays owned by the tree.
    return dynamic_cast<TDPTreeItemDSListCustom*>(Tree->RootTemplate()->Child(index));
  }
  TKRCustomTreeItem* Node(const std::string& text) const {
    TKRCustomTreeItem* node = FindNode(text);
    // This failure does not stop the test and null is still returned, so a caller that uses the
    // node must check it first.
    EXPECT_NE(nullptr, node) << Utf8(text);
    return node;
  }
  void Expand(const std::string& text) {
    if (TKRCustomTreeItem* node = Node(text)) node->SetExpanded(true);
    Run();
  }
  void Select(const std::string& text) {
    // For a missing text the failure is already recorded in Node; the null passed on is the value
    // the action tests use for no selection.
    Ctrl()->SelectItem(Node(text));
    Run();
  }
  // The top-level node with the text (a nested one may come first depth first).
  TKRCustomTreeItem* TopNode(const std::string& text) const {
    // When groups nest, "Опт" stands both at the top level and below "Все"; walking only the
    // control's own items picks the first of these.
    TKRTreeItemList* top = Ctrl()->Items();
    for (int i = 0; i < top->Count(); ++i) {
      auto* node = dynamic_cast<TKRTreeItem*>(top->GetItem(i));
      if (node && node->Text() == text) return node;
    }
    ADD_FAILURE() << "no top-level node " << Utf8(text);
    return nullptr;
  }
  std::vector<std::string> Children(const std::string& text) const {
    TKRCustomTreeItem* node = FindNode(text);
    // A missing node gives "?" rather than an empty list, so it cannot pass for a node that is
    // expected to have no children.
    return node ? Texts(node->ChildList()) : std::vector<std::string>{"?"};
  }
  std::string SelectedText() const {
    auto* node = dynamic_cast<TKRTreeItem*>(Ctrl()->FirstSelected());
    // The dash stands for no selection, which keeps it apart from a selected node whose text is
    // empty.
    return node ? node->Text() : std::string("-");
  }
  // The data source of the template's group that fills the top level.
  TClDataSource* TopGroupSource(TDPTreeItemDSListCustom* list) const {
    // Null comes back when the level has no groups or none for this template, so callers check
    // before they touch the selection.
    TDSListGroups* groups = NodeListGroups(Ctrl()->Items(), false);
    TDSListGroup* group = groups ? groups->FindTemplate(list) : nullptr;
    return group ? group->DataSource() : nullptr;
  }
};

// --- Filling a level in place --------------------------------------------------------------------

// The rows of a selection by name, as the data source had them; put back in another order (or
// fewer) they make the selection of the next fill.
class TRowsBackup {
 public:
  explicit TRowsBackup(TDSSelection& selection) : FSelection(selection) {}
  void Take(const std::string& name, int row) {
    // The values and the address are copied, because Put later resizes the selection and
    // overwrites its rows, which would destroy anything merely pointed at.
    TDSSelectionObj& object = FSelection.GetRow(row)->Object();
    FRows.push_back({name, TCellHolder(object.Values ? CopyCell(object.Values.get()) : nullptr),
                     CloneOMAddr(object.Addr.get())});
  }
  void Put(const std::vector<std::string>& names) {
    // The row count is set first so that each index written below exists; with no names the
    // selection becomes empty and the loop does nothing.
    FSelection.SetRowCount(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (const TRow& row : FRows) {
        // A name that was never taken matches no row and leaves the selection's row as it was, so
        // the names passed must come from earlier Take calls.
        if (row.Name != names[i]) continue;
        TDSSelectionObj& object = FSelection.GetRow(static_cast<int>(i))->Object();
        // Values and address have to move together, or a row would show one object and identify
        // another. For the reversed order, row 0 gets both from what was row 3, "Розница". Copying
        // again leaves the backup usable for another Put.
        object.Values.reset(row.Values ? CopyCell(row.Values.get()) : nullptr);
        object.Addr = CloneOMAddr(row.Addr.get());
      }
    }
  }

 private:
  struct TRow {
    std::string Name;
    TCellHolder Values;
    std::unique_ptr<TOMDObjAddr> Addr;
  };
  // Held by reference and not owned: the data source with this selection must outlive the backup,
  // so no Show or Refresh belongs between taking the rows and putting them back.
  TDSSelection& FSelection;
  std::vector<TRow> FRows;
};

TEST_F(TreeItemsTest, ALevelReusesItsNodesInTheNewRowOrderAndKeepsTheSelectionsPlace) {
  const std::vector<std::string> initial{"Все", "Опт", "Мелкий опт", "Розница"};
  struct Case {
    const char* Name;
    std::vector<std::string> Rows;  // the level's rows after the change
    std::string Selected;           // selected before the change
    std::string SelectedAfter;
  };
  // The place of a lost selection follows from its index. "Опт" is at index 1 of four; once it is
  // gone, index 1 of the remaining three is "Мелкий опт". "Розница" is at index 3, past the end of
  // the three rows left, so the last one, index 2, is taken: "Мелкий опт" again.
  const Case cases[] = {
      {"the same objects reversed: nodes moved, none made", {"Розница", "Мелкий опт", "Опт", "Все"},
       "Опт", "Опт"},
      {"the selected object vanished: the node at its index", {"Все", "Мелкий опт", "Розница"},
       "Опт", "Мелкий опт"},
      {"the selected last object vanished: the new last node", {"Все", "Опт", "Мелкий опт"},
       "Розница", "Мелкий опт"},
      {"an unselected object vanished: the selection stays", {"Опт", "Мелкий опт", "Розница"},
       "Розница", "Розница"},
      {"every object vanished: nothing selected", {}, "Опт", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Show(Templates(Groups(false, Templates(Label("Клиенты")))));
    // This also establishes that row i of the selection is initial[i], which the backup below
    // relies on when it takes rows by index.
    ASSERT_EQ(initial, TopTexts());
    TDPTreeItemDSListCustom* list = TopList();
    TClDataSource* source = TopGroupSource(list);
    ASSERT_NE(nullptr, source);
    TRowsBackup rows(source->Selection());
    for (std::size_t i = 0; i < initial.size(); ++i) rows.Take(initial[i], static_cast<int>(i));
    // The node pointers are noted before the refill, since equal texts afterwards would not show
    // whether a node was reused or made anew.
    std::vector<TKRCustomTreeItem*> nodes;
    for (const std::string& name : initial) nodes.push_back(Node(name));
    // Opening "Опт" gives one node an expanded level and a child, state that a newly made
    // replacement would not have.
    Expand("Опт");
    ASSERT_EQ(std::vector<std::string>{"Клиенты"}, Children("Опт"));
    Select(c.Selected);

    rows.Put(c.Rows);
    // The group is filled directly from the altered selection. A Refresh here would read the data
    // again and bring back all four rows.
    list->FillGroup(source);
    Run();

    EXPECT_EQ(c.Rows, TopTexts());
    for (std::size_t i = 0; i < initial.size(); ++i) {
      const bool kept = std::find(c.Rows.begin(), c.Rows.end(), initial[i]) != c.Rows.end();
      // Only nodes whose object is still in the rows are compared; the pointers of the removed
      // ones are not looked at again.
      if (kept) EXPECT_EQ(nodes[i], FindNode(initial[i])) << "reused: " << Utf8(initial[i]);
    }
    // Two of the cases remove "Опт" itself, and then there is no expanded level to check.
    if (TKRCustomTreeItem* wholesale = FindNode("Опт")) {
      EXPECT_TRUE(wholesale->Expanded()) << "a moved node keeps its expanded level";
      EXPECT_EQ(std::vector<std::string>{"Клиенты"}, Children("Опт"));
    }
    EXPECT_TEXT_EQ(c.SelectedAfter, SelectedText());
  }
}

TEST_F(TreeItemsTest, AListLeavesALevelAloneWhoseFirstNodeIsAnotherTemplates) {
  struct Case {
    const char* Name;
    bool LabelFirst;
    std::vector<std::string> Top;
  };
  // Whose node comes first decides the outcome: behind a label, none of the list's four groups
  // appears, while in front of it all four do and the label follows as the fifth node.
  const Case cases[] = {
      {"the label first: the list adds nothing", true, {"Метка"}},
      {"the list first: its objects, the label after them", false,
       {"Все", "Опт", "Мелкий опт", "Розница", "Метка"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.LabelFirst) {
      Show(Templates(Label("Метка"), Groups(false)));
    } else {
      Show(Templates(Groups(false), Label("Метка")));
      // The label is built before the list's rows arrive; the next build of the level
      // finds the list's own node first.
      Tree->Rebuild();
      Refresh();
    }
    EXPECT_EQ(c.Top, TopTexts());
  }
}

TEST_F(TreeItemsTest, TheRecursiveReferenceNestsObjectsAndFallsBackToTheChildTemplates) {
  struct Case {
    const char* Name;
    bool ChildLabel;
    std::string Expanded;
    std::vector<std::string> Children;
    bool ButtonAfter;
  };
  // "Опт" has the sub-group "Мелкий опт", so its level shows that group and not the label
  // "Клиенты". "Мелкий опт" has no sub-groups, so the label appears there, and without a child
  // template nothing does.
  const Case cases[] = {
      {"a group with sub-groups shows them", true, "Все", {"Опт", "Розница"}, true},
      {"sub-groups only, not the child level", true, "Опт", {"Мелкий опт"}, true},
      {"no sub-groups: the child templates' level", true, "Мелкий опт", {"Клиенты"}, true},
      {"no sub-groups and no child templates: the button goes", false, "Мелкий опт", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Show(Templates(c.ChildLabel ? Groups(true, Templates(Label("Клиенты"))) : Groups(true)));
    // The reference does not filter the top level: all four groups are listed there, although
    // three of them also belong below another group.
    ASSERT_EQ((std::vector<std::string>{"Все", "Опт", "Мелкий опт", "Розница"}), TopTexts());
    TKRCustomTreeItem* node = Node(c.Expanded);
    ASSERT_NE(nullptr, node);
    // The button is offered before the level has been filled, when it is not yet known whether
    // there is anything to show; only opening the level can take it away.
    EXPECT_TRUE(node->HasChildren()) << "a recursive list offers every node's button";
    Expand(c.Expanded);
    EXPECT_EQ(c.Children, Children(c.Expanded));
    EXPECT_EQ(c.ButtonAfter, Node(c.Expanded)->HasChildren());
  }
}

TEST_F(TreeItemsTest, GroupSourcesLeaveTheFormWhenTheirLevelsGo) {
  Show(Templates(Groups(true)));
  TScenarioDSDirectory* directory = Tree->GetDirectory();
  ASSERT_NE(nullptr, directory);
  Expand("Все");
  // The baseline is taken with "Все" open, and the loop opens it again in each round, so the same
  // two levels exist at both measurements.
  const int sources = Tree->OwnDataSourceCount();
  const int registered = directory->DataSourceCount();
  EXPECT_GE(sources, 2) << "the top level's group and the one below \"Все\"";
  // A source left behind by a rebuild would add to the counts in each round, so after three rounds
  // the totals could no longer equal the baseline.
  for (int i = 0; i < 3; ++i) {
    Tree->Rebuild();
    Refresh();
    Expand("Все");
  }
  EXPECT_EQ(sources, Tree->OwnDataSourceCount());
  // The directory is compared with its earlier count and not with zero, since it is the form's
  // directory and not limited to the tree's own sources.
  EXPECT_EQ(registered, directory->DataSourceCount());
  Tree->SetRootTemplate(nullptr);
  EXPECT_EQ(0, Tree->OwnDataSourceCount());
}

TEST_F(TreeItemsTest, DesignModeShowsTheTemplatesAndDropsTheGroupsWithTheirSources) {
  Show(Templates(Groups(true, Templates(Label("Клиенты")))));
  Expand("Все");
  ASSERT_GT(Tree->OwnDataSourceCount(), 0);
  Session()->SetEditMode(true);
  Run();
  // The expected text is put together from the source's display name, so the check holds whatever
  // the fixture calls the source.
  const std::string design = "Список \"" + GroupSource->GetDisplayName() + "\"";
  EXPECT_EQ(std::vector<std::string>{design}, TopTexts());
  EXPECT_TRUE(Ctrl()->Items()->GetItem(0)->HasChildren()) << "the child templates count";
  EXPECT_EQ(0, Tree->OwnDataSourceCount()) << "no group is left with a source of its own";
  // The default action follows the mode: properties while designing and, as checked further down,
  // modify once edit mode is off.
  EXPECT_EQ(TopList()->PropsAction(), TopList()->GetDefaultAction());

  Session()->SetEditMode(false);
  Run();
  // The groups went away together with their sources, so the data has to be read again before the
  // four nodes can be expected back.
  Refresh();
  EXPECT_EQ((std::vector<std::string>{"Все", "Опт", "Мелкий опт", "Розница"}), TopTexts());
  EXPECT_EQ(TopList()->ModifyAction(), TopList()->GetDefaultAction())
      << "the form has no client setting";
}

TEST_F(TreeItemsTest, SelectingANodeMovesTheTemplatesSourceToItsObject) {
  Show(Templates(Groups(true)));
  Expand("Все");
  struct Case {
    const char* Name;
    TKRCustomTreeItem* Node;
    TObjId Object;
  };
  // Both nodes are looked up once before the loop, so the second case also depends on the first
  // selection leaving the nodes in place. With "Все" open, "Розница" occurs twice, hence the
  // top-level lookup for it.
  const Case cases[] = {
      {"a top-level node", TopNode("Розница"), RetailGroup},
      {"a nested node", Node("Все")->Child(0), Model.WholesaleGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ctrl()->SelectItem(c.Node);
    Run();
    // The position is read from the form's shared source, not from the separate source that
    // belongs to the level's group.
    const TOMDObjAddr* current = GroupSource->GetCurrentObjAddr();
    ASSERT_NE(nullptr, current);
    EXPECT_EQ(c.Object, current->ObjectID());
  }
}

// --- Actions ---------------------------------------------------------------------------------------

TEST_F(TreeItemsTest, CreateHereIsOfferedOnlyForTopLevelNodesOfItsOwnList) {
  Show(Templates(Groups(true)));
  Expand("Все");
  TDPTreeItemDSListCustom* list = TopList();
  EXPECT_TEXT_EQ("Создать \"Группа\" в этом списке", list->CreateHereAction()->Caption());
  EXPECT_TEXT_EQ("Создать \"Группа\"", list->CreateInsideAction()->Caption());
  struct Case {
    const char* Name;
    TKRCustomTreeItem* Selected;
    bool Inside, Here, Modify, Delete;
  };
  TKRCustomTreeItem* top = Ctrl()->Items()->GetItem(0);
  // This is "Опт" below "Все", made by the same list template through the recursive reference, so
  // the template alone does not tell it from a top-level node; its level does.
  TKRCustomTreeItem* below = Node("Все")->Child(0);
  // Creating inside needs no selection and stays visible in all three rows. Modifying and deleting
  // need a selected node at either level, and creating here needs one at the top level.
  const Case cases[] = {
      {"nothing selected", nullptr, true, false, false, false},
      {"a top-level node", top, true, true, true, true},
      {"a node below the top level", below, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ctrl()->SelectItem(c.Selected);
    Run();
    EXPECT_EQ(c.Inside, list->CreateInsideAction()->Visible());
    EXPECT_EQ(c.Here, list->CreateHereAction()->Visible());
    EXPECT_EQ(c.Modify, list->ModifyAction()->Visible());
    EXPECT_EQ(c.Delete, list->DeleteAction()->Visible());
    EXPECT_FALSE(list->SelectAction()->Visible()) << "the form has no client setting";
  }
}

// --- Records ---------------------------------------------------------------------------------------

// The keys of a keyed record.
std::vector<std::string> Keys(TObjMaker& maker) {
  // The result follows the fixed order of the probed names, so expected lists must be written in
  // that order, and a key outside the list goes unnoticed. It tells that a key is present, not its
  // value: "DeleteEnabled" is reported even when it was stored as false.
  std::vector<std::string> keys;
  for (const char* key : {"Items", "Text", "DSIndex", "DeleteEnabled", "FormLoadOpts",
                          "RecursiveRef", "DataPart", "Template", "HideZeroValue", "TextOpts"}) {
    if (TComponentSaver(&maker).ReadValue(key)) keys.push_back(key);
  }
  return keys;
}

TEST_F(TreeItemsTest, AListRecordStoresFormOptionsAndTheRecursiveReferenceOnlyWhenSet) {
  auto list = Groups(false);
  list->SetDeleteEnabled(false);
  struct Case {
    const char* Name;
    std::function<void()> Change;
    std::vector<std::string> Keys;
  };
  // The changes pile up on one list, so the order of the cases matters: the last one still expects
  // "FormLoadOpts" because creation was switched off in the one before it. Options that merely
  // exist, with all settings at their defaults, leave no key.
  const Case cases[] = {
      {"as made: no options, no reference", [] {},
       {"Items", "DSIndex", "DeleteEnabled"}},
      {"options made for the class, all at their defaults", [&] { list->EnsureFormLoadOptions(); },
       {"Items", "DSIndex", "DeleteEnabled"}},
      {"creation switched off", [&] { list->EnsureFormLoadOptions()->Forms().SetEnabled(0, false); },
       {"Items", "DSIndex", "DeleteEnabled", "FormLoadOpts"}},
      {"a recursive reference", [&] {
         list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(GroupParentAddr()));
       },
       {"Items", "DSIndex", "DeleteEnabled", "FormLoadOpts", "RecursiveRef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    // A new record for each case, so that no key from an earlier save can be mistaken for one
    // written now.
    TObjMaker maker(TObjMaker::CreateNew);
    list->SaveToMaker(maker);
    EXPECT_EQ(c.Keys, Keys(maker));
  }
  // Read back into a fresh template.
  TObjMaker maker(TObjMaker::CreateNew);
  list->SetDeleteEnabled(true);
  list->SaveToMaker(maker);
  TDPTreeItemDSList copy;
  copy.LoadFromMaker(maker);
  // The record holds the source's index in the directory, which can be compared although this copy
  // was never put into a tree.
  EXPECT_EQ(GroupSource->GetDirectoryIndex(), copy.DSIndex());
  EXPECT_TRUE(copy.DeleteEnabled());
  ASSERT_NE(nullptr, copy.RecursiveRef());
  // Reading creates a separate address object, so the addresses are compared by content and not by
  // pointer.
  EXPECT_TRUE(copy.RecursiveRef()->IsEqualTo(GroupParentAddr()));
  ASSERT_NE(nullptr, copy.FormLoadOptions());
  const TOMTypeAddr group(Model.Group);
  // Index 0 is the one switched off in the third case above, so the setting made there has to
  // survive the round trip.
  EXPECT_FALSE(copy.FormLoadOptions()->FormEnabled(&group, 0));
  ASSERT_EQ(1, copy.FieldCount());
  // The caption contains the attribute's name, which shows that the field came back with its data
  // part and address.
  EXPECT_TEXT_EQ("Текст \"Название\"", copy.Field(0)->GetCaption());
}

TEST_F(TreeItemsTest, FieldRecordsNameAFieldClassAndKeepOnlyTheSettingsMade) {
  auto field = NameField(GroupNameAddr());
  // Only a reference to the text field; the field stays owned by the pointer above and must not
  // outlive it.
  auto& text = dynamic_cast<TDPTextField&>(*field);
  {
    TObjMaker maker(TObjMaker::CreateNew);
    text.SaveToMaker(maker);
    // The template text and the zero setting leave no key while they are untouched, but the text
    // options are written even though this test changed nothing in them.
    EXPECT_EQ((std::vector<std::string>{"DataPart", "TextOpts"}), Keys(maker));
  }
  text.SetTemplate("!");
  text.SetHideZeroValue(true);
  PCell record = SaveItemFieldToCell(text);
  // The holder takes over the raw cell at once, so it is released even if loading throws below.
  TCellHolder holder(record);
  auto copy = CreateItemField("TDPTextField");
  LoadItemFieldFromCell(*copy, record);
  auto& loaded = dynamic_cast<TDPTextField&>(*copy);
  EXPECT_TEXT_EQ("!", loaded.Template());
  EXPECT_TRUE(loaded.HideZeroValue());
  EXPECT_TEXT_EQ("Текст \"Название\"", loaded.GetCaption());
  EXPECT_EQ(loaded.TextOptions().Margins(), (plat::TRect{4, 4, 4, 4}));

  // A stored class name is input: only a field class of the list is made.
  for (const char* name : {"TDPTreeItemLabel", "TDPTreeItemDSList", "TNoSuchField"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW_MSG(CreateItemField(name), plat::Exception,
                     "Класс \"" + std::string(name) + "\" не зарегистрирован");
  }
}

TEST_F(TreeItemsTest, ColumnRecordsKeepWidthAndTextAndReadingReplacesTheList) {
  TDPTreeColumns columns;
  for (const auto& [width, caption] : {std::pair{80, "Название"}, std::pair{150, ""}}) {
    auto column = std::make_unique<TDPTreeColumn>();
    column->SetWidth(width);
    column->Text().SetText(caption);
    // As the text selector leaves it: the text is a setting of the column's.
    column->Text().ModifyFlags |= tmfText;
    columns.AddColumn(std::move(column));
  }
  TCellHolder record(columns.SaveToCell());
  TDPTreeColumns loaded;
  // A column is put in beforehand so that appending would be noticed: reading the two stored
  // columns must give a count of 2, not 3.
  loaded.AddColumn(std::make_unique<TDPTreeColumn>());
  loaded.LoadFromCell(record.get());
  ASSERT_EQ(2, loaded.Count());
  EXPECT_EQ(80, loaded.Column(0)->Width());
  EXPECT_TEXT_EQ("Название", loaded.Column(0)->Text().Text());
  EXPECT_EQ(150, loaded.Column(1)->Width());
  EXPECT_TEXT_EQ("", loaded.Column(1)->Text().Text());
  // A column that was just made has the default width; the two stored above were given other
  // settings explicitly.
  EXPECT_EQ(kTreeColumnWidth, TDPTreeColumn().Width());
}

// --- Hidden zero values -----------------------------------------------------------------------------

TEST_F(TreeItemsTest, ATextFieldHidesEmptyValuesOnlyWhenAsked) {
  RegisterTestDataParts();
  struct Case {
    const char* Name;
    TClass Holder;
    const char* Value;
    bool Hide;
    const char* Shown;
  };
  // Empty is judged by the type of the value: 0 for a number and no characters for a text. The
  // first two cases differ in the switch alone, and the 5 shows that the switch leaves other
  // numbers visible.
  const Case cases[] = {
      {"zero, hidden", &TAtomFloat::ClassInfo(), "0", true, ""},
      {"zero, shown", &TAtomFloat::ClassInfo(), "0", false, "0"},
      {"a number, hidden only when empty", &TAtomFloat::ClassInfo(), "5", true, "5"},
      {"an empty text, hidden", &TAtomString::ClassInfo(), "", true, ""},
      {"a text", &TAtomString::ClassInfo(), "Опт", true, "Опт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPTextField field;
    auto part = std::make_unique<TTestDataPart>();
    part->HolderClass = c.Holder;
    part->InitialText = c.Value;
    field.SetDataPart(std::move(part));
    field.SetHideZeroValue(c.Hide);
    // The node stands alone, without a tree or a level, since showing a value needs nothing more
    // than the node to write into.
    TKRTreeItem node;
    // The second field of a template fills the node's second column.
    field.ShowValue(1, 0, &node);
    // A hidden value still creates the column's value with an empty text, so the column exists and
    // keeps its margins.
    ASSERT_NE(nullptr, node.ValueAt(1));
    TKRTextContainer* text = node.ValueAt(1)->TextContainer();
    ASSERT_NE(nullptr, text);
    EXPECT_TEXT_EQ(c.Shown, text->Text());
    EXPECT_EQ(text->Margins(), (plat::TRect{4, 4, 4, 4}));
  }
}

// --- Object forms ------------------------------------------------------------------------------------

class TreeObjectFormsTest : public TreeItemsTest {
 protected:
  void SetUp() override {
    TreeItemsTest::SetUp();
    // A failed assertion in the base setup returns from that function only, so without this check
    // the code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    TOMType* group = OMGlobal().TypeByIDT(Model.Group);
    ASSERT_NE(nullptr, group);
    GroupCard = CreateTypeForm(*group, "Карточка группы", ftClass, fkObject);
    ASSERT_NE(nullptr, GroupCard);
  }
  void TearDown() override {
    // The form's override file is deleted so that it does not stay on disk for later tests.
    // GroupCard is null when the setup stopped early, and then there is no file to remove.
    if (GroupCard) plat::DeleteFile(FormOverrideFileName(GroupCard->FormGUID));
    TreeItemsTest::TearDown();
  }
  TClDataSource* OpenedSource(TDPTreeItemDSListCustom* list) const {
    // Null results when no form is open, when the opened entity is not a design form or when its
    // source is of another kind. The pointer belongs to the open form and has to be fetched anew
    // for each form.
    TSCModalFormCaller* caller = list->FormCaller();
    auto* form = caller ? dynamic_cast<TDesignCustomForm*>(caller->OpenedEntity()) : nullptr;
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }
  void Rename(TClDataSource* source, const std::string& name) {
    // The object must already be in an editing state when the value is set. Ending the edit stores
    // it, but the tree shows the new name only after the caller's Refresh.
    source->SetAttrValue(GroupNameAddr(), AtomValueToCell(*TAtomString::CreateStr(name)), false,
                         0);
    source->FinishEdit(0);
    Run();
  }

  std::unique_ptr<TOMFormAddr> GroupCard;
};

TEST_F(TreeObjectFormsTest, CreateModifyAndDeleteGoThroughObjectFormsUnderTheRecursiveParent) {
  Show(Templates(Groups(true)));
  TDPTreeItemDSListCustom* list = TopList();
  Expand("Все");
  // With "Все" open, this text occurs at two places; either node stands for the same object, so
  // the parent of the new group is the same.
  Select("Опт");
  ASSERT_TRUE(list->CreateInsideAction()->Visible());

  // Inside "Опт": the new group refers to it.
  list->CreateInsideAction()->Execute();
  Run();
  TClDataSource* created = OpenedSource(list);
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(dmtNew, created->ModifyType());
  Rename(created, "Крупный опт");
  Refresh();
  Expand("Опт");
  // Finding the new group below "Опт" shows that its parent reference was filled from the
  // selection, since Rename sets nothing but the name.
  EXPECT_EQ((std::vector<std::string>{"Мелкий опт", "Крупный опт"}), Children("Опт"));
  Run();
  EXPECT_EQ(nullptr, list->FormCaller()) << "released once its form has gone";

  // Beside a top-level node: the new group has no parent (the selection's parent is none).
  Ctrl()->SelectItem(TopNode("Розница"));
  Run();
  ASSERT_TRUE(list->CreateHereAction()->Visible());
  list->CreateHereAction()->Execute();
  Run();
  // The pointer is fetched again because the source it held before went away with the first form.
  created = OpenedSource(list);
  ASSERT_NE(nullptr, created);
  Rename(created, "Прочие");
  Refresh();
  EXPECT_EQ((std::vector<std::string>{"Все", "Опт", "Мелкий опт", "Розница", "Крупный опт",
                                      "Прочие"}),
            TopTexts());
  // The top level lists all groups whatever their parent, so "Прочие" appearing there proves
  // little; its absence below "Все" is what speaks for an empty parent.
  EXPECT_EQ((std::vector<std::string>{"Опт", "Розница"}), Children("Все"));

  // Modify the selected object through its form.
  Select("Прочие");
  ASSERT_TRUE(list->ModifyAction()->Visible());
  list->ModifyAction()->Execute();
  Run();
  TClDataSource* modified = OpenedSource(list);
  ASSERT_NE(nullptr, modified);
  // The object created inside came up in the dmtNew state, whereas this one already exists, so its
  // edit is begun explicitly before Rename writes to it.
  modified->BeginModify(dmtEdit, nullptr, false);
  Rename(modified, "Разное");
  Refresh();
  EXPECT_NE(nullptr, FindNode("Разное"));
  // The old name must be gone too, or the form would have made a second group instead of changing
  // this one.
  EXPECT_EQ(nullptr, FindNode("Прочие"));

  // Delete after the question: No keeps it, Yes deletes it.
  for (std::int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    Select("Разное");
    std::string caption, text;
    // The step is set up before the action runs, because the message box is modal and has to be
    // answered while the action waits for it. The texts are copied out here, as the box is gone
    // once the action returns.
    Step([&] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      caption = box->GetCaption() ? box->GetCaption()->Text() : std::string();
      text = box->TextPanel->Text().Text();
      box->SetModalResult(answer);
    });
    list->DeleteAction()->Execute();
    Run();
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ("Удаление", caption);
    EXPECT_TEXT_EQ("Продолжить ?", text);
    Refresh();
    // One comparison covers both answers: after No the node must still be found, after Yes it must
    // not.
    EXPECT_EQ(answer == mrNo, FindNode("Разное") != nullptr);
  }
}

}  // namespace
}  // namespace kr::test
