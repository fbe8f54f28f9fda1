#include "metadata/constructor/meta_constructor.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/model/decl_verify.h"
#include "platform/datetime.h"
#include "platform/thread.h"

namespace kr {

const TSysLog& MetaConstructorLog() {
  static const TSysLog log("omMetaConstructor");
  return log;
}

namespace {

std::vector<TType*> FamilyOf(TType* type) {
  std::vector<TType*> out{type};
  for (std::size_t i = 0; i < out.size(); ++i) {
    TType* child = nullptr;
    while (out[i]->NextChildType(child))
      if (std::find(out.begin(), out.end(), child) == out.end()) out.push_back(child);
  }
  return out;
}

std::int32_t MaxResourceCount(TType* type) {
  std::int32_t result = 0;
  for (TType* t : FamilyOf(type)) result = std::max(result, t->ResourceCount());
  return result;
}

}  // namespace

TMetaConstructor::TMetaConstructor(bool idvLock, bool idvSavePosition)
    : IdvLock(idvLock),
      IdvSavePosition(idvSavePosition),
      FAlteration(std::make_unique<TMetaStructAlteration>(nullptr)) {
  FAlteration->PositionNumbering = !idvLock;
  FReloadSignal = std::make_unique<TSignal>(this);
  FChangeSignal = std::make_unique<TSignal>(this);
  FMetaSetSignal = std::make_unique<TSignal>(this);
}

TMetaConstructor::TMetaConstructor(const TMetaConstructorParams* params)
    : TMetaConstructor(params && params->IdvLock, params && params->IdvSavePosition) {}

TMetaConstructor::~TMetaConstructor() {
  // A session left open (an error unwound past its end) would keep the metadata lock for good
  // and stall every later session and save: its changes are dropped and the lock freed.
  if (InSession()) {
    MetaConstructorLog().Write(
        "ERROR: конструктор метаданных уничтожен в открытой сессии модификации");
    FAlteration->AlterationDepth = 0;
    CloseSession();
  }
  try {
    WaitForSave();
  } catch (...) {
    // a failed save must not stop the teardown
  }
  FMetaSetSignal.reset();
  FReloadSignal.reset();
  FChangeSignal.reset();
  FAlteration.reset();
}

void TMetaConstructor::SetKeeper(TCustomMetaDeclKeeper* keeper) { FAlteration->SetKeeper(keeper); }

void TMetaConstructor::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  FAlteration->SetMetaRef(std::move(ref));
  NotifyMetaSet();
}

void TMetaConstructor::SetMetaObject(TDeclaration* declaration, bool owns) {
  SetMetaRef(std::make_unique<TMetaObjectRef>(declaration, owns, true));
}

// --- Sessions -------------------------------------------------------------------------------

bool TMetaConstructor::InSession() const {
  return FSessionOwner.load() == std::this_thread::get_id();
}

std::int32_t TMetaConstructor::AlterationDepth() const {
  return InSession() ? FAlteration->AlterationDepth : 0;
}

void TMetaConstructor::OpenSession() {
  TCustomMetaDeclKeeper* keeper = Keeper();
  // The lock is taken only while no save is pending: a save still to come would otherwise wait
  // for this session, and a rollback of this session could not reload what it saves.
  for (;;) {
    if (keeper) keeper->WaitForSave();
    MetadataLock().Enter();
    if (!keeper || !keeper->IsSaving()) break;
    MetadataLock().Leave();
  }
  FSessionOwner.store(std::this_thread::get_id());
}

void TMetaConstructor::CloseSession() {
  FSessionOwner.store(std::thread::id());
  MetadataLock().Leave();
}

void TMetaConstructor::BeginAlteration() {
  if (InSession()) {
    ++FAlteration->AlterationDepth;
    return;
  }
  OpenSession();
  FAlteration->AlterationDepth = 1;
  if (TDeclaration* decl = GetDeclaration()) decl->CacheValid = false;
  BeginTick = plat::GetTickCount();
  StampAlteration();
}

void TMetaConstructor::StampAlteration() {
  TDeclaration* decl = GetDeclaration();
  if (!decl) return;
  decl->SetVersion(NewGuidString());
  // The counter is unsigned: it wraps instead of overflowing.
  decl->AlterationCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(decl->AlterationCount) + 1u);
  decl->AlterationDate = plat::DateTimeToStr(plat::Now());
}

