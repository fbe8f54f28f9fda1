/*
 * Checks two tables of 32-bit entries, one that maps object and list ids to places and one for the
 * bank map, in memory and as saved in banks. Entries go from a table through Save into blocks, the
 * blocks are closed, and the test reads the raw files or loads them into a second table. Object
 * and list entries go to separate blocks and have separate counts and modified flags. Data whose
 * size is not a whole number of entries must be refused and leave the table empty.
 */
#include "storage/store/dat_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/base/errors.h"
#include "storage/store/map_table.h"
#include "store_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::ReadWholeFile;
using storetest::SmallParams;
using storetest::TTempFolder;

class StoreTablesTest : public ::testing::Test {
 protected:
  // The folder is declared before the communicator, because its path is needed here.
  StoreTablesTest() : Communicator(SmallParams(Folder.Path)) {}

  // The data area of a bank file (after its 1024-byte header).
  std::vector<std::uint8_t> DataOf(const std::string& name) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(Folder.File(name));
    // A file shorter than the header gives an empty result, which then fails against the expected
    // bytes.
    if (bytes.size() < 1024) return {};
    return {bytes.begin() + 1024, bytes.end()};
  }

  TTempFolder Folder;
  TKrsCommunicator Communicator;
};

TEST_F(StoreTablesTest, DatEntriesByKindAndIndex) {
  TKrsDatTable dat(&Communicator);
  EXPECT_EQ(0u, dat.Get(1));
  EXPECT_EQ(0u, dat.Get(0));
  // An id outside both ranges reads as 0, like an unstored one; reading does not throw.
  EXPECT_EQ(0u, dat.Get(0x80000000u));
  // The count follows the highest id set, so this makes it 3 although ids 1 and 2 have no place
  // yet.
  dat.Set(3, 70);
  // List ids count down from the first one, so one below it is the second entry and the list count
  // becomes 2.
  dat.Set(kFirstListId - 1, 9);  // list index 2
  EXPECT_EQ(70u, dat.Get(3));
  EXPECT_EQ(0u, dat.Get(2));
  EXPECT_EQ(0u, dat.Get(4));  // beyond the count, inside the grown array
  EXPECT_EQ(9u, dat.Get(kFirstListId - 1));
  EXPECT_EQ(0u, dat.Get(kFirstListId));
  EXPECT_EQ(3u, dat.ObjectCount());
  EXPECT_EQ(2u, dat.ListCount());
  EXPECT_TRUE(dat.ObjectsModified());
  EXPECT_TRUE(dat.ListsModified());
  // An entry far beyond the first growth.
  dat.Set(250000, 5);
  EXPECT_EQ(5u, dat.Get(250000));
  EXPECT_EQ(250000u, dat.ObjectCount());
  // Id 0 may be read but not set: entries start at id 1, so there is no slot for it.
  EXPECT_THROW_MSG(dat.Set(0, 1), plat::Exception, "Недопустимый идентификатор объекта 0");
}

TEST_F(StoreTablesTest, DatSetOfTheSamePlaceChangesNothing) {
  TKrsDatTable dat(&Communicator);
  // Storing 0 must neither grow the table nor mark it as modified, or a save would be called for
  // with nothing to write.
  dat.Set(5, 0);  // an unstored id is already 0
  EXPECT_FALSE(dat.ObjectsModified());
  EXPECT_EQ(0u, dat.ObjectCount());
}

TEST_F(StoreTablesTest, DatSavedBytesAndReload) {
  auto objDat = MakeBlock<TKrsObjDatBlock>(Folder.Path, &Communicator);
  auto listDat = MakeBlock<TKrsListDatBlock>(Folder.Path, &Communicator);
  TKrsDatTable dat(&Communicator);
  dat.Set(1, 5);
  // The four bytes differ, so the saved file shows their order.
  dat.Set(3, 0x01020304);
  dat.Set(kFirstListId, 9);
  dat.Save(*objDat, *listDat);
  EXPECT_FALSE(dat.ObjectsModified());
  EXPECT_FALSE(dat.ListsModified());
  // The blocks are closed before the files are read directly from disk.
  objDat->CloseAll(1);
  listDat->CloseAll(1);

  // Entry n starts at byte (n - 1) * 4 with the low byte first, so id 3 is at bytes 8 to 11 as 4,
  // 3, 2, 1. The unset id 2 takes four zero bytes.
  const std::vector<std::uint8_t> objects{5, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1};
  const std::vector<std::uint8_t> lists{9, 0, 0, 0};
  EXPECT_EQ(objects, DataOf("00001.kra"));
  EXPECT_EQ(lists, DataOf("00001.krl"));

  // New blocks over the same folder make sure the entries come from the files.
  auto objDat2 = MakeBlock<TKrsObjDatBlock>(Folder.Path, &Communicator);
  auto listDat2 = MakeBlock<TKrsListDatBlock>(Folder.Path, &Communicator);
  TKrsDatTable loaded(&Communicator);
  loaded.Load(*objDat2, *listDat2);
  EXPECT_EQ(3u, loaded.ObjectCount());
  EXPECT_EQ(1u, loaded.ListCount());
  EXPECT_EQ(5u, loaded.Get(1));
  EXPECT_EQ(0x01020304u, loaded.Get(3));
  EXPECT_EQ(9u, loaded.Get(kFirstListId));
  EXPECT_FALSE(loaded.ObjectsModified());
}

