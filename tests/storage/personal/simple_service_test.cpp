/*
 * Runs the storage service on real files in a temporary folder and checks what its read, write,
 * nested and temporary states show while commits come and go. A write state gathers objects and
 * Apply turns them into the next version. That version goes to the data store at once, or waits
 * with Service->Newest set until the readers in its way close. The start tests write a data file
 * and a journal first, then let Start bring both to one version or refuse. States hold a pointer
 * to the service, so they are closed before Service is replaced.
 */
#include "storage/personal/simple_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "foundation/base/errors.h"
#include "platform/file.h"
#include "storage/personal/unitary_data_file.h"
#include "service_test_support.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

using servicetest::Record;
using servicetest::TextOf;

class SimpleServiceTest : public test::TempFolderTest {
 protected:
  // The service goes first, so its files are closed before the base fixture's teardown runs.
  void TearDown() override {
    Service.reset();
    test::TempFolderTest::TearDown();
  }

  // Sets the paths but does not start the service. Tests that expect a failed start use this
  // directly, because they still need the object afterwards to look at DataStore.
  std::unique_ptr<TSimpleService> MakeService(TSimpleServiceParams params = {}) {
    auto service = std::make_unique<TSimpleService>(params);
    service->DataStorePath = Path("SDataStore.krb");
    service->JournalPath = Path("STransactStore.krt");
    service->ReexecPath = Path("Reexec.krt");
    return service;
  }

  // Assigning to Service destroys the previous instance before the new one opens the same files,
  // so a test can call this again to act out a restart.
  void Start(TSimpleServiceParams params = {}) {
    Service = MakeService(params);
    Service->Start();
  }

  // Data at `dataVersion` (object 1 holds "v<n>" written at version n) and a journal of
  // transactions 1..journalLast.
  void MakeFiles(int dataVersion, std::uint32_t journalLast) {
    {
      // The inner block closes the data file before the journal is made. Each commit raises the
      // version by one, so dataVersion 3 leaves three records of object 1, the last holding "v3".
      TUnitaryStore data(Path("SDataStore.krb"), false);
      for (int v = 1; v <= dataVersion; ++v) {
        data.BeginCommit();
        data.WriteAtNextVersion(1, Record(1, "v" + std::to_string(v)).get());
        data.Commit();
      }
    }
    TUnitaryTransactStore journal(Path("STransactStore.krt"));
    // With journalLast 0 the loop does not run and the journal stays empty.
    for (std::uint32_t n = 1; n <= journalLast; ++n) {
      journal.Append(n, Record(n, "t" + std::to_string(n)).get(), false);
    }
  }

  // Commits one write state that puts each (id, text).
  void Commit(std::initializer_list<std::pair<TObjId, std::string_view>> objects) {
    // The write state dies at the end of this helper, so it holds nothing open afterwards. Whether
    // the data has reached the store by then depends on the readers open at that moment.
    TSimpleWriteState state(Service.get());
    for (const auto& [id, text] : objects) state.ObjPut(id, Record(id, text).get());
    state.Apply();
  }

  // The text is copied out before Release, since the record is reached through the handle.
  // Releasing here also matters for write states, whose Apply refuses to run while a handle is
  // out.
  std::string Read(TSimpleState& state, TObjId id) {
    TSimpleObjAccess* handle = state.ObjGet(id);
    const std::string text = TextOf(handle->Record);
    handle->Release();
    return text;
  }

  // The read state closes on return, so this check does not keep later commits parked.
  std::string ReadCommitted(TObjId id) {
    TSimpleReadState state(Service.get());
    return Read(state, id);
  }

  // States in a test body are locals and are gone before TearDown resets this pointer.
  std::unique_ptr<TSimpleService> Service;
};

