/*
 * Checks how the constructor wraps metadata changes in sessions: begins and ends nest, and the
 * outermost end alone commits or rolls back. A commit hands the declaration to the keeper for
 * saving, while a rollback loads the keeper's copy again, so whatever was not saved is lost. The
 * metadata lock stays with the owning thread from the first begin to the last end, which the tests
 * observe by probing it from a second thread. Several tests finish the save left from set-up
 * before they read the counters they compare later.
 */
#include "metadata/constructor/meta_constructor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "meta_constructor_test_support.h"
#include "meta_log_support.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_verify.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AttrRecord;
using test::ClassRecord;
using test::TConstructorRig;
using test::TPendingKeeper;
using test::TThreadKeeper;

// Records the order in which the constructor's signals fire.
class TSignalLog : public TObject {
 public:
  // One letter per signal in the order fired, so a single string comparison checks both which
  // signals came and in what sequence.
  std::string Order;
  void Reloaded(TObject*, std::intptr_t) { Order += "R"; }
  void Changed(TObject*, std::intptr_t) { Order += "C"; }
  void MetaSet(TObject*, std::intptr_t) { Order += "M"; }
  // Attach once the set-up loads are done: signals fired before this call do not appear in Order.
  void Attach(TMetaConstructor& constructor) {
    constructor.ReloadSignal().Connect(SignalHandler<&TSignalLog::Reloaded>(this));
    constructor.ChangeSignal().Connect(SignalHandler<&TSignalLog::Changed>(this));
    constructor.MetaSetSignal().Connect(SignalHandler<&TSignalLog::MetaSet>(this));
  }
};

// Whether another thread could take the metadata lock now.
bool LockFreeForOthers() {
  // The try runs on a second thread because the lock lets its owner in again: on the thread that
  // holds the session TryEnter would succeed and prove nothing.
  bool free = false;
  std::thread probe([&] {
    free = MetadataLock().TryEnter();
    // The thread that entered must also leave, or the probe itself would keep the lock taken.
    if (free) MetadataLock().Leave();
  });
  // The join orders the probe's write before the read below, so a plain bool is enough.
  probe.join();
  return free;
}

TEST(MetaConstructorSessionTest, NestedSessionsCommitOnceAtTheOutermostEnd) {
  TConstructorRig<TPendingKeeper> rig;
  rig.keeper->WaitForSave();
  TMetaConstructor& c = *rig.constructor;
  const std::string version = rig.Decl().Version;
  const std::int32_t count = rig.Decl().AlterationCount;
  const int saves = rig.keeper->Saves;

  c.BeginAlteration();
  // Read after the begin because the begin itself gives the declaration its new version; the
  // commit then keeps that version.
  const std::string sessionVersion = rig.Decl().Version;
  c.BeginAlteration();
  EXPECT_EQ(2, c.AlterationDepth());
  c.WriteNewType(*ClassRecord("A"));
  c.EndAlteration(true);
  EXPECT_EQ(saves, rig.keeper->Saves);  // the inner end does nothing
  EXPECT_FALSE(LockFreeForOthers());
  c.EndAlteration(true);

  EXPECT_NE(version, sessionVersion);
  EXPECT_EQ(sessionVersion, rig.Decl().Version);
  // Two begin/end pairs count as one alteration and one save, since the nested pair joins the
  // outer session.
  EXPECT_EQ(count + 1, rig.Decl().AlterationCount);
  EXPECT_EQ(saves + 1, rig.keeper->Saves);
  EXPECT_TRUE(rig.Decl().CacheValid);
  EXPECT_NE(nullptr, rig.Decl().Types->TypeByName("A"));
  EXPECT_TRUE(LockFreeForOthers());
}

TEST(MetaConstructorSessionTest, RollbackReloadsTheSavedDeclarationAndSignals) {
  TConstructorRig<TPendingKeeper> rig;
  rig.keeper->WaitForSave();
  TMetaConstructor& c = *rig.constructor;
  TSignalLog signals;
  signals.Attach(c);
  // Taken from the keeper before the begin, as the begin already changes the version of the live
  // declaration.
  const std::string savedVersion = rig.keeper->Saved.Version;

  c.BeginAlteration();
  c.WriteNewType(*ClassRecord("Temporary"));
  // Shows that the type was really there, so that its absence below is the work of the rollback.
  ASSERT_NE(nullptr, rig.Decl().Types->TypeByName("Temporary"));
  c.EndAlteration(false);

  EXPECT_EQ(nullptr, rig.Decl().Types->TypeByName("Temporary"));
  EXPECT_EQ(savedVersion, rig.Decl().Version);
  // The reload is signalled before the change, and a rollback does not fire the MetaSet signal.
  EXPECT_EQ("RC", signals.Order);
  EXPECT_TRUE(LockFreeForOthers());
}

