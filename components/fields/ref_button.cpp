/*
 * Provides a data field button that opens the form behind a reference attribute, its button and
 * icon variants, and the property panel for its options. A click resolves the target class, picks
 * a form by view kind, registers it, links its data sources to this field's source and shows it,
 * first starting a new object when the reference is empty and creation is allowed. The button is
 * enabled only while both the data state and the unlock property agree. In modal mode the field's
 * own form loses input once the opened form is shown and gets it back through the removal
 * notification of that form.
 */
#include "components/fields/ref_button.h"

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/modal_caller.h"
#include "components/design/design_forms.h"
#include "components/fields/data_fields.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/jobs/long_job.h"
#include "functionals/outputs/out_list_aggregates.h"
#include "functionals/registry/func_manager.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/controls/button.h"
#include "ui/controls/containers.h"
#include "ui/controls/properties.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"

namespace kr {

namespace {

constexpr int kRefButtonSize = 30;
constexpr int kRefIconSize = 40;
// A click with Shift, Ctrl or Alt held is ignored by ButtonClicked, since one common bit is enough
// to fail its test.
constexpr plat::TShiftState kRefModifierMask = plat::ssShift | plat::ssCtrl | plat::ssAlt;

// The object the source's acting object refers to over the attribute; 0 for none.
std::uint32_t HeldObject(TClDataSource& source, const TOMAttrAddr& address) {
  std::unique_ptr<TCustomVal> value = source.GetAttrValue(address, 0, nullptr);
  // A missing value, or an atom of another class, gives null here and so 0, which PrepareNewObject
  // takes as not yet linked to the current object.
  auto* held = dynamic_cast<TAtomDataAddr*>(value ? AtomOf(value.get()) : nullptr);
  return held ? held->GetObjectID() : 0;
}

// The object model's answers to the form options (the type hierarchy through the facade).
class TFacadeFormLoadTypes : public TFormLoadTypes {
 public:
  bool IsValidAddr(const TCustomValue& address) override {
    return TOMAddr::IsValid(dynamic_cast<const TOMAddr*>(&address));
  }
  std::vector<std::unique_ptr<TCustomValue>> ChildTypes(const TCustomValue& typeAddr) override {
    std::vector<std::unique_ptr<TCustomValue>> children;
    TOMType* type = TypeOf(typeAddr);
    if (!type) return children;
    // NextChildType moves this cursor on through its reference parameter, so it has to start as
    // null. Deleted types are stepped over, not treated as the end of the list.
    TOMType* child = nullptr;
    while (type->NextChildType(child)) {
      if (child && !child->IsDeleted()) children.push_back(child->TypeAddr());
    }
    return children;
  }
  bool IsTypeDeleted(const TCustomValue& typeAddr) override {
    TOMType* type = TypeOf(typeAddr);
    // An address that resolves to no type counts as deleted, so the form options need no separate
    // answer for a type that is gone.
    return !type || type->IsDeleted();
  }
  bool TypeISA(const TCustomValue& typeAddr, const TCustomValue& ancestorAddr) override {
    TOMType* type = TypeOf(typeAddr);
    TOMType* ancestor = TypeOf(ancestorAddr);
    // Both facades must resolve and carry their inner Type before ISA is asked; otherwise the
    // answer is false.
    return type && ancestor && type->Type && ancestor->Type && type->Type->ISA(ancestor->Type);
  }

