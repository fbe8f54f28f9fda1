/*
 * Gives access to one attribute of an object value through five shared strategies picked by the
 * attribute's store kind. The stored kind turns an attribute id and an element into a child node
 * of the value's point and works on that node; the other kinds make their value on reading, from
 * the thread's current session, and raise when written. Computed values first look in a cache
 * attached to the opened object, under one lock, and are put there after the session has computed
 * them. SaveStructToPoint reads an object's stored attributes through the same path and writes
 * them to another point.
 */
#include "data/values/storage_strategies.h"

#include <array>

#include "data/values/atom_values.h"
#include "data/engine/modifications.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"
#include "platform/format.h"

namespace kr {

namespace {

[[noreturn]] void RaiseNotAllowed() { RaiseAlgorithmErrorProc("недопустимый вызов"); }

// A value without a point stands for no object. Node access in this file goes through here, so
// that case ends in an error of the data rules and not in a null dereference.
THDSPoint& PointOf(TStructVal& value) {
  if (!value.Point) throw ETransactError("нет объекта данных");
  return *value.Point;
}

// The element selects a node only in an array attribute; any other attribute is its node.
std::uint32_t NodeElement(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  // FindAttr raises for an id the type lacks, so its result needs no null test. Element 3 stays 3
  // in an array attribute and becomes 0 in another one.
  return value.FindAttr(ida)->IsArray() ? element : 0;
}

TObjId CurrentUser() {
  // Without a session on this thread the id is 0, which TStoreUserObject::GetState reports as nil.
  TValueSession* session = CurrentValueSession();
  return session ? session->CurrentUserObject() : 0;
}

}  // namespace

const TSysLog& StoreFunctionalLog() {
  static const TSysLog log("omStoreFunctional");
  return log;
}

TStoreFunctional::~TStoreFunctional() = default;

// --- the shared list ----------------------------------------------------------------------------

TStoreFunctional& StrategyOfKind(std::uint8_t kind) {
  // Built once, on the first call, which C++ makes thread-safe for a local static. The position in
  // the list is the value of the attribute's Store byte, so the order must stay. The objects serve
  // all values and threads: anything a strategy remembers about one value would leak into others.
  static const std::array<std::unique_ptr<TStoreFunctional>, 5> strategies = [] {
    std::array<std::unique_ptr<TStoreFunctional>, 5> list;
    list[0] = std::make_unique<TStoreStd>();
    list[1] = std::make_unique<TStoreDynamic>();
    list[2] = std::make_unique<TStoreUserObject>();
    list[3] = std::make_unique<TStoreUserVarsObject>();
    list[4] = std::make_unique<TStoreOpenCtx>();
    return list;
  }();
  // Tested before the index is used: kinds 0 to 4 pass, 5 and above raise.
  if (kind >= strategies.size()) RaiseCaseOutOfRangeProc("Store");
  return *strategies[kind];
}

TStoreFunctional& StrategyOfAttr(const TAttr& attr) { return StrategyOfKind(attr.Store); }

// Reads, writes and saves take the child number from here, which is what makes them meet at the
// same node. A value without a type or an id unknown to the type falls back to the id. Id 7 at
// position 3 gives 3; at position 0 or below it gives 7.
std::uint32_t StoreIndex(TStructVal& value, std::int32_t ida) {
  const TType* type = value.Type;
  if (type && type->Declaration && type->Declaration->SpecialGUID) return static_cast<std::uint32_t>(ida);
  const std::int16_t position = type && type->HasIDA(ida) ? type->Attrs->IDVByIDA(ida) : 0;
  return static_cast<std::uint32_t>(position > 0 ? position : ida);
}

// Leaves the value's own point one level down. The caller has to pop it, or later accesses would
// start from the attribute's node.
void PushAttrNode(TStructVal& value, std::int32_t ida) { PointOf(value).Push(StoreIndex(value, ida)); }

void SaveStructToPoint(TStructVal& value, THDSPoint& point) {
  if (!value.Type) return;
  for (std::int32_t ida = 1; ida <= value.Type->AttrCount(); ++ida) {
    if (value.Type->Attrs->IsHole(ida)) continue;
    TAttr* attr = value.Type->Attrs->AttrByIDA(ida);
    // Values of the other strategies are made on reading and never stored.
    if (!attr || attr->Deleted || !StrategyOfAttr(*attr).IsStored()) continue;
    // Element 0 asks for the whole attribute, so an array arrives as one TArrayVal, which then
    // saves its elements below the node pushed here.
    std::unique_ptr<TCustomVal> attrValue = value.ReadAttr(ida, 0);
    // A nested object whose node is absent or nil reads as null. Nothing is written for it, so a
    // node the target already has at that place stays as it was.
    if (!attrValue) continue;
    // The point acts as a cursor. It is popped on the error path too, since the caller would
    // otherwise go on from inside this attribute.
    point.Push(StoreIndex(value, ida));
    try {
      attrValue->DoSaveToPoint(point);
    } catch (...) {
      point.Pop();
      throw;
    }
    point.Pop();
  }
}

// --- TStoreStd ----------------------------------------------------------------------------------

std::uint8_t TStoreStd::GetState(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  // Like the accessors that follow, this names the node by child number and element, so the point
  // is not moved and nothing needs popping.
  return PointOf(value).DataStateAt(StoreIndex(value, ida), NodeElement(value, ida, element));
}

bool TStoreStd::GetSpareFlag(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  return PointOf(value).SpareFlag(StoreIndex(value, ida), NodeElement(value, ida, element));
}

bool TStoreStd::IsHidden(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  return PointOf(value).IsHidden(StoreIndex(value, ida), NodeElement(value, ida, element));
}

void TStoreStd::SetState(TStructVal& value, std::int32_t ida, std::uint8_t state, std::uint32_t element) {
  PointOf(value).SetStateAt(StoreIndex(value, ida), NodeElement(value, ida, element), state);
}

void TStoreStd::SetSpareFlag(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) {
  PointOf(value).SetSpareFlag(StoreIndex(value, ida), NodeElement(value, ida, element), flag);
}

void TStoreStd::SetHidden(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) {
  PointOf(value).SetHidden(StoreIndex(value, ida), NodeElement(value, ida, element), flag);
}

bool TStoreStd::NeedsRecalc(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  return PointOf(value).NeedsRecalc(StoreIndex(value, ida), NodeElement(value, ida, element));
}

void TStoreStd::SetNeedsRecalc(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) {
  PointOf(value).SetNeedsRecalc(StoreIndex(value, ida), NodeElement(value, ida, element), flag);
}

std::unique_ptr<TCustomVal> TStoreStd::ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  THDSPoint& point = PointOf(value);
  TAttr* attr = value.FindAttr(ida);
  const std::uint32_t n = StoreIndex(value, ida);
  std::unique_ptr<TCustomVal> result;
  if (attr->IsArray() && element == 0) {
    auto array = std::make_unique<TArrayVal>();
    // The array owns a point of its own on the attribute's node, apart from the one the object
    // value moves with its pushes and steps.
    array->Point = point.CloneAt(n);
    array->Addr = TAtomDataAddr::CopyDataAddr(value.Addr.get());
    // The step is added with element 0 and completed later: TArrayVal::Element passes IDA 0, which
    // makes the factory set the element on this last step and not add another. For attribute 7,
    // element 2, the step (7, 0) becomes (7, 2).
    array->Addr->AddStepParts(static_cast<std::uint16_t>(ida), 0, 0);
    array->ValMethod = attr->ValMethod();
    array->Type = attr->ValueType();
    array->Complex = attr->ValComplex();
    array->ElementKind = attr->ElementKind();
    array->KeyType = attr->KeyType;
    array->KeyComplex = attr->KeyComplex;
    array->Unique = attr->HasOption(aoKeyUnique) ? 1 : 0;
    array->IDA = ida;
    result = std::move(array);
  } else {
    // May give null, for a nested object without data. The node element is forced to 0 outside
    // arrays, while the shape keeps the element asked for, which goes into a nested object's
    // address.
    result = MakeValueForChild(value.Addr.get(), point, n, attr->IsArray() ? element : 0,
                               TValueShape::Of(*attr, element));
  }
  // Values of other element kinds are never lists: they are not asked.
  if (auto* list = attr->ElementKind() != 0 ? dynamic_cast<TListVal*>(result.get()) : nullptr) {
    list->Name = plat::Format("%s(idt=%d).%s(ida=%d)", {TypeNameOf(value.Type), value.Type ? value.Type->IDT : 0,
                                                        attr->GetDisplayName(), ida});
  }
  return result;
}

