// Levels of the data tree whose data source is the slave of an ancestor level's: the clients below
// the groups, through the fixture's "Клиент"."Группа". Each level below a node has a data source
// of its own whose link is bound to the object of the node it belongs to (the nearest node of the
// master's template above it, also where the groups nest by "Родитель"), so that a level shows
// the clients of its group and no other; a group without clients loses its expand button once
// its level was built; the background check gives the buttons to the groups that have clients
// before any is opened, and looks again after the data changed; selecting a client moves both
// templates' data sources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/base/ds_links.h"
#include "support/text_print.h"
#include "tree_fixture.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

class TreeLinkedLevelsTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    if (HasFatalFailure()) return;
    // The form's clients follow its groups, as a designer links them.
    TDSLink* link = ClientSource->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(Model.Group, GroupClients, 0));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(ClientGroupAddr()));
    link->SetMaster(GroupSource);
    Refresh();
  }

  static std::unique_ptr<TDPTextField> NameField(const TOMAttrAddr& address) {
    auto field = std::make_unique<TDPTextField>();
    field->SetDataPart(TDPAttr::CreateFor(address));
    return field;
  }
  // The groups (nesting by "Родитель" when asked) and below them their clients.
  void ShowGroupsWithClients(bool recursive) {
    auto clients = std::make_unique<TDPTreeItemDSList>();
    clients->SetDataSource(ClientSource);
    clients->AddField(NameField(ClientNameAddr()));
    auto groups = std::make_unique<TDPTreeItemDSList>();
    groups->SetDataSource(GroupSource);
    groups->AddField(NameField(GroupNameAddr()));
    if (recursive) groups->SetRecursiveRef(std::make_unique<TOMAttrAddr>(GroupParentAddr()));
    groups->AddChild(std::move(clients));
    auto root = std::make_unique<TDPTreeItemRoot>();
    root->AddChild(std::move(groups));
    Tree->SetRootTemplate(std::move(root));
    Refresh();
  }
  // The node reached by the texts from the top level down, each one expanded on the way but
  // the last; nil when one is missing.
  TKRCustomTreeItem* Walk(const std::vector<std::string>& path) {
    TKRTreeItemList* list = Ctrl()->Items();
    TKRCustomTreeItem* node = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
      node = nullptr;
      for (int n = 0; list && n < list->Count() && !node; ++n) {
        auto* item = dynamic_cast<TKRTreeItem*>(list->GetItem(n));
        if (item && item->Text() == path[i]) node = item;
      }
      if (!node) {
        ADD_FAILURE() << "no node " << Utf8(path[i]);
        return nullptr;
      }
      if (i + 1 < path.size()) {
        node->SetExpanded(true);
        Run();
        list = node->ChildList();
      }
    }
    return node;
  }
  // Whether each top-level node shows its expand button, in order.
  std::vector<bool> TopButtons() const {
    std::vector<bool> buttons;
    TKRTreeItemList* top = Ctrl()->Items();
    for (int i = 0; i < top->Count(); ++i) buttons.push_back(top->GetItem(i)->HasChildren());
    return buttons;
  }
  static TObjId Current(TClDataSource* source) {
    const TOMDObjAddr* current = source->GetCurrentObjAddr();
    return current ? static_cast<TObjId>(current->ObjectID()) : 0;
  }
};