// Object ids count up from 1 while list ids count down from kFirstListId, so the two kinds
// approach each other from opposite ends. The first commit of an empty store gives version 1,
// which Apply also returns.
TEST_F(SimpleServiceTest, WriteStateCommitsAndReadersSeeIt) {
  Start();
  {
    TSimpleWriteState state(Service.get());
    const TObjId id = state.NewId(kObjectIdKind);
    const TObjId list = state.NewId(kListIdKind);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(list, kFirstListId);
    state.ObjPut(id, Record(id, "один").get());
    state.ObjPut(list, Record(list, "список").get());
    EXPECT_EQ(state.Apply(), 1);
  }
  EXPECT_EQ(Service->DataStore->Version, 1);
  EXPECT_EQ(Service->DataStore->NextObjectId, 2u);
  EXPECT_TEXT_EQ("один", ReadCommitted(1));
  EXPECT_TEXT_EQ("список", ReadCommitted(kFirstListId));
  TCellTreeHolder stored(Service->DataStore->Read(1));
  EXPECT_EQ(TreeObjVersion(stored.get()), 1u);  // stamped with the version it was written at
}

// The second commit has to wait, because writing it would change object 1 under the reader that
// began at version 1.
TEST_F(SimpleServiceTest, ReaderDuringApplyKeepsOldDataUntilItCloses) {
  Start();
  Commit({{1, "old"}});
  auto reader = std::make_unique<TSimpleReadState>(Service.get());
  EXPECT_TEXT_EQ("old", Read(*reader, 1));
  Commit({{1, "new"}, {2, "two"}});
  // Parked: the store is unchanged, the old reader sees old data, a new reader the new data.
  EXPECT_EQ(Service->DataStore->Version, 1);
  ASSERT_NE(Service->Newest, nullptr);
  EXPECT_TEXT_EQ("old", Read(*reader, 1));
  {
    // A reader opened now starts from the parked state, so its version is 2 (the stored 1 plus one
    // pending commit) although the file is still at 1.
    TSimpleReadState later(Service.get());
    EXPECT_TEXT_EQ("new", Read(later, 1));
    EXPECT_EQ(later.Version, 2);
    reader.reset();
    EXPECT_EQ(Service->DataStore->Version, 1);  // the later reader reads through it
  }
  // Closing the second reader at the end of the block released the parked commit: the store moves
  // to 2 and the queue is empty.
  EXPECT_EQ(Service->DataStore->Version, 2);
  EXPECT_EQ(Service->Newest, nullptr);
  EXPECT_TEXT_EQ("new", ReadCommitted(1));
  EXPECT_TEXT_EQ("two", ReadCommitted(2));
}

// Each of the 105 commits gets its own reader, so the pending states cannot be written while the
// chain lives.
TEST_F(SimpleServiceTest, LongQueueOfPendingStatesIsWrittenInOrder) {
  Start();
  Commit({{1, "0"}});
  auto reader = std::make_unique<TSimpleReadState>(Service.get());
  std::vector<std::unique_ptr<TSimpleReadState>> chain;
  for (int i = 1; i <= 105; ++i) {
    Commit({{1, std::to_string(i)}});
    chain.push_back(std::make_unique<TSimpleReadState>(Service.get()));  // holds the queue
  }
  reader.reset();
  // Closing the first reader is not enough, since those in the chain still read through the store
  // at version 1.
  EXPECT_EQ(Service->DataStore->Version, 1);
  EXPECT_TEXT_EQ("105", Read(*chain.back(), 1));
  // With the last readers gone the whole queue is written: version 1 plus 105 commits gives 106,
  // and the text of the last commit must win.
  chain.clear();
  EXPECT_EQ(Service->DataStore->Version, 106);
  EXPECT_TEXT_EQ("105", ReadCommitted(1));
}

// The refused calls must leave the state usable: the same state goes on after each exception and
// is applied at the end.
TEST_F(SimpleServiceTest, HandleRulesOfWriteStates) {
  Start();
  Commit({{1, "a"}, {2, "b"}});
  TSimpleWriteState state(Service.get());
  TSimpleObjAccess* held = state.ObjGet(1);
  EXPECT_THROW_MSG(state.ObjDelete(1), EKRException, "Объект еще используется");
  EXPECT_THROW_MSG(state.Apply(), EKRException, "не все объекты освобождены");
  // The handle's own copy is changed, never the cached object that readers share.
  PCellTree cached = held->Record;
  held->BeginModify();
  EXPECT_NE(held->Record, cached);
  SetCellAtPath(held->Record, nullptr, StringToCell("changed"));
  // A separate read state still gets "a", because the change lives in the write state until Apply.
  EXPECT_TEXT_EQ("a", ReadCommitted(1));
  held->Release();
  EXPECT_THROW_MSG(held->Release(), EKRException, "Объект уже закрыт");
  state.ObjDelete(2);
  EXPECT_THROW_MSG(state.ObjGet(2), EKRException, "Объект удален в этом состоянии");
  // Both handle rules are met now: object 1 was released, and the failed ObjGet(2) left no handle
  // that would block Apply.
  state.Apply();
  EXPECT_TEXT_EQ("changed", ReadCommitted(1));
}

