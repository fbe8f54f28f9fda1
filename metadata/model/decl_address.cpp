/*
 * Implements addresses that find types, attributes, sockets and roles of a declaration by number,
 * plus two owning lists of such addresses. Resolution is layered: the type is reached first
 * through IDT and the path, then the attribute is looked up in that type, then the socket in that
 * attribute, and a nil at one layer passes through the next. Nothing resolved is kept, so each
 * call looks the entity up again in the declaration it is given. Assign, IsEqual and SameEntity of
 * a derived class run the parent's version first and then handle the one field that class adds.
 * IsEqual compares stored numbers, while SameEntity compares the types the addresses lead to.
 */
#include "metadata/model/decl_address.h"

#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/list.h"

namespace kr {

namespace {

// Accepts T and classes derived from it, so the check is one-sided: a type address can be compared
// with an attribute address and looks only at the type part, while the reverse call raises.
// RaiseInvalidCast must not return, because the pointer is dereferenced right after it.
template <class T>
const T& CastAddr(const TDeclEntityAddr& address) {
  const auto* typed = dynamic_cast<const T*>(&address);
  if (!typed) RaiseInvalidCast();
  return *typed;
}

// Tests HasIDT before the lookup, so an unknown id gives nil and TypeByIDT is called only for ids
// the list reports as present.
TType* AddrTypeOrNil(const TDeclaration& declaration, std::int32_t idt) {
  return declaration.Types->HasIDT(idt) ? declaration.Types->TypeByIDT(idt) : nullptr;
}

// Accepts a nil type, which lets callers pass an unresolved type straight in without a test of
// their own.
TAttr* AddrAttrOrNil(const TType* type, std::int32_t ida) {
  return type && type->Attrs->HasIDA(ida) ? type->Attrs->AttrByIDA(ida) : nullptr;
}

}  // namespace

// --- TDeclEntityAddr ------------------------------------------------------------------------

void TDeclEntityAddr::GetText(const TDeclaration&, std::string& text) const { text.clear(); }

// Serves classes that do not override it, such as TRoleAddr: numbers are compared and the
// declaration is not consulted.
bool TDeclEntityAddr::SameEntity(const TDeclaration&, const TDeclEntityAddr& other) const {
  return IsEqual(other);
}

// --- TTypeAddr ------------------------------------------------------------------------------

std::unique_ptr<TTypeAddr> TTypeAddr::CreateForIDT(std::int32_t idt) {
  auto address = std::make_unique<TTypeAddr>();
  address->IDT = idt;
  return address;
}

// Drops whatever a derived source adds: an attribute address with IDT 7 and IDA 3 yields a plain
// type address with IDT 7. The virtual Clone without arguments is the one that keeps the class.
std::unique_ptr<TTypeAddr> TTypeAddr::Clone(const TTypeAddr& source) {
  auto address = std::make_unique<TTypeAddr>();
  address->TTypeAddr::Assign(source);
  return address;
}

void TTypeAddr::GetText(const TDeclaration& declaration, std::string& text) const {
  if (IDT == 0) {
    text = "[тип не задан]";
    return;
  }
  text = TypeNameOf(ResolveType(declaration));
}

void TTypeAddr::Assign(const TDeclEntityAddr& source) {
  const auto& from = CastAddr<TTypeAddr>(source);
  if (&from == this) return;
  IDT = from.IDT;
  Path = TMetaPath::Copy(from.Path.get());
}

// The paths must match too, so two addresses that reach the same type by different routes are
// unequal here; SameEntity treats them as the same.
bool TTypeAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TTypeAddr>(other);
  return IDT == that.IDT && TMetaPath::Same(Path.get(), that.Path.get());
}

TDeclEntity* TTypeAddr::Resolve(const TDeclaration& declaration) const { return ResolveType(declaration); }

