/*
 * Drives the object service the way its callers do: open a write state, put or change records in
 * it, apply it, then read through states opened before or after. Each fixture test gets a fresh
 * service from small parameters, and the stress run builds its own. A write becomes visible to new
 * states at Apply but reaches the store later, on the write manager's thread, so checks on the
 * store itself poll with WaitUntil. Handles are let go before the state they came from, and states
 * before the service shuts down.
 */
#include "storage/enterprise/enterprise_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "enterprise_test_support.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

class EnterpriseServiceTest : public ::testing::Test {
 protected:
  // Kept apart from SetUp so that a derived fixture can start the service with its own parameters.
  void Start(std::unique_ptr<TObjServParams> params) {
    Service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Service->Start();
  }
  void SetUp() override { Start(SmallObjServParams()); }
  void TearDown() override {
    // The shutdown is skipped when the service or its control is absent, for example after a start
    // that failed.
    if (Service && Service->Control) {
      EXPECT_NO_THROW(Service->Shutdown(false));
    }
  }

  // Puts the given pairs in one write state, so they become visible together as one version. It
  // returns after Apply without waiting for the store; a test that needs the objects stored must
  // wait for Stored itself. The state is freed on return.
  void Commit(std::initializer_list<std::pair<TObjId, std::int32_t>> objects) {
    std::unique_ptr<TState2> state = Service->OpenState(false);
    auto* writer = dynamic_cast<TWriteState2*>(state.get());
    ASSERT_NE(writer, nullptr);
    for (const auto& [id, payload] : objects) {
      // ObjPut copies the record, so the holder still owns the original and frees it at the end of
      // each pass.
      TCellTreeHolder record(MakeRecord(id, payload));
      writer->ObjPut(id, record.get());
    }
    writer->Apply();
  }

  // The payload is taken out as a number while the handle is still open; the handle is released on
  // return and holds no cell afterwards.
  std::int32_t Read(TState2& state, TObjId id) {
    TObjAccess2Ptr access = Service->ObjGet(&state, id);
    return PayloadOf(access->GetObj());
  }

  // Asks the store through the control and not through a state, so it tells what the write manager
  // has already carried out. False means either that the store does not list the object or that
  // reading it gave no record.
  bool Stored(TObjId id) {
    TServiceControl& control = Service->GetControl();
    if (!control.StoreHasObject(id)) return false;
    TCellTreeHolder record(control.ReadObject(id));
    return record != nullptr;
  }

  std::unique_ptr<TEnterpriseObjectService> Service;
};