TEST_F(SimpleServiceTest, ObjPutWhileHeldKeepsTheHoldersRecordValid) {
  Start();
  Commit({{1, "a"}});
  TSimpleWriteState state(Service.get());
  TSimpleObjAccess* held = state.ObjGet(1);
  // The holder may have kept this raw pointer from before the puts. Two puts follow, so the record
  // must survive more than one replacement while the handle is out.
  PCellTree seen = held->Record;
  state.ObjPut(1, Record(1, "b").get());
  state.ObjPut(1, Record(1, "c").get());
  EXPECT_TEXT_EQ("c", TextOf(held->Record));
  EXPECT_TEXT_EQ("a", TextOf(seen));  // still readable (no use after free under ASan)
  held->Release();
  state.Apply();
  EXPECT_TEXT_EQ("c", ReadCommitted(1));
}

TEST_F(SimpleServiceTest, ReadHandlesRefuseModification) {
  Start();
  Commit({{1, "a"}});
  TSimpleReadState state(Service.get());
  TSimpleObjAccess* handle = state.ObjGet(1);
  EXPECT_THROW_MSG(handle->BeginModify(), EKRException,
                   "Для состояния чтения недопустима модификация");
  // The refused BeginModify leaves the handle open, so it still has to be released once.
  handle->Release();
}

TEST_F(SimpleServiceTest, IdentifierRules) {
  Start();
  TSimpleWriteState state(Service.get());
  EXPECT_THROW(state.ObjPut(5, Record(6, "x").get()), EKRException);  // head is not the id
  // An id chosen by the caller moves the counter past it (10 gives 11), so NewId cannot hand it
  // out again. List ids do the same downwards: using kFirstListId - 3 makes the next one
  // kFirstListId - 4.
  state.ObjPut(10, Record(10, "x").get());
  EXPECT_EQ(state.NextObjectId, 11u);
  state.ObjPut(kFirstListId - 3, Record(kFirstListId - 3, "l").get());
  EXPECT_EQ(state.NextListId, kFirstListId - 4);
  // Brings the counters almost together. The first NewId takes 0x3FFFFFF0 and moves the object
  // counter to 0x3FFFFFF1, one below the list counter at 0x3FFFFFF2, and there the next request is
  // refused.
  state.NextObjectId = 0x3FFFFFF0;
  state.NextListId = 0x3FFFFFF2;
  EXPECT_EQ(state.NewId(kObjectIdKind), 0x3FFFFFF0u);
  EXPECT_THROW_MSG(state.NewId(kObjectIdKind), EKRException, "Дескрипторы закончились");
  EXPECT_EQ(state.NextObjectId, 0x3FFFFFF1u);  // a refused id is not used up
  // Reset drops the puts and the altered counters. The store is empty, so object ids start at 1
  // again.
  state.Reset();
  EXPECT_EQ(state.NextObjectId, 1u);
}

