/*
 * Exercises numbered bank files on disk and the blocks that join them into one sequence: cluster
 * arithmetic, object records, byte streams, map counts and the transaction journal. The fixture
 * supplies a temporary folder and a communicator with a small geometry, so a few records are
 * enough to spill into the next bank. Many tests write through one block, close it with CloseAll
 * and build a second block on the same folder, since the reload shows what really reached the
 * files. The journal tests add injected file errors, cut-off files and flipped bytes, then check
 * what the block still accepts.
 */
#include "storage/store/block_file.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/file.h"
#include "platform/file_faults.h"
#include "foundation/base/errors.h"
#include "store_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::MakeStoredTree;
using storetest::ReadWholeFile;
using storetest::SmallParams;
using storetest::TTempFolder;
using storetest::WriteWholeFile;

class BlockFileTest : public ::testing::Test {
 protected:
  BlockFileTest() : Communicator(SmallParams(Folder.Path)) {}

  // Must stay declared before Communicator: members are built in declaration order and SmallParams
  // reads Folder.Path. Destruction runs the other way, so the folder outlives the communicator.
  TTempFolder Folder;
  TKrsCommunicator Communicator;
};

TEST(BlockArithmetic, ClustersAndPositions) {
  constexpr std::uint32_t C = 262128;
  // Clusters are numbered from 1 through all banks as (Bank - 1) * C + Cluster, so {2, 1} is C +
  // 1. Bank 0 gives 0 even with cluster 5.
  EXPECT_EQ(1u, GlobalCluster({1, 1}, C));
  EXPECT_EQ(C + 1, GlobalCluster({2, 1}, C));
  EXPECT_EQ(0u, GlobalCluster({0, 5}, C));
  // The inverse mapping changes bank after C, not at it: C is still the last cluster of its bank,
  // and C + 1 opens bank 2.
  EXPECT_EQ(2u, ClusterPosOf(C + 1, C).Bank);
  EXPECT_EQ(C, ClusterPosOf(C, C).Cluster);
  // The result is 0 for before, 1 for equal and 2 for after, taken on global clusters and not
  // field by field. {0, 0} and {0, 5} both map to 0 and so count as equal, while {1, C} precedes
  // {2, 1} as C precedes C + 1.
  EXPECT_EQ(1, ComparePositions({0, 0}, {0, 5}, C));
  EXPECT_EQ(0, ComparePositions({1, C}, {2, 1}, C));
  EXPECT_EQ(2, ComparePositions({2, 1}, {1, 7}, C));
  // Tells how much of a run starting at a cluster fits in its bank. Five clusters from C - 1 are
  // cut to two, C - 1 and C; a start past the bank gives 0.
  EXPECT_EQ(0u, ClustersWithin(C + 1, 3, C));
  EXPECT_EQ(2u, ClustersWithin(C - 1, 5, C));
  EXPECT_EQ(5u, ClustersWithin(10, 5, C));
  // Both values fit 0.05 + (first - 1) * 0.25 / second: the first bank of four gets 0.05, the
  // fourth 0.05 + 0.1875 = 0.2375.
  EXPECT_DOUBLE_EQ(0.05, PackingThreshold(1, 4));
  EXPECT_DOUBLE_EQ(0.05 + 3 * 0.25 / 4, PackingThreshold(4, 4));
  // Ties the constant C used above to the geometry that default parameters give.
  EXPECT_EQ(262128u, TKrsCommunicator(TKRSParams{}).DataClustersPerBank());
}

TEST_F(BlockFileTest, LoadFindsGapsAndPrefixedNames) {
  // Bank 3 is left out on purpose. The block still loads the three files it finds, but the hole in
  // the numbering makes it inconsistent.
  for (const char* name : {"00001.kra", "00002.kra", "00004.kra"})
    MakeBank<TKRDATBank>(Folder.File(name), &Communicator)->Close(0);
  auto block = MakeBlock<TKrsObjDatBlock>(Folder.Path, &Communicator);
  EXPECT_EQ(3, block->Count());
  EXPECT_FALSE(block->Consistent());

  TTempFolder other;
  // A lone bank numbered 7 under a prefixed name is still picked up; the prefix then decides which
  // other names belong to the block.
  MakeBank<TKRDATBank>(other.File("Objs_00007.dat"), &Communicator)->Close(0);
  auto prefixed = MakeBlock<TKrsObjDatBlock>(other.Path, &Communicator);
  ASSERT_EQ(1, prefixed->Count());
  EXPECT_EQ(7, prefixed->NumberOfFileName("Objs_00007.dat"));
  EXPECT_TRUE(prefixed->BelongsToBlock("Objs_00007.dat"));
  EXPECT_FALSE(prefixed->BelongsToBlock("Lists_00001.dat"));
  // Cutting off the folder path and one separator leaves "xObjs_00008.dat". The number is read
  // from the digits before the extension even though the name has another prefix.
  EXPECT_EQ(8, prefixed->NumberOfFileName(
                   Folder.File(std::string("x") + "Objs_00008.dat").substr(Folder.Path.size() + 1)));
}

