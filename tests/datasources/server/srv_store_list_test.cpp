// The server list on a real store: the list and its order resolved through the master link and
// the catalogue's sortings, windows, moves, narrowing and search over the data engine's lists,
// and the number of objects opened for each.
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "datasources/base/cell_streams.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "datasources/server/object_search.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "platform/paths.h"
#include "report_rows.h"
#include "srv_store_fixture.h"

namespace kr::test {
namespace {

TEST_F(SrvStoreTest, TheListIsResolvedThroughTheMasterLinkAndTheSorting) {
  struct Case {
    std::int32_t sort;        // the sorting attribute (0 none)
    std::int32_t listIDA;     // the attribute read on the catalogue
    std::int32_t orderIDA;    // the order attribute on the goods (0 unordered)
  };
  const Case cases[] = {
      {Model.Price, Model.ByPrice, Model.Price},
      {Model.GoodsName, Model.ByName, Model.GoodsName},
      {0, Model.Items, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    TSrvDataSource* source = NewGoodsList(c.sort);
    const TOMAttrAddr* sort = source->GetSortAttr();
    TSrvDataSource::TListParts parts = source->ResolveList(sort, 31);
    ASSERT_NE(nullptr, parts.Link);
    EXPECT_EQ(parts.Link, source->GetActiveMasterLink());
    ASSERT_NE(nullptr, parts.Owner);
    EXPECT_EQ(Catalogue, parts.Owner->ObjectID());
    ASSERT_NE(nullptr, parts.ListPath);
    EXPECT_EQ(c.listIDA, parts.ListPath->IDA);
    EXPECT_EQ(c.orderIDA, parts.OrderPath ? parts.OrderPath->IDA : 0);
    // Only the parts asked for are handed out.
    TSrvDataSource::TListParts some = source->ResolveList(sort, TSrvDataSource::kPartListPath);
    EXPECT_EQ(nullptr, some.Owner);
    EXPECT_EQ(nullptr, some.Link);
    EXPECT_NE(nullptr, some.ListPath);
  }
}

TEST_F(SrvStoreTest, WithoutAMasterTheListIsTheSuperclassObjectsAndAFilterKeyNeedsASorting) {
  // A class without master lists its objects through its relation to the superclass.
  auto* orphan = static_cast<TSrvDataSource*>(Group.CreateDataSource(&TStoreSrvDS::ClassInfo(), 0));
  Sources.emplace_back(orphan);
  orphan->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Goods));
  orphan->SetIsList(true);
  TSrvDataSource::TListParts parts = orphan->ResolveList(nullptr, 31);
  ASSERT_NE(nullptr, parts.Link);
  EXPECT_EQ(parts.Link, orphan->GetActiveMasterLink());
  ASSERT_NE(nullptr, parts.Owner);
  EXPECT_EQ(kSuperObjectId, parts.Owner->ObjectID());

  TSrvDataSource* source = NewGoodsList(0);
  TDSSortingProps props;
  props.SetFilterKey(std::make_unique<TOMAttrAddr>(Model.Goods, Model.Price, 0));
  source->Record().WriteCell(dsf::SortingProps, props.WriteToRecord());
  TRoute path = RouteFromArray({static_cast<std::uint32_t>(dsf::SortingProps)});
  source->ParamChanged(path);
  FreeRoute(path);
  EXPECT_THROW_MSG(source->ResolveList(nullptr, 31), plat::Exception,
                   "Не удалось получить список с заданным фильтром по \"Цена\"");
}

TEST_F(SrvStoreTest, WindowsOverTheSortedListsAtTheStartMiddleAndEnd) {
  struct Case {
    bool inverted;
    long double currentPrice;
    std::vector<long double> expected;
    int expectedIndex;
  };
  std::vector<long double> invertedEnd;
  for (int p = 20; p >= 1; --p) invertedEnd.push_back(p);
  const Case cases[] = {
      {false, 3, PriceRange(1, 20), 2},
      {false, 1500, PriceRange(1490, 1509), 10},
      {false, 3000, PriceRange(2981, 3000), 19},
      {true, 3, invertedEnd, 17},
  };
  BeginRead();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.currentPrice));
    TSrvDataSource* source = NewGoodsList(Model.Price);
    source->SetInvertList(c.inverted);
    Place(*source, WithPrice(c.currentPrice), 20, 10);
    EXPECT_EQ(c.expected, Prices(source->BuildWindow()));
    EXPECT_EQ(c.expectedIndex, source->Selection().CurrentIndex);
    EXPECT_EQ(kGoods, source->Selection().TotalCount);
    ASSERT_NE(nullptr, source->Selection().OrderAttr());
    EXPECT_EQ(Model.ByPrice, source->Selection().OrderAttr()->IDA);
  }
}

