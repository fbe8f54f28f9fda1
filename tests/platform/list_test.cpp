/*
 * Checks a list of untyped pointers: the items each operation leaves, the notifications it sends,
 * the steps its capacity grows by, and the errors it raises. P turns small numbers into pointers
 * and Items turns a list back into numbers, so expected results can be written as plain numbers,
 * with 0 for nil. RecordingList logs the calls of Notify, and the tables of cases run one
 * operation each on a freshly filled list.
 */
#include "platform/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_print.h"

namespace kr::plat {
namespace {

// The result is only stored and compared, never dereferenced.
void* P(std::intptr_t n) {
  return reinterpret_cast<void*>(n);
}

// Records every notification as "+n" (added), "xn" (extracted) or "-n" (deleted).
class RecordingList : public TList {
 public:
  // Clear has to run here: once the base destructor is reached, virtual calls no longer get to
  // this class's Notify. The log still exists at this point.
  ~RecordingList() override { Clear(); }
  std::vector<std::string> log;
  using TList::Grow;

 protected:
  // The sign is picked by the value of action, so the array depends on the enum order added,
  // extracted, deleted, starting at 0.
  void Notify(void* ptr, TListNotification action) override {
    static const char kSigns[] = {'+', 'x', '-'};
    log.push_back(kSigns[action] + std::to_string(reinterpret_cast<std::intptr_t>(ptr)));
  }
};

std::vector<std::intptr_t> Items(const TList& list) {
  std::vector<std::intptr_t> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(reinterpret_cast<std::intptr_t>(list.Get(i)));
  return items;
}

TEST(List, NotificationsOfEachOperation) {
  using Log = std::vector<std::string>;
  // Nil slots send nothing, which is why Put nil logs only the old item. Put other reports the old
  // pointer before the new one, and Put with the same pointer reports nothing. Lowering the count
  // deletes from the end, so SetCount(1) logs -3 and then -2.
  struct Case {
    const char* name;
    void (*run)(RecordingList&);  // on a list holding 1, 2, 3
    std::vector<std::intptr_t> items;
    Log log;
  } cases[] = {
      {"Add", [](RecordingList& l) { l.Add(P(4)); }, {1, 2, 3, 4}, {"+4"}},
      {"Add nil", [](RecordingList& l) { l.Add(nullptr); }, {1, 2, 3, 0}, {}},
      {"Insert", [](RecordingList& l) { l.Insert(1, P(9)); }, {1, 9, 2, 3}, {"+9"}},
      {"Delete", [](RecordingList& l) { l.Delete(0); }, {2, 3}, {"-1"}},
      {"Remove", [](RecordingList& l) { EXPECT_EQ(1, l.Remove(P(2))); }, {1, 3}, {"-2"}},
      {"Remove absent", [](RecordingList& l) { EXPECT_EQ(-1, l.Remove(P(7))); }, {1, 2, 3}, {}},
      {"Put other", [](RecordingList& l) { l.Put(1, P(8)); }, {1, 8, 3}, {"-2", "+8"}},
      {"Put same", [](RecordingList& l) { l.Put(1, P(2)); }, {1, 2, 3}, {}},
      {"Put nil", [](RecordingList& l) { l.Put(1, nullptr); }, {1, 0, 3}, {"-2"}},
      {"Extract", [](RecordingList& l) { EXPECT_EQ(P(2), l.Extract(P(2))); }, {1, 3}, {"x2"}},
      {"Extract absent", [](RecordingList& l) { EXPECT_EQ(nullptr, l.Extract(P(7))); }, {1, 2, 3}, {}},
      {"lower count", [](RecordingList& l) { l.SetCount(1); }, {1}, {"-3", "-2"}},
      {"raise count", [](RecordingList& l) { l.SetCount(5); }, {1, 2, 3, 0, 0}, {}},
      {"Clear", [](RecordingList& l) { l.Clear(); }, {}, {"-3", "-2", "-1"}},
      {"Exchange", [](RecordingList& l) { l.Exchange(0, 2); }, {3, 2, 1}, {}},
      {"Move up", [](RecordingList& l) { l.Move(0, 2); }, {2, 3, 1}, {}},
      {"Move down", [](RecordingList& l) { l.Move(2, 0); }, {3, 1, 2}, {}},
      {"Move in place", [](RecordingList& l) { l.Move(1, 1); }, {1, 2, 3}, {}},
      {"Sort", [](RecordingList& l) {
         // b minus a is negative when a is larger, which sorts in descending order; the values are
         // small, so the cast to int loses nothing.
         l.Sort([](void* a, void* b) {
           return static_cast<int>(reinterpret_cast<std::intptr_t>(b) - reinterpret_cast<std::intptr_t>(a));
         });
       }, {3, 2, 1}, {}},
  };
  for (const auto& c : cases) {
    RecordingList list;
    for (std::intptr_t n : {1, 2, 3}) list.Add(P(n));
    list.log.clear();
    c.run(list);
    EXPECT_EQ(c.items, Items(list)) << c.name;
    EXPECT_EQ(c.log, list.log) << c.name;
  }
}

TEST(List, ExtractTakesTheFirstSlotHoldingThePointer) {
  RecordingList list;
  for (std::intptr_t n : {5, 6, 5}) list.Add(P(n));
  // The slots 5, 6, 5 become 6, 5; taking the last match would leave 5, 6.
  list.Extract(P(5));
  EXPECT_EQ((std::vector<std::intptr_t>{6, 5}), Items(list));
}

TEST(List, PackDropsNilSlots) {
  TList list;
  for (std::intptr_t n : {0, 1, 0, 0, 2, 0}) list.Add(P(n));
  list.Pack();
  EXPECT_EQ((std::vector<std::intptr_t>{1, 2}), Items(list));
  EXPECT_EQ(0, list.IndexOf(P(1)));
  EXPECT_EQ(-1, list.IndexOf(nullptr));
}

TEST(List, GrowsByTheRuntimeSteps) {
  TList list;
  std::vector<int> capacities{list.Capacity()};
  for (int i = 0; i < 100; ++i) {
    list.Add(P(i + 1));
    if (list.Capacity() != capacities.back()) capacities.push_back(list.Capacity());
  }
  // The step is 4 up to a capacity of 8, then 16 up to 60, then a quarter rounded down: 76 + 19 =
  // 95 and 95 + 23 = 118.
  EXPECT_EQ((std::vector<int>{0, 4, 8, 12, 28, 44, 60, 76, 95, 118}), capacities);
  // With 100 items in 118 slots there is room, so Expand leaves the capacity alone.
  EXPECT_EQ(list.Capacity(), list.Expand()->Capacity());
}

TEST(List, BadIndicesRaiseAndChangeNothing) {
  // The message names the bad index. Insert takes an index equal to the count, so with two items 3
  // is the first it refuses, while Get, Put and Delete refuse 2 already.
  struct Case {
    const char* name;
    void (*run)(TList&);
    const char* message;
  } cases[] = {
      {"Get -1", [](TList& l) { l.Get(-1); }, "List index out of bounds (-1)"},
      {"Get count", [](TList& l) { l.Get(2); }, "List index out of bounds (2)"},
      {"Put count", [](TList& l) { l.Put(2, P(1)); }, "List index out of bounds (2)"},
      {"Delete count", [](TList& l) { l.Delete(2); }, "List index out of bounds (2)"},
      {"Insert past count", [](TList& l) { l.Insert(3, P(1)); }, "List index out of bounds (3)"},
      {"Insert -1", [](TList& l) { l.Insert(-1, P(1)); }, "List index out of bounds (-1)"},
      {"Exchange", [](TList& l) { l.Exchange(0, 5); }, "List index out of bounds (5)"},
      {"Move to", [](TList& l) { l.Move(0, 2); }, "List index out of bounds (2)"},
      {"Move from", [](TList& l) { l.Move(-1, 0); }, "List index out of bounds (-1)"},
      {"negative count", [](TList& l) { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {"huge count", [](TList& l) { l.SetCount(TList::MaxListSize + 1); },
       "List count out of bounds (134217728)"},
      {"capacity below count", [](TList& l) { l.SetCapacity(1); }, "List capacity out of bounds (1)"},
      {"negative capacity", [](TList& l) { l.SetCapacity(-4); }, "List capacity out of bounds (-4)"},
      {"huge capacity", [](TList& l) { l.SetCapacity(TList::MaxListSize + 1); },
       "List capacity out of bounds (134217728)"},
  };
  for (const auto& c : cases) {
    TList list;
    list.Add(P(1));
    list.Add(P(2));
    EXPECT_THROW_MSG(c.run(list), EListError, c.message);
    EXPECT_EQ((std::vector<std::intptr_t>{1, 2}), Items(list)) << c.name;
  }
}

TEST(List, FirstAndLastOfAnEmptyListRaise) {
  TList list;
  EXPECT_THROW_MSG(list.First(), EListError, "List index out of bounds (0)");
  // Last asks for the item at Count - 1, which is -1 here.
  EXPECT_THROW_MSG(list.Last(), EListError, "List index out of bounds (-1)");
  list.Add(P(1));
  list.Add(P(2));
  EXPECT_EQ(P(1), list.First());
  EXPECT_EQ(P(2), list.Last());
}

TEST(List, NegativeCapacityOfAnEmptyListRaises) {
  TList list;
  EXPECT_THROW(list.SetCapacity(-1), EListError);
  EXPECT_EQ(0, list.Capacity());
}

}  // namespace
}  // namespace kr::plat
