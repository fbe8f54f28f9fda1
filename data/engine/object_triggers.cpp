/*
 * Deletes or restores one object by queuing follow-up actions for what it refers to and updating
 * its header bytes. SetObjectDeleted walks the attributes and hands them to TTriggerRun, which
 * picks the follow-up from the attribute's trigger numbers, while ForReferences supplies the
 * addresses referred to. The follow-ups go to the engine as sub-actions, led by the one that makes
 * the object current. A queued deletion may name the object it came from; the target's run reads
 * that from the action stack and leaves the source alone. Header bytes and trash are updated for
 * top-level objects only.
 */
#include "data/engine/object_triggers.h"

#include <algorithm>
#include <functional>

#include "data/engine/data_engine.h"
#include "data/actions/object_actions.h"
#include "data/engine/object_trash.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "data/actions/value_actions.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

// One object that an attribute element refers to; key and data are the list element's (nil for
// a single value) and stay valid only during the visit.
struct TReference {
  std::uint32_t Element = 0;
  // Points into the value being read, so it lasts no longer than the visit; the Queue methods
  // therefore copy it into their actions.
  const TAtomDataAddr* Address = nullptr;
  const TAtomValue* Key = nullptr;
  const TAtomValue* Data = nullptr;
};

using TReferenceVisit = std::function<void(const TReference&)>;

// Arrays number their elements from 1, other attributes have just element 0. An array of 3 gives 1
// to 3; with an ElementCount of 0 or less, first is 1 and last is 0, so a loop up to last makes no
// turn.
std::uint32_t FirstElement(const TAttr& attr) { return attr.IsArray() ? 1 : 0; }
std::uint32_t LastElement(const TAttr& attr) {
  return attr.IsArray() ? static_cast<std::uint32_t>(std::max(attr.ElementCount, 0)) : 0;
}

// Both states count, so an element held as a modifier is treated like one held as a value.
bool HasValue(TStructVal& object, const TAttr& attr, std::uint32_t element) {
  const std::uint8_t state = object.GetAttrState(attr.IDA, element);
  return state == kDataStateValue || state == kDataStateModifier;
}

// Every object the element's value refers to: a reference, each reference of a list, or a nested
// object; addresses of object 0 are passed over.
void ForElementReferences(TDataEngine& engine, TStructVal& object, TAttr& attr,
                          std::uint32_t element, const TReferenceVisit& visit) {
  if (!HasValue(object, attr, element)) return;
  std::unique_ptr<TCustomVal> value = engine.ReadStoredValue(object, attr, nullptr, element);
  if (!value) return;
  TReference ref;
  ref.Element = element;
  if (auto* list = dynamic_cast<TListVal*>(value.get())) {
    // Counted once before the loop, so a visitor must not change the list. The visitors in use
    // queue actions, set a flag or throw.
    const int count = list->Count();
    for (int p = 0; p < count; ++p) {
      list->SetPosition(p);
      const auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
      if (!address || address->IsUnset() || address->GetObjectID() == 0) continue;
      ref.Address = address;
      ref.Key = list->CurrentKey();
      ref.Data = list->CurrentValue();
      visit(ref);
    }
    return;
  }
  if (auto* nested = dynamic_cast<TStructVal*>(value.get())) {
    // Key and Data stay null here, as they do for the single reference below.
    if (nested->Addr && nested->Addr->GetObjectID() != 0) {
      ref.Address = nested->Addr.get();
      visit(ref);
    }
    return;
  }
  const auto* address = dynamic_cast<const TAtomDataAddr*>(AtomOf(value.get()));
  if (!address || address->IsUnset() || address->GetObjectID() == 0) return;
  ref.Address = address;
  visit(ref);
}

void ForReferences(TDataEngine& engine, TStructVal& object, TAttr& attr,
                   const TReferenceVisit& visit) {
  for (std::uint32_t e = FirstElement(attr); e <= LastElement(attr); ++e)
    ForElementReferences(engine, object, attr, e, visit);
}

