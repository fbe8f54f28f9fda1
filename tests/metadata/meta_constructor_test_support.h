// Test support for the alteration and constructor tests: a small declaration with user classes,
// and keepers that save a snapshot of a declaration and load a rebuilt copy.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decl_test_support.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/meta_holder.h"

namespace kr::test {

// 31 standard slots (T1..T31), then user classes built by the tests. Entity CID 1 is taken by
// the root standard type so new conglomerates start above it.
inline std::unique_ptr<TDeclaration> NewUserDeclaration() {
  auto decl = std::make_unique<TDeclaration>();
  AddPlainTypes(*decl, 31);
  decl->TypeByIDT(1)->CID = 1;
  decl->StructureVersion = 16;
  return decl;
}

// A user class with the four standard attributes (IDA 1..4), and optionally an ancestor whose
// slots it inherits.
inline TType* AddUserClass(TDeclaration& decl, const std::string& name, TType* ancestor = nullptr) {
  TType* type = AddType(decl, name, tkClass, ancestor);
  if (ancestor) {
    InheritSlots(*type, *ancestor);
  } else {
    for (const char* standard : {"Тип", "Удален", "SELF", "Суперобъект"}) {
      TAttr* attr = AddBaseAttr(*type, standard);
      attr->Store = 1;  // no value slot number needed
    }
  }
  return type;
}

// What a keeper keeps of a declaration: enough to rebuild types, attribute slots and the session
// stamps.
struct TDeclSnapshot {
  struct TSlot {
    TAttrsRecState State = amrsHole;
    std::string Name;
    std::uint8_t Store = 0;
    std::int16_t IDV = 0;
  };
  struct TTypeRec {
    std::string Name;
    std::uint8_t Kind = 0;
    std::vector<std::int32_t> Ancestors;
    std::vector<TSlot> Slots;
    bool Deleted = false;
  };
  std::vector<TTypeRec> Types;
  std::string Version;
  std::string GUID;
  std::int32_t AlterationCount = 0;
  std::int32_t StructureVersion = 0;

  static TDeclSnapshot Take(const TDeclaration& decl) {
    TDeclSnapshot shot;
    shot.Version = decl.Version;
    shot.GUID = decl.GUID;
    shot.AlterationCount = decl.AlterationCount;
    shot.StructureVersion = decl.StructureVersion;
    for (std::int32_t idt = 1; idt <= decl.Types->Count(); ++idt) {
      const TType* type = decl.TypeByIDT(idt);
      TTypeRec rec;
      rec.Name = type->Name;
      rec.Kind = type->Kind;
      rec.Deleted = type->Deleted;
      for (int i = 1; i <= type->Ancestors->Count(); ++i)
        rec.Ancestors.push_back(type->Ancestors->TypeAt(i)->IDT);
      for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        TSlot slot;
        slot.State = type->Attrs->StateByIDA(ida);
        if (const TAttr* attr = type->Attrs->AttrByIDA(ida)) {
          slot.Name = attr->Name;
          slot.Store = attr->Store;
        }
        slot.IDV = type->Attrs->IDVByIDA(ida);
        rec.Slots.push_back(slot);
      }
      shot.Types.push_back(rec);
    }
    return shot;
  }

  std::unique_ptr<TDeclaration> Build() const {
    auto decl = std::make_unique<TDeclaration>();
    decl->Version = Version;
    decl->GUID = GUID;
    decl->AlterationCount = AlterationCount;
    decl->StructureVersion = StructureVersion;
    for (const TTypeRec& rec : Types) {
      TType* type = AddType(*decl, rec.Name, rec.Kind);
      type->Deleted = rec.Deleted;
      for (std::int32_t idt : rec.Ancestors) type->Ancestors->Add(decl->TypeByIDT(idt));
      for (std::size_t i = 0; i < rec.Slots.size(); ++i) {
        const TSlot& slot = rec.Slots[i];
        auto ida = static_cast<std::int32_t>(i + 1);
        if (slot.State == amrsInherited) {
          TType* ancestor = nullptr;
          type->NextAncestorWithAttr(ancestor, ida);
          type->Attrs->AddSlot(amrsInherited, ancestor ? ancestor->Attrs->AttrByIDA(ida) : nullptr,
                               ancestor ? ancestor->IDT : 0);
        } else if (slot.State == amrsHole) {
          type->Attrs->AddSlot(amrsHole, nullptr, 0);
        } else {
          auto* attr = new TAttr();
          attr->Name = slot.Name;
          attr->Store = slot.Store;
          type->Attrs->AddSlot(slot.State, attr, 0);
        }
        type->Attrs->SetIDV(ida, slot.IDV);
      }
    }
    decl->TypeByIDT(1)->CID = 1;
    return decl;
  }

