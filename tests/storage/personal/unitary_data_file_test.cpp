/*
 * Checks the data file and its two index files byte by byte, then damages, cuts or swaps them and
 * opens the store again. Records are appended to the data file, and a commit makes them count by
 * moving the version and the committed length in the header. Objs.dat and Lists.dat map ids to
 * record offsets and can be rebuilt from the data file, so index damage is mostly repaired while
 * damage to committed data is refused. Most tests write through one store, close it so that the
 * files are complete, and inspect the result through a second one.
 */
#include "storage/personal/unitary_data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/base/errors.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A stored object: user data {id, 0, version, payload}.
TCellHolder MakeFileObject(TObjId id, std::uint32_t payload) {
  // The user data is 16 bytes. The version at offset 8 is not set here, because WriteAtNextVersion
  // stamps it; the payload goes to offset 12.
  TCellHolder tree(NewCellTree(16));
  SetTreeHeadNumber(tree.get(), id);
  std::memcpy(CellTreeUserData(tree.get()) + 12, &payload, 4);
  return tree;
}

// Every record of MakeObject is this long: tree header 8, user-data cell 4 + 16.
constexpr std::int64_t kDataRecordSize = 28;

// Offset 24 is the 8-byte tree header, the 4-byte head of the user-data cell and the 12 bytes
// before the payload.
std::uint32_t DataFilePayload(PConstCellTree tree) {
  std::uint32_t payload = 0;
  std::memcpy(&payload, reinterpret_cast<const std::uint8_t*>(tree) + 24, 4);
  return payload;
}

// Copies the bytes instead of casting the pointer, because the fields lie at unaligned offsets
// such as 205.
template <class T>
T At(const std::string& bytes, std::size_t offset) {
  T v{};
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

class UnitaryStoreTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    MakeFolder("sdb");
  }
  // The false flag selects the normal index file names; true adds "tmp" to them.
  std::unique_ptr<TUnitaryStore> Open() {
    return std::make_unique<TUnitaryStore>(Path("sdb/SDataStore.krb"), false);
  }
  // Writes the objects at the next version and commits.
  static void CommitObjects(TUnitaryStore& store,
                            std::initializer_list<std::pair<TObjId, std::uint32_t>> objects) {
    // However many objects are passed, the version rises by one.
    store.BeginCommit();
    for (const auto& [id, payload] : objects) {
      store.WriteAtNextVersion(id, MakeFileObject(id, payload).get());
    }
    store.Commit();
  }
  // The payload of the object, or -1 when the store has none.
  static std::int64_t PayloadOf(TUnitaryStore& store, TObjId id) {
    // Payloads are unsigned 32-bit values widened to 64 bits, so -1 cannot be mistaken for a
    // stored one. The holder frees the tree that Read returns.
    TCellHolder tree(store.Read(id));
    return tree ? static_cast<std::int64_t>(DataFilePayload(tree.get())) : -1;
  }
  std::int64_t DataSize() { return std::filesystem::file_size(SystemPath("sdb/SDataStore.krb")); }
};

TEST_F(UnitaryStoreTest, FreshStoreHeaders) {
  // Opening creates the files and the immediate close completes them, so the bytes can be
  // compared.
  Open().reset();
  const std::string data = Get("sdb/SDataStore.krb");
  ASSERT_EQ(205u, data.size());
  std::string expected(205, '\0');
  const std::int32_t mark = -1;
  const std::int64_t committed = 205;
  // The header starts with the mark -1, then the version at 4 (0 here) and the committed length at
  // 8. With no records that length is the header itself, 205. The text at 117 has its length in
  // the byte before it.
  std::memcpy(expected.data(), &mark, 4);
  std::memcpy(expected.data() + 8, &committed, 8);
  const std::string text = "Korvalenta Unitary Data Store Version = -1";
  expected[116] = static_cast<char>(text.size());
  expected.replace(117, text.size(), text);
  EXPECT_EQ(expected, data);

  for (const char* name : {"sdb/Objs.dat", "sdb/Lists.dat"}) {
    const std::string dat = Get(name);
    std::string expectedDat(213, '\0');
    const std::string datText = "Korvalenta DAT File";
    expectedDat[112] = static_cast<char>(datText.size());
    expectedDat.replace(113, datText.size(), datText);
    EXPECT_EQ(expectedDat, dat) << name;  // version 0: not reliable at the next open
  }
}