TEST_F(SrvStoreTest, TheTextSortingOrdersByName) {
  BeginRead();
  TSrvDataSource* source = NewGoodsList(Model.GoodsName);
  // The good named "Товар 0000" is good 0; its window starts the list.
  Place(*source, 0, 5, 0);
  std::vector<std::string> names;
  for (const auto& row : source->BuildWindow()) names.push_back(NameOf(NumberOf(*row)));
  EXPECT_EQ((std::vector<std::string>{"Товар 0000", "Товар 0001", "Товар 0002", "Товар 0003", "Товар 0004"}),
            names);
  EXPECT_FALSE(source->Navigation() & kDSNavBefore);
}

// Objects opened while a window is built, paged through and searched by seek: about a
// window's worth each time, never the list.
TEST_F(SrvStoreTest, BuildingMovingAndSeekingOpenAboutAWindowOfObjects) {
  BeginRead();
  TSrvDataSource* source = NewGoodsList(Model.Price);
  Place(*source, WithPrice(1500), 20, 10);
  const auto opened = [&](auto&& work) {
    const int before = source->ObjectLoads();
    work();
    return source->ObjectLoads() - before;
  };
  EXPECT_LE(opened([&] { ASSERT_EQ(20u, source->BuildWindow().size()); }), 25);
  for (int page = 0; page < 3; ++page) {
    EXPECT_LE(opened([&] {
      source->Move(1, 1, true);
      source->BuildWindow();
    }), 25);
  }
  // Each page walks on from the last row and keeps the current row last.
  EXPECT_EQ(PriceRange(1541, 1560), Prices(source->BuildWindow()));
  EXPECT_EQ(19, source->Selection().CurrentIndex);
  const TOMAttrAddr price(Model.Goods, Model.Price, 0);
  EXPECT_LE(opened([&] { EXPECT_TRUE(source->Locate(price, "2500")); }), 5);
  EXPECT_EQ(2500, PriceOf(NumberOf(*source->GetCurrentAddr())));
  EXPECT_LE(opened([&] { source->BuildWindow(); }), 25);
  // A filter on the order attribute narrows by seeking and tests the keys alone.
  TDSFilter filter;
  filter.SetContextClass(std::make_unique<TOMTypeAddr>(Model.Goods));
  filter.SetVarList(&source->Vars());
  filter.SetText("%{Цена} >= 100 and %{Цена} < 110 or %{Цена} = 2000");
  source->Record().WriteCell(dsf::UserFilter, filter.WriteToRecord());
  source->SetUserFilterUsed(true);
  TRoute path = RouteFromArray({static_cast<std::uint32_t>(dsf::UserFilter)});
  source->ParamChanged(path);
  FreeRoute(path);
  Place(*source, WithPrice(105), 20, 0);
  std::vector<long double> passing = PriceRange(100, 109);
  passing.push_back(2000);
  // The walk passes some 2900 keys to the end; only the keys are tested.
  EXPECT_LE(opened([&] { EXPECT_EQ(passing, Prices(source->BuildWindow())); }), 25);
}

