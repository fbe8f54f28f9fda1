/*
 * Builds an old store in sdb, one data file and one journal, converts it, and reads the result
 * back through the new store in krs. MakeOldStore sets how far data and journal reach, Convert
 * runs the conversion over the temporary folder, and NewStoreParams points a new store at its
 * outcome. Reading back keeps one order: InitStore, StartStore, the reads, then ShutdownStore and
 * CloseStore. Option flags decide whether the journal is skipped and whether the old files are
 * deleted, and several cases check which old files may go.
 */
#include "storage/personal/old_store_conversion.h"

#include <gtest/gtest.h>

#include "foundation/cells/cell.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "storage/store/standard_store.h"
#include "storage/personal/unitary_data_file.h"
#include "storage/personal/unitary_journal.h"
#include "service_test_support.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

TCellHolder MakeRecord(std::uint32_t number, std::string_view text) {
  TCellHolder tree(NewCellTree(32));
  SetTreeHeadNumber(tree.get(), number);
  SetCellAtPath(tree.get(), nullptr, StringToCell(text));
  // The holder gives the tree up first, so that what gets wrapped again is the pointer
  // PackCellTreeInPlace leaves in packed.
  PCellTree packed = tree.release();
  PackCellTreeInPlace(packed);
  return TCellHolder(packed);
}

using servicetest::TextOf;

class OldStoreConversionTest : public test::TempFolderTest {
 protected:
  std::string Sdb(const std::string& name) const { return Path("sdb/" + name); }

  // An old store: objects 1 and 3 (2 never written), list 0x7FFFFFFF, data version
  // `commits`; a journal with transactions 1..journalLast.
  void MakeOldStore(int commits, std::uint32_t journalLast) {
    plat::ForceDirectories(Path("sdb"));
    {
      TUnitaryStore data(Sdb("SDataStore.krb"), false);
      for (int i = 1; i <= commits; ++i) {
        data.BeginCommit();
        // Object 3 and the list are written in the first commit only, object 1 in all of them, so
        // after five commits its text is "one v5". With commits at 0 the data file gets no
        // records.
        if (i == 1) {
          data.WriteAtNextVersion(3, MakeRecord(3, "three").get());
          data.WriteAtNextVersion(0x7FFFFFFF, MakeRecord(0x7FFFFFFF, "list").get());
        }
        data.WriteAtNextVersion(1, MakeRecord(1, "one v" + std::to_string(i)).get());
        data.Commit();
      }
    }
    TUnitaryTransactStore journal(Sdb("STransactStore.krt"));
    for (std::uint32_t n = 1; n <= journalLast; ++n) {
      journal.Append(n, MakeRecord(n, "t" + std::to_string(n)).get(), false);
    }
  }

  // The paths must name the folders the conversion fills under Path(), or the cases would open
  // some other store.
  TKRSParams NewStoreParams() const {
    TKRSParams params = StoreParamsOf(*CreateObjServParams());
    params.WorkPath = Path("krs/WorkArea");
    params.RollbackPath = Path("krs/RollBack");
    params.FullJournalPath = Path("krs/RollBack2");
    return params;
  }

  void Convert(int options) { ConvertPersonalStoreIn(Path(), *CreateObjServParams(), options); }
};

TEST_F(OldStoreConversionTest, NothingHappensWithoutOldFiles) {
  Convert(kConvertDeleteOld);
  EXPECT_FALSE(OnDisk("krs"));
}

TEST_F(OldStoreConversionTest, CarriesObjectsListsVersionIdsAndJournal) {
  MakeOldStore(5, 5);
  Convert(0);
  EXPECT_TRUE(OnDisk("sdb/SDataStore.krb"));
  EXPECT_TRUE(OnDisk("sdb/STransactStore.krt"));

  TStandartKRStore store(NewStoreParams());
  store.InitStore(false);
  store.StartStore();
  TCellHolder one(store.ObjRead(1)), two(store.ObjRead(2)), three(store.ObjRead(3));
  TCellHolder list(store.ObjRead(0x7FFFFFFF));
  EXPECT_TEXT_EQ("one v5", TextOf(one.get()));
  EXPECT_EQ(two, nullptr);
  EXPECT_TEXT_EQ("three", TextOf(three.get()));
  EXPECT_TEXT_EQ("list", TextOf(list.get()));
  EXPECT_EQ(store.DBVersionByStart(), 5u);
  // One past the highest object written, 3; the gap at 2 is not reused. List ids go down, so the
  // next after 0x7FFFFFFF is one less.
  EXPECT_EQ(store.NextObjectId(), 4u);
  EXPECT_EQ(store.NextListId(), 0x7FFFFFFEu);
  EXPECT_EQ(store.LastTransactionNo(), 5u);
  TCellHolder t3(store.LookupTransaction(3));
  EXPECT_TEXT_EQ("t3", TextOf(t3.get()));
  store.ShutdownStore();
  store.CloseStore();
}

