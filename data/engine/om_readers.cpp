/*
 * Turns raw attribute values of an object into plain numbers, strings, ids and copied list
 * elements. Scalar readers go through ReadAtomKind, which checks the value's shape before a
 * converter sees it; list readers go through ListElement and ListLocateKey, which move the list's
 * own cursor and put it back. The by-id forms open a temporary object and hand it to the object
 * form, so conversion rules live in one place. Finders and path readers build on the same pieces,
 * and a result taken from a list is a copy that outlives the list. An id of 0 stands for no object
 * throughout.
 */
#include "data/engine/om_readers.h"

#include <utility>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/values/list_values.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

// The atom of a value that must be atom-kind; nil for nil. A list or object raises the
// invalid-cast error.
TCustomVal* RequireAtomKind(TCustomVal* value) {
  // The null test keeps a missing value apart from a wrong shape: dynamic_cast gives null for
  // both, but only a value that exists and is not atom-kind may raise.
  if (value && !dynamic_cast<TAtomVal*>(value)) RaiseInvalidCast();
  return value;
}

TListVal& RequireList(TCustomVal& value) {
  auto* list = dynamic_cast<TListVal*>(&value);
  if (!list) RaiseInvalidCast();
  return *list;
}

// If the shape check raises, the unique_ptr frees the value just read. A nil value passes the
// check, so the converters called on the result can be handed nil.
std::unique_ptr<TCustomVal> ReadAtomKind(TStructVal& object, std::int32_t attr,
                                         std::uint32_t element) {
  std::unique_ptr<TCustomVal> value = ReadObjAttrVal(object, attr, element);
  RequireAtomKind(value.get());
  return value;
}

std::unique_ptr<TStructVal> OpenByID(TObjId id) { return TStructVal::CreateByID(id); }

}  // namespace

// --- reading list values -------------------------------------------------------------------------

int ListCount(TCustomVal& value) { return RequireList(value).Count(); }

// The cursor belongs to the list and may be in use by a caller, so it is saved before the move and
// restored after. The range check comes before the push, so a refused position leaves nothing to
// undo. For a list of 3, positions 0 to 2 pass and 3 raises.
TListItem ListElement(TCustomVal& value, int position) {
  TListVal& list = RequireList(value);
  if (position < 0 || position >= list.Count()) RaiseError("невозможно установить заданную позицию");
  list.PushPosition();
  TListItem item;
  try {
    list.SetPosition(position);
    // Both atoms are copied while the cursor stands on the element; after the pop the current key
    // and value are those of another position.
    item.Key = TAtomValue::Copy(list.CurrentKey());
    item.Value = TAtomValue::Copy(list.CurrentValue());
  } catch (...) {
    // Each push needs its pop on the failing path too, otherwise the caller's next pop would
    // restore the wrong position.
    list.PopPosition();
    throw;
  }
  list.PopPosition();
  return item;
}

// Unkeyed and empty lists return before the push, so that early exit needs no pop.
int ListLocateKey(TCustomVal& value, const TAtomValue& key) {
  TListVal& list = RequireList(value);
  if (list.IsUnkeyed() || list.Count() == 0) return -1;
  list.PushPosition();
  int at = -1;
  try {
    // The position is read before the pop, which puts the cursor back where the caller had it.
    // When nothing is located, the -1 set above stands.
    if (list.Locate(0, &key, nullptr)) at = list.Position();
  } catch (...) {
    list.PopPosition();
    throw;
  }
  list.PopPosition();
  return at;
}

// A null atom, an atom of another kind and an unset address all give 0, so a caller cannot tell
// these cases apart by the result.
TObjId AddrObjectID(const TAtomValue* value) {
  auto* addr = dynamic_cast<const TAtomDataAddr*>(value);
  return addr && !addr->IsUnset() ? addr->GetObjectID() : 0;
}

TObjId AddrObjectID(TCustomVal* value) { return AddrObjectID(AtomOf(value)); }

// --- readers of an object value ------------------------------------------------------------------

