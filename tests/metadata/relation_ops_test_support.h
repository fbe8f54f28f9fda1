// Test support for the relation, upgrade and diagnostics tests: a declaration with the standard
// types, a keeper that keeps the whole declaration as its stored record, socket builders and
// fake editable-entity services.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decl_test_support.h"
#include "metadata_services_scope.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/relation_ops.h"

namespace kr::test {

// Keeps the stored declaration as the record that the metadata file holds; a save is written at
// once, a load reads the record back.
class TRecordKeeper : public TCustomMetaDeclKeeper {
 public:
  // Storing here means there is a record from the start, which is why HasStoredData can answer
  // true. This first store is not counted in Saves.
  explicit TRecordKeeper(const TDeclaration& declaration) { Store(declaration); }
  ~TRecordKeeper() override { FreeCellTree(FStored); }

  int Saves = 0;
  int Loads = 0;

  // Builds a new declaration from the record on each call and hands it to the caller, so changes
  // made to it reach the record only through Save.
  std::unique_ptr<TDeclaration> Load() override {
    ++Loads;
    return TomDeclarationKeeper::LoadFromRecord(FStored);
  }
  void Save(const TDeclaration& declaration) override {
    ++Saves;
    Store(declaration);
  }
  // Rebuilds the whole declaration to read its version. It goes through StoredCopy, so a test that
  // counts Loads is not disturbed.
  void GetStoredVersion(std::string& text) override { text = StoredCopy()->Version; }
  void CancelSave() override {}
  // Save has finished by the time it returns, so there is never a pending save to report, cancel
  // or wait for.
  bool IsSaving() override { return false; }
  void WaitForSave() override {}
  bool HasStoredData() override { return true; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }

  // Lets a test look at what was saved without raising Loads; the caller owns the copy.
  std::unique_ptr<TDeclaration> StoredCopy() const {
    return TomDeclarationKeeper::LoadFromRecord(FStored);
  }

