/*
 * Puts the text of a data part's value into an editor and hands what the user typed back to the
 * part. ShowValue is the one way in: it formats the value, blanks an empty one or shows the
 * unreadable mark, then lets UpdateButtons recompute the read-only look and the action buttons.
 * EditorEditEnd is the way back, through the notifier and SetValueText. An unreadable value is
 * tracked by three shared fields, FInvalidValue, FRestoreInvalid and FSavedColor, which the focus,
 * edit and show handlers must keep in step. Work unsuitable inside an event is posted with the
 * field's handle. The property panel at the end copies the settings in and out.
 */
#include "components/fields/edit_field.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "components/attr/dp_attr.h"
#include "components/base/form_entity.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/utils.h"
#include "foundation/containers/class_list.h"
#include "functionals/core/value_templates.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "runtime/client/app_signals.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// Whether the attribute shown by an attribute part is of the date or the number type (or of a
// type inheriting from one of them): such a field hides an empty value by default.
bool ShowsDateOrNumber(TDPAttr& part) {
  const TOMAttrAddr* address = part.GetAttrAddr();
  if (!TOMAddr::IsValid(address)) return false;
  try {
    TOMAttr* attr = OMGlobal().AttrByAddr(*address);
    TType* type = attr && attr->ValueType ? attr->ValueType->Type : nullptr;
    TDeclaration* decl = OMGlobal().Declaration();
    if (!type || !decl) return false;
    for (const TType* standard : {decl->Types->DateType(), decl->Types->NumberType()}) {
      if (standard && type->ISA(standard)) return true;
    }
  } catch (const std::exception&) {
    // No metadata open: nothing to decide by.
  }
  // An invalid address, an untyped attribute and a failed lookup all end as "neither type", so
  // BindDataPart then leaves FHideZeroValue as it was.
  return false;
}

}  // namespace

// --- TDEditField ---------------------------------------------------------------------------------

