/*
 * Keeps a declaration's entities reachable by number: types by IDT in a list that owns them, and
 * entities by UID in a registry that does not. Adding a type gives it the IDT of its slot and then
 * registers it, which assigns or checks its UID. An entity's destructor clears its own registry
 * entry, so types have to be destroyed while the registry still exists. Sweeps over all type slots
 * find the highest or next UID and CID, and change stamps for every declaration come from one
 * shared counter.
 */
#include "metadata/model/declaration.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "foundation/text/string_tools.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "platform/list.h"

namespace kr {

// Built on the first call, which C++ makes thread-safe, so it can be used during static
// initialisation. There is one lock for the whole process, not one per declaration.
plat::TCriticalSection& MetadataLock() {
  static plat::TCriticalSection lock;
  return lock;
}

const TSysLog& DeclarationLog() {
  static const TSysLog log("omDeclaration");
  return log;
}

// --- TDeclEntity ----------------------------------------------------------------------------

TDeclEntity::~TDeclEntity() {
  // The registry does not own its items: a destroyed entity must not stay reachable by UID.
  if (Declaration && Declaration->Entities && UID > 0 && UID <= Declaration->Entities->GetCount() &&
      Declaration->Entities->GetItem(UID) == this)
    Declaration->Entities->SetItem(UID, nullptr);
  // Done after the registry entry is cleared, since that step needs the real UID.
  Deleted = false;
  Hidden = false;
  UID = DestroyedEntityMark;
  CID = DestroyedEntityMark;
}

// The field is set before the hook runs, so an override such as TType's already sees the new
// declaration.
void TDeclEntity::SetDeclaration(TDeclaration* declaration) {
  Declaration = declaration;
  DeclarationChanged();
}

// The copy carries the source's UID but is not registered by this method. When such a copy is
// destroyed, the source's registry entry survives, because the destructor clears an entry only if
// it points to the dying object.
void TDeclEntity::Assign(const TDeclEntity& source) {
  SetDeclaration(source.Declaration);
  Deleted = source.Deleted;
  UID = source.UID;
  CID = source.CID;
  Hidden = source.Hidden;
}

bool TDeclEntity::SameState(const TDeclEntity& other) const {
  return Deleted == other.Deleted && Hidden == other.Hidden;
}

// --- TTypeList ------------------------------------------------------------------------------

int TTypeList::Add(TType* type) { return Items.Add(type); }

// Positions start at 1, so 0 from IndexOf means absent. A type already listed gives its existing
// position, and null is refused with 0.
int TTypeList::AddUnique(TType* type) {
  if (!type) return 0;
  int at = IndexOf(type);
  return at != 0 ? at : Add(type);
}

void TTypeList::AddList(const TTypeList* other) {
  if (!other) return;
  for (int i = 1; i <= other->Count(); ++i) AddUnique(other->TypeAt(i));
}

int TTypeList::AddByIDT(TDeclaration& declaration, std::int32_t idt) {
  return Add(declaration.TypeByIDTOrNil(idt));
}

// Without the self test, Clear would empty the source before it is copied. Order and duplicates
// are kept, unlike in AddList.
void TTypeList::Assign(const TTypeList& other) {
  if (&other == this) return;
  Clear();
  for (int i = 1; i <= other.Count(); ++i) Add(other.TypeAt(i));
}

// The inner loop repeats until Remove returns 0, so every occurrence of a type goes, not just the
// first.
void TTypeList::RemoveList(const TTypeList* other) {
  if (!other) return;
  for (int i = 1; i <= other->Count(); ++i)
    while (Items.Remove(other->TypeAt(i)) != 0) {
    }
}

// Order does not matter. Equal counts with a one-way containment test are enough only while the
// other list has no duplicates, which AddUnique ensures.
bool TTypeList::SameSet(const TTypeList& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 1; i <= other.Count(); ++i)
    if (!Contains(other.TypeAt(i))) return false;
  return true;
}

bool TTypeList::Disjoint(const TTypeList& other) const {
  for (int i = 1; i <= Count(); ++i)
    if (other.Contains(TypeAt(i))) return false;
  return true;
}

TType* FirstType(const TTypeList* list) {
  return list && list->Count() > 0 ? list->TypeAt(1) : nullptr;
}

std::string TypeListText(const TTypeList* list) {
  if (!list) return "[nil]";
  std::string text;
  for (int i = 1; i <= list->Count(); ++i) {
    const TType* type = list->TypeAt(i);
    text += std::to_string(TDeclEntity::GetID(type)) + "=" + TypeNameOf(type) + "  ";
  }
  return text;
}