// A filter set while the current object fails it: the window holds only passing objects and its
// current row is one of them, whether the filter narrows by the order key or loads the objects.
TEST_F(SrvStoreTest, AWindowAroundACurrentObjectThatFailsANewFilterHoldsOnlyPassingRows) {
  struct Case {
    std::int32_t sortIDA;
    int wantedIndex;
  };
  const Case cases[] = {
      {Model.Price, 0}, {Model.Price, 10}, {Model.Price, 19},
      {Model.GoodsName, 0}, {Model.GoodsName, 10}, {Model.GoodsName, 19},
  };
  BeginRead();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sorting " << c.sortIDA << ", index " << c.wantedIndex);
    TSrvDataSource* source = NewGoodsList(c.sortIDA);
    Place(*source, WithPrice(2500), 20, c.wantedIndex);
    ASSERT_EQ(20u, source->BuildWindow().size());
    TDSFilter filter;
    filter.SetContextClass(std::make_unique<TOMTypeAddr>(Model.Goods));
    filter.SetVarList(&source->Vars());
    filter.SetText("%{Цена} >= 100 and %{Цена} < 110");
    source->Record().WriteCell(dsf::UserFilter, filter.WriteToRecord());
    source->SetUserFilterUsed(true);
    TRoute path = RouteFromArray({static_cast<std::uint32_t>(dsf::UserFilter)});
    source->ParamChanged(path);
    FreeRoute(path);
    Place(*source, WithPrice(2500), 20, c.wantedIndex);
    std::vector<long double> prices = Prices(source->BuildWindow());
    const int index = source->Selection().CurrentIndex;
    ASSERT_FALSE(prices.empty());
    ASSERT_LT(index, static_cast<int>(prices.size()));
    const long double atCurrent = prices[static_cast<std::size_t>(index)];
    EXPECT_TRUE(atCurrent >= 100 && atCurrent < 110) << static_cast<double>(atCurrent);
    std::sort(prices.begin(), prices.end());
    EXPECT_EQ(PriceRange(100, 109), prices);
  }
}

TEST_F(SrvStoreTest, SearchesFindByScanSeekPatternAndWithFilters) {
  BeginRead();
  TSrvDataSource* source = NewGoodsList(Model.GoodsName);
  const TOMAttrAddr name(Model.Goods, Model.GoodsName, 0);
  const TOMAttrAddr price(Model.Goods, Model.Price, 0);
  struct Case {
    const TOMAttrAddr* attr;
    const char* text;
    bool found;
    std::string name;  // of the found good
  };
  const Case cases[] = {
      {&name, "Товар 0042", true, "Товар 0042"},      // seek on the list's own order
      {&name, "товар 01*", true, "Товар 0100"},       // pattern, letter case ignored
      {&name, "Товар 9999", false, ""},
      {&price, "17", true, ""},                       // scan through the objects
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    source->ClearCurrent();
    EXPECT_EQ(c.found, source->Locate(*c.attr, c.text));
    if (!c.found) continue;
    ASSERT_NE(nullptr, source->GetCurrentAddr());
    const int n = NumberOf(*source->GetCurrentAddr());
    if (!c.name.empty()) EXPECT_TEXT_EQ(c.name, NameOf(n));
    else EXPECT_EQ(17, PriceOf(n));
  }
  // With an external filter dropping every good of an even price, the search passes them by.
  source->ExternalFilter.push_back([this](const TOMDObjAddr* object, bool& passes) {
    if (object && static_cast<int>(PriceOf(NumberOf(*object))) % 2 == 0) passes = false;
  });
  source->ResetFilterFlags();
  EXPECT_TRUE(source->Locate(price, "17"));
  EXPECT_FALSE(source->Locate(price, "18"));
}