TDEditField::TDEditField(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TDEditField::~TDEditField() {
  // A deferred call still posted finds no field by its handle.
  FHandle.Reset();
  // The editor's free callback captures this field, so it is withdrawn before the field goes.
  // FEditor is already nil if the editor was freed first.
  if (FEditor) FEditor->RemoveFreeNotification(this);
}

void TDEditField::SetTemplate(const std::string& value) {
  if (FTemplate == value) return;
  FTemplate = value;
  // The template must reach the editor before ShowValue, which formats the text through it.
  ApplyTemplate();
  // The value is shown again through the new template.
  if (!IsLoading()) ShowValue();
}

void TDEditField::SetHideZeroValue(bool value) {
  if (FHideZeroValue == value) return;
  FHideZeroValue = value;
  if (!IsLoading()) ShowValue();
}

void TDEditField::SetDenyAutoSelect(bool value) {
  FDenyAutoSelect = value;
  // Only SelectAllOnEdit depends on this flag, so the value is not shown again.
  ApplyTemplate();
}

void TDEditField::SetShowPopupMenu(bool value) {
  if (FShowPopupMenu == value) return;
  FShowPopupMenu = value;
  UpdateButtons();
}

// The field's own template wins over the part's; the result is empty when neither gives one or no
// part is bound.
std::string TDEditField::EffectiveTemplate() {
  if (!FTemplate.empty()) return FTemplate;
  return DataPart() ? DataPart()->GetTemplate() : std::string();
}

void TDEditField::ApplyTemplate() {
  if (!FEditor) return;
  const std::string text = EffectiveTemplate();
  // The editor never gets an empty template: "*" stands in for it, the same one EditorFocusIn sets
  // for free typing.
  FEditor->Text().DisplayTemplate = text.empty() ? std::string("*") : text;
  // A date template switches selecting off even when FDenyAutoSelect is false, and it counts
  // whether it came from the field or from the part.
  FEditor->SelectAllOnEdit = !(FDenyAutoSelect || (!text.empty() && MaskKind(text) == mkDate));
}

// --- Class operations ----------------------------------------------------------------------------

bool TDEditField::AcceptsValueType(const TDPValueType& value) const {
  if (ValPhysKind(value.Physics) != PhysSingle || !value.AtomClass) return false;
  for (TClass accepted : {&TAtomString::ClassInfo(), &TAtomFloat::ClassInfo(),
                          &TAtomDate::ClassInfo(), &TAtomTime::ClassInfo(),
                          &TAtomEvent::ClassInfo()}) {
    // InheritsFrom accepts descendants too, so a class derived from one of these five atoms needs
    // no entry of its own.
    if (value.AtomClass->InheritsFrom(accepted)) return true;
  }
  return false;
}

bool TDEditField::CanPlaceIn(TCustomScenarioEntity* container) const {
  // Both tests must hold: a container with item kind 1 or 2 is still refused when its design menu
  // kind is not 2.
  if (!container || container->GetDesignMenuKind() != 2) return false;
  const int kind = container->GetItemKind();
  return kind == 1 || kind == 2;
}

std::string TDEditField::ClassCaption() const { return "Текстовое поле"; }

std::string TDEditField::ClassImageName() const { return "attribute"; }

void TDEditField::GetPropPanelClasses(std::vector<TClass>& classes) {
  // The inherited call comes first, because the erase below can only remove a panel class that is
  // already in the list.
  TEditableDataFieldCustom::GetPropPanelClasses(classes);
  // The edit panel includes the field panel's check box.
  std::erase(classes, &TDataFieldPropPanel::ClassInfo());
  classes.push_back(&TDEditPropPanel::ClassInfo());
}

std::string TDEditField::GetKindCaption() { return "Текстовое поле"; }

// --- The view ------------------------------------------------------------------------------------

void TDEditField::CreateView() {
  TEditableDataFieldCustom::CreateView();
  auto* editor = new TKRData(this);
  editor->SetVisible(false);
  // The default size is for a newly placed field; one that is being loaded is not given it.
  if (!IsLoading()) editor->SetBounds(0, 0, kEditFieldWidth, kEditFieldHeight);
  if (TKRCustomPanel* host = GetParentClientPanel()) editor->SetParent(host);
  FEditor = editor;
  SetControl(editor);
  // The editor can be freed before the field. FEditor then becomes nil, which the other methods
  // test, and the button list is dropped so that it is not taken for the state of another editor.
  editor->AddFreeNotification(this, [this](TKRCustomPanel*) {
    FEditor = nullptr;
    FButtonActions.clear();
  });
  editor->OnKeyDown = [this](TObject* sender, std::uint16_t& key, plat::TShiftState shift) {
    EditorKey(sender, key, shift);
  };
  editor->OnEditStart = [this](TObject* sender) { EditorEditStart(sender); };
  editor->OnTextEdited = [this](TObject* sender, std::uint8_t& flags) {
    EditorEditEnd(sender, flags);
  };
  // One event reports both gaining and losing the focus, so the direction is read from the editor
  // itself.
  editor->OnFocusChange = [this](TObject*) {
    if (!FEditor) return;
    if (FEditor->Focused()) {
      EditorFocusIn();
    } else {
      EditorFocusOut();
    }
  };
  // Has to follow the assignment of FEditor, as ApplyTemplate does nothing without it.
  ApplyTemplate();
  CreateLabel(flsAbove);
}

void TDEditField::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  // The part's template is the fallback of EffectiveTemplate, so a change of part can change the
  // template in force.
  ApplyTemplate();
  TCustomDataPart* part = DataPart();
  if (!part) {
    // Without a part this makes the editor read-only and hides the buttons left from the former
    // part.
    UpdateButtons();
    return;
  }
  // The two handlers bracket a run of one of the part's actions: the first may lock the form, the
  // second unlocks it and may carry the edit on to the next field.
  part->OnSettingStarted = [this](TCustomDataPart* sender, TDPAction* action) {
    PartSettingStarted(sender, action);
  };
  part->OnSettingFinished = [this](TCustomDataPart* sender, TDPAction* action, bool success) {
    PartSettingFinished(sender, action, success);
  };
  if (auto* attr = dynamic_cast<TDPAttr*>(part); attr && !IsLoading()) {
    // Only ever switched on here, and not while loading, so a loaded field keeps its setting and
    // an attribute of another type leaves the flag alone.
    if (ShowsDateOrNumber(*attr)) FHideZeroValue = true;
  }
  UpdateButtons();
}

