/*
 * Links a declaration holder and its references in both directions, so that either side can be
 * destroyed first. A reference enters the holder's list when it is set and leaves it before
 * letting go; a dying holder clears the references still listed. The keeper routines at the end
 * forward to the keeper, adding a wait where a save may still be running.
 */
#include "metadata/keeper/meta_holder.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"

namespace kr {

// --- TMetaObj -------------------------------------------------------------------------------

TMetaObj::TMetaObj(TDeclaration* obj, bool owns)
    : FObj(obj), FChanged(std::make_unique<TSignal>(this)), FOwns(owns) {}

TMetaObj::~TMetaObj() {
  SetObj(nullptr);
  FChanged.reset();
  // With two owning references to one holder, the first to go frees it and this loop empties the
  // second, which then has nothing to free again.
  for (TMetaObjectRef* ref : FRefs) ref->FMeta = nullptr;
}

void TMetaObj::SetObj(TDeclaration* obj) {
  TDeclaration* old = FObj;
  FObj = obj;
  // The field already holds the new object here, so code reached from the old one's destructor
  // never reads a half-freed declaration through the holder.
  if (FOwns && old != obj) delete old;
  FChanged->Emit();
}

TDeclaration* TMetaObj::TakeObj() {
  TDeclaration* obj = FObj;
  // FOwns is left as it was: an owning holder will free whatever object it is given later.
  FObj = nullptr;
  return obj;
}

void TMetaObj::AddRef(TMetaObjectRef* ref) { FRefs.push_back(ref); }

void TMetaObj::RemoveRef(TMetaObjectRef* ref) {
  auto it = std::find(FRefs.begin(), FRefs.end(), ref);
  if (it != FRefs.end()) FRefs.erase(it);
}

// --- TMetaObjectRef -------------------------------------------------------------------------

TMetaObjectRef::TMetaObjectRef(TMetaObj* meta, bool ownsMeta) : FOwnsMeta(ownsMeta) {
  SetMeta(meta);
}

TMetaObjectRef::TMetaObjectRef(TDeclaration* obj, bool ownsObj, bool ownsMeta)
    : FOwnsMeta(ownsMeta) {
  SetMeta(new TMetaObj(obj, ownsObj));
}

TMetaObjectRef::~TMetaObjectRef() { SetMeta(nullptr); }

TDeclaration* TMetaObjectRef::Obj() const { return FMeta ? FMeta->Obj() : nullptr; }

void TMetaObjectRef::SetMeta(TMetaObj* meta) {
  if (meta == FMeta) return;
  TMetaObj* old = FMeta;
  FMeta = nullptr;
  if (old) {
    // Unlinked before the delete, so the holder's destructor does not touch this reference.
    old->RemoveRef(this);
    if (FOwnsMeta) delete old;
  }
  FMeta = meta;
  if (meta) meta->AddRef(this);
}

TDeclaration* TMetaObjectRef::TakeObj() {
  if (!FOwnsMeta) RaiseError("ссылка не владеет указателем");
  return FMeta ? FMeta->TakeObj() : nullptr;
}

// --- keeper routines ------------------------------------------------------------------------

void StoredVersion(TCustomMetaDeclKeeper& keeper, std::string& text) {
  keeper.GetStoredVersion(text);
}

std::unique_ptr<TDeclaration> LoadDeclaration(TCustomMetaDeclKeeper& keeper) {
  return keeper.Load();
}

PCell LoadRecord(TCustomMetaDeclKeeper& keeper) {
  keeper.WaitForSave();
  return keeper.LoadRecord();
}

void CancelSave(TCustomMetaDeclKeeper& keeper) { keeper.CancelSave(); }

void SaveDeclaration(TCustomMetaDeclKeeper& keeper, const TDeclaration& declaration, bool wait) {
  keeper.Save(declaration);
  if (wait) keeper.WaitForSave();
}

void WaitForSave(TCustomMetaDeclKeeper& keeper) { keeper.WaitForSave(); }

}  // namespace kr
