/*
 * Connects designer objects to the property list: each adapter says which objects it accepts,
 * copies a value from the object into a property and writes an edited property back. Several
 * adapters can accept one object, for example a data field with an attribute part. The visibility
 * property holds a clone of the object's switch, so its receiver can be edited apart from the
 * object until WriteProp assigns it back. The list editor at the end changes that clone and
 * reports the edit. Casts that fail lead to an early return, so an object or property of another
 * class is left alone.
 */
#include "designer/properties/dp_adapters.h"

#include <string>
#include <utility>

#include "components/attr/dp_attr.h"
#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "components/data/dp_prop.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid_columns.h"
#include "designer/properties/typed_props.h"
#include "designer_om/variables/dialog_looks.h"
#include "platform/published.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/controls/button.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

constexpr const char* kCommonCategory = "Общие";

TEditableDataFieldCustom* FieldOf(TObject* object) {
  return dynamic_cast<TEditableDataFieldCustom*>(object);
}

// Null for an object that is no editable data field as well as for a field without a part, so
// callers need one check for both.
TCustomDataPart* PartOf(TObject* object) {
  TEditableDataFieldCustom* field = FieldOf(object);
  return field ? field->DataPart() : nullptr;
}

TDPAttr* AttrPartOf(TObject* object) { return dynamic_cast<TDPAttr*>(PartOf(object)); }

// The value of a flag property; nil for a property of another class.
TCPropBoolean* FlagOf(comprops::TComPropCustom* prop) { return dynamic_cast<TCPropBoolean*>(prop); }

std::unique_ptr<TCPropBoolean> NewFlag(const char* uid, const char* icon, const char* caption) {
  return std::make_unique<TCPropBoolean>(uid, kCommonCategory, icon, caption);
}

// The field-table row of the flag, when the object's table has a Boolean one.
const plat::TFieldInfo* HideZeroRow(const TObject* object) {
  // A row of the right name but another type is treated as missing, which leaves the published
  // property to be tried.
  const auto* owner = dynamic_cast<const plat::TFieldOwner*>(object);
  if (!owner) return nullptr;
  const plat::TFieldInfo* row = owner->Fields().FindName(kHideZeroValueName);
  return row && row->Form == plat::TFieldForm::Boolean ? row : nullptr;
}

// The published flag, for classes without such a row.
const plat::TPropInfo* HideZeroPublished(const TObject* object) {
  const auto* persistent = dynamic_cast<const plat::TPersistent*>(object);
  if (!persistent) return nullptr;
  const plat::TPropInfo* info = persistent->PublishedType().Find(kHideZeroValueName);
  // A Boolean is published as an enumeration, so the kind alone is not enough: the enumeration
  // type must be the Boolean one itself.
  const bool flag = info && info->Kind == plat::TPropKind::Enumeration &&
                    info->EnumType == &plat::BooleanType();
  return flag ? info : nullptr;
}

bool ListedHideZeroClass(const TObject* object) {
  const auto* entity = dynamic_cast<const TCustomScenarioEntity*>(object);
  if (!entity) return false;
  // Descendants of a listed class count too, and null entries are skipped.
  for (TClass listed : plat::ServicePart<TDPAdapterServices>().HideZeroClasses) {
    if (listed && entity->ClassType().InheritsFrom(listed)) return true;
  }
  return false;
}

// The list is handed out even when it has no visibility switch, and is null when the object has no
// list. A switch that is found therefore means a list that is not null, and the callers rely on
// this.
TDPProp* VisibleSwitchOf(TObject* object, TDPPropList** list = nullptr) {
  auto* holder = dynamic_cast<IDPPropListHolder*>(object);
  TDPPropList* props = holder ? holder->GetPropList() : nullptr;
  if (list) *list = props;
  return props ? props->FindByUID(kDPPropVisible.UID) : nullptr;
}

}  // namespace

// --- Services ------------------------------------------------------------------------------------

void AddHideZeroClass(plat::TEngineServices& services, TClass textFieldClass) {
  // The part is copied, extended and set again, so classes added earlier are kept. Adding a class
  // twice changes no answer, as the search stops at the first match.
  TDPAdapterServices part = services.Get<TDPAdapterServices>();
  part.HideZeroClasses.push_back(textFieldClass);
  services.Set(std::move(part));
}