// Caches derived from the declaration compare its change stamp: it must move at every begin,
// commit and rollback, and a declaration loaded in place of another must not repeat an old stamp.
TEST(MetaConstructorSessionTest, TheChangeStampMovesAtEveryChangeAndNeverRepeats) {
  TConstructorRig<TPendingKeeper> rig;
  rig.keeper->WaitForSave();
  TMetaConstructor& c = *rig.constructor;
  std::vector<std::uint32_t> seen{rig.Decl().ChangeStamp()};
  auto expectNew = [&](const char* step) {
    const std::uint32_t stamp = rig.Decl().ChangeStamp();
    // Compares with every stamp seen so far and not just the last one, so a stamp that falls back
    // to an older value is caught too.
    for (std::uint32_t old : seen) EXPECT_NE(old, stamp) << step;
    seen.push_back(stamp);
  };

  c.BeginAlteration();
  expectNew("begin");
  c.WriteNewType(*ClassRecord("A"));
  c.EndAlteration(true);
  expectNew("commit");
  c.BeginAlteration();
  expectNew("second begin");
  c.WriteNewType(*ClassRecord("Temporary"));
  c.EndAlteration(false);
  expectNew("rollback");
  EXPECT_EQ(nullptr, rig.Decl().Types->TypeByName("Temporary"));

  // Both objects are alive and untouched, so stamps that started from the same number in every
  // declaration would be equal here.
  const TDeclaration first, second;
  EXPECT_NE(first.ChangeStamp(), second.ChangeStamp());
}

TEST(MetaConstructorSessionTest, EndWithoutSessionRaisesAndLeavesTheLockFree) {
  TConstructorRig<TPendingKeeper> rig;
  EXPECT_THROW_MSG(rig.constructor->EndAlteration(true), plat::Exception,
                   "Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)");
  // The refused end must not leave the lock entered, nor take the depth below zero.
  EXPECT_TRUE(LockFreeForOthers());
  EXPECT_EQ(0, rig.constructor->AlterationDepth());
}

TEST(MetaConstructorSessionTest, AnotherThreadCannotEndThisThreadsSession) {
  TConstructorRig<TPendingKeeper> rig;
  TMetaConstructor& c = *rig.constructor;
  c.BeginAlteration();
  // The exception is caught inside the thread, since one that leaves a std::thread function
  // terminates the program.
  bool raised = false;
  std::thread other([&] {
    try {
      c.EndAlteration(true);
    } catch (const plat::Exception&) {
      raised = true;
    }
  });
  other.join();
  EXPECT_TRUE(raised);
  // The refused end changed nothing: the depth is still 1 and the owner can close its session
  // normally.
  EXPECT_EQ(1, c.AlterationDepth());
  c.EndAlteration(true);
  EXPECT_TRUE(LockFreeForOthers());
}

TEST(MetaConstructorSessionTest, DestroyingAConstructorInsideASessionFreesTheLock) {
  {
    // Two levels are open when the rig goes out of scope, so undoing a single begin would not be
    // enough.
    TConstructorRig<TPendingKeeper> rig;
    rig.constructor->BeginAlteration();
    rig.constructor->BeginAlteration();
    rig.constructor->WriteNewType(*ClassRecord("Unfinished"));
  }
  EXPECT_TRUE(LockFreeForOthers());
}

// A begin that cancelled the pending save of the previous session would make its own rollback
// reload a declaration without that session's changes.
TEST(MetaConstructorSessionTest, NewSessionWaitsForThePendingSaveSoRollbackKeepsThePreviousCommit) {
  TConstructorRig<TPendingKeeper> rig;
  TMetaConstructor& c = *rig.constructor;

  c.BeginAlteration();
  c.WriteNewType(*ClassRecord("Committed"));
  c.EndAlteration(true);
  // The test means something only if the commit's save is still pending when the next session
  // begins.
  ASSERT_TRUE(rig.keeper->IsSaving());

  c.BeginAlteration();
  // No longer saving with no cancel counted means that the begin let the save finish.
  EXPECT_FALSE(rig.keeper->IsSaving());
  EXPECT_EQ(0, rig.keeper->Cancels);
  c.WriteNewType(*ClassRecord("Dropped"));
  // The rollback loads what the keeper holds, so "Committed" survives only because its save was
  // completed first.
  c.EndAlteration(false);

  EXPECT_NE(nullptr, rig.Decl().Types->TypeByName("Committed"));
  EXPECT_EQ(nullptr, rig.Decl().Types->TypeByName("Dropped"));
}

