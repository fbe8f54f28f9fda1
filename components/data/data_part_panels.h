// The property panels of data parts: the data-part panel base (the edit switch "Редакция",
// base of every part's own panel) and the panel that chooses the kind of a receiver's part and
// hosts that part's own panel, over a working copy that the caller takes when it applies.
#pragma once

#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;
class TKRGroupBox;

// The loss question of the kind choice.
inline constexpr const char* kDataPartKindChangeTitle = "Изменение";
inline constexpr const char* kDataPartKindChangeText =
    "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?";

// The base of the data parts' panels: one check box "Редакция" (checked: dpemAuto, unchecked:
// dpemAlwaysOff).
class TDataPartPropPanel : public TKRPropPanelCustom {
 public:
  // Panels are named by class name (GetPropPanelClass).
  KR_ROOT_CLASS(TDataPartPropPanel)

  explicit TDataPartPropPanel(plat::TComponent* owner = nullptr);
  ~TDataPartPropPanel() override;

  TCustomDataPart* DataPart() const { return FDataPart; }
  // The edited part (not owned); the values are shown again.
  void SetDataPart(TCustomDataPart* part);
  TKRCheckBox* EditBox() const { return FEditBox; }
  // Shows or hides the check box.
  void SetEditBoxVisible(bool visible);

  // Checked when the part's EditMode is not dpemAlwaysOff.
  void LoadValues() override;
  // Checked sets dpemAuto, unchecked dpemAlwaysOff.
  void ApplyValues() override;

 protected:
  // The edited part changed; LoadValues here.
  virtual void DataPartChanged();
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TCustomDataPart* FDataPart = nullptr;
  TKRCheckBox* FEditBox = nullptr;  // child of the panel
};

// The kind chooser of the data-part panels: every kind of the data-part class list that can be
// made, by its caption, with the class as item data; and the part's kind selected (none for nil).
void FillDataPartKinds(TKRComboBox& combo);
void SelectDataPartKind(TKRComboBox& combo, const TCustomDataPart* part);

// "Получатель": the kind of the part ("Тип получателя", every class of the data-part class list
// by its caption, in list order) and the chosen part's own panel ("Свойства получателя"). The
// panel edits a working copy of the part.
class TSelectDataPartPropPanel : public TKRPropPanelCustom {
 public:
  KR_ROOT_CLASS(TSelectDataPartPropPanel)

  explicit TSelectDataPartPropPanel(plat::TComponent* owner = nullptr);
  ~TSelectDataPartPropPanel() override;

  // The part whose copy the panel edits (not owned; nil: none).
  TCustomDataPart* DataPart() const { return FDataPart; }
  void SetDataPart(TCustomDataPart* part);
  // The source a new part gets when there was no working part (not owned).
  TClDataSource* DefaultDataSource() const { return FDefaultDataSource; }
  void SetDefaultDataSource(TClDataSource* source) { FDefaultDataSource = source; }
  // The working part (owned by the panel until taken).
  TCustomDataPart* WorkingPart() const { return FWorkingPart.get(); }
  // Hands the working part over; the caller owns it, the panel has none afterwards.
  std::unique_ptr<TCustomDataPart> TakeDataPart();

  TKRComboBox* KindCombo() const { return FKindCombo; }
  TKRGroupBox* PropsBox() const { return FPropsBox; }
  // The hosted panel of the working part; nil when its class has none.
  TDataPartPropPanel* PartPanel() const { return FPartPanel.get(); }

  // Frees any working part, clones the edited one (same data source) and selects its class.
  void LoadValues() override;
  // Applies the hosted panel.
  void ApplyValues() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void FillKinds();
  // The combo box on the working part's class (none without a part), without reacting.
  void ShowWorkingKind();
  void KindChanged();
  // Frees the hosted panel and hosts the working part's own one.
  void HostPartPanel();

  TCustomDataPart* FDataPart = nullptr;
  TClDataSource* FDefaultDataSource = nullptr;
  std::unique_ptr<TCustomDataPart> FWorkingPart;
  TKRComboBox* FKindCombo = nullptr;  // children of the panel
  TKRGroupBox* FPropsBox = nullptr;
  std::unique_ptr<TDataPartPropPanel> FPartPanel;  // a child control of the group box
  bool FShowing = false;  // the combo box is being set by the panel itself
};

}  // namespace kr
