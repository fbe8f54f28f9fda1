// Index lists: lists of row numbers of a table (or byte offsets of its rows), kept sorted by the
// rows' key cells or in the order rows were added, and shared between users of one file through
// a reference-counted registry. The import builds its column indexes on them; a text table keeps
// the offsets of its rows in one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/binary_find.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TCustomIndexList;

// Called after each row of a build with (list, rows done so far less one, rows in all).
using TIndexProgress = std::function<void(TCustomIndexList* list, int done, int total)>;

// The binary search of an index list: the key is compared with the key cell of the row stored at
// a position, in CompareCells order.
class TIndexFind : public TCustomBinaryFind {
 public:
  explicit TIndexFind(TCustomIndexList& list) : FList(list) {}
  int Compare(const void* key, int index) override;
  int Count() override;

 private:
  TCustomIndexList& FList;
};

class TCustomIndexList : public TObject {
 public:
  TCustomIndexList();
  ~TCustomIndexList() override;

  // The number of rows of the indexed table; 0 here.
  virtual int RowCount() { return 0; }
  // The key cell of a row (not a copy, valid until the next row is asked for); nil here.
  virtual PConstCell KeyOf(int row);

  void Add(std::int64_t item) { FItems.push_back(item); }
  // Inserts so that the item ends at the 0-based position (0..Count).
  void Insert(int position, std::int64_t item);
  int Count() const { return static_cast<int>(FItems.size()); }
  // The item at the 0-based position; outside the list raises the list's index error.
  std::int64_t Items(int index) const;
  void Clear() { FItems.clear(); }

  // Binary search of the key with the mode of TCustomBinaryFind (0 exact hit, 2 the insertion
  // place after the equal keys): whether any probe compared equal, and the position.
  bool Find(PConstCell key, std::uint8_t mode, int& position);

  // Fills the list anew from RowCount rows: row numbers in key order, equal keys in row order;
  // with Unique only the first row of each key value. The progress callback, when set, is called
  // after each row.
  void Rebuild();

  int RefCount = 0;
  std::string Key;
  bool Unique = false;
  TIndexProgress Progress;

 private:
  std::vector<std::int64_t> FItems;
  std::unique_ptr<TIndexFind> FFinder;
};

// The row offsets of a text table: nothing beyond the base.
class TSimpleIndexList : public TCustomIndexList {};

// --- The registry of index lists (process-wide, main thread only) ----------------------------

// The list of exactly the class made by make with exactly the key: found, its reference count
// goes up and isNew is false; otherwise make's new list gets the key and count 1, joins the
// registry, and isNew is true. The registry owns the lists.
TCustomIndexList* AcquireIndexList(std::string_view key, const std::type_info& listClass,
                                   const std::function<std::unique_ptr<TCustomIndexList>()>& make,
                                   bool& isNew);

template <class T>
T* AcquireIndexList(std::string_view key, bool& isNew) {
  return static_cast<T*>(AcquireIndexList(
      key, typeid(T), [] { return std::unique_ptr<TCustomIndexList>(new T()); }, isNew));
}

// Drops one reference; the list leaves the registry and is freed when none is left. A list that
// is not in the registry is freed. The variable becomes nil; nil does nothing.
void ReleaseIndexList(TCustomIndexList*& list);

template <class T>
void ReleaseIndexList(T*& list) {
  TCustomIndexList* base = list;
  list = nullptr;
  ReleaseIndexList(base);
}

// The number of lists in the registry (for checks that nothing is left behind).
int IndexRegistryCount();

}  // namespace kr
