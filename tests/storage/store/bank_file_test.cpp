/*
 * Checks the layout and behaviour of object, data and journal banks on real files in a temporary
 * folder. A bank begins with a 1024-byte text header; in an object bank the records follow on
 * 64-byte clusters numbered from 1, so cluster n starts at 1024 + (n - 1) * 64. Opening for
 * writing puts -1 into the number field and Close replaces it with a real number, which is how a
 * bank dropped in between is recognised. Tests usually write through one bank object, then inspect
 * the bytes or open a second bank on the same path, sometimes after damaging the file.
 */
#include "storage/store/bank_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "foundation/base/byte_coding.h"
#include "foundation/base/utils.h"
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
using storetest::StoredText;
using storetest::TTempFolder;
using storetest::WriteWholeFile;

// Fixed, so that the header can be compared byte for byte. Its 38 characters fill offsets 35 to
// 72.
constexpr const char* kIdentity = "{00000000-1111-2222-3333-444444444444}";

class BankFileTest : public ::testing::Test {
 protected:
  BankFileTest() : Communicator(SmallParams(Folder.Path)) { Communicator.SetIdentity(kIdentity); }

  // Gives the first 1024 bytes, or fewer when the file is shorter, so callers that compare offsets
  // check the length first.
  std::string Header(const std::string& path) {
    const auto bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 1024));
  }

  // Must stay ahead of Communicator, whose initializer reads Folder.Path: members are built in the
  // order of their declaration. They are destroyed in reverse, so the folder outlives the
  // communicator.
  TTempFolder Folder;
  TKrsCommunicator Communicator;
};

TEST_F(BankFileTest, NewBankHeaderBytes) {
  const std::string path = Folder.File("00001.kro");
  {
    auto bank = MakeBank<TKRObjBank>(path, &Communicator);
    // Open for writing from its creation: the number field reads -1 on disk.
    EXPECT_EQ(-1, std::stoi(Header(path).substr(25, 8)));
    bank->Close(7);
  }
  // Fields have fixed widths and are padded with spaces, so the text up to the save counter takes
  // 88 characters. The other 936 bytes of the header are spaces as well.
  const std::string expected =
      "Object Bank         "                      //   0: kind name
      "  "                                        //  20
      "1 "                                        //  22: created flag
      " "                                         //  24
      "7       "                                  //  25: number
      "  "                                        //  33
      "{00000000-1111-2222-3333-444444444444}"    //  35: store identity
      "       "                                   //  73
      "1       ";                                 //  80: save counter
  const std::string header = Header(path);
  ASSERT_EQ(1024u, header.size());
  EXPECT_EQ(expected, header.substr(0, expected.size()));
  EXPECT_EQ(std::string(1024 - expected.size(), ' '), header.substr(expected.size()));
  EXPECT_EQ(1024u, std::filesystem::file_size(path));  // the header alone
}

TEST_F(BankFileTest, RecordBytes) {
  const std::string path = Folder.File("00001.kro");
  {
    auto bank = MakeBank<TKRObjBank>(path, &Communicator);
    TCellHolder tree(MakeStoredTree(5));
    bank->WriteRecord(1, tree.get(), 0, 5);
    bank->Close(1);
  }
  const auto bytes = ReadWholeFile(path);
  ASSERT_EQ(1024u + 64u, bytes.size());  // one 64-byte cluster
  std::vector<std::uint8_t> expected = {
      44, 0, 0, 0,                    // size of the packed tree
      0x45, 0x0A, 0x02, 0,            // checksum 0x20A45
      5, 0, 0, 0,                     // id
      44, 0, 0, 100,                  // tree: kind 100, 44 bytes
      0, 0, 0, 0,                     // no root
      36, 0, 0, 0,                    // user-data cell of 32 bytes
      5, 0, 0, 0,                     // ... beginning with the object id
  };
  // The record header takes 12 bytes and the tree 44, which makes 56. The remaining 8 bytes of the
  // cluster are zeros.
  expected.resize(64, 0);
  EXPECT_EQ(expected, std::vector<std::uint8_t>(bytes.begin() + 1024, bytes.end()));
}

