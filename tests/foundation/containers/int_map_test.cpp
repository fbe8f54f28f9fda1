/*
 * Checks a map from signed 32-bit keys to untyped pointers that keeps its entries in ascending key
 * order. The ownership mode given to the constructor decides whether values are freed when they
 * are replaced, removed or left at the map's end. Objects that count their own destruction show
 * when that happens, and plain integers stand in as pointers where ownership plays no part. A
 * random run compares the keys with those of a std::set.
 */
#include "foundation/containers/int_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

class Tracked : public TObject {
 public:
  explicit Tracked(int& freed) : freed_(freed) {}
  ~Tracked() override { ++freed_; }

 private:
  int& freed_;
};

// Turns a number into a pointer value that must never be dereferenced, so it fits only maps that
// don't own their values.
void* P(std::intptr_t n) {
  return reinterpret_cast<void*>(n);
}

std::vector<std::int32_t> Keys(const TIntMap& map) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < map.Count(); ++i) keys.push_back(map.GetEntry(i)->Key);
  return keys;
}

TEST(IntMap, KeysInAscendingSignedOrder) {
  TIntMap map(omNone);
  // Key 0 gets the value 1, because P(0) is nil and GetObject also returns nil for a missing key.
  for (std::int32_t key : {3, 2147483647, -5, 0, INT_MIN}) map.Add(key, P(key == 0 ? 1 : key));
  EXPECT_EQ((std::vector<std::int32_t>{INT_MIN, -5, 0, 3, 2147483647}), Keys(map));
  EXPECT_EQ(P(-5), map.GetObject(-5));
  EXPECT_EQ(P(3), map.GetObject(3));
  EXPECT_EQ(P(2147483647), map.GetObject(2147483647));
  EXPECT_EQ(P(INT_MIN), map.FindEntry(INT_MIN)->Value);
  EXPECT_EQ(nullptr, map.GetObject(4));
  EXPECT_EQ(nullptr, map.FindEntry(-4));
}

TEST(IntMap, DuplicateKeyRaisesAndKeepsTheCallersValue) {
  int freed = 0;
  // Lives on the stack: a map that freed a value it had refused would destroy it wrongly and raise
  // the count.
  Tracked mine(freed);
  TIntMap map(omObject);
  map.Add(3, new Tracked(freed));
  EXPECT_THROW_MSG(map.Add(3, &mine), EKRException, "В словаре уже имеется запись с таким ключом '3'");
  // The second try shows that the first failure left the map unchanged.
  EXPECT_THROW_MSG(map.Add(3, &mine), EKRException, "В словаре уже имеется запись с таким ключом '3'");
  EXPECT_EQ(0, freed);
  EXPECT_EQ(1, map.Count());
  map.Clear();
  EXPECT_EQ(1, freed);
}

TEST(IntMap, SetObjectAndRemove) {
  int freed = 0;
  TIntMap map(omObject);
  auto* a = new Tracked(freed);
  map.SetObject(7, a);  // missing: added
  // Releasing the old value here would leave the map holding a dead pointer.
  map.SetObject(7, a);  // the value it already holds: kept alive
  EXPECT_EQ(0, freed);
  map.SetObject(7, new Tracked(freed));  // replaced: the old one released
  EXPECT_EQ(1, freed);
  map.SetObject(7, nullptr);  // nil removes the key
  EXPECT_EQ(2, freed);
  EXPECT_EQ(0, map.Count());
  map.SetObject(8, nullptr);  // nil for a missing key: nothing
  EXPECT_EQ(0, map.Count());
  map.SetObject(1, new Tracked(freed));
  map.SetObject(2, new Tracked(freed));
  map.Remove(5);  // missing: nothing
  EXPECT_EQ(2, map.Count());
  map.Remove(1);
  EXPECT_EQ(3, freed);
  EXPECT_EQ((std::vector<std::int32_t>{2}), Keys(map));
}

TEST(IntMap, ValuesGoWithTheMap) {
  int freed = 0;
  {
    TIntMap map(omObject);
    // 7 and 20 share no factor, so k * 7 % 20 visits each key from 0 to 19 once, out of order: 0,
    // 7, 14, 1, 8.
    for (int k = 0; k < 20; ++k) map.Add(k * 7 % 20, new Tracked(freed));
  }
  EXPECT_EQ(20, freed);
  Tracked kept(freed);
  {
    TIntMap map(omNone);
    map.Add(1, &kept);
  }
  // Checked while kept is still alive, so its own destructor isn't in the count.
  EXPECT_EQ(20, freed);
  EXPECT_THROW(TIntMap(9), EKRException);
}

TEST(IntMap, RandomKeysMatchAnOrderedSet) {
  std::mt19937 random(11);
  std::set<std::int32_t> expected;
  TIntMap map(omNone);
  for (int i = 0; i < 2000; ++i) {
    // The cast comes before the subtraction, which would otherwise be unsigned. Keys run from -300
    // to 299.
    const auto key = static_cast<std::int32_t>(random() % 600) - 300;
    if (random() % 3 == 0) {
      map.Remove(key);
      expected.erase(key);
    } else {
      // Key 0 needs a substitute value, since storing nil would remove the key instead of setting
      // it.
      map.SetObject(key, P(key == 0 ? 1000 : key));
      expected.insert(key);
    }
  }
  EXPECT_EQ(std::vector<std::int32_t>(expected.begin(), expected.end()), Keys(map));
}

// An empty map and a position past the end raise different messages; with one entry, position 1 is
// already past the end.
TEST(IntMap, BadPositions) {
  TIntMap map(omNone);
  EXPECT_THROW_MSG(map.GetEntry(0), EKRException, "Массив пуст");
  map.Add(1, P(1));
  EXPECT_THROW_MSG(map.GetEntry(1), EKRException, "Индекс выходит за пределы массива");
}

}  // namespace
}  // namespace kr