void TDEditField::ResolveLinks() {
  TEditableDataFieldCustom::ResolveLinks();
  if (!FEditor) return;
  TCustomDataPart* part = DataPart();
  if (part && part->IsDirectEdit() && part->DefaultAction()) {
    // Clears this one style bit and keeps the rest; a part without a default action, or one not
    // edited directly, keeps the style whole.
    FEditor->Text().SetTextStyle(FEditor->Text().TextStyle() & ~tsSemiMultiline);
  }
  UserHintChanged();
}

// Design mode and a missing part both count as not editable. The EditableProp switch is not part
// of this answer; UpdateButtons adds it.
bool TDEditField::IsRunEditable() {
  TCustomDataPart* part = DataPart();
  return IsRunMode() && part && part->CanEdit();
}

bool TDEditField::ValueIsEmpty() {
  TCustomDataPart* part = DataPart();
  if (!part) return true;
  // An atom decides when there is one, so a number 0 is hidden only if its own IsEmpty says so.
  // The text is asked only without an atom.
  if (TAtomValue* atom = part->GetAtomValue()) return atom->IsUnset() || atom->IsEmpty();
  return part->GetValueText().empty();
}

void TDEditField::ShowValue() {
  if (!FEditor) return;
  if (IsRunMode() && DataPart()) {
    // What the user is typing is not replaced: not by the value of an edit that is just starting
    // (its start may re-read the value) nor by anything in a field entered over "###".
    const bool editing = FEditor->Text().IsEditing();
    // Both flags matter only during an edit. If the source is re-read while the user types over
    // "###", his text, the tint and FInvalidValue all stay.
    const bool keepText = editing && (FStartingEdit || FRestoreInvalid);
    try {
      // Blanking waits until the edit is over, so an empty value does not wipe the editor under
      // the user's hands.
      if (FHideZeroValue && !editing && ValueIsEmpty()) {
        FEditor->SetTextSilently(std::string());
      } else {
        const std::string text = DataPart()->GetValueText();
        // An edit whose text already equals the value is left untouched; one that differs is
        // replaced unless keepText holds.
        if (!keepText && !(editing && FEditor->Text().GetUnformattedText() == text)) {
          FEditor->SetFormattedTextSilently(text);
        }
      }
      if (!keepText) {
        FInvalidValue = false;
        // A value shown again has its own background back.
        RestoreColor();
      }
    } catch (const std::exception&) {
      // A value that cannot be read ends as "###" instead of an exception, so one bad field does
      // not stop the caller.
      if (!keepText) ShowInvalid();
    }
  }
  // Runs in design mode and after a failed read as well, since the buttons and the read-only look
  // do not depend on the text.
  UpdateButtons();
}

void TDEditField::ShowInvalid() {
  if (!FEditor) return;
  FEditor->SetTextSilently(kEditFieldInvalidText);
  // A negative FSavedColor means that nothing is saved. Without this test a second ShowInvalid in
  // a row would save the tint as the field's own colour and blend red into it again.
  if (FSavedColor < 0) {
    FSavedColor = static_cast<std::uint32_t>(FEditor->Color());
    FEditor->SetColor(BlendColors(plat::ColorToRGB(FEditor->Color()), plat::clRed,
                                  kEditFieldInvalidTint));
  }
  FInvalidValue = true;
}