TType* TTypeAddr::ResolveType(const TDeclaration& declaration) const {
  TType* type = AddrTypeOrNil(declaration, IDT);
  // Path may be nil, so the loop body, which dereferences it, must run only when Count reports at
  // least one step.
  const int steps = TMetaPath::Count(Path.get());
  for (int i = 1; i <= steps; ++i) {
    const TMetaPathElem* step = Path->Item(i);
    // A step with an IDT jumps to that type whatever was reached before; a step without one moves
    // from the current type to the type of its attribute IDA. With IDT 7 and one step of IDT 0,
    // IDA 3, the result is the type of attribute 3 of type 7.
    if (step->IDT != 0) {
      type = AddrTypeOrNil(declaration, step->IDT);
    } else {
      TAttr* attr = AddrAttrOrNil(type, step->IDA);
      type = attr ? attr->AType : nullptr;
    }
    // Nil is tested after the step, not before it, so a first step that carries its own IDT still
    // resolves when the starting IDT names no type.
    if (!type) return nullptr;
  }
  return type;
}

std::int32_t TTypeAddr::ResolvedIDT(const TDeclaration& declaration) const {
  return TDeclEntity::GetID(ResolveType(declaration));
}

TType* TTypeAddr::ResolveOrNil(const TTypeAddr* address, const TDeclaration& declaration) {
  return address ? address->ResolveType(declaration) : nullptr;
}

// Types are compared as objects: IDT 5 without a path equals IDT 2 with a path leading to type 5.
// If just one side resolves, the answer is false. The fallback names TTypeAddr::IsEqual explicitly
// so that, when TAttrAddr::SameEntity calls this method, only the type part is compared.
bool TTypeAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TTypeAddr>(other);
  const TType* mine = ResolveType(declaration);
  const TType* theirs = that.ResolveType(declaration);
  // Two addresses that lead nowhere denote the same entity only when they are the same address.
  if (!mine && !theirs) return TTypeAddr::IsEqual(that);
  return mine == theirs;
}

std::unique_ptr<TDeclEntityAddr> TTypeAddr::Clone() const { return Clone(*this); }

// --- TAttrAddr ------------------------------------------------------------------------------

std::unique_ptr<TAttrAddr> TAttrAddr::CreateFromTypeAddr(const TTypeAddr& typeAddr, std::int32_t ida) {
  auto address = std::make_unique<TAttrAddr>();
  // The qualified call copies the type part only, even when typeAddr is an attribute address; the
  // IDA comes from the argument.
  address->TTypeAddr::Assign(typeAddr);
  address->IDA = ida;
  return address;
}

void TAttrAddr::GetText(const TDeclaration& declaration, std::string& text) const {
  TTypeAddr::GetText(declaration, text);
  const TType* type = ResolveType(declaration);
  if (!type) return;
  // A nonzero IDA that names no attribute leaves the text ending in the dot.
  if (IDA != 0) {
    const TAttr* attr = AddrAttrOrNil(type, IDA);
    text += ".";
    if (attr) text += attr->Name;
  } else {
    text += ".[атрибут не занан]";
  }
}

void TAttrAddr::Assign(const TDeclEntityAddr& source) {
  // The parent goes first because it checks the class of the source and raises before a field has
  // changed. Afterwards a source without an IDA leaves the old one: IDT 7, IDA 3 assigned from
  // plain type 9 becomes IDT 9, IDA 3.
  TTypeAddr::Assign(source);
  if (const auto* from = dynamic_cast<const TAttrAddr*>(&source)) IDA = from->IDA;
}

bool TAttrAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TAttrAddr>(other);
  return TTypeAddr::IsEqual(that) && IDA == that.IDA;
}

TDeclEntity* TAttrAddr::Resolve(const TDeclaration& declaration) const { return ResolveAttr(declaration); }

TAttr* TAttrAddr::ResolveAttr(const TDeclaration& declaration) const {
  return AddrAttrOrNil(ResolveType(declaration), IDA);
}