TEST_F(BlockFileTest, NewBanksAndVersions) {
  auto block = MakeBlock<TKrsObjectsBlock>(Folder.Path, &Communicator);
  EXPECT_TRUE(block->IsEmpty());
  // An empty block has no file until this call, which makes bank 1. NewBank further down adds the
  // next number even though bank 1 has nothing in it.
  block->EnsureBank();
  EXPECT_TRUE(plat::FileExists(Folder.File("00001.kro")));
  // Open for writing until closed: a reload sees an unfinished block.
  EXPECT_FALSE(MakeBlock<TKrsObjectsBlock>(Folder.Path, &Communicator)->Consistent());
  block->NewBank();
  EXPECT_TRUE(plat::FileExists(Folder.File("00002.kro")));
  // Closing stamps the banks with the given number, which the reloaded block returns as
  // LastNumber. It also ends the open-for-writing state that made the reload above inconsistent.
  block->CloseAll(42);
  auto loaded = MakeBlock<TKrsObjectsBlock>(Folder.Path, &Communicator);
  EXPECT_TRUE(loaded->Consistent());
  EXPECT_EQ(2, loaded->Count());
  EXPECT_EQ(42u, loaded->LastNumber());
  EXPECT_EQ(Communicator.Identity(), loaded->Identity());
}

TEST_F(BlockFileTest, ObjectsAtGlobalClusters) {
  auto block = MakeBlock<TKrsObjectsBlock>(Folder.Path, &Communicator);
  block->EnsureBank();
  block->NewBank();
  const std::uint32_t c = block->C();  // 16 with the small geometry
  ASSERT_EQ(16u, c);
  TCellHolder a(MakeStoredTree(1, "first"));
  TCellHolder b(MakeStoredTree(0x7FFFFFFF, "list"));
  // The first two arguments are the bank and the cluster inside it. {1, 3} is global cluster 3 and
  // {2, 1} is c + 1 = 17, the numbers by which ReadObject finds the records below.
  block->WriteObjectAt(1, 3, 0, 1, a.get());
  block->WriteObjectAt(2, 1, 0, 0x7FFFFFFF, b.get());
  TCellHolder readA(block->ReadObject(3));
  TCellHolder readB(block->ReadObject(c + 1));
  EXPECT_TRUE(SameCell(a.get(), readA.get()));
  EXPECT_TRUE(SameCell(b.get(), readB.get()));
  // Global cluster 0 is no position, so it reads as null instead of failing. Naming a bank that
  // does not exist, as the last line of this test does, throws.
  EXPECT_EQ(nullptr, block->ReadObject(0));
  TRecordHeader header;
  EXPECT_FALSE(block->ReadHeader(c * 2 + 1, header, false));  // bank 3 does not exist
  EXPECT_FALSE(block->ReadHeaderAt(1, 15, header));           // beyond the used clusters
  // The last argument chooses how a missing header is reported: false gives a false result, true
  // throws for the very same cluster 33.
  EXPECT_THROW_MSG(block->ReadHeader(c * 2 + 1, header, true), Exception,
                   "Заголовок объекта не прочитан");
  // Covers clusters 1 and 2, the space in front of the record at cluster 3. RecordClusters gives 2
  // for it, so stepping from cluster 1 by that length lands on the record.
  block->WriteFreeRun(1, 1, FreeRunHeader(2));
  ASSERT_TRUE(block->ReadHeaderAt(1, 1, header));
  EXPECT_TRUE(IsFreeRun(header));
  EXPECT_EQ(2u, block->RecordClusters(header));
  EXPECT_ANY_THROW(block->ReadObjectAt(3, 1));
}

