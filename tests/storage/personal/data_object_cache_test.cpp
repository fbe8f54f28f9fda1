#include "storage/personal/data_object_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A packed object tree of about `payload` bytes whose head is the id.
PCellTree MakeObject(TObjId id, std::uint32_t payload = 16) {
  PCellTree tree = NewCellTree(payload);
  SetTreeHeadNumber(tree, id);
  return tree;
}

// A cache over a reader that counts its reads per id.
class DOCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    Cache.Reader = [this](TObjId id) {
      ++Reads[id];
      return MakeObject(id, 96);  // 8 + 4 + 96 = 108 bytes packed
    };
  }
  static constexpr std::int64_t kObjectSize = 108;

  TDATAdvCache Cache;
  std::map<TObjId, int> Reads;
};

TEST_F(DOCacheTest, ObjectInUseOrReleasedIsReadOnce) {
  PCellTree first = Cache.Acquire(7);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TreeHeadNumber(first), 7u);
  Cache.Release(7);
  EXPECT_EQ(Cache.Acquire(7), first);
  EXPECT_EQ(Cache.Acquire(7), first);
  EXPECT_EQ(Reads[7], 1);
  EXPECT_EQ(Cache.Count(), 1);
  EXPECT_EQ(Cache.TotalSize(), kObjectSize);
}

TEST_F(DOCacheTest, DisplacesTheLeastRecentlyReleasedFirst) {
  Cache.MaxSize = 3 * kObjectSize;
  for (TObjId id : {1u, 2u, 3u}) Cache.Acquire(id);
  for (TObjId id : {2u, 1u, 3u}) Cache.Release(id);  // 2 released longest ago
  Cache.Acquire(4);
  EXPECT_EQ(Cache.Count(), 3);
  EXPECT_EQ(Cache.TotalSize(), 3 * kObjectSize);
  Cache.Acquire(1);  // still cached
  EXPECT_EQ(Reads[1], 1);
  Cache.Acquire(2);  // was displaced: read again, displacing 3 (1 is in use now)
  EXPECT_EQ(Reads[2], 2);
  Cache.Acquire(3);
  EXPECT_EQ(Reads[3], 2);
}

TEST_F(DOCacheTest, ObjectsInUseAreNeverDisplaced) {
  Cache.MaxSize = 2 * kObjectSize;
  for (TObjId id : {1u, 2u, 3u}) Cache.Acquire(id);
  EXPECT_EQ(Cache.Count(), 3);
  EXPECT_GT(Cache.TotalSize(), Cache.MaxSize);
  for (TObjId id : {1u, 2u, 3u}) EXPECT_EQ(TreeHeadNumber(Cache.Acquire(id)), id);
  EXPECT_EQ(Reads.size(), 3u);
}

TEST_F(DOCacheTest, ReleaseAndForgetErrors) {
  EXPECT_THROW_MSG(Cache.Release(42), EKRException, "Объект IDO=42 в КЭШ не найден");
  Cache.Acquire(5);
  Cache.Release(5);
  EXPECT_THROW_MSG(Cache.Release(5), EKRException, "Объект IDO=5 уже освобожден");
  Cache.Acquire(6);
  EXPECT_THROW_MSG(Cache.Forget(6), EKRException, "Объект используется");
  Cache.Forget(99);  // missing: nothing
  Cache.Forget(5);
  EXPECT_EQ(Cache.Count(), 1);
  EXPECT_EQ(Cache.TotalSize(), kObjectSize);
  Cache.Acquire(5);
  EXPECT_EQ(Reads[5], 2);  // forgotten objects are read again
}

TEST_F(DOCacheTest, ForgottenRecordLeavesTheQueueIntact) {
  Cache.MaxSize = 2 * kObjectSize;
  for (TObjId id : {1u, 2u, 3u}) Cache.Acquire(id);
  for (TObjId id : {1u, 2u, 3u}) Cache.Release(id);
  Cache.Forget(2);  // the middle of the queue
  Cache.Acquire(4);  // displaces 1, not the forgotten record
  Cache.Acquire(5);  // displaces 3
  EXPECT_EQ(Cache.Count(), 2);
  EXPECT_EQ(Cache.FirstDispl, nullptr);
  EXPECT_EQ(Cache.LastDispl, nullptr);
}