TEST_F(SrvStoreTest, AMissingSortingIsBuiltBeforeTheNextRead) {
  // A second catalogue whose price sorting was never filled.
  TObjId second = 0;
  {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Catalogue), &second));
    for (int n = 0; n < 3; ++n) {
      const auto value = TAtomDataAddr::CreateID(Goods[static_cast<std::size_t>(n)]);
      EXPECT_TRUE(QListInsertByPath(nullptr, *value, {static_cast<std::uint16_t>(Model.Items)}, {0}));
    }
    block.End(true);
  }
  TSrvDataSource* source = NewGoodsList(Model.Price);
  TDSLink* link = source->MasterLinks().GetLink(0);
  link->Master()->SetCurrentObjAddr(TOMDObjAddr::CreateByID(second));
  link->InvalidateMasterObject();
  {
    TReadBlock read(*Blocks);
    Place(*source, 0, 20, 0);
    source->BuildWindow();
  }
  EXPECT_EQ(1, source->PendingRecalcs());
  EXPECT_TRUE(Group.IsChanged(source));
  source->RunListRecalcs();
  EXPECT_EQ(0, source->PendingRecalcs());
}

// The sort attribute set on a list already read (as a header click sets it) and then the list
// inverted: each next window comes in the new order, the first name or the last one on top.
TEST_F(SrvStoreTest, ASortAttributeSetOnAReadListOrdersTheNextWindow) {
  BeginRead();
  TSrvDataSource* source = NewGoodsList(0);
  const auto window = [&](int good) {
    Place(*source, good, 5, 0);
    std::vector<std::string> names;
    for (const auto& row : source->BuildWindow()) names.push_back(NameOf(NumberOf(*row)));
    return names;
  };
  // Unsorted, the catalogue's own order: goods 0..4.
  std::vector<std::string> own;
  for (int n = 0; n < 5; ++n) own.push_back(NameOf(n));
  EXPECT_EQ(own, window(0));

  int last = 0;
  for (int n = 0; n < kGoods; ++n)
    if (NameOf(n) > NameOf(last)) last = n;
  struct Case {
    const char* step;
    bool inverted;
    int good;  // the current object, on the window's first row
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"by name", false, 0, {"Товар 0000", "Товар 0001", "Товар 0002", "Товар 0003", "Товар 0004"}},
      {"inverted", true, last, {"Товар 2999", "Товар 2998", "Товар 2997", "Товар 2996", "Товар 2995"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Written as the client's record changes arrive: the field, then its change.
    source->SetSortAttr(std::make_unique<TOMAttrAddr>(Model.Goods, Model.GoodsName, 0));
    source->SetInvertList(c.inverted);
    for (int field : {dsf::SortAttr, dsf::InvertList}) {
      TRoute path = RouteFromArray({static_cast<std::uint32_t>(field)});
      source->ParamChanged(path);
      FreeRoute(path);
    }
    EXPECT_EQ(c.expected, window(c.good));
    ASSERT_NE(nullptr, source->Selection().OrderAttr());
    EXPECT_EQ(Model.ByName, source->Selection().OrderAttr()->IDA);
  }
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// A list reached through an incoming relation whose end holds a wider class shows the objects
// of the data source's class only.
TEST_F(SrvStoreTest, TheListLinkNarrowsToTheDataSourcesClass) {
  std::vector<TObjId> services;
  {
    TWriteBlock block(*Blocks);
    for (int n = 0; n < 3; ++n) {
      TObjId id = 0;
      EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.ServiceGoods), &id));
      EXPECT_TRUE(QSetFloatValue(Model.Price, 0, 1000.5L + n * 10));
      services.push_back(id);
    }
    EXPECT_TRUE(QSetCurrentObject(Catalogue));
    for (int n = 0; n < 3; ++n) {
      const auto value = TAtomDataAddr::CreateID(services[static_cast<std::size_t>(n)]);
      const auto price = TAtomFloat::CreateNum(1000.5L + n * 10);
      EXPECT_TRUE(QListInsertByPath(price.get(), *value, {static_cast<std::uint16_t>(Model.ByPrice)}, {0}));
    }
    block.End(true);
  }
  BeginRead();
  TSrvDataSource* source = NewGoodsList(Model.Price, Model.ServiceGoods);
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(services[1]));
  source->Selection().SetRowCount(20);
  source->Selection().CurrentIndex = 0;
  std::vector<TObjId> rows;
  for (const auto& row : source->BuildWindow()) rows.push_back(row->ObjectID());
  EXPECT_EQ(services, rows);
  EXPECT_TRUE(source->FilterFlags() & kDSFilterClass);
  EXPECT_EQ(1, source->Selection().CurrentIndex);
  EXPECT_EQ(kDSNavPrev | kDSNavNext, source->Navigation());
}