// --- Attribute parts -----------------------------------------------------------------------------

bool DPAttrEditable(const TDPAttr& part) {
  // The mode comes before the method: a part that is always off is not editable whatever its
  // method says. Finding and selecting counts both as editable here and as selectable in
  // DPAttrSelectable.
  const TDPAEditMethod method = part.GetEditMethod();
  return part.EditMode() != dpemAlwaysOff &&
         (method == dpaeDirect || method == dpaeFindAndSelect);
}

bool DPAttrSelectable(const TDPAttr& part) {
  const TDPAEditMethod method = part.GetEditMethod();
  return part.EditMode() != dpemAlwaysOff &&
         (method == dpaeSelect || method == dpaeFindAndSelect);
}

// Turns two flags into one mode and one method so that the two readers above give the same flags
// back. A direct part made selectable becomes find-and-select; if editing is then switched off, it
// becomes select. With both flags off only the mode changes, and the old method stays but no
// longer counts.
void DPAttrApply(TDPAttr& part, bool editable, bool selectable) {
  part.SetEditMode(editable || selectable ? dpemAuto : dpemAlwaysOff);
  if (editable && selectable) {
    part.SetEditMethod(dpaeFindAndSelect);
  } else if (editable) {
    part.SetEditMethod(dpaeDirect);
  } else if (selectable) {
    part.SetEditMethod(dpaeSelect);
  }
}

// --- Hidden zeros --------------------------------------------------------------------------------

bool HasHideZeroValue(TObject* object) {
  // The field-table row comes before the published property here, in reading and in writing, so a
  // value is read from the place it was written to.
  return HideZeroRow(object) || HideZeroPublished(object);
}

bool ReadHideZeroValue(TObject* object) {
  if (const plat::TFieldInfo* row = HideZeroRow(object)) return row->GetOrd(*object) != 0;
  if (const plat::TPropInfo* info = HideZeroPublished(object)) {
    // The cast cannot give null here, as HideZeroPublished finds a property only on a persistent
    // object.
    return info->GetOrd(*dynamic_cast<const plat::TPersistent*>(object)) != 0;
  }
  return false;
}

void WriteHideZeroValue(TObject* object, bool value) {
  if (const plat::TFieldInfo* row = HideZeroRow(object)) {
    row->SetOrd(*object, value ? 1 : 0);
  } else if (const plat::TPropInfo* info = HideZeroPublished(object)) {
    // An object with neither form of the flag is left unchanged.
    info->SetOrd(*dynamic_cast<plat::TPersistent*>(object), value ? 1 : 0);
  }
}

// --- TDPPropAdapter ------------------------------------------------------------------------------

TDPPropAdapter::TDPPropAdapter() {
  AddProp(NewFlag(kDPEditablePropUid, "", "Редактируемость"));
}

bool TDPPropAdapter::Accepts(TObject* object) const {
  TCustomDataPart* part = PartOf(object);
  // Attribute parts are left to TDPAttrPropAdapter, which has an editable flag of its own;
  // otherwise such a field would get two.
  return part && !dynamic_cast<TDPAttr*>(part);
}

void TDPPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TCustomDataPart* part = PartOf(Entity());
  TCPropBoolean* flag = FlagOf(prop);
  if (!part || !flag) return;
  // Any mode but always-off reads as editable. Writing true back sets the automatic mode,
  // whichever mode was there before.
  flag->SetValue(part->EditMode() != dpemAlwaysOff);
}

void TDPPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TCustomDataPart* part = PartOf(Entity());
  TCPropBoolean* flag = FlagOf(prop);
  if (!part || !flag) return;
  part->SetEditMode(flag->Value() ? dpemAuto : dpemAlwaysOff);
}

// --- TDPAttrPropAdapter --------------------------------------------------------------------------

TDPAttrPropAdapter::TDPAttrPropAdapter() {
  // The adapter has three flags, so reading and writing tell them apart by identifier.
  AddProp(NewFlag(kDPAttrAutoApplyPropUid, "", "Автоприменение"));
  AddProp(NewFlag(kDPAttrEditablePropUid, "", "Редактируемость"));
  AddProp(NewFlag(kDPAttrSelectablePropUid, "", "Разрешить выбор"));
}

bool TDPAttrPropAdapter::Accepts(TObject* object) const { return AttrPartOf(object) != nullptr; }

void TDPAttrPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TDPAttr* part = AttrPartOf(Entity());
  TCPropBoolean* flag = FlagOf(prop);
  if (!part || !flag) return;
  if (prop->Uid() == kDPAttrAutoApplyPropUid) {
    flag->SetValue(part->GetAutoApply());
  } else if (prop->Uid() == kDPAttrEditablePropUid) {
    flag->SetValue(DPAttrEditable(*part));
  } else if (prop->Uid() == kDPAttrSelectablePropUid) {
    flag->SetValue(DPAttrSelectable(*part));
  }
}

void TDPAttrPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TDPAttr* part = AttrPartOf(Entity());
  TCPropBoolean* flag = FlagOf(prop);
  if (!part || !flag) return;
  if (prop->Uid() == kDPAttrAutoApplyPropUid) {
    part->SetAutoApply(flag->Value());
  } else if (prop->Uid() == kDPAttrEditablePropUid) {
    // The flag that is not being written is read from the part as it stands and passed along,
    // since one method holds both. A part with the select method but always-off mode reads as not
    // selectable, so switching editing on makes it direct, not find-and-select.
    DPAttrApply(*part, flag->Value(), DPAttrSelectable(*part));
  } else if (prop->Uid() == kDPAttrSelectablePropUid) {
    DPAttrApply(*part, DPAttrEditable(*part), flag->Value());
  }
}

// --- THideZeroPropAdapter ------------------------------------------------------------------------

THideZeroPropAdapter::THideZeroPropAdapter() {
  AddProp(NewFlag(kHideZeroPropUid, "hide_zero", "Скрыть нули"));
}

bool THideZeroPropAdapter::Accepts(TObject* object) const {
  const bool accepted = dynamic_cast<TDEditField*>(object) || dynamic_cast<TDGridEdit*>(object) ||
                        ListedHideZeroClass(object);
  // The class alone is not enough: the object must also have the flag, or the property would show
  // a value that cannot be stored.
  return accepted && HasHideZeroValue(object);
}

void THideZeroPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TCPropBoolean* flag = FlagOf(prop);
  if (!flag || !Entity()) return;
  // The value goes through the shared helpers, so it does not matter here whether the object keeps
  // the flag in its field table or as a published property.
  flag->SetValue(ReadHideZeroValue(Entity()));
}

void THideZeroPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TCPropBoolean* flag = FlagOf(prop);
  if (!flag || !Entity()) return;
  WriteHideZeroValue(Entity(), flag->Value());
}

// --- TScenarioPropAdapter ------------------------------------------------------------------------

TScenarioPropAdapter::TScenarioPropAdapter() {
  AddProp(std::make_unique<TCPropString>(kUserHintPropUid, kCommonCategory, "", "Подсказка"));
}

bool TScenarioPropAdapter::Accepts(TObject* object) const {
  // Only scenario entities of this class and its descendants carry the hint that is read and
  // written below.
  return dynamic_cast<TScenarioEntity*>(object) != nullptr;
}

void TScenarioPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* entity = dynamic_cast<TScenarioEntity*>(Entity());
  auto* text = dynamic_cast<TCPropString*>(prop);
  if (!entity || !text) return;
  text->SetValue(entity->UserHint());
}

void TScenarioPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* entity = dynamic_cast<TScenarioEntity*>(Entity());
  auto* text = dynamic_cast<TCPropString*>(prop);
  if (!entity || !text) return;
  entity->SetUserHint(text->Value());
}

// --- TDataFieldPropAdapter -----------------------------------------------------------------------

TDataFieldPropAdapter::TDataFieldPropAdapter() {
  AddProp(NewFlag(kForceUpdatePropUid, "", "Обновить после редакции"));
}

// Any editable data field is accepted, with or without a data part, because the flag belongs to
// the field itself.
bool TDataFieldPropAdapter::Accepts(TObject* object) const { return FieldOf(object) != nullptr; }

void TDataFieldPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TEditableDataFieldCustom* field = FieldOf(Entity());
  TCPropBoolean* flag = FlagOf(prop);
  if (!field || !flag) return;
  flag->SetValue(field->ForceUpdateAfterEdit());
}

void TDataFieldPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TEditableDataFieldCustom* field = FieldOf(Entity());
  TCPropBoolean* flag = FlagOf(prop);
  if (!field || !flag) return;
  field->SetForceUpdateAfterEdit(flag->Value());
}