 private:
  void Store(const TDeclaration& declaration) {
    // The new record is built before the old one is freed, so an error while building leaves the
    // previous record in place. On the first call FStored is still null.
    PCellTree tree = TomDeclarationKeeper::SaveToRecord(declaration);
    FreeCellTree(FStored);
    FStored = tree;
  }
  PCellTree FStored = nullptr;
};

// The 31 standard types with their kinds and ancestors; the class root (29) has the three
// standard attributes "Тип", "Удален" and "Объект" (SELF), which the other classes inherit.
inline std::unique_ptr<TDeclaration> NewStandardDeclaration(std::int32_t structureVersion) {
  // Ancestor is the 1-based position of another row, which is also that type's IDT; 0 means no
  // ancestor. For example, "Время" names 9, "Неограниченные". An ancestor must stand above its
  // descendants, because it is looked up while the rows are being added, and inserting a row
  // shifts the numbers after it.
  struct TRow {
    const char* Name;
    std::uint8_t Kind;
    int Ancestor;
  };
  static const TRow rows[31] = {
      {"Типы данных", tkRoot, 0},     {"Атомарные", tkAtomic, 1},
      {"Перечисления", tkEnumeration, 2}, {"Логика", tkEnumeration, 3},
      {"Символ", tkEnumeration, 3},   {"Операция", tkEnumeration, 3},
      {"День недели", tkEnumeration, 3}, {"Месяц года", tkEnumeration, 3},
      {"Неограниченные", tkUnbounded, 2}, {"строка", tkUnbounded, 9},
      {"Дата", tkUnbounded, 9},       {"Время", tkUnbounded, 9},
      {"Событие", tkUnbounded, 9},    {"Числовые типы", tkUnbounded, 9},
      {"Число", tkUnbounded, 14},     {"Сущность модели", tkUnbounded, 14},
      {"Тип данных", tkUnbounded, 16}, {"Атрибут", tkUnbounded, 16},
      {"Соединитель", tkUnbounded, 16}, {"Временные дискреты", tkUnbounded, 15},
      {"Века", tkUnbounded, 20},      {"Годы", tkUnbounded, 20},
      {"Месяца", tkUnbounded, 20},    {"Дни", tkUnbounded, 20},
      {"Часы", tkUnbounded, 20},      {"Минуты", tkUnbounded, 20},
      {"Секунды", tkUnbounded, 20},   {"Структура", tkStructure, 1},
      {"Класс", tkClass, 28},         {"Суперкласс", tkClass, 29},
      {"Стандартный класс", tkClass, 29}};
  auto decl = std::make_unique<TDeclaration>();
  decl->StructureVersion = structureVersion;
  decl->Version = "{00000000-0000-4000-8000-000000000001}";
  for (const TRow& row : rows)
    AddType(*decl, row.Name, row.Kind, row.Ancestor ? decl->TypeByIDT(row.Ancestor) : nullptr);
  decl->TypeByIDT(1)->CID = 1;
  TType* classRoot = decl->TypeByIDT(29);
  for (const char* name : {"Тип", "Удален", "Объект"}) {
    TAttr* attr = AddBaseAttr(*classRoot, name);
    attr->Store = 1;
  }
  // Runs after the loop above, so that the three attributes are already there to be inherited.
  InheritSlots(*decl->TypeByIDT(30), *classRoot);
  InheritSlots(*decl->TypeByIDT(31), *classRoot);
  return decl;
}

// A user class deriving from the standard class, inheriting its slots.
inline TType* AddClass(TDeclaration& decl, const std::string& name, TType* ancestor = nullptr) {
  // Without an ancestor the class goes under type 31, so the declaration must already hold the
  // standard types.
  TType* base = ancestor ? ancestor : decl.TypeByIDT(31);
  TType* type = AddType(decl, name, tkClass, base);
  InheritSlots(*type, *base);
  return type;
}

inline TAttr* AddAttr(TType& type, const std::string& name, TType* valueType,
                      std::uint8_t physic = PhysSingle, std::uint8_t store = 0) {
  TAttr* attr = AddBaseAttr(type, name, valueType);
  attr->Physic = physic;
  attr->Store = store;
  return attr;
}

// A relation end: role 1 with kind and direction in the link descriptor.
inline void MakeRelationEnd(TAttr& attr, std::uint8_t kind, std::uint8_t direction,
                            std::uint8_t role = lrRelationEnd) {
  // Starts from zero, so the reserved high bytes stay clear and any earlier descriptor in X1 is
  // replaced. Kind 9 with direction 1 gives 0x01010901.
  TAttrLink link = 0;
  link = SetLinkMultiplicity(link, 1);
  link = SetLinkRelKind(link, kind);
  link = SetLinkDirection(link, direction);
  link = SetLinkRole(link, role);
  attr.X1 = link;
}

// Writes the fields straight into the socket. The socket has no source or target until LinkSource
// or LinkTarget sets one.
inline TSocket* AddSocket(TAttr& attr, std::uint8_t kind, std::uint8_t vector,
                          std::int32_t element = 0) {
  TSocket* socket = AddBaseSocket(attr);
  socket->Kind = kind;
  socket->Vector = vector;
  socket->Element = element;
  return socket;
}

// Sets only this socket's side of the link; a connection that can be followed both ways also needs
// LinkTarget on the source socket. When source is not null, attr must be given too, since
// TConnection reads GetA->IDA as soon as GetS is set.
inline void LinkSource(TSocket& socket, TAttr* attr, TSocket* source) {
  socket.GetA = attr;
  socket.GetS = source;
}
inline void LinkTarget(TSocket& socket, TAttr* attr, TSocket* target) {
  socket.SetA = attr;
  socket.SetS = target;
}

// Fake editable entities: connections keep their activity in the service, so a save is seen by
// the next load; every call is counted.
class TFakeServices : public TMetaEntityServices, public TFunctionalDecls {
 public:
  struct TStored {
    std::uint8_t Activity = 0;
    std::int32_t OutFunc = 0;
  };

