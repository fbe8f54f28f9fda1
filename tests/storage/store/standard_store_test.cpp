#include "storage/store/standard_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/sys_log_lines.h"
#include "foundation/base/commit_outcome.h"
#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/file_faults.h"
#include "platform/folder.h"
#include "store_test_support.h"
#include "support/build_paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::MakeStoredTree;
using storetest::ReadWholeFile;
using storetest::SmallParams;
using storetest::StoredText;
using storetest::TTempFolder;
using storetest::WriteWholeFile;

std::vector<std::string> FilesOf(const std::string& folder, const std::string& mask = "*") {
  std::vector<std::string> names;
  for (const plat::TSearchRec& rec : plat::ScanFolder(folder + "/" + mask, plat::faAnyFile))
    if ((rec.Attr & plat::faDirectory) == 0) names.push_back(rec.Name);
  return names;
}

std::vector<std::string> FoldersOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const plat::TSearchRec& rec : plat::ScanFolder(folder + "/*", plat::faDirectory))
    if ((rec.Attr & plat::faDirectory) != 0) names.push_back(rec.Name);
  return names;
}

// Every file under a folder, by its path below it, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> TreeOf(const std::string& folder,
                                                        const std::string& prefix = "") {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const std::string& name : FilesOf(folder))
    files[prefix + name] = ReadWholeFile(folder + "/" + name);
  for (const std::string& name : FoldersOf(folder))
    files.merge(TreeOf(folder + "/" + name, prefix + name + "/"));
  return files;
}

// Stores on small banks (64-byte clusters, 64 per bank: 3072 data bytes) under a temporary
// folder, without automatic check points unless a test asks for them.
class StandardStoreTest : public ::testing::Test {
 protected:
  TKRSParams Params() const {
    TKRSParams params = SmallParams(Folder.File("WorkArea"));
    params.ClastersByBank = 64;
    params.RollbackPath = Folder.File("RollBack");
    params.RollBackPointFrequency = 0;
    return params;
  }

  static std::unique_ptr<TStandartKRStore> Open(const TKRSParams& params) {
    auto store = std::make_unique<TStandartKRStore>(params);
    store->InitStore(false);
    store->StartStore();
    return store;
  }
  std::unique_ptr<TStandartKRStore> Open() const { return Open(Params()); }

  static void Close(TStandartKRStore& store) {
    store.ShutdownStore();
    store.CloseStore();
  }

  static void Commit(TStandartKRStore& store, std::uint32_t n, bool flush = true) {
    TCellHolder tree(MakeStoredTree(0, "транзакция " + std::to_string(n), 20));
    store.CommitTransaction(n, tree.get(), flush);
  }

  static void Write(TStandartKRStore& store, TObjId id, const std::string& text) {
    TCellHolder tree(MakeStoredTree(id, text));
    store.ObjWrite(id, tree.get());
  }

  // Objects 10..20 that fill banks, rewritten larger and smaller by round so that they move and
  // older banks empty out; after an odd round each holds FillerText(round).
  static std::string FillerText(int round) { return std::to_string(round) + std::string(700, 'x'); }
  static void RewriteFillers(TStandartKRStore& store, int round) {
    for (TObjId id = 10; id <= 20; ++id)
      Write(store, id, FillerText(round) + std::string(round % 2 ? 0 : 300, 'y'));
  }

  static std::string Read(TStandartKRStore& store, TObjId id) {
    TCellHolder tree(store.ObjRead(id));
    return StoredText(tree.get());
  }

  static std::string Transaction(TStandartKRStore& store, std::uint32_t n) {
    TCellHolder tree(store.LookupTransaction(n));
    return StoredText(tree.get());
  }

  // A store holding objects 1..3 at version 2 (transactions 1 and 2), cleanly closed.
  void MakeCleanStore() const {
    auto store = Open();
    for (std::uint32_t n = 1; n <= 2; ++n) {
      Commit(*store, n);
      for (TObjId id = 1; id <= 3; ++id)
        Write(*store, id, "объект " + std::to_string(id) + " в " + std::to_string(n));
      store->SetDBVersionByStart(n);
    }
    Close(*store);
  }

  void ExpectCleanObjects(TStandartKRStore& store) const {
    for (TObjId id = 1; id <= 3; ++id)
      EXPECT_TEXT_EQ("объект " + std::to_string(id) + " в 2", Read(store, id));
  }

  TTempFolder Folder;
};

