// Value sources saved through the designer's source dialogs, checked against the data: each
// stored source reloads equal, and the attribute it feeds computes from the fixture's objects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/sources/const_source_dialog.h"
#include "designer_om/sources/direct_source_dialogs.h"
#include "designer_om/sources/route_source_dialog.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "functionals/registry/func_manager.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_socket.h"
#include "om_data_fixture.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

class SourceDataTest : public OmDesignerDataTest {
 protected:
  void SetUp() override {
    OmDesignerDataTest::SetUp();
    if (HasFatalFailure()) return;
    StoreRouteDialogShowingAll();
  }

  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  void PressButton(TKRData* field) {
    ASSERT_TRUE(field);
    Click(field->GetButton());
  }
  static std::string Items(TKRCustomTree* tree) {
    std::string text;
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (!text.empty()) text += "|";
      text += dynamic_cast<TKRTreeItem*>(item)->Text();
    }
    return text;
  }
  // Answers the running source selection dialog: the items of the texts in turn, each looked
  // for below the one before and expanded but the last (matched by a part of its text; a scan
  // of one level goes on where an item is expanded), then OK.
  std::function<void()> AnswerRouteDialog(std::vector<std::string> path) {
    return [this, path] {
      TOMRouteTreeDialog* dialog = ModalFormOf<TOMRouteTreeDialog>();
      ASSERT_TRUE(dialog) << "no source selection dialog runs";
      TKRCustomTree* tree = dialog->SourcesTree();
      TKRCustomTreeItem* found = nullptr;
      for (std::size_t n = 0; n < path.size(); ++n) {
        const bool last = n + 1 == path.size();
        TKRCustomTreeItem* from = found ? found->NextItem()
                                        : tree->Items()->Count() ? tree->Items()->GetItem(0)
                                                                 : nullptr;
        found = nullptr;
        for (TKRCustomTreeItem* i = from; i && !found; i = i->NextItem()) {
          const std::string text = dynamic_cast<TKRTreeItem*>(i)->Text();
          if (last ? text.find(path[n]) != std::string::npos : text == path[n]) found = i;
        }
        if (!found) break;
        if (!last) {
          found->SetExpanded(true);
          Run();
        }
      }
      if (!found) {
        ADD_FAILURE() << "no route to " << Utf8(path.back()) << " among "
                      << Utf8(Items(tree));
        dialog->ActionCancel->Execute();
        Run();
        return;
      }
      tree->SelectItem(found);
      Run();
      ASSERT_TRUE(dialog->ActionOk->Enabled()) << Utf8(Items(dialog->FuncList()));
      dialog->ActionOk->Execute();
      Run();
    };
  }
  // The committed declaration equals the one the designer works on.
  void ExpectStoredAsShown() {
    EXPECT_EQ(0, MC().AlterationDepth());
    ExpectSameDeclaration(Decl(), *Model.keeper.Load());
  }
  std::unique_ptr<TElemAddr> ClientAttr(std::int32_t ida) {
    return std::make_unique<TElemAddr>(Model.Client, ida, 0);
  }
};

// A route source chosen in the route dialog: stored and reloaded equal; the attribute it feeds
// reads the source's value on every client once recalculated, the VIP client (which inherits the
// socket) among them, and follows a change of the source from then on.
TEST_F(SourceDataTest, ARouteSourceIsStoredAndItsAttributeReadsTheValue) {
  for (TObjId id : {Objects.Ivanov, Objects.Petrov, Objects.Sidorov})
    EXPECT_EQ("", Read(id, Spread)) << "no source yet";
  auto source = TVSourceRoute::CreateNew(ClientAttr(Spread), 1, fkCalc);
  auto dialog = NewDialog<TOMRouteSourceDialog>();
  dialog->Source = source.get();
  Step([&] { PressButton(dialog->RouteField(rdMain)); });
  Step(AnswerRouteDialog({"Лимит"}));
  Step([&] { Click(dialog->ButtonOk); });
  ASSERT_EQ(mrOk, dialog->ShowModal());
  ASSERT_FALSE(source->IsNew());
  ExpectStoredAsShown();
  MC().ReloadFromKeeper(false);
  auto loaded = TVSourceRoute::CreateFor(*source->SocketAddr());
  ASSERT_TRUE(loaded->MainRoute());
  EXPECT_TRUE(TMetaRoute::SameRoute(loaded->MainRoute(), source->MainRoute(), true));
  EXPECT_EQ(loaded->GetDescription(), source->GetDescription());

  for (TObjId id : {Objects.Ivanov, Objects.Petrov, Objects.Sidorov}) Recalc(id, Spread);
  EXPECT_TEXT_EQ("7", Read(Objects.Ivanov, Spread));
  EXPECT_TEXT_EQ("3", Read(Objects.Petrov, Spread));
  EXPECT_TEXT_EQ("11", Read(Objects.Sidorov, Spread));
  SetNumber(Objects.Petrov, Limit, 8);
  EXPECT_TEXT_EQ("8", Read(Objects.Petrov, Spread));
  EXPECT_TEXT_EQ("7", Read(Objects.Ivanov, Spread));
}