TEST_F(EnterpriseServiceTest, WritesAndReadsThroughTheServiceStates) {
  TObjId made;
  {
    std::unique_ptr<TState2> state = Service->OpenState(false);
    auto& writer = dynamic_cast<TWriteState2&>(*state);
    made = writer.NewId(kObjectIdKind);
    TCellTreeHolder record(MakeRecord(made, 5));
    writer.ObjPut(made, record.get());
    EXPECT_EQ(writer.GetObjIdBound(), static_cast<std::int32_t>(made));
    TObjAccess2Ptr access = Service->ObjGet(&writer, made);
    EXPECT_EQ(access->GetID(), made);
    // Changes the state's own edition in place: the 5 put above becomes 6 with no second ObjPut,
    // and the later reader must see 6.
    access->BeginModify();
    TRoute path = RouteFromArray({1});
    SetCellAtPath(access->GetObj(), path, IntegerToCell(6));
    FreeRoute(path);
    // The handle is released before Apply, so no access is open on the edition when the state is
    // committed.
    access.reset();
    EXPECT_EQ(writer.Apply(), 0);
    EXPECT_TRUE(writer.IsApplied());
  }
  // Opened between the two commits and kept open across the deletion, to show that an older state
  // goes on seeing 6.
  std::unique_ptr<TState2> reader = Service->OpenState(true);
  EXPECT_EQ(Read(*reader, made), 6);
  EXPECT_TRUE(Service->ObjExists(reader.get(), made));
  EXPECT_GT(reader->GetDBVersion(), 0);
  {
    std::unique_ptr<TWriteState2> writer = Service->CreateWriteState();
    // The deletion is made two levels down. It is seen in the nested state first, passes to the
    // parent when the nested state is applied, and becomes a new version only with the parent's
    // own Apply.
    std::unique_ptr<TWriteState2> nested = Service->CreateWriteStateFrom(writer.get());
    nested->ObjDelete(made);
    EXPECT_FALSE(Service->ObjExists(nested.get(), made));
    ApplyAndFreeState(std::move(nested));
    EXPECT_FALSE(Service->ObjExists(writer.get(), made));
    writer->Apply();
  }
  // A deleted object is missing for the states opened after its deletion, not for older ones.
  const std::string missing = "TEnterpriseObjectService.ObjGet: по переданному ID=" +
                              std::to_string(made) + " сервис вернул объект с другим ID=0";
  std::unique_ptr<TState2> after = Service->OpenState(true);
  EXPECT_FALSE(Service->ObjExists(after.get(), made));
  EXPECT_THROW_MSG(Service->ObjGet(after.get(), made), plat::Exception, missing);
  EXPECT_EQ(Read(*reader, made), 6);
  // While this reader is open its version still needs the object. Once it is gone the deletion may
  // reach the store, at a moment the write manager chooses, hence the wait.
  reader.reset();
  EXPECT_TRUE(WaitUntil([&] { return !Stored(made); }));
  // Asked again because the object has now left the store too: the answer and the error text must
  // be the same as when only the newer version knew of the deletion.
  EXPECT_FALSE(Service->ObjExists(after.get(), made));
  EXPECT_THROW_MSG(Service->ObjGet(after.get(), made), plat::Exception, missing);
}

TEST_F(EnterpriseServiceTest, TheStateQueryForgetsWhatAStateDeleted) {
  Commit({{5, 50}, {6, 60}});
  std::unique_ptr<TState2> before = Service->OpenState(true);
  {
    std::unique_ptr<TState2> state = Service->OpenState(false);
    auto& writer = dynamic_cast<TWriteState2&>(*state);
    EXPECT_TRUE(Service->StateQuery(&writer, 5));
    // Object 7 was never written, so the query must also say no for an unknown identifier, not
    // just for a deleted one.
    EXPECT_FALSE(Service->StateQuery(&writer, 7));
    writer.ObjDelete(5);
    // The state no longer knows the object it deleted.
    EXPECT_FALSE(Service->ObjExists(&writer, 5));
    EXPECT_FALSE(Service->StateQuery(&writer, 5));
    EXPECT_TRUE(Service->StateQuery(&writer, 6));
    EXPECT_TRUE(Service->StateQuery(before.get(), 5));  // not before the commit
    writer.Apply();
  }
  EXPECT_TRUE(Service->StateQuery(before.get(), 5));  // a reader keeps its version
  std::unique_ptr<TState2> after = Service->OpenState(true);
  EXPECT_FALSE(Service->StateQuery(after.get(), 5));
  EXPECT_TRUE(Service->StateQuery(after.get(), 6));
}

TEST_F(EnterpriseServiceTest, ObjGetOfAMissingObjectRaisesAtOnce) {
  std::unique_ptr<TState2> reader = Service->OpenState(true);
  // The text is the plain one about a different ID, not the one that counts three tries: a missing
  // object is not an error worth retrying.
  EXPECT_THROW_MSG(Service->ObjGet(reader.get(), 5), plat::Exception,
                   "TEnterpriseObjectService.ObjGet: по переданному ID=5 сервис вернул объект с "
                   "другим ID=0");
}

