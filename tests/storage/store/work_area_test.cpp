/*
 * Tests a work area that keeps objects as runs of clusters in numbered banks, with one table from
 * object id to cluster and a bank map of free clusters. New records go to the boiling bank,
 * deletes and moves raise free counts, and packing steps shift records into the gaps of earlier
 * banks. A typical test fills a fresh folder through OpenArea, closes it, then builds a second
 * work area on the same folder to see what reached the files. Close is what leaves the files valid
 * after writes, so tests that skip it expect a failed check.
 */
#include "storage/store/work_area.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <atomic>

#include "foundation/cells/cell.h"
#include "foundation/base/errors.h"
#include "foundation/cells/route.h"
#include "platform/file_faults.h"
#include "storage/store/store_folders.h"
#include "store_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::MakeStoredTree;
using storetest::ReadWholeFile;
using storetest::SmallParams;
using storetest::TTempFolder;
using storetest::WriteWholeFile;

// Small banks: 64-byte clusters, 16 data clusters (1024 bytes) per bank.
class WorkAreaTest : public ::testing::Test {
 protected:
  WorkAreaTest() : Communicator(SmallParams(Folder.Path)) {
    // The hook reads Version when it is called, not here, so a test can change the number just
    // before Close and find it in the files.
    Communicator.CurrentVersionHook = [this] { return Version; };
  }

  // For a fresh folder: EnsureBanks comes before Open. Tests that go back to a folder already
  // filled call MakeStorage and Open alone.
  std::unique_ptr<TKrsWorkArea> OpenArea() {
    auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
    area->EnsureBanks();
    area->Open();
    return area;
  }

  // The holder stays the owner of the tree and outlives the ObjWrite call, which gets the bare
  // pointer.
  static void Write(TKrsWorkArea& area, TObjId id, std::string_view text) {
    TCellHolder tree(MakeStoredTree(id, text));
    area.ObjWrite(id, tree.get());
  }

  // Keeps two kinds of absence apart: a null tree (object not stored) and a tree with no cell at
  // child 1. The route is freed before either return, and the text comes back by value, so it
  // stays valid after Read's holder has gone.
  static std::string TextOf(PConstCellTree tree) {
    if (!tree) return "<нет>";
    TRoute route = RouteFromArray({1});
    PConstCell cell = GetCellAtPath(tree, route);
    FreeRoute(route);
    return cell ? CellToString(cell) : "<пусто>";
  }

  static std::string Read(TKrsWorkArea& area, TObjId id) {
    TCellHolder tree(area.ObjRead(id));
    return TextOf(tree.get());
  }

  // Splits the global cluster number in the table into bank and cluster, banks counting from 1.
  // The id must be a stored one, and the answer holds only until the next write, delete or packing
  // step that touches the object.
  static TClusterPos PlaceOf(TKrsWorkArea& area, TObjId id) {
    return ClusterPosOf(area.Dat().Get(id), area.Communicator()->DataClustersPerBank());
  }

  // Builds the same tree as Write does, so the count matches the stored record as long as the
  // caller passes the text last written under that id.
  static std::uint32_t ClustersOfText(TKrsWorkArea& area, TObjId id, std::string_view text) {
    TCellHolder tree(MakeStoredTree(id, text));
    return area.Data().ClustersOf(tree.get());
  }

  // Must stay above Communicator: members are built in declaration order, and Communicator's
  // initializer reads Folder.Path. Destruction runs the other way, so the folder is removed last.
  TTempFolder Folder;
  TKrsCommunicator Communicator;
  std::uint32_t Version = 1;
};

TEST_F(WorkAreaTest, EmptyStorageChecksAsCodeOneAndNotValid) {
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  int code = 0;
  area->Check(code);
  EXPECT_EQ(1, code);
  EXPECT_FALSE(area->Valid());
  EXPECT_TEXT_EQ("ок", area->Status());
  EXPECT_FALSE(area->HasData());
  EXPECT_FALSE(area->HasObjects());
  EXPECT_TEXT_EQ("Рабочая область", area->GetName());
  TWorkAreaArchive archive(Folder.Path, &Communicator);
  EXPECT_TEXT_EQ("Архив рабочей области", archive.GetName());
}

