/*
 * Checks two pointer lists: TObjList, with positions from 0, and TIndexList, with positions from
 * 1. The ownership mode decides whether and how an item is freed when it leaves the list, is
 * overwritten, or is still there when the list ends. Objects that count their making and
 * destruction reveal leaks and double frees, so the counters are declared before the lists that
 * report to them. Further tests cover handing items back to the caller, the OnFreeItem callback
 * that can keep an item alive, and the errors for bad positions.
 */
#include "foundation/containers/obj_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using plat::EListError;

// Counts the objects made and freed.
struct Counters {
  int made = 0;
  int freed = 0;
};

// An object that counts its own destruction (and, given Counters, its making).
class TrackedItem : public TObject {
 public:
  explicit TrackedItem(int& freed) : freed_(freed) {}
  // Binds to the counter inside the struct, so the Counters must outlive each object made with it.
  explicit TrackedItem(Counters& counters) : freed_(counters.freed) { ++counters.made; }
  ~TrackedItem() override { ++freed_; }

 private:
  int& freed_;
};

// A pointer with all bits set, which the lists store like any other value but must not free.
void* const kAllOnes = reinterpret_cast<void*>(~std::uintptr_t{0});

// Each row does one operation on three owned objects. Storing past the end fills the gap with nil:
// PutExtending at 5 makes six slots and frees nothing. Storing the same item again must not free
// it, and EnsureCount never shrinks the list.
TEST(ObjList, OwningListFreesItemsThatLeaveIt) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*run)(TObjList&, Counters&);  // the list holds three objects
    int freed;
    int count;
  } cases[] = {
      {"Delete", [](TObjList& l, Counters&) { l.Delete(1); }, 1, 2},
      {"Remove", [](TObjList& l, Counters&) { l.Remove(l.Get(2)); }, 1, 2},
      {"lower count", [](TObjList& l, Counters&) { l.SetCount(1); }, 2, 1},
      {"Clear", [](TObjList& l, Counters&) { l.Clear(); }, 3, 0},
      {"overwrite", [](TObjList& l, Counters& c) { l.Put(0, new TrackedItem(c)); }, 1, 3},
      {"overwrite with nil", [](TObjList& l, Counters&) { l.Put(0, nullptr); }, 1, 3},
      {"store the same item", [](TObjList& l, Counters&) { l.Put(0, l.Get(0)); }, 0, 3},
      {"PutExtending over", [](TObjList& l, Counters& c) { l.PutExtending(2, new TrackedItem(c)); }, 1, 3},
      {"PutExtending past", [](TObjList& l, Counters& c) { l.PutExtending(5, new TrackedItem(c)); }, 0, 6},
      {"raise count", [](TObjList& l, Counters&) { l.EnsureCount(4); }, 0, 4},
      {"EnsureCount lower", [](TObjList& l, Counters&) { l.EnsureCount(1); }, 0, 3},
  };
  for (const auto& c : cases) {
    // Declared outside the inner block, so the objects freed by the list's destructor can still be
    // counted after it.
    Counters counters;
    {
      TObjList list(omObject);
      for (int i = 0; i < 3; ++i) list.Add(new TrackedItem(counters));
      c.run(list, counters);
      EXPECT_EQ(c.freed, counters.freed) << c.name;
      EXPECT_EQ(c.count, list.Count()) << c.name;
    }
    // The rest went with the list: every object made was freed exactly once.
    EXPECT_EQ(counters.made, counters.freed) << c.name;
  }
}

// TakeAt hands the item over and leaves nil in its slot, so the count stays 2. ExtractAt removes
// the slot as well and the count drops to 1.
TEST(ObjList, TakeAtAndExtractAtKeepTheItemAlive) {
  int freed = 0;
  TrackedItem* a = new TrackedItem(freed);
  TrackedItem* b = new TrackedItem(freed);
  {
    TObjList list(omObject);
    list.Add(a);
    list.Add(b);
    EXPECT_EQ(a, list.TakeAt(0));
    EXPECT_EQ(2, list.Count());
    EXPECT_EQ(nullptr, list.Get(0));
    EXPECT_EQ(b, list.ExtractAt(1));
    EXPECT_EQ(1, list.Count());
    // The mode is back in force after TakeAt.
    list.Put(0, new TrackedItem(freed));
    list.Delete(0);
    EXPECT_EQ(1, freed);
  }
  // The list was empty when it ended, and the two items handed back still belong to the test,
  // which deletes them below.
  EXPECT_EQ(1, freed);
  delete a;
  delete b;
  EXPECT_EQ(3, freed);
}

