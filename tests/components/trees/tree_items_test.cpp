// The item templates of the data tree on the tree fixture's groups and clients: object levels
// filled in place (reuse, reorder, removal, the selection kept), the recursive reference, the
// list template's actions, hidden zero values, and create, modify and delete through object
// forms.
#include "components/trees/tree_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/base/ds_links.h"
#include "support/text_print.h"
#include "tree_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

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
  // A list template over the source with a name field; the recursive reference when given.
  static std::unique_ptr<TDPTreeItemDSList> List(TClDataSource* source, const TOMAttrAddr& name,
                                                 const TOMAttrAddr* recursive = nullptr) {
    auto list = std::make_unique<TDPTreeItemDSList>();
    list->SetDataSource(source);
    list->AddField(NameField(name));
    if (recursive) list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(*recursive));
    return list;
  }
  // The templates below a root, put in place; the data read again so that the levels fill.
  void Show(std::vector<std::unique_ptr<TDPTreeItemCustom>> top) {
    auto root = std::make_unique<TDPTreeItemRoot>();
    for (auto& item : top) root->AddChild(std::move(item));
    Tree->SetRootTemplate(std::move(root));
    Refresh();
  }
  TDPTreeItemDSListCustom* TopList(int index = 0) const {
    return dynamic_cast<TDPTreeItemDSListCustom*>(Tree->RootTemplate()->Child(index));
  }
};

TEST_F(TreeItemsTest, AListTemplateShowsTheObjectsOfItsSource) {
  std::vector<std::unique_ptr<TDPTreeItemCustom>> top;
  top.push_back(List(GroupSource, GroupNameAddr()));
  Show(std::move(top));
  EXPECT_EQ((std::vector<std::string>{"Все", "Опт", "Мелкий опт", "Розница"}), TopTexts());
}

}  // namespace
}  // namespace kr::test
