// The small object model of the object-model UI fuzz targets and their seeds: "Клиент" with a
// name and an array of three numbers, "Заказ" with a sum and a single relation to "Клиент", and
// "Склад"; the declaration has a fixed identity, so that seeds exported from it count as coming
// from the same metadata. Built the same way each time, its entities keep their numbers.
#pragma once

#include <cstdint>
#include <memory>

#include "data/facade/om_global.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"

namespace kr::fuzz {

inline constexpr const char* kOmFuzzIdentity = "{6B0D2C51-3A7E-4F1B-9E52-0C8D4A1F7E33}";

struct TOmFuzzModel {
  TOmFuzzModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    TType* client = mc->CreateType("Клиент", tkClass, 31);
    TType* order = mc->CreateType("Заказ", tkClass, 31);
    Client = client->IDT;
    Order = order->IDT;
    Store = mc->CreateType("Склад", tkClass, 31)->IDT;
    Name = mc->CreateAttr(Client, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Marks = mc->CreateAttr(Client, "Оценки", 0, 0, {}, 3, 0, 0, "", PhysArray, 14)->IDA;
    Total = mc->CreateAttr(Order, "Сумма", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    OrderClient = mc->CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkSingle, "Заказы", "Клиент", client)->IDA;
    mc->GetDeclaration()->GUID = kOmFuzzIdentity;
    mc->EndAlteration(true);
  }

  std::unique_ptr<TMetaConstructor> mc;
  std::int32_t Client = 0, Order = 0, Store = 0, Name = 0, Marks = 0, Total = 0, OrderClient = 0;
};

// A facade open on one model for the whole run (mode 2: no form store).
inline TOMGlobal& OmFuzzFacade() {
  static TOMGlobal* global = [] {
    static TOmFuzzModel model;
    auto* made = new TOMGlobal;
    made->OpenWithStore(model.mc.get(), 2, {}, {}, {});
    return made;
  }();
  return *global;
}

}  // namespace kr::fuzz
