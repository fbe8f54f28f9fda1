/*
 * Keeps {key, value} records sorted and finds them by binary search. Additions, removals and
 * lookups share one finder and set FindMode before each search, so even a const lookup writes to
 * the map and threads must not share it without a lock. The OnFinalize hook frees values when
 * records go; SetObject swaps a value in place and frees the old one itself.
 */
#include "foundation/containers/int_map.h"

#include "foundation/base/errors.h"

namespace kr {

// TIntMapFind

int TIntMapFind::Compare(const void* key, int index) {
  const std::int32_t k = *static_cast<const std::int32_t*>(key);
  const std::int32_t other = static_cast<const TIntMapRec*>(FEntries->GetRecord(index))->Key;
  // Compared rather than subtracted, because -2147483648 minus 1 would overflow.
  return k < other ? -1 : (k > other ? 1 : 0);
}

int TIntMapFind::Count() {
  return FEntries->Count();
}

// TIntMap

TIntMap::TIntMap(TOwnMode mode) : FMode(mode) {
  CheckOwnMode(mode);
  FEntries.OnFinalize = [this](void* record) {
    FreeByOwnMode(FMode, static_cast<TIntMapRec*>(record)->Value);
  };
}

TIntMap::~TIntMap() {
  FEntries.Clear();
}

void TIntMap::Add(std::int32_t key, void* value) {
  FFinder.FindMode = TCustomBinaryFind::bfFirstPlace;
  int index;
  // A miss leaves the insertion place: with keys 3, 7 and 12, a new 9 gives index 2.
  if (FFinder.Find(&key, index)) {
    RaiseErrorFmt("В словаре уже имеется запись с таким ключом '%d'", {key});
  }
  const TIntMapRec entry{key, value};
  FEntries.Insert(index, &entry);
}

void TIntMap::SetObject(std::int32_t key, void* value) {
  if (value == nullptr) {
    Remove(key);
    return;
  }
  TIntMapRec* entry = FindEntry(key);
  if (entry == nullptr) {
    Add(key, value);
    return;
  }
  void* old = entry->Value;
  // Freeing here would leave the entry pointing at released memory.
  if (old == value) return;
  // The new value is in place before the old one goes, so a release that raises leaves no
  // dangling value behind.
  entry->Value = value;
  FreeByOwnMode(FMode, old);
}

void TIntMap::Remove(std::int32_t key) {
  FFinder.FindMode = TCustomBinaryFind::bfExact;
  int index;
  if (FFinder.Find(&key, index)) FEntries.Delete(index);
}

void* TIntMap::GetObject(std::int32_t key) const {
  // A nil value stored by Add reads the same as a missing key; FindEntry tells them apart.
  const TIntMapRec* entry = FindEntry(key);
  return entry == nullptr ? nullptr : entry->Value;
}

TIntMapRec* TIntMap::FindEntry(std::int32_t key) const {
  FFinder.FindMode = TCustomBinaryFind::bfExact;
  int index;
  return FFinder.Find(&key, index) ? static_cast<TIntMapRec*>(FEntries.GetRecord(index)) : nullptr;
}

TIntMapRec* TIntMap::GetEntry(int position) const {
  return static_cast<TIntMapRec*>(FEntries.GetRecord(position));
}

void TIntMap::Clear() {
  FEntries.Clear();
}

}  // namespace kr