// A single-object slave takes the object its master's reference holds; none when it holds none.
TEST_F(SrvStoreTest, ASingleObjectSlaveFollowsItsMastersReference) {
  {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(Goods[1]));
    EXPECT_TRUE(QSetRefValue(Model.GoodsCatalogue, 0, Catalogue));
    block.End(true);
  }
  TSrvDataSource* goods = NewGoodsList(Model.Price);
  auto* slave = static_cast<TSrvDataSource*>(Group.CreateDataSource(&TStoreSrvDS::ClassInfo(), 0));
  Sources.emplace_back(slave);
  slave->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Catalogue));
  const TOMAttrAddr reference(Model.Goods, Model.GoodsCatalogue, 0);
  TDSLink* link = slave->AddMasterLink(goods, &reference, false);
  ASSERT_NE(nullptr, link);
  BeginRead();
  goods->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Goods[0]));
  goods->UpdateSlaves();
  EXPECT_TRUE(slave->SingleObject(true).empty());
  EXPECT_TRUE(Group.IsChanged(slave));

  goods->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Goods[1]));
  Group.ClearChanged();
  goods->UpdateSlaves();
  EXPECT_TRUE(Group.IsChanged(slave));
  std::vector<std::unique_ptr<TOMDObjAddr>> found = slave->SingleObject(true);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(Catalogue, found[0]->ObjectID());
  // Without re-resolving, the current object stands; a moved master clears it.
  slave->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Catalogue));
  EXPECT_EQ(Catalogue, slave->SingleObject(false).at(0)->ObjectID());
  // While the slaves are suppressed only those on the changed list are told.
  Group.ClearChanged();
  goods->SetSlavesSuppressed(true);
  goods->UpdateSlaves();
  EXPECT_NE(nullptr, slave->GetCurrentAddr());
  Group.AddChanged(slave);
  goods->UpdateSlaves();
  EXPECT_EQ(nullptr, slave->GetCurrentAddr());
  // A blocked link tells nothing.
  slave->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Catalogue));
  goods->SetSlavesSuppressed(false);
  Group.ClearChanged();
  link->SetBlocked(true);
  goods->UpdateSlaves();
  EXPECT_FALSE(Group.IsChanged(slave));
  EXPECT_NE(nullptr, slave->GetCurrentAddr());
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// An exact search takes only an equal text, letter case aside: by seeking in the name sorting
// and by scanning the unordered list, whose names are read from the store.
TEST_F(SrvStoreTest, AnExactSearchTakesOnlyAnEqualText) {
  BeginRead();
  const TOMAttrAddr name(Model.Goods, Model.GoodsName, 0);
  struct Case {
    std::int32_t sort;  // the name: a seek; 0: a scan
    const char* text;
    const char* found;  // the name of the good found; "" for none
    bool exactFound;
  };
  const Case cases[] = {
      {Model.GoodsName, "Товар 0042", "Товар 0042", true},
      // No equal key: the first key above the text stays the answer, not marked exact.
      {Model.GoodsName, "Товар 004", "Товар 0040", false},
      {0, "товар 0042", "Товар 0042", true},
      // A scan matches "Товар 0040" by prefix but passes it over: it is not equal.
      {0, "Товар 004", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    auto* source = static_cast<TStoreSrvDS*>(NewGoodsList(c.sort));
    source->OpenList(false);
    ASSERT_NE(nullptr, source->List());
    const std::unique_ptr<TAtomValue> value = TAtomString::CreateStr(c.text);
    TObjectSearch search;
    search.List = source->List();
    search.Keyed = c.sort != 0;
    search.Value = value.get();
    search.ExactWanted = true;
    search.ExactFound = !c.exactFound;
    search.ReadValue = [&](const TOMDObjAddr& object) { return source->ReadObjectValue(object, name, 0); };
    const std::unique_ptr<TOMDObjAddr> found = SearchObject(search);
    source->CloseList();
    EXPECT_EQ(c.exactFound, search.ExactFound);
    if (*c.found == 0) {
      EXPECT_EQ(nullptr, found);
      continue;
    }
    ASSERT_NE(nullptr, found);
    EXPECT_TEXT_EQ(c.found, NameOf(NumberOf(*found)));
  }
}

// While a master posts report rows, a slave's rows follow each of the master's rows at once and
// only once, also when the slave was waiting on the group's changed list; a master without an
// object still lets its slave end its rows.
TEST_F(SrvStoreTest, ASlavesReportRowsFollowItsMastersRowOnce) {
  {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(Goods[1]));
    EXPECT_TRUE(QSetRefValue(Model.GoodsCatalogue, 0, Catalogue));
    block.End(true);
  }
  auto* goods = static_cast<TSrvDataSource*>(Group.CreateDataSource(&TStoreSrvDS::ClassInfo(), 0));
  Sources.emplace_back(goods);
  goods->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Goods));
  auto* slave = static_cast<TSrvDataSource*>(Group.CreateDataSource(&TStoreSrvDS::ClassInfo(), 0));
  Sources.emplace_back(slave);
  slave->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Catalogue));
  const TOMAttrAddr reference(Model.Goods, Model.GoodsCatalogue, 0);
  ASSERT_NE(nullptr, slave->AddMasterLink(goods, &reference, false));

  std::vector<std::string> rows;
  const auto record = [&rows](const char* side) { return ReportRowRecorder(rows, side); };
  Pair.Client.RegisterHandler("TClDataSource" + std::to_string(goods->Id()), record("m"));
  Pair.Client.RegisterHandler("TClDataSource" + std::to_string(slave->Id()), record("s"));

  struct Case {
    bool withObject;
    bool slaveWaiting;  // on the group's changed list before the report
    std::vector<std::string> expected;
  };
  const std::string row = "m " + std::to_string(Goods[1]);
  const std::string slaveRow = "s " + std::to_string(Catalogue);
  const Case cases[] = {
      {true, false, {row, slaveRow}},
      {true, true, {row, slaveRow}},
      {false, false, {"s end", "m end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.withObject << c.slaveWaiting);
    rows.clear();
    goods->ClearCurrent();
    if (c.withObject) goods->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Goods[1]));
    Group.ClearChanged();
    if (c.slaveWaiting) Group.AddChanged(slave);
    goods->RepSelectionGenerate();
    EXPECT_EQ(c.expected, rows);
    EXPECT_FALSE(goods->ReportGenerating());
    EXPECT_EQ(0, TSrvDataSource::ReportDepth());
  }
  // Outside a report the slave only waits for the next group answer.
  rows.clear();
  Group.ClearChanged();
  goods->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Goods[0]));
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(Group.IsChanged(slave));
}