// Also false when the declaration, the root class or the value type is missing.
bool IsClassTyped(TDataEngine& engine, const TAttr& attr) {
  TDeclaration* decl = engine.GetDeclaration();
  TType* root = decl ? decl->Types->ClassRootType() : nullptr;
  TType* type = attr.ValueType();
  return root && type && type->ISA(root);
}

bool IsDynamic(const TAttr& attr) { return attr.Store == 1; }

// What became of a referenced object.
struct TReferredState {
  bool Destroyed = false;
  bool Deleted = false;
};

// The two flags are never both set: a destroyed object is reported as destroyed alone, even if its
// deleted byte is set too. Deleted therefore means an object that can still be restored.
TReferredState StateOf(const TAtomDataAddr& address) {
  TReferredState result;
  TState2* state = RequireSession().GetOpenState();
  // An object whose records are gone is past destruction.
  if (!state || !state->ObjExists(address.GetObjectID())) {
    result.Destroyed = true;
    return result;
  }
  std::unique_ptr<TStructVal> object;
  // An object that exists but cannot be opened, or has no point, counts as destroyed too;
  // returning here keeps its header from being read.
  if (!TStructVal::OpenObjectByAddr(address, object) || !object->HasPoint()) {
    result.Destroyed = true;
    return result;
  }
  result.Destroyed = object->GetHeaderPtr()[kHeaderDestroyed] != 0;
  result.Deleted = !result.Destroyed && object->IsDeleted();
  return result;
}

std::unique_ptr<TAtomPath> ElementPath(std::int32_t ida, std::uint32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  return path;
}

// The triggers of one object, queued on the sub-actions of the running action.
class TTriggerRun {
 public:
  // Must be made while the deletion is the running action, since the cause is taken from the top
  // of the action stack. CauseSource borrows the address owned by that action and must not be used
  // once the action is gone.
  TTriggerRun(TDataEngine& engine, TStructVal& object) : Engine(engine), Object(object) {
    // A deletion that came through a reference leaves the object it came from alone.
    TSessionBlock* block = RequireSession().CurrentBlock();
    auto* cause = block ? dynamic_cast<TActionDObjDeleteEx*>(block->ActionStack.Top()) : nullptr;
    if (cause && cause->OwnerAddr) {
      // Reached only for a deletion queued with its source. In other cases CauseSource stays null
      // and nothing is excluded.
      CauseIDA = cause->AttrLink;
      CauseSource = cause->OwnerAddr.get();
    }
  }

  // Attribute and address must both match. If object 5 deleted this one and the link is attribute
  // 12, a reference to 5 in attribute 12 is excluded, while a reference to 5 in attribute 14 still
  // triggers.
  bool Excluded(const TAttr& attr, const TAtomValue* address) const {
    return CauseSource && attr.IDA == CauseIDA && address &&
           TAtomValue::CheckSameClass(address, CauseSource, false) &&
           TAtomValue::CompareOp(address, 8, CauseSource);
  }