 private:
  static TOMType* TypeOf(const TCustomValue& address) {
    const auto* typeAddr = dynamic_cast<const TOMTypeAddr*>(&address);
    return typeAddr && TOMAddr::IsValid(typeAddr) ? OMGlobal().TypeByAddr(*typeAddr) : nullptr;
  }
};

}  // namespace

// Hands out one shared function-local instance. It lives until the program ends, so form options
// may keep the pointer as long as they exist and must not delete it.
TFormLoadTypes* FacadeFormLoadTypes() {
  static TFacadeFormLoadTypes types;
  return &types;
}

namespace {

// An address that resolves to no type inherits nothing, so callers treat it like an unrelated
// class.
bool RefTypeInherits(const TOMTypeAddr& type, const TOMTypeAddr& ancestor) {
  TOMType* facade = OMGlobal().TypeByAddr(type);
  TOMType* base = OMGlobal().TypeByAddr(ancestor);
  return facade && base && facade->Type && base->Type && facade->Type->ISA(base->Type);
}

// Returns a copy the caller owns, or null for a null, foreign or invalid address.
// StaticTargetClass relies on that null to move on to its next source.
std::unique_ptr<TOMTypeAddr> RefCloneTypeAddr(const TCustomValue* address) {
  const auto* typeAddr = dynamic_cast<const TOMTypeAddr*>(address);
  if (!typeAddr || !TOMAddr::IsValid(typeAddr)) return nullptr;
  return CloneOMAddr(typeAddr);
}

// The position of the outgoing function of the class in the registry; 0 when not registered.
std::int32_t RefOutFuncIndexOf(TClass funcClass) {
  TFuncDelcList& decls = FuncManager().OutFuncDecls();
  // Positions in the registry run from 1 to Count inclusive, which leaves 0 free to mean not
  // registered. RefreshView leaves the output function alone on 0.
  for (int i = 1; i <= decls.Count(); ++i) {
    TFuncDecl* decl = decls.GetDecl(i);
    if (decl && decl->FuncClass == funcClass) return decl->Index;
  }
  return 0;
}

}  // namespace

// --- TDCustomRefButton ---------------------------------------------------------------------------

TDCustomRefButton::TDCustomRefButton(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {
  // The property list takes ownership; the raw pointer kept here is what PropChanged compares with
  // to recognise the caption.
  FCaptionProp = GetPropList()->AddProp(std::make_unique<TDPProp>(kDPPropCaption));
  // The action calls OpenForm directly, so the modifier key test of ButtonClicked does not apply
  // to it.
  FClickAction = TKRAction::CreateNamed(
      this, [this](TObject*) { OpenForm(); }, std::string(), std::string(),
      kRefClickActionCaption, std::string(), kRefClickActionName);
  EntityActions().AddAction(FClickAction);
}

// The opened form may outlive the field, so its notification is withdrawn here; otherwise the form
// would later notify a destroyed object.
TDCustomRefButton::~TDCustomRefButton() {
  if (FModalForm) FModalForm->RemoveFreeNotification(this);
  FModalForm = nullptr;
}

// Drops the raw pointers to components that are going away. When the watched modal form is
// removed, its pointer is cleared first and then ModalFormGone gives input back to the field's own
// form.
void TDCustomRefButton::Notification(plat::TComponent* component, plat::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FButton) FButton = nullptr;
  if (component == FClickAction) FClickAction = nullptr;
  if (component == FModalForm) {
    FModalForm = nullptr;
    ModalFormGone();
  }
}

void TDCustomRefButton::SetSuccTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  FSuccTypeAddr = std::move(address);
}

void TDCustomRefButton::TakeSuccTypeAddr(TOMTypeAddr* address) {
  // Ownership passes to the field. Resetting a unique_ptr with the pointer it already holds would
  // delete the address and leave the field pointing at freed memory, hence the early return.
  if (address == FSuccTypeAddr.get()) return;
  FSuccTypeAddr.reset(address);
}

void TDCustomRefButton::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) {
  FFormOptions = std::move(options);
}

// Returns the existing options or builds them on demand, and the field keeps ownership. Null means
// that no target class is known yet, so a later call may still succeed.
TFormLoadOptions* TDCustomRefButton::EnsureFormOptions() {
  if (FFormOptions) return FFormOptions.get();
  // No options yet: the class is the successor class, else the attribute's.
  std::unique_ptr<TOMTypeAddr> classAddr = StaticTargetClass();
  if (!classAddr) return nullptr;
  FFormOptions = TFormLoadOptions::CreateForType(classAddr.get(), FacadeFormLoadTypes());
  return FFormOptions.get();
}

// --- The reference ---

TDPAttr* TDCustomRefButton::AttrPart() const { return dynamic_cast<TDPAttr*>(DataPart()); }

