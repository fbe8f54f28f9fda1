/*
 * Keeps sorted lists of row numbers and shares them between users by key and class. Rebuild asks
 * the derived class for each row's key through KeyOf, finds its place by binary search among the
 * rows already placed and inserts the row number there. The registry owns the lists it holds, and
 * each AcquireIndexList must be matched by one ReleaseIndexList.
 */
#include "exchange/tables/index_list.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"

namespace kr {

namespace {

std::vector<std::unique_ptr<TCustomIndexList>>& Registry() {
  static std::vector<std::unique_ptr<TCustomIndexList>> lists;
  return lists;
}

[[noreturn]] void RaiseIndexError(int index) {
  RaiseError(plat::Format("List index out of bounds (%d)", {index}));
}

// Frees a cell copy at the end of a scope.
struct TCellCopy {
  PCell Cell;
  ~TCellCopy() { FreeCellAndNil(Cell); }
};

}  // namespace

// --- TIndexFind ------------------------------------------------------------------------------

int TIndexFind::Count() { return FList.Count(); }

int TIndexFind::Compare(const void* key, int index) {
  // The position is turned into a row number first: with items 4, 0, 2 a probe at position 1
  // compares the key of row 0.
  const auto row = static_cast<int>(FList.Items(index));
  return CompareCells(static_cast<PConstCell>(key), FList.KeyOf(row));
}

// --- TCustomIndexList ------------------------------------------------------------------------

TCustomIndexList::TCustomIndexList() = default;
TCustomIndexList::~TCustomIndexList() = default;

PConstCell TCustomIndexList::KeyOf(int /*row*/) { return nullptr; }

void TCustomIndexList::Insert(int position, std::int64_t item) {
  // A position equal to Count is allowed and appends.
  if (position < 0 || position > Count()) RaiseIndexError(position);
  FItems.insert(FItems.begin() + position, item);
}

std::int64_t TCustomIndexList::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return FItems[static_cast<std::size_t>(index)];
}

bool TCustomIndexList::Find(PConstCell key, std::uint8_t mode, int& position) {
  // Made at the first search and kept; it refers back to this list and is owned by it.
  if (!FFinder) FFinder = std::make_unique<TIndexFind>(*this);
  FFinder->FindMode = mode;
  return FFinder->Find(key, position);
}

void TCustomIndexList::Rebuild() {
  FItems.clear();
  const int n = RowCount();
  for (int i = 0; i < n; ++i) {
    // The key is copied: looking at other rows replaces the row that holds it.
    const TCellCopy key{CopyCell(KeyOf(i))};
    int position = 0;
    const bool found = Find(key.Cell, TCustomBinaryFind::bfLastPlace, position);
    // For keys b, a, b the list grows as [0], [1, 0], [1, 0, 2]. With Unique row 2 is found equal
    // and left out, which gives [1, 0].
    if (!(found && Unique)) Insert(position, i);
    if (Progress) Progress(this, i, n);
  }
}

// --- The registry ----------------------------------------------------------------------------

TCustomIndexList* AcquireIndexList(std::string_view key, const std::type_info& listClass,
                                   const std::function<std::unique_ptr<TCustomIndexList>()>& make,
                                   bool& isNew) {
  auto& lists = Registry();
  for (const auto& list : lists) {
    // Both must match, so lists of two classes can use the same key, such as a file name, without
    // being mixed up.
    if (typeid(*list) == listClass && list->Key == key) {
      ++list->RefCount;
      isNew = false;
      return list.get();
    }
  }
  std::unique_ptr<TCustomIndexList> list = make();
  list->Key = std::string(key);
  list->RefCount = 1;
  lists.push_back(std::move(list));
  isNew = true;
  return lists.back().get();
}

void ReleaseIndexList(TCustomIndexList*& list) {
  TCustomIndexList* held = list;
  list = nullptr;
  if (!held) return;
  auto& lists = Registry();
  const auto at = std::find_if(lists.begin(), lists.end(),
                               [held](const auto& item) { return item.get() == held; });
  if (at == lists.end()) {
    delete held;
    return;
  }
  // Erasing the entry frees the list, as the registry holds it by unique_ptr.
  if (--held->RefCount < 1) lists.erase(at);
}

int IndexRegistryCount() { return static_cast<int>(Registry().size()); }

}  // namespace kr
