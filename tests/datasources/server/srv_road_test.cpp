// The road end to end over the real server list: a client half (TClDataSource) on one end of a
// transport pair, the server group on the other, the goods of the catalogue in the store. What the
// client reads of a row (its address and the values of its contexts) must name the same good.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/engine/om_readers.h"
#include "datasources/base/cell_streams.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/message_queue.h"
#include "platform/gui/test_font.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/transport/client_transport.h"
#include "srv_store_fixture.h"
#include "moves_then_writes.h"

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
    ClientEnd->UnregisterHandler(name);
    ClientEnd->RegisterHandler(name, [this, source](void*, int command, TObjMaker& request, TObjMaker* answer) {
      if (command == dsc::ServerError) {
        ServerErrors.push_back(Utf8(request.ReadString(1)));
        if (!ServerErrorsReachClients) return;
      }
      if (command == dsc::ReportRow) {
        PConstCell cell = request.CellAt(1);
        std::string row = std::to_string(source->Id()) + " ";
        if (cell) {
          TCellReadStream stream(cell);
          row += std::to_string(ReadSelection(stream, true)->Selection().GetRow(0)->Object().Addr->ObjectID());
        } else {
          row += "end";
        }
        ReportArrivals.push_back(row);
      }
      source->HandleCommand(command, request, answer);
    });
    return source;
  }
  // A client list of the class's objects in the superclass object (no master), a page of rows;
  // the objects are put into the superclass's list of that class (in one transaction, or in
  // transactions of `batch` objects).
  TClDataSource* OpenSuperList(std::int32_t idt, const std::vector<TObjId>& objects, int page,
                               std::size_t batch = 0) {
    TClDataSource* source = NewClient(idt);
    source->SetIsList(true);
    source->SetPageSize(page);
    ClGroup->RefreshAll();
    // The server lists the class's objects in the superclass object.
    TSrvDataSource* server = Group.GetSrvSource(source->Id());
    EXPECT_NE(nullptr, server);
    TDSLink* link = server ? server->GetActiveMasterLink() : nullptr;
    EXPECT_NE(nullptr, link);
    if (!link || !link->GetMasterRefAddr()) return source;
    const auto superList = static_cast<std::uint16_t>(link->GetMasterRefAddr()->IDA);
    if (batch == 0) batch = std::max<std::size_t>(objects.size(), 1);
    for (std::size_t first = 0; first < objects.size(); first += batch) {
      TWriteBlock block(*Blocks);
      EXPECT_TRUE(QSetCurrentObject(kSuperObjectId));
      for (std::size_t n = first; n < std::min(objects.size(), first + batch); ++n) {
        const auto value = TAtomDataAddr::CreateID(objects[n]);
        EXPECT_TRUE(QListInsertByPath(nullptr, *value, {superList}, {0}));
      }
      block.End(true);
    }
    return source;
  }
  // A client list of all goods (no master: the class's objects), a page of 20 rows.
  void OpenGoods() {
    List = OpenSuperList(Model.Goods, Goods, 20);
    // The price is shown in every row, the name in the current row only.
    PriceCtx = std::make_unique<TAttrSelectionContext>(List, std::make_unique<TOMAttrAddr>(Model.Goods, Model.Price, 0));
    PriceCtx->SetMode(1);
    NameCtx = std::make_unique<TAttrSelectionContext>(List, std::make_unique<TOMAttrAddr>(Model.Goods, Model.GoodsName, 0));
    NameCtx->SetMode(0);
    ClGroup->RefreshAll();
  }
  // The object ids of a client's rows, in order.
  static std::vector<TObjId> RowIds(TClDataSource& source) {
    std::vector<TObjId> ids;
    TDSSelection& selection = source.Selection();
    for (int i = 0; i < selection.GetRowCount(); ++i) {
      const TOMDObjAddr* address = selection.GetRow(i)->Object().Addr.get();
      ids.push_back(address ? address->ObjectID() : 0);
    }
    return ids;
  }
  // The goods (by number) refer to the catalogue; the others to none.
  void ReferTheCatalogue(const std::vector<int>& goods) {
    TWriteBlock block(*Blocks);
    for (int n : goods) {
      EXPECT_TRUE(QSetCurrentObject(Goods[static_cast<std::size_t>(n)]));
      EXPECT_TRUE(QSetRefValue(Model.GoodsCatalogue, 0, Catalogue));
    }
    block.End(true);
  }
  // A second catalogue whose list holds three new goods priced 1, 2 and 3.
  TObjId SecondCatalogue(std::vector<TObjId>& goods) {
    TWriteBlock block(*Blocks);
    for (int price = 1; price <= 3; ++price) {
      TObjId id = 0;
      EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Goods), &id));
      EXPECT_TRUE(QSetFloatValue(Model.Price, 0, price));
      goods.push_back(id);
    }
    TObjId second = 0;
    EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Catalogue), &second));
    for (TObjId good : goods) {
      const auto value = TAtomDataAddr::CreateID(good);
      EXPECT_TRUE(QListInsertByPath(nullptr, *value, {static_cast<std::uint16_t>(Model.Items)}, {0}));
    }
    block.End(true);
    return second;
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

  // The transport the client halves listen on.
  TCustomTransport* ClientEnd = &Pair.Client;
  std::unique_ptr<TDSClGroup> ClGroup;
  std::vector<std::unique_ptr<TClDataSource>> Clients;
  TClDataSource* List = nullptr;
  std::unique_ptr<TAttrSelectionContext> PriceCtx, NameCtx;
  std::vector<std::string> ServerErrors;
  // Whether the client halves hear the errors as well (and show them).
  bool ServerErrorsReachClients = false;
  // The report rows (command 21) as they reached the client: "<id> <object id>", "<id> end".
  std::vector<std::string> ReportArrivals;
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