TEST_F(StandardStoreTest, FirstStartMakesBanksArchiveAndFirstPoint) {
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  TKrsWorkArea& area = *store->WorkArea();
  EXPECT_EQ(1, area.ListDat().Count());
  EXPECT_EQ(1, area.ObjDat().Count());
  EXPECT_EQ(1, area.Data().Count());
  EXPECT_EQ(1, area.Map().Count());
  EXPECT_TRUE(store->ArchiveStorage()->Valid());
  EXPECT_EQ(1, store->ArchiveStorage()->Data().Count());
  ASSERT_EQ(1, store->RollBack()->Count());
  EXPECT_TEXT_EQ("Первая точка", store->RollBack()->Point(0).GetPointName());
  EXPECT_TRUE(store->HotPoint()->Valid()) << plat::AnsiToUtf8(store->HotPoint()->Status());
  EXPECT_EQ(1u, store->NewObjectId());
  EXPECT_EQ(kFirstListId, store->NewListId());
  EXPECT_FALSE(plat::DirectoryExists(store->DiscardedPath()));
  Close(*store);
}

TEST_F(StandardStoreTest, CommittedWorkSurvivesACleanRestart) {
  MakeCleanStore();
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_EQ(2u, store->DBVersion());
  EXPECT_EQ(2u, store->LastTransactionNo());
  ExpectCleanObjects(*store);
  EXPECT_TEXT_EQ("транзакция 1", Transaction(*store, 1));
  EXPECT_TEXT_EQ("<нет>", Transaction(*store, 3));
  TCellHolder last(store->LastTransaction());
  EXPECT_EQ(2u, TreeHeadNumber(last.get()));
  EXPECT_EQ(4u, store->NextObjectId());
  EXPECT_EQ(1, store->RollBack()->Count());
  EXPECT_EQ(store->ArchiveStorage()->GetVersion(), store->WorkArea()->GetVersion());
  Close(*store);
}

TEST_F(StandardStoreTest, CrashRestoresFromArchiveKeepsACopyAndReexecutes) {
  MakeCleanStore();
  {
    auto store = Open();
    Commit(*store, 3);
    Commit(*store, 4);
    Write(*store, 1, "после архива");
    store->SetDBVersionByStart(4);
    // The process ends here without a shutdown: the last banks still show -1.
  }
  std::map<std::string, std::vector<std::uint8_t>> discarded;
  for (const std::string& name : FilesOf(Folder.File("WorkArea")))
    if (name != kStoreLockFile) discarded[name] = ReadWholeFile(Folder.File("WorkArea/" + name));
  auto store = Open();
  ASSERT_EQ(TCustomKRStore::kReexecuting, store->State());
  EXPECT_EQ(3u, store->GetReexecFirst());
  EXPECT_EQ(4u, store->GetReexecLast());
  EXPECT_EQ(2u, store->DBVersionByStart());
  ExpectCleanObjects(*store);
  std::vector<std::uint32_t> replayed;
  while (store->ReexecStep()) replayed.push_back(store->HotPointTransactionNo());
  EXPECT_EQ((std::vector<std::uint32_t>{3, 4}), replayed);

  // The banks that had left their archived state were copied first and replaced; the copy holds
  // them as they were, also after the work area's files went.
  const std::vector<std::string> copies = FoldersOf(store->DiscardedPath());
  ASSERT_EQ(1u, copies.size());
  EXPECT_NE(std::string::npos, copies[0].find("WorkArea"));
  const std::string copy = JoinPath(store->DiscardedPath(), copies[0]);
  const std::vector<std::string> copied = FilesOf(copy);
  EXPECT_TRUE(std::any_of(copied.begin(), copied.end(),
                          [](const std::string& name) { return ExtractFileExt(name) == ".kro"; }));
  for (const std::string& name : copied) {
    ASSERT_EQ(1u, discarded.count(name)) << name;
    EXPECT_EQ(discarded[name], ReadWholeFile(JoinPath(copy, name))) << name;
  }
  // The rest were still in their archived state (the object DAT, which only a clean close
  // writes) and stayed as they were.
  std::vector<std::string> kept;
  for (const auto& [name, bytes] : discarded)
    if (std::find(copied.begin(), copied.end(), name) == copied.end()) {
      kept.push_back(name);
      EXPECT_EQ(bytes, ReadWholeFile(Folder.File("WorkArea/" + name))) << name;
    }
  EXPECT_EQ(std::vector<std::string>{"00001.kra"}, kept);

  // Re-executed and closed, the store starts plainly again.
  Write(*store, 1, "после переисполнения");
  store->SetDBVersionByStart(4);
  Close(*store);
  store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_TEXT_EQ("после переисполнения", Read(*store, 1));
  Close(*store);
}

