// A small object model over an enterprise object service on the memory store, with a session
// that gives the value tree its open state, declaration, user, context and computing.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "data/values/storage_strategies.h"
#include "data/values/value_tree.h"
#include "data/values/atom_values.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"

namespace kr::test {

// Marks an attribute as computed; the test session does the computing.
class TFakeCalcFunc : public TFunctionalClass<TFakeCalcFunc> {};

// The declaration: a class "Клиент" and a structure "Адрес" nested in it.
struct TSampleModel {
  TSampleModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    address = mc->CreateType("Адрес", tkClass, 31);
    client = mc->CreateType("Клиент", tkClass, 31);
    town = mc->CreateAttr(address->IDT, "Город", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    name = mc->CreateAttr(client->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    sum = mc->CreateAttr(client->IDT, "Сумма", 0, 2, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    home = mc->CreateAttr(client->IDT, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, address->IDT)->IDA;
    marks = mc->CreateAttr(client->IDT, "Оценки", 0, 0, {}, 3, 0, 0, "", PhysArray, 14)->IDA;
    friendRef = mc->CreateAttr(client->IDT, "Друг", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, client->IDT)->IDA;
    user = mc->CreateAttr(client->IDT, "Пользователь", 2, 0, {}, 0, 0, 0, "", PhysSingleRef, client->IDT)->IDA;
    context = mc->CreateAttr(client->IDT, "Контекст", 4, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    total = mc->CreateAttr(client->IDT, "Итог", 1, 1, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    noFunc = mc->CreateAttr(client->IDT, "Без функции", 1, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    list = mc->CreateAttr(client->IDT, "Заказы", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 14)->IDA;
    // A class with an object hierarchy: an internal relation to itself.
    dept = mc->CreateType("Отдел", tkClass, 31);
    parent = mc->CreateRelationEnd(dept, 0, 0, 0, 0, 1, 0, rkInternal, "Подотделы", "Родитель", dept)->IDA;
    mc->EndAlteration(true);
    client->Attrs->AttrByIDA(total)->SetCalcFunc(new TFakeCalcFunc);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  TAttr* Attr(std::int32_t ida) { return client->Attrs->AttrByIDA(ida); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* address = nullptr;
  TType* client = nullptr;
  TType* dept = nullptr;
  std::int32_t parent = 0;
  std::int32_t town = 0, name = 0, sum = 0, home = 0, marks = 0, friendRef = 0, user = 0, context = 0,
               total = 0, noFunc = 0, list = 0;
};

// The thread's session: an open state of the service, a user, a context of texts by attribute,
// and a computed attribute worth twice the sum plus a tail that its precision cuts off.
class TTestSession : public TSessionObjOpener, public TValueSession {
 public:
  explicit TTestSession(TDeclaration* decl) : Decl(decl) {
    PreviousOpener = SetSessionObjOpener(this);
    PreviousSession = SetValueSession(this);
  }
  ~TTestSession() override {
    SetValueSession(PreviousSession);
    SetSessionObjOpener(PreviousOpener);
  }

  TState2* OpenState() override { return State; }
  TDeclaration* Declaration() override { return Decl; }
  TObjId CurrentUserObject() override { return User; }
  std::unique_ptr<TCustomVal> ContextValue(const TAttr& attr) override {
    auto found = Context.find(attr.IDA);
    if (found == Context.end()) return nullptr;
    return TAtomVal::CreateAtom(TAtomString::CreateStr(found->second), attr.ValueType());
  }
  std::unique_ptr<TCustomVal> ComputeValue(TStructVal& object, TAttr& attr, std::uint32_t) override {
    ++Computed;
    std::unique_ptr<TCustomVal> sum = object.ReadAttr(SumIDA, 0);
    return TAtomVal::CreateAtom(TAtomFloat::CreateNum(ValToFloat(sum.get()) * 2 + 0.04L), attr.ValueType());
  }
  void CacheStamps(std::uint32_t (&stamps)[3]) override {
    stamps[0] = Stamp;
    stamps[1] = stamps[2] = 0;
  }

  TDeclaration* Decl;
  TState2* State = nullptr;
  TObjId User = 0;
  std::int32_t SumIDA = 0;
  std::map<std::int32_t, std::string> Context;
  int Computed = 0;
  std::uint32_t Stamp = 0;

 private:
  TSessionObjOpener* PreviousOpener = nullptr;
  TValueSession* PreviousSession = nullptr;
};


}  // namespace kr::test
