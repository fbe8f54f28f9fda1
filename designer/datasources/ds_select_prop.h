// The binding of scenario entities to a data source of their form as a property, "Источник
// данных", edited in the property window and on a tool bar: a combo box of the data sources that
// the selected entities' form provides, with a button that opens the chosen source's properties.
// The property carries no value cell, so templates never store or apply the binding. The
// designer module's start registers the adapter with the program's property manager.
#pragma once

#include "components/base/com_props.h"
#include "components/data/ds_pickers.h"
#include "platform/component.h"

namespace kr {

class TKRAction;
class TKRButton;
class TScenarioDataSource;

inline constexpr const char* kDSSelectPropUid = "A5BE536B8B68457B87C731377CD5139D";
inline constexpr const char* kDSSelectCategory = "Источники данных";
inline constexpr const char* kDSSelectCaption = "Источник данных";
// The question before entities bound to a source are bound to another one.
inline constexpr const char* kDSChangeCaption = "Смена источника данных";
inline constexpr const char* kDSChangeText = "Будут сброшены настройки атрибутов. Продолжить?";

// Value: a data source (not owned; nil for none). A source freed while held reads as none.
class TCPropDSSelect : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropDSSelect, comprops::TComPropCustom)
  TCPropDSSelect();
  TCPropDSSelect(std::string uid, std::string category, std::string icon = {},
                 std::string caption = {});
  ~TCPropDSSelect() override;

  TScenarioDataSource* DataSource() const;
  // A differing source is stored and shown in the editors.
  void SetDataSource(TScenarioDataSource* source);

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // The other's source; another class raises.
  void AssignValue(const comprops::TComPropCustom& other) override;
  // A disabled property drops its source.
  void Reset() override;
  // No value cell: nil. A given cell is ignored and the entity's own source read again, so that
  // the write a template's applying makes next keeps the binding.
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  class TWatch;
  std::unique_ptr<TWatch> FWatch;  // holds the source and hears of its freeing
};

// "Источник данных" of every scenario entity outside constructor forms and desktops.
class TDSSelectAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDSSelectAdapter, comprops::TComPropAdapter)
  TDSSelectAdapter();
  void ReadProp(comprops::TComPropCustom* prop) override;
  // Moves the entity's reference and rebinds it.
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;
};

// Registers the adapter (kept when registered already).
void RegisterDSSelectPropAdapter(comprops::TPropMan& manager);

// The data sources of the form the selected entities of the designer's session share, and the
// action "Свойства источника" on a button at the right, enabled exactly while a source is chosen.
class TSelectDSCombo : public TDSSelectCombo {
 public:
  explicit TSelectDSCombo(plat::TComponent* owner = nullptr);
  ~TSelectDSCombo() override;

  TKRAction* PropsAction() const { return FPropsAction; }
  TKRButton* PropsButton() const { return FPropsButton; }

  // Every source of the directory the selected entities share, in slot order; none when they do
  // not share one or nothing is selected.
  void Fill();
  // Fill, then the source chosen (added when the list lacks it); nil: nothing chosen.
  void ShowDataSource(TScenarioDataSource* source);
  TCustomDataSource* SelectedDataSource() const { return GetSelectedDS(); }

  void SelectionChanged() override;
  // "Свойства источника": the chosen source's properties, modal; nothing without one.
  void ShowProperties();

 private:
  void UpdateAction();

  TKRAction* FPropsAction = nullptr;  // owned as a component
  TKRButton* FPropsButton = nullptr;
};

// The row editor: the combo 21 high.
class TDSSelectListEditor : public comprops::TListPropEditor {
 public:
  KR_CLASS(TDSSelectListEditor, comprops::TListPropEditor)
  explicit TDSSelectListEditor(plat::TComponent* owner = nullptr);
  ~TDSSelectListEditor() override;

  TSelectDSCombo* Combo() const { return FCombo; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Chosen();

  TSelectDSCombo* FCombo = nullptr;  // owned by the editor
  bool FShowing = false;
};

// The tool-bar editor: the combo at least 200 wide, hint "Источник данных"; enabled and heard
// exactly while the property is enabled.
class TDSSelectTBEditor : public comprops::TTBPropEditor {
 public:
  KR_CLASS(TDSSelectTBEditor, comprops::TTBPropEditor)
  explicit TDSSelectTBEditor(plat::TComponent* owner = nullptr);
  ~TDSSelectTBEditor() override;

  TSelectDSCombo* Combo() const { return FCombo; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void Chosen();

  TSelectDSCombo* FCombo = nullptr;  // owned by the editor
  bool FShowing = false;
};

}  // namespace kr