TOMAttr* TDCustomRefButton::RefAttr() const {
  TDPAttr* part = AttrPart();
  const TOMAttrAddr* address = part ? part->GetAttrAddr() : nullptr;
  if (!TOMAddr::IsValid(address)) return nullptr;
  return OMGlobal().AttrByAddr(*address);
}

// The single-object test comes first, so an attribute that also answers as an incoming relation is
// still SingleObject. Other is a resolved attribute this field has no form for: FormAddrFor raises
// on it, as it does on None.
TRefKind TDCustomRefButton::RefKind() const {
  TOMAttr* attr = RefAttr();
  if (!attr || !attr->ValueType) return TRefKind::None;
  if (attr->IsSingleObjectAttr()) return TRefKind::SingleObject;
  if (attr->IsRelationIn()) return TRefKind::Incoming;
  return TRefKind::Other;
}

// Narrower than RefKind SingleObject: the attribute must also be a relation. The property panel
// shows this difference as mode 3 against mode 2.
bool TDCustomRefButton::RefCanCreate() const {
  TOMAttr* attr = RefAttr();
  return attr && attr->IsRelation() && attr->IsSingleObjectAttr();
}

// True only in run mode with an empty reference: no value at all, an unset one and an empty one
// count alike. FormAddrFor turns this answer into view kind 0, which makes OpenForm create an
// object instead of showing one.
bool TDCustomRefButton::CreationPossible() {
  if (!RefCanCreate() || !FCanCreate || !DataPart() || !IsRunMode()) return false;
  TAtomValue* value = DataPart()->GetAtomValue();
  return !value || value->IsUnset() || value->IsEmpty();
}

// Sources are tried from the most specific: the class in the form options, the successor class,
// then the value type of the attribute. Options without a valid class do not block the later ones.
// The caller owns the copy, or gets null when none applies.
std::unique_ptr<TOMTypeAddr> TDCustomRefButton::StaticTargetClass() const {
  if (FFormOptions) {
    if (std::unique_ptr<TOMTypeAddr> options = RefCloneTypeAddr(FFormOptions->ClassAddr())) {
      return options;
    }
  }
  if (TOMAddr::IsValid(FSuccTypeAddr.get())) return CloneOMAddr(FSuccTypeAddr.get());
  TOMAttr* attr = RefAttr();
  return attr && attr->ValueType ? attr->ValueType->TypeAddr() : nullptr;
}

// Narrows the static class to that of the object actually referenced. If the attribute is declared
// for class A, B derives from A and the current reference holds a B, the result is B, so the form
// for B opens. The query is made only in run mode, for a single-object reference whose class has
// child types and whose source has a current object; otherwise, or when nothing is found, the
// static class stands.
std::unique_ptr<TOMTypeAddr> TDCustomRefButton::CurrentTargetClass() {
  std::unique_ptr<TOMTypeAddr> classAddr = StaticTargetClass();
  if (!classAddr || !IsRunMode()) return classAddr;
  TOMType* type = OMGlobal().TypeByAddr(*classAddr);
  TDPAttr* part = AttrPart();
  TClDataSource* source = PartDataSource();
  if (!type || !type->HasChildTypes() || RefKind() != TRefKind::SingleObject || !part ||
      !source || !source->HasCurrentObject()) {
    return classAddr;
  }
  TOMType* found = source->QueryObjectClass(part->GetAttrAddr(), nullptr);
  if (!found) return classAddr;
  std::unique_ptr<TOMTypeAddr> foundAddr = found->TypeAddr();
  // A found class outside the declared hierarchy raises, so a form is not opened for an object the
  // reference should not hold.
  if (!RefTypeInherits(*foundAddr, *classAddr)) {
    RaiseError(plat::Format(kWrongObjectClass,
                            {AttrPathCaption(part->GetAttrAddr()), EntityCaption(found),
                             EntityCaption(type)}));
  }
  return foundAddr;
}