// The new value stays the caller's: its content goes into the node and the pointer is not kept.
void TStoreStd::WriteValue(TStructVal& value, std::int32_t ida, TCustomVal* newValue, std::uint32_t element) {
  THDSPoint& point = PointOf(value);
  const std::uint32_t n = StoreIndex(value, ida);
  const std::uint32_t e = NodeElement(value, ida, element);
  if (!newValue) {
    point.SetDataStateAt(n, e, nullptr, 0, kDataStateNil);
  } else if (auto* atom = dynamic_cast<TAtomVal*>(newValue)) {
    // DoSaveToPoint writes at the point's current position, so the point has to stand on the
    // attribute's node during the call.
    point.Push(n, e);
    try {
      atom->DoSaveToPoint(point);
    } catch (...) {
      point.Pop();
      throw;
    }
    point.Pop();
  } else if (auto* outer = dynamic_cast<TOuterListVal*>(newValue)) {
    // The object keeps only the list id; the elements stay in the list store.
    if (outer->IDL != 0) {
      // The id is stored low byte first: list 258 becomes 02 01 00 00.
      std::uint8_t bytes[4];
      StoreLE32(bytes, outer->IDL);
      point.SetDataStateAt(n, e, bytes, 4, kDataStateValue);
    } else {
      point.SetDataStateAt(n, e, nullptr, 0, kDataStateNil);
    }
  } else if (auto* object = dynamic_cast<TStructVal*>(newValue)) {
    if (!object->Point) {
      point.SetDataStateAt(n, e, nullptr, 0, kDataStateNil);
      return;
    }
    point.Push(n, e);
    try {
      // The tree is copied as it stands, without asking the attributes' strategies as
      // SaveStructToPoint does.
      THDSPoint::CopyTree(*object->Point, point);
    } catch (...) {
      point.Pop();
      throw;
    }
    point.Pop();
  } else if (auto* inner = dynamic_cast<TInnerListVal*>(newValue)) {
    if (!inner->Point) {
      point.SetDataStateAt(n, e, nullptr, 0, kDataStateNil);
      return;
    }
    THDSPoint::CopyToChild(*inner->Point, point, n, e);
  } else {
    // Raised before the point is touched, so the attribute keeps its old content.
    RaiseError("TStructVal.WriteValue ... частично не реализована / Val ..." + newValue->ClassType().ClassName());
  }
}