TEST_F(BlockFileTest, BytesStreamAcrossBanks) {
  auto block = MakeBlock<TKrsObjDatBlock>(Folder.Path, &Communicator);
  std::vector<std::uint8_t> data(2500);
  std::iota(data.begin(), data.end(), 0);
  // Returns the position after the last byte, 100 + 2500 = 2600, not the number of bytes written.
  // That takes 1024 + 1024 + 552 bytes, hence three banks.
  EXPECT_EQ(2500 + 100, block->WriteAt(data.data(), 2500, 100));
  EXPECT_EQ(3, block->Count());  // 1024 bytes of data per bank
  EXPECT_EQ(2600, block->TotalSize());
  // An entry takes 4 bytes here: 2600 / 4 = 650.
  EXPECT_EQ(650, block->EntryCount());
  // Filled with 0xEE so that the zeros expected for the 100 skipped bytes must come from ReadAt
  // and not from the buffer itself.
  std::vector<std::uint8_t> back(2600, 0xEE);
  block->ReadAt(back.data(), 2600, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(100, 0), std::vector<std::uint8_t>(back.begin(), back.begin() + 100));
  EXPECT_EQ(data, std::vector<std::uint8_t>(back.begin() + 100, back.end()));
  // Past the end: what is missing reads as zero bytes.
  std::vector<std::uint8_t> tail(10, 0xEE);
  // Only five bytes remain before the end at 2600. Stream offset 2595 is data[2495], because the
  // data began at offset 100.
  block->ReadAt(tail.data(), 10, 2595);
  EXPECT_EQ((std::vector<std::uint8_t>{data[2495], data[2496], data[2497], data[2498], data[2499],
                                       0, 0, 0, 0, 0}),
            tail);
  block->ReadAt(tail.data(), 10, 100000);
  EXPECT_EQ(std::vector<std::uint8_t>(10, 0), tail);
  // Unlike ReadAt, which answers an offset past the end with zeros, positioning there with these
  // flags is an error.
  EXPECT_THROW_MSG(block->SeekTo(false, true, 100000), Exception,
                   "Невозможно осуществить позиционирование в файле");
}

TEST_F(BlockFileTest, ReadingAnEmptyBytesBlockMakesNoFile) {
  auto block = MakeBlock<TKrsListDatBlock>(Folder.Path, &Communicator);
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  // The bytes start non-zero, so their sum can be 0 only if the read cleared them. A read must not
  // create a bank as a side effect.
  block->ReadAt(bytes, 4, 0);
  EXPECT_EQ(0, bytes[0] + bytes[3]);
  EXPECT_TRUE(block->IsEmpty());
}

TEST_F(BlockFileTest, MapBankGeometryAndCounts) {
  auto block = MakeBlock<TKrsMapBlock>(Folder.Path, &Communicator);
  // Called on a block with no bank yet, so the write itself has to provide the one that the
  // geometry below is read from.
  block->WriteBankCounts(3, 2, 1);
  EXPECT_EQ(64, block->StoredClasterSize());
  EXPECT_EQ(32, block->StoredClastersByBank());
  block->CloseAll(5);
  // The second close finds nothing changed and must not count, which is why Generation is 1 after
  // the reload and not 2.
  block->CloseAll(5);
  auto loaded = MakeBlock<TKrsMapBlock>(Folder.Path, &Communicator);
  std::int64_t data = 0, objDat = 0, listDat = 0;
  loaded->ReadBankCounts(data, objDat, listDat);
  EXPECT_EQ(3, data);
  EXPECT_EQ(2, objDat);
  EXPECT_EQ(1, listDat);
  EXPECT_EQ(1, loaded->Generation());  // a changed map bank counts its closes
}

class TransactBlockTest : public BlockFileTest {
 protected:
  // Passing false as the third argument makes an older number an error; SequenceRules passes true
  // to have it skipped. The text size sets how quickly a bank fills.
  void Append(TKrsTransactBlock& block, std::uint32_t n, std::size_t textSize = 100) {
    TCellHolder tree(MakeStoredTree(n, std::string(textSize, 'j'), 20));
    block.Append(n, tree.get(), false, true);
  }
};