std::unique_ptr<TOMFormAddr> TDCustomRefButton::FormAddrFor(const TOMTypeAddr& classAddr,
                                                            int& viewKind) {
  const TRefKind kind = RefKind();
  if (kind != TRefKind::SingleObject && kind != TRefKind::Incoming) {
    RaiseError(kUnsupportedRefKind);
  }
  // View kind 0 is creation, 1 a referenced object, 2 an incoming list. For example, an empty
  // single relation with creation allowed gives 0 in run mode but 1 in design mode, because
  // CreationPossible needs run mode.
  viewKind = CreationPossible() ? 0 : kind == TRefKind::SingleObject ? 1 : 2;
  // A form chosen in the options for this class and view kind wins over the default form of the
  // type. Null is returned when neither exists, and OpenForm decides what to do then.
  if (FFormOptions) {
    if (const auto* chosen =
            dynamic_cast<const TOMFormAddr*>(FFormOptions->FormFor(classAddr, viewKind))) {
      return CloneOMAddr(chosen);
    }
  }
  TOMForm* form = DefaultTypeForm(classAddr, viewKind);
  if (!form) return nullptr;
  return CloneOMAddr(static_cast<const TOMFormAddr*>(&form->GetAddr()));
}

// Decides whether there is anything to open. Without a current object the answer is false in run
// mode. With one, incoming and other kinds are enabled, as are embedding relations even when
// empty; a remaining single reference needs a value or permission to create. So an empty plain
// relation with FCanCreate off gives false.
bool TDCustomRefButton::ComputeDataEnabled() {
  if (!IsRunMode()) return true;
  TClDataSource* source = PartDataSource();
  if (!source || !source->HasCurrentObject()) return false;
  if (RefKind() != TRefKind::SingleObject) return true;
  TOMAttr* attr = RefAttr();
  if (attr && attr->RelationKind() == rkEmbedding) return true;
  TAtomValue* value = DataPart() ? DataPart()->GetAtomValue() : nullptr;
  if (value && !value->IsUnset() && !value->IsEmpty()) return true;
  return RefCanCreate() && FCanCreate;
}

// --- The view ---

void TDCustomRefButton::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FButton = new TKRButton(this);
  FButton->Image().SetStyle(isStretch | isProportional);
  // The button starts hidden; RefreshView shows it in design mode and the visible property decides
  // otherwise.
  FButton->SetVisible(false);
  if (TKRCustomPanel* host = GetParentClientPanel()) FButton->SetParent(host);
  // The default size is for a newly placed field only; during loading the bounds are left
  // untouched.
  if (!IsLoading()) {
    FButton->SetBounds(FButton->Left(), FButton->Top(), kRefButtonSize, kRefButtonSize);
  }
  SetControl(FButton);
  GetConnections()->Connect(FButton->ClickSignal(),
                            SignalHandler<&TDCustomRefButton::ButtonClicked>(this));
}

void TDCustomRefButton::ButtonClicked(TObject*, std::intptr_t parameter) {
  // Only a plain click opens (in design mode too: the designer goes to the form it opens).
  const auto* click = reinterpret_cast<const TKRClickRec*>(parameter);
  if (click && (click->Shift & kRefModifierMask) != 0) return;
  OpenForm();
}

void TDCustomRefButton::UpdateImage() {
  if (!FButton) return;
  // An image flagged with imfImage is kept. Without the flag the class icon is set again on each
  // call, and cleared when the class cannot be resolved.
  if ((FButton->Image().ModifyFlags & imfImage) == 0) {
    std::unique_ptr<TOMTypeAddr> classAddr = StaticTargetClass();
    TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
    FButton->Image().SetImage(type ? EntityIcon(type) : nullptr);
  }
  TDPAttr* part = AttrPart();
  if (part && TOMAddr::IsValid(part->GetAttrAddr())) {
    ShowEntityOnControl(FButton, const_cast<TOMAttrAddr*>(part->GetAttrAddr()), kShowAddr);
  }
}

void TDCustomRefButton::ApplyButtonState() {
  if (!FButton) return;
  // Two independent conditions meet here: the data state from ComputeDataEnabled and the unlock
  // property. Each caller changes its own flag and then comes here, so neither can enable the
  // button over the other.
  FButton->SetEnabled(FDataEnabled && FSwitchEnabled);
}

void TDCustomRefButton::DataChanged() {
  TEditableDataFieldCustom::DataChanged();
  UpdateImage();
}

void TDCustomRefButton::DataSourceChanged() {
  TEditableDataFieldCustom::DataSourceChanged();
  FDataEnabled = ComputeDataEnabled();
  ApplyButtonState();
}