// --- TDeclList ------------------------------------------------------------------------------

void TDeclList::IndexError(int index) { plat::TList::Error(plat::TList::SListIndexError, index); }

// A missing key means an empty slot: SetItem erases the key instead of storing null.
void* TDeclList::SparseItem(int index) const {
  if (FSparse.empty()) return nullptr;
  auto found = FSparse.find(index);
  return found == FSparse.end() ? nullptr : found->second;
}

// Low indexes live in a dense vector and the rest in a sparse map, with FHeld counting the
// non-null items of both. The index must already be within FCount, so callers run EnsureIndex
// first.
void TDeclList::SetItem(int index, void* item) {
  if (index < 1 || index > FCount) IndexError(index);
  const auto at = static_cast<std::size_t>(index - 1);
  if (at < FDense.size()) {
    void*& slot = FDense[at];
    // Filling an empty slot adds 1, clearing a full one subtracts 1, and replacing one item by
    // another changes nothing.
    FHeld += (item != nullptr ? 1 : 0) - (slot != nullptr ? 1 : 0);
    slot = item;
    return;
  }
  if (!item) {
    FHeld -= static_cast<int>(FSparse.erase(index));
    return;
  }
  auto found = FSparse.find(index);
  if (found != FSparse.end()) {
    found->second = item;
    return;
  }
  ++FHeld;
  // FHeld already includes the new item. With 10000 items held, and DenseMinimum below 20000,
  // index 20000 grows the vector while 20001 goes to the map, so one very high UID cannot force a
  // huge allocation.
  if (index <= std::max(DenseMinimum, 2 * FHeld)) {
    GrowDense(index);
    FDense[at] = item;
  } else {
    FSparse.emplace(index, item);
  }
}

void TDeclList::GrowDense(int index) {
  // At least doubling (within the bound), so that the map is swept a few times only.
  const int limit = std::max(DenseMinimum, 2 * FHeld);
  const int size = static_cast<int>(FDense.size());
  // With size 1000, limit 1800 and index 1001, doubling to 2000 is cut to 1800. The outer max
  // guarantees that the index fits; as it lies beyond the current size, the vector never shrinks.
  const int newSize = std::max(index, std::min(std::max(2 * size, DenseMinimum), limit));
  FDense.resize(static_cast<std::size_t>(newSize), nullptr);
  // Keys now covered by the vector must leave the map, because SetItem looks at the vector first
  // and would no longer reach them. FHeld stays the same, as items only move.
  for (auto it = FSparse.begin(); it != FSparse.end();) {
    if (it->first <= newSize) {
      FDense[static_cast<std::size_t>(it->first - 1)] = it->second;
      it = FSparse.erase(it);
    } else {
      ++it;
    }
  }
}

// Raises only the logical count and allocates nothing; storage grows in SetItem.
bool TDeclList::EnsureIndex(int index) {
  if (index == 0) RaiseError("некорректный индекс (NO_INDEX)");
  if (index < 0) IndexError(index);
  if (index > plat::TList::MaxListSize) plat::TList::Error(plat::TList::SListCountError, index);
  if (index > FCount) FCount = index;
  return true;
}

// The limit is tested before the increment, so a refused call leaves LastUID as it was.
std::int32_t TDeclList::NextUID() {
  if (LastUID >= MaxDeclUID) RaiseError("неверный UID сущности");
  return ++LastUID;
}

// UID 0 stands for no entity and gives null. An entity of another kind raises an error, so null
// always means an empty place.
TType* TDeclList::TypeAt(std::int32_t uid) const {
  if (uid == 0) return nullptr;
  auto* entity = static_cast<TDeclEntity*>(GetItem(uid));
  if (!entity) return nullptr;
  auto* type = dynamic_cast<TType*>(entity);
  if (!type) RaiseError("другой тип сущности");
  return type;
}

TAttr* TDeclList::AttrListItem(const TIndexList& list, int index) {
  auto* entity = static_cast<TDeclEntity*>(list.GetItem(index));
  if (!entity) return nullptr;
  auto* attr = dynamic_cast<TAttr*>(entity);
  if (!attr) RaiseError("другой тип сущности");
  return attr;
}

// --- TTypes ---------------------------------------------------------------------------------

TTypes::TTypes(TDeclaration* declaration) : Declaration(declaration) {}

TTypes::~TTypes() {
  // Free the types in IDT order while the registry still exists.
  Items.Clear();
}