TEST(ObjList, TakeAtDoesNotCallOnFreeItem) {
  int freed = 0;
  int calls = 0;
  TrackedItem a(freed);
  TObjList list;
  // The callback would run for an item being freed; an item handed to the caller isn't.
  list.OnFreeItem = [&](void*&, TListNotification) { ++calls; };
  list.Add(&a);
  EXPECT_EQ(&a, list.TakeAt(0));
  EXPECT_EQ(0, calls);
}

TEST(ObjList, ExtractAtTakesTheSlotAtTheIndex) {
  // The same pointer twice: the slot asked for leaves, not the first one holding it.
  int x = 0;
  int y = 0;
  TObjList list;
  list.Add(&x);
  list.Add(&y);
  list.Add(&x);
  // Leaves x, y. Removing the first match instead would leave y, x, which the checks below would
  // catch.
  EXPECT_EQ(&x, list.ExtractAt(2));
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ(&x, list.Get(0));
  EXPECT_EQ(&y, list.Get(1));
}

TEST(ObjList, OnFreeItemMayKeepTheItem) {
  int freed = 0;
  TrackedItem* kept = new TrackedItem(freed);
  std::vector<TListNotification> seen;
  {
    TObjList list(omObject);
    // The callback gets the item by reference before it is freed, and setting it to nil cancels
    // the freeing.
    list.OnFreeItem = [&](void*& item, TListNotification action) {
      seen.push_back(action);
      if (item == kept) item = nullptr;
    };
    list.Add(kept);
    list.Add(new TrackedItem(freed));
    list.Clear();
    // Only the second object was freed, though the callback saw both.
    EXPECT_EQ(1, freed);
  }
  EXPECT_EQ((std::vector<TListNotification>{lnDeleted, lnDeleted}), seen);
  // Keeping the item alive makes the test its owner again.
  delete kept;
}

TEST(ObjList, TheAllOnesValueIsNeverFreed) {
  // Each owning mode frees by different means, so the exception must hold for all four.
  for (TOwnMode mode : {omObject, omCell, omCellTree, omMemory}) {
    int calls = 0;
    TObjList list(mode);
    list.OnFreeItem = [&](void*&, TListNotification) { ++calls; };
    list.Add(kAllOnes);
    list.Add(kAllOnes);
    list.Delete(0);
    // Overwriting is a separate way out of the list from Delete, so it is tried as well.
    list.Put(0, nullptr);
    EXPECT_EQ(0, calls);
    // Left in the list so that its destructor meets the value too.
    list.Add(kAllOnes);
  }
}

TEST(ObjList, ModesForCellsTreesAndRawMemory) {
  // Leaks are caught by the leak checker of the sanitizer build.
  {
    TObjList cells(omCell);
    cells.Add(IntegerToCell(5));
    cells.Add(StringToCell("строка"));
    // Frees one cell by Delete and leaves the other to the destructor.
    cells.Delete(0);
  }
  {
    TObjList trees(omCellTree);
    trees.Add(NewCellTree(8));
    // Overwriting must release the first tree, and the destructor the second.
    trees.Put(0, NewCellTree(0));
  }
  {
    TObjList memory(omMemory);
    memory.Add(std::malloc(16));
    // Emptying the list frees the first block, and the list must stay usable for another.
    memory.SetCount(0);
    memory.Add(std::malloc(1));
  }
  {
    // Mode 0 frees nothing.
    int freed = 0;
    TrackedItem item(freed);
    {
      TObjList list;
      list.Add(&item);
      list.Delete(0);
      list.Add(&item);
    }
    // The item lives on the stack; it left the list once by Delete and once with the list itself.
    EXPECT_EQ(0, freed);
  }
}

TEST(ObjList, ModesOutsideTheTableAreRefused) {
  EXPECT_THROW_MSG(TObjList list(5), EKRException, "Недопустимый режим владения (5)");
  TObjList list(omObject);
  // A refused mode must leave the current one in force, or the list would no longer know how to
  // free its items.
  EXPECT_THROW(list.SetOwnMode(255), EKRException);
  EXPECT_EQ(omObject, list.OwnMode());
}