void TMetaConstructor::EndAlteration(bool commit) {
  if (!InSession() || FAlteration->AlterationDepth == 0)
    RaiseError("Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)");
  if (--FAlteration->AlterationDepth > 0) return;
  struct TLeave {
    TMetaConstructor& Self;
    ~TLeave() { Self.CloseSession(); }
  } leave{*this};
  if (FAlteration->IsActivityLocked())
    MetaConstructorLog().Write("ERROR: автоматический расчет активности остался заблокированным");
  if (!commit) {
    ReloadFromKeeper(true);
    return;
  }
  try {
    EndTick = plat::GetTickCount();
    CheckPlacementMaps();
    NotifyChanged();
    if (TCustomMetaDeclKeeper* keeper = Keeper())
      if (TDeclaration* decl = GetDeclaration()) keeper->Save(*decl);
  } catch (...) {
    try {
      ReloadFromKeeper(true);
    } catch (const std::exception& error) {
      // The first error is the one the caller must see.
      MetaConstructorLog().Write(std::string("ошибка отката: ") + error.what());
    }
    throw;
  }
}

void TMetaConstructor::CheckPlacementMaps() {
  TDeclaration* decl = GetDeclaration();
  if (!decl) return;
  std::int32_t errors = 0;
  VerifyPlacementMaps(*decl, false, &errors);
  if (errors == 0) return;
  const TSysLog& log = MetaConstructorLog();
  const std::string rule(62, '-');
  log.Write("");
  log.Write(rule);
  log.Write("INF    : сессия изменения метаданных завершена");
  log.Write("DANGER : метаданные в некорректном состоянии ... ");
  log.Write("ERROR  : найдены несоответствия в картах размещений сущностей в количестве = " +
            std::to_string(errors));
  VerifyPlacementMaps(*decl, true, nullptr, [&](std::string_view line) { log.Write(line); });
  log.Write(rule);
}

void TMetaConstructor::ReloadFrom(TCustomMetaDeclKeeper* keeper, bool notifyReloaded) {
  if (!keeper) {
    // Nothing was saved to return to: the declaration stays as the session left it.
    if (notifyReloaded)
      MetaConstructorLog().Write("откат без хранителя метаданных: изменения сессии остались");
    return;
  }
  // Inside this thread's session no save is pending (the session's begin waited for it), and
  // waiting here while holding the lock could block the save thread.
  if (!InSession()) keeper->WaitForSave();
  {
    plat::TCriticalSectionGuard guard(MetadataLock());
    std::unique_ptr<TDeclaration> loaded = keeper->Load();
    if (!loaded) loaded = std::make_unique<TDeclaration>();
    TMetaObjectRef* ref = MetaRef();
    if (!ref || !ref->Meta()) {
      FAlteration->SetMetaRef(std::make_unique<TMetaObjectRef>(loaded.release(), true, true));
    } else if (ref->Meta()->Owns()) {
      FLoaded.reset();
      ref->Meta()->SetObj(loaded.release());
    } else {
      ref->Meta()->SetObj(loaded.get());
      FLoaded = std::move(loaded);
    }
  }
  if (TDeclaration* decl = GetDeclaration()) decl->CacheValid = false;
  FAlteration->ResetConglomerateCounter();
  if (notifyReloaded)
    NotifyReloaded();
  else
    NotifyMetaSet();
  EnsureDeclGUID();
}

void TMetaConstructor::WaitForSave() {
  if (TCustomMetaDeclKeeper* keeper = Keeper()) keeper->WaitForSave();
}

bool TMetaConstructor::IsSaving() {
  TCustomMetaDeclKeeper* keeper = Keeper();
  return keeper && keeper->IsSaving();
}

// --- Notifications --------------------------------------------------------------------------

void TMetaConstructor::NotifyMetaSet() {
  FMetaSetSignal->Emit();
  NotifyChanged();
}

void TMetaConstructor::NotifyChanged() {
  FChangeSignal->Emit();
  RecalcCache(true);
}

void TMetaConstructor::NotifyReloaded() {
  FReloadSignal->Emit();
  NotifyChanged();
}