TEST_F(OldStoreConversionTest, EmptyOldStoreStillSetsVersionAndIds) {
  MakeOldStore(0, 5);  // no object, no list; the journal holds 1..5
  {
    TUnitaryStore data(Sdb("SDataStore.krb"), false);
    // The commit adds one to 4, which brings the data level with the journal's last transaction,
    // though no object was ever written.
    data.SetVersion(4);
    data.Commit();  // version 5
  }
  Convert(kConvertDeleteOld);
  EXPECT_FALSE(OnDisk("sdb/SDataStore.krb"));
  EXPECT_FALSE(OnDisk("sdb/STransactStore.krt"));  // carried over
  TStandartKRStore store(NewStoreParams());
  store.InitStore(false);
  store.StartStore();
  EXPECT_EQ(store.DBVersionByStart(), 5u);
  EXPECT_EQ(store.NextObjectId(), 1u);
  EXPECT_EQ(store.NextListId(), 0x7FFFFFFFu);
  TCellHolder one(store.ObjRead(1));
  EXPECT_EQ(one, nullptr);
  store.ShutdownStore();
  store.CloseStore();
}

// Data and journal both end at 3, so the skipped journal holds no transaction the data lacks and
// is deleted too. The new store keeps version 3 but has no transactions.
TEST_F(OldStoreConversionTest, OptionsThreeSkipTheJournalAndDeleteTheOldFiles) {
  MakeOldStore(3, 3);
  Convert(kConvertSkipJournal | kConvertDeleteOld);
  EXPECT_FALSE(OnDisk("sdb/SDataStore.krb"));
  EXPECT_FALSE(OnDisk("sdb/STransactStore.krt"));
  TStandartKRStore store(NewStoreParams());
  store.InitStore(false);
  store.StartStore();
  EXPECT_EQ(store.LastTransactionNo(), 0u);
  EXPECT_EQ(store.DBVersionByStart(), 3u);
  TCellHolder one(store.ObjRead(1));
  EXPECT_TEXT_EQ("one v3", TextOf(one.get()));
  store.ShutdownStore();
  store.CloseStore();
}

TEST_F(OldStoreConversionTest, JournalAheadOfTheDataIsNotDeletedWhenSkipped) {
  MakeOldStore(2, 4);  // transactions 3 and 4 never reached the data
  Convert(kConvertSkipJournal | kConvertDeleteOld);
  // The data was carried over, so its file goes, while the journal stays because it alone holds 3
  // and 4.
  EXPECT_FALSE(OnDisk("sdb/SDataStore.krb"));
  EXPECT_TRUE(OnDisk("sdb/STransactStore.krt"));
}

TEST_F(OldStoreConversionTest, ExistingStoreIsMovedAsideNotErased) {
  MakeOldStore(1, 1);
  Put("krs/WorkArea/precious.txt", "data of a store in use");
  Convert(0);
  // The old folder survives under a dated name beside the new store.
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(SystemPath())) {
    const std::string name = entry.path().filename().string();
    // A search limited to position 0 matches at the start alone, and the underscore keeps the new
    // krs folder out.
    if (name.rfind("krs_", 0) == 0) {
      EXPECT_EQ(Get(name + "/WorkArea/precious.txt"), "data of a store in use");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(OnDisk("krs/WorkArea/precious.txt"));
}

TEST_F(OldStoreConversionTest, DamagedOldDataFileKeepsTheOldFiles) {
  MakeOldStore(2, 2);
  // Cut the data file inside its last record: the committed length lies past the end.
  std::filesystem::resize_file(SystemPath("sdb/SDataStore.krb"),
                               std::filesystem::file_size(SystemPath("sdb/SDataStore.krb")) - 5);
  // Deletion is asked for here, so the checks below show that a failed conversion never gets as
  // far as removing the old files.
  EXPECT_THROW(Convert(kConvertDeleteOld), plat::Exception);
  EXPECT_TRUE(OnDisk("sdb/SDataStore.krb"));
  EXPECT_TRUE(OnDisk("sdb/STransactStore.krt"));
}

}  // namespace
}  // namespace kr