TEST_F(TransactBlockTest, FullBankStartsANewOne) {
  auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  for (std::uint32_t n = 1; n <= 20; ++n) Append(*block, n);
  EXPECT_GT(block->Count(), 2);
  for (int i = 1; i <= block->Count(); ++i)
    EXPECT_LE(block->Bank(i).DataSize(), block->Bank(i).GetCapacity());
  EXPECT_EQ(1u, block->FirstNo());
  EXPECT_EQ(20u, block->LastNo());
  // A full bank is closed with its last transaction number.
  EXPECT_EQ(block->TransBank(1).LastNo(), block->TransBank(1).Number());
  // Next steps before it gives a record, so the first call yields transaction 1. After
  // PositionAt(13) the same rule makes the next one 14.
  std::vector<std::uint32_t> seen;
  while (block->Next()) seen.push_back(block->CurrentNo());
  EXPECT_EQ(20u, seen.size());
  EXPECT_EQ(20u, seen.back());
  block->PositionAt(13);
  EXPECT_EQ(13u, block->CurrentNo());
  ASSERT_TRUE(block->Next());
  EXPECT_EQ(14u, block->CurrentNo());
  TCellHolder found(block->FindRecord(17));
  EXPECT_EQ(17u, TreeHeadNumber(found.get()));
  EXPECT_EQ(20u, TreeHeadNumber(block->ReadLast()));
  block->CloseAll(20);
  auto loaded = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  EXPECT_TRUE(loaded->Consistent());
  EXPECT_EQ(20u, loaded->LastNumber());
}

TEST_F(TransactBlockTest, SequenceRules) {
  auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  // A journal may begin at any number; the order is checked against the last record it holds.
  Append(*block, 9);
  Append(*block, 11);  // a gap is logged and accepted
  EXPECT_EQ(11u, block->LastNo());
  TCellHolder older(MakeStoredTree(9, {}, 20));
  EXPECT_THROW_MSG(block->Append(9, older.get(), false, true), Exception,
                   "Переданная транзакция младше последней");
  block->Append(9, older.get(), true, true);  // allowed older ones are skipped
  EXPECT_EQ(11u, block->LastNo());
}

// A journal whose write or sync failed takes nothing more (its pages since the last good sync may
// be gone); a retry of the failed number must write it, so the number only counts once written,
// and a record written in part is cut off. The block made again from its files goes on.
TEST_F(TransactBlockTest, AFailedAppendIsNeverBuiltUpon) {
  struct Case {
    const char* what;
    // The number after the call kind picks which such call fails. An append writes the record's
    // header first and its body second, so write 2 leaves a header with half a body.
    plat::TFileFault fault;
  } const cases[] = {
      {"the record's header", {plat::TFileCallKind::kWrite, 1, ENOSPC, plat::TFileFaultMode::kOnce, {}}},
      {"half the record", {plat::TFileCallKind::kWrite, 2, ENOSPC, plat::TFileFaultMode::kShort, {}}},
      {"the sync, pages dropped",
       {plat::TFileCallKind::kSync, 1, EIO, plat::TFileFaultMode::kDropPages, {}}},
      {"the sync, pages kept", {plat::TFileCallKind::kSync, 1, EIO, plat::TFileFaultMode::kOnce, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own folder, since the fault leaves the files in a different state each
    // time.
    storetest::TTempFolder folder;
    {
      auto block = MakeBlock<TKrsTransactBlock>(folder.Path, &Communicator);
      Append(*block, 1);
      Append(*block, 2);
      {
        // Armed after transactions 1 and 2 are written, so the count of calls starts with the
        // append of 3.
        plat::TFileFaultScope scope(c.fault);
        EXPECT_THROW(Append(*block, 3), plat::Exception);
        EXPECT_FALSE(block->Failure().empty());
        EXPECT_EQ(2u, block->LastNumber());
        // Neither the retry nor the next number is acknowledged on this journal.
        EXPECT_THROW(Append(*block, 3), plat::Exception);
        EXPECT_THROW(Append(*block, 4), plat::Exception);
        // Still one failure after three throws: the retry and number 4 were turned down by the
        // block's own failed state, not by another file error.
        EXPECT_EQ(1, scope.Failures());
      }
      block->AbandonAll();
    }
    auto block = MakeBlock<TKrsTransactBlock>(folder.Path, &Communicator);
    EXPECT_TRUE(block->Failure().empty());
    EXPECT_EQ(1u, block->FirstNo());
    const std::uint32_t last = block->LastNo();
    // Transaction 3 either reached the file whole or not at all.
    EXPECT_TRUE(last == 2 || last == 3) << last;
    // With the pages kept, record 3 may be whole in the file although its append threw. Writing it
    // again only when it is missing gives 1, 2, 3, 4 without a duplicate in either case.
    if (last == 2) Append(*block, 3);
    Append(*block, 4);
    std::vector<std::uint32_t> seen;
    while (block->Next()) seen.push_back(block->CurrentNo());
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}), seen);
  }
}

