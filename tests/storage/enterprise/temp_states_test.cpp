/*
 * Exercises TTempState on the fixture's control: a state that reads one committed version and
 * keeps its own puts, deletions and new identifiers to itself. Commit publishes a version, the
 * temporary state changes or reads objects over it, and a TReadState, an outer state or the state
 * table's Count shows what became visible outside. Nested states hand changes to their parent
 * through Apply. The last three tests are about absorption of versions, which an open temporary
 * state holds back until it closes.
 */
#include "storage/enterprise/temp_states.h"

#include <gtest/gtest.h>

#include "enterprise_test_support.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using TempStatesTest = EnterpriseControlTest;

TEST_F(TempStatesTest, ChangesStayPrivateAndLeaveNoCellsBehind) {
  Commit({{1, 10}, {2, 20}});
  // Taken after the commit, so a later difference comes from the states opened below and not from
  // the commit's own cells.
  const std::int32_t dynamicBefore = Cells().DynamicCellCounter->GetValue();
  {
    TTempState temp(Control.get());
    temp.ObjPut(1, MakeRecord(1, 11), false);
    const TObjId made = temp.NewId(kObjectIdKind);
    temp.ObjPut(made, MakeRecord(made, 30), false);
    EXPECT_EQ(Read(temp, 1), 11);
    EXPECT_EQ(Read(temp, 2), 20);
    EXPECT_EQ(Read(temp, made), 30);
    EXPECT_TRUE(temp.ObjExists(made));
    TReadState reader(Control.get());
    EXPECT_EQ(Read(reader, 1), 10);
    EXPECT_FALSE(reader.ObjExists(made));
    // Shows that the counter does move while the changes exist; without this the equality after
    // the block could hold for a counter that never changes.
    EXPECT_GT(Cells().DynamicCellCounter->GetValue(), dynamicBefore);
  }
  EXPECT_EQ(Cells().DynamicCellCounter->GetValue(), dynamicBefore);
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 10);
}

// A temporary state's deletion is its own: it no longer finds the object, a nested state's
// deletion reaches it only when applied, it can make the object again, and nobody else sees any
// of it.
TEST_F(TempStatesTest, DeletionsStayInsideTheState) {
  Commit({{1, 10}, {2, 20}});
  TTempState outer(Control.get());
  outer.ObjDelete(1);
  EXPECT_FALSE(outer.ObjExists(1));
  // Read gives -1 when the state has no object, a value no record here carries.
  EXPECT_EQ(Read(outer, 1), -1);
  {
    TTempState inner(&outer, Control.get());
    EXPECT_FALSE(inner.ObjExists(1));  // the parent's deletion
    inner.ObjDelete(2);
    EXPECT_FALSE(inner.ObjExists(2));
    EXPECT_EQ(Read(outer, 2), 20);
    inner.Apply();
  }
  EXPECT_FALSE(outer.ObjExists(2));
  EXPECT_EQ(Read(outer, 2), -1);
  outer.ObjPut(2, MakeRecord(2, 21), false);  // made again
  EXPECT_EQ(Read(outer, 2), 21);
  TReadState reader(Control.get());
  EXPECT_EQ(Read(reader, 1), 10);
  EXPECT_EQ(Read(reader, 2), 20);
}

TEST_F(TempStatesTest, SeesTheNewestAppliedVersionButNoUnappliedChanges) {
  Commit({{1, 10}});
  TWriteState writer(Control.get());
  writer.ObjPut(1, MakeRecord(1, 11), false);
  // Opened after the writer's put, yet it reads 10: what counts is whether the writer applied, not
  // when it wrote.
  TTempState temp(Control.get());
  EXPECT_EQ(Read(temp, 1), 10);
}

TEST_F(TempStatesTest, NestedStatesApplyIntoTheirParentOnly) {
  Commit({{1, 10}, {2, 20}});
  TTempState outer(Control.get());
  {
    TTempState inner(&outer, Control.get());
    inner.ObjPut(1, MakeRecord(1, 11), false);
    const TObjId made = inner.NewId(kObjectIdKind);
    inner.ObjPut(made, MakeRecord(made, 40), false);
    EXPECT_EQ(Read(outer, 1), 10);
    inner.Apply();
    EXPECT_EQ(Read(outer, made), 40);
    // Apply also moves the parent's bound up to the issued identifier. NewId issues bound + 1, so
    // otherwise the parent would give the same number to another object.
    EXPECT_EQ(outer.ObjIdBound, made);
  }
  {
    TTempState dropped(&outer, Control.get());
    dropped.ObjPut(2, MakeRecord(2, 21), false);
    EXPECT_EQ(Read(dropped, 2), 21);
  }
  EXPECT_EQ(Read(outer, 1), 11);
  EXPECT_EQ(Read(outer, 2), 20);
  EXPECT_THROW_MSG(outer.Apply(), EKRService, "Нельзя применить временное состояние");
}