TEST_F(UnitaryStoreTest, RecordAndIndexBytes) {
  {
    auto store = Open();
    // Id 1 is skipped to force a hole in the object index, and 0x7FFFFFFF is the first list, which
    // goes to the other index file.
    CommitObjects(*store, {{2, 20}, {0x7FFFFFFF, 30}});
    EXPECT_EQ(1, store->Version);
  }
  const std::string data = Get("sdb/SDataStore.krb");
  ASSERT_EQ(205u + 2 * kDataRecordSize, data.size());
  EXPECT_EQ(1, At<std::int32_t>(data, 4));
  EXPECT_EQ(205 + 2 * kDataRecordSize, At<std::int64_t>(data, 8));
  // The first record: a kind-100 tree of 28 bytes whose user data is {2, 0, 1, 20}.
  EXPECT_EQ(0x6400001Cu, At<std::uint32_t>(data, 205));
  // The user data begins 12 bytes into the record, so the id is at 205 + 12 and the version 8
  // bytes further, at 205 + 20.
  EXPECT_EQ(2u, At<std::uint32_t>(data, 205 + 12));
  EXPECT_EQ(1u, At<std::uint32_t>(data, 205 + 20));

  const std::string objs = Get("sdb/Objs.dat");
  ASSERT_EQ(213u + 16, objs.size());
  EXPECT_EQ(1, At<std::int32_t>(objs, 0));  // version at the clean close
  EXPECT_EQ(2, At<std::int32_t>(objs, 4));  // records
  EXPECT_EQ(3, At<std::int32_t>(objs, 8));  // entries: objects 1 and 2, list 1
  // Entry n of the index lies at 213 + 8 * (n - 1) and holds a file offset. Object 1 was not
  // written, so its entry is 0; object 2 has the first record, at 205.
  EXPECT_EQ(0, At<std::int64_t>(objs, 213));
  EXPECT_EQ(205, At<std::int64_t>(objs, 221));
  const std::string lists = Get("sdb/Lists.dat");
  ASSERT_EQ(213u + 8, lists.size());
  // The list was written second, so its record follows the first one at 205 + 28 = 233.
  EXPECT_EQ(205 + kDataRecordSize, At<std::int64_t>(lists, 213));
}

TEST_F(UnitaryStoreTest, WriteReadAcrossReopen) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}, {3, 30}, {0x7FFFFFFE, 40}});
    CommitObjects(*store, {{1, 11}});
    EXPECT_EQ(11, PayloadOf(*store, 1));
    EXPECT_EQ(-1, PayloadOf(*store, 2));    // a hole
    EXPECT_EQ(-1, PayloadOf(*store, 500));  // beyond the index
    EXPECT_EQ(-1, PayloadOf(*store, 0x7FFFFFFF));
    // Delete leaves the record and its index entry in place, and the reads below show that this
    // holds after reopening too.
    store->Delete(3);
    EXPECT_EQ(30, PayloadOf(*store, 3));  // the last record stays readable
  }
  auto store = Open();
  EXPECT_EQ(2, store->Version);
  // Counts records in the file, not objects: three from the first commit and one from the second,
  // though only three ids exist.
  EXPECT_EQ(4, store->RecordCount);
  // The counters are set from the outermost ids in use: 3 gives 4, and 0x7FFFFFFE gives the next
  // lower list id.
  EXPECT_EQ(4u, store->NextObjectId);
  EXPECT_EQ(0x7FFFFFFDu, store->NextListId);
  EXPECT_EQ(11, PayloadOf(*store, 1));
  EXPECT_EQ(30, PayloadOf(*store, 3));
  EXPECT_EQ(40, PayloadOf(*store, 0x7FFFFFFE));
  TCellHolder tree(store->Read(1));
  EXPECT_EQ(2u, TreeObjVersion(tree.get()));
}