void TDEditField::RestoreColor() {
  if (!FEditor || FSavedColor < 0) return;
  FEditor->SetColor(static_cast<plat::TColor>(FSavedColor));
  // Back to "nothing saved", which makes a repeated call harmless and lets the next ShowInvalid
  // save the colour afresh.
  FSavedColor = -1;
}

void TDEditField::RefreshView() {
  // The tint comes off before the inherited refresh, which so meets the field's own colour;
  // ShowValue puts it back if the value is still unreadable.
  RestoreColor();
  TEditableDataFieldCustom::RefreshView();
  UserHintChanged();
  ShowValue();
}

void TDEditField::DataChanged() {
  TEditableDataFieldCustom::DataChanged();
  ShowValue();
}

void TDEditField::PropChanged(TDPProp* prop) {
  TEditableDataFieldCustom::PropChanged(prop);
  if (!FEditor || !prop) return;
  if (prop == VisibleProp()) {
    FEditor->SetVisible(prop->AsBoolean(true));
  } else if (prop == UnlockedProp()) {
    FEditor->SetEnabled(prop->AsBoolean(true));
  } else if (prop == EditableProp()) {
    // The switch is only one of the conditions for writing, so the whole state is computed again
    // rather than set from this property.
    UpdateButtons();
  }
}

void TDEditField::UserHintChanged() {
  if (!FEditor || IsLoading()) return;
  const std::string& hint = UserHint();
  FEditor->SetHint(hint);
  FEditor->SetShowHint(!hint.empty());
}

void TDEditField::SaveToMaker(TObjMaker& maker) {
  // The tint is a state of the run, never the field's colour: the control's state, written
  // after this record, must hold the colour from before it.
  RestoreColor();
  TEditableDataFieldCustom::SaveToMaker(maker);
}

// --- Action buttons ------------------------------------------------------------------------------

void TDEditField::UpdateButtons() {
  if (!FEditor) return;
  TCustomDataPart* part = DataPart();
  const bool run = IsRunMode();
  const bool editable = IsRunEditable();
  // A field without the property counts as switched on.
  const bool switchOn = EditableProp() ? EditableProp()->AsBoolean(true) : true;
  // Direct typing needs all of these. A part that can edit only through its action gives editable
  // true and writable false: the editor is read-only yet takes the focus, so that Enter can reach
  // EditorKey.
  const bool writable = switchOn && editable && part && part->IsDirectEdit();
  TPanelOptions options = FEditor->Options();
  options = writable ? (options & ~poReadOnly) : (options | poReadOnly);
  if (editable || !run) {
    options |= poFocusable;
  } else {
    options &= ~poFocusable;
  }
  if (options != FEditor->Options()) FEditor->SetOptions(options);
  FEditor->SetTabStop(editable || !run);
  // Set before the actions are read below, so that the choice of buttons works from the new state.
  if (part) part->SetActionsHidden(!switchOn);

  if (FShowPopupMenu) {
    // One drop-down button whenever the part offers an action.
    FButtonActions.clear();
    if (!HasSelectedAction()) {
      SetButtonCount(0);
      return;
    }
    SetButtonCount(1);
    TKRButton* button = FEditor->GetRightButton(0);
    if (!button) button = FEditor->AddButton(dbsRight, 0);
    // The slot may have served an action before, so that action is detached before the button gets
    // its own picture, hint and click.
    button->SetAction(nullptr);
    button->Text().SetText(std::string());
    button->Image().SetImageAddr(kEditFieldMenuImage);
    button->SetHint(kEditFieldMenuHint);
    button->SetShowHint(true);
    button->SetVisible(true);
    button->OnClick = [this](TObject*) { PopupActionMenu(); };
    return;
  }
  std::vector<TDPAction*> actions;
  TKRActionList* list = part ? part->ActionList() : nullptr;
  for (int i = 0; list && i < list->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(list->GetAction(i));
    // A disabled action still gets its button. The order of the list is the order of the slots.
    if (action && action->Visible() && action->Selected()) actions.push_back(action);
  }
  SetActionButtons(actions);
}