TEST_F(EnterpriseServiceTest, WriteOpeningOnAFullTableGivesUpAfterThreeTries) {
  // This reader holds the oldest version in use. With it open, the four commits below fill the
  // table, and the next write state is refused after three tries.
  std::unique_ptr<TState2> pin = Service->OpenState(true);
  for (int i = 0; i < 4; ++i) Commit({{1, i}});
  EXPECT_THROW_MSG(Service->OpenState(false), plat::Exception,
                   "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено 3 "
                   "попыток исполнить действие)");
  // Readers still open.
  std::unique_ptr<TState2> reader = Service->OpenState(true);
  // The last of the four commits wrote 3, so a new reader gets the newest version although no
  // writer can open.
  EXPECT_EQ(Read(*reader, 1), 3);
}

TEST_F(EnterpriseServiceTest, OperationsItDoesNotHave) {
  EXPECT_THROW_MSG(Service->ClearVersion(), plat::Exception, "Не реализовано");
  EXPECT_THROW_MSG(Service->ClearTransactions(), plat::Exception, "не реализовано");
  EXPECT_THROW_MSG(Service->MakeArchive("a", "b"), plat::Exception, "не реализовано");
  // Unlike its neighbours this call is accepted quietly instead of raising.
  EXPECT_NO_THROW(Service->Transact_TructFrom(3));
  EXPECT_TEXT_EQ(Service->GetInfo(), "TEnterpriseObjectService.GetInfo - не реализована");
  EXPECT_TRUE(Service->IsType1Id(5));
  EXPECT_TRUE(Service->IsType0Id(kFirstListId));
  std::unique_ptr<TState2> reader = Service->OpenState(true);
  EXPECT_THROW((void)TEnterpriseObjectService::EngineStateOf(nullptr), plat::Exception);
}

// A table of 7 usable cells, all held by a reader: the next object that needs a cell meets the
// non-critical "no free cell" error.
class EnterpriseServiceNoCellTest : public EnterpriseServiceTest {
 protected:
  // Does not call the base SetUp, which would start a service with the usual table size.
  void SetUp() override {
    auto params = SmallObjServParams();
    params->CellTableSize = 8;
    Start(std::move(params));
    // Commits objects 1 to 3, then 4 to 6, then 7 alone. Each batch is waited for until its first
    // object is in the store, so that the small table need not carry all the pending writes at
    // once.
    for (TObjId first : {1u, 4u, 7u}) {
      if (first == 7)
        Commit({{7, 7}});
      else
        Commit({{first, 1}, {first + 1, 1}, {first + 2, 1}});
      ASSERT_TRUE(WaitUntil([&] { return Stored(first); }));
    }
    Holder = Service->OpenState(true);
    // Open handles keep the editions of 1 to 6 in their cells. Object 7 is left without a handle,
    // so reading or writing it has to find a cell.
    for (TObjId id = 1; id <= 6; ++id) Held.push_back(Service->ObjGet(Holder.get(), id));
  }
  // Handles go first, then their state, then the service. Left to the destructors, the members
  // would outlive the shutdown in the base TearDown.
  void TearDown() override {
    Held.clear();
    Holder.reset();
    EnterpriseServiceTest::TearDown();
  }

  std::unique_ptr<TState2> Holder;
  std::vector<TObjAccess2Ptr> Held;
};

TEST_F(EnterpriseServiceNoCellTest, ReadsAndWritesRetryNonCriticalErrors) {
  EXPECT_THROW_MSG(Service->ObjGet(Holder.get(), 7), plat::Exception,
                   "ObjGet. не удалось получить объект из сервиса, исполнено 3 попыток");
  // Write and temporary states alike retry a write: both store a copy of the record.
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary state" : "write state");
    std::unique_ptr<TCustomWriteState2> writer;
    if (temporary)
      writer = Service->CreateTempState();
    else
      writer = Service->CreateWriteState();
    TCellTreeHolder record(MakeRecord(7, 70));
    EXPECT_THROW_MSG(writer->ObjPut(7, record.get()), plat::Exception,
                     "ObjPut. Не удалось получить объект из сервиса, исполнено 3 попыток");
    // A record offered for taking over is still the caller's after every try failed.
    EXPECT_THROW_MSG(writer->ObjPutPacked(7, record), plat::Exception,
                     "ObjPut. Не удалось получить объект из сервиса, исполнено 3 попыток");
    // ObjPutPacked takes the holder by reference and empties it only on success, so after a
    // failure the record must still be there, unchanged.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(PayloadOf(record.get()), 70);
  }
  // Once the reader lets go, the same read succeeds.
  Held.clear();
  // Gives 7 and not 70: the puts above were refused, and their states were dropped without being
  // applied.
  EXPECT_EQ(Read(*Holder, 7), 7);
}

