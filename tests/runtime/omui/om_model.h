// The small object model of the object-model user interface tests and fuzz targets, made through
// the metadata constructor (no test framework needed):
//
//   "Клиент"      "Имя" (string); "Оценки" an array of 3 numbers named "Первая", "Вторая" (the
//                 third has no name); "Код.Раздел" (a name holding a full stop); "Путь\Имя" (a
//                 backslash); "Заказы" the list end of a single relation to "Заказ", whose
//                 reference end is "Клиент"; "Склады" the array end (3, named "Главный",
//                 "Запасной", "Дальний") of an embedding relation of "Склад".
//   "Заказ"       "Сумма" (number), "Клиент" (the relation's reference end).
//   "Склад"       "Адрес" (string); "Полки" an array of 2 strings named "Верхняя", "Нижняя";
//                 the embedded end of the embedding ("Owner", the class's mount point).
//   "ВИП-клиент"  derives from "Клиент"; "Скидка" (number).
//   "Архив"       a deleted class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/value_physics.h"
#include "support/record_decl_keeper.h"

namespace kr::test {

struct TOmModel {
  TOmModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    TType* client = mc->CreateType("Клиент", tkClass, 31);
    TType* order = mc->CreateType("Заказ", tkClass, 31);
    TType* store = mc->CreateType("Склад", tkClass, 31);
    Client = client->IDT;
    Order = order->IDT;
    Store = store->IDT;
    Name = mc->CreateAttr(Client, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Marks = mc->CreateAttr(Client, "Оценки", 0, 0, {"Первая", "Вторая"}, 3, 0, 0, "", PhysArray,
                           14)->IDA;
    Dotted = mc->CreateAttr(Client, "Код.Раздел", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Slashed = mc->CreateAttr(Client, "Путь\\Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Total = mc->CreateAttr(Order, "Сумма", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Address = mc->CreateAttr(Store, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Shelves = mc->CreateAttr(Store, "Полки", 0, 0, {"Верхняя", "Нижняя"}, 2, 0, 0, "", PhysArray,
                             10)->IDA;
    // The order's reference to its client; the client's end lists the orders.
    OrderClient = mc->CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkSingle, "Заказы", "Клиент",
                                        client)->IDA;
    Orders = mc->OppositeIDAByIDT(Order, OrderClient);
    // The client embeds three stores.
    Stores = mc->CreateRelationEnd(client, 0, 0, 0, 0, 3, 0, rkEmbedding, "Владелец", "Склады",
                                   store)->IDA;
    Owner = mc->OppositeIDAByIDT(Client, Stores);
    Vip = mc->CreateType("ВИП-клиент", tkClass, Client)->IDT;
    Discount = mc->CreateAttr(Vip, "Скидка", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Archive = mc->CreateType("Архив", tkClass, 31)->IDT;
    mc->DeleteType(Archive);
    mc->EndAlteration(true);
    TAttr* stores = Decl().TypeByIDT(Client)->AttrByIDAOrNil(Stores);
    stores->ElementNames.Clear();
    for (const char* name : {"Главный", "Запасной", "Дальний"}) stores->ElementNames.Add(name);
    keeper.Save(Decl());
    mc->SetKeeper(&keeper);
  }
  ~TOmModel() { mc->SetKeeper(nullptr); }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  TRecordDeclKeeper keeper;
  std::unique_ptr<TMetaConstructor> mc;
  std::int32_t Client = 0, Order = 0, Store = 0, Vip = 0, Archive = 0;
  std::int32_t Name = 0, Marks = 0, Dotted = 0, Slashed = 0, Orders = 0, Stores = 0, Total = 0,
               OrderClient = 0, Address = 0, Shelves = 0, Owner = 0, Discount = 0;
};

}  // namespace kr::test