// The handle takes the place of the attribute's own bytes, and the state is what tells the two
// apart.
void TStoreStd::SetModifier(TStructVal& value, std::int32_t ida, std::uint32_t handle, std::uint32_t element) {
  std::uint8_t bytes[4];
  StoreLE32(bytes, handle);
  PointOf(value).SetDataStateAt(StoreIndex(value, ida), NodeElement(value, ida, element), bytes, 4,
                                kDataStateModifier);
}

std::uint32_t TStoreStd::GetModifier(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  std::uint32_t size = 0;
  const std::uint8_t* data =
      PointOf(value).GetDataAt(StoreIndex(value, ida), NodeElement(value, ida, element), &size);
  // Checks the size but not the state: the id of an outer list is four bytes as well. Callers
  // therefore look for kDataStateModifier first, as TStructVal::StepInto does.
  return data && size == 4 ? LoadLE32(data) : 0;
}

// --- Not stored ---------------------------------------------------------------------------------

void TStoreNotStored::SetState(TStructVal&, std::int32_t, std::uint8_t, std::uint32_t) { RaiseNotAllowed(); }
// A value made on reading has no node that could keep a change, so the writers raise and do not
// drop it silently.
void TStoreNotStored::SetSpareFlag(TStructVal&, std::int32_t, bool, std::uint32_t) { RaiseNotAllowed(); }
void TStoreNotStored::SetHidden(TStructVal&, std::int32_t, bool, std::uint32_t) { RaiseNotAllowed(); }
void TStoreNotStored::SetNeedsRecalc(TStructVal&, std::int32_t, bool, std::uint32_t) { RaiseNotAllowed(); }
void TStoreNotStored::WriteValue(TStructVal&, std::int32_t, TCustomVal*, std::uint32_t) { RaiseNotAllowed(); }
void TStoreNotStored::SetModifier(TStructVal&, std::int32_t, std::uint32_t, std::uint32_t) { RaiseNotAllowed(); }
// Raises although it reads: the states reported by these strategies do not include the modifier
// state, so a caller that checks the state first does not get here.
std::uint32_t TStoreNotStored::GetModifier(TStructVal&, std::int32_t, std::uint32_t) { RaiseNotAllowed(); }