TEST_F(WorkAreaTest, WriteReadDeleteAndReopen) {
  {
    auto area = OpenArea();
    Write(*area, 1, "один");
    Write(*area, 2, "два");
    Write(*area, kFirstListId, "список");
    EXPECT_TEXT_EQ("один", Read(*area, 1));
    EXPECT_TEXT_EQ("список", Read(*area, kFirstListId));
    EXPECT_TRUE(area->ObjExists(2));
    area->ObjDelete(2);
    EXPECT_FALSE(area->ObjExists(2));
    // A deleted id and one never written look the same to a reader: both give null.
    EXPECT_EQ(nullptr, area->ObjRead(2));
    EXPECT_EQ(nullptr, area->ObjRead(3));
    Write(*area, 1, "один, второе издание");
    TCellHolder bad(MakeStoredTree(0, "ноль"));
    EXPECT_THROW_MSG(area->ObjWrite(0, bad.get()), plat::Exception,
                     "Недопустимый идентификатор объекта 0");
    // Set before Close because Close is what stores it; the reopened area reports 7 below.
    Version = 7;
    area->Close();
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  // Valid, Check and GetVersion are asked before Open, so they must answer from the closed files
  // alone.
  EXPECT_TRUE(area->Valid());
  // Starts at a value other than 0, so the 0 expected below proves that Check assigned it.
  int code = 5;
  area->Check(code);
  EXPECT_EQ(0, code);
  EXPECT_EQ(7u, area->GetVersion());
  EXPECT_TRUE(area->HasObjects());
  area->Open();
  EXPECT_TEXT_EQ("один, второе издание", Read(*area, 1));
  EXPECT_TEXT_EQ("список", Read(*area, kFirstListId));
  EXPECT_FALSE(area->ObjExists(2));
  EXPECT_EQ(64, area->StoredClasterSize());
  // Counts all clusters of a bank; 16 of these 32 hold data.
  EXPECT_EQ(32, area->StoredClastersByBank());
  area->Close();
}

// The records written since the last commit wait in their bank; a read that needs them writes
// them first. When that write fails, the work area takes no more writes and its close leaves the
// banks unclosed (-1), so the store rebuilds them rather than trusting the files.
TEST_F(WorkAreaTest, AWaitingWriteThatFailsStopsTheWorkArea) {
  auto area = OpenArea();
  Write(*area, 1, "один");
  // Puts object 1 into the file now, so that object 2 is the only record waiting when the fault
  // strikes, and object 1 can still be read after the failure without another write.
  area->WritePending();
  Write(*area, 2, "два");
  EXPECT_TRUE(area->Data().ObjBank(1).HasPending());
  {
    // Fails the first write inside this block with a full disk. The fault ends with the block, so
    // the refusals below come from the state the work area remembers and not from the disk.
    plat::TFileFaultScope full({plat::TFileCallKind::kWrite, 1, ENOSPC,
                                plat::TFileFaultMode::kFull, {}});
    EXPECT_THROW(Read(*area, 2), plat::EInOutError);
  }
  EXPECT_FALSE(area->Failure().empty());
  EXPECT_TEXT_EQ("один", Read(*area, 1));
  EXPECT_THROW(Write(*area, 3, "три"), plat::Exception);
  EXPECT_THROW(area->Close(), plat::Exception);
  auto again = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  EXPECT_FALSE(again->Valid());
  EXPECT_EQ(-1, again->Data().Bank(1).Number());
}

TEST_F(WorkAreaTest, UncleanCloseFailsTheCheck) {
  {
    // A clean first session makes the files valid, so the failed check at the end must come from
    // the second session.
    auto area = OpenArea();
    Write(*area, 1, "один");
    area->Close();
  }
  {
    auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
    area->Open();
    Write(*area, 1, "изменен");
    // No Close: the process stops here; the last banks still show -1.
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  int code = 0;
  area->Check(code);
  EXPECT_FALSE(area->Valid());
}

TEST_F(WorkAreaTest, BankCountsThatDisagreeFailTheCheck) {
  {
    auto area = OpenArea();
    Write(*area, 1, "один");
    area->Close();
  }
  // A data bank the map does not know of (left by a crash while a bank was added).
  WriteWholeFile(Folder.File("00002.kro"), ReadWholeFile(Folder.File("00001.kro")));
  // The folder now has two object banks, while the map was closed with an entry for one.
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  int code = 0;
  area->Check(code);
  EXPECT_EQ(1, code);
  EXPECT_FALSE(area->Valid());
}

TEST_F(WorkAreaTest, DeletingAnUnstoredObjectOnlyWarns) {
  auto area = OpenArea();
  Write(*area, 1, "один");
  // Neither an unknown object id nor an unknown list id may change the free count or the object
  // count, since nothing was stored to give back.
  const std::uint32_t freeBefore = area->MapTable().Get(1);
  area->ObjDelete(5);
  area->ObjDelete(kFirstListId);
  EXPECT_EQ(freeBefore, area->MapTable().Get(1));
  EXPECT_TEXT_EQ("один", Read(*area, 1));
  EXPECT_EQ(1u, area->Dat().ObjectCount());
}

TEST_F(WorkAreaTest, SmallerRewriteInTheBoilingBankLeavesAFreeRun) {
  auto area = OpenArea();
  const std::string longText(150, 'a');
  Write(*area, 1, longText);
  // A neighbour behind object 1 keeps its record from being the last, so the clusters it gives up
  // lie between two live records.
  Write(*area, 2, "после");
  const TClusterPos before = PlaceOf(*area, 1);
  ASSERT_EQ(area->BoilingBank(), before.Bank);
  const std::uint32_t oldClusters = ClustersOfText(*area, 1, longText);
  const std::uint32_t newClusters = ClustersOfText(*area, 1, "b");
  ASSERT_LT(newClusters, oldClusters);

  Write(*area, 1, "b");
  const TClusterPos after = PlaceOf(*area, 1);
  EXPECT_EQ(before.Bank, after.Bank);
  EXPECT_EQ(before.Cluster, after.Cluster);
  TRecordHeader header;
  // The clusters given up get a header of their own, whose Size counts clusters, so the bank can
  // still be walked record by record. For example, a record of 4 clusters at cluster 1 that
  // shrinks to 2 leaves a run of 2 at cluster 3.
  ASSERT_TRUE(area->Data().ReadHeaderAt(after.Bank, after.Cluster + newClusters, header));
  EXPECT_TRUE(IsFreeRun(header));
  EXPECT_EQ(oldClusters - newClusters, header.Size);
  // The unwritten tail of the bank is not counted as free, so the map shows exactly the run just
  // made.
  EXPECT_EQ(oldClusters - newClusters, area->MapTable().Get(after.Bank));
  EXPECT_TEXT_EQ("b", Read(*area, 1));
  EXPECT_TEXT_EQ("после", Read(*area, 2));
}

TEST_F(WorkAreaTest, RewriteInAnUnchangedBankMovesAndKeepsTheOldRecord) {
  {
    auto area = OpenArea();
    Write(*area, 1, "старое");
    Write(*area, 2, "сосед");
    area->Close();
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  area->Open();
  const TClusterPos old = PlaceOf(*area, 1);
  // After a reopen the bank still matches its file. That is the condition under which a rewrite
  // must go elsewhere and leave the old record untouched.
  ASSERT_FALSE(area->Data().ObjBank(static_cast<int>(old.Bank)).IsModified());
  // Fill the first bank so that the boiling bank is another one.
  Write(*area, 1, "новое");
  const TClusterPos now = PlaceOf(*area, 1);
  // Bank and cluster are folded into one number, so a move within the same bank counts as a move
  // too.
  EXPECT_NE(GlobalCluster(old, 16), GlobalCluster(now, 16));
  EXPECT_TEXT_EQ("новое", Read(*area, 1));
  // The old record is still whole where it was.
  TCellHolder stale(area->Data().ReadObjectAt(old.Bank, old.Cluster));
  EXPECT_TEXT_EQ("старое", TextOf(stale.get()));
  EXPECT_EQ(ClustersOfText(*area, 1, "старое"), area->MapTable().Get(old.Bank));
  // The object grows in the boiling bank: it moves again, its old run counts as free.
  const std::uint32_t freeBefore = area->MapTable().Get(now.Bank);
  // Here now.Bank is already modified, but the longer text does not fit the old run. The run is
  // given up and its clusters are added to the count taken before the write.
  Write(*area, 1, std::string(200, 'z'));
  EXPECT_EQ(freeBefore + ClustersOfText(*area, 1, "новое"), area->MapTable().Get(now.Bank));
  EXPECT_TEXT_EQ(std::string(200, 'z'), Read(*area, 1));
}

TEST_F(WorkAreaTest, BoilingBankMovesOnWhenFull) {
  auto area = OpenArea();
  int wakes = 0;
  area->OnWake = [&wakes] { ++wakes; };
  // The letter follows the id ('b' for 1, 'm' for 12), so a read that lands on another object's
  // record shows in the text.
  for (TObjId id = 1; id <= 12; ++id) Write(*area, id, std::string(100, 'a' + id));
  EXPECT_GE(area->Data().Count(), 2);
  EXPECT_GE(wakes, 2);
  for (TObjId id = 1; id <= 12; ++id) {
    const TClusterPos pos = PlaceOf(*area, id);
    EXPECT_LE(pos.Cluster, 16u) << id;  // every record starts within the bank's data clusters
    EXPECT_TEXT_EQ(std::string(100, 'a' + id), Read(*area, id));
  }
}

// The threshold depends on the bank's place among the banks, early ones tolerating less free
// space. Counts are set in the map directly, which spares the test real gaps: bank 3 rests at 2
// and packs at 3, while bank 1, with a limit of 0.8, packs at 1.
TEST_F(WorkAreaTest, PackingThresholdOfBankThreeOfFour) {
  auto area = OpenArea();
  while (area->Data().Count() < 4) area->Data().NewBank();
  // 17.5% of 16 clusters is 2.8.
  area->MapTable().Set(3, 2);
  EXPECT_FALSE(area->NeedsPacking(3));
  area->MapTable().Set(3, 3);
  EXPECT_TRUE(area->NeedsPacking(3));
  // 5% for bank 1: one free cluster of 16 is above it.
  area->MapTable().Set(1, 1);
  EXPECT_TRUE(area->NeedsPacking(1));
}

// Runs steps until the packer has nothing to do; the count is bounded so a packer that never
// rests fails the test instead of hanging it.
int RunPacker(TKrsWorkArea& area) {
  int steps = 0;
  while (area.OptimizerStep()) {
    // A negative count fails a check for more than 0 steps as well as one for exactly 0.
    if (++steps > 10000) return -1;
  }
  return steps;
}

TEST_F(WorkAreaTest, PackingMovesObjectsAndKeepsThemReadable) {
  std::map<TObjId, std::string> kept;
  {
    auto area = OpenArea();
    for (TObjId id = 1; id <= 30; ++id) {
      // Lengths vary from 20 to 109 (id 1 gives 57, id 2 gives 94), so the gaps left later differ
      // in size and do not simply fit the records moved into them.
      const std::string text = std::string(20 + (id * 37) % 90, 'a' + id % 26);
      Write(*area, id, text);
      kept[id] = text;
    }
    area->Close();
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  area->Open();
  const int banksBefore = area->Data().Count();
  ASSERT_GE(banksBefore, 4);
  // Thin out the first banks.
  for (TObjId id = 1; id <= 30; id += 2) {
    // Each id is looked up before its own delete, so PlaceOf gets stored ids only. Object 30 is
    // even and survives for the rewrite below.
    if (PlaceOf(*area, id).Bank <= 2) {
      area->ObjDelete(id);
      kept.erase(id);
    }
  }
  // A rewrite of a survivor meanwhile moves it to the boiling bank.
  Write(*area, 30, "переписан");
  kept[30] = "переписан";
  ASSERT_TRUE(area->NeedsPacking(1));

  const int steps = RunPacker(*area);
  ASSERT_GT(steps, 0);
  EXPECT_GT(area->MoveCount(), 0u);
  for (const auto& [id, text] : kept) EXPECT_TEXT_EQ(text, Read(*area, id)) << id;
  // Bank 1 holds no free clusters any more, or was released.
  EXPECT_FALSE(area->NeedsPacking(1));
  // Every free count agrees with a walk over the bank.
  for (std::uint32_t bank = 1; bank <= static_cast<std::uint32_t>(area->Data().Count()); ++bank) {
    std::uint32_t live = 0;
    for (const auto& entry : kept) {
      const TClusterPos pos = PlaceOf(*area, entry.first);
      // Only the part of a record inside the 16 data clusters counts for its bank: a record of 4
      // clusters that starts at cluster 15 adds 2.
      if (pos.Bank == bank) live += ClustersWithin(pos.Cluster, ClustersOfText(*area, entry.first,
                                                                             entry.second), 16);
    }
    // What is not live must be free: 16 data clusters with 14 live give 2. A released bank has no
    // data clusters and no live ones, so its count must be 0.
    EXPECT_EQ(area->Data().DataClustersOf(bank) - live, area->MapTable().Get(bank)) << bank;
  }
  // More steps change nothing, and a clean close keeps it all.
  EXPECT_EQ(0, RunPacker(*area));
  area->Close();
  auto reopened = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  EXPECT_TRUE(reopened->Valid());
  reopened->Open();
  for (const auto& [id, text] : kept) EXPECT_TEXT_EQ(text, Read(*reopened, id)) << id;
}

TEST_F(WorkAreaTest, PackingDisbandsAndReleasesABank) {
  {
    auto area = OpenArea();
    for (TObjId id = 1; id <= 24; ++id) Write(*area, id, std::string(60, 'a' + id % 26));
    area->Close();
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  area->Open();
  ASSERT_GE(area->Data().Count(), 3);
  // Bank 1 keeps its first object, bank 2 its last one.
  TObjId keptInOne = 0, keptInTwo = 0;
  for (TObjId id = 1; id <= 24; ++id) {
    const std::uint32_t bank = PlaceOf(*area, id).Bank;
    // Only the first hit is kept for bank 1, while bank 2 is overwritten until its last object
    // remains. The deletes need a second loop because that last one is not known earlier.
    if (bank == 1 && keptInOne == 0) keptInOne = id;
    if (bank == 2) keptInTwo = id;
  }
  for (TObjId id = 1; id <= 24; ++id) {
    const std::uint32_t bank = PlaceOf(*area, id).Bank;
    if ((bank == 1 && id != keptInOne) || (bank == 2 && id != keptInTwo)) area->ObjDelete(id);
  }
  ASSERT_GT(RunPacker(*area), 0);
  // Bank 1 has room for the lone survivor of bank 2, and once it has moved bank 2 is empty and can
  // be released.
  EXPECT_EQ(1u, PlaceOf(*area, keptInTwo).Bank);
  EXPECT_EQ(0, area->Data().ObjBank(2).DataSize());
  EXPECT_EQ(0u, area->MapTable().Get(2));
  for (TObjId id = 1; id <= 24; ++id) {
    if (!area->ObjExists(id)) continue;
    EXPECT_TEXT_EQ(std::string(60, 'a' + id % 26), Read(*area, id)) << id;
  }
  EXPECT_TRUE(area->ObjExists(keptInOne));
  area->Close();
  auto reopened = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  EXPECT_TRUE(reopened->Valid());
  reopened->Open();
  EXPECT_TEXT_EQ(std::string(60, 'a' + keptInTwo % 26), Read(*reopened, keptInTwo));
}

TEST_F(WorkAreaTest, MoveLimitStopsThePasses) {
  {
    auto area = OpenArea();
    for (TObjId id = 1; id <= 20; ++id) Write(*area, id, std::string(60, 'q'));
    area->Close();
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  area->Open();
  for (TObjId id = 1; id <= 20; id += 2)
    if (PlaceOf(*area, id).Bank == 1) area->ObjDelete(id);
  int wakes = 0;
  area->OnWake = [&wakes] { ++wakes; };
  // Allows a single move and asks for the first pass by itself, hence the one wake before any pass
  // has run.
  area->Activate(1);
  EXPECT_EQ(1, wakes);
  // Each pass that did work asks for the next until one object has moved.
  int passes = 0;
  while (wakes > 0 && passes < 1000) {
    // Cleared before the pass, since the pass raises it again through OnWake when it wants
    // another. The test plays the optimizer thread's part here; the bound of 1000 keeps endless
    // requests from hanging it.
    wakes = 0;
    area->OptimizerPass();
    ++passes;
  }
  EXPECT_EQ(1u, area->MoveCount());
  for (TObjId id = 2; id <= 20; id += 2) EXPECT_TEXT_EQ(std::string(60, 'q'), Read(*area, id));
}

TEST_F(WorkAreaTest, PackingStepsBesideWritesAndReads) {
  auto area = OpenArea();
  std::map<TObjId, std::string> kept;
  for (TObjId id = 1; id <= 40; ++id) {
    kept[id] = std::string(30 + id % 50, 'k');
    Write(*area, id, kept[id]);
  }
  std::atomic<bool> done{false};
  // This thread shares just the work area and the done flag with the test; kept is used by the
  // test thread alone and needs no lock.
  std::thread packer([&] {
    while (!done.load()) area->OptimizerStep();
  });
  for (int round = 0; round < 5; ++round)
    for (TObjId id = 1; id <= 40; ++id) {
      // The deleted third shifts each round: round 0 removes 3, 6, 9, round 1 removes 2, 5, 8 and
      // writes 3 again. After round 4 the ids 2, 5, up to 38 are gone.
      if ((id + round) % 3 == 0) {
        area->ObjDelete(id);
        kept.erase(id);
      } else {
        kept[id] = std::string(10 + (id * 7 + round * 13) % 90, static_cast<char>('a' + round));
        Write(*area, id, kept[id]);
      }
      TCellHolder tree(area->ObjRead(id));
      if (kept.count(id)) {
        // EXPECT and not ASSERT: an early return with the packer thread unjoined would terminate
        // the process.
        EXPECT_TEXT_EQ(kept[id], TextOf(tree.get())) << id;
      }
    }
  done = true;
  // Joined before the final packing, so that the steps from here on run on one thread.
  packer.join();
  RunPacker(*area);
  for (TObjId id = 1; id <= 40; ++id) {
    if (kept.count(id)) {
      EXPECT_TEXT_EQ(kept[id], Read(*area, id)) << id;
    } else {
      EXPECT_FALSE(area->ObjExists(id)) << id;
    }
  }
  area->Close();
}

TEST_F(WorkAreaTest, DamagedTablesRefusedAtOpen) {
  {
    auto area = OpenArea();
    Write(*area, 1, "один");
    area->Close();
  }
  struct TCase {
    const char* File;
    std::vector<std::uint8_t> Data;
    const char* Message;
  };
  const TCase cases[] = {
      // Global cluster 65 lies in bank 5.
      {"00001.kra", {0x41, 0, 0, 0}, "Повреждена таблица размещения: объект 1 в банке 5, банков 1"},
      {"00001.kra", {1, 0, 0},
       "Повреждена таблица размещения (объекты): размер 3 байт не кратен 4"},
      {"00001.krc", {0x11, 0, 0, 0},
       "Повреждена карта банков: банк 1, свободных кластеров 17 из 16"},
      {"00001.krc", {0, 0, 0, 0, 0, 0, 0, 0},
       "Повреждена карта банков: записей 2, банков объектов 1"},
  };
  // Both tables are saved before any damage, since each case overwrites one of them.
  const std::vector<std::uint8_t> datFile = ReadWholeFile(Folder.File("00001.kra"));
  const std::vector<std::uint8_t> mapFile = ReadWholeFile(Folder.File("00001.krc"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Data.size()));
    std::vector<std::uint8_t> bytes = ReadWholeFile(Folder.File(c.File));
    // Keeps the first 1024 bytes of the file and drops the entries behind them, so the bytes of
    // the case become the whole table. Entries are 4 bytes, low byte first: 0x11 reads as 17.
    bytes.resize(1024);
    bytes.insert(bytes.end(), c.Data.begin(), c.Data.end());
    WriteWholeFile(Folder.File(c.File), bytes);
    auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
    EXPECT_THROW_MSG(area->Open(), plat::Exception, c.Message);
    EXPECT_FALSE(area->StepsEnabled());
    // A refused Open leaves the area unusable but calm: no packing steps, and reads give null.
    EXPECT_EQ(nullptr, area->ObjRead(1));
    WriteWholeFile(Folder.File("00001.kra"), datFile);
    WriteWholeFile(Folder.File("00001.krc"), mapFile);
  }
  // With the saved tables back, the object reads again, so the refused opens did no harm to its
  // bank.
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  area->Open();
  EXPECT_TEXT_EQ("один", Read(*area, 1));
}

TEST_F(WorkAreaTest, ClearEmptiesTheStorage) {
  {
    auto area = OpenArea();
    Write(*area, 1, "один");
    area->Close();
  }
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  ASSERT_TRUE(area->HasData());
  area->Clear("тест");
  EXPECT_FALSE(area->HasData());
  EXPECT_FALSE(area->Valid());
  // ReadWholeFile gives no bytes for a missing file as well, so this holds whether the bank was
  // cut to nothing or removed.
  EXPECT_TRUE(ReadWholeFile(Folder.File("00001.kro")).empty());
}

TEST_F(WorkAreaTest, ReadOnlyStoreRefusesChanges) {
  {
    auto area = OpenArea();
    Write(*area, 1, "один");
    area->Close();
  }
  TKRSParams params = SmallParams(Folder.Path);
  params.ReadOnly = true;
  // A second communicator on the same folder, so the writable one can check afterwards that the
  // read-only session, its Close included, left the files valid and without object 2.
  TKrsCommunicator readOnly(params);
  auto area = MakeStorage<TKrsWorkArea>(Folder.Path, &readOnly);
  area->Open();
  EXPECT_TEXT_EQ("один", Read(*area, 1));
  TCellHolder tree(MakeStoredTree(2, "два"));
  EXPECT_THROW_MSG(area->ObjWrite(2, tree.get()), plat::Exception,
                   "Попытка внести изменения в ReadOnly режиме.");
  EXPECT_THROW(area->Clear("тест"), plat::Exception);
  area->Close();
  auto again = MakeStorage<TKrsWorkArea>(Folder.Path, &Communicator);
  EXPECT_TRUE(again->Valid());
  again->Open();
  EXPECT_TEXT_EQ("один", Read(*again, 1));
  EXPECT_FALSE(again->ObjExists(2));
}

}  // namespace
}  // namespace kr