// A group answer begins with the number of the data's state it was read in: a committed change
// gives the next answer a newer one (the client's tree checks compare it).
TEST_F(SrvStoreTest, AGroupAnswerCarriesTheStateOfTheDataItWasReadIn) {
  TSrvDataSource* list = NewGoodsList(0);
  list->Selection().SetRowCount(3);
  const auto state = [this, list] {
    Group.AddChanged(list);
    PCell cell = Group.BuildChanged(false, false);
    TCellReadStream stream(cell);
    const std::int32_t number = stream.ReadInt();
    FreeCellAndNil(cell);
    return number;
  };
  const std::int32_t before = state();
  EXPECT_EQ(before, state());
  {
    TWriteBlock block(*Blocks);
    TObjId added = 0;
    EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Goods), &added));
    block.End(true);
  }
  EXPECT_GT(state(), before);
}

// Group request 104 over the catalogue's list: the list counts as changed when its stored list
// has a newer version than when the window was built, never while the data source modifies.
TEST_F(SrvStoreTest, RecheckMarksAListWhoseStoredListMoved) {
  TSrvDataSource* list = NewGoodsList(0);
  list->Selection().SetRowCount(10);
  const auto build = [this, list] {
    Group.AddChanged(list);
    PCell cell = Group.BuildChanged(false, false);
    FreeCellAndNil(cell);
  };
  const auto recheck = [this] {
    TObjMaker none(TObjMaker::CreateNew);
    Group.HandleGroupCommand(dsc::GroupRecheck, none, nullptr);
  };
  build();
  recheck();
  EXPECT_FALSE(Group.IsChanged(list));

  {
    TWriteBlock block(*Blocks);
    TObjId added = 0;
    EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Goods), &added));
    EXPECT_TRUE(QSetCurrentObject(Catalogue));
    EXPECT_TRUE(QListInsertByPath(nullptr, *TAtomDataAddr::CreateID(added),
                                  {static_cast<std::uint16_t>(Model.Items)}, {0}));
    block.End(true);
  }
  list->SetModifyType(dmtEdit);
  recheck();
  EXPECT_FALSE(Group.IsChanged(list));
  list->SetModifyType(dmtNone);
  recheck();
  EXPECT_TRUE(Group.IsChanged(list));
  build();
  recheck();
  EXPECT_FALSE(Group.IsChanged(list));
  EXPECT_FALSE(HasSessionContext());
}