// --- User objects -------------------------------------------------------------------------------

std::uint8_t TStoreUserObject::GetState(TStructVal&, std::int32_t, std::uint32_t) {
  return CurrentUser() != 0 ? kDataStateValue : kDataStateNil;
}

std::unique_ptr<TCustomVal> TStoreUserObject::ReadValue(TStructVal& value, std::int32_t, std::uint32_t) {
  TDeclaration* decl = value.Type ? value.Type->Declaration : nullptr;
  if (!decl && CurrentValueSession()) decl = CurrentValueSession()->Declaration();
  TType* userType = decl && decl->SystemClasses ? decl->SystemClasses->UserClass : nullptr;
  // Without a user this is an address with object id 0, not null, so callers have to test the id
  // or the state. The type may be null when no declaration is at hand.
  std::unique_ptr<TAtomVal> result = TAtomVal::CreateAtom(TAtomDataAddr::CreateID(CurrentUser()), userType);
  result->ValMethod = vmOutside;
  return result;
}

std::unique_ptr<TCustomVal> TStoreUserVarsObject::ReadValue(TStructVal& value, std::int32_t ida,
                                                            std::uint32_t element) {
  // Starts from the user's address and adds one step to it: user 5 with link attribute 9 gives
  // object 5, step (9, 1). Without a link attribute the plain user address is returned. The cast
  // below holds because the base method wraps an address.
  std::unique_ptr<TCustomVal> result = TStoreUserObject::ReadValue(value, ida, element);
  TDeclaration* decl = value.Type ? value.Type->Declaration : nullptr;
  if (!decl && CurrentValueSession()) decl = CurrentValueSession()->Declaration();
  TAttr* vars = decl && decl->SystemClasses ? decl->SystemClasses->UserVarsLink : nullptr;
  if (vars) static_cast<TAtomDataAddr*>(AtomOf(result.get()))->AddStepParts(static_cast<std::uint16_t>(vars->IDA), 1, 0);
  return result;
}

// --- Context --------------------------------------------------------------------------------------

std::unique_ptr<TCustomVal> TStoreOpenCtx::ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t) {
  TValueSession* session = CurrentValueSession();
  // Can be null even though GetState reports 1 for this kind, so callers must test the value
  // itself.
  return session ? session->ContextValue(*value.FindAttr(ida)) : nullptr;
}

// --- Computed ---------------------------------------------------------------------------------------

TListModifier& TRecalcInExec::ListModifier() {
  // The pointer form of the cast gives null on a mismatch, which lets the library's own cast error
  // be raised in place of std::bad_cast.
  auto* list = dynamic_cast<TListModifier*>(&FModifier);
  if (!list) RaiseInvalidCast();
  return *list;
}

