/*
 * Implements three form fields bound to a data part: a drop-down of an enumeration's members, a
 * check box for a logical value and a button that runs one of the part's actions. CreateView makes
 * the control and BindDataPart fits it to the part; each tolerates the other not having run yet.
 * ShowValue carries the stored value to the control, and the control's change events write text
 * back to the part in run mode. The drop-down and the check box raise FShowing while they set
 * their own control, so that such a change is not taken for the user's.
 */
#include "components/fields/data_fields.h"

#include "components/base/form_entity.h"
#include "components/data/data_part.h"
#include "components/design/design_forms.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "metadata/model/value_physics.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/button.h"
#include "ui/controls/containers.h"
#include "ui/controls/properties.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"

namespace kr {

namespace {

// Default sizes of a field made anew (a loaded one keeps its stored bounds).
constexpr int kComboWidth = 100, kComboHeight = 25;
constexpr int kCheckWidth = 100, kCheckHeight = 20;
constexpr int kActionButtonSize = 30;
// The modifier keys: a click with any of them is no plain click.
constexpr plat::TShiftState kPlainClickMask = plat::ssShift | plat::ssCtrl | plat::ssAlt;
// Image style of the buttons: stretched, proportional.
constexpr TKRImageStyle kButtonImageStyle = isStretch | isProportional;

// A plain single value: the physics byte, apart from its two lowest bits, is a single one.
bool IsPlainSingleValue(const TDPValueType& value) { return ValPhysKind(value.Physics) == PhysSingle; }

// A value type without an atom class fits no field that asks here.
bool FieldAtomInherits(const TDPValueType& value, TClass base) {
  return value.AtomClass && value.AtomClass->InheritsFrom(base);
}

// Puts a new control of the field on its parent's client panel, hidden, sized when the field is
// made anew.
void PlaceFieldControl(TScenarioEntity& entity, TKRCustomPanel* control, int width, int height) {
  control->SetVisible(false);
  // Without a client panel on the parent the control is left without a parent but is still sized
  // and handed to the entity.
  if (TKRCustomPanel* host = entity.GetParentClientPanel()) control->SetParent(host);
  if (!entity.IsLoading()) control->SetBounds(control->Left(), control->Top(), width, height);
  entity.SetControl(control);
}

void SetFieldReadOnlyLook(TKRCustomPanel* panel, bool readOnly) {
  if (!panel) return;
  const TPanelOptions options = panel->Options();
  // Touches the read-only bit alone; the panel's other options keep their state.
  panel->SetOptions(readOnly ? options | poReadOnly : options & ~poReadOnly);
}

}  // namespace

// Walks outward from the container itself and lets the nearest non-zero container kind decide.
// Kinds 0, 0, 2 from the inside out give the third entity's item kind; 0, 1, 2 give 0, because the
// search stops at the 1.
int DesignContainerItemKind(TCustomScenarioEntity* container) {
  for (TCustomScenarioEntity* entity = container; entity; entity = entity->ParentEntity()) {
    const int kind = entity->GetContainerKind();
    if (kind == 0) continue;
    // Only the designer-form kind of container holds fields.
    return kind == 2 ? entity->GetItemKind() : 0;
  }
  return 0;
}

// Looks at the given container alone, without climbing to its parents as DesignContainerItemKind
// does. Null gives false.
bool IsDesignPlaceOfKind(TCustomScenarioEntity* container, int itemKind) {
  return container && container->GetDesignMenuKind() == 2 &&
         container->GetItemKind() == itemKind;
}

bool IsDesignFormOrDesktop(TCustomScenarioEntity* container) {
  return IsDesignPlaceOfKind(container, 1) || IsDesignPlaceOfKind(container, 2);
}

// The search includes the entity itself, so a form is its own form. Null when no form encloses it.
TCustomScenarioEntity* OwnFormOf(TCustomScenarioEntity* entity) {
  for (; entity; entity = entity->ParentEntity()) {
    if (dynamic_cast<TCustomFormEntity*>(entity)) return entity;
  }
  return nullptr;
}

void SetFormInputEnabled(TCustomScenarioEntity* form, bool enabled) {
  if (!form) return;
  // A form with a window: the window's input; otherwise the form's own control.
  if (auto* design = dynamic_cast<TDesignForm*>(form); design && design->Window()) {
    design->Window()->SetEnabled(enabled);
    return;
  }
  if (TControlInterface* control = form->ControlInterface()) control->SetEnabled(enabled);
}

// --- TDComboField --------------------------------------------------------------------------------

TDComboField::TDComboField(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TDComboField::~TDComboField() = default;

void TDComboField::Notification(plat::TComponent* component, plat::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  // The combo can be freed before the field; once the pointer is null, FillItems, ShowValue and
  // RefreshView leave it alone.
  if (operation == plat::TOperation::opRemove && component == FCombo) FCombo = nullptr;
}

bool TDComboField::AcceptsValueType(const TDPValueType& value) const {
  return IsPlainSingleValue(value) && FieldAtomInherits(value, &TEnumAtom::ClassInfo());
}

bool TDComboField::CanPlaceIn(TCustomScenarioEntity* container) const {
  return IsDesignFormOrDesktop(container);
}

std::string TDComboField::ClassCaption() const { return "Выпадающий список"; }

std::string TDComboField::ClassImageName() const { return "button:combo_down"; }

void TDComboField::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FCombo = new TKRComboBox(this);
  FCombo->SetEditable(false);
  FCombo->OnChange = [this](TObject* sender) { ComboChanged(sender); };
  PlaceFieldControl(*this, FCombo, kComboWidth, kComboHeight);
  CreateLabel(flsAbove);
  // Fills the list if the part is already bound; otherwise the list stays empty until BindDataPart
  // fills it.
  FillItems();
}

void TDComboField::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  FillItems();
}

