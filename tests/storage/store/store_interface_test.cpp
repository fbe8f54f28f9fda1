/*
 * Checks the id arithmetic and the rules TCustomKRStore enforces itself, whatever storage lies
 * beneath it. The tests call the base class's public methods on an in-memory subclass, whose
 * overrides keep object trees in a map, count calls or do nothing. Work on objects and
 * transactions follows InitStore and StartStore, while CloseStore comes after ShutdownStore.
 * Refused calls are recognised by their message, so a test can tell which check stopped them.
 */
#include "storage/store/store_interface.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/base/errors.h"
#include "store_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::MakeStoredTree;

TEST(StoreIds, KindIndexAndNeighbours) {
  struct Case {
    TObjId id;
    std::uint8_t kind;
    std::uint32_t index;
  };
  // Kind 1 ids are their own index. Kind 0 ids count down from 0x7FFFFFFF, so the index is
  // 0x80000000 - id: 0x80000000 - 0x3FFFFFFF = 0x40000001.
  const Case cases[] = {
      {1, 1, 1},
      {0x3FFFFFFE, 1, 0x3FFFFFFE},  // just below the bound: still an object id
      {0x3FFFFFFF, 0, 0x40000001},  // the bound itself is a list id
      {0x7FFFFFFF, 0, 1},
      {0x7FFFFFFE, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.kind, IdKind(c.id));
    EXPECT_EQ(c.index, IdIndex(c.id));
    EXPECT_EQ(c.id, MakeId(c.kind, c.index));
  }
  // For kind 0 the next id is numerically smaller, because its index grows as the id falls.
  EXPECT_EQ(0x7FFFFFFEu, NextId(0, 0x7FFFFFFF));
  EXPECT_EQ(0x7FFFFFFFu, PrevId(0, 0x7FFFFFFE));
  EXPECT_EQ(8u, NextId(1, 7));
  EXPECT_EQ(6u, PrevId(1, 7));
  EXPECT_THROW_MSG(MakeId(2, 1), Exception, "AType");
  EXPECT_THROW_MSG(IdIndexOfKind(5, 3), Exception, "IDO2_gType(AIDO)");
}

TEST(StoreIds, TreeHeadNumber) {
  TCellHolder tree(MakeStoredTree(0x7FFFFFF0, "x", 20));
  EXPECT_EQ(0x7FFFFFF0u, TreeHeadNumber(tree.get()));
  EXPECT_EQ(0u, TreeHeadNumber(nullptr));
  // Two cells leave no room for a head number: reading one gives 0, as for a null tree, but
  // setting one throws.
  TCellHolder tiny(NewCellTree(2));
  EXPECT_EQ(0u, TreeHeadNumber(tiny.get()));
  EXPECT_ANY_THROW(SetTreeHeadNumber(tiny.get(), 1));
}

// A store in memory that records what the base class asks of it.
class TFakeStore : public TCustomKRStore {
 public:
  using TCustomKRStore::TCustomKRStore;
  ~TFakeStore() override {
    // The map owns its trees, so whatever is still stored is freed here.
    for (auto& [id, tree] : Objects) FreeCellTree(tree);
  }

  bool ObjExists(TObjId id) override { return Objects.count(id) != 0; }
  void ObjDelete(TObjId id) override {}
  bool ReexecNext() override { return false; }
  bool HotPointNext() override { return false; }
  void ResetHotPoint() override {}
  void TruncateHotPoint(std::uint32_t) override {}
  void ClearData() override {}
  void FlushHotPoint() override {}

  std::map<TObjId, PCellTree> Objects;
  TObjId WrongAnswerFor = 0;
  int CheckPoints = 0;
  int OptimizerStarts = 0;
  std::uint32_t Committed = 0;

 protected:
  PCellTree DoObjRead(TObjId id) override {
    // The head carries id + 1, which lets a test check that the base class compares the answer
    // with the id it asked for.
    if (id == WrongAnswerFor) return MakeStoredTree(id + 1);
    auto found = Objects.find(id);
    // The caller gets a copy to free, and the stored tree stays with the map.
    return found == Objects.end() ? nullptr : CopyCell(found->second);
  }
  void DoObjWrite(TObjId id, PConstCellTree tree) override {
    // The map holds a raw pointer, so the tree being replaced must be freed or it would leak.
    if (Objects.count(id)) FreeCellTree(Objects[id]);
    Objects[id] = CopyCell(tree);
  }
  void CommitVersion(std::uint32_t n, PConstCellTree tree, bool) override {
    // Takes the number from the tree rather than from the argument, to show that the base class
    // stamped the head before calling.
    Committed = TreeHeadNumber(tree);
  }
  PCellTree GetLastTransaction() override { return nullptr; }
  std::uint32_t GetLastTransactionNo() override { return 0; }
  void Init(bool) override {}
  std::uint8_t Start() override { return kStarted; }
  void Shutdown() override {}
  void EraseFiles() override {}
  void Close() override {}
  void MakeCheckPoint(const std::string&, std::int32_t) override { ++CheckPoints; }
  PConstCellTree GetHotPointTransaction() override { return nullptr; }
  PConstCellTree GetHotPointLast() override { return nullptr; }
  PCellTree FindTransaction(std::uint32_t) override { return nullptr; }
  void StartOptimizer() override { ++OptimizerStarts; }
};

