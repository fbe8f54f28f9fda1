// The editable data field base: a form entity that shows one value through its data part and may
// let the user edit it (text fields, drop-down lists, check boxes, reference buttons, action
// buttons and the fields of reports and variables derive from it). It owns the data part, the
// value-change notifier and three data-bound switches (visible, unlocked, editable), decides the
// edit chain (which field the user goes on to and when the form's data sources are applied), and
// places its label.
//
// The data-field class list holds the field classes by name; FieldClassesFor lists those that
// can show a value in a container. The class operations (AcceptsValueType, CanPlaceIn,
// ClassCaption, ClassImageName, GetCaptionMode) describe the class and read nothing of the
// instance; the list's queries ask a fresh instance of each class.
//
// Field record, after the list entity's fields, only when the field has a data part:
//   "DataPartClass"        STR: the data part's class name (a class of the data-part class list)
//   "DataPart"             the data part's own record as a packed cell tree
//   "ValueChangeNotifier"  the notifier's record as a packed cell tree; only when the
//                          notifier is not empty
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "components/data/dp_prop.h"
#include "components/data/scenario_notifier.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TKRAction;
class TKRCheckBox;
class TKRComboBox;
class TKRCustomPanel;
class TKRTabControl;
class TKRTree;

// Why a field starts editing (BeginEdit; StartEdit of a subclass reads it).
// 1: the data source asked for the field, or the user began; 2: reached through the edit chain
// (or as the next grid column); 3: the first grid column after an object was made in the grid.
inline constexpr std::uint8_t ferUser = 1;
inline constexpr std::uint8_t ferEditChain = 2;
inline constexpr std::uint8_t ferCreatedInGrid = 3;

// Sides of CreateLabel.
inline constexpr int flsLeft = 0, flsAbove = 1, flsRight = 2, flsBelow = 3;

// The caption of a field without a data part, and the line its design caption gains with one.
inline constexpr const char* kDataFieldDisplayName = "Поле ввода/вывода";
inline constexpr const char* kDataFieldReceiverLine = "Получатель: %s";

// Names of the scenario designer's panels a field lists while their classes are registered in
// the global class list.
inline constexpr const char* kDSPropPanelClass = "TSEDSPropPanel";
inline constexpr const char* kActionScriptPanelClass = "TKRActionScriptPropPanel";

class TEditableDataFieldCustom : public TDPListEntity {
 public:
  KR_CLASS(TEditableDataFieldCustom, TDPListEntity)
  KR_PUBLISHED(TEditableDataFieldCustom, TDPListEntity,
               plat::BooleanProp<&TEditableDataFieldCustom::FForceUpdateAfterEdit,
                                 &TEditableDataFieldCustom::FForceUpdateAfterEdit>(
                   "ForceUpdateAfterEdit", false))

  // The notifier and the three switches (added to the property list in the order visible,
  // unlocked, editable); the entity follows the rows of its data source.
  explicit TEditableDataFieldCustom(plat::TComponent* owner = nullptr);
  // Frees the data part and the notifier.
  ~TEditableDataFieldCustom() override;

  // --- Data part ---
  TCustomDataPart* DataPart() const { return FDataPart.get(); }
  // Takes the part (or none): nothing when it is the current one; else ApplyDataPart, the old
  // part freed, the new one owned with this field as its owner entity, BindDataPart, and its
  // UpdateContext once the view is built.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  // The part's data source as the client data source it is; nil when none.
  TClDataSource* PartDataSource() const;

  // --- State ---
  std::uint8_t EditStartReason() const { return FEditStartReason; }
  bool ForceUpdateAfterEdit() const { return FForceUpdateAfterEdit; }
  void SetForceUpdateAfterEdit(bool value) { FForceUpdateAfterEdit = value; }
  TScenarioNotifier& Notifier() const { return *FNotifier; }
  TDPProp* VisibleProp() const { return FVisibleProp; }
  TDPProp* UnlockedProp() const { return FUnlockedProp; }
  TDPProp* EditableProp() const { return FEditableProp; }

  // --- The edit road ---
  // A data part exists and CanEdit.
  bool IsEditable() const;
  // Nothing when not editable; else the reason is stored, a modification of the current object
  // begins when the part modifies itself (AutoModify) and none runs, then StartEdit.
  void BeginEdit(std::uint8_t reason);
  // The end of editing this field: the next editable stop of the directory owner's edit order
  // starts editing (or a non-field stop takes the focus); after the last one the modifying
  // sources of the directory in aamApply or aamApplyAndClose apply, when the part modifies
  // itself.
  void EditNextOrApply();
  // Places a decoration label with the display name on the side (flsLeft..flsBelow) and links
  // it to the field; nothing while loading, for a field linked to a master, or without the
  // scenario designer (its hook in TComponentsServices). The label entity; nil when none made.
  TScenarioEntity* CreateLabel(int side);
  // The first entity linked to this field; nil when none.
  TCustomScenarioEntity* LinkedLabel();