// A crash inside the work area's close leaves banks closed cleanly in a state newer than their
// archive copies (under the same number: the version was not moved on) beside a bank that still
// shows -1. The banks are told apart by their save counters, so every newer one is replaced and
// the work area never mixes two states.
TEST_F(StandardStoreTest, CrashDuringTheCloseReplacesEveryBankNewerThanItsArchiveCopy) {
  MakeCleanStore();
  {
    auto store = Open();
    Commit(*store, 3);
    Write(*store, 1, "после архива");
    Write(*store, 4, "новый объект");
    store->WorkArea()->Close();
    for (TKRSBlock* block : std::initializer_list<TKRSBlock*>{
             &store->WorkArea()->ListDat(), &store->WorkArea()->ObjDat(),
             &store->WorkArea()->Data()})
      for (int i = 1; i <= block->Count(); ++i) EXPECT_EQ(2, block->Bank(i).Number());
    // The crash came before the map's close was done.
    store->WorkArea()->Map().MarkLastModified();
  }
  auto store = Open();
  ASSERT_EQ(TCustomKRStore::kReexecuting, store->State());
  EXPECT_EQ(3u, store->GetReexecFirst());
  ExpectCleanObjects(*store);
  EXPECT_FALSE(store->ObjExists(4));
  EXPECT_EQ(4u, store->NextObjectId());
  Close(*store);
}

// After a failed write the store takes no change until it is closed and opened again: the failed
// commit leaves DBVersion as it was, later commits and object writes raise, the shutdown lets the
// files go without writing and raises (the store can still be closed), and the next start
// rebuilds from the disk with every acknowledged transaction.
TEST_F(StandardStoreTest, AFailedWriteStopsTheStoreUntilItIsOpenedAgain) {
  struct Case {
    const char* what;
    plat::TFileFault fault;
  } const cases[] = {
      {"a journal sync drops its pages",
       {plat::TFileCallKind::kSync, 1, EIO, plat::TFileFaultMode::kDropPages, {}}},
      {"the disk is full", {plat::TFileCallKind::kWrite, 1, ENOSPC, plat::TFileFaultMode::kFull, {}}},
      {"an object rewrite in place fails half way",
       {plat::TFileCallKind::kWrite, 4, ENOSPC, plat::TFileFaultMode::kShort, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTempFolder folder;
    bool committed = false;
    TKRSParams params = Params();
    params.WorkPath = folder.File("WorkArea");
    params.RollbackPath = folder.File("RollBack");
    {
      auto store = Open(params);
      Commit(*store, 1);
      Write(*store, 1, "первая");
      store->SetDBVersionByStart(1);
      plat::TFileFaultScope scope(c.fault);
      // The first failure may come in the commit or in the object writes after it.
      bool failed = false;
      try {
        Commit(*store, 2);
        committed = true;
        Write(*store, 1, "вторая");
        Write(*store, 1, "вторая, короче");
      } catch (const plat::Exception&) {
        failed = true;
      }
      ASSERT_TRUE(failed);
      EXPECT_FALSE(store->Failure().empty());
      EXPECT_LE(store->DBVersion(), 2u);
      const std::uint32_t version = store->DBVersion();
      EXPECT_THROW(Commit(*store, version + 1), plat::Exception);
      EXPECT_EQ(version, store->DBVersion());
      EXPECT_THROW(Write(*store, 2, "нельзя"), plat::Exception);
      EXPECT_THROW(store->ObjDelete(1), plat::Exception);
      scope.Disarm();
      EXPECT_THROW(store->ShutdownStore(), plat::Exception);
      EXPECT_EQ(TCustomKRStore::kInitialised, store->State());
      store->CloseStore();
    }
    auto store = Open(params);
    EXPECT_TRUE(store->Failure().empty());
    EXPECT_TEXT_EQ("транзакция 1", Transaction(*store, 1));
    if (committed) {
      EXPECT_TEXT_EQ("транзакция 2", Transaction(*store, 2));
    }
    // The work area was rebuilt from the archive: transaction 1's object comes back through
    // re-execution, never a half-written copy.
    if (store->State() == TCustomKRStore::kReexecuting) {
      while (store->ReexecStep()) {
        const std::uint32_t n = store->HotPointTransactionNo();
        if (n == 1) Write(*store, 1, "первая");
        store->SetDBVersionByStart(n);
      }
    }
    EXPECT_TEXT_EQ("первая", Read(*store, 1));
    const std::uint32_t next = std::max(store->LastTransactionNo(), store->DBVersion()) + 1;
    Commit(*store, next);
    store->SetDBVersionByStart(next);
    Close(*store);
  }
}

// A journal sync that fails tells nothing of what reached the disk. The store takes the record
// back and syncs that, so the failed commit is surely not there: a retry in the same process
// writes and syncs it again (it was acknowledged from the page cache before), and a restart does
// not re-execute a commit the caller was told had failed. When not even the cut can be synced,
// the error says that the transaction may have been stored.
TEST_F(StandardStoreTest, AFailedJournalSyncTakesTheRecordBackOrSaysItMayBeStored) {
  struct Case {
    const char* what;
    plat::TFileFaultMode mode;
    bool mayBeStored;
  } const cases[] = {
      {"the sync fails once, its pages kept", plat::TFileFaultMode::kOnce, false},
      {"the sync fails once, its pages dropped", plat::TFileFaultMode::kDropPages, false},
      {"every sync fails from then on", plat::TFileFaultMode::kFull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTempFolder folder;
    TKRSParams params = Params();
    params.WorkPath = folder.File("WorkArea");
    params.RollbackPath = folder.File("RollBack");
    {
      auto store = Open(params);
      Commit(*store, 1);
      store->SetDBVersionByStart(1);
      plat::TFileFaultScope scope(
          {plat::TFileCallKind::kSync, 1, EIO, c.mode, params.RollbackPath});
      try {
        Commit(*store, 2);
        ADD_FAILURE() << "the commit did not fail";
      } catch (const std::exception& e) {
        EXPECT_EQ(c.mayBeStored, IsMayBeStoredError(e)) << plat::AnsiToUtf8(e.what());
      }
      EXPECT_EQ(1u, store->DBVersion());
      scope.Disarm();
      EXPECT_THROW(store->ShutdownStore(), plat::Exception);
      store->CloseStore();
    }
    if (c.mayBeStored) continue;
    {
      // Opened again in the same process: the record is not there, and the retry is written and
      // synced before it is acknowledged.
      auto store = Open(params);
      EXPECT_EQ(1u, store->LastTransactionNo());
      EXPECT_EQ(nullptr, TCellHolder(store->LookupTransaction(2)).get());
      if (store->State() == TCustomKRStore::kReexecuting) {
        while (store->ReexecStep()) store->SetDBVersionByStart(store->HotPointTransactionNo());
      }
      plat::TFileFaultScope counting;
      Commit(*store, 2);
      EXPECT_GT(counting.Calls(plat::TFileCallKind::kSync), 0);
      store->SetDBVersionByStart(2);
      Close(*store);
    }
    auto store = Open(params);
    EXPECT_EQ(2u, store->LastTransactionNo());
    EXPECT_TEXT_EQ("транзакция 2", Transaction(*store, 2));
    Close(*store);
  }
}

// The store's lines are read back from the log file the logging library writes.
class StandardStoreLogTest : public StandardStoreTest {
 protected:
  void SetUp() override {
    LoadLogLibrary(test::kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, Folder.File("test.log"), "");
  }
  void TearDown() override {
    ShutdownSystemLog();
    UnloadLogLibrary();
  }
  // The texts of the store's channel, as 1251.
  std::vector<std::string> StoreLines() const {
    std::vector<std::string> texts;
    for (const test::TLogLine& line : test::ReadLogLines(Folder.File("test.log")))
      if (line.Channel == "StandartKRStore") texts.push_back(plat::Utf8ToAnsi(line.Text));
    return texts;
  }
};

// Nothing is thrown away quietly: the line names the data, its folder and where the copy is.
TEST_F(StandardStoreLogTest, DiscardedWorkAreaIsNamedWithItsCopy) {
  MakeCleanStore();
  {
    auto store = Open();
    Write(*store, 1, "будет утрачено");
  }
  auto store = Open();
  const std::vector<std::string> copies = FoldersOf(store->DiscardedPath());
  ASSERT_EQ(1u, copies.size());
  const std::string copy = JoinPath(store->DiscardedPath(), copies[0]);
  Close(*store);
  ShutdownSystemLog();
  const std::vector<std::string> lines = StoreLines();
  const std::string expected = "данные \"Рабочая область\" в папке " + Folder.File("WorkArea") +
                               " удаляются; их копия сохранена в " + copy;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("ВНИМАНИЕ! ", 0) == 0 && line.find(expected) != std::string::npos;
  })) << plat::AnsiToUtf8(expected);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Ситуация 1.3") != std::string::npos;
  }));
}

