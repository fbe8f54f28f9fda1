#include "components/data/ds_pickers.h"

#include <algorithm>

#include "datasources/base/data_source.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"

namespace kr {

namespace {

// Icon, caption and the source itself.
constexpr std::uint8_t kShowSource = kShowIcon | kShowCaption | kShowAddr;

// The source of the list that the item holds. The item keeps only a pointer: it is looked up in
// the list rather than dereferenced, so an item never answers a source the list does not hold.
TCustomDataSource* HeldSource(const TKRCustomTreeItem* item, const TDSPickList& list) {
  if (!item || item->Data == 0) return nullptr;
  for (TCustomDataSource* source : list) {
    if (source &&
        reinterpret_cast<std::intptr_t>(static_cast<TDataSourceDisplay*>(source)) == item->Data)
      return source;
  }
  return nullptr;
}

// The first root item that holds the source; nil when none does.
TKRCustomTreeItem* FindHolder(TKRTreeItemList* items, TCustomDataSource* source,
                              const TDSPickList& list) {
  if (!items || !source) return nullptr;
  for (int i = 0; i < items->Count(); ++i) {
    TKRCustomTreeItem* item = items->GetItem(i);
    if (HeldSource(item, list) == source) return item;
  }
  return nullptr;
}

// The rows a list gives: one per source (nil entries make none).
int RowCount(const TDSPickList& list) {
  return static_cast<int>(std::count_if(list.begin(), list.end(),
                                        [](const TCustomDataSource* s) { return s != nullptr; }));
}

}  // namespace

// --- TDSListTree -------------------------------------------------------------------------------

TDSListTree::TDSListTree(plat::TComponent* owner) : TKRTree(owner) { SetListStyle(); }

TDSListTree::~TDSListTree() { OnDSChange = nullptr; }

void TDSListTree::SetDSList(const TDSPickList& list) {
  if (list == FList && Items()->Count() == RowCount(list)) return;
  FRebuilding = true;
  BeginUpdate();
  try {
    ClearSelection();
    Items()->Clear();
    FList = list;
    for (TCustomDataSource* source : FList) {
      if (!source) continue;
      ShowEntityOnControl(new TKRTreeItem(this), source, kShowSource);
    }
  } catch (...) {
    EndUpdate();
    FRebuilding = false;
    throw;
  }
  // The end of the update reports the cleared selection: that is no choice either.
  EndUpdate();
  FRebuilding = false;
}

TCustomDataSource* TDSListTree::GetSelectedDS() const { return HeldSource(FirstSelected(), FList); }

void TDSListTree::SelectDataSource(TCustomDataSource* source) {
  if (source && GetSelectedDS() == source) return;
  TKRCustomTreeItem* item = FindHolder(Items(), source, FList);
  SelectItem(item);
  if (item) MakeItemVisible(item);
}

void TDSListTree::SelectionChanged() {
  TKRTree::SelectionChanged();
  if (!FRebuilding && OnDSChange) OnDSChange(this, GetSelectedDS());
}

// --- TDSSelectCombo ----------------------------------------------------------------------------

TDSSelectCombo::TDSSelectCombo(plat::TComponent* owner) : TKRComboBox(owner) {}

TDSSelectCombo::~TDSSelectCombo() { OnDSChange = nullptr; }

void TDSSelectCombo::SetDSList(const TDSPickList& list) {
  if (list == FList && GetItems()->Count() == RowCount(list)) return;
  FRebuilding = true;
  try {
    Clear();
    FList = list;
    for (TCustomDataSource* source : FList) {
      if (!source) continue;
      ShowEntityOnControl(AddItem(std::string()), source, kShowSource);
    }
  } catch (...) {
    FRebuilding = false;
    throw;
  }
  FRebuilding = false;
}

void TDSSelectCombo::SelectDataSource(TCustomDataSource* source) {
  SetSelected(dynamic_cast<TKRTreeItem*>(FindHolder(GetItems(), source, FList)));
}

TCustomDataSource* TDSSelectCombo::GetSelectedDS() const { return HeldSource(Selected(), FList); }

void TDSSelectCombo::SelectionChanged() {
  TKRComboBox::SelectionChanged();
  if (!FRebuilding && OnDSChange) OnDSChange(this, GetSelectedDS());
}

}  // namespace kr