std::unique_ptr<TCustomVal> ReadObjAttrVal(TStructVal& object, std::int32_t attr,
                                           std::uint32_t element) {
  return object.ReadAttr(attr, element);
}

std::int32_t ReadObjAttrDayNum(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  // The value returned by ReadAtomKind is a temporary that lives to the end of this statement, so
  // the raw pointer stays valid during the conversion. The scalar readers below rely on the same
  // rule.
  return ValToDayNum(ReadAtomKind(object, attr, element).get());
}

std::int64_t ReadObjAttrEventNum(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  return ValToEventNum(ReadAtomKind(object, attr, element).get());
}

long double ReadObjAttrFloat(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  return ValToFloat(ReadAtomKind(object, attr, element).get());
}

bool ReadObjAttrBool(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  return ValToBool(ReadAtomKind(object, attr, element).get());
}

std::string ReadObjAttrStr(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  return ValToStr(ReadAtomKind(object, attr, element).get());
}

TObjId ReadObjAttrRef(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  return AddrObjectID(ReadAtomKind(object, attr, element).get());
}

int ReadObjListCount(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  std::unique_ptr<TCustomVal> list = ReadObjAttrVal(object, attr, element);
  // A nil value counts as an empty list, while a value that exists but is no list still raises in
  // ListCount.
  return list ? ListCount(*list) : 0;
}

std::unique_ptr<TAtomValue> ReadObjListFirst(TStructVal& object, std::int32_t attr,
                                             std::uint32_t element) {
  std::unique_ptr<TCustomVal> list = ReadObjAttrVal(object, attr, element);
  if (!list || ListCount(*list) == 0) return nullptr;
  // Only the value is moved out; the key copied along with it is freed with the temporary item.
  return std::move(ListElement(*list, 0).Value);
}

std::unique_ptr<TAtomValue> ReadObjListValue(TStructVal& object, std::int32_t attr,
                                             std::uint32_t element, const TAtomValue& key) {
  std::unique_ptr<TCustomVal> list = ReadObjAttrVal(object, attr, element);
  if (!list || ListCount(*list) == 0) return nullptr;
  const int at = ListLocateKey(*list, key);
  // The located position goes straight back into ListElement. If the key is at the third element,
  // at is 2 and the value copied from position 2 is returned.
  return at < 0 ? nullptr : std::move(ListElement(*list, at).Value);
}

bool ReadObjAttrIsEmpty(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  std::unique_ptr<TCustomVal> value = ReadAtomKind(object, attr, element);
  return TAtomValue::IsEmptyOrDefault(AtomOf(value.get()));
}

// --- by object id --------------------------------------------------------------------------------

std::unique_ptr<TCustomVal> ReadObjAttrByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  // The opened object is a temporary destroyed at the end of this statement, after the read, so
  // the returned value outlives the object it came from.
  return ReadObjAttrVal(*OpenByID(id), attr, element);
}

std::int32_t ReadObjAttrDayNumByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrDayNum(*OpenByID(id), attr, element);
}

TPackedDate ReadObjAttrPackedDateByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return DaysToPackedDate(ReadObjAttrDayNumByID(id, attr, element));
}

// Conversion runs in three stages: the stored value to a day number, that to a packed date, that
// to a date-time. A change in an earlier stage therefore shows here as well.
plat::TDateTime ReadObjAttrDateByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return PackedDateToDateTime(ReadObjAttrPackedDateByID(id, attr, element));
}

std::int64_t ReadObjAttrEventNumByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrEventNum(*OpenByID(id), attr, element);
}

TEventRec ReadObjAttrEventRecByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return SecondsToEventRec(ReadObjAttrEventNumByID(id, attr, element));
}

plat::TDateTime ReadObjAttrEventByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return EventRecToDateTime(ReadObjAttrEventRecByID(id, attr, element));
}

long double ReadObjAttrFloatByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrFloat(*OpenByID(id), attr, element);
}

bool ReadObjAttrBoolByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrBool(*OpenByID(id), attr, element);
}

std::string ReadObjAttrStrByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrStr(*OpenByID(id), attr, element);
}

