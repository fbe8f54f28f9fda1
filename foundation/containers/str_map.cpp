/*
 * Keeps pointers under text keys in a list sorted by collation key, so that lookups are binary
 * searches. One shared finder serves them: each search sets FindMode first, because the previous
 * one may have left another mode. Values leave through ReleaseValue, whether the list frees an
 * entry or SetObject replaces a value.
 */
#include "foundation/containers/str_map.h"

#include <memory>

#include "foundation/base/errors.h"
#include "platform/collation.h"

namespace kr {

namespace {

// Insert stores the entry as a TObject pointer, so the way back from void* passes through TObject
// too.
TStrMapRec* EntryOf(void* item) {
  return static_cast<TStrMapRec*>(static_cast<TObject*>(item));
}

}  // namespace

TStrMapRec::TStrMapRec(std::string key, void* value)
    : Key(std::move(key)), Value(value), SortKey(plat::CollationKey(Key, false)) {}

TStrMapRec::~TStrMapRec() = default;

// TStrMapFind

bool TStrMapFind::FindKey(const std::string& text, int& index) {
  const std::string sortKey = plat::CollationKey(text, false);
  return Find(&sortKey, index);
}

int TStrMapFind::Compare(const void* key, int index) {
  const int c = static_cast<const std::string*>(key)->compare(EntryOf(FList->Get(index))->SortKey);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TStrMapFind::Count() {
  return FList->Count();
}

// TStrMap

TStrMap::TStrMap(TOwnMode mode) : FMode(mode) {
  CheckOwnMode(mode);
  FEntries.OnFreeItem = [this](void*& item, TListNotification) { ReleaseValue(EntryOf(item)->Value); };
}

TStrMap::~TStrMap() {
  // Cleared here, while OnFreeValue and FMode, which the list's handler uses, still exist.
  FEntries.Clear();
}

// OnFreeValue receives this local copy by reference, so a callback that sets it to nil skips the
// release below.
void TStrMap::ReleaseValue(void* value) {
  if (OnFreeValue) OnFreeValue(value);
  if (value != nullptr) FreeByOwnMode(FMode, value);
}

void TStrMap::Add(const std::string& key, void* value) {
  auto entry = std::make_unique<TStrMapRec>(key, value);
  // In this mode a failed search still leaves in index the place where the new key keeps the
  // order.
  FFinder.FindMode = TCustomBinaryFind::bfFirstPlace;
  int index;
  if (FFinder.Find(&entry->SortKey, index)) {
    RaiseErrorFmt("В словаре уже имеется запись с таким именем '%s'", {key});
  }
  FEntries.Insert(index, static_cast<TObject*>(entry.get()));
  // Ownership passes only after Insert has returned. If Insert raises, the unique_ptr frees the
  // entry, whose destructor leaves Value alone.
  entry.release();
}

void TStrMap::Delete(const std::string& key) {
  FFinder.FindMode = TCustomBinaryFind::bfExact;
  int index;
  if (!FFinder.FindKey(key, index)) RaiseErrorFmt("Запись в словаре не найдена '%s'", {key});
  FEntries.Delete(index);
}

void TStrMap::SetObject(const std::string& key, void* value) {
  TStrMapRec* entry = FindEntry(key);
  if (entry == nullptr) {
    Add(key, value);
    return;
  }
  void* old = entry->Value;
  if (old == value) return;
  // The new value is in place before the old one goes, so a release that raises leaves no
  // dangling value behind.
  entry->Value = value;
  if (old != nullptr) ReleaseValue(old);
}

void* TStrMap::GetObject(const std::string& key) const {
  const TStrMapRec* entry = FindEntry(key);
  return entry == nullptr ? nullptr : entry->Value;
}

TStrMapRec* TStrMap::FindEntry(const std::string& key) const {
  FFinder.FindMode = TCustomBinaryFind::bfExact;
  int index;
  return FFinder.FindKey(key, index) ? EntryOf(FEntries.Get(index)) : nullptr;
}

TStrMapRec* TStrMap::GetEntry(int position) const {
  return EntryOf(FEntries.Get(position));
}

void TStrMap::Clear() {
  FEntries.Clear();
}

}  // namespace kr
