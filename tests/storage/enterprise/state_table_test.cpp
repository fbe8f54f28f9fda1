#include "storage/enterprise/state_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "enterprise_test_support.h"
#include "storage/enterprise/temp_states.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using StateTableTest = EnterpriseControlTest;

TEST_F(StateTableTest, FirstRecordHoldsTheStoreBoundsAndVersion) {
  Control.reset();
  Control = std::make_unique<TTestControl>();
  Control->FirstObjectId = 100;
  Control->FirstListId = 0x7FFFFFF0;
  Params = SmallParams();
  Control->Init(Params);
  const TStateRecord& first = Table().Record(1);
  EXPECT_EQ(first.ObjBound, 99u);
  EXPECT_EQ(first.ListBound, 0x7FFFFFF1u);
  EXPECT_EQ(first.Version, 0u);
  EXPECT_EQ(Table().Count, 1);
  TReadState reader(Control.get());
  EXPECT_EQ(reader.ObjIdBound, 99u);
  EXPECT_EQ(reader.ListIdBound, 0x7FFFFFF1u);
}

TEST_F(StateTableTest, RecordOutsideTheRingRaisesCode110) {
  for (std::int64_t sid : {0, 6, -1}) {
    try {
      Table().Record(sid);
      ADD_FAILURE() << sid;
    } catch (const EKRService& e) {
      EXPECT_EQ(e.HelpContext, kSrvErrSID);
      EXPECT_EQ(e.Critical, 1);
    }
  }
}

TEST_F(StateTableTest, ReaderKeepsItsVersionWhileAWriterPublishesTheNext) {
  Commit({{1, 10}, {2, 20}});
  auto before = std::make_unique<TReadState>(Control.get());
  {
    TWriteState writer(Control.get());
    writer.ObjPut(1, MakeRecord(1, 11), false);
    writer.ObjDelete(2);
    // Unapplied changes are seen by the writer only.
    EXPECT_EQ(Read(writer, 1), 11);
    EXPECT_EQ(Read(*before, 1), 10);
    writer.Apply();
    // Applied but not closed: new readers still open at the old version.
    TReadState during(Control.get());
    EXPECT_EQ(Read(during, 1), 10);
  }
  TReadState after(Control.get());
  EXPECT_EQ(Read(after, 1), 11);
  EXPECT_FALSE(after.ObjExists(2));
  EXPECT_EQ(Read(after, 2), -1);
  EXPECT_EQ(Read(*before, 1), 10);
  EXPECT_EQ(Read(*before, 2), 20);
  EXPECT_GT(after.Version, before->Version);
  EXPECT_EQ(Table().Count, 2);  // the old version is held by `before`
  before.reset();
  EXPECT_EQ(Table().Count, 1);  // absorbed
  EXPECT_TRUE(WaitUntil([&] { return Stored(1) == 11; }));
  EXPECT_TRUE(WaitUntil([&] { return Control->Spy->DeletesCopy().size() == 1; }));
}

// A deletion is an edition like any other: the states that see it find no object (ObjExists
// false, ObjGet nil), older readers keep the object, and a dropped deletion leaves it as it was.
struct TDeletionCase {
  const char* Name;
  bool Nested;      // deleted in a state nested in the writer
  bool NestedKept;  // the nested state applies into the writer
  bool Commit;      // the writer applies
};

void PrintTo(const TDeletionCase& c, std::ostream* os) { *os << c.Name; }

class DeletionTest : public EnterpriseControlTest,
                     public ::testing::WithParamInterface<TDeletionCase> {
 protected:
  // Exists and payload as the state sees them, one through each lookup.
  static void ExpectSees(TState& state, bool exists, const char* who) {
    SCOPED_TRACE(who);
    EXPECT_EQ(state.ObjExists(2), exists);
    EXPECT_EQ(Read(state, 2), exists ? 20 : -1);
    EXPECT_EQ(Read(state, 1), 10);  // the neighbour stays
    if (state.Level >= 0) return;
    // A reader's lookup beside the others answers the same (it may have to wait for a holder of
    // the lock, the write thread, to leave).
    TObjAccess* cell = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return state.TryObjGetShared(2, cell); }));
    EXPECT_EQ(cell != nullptr, exists);
    if (cell) cell->Release();
  }
};