TObjId ReadObjAttrRefByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrRef(*OpenByID(id), attr, element);
}

std::unique_ptr<TStructVal> ReadLinkedObjByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  const TObjId linked = ReadObjLinkAttrByID(id, attr, element);
  // The test for 0 keeps an empty reference from being opened as an object. The referring object
  // is already freed by this point; only the linked one is returned, owned by the caller.
  return linked == 0 ? nullptr : OpenByID(linked);
}

int ReadObjListCountByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjListCount(*OpenByID(id), attr, element);
}

std::unique_ptr<TAtomValue> ReadObjListFirstByID(TObjId id, std::int32_t attr,
                                                 std::uint32_t element) {
  return ReadObjListFirst(*OpenByID(id), attr, element);
}

bool ReadObjAttrIsEmptyByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrIsEmpty(*OpenByID(id), attr, element);
}

// --- paths, class lists, finders -----------------------------------------------------------------

std::unique_ptr<TCustomVal> ReadObjPathValue(TStructVal& object, const TAtomPath& path) {
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  // The call fills attr and element with the path's last step and returns the object that holds
  // it. For a path of three steps, the first two are walked and the third is read below.
  std::unique_ptr<TStructVal> reached = object.ResolvePathCopy(path, attr, element);
  // attr still nil means the path had no step to read, so this test must come before attr is
  // dereferenced.
  if (!attr) RaiseError("путь пуст");
  return reached->ReadAttr(attr->IDA, element);
}

std::unique_ptr<TCustomVal> ReadIDPathValue(TObjId id, const TAtomPath& path) {
  return ReadObjPathValue(*OpenByID(id), path);
}

std::unique_ptr<TCustomVal> ReadPathValueByID(TObjId id, const TAttrList& attrs,
                                              const TElementList& elements) {
  return ReadIDPathValue(id, *BuildAttrPath(attrs, elements));
}

// Found in two hops: the type's own link to the super object, then the attribute at the other end
// of that link. The const_cast only fits the parameter type of OppositeAttrOf.
TAttr* ClassListAttr(const TType& type) {
  TAttr* link = type.SuperObjectAttr();
  return link ? OppositeAttrOf(const_cast<TType*>(&type), link->IDA) : nullptr;
}

// Raises where ClassListAttr returns nil, so code that must cope with a class without a list
// should ask ClassListAttr first.
std::unique_ptr<TCustomVal> ReadClassList(const TType& type) {
  TAttr* list = ClassListAttr(type);
  if (!list) RaiseError("список объектов класса не найден: " + type.Name);
  return ReadObjAttrByID(kSuperObjectId, list->IDA, 0);
}

// 0 also comes back when the key is found but its element holds no object address, so 0 does not
// prove that the key is absent.
TObjId FindListKeyRefByID(TObjId id, std::int32_t attr, std::uint32_t element,
                          const TAtomValue& key) {
  std::unique_ptr<TCustomVal> list = ReadObjAttrByID(id, attr, element);
  if (!list || ListCount(*list) == 0) return 0;
  const int at = ListLocateKey(*list, key);
  return at < 0 ? 0 : AddrObjectID(ListElement(*list, at).Value.get());
}

TObjId FindListKeyRef(TCustomVal* list, std::string_view key) {
  if (!list || ListCount(*list) == 0) return 0;
  const int at = ListLocateKey(*list, *TAtomString::CreateStr(key));
  return at < 0 ? 0 : AddrObjectID(ListElement(*list, at).Value.get());
}