// ItemOrNil forgives a position past the end but not a negative one. The other calls raise for
// both.
TEST(ObjList, ItemOrNilAndIndexErrors) {
  int x = 0;
  TObjList list;
  list.Add(&x);
  EXPECT_EQ(&x, list.ItemOrNil(0));
  EXPECT_EQ(nullptr, list.ItemOrNil(1));
  EXPECT_EQ(nullptr, list.ItemOrNil(1000));
  EXPECT_THROW_MSG(list.ItemOrNil(-1), EListError, "List index out of bounds (-1)");
  EXPECT_THROW_MSG(list.ExtractAt(1), EListError, "List index out of bounds (1)");
  EXPECT_THROW_MSG(list.TakeAt(3), EListError, "List index out of bounds (3)");
  EXPECT_THROW_MSG(list.PutExtending(-1, &x), EListError, "List index out of bounds (-1)");
  // Storing at this index would need one slot more than the largest list allowed.
  EXPECT_THROW(list.PutExtending(plat::TList::MaxListSize, &x), EListError);
  // None of the failed calls changed the list.
  EXPECT_EQ(1, list.Count());
}

// TIndexList

TEST(IndexList, AddAndPositionsAreOneBased) {
  int a = 0, b = 0, c = 0;
  TIndexList list;
  EXPECT_EQ(1, TIndexList::LowIndex());
  EXPECT_EQ(1, list.Add(&a));
  EXPECT_EQ(2, list.Add(&b));
  // Inserts before the given position and moves the rest up.
  list.Insert(1, &c);  // c, a, b
  EXPECT_EQ(3, list.GetCount());
  EXPECT_EQ(&c, list.GetItem(1));
  EXPECT_EQ(&b, list.GetItem(3));
  EXPECT_EQ(2, list.IndexOf(&a));
  // 0 is never a valid position, so it can mean "not found".
  EXPECT_EQ(0, list.IndexOf(nullptr));
  list.Insert(4, &c);  // at the end
  // The list is now c, a, b, c, with b in third place.
  EXPECT_EQ(4, list.IndexOf(&b) + 1);
  // Removes only the first match and returns the position it had, leaving a, b, c.
  EXPECT_EQ(1, list.Remove(&c));
  EXPECT_EQ(0, list.Remove(&list));
  EXPECT_EQ(&a, list.First());
  EXPECT_EQ(&c, list.Last());
}

// With two items, Insert may also take position 3, just past the end, while the other calls stop
// at 2. The message must quote the position the caller passed, not one shifted to a base of 0.
TEST(IndexList, OutOfRangePositionsRaiseTheListIndexError) {
  struct Case {
    const char* name;
    void (*run)(TIndexList&);
    const char* message;
  } cases[] = {
      {"GetItem 0", [](TIndexList& l) { l.GetItem(0); }, "List index out of bounds (0)"},
      {"GetItem count + 1", [](TIndexList& l) { l.GetItem(3); }, "List index out of bounds (3)"},
      {"SetItem 0", [](TIndexList& l) { l.SetItem(0, nullptr); }, "List index out of bounds (0)"},
      {"Delete count + 1", [](TIndexList& l) { l.Delete(3); }, "List index out of bounds (3)"},
      {"ExtractAt 0", [](TIndexList& l) { l.ExtractAt(0); }, "List index out of bounds (0)"},
      {"Insert 0", [](TIndexList& l) { l.Insert(0, nullptr); }, "List index out of bounds (0)"},
      {"Insert count + 2", [](TIndexList& l) { l.Insert(4, nullptr); }, "List index out of bounds (4)"},
      {"EnsureIndex -1", [](TIndexList& l) { l.EnsureIndex(-1); }, "List index out of bounds (-1)"},
  };
  static int a = 0, b = 0;
  for (const auto& c : cases) {
    TIndexList list;
    list.Add(&a);
    list.Add(&b);
    EXPECT_THROW_MSG(c.run(list), EListError, c.message);
    // A refused call must not leave a half-made change behind.
    EXPECT_EQ(2, list.GetCount()) << c.name;
  }
}

