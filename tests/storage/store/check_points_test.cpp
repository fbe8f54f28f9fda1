/*
 * Tests rollback points, dated and numbered folders that hold data banks, a map and a journal,
 * from their names and the decision to make one up to loading damaged ones. A point is built
 * through NewPoint in a folder ending in .tmp, filled, and renamed by CompleteNewPoint, so a
 * cut-off build can be told from a finished one. The newest point takes further transactions, and
 * lookups go through the journals of all points. Most tests destroy one TKRSRollBack and build
 * another on the same folder, because loading is where points are checked and leftovers deleted.
 */
#include "storage/store/check_points.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "store_test_support.h"
#include "support/hostile_names.h"
#include "support/text_print.h"

#include <filesystem>

namespace kr {
namespace {

using storetest::MakeStoredTree;
using storetest::ReadWholeFile;
using storetest::SmallParams;
using storetest::TTempFolder;
using storetest::WriteWholeFile;

TEST(CheckPointNamesTest, FolderNamesAndNumbers) {
  // The date is padded to ten characters and the number to six digits. That width sets the range:
  // 0 and 1000000 are refused, 999999 is the last that fits.
  EXPECT_EQ("2024-03-01_000007", CheckPointFolderName(plat::EncodeDate(2024, 3, 1), 7));
  EXPECT_EQ("0999-12-31_999999", CheckPointFolderName(plat::EncodeDate(999, 12, 31), 999999));
  EXPECT_ANY_THROW(CheckPointFolderName(plat::EncodeDate(2024, 3, 1), 0));
  EXPECT_ANY_THROW(CheckPointFolderName(plat::EncodeDate(2024, 3, 1), 1000000));

  struct Case {
    const char* name;
    bool isPoint;
    std::uint32_t number;
  };
  // Two forms are accepted: the dated one made above and "point" with six digits, one space and an
  // unpadded date. The whole name must match, so five or seven digits, a second space or a leading
  // letter disqualify it. Refusing ".tmp" keeps points under construction out of the listing.
  const Case cases[] = {
      {"2024-03-01_000007", true, 7},      {"point000012 2007_1_5", true, 12},
      {"point000003 7_12_31", true, 3},    {"backup", false, 0},
      {"2024-03-01_00007", false, 0},      {"2024-03-01_0000071", false, 0},
      {"2024-03-01_000007.tmp", false, 0}, {"point000012  2007_1_5", false, 0},
      {"point000012 20071_1_5", false, 0}, {"x2024-03-01_000007", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.isPoint, IsCheckPointFolderName(c.name));
    if (c.isPoint) {
      EXPECT_EQ(c.number, CheckPointNumberOf(c.name));
    }
  }
}

TEST(CheckPointNamesTest, ListingIsByNumberAndIgnoresOthers) {
  TTempFolder folder;
  for (const char* name : {"2024-03-01_000010", "point000002 2007_1_5", "backup",
                           "2023-01-01_000011", "2025-01-01_000003"})
    ASSERT_TRUE(plat::CreateDir(folder.File(name)));
  WriteWholeFile(folder.File("2024-03-01_000001"), {1, 2, 3});  // a file, not a folder
  // The order follows the numbers 2, 3, 10, 11, whatever the form of the name or the date: the
  // 2023 folder comes last. Number 1 is missing because it is a file.
  const std::vector<std::string> expected = {"point000002 2007_1_5", "2025-01-01_000003",
                                             "2024-03-01_000010", "2023-01-01_000011"};
  EXPECT_EQ(expected, ListCheckPointFolders(folder.Path));
}

TEST(CheckPointPolicyTest, TransactionCounts) {
  struct Case {
    bool hasPoints;
    std::uint32_t byStart, version, hot, n;
    TCheckPointDecision decision;
    std::uint32_t remaining;
  };
  // What counts is version - hot against n. 2600 - 500 = 2100 reaches 2000 and makes a point,
  // while 2499 - 500 = 1999 leaves 1 to go. When hot is ahead of version, as with 400 and 500, the
  // whole n remains; a plain unsigned difference would wrap to a huge count and make a point.
  const Case cases[] = {
      {true, 0, 0, 0, 2000, TCheckPointDecision::Nothing, 0},
      {false, 0, 0, 0, 2000, TCheckPointDecision::Make, 0},  // the first point
      {true, 10, 500, 500, 2000, TCheckPointDecision::SameVersion, 0},
      {true, 10, 1500, 0, 2000, TCheckPointDecision::NotYet, 500},
      {true, 10, 2000, 0, 2000, TCheckPointDecision::Make, 0},
      {true, 10, 2600, 500, 2000, TCheckPointDecision::Make, 0},
      {true, 10, 2499, 500, 2000, TCheckPointDecision::NotYet, 1},
      {true, 10, 501, 500, 0, TCheckPointDecision::Make, 0},  // asked for now
      {true, 10, 400, 500, 2000, TCheckPointDecision::NotYet, 2000},  // hot point ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.hot << " " << c.n);
    // Starts at a value no case expects, so the check below proves that the function sets it on
    // every path, also when it answers Nothing or Make.
    std::uint32_t remaining = 77;
    EXPECT_EQ(c.decision, DecideCheckPoint(c.hasPoints, c.byStart, c.version, c.hot, c.n,
                                           remaining));
    EXPECT_EQ(c.remaining, remaining);
  }
}

class CheckPointTest : public ::testing::Test {
 protected:
  CheckPointTest() : Communicator(SmallParams(Folder.Path)) {
    // The hooks read the fixture's fields at the time of the call, not now. A test therefore sets
    // Version or LastVersion before the step that asks for them.
    Communicator.CurrentVersionHook = [this] { return Version; };
    Communicator.LastVersionHook = [this] { return LastVersion; };
  }