// A master list with a single-object slave over the master's reference: the master's move
// re-selects the slave in the same group answer, the master's selection first; a master whose
// reference holds no object leaves the slave without a row.
TEST_F(SrvRoadTest, AMastersMoveReselectsItsSingleObjectSlaveInTheSameAnswer) {
  ReferTheCatalogue({1, 2});
  OpenGoods();
  TClDataSource* slave = NewClient(Model.Catalogue);
  const TOMAttrAddr reference(Model.Goods, Model.GoodsCatalogue, 0);
  TDSLink* link = slave->AddMasterLink(List, &reference, false);
  ASSERT_NE(nullptr, link);
  ClGroup->RefreshAll();
  // Both halves hold the same link, with its master and its references.
  TSrvDataSource* server = Group.GetSrvSource(slave->Id());
  ASSERT_NE(nullptr, server);
  ASSERT_EQ(1, server->MasterLinks().Count());
  TDSLink* serverLink = server->MasterLinks().GetLink(0);
  EXPECT_EQ(Group.GetSrvSource(List->Id()), serverLink->Master());
  ASSERT_NE(nullptr, serverLink->GetMasterRefAddr());
  EXPECT_EQ(Model.GoodsCatalogue, serverLink->GetMasterRefAddr()->IDA);
  ASSERT_NE(nullptr, link->GetMasterRefAddr());
  EXPECT_EQ(Model.GoodsCatalogue, link->GetMasterRefAddr()->IDA);
  EXPECT_EQ(List, link->Master());

  struct Case {
    int good;
    std::vector<TObjId> slaveRows;
  };
  const Case cases[] = {{1, {Catalogue}}, {0, {}}, {2, {Catalogue}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.good);
    const int slaveVersion = slave->DataVersion();
    List->GoToObject(TOMDObjAddr::CreateByID(Goods[static_cast<std::size_t>(c.good)]).get());
    ASSERT_EQ(c.good, CurrentGood());
    // One group answer carried both selections, the master's first.
    EXPECT_EQ(slaveVersion + 1, slave->DataVersion());
    EXPECT_LT(List->Selection().Serial, slave->Selection().Serial);
    EXPECT_EQ(c.slaveRows, RowIds(*slave));
    EXPECT_EQ(c.slaveRows.empty() ? nullptr : slave->GetCurrentObjAddr(), slave->GetCurrentObjAddr());
  }
}