// Valid positions run from 1 to the count. With mustBeAssigned a nil item is refused too, which is
// why position 2 passes once and fails once.
TEST(IndexList, CheckIndex) {
  int a = 0;
  TIndexList list;
  list.Add(&a);
  list.Add(nullptr);
  struct Case {
    int index;
    bool mustBeAssigned;
    bool valid;
  } cases[] = {
      {0, false, false}, {1, false, true}, {2, false, true}, {3, false, false},
      {-1, false, false}, {1, true, true}, {2, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, list.CheckIndex(c.index, c.mustBeAssigned, false)) << c.index;
    if (c.valid) {
      // The last argument chooses between returning false and raising; it makes no difference for
      // a valid position.
      EXPECT_TRUE(list.CheckIndex(c.index, c.mustBeAssigned, true));
    } else {
      EXPECT_THROW_MSG(list.CheckIndex(c.index, c.mustBeAssigned, true), EKRException,
                       "TIndexList.CheckIndex: неверный индекс");
    }
  }
  EXPECT_EQ(&a, list.ItemIfValid(1));
  // Unlike GetItem, this gives nil for a position outside the list.
  EXPECT_EQ(nullptr, list.ItemIfValid(0));
  EXPECT_EQ(nullptr, list.ItemIfValid(3));
}

TEST(IndexList, EnsureIndex) {
  TIndexList list;
  // Position 0 has an error of its own, different from the list index error raised for -1.
  EXPECT_THROW_MSG(list.EnsureIndex(0), EKRException, "некорректный индекс (NO_INDEX)");
  // Grows the list to three items, all nil.
  EXPECT_TRUE(list.EnsureIndex(3));
  EXPECT_EQ(3, list.GetCount());
  EXPECT_EQ(nullptr, list.GetItem(3));
  // A position already covered changes nothing; the list is never cut down to it.
  EXPECT_TRUE(list.EnsureIndex(2));
  EXPECT_EQ(3, list.GetCount());
}

TEST(IndexList, SetItemFreesTheReplacedItemOnly) {
  int freed = 0;
  TIndexList list(omObject);
  auto* a = new TrackedItem(freed);
  list.Add(a);
  // Storing the item already there must not free it, or the list would keep a dead pointer.
  list.SetItem(1, a);
  EXPECT_EQ(0, freed);
  list.SetItem(1, new TrackedItem(freed));
  EXPECT_EQ(1, freed);
  list.Delete(1);
  EXPECT_EQ(2, freed);
}

// Popping passes ownership to the caller even in an owning list, so the test deletes both objects
// itself. The argument says what an empty list does: true gives nil, false raises.
TEST(IndexList, PopHandsTheItemOverWithoutFreeingIt) {
  int freed = 0;
  auto* a = new TrackedItem(freed);
  auto* b = new TrackedItem(freed);
  TIndexList list(omObject);
  list.Add(a);
  list.Add(b);
  EXPECT_EQ(b, list.PopLast(false));
  EXPECT_EQ(a, list.PopFirst(false));
  EXPECT_EQ(0, freed);
  EXPECT_EQ(0, list.GetCount());
  EXPECT_EQ(nullptr, list.PopFirst(true));
  EXPECT_EQ(nullptr, list.PopLast(true));
  // First and Last give nil for an empty list without being asked to.
  EXPECT_EQ(nullptr, list.First());
  EXPECT_EQ(nullptr, list.Last());
  EXPECT_THROW(list.PopFirst(false), EListError);
  EXPECT_THROW(list.PopLast(false), EListError);
  delete a;
  delete b;
}

TEST(IndexList, HoldsPlainIntegers) {
  TIndexList list;
  // The 0 is stored as a nil pointer and still takes a place, so -3 is third. This works because
  // the default mode frees nothing.
  for (std::intptr_t n : {7, 0, -3}) list.Add(reinterpret_cast<void*>(n));
  EXPECT_EQ(-3, reinterpret_cast<std::intptr_t>(list.GetItem(3)));
  EXPECT_EQ(1, list.IndexOf(reinterpret_cast<void*>(7)));
}

// A descendant that overrides Add sees calls made through the base class.
TEST(IndexList, AddAndInsertAreVirtual) {
  class Counting : public TIndexList {
   public:
    int adds = 0;
    int inserts = 0;
    int Add(void* item) override {
      ++adds;
      // The qualified name is needed: an unqualified call would be virtual and come back here
      // without end.
      return TIndexList::Add(item);
    }
    void Insert(int position, void* item) override {
      ++inserts;
      TIndexList::Insert(position, item);
    }
  } counting;
  TIndexList& base = counting;
  int x = 0;
  EXPECT_EQ(1, base.Add(&x));
  // Inserting must count as an insert only; if Insert went through Add, or Add through Insert, one
  // of the counters would reach 2.
  base.Insert(1, &x);
  EXPECT_EQ(1, counting.adds);
  EXPECT_EQ(1, counting.inserts);
}

}  // namespace
}  // namespace kr