  int LiveTypeCount() const {
    int n = 0;
    for (const TTypeRec& rec : Types) n += rec.Deleted ? 0 : 1;
    return n;
  }
};

// A keeper whose saves stay pending until WaitForSave (or CancelSave, which drops them); one
// thread, no lock taken.
class TPendingKeeper : public TCustomMetaDeclKeeper {
 public:
  explicit TPendingKeeper(TDeclSnapshot saved) : Saved(std::move(saved)) {}

  TDeclSnapshot Saved;
  const TDeclaration* Pending = nullptr;
  int Saves = 0;
  int Cancels = 0;
  int Loads = 0;

  std::unique_ptr<TDeclaration> Load() override {
    ++Loads;
    return Saved.Build();
  }
  void Save(const TDeclaration& declaration) override {
    ++Saves;
    Pending = &declaration;
  }
  void GetStoredVersion(std::string& text) override { text = Saved.Version; }
  void CancelSave() override {
    if (Pending) ++Cancels;
    Pending = nullptr;
  }
  bool IsSaving() override { return Pending != nullptr; }
  void WaitForSave() override {
    if (Pending) Saved = TDeclSnapshot::Take(*Pending);
    Pending = nullptr;
  }
  bool HasStoredData() override { return true; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }
};

// A keeper with a save thread: a save request is served in the background, the image built under
// the metadata lock, as the real file keeper does.
class TThreadKeeper : public TCustomMetaDeclKeeper {
 public:
  explicit TThreadKeeper(TDeclSnapshot saved) : FSaved(std::move(saved)) {
    FThread = std::thread([this] { Run(); });
  }
  ~TThreadKeeper() override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }

  std::unique_ptr<TDeclaration> Load() override {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSaved.Build();
  }
  void Save(const TDeclaration& declaration) override {
    std::unique_lock<std::mutex> lock(FMutex);
    FIdle.wait(lock, [this] { return !FRunning; });
    FPending = &declaration;
    ++FSaves;
    FWake.notify_all();
  }
  void GetStoredVersion(std::string& text) override {
    std::lock_guard<std::mutex> lock(FMutex);
    text = FSaved.Version;
  }
  void CancelSave() override {
    std::unique_lock<std::mutex> lock(FMutex);
    FPending = nullptr;
    FIdle.wait(lock, [this] { return !FRunning; });
  }
  bool IsSaving() override {
    std::lock_guard<std::mutex> lock(FMutex);
    return FPending || FRunning;
  }
  void WaitForSave() override {
    std::unique_lock<std::mutex> lock(FMutex);
    FIdle.wait(lock, [this] { return !FPending && !FRunning; });
  }
  bool HasStoredData() override { return true; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }

  TDeclSnapshot Saved() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSaved;
  }
  int Saves() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSaves;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FWake.wait(lock, [this] { return FStop || FPending; });
      if (FStop) return;
      const TDeclaration* declaration = FPending;
      FPending = nullptr;
      FRunning = true;
      lock.unlock();
      TDeclSnapshot shot;
      {
        plat::TCriticalSectionGuard guard(MetadataLock());
        shot = TDeclSnapshot::Take(*declaration);
      }
      lock.lock();
      FSaved = std::move(shot);
      FRunning = false;
      FIdle.notify_all();
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  TDeclSnapshot FSaved;
  const TDeclaration* FPending = nullptr;
  bool FRunning = false;
  bool FStop = false;
  int FSaves = 0;
  std::thread FThread;
};

// A constructor over a user declaration and a keeper that has saved it.
template <class Keeper>
struct TConstructorRig {
  TConstructorRig() {
    auto decl = NewUserDeclaration();
    AddUserClass(*decl, "Base");
    keeper = std::make_unique<Keeper>(TDeclSnapshot::Take(*decl));
    constructor = std::make_unique<TMetaConstructor>(true, false);
    constructor->SetKeeper(keeper.get());
    constructor->ReloadFromKeeper(false);
  }
  ~TConstructorRig() {
    constructor->WaitForSave();
    constructor.reset();
  }
  TDeclaration& Decl() { return *constructor->GetDeclaration(); }

  std::unique_ptr<Keeper> keeper;
  std::unique_ptr<TMetaConstructor> constructor;
};

// A detached record for a new class deriving from the given ancestor (none: no ancestor).
inline std::unique_ptr<TType> ClassRecord(const std::string& name, TType* ancestor = nullptr) {
  auto record = std::make_unique<TType>();
  record->Name = name;
  record->Kind = tkClass;
  if (ancestor) record->Ancestors->Add(ancestor);
  return record;
}

inline std::unique_ptr<TAttr> AttrRecord(const std::string& name,
                                         std::uint8_t physic = PhysSingle) {
  auto record = std::make_unique<TAttr>();
  record->Name = name;
  record->Physic = physic;
  return record;
}

}  // namespace kr::test