TEST_F(TreeLinkedLevelsTest, ALevelBelowAGroupShowsTheClientsOfThatGroupOnly) {
  struct Case {
    const char* Name;
    bool Recursive;
    std::vector<std::string> Path;  // the node expanded, from the top
    std::vector<std::string> Children;
    bool ButtonAfter;
  };
  const Case cases[] = {
      {"a group's one client", false, {"Опт"}, {"Иванов"}, true},
      {"another group's", false, {"Розница"}, {"Петров"}, true},
      {"a nested group's client at the top level", false, {"Мелкий опт"}, {"Сидоров"}, true},
      {"a group without clients: the button goes", false, {"Все"}, {}, false},
      {"nested groups: the subgroup's own clients, not its parent's", true, {"Все", "Розница"},
       {"Петров"}, true},
      {"two levels down", true, {"Все", "Опт", "Мелкий опт"}, {"Сидоров"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ShowGroupsWithClients(c.Recursive);
    ASSERT_EQ((std::vector<std::string>{"Все", "Опт", "Мелкий опт", "Розница"}), TopTexts());
    TKRCustomTreeItem* node = Walk(c.Path);
    ASSERT_NE(nullptr, node);
    ASSERT_TRUE(node->HasChildren()) << "every group offers its button before it is opened";
    node->SetExpanded(true);
    Run();
    EXPECT_EQ(c.Children, Texts(node->ChildList()));
    EXPECT_EQ(c.ButtonAfter, node->HasChildren());
    // Opening the level again asks again and finds the same.
    node->SetExpanded(false);
    Run();
    node->SetExpanded(true);
    Run();
    EXPECT_EQ(c.Children, Texts(node->ChildList()));
  }
}

TEST_F(TreeLinkedLevelsTest, TheChildCheckGivesButtonsToGroupsWithClientsAndLooksAgainAfterAChange) {
  Tree->SetCheckChilds(true);
  ShowGroupsWithClients(false);
  ASSERT_EQ((std::vector<std::string>{"Все", "Опт", "Мелкий опт", "Розница"}), TopTexts());
  EXPECT_EQ((std::vector<bool>{false, false, false, false}), TopButtons())
      << "the check decides the buttons";
  for (int i = 0; i < 10; ++i) Advance(kTreeChildCheckInterval);
  EXPECT_EQ((std::vector<bool>{false, true, true, true}), TopButtons());
  EXPECT_FALSE(Tree->ChildCheckTimer()->Enabled()) << "every node examined";
  for (int i = 0; i < Ctrl()->Items()->Count(); ++i) {
    EXPECT_EQ(0, Ctrl()->Items()->GetItem(i)->ChildCount()) << "no node made while checking";
  }

  // A new client of "Все": the data read again, the sweep runs again and "Все" gets its button.
  {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    TWriteBlock block(engine);
    TObjId client = 0;
    ASSERT_TRUE(QCreateObject(*engine.CurrentDeclaration()->TypeByIDT(Model.Client), &client));
    ASSERT_TRUE(QSetStrValue(Model.ClientName, 0, "Новиков"));
    ASSERT_TRUE(QSetRefValue(ClientGroup, 0, Model.AllGroup));
    block.End(true);
  }
  Refresh();
  for (int i = 0; i < 10; ++i) Advance(kTreeChildCheckInterval);
  EXPECT_EQ((std::vector<bool>{true, true, true, true}), TopButtons());
  TKRCustomTreeItem* all = Walk({"Все"});
  ASSERT_NE(nullptr, all);
  all->SetExpanded(true);
  Run();
  EXPECT_EQ(std::vector<std::string>{"Новиков"}, Texts(all->ChildList()));
}

TEST_F(TreeLinkedLevelsTest, SelectingAClientMovesItsGroupsSourceAndThenTheClientsSource) {
  ShowGroupsWithClients(true);
  TKRCustomTreeItem* petrov = Walk({"Все", "Розница", "Петров"});
  ASSERT_NE(nullptr, petrov);
  Ctrl()->SelectItem(petrov);
  Run();
  EXPECT_EQ(RetailGroup, Current(GroupSource));
  EXPECT_EQ(Model.Petrov, Current(ClientSource));

  // A client of another branch: both move again.
  TKRCustomTreeItem* sidorov = Walk({"Все", "Опт", "Мелкий опт", "Сидоров"});
  ASSERT_NE(nullptr, sidorov);
  Ctrl()->SelectItem(sidorov);
  Run();
  EXPECT_EQ(SmallWholesaleGroup, Current(GroupSource));
  EXPECT_EQ(Model.Sidorov, Current(ClientSource));
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// A list template at the top level whose data source follows a data source of the form that no
// template of the tree shows: the level holds the clients of that source's current group.
TEST_F(TreeLinkedLevelsTest, ATopLevelFollowsTheCurrentObjectOfAMasterOutsideTheTree) {
  struct Case {
    const char* Name;
    TObjId Group;
    std::vector<std::string> Clients;
  };
  const Case cases[] = {
      {"a group with one client", Model.WholesaleGroup, {"Иванов"}},
      {"a nested group", SmallWholesaleGroup, {"Сидоров"}},
      {"another group", RetailGroup, {"Петров"}},
      {"a group without clients", Model.AllGroup, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TOMDObjAddr> group = TOMDObjAddr::CreateByID(c.Group);
    GroupSource->SetPageSize(1);
    GroupSource->SetPendingObject(group.get());
    Run();
    ASSERT_EQ(c.Group, Current(GroupSource));
    auto clients = std::make_unique<TDPTreeItemDSList>();
    clients->SetDataSource(ClientSource);
    clients->AddField(NameField(ClientNameAddr()));
    auto root = std::make_unique<TDPTreeItemRoot>();
    root->AddChild(std::move(clients));
    Tree->SetRootTemplate(std::move(root));
    Refresh();
    EXPECT_EQ(c.Clients, TopTexts());
  }
}

}  // namespace
}  // namespace kr::test
