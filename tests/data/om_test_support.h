// A small running data folder for the action procedures, the users and the data-version tasks:
// a declaration with the system classes, a catalogue class holding a list of goods and goods with
// a computed attribute, an enterprise object service on the memory store, a data engine, and a
// transaction engine for tests that nests blocks per thread and applies the outermost write
// block. Lists kept outside their objects live in the service's list store, and the fixture opens
// the system log so that tests can read back what was written.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/values/atom_values.h"
#include "data/session/builtin_users.h"
#include "data/engine/data_engine.h"
#include "data/values/list_values.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transactions.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/meta_log_support.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/text_print.h"
#include "om_blocks_support.h"

namespace kr::test {

// The declaration: the system classes (users, data version), "Каталог" with a list of goods keyed
// by text and a reference to one good, "Товар" with plain attributes of every kind and a computed one.
struct TOmModel {
  TOmModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    goods = mc->CreateType("Товар", tkClass, 31);
    catalogue = mc->CreateType("Каталог", tkClass, 31);
    name = mc->CreateAttr(goods->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    price = mc->CreateAttr(goods->IDT, "Цена", 0, 2, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    flag = mc->CreateAttr(goods->IDT, "Флаг", 0, 0, {}, 0, 0, 0, "", PhysSingle, 4)->IDA;
    day = mc->CreateAttr(goods->IDT, "Дата", 0, 0, {}, 0, 0, 0, "", PhysSingle, 11)->IDA;
    moment = mc->CreateAttr(goods->IDT, "Момент", 0, 0, {}, 0, 0, 0, "", PhysSingle, 13)->IDA;
    computed = mc->CreateAttr(goods->IDT, "Расчет", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    marks = mc->CreateAttr(goods->IDT, "Оценки", 0, 0, {}, 3, 0, 0, "", PhysArray, 14)->IDA;
    next = mc->CreateAttr(goods->IDT, "Следующий", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, goods->IDT)->IDA;
    list = mc->CreateAttr(catalogue->IDT, "Товары", 0, 0, {}, 0, 0, 10, "", PhysOuterListRef, goods->IDT)->IDA;
    best = mc->CreateAttr(catalogue->IDT, "Лучший", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, goods->IDT)->IDA;
    closing = mc->CreateAttr(30, "Дата закрытия", 0, 0, {}, 0, 0, 0, "", PhysSingle, 11)->IDA;
    settings = mc->CreateAttr(30, "Настройки", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, goods->IDT)->IDA;
    mc->EndAlteration(true);
    goods->Attrs->AttrByIDA(computed)->SetCalcFunc(new TGoodsCalcFunc);
    users = UserEntitiesOf(&Decl());
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* goods = nullptr;
  TType* catalogue = nullptr;
  std::int32_t name = 0, price = 0, flag = 0, day = 0, moment = 0, computed = 0, marks = 0,
               next = 0, list = 0, best = 0, closing = 0, settings = 0;
  TUserEntities users;
};

// The running data folder. SetUp makes the record objects and the super object in a first
// session, so that the store is past its initial version.
class OmDataTest : public MetaLogTest, protected TDataEngineRig {
 protected:
  void SetUp() override {
    MetaLogTest::SetUp();
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    StartDataRig(plat::EngineServices().With(data), Model.Decl(), SmallObjServParams());
  }
  void TearDown() override {
    StopDataRig();
    MetaLogTest::TearDown();
  }

  // Creates goods in one write block; their ids in order.
  std::vector<TObjId> CreateGoods(int count) {
    std::vector<TObjId> ids;
    TWriteBlock block(*Blocks);
    for (int i = 0; i < count; ++i) {
      TObjId id = 0;
      EXPECT_TRUE(QCreateObject(*Model.goods, &id));
      ids.push_back(id);
    }
    block.End(true);
    return ids;
  }
  // A catalogue whose list holds the goods, under the keys given (none: without keys).
  TObjId CreateCatalogue(const std::vector<TObjId>& goods,
                         const std::vector<std::string>& keys = {}) {
    TWriteBlock block(*Blocks);
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(*Model.catalogue, &id));
    FillList(id, Model.list, goods, keys);
    block.End(true);
    return id;
  }
  // Makes the object's outer list hold just these objects (under the keys given, if any), in a
  // write block of the caller's.
  void FillList(TObjId object, std::int32_t ida, const std::vector<TObjId>& ids,
                const std::vector<std::string>& keys = {}) {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object);
    std::unique_ptr<TCustomVal> read = value->ReadAttr(ida, 0);
    auto& list = dynamic_cast<TOuterListVal&>(*read);
    while (list.Count() > 0) {
      list.SetPosition(0);
      list.DeleteCurrent();
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::unique_ptr<TAtomValue> key;
      if (i < keys.size()) key = TAtomString::CreateStr(keys[i]);
      list.Insert(key.get(), TAtomDataAddr::CreateID(ids[i]).get());
    }
    value->WriteAttr(ida, 0, &list);
  }
  // A list id that the list store does not hold.
  static constexpr std::uint32_t kMissingListIDL = 0x50000900;
  // Writes a bare list id into the object's list attribute.
  void LinkList(TObjId object, std::int32_t ida, std::uint32_t idl) {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object);
    TOuterListVal list;
    list.IDL = idl;
    value->WriteAttr(ida, 0, &list);
  }
  // Makes the users with logins and passwords and lists them in the super object, in order.
  std::vector<TObjId> CreateUsers(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<TObjId> ids;
    TWriteBlock block(*Blocks);
    for (const auto& [login, password] : rows) {
      CreateBuiltinUser(Model.users, login, password);
      ids.push_back(RequireSession().CurObject()->Addr->GetObjectID());
    }
    ListUsers(ids);
    block.End(true);
    return ids;
  }
  void ListUsers(const std::vector<TObjId>& ids) {
    FillList(kSuperObjectId, Model.users.UsersListAttr->IDA, ids);
  }
  // The user objects of the class found in the store (the list is kept by the test).
  std::vector<TObjId> StoredUsers(TObjId upTo) {
    std::vector<TObjId> ids;
    TReadBlock block(*Blocks);
    for (TObjId id = 4; id <= upTo; ++id) {
      if (!RequireSession().GetOpenState()->ObjExists(id)) continue;
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
      if (object->Type == Model.users.UserClass) ids.push_back(id);
    }
    return ids;
  }
  std::string ReadText(TObjId id, std::int32_t ida) {
    TReadBlock block(*Blocks);
    return ReadObjAttrStrByID(id, ida, 0);
  }
  long double ReadNumber(TObjId id, std::int32_t ida) {
    TReadBlock block(*Blocks);
    return ReadObjAttrFloatByID(id, ida, 0);
  }

  TOmModel Model;
  TOmFunctionals Functionals;
};

}  // namespace kr::test
