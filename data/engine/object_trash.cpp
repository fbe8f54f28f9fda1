/*
 * Opens the stored trash list under a recursive lock, works on it and closes it again. Put,
 * Remove, NeedsClearing, Clear and Release run their work through Within, which pairs Enter with
 * Leave on success and with Abandon when the work throws. Nested calls, such as Clear calling
 * Release, share the list that the outermost Enter opened, and FDepth counts the open brackets.
 * Put and Remove also keep the in-trash header byte in step with the list, while Release executes
 * an action for an object before it drops the address.
 */
#include "data/engine/object_trash.h"

#include <algorithm>
#include <type_traits>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"

namespace kr {

const TSysLog& ObjTrashLog() {
  static const TSysLog log("omDObjTrash");
  return log;
}

// --- the trash ------------------------------------------------------------------------------------

namespace {

TSessionContext& TrashSession() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx) RaiseError("Нет текущей сессии данных");
  return *ctx;
}

std::int32_t TrashAttrIDA() {
  TDeclaration* decl = TrashSession().GetDeclaration();
  TAttr* trash = decl && decl->SystemClasses ? decl->SystemClasses->Trash : nullptr;
  if (!trash) RaiseError("Атрибут корзины не найден");
  return trash->IDA;
}

}  // namespace

// Without params the clear minimum is 200 and the keep minimum 1000, so clearing starts at 1201
// objects.
TDObjTrash::TDObjTrash(std::unique_ptr<TDObjTrashParams> params)
    : FParams(params ? std::move(params) : std::make_unique<TDObjTrashParams>(200, 1000)) {}

TDObjTrash::~TDObjTrash() = default;

void TDObjTrash::Enter() {
  // Locked once per level: a nested Enter keeps its own hold on the recursive mutex, and each
  // Leave or Abandon gives one back.
  FLock.lock();
  if (FDepth > 0) {
    ++FDepth;
    return;
  }
  // FDepth is still 0 here, so a failure has only the list and one lock to undo.
  try {
    FTrashIDA = TrashAttrIDA();
    std::unique_ptr<TStructVal> super = TStructVal::CreateByAddr(SuperObjectAddr());
    std::unique_ptr<TCustomVal> value = super->ReadAttr(FTrashIDA, 0);
    // An attribute without value is an empty trash: its list is made by the first Put.
    TAttr* attr = super->FindAttr(FTrashIDA);
    if (!value && attr) value = CreateValueForAttr(attr->ValueType(), attr->Physic);
    auto* list = dynamic_cast<TOuterListVal*>(value.get());
    if (!list) RaiseError("Атрибут корзины не является внешним списком");
    // Ownership moves to FList only after the cast has succeeded; until then `value` frees the
    // object if the raise above is taken.
    value.release();
    FList.reset(list);
    FNewList = FList->IDL == 0;
  } catch (...) {
    FList.reset();
    FLock.unlock();
    throw;
  }
  FDepth = 1;
}

void TDObjTrash::Leave() {
  // A thread that holds no bracket must not release a lock another thread holds.
  if (!FLock.try_lock()) RaiseError("алгоритмическая ошибка");
  if (FDepth <= 0) {
    FLock.unlock();
    RaiseError("алгоритмическая ошибка");
  }
  FLock.unlock();  // the try_lock above
  if (--FDepth > 0) {
    FLock.unlock();
    return;
  }
  // Moved out before the write, so that the trash is already closed, with depth 0 and no list, if
  // the write throws.
  std::unique_ptr<TOuterListVal> list = std::move(FList);
  const bool store = FNewList && list && list->IDL != 0;
  FNewList = false;
  // The new list's id goes into object 1 while the lock is still held, so that the next Enter,
  // on whatever thread, finds the list instead of making a second one.
  try {
    if (store) {
      std::unique_ptr<TStructVal> super = TStructVal::CreateByAddr(SuperObjectAddr());
      super->WriteAttr(FTrashIDA, 0, list.get());
    }
  } catch (...) {
    FLock.unlock();
    throw;
  }
  FLock.unlock();
}