std::int32_t TTypes::Add(std::unique_ptr<TType> type) {
  TType* raw = type.get();
  // Ownership is released only after the list has taken the pointer; if Items.Add throws, the
  // unique_ptr still frees the type.
  std::int32_t idt = Items.Add(raw);
  type.release();
  // The IDT has to be set before registration, which compares it with that of any type already
  // holding the same UID.
  raw->IDT = idt;
  raw->SetDeclaration(Declaration);
  if (Declaration) {
    try {
      Declaration->RegisterEntity(raw, 0);
    } catch (...) {
      Items.Delete(idt);  // the slot owned the type: refused, it leaves with it
      throw;
    }
  }
  return idt;
}

TType* TTypes::TypeByIDT(std::int32_t idt) const { return static_cast<TType*>(Items.GetItem(idt)); }

// Deleted types are passed over, so their names can be used again. Among equal names the lowest
// IDT wins.
TType* TTypes::TypeByName(std::string_view name) const {
  for (int i = 1; i <= Count(); ++i) {
    TType* type = TypeByIDT(i);
    if (type && !type->Deleted && type->Name == name) return type;
  }
  return nullptr;
}

TType* TTypes::TypeByGUID(std::string_view guid) const {
  for (int i = 1; i <= Count(); ++i) {
    TType* type = TypeByIDT(i);
    if (type && !type->Deleted && type->GUID == guid) return type;
  }
  return nullptr;
}

// The type given as except may keep its own name, which a rename needs.
bool TTypes::IsTypeNameFree(std::string_view name, const TType* except) const {
  for (int i = 1; i <= Count(); ++i) {
    TType* type = TypeByIDT(i);
    if (type && type != except && !type->Deleted && type->Name == name) return false;
  }
  return true;
}

std::string TTypes::MakeUniqueTypeName(std::string_view name, const TType* except) const {
  return MakeUniqueName(name, "Type",
                        [&](const std::string& n) { return IsTypeNameFree(n, except); });
}

// idt1 must name an existing type, since the result is dereferenced without a test.
bool TTypes::IsAByIDT(std::int32_t idt1, std::int32_t idt2) const {
  return TypeByIDT(idt1)->ISA(TypeByIDT(idt2));
}

// --- TDeclaration ---------------------------------------------------------------------------