TEST_F(UnitaryStoreTest, IdsOfNeitherKindAndForeignHeadsAreRefused) {
  auto store = Open();
  EXPECT_THROW_MSG(store->Read(0), EKRException, "CASE OUT OF RANGE: IDO_gType(IDO)");
  EXPECT_THROW_MSG(store->Read(0x80000001), EKRException, "CASE OUT OF RANGE: IDO_gType(IDO)");
  EXPECT_THROW(store->Write(5, MakeFileObject(6, 0).get()), EKRException);
  // The refused write must not have reached the file, which is still just the header.
  EXPECT_EQ(205, DataSize());
}

TEST_F(UnitaryStoreTest, UncommittedTailIsCutAtOpen) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}});
    // These two writes have no Commit after them. The open store already returns them, but the
    // header still gives the length after the first record.
    store->WriteAtNextVersion(1, MakeFileObject(1, 99).get());
    store->WriteAtNextVersion(2, MakeFileObject(2, 98).get());
    EXPECT_EQ(99, PayloadOf(*store, 1));
  }
  EXPECT_EQ(205 + 3 * kDataRecordSize, DataSize());
  auto store = Open();
  // Opening cuts the file from 289 bytes to the committed 233. The index must follow, so object 1
  // goes back to its older record and id 2 is free again.
  EXPECT_EQ(205 + kDataRecordSize, DataSize());
  EXPECT_EQ(10, PayloadOf(*store, 1));
  EXPECT_EQ(-1, PayloadOf(*store, 2));
  EXPECT_EQ(2u, store->NextObjectId);
}

TEST_F(UnitaryStoreTest, LostIndexIsRebuiltKeepingTheLatestRecords) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}, {2, 20}});
    CommitObjects(*store, {{1, 11}, {0x7FFFFFFF, 50}});
    // Written twice in one commit: the later record is the object's state.
    CommitObjects(*store, {{2, 21}, {2, 22}});
  }
  // Without index files the offsets can come only from walking the data file. Later records
  // replace earlier ones of the same id, which also settles the two writes of object 2 within one
  // version.
  std::filesystem::remove(SystemPath("sdb/Objs.dat"));
  std::filesystem::remove(SystemPath("sdb/Lists.dat"));
  auto store = Open();
  EXPECT_EQ(11, PayloadOf(*store, 1));
  EXPECT_EQ(22, PayloadOf(*store, 2));
  EXPECT_EQ(50, PayloadOf(*store, 0x7FFFFFFF));
  EXPECT_EQ(6, store->RecordCount);
}

TEST_F(UnitaryStoreTest, IndexCutOrGrownByWholeEntriesIsRebuilt) {
  // The headers say the index was closed cleanly, but an index file lost or gained whole entries:
  // the index cannot be trusted (a lost entry would hide an object and free its id for reuse).
  const struct {
    const char* file;
    int entriesDelta;
  } cases[] = {{"sdb/Objs.dat", -1}, {"sdb/Lists.dat", -1}, {"sdb/Objs.dat", +2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.entriesDelta));
    std::filesystem::remove_all(SystemPath("sdb"));
    MakeFolder("sdb");
    {
      auto store = Open();
      CommitObjects(*store, {{1, 10}, {2, 20}, {3, 30}, {0x7FFFFFFF, 50}, {0x7FFFFFFE, 60}});
    }
    std::string index = Get(c.file);
    // Removing one entry loses object 3 or list 2, the ids read back below. Adding two zero
    // entries would raise the object count from 3 to 5.
    if (c.entriesDelta < 0)
      index.resize(index.size() - 8 * static_cast<std::size_t>(-c.entriesDelta));
    else
      index.append(8 * static_cast<std::size_t>(c.entriesDelta), '\0');
    Put(c.file, index);
    auto store = Open();
    EXPECT_EQ(30, PayloadOf(*store, 3));
    EXPECT_EQ(60, PayloadOf(*store, 0x7FFFFFFE));
    EXPECT_EQ(3u, store->Index.ObjectCount());
  }
}