// --- TEntityDSPropsAdapter -----------------------------------------------------------------------

TEntityDSPropsAdapter::TEntityDSPropsAdapter() {
  AddProp(std::make_unique<TCPropDSProp>(kEntityVisiblePropUid, kCommonCategory, "xeyes",
                                         "Видимость"));
}

bool TEntityDSPropsAdapter::Accepts(TObject* object) const {
  // Having a property-list interface is enough to be accepted. The list may still lack a
  // visibility switch, and ReadProp then empties the property.
  return dynamic_cast<IDPPropListHolder*>(object) != nullptr;
}

void TEntityDSPropsAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* value = dynamic_cast<TCPropDSProp*>(prop);
  if (!value || !Entity()) return;
  TDPPropList* list = nullptr;
  TDPProp* visible = VisibleSwitchOf(Entity(), &list);
  if (!visible) {
    value->SetSwitch(nullptr, nullptr);
    return;
  }
  // The property gets a clone, so edits do not reach the object until WriteProp. The data source
  // goes with it, for the comparison made when writing.
  value->SetSwitch(TDPProp::CloneDPProp(visible), list->DataSource());
}

void TEntityDSPropsAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* value = dynamic_cast<TCPropDSProp*>(prop);
  // A property without a switch leaves the object's switch as it is. To remove a receiver the
  // switch must be present but have none, as ClearReceiver leaves it.
  if (!value || !value->Switch() || !Entity()) return;
  TDPPropList* list = nullptr;
  TDPProp* visible = VisibleSwitchOf(Entity(), &list);
  // A receiver reads from its list's data source: one made for another source is not taken.
  if (!visible || list->DataSource() != value->DataSource()) return;
  // The value is copied into the existing switch, so the object's list keeps the same element.
  visible->Assign(*value->Switch());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterDPPropAdapters(comprops::TPropMan& manager) {
  for (TClass adapter :
       {&THideZeroPropAdapter::ClassInfo(), &TDPPropAdapter::ClassInfo(),
        &TDPAttrPropAdapter::ClassInfo(), &TScenarioPropAdapter::ClassInfo(),
        &TDataFieldPropAdapter::ClassInfo(), &TEntityDSPropsAdapter::ClassInfo()}) {
    // The check lets the function be called again for the same manager without registering an
    // adapter twice.
    if (!manager.Classes().Contains(adapter)) manager.RegisterAdapter(adapter);
  }
}

// --- TCPropDSProp --------------------------------------------------------------------------------

TCPropDSProp::TCPropDSProp() = default;

TCPropDSProp::TCPropDSProp(std::string uid, std::string category, std::string icon,
                           std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), std::move(icon), std::move(caption)) {}

TCPropDSProp::~TCPropDSProp() = default;

TDPProp* TCPropDSProp::Switch() const {
  // The list holds one switch at most, at index 0. The pointer belongs to the list and is valid
  // until the next SetSwitch.
  return FList && FList->GetCount() > 0 ? FList->GetProp(0) : nullptr;
}

TClDataSource* TCPropDSProp::DataSource() const { return FList ? FList->DataSource() : nullptr; }

// Takes ownership of the switch. The old list is destroyed first, which ends pointers got earlier
// from Switch, and the new one receives its data source before the switch is added. With a null
// switch the source is ignored and the property becomes empty. Changed is called in either case.
void TCPropDSProp::SetSwitch(std::unique_ptr<TDPProp> prop, TClDataSource* source) {
  FList.reset();
  if (prop) {
    FList = std::make_unique<TDPPropList>();
    FList->SetDataSource(source);
    FList->AddProp(std::move(prop));
  }
  Changed();
}

comprops::TListPropEditor* TCPropDSProp::CreateListEditor(plat::TComponent* owner) {
  return new TDSPropListEditor(owner);
}

comprops::TTBPropEditor* TCPropDSProp::CreateBarEditor(plat::TComponent* /*owner*/) {
  // This property has no tool-bar editor, only the one for the property list.
  return nullptr;
}

