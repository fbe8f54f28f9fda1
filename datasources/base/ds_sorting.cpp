/*
 * Keeps the sorting attributes, the default attribute and the filter key as owned addresses, and
 * turns them into a record and back. The three setters and Rebase raise the changed flag even when
 * nothing differs; a successful read or SetChanged clears it. SetAttrSorted looks an address up
 * with IndexOfAttr and then goes through AddSortAttr or DeleteSortAttr. The list is made on first
 * need; without one the count is 0, which keeps the index checks and loops from touching a nil
 * pointer.
 */
#include "datasources/base/ds_sorting.h"

#include <exception>
#include <utility>

#include "datasources/base/data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "runtime/omui/attr_path.h"

namespace kr {

namespace {

[[noreturn]] void RaiseBadSorting(std::string_view reason) {
  RaiseErrorFmt("Неверная запись сортировки: %s", {std::string(reason)});
}

std::unique_ptr<TOMAttrAddr> SortingAddrOf(PConstCell cell) {
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value;
  try {
    value = CellToValue(cell);
  } catch (const std::exception& error) {
    RaiseBadSorting(error.what());
  }
  // The value is released only after the cast has proved its class, so until then a raise frees
  // it.
  if (!dynamic_cast<TOMAttrAddr*>(value.get())) RaiseBadSorting("адрес неверного класса");
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(value.release()));
}

// The children of a NODE field; more than kMaxDSSlots or a field of another kind raise.
int SortingNodeCount(TObjMaker& record, int field) {
  PConstCell cell = record.CellAt(field);
  if (!cell) return 0;
  if (CellKind(cell) != kCellNode) RaiseBadSorting("поле неверного вида");
  const int count = record.ChildCount(field);
  if (count > kMaxDSSlots) RaiseBadSorting("слишком много атрибутов");
  return count;
}

}  // namespace

TDSSortingProps::TDSSortingProps() = default;
TDSSortingProps::~TDSSortingProps() = default;

std::vector<std::unique_ptr<TOMAttrAddr>>& TDSSortingProps::List() {
  if (!FList) FList = std::make_unique<std::vector<std::unique_ptr<TOMAttrAddr>>>();
  return *FList;
}

void TDSSortingProps::SetAllowDynamicSort(bool value) {
  FAllowDynamicSort = value;
  FChanged = true;
}

void TDSSortingProps::SetFilterKey(std::unique_ptr<TOMAttrAddr> address) {
  FFilterKey = std::move(address);
  FChanged = true;
}

void TDSSortingProps::SetDefSortingAttr(std::unique_ptr<TOMAttrAddr> address) {
  FDefSortingAttr = std::move(address);
  FChanged = true;
}

void TDSSortingProps::Assign(const TDSSortingProps& other) {
  // Without this, FList.reset() below would empty the list of an object assigned to itself.
  if (&other == this) return;
  FDefSortingAttr = CloneOMAddr(other.FDefSortingAttr.get());
  FFilterKey = CloneOMAddr(other.FFilterKey.get());
  FAllowDynamicSort = other.FAllowDynamicSort;
  FList.reset();
  if (other.FList) {
    for (const auto& address : *other.FList) List().push_back(CloneOMAddr(address.get()));
  }
  // A clone, being made through Assign, therefore starts as changed even when its source was not.
  FChanged = true;
}

std::unique_ptr<TDSSortingProps> TDSSortingProps::Clone() const {
  auto copy = std::make_unique<TDSSortingProps>();
  copy->Assign(*this);
  return copy;
}

void TDSSortingProps::Clear() {
  FList.reset();
  FDefSortingAttr.reset();
  FFilterKey.reset();
  FChanged = true;
}

// Nil is dropped without touching the flag. Duplicates are accepted here; SetAttrSorted is the one
// that looks for an equal entry first.
void TDSSortingProps::AddSortAttr(std::unique_ptr<TOMAttrAddr> address) {
  if (!address) return;
  if (GetCount() >= kMaxDSSlots) RaiseBadSorting("слишком много атрибутов");
  List().push_back(std::move(address));
  FChanged = true;
}

void TDSSortingProps::DeleteSortAttr(int index) {
  if (index < 0 || index >= GetCount()) RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
  FList->erase(FList->begin() + index);
  FChanged = true;
}

int TDSSortingProps::IndexOfAttr(const TOMAttrAddr* address) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (TCustomValue::SameAs((*FList)[static_cast<std::size_t>(i)].get(), address)) return i;
  }
  return -1;
}

void TDSSortingProps::SetAttrSorted(const TOMAttrAddr* address, bool include) {
  const int index = IndexOfAttr(address);
  if (include) {
    if (index < 0 && address) AddSortAttr(CloneOMAddr(address));
  } else if (index >= 0) {
    DeleteSortAttr(index);
  }
}