TEST_F(DOCacheTest, CountedCallsKeepLockCount) {
  AcquireCounted(Cache, 1);
  AcquireCounted(Cache, 1);
  ReleaseCounted(Cache, 1);
  EXPECT_EQ(Cache.LockCount, 1);
  EXPECT_THROW(ReleaseCounted(Cache, 2), EKRException);
  EXPECT_EQ(Cache.LockCount, 1);  // a failed release counts nothing
}

TEST_F(DOCacheTest, MissingObjectIsCachedAsNil) {
  Cache.Reader = [](TObjId) -> PCellTree { return nullptr; };
  EXPECT_EQ(Cache.Acquire(3), nullptr);
  Cache.Release(3);
  EXPECT_EQ(Cache.TotalSize(), 0);
}

TEST(DatListTest, FindsAndFreesAcrossAllLevels) {
  TDatList list;
  EXPECT_EQ(list.IndexBytes, 20);
  // Ids that differ in each of the four index levels.
  const TObjId ids[] = {1, 1024, 1u << 20, 0x7FFFFFFF, 0xC0000001};
  for (TObjId id : ids) {
    auto record = std::make_unique<TAdvCacheRec>();
    record->Id = id;
    list.Put(id, std::move(record));
  }
  for (TObjId id : ids) {
    ASSERT_NE(list.Find(id), nullptr) << id;
    EXPECT_EQ(list.Find(id)->Id, id);
  }
  EXPECT_EQ(list.Find(2), nullptr);        // past a leaf's count
  EXPECT_EQ(list.Find(0x40000000), nullptr);  // a missing level
  // 1 makes three lists; 1024 a new leaf; 1 << 20 a level-3 list and a leaf; the two others
  // three each.
  EXPECT_EQ(list.IndexBytes, 20 + 4100 * (3 + 1 + 2 + 3 + 3));
  list.Put(1024, nullptr);
  EXPECT_EQ(list.Find(1024), nullptr);
  list.Put(0x12345678, nullptr);  // clearing a missing slot makes no levels
  EXPECT_EQ(list.IndexBytes, 20 + 4100 * 12);
}

TEST(CellCompressionTest, RoundTripOfATree) {
  TCellHolder tree(NewCellTree(32));
  SetTreeHeadNumber(tree.get(), 77);
  SetCellAtPath(tree.get(), nullptr, StringToCell(std::string(5000, 'x')));  // not packed
  TCellHolder packed(PackCellTree(tree.get()));
  TCellHolder compressed(CompressCell(tree.get(), 17));
  ASSERT_NE(compressed, nullptr);
  EXPECT_EQ(CellKind(compressed.get()), 17);
  EXPECT_LT(CellSize(compressed.get()), 200u);
  TCellHolder back(DecompressCell(compressed.get()));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(CellSize(back.get()), CellSize(packed.get()));
  EXPECT_EQ(std::memcmp(back.get(), packed.get(), CellSize(packed.get())), 0);
  EXPECT_EQ(CompressCell(nullptr, 17), nullptr);
  EXPECT_EQ(DecompressCell(nullptr), nullptr);
  // Damaged compressed bytes raise instead of giving a cell.
  CellData(compressed.get())[4] ^= 0xFF;
  EXPECT_ANY_THROW(TCellHolder(DecompressCell(compressed.get())));
}