void TDCustomRefButton::RefreshView() {
  TEditableDataFieldCustom::RefreshView();
  FDataEnabled = ComputeDataEnabled();
  // A list reference shows whether the list has elements.
  if (TDPAttr* part = AttrPart()) {
    TOMAttr* attr = RefAttr();
    if (attr && attr->Attr && attr->Attr->IsList()) {
      const std::int32_t index = RefOutFuncIndexOf(&TOutFunc_ListElementCountMoreZero::ClassInfo());
      // The output function is set only when it differs, so repeated refreshes do not set it
      // again.
      if (index != 0 && part->GetOutFunc() != index) part->SetOutFunc(index);
    }
  }
  if (!FButton) return;
  // Design mode turns both flags on and shows the button, whatever the last run left, so that it
  // can always be selected and clicked. A caption fed by a property is restored from the text the
  // run branch below saved.
  if (!IsRunMode()) {
    if (FCaptionProp->HasReceiver()) FButton->Text().SetText(FDesignCaption);
    FDataEnabled = true;
    FSwitchEnabled = true;
    FButton->SetVisible(true);
  } else if (FCaptionProp->HasReceiver()) {
    FDesignCaption = FButton->Text().Text();
  }
  ApplyButtonState();
}

void TDCustomRefButton::PropChanged(TDPProp* prop) {
  TEditableDataFieldCustom::PropChanged(prop);
  if (!FButton || !prop) return;
  if (prop == FCaptionProp) FButton->Text().SetText(prop->AsText());
  if (prop == VisibleProp()) FButton->SetVisible(prop->AsBoolean(true));
  if (prop == UnlockedProp()) {
    // Unlocking only records the switch; a button whose data state is off stays disabled.
    FSwitchEnabled = prop->AsBoolean(true);
    ApplyButtonState();
  }
}

void TDCustomRefButton::ApplyHint() {
  if (!FButton || IsLoading()) return;
  const std::string& hint = UserHint();
  FButton->SetHint(hint);
  // An empty hint also switches the showing of hints off.
  FButton->SetShowHint(!hint.empty());
}

void TDCustomRefButton::UserHintChanged() {
  TEditableDataFieldCustom::UserHintChanged();
  ApplyHint();
}

void TDCustomRefButton::ResolveLinks() {
  TEditableDataFieldCustom::ResolveLinks();
  ApplyHint();
  UpdateImage();
}

std::string TDCustomRefButton::GetDisplayName() {
  std::unique_ptr<TOMTypeAddr> classAddr = StaticTargetClass();
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  return type ? EntityCaption(type) : TEditableDataFieldCustom::GetDisplayName();
}

TKRImage* TDCustomRefButton::GetImage() { return FButton ? FButton->Image().Image() : nullptr; }

std::string TDCustomRefButton::GetDefaultHint() {
  std::string hint = TEditableDataFieldCustom::GetDefaultHint();
  if (!IsRunMode()) return hint;
  // Only a hint: a reference that cannot be opened shows none.
  try {
    // The static class is used instead of CurrentTargetClass, so asking for a hint does not query
    // the object's class. The hint can therefore name the form of the declared class while a click
    // opens that of a descendant.
    std::unique_ptr<TOMTypeAddr> classAddr = StaticTargetClass();
    int viewKind = 0;
    std::unique_ptr<TOMFormAddr> form = classAddr ? FormAddrFor(*classAddr, viewKind) : nullptr;
    if (form) return EntityCaption(form.get());
  } catch (const std::exception&) {
  }
  return hint;
}

// Only object addresses and atom classes derived from them are accepted; a value type without an
// atom class is refused.
bool TDCustomRefButton::AcceptsValueType(const TDPValueType& value) const {
  return value.AtomClass && value.AtomClass->InheritsFrom(&TAtomDataAddr::ClassInfo());
}

std::string TDCustomRefButton::ClassImageName() const { return "button:classes"; }

void TDCustomRefButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  // The forms panel is added before the panels of the base class, so it precedes them in the list.
  classes.push_back(&TRefFormPanel::ClassInfo());
  TEditableDataFieldCustom::GetPropPanelClasses(classes);
}