// A master list with a list slave that reads its list through the link's master reference: the
// master's move gives the slave the list of the master's new object in the same group answer.
TEST_F(SrvRoadTest, AMastersMoveReselectsItsListSlaveInTheSameAnswer) {
  std::vector<TObjId> secondGoods;
  const TObjId second = SecondCatalogue(secondGoods);
  TClDataSource* catalogues = OpenSuperList(Model.Catalogue, {Catalogue, second}, 20);
  TClDataSource* slave = NewClient(Model.Goods);
  slave->SetIsList(true);
  slave->SetPageSize(5);
  const TOMAttrAddr items(Model.Catalogue, Model.Items, 0);
  ASSERT_NE(nullptr, slave->AddMasterLink(catalogues, &items, false));
  ClGroup->RefreshAll();
  ASSERT_EQ((std::vector<TObjId>{Catalogue, second}), RowIds(*catalogues));
  ASSERT_EQ(Catalogue, catalogues->GetCurrentObjAddr()->ObjectID());
  EXPECT_EQ(5, slave->Selection().GetRowCount());
  EXPECT_EQ(kGoods, slave->Selection().TotalCount);
  // The list is read through the link the client made.
  EXPECT_EQ(slave->MasterLinks().GetLink(0), slave->GetListLink());

  struct Case {
    TObjId catalogue;
    int rows;
    int total;
  };
  const Case cases[] = {{second, 3, 3}, {Catalogue, 5, kGoods}, {second, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalogue);
    const int slaveVersion = slave->DataVersion();
    catalogues->GoToObject(TOMDObjAddr::CreateByID(c.catalogue).get());
    ASSERT_EQ(c.catalogue, catalogues->GetCurrentObjAddr()->ObjectID());
    EXPECT_EQ(slaveVersion + 1, slave->DataVersion());
    EXPECT_LT(catalogues->Selection().Serial, slave->Selection().Serial);
    EXPECT_EQ(c.rows, slave->Selection().GetRowCount());
    EXPECT_EQ(c.total, slave->Selection().TotalCount);
    if (c.catalogue == second) {
      EXPECT_EQ(secondGoods, RowIds(*slave));
    }
  }
}