TEST_F(EnterpriseServiceTest, TemporaryStatesThroughTheService) {
  Commit({{1, 10}});
  std::unique_ptr<TTempState2> temp = Service->CreateTempState();
  TCellTreeHolder record(MakeRecord(1, 11));
  temp->ObjPut(1, record.get());
  std::unique_ptr<TTempState2> nested = Service->CreateTempStateFrom(temp.get());
  // A write state cannot be nested in a temporary one, since its changes would have no way to be
  // committed.
  EXPECT_THROW((void)Service->CreateWriteStateFrom(temp.get()), plat::Exception);
  // The lock is taken on the nested state but checked on the parent, because locking reaches up to
  // it.
  nested->Lock();
  EXPECT_TRUE(temp->IsLocked());
  nested->Unlock();
  nested->SetActive(false);
  EXPECT_FALSE(nested->IsActive());
  EXPECT_EQ(Read(*temp, 1), 11);
  EXPECT_THROW_MSG(temp->Apply(), plat::Exception, "Нельзя применить временное состояние");
  // The nested state is freed before the parent it was made from. After both are gone the
  // committed 10 is unchanged, as the 11 lived only in the temporary state.
  nested.reset();
  temp.reset();
  std::unique_ptr<TState2> reader = Service->OpenState(true);
  EXPECT_EQ(Read(*reader, 1), 10);
}

// A packed record put through ObjPutPacked becomes the state's edition itself (no copy), in write
// and temporary states alike, and reads back as a copied one does; a record the state refuses
// stays the caller's.
TEST_F(EnterpriseServiceTest, APackedRecordIsTakenOverInsteadOfCopied) {
  Commit({{1, 10}});
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary state" : "write state");
    std::unique_ptr<TCustomWriteState2> writer;
    if (temporary)
      writer = Service->CreateTempState();
    else
      writer = Service->CreateWriteState();
    TCellTreeHolder record(MakeRecord(1, 12));
    // The bare pointer is kept because the holder is emptied by the call; comparing addresses
    // below is what proves that no copy was made.
    const PConstCellTree given = record.get();
    const std::uint64_t changes = writer->Changes();
    writer->ObjPutPacked(1, record);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(writer->Changes(), changes + 1);
    {
      TObjAccess2Ptr access = Service->ObjGet(writer.get(), 1);
      EXPECT_EQ(access->GetObj(), given);
      EXPECT_EQ(PayloadOf(access->GetObj()), 12);
    }
    // This record carries identifier 2 but is offered under 1. The mismatch is refused before
    // ownership passes, so the holder keeps it.
    TCellTreeHolder other(MakeRecord(2, 20));
    EXPECT_THROW_MSG(writer->ObjPutPacked(1, other), plat::Exception, "IDO <> CustomObjGetID(Obj)");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(PayloadOf(other.get()), 20);
    // A temporary state cannot be applied and is simply dropped. The 12 read at the end therefore
    // comes from the write state's pass.
    if (!temporary) writer->Apply();
  }
  std::unique_ptr<TState2> reader = Service->OpenState(true);
  EXPECT_EQ(Read(*reader, 1), 12);
}