TEST_F(BankFileTest, ObjectsAndListObjectsRoundTrip) {
  const std::string path = Folder.File("00001.kro");
  // Two ordinary identifiers and two list identifiers, including both sides of the border at
  // 0x3FFFFFFF.
  const std::uint32_t ids[] = {1, 0x3FFFFFFE, 0x7FFFFFFF, 0x3FFFFFFF};
  std::vector<std::uint32_t> clusters;
  {
    auto bank = MakeBank<TKRObjBank>(path, &Communicator);
    std::uint32_t cluster = 1;
    for (std::uint32_t id : ids) {
      // The text length follows from the id: 51 characters for id 1, 56 for 0x3FFFFFFE. The
      // reading loop repeats the formula to build the tree it compares with, so both places must
      // change together.
      TCellHolder tree(MakeStoredTree(id, std::string(50 + id % 7, 'z')));
      bank->WriteRecord(cluster, tree.get(), 0, id);
      clusters.push_back(cluster);
      // A record may take several clusters and is addressed by its first one. The starts are
      // therefore collected while writing, as the reader has no other way to know them here.
      cluster += ClustersOf(tree.get(), 64);
    }
    bank->Close(3);
  }
  TKRObjBank bank(path, &Communicator);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    TRecordHeader header;
    TCellHolder tree(bank.ReadRecord(clusters[i], &header));
    EXPECT_EQ(ids[i], header.Id);
    EXPECT_EQ(ids[i], TreeHeadNumber(tree.get()));
    TCellHolder expected(MakeStoredTree(ids[i], std::string(50 + ids[i] % 7, 'z')));
    EXPECT_TRUE(SameCell(expected.get(), tree.get()));
  }
  EXPECT_FALSE(bank.Writable());  // reading never opens for writing
  EXPECT_EQ(3, bank.Number());
}

// Reads go through a view of the file; it must follow the writes of the same bank: records
// appended past it, a record rewritten in place, and a cut that leaves a cluster outside the
// data (refused as damage, never read from beyond the end of the file).
TEST_F(BankFileTest, ReadsFollowWritesGrowthAndCuts) {
  auto bank = MakeBank<TKRObjBank>(Folder.File("00001.kro"), &Communicator);
  auto write = [&](std::uint32_t cluster, std::uint32_t id, const std::string& text) {
    TCellHolder tree(MakeStoredTree(id, text));
    bank->WriteRecord(cluster, tree.get(), 0, id);
  };
  // Compares the whole tree, so a wrong header or id fails as surely as a wrong text.
  auto readsAs = [&](std::uint32_t cluster, std::uint32_t id, const std::string& text) {
    TCellHolder tree(bank->ReadRecord(cluster));
    TCellHolder expected(MakeStoredTree(id, text));
    return SameCell(expected.get(), tree.get());
  };
  write(1, 7, "первая");
  EXPECT_TRUE(readsAs(1, 7, "первая"));
  write(2, 8, "вторая");  // past the view made by the first read
  EXPECT_TRUE(bank->ClusterExists(2));
  EXPECT_TRUE(readsAs(2, 8, "вторая"));
  write(1, 7, "ПЕРВАЯ");  // in place, inside the view
  EXPECT_TRUE(readsAs(1, 7, "ПЕРВАЯ"));
  EXPECT_EQ(7u, bank->ReadRecordHeader(1).Id);
  // Leaves 64 bytes of data, which is cluster 1 alone. Cluster 2 would start at 1024 + 64 = 1088,
  // the offset named in the expected message.
  bank->SetDataSize(64);
  EXPECT_FALSE(bank->ClusterExists(2));
  // The holder frees the tree should the read succeed against expectation.
  EXPECT_THROW_MSG(TCellHolder(bank->ReadRecord(2)), Exception,
                   "Повреждена запись в файле " + bank->FileName() +
                       ", смещение 1088: заголовок записи за концом данных (64 байт данных)");
  // The cut cluster can be written again, and the read that follows must see the new record and
  // not the one from before the cut.
  write(2, 9, "третья");
  EXPECT_TRUE(readsAs(2, 9, "третья"));
  bank->Close(1);
  // Opened again for reading only.
  TKRObjBank again(Folder.File("00001.kro"), &Communicator);
  TCellHolder tree(again.ReadRecord(2));
  EXPECT_EQ(9u, TreeHeadNumber(tree.get()));
}