  // QueueEmpty, QueueState and QueueClearing name an attribute and an element but no object, so
  // they rely on this action being queued ahead of them.
  void QueueSetCurrent() {
    auto action = std::make_unique<TActionDObjSetCurrent>();
    action->SetObjAddr(TAtomDataAddr::CopyDataAddr(Object.Addr.get()));
    Engine.AddSubAction(std::move(action));
  }
  // AttrLink is given from the target's side. If attribute 10 here has attribute 12 as its
  // opposite, the target's run gets 12 as CauseIDA and, with withSource, this object's address as
  // CauseSource. Without an opposite the link is 0.
  void QueueDelete(const TAttr& attr, const TAtomDataAddr& target, bool withSource) {
    auto action = std::make_unique<TActionDObjDeleteEx>();
    action->SetObjAddr(TAtomDataAddr::CopyDataAddr(&target));
    action->AttrLink = attr.Cached.OppositeAttr ? attr.Cached.OppositeAttr->IDA : 0;
    if (withSource) action->OwnerAddr = TAtomDataAddr::CopyDataAddr(Object.Addr.get());
    Engine.AddSubAction(std::move(action));
  }
  void QueueRestore(const TAtomDataAddr& target) {
    auto action = std::make_unique<TActionDObjRestore>();
    action->SetObjAddr(TAtomDataAddr::CopyDataAddr(&target));
    Engine.AddSubAction(std::move(action));
  }
  // The action gets no value, and executing it that way empties the element.
  void QueueEmpty(std::int32_t ida, std::uint32_t element) {
    auto action = std::make_unique<TActionSetAtomValue>();
    action->SetAttrPath(ElementPath(ida, element));
    Engine.AddSubAction(std::move(action));
  }
  void QueueEmptyAt(const TAtomDataAddr& target, std::int32_t ida, std::uint32_t element) {
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetObjAddr(TAtomDataAddr::CopyDataAddr(&target));
    action->SetAttrPath(ElementPath(ida, element));
    Engine.AddSubAction(std::move(action));
  }
  void QueueState(std::int32_t ida, std::uint32_t element, std::uint8_t state) {
    auto action = std::make_unique<TActionValSetState>();
    action->Attr = ida;
    action->Element = static_cast<std::int32_t>(element);
    action->State = state;
    Engine.AddSubAction(std::move(action));
  }
  // Names one entry by its key and data instead of the whole element. Both are copied because the
  // pointers in ref end with the visit.
  void QueueClearing(std::int32_t ida, const TReference& ref) {
    auto action = std::make_unique<TActionValClearing>();
    action->Attr = ida;
    action->Element = static_cast<std::int32_t>(ref.Element);
    action->Key = TAtomValue::Copy(ref.Key);
    action->Data = TAtomValue::Copy(ref.Data);
    Engine.AddSubAction(std::move(action));
  }

  // The target's elements of the reverse attribute that refer back to this object are emptied.
  void QueueBackReferencesCut(const TAttr& attr, const TAtomDataAddr& target) {
    // Not tested for null: callers come here only after ReverseIsSingle has shown that there is an
    // opposite attribute.
    TAttr* reverse = attr.Cached.OppositeAttr;
    std::unique_ptr<TStructVal> other = TStructVal::CreateByAddr(target);
    // The target's own type decides which attribute stands for the reverse one; if it has none,
    // there is nothing to cut.
    TAttr* mapped = other->MapAttr(reverse);
    if (!mapped) return;
    for (std::uint32_t e = FirstElement(*mapped); e <= LastElement(*mapped); ++e) {
      // If the target has three elements and only the second refers back, one action is queued,
      // for element 2. Elements that refer to other objects keep their values.
      if (!HasValue(*other, *mapped, e)) continue;
      std::unique_ptr<TCustomVal> value = Engine.ReadStoredValue(*other, *mapped, nullptr, e);
      const auto* back = dynamic_cast<const TAtomDataAddr*>(AtomOf(value.get()));
      if (back && TAtomValue::CompareOp(back, 8, Object.Addr.get()))
        QueueEmptyAt(target, mapped->IDA, e);
    }
  }

  // Also false when there is no opposite attribute, so it serves as the null check for
  // QueueBackReferencesCut.
  bool ReverseIsSingle(const TAttr& attr) const {
    return attr.Cached.OppositeAttr && attr.Cached.OppositeAttr->IsSingle();
  }

