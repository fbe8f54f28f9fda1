// The data tree's tests: a user's session whose list form of "Клиент" ("Список клиентов") gets a
// data tree beside its grid, and a second list data source of the form over "Группа".
//
// The model gains the relation "Клиент"."Группа" -> "Группа" (list end "Клиенты"). The groups
// nest by "Родитель":
//   "Все"                  (the components fixture's, no parent)
//     "Опт"                (the components fixture's)
//       "Мелкий опт"
//     "Розница"
// and the clients refer to them: "Иванов" -> "Опт", "Петров" -> "Розница", "Сидоров" ->
// "Мелкий опт".
//
// The tree is built through the API as a designer would leave it (no templates: a suite sets its
// template tree with SetRootTemplate), placed at kTreeOrigin in the form's client area and shown.
// The clock is the application's manual clock (Advance).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/design/design_forms.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "panel_input.h"
#include "runtime/session/client_session.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

// Where the tree stands in the form's client area, and its size.
inline constexpr plat::TPoint kTreeOrigin{10, 10};
inline constexpr std::int32_t kTreeWidth = 300;
inline constexpr std::int32_t kTreeHeight = 300;

// The two groups the tree tests add to the fixture's "Все" and "Опт": "Мелкий опт" under "Опт"
// and "Розница" under "Все".
struct TNestedGroups {
  TObjId SmallWholesale = 0, Retail = 0;
};
inline TNestedGroups AddNestedGroups(const TComponentsModel& model) {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const TType& group = *engine.CurrentDeclaration()->TypeByIDT(model.Group);
  TWriteBlock block(engine);
  const auto make = [&](const std::string& name, TObjId parent) {
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(group, &id));
    EXPECT_TRUE(QSetStrValue(model.GroupName, 0, name));
    EXPECT_TRUE(QSetRefValue(model.GroupParent, 0, parent));
    return id;
  };
  TNestedGroups groups;
  groups.SmallWholesale = make("Мелкий опт", model.WholesaleGroup);
  groups.Retail = make("Розница", model.AllGroup);
  block.End(true);
  return groups;
}

class TreeTest : public PanelInputTest {
 protected:
  TreeTest() {
    SessionKind = lkUser;
    ExtendModel = [this](TMetaConstructor& constructor) {
      TDeclaration& decl = *constructor.GetDeclaration();
      ClientGroup = constructor
                        .CreateRelationEnd(decl.TypeByIDT(Model.Client), 0, 0, 0, 0, 1, 0,
                                           rkSingle, "Клиенты", "Группа",
                                           decl.TypeByIDT(Model.Group))
                        ->IDA;
      GroupClients = constructor.OppositeIDAByIDT(Model.Client, ClientGroup);
    };
  }

  void SetUp() override {
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    MakeGroups();
    if (HasFatalFailure()) return;
    OpenTree();
  }
  void TearDown() override {
    if (Form) {
      FreeEntity(Form);
      Form = nullptr;
    }
    PanelInputTest::TearDown();
  }

  // --- The tree ---
  TKRCustomTree* Ctrl() const { return Tree->Tree(); }
  TDSClGroup& Group() const { return *dynamic_cast<TDSClGroup*>(Session()->GetDSGroup()); }
  TOMAttrAddr GroupNameAddr() const { return TOMAttrAddr(Model.Group, Model.GroupName, 0); }
  TOMAttrAddr GroupParentAddr() const { return TOMAttrAddr(Model.Group, Model.GroupParent, 0); }
  TOMAttrAddr ClientNameAddr() const { return TOMAttrAddr(Model.Client, Model.ClientName, 0); }
  TOMAttrAddr ClientGroupAddr() const { return TOMAttrAddr(Model.Client, ClientGroup, 0); }

  // The texts of a node list's nodes (column 0), in order.
  static std::vector<std::string> Texts(const TKRTreeItemList* list) {
    std::vector<std::string> texts;
    if (!list) return texts;
    for (int i = 0; i < list->Count(); ++i) {
      auto* node = dynamic_cast<TKRTreeItem*>(list->GetItem(i));
      texts.push_back(node ? node->Text() : std::string());
    }
    return texts;
  }
  std::vector<std::string> TopTexts() const { return Texts(Ctrl()->Items()); }
  // The first node of the tree (depth first) whose text is the text; nil when none.
  TKRCustomTreeItem* FindNode(const std::string& text) const {
    for (TKRCustomTreeItem* node : Ctrl()->AllItems()) {
      auto* item = dynamic_cast<TKRTreeItem*>(node);
      if (item && item->Text() == text) return node;
    }
    return nullptr;
  }

  // --- Time and input ---
  void Advance(std::int64_t ms) {
    Clock->Advance(ms);
    Run();
  }
  // The whole form's data read again.
  void Refresh() {
    Group().RefreshAll();
    Run();
  }

  TDesignListForm* Form = nullptr;
  TDPTree* Tree = nullptr;
  // The form's own list source (over "Клиент") and the second one over "Группа".
  TClDataSource* ClientSource = nullptr;
  TClDataSource* GroupSource = nullptr;
  std::int32_t ClientGroup = 0, GroupClients = 0;
  TObjId RetailGroup = 0, SmallWholesaleGroup = 0;

 private:
  void MakeGroups() {
    const TNestedGroups groups = AddNestedGroups(Model);
    SmallWholesaleGroup = groups.SmallWholesale;
    RetailGroup = groups.Retail;
    TWriteBlock block(GlobalTransactionEngine());
    const std::pair<TObjId, TObjId> links[] = {{Model.Ivanov, Model.WholesaleGroup},
                                               {Model.Petrov, RetailGroup},
                                               {Model.Sidorov, SmallWholesaleGroup}};
    for (const auto& [client, target] : links) {
      ASSERT_TRUE(QSetCurrentObject(client));
      ASSERT_TRUE(QSetRefValue(ClientGroup, 0, target));
    }
    block.End(true);
  }

  void OpenTree() {
    Form = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
    Run();
    ASSERT_NE(nullptr, Form) << "the list form did not open";
    ClientSource = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, ClientSource);
    GroupSource = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
    ASSERT_NE(nullptr, GroupSource);
    GroupSource->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Group));
    GroupSource->SetIsList(true);
    // Owned by the form, as the entity loader makes it.
    Tree = new TDPTree(Form);
    Tree->SetParentEntity(Form);
    Tree->BuildView();
    ASSERT_NE(nullptr, Ctrl());
    Tree->ShowView();
    Ctrl()->SetBounds(kTreeOrigin.X, kTreeOrigin.Y, kTreeWidth, kTreeHeight);
    Tree->ResolveLinks();
    Refresh();
  }
};

}  // namespace kr::test
