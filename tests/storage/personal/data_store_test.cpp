/*
 * Checks a store that keeps objects and lists as separate .kro files under one base folder, from
 * the path an id leads to up to the version word inside a stored tree. Object ids count up from 1
 * and list ids down from 0x7FFFFFFF. WriteAtNextVersion stamps trees with the version that the
 * following Commit makes current, and Commit saves that number in dbstate. The file cases look at
 * the temporary folder as well as at the store's answers, so names and layout on disk are fixed
 * too.
 */
#include "storage/personal/data_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/base/errors.h"
#include "platform/file.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A stored object: user data {id, 0, version, payload}.
TCellHolder MakeStoreObject(TObjId id, std::uint32_t payload) {
  TCellHolder tree(NewCellTree(16));
  SetTreeHeadNumber(tree.get(), id);
  std::memcpy(CellTreeUserData(tree.get()) + 12, &payload, 4);
  return tree;
}

// The first 12 passes over what precedes the user data, the second over id, zero word and version,
// so this reads the word MakeStoreObject wrote.
std::uint32_t Payload(PConstCellTree tree) {
  std::uint32_t payload = 0;
  std::memcpy(&payload, reinterpret_cast<const std::uint8_t*>(tree) + 12 + 12, 4);
  return payload;
}

std::string Int32Bytes(std::int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

TEST(DataStoreIdsTest, KindFoldersAndIndexOrder) {
  EXPECT_TEXT_EQ("Objects", KindFolder(kObjectIdKind));
  EXPECT_TEXT_EQ("Lists", KindFolder(kListIdKind));
  EXPECT_THROW_MSG(KindFolder(2), EKRException, "CASE OUT OF RANGE: AType");

  EXPECT_TRUE(IndexAbove(5, 4));
  EXPECT_FALSE(IndexAbove(4, 4));
  // List 0x7FFFFFFE is index 2, above list 0x7FFFFFFF (index 1) and object 1.
  EXPECT_TRUE(IndexAbove(0x7FFFFFFE, 0x7FFFFFFF));
  EXPECT_TRUE(IndexAbove(0x7FFFFFFE, 1));
  EXPECT_FALSE(IndexAbove(0x7FFFFFFF, 2));
}

TEST(DataStoreIdsTest, ObjectVersionWord) {
  TCellHolder tree = MakeStoreObject(7, 0);
  EXPECT_EQ(0u, TreeObjVersion(tree.get()));
  SetTreeObjVersion(tree.get(), 42);
  EXPECT_EQ(42u, TreeObjVersion(tree.get()));
  EXPECT_EQ(7u, TreeHeadNumber(tree.get()));
  // Eight bytes of user data end just before the version word at bytes 8 to 11. Reading the
  // version then gives 0, but setting it throws.
  TCellHolder small(NewCellTree(8));
  EXPECT_EQ(0u, TreeObjVersion(small.get()));
  EXPECT_THROW(SetTreeObjVersion(small.get(), 1), EKRException);
}

class FileStoreTest : public test::TempFolderTest {};

// The three folder levels are the index divided by 2^24, 2^16 and 2^8, not reduced to a byte:
// 300000 gives 0, 4 and 1171. Padding is to three digits for folders and nine for the file, and
// longer numbers stay whole. A list goes by its index, so 0x7FFFFFFE ends in 000000002.
TEST_F(FileStoreTest, ObjectPaths) {
  TFileStore store(Path("db"));
  const std::string base = Path("db") + "/";
  EXPECT_TEXT_EQ(base, store.Base);
  struct Case {
    TObjId id;
    const char* file;
  } cases[] = {{1, "Objects/000/000/000/000000001.kro"},
               {70000, "Objects/000/001/273/000070000.kro"},
               {300000, "Objects/000/004/1171/000300000.kro"},
               {0x7FFFFFFF, "Lists/000/000/000/000000001.kro"},
               {0x7FFFFFFE, "Lists/000/000/000/000000002.kro"},
               {0x3FFFFFFE, "Objects/063/16383/4194303/1073741822.kro"}};
  for (const Case& c : cases) EXPECT_TEXT_EQ(base + c.file, store.ObjectPath(c.id)) << c.id;
}

TEST_F(FileStoreTest, VersionIsKeptInDbstate) {
  {
    // This store is gone before the folder is opened again, so the reopened one can only learn
    // -300 from the disk.
    TFileStore store(Path("db"));
    EXPECT_EQ(0, store.Version);
    EXPECT_FALSE(OnDisk("db/dbstate"));
    store.Commit();
    EXPECT_EQ(Int32Bytes(1), Get("db/dbstate"));
    EXPECT_FALSE(OnDisk("db/dbstatetmp"));
    EXPECT_FALSE(OnDisk("db/dbstatenew"));
    store.SetVersion(-300);
    EXPECT_EQ(Int32Bytes(-300), Get("db/dbstate"));
  }
  TFileStore reopened(Path("db"));
  EXPECT_EQ(-300, reopened.Version);
  // The same version does not rewrite the file.
  std::filesystem::remove(SystemPath("db/dbstate"));
  // With the file removed behind the store's back, a rewrite would show as a new dbstate.
  reopened.SetVersion(-300);
  EXPECT_FALSE(OnDisk("db/dbstate"));
}

// A complete dbstatenew wins over the older dbstate: 4 replaces 3, and only dbstate remains.
TEST_F(FileStoreTest, NewStateLeftByACrashIsTakenAtOpen) {
  Put("db/dbstate", Int32Bytes(3));
  Put("db/dbstatenew", Int32Bytes(4));
  TFileStore store(Path("db"));
  EXPECT_EQ(4, store.Version);
  EXPECT_FALSE(OnDisk("db/dbstatenew"));
  EXPECT_EQ(Int32Bytes(4), Get("db/dbstate"));
}

TEST_F(FileStoreTest, ShortStateFileIsRefused) {
  Put("db/dbstate", "ab");
  EXPECT_THROW(TFileStore(Path("db")), EKRException);
}

TEST_F(FileStoreTest, WriteReadDeleteClear) {
  TFileStore store(Path("db"));
  TCellHolder object = MakeStoreObject(70000, 11);
  TCellHolder list = MakeStoreObject(0x7FFFFFFF, 22);
  store.BeginCommit();
  // The store is at version 0, so both trees are stamped 1, which Commit then makes current.
  store.WriteAtNextVersion(70000, object.get());
  store.WriteAtNextVersion(0x7FFFFFFF, list.get());
  store.Commit();
  EXPECT_EQ(2, store.WriteCount);
  // Both trees have 16 bytes of user data and so the same packed size, which lets one size be
  // doubled.
  EXPECT_EQ(static_cast<std::int32_t>(2 * CellTreePackedSize(object.get())), store.WrittenBytes);
  EXPECT_TRUE(OnDisk("db/Objects/000/001/273/000070000.kro"));

  TCellHolder read(store.Read(70000));
  EXPECT_EQ(11u, Payload(read.get()));
  EXPECT_EQ(1u, TreeObjVersion(read.get()));
  read.reset(store.Read(0x7FFFFFFF));
  EXPECT_EQ(22u, Payload(read.get()));

  store.Delete(70000);
  // A missing file comes out as the platform's file error, whereas damaged content raises
  // EKRException.
  EXPECT_THROW(store.Read(70000), plat::EInOutError);
  store.Delete(70000);  // a second delete is ignored

  store.Clear();
  EXPECT_FALSE(OnDisk("db"));
  EXPECT_EQ(0, store.Version);
  EXPECT_EQ(1u, store.NextObjectId);
  EXPECT_EQ(0x7FFFFFFFu, store.NextListId);
  // Clear removed the base folder, so this write has to make the folders anew.
  store.Write(5, MakeStoreObject(5, 55).get());
  read.reset(store.Read(5));
  EXPECT_EQ(55u, Payload(read.get()));
}

TEST_F(FileStoreTest, DamagedObjectFileIsRefused) {
  TFileStore store(Path("db"));
  store.Write(1, MakeStoreObject(1, 1).get());
  std::string bytes = Get("db/Objects/000/000/000/000000001.kro");
  Put("db/Objects/000/000/000/000000001.kro", bytes.substr(0, bytes.size() - 3));
  EXPECT_THROW(store.Read(1), EKRException);
}

TEST_F(FileStoreTest, BackupAndRebuildAreNotImplemented) {
  TFileStore store(Path("db"));
  EXPECT_THROW_MSG(store.Backup(Path("copy")), EKRException, "Не реализовано");
  EXPECT_THROW_MSG(store.Rebuild(1), EKRException, "Не реализовано");
}

TEST_F(FileStoreTest, CopyFileToFolderMakesFoldersAndOverwrites) {
  Put("a.txt", "first");
  CopyFileToFolder(Path("x/y"), Path("a.txt"));
  EXPECT_EQ("first", Get("x/y/a.txt"));
  Put("a.txt", "second");
  // A leftover temporary copy must neither stop the next copy nor end up in its result.
  Put("x/y/a.txttmp", "the remains of a killed copy");
  CopyFileToFolder(Path("x/y"), Path("a.txt"));
  EXPECT_EQ("second", Get("x/y/a.txt"));
  EXPECT_FALSE(OnDisk("x/y/a.txttmp"));  // the copy was made there and renamed
  EXPECT_THROW_MSG(CopyFileToFolder(Path("x/y"), Path("missing.txt")), EKRException,
                   "не удалось копировать файл");
  EXPECT_FALSE(OnDisk("x/y/missing.txt"));
  EXPECT_FALSE(OnDisk("x/y/missing.txttmp"));
}

}  // namespace
}  // namespace kr