  // A subfolder and not the temporary folder itself, so that a test can place other things beside
  // it, as the one with planted links does.
  std::string Root() const { return Folder.File("rollback"); }

  // Packs a tree into a buffer of exactly its packed size, so that two trees can be compared byte
  // for byte and not just by their number.
  static std::vector<std::uint8_t> Bytes(PConstCellTree tree) {
    std::vector<std::uint8_t> bytes(CellTreePackedSize(tree));
    CopyCellTreeTo(tree, bytes.data(), bytes.size());
    return bytes;
  }

  // Makes a point holding only a journal with transactions first..last, dated `day`.
  TKRSSafePoint& MakeJournalPoint(TKRSRollBack& rollback, std::uint32_t first,
                                  std::uint32_t last, int day = 1) {
    TKRSSafePoint& point = rollback.NewPoint(plat::EncodeDate(2026, 12, day));
    for (std::uint32_t n = first; n <= last; ++n) {
      TCellHolder tree(MakeStoredTree(n, "транзакция " + std::to_string(n), 20));
      point.Journal().Append(n, tree.get(), false, true);
    }
    // Set before completing the point, so that LastVersionHook already answers with the last
    // transaction of this journal.
    LastVersion = last;
    return rollback.CompleteNewPoint("Точка " + std::to_string(last));
  }

