// What the relation and sorting tests add to the designer fixture's model, inside its alteration
// (the fixture's ExtendModel hook):
//
//   "Товар"       "Позиции" of "Заказ": an enumeration of multiplicity 3 whose array end lies in
//                 "Заказ" (elements "Первая", "Вторая", "Третья"), its list end "Заказы" here;
//                 "Поставщики" / "Товары": a chaotic relation with "Поставщик" (both ends lists).
//   "Поставщик"   "Товары" (the chaotic relation's other end).
//   "Паспорт"     "Владелец" / "Паспорт" of "Клиент": one to one.
//   "Отдел"       "Родитель" / "Подотделы": an internal relation (both ends in "Отдел").
//   "Заказ"       gains "Активен" and "Оплачен" (logic: conditions of the lists of orders) and
//                 "Склад" / "Отгрузки": a transfer relation with "Склад"; "Поставщик" /
//                 "Заказы поставщику": an accordance with "Поставщик".
//   "Срочный заказ" derives from "Заказ" (a subclass of a referenced class).
//   "Склад"       "Адрес" becomes an interface attribute (only "Склад" can be embedded).
//
// With the model's own single relation ("Заказ"."Клиент" / "Клиент"."Заказы") and embedding
// ("Клиент"."Склады" / "Склад"."Владелец") every kind the editors offer is there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "runtime/omui/om_model.h"

namespace kr::test {

struct TRelationsModel {
  // The outgoing end (in the first class) and the incoming end (in the second) of one relation.
  struct TEnds {
    std::int32_t FirstIDT = 0, FirstIDA = 0, SecondIDT = 0, SecondIDA = 0;
  };

  void Extend(TMetaConstructor& mc, const TOmModel& base) {
    TDeclaration& decl = *mc.GetDeclaration();
    TType* order = decl.TypeByIDT(base.Order);
    TType* client = decl.TypeByIDT(base.Client);
    TType* store = decl.TypeByIDT(base.Store);
    TType* product = mc.CreateType("Товар", tkClass, 31);
    TType* supplier = mc.CreateType("Поставщик", tkClass, 31);
    TType* passport = mc.CreateType("Паспорт", tkClass, 31);
    TType* department = mc.CreateType("Отдел", tkClass, 31);
    Product = product->IDT;
    Supplier = supplier->IDT;
    Passport = passport->IDT;
    Department = department->IDT;
    Active = mc.CreateAttr(base.Order, "Активен", 0, 0, {}, 0, 0, 0, "", PhysSingle, kLogicType)->IDA;
    Paid = mc.CreateAttr(base.Order, "Оплачен", 0, 0, {}, 0, 0, 0, "", PhysSingle, kLogicType)->IDA;
    Enumeration = Relation(mc, order, rkEnumeration, 3, "Заказы", "Позиции", product);
    Chaotic = Relation(mc, product, rkChaotic, 1, "Товары", "Поставщики", supplier);
    Chain = Relation(mc, client, rkChain, 1, "Владелец", "Паспорт", passport);
    Internal = Relation(mc, department, rkInternal, 1, "Подотделы", "Родитель", department);
    Transfer = Relation(mc, order, rkTransfer, 2, "Отгрузки", "Склад", store);
    Accordance = Relation(mc, order, rkAccordance, 1, "Заказы поставщику", "Поставщик", supplier);
    Single = {base.Order, base.OrderClient, base.Client, base.Orders};
    Embedding = {base.Client, base.Stores, base.Store, base.Owner};
    Urgent = mc.CreateType("Срочный заказ", tkClass, base.Order)->IDT;
    // The enumeration's elements are named; the store's address is its interface attribute.
    TVAttr positions(&mc, true, std::make_unique<TAttrAddr>(Enumeration.FirstIDT,
                                                           Enumeration.FirstIDA));
    positions.Props->ElementNames = "Первая\r\nВторая\r\nТретья";
    positions.Save();
    TVAttr address(&mc, true, std::make_unique<TAttrAddr>(base.Store, base.Address));
    address.Props->EVisibility = 1;
    address.Save();
  }

  static constexpr std::int32_t kLogicType = 4;

  std::int32_t Product = 0, Supplier = 0, Passport = 0, Department = 0, Urgent = 0;
  std::int32_t Active = 0, Paid = 0;
  TEnds Single, Embedding, Enumeration, Chaotic, Chain, Internal, Transfer, Accordance;

 private:
  // A relation whose outgoing end `outName` lies in `first`, the incoming `inName` in `second`.
  static TEnds Relation(TMetaConstructor& mc, TType* first, std::uint8_t kind,
                        std::uint8_t multiplicity, const char* inName, const char* outName,
                        TType* second) {
    TAttr* out = mc.CreateRelationEnd(first, 0, 0, 0, 0, multiplicity, 0, kind, inName, outName,
                                      second);
    return {first->IDT, out->IDA, second->IDT, mc.OppositeIDAByIDT(first->IDT, out->IDA)};
  }
};

}  // namespace kr::test