// The report rows of a master with slaves come interleaved: each master row is followed by the
// rows of its slaves, a list slave's ended by its end mark, and a single-object slave whose
// master's reference holds no object answers with the end mark; the client reads them in step.
TEST_F(SrvRoadTest, AMastersReportRowsComeInterleavedWithItsSlavesRows) {
  // Of the goods priced 1, 2 and 3, the first two refer to the catalogue.
  ReferTheCatalogue({WithPrice(1), WithPrice(2)});
  std::vector<TObjId> secondGoods;
  const TObjId second = SecondCatalogue(secondGoods);
  // Goods priced 1..3 in the goods list, each with its catalogue as a single-object slave.
  OpenGoods();
  List->SetUserFilterText("%{Цена} < 4");
  List->SetUserFilterUsed(true);
  TClDataSource* catalogue = NewClient(Model.Catalogue);
  const TOMAttrAddr reference(Model.Goods, Model.GoodsCatalogue, 0);
  ASSERT_NE(nullptr, catalogue->AddMasterLink(List, &reference, false));
  // The catalogues with their goods priced below 3 as a list slave.
  TClDataSource* catalogues = OpenSuperList(Model.Catalogue, {Catalogue, second}, 20);
  TClDataSource* goods = NewClient(Model.Goods);
  goods->SetIsList(true);
  goods->SetPageSize(5);
  goods->SetUserFilterText("%{Цена} < 3");
  goods->SetUserFilterUsed(true);
  const TOMAttrAddr items(Model.Catalogue, Model.Items, 0);
  ASSERT_NE(nullptr, goods->AddMasterLink(catalogues, &items, false));
  ClGroup->RefreshAll();

  const auto row = [](TClDataSource* source, TObjId object) {
    return std::to_string(source->Id()) + " " + std::to_string(object);
  };
  const auto end = [](TClDataSource* source) { return std::to_string(source->Id()) + " end"; };
  const auto good = [this](long double price) { return Goods[static_cast<std::size_t>(WithPrice(price))]; };
  ReportArrivals.clear();
  List->RequestReportSelection();
  std::vector<std::string> expected;
  for (long double price : {1.0L, 2.0L, 3.0L}) {
    const TObjId object = good(price);
    expected.push_back(row(List, object));
    const bool refers = price < 3;
    expected.push_back(refers ? row(catalogue, Catalogue) : end(catalogue));
  }
  expected.push_back(end(List));
  // Each pair of a good and its catalogue's answer comes together, in the list's order.
  std::vector<std::string> arrived = ReportArrivals;
  ASSERT_EQ(expected.size(), arrived.size());
  std::vector<std::vector<std::string>> pairs, wanted;
  for (std::size_t i = 0; i + 1 < arrived.size(); i += 2) pairs.push_back({arrived[i], arrived[i + 1]});
  for (std::size_t i = 0; i + 1 < expected.size(); i += 2) wanted.push_back({expected[i], expected[i + 1]});
  std::sort(pairs.begin(), pairs.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(wanted, pairs);
  EXPECT_EQ(end(List), arrived.back());
  // The client reads a master row and its single-object slave follows it: the catalogue's row,
  // or its end mark.
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(List->NextReportRow());
    const TObjId object = List->GetCurrentObjAddr()->ObjectID();
    const bool refers = object == good(1) || object == good(2);
    EXPECT_EQ(refers ? kDSReportLoaded : kDSReportEnd, catalogue->ReportState());
    if (refers) {
      EXPECT_EQ(std::vector<TObjId>{Catalogue}, RowIds(*catalogue));
    }
  }
  EXPECT_FALSE(List->NextReportRow());

  // A list slave's rows and end mark follow each master row.
  ReportArrivals.clear();
  catalogues->RequestReportSelection();
  const std::vector<std::string> listExpected = {
      row(catalogues, Catalogue), row(goods, good(1)), row(goods, good(2)), end(goods),
      row(catalogues, second),    row(goods, secondGoods[0]), row(goods, secondGoods[1]), end(goods),
      end(catalogues)};
  EXPECT_EQ(listExpected, ReportArrivals);
  for (const auto& [master, slaveRows] :
       std::vector<std::pair<TObjId, std::vector<TObjId>>>{{Catalogue, {good(1), good(2)}},
                                                           {second, {secondGoods[0], secondGoods[1]}}}) {
    ASSERT_TRUE(catalogues->NextReportRow());
    EXPECT_EQ(master, catalogues->GetCurrentObjAddr()->ObjectID());
    std::vector<TObjId> read;
    while (goods->NextReportRow()) read.push_back(goods->GetCurrentObjAddr()->ObjectID());
    std::sort(read.begin(), read.end());
    std::vector<TObjId> sorted = slaveRows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, read);
  }
  EXPECT_FALSE(catalogues->NextReportRow());
}

