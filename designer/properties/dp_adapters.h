// The property adapters of data fields and scenario entities: the editability of a field whose
// data part is not an attribute part, the auto-apply, editability and allowed selection of an
// attribute part, hidden zeros of text fields and text columns, the hint of every scenario
// entity, the refresh after an edit of every editable data field, and the data-bound visibility
// switch of list entities (TCPropDSProp with its list editor TDSPropListEditor). Every property
// is in the category "Общие"; none of the adapters is exclusive.
//
// Hidden zeros: the edit field and the grid's text column are accepted here; modules above add
// their text-field classes through the TDPAdapterServices part (AddHideZeroClass from their
// module record's AddServices). The flag is the class's own "HideZeroValue", a Boolean row of
// its field table or, for the classes that have none, its published Boolean property.
//
// The designer module's start registers the adapters with the program's property manager
// (RegisterDPPropAdapters).
#pragma once

#include <memory>
#include <vector>

#include "components/base/com_props.h"
#include "foundation/containers/class_list.h"
#include "platform/engine_services.h"

namespace kr {

class TClDataSource;
class TCustomDataPart;
class TDPAttr;
class TDPProp;
class TDPPropList;
class TKRButton;
class TKRData;

// --- UIDs ----------------------------------------------------------------------------------------

inline constexpr const char* kDPEditablePropUid = "2DD63EBAFE83479E82B5DEDB552E2D74";
inline constexpr const char* kDPAttrAutoApplyPropUid = "6B435797D3094FF595739A294E0CD648";
inline constexpr const char* kDPAttrEditablePropUid = "4868CD489BE24C8DBCA49756FE1A301B";
inline constexpr const char* kDPAttrSelectablePropUid = "3BDE6DFDEFF3466A8876F0FF8BB79925";
inline constexpr const char* kHideZeroPropUid = "12B89C4FAEF7400283A59CAFFBCF67B4";
inline constexpr const char* kUserHintPropUid = "A5B483433B3D424D930780A2CF7D7B04";
inline constexpr const char* kForceUpdatePropUid = "B07D5174086E419A90BB17A062A2636F";
inline constexpr const char* kEntityVisiblePropUid = "B467E8A6D13E49B3A55B16763DEC5D67";

// The name of the field-table row or published property that hides zero values.
inline constexpr const char* kHideZeroValueName = "HideZeroValue";

// --- What modules above add ----------------------------------------------------------------------

struct TDPAdapterServices {
  // Classes besides the edit field and the grid's text column whose objects (and those of their
  // descendants) get "Скрыть нули".
  std::vector<TClass> HideZeroClasses;
};

// Adds the class to the part as the record holds it (for a module record's AddServices).
void AddHideZeroClass(plat::TEngineServices& services, TClass textFieldClass);

// --- Attribute parts -----------------------------------------------------------------------------

// The part is editable: not switched off, and typed directly or typed then found.
bool DPAttrEditable(const TDPAttr& part);
// The part lets the user select: not switched off, and selected or typed then found.
bool DPAttrSelectable(const TDPAttr& part);
// Sets both: switched off when neither holds (the edit method stays), else the automatic mode
// with the edit method that gives exactly what holds.
void DPAttrApply(TDPAttr& part, bool editable, bool selectable);

// Whether the object has a Boolean "HideZeroValue" (field table or published); its value, false
// when it has none; the write does nothing then.
bool HasHideZeroValue(TObject* object);
bool ReadHideZeroValue(TObject* object);
void WriteHideZeroValue(TObject* object, bool value);

// --- Adapters ------------------------------------------------------------------------------------

// "Редактируемость" of an editable data field whose data part exists and is no attribute part.
class TDPPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDPPropAdapter, comprops::TComPropAdapter)
  TDPPropAdapter();
  // Editable unless the part's edit mode is "always off".
  void ReadProp(comprops::TComPropCustom* prop) override;
  // True gives the automatic mode, false "always off".
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;
};

