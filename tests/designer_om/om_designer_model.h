// The object-model designer's test model: the small model of runtime/omui/om_model.h extended in
// one more alteration session. Usable without a test framework, so that fuzz targets scan the
// same model as the designer's tests (tests/designer_om/om_designer_fixture.h).
//
// What the extension adds (ids in the members of the same names):
//   "Звено 1" .. "Звено 12"  a chain deeper than a route scanner's default depth (10): each link
//                 has "Номер" (number) and, but the last, "Следующее", a plain reference to the
//                 next link (Chain, ChainNumber, ChainNext; index 0 is "Звено 1").
//   "Ячейка"      "Код" (string); embedded in two owners, "Склад"."Ячейка" and "Заказ"."Упаковка"
//                 (embedding ends are arrays, here of one element; the declaration lists "Заказ"
//                 first, as it lists the types); CellOwner its mount point (Cell, CellCode,
//                 StoreCell, OrderPack, CellOwner).
//   "Курьер"      "Телефон" (string); "Товары" the list end of a transfer relation whose other end
//                 is the array "Товар"."Курьеры" (2 elements, "Основной" and "Резервный")
//                 (Courier, CourierPhone, CourierGoods, GoodsCouriers).
//   "Заказ"       adds "Помощники", an array of 2 plain references to "Курьер" (elements
//                 "Первый", "Второй"); "Товар", a plain reference to "Товар"; "Подарок", a plain
//                 reference declared of "Товар" whose value type is narrowed to "Книга"
//                 (OrderHelpers, OrderGoods, OrderGift).
//   "Товар"       "Цена" (number); subclasses, in declaration order: "Книга" ("Автор", string)
//                 with its own subclass "Учебник" ("Предмет", string), then "Диск" (Goods,
//                 GoodsPrice, Book, BookAuthor, Textbook, TextbookSubject, Disc).
//
// The model's classes refer to each other in circles ("Клиент" - "Заказ" - "Клиент", "Склад" -
// its owners), so a scan from them with every step allowed grows with the depth: keep MaxDepth
// small there. The chain is a straight line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "runtime/omui/om_model.h"

namespace kr::test {

struct TOmDesignerModel {
  static constexpr int kChainLength = 12;

  std::array<std::int32_t, kChainLength> Chain{}, ChainNumber{}, ChainNext{};
  std::int32_t Cell = 0, CellCode = 0, StoreCell = 0, OrderPack = 0, CellOwner = 0;
  std::int32_t Courier = 0, CourierPhone = 0, CourierGoods = 0, GoodsCouriers = 0;
  std::int32_t OrderHelpers = 0, OrderGoods = 0, OrderGift = 0;
  std::int32_t Goods = 0, GoodsPrice = 0, Book = 0, BookAuthor = 0, Textbook = 0,
               TextbookSubject = 0, Disc = 0;

  // Adds the classes above to the model; `extend` runs inside the same session, after them.
  void ExtendOmModel(TOmModel& model,
                     const std::function<void(TMetaConstructor&)>& extend = nullptr) {
    TMetaConstructor& mc = *model.mc;
    mc.BeginAlteration();
    try {
      for (int i = 0; i < kChainLength; ++i)
        Chain[i] = mc.CreateType("Звено " + std::to_string(i + 1), tkClass, 31)->IDT;
      for (int i = 0; i < kChainLength; ++i) {
        ChainNumber[i] = mc.CreateAttr(Chain[i], "Номер", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                       14)->IDA;
        if (i + 1 < kChainLength)
          ChainNext[i] = mc.CreateAttr(Chain[i], "Следующее", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                       Chain[i + 1])->IDA;
      }

      TType* cell = mc.CreateType("Ячейка", tkClass, 31);
      Cell = cell->IDT;
      CellCode = mc.CreateAttr(Cell, "Код", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
      StoreCell = mc.CreateRelationEnd(&DeclType(model, model.Store), 0, 0, 0, 0, 1, 0, rkEmbedding,
                                       "Владелец", "Ячейка", cell)->IDA;
      OrderPack = mc.CreateRelationEnd(&DeclType(model, model.Order), 0, 0, 0, 0, 1, 0, rkEmbedding,
                                       "Владелец заказа", "Упаковка", cell)->IDA;
      mc.RecalcCache(false);
      TAttr* mount = mc.MountPointAttr(Cell);
      CellOwner = mount ? mount->IDA : 0;

      TType* courier = mc.CreateType("Курьер", tkClass, 31);
      Courier = courier->IDT;
      CourierPhone = mc.CreateAttr(Courier, "Телефон", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;

      TType* goods = mc.CreateType("Товар", tkClass, 31);
      Goods = goods->IDT;
      GoodsPrice = mc.CreateAttr(Goods, "Цена", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
      Book = mc.CreateType("Книга", tkClass, Goods)->IDT;
      BookAuthor = mc.CreateAttr(Book, "Автор", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
      Disc = mc.CreateType("Диск", tkClass, Goods)->IDT;
      Textbook = mc.CreateType("Учебник", tkClass, Book)->IDT;
      TextbookSubject = mc.CreateAttr(Textbook, "Предмет", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                      10)->IDA;
      GoodsCouriers = mc.CreateRelationEnd(goods, 0, 0, 0, 0, 2, 0, rkTransfer, "Товары", "Курьеры",
                                           courier)->IDA;
      CourierGoods = mc.OppositeIDAByIDT(Goods, GoodsCouriers);

      OrderHelpers = mc.CreateAttr(model.Order, "Помощники", 0, 0, {"Первый", "Второй"}, 2, 0, 0,
                                   "", PhysArray, Courier)->IDA;
      OrderGoods = mc.CreateAttr(model.Order, "Товар", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                 Goods)->IDA;
      OrderGift = mc.CreateAttr(model.Order, "Подарок", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                Goods)->IDA;

      if (extend) extend(mc);
    } catch (...) {
      mc.EndAlteration(false);
      throw;
    }
    mc.EndAlteration(true);

    // Kept outside the session as the base model keeps its element names: the narrowed value
    // type and the names of the relation's array elements.
    DeclAttr(model, model.Order, OrderGift).VTL_LEGAL.Add(&DeclType(model, Book));
    TAttr& couriers = DeclAttr(model, Goods, GoodsCouriers);
    couriers.ElementNames.Clear();
    for (const char* name : {"Основной", "Резервный"}) couriers.ElementNames.Add(name);
    model.keeper.Save(model.Decl());
  }

  // The declared type and attribute; a missing one raises.
  static TType& DeclType(TOmModel& model, std::int32_t idt) {
    TType* type = model.Decl().TypeByIDT(idt);
    if (!type) throw std::runtime_error("no declared type " + std::to_string(idt));
    return *type;
  }
  static TAttr& DeclAttr(TOmModel& model, std::int32_t idt, std::int32_t ida) {
    TAttr* attr = DeclType(model, idt).AttrByIDAOrNil(ida);
    if (!attr) throw std::runtime_error("no declared attribute " + std::to_string(ida));
    return *attr;
  }
};

}  // namespace kr::test