void TMetaConstructor::EnsureDeclGUID() {
  TDeclaration* decl = GetDeclaration();
  if (!decl || !decl->GUID.empty()) return;
  if (InSession()) {
    try {
      decl->GUID = NewGuidString();
    } catch (const std::exception&) {
      // inside a session the GUID may stay empty
    }
    return;
  }
  BeginAlteration();
  try {
    if ((decl = GetDeclaration())) decl->GUID = NewGuidString();
  } catch (...) {
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

// --- Changes --------------------------------------------------------------------------------

void TMetaConstructor::WriteTypeChange(std::int32_t idt, const TType& record) {
  FAlteration->CheckOpen();
  TType* type = TypeOf(idt);
  for (int i = type->Ancestors->Count(); i >= 1; --i) {
    TType* ancestor = type->Ancestors->TypeAt(i);
    if (ancestor && !record.Ancestors->Contains(ancestor)) DetachAncestor(idt, ancestor->IDT);
  }
  for (int i = 1; i <= record.Ancestors->Count(); ++i) {
    TType* ancestor = record.Ancestors->TypeAt(i);
    if (ancestor && !type->Ancestors->Contains(ancestor)) AttachAncestor(idt, ancestor->IDT);
  }
  FAlteration->ChangeTypeProps(idt, record);
}

void TMetaConstructor::DeleteType(std::int32_t idt) { FAlteration->DeleteType(TypeOf(idt)); }

void TMetaConstructor::AttachAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  if (type->HasDirectAncestor(ancestor)) return;
  if (ancestor->ISA(type))
    RaiseError("циклическое наследование: \"" + ancestor->Name + "\" наследует от \"" + type->Name +
               "\"");
  alt.LockActivity();
  try {
    for (std::int32_t ida = 1; ida <= ancestor->AttrCount(); ++ida) {
      if (ancestor->Attrs->IsHole(ida)) continue;
      alt.InheritAttr(ida, ancestor, type, nullptr, true);
      alt.InheritSockets(ancestor, type, ida);
    }
    for (std::int32_t idf = 1; idf <= ancestor->ResourceCount(); ++idf) {
      if (ancestor->Resources->StateByIDF(idf) == rrsHole) continue;
      // An own form of the type at the same id moves out of the way first.
      if (type->HasIDF(idf) && type->Resources->StateByIDF(idf) == rrsBase)
        alt.MoveResource(type, idf,
                         std::max(MaxResourceCount(type), MaxResourceCount(ancestor)) + 1);
      alt.InheritResource(idf, ancestor, type);
    }
    type->Ancestors->Add(ancestor);
    alt.TakeAncestorTypeProps(idt, ancestorIDT);
  } catch (...) {
    alt.UnlockActivity();
    throw;
  }
  alt.UnlockActivity();
}

void TMetaConstructor::DetachAncestor(std::int32_t idt, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  if (!type->HasDirectAncestor(ancestor)) return;
  alt.LockActivity();
  try {
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida)
      alt.DetachAncestorAttr(type, ancestor, ida);
    for (std::int32_t idf = 1; idf <= type->ResourceCount(); ++idf)
      if (type->CountResourceSources(idf) == 1 && type->ResourceSource(idf) == ancestor)
        alt.HoleResource(type, idf);
    type->Ancestors->Items.Remove(ancestor);
    if (type->PriorAnc == ancestorIDT) type->PriorAnc = 0;
  } catch (...) {
    alt.UnlockActivity();
    throw;
  }
  alt.UnlockActivity();
}

namespace {

// A new attribute or socket takes the next id above every slot of its family, so it never
// collides with a slot of a descendant. The record is the entity's own or a property record.
template <class TRecord>
std::int32_t NewAttrOf(TMetaStructAlteration& alt, std::int32_t idt, const TRecord& record) {
  alt.CheckOpen();
  return alt.CreateAttr(idt, record, alt.MaxAttrCount(alt.TypeOf(idt)) + 1);
}

template <class TRecord>
std::int32_t NewSocketOf(TMetaStructAlteration& alt, std::int32_t idt, std::int32_t ida,
                         const TRecord& record) {
  alt.CheckOpen();
  return alt.CreateSocket(idt, ida, record, alt.MaxSocketCount(alt.TypeOf(idt), ida) + 1);
}

}  // namespace

std::int32_t TMetaConstructor::WriteNewAttr(std::int32_t idt, const TAttr& record) {
  return NewAttrOf(*FAlteration, idt, record);
}