// Searches in list order and opens the objects one by one until one matches, so a miss costs an
// open for each set reference. With an unset first reference, a second whose read raises and a
// matching third, the third object is returned.
std::unique_ptr<TStructVal> FindListObjByValue(TCustomVal* list, std::int32_t attr,
                                               std::uint32_t element, const TAtomValue& value) {
  if (!list) return nullptr;
  // Counted outside the try, so a value that is no list raises to the caller instead of being
  // swallowed as an unreadable element.
  const int count = ListCount(*list);
  for (int i = 0; i < count; ++i) {
    // The try sits inside the loop so that one failure skips one element and not the rest of the
    // search. ListElement restores the cursor even when it raises, so the next round starts from a
    // sound list.
    try {
      TListItem item = ListElement(*list, i);
      auto* addr = dynamic_cast<TAtomDataAddr*>(item.Value.get());
      if (!addr || addr->IsUnset()) continue;
      std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(*addr);
      std::unique_ptr<TCustomVal> read = object->ReadAttr(attr, element);
      // An attribute that holds a list or object is simply no match here, unlike in the scalar
      // readers, where it raises.
      auto* atom = dynamic_cast<TAtomVal*>(read.get());
      if (atom && TAtomValue::CompareOp(atom->GetAtom(), coEqual, &value)) return object;
    } catch (const plat::Exception&) {
      // an element that cannot be read is passed over
    }
  }
  return nullptr;
}

std::unique_ptr<TStructVal> FindListObjByText(TCustomVal* list, std::int32_t attr,
                                              std::uint32_t element, std::string_view text) {
  // The text atom is a temporary that lives until the search returns; the search only compares
  // against it and does not keep it.
  return FindListObjByValue(list, attr, element, *TAtomString::CreateStr(text));
}

std::unique_ptr<TStructVal> FindListObjByFloat(TCustomVal* list, std::int32_t attr,
                                               std::uint32_t element, long double number) {
  return FindListObjByValue(list, attr, element, *TAtomFloat::CreateNum(number));
}

TObjId FindListObjIDByText(TCustomVal* list, std::int32_t attr, std::uint32_t element,
                           std::string_view text) {
  std::unique_ptr<TStructVal> object = FindListObjByText(list, attr, element, text);
  return object && object->Addr ? object->Addr->GetObjectID() : 0;
}

std::unique_ptr<TDObjRef> DObjRefFromVariant(const TDObjSource& source) {
  auto ref = std::make_unique<TDObjRef>();
  if (const auto* id = std::get_if<std::int64_t>(&source)) {
    // The bounds are tested on the 64-bit number before the cast to an id: 4294967295 passes,
    // while 4294967296 and -1 raise.
    if (*id < 0 || *id > UINT32_MAX) RaiseErrorFmt("неверный номер объекта: %d", {*id});
    ref->SetOwned(TStructVal::CreateByID(static_cast<TObjId>(*id)));
    return ref;
  }
  if (const auto* object = std::get_if<TObject*>(&source)) {
    if (auto* value = dynamic_cast<TStructVal*>(*object)) {
      // The false marks the value as not owned, so the caller must keep the object alive for as
      // long as the reference is used.
      ref->SetValue(value, false);
      return ref;
    }
    if (auto* addr = dynamic_cast<TAtomDataAddr*>(*object)) {
      ref->SetOwned(TStructVal::CreateByAddr(*addr));
      return ref;
    }
    RaiseUnexpectedBranch("Obj is " + ClassNameOf(*object));
  }
  // Reached only when the source holds neither an id nor an object pointer, since both cases above
  // return or raise.
  RaiseCaseOutOfRange("VarType(ADObj)");
}

// --- the closed-period lock's date ---------------------------------------------------------------

std::unique_ptr<TAtomValue> ReadLockPathDate(const TAtomValue* lockDatePath) {
  auto* path = dynamic_cast<const TAtomPath*>(lockDatePath);
  // An atom of another kind, an unset path and a path without steps all mean that no date is
  // configured. Leaving here also keeps an empty path away from ReadObjPathValue, which raises on
  // one.
  if (!path || path->IsUnset() || path->GetCount() == 0) return nullptr;
  std::unique_ptr<TCustomVal> value = ReadIDPathValue(kSuperObjectId, *path);
  auto* date = dynamic_cast<TAtomDate*>(AtomOf(value.get()));
  if (!date || TAtomValue::IsEmptyOrDefault(date)) return nullptr;
  // The date atom belongs to the value read above, which is freed on return, so the caller gets
  // its own copy.
  return TAtomValue::Copy(date);
}

}  // namespace kr