TEST_F(StandardStoreLogTest, StartCountsTransactionsToTheNextPoint) {
  MakeCleanStore();  // 2 transactions since the first point
  TKRSParams params = Params();
  params.RollBackPointFrequency = 5;
  auto store = Open(params);
  EXPECT_EQ(1, store->RollBack()->Count());
  Close(*store);
  ShutdownSystemLog();
  const std::vector<std::string> lines = StoreLines();
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(),
                      "До автоматического создания контрольной точки осталось 3 транзакций из 5. "));
}

TEST_F(StandardStoreTest, FlushedTransactionIsOnDiskBeforeCommitReturns) {
  MakeCleanStore();
  auto store = Open();
  Commit(*store, 3, true);
  // The journal file as it is on disk while the store still holds it: field 90 of the header
  // names the last record, which is transaction 3.
  const std::vector<std::string> journals = FilesOf(store->HotPoint()->Folder(), "*.krj");
  ASSERT_EQ(1u, journals.size());
  const std::vector<std::uint8_t> bytes =
      ReadWholeFile(JoinPath(store->HotPoint()->Folder(), journals[0]));
  ASSERT_GT(bytes.size(), 1024u);
  const std::string field(bytes.begin() + 90, bytes.begin() + 98);
  const long last = std::strtol(field.c_str(), nullptr, 10);
  ASSERT_GT(last, 0);
  const std::size_t at = 1024 + static_cast<std::size_t>(last) - 1;
  ASSERT_LE(at + 12, bytes.size());
  std::uint32_t size = 0, id = 0;
  std::memcpy(&size, &bytes[at], 4);
  std::memcpy(&id, &bytes[at + 8], 4);
  EXPECT_EQ(3u, id);
  EXPECT_EQ(bytes.size(), at + 12 + size);
  store.reset();  // a crash
  store = Open();
  EXPECT_EQ(3u, store->LastTransactionNo());
  EXPECT_TEXT_EQ("транзакция 3", Transaction(*store, 3));
  Close(*store);
}

