// A dictionary of pointers keyed by 32-bit integers, kept in ascending signed key order
// (positions 0-based). The entries are {key, value} records in one record array.
//
// Values are released by the map's ownership mode (see foundation/containers/obj_list.h) when an entry is
// removed or cleared, when SetObject replaces them, and with the map.
#pragma once

#include <cstdint>

#include "foundation/containers/binary_find.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/record_array.h"

namespace kr {

// One entry of a TIntMap.
struct TIntMapRec {
  std::int32_t Key;
  void* Value;
};

// The finder over a record array of TIntMapRec in key order. The key handed to Find is a
// pointer to the std::int32_t sought.
class TIntMapFind : public TCustomBinaryFind {
 public:
  explicit TIntMapFind(const TCustomRecordArray* entries) : FEntries(entries) {}

  int Compare(const void* key, int index) override;
  int Count() override;

 private:
  const TCustomRecordArray* FEntries;
};

class TIntMap : public TObject {
 public:
  explicit TIntMap(TOwnMode mode);
  TIntMap(const TIntMap&) = delete;
  TIntMap& operator=(const TIntMap&) = delete;
  ~TIntMap() override;

  TOwnMode Mode() const { return FMode; }

  // Adds the entry; an existing key raises "В словаре уже имеется запись с таким ключом '%d'"
  // and the value stays the caller's.
  void Add(std::int32_t key, void* value);
  // A nil value removes the key. Otherwise an existing entry's other value is released and the
  // new one stored (the very value it already holds is kept as it is); a missing key is added.
  void SetObject(std::int32_t key, void* value);
  // Removes the entry when present (its value released); a missing key changes nothing.
  void Remove(std::int32_t key);
  // The value, nil when the key is absent.
  void* GetObject(std::int32_t key) const;
  // The entry, nil when the key is absent. It stays valid until the map changes.
  TIntMapRec* FindEntry(std::int32_t key) const;
  int Count() const { return FEntries.Count(); }
  // The entry at a position; outside the record array's index errors.
  TIntMapRec* GetEntry(int position) const;
  // Removes every entry (values released).
  void Clear();

 private:
  TOwnMode FMode;
  TRecordArray FEntries{static_cast<int>(sizeof(TIntMapRec))};
  mutable TIntMapFind FFinder{&FEntries};
};

}  // namespace kr