  TTempFolder Folder;
  TKrsCommunicator Communicator;
  // Version of the data, 0 unless a test sets it. A journal continues from it: with 0 the first
  // transaction is 1, with 3 it is 4.
  std::uint32_t Version = 0;
  std::uint32_t LastVersion = 0;
};

TEST_F(CheckPointTest, MadePointReloadsByteForByte) {
  std::vector<std::vector<std::uint8_t>> written;
  {
    TKRSRollBack rollback(0, &Communicator, Root());
    EXPECT_EQ(0, rollback.Count());
    EXPECT_EQ(nullptr, rollback.Newest());
    TKRSSafePoint& point = rollback.NewPoint(plat::EncodeDate(2026, 12, 12));
    // Under construction the point is not under its final name and is marked unfinished.
    EXPECT_EQ(Root() + "/2026-12-12_000001.tmp", point.Folder());
    EXPECT_TRUE(point.IsTemp());
    // The folder exists already, but its .tmp name keeps it out of the list until CompleteNewPoint
    // renames it.
    EXPECT_TRUE(ListCheckPointFolders(Root()).empty());
    for (std::uint32_t n = 1; n <= 6; ++n) {
      // Text lengths run from 41 to 46, so no two records are alike and a mix-up between
      // transactions would show in the byte comparison.
      TCellHolder tree(MakeStoredTree(n, std::string(40 + n, 'a'), 20));
      written.push_back(Bytes(tree.get()));
      point.Journal().Append(n, tree.get(), false, true);
    }
    LastVersion = 6;
    TKRSSafePoint& made = rollback.CompleteNewPoint("Первая точка");
    EXPECT_EQ(Root() + "/2026-12-12_000001", made.Folder());
    EXPECT_FALSE(plat::DirectoryExists(Root() + "/2026-12-12_000001.tmp"));
  }
  // The first rollback is gone by now, so everything checked from here on was read back from the
  // files.
  TKRSRollBack reloaded(0, &Communicator, Root());
  ASSERT_EQ(1, reloaded.Count());
  TKRSSafePoint& point = *reloaded.Newest();
  EXPECT_TEXT_EQ("Первая точка", point.GetPointName());
  EXPECT_TEXT_EQ("Контрольная точка Первая точка", point.GetName());
  EXPECT_EQ(1u, point.Number());
  EXPECT_TRUE(point.Valid()) << point.Status();
  // This point has no data banks, so its version is that of the last transaction in its journal.
  EXPECT_EQ(6u, point.GetVersion());
  for (std::uint32_t n = 1; n <= 6; ++n) {
    TCellHolder found(reloaded.FindTransaction(n));
    ASSERT_NE(nullptr, found.get());
    EXPECT_EQ(written[n - 1], Bytes(found.get()));
  }
  // A number past the last one is an ordinary miss and gives null, not an exception.
  EXPECT_EQ(nullptr, reloaded.FindTransaction(7));
  EXPECT_EQ(6u, reloaded.LastTransactionNo());
}

TEST_F(CheckPointTest, PointsListInOrderAndTransactionsAreFoundAcrossThem) {
  TKRSRollBack rollback(0, &Communicator, Root());
  MakeJournalPoint(rollback, 1, 3, 5);
  // Points are ordered by their number, which grows with each new point; the day serves only for
  // the folder name.
  MakeJournalPoint(rollback, 4, 5, 2);  // an earlier date does not change the order
  ASSERT_EQ(2, rollback.Count());
  EXPECT_EQ(Root() + "/2026-12-05_000001", rollback.Point(0).Folder());
  EXPECT_EQ(Root() + "/2026-12-02_000002", rollback.Point(1).Folder());
  // Appending through the rollback goes into the hot point's journal.
  TCellHolder tree(MakeStoredTree(6, "шестая", 20));
  rollback.Append(6, tree.get(), false, true);
  EXPECT_EQ(6u, rollback.LastTransactionNo());
  // Transaction 2 lies in the older point, so the search has to go beyond the hot point's journal.
  TCellHolder found(rollback.FindTransaction(2));
  ASSERT_NE(nullptr, found.get());
  EXPECT_EQ(2u, TreeHeadNumber(found.get()));
}

TEST_F(CheckPointTest, FirstJournalBankOfNewHotPointContinuesNumbering) {
  TKRSRollBack rollback(0, &Communicator, Root());
  TKRSSafePoint& first = MakeJournalPoint(rollback, 1, 3);
  // This numbers journal bank files, not transactions, and runs on from point to point. If the
  // first point ended with 00001.krj, the journal of the next one begins with 00002.krj.
  const int previous = first.LastJournalNo();
  ASSERT_GT(previous, 0);
  // A point with data banks only (no journal yet) is kept, then the rollback appends to it.
  TKRSSafePoint& point = rollback.NewPoint(plat::EncodeDate(2026, 12, 2));
  point.EnsureBanks();
  rollback.CompleteNewPoint("Вторая");
  ASSERT_EQ(2, rollback.Count());
  // Its journal begins right after the version of its data (0).
  TCellHolder tree(MakeStoredTree(1, "первая", 20));
  // Number 1 is accepted although the first point already holds 1 to 3, because the new journal is
  // measured against its own point's data version.
  rollback.Append(1, tree.get(), false, true);
  EXPECT_EQ(previous + 1, rollback.Newest()->LastJournalNo());
  EXPECT_TRUE(plat::FileExists(rollback.Newest()->Journal().BankFileName(previous + 1)));
}

TEST_F(CheckPointTest, UnfinishedAndEmptyPointsAreDeletedAtLoad) {
  {
    TKRSRollBack rollback(0, &Communicator, Root());
    MakeJournalPoint(rollback, 1, 2);
    MakeJournalPoint(rollback, 3, 4);
    // A point left as "temppoint" under its final name (an older build of the engine).
    rollback.Newest()->SetPointName("temppoint");
    // A build cut off before the rename.
    TKRSSafePoint& pending = rollback.NewPoint(plat::EncodeDate(2026, 12, 3));
    TCellHolder tree(MakeStoredTree(5, "x", 20));
    // The unfinished point gets a real transaction, so it has to be dropped for its .tmp name and
    // not for being empty.
    pending.Journal().Append(5, tree.get(), false, true);
    // An empty point.
    ASSERT_TRUE(plat::CreateDir(Root() + "/2026-12-04_000009"));
  }
  // Loading does the deletion: of the four folders only the first point, completed and with a
  // journal, stays on disk.
  TKRSRollBack rollback(0, &Communicator, Root());
  ASSERT_EQ(1, rollback.Count());
  EXPECT_EQ(Root() + "/2026-12-01_000001", rollback.Point(0).Folder());
  EXPECT_FALSE(plat::DirectoryExists(Root() + "/2026-12-01_000002"));
  EXPECT_FALSE(plat::DirectoryExists(Root() + "/2026-12-03_000003.tmp"));
  EXPECT_FALSE(plat::DirectoryExists(Root() + "/2026-12-04_000009"));
}

TEST_F(CheckPointTest, LimitDropsTheOldestOnePerCall) {
  // The first argument is the limit. Completing a point does not apply it, so the count can reach
  // 4 until EnforceLimit is called.
  TKRSRollBack rollback(2, &Communicator, Root());
  MakeJournalPoint(rollback, 1, 1);
  MakeJournalPoint(rollback, 2, 2);
  rollback.EnforceLimit();
  EXPECT_EQ(2, rollback.Count());
  MakeJournalPoint(rollback, 3, 3);
  MakeJournalPoint(rollback, 4, 4);
  ASSERT_EQ(4, rollback.Count());
  // Four points against a limit of two take two calls, 4 to 3 and 3 to 2. The survivors keep their
  // numbers 3 and 4; nothing is renumbered.
  rollback.EnforceLimit();
  ASSERT_EQ(3, rollback.Count());
  rollback.EnforceLimit();
  ASSERT_EQ(2, rollback.Count());
  EXPECT_EQ(3u, rollback.Point(0).Number());
  EXPECT_EQ(4u, rollback.Point(1).Number());
  EXPECT_EQ(2u, ListCheckPointFolders(Root()).size());
  // Transactions of the dropped points are gone, the rest are kept.
  EXPECT_EQ(nullptr, rollback.FindTransaction(1));
  TCellHolder kept(rollback.FindTransaction(3));
  EXPECT_NE(nullptr, kept.get());
}

TEST_F(CheckPointTest, DamagedPointIsRefused) {
  {
    TKRSRollBack rollback(0, &Communicator, Root());
    MakeJournalPoint(rollback, 1, 3);
  }
  const std::string dir = Root() + "/2026-12-01_000001";
  const std::string info = dir + "/Info.ini";
  // Taken while the point is whole, this copy and the one of the bank let each case begin from the
  // same good state.
  const std::vector<std::uint8_t> goodInfo = ReadWholeFile(info);
  struct Case {
    const char* what;
    // The lambdas below capture the paths and copies by reference, so those must be declared
    // before the table and outlive the loop.
    std::function<void()> damage;
  };
  const std::string bank = dir + "/00001.krj";
  const std::vector<std::uint8_t> goodBank = ReadWholeFile(bank);
  const std::string text = "[main]\nname=Точка\ntime=вчера\n";
  const Case cases[] = {
      {"bad time", [&] { WriteWholeFile(info, std::vector<std::uint8_t>(text.begin(), text.end())); }},
      {"no Info.ini", [&] { plat::DeleteFile(info); }},
      {"damaged journal",
       [&] {
         auto bytes = goodBank;
         // The same length with one byte inverted near the end, so the journal has to be refused
         // for its content.
         bytes[bytes.size() - 3] ^= 0xFF;
         WriteWholeFile(bank, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case; this also brings back Info.ini after the case that deletes it.
    WriteWholeFile(info, goodInfo);
    WriteWholeFile(bank, goodBank);
    {
      // Proves that the restored point is valid before it is damaged, so a refusal afterwards can
      // only come from the damage. The scope ends first, so this rollback is gone when the files
      // change.
      TKRSRollBack rollback(0, &Communicator, Root());
      ASSERT_EQ(1, rollback.Count());
      EXPECT_TRUE(rollback.Newest()->Valid()) << rollback.Newest()->Status();
    }
    c.damage();
    TKRSRollBack rollback(0, &Communicator, Root());
    ASSERT_EQ(1, rollback.Count());  // kept: nothing is deleted on damage
    EXPECT_FALSE(rollback.Newest()->Valid());
    EXPECT_NE("ок", rollback.Newest()->Status());
  }
}

TEST_F(CheckPointTest, MissingDataBankMakesThePointNotWhole) {
  // Stands for data that already holds transactions 1 to 3, which is why the journal below starts
  // at 4 and the point ends at version 5.
  Version = 3;
  {
    TKRSRollBack rollback(0, &Communicator, Root());
    TKRSSafePoint& point = rollback.NewPoint(plat::EncodeDate(2026, 12, 1));
    point.EnsureBanks();
    point.Data().NewBank();
    // Records two data banks and one of each other kind, matching the banks made by EnsureBanks
    // and the extra NewBank.
    point.Map().WriteBankCounts(2, 1, 1);
    for (std::uint32_t n = 4; n <= 5; ++n) {
      TCellHolder tree(MakeStoredTree(n, "t", 20));
      point.Journal().Append(n, tree.get(), false, true);
    }
    LastVersion = 5;
    TKRSSafePoint& made = rollback.CompleteNewPoint("Полная");
    EXPECT_TRUE(made.Valid()) << made.Status();
    EXPECT_EQ(5u, made.GetVersion());
  }
  const std::string dir = Root() + "/2026-12-01_000001";
  // Bank 2 is the last one, so removing it leaves no hole in the numbering; the count of 2 kept in
  // the map is what gives the loss away.
  ASSERT_TRUE(plat::DeleteFile(dir + "/00002.kro"));
  TKRSRollBack rollback(0, &Communicator, Root());
  ASSERT_EQ(1, rollback.Count());
  EXPECT_FALSE(rollback.Newest()->Valid());
}

// Links planted in the rollback folder and in a point to a canary folder beside it are never
// followed: a point folder that is a link is no point, a bank file that is one is a broken file.
TEST_F(CheckPointTest, PlantedLinksNeverLeadOutOfTheRollbackFolder) {
  namespace fs = std::filesystem;
  test::TCanary canary(plat::ToSystemPath(Folder.File("outside")));
  {
    TKRSRollBack rollback(0, &Communicator, Root());
    MakeJournalPoint(rollback, 1, 3);
  }
  const fs::path root = plat::ToSystemPath(Root());
  fs::create_directory_symlink(canary.Folder(), root / "2026-12-05_000009");
  // The .tmp name looks like a cut-off build, which loading deletes. Removing it must not reach
  // through the link into the canary folder.
  fs::create_directory_symlink(canary.Folder(), root / "2026-12-06_000010.tmp");
  std::vector<fs::path> banks;
  // Paths are collected first because the next loop removes files and adds links in this folder,
  // and a running directory iterator need not reflect such changes.
  for (const auto& entry : fs::directory_iterator(root / "2026-12-01_000001")) {
    if (entry.path().filename() != "Info.ini") banks.push_back(entry.path());
  }
  ASSERT_FALSE(banks.empty());
  for (const fs::path& bank : banks) {
    // The link leads to a good copy of the bank. If it were followed, transaction 1 would be
    // found, so a null result below shows that the link itself was refused.
    fs::copy_file(bank, canary.Folder() / bank.filename());
    fs::remove(bank);
    fs::create_symlink(canary.Folder() / bank.filename(), bank);
  }
  // A second picture is needed because the copied banks would count as changes against the first
  // one.
  test::TCanary copies(canary.Folder());  // the picture with the copied banks
  {
    TKRSRollBack rollback(0, &Communicator, Root());
    // Whether the point with linked banks is kept as broken or dropped is left open; the planted
    // folder link must not appear in either case.
    EXPECT_LE(rollback.Count(), 1);
    for (int i = 0; i < rollback.Count(); ++i) {
      EXPECT_NE(Root() + "/2026-12-05_000009", rollback.Point(i).Folder());
    }
    TCellHolder found(rollback.FindTransaction(1));
    EXPECT_EQ(nullptr, found.get()) << "read through a bank link";
  }
  EXPECT_EQ("", copies.Changes());
  EXPECT_TRUE(fs::exists(canary.Folder() / "secret.txt"));
}

}  // namespace
}  // namespace kr