void TDCustomRefButton::LoadFromMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  // Options are dropped before reading, so a record without the key does not keep those of an
  // earlier load.
  FFormOptions.reset();
  if (PCell record = saver.ReadValue(kRefFormOptionsKey)) {
    // The record is read into a local object first. If reading raises, the field is left without
    // options and not with half-read ones.
    auto options = std::make_unique<TFormLoadOptions>(FacadeFormLoadTypes());
    options->LoadFromRecord(record);
    FFormOptions = std::move(options);
  }
}

void TDCustomRefButton::SaveToMaker(TObjMaker& maker) {
  TEditableDataFieldCustom::SaveToMaker(maker);
  // EnsureFormOptions may have created options merely because the property panel was opened; while
  // they are empty, no key is written.
  if (!FFormOptions || FFormOptions->IsEmpty()) return;
  TComponentSaver saver(&maker);
  saver.WriteValue(kRefFormOptionsKey, FFormOptions->SaveToRecord());
}

// --- Opening the form ---

TCustomScenarioEntity* TDCustomRefButton::OwnForm() { return OwnFormOf(this); }

void TDCustomRefButton::ModalFormGone() {
  // Only a lock set by OpenForm is undone, so the removal of a form that never locked anything
  // leaves input as it was.
  if (!FFormLocked) return;
  FFormLocked = false;
  SetFormInputEnabled(OwnForm(), true);
}

// Without a client session or an attribute part this quietly does nothing; an unresolved class or
// an unsupported reference kind raises. Creation implies run mode, because view kind 0 comes only
// from CreationPossible.
void TDCustomRefButton::OpenForm() {
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  TDPAttr* part = AttrPart();
  if (!session || !part) return;
  const bool run = session->IsRunMode();
  std::unique_ptr<TOMTypeAddr> classAddr = CurrentTargetClass();
  if (!classAddr) RaiseError(kUnsupportedRefKind);
  int viewKind = 0;
  std::unique_ptr<TOMFormAddr> form = FormAddrFor(*classAddr, viewKind);
  const bool creating = viewKind == 0;
  // In design mode a form that is already open is brought forward and no second one is registered.
  if (!run && form && BringOpenFormToFront(form.get())) return;
  if (creating) {
    // The user may pick a class other than the declared one, so the form is looked up again for
    // the chosen class. Cancelling ends here, before anything is registered.
    std::unique_ptr<TOMTypeAddr> chosen = ChooseSuccessor(FButton, *classAddr, nullptr, nullptr);
    if (!chosen) return;  // the user cancelled
    classAddr = std::move(chosen);
    form = FormAddrFor(*classAddr, viewKind);
  }
  if (run && form) {
    // The notifier is asked before the form is registered, so a refusal leaves nothing to undo.
    Notifier().Target = FButton;
    Notifier().ContextText = EntityCaption(form.get());
    if (!Notifier().ShowBefore()) return;
  }
  TCustomScenarioEntity* opened = nullptr;
  {
    // The job object covers registering and showing the form; it ends with this block, before the
    // own form is locked and ShowAfter runs.
    TLongJob job(kRefOpenFormJobId, kOpenFormJobCaption, 0, 0, 0);
    // Only design mode makes a missing form: an object form for a single reference, a list form
    // for an incoming one. In run mode a missing form raises below.
    if (!run && !form) {
      if (TOMType* type = OMGlobal().TypeByAddr(*classAddr)) {
        form = CreateTypeForm(*type, EntityCaption(type), ftClass,
                              RefKind() == TRefKind::SingleObject ? fkObject : fkList);
      }
    }
    if (!form) RaiseError(kNoFormForClass);
    TFormLoadParams request;
    request.SetValue(CloneOMAddr(form.get()));
    request.OpeningControl = FButton;
    session->RegisterForm(request);
    opened = dynamic_cast<TCustomScenarioEntity*>(request.Entity);
    if (!opened) return;
    // Linking must precede PrepareNewObject, which counts on the linked source to join the new
    // object to the current one.
    session->LinkEntitySources(opened, DataSource(), part->GetAttrAddr());
    if (run) {
      if (FModalMode) {
        // Only one form is watched at a time, so the notification of the former one is withdrawn
        // before the pointer moves to the new form.
        if (FModalForm) FModalForm->RemoveFreeNotification(this);
        FModalForm = opened;
        FModalForm->FreeNotification(this);
      }
      if (creating) {
        // A new object that cannot be prepared leaves no half-made form behind.
        try {
          PrepareNewObject(*opened, *classAddr);
        } catch (...) {
          // Open edits are ended on every client source of the form, since the failure may have
          // come after BeginModify. The watch is removed before the form is freed, so its removal
          // does not reach ModalFormGone, and the error then goes on to the caller.
          for (TScenarioDataSource* source : opened->GetDataSources(false)) {
            auto* client = dynamic_cast<TClDataSource*>(source);
            if (client && client->IsModifying()) client->EndModify(false, false);
          }
          if (FModalForm == opened) {
            FModalForm->RemoveFreeNotification(this);
            FModalForm = nullptr;
          }
          FreeEntity(opened);
          throw;
        }
      }
      // The view is shown only after the new object is prepared, so a failed preparation never
      // displays the form.
      if (auto* shown = dynamic_cast<TScenarioEntity*>(opened)) shown->ShowView();
      // The form shows the referenced object (a new one is being made already).
      if (auto* design = dynamic_cast<TDesignCustomForm*>(opened); design && !creating) {
        design->RefreshFirst();
      }
    }
  }
  // The pointer is compared again because the form may already be gone after ShowView, in which
  // case Notification has cleared FModalForm. Locking then would leave the own form disabled with
  // no later removal to release it. FFormLocked prevents a second lock when another modal form is
  // opened.
  if (run && FModalMode && FModalForm == opened && !FFormLocked) {
    FFormLocked = true;
    SetFormInputEnabled(OwnForm(), false);
  }
  if (run) Notifier().ShowAfter();
}