TEST(TracedValuesTest, GroupTextAddRemoveAndIndex) {
  TTracedValueGroup group("g");
  group.AddInteger("a", 1);
  group.AddInteger("b", 2);
  EXPECT_TEXT_EQ("a1\r\nb2\r\n", group.GetText());
  EXPECT_EQ(group.Count(), 2);
  EXPECT_TEXT_EQ("b", group.ValueAt(2)->GetName());
  EXPECT_THROW(group.ValueAt(3), EKRException);
  group.Remove(group.ValueAt(1));
  EXPECT_TEXT_EQ("b2\r\n", group.GetText());
  auto inner = std::make_unique<TTracedValueGroup>("in:");
  inner->AddInteger("c", 3);
  group.Add(std::move(inner));
  EXPECT_TEXT_EQ("b2\r\nin:c3\r\n\r\n", group.GetText());
}

// --- Data objects over a session ---

// A handle on a tree of its own that records what was asked of it.
class FakeAccess : public TObjAccess2 {
 public:
  FakeAccess(TObjId id, int* released) : Id(id), Released(released) {
    Tree.reset(MakeObject(id));
  }
  PCellTree GetObj() override { return Tree.get(); }
  TObjId GetID() override { return Id; }
  void BeginModify() override { ++Modified; }
  void ReleaseHold() override { ++*Released; }

  TObjId Id;
  int* Released;
  int Modified = 0;
  TCellHolder Tree;
};

// A session whose objects are fake handles.
class FakeSession : public TSessionObjOpener {
 public:
  explicit FakeSession(int* released) : Released(released) {}
  TState2* OpenState() override { return nullptr; }
  TObjAccess2Ptr ObjGet(TObjId id) override {
    auto access = TObjAccess2Ptr(new FakeAccess(id, Released));
    Last = static_cast<FakeAccess*>(access.get());
    return access;
  }
  int* Released;
  FakeAccess* Last = nullptr;
};

class MDObjTest : public testing::Test {
 protected:
  void SetUp() override { Previous = SetSessionObjOpener(&Session); }
  void TearDown() override { SetSessionObjOpener(Previous); }

  int Released = 0;
  FakeSession Session{&Released};
  TSessionObjOpener* Previous = nullptr;
  FakeAccess*& Last = Session.Last;
};

TEST_F(MDObjTest, WrittenDataReadsBackThroughTheCompressedCell) {
  TMDObj object;
  EXPECT_EQ(object.ReadData(), nullptr);  // detached
  object.Attach(12);
  ASSERT_NE(object.Point, nullptr);
  EXPECT_EQ(object.ReadData(), nullptr);  // the object has no data yet
  TCellHolder tree(MakeObject(3, 40));
  TCellHolder compressed(CompressCell(tree.get(), 17));
  object.WriteData(compressed.get(), CellSize(compressed.get()));
  EXPECT_EQ(Last->Modified, 1);
  TCellHolder back(object.ReadData());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(TreeHeadNumber(back.get()), 3u);
  object.Attach(13);  // attached already: nothing
  EXPECT_EQ(Last->Id, 12u);
  object.Detach();
  EXPECT_EQ(object.Point, nullptr);
  EXPECT_EQ(object.Access, nullptr);
  EXPECT_EQ(Released, 1);
  object.Detach();
  EXPECT_EQ(Released, 1);
}

TEST_F(MDObjTest, ErrorsOfTheDataObject) {
  TMDObj object;
  EXPECT_THROW_MSG(object.GetHeader(), EKRException, "TMDObj.GetHeader - некорректный вызов");
  EXPECT_THROW_MSG(object.GetHeaderW(), EKRException, "TMDObj.GetHeaderW - некорректный вызов");
  object.Attach(1);
  // Data that is no whole cell is refused, not read past its end.
  const std::uint8_t junk[6] = {0xFF, 0xFF, 0x7F, 17, 0, 0};
  object.Point->SetData(junk, sizeof junk);
  EXPECT_THROW(TCellHolder(object.ReadData()), EKRException);
  SetSessionObjOpener(nullptr);
  TMDObj other;
  EXPECT_THROW_MSG(other.Attach(2), EKRException, "Нет текущей сессии данных");
}

}  // namespace
}  // namespace kr
