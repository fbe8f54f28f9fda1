/*
 * Keeps a tree of facade objects over the metadata declaration: the global object owns types, a
 * type its attributes, an attribute its sockets, each made on first request and cached under its
 * 1-based ID. Addresses and paths are resolved by walking that tree from type to attribute to
 * value type, with null for what isn't found. The global object must be opened on a metadata
 * constructor first, whose signals then empty the type cache, so facade pointers must not be kept
 * across a metadata change. Edits are grouped by nested BeginUpdate and EndUpdate or CancelUpdate
 * calls. Variables sit in a separate list that a mere change leaves alone.
 */
#include "data/facade/om_global.h"

#include <algorithm>
#include <mutex>

#include "data/values/atom_paths.h"
#include "data/engine/data_engine.h"
#include "data/transactions/data_starter.h"
#include "data/values/value_tree.h"
#include "data/facade/om_forms.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/config/app_config.h"
#include "foundation/config/global_info.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "platform/format.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"

namespace kr {

namespace {

constexpr std::int32_t kSuperclass = 30;
constexpr std::int32_t kStringType = 10;

// The facade objects are made on first use, also by the server's calls that run side by side
// (a data source's reads): one lock guards the caches as they fill and empty. An object handed
// out stays valid until the metadata changes, which waits for those calls' data blocks.
std::recursive_mutex& FacadeCacheLock() {
  // The lock has to be recursive because cache fills nest: AttrByIDA holds it while it asks
  // TypeByIDT for the value type, and TypeByIDT takes it again on the same thread.
  static std::recursive_mutex lock;
  return lock;
}

// Returns the cached object for a 1-based ID, or null when its slot is still empty. With 3 slots
// and id 5 the vector grows to 5 and slot index 4 is read. The id must be at least 1 and the
// caller must hold the cache lock. Growing moves the owning pointers and not the objects, so
// facades handed out earlier stay valid, but a reference to a slot does not.
template <class T>
T* GrowAndGet(std::vector<std::unique_ptr<T>>& items, std::int32_t id) {
  if (items.size() < static_cast<std::size_t>(id)) items.resize(static_cast<std::size_t>(id));
  return items[static_cast<std::size_t>(id - 1)].get();
}

}  // namespace

// --- TOMEntity -------------------------------------------------------------------------------------

TOMEntity::~TOMEntity() = default;

// The address is built from the IDs on the first call and kept for the life of the entity, so a
// later change of ID would not show in it. For a variable that means asking only after AddVar has
// numbered it.
TOMAddr& TOMEntity::GetAddr() {
  const std::lock_guard guard(FacadeCacheLock());
  if (!FAddr) FAddr = MakeAddr();
  return *FAddr;
}

void TOMEntity::SaveToMaker(TObjMaker& maker) { TComponentSaver::SaveComponentProps(this, &maker); }

void TOMEntity::LoadFromMaker(TObjMaker& maker) { TComponentSaver::LoadComponentProps(this, &maker); }

std::string TOMEntity::GetInfoText() const { return ClassType().ClassName(); }

// Accepts null, so that info texts can include an optional entity, as TOMRefVar does with its
// target.
std::string TOMEntity::GetText(const TOMEntity* entity) {
  return entity ? entity->GetInfoText() : std::string("[nil]");
}

// --- TOMSocket -------------------------------------------------------------------------------------

TOMSocket::TOMSocket(TOMAttr& owner, TSocket* socket, std::int32_t ids)
    : Socket(socket), OwnerAttr(owner) {
  ID = ids;
}

// Looks the socket up again by its ID in the owner's current Attr, which therefore has to be
// resolved first. A socket that is gone leaves the facade alive with a null Socket.
void TOMSocket::Resolve() {
  TAttr* attr = OwnerAttr.Attr;
  Socket = attr && attr->HasIDS(ID) ? attr->Sockets->SocketByIDS(ID) : nullptr;
}

void TOMSocket::Delete() {
  TMetaConstructor* constructor = OwnerAttr.Owner.Global.Constructor();
  if (!constructor) RaiseError("Фасад объектной модели не открыт");
  // An inherited socket has no source of its own to remove here, so it is only set inactive for
  // this type and attribute; the ancestor's socket is not deleted.
  if (IsInherited()) {
    constructor->Alteration().SetSocketInactive(OwnerAttr.Owner.Type, OwnerAttr.ID, ID, true, true);
  } else {
    constructor->DeleteSource(*ToSocketAddr());  // may free this facade: nothing after it
  }
}

// A socket counts as inherited when its whole attribute is, or when the attribute is the type's
// own but this one socket's state is inherited.
bool TOMSocket::IsInherited() const {
  TAttr* attr = OwnerAttr.Attr;
  return OwnerAttr.IsInherited() ||
         (attr && attr->HasIDS(ID) && attr->Sockets->StateByIDS(ID) == srsInherited);
}

std::unique_ptr<TOMSocketAddr> TOMSocket::SocketAddr() const {
  auto address = std::make_unique<TOMSocketAddr>();
  address->IDT = OwnerAttr.Owner.ID;
  address->IDA = OwnerAttr.ID;
  address->IDS = ID;
  return address;
}

std::unique_ptr<TOMAddr> TOMSocket::MakeAddr() const { return SocketAddr(); }

std::unique_ptr<TSocketAddr> TOMSocket::ToSocketAddr() const {
  return std::make_unique<TSocketAddr>(OwnerAttr.Owner.ID, OwnerAttr.ID, ID);
}

// --- TOMAttr ---------------------------------------------------------------------------------------

TOMAttr::TOMAttr(TOMType& owner, TAttr* attr, std::int32_t ida) : Attr(attr), Owner(owner) {
  ID = ida;
}

TOMAttr::~TOMAttr() = default;

std::string TOMAttr::GetInfoText() const {
  std::string flags;
  if (IsRelationOut()) flags = "IsDirect";
  if (IsRelationIn()) flags += flags.empty() ? "IsBackward" : ", IsBackward";
  TType* valueType = ValueType ? ValueType->Type : nullptr;
  return plat::Format("Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]",
                      {TypeNameOf(Owner.Type), Owner.ID, Attr ? Attr->Name : std::string(), ID,
                       TypeNameOf(valueType), valueType ? valueType->IDT : 0, flags});
}

// Finds the metadata attribute again by ID, with null for a missing ID or a hole, and then does
// the same for the sockets. Attr must be set before the loop, since SocketCount reads it: with a
// null Attr the count is 0 and no socket is visited.
void TOMAttr::Resolve() {
  TType* type = Owner.Type;
  Attr = type && type->HasIDA(ID) && !type->Attrs->IsHole(ID) ? type->Attrs->AttrByIDA(ID)
                                                              : nullptr;
  for (std::int32_t ids = 1; ids <= SocketCount(); ++ids)
    if (TOMSocket* socket = SocketByIDS(ids)) socket->Resolve();
}

void TOMAttr::Delete() {
  TVAttr entity(Owner.Global.Constructor(), true, std::make_unique<TAttrAddr>(Owner.ID, ID));
  entity.Delete();  // the constructor's signal may free this facade: nothing after it
}

bool TOMAttr::IsInherited() const {
  TType* type = Owner.Type;
  return type && type->HasIDA(ID) && type->Attrs->StateByIDA(ID) == amrsInherited;
}

// Role 1 is a relation and role 2 a sorting, so one attribute can't be both. The direction tests
// below build on role 1, which makes both of them false for a sorting or a plain attribute.
bool TOMAttr::IsRelation() const { return TMetaConstructor::RelationRole(Attr) == 1; }
bool TOMAttr::IsSorting() const { return TMetaConstructor::RelationRole(Attr) == 2; }
bool TOMAttr::IsRelationOut() const {
  return IsRelation() && TMetaConstructor::RelationDirection(Attr) == 0;
}
bool TOMAttr::IsRelationIn() const {
  return IsRelation() && TMetaConstructor::RelationDirection(Attr) != 0;
}
std::uint8_t TOMAttr::GetMultiplicity() const { return TMetaConstructor::RelationMultiplicity(Attr); }
std::uint8_t TOMAttr::RelationKind() const { return TMetaConstructor::RelationKind(Attr); }

// The constructor gives the opposite's ID, and the attribute is then taken from the value type,
// where the other end of the relation lives. Null when the facade is closed, the type or value
// type is unresolved, or the constructor answers 0.
TOMAttr* TOMAttr::OppositeAttr() const {
  TMetaConstructor* constructor = Owner.Global.Constructor();
  if (!constructor || !Owner.Type || !ValueType) return nullptr;
  const std::int32_t ida = constructor->OppositeIDA(Owner.Type, ID);
  return ida != 0 ? ValueType->AttrByIDA(ida) : nullptr;
}

// Comparing addresses is enough because the cache holds a single facade per type ID.
bool TOMAttr::OppositeInSameType() const {
  TOMAttr* opposite = OppositeAttr();
  return opposite && &opposite->Owner == &Owner;
}

// Gives the outgoing end whichever end it is called on. From the incoming end the result may be
// null, when no opposite is found.
TOMAttr* TOMAttr::RelationOutEnd() {
  if (!IsRelation()) return nullptr;
  return IsRelationOut() ? this : OppositeAttr();
}

// Not the exact reverse of IsSystemAttr: an attribute whose AType has IDT 30 passes both tests
// unless it is a self, type or deleted attribute. An unresolved attribute counts as a user one
// here and not as a system one there.
bool TOMAttr::IsUserAttr() const { return !Attr || !(Attr->IsSelfAttr() || Attr->IsTypeAttr() || Attr->IsDeletedAttr()); }

bool TOMAttr::IsSystemAttr() const {
  if (!Attr) return false;
  return Attr->IsSelfAttr() || Attr->IsTypeAttr() || Attr->IsDeletedAttr() ||
         (Attr->AType && Attr->AType->IDT == kSuperclass);
}

// All four conditions must hold: a value type is known, it is a class, the element kind is 0 and
// the value is not an interval.
bool TOMAttr::IsSingleObjectAttr() const {
  TType* type = Attr ? Attr->ValueType() : nullptr;
  return type && type->IsClass() && Attr->ElementKind() == 0 && Attr->IsNotInterval();
}

// IsSingleObjectAttr goes first because it is false for a null Attr, which keeps the second test
// from reading through it.
bool TOMAttr::IsSingleObjectRef() const {
  return IsSingleObjectAttr() && Attr->ValMethod() == vmOutside;
}

// An attribute without a calculating function takes input at any time. A calculated one does so
// only if the session's engine is a TDataEngine that allows clearing it; with no session, or
// another kind of engine, the answer is no.
bool TOMAttr::IsInputAllowed() const {
  if (!Attr) return false;
  if (!Attr->CalcFunc) return true;
  TSessionContext* session = CurrentSessionContext();
  auto* engine = session ? dynamic_cast<TDataEngine*>(session->DataEngine) : nullptr;
  return engine && engine->ClearAllowed(nullptr, *Attr, 1, 0);
}

// Falls back to the name of the value type when the attribute has no display name of its own.
std::string TOMAttr::GetDisplayText() const {
  if (!Attr) return std::string();
  const std::string own = Attr->GetDisplayName();
  if (!own.empty()) return own;
  return TypeNameOf(Attr->ValueType());
}

std::unique_ptr<TOMAttrAddr> TOMAttr::AttrAddr() const {
  return std::make_unique<TOMAttrAddr>(Owner.ID, ID, 0);
}

std::unique_ptr<TOMAddr> TOMAttr::MakeAddr() const { return AttrAddr(); }

std::unique_ptr<TAttrAddr> TOMAttr::ToAttrAddr() const {
  return std::make_unique<TAttrAddr>(Owner.ID, ID);
}

std::unique_ptr<TFuncPnt> TOMAttr::MakeFuncPnt(std::uint8_t funcKind, std::int32_t param) const {
  return std::make_unique<TFuncPnt>(Owner.Type, Attr, funcKind, param);
}

std::int32_t TOMAttr::SocketCount() const { return Attr ? Attr->SocketCount() : 0; }

// Returns the cached facade or makes one; null for an unresolved attribute, an ID outside
// 1..SocketCount, a hole or a socket the metadata doesn't give. Misses are not remembered, so a
// later call checks the metadata again.
TOMSocket* TOMAttr::SocketByIDS(std::int32_t ids) {
  if (!Attr || ids < 1 || ids > SocketCount()) return nullptr;
  const std::lock_guard guard(FacadeCacheLock());
  if (TOMSocket* cached = GrowAndGet(FSockets, ids)) return cached;
  if (Attr->Sockets->StateByIDS(ids) == srsHole) return nullptr;
  TSocket* socket = Attr->Sockets->SocketByIDS(ids);
  if (!socket) return nullptr;
  auto& slot = FSockets[static_cast<std::size_t>(ids - 1)];
  slot = std::make_unique<TOMSocket>(*this, socket, ids);
  return slot.get();
}

// Cursor-style walk: start with null and call until false. After the socket with ID 2 the search
// starts at 3 and passes over IDs that give no facade. At the end the cursor keeps the last socket
// found, so reset it to null before another walk.
bool TOMAttr::NextSocket(TOMSocket*& socket) {
  for (std::int32_t ids = socket ? socket->ID + 1 : 1; ids <= SocketCount(); ++ids) {
    if (TOMSocket* next = SocketByIDS(ids)) {
      socket = next;
      return true;
    }
  }
  return false;
}

// --- TOMType ---------------------------------------------------------------------------------------

TOMType::TOMType(TOMGlobal& global, TType* type, std::int32_t idt) : Type(type), Global(global) {
  ID = idt;
}

TOMType::~TOMType() = default;

std::string TOMType::GetInfoText() const {
  return plat::Format("Type=%s(%d)", {TypeNameOf(Type), ID});
}

// Type is looked up first because AttrCount and AttrByIDA read it; a type that is gone gets null
// and its attributes are not visited. AttrByIDA returns cached facades as they are, so each one
// still needs its own Resolve to point at the current metadata.
void TOMType::Resolve() {
  TDeclaration* decl = Global.Declaration();
  Type = decl && decl->Types->HasIDT(ID) ? decl->TypeByIDT(ID) : nullptr;
  for (std::int32_t ida = 1; ida <= AttrCount(); ++ida)
    if (TOMAttr* attr = AttrByIDA(ida)) attr->Resolve();
}

void TOMType::Delete() {
  TVType entity(Global.Constructor(), true, TTypeAddr::CreateForIDT(ID));
  entity.Delete();  // the constructor's signal may free this facade: nothing after it
}

std::int32_t TOMType::AttrCount() const { return Type ? Type->AttrCount() : 0; }

// Makes the attribute facade on first use and links it to the facade of its value type. Null for
// an unresolved type, an ID outside 1..AttrCount or a hole.
TOMAttr* TOMType::AttrByIDA(std::int32_t ida) {
  if (!Type || ida < 1 || ida > AttrCount()) return nullptr;
  const std::lock_guard guard(FacadeCacheLock());
  if (TOMAttr* cached = GrowAndGet(FAttrs, ida)) return cached;
  if (Type->Attrs->IsHole(ida)) return nullptr;
  TAttr* attr = Type->Attrs->AttrByIDA(ida);
  if (!attr) return nullptr;
  auto made = std::make_unique<TOMAttr>(*this, attr, ida);
  TType* valueType = attr->ValueType();
  // This can't recurse without end when types refer to each other or to themselves: TypeByIDT
  // makes the type facade alone, and its attributes wait until they are asked for.
  made->ValueType = valueType ? Global.TypeByIDT(valueType->IDT) : nullptr;
  // The slot is filled only when the facade is complete, so a failure while linking the value type
  // leaves it empty and the next call tries again.
  auto& slot = FAttrs[static_cast<std::size_t>(ida - 1)];
  slot = std::move(made);
  return slot.get();
}

// Walks like NextSocket, from null to a false result, and also passes over deleted attributes.
// AttrByIDA itself still returns those.
bool TOMType::NextAttr(TOMAttr*& attr) {
  for (std::int32_t ida = attr ? attr->ID + 1 : 1; ida <= AttrCount(); ++ida) {
    TOMAttr* next = AttrByIDA(ida);
    if (next && !next->IsDeleted()) {
      attr = next;
      return true;
    }
  }
  return false;
}

std::unique_ptr<TOMTypeAddr> TOMType::TypeAddr() const { return std::make_unique<TOMTypeAddr>(ID); }

std::unique_ptr<TOMAddr> TOMType::MakeAddr() const { return TypeAddr(); }

// When the type names no prior ancestor (0), the first in its ancestor list is taken; that list
// counts from 1. Null for a type without ancestors.
TOMType* TOMType::PriorAncestor() {
  if (!Type || !Type->Ancestors || Type->Ancestors->Count() == 0) return nullptr;
  const std::int32_t prior = Type->PriorAncestor();
  return Global.TypeByIDT(prior != 0 ? prior : Type->Ancestors->TypeAt(1)->IDT);
}

// There is no list of children to follow, so this goes through the type IDs after the cursor and
// tests each for a direct ancestor link; grandchildren don't count. A full walk costs one pass
// over all types and makes their facades.
bool TOMType::NextChildType(TOMType*& child) {
  if (!Type) return false;
  for (std::int32_t idt = child ? child->ID + 1 : 1; idt <= Global.TypeCount(); ++idt) {
    TOMType* next = Global.TypeByIDT(idt);
    if (next && next->Type && next->Type->HasDirectAncestor(Type)) {
      child = next;
      return true;
    }
  }
  return false;
}

bool TOMType::HasChildTypes() {
  TOMType* child = nullptr;
  return NextChildType(child);
}

TOMAttr* TOMType::SuperObjectAttr() { return AttrByIDA(4); }

// Returns the matching relation with the lowest IDA. The test runs from the attribute's value type
// to the given type: with B descending from A, a relation to B is found when A is asked for, but a
// relation to A is not found when B is.
TOMAttr* TOMType::FindRelationTo(const TOMType* type) {
  if (!type || !type->Type) return nullptr;
  TOMAttr* attr = nullptr;
  while (NextAttr(attr)) {
    if (!attr->IsRelation() || attr->IsSorting() || !attr->ValueType || !attr->ValueType->Type) continue;
    if (attr->ValueType->Type->ISA(type->Type)) return attr;
  }
  return nullptr;
}

// Without a declaration the string test can't be made, and an unbounded type then counts as
// non-string.
bool TOMType::IsUnboundedNonString() const {
  if (!Type || Type->Kind != tkUnbounded) return false;
  TDeclaration* decl = Global.Declaration();
  return !(decl && decl->Types->IsAByIDT(ID, kStringType));
}

// Reads the metadata attributes directly and makes no facades, so the cache and its lock are not
// involved.
bool TOMType::HasInterfaceAttr() const {
  if (!Type) return false;
  for (std::int32_t ida = 1; ida <= Type->AttrCount(); ++ida) {
    if (Type->Attrs->IsHole(ida)) continue;
    TAttr* attr = Type->Attrs->AttrByIDA(ida);
    if (attr && !attr->Deleted && attr->EVisibility == 1) return true;
  }
  return false;
}

// --- variables -------------------------------------------------------------------------------------

TOMCustomVar::TOMCustomVar() { IsNew = false; }

// The type is kept as an ID and looked up on each call. That is why stored variables can outlive
// the type facades that OnChange drops.
TOMType* TOMStoredVar::GetType() const { return Global ? Global->TypeByIDT(VarTypeID) : nullptr; }

std::string TOMCustomVar::GetInfoText() const {
  return std::string(ClassType().ClassName()) + ": \"" + GetName() + "\" (" + std::to_string(ID) + ")";
}

std::unique_ptr<TOMAddr> TOMCustomVar::MakeAddr() const { return std::make_unique<TOMVarAddr>(ID); }

std::string TOMRefVar::GetInfoText() const {
  return TOMCustomVar::GetInfoText() + " GV: " + TOMEntity::GetText(Target);
}
// Reads through a reference variable go to its target, and a missing target gives an empty or zero
// result instead of an error. The setters below raise, so a variable can be changed only on the
// target itself.
std::string TOMRefVar::GetName() const { return Target ? Target->GetName() : std::string(); }
TOMType* TOMRefVar::GetType() const { return Target ? Target->GetType() : nullptr; }
std::string TOMRefVar::GetAbout() const { return Target ? Target->GetAbout() : std::string(); }
std::uint8_t TOMRefVar::GetValPhys() const { return Target ? Target->GetValPhys() : 0; }
void TOMRefVar::SetName(std::string_view) { RaiseError("Нельзя менять имя переменной через ссылку"); }
void TOMRefVar::SetType(TOMType*) { RaiseError("Нельзя менять тип переменной через ссылку"); }
void TOMRefVar::SetAbout(std::string_view) {
  RaiseError("Нельзя менять информацию о переменной через ссылку");
}
void TOMRefVar::SetValPhys(std::uint8_t) {
  RaiseError("Нельзя менять физику значения переменной через ссылку");
}

// --- TOMGlobal -------------------------------------------------------------------------------------

TOMGlobal::TOMGlobal() = default;

// Disconnects the signals before the object goes, so the constructor can't call a handler of a
// destroyed facade.
TOMGlobal::~TOMGlobal() { Close(); }

TOMGlobal& OMGlobal() {
  static TOMGlobal global;
  return global;
}

TDeclaration* TOMGlobal::Declaration() const {
  return FConstructor ? FConstructor->GetDeclaration() : nullptr;
}

// Uses the current metadata constructor; OpenOn is the way in for a caller that has its own.
void TOMGlobal::Open(std::uint8_t mode, std::string_view configName) {
  TMetaConstructor* constructor = GetCurrentMetaConstructor();
  if (!constructor) RaiseError("Нет текущего конструктора метаданных");
  OpenOn(constructor, mode, configName);
}

// Chooses the form store by mode. Mode 0 takes the designer's files, mode 1 takes them only when
// UseDesignerFormStore says so, and other modes leave both paths empty, so no form store is
// opened. With the scenario path "data/s", mode 0 gives "data/s/ScenarioDesigner.stg" and
// "data/s/FormsDesigner".
void TOMGlobal::OpenOn(TMetaConstructor* constructor, std::uint8_t mode,
                       std::string_view configName) {
  std::string folder = GlobalInfo().ScenarioPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const bool designer = mode == 0 || (mode == 1 && TDataStarter::UseDesignerFormStore());
  std::string store, configs;
  if (mode == 0 || mode == 1) {
    store = folder + (designer ? "ScenarioDesigner.stg" : "Scenario.stg");
    configs = folder + (designer ? "FormsDesigner" : "Forms");
  }
  // Without a name the configuration named by the key `FormsConf` of section `Scenario`.
  const std::string name = configName.empty()
                               ? ConfigValueAsString(ConfigValue("Scenario", "FormsConf"), "")
                               : std::string(configName);
  OpenWithStore(constructor, mode, name, store, configs);
}

// Opens on explicit paths, closing first if already open. The constructor is set before anything
// else because Declaration, and with it every type lookup, goes through it. It is borrowed, not
// owned, and must outlive the open facade.
void TOMGlobal::OpenWithStore(TMetaConstructor* constructor, std::uint8_t mode,
                              std::string_view configName, const std::string& storeFile,
                              const std::string& configFolder) {
  if (IsOpen()) Close();
  try {
    Mode = mode;
    FConstructor = constructor;
    FConnections = std::make_unique<TSignalConnections>(this);
    FConnections->Connect(constructor->MetaSetSignal(), SignalHandler<&TOMGlobal::OnMetaSet>(this));
    FConnections->Connect(constructor->ReloadSignal(), SignalHandler<&TOMGlobal::OnReload>(this));
    FConnections->Connect(constructor->ChangeSignal(), SignalHandler<&TOMGlobal::OnChange>(this));
    if ((mode == 0 || mode == 1) && !storeFile.empty()) {
      FFormConfigs = std::make_unique<TFRConfManager>(storeFile, configFolder);
      // Forms are read from the configurations, so a change there makes the cached ones stale. The
      // callback is set before the active configuration is chosen below.
      FFormConfigs->SetOnChange([this](TFRConfManager&) { ResetFormCaches(); });
      // A name that matches no configuration is not an error: the manager's active configuration
      // is left as it is.
      if (!configName.empty())
        if (TFRConfiguration* active = FFormConfigs->ConfigurationByName(configName))
          FFormConfigs->SetActiveConfiguration(active);
    }
    LoadVars();
  } catch (...) {
    // Undoes a partial opening, so that a failure leaves the facade closed, with no signal
    // connected and no constructor set.
    Close();
    throw;
  }
}

// May be called at any stage, also twice or after a failed opening. The connections go first so
// that no signal handler runs against half-cleared state. The depth returns to 0, so a facade
// opened later doesn't inherit an unfinished update.
void TOMGlobal::Close() {
  FConnections.reset();
  {
    const std::lock_guard guard(FacadeCacheLock());
    FTypes.clear();
  }
  FVars.clear();
  FFormConfigs.reset();
  FConstructor = nullptr;
  UpdateDepth = 0;
}

// The declaration as a whole was set, so the variables are loaded anew along with dropping the
// types. OnChange drops the types only.
void TOMGlobal::OnMetaSet(TObject*, std::intptr_t) {
  DropTypes();
  FVars.clear();
  LoadVars();
}

void TOMGlobal::OnReload(TObject*, std::intptr_t) {}

void TOMGlobal::OnChange(TObject*, std::intptr_t) { DropTypes(); }

// Destroys every type facade together with its attributes and sockets; pointers to them are
// dangling afterwards. New facades are made on the next lookup.
void TOMGlobal::DropTypes() {
  const std::lock_guard guard(FacadeCacheLock());
  FTypes.clear();
}

std::int32_t TOMGlobal::TypeCount() const {
  TDeclaration* decl = Declaration();
  return decl ? decl->Types->Count() : 0;
}

// The entry point to the type cache. HasIDT is asked before the cache grows, so an ID unknown to
// the declaration can't enlarge the vector. Deleted types are returned too; NextType is the one
// that filters them.
TOMType* TOMGlobal::TypeByIDT(std::int32_t idt) {
  TDeclaration* decl = Declaration();
  if (!decl || idt < 1 || !decl->Types->HasIDT(idt)) return nullptr;
  const std::lock_guard guard(FacadeCacheLock());
  if (TOMType* cached = GrowAndGet(FTypes, idt)) return cached;
  TType* type = decl->TypeByIDT(idt);
  if (!type) return nullptr;
  auto& slot = FTypes[static_cast<std::size_t>(idt - 1)];
  slot = std::make_unique<TOMType>(*this, type, idt);
  return slot.get();
}

TOMType* TOMGlobal::TypeByAddr(const TOMTypeAddr& address) {
  if (address.IsText) RaiseError("TA.IsText !");
  TOMType* type = TypeByIDT(address.IDT);
  // Each step moves to the value type of one attribute: IDT 7 with the single step 3 ends at the
  // value type of attribute 3 of type 7. Once a step fails, type stays null through the remaining
  // steps.
  for (const TOMPathStep& step : address.Path()) {
    TOMAttr* attr = type ? type->AttrByIDA(step.IDA) : nullptr;
    type = attr ? attr->ValueType : nullptr;
  }
  return type;
}

TOMAttr* TOMGlobal::AttrByAddr(const TOMAttrAddr& address) {
  if (address.IsText) RaiseError("AA.IsText !");
  // The attribute is taken from the type at the end of the address path, which is not the type
  // named by IDT when the path has steps.
  TOMType* type = TypeByAddr(address);
  return type ? type->AttrByIDA(address.IDA) : nullptr;
}

TOMSocket* TOMGlobal::SocketByAddr(const TOMSocketAddr& address) {
  if (address.IsText) RaiseError("SA.IsText !");
  TOMAttr* attr = AttrByAddr(address);
  return attr ? attr->SocketByIDS(address.IDS) : nullptr;
}

// Looks only at the type named by IDT; unlike TypeByAddr it follows no path steps.
TOMForm* TOMGlobal::FormByAddr(const TOMFormAddr& address) {
  if (address.IsText) RaiseError("FA.IsText !");
  TOMType* type = TypeByIDT(address.IDT);
  return type ? type->FormByGUID(address.FormGUID) : nullptr;
}

TOMCustomVar* TOMGlobal::VarByAddr(const TOMVarAddr& address) {
  if (address.IsText) RaiseError("VA.IsText !");
  return VarAt(address.VarID);
}

TOMEntity* TOMGlobal::EntityByAddr(const TOMAddr& address) {
  // The top bit of the kind is masked off, so 0x81 is handled as 0x01. The casts below are
  // unchecked and rely on the kind matching the real class of the address.
  switch (address.GetKind() & 0x7F) {
    case TOMTypeAddr::kKind: return TypeByAddr(static_cast<const TOMTypeAddr&>(address));
    case TOMAttrAddr::kKind: return AttrByAddr(static_cast<const TOMAttrAddr&>(address));
    case TOMSocketAddr::kKind: return SocketByAddr(static_cast<const TOMSocketAddr&>(address));
    case TOMVarAddr::kKind: return VarByAddr(static_cast<const TOMVarAddr&>(address));
    case TOMFormAddr::kKind: return FormByAddr(static_cast<const TOMFormAddr&>(address));
    default: return nullptr;
  }
}

// Resolves the metadata address against the current declaration, then goes through the IDT to get
// the cached facade. The attribute and socket versions below build on this one and pass its null
// along.
TOMType* TOMGlobal::TypeByMetaAddr(const TTypeAddr& address) {
  TDeclaration* decl = Declaration();
  TType* type = decl ? address.ResolveType(*decl) : nullptr;
  return type ? TypeByIDT(type->IDT) : nullptr;
}

TOMAttr* TOMGlobal::AttrByMetaAddr(const TAttrAddr& address) {
  TOMType* type = TypeByMetaAddr(address);
  return type ? type->AttrByIDA(address.IDA) : nullptr;
}

TOMSocket* TOMGlobal::SocketByMetaAddr(const TSocketAddr& address) {
  TOMAttr* attr = AttrByMetaAddr(address);
  return attr ? attr->SocketByIDS(address.IDS) : nullptr;
}

std::int32_t TOMGlobal::TypeIDOfAddr(const TOMTypeAddr& address) {
  TOMType* type = TypeByAddr(address);
  return type ? type->ID : 0;
}

namespace {

// Raises an invalid cast for a value that is not a data address. The caller owns the object made
// from it.
std::unique_ptr<TStructVal> ObjectOfValue(const TAtomValue& value) {
  auto* address = dynamic_cast<const TAtomDataAddr*>(&value);
  if (!address) RaiseInvalidCast();
  return TStructVal::CreateByAddr(*address);
}

}  // namespace

std::int32_t TOMGlobal::TypeIDOfValue(const TAtomValue& value) {
  std::unique_ptr<TStructVal> object = ObjectOfValue(value);
  return object->Type ? object->Type->IDT : 0;
}

std::string TOMGlobal::ObjectText(const TAtomValue& value) {
  std::unique_ptr<TStructVal> object = ObjectOfValue(value);
  return TCustomVal::GetText(object.get());
}

// All IDs but the last lead through value types, and the last picks the result: {3, 5} gives
// attribute 5 of the value type of attribute 3. An empty list gives null, as does any step that
// can't be followed.
TOMAttr* TOMGlobal::AttrByPath(TOMType* type, const std::vector<std::int32_t>& idas) {
  if (idas.empty()) return nullptr;
  for (std::size_t i = 0; type && i + 1 < idas.size(); ++i) {
    TOMAttr* attr = type->AttrByIDA(idas[i]);
    type = attr ? attr->ValueType : nullptr;
  }
  return type ? type->AttrByIDA(idas.back()) : nullptr;
}

// Walks the types from null to a false result, skipping deleted ones; the cursor keeps the last
// type found when the walk ends.
bool TOMGlobal::NextType(TOMType*& type) {
  for (std::int32_t idt = type ? type->ID + 1 : 1; idt <= TypeCount(); ++idt) {
    TOMType* next = TypeByIDT(idt);
    if (next && !next->IsDeleted()) {
      type = next;
      return true;
    }
  }
  return false;
}

// Raises for an empty name even with skipUnique. The comparison is exact, and deleted types don't
// reserve their names. A type's own present name counts as taken too, so checking a name it
// already has needs skipUnique.
void TOMGlobal::CheckTypeName(std::string_view name, bool skipUnique) {
  if (name.empty()) RaiseError("Имя не может быть пустым");
  if (skipUnique) return;
  TDeclaration* decl = Declaration();
  if (!decl) return;
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (type && !type->Deleted && type->Name == name) RaiseError("Имя не уникально");
  }
}