const TOMAttrAddr* TDSSortingProps::GetSortAttr(int index) const {
  if (index < 0 || index >= GetCount()) RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
  return (*FList)[static_cast<std::size_t>(index)].get();
}

void TDSSortingProps::Rebase(const TOMTypeAddr* classAddr) {
  // The result is held in made, so an address is replaced only once its own re-targeting has
  // succeeded, and one failure does not stop the others.
  auto moved = [classAddr](std::unique_ptr<TOMAttrAddr>& address) {
    std::unique_ptr<TOMAttrAddr> made;
    try {
      made = RebaseAttrAddr(address.get(), classAddr);
    } catch (const std::exception&) {
      // An address the metadata cannot follow stays as it is.
    }
    if (made) address = std::move(made);
  };
  moved(FFilterKey);
  moved(FDefSortingAttr);
  if (FList) {
    for (auto& address : *FList) moved(address);
  }
  FChanged = true;
}

void TDSSortingProps::ReadFromRecord(PConstCell cell) {
  // These locals collect the whole record. A nil cell leaves them untouched, so it resets the
  // settings to no addresses, an empty list and dynamic sorting allowed.
  std::unique_ptr<TOMAttrAddr> defAttr;
  std::unique_ptr<TOMAttrAddr> filterKey;
  bool allow = true;
  std::vector<std::unique_ptr<TOMAttrAddr>> list;
  if (cell) {
    if (CellKind(cell) != kCellTree) RaiseBadSorting("запись не является деревом");
    try {
      // The block is checked against its size before the maker walks it.
      CheckCellTreeBlock(cell, CellSize(cell));
    } catch (const std::exception& error) {
      RaiseBadSorting(error.what());
    }
    TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
    defAttr = SortingAddrOf(record.CellAt(1));
    filterKey = SortingAddrOf(record.CellAt(2));
    if (PConstCell flag = record.CellAt(3)) {
      if (CellKind(flag) != kCellBool) RaiseBadSorting("поле неверного вида");
      allow = CellToBoolean(flag, true);
    }
    const int older = SortingNodeCount(record, 4);
    for (int n = 1; n <= older; ++n) {
      // Inside the scope, cell numbers count within node 4. It is opened anew for each entry, and
      // its destructor leaves the node on continue and on a raise too.
      TMakerChildScope node(record, 4);
      PConstCell item = record.CellAt(n);
      if (!item) continue;
      if (CellKind(item) != kCellNode) RaiseBadSorting("поле неверного вида");
      TMakerChildScope child(record, n);
      std::unique_ptr<TOMAttrAddr> address = SortingAddrOf(record.CellAt(1));
      PConstCell used = record.CellAt(2);
      // An entry without the flag counts as not in use. With A in use and B not in use here, and C
      // in field 5, the list becomes A, C.
      if (used && CellKind(used) != kCellBool) RaiseBadSorting("поле неверного вида");
      if (address && CellToBoolean(used, false)) list.push_back(std::move(address));
    }
    const int count = SortingNodeCount(record, 5);
    for (int n = 1; n <= count; ++n) {
      TMakerChildScope node(record, 5);
      if (std::unique_ptr<TOMAttrAddr> address = SortingAddrOf(record.CellAt(n))) {
        list.push_back(std::move(address));
      }
    }
  }
  // No check of the record follows, so the settings change together. HasList answers true after a
  // read even when there are no entries.
  FDefSortingAttr = std::move(defAttr);
  FFilterKey = std::move(filterKey);
  FAllowDynamicSort = allow;
  FList = std::make_unique<std::vector<std::unique_ptr<TOMAttrAddr>>>(std::move(list));
  FChanged = false;
}

// Entries that were read from field 4 come out in field 5, so a read followed by a write turns an
// older record into the newer form. The changed flag stays as it is; clearing it is left to the
// caller.
PCellTree TDSSortingProps::WriteToRecord() const {
  TObjMaker record(TObjMaker::CreateNew);
  if (FDefSortingAttr) record.WriteCell(1, ValueToCell(FDefSortingAttr.get()));
  if (FFilterKey) record.WriteCell(2, ValueToCell(FFilterKey.get()));
  record.WriteBoolean(3, FAllowDynamicSort);
  if (GetCount() > 0) {
    TMakerChildScope node(record, 5);
    for (int i = 0; i < GetCount(); ++i) {
      record.WriteCell(i + 1, ValueToCell((*FList)[static_cast<std::size_t>(i)].get()));
    }
  }
  return record.DetachTree(true);
}

}  // namespace kr
