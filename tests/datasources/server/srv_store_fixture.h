// The server list over a real store: the data-source model grown to a catalogue that owns a few
// thousand goods, an engine on the memory store, and server data sources that read the
// catalogue's lists through the data engine.
//
//   "Каталог"  "Товары": the list end of a single relation from "Товар" ("Каталог"); over it a
//              sorting keyed by "Цена" (a number) and one keyed by "Имя" (a text).
//   "Товар"    + "Цена" (number).
//   "Услуга"   derives from "Товар".
//
// Good n (0-based, object ids in Goods[n]) has the price (n * 7) % count + 1 and the name
// "Товар " with the four digits of (n * 11) % count, so that neither order follows the order of
// creation. The sortings are filled as their functional would fill them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/facade/om_global.h"
#include "data/values/atom_paths.h"
#include "data/values/list_values.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/datasources_module.h"
#include "datasources/server/srv_data_source.h"
#include "metadata/entities/edit_sortings.h"
#include "platform/engine_services.h"
#include "runtime/transport_pair.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "data/om_blocks_support.h"
#include "../ds_model.h"

namespace kr::test {

struct TStoreModel : TDsModel {
  TStoreModel() {
    mc->BeginAlteration();
    Catalogue = mc->CreateType("Каталог", tkClass, 31)->IDT;
    Price = mc->CreateAttr(Goods, "Цена", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    GoodsCatalogue = mc->CreateRelationEnd(Decl().TypeByIDT(Goods), 0, 0, 0, 0, 1, 0, rkSingle,
                                           "Товары", "Каталог", Decl().TypeByIDT(Catalogue))->IDA;
    Items = mc->OppositeIDAByIDT(Goods, GoodsCatalogue);
    ServiceGoods = mc->CreateType("Услуга", tkClass, Goods)->IDT;
    ByPrice = MakeSorting(Price);
    ByName = MakeSorting(GoodsName);
    mc->EndAlteration(true);
  }
  std::int32_t MakeSorting(std::int32_t keyIDA) {
    auto sorting = TSorting::CreateNew(mc.get(), std::make_unique<TAttrAddr>(Catalogue, Items));
    sorting->KeyRoute = std::make_unique<TMetaRoute>(keyIDA, 0, 0, 0);
    sorting->Save();
    return sorting->SortingAddr->IDA;
  }

  std::int32_t Catalogue = 0, ServiceGoods = 0, Price = 0, GoodsCatalogue = 0, Items = 0, ByPrice = 0, ByName = 0;
};

// A server data source that keeps what its peer would be told.
class TStoreSrvDS : public TSrvDataSource {
 public:
  KR_CLASS(TStoreSrvDS, TSrvDataSource)
  using TSrvDataSource::ReadObjectValue;
};

class SrvStoreTest : public ::testing::Test, protected TDataEngineRig {
 protected:
  static constexpr int kGoods = 3000;

  void SetUp() override {
    RegisterTransactionActions();
    const plat::TEngineServices composed = ComposeEngineUpTo(DataSourcesModule());
    TDataServices data = composed.Get<TDataServices>();
    data.Functionals = &Functionals;
    auto params = SmallObjServParams();
    params->CellTableSize = 1024;
    params->CacheSize = 0x400000;
    StartDataRig(composed.With(data), Model.Decl(), std::move(params));
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
    Group.SetTransport(&Pair.Server);
    FillCatalogue(kGoods);
  }
  void TearDown() override {
    Read.reset();
    Sources.clear();
    CloseLeftBlocks(*Blocks);
    OMGlobal().Close();
    StopDataRig();
  }

  static long double PriceOf(int n) { return static_cast<long double>((n * 7) % kGoods + 1); }
  static std::string NameOf(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d", (n * 11) % kGoods);
    return std::string("Товар ") + text;
  }