// An address that leads to nothing is passed over silently.
void TOMGlobal::DeleteEntity(const TOMAddr& address) {
  if (TOMEntity* entity = EntityByAddr(address)) entity->Delete();
}

// Only the outermost call starts an alteration. Two calls bring the depth to 2 with one alteration
// open, and it ends with the second matching EndUpdate or CancelUpdate.
void TOMGlobal::BeginUpdate() {
  if (!FConstructor) RaiseError("Фасад объектной модели не открыт");
  if (++UpdateDepth == 1) {
    try {
      FConstructor->BeginAlteration();
    } catch (...) {
      // With the depth back at 0 the next BeginUpdate tries to start the alteration again, instead
      // of counting itself as nested in one that never began.
      UpdateDepth = 0;
      throw;
    }
  }
}

void TOMGlobal::EndUpdate() {
  if (UpdateDepth <= 0) RaiseError("EndUpdate без BeginUpdate");
  if (--UpdateDepth > 0) return;
  bool commit = true;
  try {
    // The variables are saved while the alteration is still open, so a failure can roll the whole
    // update back. The depth is already 0 when the error reaches the caller, who must not answer
    // it with CancelUpdate: that would raise for a missing BeginUpdate.
    SaveVars();
  } catch (...) {
    commit = false;
    FConstructor->EndAlteration(false);
    throw;
  }
  if (commit) FConstructor->EndAlteration(true);
  // The update is reported done only once the declaration is stored: data written under the new
  // model (a recalculation of a new attribute) must never outlive it in a crash, and a failed
  // save reaches the caller instead of passing as success.
  FConstructor->WaitForSave();
}