// Under write-behind, records that continue one another at the end of the data wait and reach
// the file in one write; the bank's size counts them, a read of them or a write elsewhere past
// the end writes them first, and a rewrite of a waiting record changes it where it waits.
TEST_F(BankFileTest, WriteBehindJoinsAppendedRecordsIntoOneWrite) {
  const std::string path = Folder.File("00001.kro");
  auto bank = MakeBank<TKRObjBank>(path, &Communicator);
  bank->OpenForWrite();
  bank->SetWriteBehind(true);
  auto write = [&](std::uint32_t cluster, std::uint32_t id, const std::string& text) {
    TCellHolder tree(MakeStoredTree(id, text));
    bank->WriteRecord(cluster, tree.get(), 0, id);
    return cluster;
  };
  auto append = [&](std::uint32_t id, const std::string& text) {
    // UsedClusters includes the waiting records, so successive appends continue one another
    // although nothing has reached the file yet.
    return write(bank->UsedClusters() + 1, id, text);
  };
  auto text = [&](std::uint32_t cluster) {
    TCellHolder tree(bank->ReadRecord(cluster));
    return StoredText(tree.get());
  };
  // Counting starts after the bank has been created and opened, so the header writes do not enter
  // the numbers below.
  plat::TFileFaultScope counting;
  const std::uint32_t first = append(1, "первая");
  const std::uint32_t second = append(2, "вторая");
  const std::uint32_t third = append(3, "третья");
  write(second, 2, "ВТОРАЯ");  // a waiting record rewritten in place
  // Four records were handed over by now, one of them a rewrite, and none has caused a write.
  EXPECT_EQ(0, counting.Calls(plat::TFileCallKind::kWrite));
  EXPECT_TRUE(bank->HasPending());
  EXPECT_LT(second, third);
  EXPECT_LT(third, bank->UsedClusters() + 1);
  EXPECT_EQ(1024u, std::filesystem::file_size(path));  // the header alone
  EXPECT_TEXT_EQ("ВТОРАЯ", text(second));  // the read writes what waits, in one call
  EXPECT_EQ(1, counting.Calls(plat::TFileCallKind::kWrite));
  EXPECT_FALSE(bank->HasPending());
  const std::uint32_t fourth = append(4, "четвертая");
  // Past the end, not continuing what waits: that goes first.
  const std::uint32_t fifth = write(bank->UsedClusters() + 3, 5, "через промежуток");
  // One call for the first three records, one for the waiting fourth and one for the fifth. The
  // fifth starts two clusters beyond the next free one, so it cannot be joined to the fourth.
  EXPECT_EQ(3, counting.Calls(plat::TFileCallKind::kWrite));
  EXPECT_TEXT_EQ("четвертая", text(fourth));
  EXPECT_TEXT_EQ("через промежуток", text(fifth));
  const std::uint32_t last = append(6, "последняя");
  bank->Close(5);
  // The last record was appended with no read after it, so finding it through a new bank shows
  // that Close writes out what waits.
  TKRObjBank again(path, &Communicator);
  EXPECT_EQ(5, again.Number());
  for (auto [cluster, expected] : {std::pair<std::uint32_t, const char*>{first, "первая"},
                                   {second, "ВТОРАЯ"}, {third, "третья"}, {last, "последняя"}}) {
    TCellHolder tree(again.ReadRecord(cluster));
    EXPECT_TEXT_EQ(expected, StoredText(tree.get())) << cluster;
  }
}