// The journal's last-record field is written by flushed appends only; a clean shutdown must
// still keep unflushed transactions, which the archive already reflects.
TEST_F(StandardStoreTest, CleanShutdownKeepsUnflushedTransactions) {
  MakeCleanStore();
  auto store = Open();
  Commit(*store, 3, false);
  Write(*store, 1, "после транзакции 3");
  store->SetDBVersionByStart(3);
  Close(*store);
  store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_EQ(3u, store->LastTransactionNo());
  EXPECT_TEXT_EQ("транзакция 3", Transaction(*store, 3));
  EXPECT_TEXT_EQ("после транзакции 3", Read(*store, 1));
  EXPECT_FALSE(plat::DirectoryExists(store->DiscardedPath()));
  Close(*store);
}

TEST_F(StandardStoreTest, LostWorkAreaAndArchiveComeBackFromTheHotPoint) {
  MakeCleanStore();
  {
    auto store = Open();
    store->CreateCheckPoint("точка версии 2", 0);
    ASSERT_EQ(2, store->RollBack()->Count());
    Close(*store);
  }
  for (const std::string& name : FilesOf(Folder.File("WorkArea")))
    plat::DeleteFile(Folder.File("WorkArea/" + name));
  plat::DeleteTree(Folder.File("WorkArea/arc"));
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_EQ(2u, store->WorkArea()->GetVersion());
  EXPECT_EQ(2u, store->ArchiveStorage()->GetVersion());
  ExpectCleanObjects(*store);
  Close(*store);
}

// A first start cut off before the work area was first closed leaves banks marked open and
// nothing else; the next start makes the store afresh, keeping a copy of what was there.
TEST_F(StandardStoreTest, CutOffFirstStartIsMadeAfresh) {
  {
    TKrsCommunicator communicator(Params());
    auto area = MakeStorage<TKrsWorkArea>(Folder.File("WorkArea"), &communicator);
    area->EnsureBanks();
    area->Open();
    TCellHolder tree(MakeStoredTree(1, "брошенный"));
    area->ObjWrite(1, tree.get());
    // No Close: the process ends here.
  }
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_FALSE(store->ObjExists(1));
  EXPECT_EQ(1, store->RollBack()->Count());
  EXPECT_EQ(1u, FoldersOf(store->DiscardedPath()).size());
  Close(*store);
}

TEST_F(StandardStoreTest, DeletedArchiveIsRebuiltFromTheWorkArea) {
  MakeCleanStore();
  plat::DeleteTree(Folder.File("WorkArea/arc"));
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_TRUE(store->ArchiveStorage()->Valid());
  EXPECT_EQ(2u, store->ArchiveStorage()->GetVersion());
  ExpectCleanObjects(*store);
  Close(*store);
}

TEST_F(StandardStoreTest, DamagedHotPointJournalStopsTheStart) {
  MakeCleanStore();
  const std::string point = Folder.File("RollBack/") + ListCheckPointFolders(Folder.File("RollBack"))[0];
  const std::vector<std::string> journals = FilesOf(point, "*.krj");
  ASSERT_FALSE(journals.empty());
  const std::string file = JoinPath(point, journals[0]);
  std::vector<std::uint8_t> bytes = ReadWholeFile(file);
  ASSERT_GT(bytes.size(), 1024u + 20u);
  bytes[1024 + 18] ^= 0x5A;  // inside the first record's tree
  WriteWholeFile(file, bytes);
  TStandartKRStore store(Params());
  store.InitStore(false);
  EXPECT_THROW_MSG(store.StartStore(), plat::Exception,
                   "Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. "
                   "Обратитесь в службу поддержки.");
  EXPECT_EQ(TCustomKRStore::kInitialised, store.State());
  store.CloseStore();
}

// A journal bank whose number lags its last transaction is set right at load, and the point
// stays usable.
TEST_F(StandardStoreTest, JournalNumberBehindItsLastTransactionIsCorrected) {
  MakeCleanStore();
  const std::string point =
      Folder.File("RollBack/") + ListCheckPointFolders(Folder.File("RollBack"))[0];
  const std::vector<std::string> journals = FilesOf(point, "*.krj");
  ASSERT_EQ(1u, journals.size());
  const std::string file = JoinPath(point, journals[0]);
  std::vector<std::uint8_t> bytes = ReadWholeFile(file);
  const std::string lagging = "1       ";
  std::copy(lagging.begin(), lagging.end(), bytes.begin() + 25);
  WriteWholeFile(file, bytes);
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  EXPECT_TRUE(store->HotPoint()->Valid());
  EXPECT_EQ(2u, store->HotPoint()->Journal().LastNumber());
  Close(*store);
  bytes = ReadWholeFile(file);
  EXPECT_EQ("2       ", std::string(bytes.begin() + 25, bytes.begin() + 33));
}