// The load refuses a bank that does not begin where the one before it ends, so a gap that would
// begin a new bank is refused before anything is written; inside a bank it is logged and kept.
TEST_F(TransactBlockTest, AGapThatWouldBeginANewBankIsRefused) {
  auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  Append(*block, 1);
  while (block->Count() == 1) Append(*block, block->LastNumber() + 1);
  const std::uint32_t last = block->LastNumber();
  const int banks = block->Count();
  // Fill the last bank up to the point where the next record needs a new one.
  std::uint32_t n = last;
  while (block->Count() == banks) {
    // Measures the record that is to be refused, rounded up to whole clusters as it would be
    // stored. The loop breaks before a new bank is made, with n as the last number written.
    TCellHolder probe(MakeStoredTree(n + 2, std::string(100, 'j'), 20));
    const std::int64_t need =
        std::int64_t{ClustersOfSize(CellSize(probe.get()), Communicator.ClasterSize())} *
        Communicator.ClasterSize();
    TKRTransactBank& bank = block->TransBank(block->Count());
    if (bank.DataSize() + need > bank.GetCapacity()) break;
    Append(*block, ++n);
  }
  EXPECT_THROW_MSG(Append(*block, n + 2), Exception,
                   "Нарушение строгой последовательности транзакций: " + std::to_string(n) +
                       " -> " + std::to_string(n + 2) + "; номер " + std::to_string(n + 2) +
                       " не может начать новый банк журнала");
  EXPECT_EQ(banks, block->Count());
  // The refusal comes before any write, so unlike a file error it leaves the journal usable and n
  // + 1 can follow.
  EXPECT_TRUE(block->Failure().empty());
  Append(*block, n + 1);
  block->CloseAll(n + 1);
  auto loaded = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  EXPECT_TRUE(loaded->Consistent());
  EXPECT_EQ(n + 1, loaded->LastNumber());
}

TEST_F(TransactBlockTest, TruncateDropsLaterTransactions) {
  auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  for (std::uint32_t n = 1; n <= 20; ++n) Append(*block, n);
  const int banks = block->Count();
  // A number past the end drops nothing. Truncate(5) returns the count of removed transactions, 6
  // to 20, which is 15.
  EXPECT_EQ(0u, block->Truncate(30));
  EXPECT_EQ(15u, block->Truncate(5));
  EXPECT_EQ(5u, block->LastNo());
  EXPECT_LT(block->Count(), banks);
  EXPECT_EQ(nullptr, block->FindRecord(6));
}

// A crash while the next journal bank was being made leaves a file shorter than its header; it
// holds no transaction and must not keep the journal from loading.
TEST_F(TransactBlockTest, BankFileCutOffWhileBeingMadeIsDropped) {
  for (std::size_t length : {0u, 500u}) {
    SCOPED_TRACE(length);
    // The second pass needs a clean start, as the first leaves its bank 1 behind. On the first
    // pass there is nothing to delete.
    for (const char* name : {"00001.krj", "00002.krj"}) plat::DeleteFile(Folder.File(name));
    {
      auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
      for (std::uint32_t n = 1; n <= 3; ++n) Append(*block, n);
      block->CloseAll(3);
    }
    // The three records fit in bank 1, so this stub stands where the next bank would be. Loading
    // drops it from the block and also deletes the file.
    WriteWholeFile(Folder.File("00002.krj"), std::vector<std::uint8_t>(length, ' '));
    auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
    EXPECT_TRUE(block->Consistent());
    EXPECT_EQ(1, block->Count());
    EXPECT_EQ(3u, block->LastNo());
    EXPECT_FALSE(plat::FileExists(Folder.File("00002.krj")));
  }
}

TEST_F(TransactBlockTest, DamagedBankMakesTheBlockInconsistentNotCrash) {
  {
    auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
    for (std::uint32_t n = 1; n <= 3; ++n) Append(*block, n);
    block->CloseAll(3);
  }
  const std::string path = Folder.File("00001.krj");
  auto bytes = ReadWholeFile(path);
  // Flipping all bits of one byte keeps the file length right, so the damage can be found only
  // from the content. The load reports it through Consistent, while reading the record throws.
  bytes[bytes.size() - 3] ^= 0xFF;  // inside the last record
  WriteWholeFile(path, bytes);
  auto block = MakeBlock<TKrsTransactBlock>(Folder.Path, &Communicator);
  EXPECT_FALSE(block->Consistent());
  EXPECT_ANY_THROW(block->ReadLast());
}

}  // namespace
}  // namespace kr