TEST_P(DeletionTest, StatesSeeTheDeletionFromItsVersionOn) {
  const TDeletionCase& c = GetParam();
  Commit({{1, 10}, {2, 20}});
  auto before = std::make_unique<TReadState>(Control.get());
  const bool inWriter = !c.Nested || c.NestedKept;
  const bool deleted = inWriter && c.Commit;
  {
    TWriteState writer(Control.get());
    if (c.Nested) {
      TWriteState inner(&writer, Control.get());
      inner.ObjDelete(2);
      ExpectSees(inner, false, "nested writer");
      ExpectSees(writer, true, "writer under the nested one");
      if (c.NestedKept) inner.Apply();
    } else {
      writer.ObjDelete(2);
    }
    ExpectSees(writer, !inWriter, "writer");
    if (inWriter) {
      EXPECT_THROW_MSG(writer.ObjDelete(2), EKRException, "Удаление несуществующего объекта 2");
    }
    ExpectSees(*before, true, "reader before, writer open");
    if (c.Commit) {
      writer.Apply();
      TReadState during(Control.get());
      ExpectSees(during, true, "reader opened before the writer closed");
    }
  }
  TReadState after(Control.get());
  ExpectSees(after, !deleted, "reader after");
  ExpectSees(*before, true, "reader before, writer closed");
  {
    TTempState temp(Control.get());
    ExpectSees(temp, !deleted, "temporary state after");
  }
  before.reset();  // the deletion becomes the base and goes to the store
  if (deleted) {
    EXPECT_TRUE(WaitUntil([&] { return Control->Spy->DeletesCopy().size() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return !Control->StoreHasObject(2); }));
  } else {
    EXPECT_TRUE(Control->Spy->DeletesCopy().empty());
  }
  TReadState later(Control.get());
  ExpectSees(later, !deleted, "reader after absorption");
  ExpectSees(after, !deleted, "reader after, still open");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeletionTest,
    ::testing::Values(TDeletionCase{"Committed", false, false, true},
                      TDeletionCase{"Cancelled", false, false, false},
                      TDeletionCase{"NestedCommitted", true, true, true},
                      TDeletionCase{"NestedCancelledByTheWriter", true, true, false},
                      TDeletionCase{"NestedDropped", true, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A deletion in the store leaves nothing to load: once its edition has left memory, lookups
// still find no object, and the identifier can be written again.
TEST_F(StateTableTest, DeletedObjectUnloadedFromMemoryStaysGoneUntilWrittenAgain) {
  Commit({{1, 10}, {2, 20}});
  {
    TWriteState writer(Control.get());
    writer.ObjDelete(2);
    writer.Apply();
  }
  ASSERT_TRUE(WaitUntil([&] { return !Control->StoreHasObject(2) && AllCellsInChains(); }));
  {
    TReentrantGuard lock(Cells().Mutex);
    bool inPool = false;
    while (Cells().UnusedObjects->Count > 0) Cells().FreeMemoryForCache(inPool);
  }
  auto reader = std::make_unique<TReadState>(Control.get());
  EXPECT_FALSE(reader->ObjExists(2));
  EXPECT_EQ(Read(*reader, 2), -1);
  EXPECT_EQ(Read(*reader, 1), 10);  // loaded again from the store
  {
    TWriteState writer(Control.get());
    EXPECT_FALSE(writer.ObjExists(2));
    writer.ObjPut(2, MakeRecord(2, 22), false);
    EXPECT_EQ(Read(writer, 2), 22);
    writer.Apply();
  }
  TReadState after(Control.get());
  EXPECT_EQ(Read(after, 2), 22);
  EXPECT_FALSE(reader->ObjExists(2));
  reader.reset();
  EXPECT_TRUE(WaitUntil([&] { return Stored(2) == 22; }));
}

// An object made by a newer version is not there for the states of older versions, which meet
// only the placeholder of its identifier.
TEST_F(StateTableTest, ObjectMadeByANewerVersionIsMissingForOlderStates) {
  Commit({{1, 10}});
  auto before = std::make_unique<TReadState>(Control.get());
  TObjId made;
  {
    TWriteState writer(Control.get());
    made = writer.NewId(kObjectIdKind);
    writer.ObjPut(made, MakeRecord(made, 5), false);
    EXPECT_FALSE(before->ObjExists(made));
    EXPECT_EQ(Read(*before, made), -1);
    {
      TTempState temp(Control.get());
      EXPECT_FALSE(temp.ObjExists(made));
      EXPECT_EQ(Read(temp, made), -1);
    }
    writer.Apply();
  }
  EXPECT_FALSE(before->ObjExists(made));
  EXPECT_EQ(Read(*before, made), -1);
  TReadState after(Control.get());
  EXPECT_TRUE(after.ObjExists(made));
  EXPECT_EQ(Read(after, made), 5);
  before.reset();
  EXPECT_TRUE(WaitUntil([&] { return Stored(made) == 5; }));
}

// Read states register at the newest version and leave it through the record's count alone:
// a thread that holds the state-table lock keeps no reader waiting.
TEST_F(StateTableTest, ReadStatesOpenAndCloseWhileTheStateTableIsLocked) {
  Commit({{1, 10}});
  std::atomic<bool> done{false};
  std::thread other;
  {
    TReentrantGuard lock(Table().Mutex);
    other = std::thread([&] {
      for (int i = 0; i < 3; ++i) {
        TReadState reader(Control.get());
        EXPECT_EQ(Read(reader, 1), 10);
      }
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, std::chrono::seconds(5)));
  }
  other.join();
  EXPECT_EQ(Table().Record(Table().CurrentSID).Users, 0);
}

// A writer adds and applies a new edition of a loaded object while a reader is inside the
// access-table lock; the reader's version stays as it was, and the next reader sees the edition.
TEST_F(StateTableTest, WriterAddsAndAppliesBesideAReaderInsideTheLock) {
  Commit({{1, 10}, {2, 20}});
  // The write thread is done (its turns of the lock wait the readers out, and a writer behind it
  // would wait with it).
  ASSERT_TRUE(WaitUntil([&] { return Stored(1) == 10 && Stored(2) == 20 && AllCellsInChains(); }));
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 10);
  std::atomic<bool> applied{false};
  std::thread writerThread;
  {
    TSharedEntry inside(Cells().Mutex);
    ASSERT_TRUE(inside.Entered());
    writerThread = std::thread([&] {
      TWriteState writer(Control.get());
      writer.ObjPut(1, MakeRecord(1, 11), false);
      writer.ObjPut(1, MakeRecord(1, 12), false);  // its own edition again
      writer.Apply();
      applied = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return applied.load(); }, std::chrono::seconds(5)));
  }
  writerThread.join();
  EXPECT_EQ(Read(reader, 1), 10);
  EXPECT_EQ(Read(reader, 2), 20);
  TReadState after(Control.get());
  EXPECT_EQ(Read(after, 1), 12);
}

TEST_F(StateTableTest, ChangeInPlaceIsPrivateUntilApplied) {
  Commit({{1, 10}});
  TReadState reader(Control.get());
  {
    TWriteState writer(Control.get());
    TObjAccess* cell = writer.ObjGet(1);
    ASSERT_NE(cell, nullptr);
    cell->BeginModify();
    TRoute path = RouteFromArray({1});
    SetCellAtPath(cell->GetObject(), path, IntegerToCell(12));
    TRoute extra = RouteFromArray({2, 1});
    SetCellAtPath(cell->GetObject(), extra, StringToCell("добавлено"));
    FreeRoute(path);
    FreeRoute(extra);
    EXPECT_EQ(Read(reader, 1), 10);
    cell->Release();
    writer.Apply();
  }
  TReadState after(Control.get());
  EXPECT_EQ(Read(after, 1), 12);
  EXPECT_EQ(Read(reader, 1), 10);
}

TEST_F(StateTableTest, ApplyWithAHeldHandleRaisesAndChangesNothing) {
  Commit({{1, 10}});
  const std::uint16_t current = Table().CurrentSID;
  {
    TWriteState writer(Control.get());
    writer.ObjPut(1, MakeRecord(1, 11), false);
    TObjAccess* held = writer.ObjGet(1);
    EXPECT_THROW_MSG(writer.Apply(), EKRService,
                     "Некорректное состояние объекта при применении модиф.");
    EXPECT_EQ(writer.Applied, 0);
    held->Release();
  }
  EXPECT_EQ(Table().CurrentSID, current);
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 10);
}

