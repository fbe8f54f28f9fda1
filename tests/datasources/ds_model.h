// The object model of the data-source tests and fuzz targets, made through the metadata
// constructor (no test framework needed); later data-source tests grow it:
//
//   "Клиент"      "Имя" (string); "Оценки" an array of 3 numbers; "Заказы" the list end of a
//                 single relation to "Заказ"; "Склады" the array end (2) of an embedding of
//                 "Склад".
//   "Заказ"       "Сумма" (number); "Клиент" the reference end of that relation; "Перевозка" a
//                 transfer relation to "Перевозка".
//   "Склад"       "Адрес" (string); "Владелец" the embedded end.
//   "Перевозка"   "Вес" (number); "Заказ" the other end of the transfer.
//   "ВИП-клиент"  derives from "Клиент"; "Скидка" (number).
//   "Товар"       "Имя" (string); unrelated to the others.
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/value_physics.h"

namespace kr::test {

struct TDsModel {
  TDsModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    TType* client = mc->CreateType("Клиент", tkClass, 31);
    TType* order = mc->CreateType("Заказ", tkClass, 31);
    TType* store = mc->CreateType("Склад", tkClass, 31);
    TType* shipment = mc->CreateType("Перевозка", tkClass, 31);
    TType* goods = mc->CreateType("Товар", tkClass, 31);
    Client = client->IDT;
    Order = order->IDT;
    Store = store->IDT;
    Shipment = shipment->IDT;
    Goods = goods->IDT;
    Name = mc->CreateAttr(Client, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Marks = mc->CreateAttr(Client, "Оценки", 0, 0, {}, 3, 0, 0, "", PhysArray, 14)->IDA;
    Total = mc->CreateAttr(Order, "Сумма", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Address = mc->CreateAttr(Store, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Weight = mc->CreateAttr(Shipment, "Вес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    GoodsName = mc->CreateAttr(Goods, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    OrderClient = mc->CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkSingle, "Заказы", "Клиент",
                                        client)->IDA;
    Orders = mc->OppositeIDAByIDT(Order, OrderClient);
    Stores = mc->CreateRelationEnd(client, 0, 0, 0, 0, 2, 0, rkEmbedding, "Владелец", "Склады",
                                   store)->IDA;
    Owner = mc->OppositeIDAByIDT(Client, Stores);
    OrderShipment = mc->CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkTransfer, "Заказ",
                                          "Перевозка", shipment)->IDA;
    ShipmentOrder = mc->OppositeIDAByIDT(Order, OrderShipment);
    Vip = mc->CreateType("ВИП-клиент", tkClass, Client)->IDT;
    Discount = mc->CreateAttr(Vip, "Скидка", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    mc->EndAlteration(true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  std::int32_t Client = 0, Order = 0, Store = 0, Shipment = 0, Goods = 0, Vip = 0;
  std::int32_t Name = 0, Marks = 0, Total = 0, Address = 0, Weight = 0, GoodsName = 0,
               OrderClient = 0, Orders = 0, Stores = 0, Owner = 0, OrderShipment = 0,
               ShipmentOrder = 0, Discount = 0;
};

}  // namespace kr::test
