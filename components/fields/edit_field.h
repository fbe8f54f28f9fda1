// The text field: a data field that shows its part's value as text in a data editor (TKRData)
// and lets the user type it, with the part's actions as buttons inside the editor's frame (one
// per action, or one drop-down button with a menu of them). A value that cannot be read shows
// "###" on a reddish background; the editor's own colour is kept aside and restored before the
// field is refreshed or saved, so the tint is never stored.
//
// Field record, after the data field's: the published properties "Template", "HideZeroValue",
// "DenyAutoSelect" and "ShowPopupMenu", left out at their defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "platform/handle_table.h"
#include "platform/published.h"

namespace kr {

class TDPAction;
class TKRButton;
class TKRCheckBox;
class TKRData;
class TKRPopupMenu;
class TTemplateField;

// What the field shows for a value it cannot read or show.
inline constexpr const char* kEditFieldInvalidText = "###";
// The drop-down button of the actions' menu.
inline constexpr const char* kEditFieldMenuImage = "res>ctl_combo_down";
inline constexpr const char* kEditFieldMenuHint = "Выпадающее меню с действиями";
// The weight of red in the tint of an unreadable value (of 256).
inline constexpr int kEditFieldInvalidTint = 40;
// The size of a field made (not loaded).
inline constexpr int kEditFieldWidth = 100;
inline constexpr int kEditFieldHeight = 20;

class TDEditField : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TDEditField, TEditableDataFieldCustom)
  KR_PUBLISHED(TDEditField, TEditableDataFieldCustom,
               plat::StringProp<&TDEditField::FTemplate, &TDEditField::SetTemplate>("Template"),
               plat::BooleanProp<&TDEditField::FHideZeroValue, &TDEditField::SetHideZeroValue>(
                   "HideZeroValue", false),
               plat::BooleanProp<&TDEditField::FDenyAutoSelect,
                                 &TDEditField::SetDenyAutoSelect>("DenyAutoSelect", false),
               plat::BooleanProp<&TDEditField::FShowPopupMenu, &TDEditField::SetShowPopupMenu>(
                   "ShowPopupMenu", false))

  explicit TDEditField(plat::TComponent* owner = nullptr);
  ~TDEditField() override;

  // --- Published properties ---
  // The own display and entry template; empty: the part's.
  const std::string& Template() const { return FTemplate; }
  // Applied to the editor at once when it exists.
  void SetTemplate(const std::string& value);
  // An empty value is shown as an empty editor.
  bool HideZeroValue() const { return FHideZeroValue; }
  void SetHideZeroValue(bool value);
  // The whole text is not selected when the editor takes the focus.
  bool DenyAutoSelect() const { return FDenyAutoSelect; }
  void SetDenyAutoSelect(bool value);
  // One drop-down button with the actions' menu instead of a button per action.
  bool ShowPopupMenu() const { return FShowPopupMenu; }
  void SetShowPopupMenu(bool value);

  // --- State ---
  TKRData* Editor() const { return FEditor; }
  // The editor shows "###" for a value it could not show.
  bool InvalidValue() const { return FInvalidValue; }
  // The editor's colour before the tint; -1 when none is kept.
  std::int64_t SavedColor() const { return FSavedColor; }
  // Going on along the edit chain is due once the running action ends.
  bool ContinueAfterAction() const { return FContinueAfterAction; }
  // The actions' drop-down menu; nil until first shown.
  TKRPopupMenu* ActionMenu() const { return FActionMenu; }
  // The actions the buttons stand for, in slot order (empty with the drop-down button).
  const std::vector<TDPAction*>& ButtonActions() const { return FButtonActions; }
  // The template in use: the own one, else the part's.
  std::string EffectiveTemplate();
  // Fills the actions' menu with the Selected and enabled actions of the part and pops it up
  // under the drop-down button.
  void PopupActionMenu();

  // --- Overrides of the data field ---
  void StartEdit() override;
  void BindDataPart() override;
  void ShowValue() override;
  bool AcceptsValueType(const TDPValueType& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 1; }

  // --- Overrides of the entity ---
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  std::string GetKindCaption() override;
  void CreateView() override;
  void ResolveLinks() override;
  void RefreshView() override;
  void DataChanged() override;
  void PropChanged(TDPProp* prop) override;
  void UserHintChanged() override;
  void SaveToMaker(TObjMaker& maker) override;

 private:
  // The template on the editor text and the auto-select rule that follows it.
  void ApplyTemplate();
  // The saved colour back on the editor; nothing when none is kept.
  void RestoreColor();
  // "###" on the tinted editor.
  void ShowInvalid();
  // The editability look, focus rule and the action buttons.
  void UpdateButtons();
  // The buttons per action: grows at once, shrinks later.
  void SetActionButtons(const std::vector<TDPAction*>& actions);
  // Whether the right buttons stand, visible and image-only, for these actions.
  bool ButtonsShow(const std::vector<TDPAction*>& actions) const;
  // The right slots: a larger count at once, a smaller one through a deferred call (the extra
  // buttons hidden meanwhile).
  void SetButtonCount(int need);
  // The part offers at least one action (Selected).
  bool HasSelectedAction() const;
  void ApplyButtonSlots();
  static void DeferredShrink(void* handle);
  static void DeferredEditNext(void* handle);
  // Run mode, a part, and the part can edit.
  bool IsRunEditable();

  // The editor's events.
  void EditorKey(TObject* sender, std::uint16_t& key, plat::TShiftState shift);
  void EditorEnter(TObject* sender);
  void EditorEditStart(TObject* sender);
  void EditorFocusIn();
  void EditorFocusOut();
  void EditorEditEnd(TObject* sender, std::uint8_t& flags);
  // The part's events.
  void PartSettingStarted(TCustomDataPart* part, TDPAction* action);
  void PartSettingFinished(TCustomDataPart* part, TDPAction* action, bool success);
  // The input of the field's form on or off.
  void SetFormInputEnabled(bool enabled);
  // The part's value holds nothing.
  bool ValueIsEmpty();

  std::string FTemplate;
  bool FHideZeroValue = false;
  bool FDenyAutoSelect = false;
  bool FShowPopupMenu = false;

  TKRData* FEditor = nullptr;  // the entity's control
  TKRPopupMenu* FActionMenu = nullptr;  // owned as a component of the field
  bool FContinueAfterAction = false;
  std::int64_t FSavedColor = -1;
  bool FInvalidValue = false;
  bool FRestoreInvalid = false;
  // The button count a deferred call still has to set; -1 when none is due.
  int FPendingButtonCount = -1;
  std::vector<TDPAction*> FButtonActions;
  // Set while the editor's edit start is handled.
  bool FStartingEdit = false;
  plat::TObjectHandle<TDEditField> FHandle{this};
};

// "Редактор": the field panel's forced refresh, the own template and the three check boxes.
class TDEditPropPanel : public TDataFieldPropPanel {
 public:
  KR_CLASS(TDEditPropPanel, TDataFieldPropPanel)
  explicit TDEditPropPanel(plat::TComponent* owner = nullptr);

  TTemplateField* TemplateField() const { return FTemplate; }
  TKRCheckBox* HideZeroCheck() const { return FHideZero; }
  TKRCheckBox* AutoSelectCheck() const { return FAutoSelect; }
  TKRCheckBox* PopupMenuCheck() const { return FPopupMenu; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TDEditField* EditField() const;

  TTemplateField* FTemplate = nullptr;  // children of the panel
  TKRCheckBox* FHideZero = nullptr;
  TKRCheckBox* FAutoSelect = nullptr;
  TKRCheckBox* FPopupMenu = nullptr;
};

// Registers the text field in the entity and data-field class lists and its panel in the global
// class list (the module's start; repeatable).
void RegisterEditFieldClasses();

}  // namespace kr