  // --- Virtual operations introduced here ---
  // Puts the user into editing the value. Empty here.
  virtual void StartEdit() {}
  // Called before the data part is replaced. Empty here.
  virtual void ApplyDataPart() {}
  // Gives the part the field's data source and session and connects its events, then
  // UpdateLabel.
  virtual void BindDataPart();
  // Shows the part's current value in the control. Empty here.
  virtual void ShowValue() {}
  // The linked label's default text becomes the display name.
  virtual void UpdateLabel();
  // --- Class operations ---
  virtual bool AcceptsValueType(const TDPValueType& value) const = 0;
  virtual bool CanPlaceIn(TCustomScenarioEntity* container) const = 0;
  // The class name here.
  virtual std::string ClassCaption() const { return ClassType().ClassName(); }
  // A field or column names its kind as its class caption does.
  std::string GetKindCaption() override { return ClassCaption(); }
  // Empty here.
  virtual std::string ClassImageName() const { return {}; }
  // Read by the place-entity wizard; 2 here.
  virtual int GetCaptionMode() const { return 2; }

  // --- Overrides ---
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void ViewCreated() override;
  void ResolveLinks() override;
  // Base; the bound control is made selectable by a designer's click (with its sizing frame).
  void BindControl() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  bool IsInEditOrder() const override;
  void DataChanged() override;
  void RefreshView() override;
  std::string GetDisplayName() override;
  std::string GetDesignCaption() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 private:
  void PartValueChanged(TCustomDataPart* part);
  void PartCaptionChanged(TCustomDataPart* part);
  void PartRequiredField(TCustomDataPart* part);
  // Re-reads every data source of the directory when ForceUpdateAfterEdit is set.
  void PartValueApplied(TCustomDataPart* part);
  // The field's own session as the client session it is; nil when none.
  TClientSession* ClientSession() const;

  std::unique_ptr<TCustomDataPart> FDataPart;
  std::uint8_t FEditStartReason = 0;
  bool FForceUpdateAfterEdit = false;
  std::unique_ptr<TScenarioNotifier> FNotifier;
  TDPProp* FVisibleProp = nullptr;  // owned by the property list
  TDPProp* FUnlockedProp = nullptr;
  TDPProp* FEditableProp = nullptr;
};

// --- The data-field class list ---------------------------------------------------------------------

// The field classes by name (descendants of TEditableDataFieldCustom).
TClassList& DataFieldClassList();
// Registers field classes; a class already there stays as it is.
void RegisterDataFieldClasses(std::initializer_list<TClass> classes);
// The classes of the list, in list order, that accept the value and may be placed in the
// container (a class that cannot be made is left out).
std::vector<TClass> FieldClassesFor(const TDPValueType& value, TCustomScenarioEntity* container);
// A fresh instance of a field class, for its class operations; nil for a class that is no field
// class or cannot be made. Freed with FreeEntity.
struct TFieldSampleDeleter {
  void operator()(TEditableDataFieldCustom* field) const;
};
using TFieldSample = std::unique_ptr<TEditableDataFieldCustom, TFieldSampleDeleter>;
TFieldSample DataFieldSample(TClass fieldClass);

// Registers the field base's panels in the global class list (the module's start).
void RegisterDataFieldBaseClasses();

// --- Property panels ---------------------------------------------------------------------------------

// "Свойства поля ввода/вывода": the forced refresh after an edit.
class TDataFieldPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TDataFieldPropPanel)
  explicit TDataFieldPropPanel(plat::TComponent* owner = nullptr);

  TKRCheckBox* ForceUpdateCheck() const { return FForceUpdate; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TEditableDataFieldCustom* Field() const;
  TKRCheckBox* FForceUpdate = nullptr;  // child of the panel
};

// "Метод получения данных": the kind of the field's own data part (changed at once, after a
// question), the part's own panel on the page "Свойства" and its actions on the page "Действия".
class TSEDataPartPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TSEDataPartPropPanel)
  explicit TSEDataPartPropPanel(plat::TComponent* owner = nullptr);
  ~TSEDataPartPropPanel() override;

  TKRComboBox* KindCombo() const { return FKindCombo; }
  TKRTabControl* Pages() const { return FPages; }
  // The hosted panel of the data part; nil when its class has none.
  TDataPartPropPanel* PartPanel() const { return FPartPanel.get(); }
  TKRTree* ActionTree() const { return FActionTree; }
  TKRAction* ToggleAction() const { return FToggleAction; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TEditableDataFieldCustom* Field() const;
  // Selects the class of the field's part in the combo box, without asking.
  void SelectPartClass();
  void KindChanged();
  // The part's panel and its actions, made anew.
  void RebuildPages();
  void FillActions();
  void ToggleSelected();
  void UpdateActions();

  TKRComboBox* FKindCombo = nullptr;  // children of the panel
  TKRTabControl* FPages = nullptr;
  TKRCustomPanel* FPropsPage = nullptr;  // the page "Свойства" of FPages
  std::unique_ptr<TDataPartPropPanel> FPartPanel;  // a child control of the page
  TKRTree* FActionTree = nullptr;
  TKRAction* FToggleAction = nullptr;  // owned by the panel
  bool FFilling = false;
};

// Hosts the notifier panel on the field's notifier, with its caption and image.
class TDataFieldNotifyPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TDataFieldNotifyPropPanel)
  explicit TDataFieldNotifyPropPanel(plat::TComponent* owner = nullptr);

  TScenarioNotifierPropPanel* NotifierPanel() const { return FNotifierPanel; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TScenarioNotifierPropPanel* FNotifierPanel = nullptr;  // child of the panel
};

}  // namespace kr