std::int32_t TMetaConstructor::WriteNewAttr(std::int32_t idt, const TAttrProps& record) {
  return NewAttrOf(*FAlteration, idt, record);
}

void TMetaConstructor::WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttr& record) {
  FAlteration->ChangeAttrProps(idt, ida, record);
}

void TMetaConstructor::WriteAttrChange(std::int32_t idt, std::int32_t ida,
                                       const TAttrProps& record) {
  FAlteration->ChangeAttrProps(idt, ida, record);
}

void TMetaConstructor::DeleteAttr(std::int32_t idt, std::int32_t ida) {
  FAlteration->DeleteAttr(TypeOf(idt), ida);
}

std::int32_t TMetaConstructor::WriteNewSocket(std::int32_t idt, std::int32_t ida,
                                              const TSocket& record) {
  return NewSocketOf(*FAlteration, idt, ida, record);
}

std::int32_t TMetaConstructor::WriteNewSocket(std::int32_t idt, std::int32_t ida,
                                              const TSocketProps& record) {
  return NewSocketOf(*FAlteration, idt, ida, record);
}

void TMetaConstructor::WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                         const TSocket& record) {
  FAlteration->ChangeSocketProps(idt, ida, ids, record);
}

void TMetaConstructor::WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                         const TSocketProps& record) {
  FAlteration->ChangeSocketProps(idt, ida, ids, record);
}

void TMetaConstructor::DeleteSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  FAlteration->DeleteSocket(TypeOf(idt), ida, ids, false);
}

std::int32_t TMetaConstructor::CreateResource(std::int32_t idt, const TResource& record) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  std::int32_t idf = MaxResourceCount(type) + 1;
  alt.EnsureResourceCapacity(type, idf - 1);
  std::unique_ptr<TResource> resource = CloneResourceFresh(&record);
  resource->IDF = 0;
  TResource* raw = resource.get();
  if (type->Resources->AddSlot(rrsBase, resource.release()) != idf)
    RaiseError("ошибка в алгоритме");
  alt.StampCID(raw);
  for (TType* c : type->ChildTypes()) alt.InheritResource(idf, type, c);
  return idf;
}

void TMetaConstructor::ChangeResource(std::int32_t idt, std::int32_t idf, const TResource& record) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  if (!type->HasIDF(idf) || type->Resources->StateByIDF(idf) == rrsHole)
    RaiseErrorFmt("форма не найдена: %d.%d", {idt, idf});
  TResource* resource = alt.RedefineResource(type, idf);
  resource->Name = record.Name;
  resource->Setting1 = record.Setting1;
  resource->Setting2 = record.Setting2;
  resource->Setting3 = record.Setting3;
  resource->Hidden = record.Hidden;
}

void TMetaConstructor::DeleteResource(std::int32_t idt, std::int32_t idf) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  TType* type = TypeOf(idt);
  if (!type->HasIDF(idf) || type->Resources->StateByIDF(idf) == rrsHole) return;
  if (type->Resources->StateByIDF(idf) != rrsBase)
    RaiseError("удалить можно только форму, объявленную самим типом");
  alt.HoleResource(type, idf);
}

std::int32_t TMetaConstructor::CreateRole(const TRoleEntity& record) {
  FAlteration->CheckOpen();
  if (!record.GUID.empty()) return FAlteration->CreateRole(record);
  TRoleEntity withGUID;
  withGUID.Assign(record);
  withGUID.GUID = NewGuidString();
  return FAlteration->CreateRole(withGUID);
}

void TMetaConstructor::ChangeRole(std::int32_t roleID, const TRoleEntity& record) {
  FAlteration->ChangeRole(roleID, record);
}

void TMetaConstructor::DeleteRole(std::int32_t roleID) {
  FAlteration->CheckOpen();
  TDeclaration* decl = GetDeclaration();
  if (!decl || roleID < 1 || roleID > decl->Roles->Count() || !decl->Roles->RoleAt(roleID))
    RaiseErrorFmt("роль не найдена: %d", {roleID});
  FAlteration->DeleteRole(decl->Roles->RoleAt(roleID));
}

// --- Free functions -------------------------------------------------------------------------

void RecalcDeclarationCache(TDeclaration* declaration) {
  if (!declaration) return;
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault().get());
  constructor.SetMetaObject(declaration, false);
  constructor.RecalcCache(true);
}

}  // namespace kr