// Damage to one file of a cleanly closed store: the start either repairs it from the other
// copies or stops with an error; it never crashes, and what it serves is right.
TEST_F(StandardStoreTest, DamagedFilesAreRepairedOrRefused) {
  struct TCase {
    const char* Folder;   // under the temporary folder
    const char* Mask;     // the first file of the folder matching it is damaged
    const char* Damage;   // "header", "cut", "data"
    bool MustRecover;     // the start must succeed and serve the clean objects
  };
  const TCase cases[] = {
      {"WorkArea", "*.kro", "header", true}, {"WorkArea", "*.kra", "header", true},
      {"WorkArea", "*.krl", "header", true}, {"WorkArea", "*.krc", "header", true},
      {"WorkArea", "*.kro", "cut", false},   {"WorkArea", "*.kra", "cut", false},
      {"WorkArea", "*.kro", "data", false},  {"WorkArea/arc", "*.kro", "header", true},
      {"WorkArea/arc", "*.kro", "cut", true}, {"WorkArea/arc", "*.kra", "data", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Folder) + " " + c.Mask + " " + c.Damage);
    plat::DeleteTree(Folder.File("WorkArea"));
    plat::DeleteTree(Folder.File("RollBack"));
    plat::DeleteTree(Folder.File("Discarded"));
    MakeCleanStore();
    const std::vector<std::string> files = FilesOf(Folder.File(c.Folder), c.Mask);
    ASSERT_FALSE(files.empty());
    const std::string file = Folder.File(std::string(c.Folder) + "/" + files[0]);
    std::vector<std::uint8_t> bytes = ReadWholeFile(file);
    const std::string damage = c.Damage;
    if (damage == "header") {
      for (std::size_t i = 25; i < 33 && i < bytes.size(); ++i) bytes[i] = 'z';
    } else if (damage == "cut") {
      bytes.resize(std::min<std::size_t>(bytes.size(), 1024 + 7));
    } else {
      for (std::size_t i = 1024; i < bytes.size(); i += 5) bytes[i] ^= 0xA5;
    }
    WriteWholeFile(file, bytes);

    auto store = std::make_unique<TStandartKRStore>(Params());
    bool started = false;
    try {
      store->InitStore(false);
      store->StartStore();
      started = true;
    } catch (const plat::Exception& e) {
      EXPECT_FALSE(c.MustRecover) << plat::AnsiToUtf8(e.Message);
    }
    if (!started) continue;
    for (TObjId id = 1; id <= 3; ++id) {
      try {
        EXPECT_TEXT_EQ("объект " + std::to_string(id) + " в 2", Read(*store, id));
      } catch (const plat::Exception&) {
        EXPECT_FALSE(c.MustRecover);
      }
    }
    try {
      Close(*store);
    } catch (const plat::Exception&) {
      EXPECT_FALSE(c.MustRecover);
    }
  }
}

// A bank file that the start deletes as broken is copied, as it was, before it goes; a store
// closed cleanly leaves no copy at all.
TEST_F(StandardStoreTest, BrokenFileIsCopiedBeforeTheStartDeletesIt) {
  MakeCleanStore();
  {
    auto store = Open();
    EXPECT_FALSE(plat::DirectoryExists(store->DiscardedPath()));
    Close(*store);
  }
  const std::vector<std::string> files = FilesOf(Folder.File("WorkArea"), "*.krl");
  ASSERT_FALSE(files.empty());
  const std::string file = Folder.File("WorkArea/" + files[0]);
  std::vector<std::uint8_t> bytes = ReadWholeFile(file);
  ASSERT_GT(bytes.size(), 33u);
  for (std::size_t i = 25; i < 33; ++i) bytes[i] = 'z';
  WriteWholeFile(file, bytes);
  auto store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  ExpectCleanObjects(*store);
  const std::string root = store->DiscardedPath();
  const std::vector<std::string> copies = FoldersOf(root);
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ(bytes, ReadWholeFile(JoinPath(JoinPath(root, copies[0]), files[0])));
  Close(*store);
}

