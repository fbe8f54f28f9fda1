// What the relation and sorting tests add to the designer fixture's model inside its extension
// session (the fixture's ExtendModel hook calls TRelationsModel::Extend), so that every relation
// kind the editors offer is there:
//
//   kind          outgoing end (first class)            incoming end (second class)
//   single        "Заказ"."Клиент"                      "Клиент"."Заказы" (list)      base model
//   embedding     "Клиент"."Склады" (array of 3)        "Склад"."MountPoint"          base model
//   enumeration   "Заказ"."Позиции" (3 references,     "Деталь"."Заказы" (list)
//                 elements "Первая", "Вторая", "Третья")
//   chaotic       "Деталь"."Поставщики" (list)          "Поставщик"."Детали" (list)
//   one to one    "Клиент"."Паспорт"                    "Паспорт"."Владелец"
//   internal      "Отдел"."Родитель"                    "Отдел"."Подотделы" (list)
//   transfer      "Поставщик"."Отгрузки" (array of 2)   "Склад"."Поставщики" (list)
//   accordance    "Заказ"."Поставщик"                   "Поставщик"."Заказы поставщику"
//
// Besides: "Заказ"."Активен" and "Заказ"."Оплачен" (logic attributes: conditions of the lists of
// orders); "Срочный заказ", a subclass of the referenced "Заказ"; "Склад"."Адрес" becomes an
// interface attribute, so "Склад" is the one class that can be embedded (the fixture's
// "Ячейка", embedded too, has none).
//
// Header-only and free of the test framework: the fuzz targets extend the same model
// (relations_fixture.h has the designer fixture with it).
#pragma once

#include <cstdint>
#include <memory>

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
  static constexpr std::int32_t kLogicType = 4;

  void Extend(TMetaConstructor& mc, const TOmModel& base) {
    TDeclaration& decl = *mc.GetDeclaration();
    TType* order = decl.TypeByIDT(base.Order);
    TType* client = decl.TypeByIDT(base.Client);
    TType* store = decl.TypeByIDT(base.Store);
    TType* part = mc.CreateType("Деталь", tkClass, 31);
    TType* supplier = mc.CreateType("Поставщик", tkClass, 31);
    TType* passport = mc.CreateType("Паспорт", tkClass, 31);
    TType* department = mc.CreateType("Отдел", tkClass, 31);
    Part = part->IDT;
    Supplier = supplier->IDT;
    Passport = passport->IDT;
    Department = department->IDT;
    Active = mc.CreateAttr(base.Order, "Активен", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                           kLogicType)->IDA;
    Paid = mc.CreateAttr(base.Order, "Оплачен", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                         kLogicType)->IDA;
    Enumeration = Relate(mc, order, rkEnumeration, 3, "Заказы", "Позиции", part);
    Chaotic = Relate(mc, part, rkChaotic, 1, "Детали", "Поставщики", supplier);
    Chain = Relate(mc, client, rkChain, 1, "Владелец", "Паспорт", passport);
    Internal = Relate(mc, department, rkInternal, 1, "Подотделы", "Родитель", department);
    Transfer = Relate(mc, supplier, rkTransfer, 2, "Поставщики", "Отгрузки", store);
    Accordance = Relate(mc, order, rkAccordance, 1, "Заказы поставщику", "Поставщик", supplier);
    Single = {base.Order, base.OrderClient, base.Client, base.Orders};
    Embedding = {base.Client, base.Stores, base.Store, base.Owner};
    Urgent = mc.CreateType("Срочный заказ", tkClass, base.Order)->IDT;

    TVAttr positions(&mc, true, std::make_unique<TAttrAddr>(base.Order, Enumeration.FirstIDA));
    positions.Props->ElementNames = "Первая\r\nВторая\r\nТретья";
    positions.Save();
    TVAttr address(&mc, true, std::make_unique<TAttrAddr>(base.Store, base.Address));
    address.Props->EVisibility = 1;
    address.Save();
  }

  std::int32_t Part = 0, Supplier = 0, Passport = 0, Department = 0, Urgent = 0;
  std::int32_t Active = 0, Paid = 0;
  TEnds Single, Embedding, Enumeration, Chaotic, Chain, Internal, Transfer, Accordance;

 private:
  // A relation whose outgoing end `outName` lies in `first`, the incoming `inName` in `second`.
  static TEnds Relate(TMetaConstructor& mc, TType* first, std::uint8_t kind,
                      std::uint8_t multiplicity, const char* inName, const char* outName,
                      TType* second) {
    TAttr* out = mc.CreateRelationEnd(first, 0, 0, 0, 0, multiplicity, 0, kind, inName, outName,
                                      second);
    return {first->IDT, out->IDA, second->IDT, mc.OppositeIDAByIDT(first->IDT, out->IDA)};
  }
};

}  // namespace kr::test