// Waiting records that cannot be written make the bank refuse further writes and a clean
// close: the file keeps -1, so the store rebuilds it rather than trusting a number.
TEST_F(BankFileTest, AFailedWriteBehindLeavesTheBankUnclosed) {
  const std::string path = Folder.File("00001.kro");
  auto bank = MakeBank<TKRObjBank>(path, &Communicator);
  bank->OpenForWrite();
  bank->SetWriteBehind(true);
  TCellHolder tree(MakeStoredTree(1, "ждет"));
  bank->WriteRecord(1, tree.get(), 0, 1);
  {
    // Makes the write fail with ENOSPC, as on a full disk. The block limits the fault to this one
    // attempt.
    plat::TFileFaultScope full({plat::TFileCallKind::kWrite, 1, ENOSPC,
                                plat::TFileFaultMode::kFull, {}});
    EXPECT_THROW(bank->WritePending(), plat::EInOutError);
  }
  EXPECT_FALSE(bank->WriteFailure().empty());
  // The records that could not be written are dropped and not kept for another try; the recorded
  // failure is what remains.
  EXPECT_FALSE(bank->HasPending());
  // The fault has been lifted by now, so this refusal comes from the failure the bank remembers
  // and not from the disk.
  EXPECT_THROW(bank->WriteRecord(3, tree.get(), 0, 1), Exception);
  EXPECT_THROW(bank->Close(1), Exception);
  TKRObjBank again(path, &Communicator);
  EXPECT_EQ(-1, again.Number());
}

TEST_F(BankFileTest, SizesAndClusters) {
  auto bank = MakeBank<TKRObjBank>(Folder.File("00001.kro"), &Communicator);
  // An object bank grows by whole clusters, so 100 bytes become 128, or two clusters. Clusters
  // count from 1, which is why 0 does not exist.
  bank->SetDataSize(100);
  EXPECT_EQ(128, bank->DataSize());
  EXPECT_EQ(2u, bank->UsedClusters());
  EXPECT_TRUE(bank->ClusterExists(2));
  EXPECT_FALSE(bank->ClusterExists(3));
  EXPECT_FALSE(bank->ClusterExists(0));
  // 32 clusters of 64 bytes make 2048, and the header's 1024 are taken off, which leaves 1024
  // bytes for data.
  EXPECT_EQ(64 * 32 - 1024, bank->GetCapacity());
  auto bytes = MakeBank<TKRDATBank>(Folder.File("00001.kra"), &Communicator);
  // The data bank keeps its size to the byte: 101 stays 101 where an object bank would round up.
  bytes->SetDataSize(101);
  EXPECT_EQ(101, bytes->DataSize());
  EXPECT_EQ(64 * 32 - 1024, bytes->GetCapacity());  // counted with the store's cluster size
}

TEST_F(BankFileTest, OpenMissingAndCrashMarks) {
  const std::string path = Folder.File("00002.kro");
  // Building a bank object does not need the file. EnsureOpen refuses a missing one, while
  // OpenForWrite creates it.
  TKRObjBank missing(path, &Communicator);
  EXPECT_THROW_MSG(missing.EnsureOpen(), Exception, "нет файла для чтения: " + path);
  missing.OpenForWrite();
  EXPECT_TRUE(plat::FileExists(path));
  EXPECT_EQ("Object Bank", missing.KindName());
  missing.Close(4);
  {
    // A bank dropped between OpenForWrite and Close, as in a crash.
    TKRObjBank bank(path, &Communicator);
    bank.OpenForWrite();
    // The number found on opening stays available in memory, although the field on disk already
    // reads -1.
    EXPECT_EQ(4, bank.NumberAtOpen());
  }
  TKRObjBank after(path, &Communicator);
  EXPECT_EQ(-1, after.Number());
}

TEST_F(BankFileTest, CloseWithoutChangeKeepsNumberAndCounter) {
  const std::string path = Folder.File("00001.kro");
  // The temporary bank is closed with 9 and destroyed at the end of the statement, so the next
  // bank starts from the file alone.
  MakeBank<TKRObjBank>(path, &Communicator)->Close(9);
  TKRObjBank bank(path, &Communicator);
  EXPECT_EQ(1, bank.SaveCounter());
  bank.EnsureOpen();
  bank.Close(20);  // opened for reading only: nothing is written
  EXPECT_EQ(9, bank.Number());
  EXPECT_EQ(1, bank.SaveCounter());
  TCellHolder tree(MakeStoredTree(2));
  // WriteRecord opens the bank for writing by itself. From here there is a change to save, so
  // Close stores 20 and raises the counter from 1 to 2.
  bank.WriteRecord(1, tree.get(), 0, 2);
  bank.Close(20);
  EXPECT_EQ(20, bank.Number());
  EXPECT_EQ(2, bank.SaveCounter());
}