// A value constant typed in the constant dialog: stored and reloaded equal; the attribute reads
// it on every client once recalculated, and a new client has it from the start.
TEST_F(SourceDataTest, AConstantIsStoredAndItsAttributeReadsIt) {
  auto source = TVSourceFunc::CreateNew(ClientAttr(Rating), 1, fkCalc);
  auto dialog = NewDialog<TOMConstSourceDialog>();
  dialog->SetSource(source.get());
  TKREdit* memo = dialog->ValueMemo();
  Step([memo] { memo->SetFocus(); });
  Step([this] { Backend->TypeText(Utf8("5")); });
  Step(ClickStep(dialog->ButtonOk));
  ASSERT_EQ(mrOk, dialog->ShowModal());
  ASSERT_FALSE(source->IsNew());
  ExpectStoredAsShown();
  MC().ReloadFromKeeper(false);
  auto loaded = TVSourceFunc::CreateFor(*source->SocketAddr());
  ASSERT_EQ(1, loaded->FuncProps().ParamCount());
  EXPECT_TEXT_EQ("5", loaded->FuncProps().ParamAt(1));
  for (TObjId id : {Objects.Ivanov, Objects.Petrov, Objects.Sidorov}) {
    Recalc(id, Rating);
    EXPECT_TEXT_EQ("5", Read(id, Rating));
  }
  EXPECT_TEXT_EQ("5", Read(NewObject(Model.Vip), Rating));
}

// A reference dependency chosen in the direct dialog (the order's goods are its client's
// favourite goods) is stored, with its derived connection, and reloads equal.
TEST_F(SourceDataTest, ADirectSourceIsStoredAndReloadsEqual) {
  auto source = TVSourceDirect::CreateNew(
      std::make_unique<TElemAddr>(Model.Order, OrderGoods, 0), fkCalc);
  auto dialog = NewDialog<TOMDirectSourceDialog>();
  dialog->Source = source.get();
  Step([&] { PressButton(dialog->SourceField()); });
  Step(AnswerRouteDialog({"Клиент_Клиент", "Клиент_Клиент", "Любимый товар"}));
  Step([&] { Click(dialog->ButtonOk); });
  ASSERT_EQ(mrOk, dialog->ShowModal());
  ASSERT_FALSE(source->IsNew());
  ExpectStoredAsShown();
  MC().ReloadFromKeeper(false);
  auto loaded = TVSourceDirect::CreateFor(*source->SocketAddr());
  ASSERT_TRUE(loaded->Direct().Route);
  EXPECT_TRUE(TMetaRoute::SameRoute(loaded->Direct().Route.get(), source->Direct().Route.get(),
                                    true));
  EXPECT_EQ(loaded->GetDescription(), source->GetDescription());
}

// A grouping chosen in the grouping dialog without automatic creation (the order's goods are its
// gift) is stored and reloads equal, the constant False of the creation permission with it.
TEST_F(SourceDataTest, AGroupingIsStoredAndReloadsEqual) {
  auto source = TVSourceGrouping::CreateNew(
      std::make_unique<TElemAddr>(Model.Order, OrderGoods, 0), fkCalc);
  auto dialog = NewDialog<TOMGroupingSourceDialog>();
  dialog->Source = source.get();
  Step([&] { Click(dialog->AutoCreateBox()); });
  Step([&] { PressButton(dialog->SourceField()); });
  Step(AnswerRouteDialog({"Книга_Подарок"}));
  Step([&] { Click(dialog->ButtonOk); });
  ASSERT_EQ(mrOk, dialog->ShowModal());
  ASSERT_FALSE(source->IsNew());
  ExpectStoredAsShown();
  MC().ReloadFromKeeper(false);
  auto loaded = TVSourceGrouping::CreateFor(*source->SocketAddr());
  ASSERT_TRUE(loaded->Grouping().Route);
  EXPECT_TRUE(TMetaRoute::SameRoute(loaded->Grouping().Route.get(),
                                    source->Grouping().Route.get(), true));
  EXPECT_TRUE(loaded->Grouping().BackIsConstant);
  EXPECT_FALSE(loaded->Grouping().BackConstant);
  EXPECT_EQ(loaded->GetDescription(), source->GetDescription());
}

}  // namespace
}  // namespace kr::test