TEST(MetaConstructorSessionTest, FailedCommitRollsBackAndPassesTheError) {
  auto decl = test::NewUserDeclaration();
  test::AddUserClass(*decl, "Base");
  TPendingKeeper keeper(test::TDeclSnapshot::Take(*decl));
  TMetaConstructor c(false, false);  // value slot numbers checked
  // The constructor gets the address of a local keeper, which is declared before it and therefore
  // destroyed after it.
  c.SetKeeper(&keeper);
  c.ReloadFromKeeper(false);
  keeper.WaitForSave();
  TSignalLog signals;
  signals.Attach(c);

  c.BeginAlteration();
  std::int32_t idt =
      c.WriteNewType(*ClassRecord("Broken", c.GetDeclaration()->Types->TypeByName("Base")));
  std::int32_t ida = c.WriteNewAttr(idt, *AttrRecord("Без слота"));
  // Use this pointer only up to the failing end: the rollback reloads the declaration, so the
  // checks after it look the type up again by name.
  TType* type = c.GetDeclaration()->TypeByIDT(idt);
  EXPECT_NE(0, type->Attrs->IDVByIDA(ida));  // issued on creation
  type->Attrs->SetIDV(ida, 0);               // damaged inside the session
  EXPECT_THROW_MSG(c.EndAlteration(true), plat::Exception,
                   "Атрибут не получил IDV: Broken.Без слота (33.5)");

  EXPECT_EQ(nullptr, c.GetDeclaration()->Types->TypeByName("Broken"));
  EXPECT_EQ("CRC", signals.Order);  // the failed commit's change, then the reload
  EXPECT_TRUE(LockFreeForOthers());
  // The session is already closed when the error arrives, so a caller that catches it must not
  // call EndAlteration again: at depth 0 that raises.
  EXPECT_EQ(0, c.AlterationDepth());
}

TEST(MetaConstructorSessionTest, TheLockIsHeldFromTheOutermostBeginToTheOutermostEnd) {
  TConstructorRig<TPendingKeeper> rig;
  TMetaConstructor& c = *rig.constructor;
  EXPECT_TRUE(LockFreeForOthers());
  c.BeginAlteration();
  EXPECT_FALSE(LockFreeForOthers());
  c.BeginAlteration();  // re-entrant for the owner
  c.EndAlteration(true);
  // The inner end must not release the lock that the outer begin still needs.
  EXPECT_FALSE(LockFreeForOthers());
  c.EndAlteration(true);
  EXPECT_TRUE(LockFreeForOthers());
}

TEST(MetaConstructorSessionTest, ChangeOutsideASessionRaises) {
  TConstructorRig<TPendingKeeper> rig;
  EXPECT_THROW_MSG(rig.constructor->WriteNewType(*ClassRecord("Late")), plat::Exception,
                   "Сесиия модификации метаданных должна быть открыта (not hvAlteration)");
}

TEST(MetaConstructorSessionTest, EnsureDeclGUIDOpensNoSessionWhenTheGUIDIsThere) {
  TConstructorRig<TPendingKeeper> rig;
  rig.keeper->WaitForSave();
  // The GUID has to be present beforehand; a session would show up below as a higher alteration
  // count or another save.
  ASSERT_FALSE(rig.Decl().GUID.empty());
  const std::int32_t count = rig.Decl().AlterationCount;
  const int saves = rig.keeper->Saves;
  rig.constructor->EnsureDeclGUID();
  EXPECT_EQ(count, rig.Decl().AlterationCount);
  EXPECT_EQ(saves, rig.keeper->Saves);
}