TEST_F(UnitaryStoreTest, IndexOfAnotherVersionIsRebuilt) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}});
    CommitObjects(*store, {{1, 11}});
  }
  // Lists.dat claims another version and object 1 points at the older record.
  std::string lists = Get("sdb/Lists.dat");
  // The data file is at version 2, so an index marked 7 does not belong to it.
  const std::int32_t otherVersion = 7;
  lists.replace(0, 4, reinterpret_cast<const char*>(&otherVersion), 4);
  Put("sdb/Lists.dat", lists);
  std::string objs = Get("sdb/Objs.dat");
  // Offset 205 holds a sound record of object 1, only an outdated one, so checking the record
  // itself would not reveal the error. Getting 11 and not 10 proves that Objs.dat was rebuilt as
  // well, although only Lists.dat has the wrong version.
  const std::int64_t older = 205;
  objs.replace(213, 8, reinterpret_cast<const char*>(&older), 8);
  Put("sdb/Objs.dat", objs);
  auto store = Open();
  EXPECT_EQ(11, PayloadOf(*store, 1));
}

TEST_F(UnitaryStoreTest, DamagedFilesAreRefused) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}, {2, 20}});
  }
  const std::string good = Get("sdb/SDataStore.krb");
  const std::string goodObjs = Get("sdb/Objs.dat");

  // Index entries that point where no record of the object starts, in an index closed cleanly.
  for (std::int64_t bad : {std::int64_t{100000}, std::int64_t{205 + 4}, std::int64_t{100},
                           std::int64_t{-8}, std::int64_t{0x7FFFFFFFFFFFFFFF},
                           std::int64_t{205 + kDataRecordSize - 2}, std::int64_t{205}}) {
    std::string objs = goodObjs;
    // Replaces the entry of object 2. The values lie past the end, inside a record, inside the
    // header, below zero, at the largest 64-bit number, just before the end of a record, and on a
    // valid record of another id.
    objs.replace(221, 8, reinterpret_cast<const char*>(&bad), 8);
    Put("sdb/Objs.dat", objs);
    // Opening succeeds because versions and sizes still agree. The entry is checked when it is
    // used, so object 1 stays readable and only object 2 is refused.
    auto store = Open();
    EXPECT_EQ(10, PayloadOf(*store, 1)) << bad;
    EXPECT_THROW(store->Read(2), EKRException) << bad;  // 205 is object 1's record
  }
  // A data file that lost bytes it had committed.
  Put("sdb/Objs.dat", goodObjs);
  // The header still promises 261 committed bytes and the file has 256. No index can bring those
  // back, so the open fails.
  Put("sdb/SDataStore.krb", good.substr(0, good.size() - 5));
  EXPECT_THROW(Open(), EKRException);

  // A record whose tree is broken (its root reference points outside it), found by the reindex.
  std::string broken = good;
  const std::uint32_t badRoot = 0x7FFF;
  // The second record starts at 233, and its root reference is 4 bytes into it.
  broken.replace(205 + kDataRecordSize + 4, 4, reinterpret_cast<const char*>(&badRoot), 4);
  Put("sdb/SDataStore.krb", broken);
  // Removing the index forces the open to walk every record; with a clean index the damage would
  // not be met until a read.
  std::filesystem::remove(SystemPath("sdb/Objs.dat"));
  EXPECT_THROW(Open(), EKRException);

  // A record of size 0.
  std::string zero = good;
  // The walk moves on by the size of each record, so a size of 0 would keep it at the same place
  // for ever.
  zero.replace(205 + kDataRecordSize, 4, std::string(4, '\0'));
  Put("sdb/SDataStore.krb", zero);
  std::filesystem::remove(SystemPath("sdb/Objs.dat"));
  EXPECT_THROW_MSG(Open(), EKRException, "ObjSize = 0");

  // A record claiming more bytes than the file holds.
  std::string longer = good;
  // Keeps the kind byte 0x64 of a normal record but claims 0x1000 = 4096 bytes, far past the end
  // of the 261-byte file.
  const std::uint32_t bigHead = 0x64000000 | 0x1000;
  longer.replace(205 + kDataRecordSize, 4, reinterpret_cast<const char*>(&bigHead), 4);
  Put("sdb/SDataStore.krb", longer);
  std::filesystem::remove(SystemPath("sdb/Objs.dat"));
  EXPECT_THROW(Open(), EKRException);
}