TEST_F(BankFileTest, ReadOnlyStoreRefusesWritesBeforeTouchingFiles) {
  const std::string path = Folder.File("00001.kro");
  MakeBank<TKRObjBank>(path, &Communicator)->Close(1);
  // A copy of the bytes to compare with at the end; it would also reveal a change in the header,
  // such as -1 in the number field.
  const auto before = ReadWholeFile(path);
  TKRSParams params = SmallParams(Folder.Path);
  params.ReadOnly = true;
  // A second communicator over the same folder, differing in the read-only flag, so the file
  // written above is the one it refuses to change.
  TKrsCommunicator readOnly(params);
  TKRObjBank bank(path, &readOnly);
  TCellHolder tree(MakeStoredTree(1));
  EXPECT_THROW_MSG(bank.WriteRecord(1, tree.get(), 0, 1), Exception,
                   "Попытка внести изменения в ReadOnly режиме.");
  EXPECT_THROW_MSG(MakeBank<TKRObjBank>(Folder.File("00002.kro"), &readOnly), Exception,
                   "Попытка внести изменения в ReadOnly режиме.");
  EXPECT_FALSE(plat::FileExists(Folder.File("00002.kro")));
  // With nothing opened for writing, Close leaves the stored number alone; the 5 does not reach
  // the file.
  bank.Close(5);
  EXPECT_EQ(before, ReadWholeFile(path));
}

TEST_F(BankFileTest, WriteRecordRefusesUnpackedTrees) {
  auto bank = MakeBank<TKRObjBank>(Folder.File("00001.kro"), &Communicator);
  // Held as a plain pointer, so the test frees it itself. WriteRecord does not take ownership of a
  // tree, here or when it succeeds.
  PCellTree tree = NewCellTree(32);
  // The route is needed only while the cell is placed; it is a separate allocation and is freed
  // right after.
  TRoute route = RouteFromArray({1});
  SetCellAtPath(tree, route, IntegerToCell(1));
  FreeRoute(route);
  ASSERT_FALSE(CellTreeIsPacked(tree));
  EXPECT_THROW_MSG(bank->WriteRecord(1, tree, 0, 0), Exception, "not ObjPAcked");
  FreeCellTree(tree);
  EXPECT_THROW_MSG(bank->ReadRecordHeader(0), Exception, "AClaster = 0");
}

// Each case damages the stored record of object 5 (cluster 1, 44-byte tree, 1 cluster) and
// expects ReadRecord to refuse it with the file offset 1024 and the reason.
struct TDamage {
  const char* name;
  // Changes the file image in place and may shorten it. Lambdas without captures convert to this
  // pointer, so an entry of the table cannot carry state of its own.
  void (*apply)(std::vector<std::uint8_t>& file);
  const char* reason;  // a part of the message
};

// Low byte first, the order in which the record fields are stored.
void PutU32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
  StoreLE32(file.data() + at, v);
}

// The record starts at 1024 with the size at +0, the checksum at +4, the id at +8 and the tree
// from +12. Cut to 30 bytes, the header is whole but the tree is not; cut to 8, the header itself
// is incomplete. A size of 60 would need 72 bytes where 64 are present.
const TDamage kDamages[] = {
    {"truncated", [](auto& f) { f.resize(1024 + 30); }, "выходит за конец данных"},
    {"header cut", [](auto& f) { f.resize(1024 + 8); }, "за концом данных"},
    {"size past end", [](auto& f) { PutU32(f, 1024, 60); }, "выходит за конец данных"},
    {"huge size", [](auto& f) { PutU32(f, 1024, 0xFFFFFFF0); }, "Слишком большой объект"},
    {"bad checksum", [](auto& f) { f[1024 + 12 + 30] ^= 1; }, "контрольная сумма"},
    {"id mismatch", [](auto& f) { PutU32(f, 1024 + 8, 6); }, "не совпадает с номером 6"},
    {"free run", [](auto& f) {
       // A free run is told by marker values in the checksum and id fields. The size is left at
       // 44, so it is not the size that causes the refusal.
       PutU32(f, 1024 + 4, kFreeRunChecksumTag);
       PutU32(f, 1024 + 8, kFreeRunIdTag);
     }, "свободный участок"},
    {"tiny size", [](auto& f) { PutU32(f, 1024, 3); }, "не годится для дерева"},
    {"broken tree", [](auto& f) {
       // Root reference into the middle of nowhere, checksum made to match.
       PutU32(f, 1024 + 12 + 4, 40);
       // Computed after the root reference was changed, so the checksum matches and the check of
       // the tree itself has to find the damage. Offset 40 lies inside the user-data cell, which
       // fills bytes 8 to 43 of the tree.
       PutU32(f, 1024 + 4, BufferChecksum(f.data() + 1024 + 12, 44));
     }, "Повреждено дерево ячеек"},
};