void TOMGlobal::CancelUpdate() {
  if (UpdateDepth <= 0) RaiseError("CancelUpdate без BeginUpdate");
  // An inner cancel only lowers the depth; whichever call brings it to 0 decides between commit
  // and rollback.
  if (--UpdateDepth > 0) return;
  FConstructor->EndAlteration(false);
  // After the rollback the facades look up their metadata again by ID, so they don't go on
  // pointing at objects of the cancelled alteration.
  for (std::int32_t idt = 1; idt <= TypeCount(); ++idt)
    if (TOMType* type = TypeByIDT(idt)) type->Resolve();
}

// Drops only the forms cached in the types, so type, attribute and socket pointers stay valid.
// Slots of types not asked for yet are null and are skipped.
void TOMGlobal::ResetFormCaches() {
  const std::lock_guard guard(FacadeCacheLock());
  for (auto& type : FTypes)
    if (type && !type->IsDeleted()) type->ResetFormCache();
}

// A variable's ID is its position plus 1, so ID 1 is index 0. Deleted variables are returned as
// well; NextVar skips them.
TOMCustomVar* TOMGlobal::VarAt(std::int32_t id) const {
  if (id < 1 || id > VarCount()) return nullptr;
  return FVars[static_cast<std::size_t>(id - 1)].get();
}

bool TOMGlobal::NextVar(TOMCustomVar*& var) const {
  for (std::int32_t id = var ? var->ID + 1 : 1; id <= VarCount(); ++id) {
    TOMCustomVar* next = VarAt(id);
    if (next && !next->IsDeleted()) {
      var = next;
      return true;
    }
  }
  return false;
}

// Takes ownership and numbers the variable by its place: with 4 in the list the new one gets ID 5.
// VarAt depends on this match of ID and position, so a variable must not be taken out of the
// middle of the list.
TOMCustomVar* TOMGlobal::AddVar(std::unique_ptr<TOMCustomVar> var) {
  var->ID = VarCount() + 1;
  var->Global = this;
  var->IsNew = false;
  FVars.push_back(std::move(var));
  return FVars.back().get();
}

}  // namespace kr
