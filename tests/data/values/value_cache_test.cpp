#include "data/values/value_cache.h"

#include <gtest/gtest.h>

#include "data/values/atom_values.h"

namespace kr {
namespace {

// Texts stand in for the cached values.
using TCache = TValCacheSingleObj2<TAtomValue>;

std::unique_ptr<TAtomValue> Text(const char* text) { return TAtomString::CreateStr(text); }

// Turns a miss into a text of its own, so that null can be compared like a value instead of being
// dereferenced.
std::string Found(const TAtomValue* value) { return value ? value->GetText() : "<none>"; }

TEST(ValueCache, EntriesStayWhileTheChangeCountStays) {
  TCache cache;
  // After the value come the per-object switch, the user, the key, the element, the slot and the
  // version.
  cache.Store(5, 10, Text("a"), true, 0, 0, 0, 3, 1);
  cache.Store(5, 10, Text("e2"), true, 0, 0, 2, 3, 1);
  EXPECT_EQ("a", Found(cache.Lookup(5, 10, true, 0, 0, 3, 1)));
  EXPECT_EQ("e2", Found(cache.Lookup(5, 10, true, 0, 2, 3, 1)));
  EXPECT_EQ("<none>", Found(cache.Lookup(5, 10, true, 0, 1, 3, 1)));
  // Other key fields find nothing.
  EXPECT_EQ("<none>", Found(cache.Lookup(6, 10, true, 0, 0, 3, 1)));
  EXPECT_EQ("<none>", Found(cache.Lookup(5, 11, true, 0, 0, 3, 1)));
  EXPECT_EQ("<none>", Found(cache.Lookup(5, 10, true, 0, 0, 3, 2)));
}

TEST(ValueCache, AHigherChangeCountEmptiesItAndALowerOneDoesNot) {
  TCache cache;
  cache.Store(5, 10, Text("a"), true, 0, 0, 0, 3, 1);
  cache.Store(5, 9, Text("old"), true, 0, 0, 0, 4, 1);  // older: kept under the key of 10
  EXPECT_EQ("a", Found(cache.Lookup(5, 10, true, 0, 0, 3, 1)));
  EXPECT_EQ("old", Found(cache.Lookup(5, 10, true, 0, 0, 4, 1)));
  cache.Store(5, 11, Text("b"), true, 0, 0, 0, 4, 1);
  EXPECT_EQ("<none>", Found(cache.Lookup(5, 11, true, 0, 0, 3, 1)));
  EXPECT_EQ("b", Found(cache.Lookup(5, 11, true, 0, 0, 4, 1)));
  // Another object or version empties it too.
  cache.Store(6, 11, Text("c"), true, 0, 0, 0, 5, 1);
  // Slot 4 still held b before the last store, so a miss here shows that storing for object 6
  // dropped it.
  EXPECT_EQ("<none>", Found(cache.Lookup(6, 11, true, 0, 0, 4, 1)));
  cache.Store(6, 11, Text("d"), true, 0, 0, 0, 6, 2);
  EXPECT_EQ("<none>", Found(cache.Lookup(6, 11, true, 0, 0, 5, 2)));
}

TEST(ValueCache, KeyedCachesAnswerWithoutTheObjectsOwnItem) {
  TCache cache;
  cache.Store(5, 1, Text("user 7"), false, 42, 7, 0, 3, 1);
  EXPECT_EQ("user 7", Found(cache.Lookup(5, 1, false, 7, 0, 3, 1)));
  EXPECT_EQ("<none>", Found(cache.Lookup(5, 1, false, 8, 0, 3, 1)));
  ASSERT_NE(nullptr, cache.Keyed(7));
  EXPECT_EQ(42, cache.Keyed(7)->User);
  EXPECT_EQ(nullptr, cache.Keyed(8));  // a lookup makes no keyed cache
  // Per object with the object's item empty: the keyed cache answers.
  EXPECT_EQ("user 7", Found(cache.Lookup(5, 1, true, 7, 0, 3, 1)));
  // Once the object holds the slot, its own item answers.
  cache.Store(5, 1, Text("own"), true, 0, 7, 0, 3, 1);
  EXPECT_EQ("own", Found(cache.Lookup(5, 1, true, 7, 0, 3, 1)));
  EXPECT_EQ("user 7", Found(cache.Lookup(5, 1, false, 7, 0, 3, 1)));
  cache.Clear();
  EXPECT_EQ("<none>", Found(cache.Lookup(5, 1, false, 7, 0, 3, 1)));
}

TEST(ValueCache, LargeKeysAndElementsCostNoSpace) {
  TCache cache;
  // Plain arrays indexed by such numbers would need gigabytes.
  cache.Store(1, 1, Text("far"), false, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1);
  EXPECT_EQ("far", Found(cache.Lookup(1, 1, false, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1)));
}

TEST(ValueCache, HitsAndStoresAreCounted) {
  TCache cache;
  // The counters live outside the cache and may already be above zero, so the test compares their
  // growth.
  const auto hits = ValueCacheHits().load();
  const auto stores = ValueCacheStores().load();
  cache.Store(1, 1, Text("x"), true, 0, 0, 0, 1, 1);
  cache.Lookup(1, 1, true, 0, 0, 1, 1);
  cache.Lookup(1, 1, true, 0, 0, 2, 1);  // a miss
  EXPECT_EQ(hits + 1, ValueCacheHits().load());
  EXPECT_EQ(stores + 1, ValueCacheStores().load());
}

}  // namespace
}  // namespace kr