// Eight readers and one writer. Every commit changes every object to the commit's number, so a
// reader that holds one version must see one number everywhere, from its first read to its last
// and through a handle kept open the whole time, whatever the writer and the write manager do
// meanwhile. A few more objects are deleted and made again under the same identifier by turns,
// so a reader must also find each of them there or not as its version says. The cache is small,
// so editions are also evicted and loaded back.
void RunStress(std::unique_ptr<TObjServParams> params) {
  constexpr int kObjects = 48;
  constexpr int kBlinking = 6;  // identifiers kObjects + 1 ... kObjects + kBlinking
  // Says whether a blinking object exists in a version, so readers can work out the answer without
  // sharing data with the writer. Each is missing in one version of three: object 49 exists in
  // versions 0 and 1, is missing in 2 (2 + 49 = 51) and is back in 3.
  auto blinks = [](std::int32_t version, TObjId id) { return (version + id) % 3 != 0; };
  constexpr int kCommits = 120;
  constexpr int kReaders = 8;
  // Room for the editions that wait for the idle-priority write manager while readers keep
  // every core busy.
  params->CellTableSize = 0x10000;
  // The eight readers and the writer hold at most one state each at a time, nine in all, which
  // stays below this number.
  params->SessionCount = 12;
  params->CacheSize = 0x2000;
  params->CacheStaticObjMaxSize = 0x400;
  params->WaitOpenSession = 2000;
  params->WaitGetObject = 200;
  TEnterpriseObjectService service(std::move(params));
  ASSERT_NO_THROW(service.Start());
  {
    // Version 0 must be complete before the readers start, since they expect objects 1 to 48 in
    // whatever version they open. Of the blinking ones, 51 and 54 are left out here.
    std::unique_ptr<TState2> state = service.OpenState(false);
    auto& writer = dynamic_cast<TWriteState2&>(*state);
    for (TObjId id = 1; id <= kObjects + kBlinking; ++id) {
      if (id > kObjects && !blinks(0, id)) continue;
      TCellTreeHolder record(MakeRecord(id, 0));
      writer.ObjPut(id, record.get());
    }
    writer.Apply();
  }

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<long> reads{0};
  // A plain string is enough: the writer thread alone sets it, and it is read after that thread is
  // joined.
  std::string writerError;
  // The threads only add to counters; the test's expectations are checked on the main thread after
  // the joins.
  auto check = [&](bool ok) {
    if (!ok) failures.fetch_add(1);
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      try {
        int rounds = 0;
        // At least three rounds are made even if the writer has finished already, so a late reader
        // still checks something.
        while (!done.load() || rounds < 3) {
          ++rounds;
          std::unique_ptr<TState2> state = service.OpenState(true);
          // Readers 0 to 7 keep objects 1 to 8 open, a different one each. The payload of the kept
          // object tells which version the state holds, and the rest of the round is measured
          // against it.
          TObjAccess2Ptr kept = service.ObjGet(state.get(), 1 + r % kObjects);
          const std::int32_t version = PayloadOf(kept->GetObj());
          // The second pass reads the same version again after a yield, when the writer may have
          // committed and editions may have been evicted.
          for (int pass = 0; pass < 2; ++pass) {
            for (TObjId id = 1; id <= kObjects; ++id) {
              TObjAccess2Ptr access = service.ObjGet(state.get(), id);
              check(PayloadOf(access->GetObj()) == version);
              check(access->GetID() == id);
              reads.fetch_add(1, std::memory_order_relaxed);
            }
            for (TObjId id = kObjects + 1; id <= kObjects + kBlinking; ++id) {
              const bool exists = service.ObjExists(state.get(), id);
              check(exists == blinks(version, id));
              if (!exists) continue;
              TObjAccess2Ptr access = service.ObjGet(state.get(), id);
              check(PayloadOf(access->GetObj()) == version);
            }
            std::this_thread::yield();
          }
          check(PayloadOf(kept->GetObj()) == version);
        }
      } catch (...) {
        // Adds 1000 so that an exception stands out from single failed checks in the total.
        // Catching it here also matters because an exception leaving a thread would end the
        // program.
        failures.fetch_add(1000);
      }
    });
  }
  std::thread writerThread([&] {
    try {
      for (int k = 1; k <= kCommits; ++k) {
        std::unique_ptr<TState2> state = service.OpenState(false);
        auto& writer = dynamic_cast<TWriteState2&>(*state);
        for (TObjId id = 1; id <= kObjects; ++id) {
          // Alternates the two ways of changing an object from commit to commit: object 1 is put
          // as a new record when k is 1 and modified in place when k is 2.
          if ((id + k) % 2 == 0) {
            TCellTreeHolder record(MakeRecord(id, k));
            writer.ObjPut(id, record.get());
          } else {
            TObjAccess2Ptr access = service.ObjGet(&writer, id);
            access->BeginModify();
            TRoute path = RouteFromArray({1});
            SetCellAtPath(access->GetObj(), path, IntegerToCell(k));
            FreeRoute(path);
          }
        }
        for (TObjId id = kObjects + 1; id <= kObjects + kBlinking; ++id) {
          // An object due in this version is put, whether or not the last one had it; one that has
          // just dropped out is deleted. Object 49 is deleted at k = 2 and made again at k = 3.
          if (blinks(k, id)) {
            TCellTreeHolder record(MakeRecord(id, k));
            writer.ObjPut(id, record.get());
          } else if (blinks(k - 1, id)) {
            writer.ObjDelete(id);
          }
          // Checked before Apply: the writer must already see its own puts and deletions.
          if (writer.ObjExists(id) != blinks(k, id)) writerError = "ObjExists of the writer";
        }
        writer.Apply();
      }
    } catch (const plat::Exception& e) {
      writerError = e.Message;
    } catch (...) {
      writerError = "?";
    }
    // Set outside the try block, so the readers stop even when the writer failed; otherwise
    // joining them would never return.
    done.store(true);
  });
  writerThread.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TEXT_EQ(writerError, "");
  EXPECT_GT(reads.load(), 0);

  std::unique_ptr<TState2> last = service.OpenState(true);
  for (TObjId id = 1; id <= kObjects + kBlinking; ++id) {
    // At version 120 the blinking objects whose identifier divides by 3, 51 and 54, must be
    // missing; the others hold 120.
    const bool exists = id <= kObjects || blinks(kCommits, id);
    EXPECT_EQ(service.ObjExists(last.get(), id), exists) << id;
    if (!exists) continue;
    TObjAccess2Ptr access = service.ObjGet(last.get(), id);
    EXPECT_EQ(PayloadOf(access->GetObj()), kCommits);
  }
  last.reset();
  TServiceControl& control = service.GetControl();
  // The store lags behind the last commit, so it is polled until it matches: deleted objects gone,
  // the others read back with 120. One mismatch ends a try and the next starts from the first
  // object.
  EXPECT_TRUE(WaitUntil([&] {
    for (TObjId id = 1; id <= kObjects + kBlinking; ++id) {
      if (id > kObjects && !blinks(kCommits, id)) {
        if (control.StoreHasObject(id)) return false;
        continue;
      }
      TCellTreeHolder record(control.ReadObject(id));
      if (!record || PayloadOf(record.get()) != kCommits) return false;
    }
    return true;
  }));
  EXPECT_NO_THROW(service.Shutdown(false));
}

TEST(EnterpriseStressTest, EnterpriseStressReadersKeepTheirVersion) { RunStress(SmallObjServParams()); }

// The same over the standard store's files.
class EnterpriseStressStandardStoreTest : public TempFolderTest {};

TEST_F(EnterpriseStressStandardStoreTest, EnterpriseStressOverTheStandardStore) {
  auto params = SmallObjServParams();
  // Switches from the memory store to files in the test's temporary folder. RunStress later sets
  // the table, session, cache and wait values itself, but leaves the store settings made here as
  // they are.
  params->UseMemoryStore = 0;
  params->WorkPath = Path("WorkArea");
  params->RollbackPath = Path("RollBack");
  params->ClasterSize = 64;
  params->ClastersByBank = 4096;
  params->RollBackPointFrequency = 0;
  params->NotArc = 1;
  RunStress(std::move(params));
}

}  // namespace
}  // namespace kr::test