  // The catalogue and its goods (a write block per batch of goods) and its lists.
  void FillCatalogue(int count, bool sortByPrice = true) {
    constexpr int kBatch = 100;
    for (int first = 0; first < count; first += kBatch) {
      TWriteBlock batch(*Blocks);
      for (int n = first; n < std::min(count, first + kBatch); ++n) {
        TObjId id = 0;
        EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Goods), &id));
        EXPECT_TRUE(QSetFloatValue(Model.Price, 0, PriceOf(n)));
        EXPECT_TRUE(QSetStrValue(Model.GoodsName, 0, NameOf(n)));
        Goods.push_back(id);
      }
      batch.End(true);
    }
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QCreateObject(*Model.Decl().TypeByIDT(Model.Catalogue), &Catalogue));
    for (int n = 0; n < count; ++n) {
      const auto value = TAtomDataAddr::CreateID(Goods[static_cast<std::size_t>(n)]);
      EXPECT_TRUE(QListInsertByPath(nullptr, *value, {static_cast<std::uint16_t>(Model.Items)}, {0}));
      if (sortByPrice) {
        const auto price = TAtomFloat::CreateNum(PriceOf(n));
        EXPECT_TRUE(QListInsertByPath(price.get(), *value, {static_cast<std::uint16_t>(Model.ByPrice)}, {0}));
      }
      const auto name = TAtomString::CreateStr(NameOf(n));
      EXPECT_TRUE(QListInsertByPath(name.get(), *value, {static_cast<std::uint16_t>(Model.ByName)}, {0}));
    }
    block.End(true);
  }

  // A single-object data source on the catalogue and a list data source of goods linked to it
  // through the catalogue's list, ordered by the attribute (0: none).
  TSrvDataSource* NewGoodsList(std::int32_t sortIDA, std::int32_t classIDT = 0) {
    auto* master = static_cast<TSrvDataSource*>(Group.CreateDataSource(&TStoreSrvDS::ClassInfo(), 0));
    Sources.emplace_back(master);
    master->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Catalogue));
    master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(Catalogue));
    auto* list = static_cast<TSrvDataSource*>(Group.CreateDataSource(&TStoreSrvDS::ClassInfo(), 0));
    Sources.emplace_back(list);
    list->SetClassAddr(std::make_unique<TOMTypeAddr>(classIDT ? classIDT : Model.Goods));
    list->SetIsList(true);
    const TOMAttrAddr items(Model.Catalogue, Model.Items, 0);
    EXPECT_NE(nullptr, list->AddMasterLink(master, &items, false));
    if (sortIDA != 0) list->SetSortAttr(std::make_unique<TOMAttrAddr>(Model.Goods, sortIDA, 0));
    return list;
  }
  // The number of the good an address names; -1 for none.
  int NumberOf(const TOMDObjAddr& address) const {
    for (std::size_t n = 0; n < Goods.size(); ++n)
      if (Goods[n] == address.ObjectID()) return static_cast<int>(n);
    return -1;
  }
  // The good of the price.
  int WithPrice(long double price) const {
    for (int n = 0; n < static_cast<int>(Goods.size()); ++n)
      if (PriceOf(n) == price) return n;
    return -1;
  }
  std::vector<long double> Prices(const std::vector<std::unique_ptr<TOMDObjAddr>>& rows) const {
    std::vector<long double> prices;
    for (const auto& row : rows) prices.push_back(PriceOf(NumberOf(*row)));
    return prices;
  }
  static std::vector<long double> PriceRange(int from, int to) {
    std::vector<long double> prices;
    for (int p = from; p <= to; ++p) prices.push_back(p);
    return prices;
  }
  void Place(TSrvDataSource& source, int good, int rows, int index) {
    source.SetCurrentObjAddr(TOMDObjAddr::CreateByID(Goods[static_cast<std::size_t>(good)]));
    source.Selection().SetRowCount(rows);
    source.Selection().CurrentIndex = index;
  }
  void BeginRead() { Read = std::make_unique<TReadBlock>(*Blocks); }

  TStoreModel Model;
  TOmFunctionals Functionals;
  std::unique_ptr<TReadBlock> Read;
  TTransportPair Pair;
  TDSSrvGroup Group;
  std::vector<std::unique_ptr<TCustomDataSource>> Sources;
  TObjId Catalogue = 0;
  std::vector<TObjId> Goods;
};

}  // namespace kr::test
