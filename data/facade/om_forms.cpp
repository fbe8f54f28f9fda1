/*
 * Gives each type its list of forms and edits the stored records behind them. A type builds the
 * list on first use from its own form records and those of its ancestors; a form without a
 * declaration of its own borrows one from an ancestor's form. Changes go through modifiers, which
 * edit a copy of the declaration, write it to the configuration store and then refresh or drop the
 * cached forms. Dropping a type's cache frees its form objects, so form pointers must not be kept
 * across such a change.
 */
#include "data/facade/om_forms.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "storage/forms/form_conf_manager.h"

namespace kr {

namespace {

// These numbers select the kind of stored record, so changing one would make the records already
// written under it unreachable.
constexpr int kDeclRecord = 0;
constexpr int kResRecord = 1;
constexpr int kHistoryRecord = 2;

const char* FormTypeName(TFormType type) {
  static const char* const names[] = {"ftNone", "ftClass", "ftReport", "ftDesktop",
                                      "ftConstructDesktop", "ftConstruct", "ftFolder"};
  const auto i = static_cast<std::size_t>(type);
  return i < std::size(names) ? names[i] : "?";
}

const char* FormKindName(TFormKind kind) {
  static const char* const names[] = {"fkNone", "fkObject", "fkList"};
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(names) ? names[i] : "?";
}

// For operations that cannot go on without the store. ReadDecl and BuildFormList test FormConfigs
// themselves instead and settle for having no data.
TFRConfManager& RequireConfigs(TOMGlobal& global) {
  if (!global.FormConfigs()) RaiseError("Хранилище форм не открыто");
  return *global.FormConfigs();
}

// A null declaration gives a blank one, so a modifier has something to edit either way. Working on
// a copy keeps unsaved edits out of the declaration that readers see.
std::unique_ptr<TFormDecl> CopyDecl(const TFormDecl* decl) {
  auto copy = std::make_unique<TFormDecl>();
  if (decl) copy->Assign(*decl);
  return copy;
}

}  // namespace

// --- TOMForm ---------------------------------------------------------------------------------------

TOMForm::TOMForm(TOMType& owner, std::string configGUID, const TGUID& formGUID)
    : OwnerType(owner), FormGUID(formGUID), ConfigGUID(std::move(configGUID)) {
  ReadDecl();
}

TOMForm::~TOMForm() = default;

// Without a store or a record, Decl stays as it was. For a form just made that means null, and
// GetFormDecl then turns to the ancestors.
void TOMForm::ReadDecl() {
  TFRConfManager* configs = OwnerType.Global.FormConfigs();
  if (!configs) return;
  TCellHolder record(configs->ReadFormRecord(kDeclRecord, MakeFormKey(OwnerType.ID, FormGUID),
                                             ConfigGUID));
  if (!record) return;
  if (!Decl) Decl = std::make_unique<TFormDecl>();
  Decl->LoadFromRecord(record.get());
}

// The form's own declaration wins; otherwise the call climbs from ancestor form to ancestor form
// until one has a declaration, and gives null when the chain ends. The result belongs to the form
// it was found on, so it is borrowed and must not outlive that form.
TFormDecl* TOMForm::GetFormDecl() const {
  if (Decl) return Decl.get();
  const TOMForm* ancestor = AncestorForm();
  return ancestor ? ancestor->GetFormDecl() : nullptr;
}

// Looking at the direct ancestors is enough, since each ancestor's own list already includes the
// forms it inherits. With several ancestors the first in order that knows the GUID wins.
TOMForm* TOMForm::AncestorForm() const {
  TType* type = OwnerType.Type;
  if (!type || !type->Ancestors) return nullptr;
  for (int i = 1; i <= type->Ancestors->Count(); ++i) {
    TType* ancestor = type->Ancestors->TypeAt(i);
    TOMType* facade = ancestor ? OwnerType.Global.TypeByIDT(ancestor->IDT) : nullptr;
    if (!facade) continue;
    if (TOMForm* form = facade->FormByGUID(FormGUID)) return form;
  }
  return nullptr;
}

// Gives the form itself when it is not inherited, and null when the chain ends before a declaring
// form is found, so callers test the result.
TOMForm* TOMForm::DeclaringForm() {
  TOMForm* form = this;
  // A chain of ancestors is finite (types cannot inherit from themselves).
  while (form && form->IsInherited()) form = form->AncestorForm();
  return form;
}

bool TOMForm::IsDeleted() const {
  TFormDecl* decl = GetFormDecl();
  return decl && decl->Deleted;
}

bool TOMForm::IsConstructDesktop() const {
  TFormDecl* decl = GetFormDecl();
  return decl && decl->FormType == ftConstructDesktop;
}

std::string TOMForm::GetInfoText() const {
  TFormDecl* decl = GetFormDecl();
  return plat::Format("Form=%s(%d).%s(%d) T=%s K=%s",
                      {TypeNameOf(OwnerType.Type), OwnerType.ID,
                       decl ? decl->Name : std::string(), ID,
                       std::string(FormTypeName(decl ? decl->FormType : ftNone)),
                       std::string(FormKindName(decl ? decl->FormKind : TFormKind::fkNone))});
}

std::unique_ptr<TOMFormAddr> TOMForm::FormAddr() const {
  return std::make_unique<TOMFormAddr>(OwnerType.ID, FormGUID);
}

std::unique_ptr<TOMAddr> TOMForm::MakeAddr() const { return FormAddr(); }

void TOMForm::Delete() {
  TFormModifier modifier(OwnerType.Global, *FormAddr());
  modifier.Delete();
}

// An inherited form reads under the declaring form's type and configuration, not its own. Null
// comes back when there is no declaring form.
PCell TOMForm::ReadResources() {
  if (IsInherited()) {
    TOMForm* declaring = DeclaringForm();
    return declaring ? declaring->ReadResources() : nullptr;
  }
  return RequireConfigs(OwnerType.Global)
      .ReadFormRecord(kResRecord, MakeFormKey(OwnerType.ID, FormGUID), ConfigGUID);
}

void TOMForm::WriteResources(PConstCell cell) {
  if (IsInherited()) {
    // The resource is the declaring form's; without that form there is nowhere to write it, and
    // the caller must not take the resource for saved.
    TOMForm* declaring = DeclaringForm();
    if (!declaring) RaiseError("Не найдена форма, которую наследует эта форма");
    declaring->WriteResources(cell);
    return;
  }
  TFRConfManager& configs = RequireConfigs(OwnerType.Global);
  const TFormKey key = MakeFormKey(OwnerType.ID, FormGUID);
  configs.WriteFormRecord(kResRecord, key, ConfigGUID, cell);
  TFormHistory history;
  try {
    TCellHolder record(configs.ReadFormRecord(kHistoryRecord, key, ConfigGUID));
    if (record) history.LoadFromRecord(record.get());
  } catch (const std::exception&) {
    history.Clear();  // a damaged history starts again
  }
  // Only the newest history entry is compared, so saving the same content twice in a row adds one
  // entry, while contents A, B, A add three. The resource itself has been written by now in either
  // case.
  const auto checksum = static_cast<std::int32_t>(BufferChecksum(cell, CellSize(cell)));
  if (history.Count() > 0 && history.GetRec(history.Count() - 1)->Checksum == checksum)
    return;
  history.Add(std::make_unique<TFormHistoryRec>(CurrentUserName(), checksum, plat::Now()));
  TCellHolder record(history.SaveToRecord());
  configs.WriteFormRecord(kHistoryRecord, key, ConfigGUID, record.get());
}

// Cancelling resets the owner type's form cache, which frees the form objects in it, this one
// included. Nothing here or in the caller may use the form after that branch.
void TOMForm::SetOverridden(bool flag) {
  if (IsOverridden() == flag) return;
  TFormModifier modifier(OwnerType.Global, *FormAddr());
  if (flag)
    modifier.Override();
  else
    modifier.CancelOverride();
}

// ConfigGUID has to change before ReadDecl, which reads the record from the configuration it
// names.
void TOMForm::ReloadActive() {
  TFRConfiguration* active = RequireConfigs(OwnerType.Global).ActiveConfiguration();
  ConfigGUID = active ? active->GUID : std::string();
  ReadDecl();
}

// --- forms of a type -------------------------------------------------------------------------------

void TOMType::BuildFormList() {
  // The list is stored before the store is checked, so without a store the type keeps an empty
  // list until ResetFormCache drops it.
  FForms = std::make_unique<TOMFormList>();
  TFRConfManager* configs = Global.FormConfigs();
  if (!configs || !Type) return;
  // This type, then its ancestors (of ancestors), each form once with this type as its owner.
  std::vector<TType*> pending{Type};
  std::vector<TType*> seen;
  while (!pending.empty()) {
    TType* type = pending.front();
    pending.erase(pending.begin());
    // An ancestor reachable by two paths is taken once. If C has ancestors A and B and both
    // inherit from R, the order is C, A, B, R, and the second R is skipped here.
    if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
    seen.push_back(type);
    plat::TStringList list;
    configs->ListFormRecordsInherited(kDeclRecord, type->IDT, {}, list);
    for (int i = 0; i < list.Count(); ++i) {
      TGUID guid;
      if (!HexToBytes16(list.Strings(i), &guid) && !TryStringToGuid(list.Strings(i), guid)) continue;
      // Types nearer to this one come first, so when a GUID turns up again further up, the
      // configuration found for the nearer type stays.
      const bool known = std::any_of(FForms->Items.begin(), FForms->Items.end(),
                                     [&](const auto& form) { return SameGuid(form->FormGUID, guid); });
      if (known) continue;
      auto* configuration = static_cast<TFRConfiguration*>(list.Objects(i));
      FForms->Items.push_back(std::make_unique<TOMForm>(*this, configuration->GUID, guid));
    }
    if (type->Ancestors)
      for (int a = 1; a <= type->Ancestors->Count(); ++a)
        if (TType* ancestor = type->Ancestors->TypeAt(a)) pending.push_back(ancestor);
  }
  // Earliest declaration first; equal dates keep the order in which the list was built.
  auto created = [](const TOMForm& form) {
    // A form with no declaration at all sorts as 0.0, ahead of those with a later date.
    TFormDecl* decl = form.GetFormDecl();
    return decl ? decl->Created : 0.0;
  };
  std::stable_sort(FForms->Items.begin(), FForms->Items.end(),
                   [&](const auto& a, const auto& b) { return created(*a) < created(*b); });
  // IDs are positions counted from 1 and must be given after the sort: FormAt(form->ID) has to
  // return that same form, and NextForm continues from it.
  for (std::size_t i = 0; i < FForms->Items.size(); ++i)
    FForms->Items[i]->ID = static_cast<std::int32_t>(i + 1);
}

int TOMType::FormCount() {
  if (!FForms) BuildFormList();
  return static_cast<int>(FForms->Items.size());
}

TOMForm* TOMType::FormAt(int n) {
  if (n < 1 || n > FormCount()) return nullptr;
  return FForms->Items[static_cast<std::size_t>(n - 1)].get();
}

// A null form starts at the first one. With forms 1 to 3 and form 2 deleted, a call with form 1
// gives form 3; the next call returns false and leaves the variable on form 3.
bool TOMType::NextForm(TOMForm*& form) {
  for (int n = form ? form->ID + 1 : 1; n <= FormCount(); ++n) {
    TOMForm* next = FormAt(n);
    if (next && !next->IsDeleted()) {
      form = next;
      return true;
    }
  }
  return false;
}

// Deleted forms are found too, unlike in NextForm; callers that want usable forms test IsDeleted,
// as DefaultForm does.
TOMForm* TOMType::FormByGUID(const TGUID& guid) {
  for (int n = 1; n <= FormCount(); ++n) {
    TOMForm* form = FormAt(n);
    if (SameGuid(form->FormGUID, guid)) return form;
  }
  return nullptr;
}

TFormTypeDecl& TOMType::ClassDecl() {
  if (FClassDecl) return *FClassDecl;
  auto decl = std::make_unique<TFormTypeDecl>();
  if (TFRConfManager* configs = Global.FormConfigs()) {
    // The active configuration's own declaration, completed from the parents' up the chain.
    bool first = true;
    // The first pass is the active configuration even when it has no record: the declaration then
    // stays blank and the parents only complete it. Nearer parents are applied before farther
    // ones.
    for (TFRConfiguration* configuration = configs->ActiveConfiguration(); configuration;
         configuration = configuration->Parent()) {
      TCellHolder record(configuration->Store()->ReadClassDecl(ID, configuration->GUID));
      if (first) {
        if (record) decl->LoadFromRecord(record.get());
        first = false;
      } else if (record) {
        auto parent = std::make_unique<TFormTypeDecl>();
        parent->LoadFromRecord(record.get());
        decl->Complete(parent.get());
      }
    }
  }
  FClassDecl = std::move(decl);
  return *FClassDecl;
}

// A null GUID, an unknown form and a deleted form all come out as null, so a stale default in the
// class declaration does no more than leave the type without that form.
TOMForm* TOMType::DefaultForm(const TGUID& guid) {
  if (IsNullGuid(guid)) return nullptr;
  TOMForm* form = FormByGUID(guid);
  return form && !form->IsDeleted() ? form : nullptr;
}

TOMForm* TOMType::NewObjectForm() { return DefaultForm(ClassDecl().NewFormGUID); }
TOMForm* TOMType::ModifyForm() { return DefaultForm(ClassDecl().ModifyFormGUID); }
TOMForm* TOMType::ListForm() { return DefaultForm(ClassDecl().ListFormGUID); }
TOMForm* TOMType::SelectForm() { return DefaultForm(ClassDecl().SelectFormGUID); }

void TOMType::ResetFormCache() {
  FForms.reset();
  FClassDecl.reset();
}

// --- TFormModifier ---------------------------------------------------------------------------------

TFormModifier::TFormModifier(TOMGlobal& global, const TOMFormAddr& address) : FGlobal(global) {
  IDT = address.IDT;
  Addr = std::make_unique<TOMFormAddr>(address.IDT, address.FormGUID);
  TOMForm* form = FacadeForm();
  if (!form) RaiseError("Форма не найдена");
  Configuration = RequireConfigs(global).ConfigurationByGUID(form->ConfigGUID);
  // The declaration and the flags are a snapshot taken here; later changes made to the form by
  // others do not reach this modifier.
  Decl = CopyDecl(form->GetFormDecl());
  IsInheritedForm = form->IsInherited();
  IsOverriddenForm = form->IsOverridden();
}

// Nothing is stored yet: the form gets its GUID and creation date here, and its declaration is
// first written by SaveDecl.
TFormModifier::TFormModifier(TOMGlobal& global, std::int32_t idt) : FGlobal(global) {
  IDT = idt;
  IsNewForm = true;
  Decl = std::make_unique<TFormDecl>();
  Decl->GUID = NewGuid();
  Decl->Created = plat::Now();
  Addr = std::make_unique<TOMFormAddr>(idt, Decl->GUID);
  Configuration = RequireConfigs(global).ActiveConfiguration();
}

TFormModifier::~TFormModifier() = default;

TOMForm* TFormModifier::FacadeForm() const {
  TOMType* type = FGlobal.TypeByIDT(IDT);
  return type ? type->FormByGUID(Addr->FormGUID) : nullptr;
}

TFormKey TFormModifier::Key() const { return MakeFormKey(IDT, Addr->FormGUID); }

void TFormModifier::SaveDecl() {
  if (IsInheritedForm) RaiseError("Нельзя изменить свойства унаследованной формы");
  if (!Configuration) RaiseError("Неверный GUID конфигурации");
  TCellHolder record(Decl->SaveToRecord());
  RequireConfigs(FGlobal).WriteFormRecord(kDeclRecord, Key(), Configuration->GUID, record.get());
  // Lists built earlier do not contain a new form, so the caches are dropped. A known form just
  // rereads its declaration in place, which keeps its object and pointers to it valid.
  if (IsNewForm) {
    FGlobal.ResetFormCaches();
    IsNewForm = false;
  } else if (TOMForm* form = FacadeForm()) {
    form->ReadDecl();
  }
}

void TFormModifier::Delete() {
  // The mark is saved before the other records go. SaveDecl raises for an inherited form, so in
  // that case nothing is removed, and the declaration record itself remains to carry the mark.
  Decl->Deleted = true;
  SaveDecl();
  TFRConfManager& configs = RequireConfigs(FGlobal);
  for (int kind : {kResRecord, kHistoryRecord}) {
    try {
      configs.DeleteFormRecord(kind, Key(), Configuration->GUID);
    } catch (const std::exception&) {
      // The declaration is marked deleted already; a record that cannot go stays unused.
    }
  }
}

void TFormModifier::Discard() {
  if (!Configuration) return;
  TFRConfManager& configs = RequireConfigs(FGlobal);
  // Unlike Delete, this removes the declaration as well and leaves no deleted mark. Each kind has
  // its own try, so one failure does not keep the others from being removed.
  for (int kind : {kResRecord, kHistoryRecord, kDeclRecord}) {
    try {
      configs.DeleteFormRecord(kind, Key(), Configuration->GUID);
    } catch (const std::exception&) {
    }
  }
  FGlobal.ResetFormCaches();
}

void TFormModifier::Override() {
  if (IsNewForm) RaiseError("Для новой формы недопустимо переопределение");
  if (!IsInheritedForm)
    RaiseError("Для базовой или переопределенной формы недопустимо переопределение");
  TFRConfManager& configs = RequireConfigs(FGlobal);
  TOMForm* form = FacadeForm();
  // The source is looked up before ReloadActive switches the form to the active configuration,
  // because the copying below needs the place the records came from.
  TOMForm* source = form ? form->DeclaringForm() : nullptr;
  TFRConfiguration* active = configs.ActiveConfiguration();
  TCellHolder record(Decl->SaveToRecord());
  // The override is stored under this type and the same form GUID, so it takes the inherited
  // form's place instead of adding a second form.
  configs.WriteFormRecord(kDeclRecord, Key(), active->GUID, record.get());
  // The resources and history come from the form that declares it (in its own configuration).
  for (int kind : {kResRecord, kHistoryRecord}) {
    if (!source) break;
    TCellHolder found(configs.ReadFormRecord(
        kind, MakeFormKey(source->OwnerType.ID, source->FormGUID), source->ConfigGUID));
    if (found) configs.WriteFormRecord(kind, Key(), active->GUID, found.get());
  }
  if (form) form->ReloadActive();
  IsInheritedForm = false;
  IsOverriddenForm = true;
  Configuration = active;
}

void TFormModifier::CancelOverride() {
  if (!IsOverriddenForm) RaiseError("Форма не переопределена - отмена не возможна");
  TFRConfManager& configs = RequireConfigs(FGlobal);
  // The declaration goes last, and errors are not caught here: if removing the resources or
  // history raises, the override's declaration is still in place.
  for (int kind : {kResRecord, kHistoryRecord, kDeclRecord}) configs.DeleteFormRecord(kind, Key(), Configuration->GUID);
  // The form must lose the declaration it has loaded, so the list is rebuilt on next use; form
  // pointers of this type end here.
  if (TOMType* type = FGlobal.TypeByIDT(IDT)) type->ResetFormCache();
  IsOverriddenForm = false;
}

// --- TTypeModifier ---------------------------------------------------------------------------------

TTypeModifier::TTypeModifier(TOMGlobal& global, const TOMTypeAddr& address) : FGlobal(global) {
  TOMType* type = global.TypeByAddr(address);
  if (!type) RaiseError("Тип не найден");
  ID = type->ID;
  Decl = std::make_unique<TFormTypeDecl>();
  // The round trip through a record makes an independent copy, so edits stay out of the cached
  // declaration. The copy starts from the completed declaration, so values filled in from parent
  // configurations are written by Apply too.
  const TFormTypeDecl& current = type->ClassDecl();
  TCellHolder record(current.SaveToRecord());
  Decl->LoadFromRecord(record.get());
}

void TTypeModifier::Apply() {
  TCellHolder record(Decl->SaveToRecord());
  RequireConfigs(FGlobal).WriteClassDecl(ID, record.get());
  // The cached declaration is dropped so that the next ClassDecl call reads the new record;
  // references it returned earlier are no longer valid.
  if (TOMType* type = FGlobal.TypeByIDT(ID)) type->ResetFormCache();
}

}  // namespace kr
