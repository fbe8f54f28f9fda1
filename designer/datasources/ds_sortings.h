// The sortings of a list data source ("Список объектов": the sorting attributes, the default one,
// the filter key, dynamic sorting, the default inversion) and the check of those settings against
// the object model: for every relation of the class, the sortings that the list attribute on the
// other side lacks, with the means to edit that attribute's sortings or to create the missing
// one.
#pragma once

#include <memory>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClDataSource;
class TDSSortingProps;
class TKRButton;
class TKRCheckBox;
class TKRData;

// The status texts of a missing sorting.
inline constexpr const char* kSortMissing = "Отсутствует";
inline constexpr const char* kSortDynamic = "Динамический";
// The filter-key choice named no attribute.
inline constexpr const char* kFilterKeyNotAttr = "Ключ фильтрации должен быть атрибутом";

class TDSObjectListPropPanel : public TKRPropPanelCustom {
 public:
  explicit TDSObjectListPropPanel(plat::TComponent* owner = nullptr);
  ~TDSObjectListPropPanel() override;

  TClDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TClDataSource* source) { FDataSource = source; }
  // The edited copy of the sorting settings.
  TDSSortingProps& Sorting() const { return *FSorting; }

  TKRTree* List() const { return FList; }
  TKRCheckBox* DynamicCheck() const { return FDynamic; }
  TKRCheckBox* InvertCheck() const { return FInvert; }
  TKRData* FilterField() const { return FFilter; }
  TKRButton* ClearFilterButton() const { return FClearFilter; }
  TKRAction* AddAction() const { return FAddAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* SetDefaultAction() const { return FSetDefaultAction; }
  TKRAction* ResetDefaultAction() const { return FResetDefaultAction; }
  TKRAction* ConflictsAction() const { return FConflictsAction; }

  // The address a row holds; nil for none.
  static TOMAttrAddr* RowAddr(TKRCustomTreeItem* row);

  void LoadValues() override;
  void ApplyValues() override;

  // Appends a copy of the attribute to the sortings and selects its new row.
  void AddSorting(const TOMAttrAddr& address);
  void AddSorting();
  void DeleteSorting();
  void SetDefault();
  void ResetDefault();
  // A copy of the attribute becomes the filter key (nil clears it).
  void SetFilterKey(const TOMAttrAddr* address);
  void ChooseFilterKey();
  void ShowConflicts();

 private:
  TKRTreeItem* AddRow(const TOMAttrAddr& address);
  void PaintDefaultMark(TKRCustomTreeItem* row);
  void ShowFilterKey();
  void UpdateActions();

  TClDataSource* FDataSource = nullptr;
  std::unique_ptr<TDSSortingProps> FSorting;
  TKRTree* FList = nullptr;  // children of the panel
  TKRCheckBox* FDynamic = nullptr;
  TKRCheckBox* FInvert = nullptr;
  TKRData* FFilter = nullptr;
  TKRButton* FClearFilter = nullptr;
  TKRAction* FAddAction = nullptr;  // owned by the panel as components
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FSetDefaultAction = nullptr;
  TKRAction* FResetDefaultAction = nullptr;
  TKRAction* FConflictsAction = nullptr;
};

class TDSSortConflictDialog : public TKRPropDialog {
 public:
  explicit TDSSortConflictDialog(plat::TComponent* owner = nullptr);
  ~TDSSortConflictDialog() override;

  // A copy of the class is kept.
  void SetClassAddr(const TOMTypeAddr* address);
  // The settings under test (not owned).
  void SetSorting(const TDSSortingProps* sorting) { FSorting = sorting; }

  TKRTree* Tree() const { return FTree; }
  TKRAction* EditSortingsAction() const { return FEditAction; }
  TKRAction* CreateSortingAction() const { return FCreateAction; }

  void LoadValues() override;
  // Empties the tree and lists the missing sortings under each relation of the class.
  void Refill();
  // The sortings of the selected relation's list attribute in a host dialog; then a refill.
  void EditSortings();
  // The selected missing sorting made in a host dialog; on OK a refill.
  void CreateSorting();

 private:
  void UpdateActions();

  std::unique_ptr<TOMTypeAddr> FClassAddr;
  const TDSSortingProps* FSorting = nullptr;
  TKRTree* FTree = nullptr;  // children of the dialog
  TKRAction* FEditAction = nullptr;  // owned by the dialog as components
  TKRAction* FCreateAction = nullptr;
};

}  // namespace kr
