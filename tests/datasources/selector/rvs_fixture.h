// The reference-value selector's tests: the data-source model of ds_model.h grown with what the
// selector reads, an engine on the memory store installed as the program's transaction engine,
// and the facade opened on the model.
//
//   "Клиент"    + "Полки": a list of goods keyed by text.
//   "Товар"     + "Родитель" / "Дети": a hierarchy (internal relation).
//   "Товар"     + "Поставщик": a single relation to "Клиент" (whose end is "Товары поставщика").
//   "Заказ"     + "Товар" a plain reference; "Авто-клиент" a reference a direct incoming
//               functional computes; "ВИП" a reference to "Клиент" narrowed to "ВИП-клиент";
//               "Закреплённый" a reference to "Клиент" that a test fixes to an object (FixTo).
//   "Паспорт"   "Клиент" the one-to-one accordance end (direction 0) to "Клиент".
//   "Клиент"    + "Регион": a single relation to "Регион" (whose end is "Клиенты региона");
//   "Заказ"     + "Регион": a reference to "Регион" that a direct functional computes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/facade/om_global.h"
#include "data/values/list_values.h"
#include "datasources/datasources_module.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/engine_fixture.h"
#include "data/om_blocks_support.h"
#include "functionals/inputs/in_func_direct.h"
#include "metadata/model/decl_socket.h"
#include "ds_model.h"

namespace kr::test {

struct TRvsModel : TDsModel {
  TRvsModel() {
    mc->BeginAlteration();
    TType* goods = mc->GetDeclaration()->TypeByIDT(Goods);
    TType* client = mc->GetDeclaration()->TypeByIDT(Client);
    Shelves = mc->CreateAttr(Client, "Полки", 0, 0, {}, 0, 0, 10, "", PhysOuterListRef, Goods)->IDA;
    GoodsParent = mc->CreateRelationEnd(goods, 0, 0, 0, 0, 1, 0, rkInternal, "Дети", "Родитель",
                                        goods)->IDA;
    GoodsChildren = mc->OppositeIDAByIDT(Goods, GoodsParent);
    Passport = mc->CreateType("Паспорт", tkClass, 31)->IDT;
    TType* passport = mc->GetDeclaration()->TypeByIDT(Passport);
    PassportClient = mc->CreateRelationEnd(passport, 0, 0, 0, 0, 0, 0, rkAccordance, "Паспорт",
                                           "Клиент", client)->IDA;
    ClientPassport = mc->OppositeIDAByIDT(Passport, PassportClient);
    Supplier = mc->CreateRelationEnd(goods, 0, 0, 0, 0, 1, 0, rkSingle, "Товары поставщика",
                                     "Поставщик", client)->IDA;
    SupplierGoods = mc->OppositeIDAByIDT(Goods, Supplier);
    OrderGoods = mc->CreateAttr(Order, "Товар", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, Goods)->IDA;
    AutoClient =
        mc->CreateAttr(Order, "Авто-клиент", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, Client)->IDA;
    VipRef = mc->CreateAttr(Order, "ВИП", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, Client)->IDA;
    FixedClient =
        mc->CreateAttr(Order, "Закреплённый", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, Client)->IDA;
    Region = mc->CreateType("Регион", tkClass, 31)->IDT;
    ClientRegion = mc->CreateRelationEnd(client, 0, 0, 0, 0, 1, 0, rkSingle, "Клиенты региона",
                                         "Регион", mc->GetDeclaration()->TypeByIDT(Region))->IDA;
    RegionClients = mc->OppositeIDAByIDT(Client, ClientRegion);
    OrderRegion =
        mc->CreateAttr(Order, "Регион", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, Region)->IDA;
    mc->EndAlteration(true);
    TType* order = TypeOf(Order);
    order->Attrs->AttrByIDA(OrderRegion)->SetCalcFunc(new TInFunc_Direct);
    order->Attrs->AttrByIDA(AutoClient)->SetCalcFunc(new TInFunc_Direct);
    order->Attrs->AttrByIDA(VipRef)->VTL_LEGAL.Add(TypeOf(Vip));
    order->Attrs->AttrByIDA(FixedClient)->SetCalcFunc(new TInFunc_Direct);
  }
  TType* TypeOf(std::int32_t idt) { return Decl().TypeByIDT(idt); }

