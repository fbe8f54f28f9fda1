// Two pickers of a data source for the designer's panels: a flat tree (TDSListTree) and a combo
// box (TDSSelectCombo). Each row or item shows one data source with its icon and caption and
// holds it (the source is not owned: the list the picker is given must outlive what it shows).
#pragma once

#include <functional>
#include <vector>

#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"

namespace kr {

class TCustomDataSource;

// The data sources a picker offers, in order.
using TDSPickList = std::vector<TCustomDataSource*>;

class TDSListTree : public TKRTree {
 public:
  // A flat list.
  explicit TDSListTree(plat::TComponent* owner = nullptr);
  ~TDSListTree() override;

  // Rebuilds the rows in list order when the list differs from the one shown.
  void SetDSList(const TDSPickList& list);
  const TDSPickList& DSList() const { return FList; }
  // The source of the selected row; nil when none.
  TCustomDataSource* GetSelectedDS() const;
  // Selects the first row that holds the source, unless it is selected already (nil: none).
  void SelectDataSource(TCustomDataSource* source);

  // After every change of the selection (not while the rows are rebuilt), with the selected
  // source or nil.
  std::function<void(TDSListTree* tree, TCustomDataSource* source)> OnDSChange;

  void SelectionChanged() override;

 private:
  TDSPickList FList;
  bool FRebuilding = false;
};

class TDSSelectCombo : public TKRComboBox {
 public:
  explicit TDSSelectCombo(plat::TComponent* owner = nullptr);
  ~TDSSelectCombo() override;

  // Rebuilds the items in list order when the list differs from the one offered.
  void SetDSList(const TDSPickList& list);
  const TDSPickList& DSList() const { return FList; }
  // Selects the first item that holds the source, with the combo's change handling (nil:
  // none).
  void SelectDataSource(TCustomDataSource* source);
  // The source of the selected item; nil when none.
  TCustomDataSource* GetSelectedDS() const;

  // After every change of the selection (not while the items are rebuilt), with the selected
  // source or nil.
  std::function<void(TDSSelectCombo* combo, TCustomDataSource* source)> OnDSChange;

  void SelectionChanged() override;

 private:
  TDSPickList FList;
  bool FRebuilding = false;
};

}  // namespace kr