TEST_F(StoreTablesTest, DatSpreadOverSeveralBanks) {
  // A bank holds 1024 bytes of data here: 300 entries take two banks.
  auto objDat = MakeBlock<TKrsObjDatBlock>(Folder.Path, &Communicator);
  auto listDat = MakeBlock<TKrsListDatBlock>(Folder.Path, &Communicator);
  TKrsDatTable dat(&Communicator);
  // The 300 entries take 1200 bytes: 256 fit in the first bank and 44 go to the second. Loading
  // has to join them across that border.
  for (std::uint32_t id = 1; id <= 300; ++id) dat.Set(id, id * 7);
  dat.Save(*objDat, *listDat);
  EXPECT_EQ(2, objDat->Count());
  TKrsDatTable loaded(&Communicator);
  loaded.Load(*objDat, *listDat);
  ASSERT_EQ(300u, loaded.ObjectCount());
  for (std::uint32_t id = 1; id <= 300; ++id) ASSERT_EQ(id * 7, loaded.Get(id)) << id;
}

TEST_F(StoreTablesTest, DamagedDatRefused) {
  auto objDat = MakeBlock<TKrsObjDatBlock>(Folder.Path, &Communicator);
  auto listDat = MakeBlock<TKrsListDatBlock>(Folder.Path, &Communicator);
  const std::uint8_t bytes[5] = {1, 0, 0, 0, 2};
  listDat->WriteAt(bytes, 5, 0);
  TKrsDatTable dat(&Communicator);
  // Gives the table an entry before the load, so the checks below show that a refused load also
  // drops the old content.
  dat.Set(1, 1);
  EXPECT_THROW_MSG(dat.Load(*objDat, *listDat), plat::Exception,
                   "Повреждена таблица размещения (списки): размер 5 байт не кратен 4");
  EXPECT_EQ(0u, dat.ObjectCount());  // nothing half loaded
  EXPECT_EQ(0u, dat.Get(1));
}

TEST_F(StoreTablesTest, MapEntriesSavedBytesAndStoredRead) {
  auto map = MakeBlock<TKrsMapBlock>(Folder.Path, &Communicator);
  TKrsMapTable table;
  EXPECT_EQ(0u, table.Get(1));
  // Setting entry 2 first makes the count 2 and leaves entry 1 as a zero.
  table.Set(2, 0x0A0B);
  EXPECT_TRUE(table.Modified());
  EXPECT_EQ(2u, table.Count());
  EXPECT_EQ(0u, table.Get(1));
  EXPECT_EQ(0x0A0Bu, table.Get(2));
  EXPECT_EQ(0u, table.Get(3));
  EXPECT_THROW(table.Set(0, 1), plat::Exception);
  table.Save(*map);
  EXPECT_FALSE(table.Modified());
  table.Set(2, 0x0A0B);
  EXPECT_FALSE(table.Modified());  // the same value changes nothing
  map->CloseAll(1);
  // Two entries of four bytes, low byte first: entry 1 is zero and entry 2 starts at byte 4.
  const std::vector<std::uint8_t> expected{0, 0, 0, 0, 0x0B, 0x0A, 0, 0};
  EXPECT_EQ(expected, DataOf("00001.krc"));

  auto map2 = MakeBlock<TKrsMapBlock>(Folder.Path, &Communicator);
  // Reads one entry straight from the block without loading a table. An index past the stored
  // data, such as 9, gives 0.
  EXPECT_EQ(0x0A0Bu, TKrsMapTable::ReadStored(*map2, 2));
  EXPECT_EQ(0u, TKrsMapTable::ReadStored(*map2, 9));
  TKrsMapTable loaded;
  loaded.Load(*map2);
  EXPECT_EQ(2u, loaded.Count());
  EXPECT_EQ(0x0A0Bu, loaded.Get(2));
}

TEST_F(StoreTablesTest, DamagedMapRefused) {
  auto map = MakeBlock<TKrsMapBlock>(Folder.Path, &Communicator);
  // Six bytes are one whole entry and half of another; the whole entry must not be taken over
  // either.
  const std::uint8_t bytes[6] = {1, 0, 0, 0, 2, 0};
  map->WriteAt(bytes, 6, 0);
  TKrsMapTable table;
  EXPECT_THROW_MSG(table.Load(*map), plat::Exception,
                   "Повреждена карта банков: размер 6 байт не кратен 4");
  EXPECT_EQ(0u, table.Count());
}

}  // namespace
}  // namespace kr