TEST_F(UnitaryStoreTest, ReplacementLeftByACrashIsFinished) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}});
  }
  // Keeps the file as it was at version 1, to serve as the finished result of a rebuild. The store
  // then goes on to version 2.
  const std::string rebuilt = Get("sdb/SDataStore.krb");
  {
    auto store = Open();
    CommitObjects(*store, {{1, 11}});
  }
  // A rebuild that had made its "new" file when the process died.
  Put("sdb/SDataStore.krbnew", rebuilt);
  // The "new" file wins even though its version is lower than that of the file it replaces:
  // version 1 and payload 10 come back, and the leftover name is gone.
  auto store = Open();
  EXPECT_FALSE(OnDisk("sdb/SDataStore.krbnew"));
  EXPECT_EQ(1, store->Version);
  EXPECT_EQ(10, PayloadOf(*store, 1));
}

TEST_F(UnitaryStoreTest, OldFormatIsConverted) {
  {
    auto store = Open();
    CommitObjects(*store, {{1, 10}});
  }
  std::string data = Get("sdb/SDataStore.krb");
  // In the old format the first field is the version itself where the new one has the mark -1, and
  // the next 12 bytes, now version and committed length, are zero.
  const std::int32_t oldVersion = 1;
  data.replace(0, 4, reinterpret_cast<const char*>(&oldVersion), 4);
  data.replace(4, 12, std::string(12, '\0'));
  Put("sdb/SDataStore.krb", data);
  auto store = Open();
  EXPECT_EQ(1, store->Version);
  EXPECT_EQ(10, PayloadOf(*store, 1));
  // Closes the store so that the converted header can be read from disk.
  store.reset();
  data = Get("sdb/SDataStore.krb");
  EXPECT_EQ(-1, At<std::int32_t>(data, 0));
  EXPECT_EQ(205 + kDataRecordSize, At<std::int64_t>(data, 8));
}

TEST_F(UnitaryStoreTest, CompactRebuildsBelowSeventyPercent) {
  struct Case {
    int entries;
    bool rebuilds;
  } cases[] = {{6, true}, {7, false}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(SystemPath("sdb"));
    MakeFolder("sdb");
    MakeFolder("sdb");
    {
      auto store = Open();
      // One commit for each object, then further commits of object 1 up to ten records. Six
      // objects are 60 percent live and cause a rebuild; seven are exactly 70 percent, which is
      // not below the limit.
      for (int id = 1; id <= c.entries; ++id) CommitObjects(*store, {{id, id * 10u}});
      for (int k = c.entries; k < 10; ++k) CommitObjects(*store, {{1, 100u + k}});
      EXPECT_EQ(10, store->RecordCount);
    }
    auto store = Open();
    store->Compact();
    EXPECT_EQ(c.rebuilds ? 205 + c.entries * kDataRecordSize : 205 + 10 * kDataRecordSize,
              DataSize())
        << c.entries;
    EXPECT_EQ(c.rebuilds ? c.entries : 10, store->RecordCount);
    // Compacting removes outdated records but must not change the version, which the service
    // compares with the journal.
    EXPECT_EQ(10, store->Version);
    // The last rewrite of object 1 has k = 9, so its payload is 109.
    EXPECT_EQ(109, PayloadOf(*store, 1));
    for (int id = 2; id <= c.entries; ++id) EXPECT_EQ(id * 10, PayloadOf(*store, id));
    EXPECT_FALSE(OnDisk("sdb/SDataStore.krbtmp"));
    EXPECT_FALSE(OnDisk("sdb/SDataStore.krbnew"));
  }
}