TEST_F(SimpleServiceTest, NestedStatesHandTheirChangesToTheParent) {
  Start();
  Commit({{1, "a"}, {2, "b"}});
  TSimpleWriteState parent(Service.get());
  {
    // The child reads through the parent down to the committed data, and its Apply passes changes
    // to the parent, not to the store.
    TSimpleWriteState child(&parent);
    EXPECT_TEXT_EQ("a", Read(child, 1));
    // Ids 1 and 2 are taken, so NewId gives 3, which must match the head number of the record.
    child.ObjPut(child.NewId(kObjectIdKind), Record(3, "c").get());
    child.ObjDelete(2);
    child.Apply();
  }
  // The id counter travels up with the changes. Without it the parent could give out id 3 a second
  // time.
  EXPECT_EQ(parent.NextObjectId, 4u);
  EXPECT_TEXT_EQ("c", Read(parent, 3));
  EXPECT_THROW(parent.ObjGet(2), EKRException);
  {
    TSimpleWriteState dropped(&parent);
    dropped.ObjPut(1, Record(1, "lost").get());
  }  // never applied
  EXPECT_TEXT_EQ("a", Read(parent, 1));
  // A temporary state cannot become a child of a write state, because nesting needs both to be of
  // the same class.
  TSimpleTempState temp(Service.get());
  EXPECT_THROW_MSG(temp.SetParent(&parent), EKRException,
                   "Классы вкладываемого и носителя должны совпадать");
  parent.Apply();
  EXPECT_TEXT_EQ("c", ReadCommitted(3));
}

TEST_F(SimpleServiceTest, TemporaryStatesLoseChangesUnlessLocked) {
  Start();
  Commit({{1, "a"}});
  TSimpleTempState loose(Service.get());
  TSimpleTempState locked(Service.get());
  loose.ObjPut(1, Record(1, "loose").get());
  locked.ObjPut(1, Record(1, "locked").get());
  // Locking is the one difference between the two states; both hold an unapplied change to object
  // 1.
  locked.Lock();
  EXPECT_THROW_MSG(loose.Apply(), EKRException,
                   "Для временного самого нижнего уровня недопустимо применение");
  EXPECT_THROW_MSG(loose.Unlock(), EKRException, "Состояние не заперто");
  // The commit touches object 2, which neither temporary state changed. It still costs the
  // unlocked state its put: loose turns inactive and reads the committed "a", while locked keeps
  // its own text.
  Commit({{2, "b"}});
  EXPECT_EQ(loose.Active, 0);
  EXPECT_TEXT_EQ("a", Read(loose, 1));
  EXPECT_EQ(locked.Active, 1);
  EXPECT_TEXT_EQ("locked", Read(locked, 1));
}

// One start situation: the last version in the data file, the last number in the journal, and what
// Start should make of them.
struct VersionCase {
  const char* name;
  int data;
  std::uint32_t journal;
  bool canMultiCut;
  int versionAfter;         // -1: the start fails
  // Both are 0 when no re-execution log is expected.
  std::uint32_t reexecFirst, reexecLast;
};

TEST_F(SimpleServiceTest, StartReconcilesDataAndJournal) {
  // Data ahead of the journal is cut back to it: one version is dropped without asking (7 to 6),
  // two need CanMultiCut (8 to 6). A journal that is ahead keeps the transactions up to the data
  // version, and the rest, here 8 to 10, go to the re-execution log.
  const VersionCase cases[] = {
      {"in step", 3, 3, false, 3, 0, 0},
      {"data one ahead", 7, 6, false, 6, 0, 0},
      {"data two ahead", 8, 6, false, -1, 0, 0},
      {"data two ahead, cut allowed", 8, 6, true, 6, 0, 0},
      {"first version without journal", 1, 0, false, 0, 0, 0},
      {"journal ahead", 7, 10, false, 7, 8, 10},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(SystemPath());
    std::filesystem::create_directories(SystemPath());
    MakeFiles(c.data, c.journal);
    TSimpleServiceParams params;
    params.CanMultiCut = c.canMultiCut;
    Service = MakeService(params);
    if (c.versionAfter < 0) {
      EXPECT_THROW_MSG(Service->Start(), EKRException,
                       "Автоматический запуск не возможен. Есть возможность разрешить запуск с "
                       "отсечением последних состояний. ключ: CanMultiCut");
      EXPECT_EQ(Service->DataStore, nullptr);
      continue;
    }
    Service->Start();
    EXPECT_EQ(Service->DataStore->Version, c.versionAfter);
    // Every successful start ends with data and journal at the same number. In the last case the
    // journal falls from 10 to 7.
    EXPECT_EQ(Service->Journal->LastNumber(), static_cast<std::uint32_t>(c.versionAfter));
    if (c.versionAfter > 0) {
      EXPECT_TEXT_EQ("v" + std::to_string(c.versionAfter), ReadCommitted(1));
    } else {
      // Cutting the first version leaves version 0 with no objects, so the read gives the text of
      // an empty record.
      EXPECT_TEXT_EQ("<nil>", ReadCommitted(1));
    }
    // An assertion that stops the test, because ReexecLog is dereferenced next.
    ASSERT_EQ(Service->HasReexecLog(), c.reexecLast != 0);
    if (c.reexecLast) {
      EXPECT_EQ(Service->ReexecLog->FirstNumber(), c.reexecFirst);
      EXPECT_EQ(Service->ReexecLog->LastNumber(), c.reexecLast);
    }
    Service.reset();
  }
}

