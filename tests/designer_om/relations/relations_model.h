// The designer fixture's model with what the relation and sorting tests add inside its extension
// session (ExtendModel), so that every relation kind the editors offer is there:
//
//   kind          outgoing end (first class)            incoming end (second class)
//   single        "Заказ"."Клиент"                      "Клиент"."Заказы" (list)      base model
//   embedding     "Клиент"."Склады" (array of 3)        "Склад"."Владелец"            base model
//   transfer      "Товар"."Курьеры" (array of 2)        "Курьер"."Товары" (list)      fixture
//   enumeration   "Заказ"."Позиции" (3 references,     "Товар"."Заказы" (list)
//                 elements "Первая", "Вторая", "Третья")
//   chaotic       "Товар"."Поставщики" (list)           "Поставщик"."Товары" (list)
//   one to one    "Клиент"."Паспорт"                    "Паспорт"."Владелец"
//   internal      "Отдел"."Родитель"                    "Отдел"."Подотделы" (list)
//   accordance    "Заказ"."Поставщик"                   "Поставщик"."Заказы поставщику"
//
// Besides: "Заказ"."Активен" and "Заказ"."Оплачен" (logic attributes: conditions of the lists of
// orders); "Срочный заказ", a subclass of the referenced "Заказ"; "Склад"."Адрес" becomes an
// interface attribute, so "Склад" is the one class that can be embedded ("Ячейка", embedded by
// the fixture, has none).
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "om_designer_fixture.h"

namespace kr::test {

// The outgoing end (in the first class) and the incoming end (in the second) of one relation.
struct TRelEnds {
  std::int32_t FirstIDT = 0, FirstIDA = 0, SecondIDT = 0, SecondIDA = 0;
};

class RelationsTest : public OmDesignerTest {
 protected:
  static constexpr std::int32_t kLogicType = 4;

  void ExtendModel(TMetaConstructor& mc) override {
    TType* order = &DeclType(Model.Order);
    TType* client = &DeclType(Model.Client);
    TType* goods = &DeclType(Goods);
    TType* supplier = mc.CreateType("Поставщик", tkClass, 31);
    TType* passport = mc.CreateType("Паспорт", tkClass, 31);
    TType* department = mc.CreateType("Отдел", tkClass, 31);
    Supplier = supplier->IDT;
    Passport = passport->IDT;
    Department = department->IDT;
    Active = mc.CreateAttr(Model.Order, "Активен", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                           kLogicType)->IDA;
    Paid = mc.CreateAttr(Model.Order, "Оплачен", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                         kLogicType)->IDA;
    Enumeration = Relate(mc, order, rkEnumeration, 3, "Заказы", "Позиции", goods);
    Chaotic = Relate(mc, goods, rkChaotic, 1, "Товары", "Поставщики", supplier);
    OneToOne = Relate(mc, client, rkChain, 1, "Владелец", "Паспорт", passport);
    Internal = Relate(mc, department, rkInternal, 1, "Подотделы", "Родитель", department);
    Accordance = Relate(mc, order, rkAccordance, 1, "Заказы поставщику", "Поставщик", supplier);
    Single = {Model.Order, Model.OrderClient, Model.Client, Model.Orders};
    Embedding = {Model.Client, Model.Stores, Model.Store, Model.Owner};
    Transfer = {Goods, GoodsCouriers, Courier, CourierGoods};
    Urgent = mc.CreateType("Срочный заказ", tkClass, Model.Order)->IDT;

    TVAttr positions(&mc, true, std::make_unique<TAttrAddr>(Model.Order, Enumeration.FirstIDA));
    positions.Props->ElementNames = "Первая\r\nВторая\r\nТретья";
    positions.Save();
    TVAttr address(&mc, true, std::make_unique<TAttrAddr>(Model.Store, Model.Address));
    address.Props->EVisibility = 1;
    address.Save();
  }

  std::int32_t Supplier = 0, Passport = 0, Department = 0, Urgent = 0;
  std::int32_t Active = 0, Paid = 0;
  TRelEnds Single, Embedding, Transfer, Enumeration, Chaotic, OneToOne, Internal, Accordance;

 private:
  // A relation whose outgoing end `outName` lies in `first`, the incoming `inName` in `second`.
  static TRelEnds Relate(TMetaConstructor& mc, TType* first, std::uint8_t kind,
                         std::uint8_t multiplicity, const char* inName, const char* outName,
                         TType* second) {
    TAttr* out = mc.CreateRelationEnd(first, 0, 0, 0, 0, multiplicity, 0, kind, inName, outName,
                                      second);
    return {first->IDT, out->IDA, second->IDT, mc.OppositeIDAByIDT(first->IDT, out->IDA)};
  }
};

}  // namespace kr::test