// The links a client makes, sets and removes stay in step with the server half's: a link made
// after the server listed the class's objects by itself takes that list's place at the same
// position, request 24 reaches the same link, a removed link leaves both lists, and an index the
// client has no link at is refused.
TEST_F(SrvRoadTest, TheClientsLinksStayInStepWithTheServerHalfs) {
  std::vector<TObjId> secondGoods;
  const TObjId second = SecondCatalogue(secondGoods);
  TClDataSource* goods = OpenSuperList(Model.Goods, Goods, 5);
  TSrvDataSource* server = Group.GetSrvSource(goods->Id());
  ASSERT_NE(nullptr, server);
  ASSERT_EQ(1, server->MasterLinks().Count());  // made by the server half alone
  ASSERT_EQ(0, goods->MasterLinks().Count());
  TClDataSource* catalogues = OpenSuperList(Model.Catalogue, {Catalogue, second}, 20);
  ClGroup->RefreshAll();

  const TOMAttrAddr items(Model.Catalogue, Model.Items, 0);
  TDSLink* link = goods->AddMasterLink(catalogues, &items, false);
  ASSERT_NE(nullptr, link);
  ASSERT_EQ(1, server->MasterLinks().Count());
  TDSLink* serverLink = server->MasterLinks().GetLink(0);
  EXPECT_EQ(Group.GetSrvSource(catalogues->Id()), serverLink->Master());
  ASSERT_NE(nullptr, serverLink->GetMasterRefAddr());
  EXPECT_EQ(Model.Items, serverLink->GetMasterRefAddr()->IDA);
  catalogues->GoToObject(TOMDObjAddr::CreateByID(second).get());
  EXPECT_EQ(secondGoods, RowIds(*goods));
  EXPECT_EQ(link, goods->GetListLink());

  // Request 24 gives the server's link its master object.
  goods->SetLinkMasterObject(link, TOMDObjAddr::CreateByID(Catalogue).get());
  ASSERT_NE(nullptr, serverLink->GetMasterObject());
  EXPECT_EQ(Catalogue, serverLink->GetMasterObject()->ObjectID());
  TDSLink stranger;
  EXPECT_THROW_MSG(goods->SetLinkMasterObject(&stranger, nullptr), plat::Exception,
                   "Связь не относится к этому источнику");

  // A removed link leaves both halves; the active link behind it stays active in both.
  TDSLink* other = goods->AddMasterLink(catalogues, &items, false);
  ASSERT_NE(nullptr, other);
  goods->SetActiveMasterLink(other);
  ASSERT_EQ(2, server->MasterLinks().Count());
  EXPECT_EQ(server->MasterLinks().GetLink(1), server->GetActiveMasterLink());
  goods->DeleteMasterLink(link);
  ASSERT_EQ(1, server->MasterLinks().Count());
  EXPECT_EQ(other, goods->GetActiveMasterLink());
  EXPECT_EQ(server->MasterLinks().GetLink(0), server->GetActiveMasterLink());
  EXPECT_EQ(Model.Items, server->MasterLinks().GetLink(0)->GetMasterRefAddr()->IDA);

  // Removed from both halves: the server lists the class's objects by itself again.
  goods->DeleteMasterLink(other);
  EXPECT_EQ(0, goods->MasterLinks().Count());
  EXPECT_EQ(0, server->MasterLinks().Count());
  ClGroup->RefreshAll();
  EXPECT_EQ(kGoods, goods->Selection().TotalCount);
  ASSERT_EQ(1, server->MasterLinks().Count());
  // The server's own link is no link of the client's.
  const std::string name = "TSrvDataSource" + std::to_string(goods->Id());
  Pair.Client.Post(name, dsc::DeleteMasterLink, {0});
  EXPECT_EQ(std::vector<std::string>{Utf8("Нет связи с мастером с номером 0")}, ServerErrors);
  ServerErrors.clear();
  EXPECT_EQ(1, server->MasterLinks().Count());
  EXPECT_THROW_MSG(Pair.Client.Call(name, dsc::SetLinkMaster, {true, 0, nullptr}), plat::Exception,
                   "Нет связи с мастером с номером 0");
}