TEST_F(SimpleServiceTest, ReexecLogThatDoesNotContinueTheJournalIsSetAside) {
  MakeFiles(3, 3);
  {
    // Data and journal agree at 3, so the next transaction would be 4. A log holding just 9 leaves
    // a gap and cannot be run after them.
    TUnitaryTransactStore stray(Path("Reexec.krt"));
    stray.Append(9, Record(9, "t9").get(), false);
  }
  Start();
  EXPECT_FALSE(Service->HasReexecLog());
  EXPECT_FALSE(OnDisk("Reexec.krt"));
  EXPECT_TRUE(OnDisk("Reexec.krt.bad"));  // kept, not deleted
}

TEST_F(SimpleServiceTest, UnfinishedReexecutionKeepsItsLaterTransactions) {
  // A re-execution of 4..6 stopped after 4: the journal is at 4 again, the data at 3.
  MakeFiles(3, 4);
  {
    TUnitaryTransactStore old(Path("Reexec.krt"));
    for (std::uint32_t n = 4; n <= 6; ++n) old.Append(n, Record(n, "t").get(), false);
  }
  // The journal is one ahead, so transaction 4 has to be run again. The old log already begins
  // with 4, and the start must keep 5 and 6 behind it instead of replacing the log with 4 alone.
  Start();
  ASSERT_TRUE(Service->HasReexecLog());
  EXPECT_EQ(Service->ReexecLog->FirstNumber(), 4u);
  EXPECT_EQ(Service->ReexecLog->LastNumber(), 6u);
  EXPECT_EQ(Service->Journal->LastNumber(), 3u);
}