TSingleModifier& TRecalcInExec::SingleModifier() {
  auto* single = dynamic_cast<TSingleModifier*>(&FModifier);
  if (!single) RaiseInvalidCast();
  return *single;
}

// Deep copies go in and out, so a caller may change its value without touching the cached one.
// Neither this nor Store locks: TStoreDynamic calls both under CacheLock.
std::unique_ptr<TCustomVal> TComputedValueCache::Find(const TKey& key) {
  auto found = Values.find(key);
  return found == Values.end() ? nullptr : TCustomVal::Copy(found->second.get(), true);
}

void TComputedValueCache::Store(const TKey& key, TCustomVal& value) {
  // A full cache is emptied whole, before the insertion so that the new value survives. With 4096
  // entries a new key leaves 1 entry; replacing a known key leaves 4096.
  if (Values.size() >= kMaxValues && !Values.count(key)) Values.clear();
  Values[key] = TCustomVal::Copy(&value, true);
}

std::unique_ptr<TCustomVal> TStoreDynamic::ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) {
  TAttr* attr = value.FindAttr(ida);
  if (!attr->CalcFunc) return nullptr;
  TType* valueType = attr->ValueType();
  const bool cacheable = attr->IsSingle() && !attr->IsArray() && valueType && valueType->isAtom();
  // The cache belongs to the opened object and its key holds no path. Attribute 4 of two nested
  // objects would share one entry, so only values addressed as the object itself are cached.
  const bool plain = value.Addr->GetIDE() == 0 && value.Addr->GetCount() == 0 && value.Point;
  TValueSession* session = CurrentValueSession();
  TComputedValueCache::TKey key{};
  if (cacheable && plain) {
    std::uint32_t stamps[3] = {0, 0, 0};
    if (session) session->CacheStamps(stamps);
    // Values that depend on the user are kept per user; the others are shared by every user.
    const TObjId user = attr->IsUserDependent() ? CurrentUser() : 0;
    // The stamps are part of the key: once the session changes one, older entries are no longer
    // found. They stay in the map until it is emptied.
    key = {ida, element, user, stamps[0], stamps[1], stamps[2]};
    // Held for the lookup and the copy only. The computation runs outside the lock, as it may read
    // other computed attributes through this same strategy; two threads may thus compute one
    // value, and the later Store replaces the earlier.
    plat::TCriticalSectionGuard lock(CacheLock);
    if (auto* cache = dynamic_cast<TComputedValueCache*>(value.Point->GetObjectCache())) {
      if (std::unique_ptr<TCustomVal> hit = cache->Find(key)) return hit;
    }
  }
  // Tested after the lookup, so a cached value can be answered without a session.
  if (!session) RaiseErrorFmt("Вычисление атрибута %s недоступно: нет сессии данных", {attr->GetDisplayName()});
  std::unique_ptr<TCustomVal> result = session->ComputeValue(value, *attr, element);
  // Done before storing, so a cached answer has the same precision as a fresh one.
  if (AtomOf(result.get())) ApplyAtomPrecision(result.get(), attr->Exactness);
  if (cacheable && plain && result) {
    plat::TCriticalSectionGuard lock(CacheLock);
    // Fetched again because another thread may have attached a cache during the computation. The
    // key still carries the stamps taken before it, so a result computed across a change is filed
    // under the older stamps.
    auto* cache = dynamic_cast<TComputedValueCache*>(value.Point->GetObjectCache());
    if (!cache) {
      auto made = std::make_unique<TComputedValueCache>();
      cache = made.get();
      value.Point->SetObjectCache(made.release());
      // A service without a cache slot for its objects drops it: nothing is cached then.
      if (value.Point->GetObjectCache() != cache) cache = nullptr;
    }
    if (cache) cache->Store(key, *result);
  }
  return result;
}

}  // namespace kr