  // DelTrigger picks the follow-up: 0 and 3 do nothing, 1 and 2 delete the objects referred to, 4
  // cuts the link and 5 hides the elements. A number outside 0 to 5 raises, so a new trigger needs
  // its own case here.
  void Deletion(TAttr& attr) {
    switch (attr.DelTrigger) {
      case 0:
      case 3:
        return;
      case 1:
      case 2: {
        // Only 2 passes the source on. Targets deleted under 1 are not told where the deletion
        // came from, so their own triggers exclude nothing.
        const bool withSource = attr.DelTrigger == 2;
        ForReferences(Engine, Object, attr, [&](const TReference& ref) {
          if (!Excluded(attr, ref.Address)) QueueDelete(attr, *ref.Address, withSource);
        });
        return;
      }
      case 4:
        // A single attribute holds the link itself and is emptied in this object. For a list the
        // link is cut at the other end, in the target's single attribute; a list whose opposite is
        // not single gets no action.
        if (attr.IsSingle()) {
          for (std::uint32_t e = FirstElement(attr); e <= LastElement(attr); ++e) {
            if (!HasValue(Object, attr, e) || ElementExcluded(attr, e)) continue;
            QueueEmpty(attr.IDA, e);
          }
        } else if (ReverseIsSingle(attr)) {
          ForReferences(Engine, Object, attr, [&](const TReference& ref) {
            if (!Excluded(attr, ref.Address)) QueueBackReferencesCut(attr, *ref.Address);
          });
        }
        return;
      case 5:
        // The counterpart is the last loop of Restore, which queues dsNormal for hidden elements.
        for (std::uint32_t e = FirstElement(attr); e <= LastElement(attr); ++e) {
          if (!HasValue(Object, attr, e) || ElementExcluded(attr, e)) continue;
          QueueState(attr.IDA, e, dsHidden);
        }
        return;
      default:
        RaiseCaseOutOfRangeProc("Attr.DelTrigger");
    }
  }

  // A single element whose value is the deletion's source; a list is never its source.
  bool ElementExcluded(TAttr& attr, std::uint32_t element) {
    if (!CauseSource || attr.IDA != CauseIDA || attr.IsList()) return false;
    bool excluded = false;
    ForElementReferences(Engine, Object, attr, element, [&](const TReference& ref) {
      excluded = excluded || Excluded(attr, ref.Address);
    });
    return excluded;
  }

  // The first match decides. A hidden element gets a clearing by key and data, whatever its kind;
  // a visible single element is emptied; a visible list entry is cut on the target's side,
  // provided the opposite is single.
  void ClearReference(TAttr& attr, const TReference& ref) {
    if (Object.IsAttrHidden(attr.IDA, ref.Element))
      QueueClearing(attr.IDA, ref);
    else if (attr.IsSingle())
      QueueEmpty(attr.IDA, ref.Element);
    else if (ReverseIsSingle(attr))
      QueueBackReferencesCut(attr, *ref.Address);
  }

  // Each reference is judged by itself, and a live target needs nothing. For a destroyed target
  // RstrLackTrgr decides, and every value but 2 stops the restore with an error. For a deleted one
  // RstrDelTrgr decides: 0 leaves the reference, 1 stops the restore, 2 clears the reference and 3
  // queues the target's own restore. A return inside the callback ends only that visit, so the
  // next reference still follows.
  void Restore(TAttr& attr) {
    ForReferences(Engine, Object, attr, [&](const TReference& ref) {
      const TReferredState state = StateOf(*ref.Address);
      if (state.Destroyed) {
        const char* message = nullptr;
        switch (attr.RstrLackTrgr) {
          case 0:
            message =
                "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной "
                "целостности => восстановление прервано";
            break;
          case 1:
            message = "объект по ссылке уничтожен => восстановление прервано в соответствии с "
                      "триггером";
            break;
          case 2:
            return;  // cleared by the lack pass before
          case 3:
            message =
                "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для "
                "данной ситуации => восстановление прервано";
            break;
          default:
            RaiseCaseOutOfRangeProc("Attr.RstrLackTrigger");
        }
        // The error takes a copy of the address, because the value that holds it is freed as the
        // exception leaves the visit.
        throw ETransactError(message, true, 0, &attr, TAtomValue::Copy(ref.Address));
      }
      if (!state.Deleted) return;
      switch (attr.RstrDelTrgr) {
        case 0:
          return;
        case 1:
          throw ETransactError(
              "объект по ссылке удален, восстановление прервано в соответствии с триггером", true,
              0, &attr, TAtomValue::Copy(ref.Address));
        case 2:
          ClearReference(attr, ref);
          return;
        case 3:
          QueueRestore(*ref.Address);
          return;
        default:
          RaiseCaseOutOfRangeProc("Attr.RstrLackTrigger");
      }
    });
    // Comes after the visits, so that clearings of hidden elements are queued ahead of their
    // return to dsNormal.
    for (std::uint32_t e = FirstElement(attr); e <= LastElement(attr); ++e)
      if (Object.IsAttrHidden(attr.IDA, e)) QueueState(attr.IDA, e, dsNormal);
  }