TEST_F(BankFileTest, DamagedRecordsAreRefusedWithOffsetAndReason) {
  const std::string path = Folder.File("00001.kro");
  {
    auto bank = MakeBank<TKRObjBank>(path, &Communicator);
    TCellHolder tree(MakeStoredTree(5));
    bank->WriteRecord(1, tree.get(), 0, 5);
    bank->Close(1);
  }
  const auto good = ReadWholeFile(path);
  for (const TDamage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    // Each case starts from the undamaged bytes, so the damage does not add up. The bank is opened
    // anew as well and carries nothing over from the case before.
    auto bytes = good;
    damage.apply(bytes);
    WriteWholeFile(path, bytes);
    TKRObjBank bank(path, &Communicator);
    try {
      TCellHolder tree(bank.ReadRecord(1));
      // Records the failure without leaving the test, so the other cases still run.
      ADD_FAILURE() << "read a damaged record";
    } catch (const Exception& e) {
      EXPECT_NE(std::string::npos, e.Message.find(damage.reason)) << e.Message;
      // The refusal of an oversized record is not expected to name the offset, so only its reason
      // is checked.
      if (std::string(damage.reason) != "Слишком большой объект") {
        EXPECT_NE(std::string::npos, e.Message.find("смещение 1024")) << e.Message;
      }
    }
  }
}

TEST_F(BankFileTest, ShortOrGarbledHeaderIsRefused) {
  const std::string path = Folder.File("00001.kro");
  // 100 bytes cannot hold the 1024-byte header, so opening fails before any field matters.
  WriteWholeFile(path, std::vector<std::uint8_t>(100, ' '));
  TKRObjBank shortBank(path, &Communicator);
  EXPECT_ANY_THROW(shortBank.EnsureOpen());
  std::vector<std::uint8_t> header(1024, ' ');
  // Offset 25 is the number field. The length is right this time, and it is the letter after the
  // digits that makes the header unreadable.
  std::memcpy(header.data() + 25, "12x", 3);
  WriteWholeFile(path, header);
  TKRObjBank garbled(path, &Communicator);
  EXPECT_ANY_THROW(garbled.CheckHeader());
}

class TransactBankTest : public BankFileTest {
 protected:
  // Fills a journal with the records first to last, without gaps. The bank comes back still open
  // for writing, so a test that wants a properly closed file must call Close; dropping it leaves
  // -1 in the number field.
  std::unique_ptr<TKRTransactBank> NewJournal(std::uint32_t first, std::uint32_t last,
                                              bool flush = true) {
    auto bank = MakeBank<TKRTransactBank>(Folder.File("00001.krj"), &Communicator);
    for (std::uint32_t n = first; n <= last; ++n) {
      TCellHolder tree(MakeStoredTree(n, std::string(n % 5 + 1, 't'), 20));
      bank->Append(n, tree.get(), flush);
    }
    return bank;
  }
};