void TDCustomRefButton::PrepareNewObject(TCustomScenarioEntity& opened,
                                         const TOMTypeAddr& classAddr) {
  // The opened form's client data source for the class to create: its own class or an ancestor.
  TClDataSource* target = nullptr;
  // The first suitable source wins. When B derives from A and a B is to be created, a source for A
  // is accepted, even if a source for B itself follows it.
  for (TScenarioDataSource* candidate : opened.GetDataSources(false)) {
    auto* source = dynamic_cast<TClDataSource*>(candidate);
    const TOMTypeAddr* sourceClass = source ? source->GetClassAddr() : nullptr;
    if (!sourceClass || !TOMAddr::IsValid(sourceClass)) continue;
    if (sourceClass->IsEqualTo(classAddr) || RefTypeInherits(classAddr, *sourceClass)) {
      target = source;
      break;
    }
  }
  if (!target) {
    TOMType* type = OMGlobal().TypeByAddr(classAddr);
    RaiseError(plat::Format(kNoSourceInForm, {type ? EntityCaption(type) : std::string()}));
  }
  // A source found through an ancestor is narrowed to the exact class before editing begins, so
  // source and new object agree on the class.
  if (!target->GetClassAddr()->IsEqualTo(classAddr)) target->SetClassAddr(CloneOMAddr(&classAddr));
  target->BeginModify(dmtNew, &classAddr, false);
  // The new object refers back to the object this field shows.
  TOMAttr* attr = RefAttr();
  TOMAttr* reverse = attr ? attr->OppositeAttr() : nullptr;
  TClDataSource* own = PartDataSource();
  const TOMDObjAddr* current = own ? own->GetCurrentObjAddr() : nullptr;
  // The link of the new form's source joins the new object to this one (a single end at once, a
  // list end when the new object is applied); a single end it left empty is written here.
  if (reverse && reverse->IsSingleObjectAttr() && current) {
    std::unique_ptr<TOMAttrAddr> reverseAddr = reverse->AttrAddr();
    // The link has already set the reverse reference to the current object, so writing it again is
    // skipped.
    if (HeldObject(*target, *reverseAddr) == current->ObjectID()) return;
    target->SetAttrValue(*reverseAddr, AtomValueToCell(current->DataAddr()), false, 0);
  }
}