TEST_F(UnitaryStoreTest, RebuildWithALimitDropsNewerVersions) {
  auto store = Open();
  // Versions 1..8: object 1 changes at every version, object 2 at 3, object 3 first at 6,
  // list 1 at 2 and 7.
  for (std::uint32_t v = 1; v <= 8; ++v) {
    store->BeginCommit();
    store->WriteAtNextVersion(1, MakeFileObject(1, v).get());
    if (v == 3) store->WriteAtNextVersion(2, MakeFileObject(2, v).get());
    if (v == 6) store->WriteAtNextVersion(3, MakeFileObject(3, v).get());
    if (v == 2 || v == 7)
      store->WriteAtNextVersion(0x7FFFFFFF, MakeFileObject(0x7FFFFFFF, v).get());
    store->Commit();
  }
  // For each id the newest record up to version 5 stays: object 1 from 5, object 2 from 3, the
  // list from 2. Object 3 first appears at 6 and vanishes, which leaves three records.
  store->Rebuild(5);
  EXPECT_EQ(5, store->Version);
  EXPECT_EQ(5, PayloadOf(*store, 1));
  EXPECT_EQ(3, PayloadOf(*store, 2));
  EXPECT_EQ(-1, PayloadOf(*store, 3));
  EXPECT_EQ(2, PayloadOf(*store, 0x7FFFFFFF));
  EXPECT_EQ(3, store->RecordCount);
  EXPECT_EQ(205 + 3 * kDataRecordSize, DataSize());
  EXPECT_FALSE(OnDisk("sdb/Objs.dattmp"));
  EXPECT_FALSE(OnDisk("sdb/Lists.dattmp"));
  store.reset();
  // Opened again to show that the limit reached the disk and not just the store in memory.
  store = Open();
  EXPECT_EQ(5, store->Version);
  EXPECT_EQ(5, PayloadOf(*store, 1));
}

TEST_F(UnitaryStoreTest, RebuildWithoutALimitKeepsEveryObject) {
  auto store = Open();
  CommitObjects(*store, {{1, 1}, {2, 2}, {0x7FFFFFFF, 3}});
  CommitObjects(*store, {{1, 4}});
  // None of these limits is below the current version 2 in a way that cuts anything: -1 and 0 mean
  // no limit, 2 is the version itself and 9 lies beyond it. The outdated record of object 1 goes
  // in the first round, and later rounds find three records and keep them.
  for (std::int32_t limit : {-1, 0, 2, 9}) {
    store->Rebuild(limit);
    EXPECT_EQ(2, store->Version) << limit;
    EXPECT_EQ(4, PayloadOf(*store, 1));
    EXPECT_EQ(2, PayloadOf(*store, 2));
    EXPECT_EQ(3, PayloadOf(*store, 0x7FFFFFFF));
    EXPECT_EQ(205 + 3 * kDataRecordSize, DataSize());
  }
}

TEST_F(UnitaryStoreTest, ClearAndBackup) {
  auto store = Open();
  CommitObjects(*store, {{1, 1}, {2, 2}});
  // The target folder is not made by the test, so Backup has to create it. The store stays open
  // while its file is copied.
  store->Backup(Path("backup/day"));
  EXPECT_EQ(Get("sdb/SDataStore.krb"), Get("backup/day/SDataStore.krb"));
  CommitObjects(*store, {{3, 3}});  // the store works on after the backup
  EXPECT_EQ(3, PayloadOf(*store, 3));

  store->Clear();
  EXPECT_EQ(0, store->Version);
  EXPECT_EQ(205, DataSize());
  EXPECT_EQ(-1, PayloadOf(*store, 1));
  // After Clear the ids start again from 1, and the commit below shows that the emptied store
  // takes new records.
  EXPECT_EQ(1u, store->NextObjectId);
  CommitObjects(*store, {{1, 7}});
  EXPECT_EQ(7, PayloadOf(*store, 1));
}

TEST_F(UnitaryStoreTest, TemporaryIndexNames) {
  // With the flag set, a second store can build its index beside the normal files without touching
  // them.
  TUnitaryStore store(Path("sdb/SDataStore.krb"), true);
  EXPECT_TRUE(OnDisk("sdb/Objs.dattmp"));
  EXPECT_TRUE(OnDisk("sdb/Lists.dattmp"));
  EXPECT_FALSE(OnDisk("sdb/Objs.dat"));
}

}  // namespace
}  // namespace kr