TEST_F(TransactBankTest, AppendReadAndFind) {
  auto bank = NewJournal(10, 14);
  EXPECT_EQ(10u, bank->FirstNo());
  EXPECT_EQ(14u, bank->LastNo());
  // ReadNext continues from the bank's current place, so the walk has to be sent back to the first
  // record.
  bank->Rewind();
  std::vector<std::uint32_t> seen;
  while (bank->ReadNext()) seen.push_back(bank->CurrentNo());
  EXPECT_EQ((std::vector<std::uint32_t>{10, 11, 12, 13, 14}), seen);
  TCellHolder found(bank->FindRecord(12));
  ASSERT_TRUE(found);
  EXPECT_EQ(12u, TreeHeadNumber(found.get()));
  // Numbers just outside 10..14 give null; asking for a record the journal does not hold is no
  // error.
  EXPECT_EQ(nullptr, bank->FindRecord(9));
  EXPECT_EQ(nullptr, bank->FindRecord(15));
  EXPECT_TRUE(bank->Scan(true));
}

TEST_F(TransactBankTest, LastPositionOnlyWithFlush) {
  auto bank = NewJournal(1, 2, true);
  const std::int64_t flushed = bank->LastRecordPosition();
  TCellHolder tree(MakeStoredTree(3, {}, 20));
  // Without flush the record is added but the stored last position stays where it was.
  // WriteLastPosition moves it forward later, so several appends can share one update.
  bank->Append(3, tree.get(), false);
  EXPECT_EQ(flushed, bank->LastRecordPosition());
  bank->WriteLastPosition();
  EXPECT_GT(bank->LastRecordPosition(), flushed);
  EXPECT_EQ(3u, bank->LastNo());
}

TEST_F(TransactBankTest, RepairEmptiesABankWhoseLastPositionPointsPastTheData) {
  NewJournal(1, 3)->Close(3);
  const std::string path = Folder.File("00001.krj");
  auto bytes = ReadWholeFile(path);
  const char far[] = "99999   ";
  // Offset 90 holds the last record position as 8 characters padded with spaces. Just 8 bytes are
  // copied, which leaves out the terminating zero of the array.
  std::memcpy(bytes.data() + 90, far, 8);
  // Puts the number field back to -1, the mark of a bank that was not closed.
  std::memcpy(bytes.data() + 25, "-1      ", 8);
  WriteWholeFile(path, bytes);
  TKRTransactBank bank(path, &Communicator);
  bank.Repair();
  // The position leads nowhere, so no record can be kept: the bank ends up empty with number 0,
  // although three whole records were in it.
  EXPECT_EQ(0, bank.DataSize());
  EXPECT_EQ(0, bank.Number());
}

TEST_F(TransactBankTest, RepairCutsATailAndSetsTheNumber) {
  {
    auto bank = NewJournal(1, 2, true);
    TCellHolder tree(MakeStoredTree(3, {}, 20));
    bank->Append(3, tree.get(), false);  // written, but the last position still names 2
  }  // dropped without Close: the number field reads -1
  TKRTransactBank bank(Folder.File("00001.krj"), &Communicator);
  EXPECT_EQ(-1, bank.Number());
  // The last position decides what is kept. Record 3 is complete in the file but lies beyond that
  // position, so it is cut off and the number becomes 2.
  bank.Repair();
  EXPECT_EQ(2, bank.Number());
  EXPECT_EQ(2u, bank.LastNo());
  bank.Rewind();
  int count = 0;
  while (bank.ReadNext()) ++count;
  EXPECT_EQ(2, count);
}

TEST_F(TransactBankTest, CutAfterAndScanOfDamage) {
  auto bank = NewJournal(1, 5);
  bank->CutAfter(3);
  EXPECT_EQ(3u, bank->LastNo());
  // The cut sets the number too, before Close is called.
  EXPECT_EQ(3, bank->Number());
  bank->Close(3);
  const std::string path = Folder.File("00001.krj");
  auto bytes = ReadWholeFile(path);
  bytes[1024 + 12 + 20] ^= 0x40;  // inside the first record's tree
  WriteWholeFile(path, bytes);
  TKRTransactBank damaged(path, &Communicator);
  // Damage is reported in two ways: a scan answers false, while a lookup of the damaged record
  // throws.
  EXPECT_FALSE(damaged.Scan(false));
  EXPECT_ANY_THROW(damaged.FindRecord(1));
}

}  // namespace
}  // namespace kr