TEST_F(SimpleServiceTest, DamagedIndexIsRebuiltFromTheDataFile) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
  };
  // Index entries are 8 bytes long, so taking off 4 leaves half an entry, while taking off 8
  // leaves a file that still looks well formed but no longer knows object 2.
  const Case cases[] = {
      {"lost", [](const auto& index) { std::filesystem::remove(index); }},
      {"shorter than its header",
       [](const auto& index) { std::filesystem::resize_file(index, 100); }},
      {"cut inside an entry",
       [](const auto& index) {
         std::filesystem::resize_file(index, std::filesystem::file_size(index) - 4);
       }},
      {"cut by a whole entry",
       [](const auto& index) {
         std::filesystem::resize_file(index, std::filesystem::file_size(index) - 8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(SystemPath());
    std::filesystem::create_directories(SystemPath());
    MakeFiles(2, 2);
    {
      TUnitaryStore data(Path("SDataStore.krb"), false);  // a second object, then a clean close
      data.BeginCommit();
      data.WriteAtNextVersion(2, Record(2, "two").get());
      data.Commit();
    }
    {
      // The extra commit took the data to version 3. The journal needs transaction 3 as well, or
      // the start would cut object 2 away.
      TUnitaryTransactStore journal(Path("STransactStore.krt"));
      journal.Append(3, Record(3, "t3").get(), false);
    }
    c.damage(SystemPath("Objs.dat"));
    Start();
    EXPECT_TEXT_EQ("v2", ReadCommitted(1));
    EXPECT_TEXT_EQ("two", ReadCommitted(2));
    EXPECT_EQ(Service->DataStore->NextObjectId, 3u);  // new objects never reuse id 2
    Service.reset();
  }
}

TEST_F(SimpleServiceTest, DamagedRecordIsNeverServed) {
  // Damages the root reference of the last record of the data file.
  auto damageLastRecord = [this] {
    // The last record starts recordSize bytes before the end of the file, and its root reference
    // follows the first 4 bytes. The texts "v1" and "v2" are equally long, so one size serves both
    // uses.
    const auto bytes = std::filesystem::file_size(SystemPath("SDataStore.krb"));
    const std::uint32_t recordSize = CellSize(Record(1, "v2").get());
    plat::TFile file(Path("SDataStore.krb"), plat::fmOpenReadWrite);
    file.Seek(static_cast<std::int64_t>(bytes - recordSize + 4), 0);
    const std::uint32_t garbage = 0x00FFFFF0;
    file.Write(&garbage, 4);
  };
  // One record: the service starts, the read is refused and nothing is cached.
  MakeFiles(1, 1);
  damageLastRecord();
  Start();
  {
    TSimpleReadState state(Service.get());
    EXPECT_THROW(state.ObjGet(1), plat::Exception);
  }
  // A tree that failed its check must not stay in the cache, or a second read could return it
  // without going to the file.
  EXPECT_EQ(Service->Cache->Count(), 0);
  Service.reset();
  // Two versions of the object: the start compacts the file, meets the record and refuses.
  std::filesystem::remove_all(SystemPath());
  std::filesystem::create_directories(SystemPath());
  MakeFiles(2, 2);
  damageLastRecord();
  // One live object in two records is 50 percent, low enough for the start to compact the file and
  // so to read the damaged record.
  Service = MakeService();
  try {
    Service->Start();
    ADD_FAILURE() << "a damaged record was not noticed";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message.find("Повреждена запись"), std::string::npos) << test::Utf8(e.Message);
  }
  EXPECT_EQ(Service->DataStore, nullptr);
}

TEST_F(SimpleServiceTest, DataFileCutShortIsRefusedAtStart) {
  MakeFiles(2, 2);
  // The header stores the committed length, so a file 10 bytes short of it has lost committed
  // data. A file longer than that length merely has an unfinished tail, which can be cut.
  std::filesystem::resize_file(SystemPath("SDataStore.krb"),
                               std::filesystem::file_size(SystemPath("SDataStore.krb")) - 10);
  Service = MakeService();
  EXPECT_THROW(Service->Start(), EKRException);
  EXPECT_EQ(Service->DataStore, nullptr);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(SimpleServiceTest, ShutdownWritesChangesParkedForReaders) {
  Start();
  Commit({{1, "old"}});
  // Commit in this fixture does not touch the journal, so the test appends the matching
  // transactions itself. Without them the restart would find data two versions ahead of an empty
  // journal and refuse.
  Service->Journal->Append(1, Record(1, "t1").get(), false);
  auto reader = std::make_unique<TSimpleReadState>(Service.get());
  Commit({{1, "new"}});
  Service->Journal->Append(2, Record(2, "t2").get(), false);
  auto through = std::make_unique<TSimpleReadState>(Service.get());  // reads the pending state
  EXPECT_EQ(Service->DataStore->Version, 1);
  // Writes the parked version 2 although two readers are still open; waiting for them would lose
  // the commit here.
  Service->Shutdown();
  // Closed after the shutdown: nothing left to write, nothing to crash.
  through.reset();
  reader.reset();
  Start();
  EXPECT_EQ(Service->DataStore->Version, 2);
  // Data and journal both stand at 2, so there is nothing to run again.
  EXPECT_FALSE(Service->HasReexecLog());
  EXPECT_TEXT_EQ("new", ReadCommitted(1));
}

// Writers commit objects 1 and 2 together while readers check that they always see both at the
// same value: a reader never sees half a commit, and no lock order deadlocks.
TEST_F(SimpleServiceTest, ReadersAndWritersInThreads) {
  Start();
  Commit({{1, "0"}, {2, "0"}});
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // Both objects are read through one state, so they must come from one version. Mismatches are
    // counted in an atomic and checked after the threads have ended.
    readers.emplace_back([&] {
      while (!stop) {
        TSimpleReadState state(Service.get());
        TSimpleObjAccess* a = state.ObjGet(1);
        TSimpleObjAccess* b = state.ObjGet(2);
        if (TextOf(a->Record) != TextOf(b->Record)) ++mismatches;
        a->Release();
        b->Release();
      }
    });
  }
  // Puts "temp" into object 1 and drops the state without applying it. If that text leaked to the
  // readers, object 1 would differ from object 2 and count as a mismatch.
  std::thread temps([&] {
    while (!stop) {
      TSimpleTempState temp(Service.get());
      temp.ObjPut(1, Record(1, "temp").get());
    }
  });
  for (int i = 1; i <= 200; ++i) {
    const std::string text = std::to_string(i);
    Commit({{1, text}, {2, text}});
  }
  // The loops end on this flag, so it has to be set before the joins.
  stop = true;
  for (auto& t : readers) t.join();
  temps.join();
  EXPECT_EQ(mismatches, 0);
  // The last reader closed before its thread was joined, so nothing may remain parked: version 1
  // plus 200 commits gives 201.
  EXPECT_EQ(Service->Newest, nullptr);
  EXPECT_EQ(Service->DataStore->Version, 201);
  EXPECT_TEXT_EQ("200", ReadCommitted(2));
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// Passes everything to the real store but fails the second write of a commit.
class FailingSecondWrite : public TCustomDataStore {
 public:
  // The version and id counters are plain fields of the base class, not virtual calls, so the
  // wrapper needs its own copies to look like the store it replaces.
  explicit FailingSecondWrite(std::unique_ptr<TCustomDataStore> inner) : Inner(std::move(inner)) {
    Version = Inner->Version;
    NextObjectId = Inner->NextObjectId;
    NextListId = Inner->NextListId;
  }
  PCellTree Read(TObjId id) override { return Inner->Read(id); }
  void Write(TObjId id, PConstCellTree tree) override {
    // The count runs over the wrapper's whole life. The first write reaches Inner, the second
    // throws before it does, and later ones would pass again.
    if (++Writes == 2) RaiseError("диск переполнен");
    Inner->Write(id, tree);
  }
  void Delete(TObjId id) override { Inner->Delete(id); }
  void Commit() override { Inner->Commit(); }
  void Backup(std::string_view folder) override { Inner->Backup(folder); }
  void Rebuild(std::int32_t version) override { Inner->Rebuild(version); }
  void Compact() override {}

  std::unique_ptr<TCustomDataStore> Inner;
  int Writes = 0;
};

TEST_F(SimpleServiceTest, HalfWrittenCommitIsNeverReadNorCommittedLater) {
  Start();
  Commit({{1, "a1"}, {2, "b1"}});
  // The wrapper takes over the open store, so the failure comes after object 1 has really been
  // written and before object 2 is.
  Service->DataStore = std::make_unique<FailingSecondWrite>(std::move(Service->DataStore));
  {
    TSimpleWriteState state(Service.get());
    state.ObjPut(1, Record(1, "a2").get());
    state.ObjPut(2, Record(2, "b2").get());
    EXPECT_THROW_MSG(state.Apply(), EKRException, "диск переполнен");
  }
  // The store was opened again without the half of the commit that reached the file.
  EXPECT_EQ(Service->DataStore->Version, 1);
  EXPECT_TEXT_EQ("a1", ReadCommitted(1));
  // A commit that leaves out object 1 shows whether the stray "a2" record was left in the file: if
  // it was, this commit would make it valid along with "b3".
  Commit({{2, "b3"}});
  EXPECT_TEXT_EQ("a1", ReadCommitted(1));
  EXPECT_TEXT_EQ("b3", ReadCommitted(2));
  EXPECT_EQ(Service->DataStore->Version, 2);
}

TEST_F(SimpleServiceTest, RecordsWithoutRoomForTheVersionAreRefused) {
  Start();
  TSimpleWriteState state(Service.get());
  // The version sits in bytes 8 to 11 of the user data, so 8 bytes hold the id but leave no place
  // for the stamp. The head number is set correctly, which leaves the size as the reason for
  // refusal.
  TCellTreeHolder shortRecord(NewCellTree(8));
  SetTreeHeadNumber(shortRecord.get(), 1);
  EXPECT_THROW(state.ObjPut(1, shortRecord.get()), EKRException);
  // The refused put must not leave a half-made handle behind in the state.
  EXPECT_EQ(state.Handles.size(), 0u);
}

}  // namespace
}  // namespace kr
