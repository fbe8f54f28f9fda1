// The road end to end over the real server list: a client half (TClDataSource) on one end of a
// transport pair, the server group on the other, the goods of the catalogue in the store. What the
// client reads of a row (its address and the values of its contexts) must name the same good.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/engine/om_readers.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/protocol/ds_protocol.h"
#include "runtime/omui/packed_atom.h"
#include "srv_store_fixture.h"

namespace kr::test {
namespace {

class SrvRoadTest : public SrvStoreTest {
 protected:
  void SetUp() override {
    SrvStoreTest::SetUp();
    ClGroup = std::make_unique<TDSClGroup>();
    ClGroup->SetTransport(&Pair.Client);
  }
  void TearDown() override {
    // A refused request comes back as a post; none is expected on this road.
    EXPECT_EQ(std::vector<std::string>{}, ServerErrors);
    // Contexts leave their data source's list, so they go before the clients.
    PriceCtx.reset();
    NameCtx.reset();
    Clients.clear();
    ClGroup.reset();
    SrvStoreTest::TearDown();
  }

  TClDataSource* NewClient(std::int32_t idt) {
    TClDataSource* source = ClGroup->CreateSource();
    Clients.emplace_back(source);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    // The server's error posts are collected instead of shown.
    const std::string name = "TClDataSource" + std::to_string(source->Id());
    Pair.Client.UnregisterHandler(name);
    Pair.Client.RegisterHandler(name, [this, source](void*, int command, TObjMaker& request, TObjMaker* answer) {
      if (command == dsc::ServerError) {
        ServerErrors.push_back(Utf8(request.ReadString(1)));
        return;
      }
      source->HandleCommand(command, request, answer);
    });
    return source;
  }
  // A client list of all goods (no master: the class's objects), a page of 20 rows.
  void OpenGoods() {
    List = NewClient(Model.Goods);
    List->SetIsList(true);
    List->SetPageSize(20);
    // The price is shown in every row, the name in the current row only.
    PriceCtx = std::make_unique<TAttrSelectionContext>(List, std::make_unique<TOMAttrAddr>(Model.Goods, Model.Price, 0));
    PriceCtx->SetMode(1);
    NameCtx = std::make_unique<TAttrSelectionContext>(List, std::make_unique<TOMAttrAddr>(Model.Goods, Model.GoodsName, 0));
    NameCtx->SetMode(0);
    ClGroup->RefreshAll();
    // The server lists the goods in the superclass object: that list gets every good once.
    TSrvDataSource* server = Group.GetSrvSource(List->Id());
    ASSERT_NE(nullptr, server);
    TDSLink* link = server->GetActiveMasterLink();
    ASSERT_NE(nullptr, link);
    ASSERT_NE(nullptr, link->GetMasterRefAddr());
    const auto superList = static_cast<std::uint16_t>(link->GetMasterRefAddr()->IDA);
    {
      TWriteBlock block(*Blocks);
      ASSERT_TRUE(QSetCurrentObject(kSuperObjectId));
      for (TObjId good : Goods) {
        const auto value = TAtomDataAddr::CreateID(good);
        ASSERT_TRUE(QListInsertByPath(nullptr, *value, {superList}, {0}));
      }
      block.End(true);
    }
    ClGroup->RefreshAll();
  }

  // The prices the rows carry, each checked against the good the row's address names.
  std::vector<long double> RowPrices() {
    std::vector<long double> prices;
    TDSSelection& selection = List->Selection();
    for (int i = 0; i < selection.GetRowCount(); ++i) {
      SCOPED_TRACE(i);
      const TOMDObjAddr* address = selection.GetRow(i)->Object().Addr.get();
      if (!address) {
        ADD_FAILURE() << "a row without an address";
        continue;
      }
      TAtomVal holder;
      holder.Atom = TAtomFloat::CreateNum(0);
      List->ReadRowValue(*PriceCtx, i, holder);
      const long double price = std::stold(TCustomVal::GetText(&holder));
      EXPECT_EQ(PriceOf(NumberOf(*address)), price);
      prices.push_back(price);
    }
    return prices;
  }
  std::string CurrentName() {
    TAtomVal holder;
    holder.Atom = TAtomString::CreateStr("");
    List->ReadCurrentValue(*NameCtx, holder);
    return TCustomVal::GetText(&holder);
  }
  int CurrentGood() {
    const TOMDObjAddr* current = List->GetCurrentObjAddr();
    return current ? NumberOf(*current) : -1;
  }

