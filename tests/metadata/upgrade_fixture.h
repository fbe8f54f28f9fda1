// Test support for the structure-upgrade tests: a constructor over a keeper that stores a whole
// declaration, and a declaration as a version-0 configuration stored it.
#pragma once

#include <memory>

#include "metadata/constructor/meta_constructor.h"
#include "relation_ops_test_support.h"

namespace kr::test {

inline constexpr const char* TrashGUID = "{E8E19616-FE21-442E-A2DD-0387C4F96712}";

// A constructor whose keeper stores the given declaration; the declaration under alteration is
// loaded from that record.
struct TUpgradeRig {
  explicit TUpgradeRig(const TDeclaration& stored, bool idvLock = false,
                       bool idvSavePosition = false)
      : keeper(std::make_unique<TRecordKeeper>(stored)),
        constructor(std::make_unique<TMetaConstructor>(idvLock, idvSavePosition)) {
    constructor->SetKeeper(keeper.get());
    constructor->ReloadFromKeeper(false);
  }
  ~TUpgradeRig() { constructor.reset(); }
  TDeclaration& Decl() { return *constructor->GetDeclaration(); }

  std::unique_ptr<TRecordKeeper> keeper;
  std::unique_ptr<TMetaConstructor> constructor;
};

// What a version-0 declaration holds: the standard types with the event-discrete type under the
// wrong ancestor, no GUIDs, sparse conglomerate numbers from the old builds, physics bytes with
// the two old low bits, named relation ends, the system classes under their old internal names,
// the current-user attribute stored like any other, and no value slot numbers.
inline std::unique_ptr<TDeclaration> VersionZeroDeclaration() {
  auto decl = NewStandardDeclaration(0);
  TType* discrete = decl->TypeByIDT(20);
  discrete->Ancestors->Clear();
  discrete->Ancestors->Add(decl->TypeByIDT(14));

  TType* superclass = decl->TypeByIDT(30);
  AddAttr(*superclass, "текущий пользователь", decl->TypeByIDT(29), PhysSingleRef, 0);
  TAttr* trash = AddAttr(*superclass, "Корзина", decl->TypeByIDT(29), PhysOuterListRef, 0);
  trash->GUID = TrashGUID;

  TType* user = AddClass(*decl, "_____user");                       // 32
  AddAttr(*user, "_____name", decl->TypeByIDT(10));                 // 4
  AddAttr(*user, "_____password", decl->TypeByIDT(10));             // 5
  TType* goods = AddClass(*decl, "Товар");                          // 33
  TType* store = AddClass(*decl, "Склад");                          // 34
  TAttr* price = AddAttr(*goods, "Цена", decl->TypeByIDT(15), 0x03, 0);             // 4
  TAttr* total = AddAttr(*goods, "Итог", decl->TypeByIDT(15), PhysSingle, 1);      // 5
  TAttr* toStore = AddAttr(*goods, "Склад товара", store, PhysSingleRef, 0);       // 6
  MakeRelationEnd(*toStore, rkSingle, 0);
  toStore->RstrDelTrgr = 1;
  TAttr* goodsList = AddAttr(*store, "Товары склада", goods, PhysOuterListRef, 0);  // 4
  MakeRelationEnd(*goodsList, rkSingle, 1);

  // The dynamic total is fed from the price.
  TSocket* out = AddSocket(*price, skMain, svOut);
  TSocket* in = AddSocket(*total, skMain, svIn);
  in->FuncKind = 2;
  in->ParamNo = 1;
  LinkSource(*in, price, out);

  goods->CID = 0x1000010;
  total->CID = 0x1000010;
  price->CID = 0x1000020;
  in->CID = 0x3000000;
  store->CID = 5;
  return decl;
}

}  // namespace kr::test