// Only the type part is resolved; the IDA is compared as a number, so two addresses with the same
// IDA match even if the type has no such attribute.
bool TAttrAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TAttrAddr>(other);
  return TTypeAddr::SameEntity(declaration, that) && IDA == that.IDA;
}

// A derived class that adds a field needs its own Clone, otherwise its copies would be of this
// class and lose the field.
std::unique_ptr<TDeclEntityAddr> TAttrAddr::Clone() const {
  auto copy = std::make_unique<TAttrAddr>();
  copy->Assign(*this);
  return copy;
}

// The IDA stays 0 when the source is a plain type address; the element or IDS of a more derived
// source is dropped.
std::unique_ptr<TAttrAddr> MakeAttrAddrFrom(const TTypeAddr& source) {
  auto copy = std::make_unique<TAttrAddr>();
  copy->Assign(source);
  return copy;
}

// --- TElemAddr ------------------------------------------------------------------------------

std::unique_ptr<TElemAddr> TElemAddr::CreateFromAddr(const TTypeAddr& address, std::int32_t element) {
  auto copy = std::make_unique<TElemAddr>();
  copy->Assign(address);
  // Set after Assign, so the argument wins over an element copied from a source that is itself a
  // TElemAddr.
  copy->Element = element;
  return copy;
}

void TElemAddr::Assign(const TDeclEntityAddr& source) {
  TAttrAddr::Assign(source);
  if (const auto* from = dynamic_cast<const TElemAddr*>(&source)) Element = from->Element;
}

bool TElemAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TElemAddr>(other);
  return TAttrAddr::IsEqual(that) && Element == that.Element;
}

// Elements are compared by number. Resolve is not overridden in this class, so an element address
// resolves to its attribute whatever the element is.
bool TElemAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TElemAddr>(other);
  return TAttrAddr::SameEntity(declaration, that) && Element == that.Element;
}

std::unique_ptr<TDeclEntityAddr> TElemAddr::Clone() const {
  auto copy = std::make_unique<TElemAddr>();
  copy->Assign(*this);
  return copy;
}

std::unique_ptr<TElemAddr> MakeElemAddrFrom(const TTypeAddr& source) {
  auto copy = std::make_unique<TElemAddr>();
  copy->Assign(source);
  return copy;
}

// An attribute that does not resolve gives false, as does element 0 of an attribute that is not an
// array.
bool IsWholeArrayAddr(const TElemAddr& address, const TDeclaration& declaration) {
  if (address.Element != 0) return false;
  const TAttr* attr = address.ResolveAttr(declaration);
  return attr && attr->IsArray();
}

// --- TSocketAddr ----------------------------------------------------------------------------

std::unique_ptr<TSocketAddr> TSocketAddr::CreateFromAttrAddr(const TTypeAddr& attrAddr, std::int32_t ids) {
  auto copy = std::make_unique<TSocketAddr>();
  copy->Assign(attrAddr);
  copy->IDS = ids;
  return copy;
}

std::unique_ptr<TSocketAddr> TSocketAddr::Copy(const TTypeAddr& source) {
  auto copy = std::make_unique<TSocketAddr>();
  copy->Assign(source);
  return copy;
}

void TSocketAddr::Assign(const TDeclEntityAddr& source) {
  TAttrAddr::Assign(source);
  if (const auto* from = dynamic_cast<const TSocketAddr*>(&source)) IDS = from->IDS;
}

bool TSocketAddr::IsEqual(const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TSocketAddr>(other);
  return TAttrAddr::IsEqual(that) && IDS == that.IDS;
}

TDeclEntity* TSocketAddr::Resolve(const TDeclaration& declaration) const {
  return ResolveSocket(declaration);
}

TSocket* TSocketAddr::ResolveSocket(const TDeclaration& declaration) const {
  const TAttr* attr = ResolveAttr(declaration);
  return attr && attr->Sockets->HasIDS(IDS) ? attr->Sockets->SocketByIDS(IDS) : nullptr;
}