// The spelling is part of the expected text and must stay the same as the store's message.
constexpr const char* kStateMessage = "ожидолось другое состояние хранилища данных";

TEST(CustomKRStore, LifecycleChecksStates) {
  TFakeStore store{TKRSParams{}};
  TCellHolder tree(MakeStoredTree(3));
  // Before start, the state check comes before the header check.
  store.InitStore(false);
  // The tree's head is 3 and the id is 4, so both checks would refuse this write; the message
  // shows which ran first.
  EXPECT_THROW_MSG(store.ObjWrite(4, tree.get()), Exception, kStateMessage);
  EXPECT_THROW_MSG(store.InitStore(false), Exception, kStateMessage);
  store.StartStore();
  EXPECT_EQ(TCustomKRStore::kStarted, store.State());
  EXPECT_EQ(1, store.CheckPoints);
  // A started store refuses to close until it has been shut down.
  EXPECT_THROW_MSG(store.CloseStore(), Exception, kStateMessage);
  store.ShutdownStore();
  store.CloseStore();
  EXPECT_EQ(TCustomKRStore::kClosed, store.State());
}

TEST(CustomKRStore, ObjectHeadsMustMatchIds) {
  TFakeStore store{TKRSParams{}};
  store.InitStore(false);
  store.StartStore();
  TCellHolder tree(MakeStoredTree(3, "три"));
  EXPECT_THROW_MSG(store.ObjWrite(4, tree.get()), Exception,
                   "!!! TCustomKRStore.ObjWrite: Ошибка использования хранилища. Переданный "
                   "дескриптор не соответствует заголовку.");
  store.ObjWrite(3, tree.get());
  TCellHolder back(store.ObjRead(3));
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameCell(tree.get(), back.get()));
  // An absent object reads as null, without an exception.
  EXPECT_EQ(nullptr, store.ObjRead(9));
  // The fake now answers a read of 5 with a tree headed 6.
  store.WrongAnswerFor = 5;
  EXPECT_THROW_MSG(store.ObjRead(5), Exception,
                   "!!! TCustomKRStore.ObjRead: Ошибка хранилища. По ID получен не тот объект.");
}

TEST(CustomKRStore, CommitsAndVersionsNeverGoBack) {
  TFakeStore store{TKRSParams{}};
  store.InitStore(false);
  store.StartStore();
  store.SetDBVersionByStart(10);
  TCellHolder tree(MakeStoredTree(0, {}, 20));
  // The commit raises DBVersion to 12 but leaves the start version at 10, which is what
  // VersionAtStart gives after the restart below.
  store.CommitTransaction(12, tree.get(), false);
  EXPECT_EQ(12u, store.DBVersion());
  EXPECT_EQ(12u, store.Committed);  // the number is written into the tree's head
  store.ShutdownStore();
  // After a shutdown without a close, the store starts again with no new InitStore.
  store.StartStore();
  EXPECT_EQ(10u, store.VersionAtStart());
  EXPECT_THROW_MSG(store.CommitTransaction(9, tree.get(), false), Exception, "DBVersion > AID");
  EXPECT_THROW_MSG(store.SetDBVersionByStart(9), Exception, "FDBVersionByStart > AValue");
  // The refused calls must leave the version as it was.
  EXPECT_EQ(12u, store.DBVersion());
}

TEST(CustomKRStore, ReadOnlyStartMakesNoCheckPointAndNoOptimizer) {
  TKRSParams params;
  params.ReadOnly = true;
  TFakeStore store{params};
  // The optimizer is requested before the start, yet a read-only store must end up neither
  // starting nor wanting it.
  store.EnableOptimizer();
  store.InitStore(false);
  store.StartStore();
  EXPECT_EQ(0, store.CheckPoints);
  EXPECT_EQ(0, store.OptimizerStarts);
  EXPECT_FALSE(store.OptimizerWanted());
}

TEST(CustomKRStore, OptimizerWantedStartsWithTheStore) {
  TFakeStore store{TKRSParams{}};
  store.EnableOptimizer();
  // Enabling before the start only records the wish; StartStore acts on it.
  EXPECT_EQ(0, store.OptimizerStarts);
  store.InitStore(false);
  store.StartStore();
  EXPECT_EQ(1, store.OptimizerStarts);
}

TEST(CustomKRStore, NewIdsCountUpAndDown) {
  TFakeStore store{TKRSParams{}};
  EXPECT_EQ(1u, store.NewObjectId());
  EXPECT_EQ(2u, store.NewObjectId());
  EXPECT_EQ(0x7FFFFFFFu, store.NewListId());
  EXPECT_EQ(0x7FFFFFFEu, store.NewListId());
  // These are the next ids to hand out, not the last ones used, so 100 itself comes back first.
  store.SetNextIds(100, 0x7FFFFF00);
  EXPECT_EQ(100u, store.NewObjectId());
  EXPECT_EQ(0x7FFFFF00u, store.NewListId());
  EXPECT_TRUE(TCustomKRStore::IsObjectId(100));
  EXPECT_TRUE(TCustomKRStore::IsListId(0x7FFFFF00));
}

}  // namespace
}  // namespace kr