namespace {

// One counter serves all declarations, so two of them do not share a stamp until 32 bits wrap
// around. Relaxed order is enough for handing out distinct numbers.
std::uint32_t NextChangeStamp() {
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TDeclaration::TDeclaration()
    : Types(std::make_unique<TTypes>(this)),
      Entities(std::make_unique<TDeclList>()),
      Roles(std::make_unique<TDeclRoles>(this)),
      FChangeStamp(NextChangeStamp()) {}

void TDeclaration::TouchChangeStamp() {
  // Release order lets a thread that reads the new stamp with acquire also see the changes made
  // before it, so call this after the alteration.
  FChangeStamp.store(NextChangeStamp(), std::memory_order_release);
}

TDeclaration::~TDeclaration() {
  FreeCellTree(ExtraData);
  // Types go first because their destructors clear registry entries. Once Entities is reset, the
  // null test in the entity destructor makes the remaining entities skip that step.
  Types.reset();
  Entities.reset();
  Roles.reset();
  FreeCellAndNil(FacadeData);
}

TDeclEntity* TDeclaration::EntityByUID(std::int32_t uid) const {
  return static_cast<TDeclEntity*>(Entities->GetItem(uid));
}

// Start with idt 0 to get the first slot. Without skipDeleted empty slots are returned too, so the
// caller must expect a null type. On false, idt is unchanged.
bool TDeclaration::NextTypeID(std::int32_t& idt, bool skipDeleted) const {
  for (std::int32_t next = idt + 1; next <= Types->Count(); ++next) {
    const TType* type = Types->TypeByIDT(next);
    if (skipDeleted && (!type || type->Deleted)) continue;
    idt = next;
    return true;
  }
  return false;
}

// Continues from the IDT of the current type, which must therefore still exist. At the end type
// becomes null, and another call would start again from the beginning.
bool TDeclaration::NextType(TType*& type) const {
  std::int32_t idt = type ? type->IDT : 0;
  if (!NextTypeID(idt, true)) {
    type = nullptr;
    return false;
  }
  type = Types->TypeByIDT(idt);
  return true;
}

TDeclEntity* TDeclaration::EntityByGUID(std::string_view guid) const {
  if (TDeclEntity* type = Types->TypeByGUID(guid)) return type;
  return Roles->RoleByGUID(guid);
}

void TDeclaration::RegisterEntity(TDeclEntity* entity, std::int32_t uid) {
  if (!entity) return;
  if (uid < 0 || uid > MaxDeclUID) RaiseError("неверный UID сущности");
  // An explicit uid wins, then the entity's own, then a fresh number: with both 0 and LastUID at
  // 41, the entity gets 42.
  std::int32_t newUID = uid != 0 ? uid : entity->UID != 0 ? entity->UID : Entities->NextUID();
  if (newUID < 1 || newUID > MaxDeclUID) RaiseError("неверный UID сущности");
  Entities->EnsureIndex(newUID);
  auto* held = static_cast<TDeclEntity*>(Entities->GetItem(newUID));
  // Another object may hold the UID already, such as the source of a copy. The newcomer replaces
  // it if it passes the checks: sockets and types must match in kind and place number, attributes
  // in kind only. A refusal comes before the entity's UID and the registry entry change.
  if (held && held != entity) {
    if (auto* socket = dynamic_cast<TSocket*>(entity)) {
      auto* other = dynamic_cast<TSocket*>(held);
      if (!other) RaiseError("другой тип сущности 1");
      if (other->IDS != socket->IDS) RaiseError("несовпадение индексов 1");
    } else if (dynamic_cast<TAttr*>(entity)) {
      if (!dynamic_cast<TAttr*>(held)) RaiseError("другой тип сущности 2");
    } else if (auto* type = dynamic_cast<TType*>(entity)) {
      auto* other = dynamic_cast<TType*>(held);
      if (!other) RaiseError("другой тип сущности 3");
      if (other->IDT != type->IDT) RaiseError("несовпадение индексов 3");
    }
  }
  entity->UID = newUID;
  // Keeps LastUID at or above each UID registered here, so NextUID does not hand one of them out
  // again.
  if (Entities->LastUID < newUID) Entities->LastUID = newUID;
  Entities->SetItem(newUID, entity);
}

// Places the entity without the checks of RegisterEntity and changes neither its UID nor LastUID.
// Passing null empties the entry.
void TDeclaration::SetEntityAt(std::int32_t uid, TDeclEntity* entity) {
  if (uid < 1 || uid > MaxDeclUID) RaiseError("неверный UID сущности");
  Entities->EnsureIndex(uid);
  Entities->SetItem(uid, entity);
}

void TDeclaration::SetLastUID(std::int32_t n) {
  if (n < 0 || n > MaxDeclUID) RaiseError("неверный UID сущности");
  Entities->LastUID = n;
}

namespace {

// What kind of slot ForEachEntity found an entity in.
enum class TSlotKind { Type, Attr, Socket, Resource };

// Calls visit(entity, kind, attrState, socketState, resState) for every entity held in a slot of
// a type: the type, its attributes with their sockets, then its resources; stops when visit
// returns false. States that do not apply are -1.
template <class Visit>
void ForEachEntity(const TDeclaration& decl, Visit visit) {
  // Deleted entities and inherited slots are visited as well, so a visitor can meet the same
  // entity several times.
  for (int t = 1; t <= decl.Types->Count(); ++t) {
    TType* type = decl.Types->TypeByIDT(t);
    if (!type) continue;
    if (!visit(static_cast<TDeclEntity*>(type), TSlotKind::Type, -1, -1, -1)) return;
    for (int a = 1; a <= type->Attrs->Count(); ++a) {
      TAttr* attr = type->Attrs->AttrByIDA(a);
      if (!attr) continue;
      int attrState = int(type->Attrs->StateByIDA(a));
      if (!visit(static_cast<TDeclEntity*>(attr), TSlotKind::Attr, attrState, -1, -1)) return;
      for (int s = 1; s <= attr->Sockets->Count(); ++s) {
        TSocket* socket = attr->Sockets->SocketByIDS(s);
        if (socket && !visit(static_cast<TDeclEntity*>(socket), TSlotKind::Socket, attrState,
                             int(attr->Sockets->StateByIDS(s)), -1))
          return;
      }
    }
    for (int f = 1; f <= type->Resources->Count(); ++f) {
      TResource* resource = type->Resources->ResourceByIDF(f);
      if (resource && !visit(static_cast<TDeclEntity*>(resource), TSlotKind::Resource, -1, -1,
                             int(type->Resources->StateByIDF(f))))
        return;
    }
  }
}

}  // namespace

std::int32_t TDeclaration::MaxUID() const {
  std::int32_t result = 0;
  ForEachEntity(*this, [&](TDeclEntity* e, TSlotKind kind, int attrState, int socketState,
                           int resState) {
    bool own = true;
    switch (kind) {
      case TSlotKind::Type:
        break;
      case TSlotKind::Attr:
        // Attributes in inherited slots are left out here; they count where their slot is base or
        // redefined.
        own = attrState == amrsBase || attrState == amrsRedefined;
        break;
      case TSlotKind::Socket:
        // a socket is stored in its own slot only in a base slot of an attribute it belongs to
        own = socketState == srsBase && attrState != amrsInherited;
        break;
      case TSlotKind::Resource:
        own = resState == rrsBase || resState == rrsRedefined;
        break;
    }
    if (own && e->UID > result) result = e->UID;
    return true;
  });
  // Roles are not held in type slots but draw on the same UID range, so they need their own loop.
  for (int r = 1; r <= Roles->Count(); ++r) {
    const TRoleEntity* role = Roles->RoleAt(r);
    if (role && role->UID > result) result = role->UID;
  }
  return result;
}

std::int32_t TDeclaration::MaxCID() const {
  std::int32_t result = 0;
  ForEachEntity(*this, [&](TDeclEntity* e, TSlotKind, int, int, int) {
    if (e->CID > result) result = e->CID;
    return true;
  });
  return result;
}

// Finds the smallest CID not below n. With CIDs 3, 8 and 12, n=5 gives 8, n=8 stops at the exact
// match, and n=13 gives 0 with found false.
std::int32_t TDeclaration::FindCID(std::int32_t n, bool& found) const {
  found = false;
  std::int32_t best = 0;
  ForEachEntity(*this, [&](TDeclEntity* e, TSlotKind, int, int, int) {
    if (e->CID == n) {
      best = n;
      found = true;
      return false;
    }
    if (e->CID > n && (!found || e->CID < best)) {
      best = e->CID;
      found = true;
    }
    return true;
  });
  return found ? best : 0;
}

void TDeclaration::CountClassesAndAttrs(std::int32_t& typeCount, std::int32_t& attrCount) const {
  typeCount = 0;
  attrCount = 0;
  TType* type = nullptr;
  while (NextType(type)) {
    ++typeCount;
    for (int a = 1; a <= type->Attrs->Count(); ++a) {
      TAttr* attr = type->Attrs->AttrByIDA(a);
      TAttrsRecState state = type->Attrs->StateByIDA(a);
      // Inherited slots are not counted, so an attribute counts once however many descendants
      // inherit it, and once more for each redefinition.
      if (attr && !attr->Deleted && (state == amrsBase || state == amrsRedefined)) ++attrCount;
    }
  }
}

void TDeclaration::SetFacadeData(PCell cell) {
  // Takes the cell over. Setting the same cell again must do nothing, or it would be freed and
  // then kept.
  if (cell == FacadeData) return;
  FreeCellAndNil(FacadeData);
  FacadeData = cell;
}

void TDeclaration::SetExtraData(PCell tree) {
  if (tree == ExtraData) return;
  FreeCellTree(ExtraData);
  ExtraData = tree;
}

// --- Helpers --------------------------------------------------------------------------------

std::int32_t EntityUIDOf(const TDeclEntity* entity) { return entity ? entity->UID : 0; }

std::string TypeNameOf(const TType* type) { return type ? type->Name : std::string(); }

std::string ClassNameOf(const TObject* object) {
  if (!object) return std::string();
  // Dereferencing gives the dynamic class of the object rather than TObject.
  const char* mangled = typeid(*object).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : mangled;
  // The demangled text is allocated with malloc and already copied into name; free accepts the
  // null left by a failure.
  std::free(plain);
  // For "kr::TAttr" the last "::" is at 2, so the text from 4 on, "TAttr", is returned.
  std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// An idt of 0 means the type itself. Any other number needs a type attached to a declaration,
// otherwise the result is null.
TType* TypeOrSelf(TType* type, std::int32_t idt) {
  if (idt == 0) return type;
  return type && type->Declaration ? type->Declaration->TypeByIDT(idt) : nullptr;
}

std::string MakeUniqueName(std::string_view name, std::string_view fallback,
                           const std::function<bool(const std::string&)>& isFree) {
  std::string base(TrimBlanks(name));
  if (base.empty()) base = fallback;
  if (isFree(base)) return base;
  // If "Doc" and "Doc 1" are taken, the result is "Doc 2". The loop has no upper bound, so isFree
  // must accept some candidate in the end.
  for (int n = 1;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (isFree(candidate)) return candidate;
  }
}

}  // namespace kr