  std::unique_ptr<TDSClGroup> ClGroup;
  std::vector<std::unique_ptr<TClDataSource>> Clients;
  TClDataSource* List = nullptr;
  std::unique_ptr<TAttrSelectionContext> PriceCtx, NameCtx;
  std::vector<std::string> ServerErrors;
};

TEST_F(SrvRoadTest, AListOpenedPagedSearchedAndFilteredCarriesItsRowValues) {
  OpenGoods();
  ASSERT_EQ(20, List->Selection().GetRowCount());
  // The goods in the order they were made.
  std::vector<long double> made;
  for (int n = 0; n < 20; ++n) made.push_back(PriceOf(n));
  EXPECT_EQ(made, RowPrices());
  ASSERT_GE(CurrentGood(), 0);
  EXPECT_TEXT_EQ(NameOf(CurrentGood()), CurrentName());
  // Another row was read with the smaller query: it holds no name.
  TAtomVal name;
  name.Atom = TAtomString::CreateStr("");
  const int other = List->Selection().CurrentIndex == 0 ? 1 : 0;
  EXPECT_THROW(List->ReadRowValue(*NameCtx, other, name), std::exception);

  // Paging keeps the rows the client holds and reads the new ones; every row still names its
  // good's price.
  const std::vector<long double> first = RowPrices();
  List->Move(1, 1);
  ASSERT_EQ(20, List->Selection().GetRowCount());
  const std::vector<long double> second = RowPrices();
  EXPECT_NE(first, second);
  EXPECT_TEXT_EQ(NameOf(CurrentGood()), CurrentName());
  List->Move(1, -1);
  EXPECT_EQ(first, RowPrices());

  // Search through the objects.
  const TOMAttrAddr price(Model.Goods, Model.Price, 0);
  EXPECT_TRUE(List->Locate(price, "2500"));
  ClGroup->RefreshAll();
  ASSERT_EQ(WithPrice(2500), CurrentGood());
  EXPECT_TEXT_EQ(NameOf(WithPrice(2500)), CurrentName());
  RowPrices();

  // The user's filter narrows the rows the next selection carries.
  List->SetUserFilterText("%{Цена} >= 100 and %{Цена} < 110");
  List->SetUserFilterUsed(true);
  ClGroup->RefreshAll();
  std::vector<long double> passing = RowPrices();
  std::sort(passing.begin(), passing.end());
  EXPECT_EQ(PriceRange(100, 109), passing);
  // The good that failed the filter gave way to a passing one.
  ASSERT_GE(CurrentGood(), 0);
  EXPECT_TRUE(PriceOf(CurrentGood()) >= 100 && PriceOf(CurrentGood()) < 110);
  EXPECT_TEXT_EQ(NameOf(CurrentGood()), CurrentName());
}

TEST_F(SrvRoadTest, AnEditIsInTheNextSelectionsRowValuesAndInTheStore) {
  OpenGoods();
  const TOMAttrAddr price(Model.Goods, Model.Price, 0);
  ASSERT_TRUE(List->Locate(price, "1500"));
  ClGroup->RefreshAll();
  const int good = CurrentGood();
  ASSERT_EQ(WithPrice(1500), good);

  // 8, 4, 9: begin, set the name, apply.
  List->BeginModify(dmtEdit, nullptr, false);
  const TOMAttrAddr nameAttr(Model.Goods, Model.GoodsName, 0);
  List->SetAttrValue(nameAttr, AtomValueToCell(*TAtomString::CreateStr("Новое имя")), false, 0);
  List->EndModify(true, false);
  ClGroup->RefreshAll();
  ASSERT_EQ(good, CurrentGood());
  EXPECT_EQ(dmtNone, List->Selection().ModifyType);
  EXPECT_TEXT_EQ("Новое имя", CurrentName());
  {
    TReadBlock block(*Blocks);
    std::unique_ptr<TCustomVal> stored =
        ReadPathValueByID(Goods[static_cast<std::size_t>(good)], {Model.GoodsName}, {0});
    ASSERT_NE(nullptr, stored);
    EXPECT_TEXT_EQ("Новое имя", TCustomVal::GetText(stored.get()));
  }
  // The rows around it keep their own values.
  RowPrices();
}

TEST_F(SrvRoadTest, AnEditOfASingleObjectSourceIsInItsNextSelection) {
  // A single-object data source keeps no list: nothing but the data may decide what it shows.
  TClDataSource* single = NewClient(Model.Goods);
  TAttrSelectionContext name(single, std::make_unique<TOMAttrAddr>(Model.Goods, Model.GoodsName, 0));
  name.SetMode(0);
  const auto currentName = [&] {
    TAtomVal holder;
    holder.Atom = TAtomString::CreateStr("");
    single->ReadCurrentValue(name, holder);
    return TCustomVal::GetText(&holder);
  };
  const std::unique_ptr<TOMDObjAddr> good = TOMDObjAddr::CreateByID(Goods[7]);
  single->GoToObject(good.get());
  EXPECT_TEXT_EQ(NameOf(7), currentName());
  const TOMAttrAddr nameAttr(Model.Goods, Model.GoodsName, 0);
  for (const char* text : {"Первое имя", "Второе имя"}) {
    single->BeginModify(dmtEdit, nullptr, false);
    single->SetAttrValue(nameAttr, AtomValueToCell(*TAtomString::CreateStr(text)), false, 0);
    single->EndModify(true, false);
    EXPECT_TEXT_EQ(text, currentName());
    ClGroup->RefreshAll();
    EXPECT_TEXT_EQ(text, currentName());
  }
}

}  // namespace
}  // namespace kr::test