bool TSocketAddr::SameEntity(const TDeclaration& declaration, const TDeclEntityAddr& other) const {
  const auto& that = CastAddr<TSocketAddr>(other);
  return TAttrAddr::SameEntity(declaration, that) && IDS == that.IDS;
}

std::unique_ptr<TDeclEntityAddr> TSocketAddr::Clone() const { return Copy(*this); }

// --- TRoleAddr ------------------------------------------------------------------------------

void TRoleAddr::GetText(const TDeclaration& declaration, std::string& text) const {
  const TRoleEntity* role = ResolveRole(declaration);
  text = role ? role->Name : std::string();
}

void TRoleAddr::Assign(const TDeclEntityAddr& source) {
  if (const auto* from = dynamic_cast<const TRoleAddr*>(&source)) RoleID = from->RoleID;
}

bool TRoleAddr::IsEqual(const TDeclEntityAddr& other) const {
  return RoleID == CastAddr<TRoleAddr>(other).RoleID;
}

TDeclEntity* TRoleAddr::Resolve(const TDeclaration& declaration) const { return ResolveRole(declaration); }

// The role id is used directly as the 1-based position in the role list: with 3 roles, ids 1 to 3
// resolve, while 0 and 4 give nil.
TRoleEntity* TRoleAddr::ResolveRole(const TDeclaration& declaration) const {
  const TDeclRoles& roles = *declaration.Roles;
  return RoleID >= 1 && RoleID <= roles.Count() ? roles.RoleAt(RoleID) : nullptr;
}

std::unique_ptr<TDeclEntityAddr> TRoleAddr::Clone() const { return std::make_unique<TRoleAddr>(RoleID); }

// --- TAddrList ------------------------------------------------------------------------------

int TAddrList::Add(std::unique_ptr<TTypeAddr> address) {
  FItems.push_back(std::move(address));
  return Count();
}

// A nil address also answers false. Equality includes the class, so a type address with IDT 7 and
// an attribute address with IDT 7 and IDA 0 can both be listed.
bool TAddrList::AddUnique(std::unique_ptr<TTypeAddr>& address) {
  if (!address) return false;
  int index = 0;
  if (IndexOf(*address, index)) return false;
  Add(std::move(address));
  address.reset();
  return true;
}

void TAddrList::Delete(int index) {
  Item(index);  // checks the index
  FItems.erase(FItems.begin() + (index - 1));
}