TEST_F(StateTableTest, HandleOutlivingItsWriterKeepsWorkingAndShowsNothing) {
  Commit({{1, 10}});
  for (bool modified : {false, true}) {
    SCOPED_TRACE(modified);
    TObjAccess* held;
    {
      TWriteState writer(Control.get());
      held = writer.ObjGet(1);
      ASSERT_NE(held, nullptr);
      if (modified) {
        held->BeginModify();
        TRoute path = RouteFromArray({1});
        SetCellAtPath(held->GetObject(), path, IntegerToCell(99));
        FreeRoute(path);
      }
    }  // closing fails to drop the held cell: logged, and the state still closes
    EXPECT_EQ(Table().WriteSID, 0);
    {
      TWriteState next(Control.get());
      EXPECT_EQ(Read(next, 1), 10);
      next.ObjPut(1, MakeRecord(1, 10), false);
      next.Apply();
    }
    EXPECT_EQ(PayloadOf(held->GetObject()), modified ? 99 : 10);
    held->Release();
  }
  Control->Sound.store(1);
}

TEST_F(StateTableTest, WriterClosedWithoutApplyChangesNothing) {
  Commit({{1, 10}});
  const std::uint16_t current = Table().CurrentSID;
  const std::uint16_t count = Table().Count;
  const std::int32_t freeBefore = Cells().FreeCells->Count;
  TObjId made = 0;
  {
    TWriteState writer(Control.get());
    writer.ObjPut(1, MakeRecord(1, 11), false);
    made = writer.NewId(kObjectIdKind);
    writer.ObjPut(made, MakeRecord(made, 5), false);
  }
  EXPECT_EQ(Table().CurrentSID, current);
  EXPECT_EQ(Table().Count, count);
  EXPECT_EQ(Table().WriteSID, 0);
  // The modification cells went back to the free chain; the new object's placeholder is gone.
  EXPECT_EQ(Cells().FreeCells->Count, freeBefore);
  EXPECT_EQ(Control->MapGet(made), 0);
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 10);
}

