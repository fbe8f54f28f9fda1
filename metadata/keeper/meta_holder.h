// The holder of the running declaration, references to it, and the declaration keeper as the
// metadata constructor sees it.
//
// The running declaration is shared by the metadata constructor, the transaction engine and the
// object-model facade, and it is replaced as a whole when it is reloaded. So it is reached through
// a holder (TMetaObj), which keeps it, may own it and signals each replacement, and through
// references (TMetaObjectRef) to a holder, which may own the holder. A reference whose holder is
// freed elsewhere reads nil from then on instead of keeping a dangling pointer.
//
// Holders and references are used on the thread that owns the metadata lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "foundation/containers/signals.h"

namespace kr {

class TDeclaration;
class TMetaObjectRef;

class TMetaObj : public TObject {
 public:
  TMetaObj(TDeclaration* obj, bool owns);
  // SetObj(nil) (so Changed fires once more, with the holder already empty), then the signal is
  // freed and every reference still pointing here is cleared.
  ~TMetaObj() override;
  TMetaObj(const TMetaObj&) = delete;
  TMetaObj& operator=(const TMetaObj&) = delete;

  TDeclaration* Obj() const { return FObj; }
  // Fires with the holder as sender after every replacement.
  TSignal& Changed() { return *FChanged; }
  bool Owns() const { return FOwns; }

  // Frees the old object when owning (not when the same object is set again), stores the new
  // one, then emits Changed.
  void SetObj(TDeclaration* obj);
  // Gives the object and clears the field; the holder no longer frees it. No signal.
  TDeclaration* TakeObj();

 private:
  friend class TMetaObjectRef;
  void AddRef(TMetaObjectRef* ref);
  void RemoveRef(TMetaObjectRef* ref);

  TDeclaration* FObj = nullptr;
  std::unique_ptr<TSignal> FChanged;
  bool FOwns = false;
  std::vector<TMetaObjectRef*> FRefs;  // references pointing here, not owned
};

class TMetaObjectRef : public TObject {
 public:
  TMetaObjectRef(TMetaObj* meta, bool ownsMeta);
  // A new holder for obj and a reference to it.
  TMetaObjectRef(TDeclaration* obj, bool ownsObj, bool ownsMeta);
  // SetMeta(nil).
  ~TMetaObjectRef() override;
  TMetaObjectRef(const TMetaObjectRef&) = delete;
  TMetaObjectRef& operator=(const TMetaObjectRef&) = delete;

  TMetaObj* Meta() const { return FMeta; }
  bool OwnsMeta() const { return FOwnsMeta; }
  // The holder's current object; nil without a holder.
  TDeclaration* Obj() const;

  // Frees the old holder when owning it (not when the same holder is set again) and stores the
  // new one; no signal.
  void SetMeta(TMetaObj* meta);
  // The holder's object, which the holder then forgets (nil without a holder). A reference that
  // does not own its holder raises "ссылка не владеет указателем" and changes nothing.
  TDeclaration* TakeObj();

 private:
  friend class TMetaObj;
  TMetaObj* FMeta = nullptr;
  bool FOwnsMeta = false;
};

// The keeper that loads and saves declarations. Implementations may save in a background
// thread; Save, SaveRecord, LoadRecord and GetStoredVersion never overlap a running save (they
// cancel it or wait for it).
class TCustomMetaDeclKeeper : public TObject {
 public:
  // A new declaration built from the stored metadata (an empty one when there is none).
  virtual std::unique_ptr<TDeclaration> Load() = 0;
  // Hands the declaration over for saving, possibly in the background; a pending save is
  // cancelled first.
  virtual void Save(const TDeclaration& declaration) = 0;
  // The version text of the stored declaration, after any running save has finished.
  virtual void GetStoredVersion(std::string& text) = 0;
  // Cancels a pending save; returns when no save is running.
  virtual void CancelSave() = 0;
  virtual bool IsSaving() = 0;
  // Returns when no save is running.
  virtual void WaitForSave() = 0;
  virtual bool HasStoredData() = 0;
  // Writes the record tree directly as the stored metadata (a pending save cancelled first).
  virtual void SaveRecord(const TCell* tree) = 0;
  // The stored record tree (the caller frees it); nil when there is none.
  virtual PCell LoadRecord() = 0;
};

// The keeper routines the metadata constructor and the data starter call.
void StoredVersion(TCustomMetaDeclKeeper& keeper, std::string& text);
std::unique_ptr<TDeclaration> LoadDeclaration(TCustomMetaDeclKeeper& keeper);
// Waits for a running save first.
PCell LoadRecord(TCustomMetaDeclKeeper& keeper);
void CancelSave(TCustomMetaDeclKeeper& keeper);
// Save, then WaitForSave when wait is set.
void SaveDeclaration(TCustomMetaDeclKeeper& keeper, const TDeclaration& declaration, bool wait);
void WaitForSave(TCustomMetaDeclKeeper& keeper);

}  // namespace kr