// --- TDRefButton / TDRefIcon ---------------------------------------------------------------------

bool TDRefButton::CanPlaceIn(TCustomScenarioEntity* container) const {
  return IsDesignPlaceOfKind(container, 2);
}

std::string TDRefButton::ClassCaption() const { return "Кнопка класса"; }

bool TDRefIcon::CanPlaceIn(TCustomScenarioEntity* container) const {
  return IsDesignPlaceOfKind(container, 1);
}

std::string TDRefIcon::ClassCaption() const { return "Икона класса"; }

std::string TDRefIcon::ClassImageName() const { return "classes"; }

void TDRefIcon::CreateView() {
  TDCustomRefButton::CreateView();
  if (TKRButton* button = Button()) {
    button->SetTransparent(true);
    // The base class has just sized a new button to 30 by 30; the icon variant enlarges it to 40
    // by 40 at the same position. Loaded bounds are kept in both places.
    if (!IsLoading()) button->SetBounds(button->Left(), button->Top(), kRefIconSize, kRefIconSize);
  }
  CreateLabel(flsBelow);
}

// --- TRefFormPanel -------------------------------------------------------------------------------

TRefFormPanel::TRefFormPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Формы");
  SetImageAddr("::new::edit");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  // This host stays empty until LoadValues puts the options panel for the current button into it.
  FOptionsHost = LayoutAddControl<TKRPanel>();
  FUnknownLabel = LayoutAddLabel(kUnknownRefKind, std::string(), 0);
  FCanCreateCheck =
      LayoutAddCheckBox("Возможность создавать объект по ссылке при его отсутствии", nullptr);
  FModalCheck = LayoutAddCheckBox("Модальное открытие формы", nullptr);
}

TRefFormPanel::~TRefFormPanel() = default;

TDCustomRefButton* TRefFormPanel::Button() const {
  return dynamic_cast<TDCustomRefButton*>(Entity());
}

void TRefFormPanel::LoadValues() {
  TDCustomRefButton* button = Button();
  int mode = 0;
  if (button) {
    // The mode is 3 for a single reference that can create, 2 for one that cannot and 4 for an
    // incoming one. It stays 0 for other kinds and without a button; then no options panel is
    // made.
    switch (button->RefKind()) {
      case TRefKind::SingleObject: mode = button->RefCanCreate() ? 3 : 2; break;
      case TRefKind::Incoming: mode = 4; break;
      default: break;
    }
  }
  const auto& make = plat::ServicePart<TComponentsServices>().MakeFormOptionsPanel;
  // Options are created only when a panel can be made to edit them, so loading the panel without
  // that service does not add options to the button.
  TFormLoadOptions* options = button && mode != 0 && make ? button->EnsureFormOptions() : nullptr;
  // The panel is made anew on every load: a former one may stand for another button's options,
  // which need not outlive that button.
  delete FOptionsPanel;
  FOptionsPanel = nullptr;
  FMode = mode;
  if (options) {
    FOptionsPanel = make(FOptionsHost, options, mode);
    if (FOptionsPanel) {
      FOptionsPanel->SetParent(FOptionsHost);
      FOptionsPanel->SetAlignClient(true);
      FOptionsPanel->LoadValues();
    }
  }
  FOptionsHost->SetVisible(FOptionsPanel != nullptr);
  FUnknownLabel->SetVisible(button && mode == 0);
  FCanCreateCheck->SetVisible(button && button->RefCanCreate());
  FCanCreateCheck->SetChecked(button && button->CanCreate());
  FModalCheck->SetChecked(button && button->ModalMode());
}

void TRefFormPanel::ApplyValues() {
  TDCustomRefButton* button = Button();
  if (!button) return;
  // The panel edits the button's own options object, so its values are applied to that object
  // directly.
  if (FOptionsPanel) FOptionsPanel->ApplyValues();
  // For a reference that cannot create, the check box is hidden and the stored setting is left as
  // it is.
  if (button->RefCanCreate()) button->SetCanCreate(FCanCreateCheck->Checked());
  button->SetModalMode(FModalCheck->Checked());
}

}  // namespace kr
