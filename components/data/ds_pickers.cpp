#include "components/data/ds_pickers.h"

#include "datasources/base/data_source.h"

namespace kr {

TDSListTree::TDSListTree(plat::TComponent* owner) : TKRTree(owner) {}
TDSListTree::~TDSListTree() = default;
void TDSListTree::SetDSList(const TDSPickList& list) { FList = list; }
TCustomDataSource* TDSListTree::GetSelectedDS() const { return nullptr; }
void TDSListTree::SelectDataSource(TCustomDataSource*) {}
void TDSListTree::SelectionChanged() { TKRTree::SelectionChanged(); }

TDSSelectCombo::TDSSelectCombo(plat::TComponent* owner) : TKRComboBox(owner) {}
TDSSelectCombo::~TDSSelectCombo() = default;
void TDSSelectCombo::SetDSList(const TDSPickList& list) { FList = list; }
void TDSSelectCombo::SelectDataSource(TCustomDataSource*) {}
TCustomDataSource* TDSSelectCombo::GetSelectedDS() const { return nullptr; }
void TDSSelectCombo::SelectionChanged() { TKRComboBox::SelectionChanged(); }

}  // namespace kr
