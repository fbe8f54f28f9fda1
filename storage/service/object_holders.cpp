/*
 * Shares one object among several holders through a counted cell. SetObject makes the cell with a
 * count of 1, Join adds a holder to it, and Release takes one off and frees object and cell with
 * the last. CreateShared and Share both go through Join.
 */
#include "storage/service/object_holders.h"

#include "platform/exception.h"

namespace kr {

TSharedObj::TSharedObj(TObject* object) { SetObject(object); }

std::unique_ptr<TSharedObj> TSharedObj::CreateShared(TSharedObj* other) {
  auto holder = std::make_unique<TSharedObj>();
  holder->Join(other);
  return holder;
}

TSharedObj::~TSharedObj() { Release(); }

TObject* TSharedObj::GetObject() { return FShared ? FShared->Obj : nullptr; }

void TSharedObj::SetObject(TObject* object) {
  if (FShared) {
    throw plat::Exception("Нельзя присвоить новый объект т.к. старый еще используется");
  }
  // A nil object gets a cell too, so a second SetObject raises even after SetObject(nullptr).
  FShared = new TSharedObjCell{1, object};
}

void TSharedObj::Share(TSharedObj* other) {
  // Releasing first would free the object that is about to be joined again.
  if (other == this || (other && FShared && other->FShared == FShared)) return;
  Release();
  Join(other);
}

void TSharedObj::Release() {
  TSharedObjCell* cell = FShared;
  if (!cell) return;
  // Cleared before the object is destroyed, so its destructor finds this holder already empty.
  FShared = nullptr;
  if (--cell->Count < 1) {
    TObject* object = cell->Obj;
    cell->Obj = nullptr;
    // The cell goes even when the object's destructor raises.
    std::unique_ptr<TSharedObjCell> freeCell(cell);
    delete object;
  }
}

void TSharedObj::Join(TSharedObj* other) {
  if (!other || !other->FShared) return;
  FShared = other->FShared;
  ++FShared->Count;
}

TObject* GetHeldObject(TRefObjCustom* holder) { return holder ? holder->GetObject() : nullptr; }

}  // namespace kr
