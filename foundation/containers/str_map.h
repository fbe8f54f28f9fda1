// A dictionary of pointers keyed by text, kept sorted by key (positions 0-based in key order).
//
// Keys compare case-sensitively with the system collation (see platform/collation.h); texts the
// collator finds equal are ordered by their bytes, so two different keys never collide. Each
// entry keeps the collation key of its text, and searches compare those cached keys.
//
// Values are released when an entry is deleted or cleared, when SetObject replaces them, and
// with the map: OnFreeValue first (it may set the value to nil to keep it), then the map's
// ownership mode (see foundation/containers/obj_list.h).
#pragma once

#include <functional>
#include <string>

#include "foundation/containers/binary_find.h"
#include "foundation/containers/obj_list.h"

namespace kr {

// One entry of a TStrMap.
class TStrMapRec : public TObject {
 public:
  TStrMapRec(std::string key, void* value);
  ~TStrMapRec() override;

  const std::string Key;
  void* Value;
  // The collation key of Key, compared by the map's searches.
  const std::string SortKey;
};

// The finder over a list of TStrMapRec kept in key order. The key handed to Find is a pointer
// to the std::string collation key (CollationKey(text, false)) of the text sought.
class TStrMapFind : public TCustomBinaryFind {
 public:
  explicit TStrMapFind(const TObjList* list) : FList(list) {}

  // Searches for the text with the current FindMode.
  bool FindKey(const std::string& text, int& index);

  int Compare(const void* key, int index) override;
  int Count() override;

 private:
  const TObjList* FList;
};

class TStrMap : public TObject {
 public:
  explicit TStrMap(TOwnMode mode);
  TStrMap(const TStrMap&) = delete;
  TStrMap& operator=(const TStrMap&) = delete;
  ~TStrMap() override;

  // Called with a value about to be released; setting it to nil keeps it.
  std::function<void(void*& value)> OnFreeValue;

  TOwnMode Mode() const { return FMode; }

  // Adds the entry; an existing key raises "В словаре уже имеется запись с таким именем '%s'"
  // and the value stays the caller's.
  void Add(const std::string& key, void* value);
  // Removes the entry, its value released; a missing key raises "Запись в словаре не найдена
  // '%s'".
  void Delete(const std::string& key);
  // Stores the value under the key (nil included): an existing entry's other value is released,
  // the very value it already holds is kept as it is; a missing key is added.
  void SetObject(const std::string& key, void* value);
  // The value, nil when the key is absent.
  void* GetObject(const std::string& key) const;
  // The entry, nil when the key is absent.
  TStrMapRec* FindEntry(const std::string& key) const;
  int Count() const { return FEntries.Count(); }
  // The entry at a position; outside 0..count - 1 the list's index error.
  TStrMapRec* GetEntry(int position) const;
  // Removes every entry (values released).
  void Clear();

 private:
  void ReleaseValue(void* value);

  TOwnMode FMode;
  TObjList FEntries{omObject};  // TStrMapRec in key order
  mutable TStrMapFind FFinder{&FEntries};
};

}  // namespace kr
