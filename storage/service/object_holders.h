// Holders: small objects that stand for another object where code passes or keeps an object of
// any class without knowing who frees it. TRefObj only refers to its object; TSharedObj owns it
// jointly with the other TSharedObj holders on one counted cell, and the last of them frees it.
//
// The count is not interlocked: the holders of one cell belong to one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/root_object.h"

namespace kr {

class TRefObjCustom : public TObject {
 public:
  virtual TObject* GetObject() = 0;
  virtual void SetObject(TObject* object) = 0;
};

// Refers to an object and never frees it.
class TRefObj : public TRefObjCustom {
 public:
  explicit TRefObj(TObject* object = nullptr) : Obj(object) {}
  TObject* GetObject() override { return Obj; }
  void SetObject(TObject* object) override { Obj = object; }

  TObject* Obj;
};

// The cell that the holders of one object share.
struct TSharedObjCell {
  std::int32_t Count = 0;
  TObject* Obj = nullptr;
};

class TSharedObj : public TRefObjCustom {
 public:
  // A holder without a cell.
  TSharedObj() = default;
  // SetObject (object).
  explicit TSharedObj(TObject* object);
  // A further holder on the other holder's cell; none when the other has no cell.
  static std::unique_ptr<TSharedObj> CreateShared(TSharedObj* other);
  ~TSharedObj() override;
  TSharedObj(const TSharedObj&) = delete;
  TSharedObj& operator=(const TSharedObj&) = delete;

  // The held object; nil without a cell.
  TObject* GetObject() override;
  // Without a cell, a new cell {1, object}. A holder receives its object once: with a cell
  // raises "Нельзя присвоить новый объект т.к. старый еще используется".
  void SetObject(TObject* object) override;
  // Releases the holder's own cell and joins the other's. Sharing with itself or with a holder
  // on the same cell changes nothing.
  void Share(TSharedObj* other);

  const TSharedObjCell* Shared() const { return FShared; }

 private:
  // Count - 1; below 1 frees the object and then the cell.
  void Release();
  void Join(TSharedObj* other);

  TSharedObjCell* FShared = nullptr;
};

// The held object; nil for a nil holder.
TObject* GetHeldObject(TRefObjCustom* holder);

}  // namespace kr