// Several threads commit and roll back in quick succession through one constructor whose keeper
// saves in the background under the metadata lock. Sessions must not overlap, every committed
// type must survive the rollbacks of later sessions, and the last save must hold them all.
TEST(MetaConstructorStressTest, RapidCommitsFromSeveralThreads) {
  TConstructorRig<TThreadKeeper> rig;
  TMetaConstructor& c = *rig.constructor;
  const int startTypes = rig.Decl().Types->Count();
  constexpr int kThreads = 4;
  constexpr int kSessions = 40;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> committed{0};
  std::atomic<int> failures{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int s = 0; s < kSessions; ++s) {
        try {
          c.BeginAlteration();
          // fetch_add returns the earlier value, so anything but 0 means that another thread is
          // inside its session at the same time.
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          c.BeginAlteration();
          // Thread and session number make each name unique, for example T2_7, so the type count
          // can be compared exactly.
          c.WriteNewType(*ClassRecord("T" + std::to_string(t) + "_" + std::to_string(s)));
          c.EndAlteration(true);
          // Sessions 2, 5, 8 up to 38 roll back: 13 of 40, which leaves 27 commits per thread and
          // 108 in all.
          const bool commit = s % 3 != 2;
          // Must come before the outermost end: once that frees the lock, another thread may enter
          // and would be counted as an overlap.
          inside.fetch_sub(1);
          c.EndAlteration(commit);
          if (commit) committed.fetch_add(1);
        } catch (...) {
          failures.fetch_add(1);
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Saving runs in the background, so the keeper's copy is complete only after this wait.
  c.WaitForSave();

  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, overlaps.load());
  EXPECT_EQ(startTypes + committed.load(), rig.Decl().Types->Count());
  EXPECT_EQ(startTypes + committed.load(), static_cast<int>(rig.keeper->Saved().Types.size()));
  EXPECT_TRUE(LockFreeForOthers());
}

// What a commit only reports must not stop it: placement-map mismatches and an activity
// calculation left locked are logged, and the session still commits and saves.
TEST(MetaConstructorSessionTest, ReportedFindingsDoNotStopTheCommit) {
  struct TCase {
    const char* Name;
    void (*Damage)(TMetaConstructor&, TType&);
  };
  const TCase cases[] = {
      {"placement-map mismatch",
       [](TMetaConstructor&, TType& type) {
         // IDF is changed only after the form has been placed, so that the number and the slot
         // disagree.
         auto* form = new TResource();
         form->Name = "Форма";
         type.Resources->AddSlot(rrsBase, form);
         form->IDF = 4;  // sits at slot 1
         std::int32_t mismatches = 0;
         // Confirms that the damage yields exactly one finding, so the commit really has something
         // to report.
         VerifyPlacementMaps(*type.Declaration, false, &mismatches);
         // A fatal assertion needs a function that returns void, and it leaves only this lambda,
         // not the test.
         ASSERT_EQ(1, mismatches);
       }},
      {"activity calculation left locked",
       [](TMetaConstructor& c, TType&) { c.Alteration().LockActivity(); }},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TConstructorRig<TPendingKeeper> rig;
    rig.keeper->WaitForSave();
    TMetaConstructor& c = *rig.constructor;
    const std::int32_t count = rig.Decl().AlterationCount;
    const int saves = rig.keeper->Saves;
    c.BeginAlteration();
    std::int32_t idt = c.WriteNewType(*ClassRecord("A"));
    tc.Damage(c, *rig.Decl().TypeByIDT(idt));
    EXPECT_NO_THROW(c.EndAlteration(true));
    EXPECT_EQ(count + 1, rig.Decl().AlterationCount);
    EXPECT_EQ(saves + 1, rig.keeper->Saves);
    EXPECT_NE(nullptr, rig.Decl().Types->TypeByName("A"));
    EXPECT_TRUE(LockFreeForOthers());
  }
}


class MetaConstructorLogTest : public test::MetaLogTest {};

// The session a destroyed constructor left open is named in the log when its lock is freed.
TEST_F(MetaConstructorLogTest, ASessionLeftOpenIsLoggedWhenTheConstructorGoes) {
  {
    // The inner scope destroys the constructor before the log is read.
    TConstructorRig<TPendingKeeper> rig;
    rig.constructor->BeginAlteration();
  }
  EXPECT_TRUE(LockFreeForOthers());
  const std::vector<std::string> lines = Lines("omMetaConstructor");
  // An assertion rather than an expectation, because lines[0] is read next.
  ASSERT_EQ(1u, lines.size());
  EXPECT_TEXT_EQ("ERROR: конструктор метаданных уничтожен в открытой сессии модификации",
                 lines[0]);
}

}  // namespace
}  // namespace kr