  // References to destroyed objects whose attribute clears them on restore.
  void ClearLacking(TAttr& attr) {
    // Restore passes over destroyed targets under this same value, so the two tests must change
    // together.
    if (attr.RstrLackTrgr != 2) return;
    ForReferences(Engine, Object, attr, [&](const TReference& ref) {
      if (StateOf(*ref.Address).Destroyed) QueueClearing(attr.IDA, ref);
    });
  }

  TDataEngine& Engine;
  TStructVal& Object;
  std::int32_t CauseIDA = 0;
  const TAtomDataAddr* CauseSource = nullptr;
};

}  // namespace

void SetObjectDeleted(TDataEngine& engine, TStructVal& object, bool deleted) {
  if (!object.Type || !object.Addr) RaiseError("Объект без типа или адреса");
  // HasAddr marks a part of another object. Such a part has its triggers run, but the header and
  // trash steps below are left out for it.
  const bool topLevel = !object.HasAddr();
  // Tested before the run is made, so a refused restore has queued nothing.
  if (topLevel && !deleted && object.GetHeaderPtr()[kHeaderDestroyed] != 0)
    throw ETransactError("попытка восстановления уничтоженного объекта", true, 0,
                         object.Type->HasIDA(2) ? object.Type->Attrs->AttrByIDA(2) : nullptr,
                         TAtomValue::Copy(object.Addr.get()));
  TTriggerRun run(engine, object);
  run.QueueSetCurrent();

  auto triggered = [&](TAttr* attr) { return !attr->IsSelfAttr() && !IsDynamic(*attr); };
  // A whole pass of its own: the clearings for all attributes concerned are queued before Restore
  // looks at the first one.
  if (topLevel && !deleted) {
    TAttr* attr = nullptr;
    while (object.Type->NextAttr(attr))
      if (triggered(attr) && IsClassTyped(engine, *attr)) run.ClearLacking(*attr);
  }
  TAttr* attr = nullptr;
  while (object.Type->NextAttr(attr)) {
    if (!triggered(attr)) continue;
    if (deleted)
      run.Deletion(*attr);
    else if (IsClassTyped(engine, *attr))
      run.Restore(*attr);
  }

  if (!topLevel) return;
  std::uint8_t* header = object.GetHeaderPtr();
  if (deleted) {
    // Must come before Put, which refuses an object whose deleted byte is not set.
    header[kHeaderDeleted] = 1;
    TSessionBlock* block = RequireSession().CurrentBlock();
    // A stack depth of 3 or more marks the deletion as part of a cascade: depth 2 gives 0, depth 3
    // gives 1, and without a block the byte is 0.
    header[kHeaderCascadeDeleted] = block && block->ActionStack.Depth() > 2 ? 1 : 0;
    engine.Trash().Put(object);
  } else {
    header[kHeaderDeleted] = 0;
    header[kHeaderCascadeDeleted] = 0;
    // Remove clears the in-trash byte itself. The test keeps it from looking for an address that
    // was not put into the list.
    if (header[kHeaderInTrash] != 0) engine.Trash().Remove(object);
  }
}

// The object lives only for this call. That is enough, because the header is changed through it at
// once and the queued actions carry their own copies of the addresses.
void ApplyObjectState(TDataEngine& engine, const TAtomDataAddr& address, bool deleted) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  SetObjectDeleted(engine, *object, deleted);
}

}  // namespace kr