// Rebuilds the list and FValues together, since each item's data is an index into FValues. With no
// part, or a part whose value class is no enumeration, both end up empty.
void TDComboField::FillItems() {
  if (!FCombo) return;
  FShowing = true;
  try {
    FCombo->Clear();
    FValues.clear();
    TCustomDataPart* part = DataPart();
    TClass valueClass = part ? part->ValueClass() : nullptr;
    if (valueClass && valueClass->InheritsFrom(&TEnumAtom::ClassInfo())) {
      const TEnumAtom* member = nullptr;
      // A null member starts the enumeration; Next moves it on and returns false after the last
      // one.
      while (TEnumAtom::Next(valueClass, member)) {
        FValues.push_back(TAtomValue::Copy(member));
        // The data is the position just pushed: the third member gets 2, and ComboChanged looks it
        // up as FValues[2].
        FCombo->AddItem(member->GetText(), std::string(),
                        static_cast<std::intptr_t>(FValues.size() - 1));
      }
    }
    // The refill leaves nothing selected; ShowValue picks the item for the stored value.
    FCombo->SetItemIndex(-1);
    // A field without a part looks read-only, just like one whose part cannot be edited.
    SetFieldReadOnlyLook(FCombo, !part || !part->CanEdit());
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

// Finds the stored value by comparing atoms, not by position. No part, no atom, an unset atom or a
// value outside the list leaves index at -1, which shows no selection.
void TDComboField::ShowValue() {
  if (!FCombo) return;
  TCustomDataPart* part = DataPart();
  TAtomValue* atom = part ? part->GetAtomValue() : nullptr;
  int index = -1;
  // An unset value holds its kind's zero, which is a member: it matches none.
  if (atom && !atom->IsUnset()) {
    for (std::size_t i = 0; i < FValues.size(); ++i) {
      const TAtomValue* item = FValues[i].get();
      // The class is compared first, so IsEqual is reached only for atoms whose classes match.
      if (TAtomValue::CheckSameClass(item, atom, false) && item->IsEqual(*atom)) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  FShowing = true;
  try {
    FCombo->SetItemIndex(index);
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

void TDComboField::ComboChanged(TObject*) {
  // Stops changes made by FillItems and ShowValue from being written back as if the user had
  // chosen them.
  if (FShowing || !IsRunMode()) return;
  TCustomDataPart* part = DataPart();
  TKRTreeItem* selected = FCombo ? FCombo->Selected() : nullptr;
  if (!part || !selected) return;
  const std::intptr_t index = FCombo->GetSelectedData();
  // The item data is checked against FValues before it is used as an index.
  if (index < 0 || static_cast<std::size_t>(index) >= FValues.size()) return;
  // The notifier needs its target and context before ShowBefore, which may refuse the change;
  // ShowAfter runs only once the value is written.
  Notifier().Target = FCombo;
  Notifier().ContextText = part->GetDisplayName();
  if (!Notifier().ShowBefore()) {
    // Refused: the list shows the stored value again.
    ShowValue();
    return;
  }
  // The part is given the member's text, the same text the list shows, not the atom itself.
  part->SetValueText(FValues[static_cast<std::size_t>(index)]->GetText());
  Notifier().ShowAfter();
}

void TDComboField::RefreshView() {
  TEditableDataFieldCustom::RefreshView();
  // In design mode the selection is cleared, so the form being laid out shows no stored value.
  if (FCombo && !IsRunMode()) {
    FShowing = true;
    FCombo->SetItemIndex(-1);
    FShowing = false;
  }
}

// --- TDCheckField --------------------------------------------------------------------------------

TDCheckField::TDCheckField(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TDCheckField::~TDCheckField() = default;

void TDCheckField::Notification(plat::TComponent* component, plat::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FCheck) FCheck = nullptr;
}

bool TDCheckField::AcceptsValueType(const TDPValueType& value) const {
  return IsPlainSingleValue(value) && FieldAtomInherits(value, &TAtomLogic::ClassInfo());
}

bool TDCheckField::CanPlaceIn(TCustomScenarioEntity* container) const {
  return IsDesignFormOrDesktop(container);
}

std::string TDCheckField::ClassCaption() const { return "Чекбокс"; }

std::string TDCheckField::ClassImageName() const { return "checkbox#1"; }

TKRImage* TDCheckField::GetImage() {
  // Loaded on the first request and kept by the field; callers get a pointer they do not own.
  if (!FImage) FImage = ImageFromAddr("checkbox");
  return FImage.get();
}

void TDCheckField::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FCheck = new TKRCheckBox(this);
  // BeforeChange is asked before the box changes, and Changed writes the value afterwards. This
  // lets a refusal come before anything reaches the part.
  FCheck->OnCanChange = [this](TKRCheckBox*, bool& allow) { allow = BeforeChange(); };
  FCheck->OnChange = [this](TObject* sender) { Changed(sender); };
  // The check box carries the display name itself, so no separate label is created as for the
  // drop-down. Without a part the text is empty.
  FCheck->Text().SetText(DataPart() ? GetDisplayName() : std::string());
  PlaceFieldControl(*this, FCheck, kCheckWidth, kCheckHeight);
}

void TDCheckField::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  if (FCheck) FCheck->Text().SetText(DataPart() ? GetDisplayName() : std::string());
  UpdateLook();
}

void TDCheckField::UpdateLabel() {
  TEditableDataFieldCustom::UpdateLabel();
  // The text is left alone while the field is loading; BindDataPart sets it regardless of loading.
  if (FCheck && !IsLoading()) FCheck->Text().SetText(DataPart() ? GetDisplayName() : std::string());
}

bool TDCheckField::BeforeChange() {
  // In design mode the change is refused without asking the notifier, so a click there alters no
  // data.
  if (!IsRunMode()) return false;
  TCustomDataPart* part = DataPart();
  Notifier().Target = FCheck;
  Notifier().ContextText = part ? part->GetDisplayName() : std::string();
  return Notifier().ShowBefore();
}

void TDCheckField::Changed(TObject*) {
  if (FShowing || !IsRunMode() || !FCheck) return;
  if (TCustomDataPart* part = DataPart()) {
    // The value travels as the text "true" or "false" and is written before ShowAfter is called.
    part->SetValueText(FCheck->Checked() ? "true" : "false");
  }
  Notifier().ShowAfter();
}

void TDCheckField::ShowValue() {
  if (!FCheck) return;
  TCustomDataPart* part = DataPart();
  TAtomValue* atom = part ? part->GetAtomValue() : nullptr;
  bool checked = false;
  if (atom) {
    auto* logic = dynamic_cast<TAtomLogic*>(atom);
    // An atom that is not logical raises a type mismatch here, whereas the drop-down shows a value
    // it cannot match as no selection.
    if (!logic) TAtomValue::RaiseTypeMismatch(*atom, &TAtomLogic::ClassInfo());
    // An unset value shows as unchecked, the same as a stored false or a missing part.
    checked = !logic->IsUnset() && logic->GetValue();
  }
  FShowing = true;
  try {
    FCheck->SetChecked(checked);
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

// Derives the read-only look from the mode. In design mode the box is cleared and looks read-only
// only when no part is bound; in run mode the part must allow editing and EditableProp must agree.
void TDCheckField::UpdateLook() {
  if (!FCheck) return;
  TCustomDataPart* part = DataPart();
  if (!IsRunMode()) {
    FShowing = true;
    FCheck->SetChecked(false);
    FShowing = false;
    SetFieldReadOnlyLook(FCheck, !part);
    return;
  }
  const bool editable = part && part->CanEdit() && EditableProp()->AsBoolean(true);
  SetFieldReadOnlyLook(FCheck, !editable);
}

void TDCheckField::RefreshView() {
  TEditableDataFieldCustom::RefreshView();
  UpdateLook();
  // Runs after the base refresh, so in design mode the box ends up enabled whatever UnlockedProp
  // says.
  if (FCheck && !IsRunMode()) FCheck->SetEnabled(true);
}

void TDCheckField::PropChanged(TDPProp* prop) {
  TEditableDataFieldCustom::PropChanged(prop);
  // Properties are told apart by pointer, and only the one that changed is applied. EditableProp
  // goes through UpdateLook because its effect also depends on the mode and on the part.
  if (!FCheck || !prop) return;
  if (prop == VisibleProp()) FCheck->SetVisible(prop->AsBoolean(true));
  if (prop == UnlockedProp()) FCheck->SetEnabled(prop->AsBoolean(true));
  if (prop == EditableProp()) UpdateLook();
}

// Reached from UserHintChanged and ResolveLinks. Nothing is applied while the field loads, and an
// empty hint also turns ShowHint off.
void TDCheckField::ApplyHint() {
  if (!FCheck || IsLoading()) return;
  const std::string hint = UserHint();
  FCheck->SetHint(hint);
  FCheck->SetShowHint(!hint.empty());
}

void TDCheckField::UserHintChanged() {
  TEditableDataFieldCustom::UserHintChanged();
  ApplyHint();
}

void TDCheckField::ResolveLinks() {
  TEditableDataFieldCustom::ResolveLinks();
  ApplyHint();
}

// --- TFieldActionButton --------------------------------------------------------------------------

TFieldActionButton::TFieldActionButton(plat::TComponent* owner)
    : TEditableDataFieldCustom(owner) {}

TFieldActionButton::~TFieldActionButton() = default;

void TFieldActionButton::Notification(plat::TComponent* component, plat::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FButton) FButton = nullptr;
  // The action can be freed independently of the field. Clearing the pointer makes Click a no-op
  // instead of running a freed action.
  if (component == FAction) FAction = nullptr;
}

bool TFieldActionButton::CanPlaceIn(TCustomScenarioEntity* container) const {
  return IsDesignFormOrDesktop(container);
}

std::string TFieldActionButton::ClassCaption() const { return "Кнопка действия"; }

std::string TFieldActionButton::ClassImageName() const { return "button:special_field"; }

void TFieldActionButton::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FButton = new TKRButton(this);
  FButton->Image().SetStyle(kButtonImageStyle);
  GetConnections()->Connect(FButton->ClickSignal(),
                            SignalHandler<&TFieldActionButton::ButtonClicked>(this));
  PlaceFieldControl(*this, FButton, kActionButtonSize, kActionButtonSize);
  UpdateAction();
}

void TFieldActionButton::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  // The part reports when the setting of an action starts and finishes, and the two handlers lock
  // and unlock the form around it. The bool passed on finishing is ignored, so the form is
  // unlocked whatever it says.
  if (TCustomDataPart* part = DataPart()) {
    part->OnSettingStarted = [this](TCustomDataPart*, TDPAction* action) {
      SettingStarted(action);
    };
    part->OnSettingFinished = [this](TCustomDataPart*, TDPAction* action, bool) {
      SettingFinished(action);
    };
  }
  UpdateAction();
}

// The button displays no value, but a new value may change which action is selected or enabled.
void TFieldActionButton::ShowValue() { UpdateAction(); }

void TFieldActionButton::PropChanged(TDPProp* prop) {
  TEditableDataFieldCustom::PropChanged(prop);
  UpdateAction();
}

void TFieldActionButton::RefreshView() {
  TEditableDataFieldCustom::RefreshView();
  UpdateAction();
}

void TFieldActionButton::DataChanged() {
  TEditableDataFieldCustom::DataChanged();
  UpdateAction();
}

// Picks the action and brings the button in line with it. It can be repeated at any time, so
// creation, binding, refresh, property and data changes all call it. The first selected action in
// list order wins: with A unselected and B and C selected, B is chosen.
void TFieldActionButton::UpdateAction() {
  TDPAction* chosen = nullptr;
  if (TCustomDataPart* part = DataPart()) {
    TKRActionList* actions = part->ActionList();
    for (int i = 0; actions && i < actions->Count(); ++i) {
      // Entries of the list that are not TDPAction are passed over.
      auto* action = dynamic_cast<TDPAction*>(actions->GetAction(i));
      if (action && action->Selected()) {
        chosen = action;
        break;
      }
    }
  }
  if (chosen != FAction) {
    // The free notification moves with the choice: the old action stops reporting to this field
    // before the new one starts.
    if (FAction) FAction->RemoveFreeNotification(this);
    FAction = chosen;
    if (FAction) FAction->FreeNotification(this);
  }
  // The choice is recorded even before the button exists, and CreateView calls again once it does.
  if (!FButton) return;
  if (FAction) {
    // What the user gave the button stays.
    if ((FButton->Image().ModifyFlags & imfImage) == 0) {
      // The action's own image comes before its image address. It is cloned, so the button does
      // not share the action's object.
      if (TKRImage* image = FAction->Image()) {
        FButton->Image().SetImage(image->Clone());
      } else if (!FAction->ImageAddr().empty()) {
        FButton->Image().SetImageAddr(FAction->ImageAddr());
      }
    }
    if (!FButton->Text().Modified) FButton->Text().SetText(FAction->Caption());
  }
  if (IsRunMode()) {
    // Running needs a chosen action that is both enabled and visible, and the field itself
    // unlocked. In design mode the button stays enabled even with no action.
    FButton->SetEnabled(FAction && FAction->Enabled() && FAction->Visible() &&
                        UnlockedProp()->AsBoolean(true));
  } else {
    FButton->SetEnabled(true);
  }
  std::string hint = UserHint();
  // A button without text takes the action's caption as its hint, so an image-only button still
  // says what it does. The user's own hint has priority.
  if (hint.empty() && FAction && FButton->Text().Text().empty()) hint = FAction->Caption();
  FButton->SetHint(hint);
  FButton->SetShowHint(!hint.empty());
}

void TFieldActionButton::ButtonClicked(TObject*, std::intptr_t parameter) {
  // Only a plain click: with a modifier key the click is the designer's.
  const auto* click = reinterpret_cast<const TKRClickRec*>(parameter);
  // A missing click record counts as a plain click.
  if (click && (click->Shift & kPlainClickMask) != 0) return;
  Click();
}

void TFieldActionButton::Click() {
  if (!IsRunMode() || !FAction) return;
  // Tested again because the button's enabled state dates from the last UpdateAction, and the
  // action may have changed since.
  if (!FAction->Enabled() || !FAction->Visible()) return;
  FAction->ExecuteWith(FButton);
}

// Disables input on the enclosing form while an action that asks for it is being set. Other
// actions leave the form usable.
void TFieldActionButton::SettingStarted(TDPAction* action) {
  if (!action || !action->LockForm()) return;
  SetFormInputEnabled(OwnFormOf(this), false);
}

void TFieldActionButton::SettingFinished(TDPAction* action) {
  // The same test as in SettingStarted, so an action that did not lock the form does not enable it
  // either.
  if (!action || !action->LockForm()) return;
  SetFormInputEnabled(OwnFormOf(this), true);
  // Comes after the form is enabled again, since a control in a disabled window cannot take the
  // focus.
  if (FButton && FButton->CanFocus()) FButton->SetFocus();
}

}  // namespace kr