  class TConnection : public TEditableConnection {
   public:
    // The place must name an existing socket, as the result of the lookup is used unchecked.
    // Activity comes from the service's store and not from the socket; a place seen for the first
    // time gets an entry with activity 0. A socket without a source has no route.
    TConnection(TFakeServices& owner, TMetaConstructor& constructor, TSocketPlace place)
        : FOwner(owner), FPlace(place) {
      const TSocket* socket = constructor.Alteration().SocketByIDs(place.IDT, place.IDA, place.IDS);
      FFuncKind = socket->FuncKind;
      FParamNo = socket->ParamNo;
      FActivity = owner.Stored[Key()].Activity;
      FRoute = socket->GetS ? constructor.BuildSocketRoute(place.IDT, socket->GetA->IDA,
                                                           socket->GetS->IDS)
                            : nullptr;
    }
    std::int32_t TargetIDT() const override { return FPlace.IDT; }
    std::int32_t TargetIDA() const override { return FPlace.IDA; }
    std::uint8_t FuncKind() const override { return FFuncKind; }
    std::int32_t ParamNo() const override { return FParamNo; }
    std::uint8_t Activity() const override { return FActivity; }
    // Changes this connection only; the store, and so the next load, sees the value after Save.
    void SetActivity(std::uint8_t activity) override { FActivity = activity; }
    TMetaRoute* Route() const override { return FRoute.get(); }
    std::string ParamName() const override { return "p" + std::to_string(FParamNo); }
    // The count rises even when SavesPersist is off, so a test can tell a save that did not stick
    // from one that was never made.
    void Save() override {
      ++FOwner.ConnectionSaves;
      if (FOwner.SavesPersist) {
        FOwner.Stored[Key()].Activity = FActivity;
        if (FRoute) FOwner.Stored[Key()].OutFunc = FRoute->Last->OutFunc;
      }
    }

   private:
    // The dots keep places apart that would otherwise run together, such as 1.23.4 and 12.3.4.
    std::string Key() const {
      return std::to_string(FPlace.IDT) + "." + std::to_string(FPlace.IDA) + "." +
             std::to_string(FPlace.IDS);
    }
    TFakeServices& FOwner;
    TSocketPlace FPlace;
    std::uint8_t FFuncKind = 0;
    std::int32_t FParamNo = 0;
    std::uint8_t FActivity = 0;
    std::unique_ptr<TMetaRoute> FRoute;
  };

  std::map<std::string, TStored> Stored;
  bool SavesPersist = true;
  int ConnectionSaves = 0;
  int Loads = 0;
  int FuncCorrections = 0;
  // Makes CorrectAllFuncs raise after it has counted the call, so the attempt still shows in
  // FuncCorrections.
  bool FailFuncCorrections = false;
  std::vector<TSocketPlace> ConvertedGroupings;

  std::unique_ptr<TEditableConnection> LoadConnection(TMetaConstructor& constructor,
                                                      const TSocketPlace& socket) override {
    ++Loads;
    return std::make_unique<TConnection>(*this, constructor, socket);
  }
  void ConvertOldGrouping(TMetaConstructor&, const TSocketPlace& socket) override {
    // Only notes the place, in call order; the grouping itself is left unchanged.
    ConvertedGroupings.push_back(socket);
  }
  void RestoreTriggersFor(std::uint8_t kind, std::uint8_t direction, std::uint8_t& deleteRestore,
                          std::uint8_t& lackRestore) const override {
    // Made-up codes that show which arguments came through: kind 4 with direction 1 gives 14 and
    // 21.
    deleteRestore = static_cast<std::uint8_t>(10 + kind);
    lackRestore = static_cast<std::uint8_t>(20 + direction);
  }
  void CorrectAllFuncs(TMetaConstructor&) override {
    ++FuncCorrections;
    if (FailFuncCorrections) RaiseError("сбой коррекции функционалов");
  }

  bool IsAlwaysActive(const TFunctional&) const override { return false; }
  bool IsActiveParam(const TFunctional&, int) const override { return false; }
  std::int32_t OutFuncIndex(std::string_view key) const override {
    // One known key gets a recognisable index; every other key gets 0.
    return key == kOutFuncAdditiveAnalytic ? 77 : 0;
  }

 private:
  // Installed, as the entity services and the declarations, for the life of the object.
  plat::TScopedEngineServices FInstalled{WithMetadata([this](TMetadataServices& metadata) {
    // The holder is the last member, so it is built after the store and counters and destroyed
    // before them; they exist for as long as this object is installed.
    metadata.Entities = this;
    metadata.SetFunctionalDecls(this);
  })};
};

}  // namespace kr::test