TTypeAddr* TAddrList::Item(int index) const {
  // The bounds test has to precede the conversion below, where index 0 would become -1 and then a
  // huge unsigned value.
  if (index < 1 || index > Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FItems[static_cast<std::size_t>(index - 1)].get();
}

bool TAddrList::IndexOf(const TTypeAddr& address, int& index) const {
  for (int i = 1; i <= Count(); ++i) {
    const TTypeAddr* item = FItems[static_cast<std::size_t>(i - 1)].get();
    // Compared in the more derived class's terms, so an item of another class never casts.
    if (item && typeid(*item) == typeid(address) && item->IsEqual(address)) {
      index = i;
      return true;
    }
  }
  index = 0;
  return false;
}

bool TAddrList::FindByNumber(const TDeclaration& declaration, std::int32_t number, int& index) const {
  for (int i = Count(); i >= 1; --i) {
    const TTypeAddr* item = FItems[static_cast<std::size_t>(i - 1)].get();
    // Resolve is virtual, so the number compared belongs to a type, attribute or socket depending
    // on the item's class. Items that are nil or do not resolve are passed over. If items 2 and 5
    // both match, the backward scan returns 5.
    const TDeclEntity* entity = item ? item->Resolve(declaration) : nullptr;
    if (entity && entity->UID == number) {
      index = i;
      return true;
    }
  }
  index = 0;
  return false;
}

// --- TTypeAddrL -----------------------------------------------------------------------------

int TTypeAddrL::Add(std::unique_ptr<TTypeAddr> address) {
  // The address must not be nil: unlike TAddrList, this list's copying and searching dereference
  // each item without a test.
  FItems.push_back(std::move(address));
  return Count();
}

void TTypeAddrL::AddIDT(std::int32_t idt) {
  if (idt != 0) Add(TTypeAddr::CreateForIDT(idt));
}

void TTypeAddrL::AddType(const TType* type) {
  if (type) AddIDT(type->IDT);
}

void TTypeAddrL::Assign(const TTypeAddrL& other) {
  // Without this test, assigning a list to itself would clear the source before it could be
  // cloned.
  if (&other == this) return;
  FItems.clear();
  for (const auto& item : other.FItems) {
    // The virtual Clone returns the base class, but a clone has its item's class, and items here
    // belong to the TTypeAddr family, so the static downcast below holds. Ownership passes from
    // copy to the list.
    std::unique_ptr<TDeclEntityAddr> copy = item->Clone();
    FItems.emplace_back(static_cast<TTypeAddr*>(copy.release()));
  }
}

std::unique_ptr<TTypeAddrL> TTypeAddrL::Copy() const {
  auto copy = std::make_unique<TTypeAddrL>();
  copy->Assign(*this);
  return copy;
}

void TTypeAddrL::Delete(int index) {
  // Called only for its bounds check, since erasing outside the vector is undefined.
  Item(index);
  FItems.erase(FItems.begin() + (index - 1));
}

TTypeAddr* TTypeAddrL::Item(int index) const {
  if (index < 1 || index > Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FItems[static_cast<std::size_t>(index - 1)].get();
}

// Looks at the stored IDT and ignores the path: an address with IDT 2 whose path leads to type 5
// is found under 2, not 5.
int TTypeAddrL::IndexOfIDT(std::int32_t idt) const {
  for (int i = 1; i <= Count(); ++i)
    if (FItems[static_cast<std::size_t>(i - 1)]->IDT == idt) return i;
  return 0;
}

// Removes the first match only; later entries with the same IDT stay.
void TTypeAddrL::Remove(std::int32_t idt, bool mustExist) {
  const int at = IndexOfIDT(idt);
  if (at == 0) {
    if (mustExist) RaiseError("тип в списке не найден");
    return;
  }
  Delete(at);
}

// Goes through Add rather than AddIDT, so an entry whose id is 0 still gets an address and the
// counts stay equal, as SameAsTypeList requires.
void TTypeAddrL::SetFromTypeList(const TTypeList* types) {
  FItems.clear();
  if (!types) return;
  for (int i = 1; i <= types->Count(); ++i)
    Add(TTypeAddr::CreateForIDT(TDeclEntity::GetID(types->TypeAt(i))));
}

// Order does not matter: addresses 7, 4 match types 4, 7.
bool TTypeAddrL::SameAsTypeList(const TTypeList* types) const {
  const int count = types ? types->Count() : 0;
  if (count != Count()) return false;
  // Must come before the access to the first type, because at this point types may be nil or
  // empty.
  if (count == 0) return true;
  const TType* first = types->TypeAt(1);
  const TDeclaration* declaration = first ? first->Declaration : nullptr;
  for (const auto& item : FItems) {
    if (declaration) {
      if (!types->Contains(item->ResolveType(*declaration))) return false;
    } else {
      // Types outside any declaration: compare by the stored ids.
      bool found = false;
      // With no declaration there is nothing to walk a path through, so only the stored IDT takes
      // part.
      for (int i = 1; i <= count && !found; ++i) found = TDeclEntity::GetID(types->TypeAt(i)) == item->IDT;
      if (!found) return false;
    }
  }
  return true;
}

// Paths are not followed, so an address with IDT 2 adds type 2 wherever its path leads. The result
// can be shorter than the address list, so positions in the two need not correspond.
void TTypeAddrL::FillTypeList(const TDeclaration& declaration, TTypeList& types) const {
  types.Clear();
  for (const auto& item : FItems)
    if (TType* type = AddrTypeOrNil(declaration, item->IDT)) types.Add(type);
}

}  // namespace kr