void TCPropDSProp::AssignValue(const comprops::TComPropCustom& other) {
  const auto* from = dynamic_cast<const TCPropDSProp*>(&other);
  // A property of another class, or one without a switch, empties this one instead of leaving its
  // old value.
  if (!from || !from->Switch()) {
    SetSwitch(nullptr, nullptr);
    return;
  }
  // The copy is made before the own list goes: the other may be this property.
  TClDataSource* source = from->DataSource();
  SetSwitch(TDPProp::CloneDPProp(from->Switch()), source);
}

// The value is not carried in cells: reading gives an empty cell and writing one is ignored.
// Copies go through AssignValue.
TCellHolder TCPropDSProp::GetValueCell() const { return TCellHolder(); }

void TCPropDSProp::SetValueCell(PConstCell /*cell*/) {}

// --- TDSPropListEditor ---------------------------------------------------------------------------

TDSPropListEditor::TDSPropListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FField(new TKRData(this)) {
  FField->SetBounds(0, 0, FField->Width(), 21);
  // The receiver is chosen by the buttons; there is no text to type.
  FField->AutoEdit = false;
  // The index given here is the one EditButton and ClearButton use to find the buttons again, so 0
  // must stay the edit button and 1 the eraser.
  TKRButton* edit = FField->AddButton(dbsRight, 0);
  edit->Image().SetImageAddr("view");
  edit->OnClick = [this, edit](TObject*) { EditReceiver(edit); };
  TKRButton* clear = FField->AddButton(dbsRight, 1);
  clear->Image().SetImageAddr("eraser");
  clear->OnClick = [this](TObject*) { ClearReceiver(); };
}

TDSPropListEditor::~TDSPropListEditor() = default;

TKRButton* TDSPropListEditor::EditButton() const { return FField->GetRightButton(0); }

TKRButton* TDSPropListEditor::ClearButton() const { return FField->GetRightButton(1); }

// Null when no property is attached or it is of another class; each user of this method checks for
// that.
TCPropDSProp* TDSPropListEditor::DSProp() const { return dynamic_cast<TCPropDSProp*>(Prop()); }

void TDSPropListEditor::ShowValue() {
  TCPropDSProp* prop = DSProp();
  if (!prop) return;
  TDPProp* visible = prop->Switch();
  TCustomDataPart* receiver = visible ? visible->Receiver() : nullptr;
  // The text only displays the receiver's name, so it is set silently. Without a switch or a
  // receiver the field is empty.
  FField->SetTextSilently(receiver ? receiver->GetDisplayName() : std::string());
}

plat::TControl* TDSPropListEditor::GetControl() { return FField; }

void TDSPropListEditor::EditReceiver(plat::TControl* button) {
  TCPropDSProp* prop = DSProp();
  // Without a switch there is nothing to hold a receiver, so the dialog is not opened.
  if (!prop || !prop->Switch()) return;
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->SetName(kEditDPPropDialogName);
  dialog->KeepState = true;
  dialog->SetSplitterVisible(false);
  // The button is passed on so that the dialog can be placed by it.
  PlaceDesignerDialog(dialog.get(), button);
  auto* panel = new TSelectDataPartPropPanel(dialog.get());
  // The dialog starts from the property's own data source and present receiver. WriteProp compares
  // that source with the object's.
  panel->SetDefaultDataSource(prop->DataSource());
  panel->SetDataPart(prop->Switch()->Receiver());
  dialog->SetPanel(panel);
  // On any other result the dialog is freed and the receiver stays as it was.
  if (dialog->ShowModal() != mrOk) return;
  // The chosen part is taken out of the panel before the dialog is freed, because the panel is
  // owned by the dialog.
  std::unique_ptr<TCustomDataPart> chosen = panel->TakeDataPart();
  dialog.reset();
  // The value may have been read again while the dialog ran: the switch is looked up anew.
  prop = DSProp();
  if (!prop || !prop->Switch()) return;
  // The receiver is changed inside the property's switch, not through SetSwitch, so the field text
  // and the edit notice have to follow here.
  prop->Switch()->SetReceiver(std::move(chosen));
  ShowValue();
  NotifyEdited();
}

void TDSPropListEditor::ClearReceiver() {
  TCPropDSProp* prop = DSProp();
  if (!prop || !prop->Switch()) return;
  // Only the receiver goes; the switch itself stays. The property therefore still has something to
  // write, and WriteProp carries the empty receiver over to the object.
  prop->Switch()->SetReceiver(nullptr);
  ShowValue();
  NotifyEdited();
}

}  // namespace kr