// Asks neither Visible nor Enabled, so the menu button can stand while PopupActionMenu finds
// nothing to offer.
bool TDEditField::HasSelectedAction() const {
  TCustomDataPart* part = DataPart();
  TKRActionList* list = part ? part->ActionList() : nullptr;
  for (int i = 0; list && i < list->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(list->GetAction(i));
    if (action && action->Selected()) return true;
  }
  return false;
}

// Only lowers the count; callers add missing buttons themselves and must have checked FEditor.
// With 3 buttons and need 1, slots 1 and 2 are hidden at once and the posted call removes them.
void TDEditField::SetButtonCount(int need) {
  const int have = FEditor->RightButtonCount();
  if (need >= have) {
    // Also cancels a shrink still waiting: if 3 buttons are needed again before the posted call
    // runs, that call finds -1 and removes nothing.
    FPendingButtonCount = -1;
    return;
  }
  // A button may be the one whose click is being handled: the slots go later, and meanwhile
  // the ones not needed are hidden.
  FPendingButtonCount = need;
  // The handle travels in place of a pointer because the field may be destroyed before the call
  // runs. The count is read from the field only then, so the latest one applies.
  AppSignals().PostCallOnce(&TDEditField::DeferredShrink,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
  for (int i = need; i < have; ++i) {
    if (TKRButton* button = FEditor->GetRightButton(i)) button->SetVisible(false);
  }
}

void TDEditField::SetActionButtons(const std::vector<TDPAction*>& actions) {
  if (!FEditor) return;
  const int need = static_cast<int>(actions.size());
  // A source's re-read shows every field again: a field whose buttons already stand for these
  // actions has nothing to redo.
  if (actions == FButtonActions && FPendingButtonCount < 0 && FEditor->RightButtonCount() == need &&
      ButtonsShow(actions)) {
    return;
  }
  SetButtonCount(need);
  for (int i = 0; i < need; ++i) {
    TKRButton* button = FEditor->GetRightButton(i);
    if (!button) button = FEditor->AddButton(dbsRight, i);
    if (button->Action() != actions[static_cast<std::size_t>(i)]) {
      // The slot may be the former menu button, whose handler would otherwise go on opening the
      // menu.
      button->OnClick = nullptr;
      button->SetAction(actions[static_cast<std::size_t>(i)]);
    }
    // Image only: the caption is the hint's.
    button->Text().SetText(std::string());
    button->SetShowHint(true);
    // A slot hidden by an earlier, cancelled shrink is used again here and has to be brought back.
    button->SetVisible(true);
  }
  // Taking the action's caption sized a button to it: the editor squares its buttons again, so
  // that each shows its picture inside the frame.
  FEditor->Realign();
  // Recorded last, so an exception halfway does not leave the new list looking finished. The
  // pointers are kept for comparison only.
  FButtonActions = actions;
}

// Compares the buttons themselves, not just the remembered list: a caption that has come back or a
// hidden button makes SetActionButtons redo them.
bool TDEditField::ButtonsShow(const std::vector<TDPAction*>& actions) const {
  for (std::size_t i = 0; i < actions.size(); ++i) {
    TKRButton* button = FEditor->GetRightButton(static_cast<int>(i));
    if (!button || button->Action() != actions[i] || !button->Visible() ||
        !button->Text().Text().empty() || !button->ShowHint()) {
      return false;
    }
  }
  return true;
}

void TDEditField::DeferredShrink(void* handle) {
  // Undoes the cast made when posting; the lookup gives nil for a field that has been destroyed.
  auto* self = plat::GlobalHandleTable().Lookup<TDEditField>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (self) self->ApplyButtonSlots();
}

void TDEditField::ApplyButtonSlots() {
  // Taking the count and clearing it in one step makes a second posted call do nothing.
  const int count = std::exchange(FPendingButtonCount, -1);
  if (!FEditor || count < 0 || count >= FEditor->RightButtonCount()) return;
  FEditor->SetRightButtonSlots(count);
}

void TDEditField::PopupActionMenu() {
  TCustomDataPart* part = DataPart();
  if (!FEditor || !part) return;
  if (!FActionMenu) FActionMenu = new TKRPopupMenu(this);
  // The menu is built once but filled at each opening, because which actions are selected and
  // enabled can change in between.
  FActionMenu->Items()->Clear();
  TKRActionList* list = part->ActionList();
  for (int i = 0; list && i < list->Count(); ++i) {
    auto* action = dynamic_cast<TDPAction*>(list->GetAction(i));
    if (action && action->Selected() && action->Enabled()) {
      TKRMenuItem::CreateForAction(FActionMenu, action);
    }
  }
  // Can happen with the button visible, as the button needs a selected action and the menu an
  // enabled one too.
  if (FActionMenu->Items()->Count() == 0) return;
  TKRButton* button = FEditor->GetRightButton(0);
  const plat::TRect rect = button ? button->GetScreenRect() : FEditor->GetScreenRect();
  FActionMenu->SetPopupComponent(FEditor);
  FActionMenu->Popup(rect.Left, rect.Bottom);
}

// --- Editing -------------------------------------------------------------------------------------

void TDEditField::EditorKey(TObject*, std::uint16_t& key, plat::TShiftState shift) {
  // Only a bare Enter is handled; with Shift, Ctrl or Alt the key passes on unchanged.
  if (key != plat::VK_RETURN || (shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) != 0) {
    return;
  }
  TCustomDataPart* part = DataPart();
  // A directly edited part takes its Enter in EditorEditEnd instead, through efEnterKey.
  if (!part || part->IsDirectEdit() || !part->DefaultAction()) return;
  key = 0;
  // Set before the action starts, since PartSettingFinished reads it and may be called before
  // ExecuteWith returns.
  FContinueAfterAction = true;
  part->DefaultAction()->ExecuteWith(FEditor);
}

void TDEditField::EditorEditStart(TObject*) {
  // Drops a wish left by an earlier Enter, so that an action finishing later does not move the
  // user on.
  FContinueAfterAction = false;
  TCustomDataPart* part = DataPart();
  if (!part) return;
  // The editor starts again after an Enter that applied its source and closed it: nothing
  // begins on a closed source.
  if (TClDataSource* source = PartDataSource(); source && source->IsClosed()) return;
  // While this is set, ShowValue leaves the text of the running edit alone. It is cleared on
  // failure too, or later values would be kept out of every edit.
  FStartingEdit = true;
  try {
    part->EnsureModifying();
  } catch (...) {
    FStartingEdit = false;
    throw;
  }
  FStartingEdit = false;
}

void TDEditField::EditorFocusIn() {
  if (!FEditor) return;
  if (FInvalidValue) {
    // Typing starts from nothing: neither "###" nor a template is left in the way.
    FEditor->Text().DisplayTemplate = "*";
    FEditor->SetTextSilently(std::string());
    FRestoreInvalid = true;
    return;
  }
  // A value blanked by FHideZeroValue is shown in full while the field has the focus;
  // EditorEditEnd blanks it again.
  if (FHideZeroValue && FEditor->Text().Text().empty() && DataPart() && IsRunMode()) {
    try {
      FEditor->SetFormattedTextSilently(DataPart()->GetValueText());
    } catch (const std::exception&) {
      ShowInvalid();
    }
  }
}

void TDEditField::EditorFocusOut() {
  // A field entered over "###" that never started an edit (a read-only one) shows it again.
  if (!FEditor || !FRestoreInvalid || FEditor->Text().IsEditing()) return;
  FRestoreInvalid = false;
  ApplyTemplate();
  ShowInvalid();
}

void TDEditField::EditorEditEnd(TObject*, std::uint8_t& flags) {
  const bool changed = (flags & efKeepText) != 0;
  const bool committed = (flags & efAccepted) != 0;
  const bool enter = (flags & efEnterKey) != 0;
  // The notifier's messages and SetValueText can lead to the destruction of this field, so Gone is
  // tested after each of them before a member is touched.
  const plat::TFreeWatch watch(this);
  const bool restore = FRestoreInvalid;
  const auto restoreInvalid = [&] {
    if (watch.Gone || !restore || !FEditor) return;
    FRestoreInvalid = false;
    ApplyTemplate();
    ShowInvalid();
  };
  try {
    TCustomDataPart* part = DataPart();
    TScenarioNotifier& notifier = Notifier();
    // The notifier is given its target and context before ShowBefore. If that refuses, nothing is
    // written and efEnterKey stays in the flags.
    notifier.Target = FEditor;
    notifier.ContextText = GetDisplayName();
    if (part && notifier.ShowBefore()) {
      if (watch.Gone) return;
      FContinueAfterAction = enter;
      // Only a change or the user's Enter writes: the shown text may be rounded or cut by the
      // template, and leaving the field untouched must not store it over the whole value. An
      // unreadable value left untouched is not written back as the empty text the field showed
      // while it had the focus.
      const bool write =
          restore ? changed : ((committed && (changed || enter)) || (changed && enter));
      // For an ordinary value, accepted plus changed, accepted plus Enter, and changed plus Enter
      // each write; any one flag alone does not. For a field entered over "###", Enter without a
      // change writes nothing.
      if (write && FEditor) part->SetValueText(FEditor->Text().GetUnformattedText());
      if (watch.Gone) return;
      if (FHideZeroValue && FEditor && !restore && ValueIsEmpty()) {
        FEditor->SetTextSilently(std::string());
      }
      notifier.ShowAfter();
      if (watch.Gone) return;
      if (enter) {
        // The field goes on along the edit chain itself: the form does not take the Enter.
        flags &= static_cast<std::uint8_t>(~efEnterKey);
        TClDataSource* source = PartDataSource();
        // The write may have closed the source, and then there is no further field to edit.
        if (!(source && source->IsClosed())) EditNextOrApply();
      }
    }
  } catch (...) {
    restoreInvalid();
    throw;
  }
  restoreInvalid();
}

// Starts at the parent and stops at the nearest form, even if that has no suitable control, so
// outer forms are never touched.
void TDEditField::SetFormInputEnabled(bool enabled) {
  for (TCustomScenarioEntity* entity = ParentEntity(); entity; entity = entity->ParentEntity()) {
    if (dynamic_cast<TCustomFormEntity*>(entity)) {
      if (auto* control = dynamic_cast<TKRCustomPanel*>(entity->GetControl())) {
        control->SetEnabled(enabled);
      }
      return;
    }
  }
}

void TDEditField::PartSettingStarted(TCustomDataPart*, TDPAction* action) {
  if (action && action->LockForm()) SetFormInputEnabled(false);
}

void TDEditField::PartSettingFinished(TCustomDataPart* part, TDPAction* action, bool success) {
  if (action && action->LockForm()) {
    // Done whether or not the action succeeded, and before SetFocus, because a control on a
    // disabled form cannot take the focus.
    SetFormInputEnabled(true);
    try {
      if (FEditor) FEditor->SetFocus();
    } catch (const std::exception&) {
      // A control that cannot take the focus now keeps the user where he is.
    }
  }
  // The edit moves on only after a successful default action that was started by Enter; other
  // actions leave the user in this field.
  if (action && part && action == part->DefaultAction() && success && FContinueAfterAction) {
    AppSignals().PostCallOnce(&TDEditField::DeferredEditNext,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
  }
  // The wish serves one action only, whatever its outcome.
  FContinueAfterAction = false;
}

void TDEditField::DeferredEditNext(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TDEditField>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (self) self->EditNextOrApply();
}

void TDEditField::StartEdit() {
  TCustomDataPart* part = DataPart();
  if (!FEditor || !part) return;
  if (!part->DefaultAction() || part->IsDirectEdit()) {
    FEditor->SetFocus();
    // Taking the focus may already have started the edit, so it is begun only if none is running;
    // a read-only editor just keeps the focus.
    if (!FEditor->Text().IsEditing() && !FEditor->HasOptions(poReadOnly)) {
      FEditor->BeginTextEdit(1);
    }
    return;
  }
  // Arriving along the edit chain only focuses the field. The action waits for the user's Enter in
  // EditorKey instead of running at each step of the chain.
  if (EditStartReason() == ferEditChain) {
    FEditor->SetFocus();
    return;
  }
  part->DefaultAction()->ExecuteWith(FEditor);
}

// --- TDEditPropPanel -----------------------------------------------------------------------------

TDEditPropPanel::TDEditPropPanel(plat::TComponent* owner) : TDataFieldPropPanel(owner) {
  SetCaption("Редактор");
  SetImageAddr("attribute");
  TLayoutSaver saver;
  SetCurrentLayout(OwnLayout());
  FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckLeft);
  FHideZero = LayoutAddCheckBox("Скрыть нулевые значения", nullptr);
  FAutoSelect = LayoutAddCheckBox("Автовыделение текста при фокусировке", nullptr);
  FPopupMenu =
      LayoutAddCheckBox("Показ выпадающего меню с действиями вместо кнопок", nullptr);
}

TDEditField* TDEditPropPanel::EditField() const { return dynamic_cast<TDEditField*>(Entity()); }

void TDEditPropPanel::LoadValues() {
  TDataFieldPropPanel::LoadValues();
  TDEditField* field = EditField();
  TCustomDataPart* part = field ? field->DataPart() : nullptr;
  // Kind 0 stands for "no part"; the controls are still filled, with empty templates.
  FTemplate->SetKind(static_cast<std::uint8_t>(part ? AtomClassKind(part->ValueClass()) : 0));
  FTemplate->SetDefaultTemplate(part ? part->GetTemplate() : std::string());
  // The field's own template is loaded, not the effective one, so applying the panel does not turn
  // the part's template into the field's.
  FTemplate->SetTemplate(field ? field->Template() : std::string());
  FHideZero->SetChecked(field && field->HideZeroValue());
  // The box asks the opposite of what the field stores: DenyAutoSelect false gives a checked box,
  // and ApplyValues negates it again.
  FAutoSelect->SetChecked(field && !field->DenyAutoSelect());
  FPopupMenu->SetChecked(field && field->ShowPopupMenu());
}

void TDEditPropPanel::ApplyValues() {
  TDataFieldPropPanel::ApplyValues();
  TDEditField* field = EditField();
  if (!field) return;
  // The setters with an equality test skip unchanged values, so applying an untouched template or
  // menu setting rebuilds nothing.
  field->SetTemplate(FTemplate->GetTemplate());
  field->SetHideZeroValue(FHideZero->Checked());
  field->SetDenyAutoSelect(!FAutoSelect->Checked());
  field->SetShowPopupMenu(FPopupMenu->Checked());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterEditFieldClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  if (!ScenarioEntityClassList().Contains(&TDEditField::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDEditField::ClassInfo()});
  }
  // Called without a Contains test, unlike the registrations around it, so repeated runs rely on
  // this function accepting a class it already has.
  RegisterDataFieldClasses({&TDEditField::ClassInfo()});
  TClassList& panels = StoredClassList();
  if (!panels.Contains(&TDEditPropPanel::ClassInfo())) {
    panels.RegisterClass(&TDEditPropPanel::ClassInfo());
  }
}

}  // namespace kr