// The moves of the current row, each followed by a write, over the transport pair; every row
// shown also carries its own good's price.
TEST_F(SrvRoadTest, AfterEveryMoveAWriteReachesTheGoodTheFormShows) {
  List = OpenSuperList(Model.Goods, Goods, 10);
  PriceCtx = std::make_unique<TAttrSelectionContext>(List, std::make_unique<TOMAttrAddr>(Model.Goods, Model.Price, 0));
  PriceCtx->SetMode(1);
  TMoveRoad road;
  road.List = List;
  road.Group = ClGroup.get();
  road.Goods = Model.Goods;
  road.Name = Model.GoodsName;
  road.Ids = Goods;
  road.StoredName = [this](TObjId id) {
    TReadBlock block(*Blocks);
    return ReadObjAttrStrByID(id, Model.GoodsName, 0);
  };
  road.RenameElsewhere = [this](TObjId id, const std::string& name) {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(id));
    ASSERT_TRUE(QSetStrValue(Model.GoodsName, 0, name));
    block.End(true);
  };
  road.CheckRows = [this] { RowPrices(); };
  RunMovesThenWrites(road);
}

// A peer that moves the current row while an edit runs, without applying it first, is refused
// and the edit's good stays current: the writes that follow reach the good the form shows.
TEST_F(SrvRoadTest, TheServerHalfRefusesAMoveWhileAnEditRuns) {
  OpenGoods();
  ASSERT_NE(nullptr, List->GetCurrentObjAddr());
  const TObjId edited = List->GetCurrentObjAddr()->ObjectID();
  List->BeginModify(dmtEdit, nullptr, false);
  TSrvDataSource* server = Group.GetSrvSource(List->Id());
  ASSERT_NE(nullptr, server);
  const std::string handler = "TSrvDataSource" + std::to_string(List->Id());
  const TOMAttrAddr price(Model.Goods, Model.Price, 0);
  const std::unique_ptr<TOMDObjAddr> other = TOMDObjAddr::CreateByID(Goods[7]);
  struct Case {
    const char* name;
    std::function<void()> request;
  };
  const Case cases[] = {
      {"seek", [&] { Pair.Client.Call(handler, dsc::GoToObject, {ValueToCell(other.get())}); }},
      {"search", [&] { Pair.Client.Call(handler, dsc::Locate, {ValueToCell(&price), "2500"}); }},
      {"row", [&] { Pair.Client.Call(handler, dsc::Move, {0, 1, false}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(c.request(), plat::Exception, "Перемещение при модификации недопустимо");
    ASSERT_NE(nullptr, server->GetCurrentAddr());
    EXPECT_EQ(edited, server->GetCurrentAddr()->ObjectID());
  }
  const TOMAttrAddr nameAttr(Model.Goods, Model.GoodsName, 0);
  List->SetAttrValue(nameAttr, AtomValueToCell(*TAtomString::CreateStr("Правка")), false, 0);
  List->EndModify(true, false);
  ClGroup->RefreshAll();
  EXPECT_EQ(edited, List->GetCurrentObjAddr()->ObjectID());
  EXPECT_TEXT_EQ("Правка", CurrentName());
  TReadBlock block(*Blocks);
  EXPECT_TEXT_EQ("Правка", ReadObjAttrStrByID(edited, Model.GoodsName, 0));
}

// Local mode: both halves on one client core transport, whose posts wait in the application's
// message queue. A report longer than the queue holds must reach the client whole.
class SrvRoadLocalTest : public SrvRoadTest {
 protected:
  void SetUp() override {
    SrvRoadTest::SetUp();
    plat::UseTestFont(true);  // the notice of a server error draws text
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{100, 100}),
                                   std::move(clock));
    plat::Application().OnMessage = [this](plat::TMsg& message, bool& handled) {
      Core.HandleAppMessage(message, handled);
    };
    // A row that never comes would otherwise wait for ever on the manual clock: idle time
    // passes at once, so a lost row ends the read at the network time-out.
    plat::Application().OnIdle = [this] {
      Clock->Advance(5000);
      plat::Application().Backend().Wake();
    };
    Core.Local = true;
    Core.SetAnswerErrors(true);
    Core.SetOpen(true);
    ClientEnd = &Core;
    ServerErrorsReachClients = true;
    Group.SetTransport(&Core);
    ClGroup->SetTransport(&Core);
  }
  void TearDown() override {
    PriceCtx.reset();
    NameCtx.reset();
    Clients.clear();
    ClGroup.reset();
    plat::Application().OnIdle = nullptr;
    plat::Application().OnMessage = nullptr;
    plat::Application().Finalize();
    plat::UseTestFont(false);
    SrvRoadTest::TearDown();
  }

  // More goods than the queue holds, in a list of their own; made in batches, as the store's
  // small cell table of this fixture takes them.
  TClDataSource* OpenLongList(std::vector<TObjId>& goods) {
    constexpr std::size_t kRows = plat::TMessageQueue::kLimit + 50;
    constexpr std::size_t kBatch = 100;
    while (goods.size() < kRows) {
      TWriteBlock block(*Blocks);
      for (std::size_t n = 0; n < kBatch && goods.size() < kRows; ++n) {
        TObjId id = 0;
        EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Goods), &id));
        goods.push_back(id);
      }
      block.End(true);
    }
    return OpenSuperList(Model.Goods, goods, 20, kBatch);
  }
  // The list's report rows as the client reads them, until the end or an error.
  static std::vector<TObjId> ReadReport(TClDataSource& list) {
    std::vector<TObjId> read;
    while (list.NextReportRow()) read.push_back(list.GetCurrentObjAddr()->ObjectID());
    return read;
  }

  plat::TManualClock* Clock = nullptr;
  TClientCoreTransport Core;
};

