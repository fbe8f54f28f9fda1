/*
 * Runs a store that keeps its objects in memory through its life cycle and its reads, writes and
 * deletions. The fixture initializes and starts the store before each test; the tests then write
 * small header cells and read them back. Objects and lists are held under separate counts, objects
 * by rising id and lists by falling id from 0x7FFFFFFF. Whether an id lies within its count
 * decides if a read of a missing entry gives nil or throws.
 */
#include "storage/store/memory_store.h"

#include <gtest/gtest.h>

#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "platform/list.h"
#include "storage/service/object_service.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Builds a bare header cell with the id at offset 0, where CustomObjGetID finds it, and a free
// word at offset 4 that lets tests tell two versions of one object apart.
TCellTreeHolder Object(TObjId id, std::uint32_t word = 0) {
  TCellTreeHolder tree(NewObjHeaderCell());
  SetObjHeaderWord(tree.get(), 0, id);
  SetObjHeaderWord(tree.get(), 4, word);
  return tree;
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is initialized first and started second; the erase test repeats this order after a
    // close.
    store.InitStore(false);
    store.StartStore();
  }
  TMemoryKRStore store;
};

TEST_F(MemoryStoreTest, FreshStoreIssuesTheFirstIdsAndHasNoJournal) {
  EXPECT_EQ(TCustomKRStore::kStarted, store.State());
  // Object ids rise from 1 and list ids fall from 0x7FFFFFFF, and taking one kind does not advance
  // the other.
  EXPECT_EQ(1u, store.NewObjectId());
  EXPECT_EQ(0x7FFFFFFFu, store.NewListId());
  EXPECT_EQ(2u, store.NewObjectId());
  TCellTreeHolder t = Object(0);
  // The commit is accepted but nothing is kept, so the lookups below find no transaction 7.
  store.CommitTransaction(7, t.get(), true);
  EXPECT_EQ(nullptr, store.LastTransaction());
  EXPECT_EQ(0u, store.LastTransactionNo());
  EXPECT_EQ(nullptr, store.LookupTransaction(7));
  EXPECT_EQ(0u, store.HotPointTransactionNo());
  // Id 1 was issued above but never written, and issuing alone does not make an object exist.
  EXPECT_FALSE(store.ObjExists(1));
  store.ShutdownStore();
  store.CloseStore();
  EXPECT_EQ(TCustomKRStore::kClosed, store.State());
}

TEST_F(MemoryStoreTest, ReadGivesAnOwnCopyOfTheLastWrite) {
  TCellTreeHolder first = Object(5, 1);
  store.ObjWrite(5, first.get());
  TCellTreeHolder second = Object(5, 2);
  store.ObjWrite(5, second.get());
  SetObjHeaderWord(second.get(), 4, 99);  // the store keeps its own copy

  TCellTreeHolder read(store.ObjRead(5));
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(2u, ObjHeaderWord(read.get(), 4));
  SetObjHeaderWord(read.get(), 4, 77);  // and the reader has its own
  TCellTreeHolder again(store.ObjRead(5));
  EXPECT_EQ(2u, ObjHeaderWord(again.get(), 4));

  // Lower indexes lie within the count now, without an entry: they read as nil and do not
  // exist.
  EXPECT_FALSE(store.ObjExists(3));
  EXPECT_EQ(nullptr, store.ObjRead(3));
  EXPECT_FALSE(store.ObjExists(6));
  // Id 6 is beyond the count of 5, so the read throws instead of giving nil.
  EXPECT_THROW_MSG(store.ObjRead(6), plat::EListError, "List index out of bounds (6)");
}

TEST_F(MemoryStoreTest, ListsAreIndexedDownFromTheFirstListId) {
  TCellTreeHolder list = Object(0x7FFFFFFD);
  store.ObjWrite(0x7FFFFFFD, list.get());
  // The index is 0x7FFFFFFF - 0x7FFFFFFD + 1 = 3, and the count covers the two unwritten ids above
  // it.
  EXPECT_EQ(3u, store.ListCount());
  EXPECT_TRUE(store.ObjExists(0x7FFFFFFD));
  EXPECT_FALSE(store.ObjExists(0x7FFFFFFF));  // within the count, never written
  EXPECT_FALSE(store.ObjExists(0x7FFFFFFC));
  TCellTreeHolder read(store.ObjRead(0x7FFFFFFD));
  EXPECT_EQ(0x7FFFFFFDu, CustomObjGetID(read.get()));
  EXPECT_EQ(0u, store.ObjectCount());
}

// A deleted object is gone, as in the standard store: an object service asks ObjExists before
// it reads, and a store that answered yes for a deleted object made it read nil.
TEST_F(MemoryStoreTest, DeletedObjectNoLongerExists) {
  TCellTreeHolder t = Object(5);
  store.ObjWrite(5, t.get());
  store.ObjDelete(5);
  EXPECT_FALSE(store.ObjExists(5));
  EXPECT_EQ(nullptr, store.ObjRead(5));
  // Id 9 was never written. The deletion still extends the count to it, so the read below gives
  // nil and does not throw.
  store.ObjDelete(9);  // grows the count
  EXPECT_FALSE(store.ObjExists(9));
  EXPECT_EQ(nullptr, store.ObjRead(9));
  store.ObjWrite(5, t.get());  // written again
  EXPECT_TRUE(store.ObjExists(5));
  TCellTreeHolder again(store.ObjRead(5));
  EXPECT_EQ(5u, CustomObjGetID(again.get()));
}

TEST_F(MemoryStoreTest, EraseEmptiesBothKinds) {
  TCellTreeHolder a = Object(5);
  TCellTreeHolder b = Object(0x7FFFFFFF);
  store.ObjWrite(5, a.get());
  store.ObjWrite(0x7FFFFFFF, b.get());
  // The store is shut down and closed before the erase, then initialized and started again.
  store.ShutdownStore();
  store.CloseStore();
  store.EraseAll();
  store.InitStore(false);
  store.StartStore();
  for (TObjId id : {1u, 5u, 0x7FFFFFFFu}) EXPECT_FALSE(store.ObjExists(id)) << id;

  store.ObjWrite(5, a.get());
  // Unlike the erase above, this clears the data while the store is running.
  store.ClearData();
  EXPECT_FALSE(store.ObjExists(5));
}

TEST_F(MemoryStoreTest, FarIdsCostOnlyTheirEntries) {
  // The id is 1073741822. An array with a slot for each lower id would need gigabytes, so the test
  // passes in ordinary memory only if unwritten ids cost next to nothing.
  TCellTreeHolder t = Object(0x3FFFFFFE);
  store.ObjWrite(0x3FFFFFFE, t.get());
  EXPECT_EQ(0x3FFFFFFEu, store.ObjectCount());
  EXPECT_TRUE(store.ObjExists(0x3FFFFFFE));
  EXPECT_FALSE(store.ObjExists(1000));
  EXPECT_EQ(nullptr, store.ObjRead(1000));
  TCellTreeHolder read(store.ObjRead(0x3FFFFFFE));
  EXPECT_EQ(0x3FFFFFFEu, CustomObjGetID(read.get()));
}

}  // namespace
}  // namespace kr