// A filtered list cannot tell by versions whether other objects now pass: request 104 builds it
// again, unless its builds took longer on average than the tweak DSSyncFilterMaxTime allows.
TEST_F(SrvStoreTest, RecheckLeavesAloneAFilteredListWhoseBuildsWereSlow) {
  TSrvDataSource* list = NewGoodsList(0);
  list->Selection().SetRowCount(5);
  int tested = 0;
  list->ExternalFilter.push_back([&tested](const TOMDObjAddr*, bool&) {
    ++tested;
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
  });
  Group.AddChanged(list);
  PCell cell = Group.BuildChanged(false, false);
  FreeCellAndNil(cell);
  ASSERT_GE(tested, 1);
  ASSERT_GE(list->BuildTimes()[0], 6u * static_cast<std::uint32_t>(tested));
  const auto recheck = [this, list] {
    Group.ClearChanged();
    TObjMaker none(TObjMaker::CreateNew);
    Group.HandleGroupCommand(dsc::GroupRecheck, none, nullptr);
    return Group.IsChanged(list);
  };
  // The default allows 2000 ms.
  EXPECT_TRUE(recheck());

  char folder[] = "/tmp/kr_srv_recheck_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(folder));
  std::ofstream(std::string(folder) + "/config.ini") << "[tweak]\nDSSyncFilterMaxTime=1\n";
  std::unique_ptr<TAppConfig> config = MakeAppConfig(plat::FromSystemPath(folder));
  config->Load();
  TFoundationServices foundation = plat::EngineServices().Get<TFoundationServices>();
  foundation.Config = std::move(config);
  {
    plat::TScopedEngineServices installed(plat::EngineServices().With(std::move(foundation)));
    // An average of at least 2 ms against 1.
    EXPECT_FALSE(recheck());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  EXPECT_FALSE(HasSessionContext());
}

}  // namespace
}  // namespace kr::test