TEST_F(SrvRoadLocalTest, AReportLongerThanTheMessageQueueDeliversEveryRowInOrder) {
  std::vector<TObjId> goods;
  TClDataSource* list = OpenLongList(goods);
  list->RequestReportSelection();
  std::vector<TObjId> read;
  ASSERT_TRUE(list->NextReportRow());
  read.push_back(list->GetCurrentObjAddr()->ObjectID());
  EXPECT_GT(Core.BacklogCount(), 0u) << "the rows outgrew the queue";
  const std::vector<TObjId> rest = ReadReport(*list);
  read.insert(read.end(), rest.begin(), rest.end());
  EXPECT_EQ(kDSReportEnd, list->ReportState() & kDSReportEnd) << "the end mark came";
  ASSERT_EQ(goods.size(), read.size());
  EXPECT_TRUE(read == goods) << "the rows come in the list's order";
  EXPECT_EQ(0u, Core.BacklogCount());
  EXPECT_EQ(0, Core.PendingCount());
}

TEST_F(SrvRoadLocalTest, AReportRowThatCannotBeDeliveredEndsTheReportWithAnErrorNamingIt) {
  std::vector<TObjId> goods;
  TClDataSource* list = OpenLongList(goods);
  list->SetName("Товары");
  ClGroup->RefreshAll();
  // No room beyond the queue: the first row it refuses fails.
  Core.LocalBacklogBytes = 0;
  list->RequestReportSelection();
  std::vector<TObjId> read;
  std::string error;
  try {
    while (list->NextReportRow()) read.push_back(list->GetCurrentObjAddr()->ObjectID());
  } catch (const plat::Exception& raised) {
    error = raised.Message;
  }
  // The rows the queue took come first, in order; then the error, never a quiet end.
  EXPECT_NE(std::string::npos, error.find("\"Товары\""));
  EXPECT_NE(std::string::npos, error.find("прерван"));
  EXPECT_EQ(0, list->ReportState() & kDSReportEnd);
  ASSERT_LT(read.size(), goods.size());
  EXPECT_FALSE(read.empty());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), goods.begin()));
  // The server's error notice was collected rather than shown.
  ASSERT_EQ(1u, ServerErrors.size());
  EXPECT_EQ(Utf8(error), ServerErrors[0]);
  ServerErrors.clear();
}

}  // namespace
}  // namespace kr::test