// "Автоприменение", "Редактируемость" and "Разрешить выбор" of an editable data field whose data
// part is an attribute part.
class TDPAttrPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDPAttrPropAdapter, comprops::TComPropAdapter)
  TDPAttrPropAdapter();
  void ReadProp(comprops::TComPropCustom* prop) override;
  // Editability and selection are written together with the entity's current other half.
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;
};

// "Скрыть нули" (icon "hide_zero") of edit fields, grid text columns and the listed classes.
class THideZeroPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(THideZeroPropAdapter, comprops::TComPropAdapter)
  THideZeroPropAdapter();
  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  // One of the accepted classes that has the flag.
  bool Accepts(TObject* object) const override;
};

// "Подсказка" of every scenario entity.
class TScenarioPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TScenarioPropAdapter, comprops::TComPropAdapter)
  TScenarioPropAdapter();
  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;
};

// "Обновить после редакции" of every editable data field.
class TDataFieldPropAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TDataFieldPropAdapter, comprops::TComPropAdapter)
  TDataFieldPropAdapter();
  void ReadProp(comprops::TComPropCustom* prop) override;
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;
};

// "Видимость" (icon "xeyes") of every entity that holds a list of data-bound switches.
class TEntityDSPropsAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TEntityDSPropsAdapter, comprops::TComPropAdapter)
  TEntityDSPropsAdapter();
  // A copy of the entity's visibility switch with its list's data source; none when the entity
  // has no such switch.
  void ReadProp(comprops::TComPropCustom* prop) override;
  // The entity's visibility switch takes over the property's, only when the entity's list reads
  // from the property's data source; otherwise nothing is written.
  void WriteProp(comprops::TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;
};

// Registers the six adapters (those already registered are left as they are).
void RegisterDPPropAdapters(comprops::TPropMan& manager);

// --- The data-bound switch property --------------------------------------------------------------

// Its value is a list of its own holding at most one switch, and that list's data source. It
// takes no part in templates: its value cell is nil and a cell given to it is ignored.
class TCPropDSProp : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropDSProp, comprops::TComPropCustom)
  TCPropDSProp();
  TCPropDSProp(std::string uid, std::string category, std::string icon = {},
               std::string caption = {});
  ~TCPropDSProp() override;

  // The switch; nil when there is none.
  TDPProp* Switch() const;
  // The list's data source; nil without a switch.
  TClDataSource* DataSource() const;
  // Frees the list; with a switch makes a new one reading from the source and holding it; then
  // shows the value in the editors.
  void SetSwitch(std::unique_ptr<TDPProp> prop, TClDataSource* source);

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  // None: the switch is not edited on a tool bar.
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // A copy of the other's switch with the other's data source; cleared when the other is of
  // another class or has no switch.
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  std::unique_ptr<TDPPropList> FList;
};

// A data field 21 pixels high showing the switch's receiver by its display name, with the
// buttons "view" (choose the receiver in a dialog) and "eraser" (no receiver).
class TDSPropListEditor : public comprops::TListPropEditor {
 public:
  KR_CLASS(TDSPropListEditor, comprops::TListPropEditor)
  explicit TDSPropListEditor(plat::TComponent* owner = nullptr);
  ~TDSPropListEditor() override;

  TKRData* Field() const { return FField; }
  TKRButton* EditButton() const;
  TKRButton* ClearButton() const;
  void ShowValue() override;
  plat::TControl* GetControl() override;

  // The receiver chosen in the modal "EditDPPropDP" dialog next to the button; OK makes it the
  // switch's and tells the property it was edited. Nothing without a switch.
  void EditReceiver(plat::TControl* button);
  // The switch without receiver, and the property told. Nothing without a switch.
  void ClearReceiver();

 private:
  TCPropDSProp* DSProp() const;
  TKRData* FField = nullptr;
};

}  // namespace kr