TEST_F(StateTableTest, FullTableMakesTheNextWriterTimeOutWithHiddenCode9) {
  TReadState pin(Control.get());  // keeps the base version from being absorbed
  for (int i = 0; i < 4; ++i) Commit({{1, i}});
  EXPECT_EQ(Table().Count, 5);
  try {
    TWriteState writer(Control.get());
    ADD_FAILURE() << "opened on a full table";
  } catch (const EKRServiceHidden& e) {
    EXPECT_EQ(e.HelpContext, kSrvErrTimeout);
    EXPECT_EQ(e.Critical, 0);
    EXPECT_TEXT_EQ(e.Message, "Открытие сессии записи - таймаут!");
  }
  EXPECT_EQ(Table().WriteSID, 0);
}

TEST_F(StateTableTest, WaitingWriterOpensWhenAReaderFreesTheTable) {
  auto pin = std::make_unique<TReadState>(Control.get());
  for (int i = 0; i < 4; ++i) Commit({{1, i}});
  Control->Params().WaitOpenSession = 5000;
  std::thread closer([&] { pin.reset(); });
  {
    TWriteState writer(Control.get());  // waits for the absorption that the closing reader runs
    writer.ObjPut(1, MakeRecord(1, 99), false);
    writer.Apply();
  }
  closer.join();
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 99);
}

// Writers waiting to open take their turns in the order they came: the queue forms behind an
// open writer, and that writer, coming back at once with its next write, goes to the end of it
// rather than ahead of those who waited (a plain mutex gives it back to the thread that asks
// first, and under load some writers then wait for many turns).
TEST_F(StateTableTest, WaitingWritersOpenInTheOrderTheyCame) {
  constexpr int kQueued = 8;
  std::mutex orderLock;
  std::vector<int> order;
  const auto opened = [&](int who) {
    std::lock_guard lock(orderLock);
    order.push_back(who);
  };
  std::vector<std::thread> writers;
  {
    TWriteState first(Control.get());
    for (int i = 1; i <= kQueued; ++i) {
      writers.emplace_back([&, i] {
        TWriteState writer(Control.get());
        opened(i);
        writer.ObjPut(1, MakeRecord(1, i), false);
        writer.Apply();
      });
      // The next one comes only once this one waits.
      EXPECT_TRUE(WaitUntil([&] { return Table().WriteOpen.Waiting() == static_cast<std::uint32_t>(i); }));
    }
    first.Apply();
  }
  {
    TWriteState again(Control.get());
    opened(0);
    again.ObjPut(1, MakeRecord(1, 0), false);
    again.Apply();
  }
  for (std::thread& writer : writers) writer.join();
  std::vector<int> expected;
  for (int i = 1; i <= kQueued; ++i) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(order, expected);
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 0);
}

