// The plain standard fields a designer places on forms and desktops: the drop-down list of the
// values of an enumeration (TDComboField), the check box of a logical value (TDCheckField) and
// the button that runs one action of its data part (TFieldActionButton).
//
// Each field builds its control hidden (the layout shows it). The list and the check box hand
// what the user chose to the part's SetValueText, between the notifier's before- and
// after-messages; the action button runs the first Selected action of its part.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/data/data_field.h"

namespace kr {

class TAtomValue;
class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRImage;

// The entity lies in a designer form or desktop and is itself a place for fields: its item kind
// is 2 (a designer form, or a panel on one) or 1 (a desktop, or a panel on one), not 3 (a grid,
// which takes columns). The place of every standard field except the reference button and icon.
bool IsDesignFormOrDesktop(TCustomScenarioEntity* container);
// The same for one item kind: 1 desktop, 2 designer form.
bool IsDesignPlaceOfKind(TCustomScenarioEntity* container, int itemKind);
// The form the entity belongs to (the nearest form entity up its tree, itself included); nil
// when none.
TCustomScenarioEntity* OwnFormOf(TCustomScenarioEntity* entity);
// Takes the input of the form's window (or its control) away or gives it back.
void SetFormInputEnabled(TCustomScenarioEntity* form, bool enabled);
// The item kind (1 desktop, 2 designer form) of the entity's nearest designer-form container;
// 0 when it has none.
int DesignContainerItemKind(TCustomScenarioEntity* container);

// "Выпадающий список": the values of the part's enumeration as items; the read-only look unless
// the part can edit; no switch applies.
class TDComboField : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TDComboField, TEditableDataFieldCustom)
  explicit TDComboField(plat::TComponent* owner = nullptr);
  ~TDComboField() override;

  // The list box; nil before the view is built.
  TKRComboBox* Combo() const { return FCombo; }

  bool AcceptsValueType(const TDPValueType& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 2; }

  void CreateView() override;
  void BindDataPart() override;
  void ShowValue() override;
  void RefreshView() override;
  std::string GetKindCaption() override { return ClassCaption(); }

 private:
  // Every value of the part's value class with its text; the look follows CanEdit.
  void FillItems();
  void ComboChanged(TObject* sender);

  TKRComboBox* FCombo = nullptr;  // owned by the entity as a component
  bool FShowing = false;          // the change handler is detached while the value is shown
  // The items' values, in item order (an item's data is its index here).
  std::vector<std::unique_ptr<TAtomValue>> FValues;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
};

// "Чекбокс": a logical value; the box writes "true" or "false".
class TDCheckField : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TDCheckField, TEditableDataFieldCustom)
  explicit TDCheckField(plat::TComponent* owner = nullptr);
  ~TDCheckField() override;

  TKRCheckBox* CheckBox() const { return FCheck; }

  bool AcceptsValueType(const TDPValueType& value) const override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 0; }

  void CreateView() override;
  void BindDataPart() override;
  void ShowValue() override;
  void RefreshView() override;
  void PropChanged(TDPProp* prop) override;
  void UserHintChanged() override;
  void ResolveLinks() override;
  TKRImage* GetImage() override;
  void UpdateLabel() override;
  std::string GetKindCaption() override { return ClassCaption(); }

 private:
  // Whether the box may change now (run mode: the before-message allows; design mode: never).
  bool BeforeChange();
  void Changed(TObject* sender);
  // The read-only look by mode, part and the editability switch.
  void UpdateLook();
  void ApplyHint();

  TKRCheckBox* FCheck = nullptr;  // owned by the entity as a component
  bool FShowing = false;
  std::unique_ptr<TKRImage> FImage;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
};

// "Кнопка действия": runs the first Selected action of its part.
class TFieldActionButton : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TFieldActionButton, TEditableDataFieldCustom)
  explicit TFieldActionButton(plat::TComponent* owner = nullptr);
  ~TFieldActionButton() override;

  TKRButton* Button() const { return FButton; }
  // The action the button runs; nil when the part offers none.
  TDPAction* Action() const { return FAction; }

  bool AcceptsValueType(const TDPValueType& value) const override { return true; }
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 2; }

  void CreateView() override;
  void BindDataPart() override;
  void ShowValue() override;
  void PropChanged(TDPProp* prop) override;
  void RefreshView() override;
  void DataChanged() override;
  std::string GetKindCaption() override { return ClassCaption(); }

  // A plain click in run mode: the action runs with the button as its target when it is enabled
  // and visible.
  void Click();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Chooses the action again and shows it (image, text, enabled state, hint).
  void UpdateAction();
  void ButtonClicked(TObject* sender, std::intptr_t parameter);
  void SettingStarted(TDPAction* action);
  void SettingFinished(TDPAction* action);

  TKRButton* FButton = nullptr;  // owned by the entity as a component
  TDPAction* FAction = nullptr;  // owned by the part
};

}  // namespace kr