TEST_F(TempStatesTest, NewIdRaisesCode70WhenTheBoundsMeet) {
  TTempState temp(Control.get());
  // Object identifiers count up and list identifiers count down towards each other, so equal
  // bounds leave no number to issue.
  temp.ListIdBound = temp.ObjIdBound;
  try {
    temp.NewId(kObjectIdKind);
    ADD_FAILURE() << "an identifier was issued";
  } catch (const EKRService& e) {
    EXPECT_EQ(e.HelpContext, kSrvErrNoTempIds);
    EXPECT_EQ(e.Critical, 0);
    EXPECT_TEXT_EQ(e.Message, "Закончились IDO временного состояния!");
  }
}

TEST_F(TempStatesTest, NewIdsComeFromTheGapWithoutTouchingTheStore) {
  TTempState temp(Control.get());
  const TObjId objectBound = temp.ObjIdBound;
  const TObjId listBound = temp.ListIdBound;
  EXPECT_EQ(temp.NewId(kObjectIdKind), objectBound + 1);
  EXPECT_EQ(temp.NewId(kListIdKind), listBound - 1);
  // The store still offers the number the temporary state just issued, so temporary identifiers
  // are unique only within their state.
  EXPECT_EQ(Control->GetNextObjectId(), objectBound + 1);
}

TEST_F(TempStatesTest, LockCountsBalance) {
  TTempState temp(Control.get());
  EXPECT_THROW_MSG(temp.Unlock(), EKRService, "Попытка разблокировать разблокированное состояние");
  TTempState inner(&temp, Control.get());
  inner.Lock();  // counts on the outermost state
  // Also shows that the refused Unlock left the count alone: at -1, the single Lock would only
  // bring it back to zero.
  EXPECT_TRUE(temp.IsLocked());
  temp.Unlock();
  EXPECT_FALSE(inner.IsLocked());
}

TEST_F(TempStatesTest, VersionWithTemporaryStatesStaysWhileTheTableHasRoom) {
  Commit({{1, 10}});
  auto temp = std::make_unique<TTempState>(Control.get());
  Commit({{1, 11}});
  EXPECT_EQ(Table().Count, 2);  // not absorbed: the temporary state is on the base version
  EXPECT_TRUE(temp->IsActive());
  EXPECT_EQ(Read(*temp, 1), 10);
  temp.reset();  // the last temporary state of the version closes: absorption goes on
  EXPECT_EQ(Table().Count, 1);
}

TEST_F(TempStatesTest, NearlyFullTableClosesUnlockedTemporaryStates) {
  Commit({{1, 10}});
  TTempState temp(Control.get());
  // SessionCount is 5 in the fixture, so Count goes 1, 2, 3, 4 over the commits, and 4 is Size -
  // 1.
  Commit({{1, 11}});
  Commit({{1, 12}});
  Commit({{1, 13}});  // Count reaches Size - 1: the absorbing writer waits WaitCloseTS, then closes
  EXPECT_FALSE(temp.IsActive());
  EXPECT_EQ(Table().Count, 1);
}

TEST_F(TempStatesTest, LockedTemporaryStateKeepsItsVersion) {
  Commit({{1, 10}});
  TTempState temp(Control.get());
  temp.Lock();
  Commit({{1, 11}});
  Commit({{1, 12}});
  Commit({{1, 13}});
  EXPECT_TRUE(temp.IsActive());
  // The same three commits as in the test above, but the lock prevents the closing, so the four
  // versions stay.
  EXPECT_EQ(Table().Count, 4);
  EXPECT_EQ(Read(temp, 1), 10);
  temp.Unlock();
  // Closing the state releases its version, and the waiting ones are absorbed at once: Count drops
  // from 4 to 1.
  temp.SetActive(false);
  EXPECT_FALSE(temp.IsActive());
  EXPECT_EQ(Table().Count, 1);
}

}  // namespace
}  // namespace kr::test