// The calling thread must hold a bracket, as nothing is checked here. An inner Abandon leaves the
// list in place for the outer bracket.
void TDObjTrash::Abandon() {
  if (--FDepth == 0) {
    FList.reset();
    FNewList = false;
  }
  FLock.unlock();
}

// The work finishes before Leave drops the list, so a result computed from it is ready by then. If
// work throws at depth 2, Abandon lowers the depth to 1 and the outer Within does the rest as the
// error passes through it.
template <class F>
auto TDObjTrash::Within(F&& work) {
  Enter();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      Leave();
    } else {
      auto result = work();
      Leave();
      return result;
    }
  } catch (...) {
    // Leave itself failing must not leave the bracket half open.
    if (FDepth > 0 && FLock.try_lock()) {
      // Gives back only the lock of the probe; Abandon releases the one that belongs to the
      // bracket.
      FLock.unlock();
      Abandon();
    }
    throw;
  }
}

void TDObjTrash::RequireOpen() {
  if (FDepth == 0 || !FList) RaiseError("некорректный доступ к корзине ");
}

int TDObjTrash::Count() {
  RequireOpen();
  return FList->Count();
}

void TDObjTrash::Put(TStructVal& object) {
  Within([&] {
    if (object.HasAddr()) RaiseError("попытка поместить в корзину объект - часть конгломерата");
    std::uint8_t* header = object.GetHeaderPtr();
    if (header[kHeaderInTrash] != 0)
      RaiseError("объект помечен, как уже присутствующий в корзине");
    if (header[kHeaderDeleted] == 0) RaiseError("попытка поместить в корзину действующий объект");
    // Set after all three checks, so a refused object keeps its header unchanged.
    header[kHeaderInTrash] = 1;
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CopyDataAddr(object.Addr.get());
    FList->Insert(nullptr, address.get());
  });
}

void TDObjTrash::Remove(TStructVal& object) {
  Within([&] {
    object.GetHeaderPtr()[kHeaderInTrash] = 0;
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CopyDataAddr(object.Addr.get());
    FList->LocateAndDelete(nullptr, address.get(), true);
  });
}

bool TDObjTrash::NeedsClearing() {
  return Within([&] {
    // Added in 64 bits, so that two large minimums cannot overflow. Clear makes the same
    // comparison, and the two must stay in step.
    return static_cast<std::int64_t>(Count()) >
           static_cast<std::int64_t>(FParams->KeepMinimum) + FParams->ClearMinimum;
  });
}

std::int32_t TDObjTrash::Clear() {
  return Within([&]() -> std::int32_t {
    const std::int64_t count = Count();
    if (count <= static_cast<std::int64_t>(FParams->KeepMinimum) + FParams->ClearMinimum) return 0;
    // With 1000 kept and a clear minimum of 200, a count of 1200 has already returned 0, 1201
    // gives 201, and 3000 gives the cap of 1000 instead of 2000. A negative keep minimum counts as
    // 0, so n cannot exceed the count.
    const auto n = static_cast<std::int32_t>(
        std::min<std::int64_t>(count - std::max<std::int64_t>(FParams->KeepMinimum, 0),
                               kTrashClearCap));
    Release(n);
    ObjTrashLog().WriteFmt("Корзина. На зачистку отправлено %d объектов, осталось %d",
                           {n, Count()});
    return n;
  });
}

std::int32_t TDObjTrash::Release(std::int32_t n) {
  return Within([&]() -> std::int32_t {
    std::int32_t released = 0;
    // Position 0 is read anew on each turn because the entry before it has been deleted. An n of 0
    // or less releases nothing.
    while (released < n && Count() > 0) {
      FList->SetPosition(0);
      const auto* address = dynamic_cast<const TAtomDataAddr*>(FList->CurrentValue());
      TDisappearObj disappear;
      disappear.ObjID = address ? address->GetObjectID() : 0;
      // A tolerant session that rolled the block back has replayed its transaction: the list
      // read so far is no longer what the state holds.
      if (!TrashSession().ExecuteAction(disappear)) break;
      FList->SetPosition(0);
      FList->DeleteCurrent();
      ++released;
    }
    return released;
  });
}

}  // namespace kr