TEST_F(StandardStoreTest, CheckPointsFollowTheTransactionCountAndTheLimit) {
  TKRSParams params = Params();
  params.RollBackPointFrequency = 3;
  params.PointsLimit = 1;  // taken as 2
  auto run = [&](std::uint32_t from, std::uint32_t to) {
    auto store = Open(params);
    EXPECT_EQ(TCustomKRStore::kStarted, store->State());
    const int points = store->RollBack()->Count();
    for (std::uint32_t n = from; n <= to; ++n) {
      Commit(*store, n);
      Write(*store, 1, "версия " + std::to_string(n));
      store->SetDBVersionByStart(n);
    }
    Close(*store);
    return points;
  };
  EXPECT_EQ(1, run(1, 2));   // the first point only
  EXPECT_EQ(1, run(3, 3));   // 2 transactions since it: not yet
  EXPECT_EQ(2, run(4, 6));   // 3 since it: a new point
  EXPECT_EQ(2, run(7, 7));   // a third point, the oldest dropped
  auto store = Open(params);
  ASSERT_EQ(2, store->RollBack()->Count());
  EXPECT_TEXT_EQ("Очередная контрольная точка", store->RollBack()->Point(1).GetPointName());
  EXPECT_EQ(6u, store->RollBack()->Point(1).ListDat().LastNumber());
  EXPECT_EQ(7u, store->LastTransactionNo());
  EXPECT_TEXT_EQ("транзакция 7", Transaction(*store, 7));
  EXPECT_TEXT_EQ("транзакция 4", Transaction(*store, 4));
  EXPECT_TEXT_EQ("<нет>", Transaction(*store, 3));  // went with the dropped point
  EXPECT_TEXT_EQ("версия 7", Read(*store, 1));
  for (int i = 0; i < store->RollBack()->Count(); ++i) {
    EXPECT_FALSE(store->RollBack()->Point(i).IsTemp());
  }
  EXPECT_TRUE(store->HotPoint()->Valid());
  Close(*store);
}

// A point is the archive plus the journal after it: made while the archive lags behind the
// journal, it could never rebuild the data, so none is made.
TEST_F(StandardStoreTest, NoCheckPointFromAnArchiveBehindTheJournal) {
  MakeCleanStore();
  auto store = Open();
  Commit(*store, 3);
  store->SetDBVersionByStart(3);
  store->CreateCheckPoint("вручную", 0);
  EXPECT_EQ(1, store->RollBack()->Count());
  Close(*store);
  store = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  store->CreateCheckPoint("вручную", 0);
  ASSERT_EQ(2, store->RollBack()->Count());
  EXPECT_TEXT_EQ("вручную", store->HotPoint()->GetPointName());
  EXPECT_TRUE(store->HotPoint()->Valid());
  Close(*store);
}

TEST_F(StandardStoreTest, ReadOnlyStoreServesAndChangesNothing) {
  MakeCleanStore();
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const std::string& name : FilesOf(Folder.File("WorkArea")))
    before[name] = ReadWholeFile(Folder.File("WorkArea/" + name));
  TKRSParams params = Params();
  params.ReadOnly = true;
  params.RollBackPointFrequency = 1;
  auto store = Open(params);
  EXPECT_EQ(TCustomKRStore::kStarted, store->State());
  ExpectCleanObjects(*store);
  EXPECT_EQ(1, store->RollBack()->Count());
  store->EnableOptimizer();
  EXPECT_FALSE(store->OptimizerRunning());
  EXPECT_THROW_MSG(Write(*store, 1, "нельзя"), plat::Exception,
                   "Попытка внести изменения в ReadOnly режиме.");
  Close(*store);
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(bytes, ReadWholeFile(Folder.File("WorkArea/" + name))) << name;
}

TEST_F(StandardStoreTest, BackupRollBackMirrorsPointsAndTransactions) {
  TKRSParams params = Params();
  params.FullJournalPath = Folder.File("Backup");
  auto store = Open(params);
  ASSERT_NE(nullptr, store->BackupRollBack());
  ASSERT_EQ(1, store->BackupRollBack()->Count());
  Commit(*store, 1);
  Commit(*store, 2);
  EXPECT_EQ(2u, store->BackupRollBack()->Newest()->Journal().LastNumber());
  store->TruncateHotPoint(1);
  EXPECT_EQ(1u, store->HotPoint()->Journal().LastNumber());
  EXPECT_EQ(1u, store->BackupRollBack()->Newest()->Journal().LastNumber());
  store->SetDBVersionByStart(1);
  Close(*store);
}

TEST_F(StandardStoreTest, OptimizerPacksWhileTheStoreRuns) {
  MakeCleanStore();
  auto store = Open();
  store->EnableOptimizer();
  EXPECT_TRUE(store->OptimizerRunning());
  for (int round = 0; round < 4; ++round) RewriteFillers(*store, round);
  store->DisableOptimizer();
  EXPECT_FALSE(store->OptimizerRunning());
  for (TObjId id = 10; id <= 20; ++id) EXPECT_TEXT_EQ(FillerText(3), Read(*store, id));
  store->SetDBVersionByStart(2);
  Close(*store);
  store = Open();
  for (TObjId id = 10; id <= 20; ++id) EXPECT_TEXT_EQ(FillerText(3), Read(*store, id));
  ExpectCleanObjects(*store);
  Close(*store);
}

