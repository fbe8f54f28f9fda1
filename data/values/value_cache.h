// The cache of computed values of one object, kept by the object service with the opened object
// and used by the computed-value storage strategy.
//
// The cache is valid for one object id, one change count and one state version of the session;
// asked under other key fields it answers nothing, and a store under a newer change count, another
// object or another version empties it first. Values are kept by attribute slot, and per element
// for the elements of an array or list; beside the object's own items stand keyed caches, made at
// the position of their key, that remember the user they were made for.
//
// The cache is written for the value class it holds (the value tree's TCustomVal); it stores what
// it is given (the caller hands it a copy) and answers the cached value itself (the caller copies
// it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <map>

#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

// The module's log channel, "omValueCache".
const TSysLog& ValueCacheLog();
// Hits and stores of every value cache of the process.
std::atomic<std::int64_t>& ValueCacheHits();
std::atomic<std::int64_t>& ValueCacheStores();

// The items of one cache by attribute slot: a value, and values by element (1-based). Slots,
// elements and keys are kept in maps, so a large number costs no more than a small one.
template <class TValue>
class TValueCacheItems {
 public:
  const TValue* Find(std::int32_t slot, std::int32_t element) const {
    auto item = FItems.find(slot);
    if (item == FItems.end()) return nullptr;
    if (element == 0) return item->second.Value.get();
    auto value = item->second.Elements.find(element);
    return value == item->second.Elements.end() ? nullptr : value->second.get();
  }
  // Whether the slot holds anything (a value or element values).
  bool SlotUsed(std::int32_t slot) const { return FItems.count(slot) != 0; }
  // Replaces (and frees) what the place held.
  void Put(std::int32_t slot, std::int32_t element, std::unique_ptr<TValue> value) {
    TItem& item = FItems[slot];
    if (element == 0)
      item.Value = std::move(value);
    else
      item.Elements[element] = std::move(value);
  }
  void Clear() { FItems.clear(); }

 private:
  struct TItem {
    std::unique_ptr<TValue> Value;
    std::map<std::int32_t, std::unique_ptr<TValue>> Elements;
  };
  std::map<std::int32_t, TItem> FItems;
};

// A keyed cache: the items of one key, and the user it was made for.
template <class TValue>
class TUserValCache : public TObject {
 public:
  explicit TUserValCache(std::int32_t user) : User(user) {}
  void Clear() { Items.Clear(); }

  const std::int32_t User;
  TValueCacheItems<TValue> Items;
};

template <class TValue>
class TValCacheSingleObj2 : public TObject {
 public:
  // The cached value under the key fields, or nil. Without perObject, or when the object's own
  // item at the slot is empty, the keyed cache at the key answers (a missing one: nil).
  const TValue* Lookup(std::uint32_t objectId, std::int32_t changeCount, bool perObject,
                       std::int32_t key, std::int32_t element, std::int32_t slot,
                       std::int32_t version) const {
    if (version != FVersion || objectId != FObjectId || changeCount != FChangeCount)
      return nullptr;
    const TValue* found = nullptr;
    if (!perObject || !FItems.SlotUsed(slot)) {
      if (const TUserValCache<TValue>* keyed = Keyed(key))
        found = keyed->Items.Find(slot, element);
    } else {
      found = FItems.Find(slot, element);
    }
    if (found) ++ValueCacheHits();
    return found;
  }

  // Stores the value (taken over) under the key fields. Another version or object, or a newer
  // change count, empties the cache first and takes the new key fields; an older change count
  // does not.
  void Store(std::uint32_t objectId, std::int32_t changeCount, std::unique_ptr<TValue> value,
             bool perObject, std::int32_t user, std::int32_t key, std::int32_t element,
             std::int32_t slot, std::int32_t version) {
    if (version != FVersion || objectId != FObjectId || changeCount > FChangeCount) {
      Clear();
      FVersion = version;
      FObjectId = objectId;
      FChangeCount = changeCount;
    }
    if (perObject) {
      FItems.Put(slot, element, std::move(value));
    } else {
      std::unique_ptr<TUserValCache<TValue>>& keyed = FKeyed[key];
      if (!keyed) keyed = std::make_unique<TUserValCache<TValue>>(user);
      keyed->Items.Put(slot, element, std::move(value));
    }
    ++ValueCacheStores();
  }

  // Drops every item and every keyed cache.
  void Clear() {
    FItems.Clear();
    FKeyed.clear();
  }

  const TUserValCache<TValue>* Keyed(std::int32_t key) const {
    auto keyed = FKeyed.find(key);
    return keyed == FKeyed.end() ? nullptr : keyed->second.get();
  }

 private:
  std::int32_t FVersion = 0;
  std::int32_t FChangeCount = 0;
  std::uint32_t FObjectId = 0;
  TValueCacheItems<TValue> FItems;
  std::map<std::int32_t, std::unique_ptr<TUserValCache<TValue>>> FKeyed;
};

}  // namespace kr
