/*
 * Checks that a finder built on TCustomBinaryFind reports both whether a key is present and at
 * which index, in each of its three modes. The base class does the searching and reaches the data
 * through the two overrides, Compare and Count. The mode is a public field read by each Find call,
 * so a test sets it first and may change it between calls on one finder. Expected values come from
 * a hand-written table and then from the standard library's bound searches over random vectors.
 */
#include "foundation/containers/binary_find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/base/errors.h"

namespace kr {
namespace {

// A finder over a sorted vector of ints; the key is a pointer to an int.
class VectorFind : public TCustomBinaryFind {
 public:
  // Keeps a reference, not a copy, so the vector must outlive the finder.
  explicit VectorFind(const std::vector<int>& items) : items_(items) {}
  int Compare(const void* key, int index) override {
    // The sign tells where the key lies relative to the item: negative for before it, positive for
    // after it, 0 for equal.
    const int k = *static_cast<const int*>(key);
    return k < items_[index] ? -1 : (k > items_[index] ? 1 : 0);
  }
  int Count() override { return static_cast<int>(items_.size()); }

 private:
  const std::vector<int>& items_;
};

// The last place is one past the equal run, so key 5 in 1, 5, 5, 9 gives 3, not 2. For a missing
// key both place modes give the insertion point: 6 gives 3, and 10 gives 4, the item count.
TEST(BinaryFind, ModesWithDuplicateKeys) {
  struct Case {
    std::vector<int> items;
    int key;
    std::uint8_t mode;
    bool found;
    int index;
  } cases[] = {
      {{1, 5, 5, 9}, 5, TCustomBinaryFind::bfFirstPlace, true, 1},
      {{1, 5, 5, 9}, 5, TCustomBinaryFind::bfLastPlace, true, 3},
      {{1, 5, 5, 9}, 5, TCustomBinaryFind::bfExact, true, 1},
      {{1, 5, 5, 9}, 9, TCustomBinaryFind::bfExact, true, 3},
      {{1, 5, 5, 9}, 0, TCustomBinaryFind::bfFirstPlace, false, 0},
      {{1, 5, 5, 9}, 0, TCustomBinaryFind::bfLastPlace, false, 0},
      {{1, 5, 5, 9}, 10, TCustomBinaryFind::bfFirstPlace, false, 4},
      {{1, 5, 5, 9}, 10, TCustomBinaryFind::bfLastPlace, false, 4},
      {{1, 5, 5, 9}, 6, TCustomBinaryFind::bfFirstPlace, false, 3},
      {{1, 5, 5, 9}, 6, TCustomBinaryFind::bfLastPlace, false, 3},
      {{1, 5, 5, 9}, 1, TCustomBinaryFind::bfLastPlace, true, 1},
      {{5, 5, 5, 5, 5}, 5, TCustomBinaryFind::bfFirstPlace, true, 0},
      {{5, 5, 5, 5, 5}, 5, TCustomBinaryFind::bfLastPlace, true, 5},
      {{}, 5, TCustomBinaryFind::bfExact, false, 0},
      {{}, 5, TCustomBinaryFind::bfFirstPlace, false, 0},
      {{}, 5, TCustomBinaryFind::bfLastPlace, false, 0},
      {{3}, 3, TCustomBinaryFind::bfExact, true, 0},
      {{3}, 4, TCustomBinaryFind::bfFirstPlace, false, 1},
  };
  for (const auto& c : cases) {
    VectorFind find(c.items);
    find.FindMode = c.mode;
    // No row expects -1, so a Find that left the index unset would fail the check below.
    int index = -1;
    EXPECT_EQ(c.found, find.Find(&c.key, index)) << "key " << c.key << " mode " << int(c.mode);
    EXPECT_EQ(c.index, index) << "key " << c.key << " mode " << int(c.mode);
  }
}

TEST(BinaryFind, PlaceModesAreTheBoundsOfTheEqualRun) {
  // A fixed seed makes each run use the same vectors, so a failure can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    // Up to 11 items with values from 0 to 5: duplicates are common and empty vectors occur too.
    std::vector<int> items(random() % 12);
    for (int& v : items) v = static_cast<int>(random() % 6);
    std::sort(items.begin(), items.end());
    VectorFind find(items);
    // Keys -1 and 6 lie outside the values, so each round also misses before the first item and
    // after the last.
    for (int key = -1; key <= 6; ++key) {
      const bool present = std::binary_search(items.begin(), items.end(), key);
      int index = -1;
      find.FindMode = TCustomBinaryFind::bfFirstPlace;
      EXPECT_EQ(present, find.Find(&key, index));
      EXPECT_EQ(std::lower_bound(items.begin(), items.end(), key) - items.begin(), index);
      find.FindMode = TCustomBinaryFind::bfLastPlace;
      EXPECT_EQ(present, find.Find(&key, index));
      EXPECT_EQ(std::upper_bound(items.begin(), items.end(), key) - items.begin(), index);
      find.FindMode = TCustomBinaryFind::bfExact;
      EXPECT_EQ(present, find.Find(&key, index));
      // With duplicates an exact search may land on any equal item, so only the value there is
      // compared, not the index.
      if (present) {
        EXPECT_EQ(key, items[index]);
      }
    }
  }
}

TEST(BinaryFind, UnknownModeRaises) {
  std::vector<int> items{1, 2};
  VectorFind find(items);
  // The field accepts the value; the error comes only from Find.
  find.FindMode = 3;
  int key = 1, index = 0;
  EXPECT_THROW(find.Find(&key, index), EKRException);
}

}  // namespace
}  // namespace kr