// Two stores writing the same folders would spoil them: while one holds them, opening them again
// - from another process or from this one - is refused and changes nothing, erasing them too.
TEST_F(StandardStoreTest, OpenStoreRefusesASecondOpening) {
  MakeCleanStore();
  auto first = Open();
  Commit(*first, 3);
  Write(*first, 1, "пока открыто");
  first->SetDBVersionByStart(3);
  const auto before = TreeOf(Folder.Path);
  const std::string message = "Хранилище данных уже открыто другим процессом: " + Params().WorkPath;

  int channel[2];
  ASSERT_EQ(0, ::pipe(channel));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    std::string result = "открыто";
    try {
      TStandartKRStore second(Params());
      second.InitStore(false);
    } catch (const std::exception& e) {
      result = e.what();
    }
    const ssize_t written = ::write(channel[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string childResult;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    childResult.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TEXT_EQ(message, childResult);

  {
    TStandartKRStore second(Params());
    EXPECT_THROW_MSG(second.InitStore(false), plat::Exception, message);
    EXPECT_EQ(TCustomKRStore::kClosed, second.State());
    EXPECT_THROW_MSG(second.EraseAll(), plat::Exception, message);
  }
  EXPECT_EQ(before, TreeOf(Folder.Path));

  // The first store goes on as before; once it is closed the folders open again, whole.
  Write(*first, 2, "после отказа");
  Close(*first);
  auto again = Open();
  EXPECT_EQ(TCustomKRStore::kStarted, again->State());
  EXPECT_TEXT_EQ("пока открыто", Read(*again, 1));
  EXPECT_TEXT_EQ("после отказа", Read(*again, 2));
  EXPECT_TEXT_EQ("транзакция 3", Transaction(*again, 3));
  Close(*again);
}

TEST_F(StandardStoreTest, EraseAllRemovesEveryFolder) {
  TKRSParams params = Params();
  params.FullJournalPath = Folder.File("Backup");
  {
    auto store = Open(params);
    Close(*store);
  }
  TStandartKRStore store(params);
  // Without its parts the store refuses instead of reaching for them.
  EXPECT_THROW(store.ObjExists(1), plat::Exception);
  store.EraseAll();
  EXPECT_FALSE(plat::DirectoryExists(Folder.File("WorkArea")));
  EXPECT_FALSE(plat::DirectoryExists(Folder.File("RollBack")));
  EXPECT_FALSE(plat::DirectoryExists(Folder.File("Backup")));
}

TEST_F(StandardStoreTest, ReportNamesThePartsAndTheirBlocks) {
  MakeCleanStore();
  auto store = Open();
  plat::TStringList report;
  store->WriteReport(report);
  std::vector<std::string> lines;
  for (int i = 0; i < report.Count(); ++i) lines.push_back(report.Strings(i));
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("Размещение рабочей области: " + Folder.File("WorkArea")));
  EXPECT_TRUE(has("Размер кластера - 64 байт"));
  EXPECT_TRUE(has("Кластеров данных в банке - 48 штук"));
  EXPECT_TRUE(has("Рабочая область версия="));
  EXPECT_TRUE(has("Архив рабочей области версия="));
  EXPECT_TRUE(has("Контрольные точки"));
  EXPECT_TRUE(has("Транзакции"));
  EXPECT_TRUE(has("Резервные контрольные точки не заданы."));
  EXPECT_TRUE(has("m* - наличие модификаций"));
  EXPECT_EQ(std::string::npos, store->SnapshotText().find("ошибка"));
  Close(*store);
}

// The store's report, written between the writes (as the object service calls the store, one
// call at a time) while the optimiser's thread packs the work area: the report reads the work
// area's banks and free counts under the work area's lock, as the optimiser leaves them between
// its steps.
using StandardStoreThreads = StandardStoreTest;

TEST_F(StandardStoreThreads, TheReportIsWrittenWhileTheOptimizerPacks) {
  MakeCleanStore();
  auto store = Open();
  store->EnableOptimizer();
  ASSERT_TRUE(store->OptimizerRunning());
  for (int round = 0; round < 8; ++round) {
    RewriteFillers(*store, round);
    for (int n = 0; n < 4; ++n) {
      plat::TStringList report;
      store->WriteReport(report);
      bool freeCounts = false;
      for (int i = 0; i < report.Count(); ++i)
        freeCounts = freeCounts || report.Strings(i).find("%(") != std::string::npos;
      EXPECT_TRUE(freeCounts) << "round " << round;
    }
  }
  store->DisableOptimizer();
  for (TObjId id = 10; id <= 20; ++id) EXPECT_TEXT_EQ(FillerText(7), Read(*store, id));
  store->SetDBVersionByStart(2);
  Close(*store);
}

}  // namespace
}  // namespace kr