  std::int32_t Passport = 0, Region = 0;
  std::int32_t ClientRegion = 0, RegionClients = 0, OrderRegion = 0;
  std::int32_t Shelves = 0, GoodsParent = 0, GoodsChildren = 0, PassportClient = 0,
               ClientPassport = 0, Supplier = 0, SupplierGoods = 0, OrderGoods = 0,
               AutoClient = 0, VipRef = 0, FixedClient = 0;
};

// The fake functionals with the values that constant sockets give: the object set for the
// socket (0: a fixed value that names no object); nil for other sockets.
class TRvsFunctionals : public TOmFunctionals {
 public:
  std::unique_ptr<TCustomVal> SourceValue(TSocket& socket, TStructVal&, TAttr* attr) override {
    for (const auto& [fixed, id] : Fixed) {
      if (fixed != &socket) continue;
      if (id == 0) return TAtomVal::CreateAtom(TAtomString::CreateStr("x"), nullptr);
      return TAtomVal::CreateAtom(TAtomDataAddr::CreateID(id), attr ? attr->ValueType() : nullptr);
    }
    return nullptr;
  }
  std::vector<std::pair<const TSocket*, TObjId>> Fixed;
};

class RvsTest : public ::testing::Test, protected TDataEngineRig {
 protected:
  void SetUp() override {
    RegisterTransactionActions();
    // Pass-through functionals: the model's own are not what these tests are about.
    const plat::TEngineServices composed = ComposeEngineUpTo(DataSourcesModule());
    TDataServices data = composed.Get<TDataServices>();
    data.Functionals = &Functionals;
    StartDataRig(composed.With(data), Model.Decl(), SmallObjServParams());
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
  }
  void TearDown() override {
    Read.reset();
    CloseLeftBlocks(*Blocks);
    OMGlobal().Close();
    StopDataRig();
  }

  // A new object of the class, in a write block of its own.
  TObjId NewObject(std::int32_t idt) {
    TWriteBlock block(*Blocks);
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(*Model.TypeOf(idt), &id));
    block.End(true);
    return id;
  }
  // Sets the reference of the object, in a write block of its own.
  void SetRef(TObjId object, std::int32_t ida, TObjId target, std::uint32_t element = 0) {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(object));
    EXPECT_TRUE(QSetRefValue(ida, element, target));
    block.End(true);
  }
  // Inserts the objects into the object's outer list under the keys (none: unkeyed entries).
  void SetList(TObjId object, std::int32_t ida, const std::vector<TObjId>& ids,
               const std::vector<std::string>& keys = {}) {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(object));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::unique_ptr<TAtomValue> key;
      if (i < keys.size()) key = TAtomString::CreateStr(keys[i]);
      EXPECT_TRUE(QListInsertByPath(key.get(), *TAtomDataAddr::CreateID(ids[i]), {ida}, {0}));
    }
    block.End(true);
  }
  // Fixes the reference to the object (0: a fixed value that names no object) through a constant
  // socket of its direct functional.
  TSocket* FixTo(std::int32_t idt, std::int32_t ida, TObjId id) {
    TAttr* attr = Model.TypeOf(idt)->Attrs->AttrByIDA(ida);
    auto* socket = new TSocket;
    socket->Kind = skConstant;
    socket->Vector = svIn;
    socket->FuncKind = fkCalc;
    socket->ParamNo = 2;
    attr->Sockets->AddSlot(srsBase, socket);
    Functionals.Fixed.emplace_back(socket, id);
    return socket;
  }
  // Opens a read block for the rest of the test.
  void BeginRead() { Read = std::make_unique<TReadBlock>(*Blocks); }
  // The object's value, in the open block.
  std::unique_ptr<TStructVal> Open(TObjId id) { return TStructVal::CreateByID(id); }
  static std::unique_ptr<TAtomDataAddr> AddrOf(TObjId id) { return TAtomDataAddr::CreateID(id); }
  static std::unique_ptr<TAtomPath> PathOf(const std::vector<std::uint16_t>& idas,
                                           const std::vector<std::uint32_t>& ides = {}) {
    return TAtomPath::CreateFromArrays(idas, ides);
  }

  TRvsModel Model;
  TRvsFunctionals Functionals;
  std::unique_ptr<TReadBlock> Read;
};

}  // namespace kr::test
