// Sorting settings of a data source: the default sorting attribute, the filter key, whether the
// user may sort dynamically, and the list of sorting attributes.
//
// Record form (field 16 of the data source's record; the client also stores it under the key
// "SortingProps"):
//   1 value cell  default sorting attribute
//   2 value cell  filter key
//   3 BOOL        allow dynamic sorting (absent: true)
//   4 NODE        older form, read only: entries, each 1 an attribute address and 2 BOOL "in
//                 use"; the entries in use are appended to the list
//   5 NODE        the sorting attributes (value cells, children from 1); written only when the
//                 list is not empty
// A record from the peer is read whole before the settings change: more than kMaxDSSlots
// entries, a field of another kind or a value cell that is no attribute address raise
// "Неверная запись сортировки: %s" and leave the settings as they were.
#pragma once

#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TDSSortingProps : public TObject {
 public:
  TDSSortingProps();
  ~TDSSortingProps() override;
  TDSSortingProps(const TDSSortingProps&) = delete;
  TDSSortingProps& operator=(const TDSSortingProps&) = delete;

  bool IsChanged() const { return FChanged; }
  void SetChanged(bool value) { FChanged = value; }
  bool AllowDynamicSort() const { return FAllowDynamicSort; }
  void SetAllowDynamicSort(bool value);
  // The older name of the same setter.
  void SetDynamicSorting(bool value) { SetAllowDynamicSort(value); }
  const TOMAttrAddr* FilterKey() const { return FFilterKey.get(); }
  void SetFilterKey(std::unique_ptr<TOMAttrAddr> address);
  // The older name of the same setter.
  void SetFilterKeyAddr(std::unique_ptr<TOMAttrAddr> address) { SetFilterKey(std::move(address)); }
  const TOMAttrAddr* DefSortingAttr() const { return FDefSortingAttr.get(); }
  void SetDefSortingAttr(std::unique_ptr<TOMAttrAddr> address);
  // Whether the list of sorting attributes exists (made on first use).
  bool HasList() const { return FList != nullptr; }

  void Assign(const TDSSortingProps& other);
  std::unique_ptr<TDSSortingProps> Clone() const;
  // Frees the list, the default attribute and the filter key.
  void Clear();
  void AddSortAttr(std::unique_ptr<TOMAttrAddr> address);
  // Index out of range: the list index error.
  void DeleteSortAttr(int index);
  int IndexOfAttr(const TOMAttrAddr* address) const;
  bool IsSortAttr(const TOMAttrAddr* address) const { return IndexOfAttr(address) >= 0; }
  // Include: appends a copy when absent; else deletes it.
  void SetAttrSorted(const TOMAttrAddr* address, bool include);
  const TOMAttrAddr* GetSortAttr(int index) const;
  int GetCount() const { return FList ? static_cast<int>(FList->size()) : 0; }
  // Re-targets the filter key, the default attribute and every entry on the class, keeping the
  // entries that cannot be re-targeted.
  void Rebase(const TOMTypeAddr* classAddr);

  void ReadFromRecord(PConstCell record);
  PCellTree WriteToRecord() const;

 private:
  std::vector<std::unique_ptr<TOMAttrAddr>>& List();

  bool FChanged = false;
  bool FAllowDynamicSort = true;
  std::unique_ptr<TOMAttrAddr> FFilterKey;
  std::unique_ptr<TOMAttrAddr> FDefSortingAttr;
  std::unique_ptr<std::vector<std::unique_ptr<TOMAttrAddr>>> FList;
};

}  // namespace kr
