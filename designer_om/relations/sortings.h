// Sortings of a list attribute: the list panel of the sortings over one base list attribute
// (add, edit in a host dialog, delete at once) and the property panel of one sorting (name, key,
// filter, key uniqueness, relation filter). Key and filter are picked in the source selection
// dialog over the one-level trees that the value-source model builds for sortings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRAction;
class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKREdit;
class TMetaConstructor;
class TMetaRoute;
class TMetaRouteTree;
class TSorting;
class TAttr;
class TType;

// Refusal of a key or filter preset reached through references.
inline constexpr const char* kSortingOwnAttrsOnly = "Допустимы только атрибуты собственного класса";
// Refusal of a changed key, filter or relation filter of a stored sorting: only its name and the
// key's uniqueness are written again.
inline constexpr const char* kSortingRoutesFixed =
    "Ключ, фильтр и фильтр по реляции сохранённой сортировки не изменяются: создайте новую "
    "сортировку";
// Refusal of a relation filter that the base cannot keep: a sorting follows one element only of
// an array base, and a list base is never one.
inline constexpr const char* kSortingRelFilterLost =
    "Фильтр по реляции сохраняется только для базового атрибута-массива";
// The first item of "Фильтр по реляции".
inline constexpr const char* kSortingNoRelFilter = "[ Без фильтрации ]";

// The "add" and "delete" actions of a list of sortings, owned by the owner.
TKRAction* CreateAddSortingAction(plat::TComponent* owner, plat::TNotifyEvent onExecute);
TKRAction* CreateDeleteSortingAction(plat::TComponent* owner, plat::TNotifyEvent onExecute);

// "Сортировки": the sortings of one base list attribute.
class TOMSortingsPanel : public TKRListPropPanel {
 public:
  explicit TOMSortingsPanel(plat::TComponent* owner = nullptr);
  ~TOMSortingsPanel() override;

  // The base list attribute; takes ownership.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  TKRAction* AddAction() const { return FAddAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* EditAction() const { return FEditAction; }
  // The actions' buttons on the tool bar.
  TKRButton* AddButton() const { return FAddButton; }
  TKRButton* DeleteButton() const { return FDeleteButton; }
  TKRButton* EditButton() const { return FEditButton; }

  // Refills the list: the base's sortings and, when it has a key type, the base itself.
  void LoadValues() override;

  // A new sorting on the base in a host dialog; the list is refilled after OK.
  void AddSorting();
  // The selected sorting in a host dialog; the list is refilled after OK.
  void EditSorting();
  // Deletes the selected sorting attribute at once, inside one metadata update.
  void DeleteSorting();

 private:
  // The selected item's attribute address (held by the item); nil without a selection.
  TOMAttrAddr* SelectedAddr() const;
  void UpdateActions();
  // Shows the panel in a host dialog next to the action; true on OK.
  bool RunHost(TKRPropPanelCustom* panel, TKRAction* placedAt);

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRAction* FAddAction = nullptr;  // owned by the panel as components
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FEditAction = nullptr;
  TKRButton* FAddButton = nullptr;  // on the tool bar
  TKRButton* FDeleteButton = nullptr;
  TKRButton* FEditButton = nullptr;
};

// "Сортировка": one sorting, existing (SetAttrAddr) or new on a base (SetBaseAttr).
class TOMSortingPropPanel : public TKRPropPanelCustom {
 public:
  explicit TOMSortingPropPanel(plat::TComponent* owner = nullptr);
  ~TOMSortingPropPanel() override;

  // The existing sorting attribute to edit; takes ownership.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // The base list attribute of a new sorting; takes ownership.
  void SetBaseAttr(std::unique_ptr<TOMAttrAddr> address);
  // Attributes of the base's value class to use as key and filter; take ownership.
  void SetKeyPreset(std::unique_ptr<TOMAttrAddr> address);
  void SetFilterPreset(std::unique_ptr<TOMAttrAddr> address);

  TKREdit* NameEdit() const { return FNameEdit; }
  TKRData* BaseData() const { return FBaseData; }
  TKRData* KeyData() const { return FKeyData; }
  TKRData* FilterData() const { return FFilterData; }
  TKRCheckBox* UniqueCheck() const { return FUniqueCheck; }
  TKRComboBox* RelFilterCombo() const { return FRelFilterCombo; }

  // The edited sorting, made on first need: loaded for a valid sorting address, else new on the
  // base attribute.
  TSorting* Sorting();

  void LoadValues() override;
  void ApplyValues() override;

  // The "Ключ" and "Фильтр" buttons: a route picked in the source selection dialog.
  void ChooseKey();
  void ChooseFilter();

 private:
  void ChooseRoute(bool key);
  // The key (or filter) route tree of the sorting.
  std::unique_ptr<TMetaRouteTree> RouteTree(bool key);
  // The route to a preset attribute in the key (filter) tree; nil when no top node names it.
  // Raises kSortingOwnAttrsOnly for a preset reached through references or of another class.
  std::unique_ptr<TMetaRoute> PresetRoute(bool key, const TOMAttrAddr& preset);
  // The base list attribute and its value class; nil when unknown.
  TAttr* BaseAttr();
  TType* StartType();
  void ShowRoutes();
  // What the stored sorting held when loaded (or last saved).
  void RememberStored();

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKREdit* FNameEdit = nullptr;  // children of the panel
  TKRData* FBaseData = nullptr;
  TKRData* FKeyData = nullptr;
  TKRData* FFilterData = nullptr;
  TKRCheckBox* FUniqueCheck = nullptr;
  std::unique_ptr<TSorting> FSorting;
  std::unique_ptr<TOMAttrAddr> FBaseAddr;
  std::unique_ptr<TOMAttrAddr> FKeyPreset;
  std::unique_ptr<TOMAttrAddr> FFilterPreset;
  TKRComboBox* FRelFilterCombo = nullptr;
  std::unique_ptr<TMetaRoute> FStoredKey;
  std::unique_ptr<TMetaRoute> FStoredFilter;
  std::int32_t FStoredElement = 0;
};

}  // namespace kr
