// Typed reads of object data one attribute element at a time, finders in reference lists, and
// the date that closes earlier periods read along a path from the super object. Every reader
// works in the calling thread's current session of data and needs an open read or write block.
//
// A reader converts the value it read and frees it. A value of the wrong shape (an atom where a
// list is expected, or the reverse) raises the invalid-cast error; an empty atom gives the
// reader's default. The by-id twins open the object first and free it after the read.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/actions/om_actions.h"
#include "data/session/session_stacks.h"
#include "data/values/value_tree.h"
#include "storage/base/packed_dates.h"

namespace kr {

// --- reading list values -------------------------------------------------------------------------

// One element of a list: its key (nil for an unkeyed list) and its value atom.
struct TListItem {
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Value;
};

// The number of elements of a list value, inner or outer (an outer list reads the list store
// in the thread's session). A value that is no list raises the invalid-cast error.
int ListCount(TCustomVal& list);
// Copies of the element at the 0-based position; outside 0..count - 1 raises
// "невозможно установить заданную позицию". The list's position stays.
TListItem ListElement(TCustomVal& list, int position);
// The position of the first element whose key equals the key (the list's own locate); -1 when
// none or for an unkeyed list.
int ListLocateKey(TCustomVal& list, const TAtomValue& key);
// The object id held by an element value; 0 when it holds no object address.
TObjId AddrObjectID(const TAtomValue* value);
TObjId AddrObjectID(TCustomVal* value);

// --- readers of an object value ------------------------------------------------------------------

std::unique_ptr<TCustomVal> ReadObjAttrVal(TStructVal& object, std::int32_t attr,
                                           std::uint32_t element);
std::int32_t ReadObjAttrDayNum(TStructVal& object, std::int32_t attr, std::uint32_t element);
std::int64_t ReadObjAttrEventNum(TStructVal& object, std::int32_t attr, std::uint32_t element);
long double ReadObjAttrFloat(TStructVal& object, std::int32_t attr, std::uint32_t element);
bool ReadObjAttrBool(TStructVal& object, std::int32_t attr, std::uint32_t element);
std::string ReadObjAttrStr(TStructVal& object, std::int32_t attr, std::uint32_t element);
// The object id held by a reference atom; 0 when the attribute holds no value.
TObjId ReadObjAttrRef(TStructVal& object, std::int32_t attr, std::uint32_t element);
inline TObjId ReadObjLinkAttr(TStructVal& object, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrRef(object, attr, element);
}
int ReadObjListCount(TStructVal& object, std::int32_t attr, std::uint32_t element);
// A copy of the first element's value; nil for an empty list.
std::unique_ptr<TAtomValue> ReadObjListFirst(TStructVal& object, std::int32_t attr,
                                             std::uint32_t element);
// A copy of the value stored under the key; nil when the list is empty or the key is absent.
std::unique_ptr<TAtomValue> ReadObjListValue(TStructVal& object, std::int32_t attr,
                                             std::uint32_t element, const TAtomValue& key);
bool ReadObjAttrIsEmpty(TStructVal& object, std::int32_t attr, std::uint32_t element);

// --- the same by object id -----------------------------------------------------------------------

std::unique_ptr<TCustomVal> ReadObjAttrByID(TObjId id, std::int32_t attr, std::uint32_t element);
std::int32_t ReadObjAttrDayNumByID(TObjId id, std::int32_t attr, std::uint32_t element);
TPackedDate ReadObjAttrPackedDateByID(TObjId id, std::int32_t attr, std::uint32_t element);
plat::TDateTime ReadObjAttrDateByID(TObjId id, std::int32_t attr, std::uint32_t element);
std::int64_t ReadObjAttrEventNumByID(TObjId id, std::int32_t attr, std::uint32_t element);
TEventRec ReadObjAttrEventRecByID(TObjId id, std::int32_t attr, std::uint32_t element);
plat::TDateTime ReadObjAttrEventByID(TObjId id, std::int32_t attr, std::uint32_t element);
long double ReadObjAttrFloatByID(TObjId id, std::int32_t attr, std::uint32_t element);
bool ReadObjAttrBoolByID(TObjId id, std::int32_t attr, std::uint32_t element);
std::string ReadObjAttrStrByID(TObjId id, std::int32_t attr, std::uint32_t element);
TObjId ReadObjAttrRefByID(TObjId id, std::int32_t attr, std::uint32_t element);
inline TObjId ReadObjLinkAttrByID(TObjId id, std::int32_t attr, std::uint32_t element) {
  return ReadObjAttrRefByID(id, attr, element);
}
// The object that the reference names; nil for none.
std::unique_ptr<TStructVal> ReadLinkedObjByID(TObjId id, std::int32_t attr, std::uint32_t element);
int ReadObjListCountByID(TObjId id, std::int32_t attr, std::uint32_t element);
std::unique_ptr<TAtomValue> ReadObjListFirstByID(TObjId id, std::int32_t attr,
                                                 std::uint32_t element);
bool ReadObjAttrIsEmptyByID(TObjId id, std::int32_t attr, std::uint32_t element);

// --- paths, class lists, finders -----------------------------------------------------------------

// Walks all steps but the last from the object, reads the last step's element there.
std::unique_ptr<TCustomVal> ReadObjPathValue(TStructVal& object, const TAtomPath& path);
std::unique_ptr<TCustomVal> ReadIDPathValue(TObjId id, const TAtomPath& path);
std::unique_ptr<TCustomVal> ReadPathValueByID(TObjId id, const TAttrList& attrs,
                                              const TElementList& elements);

// The super object's list attribute that holds every object of the class (the other end of the
// class's link to the super object); nil when the class has none.
TAttr* ClassListAttr(const TType& type);
// That list as read from the super object (caller frees); raises "список объектов класса не
// найден: <name>" when the class has no such list.
std::unique_ptr<TCustomVal> ReadClassList(const TType& type);

// The object id of the element under the key in the object's list attribute; 0 when the list is
// empty or the key is absent.
TObjId FindListKeyRefByID(TObjId id, std::int32_t attr, std::uint32_t element,
                          const TAtomValue& key);
// The same for a text key in a keyed reference list.
TObjId FindListKeyRef(TCustomVal* list, std::string_view key);
// The first object of the reference list whose attribute element equals the value (caller frees);
// nil for a nil or empty list or when none matches. An element whose read raises is passed over.
std::unique_ptr<TStructVal> FindListObjByValue(TCustomVal* list, std::int32_t attr,
                                               std::uint32_t element, const TAtomValue& value);
std::unique_ptr<TStructVal> FindListObjByText(TCustomVal* list, std::int32_t attr,
                                              std::uint32_t element, std::string_view text);
std::unique_ptr<TStructVal> FindListObjByFloat(TCustomVal* list, std::int32_t attr,
                                               std::uint32_t element, long double number);
TObjId FindListObjIDByText(TCustomVal* list, std::int32_t attr, std::uint32_t element,
                           std::string_view text);

// An object given by id, by its value or by its address. An id: an owning reference to the object
// loaded; an object value: a borrowing reference to it; an object address: an owning reference to
// the object at the address; another object raises "Obj is <class>" as an unexpected branch;
// nothing at all raises "VarType(ADObj)" as a case out of range.
using TDObjSource = std::variant<std::monostate, std::int64_t, TObject*>;
std::unique_ptr<TDObjRef> DObjRefFromVariant(const TDObjSource& source);

// --- the closed-period lock's date ---------------------------------------------------------------

// The date found along the path (a path atom, the lock's `lockdatepath`) from the super object: a
// copy of the date atom read there; nil when no path is given or the value there is no date or
// empty. A path that cannot be followed raises. Needs an open block.
std::unique_ptr<TAtomValue> ReadLockPathDate(const TAtomValue* lockDatePath);

}  // namespace kr