// A writer queued behind a full table counts its wait from its arrival: the writers behind the
// first time out together, not one WaitOpenSession after another.
TEST_F(StateTableTest, WritersQueuedBehindAFullTableTimeOutTogether) {
  TReadState pin(Control.get());
  for (int i = 0; i < 4; ++i) Commit({{1, i}});
  Control->Params().WaitOpenSession = 300;
  constexpr int kWriters = 8;
  std::atomic<int> timedOut{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&] {
      try {
        TWriteState writer(Control.get());
      } catch (const EKRServiceHidden& e) {
        if (e.HelpContext == kSrvErrTimeout) ++timedOut;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(timedOut.load(), kWriters);
  // One after another they would take kWriters times the wait; together, one and some slack.
  EXPECT_LT(waited, std::chrono::milliseconds(300 * kWriters / 2));
}

TEST_F(StateTableTest, NestedWritersApplyIntoTheirParent) {
  Commit({{1, 10}, {2, 20}});
  TWriteState outer(Control.get());
  {
    TWriteState inner(&outer, Control.get());
    EXPECT_EQ(inner.Level, 1);
    inner.ObjPut(1, MakeRecord(1, 11), false);
    const TObjId made = inner.NewId(kObjectIdKind);
    inner.ObjPut(made, MakeRecord(made, 30), false);
    EXPECT_EQ(Read(outer, 1), 10);  // the parent does not see the child's changes
    inner.Apply();
    EXPECT_EQ(outer.ObjIdBound, made);
  }
  {
    TWriteState dropped(&outer, Control.get());
    dropped.ObjPut(2, MakeRecord(2, 21), false);
  }
  EXPECT_EQ(Read(outer, 1), 11);
  EXPECT_EQ(Read(outer, 2), 20);
  TReadState before(Control.get());
  outer.Apply();
  EXPECT_EQ(Read(before, 1), 10);
}

TEST_F(StateTableTest, NestingStopsAtLevel4095) {
  TWriteState outer(Control.get());
  std::vector<std::unique_ptr<TWriteState>> chain;
  TCustomWriteState* parent = &outer;
  for (int level = 1; level <= 4095; ++level) {
    chain.push_back(std::make_unique<TWriteState>(parent, Control.get()));
    parent = chain.back().get();
  }
  EXPECT_EQ(parent->Level, 4095);
  EXPECT_THROW_MSG((void)TWriteState(parent, Control.get()), EKRService,
                   "Слишком много вложенных состояний!");
  EXPECT_THROW_MSG((void)TWriteState(&outer, Control.get()), EKRService,
                   "Родительское состояние уже имеет вложенное!");
  while (!chain.empty()) chain.pop_back();
}

TEST_F(StateTableTest, CloseRefusesWhileStatesAreOpen) {
  auto reader = std::make_unique<TReadState>(Control.get());
  EXPECT_THROW_MSG(Table().Close(), EKRService, "Некоорректное завершение! Есть открытые состояния");
  reader.reset();
}

TEST_F(StateTableTest, ObjExistsLeavesNoCellBehind) {
  Commit({{1, 10}});
  TWriteState writer(Control.get());
  const std::int32_t freeBefore = Cells().FreeCells->Count;
  EXPECT_TRUE(writer.ObjExists(1));
  EXPECT_FALSE(writer.ObjExists(7));
  EXPECT_EQ(Cells().FreeCells->Count, freeBefore);
  EXPECT_EQ(writer.Count, 0);
}

// With the free cells used up, the cell of a writer's new edition is taken from the unused
// objects; the base the edition stands on is in use by then and is never the one taken.
TEST_F(StateTableTest, NewEditionNeverTakesTheCellOfItsBase) {
  Commit({{1, 10}});
  ASSERT_TRUE(WaitUntil([&] { return Stored(1) == 10 && AllCellsInChains(); }));
  Commit({{2, 20}});
  ASSERT_TRUE(WaitUntil([&] { return Stored(2) == 20 && AllCellsInChains(); }));
  std::vector<std::int32_t> taken;
  {
    TReentrantGuard lock(Cells().Mutex);
    while (Cells().FreeCells->Count >= 2 || Cells().UnusedCells->Count > 0)
      taken.push_back(Cells().GetFreeCell());
  }
  {
    TWriteState writer(Control.get());
    TObjAccess* cell = writer.ObjGet(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->GetPE(), cell->GetIndex());
    EXPECT_EQ(PayloadOf(cell->GetObject()), 10);
    cell->Release();
  }
  TReentrantGuard lock(Cells().Mutex);
  for (std::int32_t index : taken) Cells().FreeCells->Push(static_cast<TChainItem>(index));
}

}  // namespace
}  // namespace kr::test
