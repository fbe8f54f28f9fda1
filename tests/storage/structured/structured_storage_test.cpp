// The structured storage through its interface: folders, files as streams, attributes, paths,
// moves, deletes and Compact.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "storage/structured/structured_storage.h"
#include "storage/structured/structured_storage_files.h"
#include "structured_storage_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::StgRead;

// Runs each test on a new storage in memory. The stream belongs to the fixture and outlives the
// storage, so a test can close the storage and then inspect the bytes or open them again.
class StructuredStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = CreateStructuredStorage();
    storage_->InitializeStream(stream_);
  }
  // Replaces the whole content of a file. fmCreate keeps the bytes of an existing file, so without
  // SetSize(0) a shorter content would leave the old tail behind. Missing folders on the path are
  // created, and the file is closed on return, which Delete and Compact depend on.
  void Put(const std::string& path, const std::string& content) {
    auto file = storage_->OpenFile(path, plat::fmCreate);
    file->SetSize(0);
    file->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  }
  std::string Get(const std::string& path) {
    auto file = storage_->OpenFile(path, plat::fmOpenRead);
    return StgRead(*file);
  }
  // Copies the list into a vector so that tests can compare it in one expression. The flag picks
  // subfolders or data files; attribute files are in neither list.
  std::vector<std::string> Names(const std::string& path, bool folders) {
    plat::TStringList list;
    if (folders)
      storage_->FolderNames(path, list);
    else
      storage_->FileNames(path, list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
    return out;
  }
  // The old storage is destroyed first, so its closing work reaches the stream before the new one
  // reads it. File infos and open files taken earlier belong to the old storage and raise from
  // then on.
  void Reopen() {
    storage_.reset();
    storage_ = CreateStructuredStorage();
    storage_->InitializeStream(stream_);
  }

  // Declared before storage_ so that it is still alive when the storage closes at the end of a
  // test.
  plat::TMemoryStream stream_;
  std::shared_ptr<IZqStructuredStorage> storage_;
};

TEST_F(StructuredStorage, FilesFoldersAndAttributesSurviveReopening) {
  // Creates the missing parent \a as well.
  storage_->CreateFolder("\\a\\b");
  // 3000 bytes need three blocks, so reading them back follows a chain instead of a single block.
  Put("\\a\\b\\f", std::string(3000, 'q'));
  Put("\\a\\g", "Привет");
  storage_->FileInfo("\\a\\g")->SetAttribute("Caption", "Форма");
  // Folders and the root carry attributes too. The path works with or without its closing
  // backslash: this value is read back through "\\a\\".
  storage_->FileInfo("\\a")->SetAttribute("x", "1");
  storage_->FileInfo("\\")->SetAttribute("root", "yes");
  Reopen();
  EXPECT_TRUE(storage_->FolderExists("\\a\\b\\"));
  EXPECT_TRUE(storage_->FolderExists("\\A\\B")) << "names ignore letter case";
  EXPECT_TRUE(storage_->FileExists("\\A\\G"));
  EXPECT_FALSE(storage_->FileExists("\\a\\b")) << "a folder is not a data file";
  EXPECT_EQ(Get("\\a\\b\\f"), std::string(3000, 'q'));
  EXPECT_TEXT_EQ("Привет", Get("\\a\\g"));
  EXPECT_TEXT_EQ("Форма", storage_->FileInfo("\\a\\g")->GetAttribute("Caption"));
  EXPECT_EQ(storage_->FileInfo("\\a\\g")->GetAttribute("caption"), "")
      << "attribute names compare exactly";
  EXPECT_EQ(storage_->FileInfo("\\a\\")->GetAttribute("x"), "1");
  EXPECT_EQ(storage_->FileInfo("\\")->GetAttribute("root"), "yes");
  EXPECT_EQ(Names("\\a", false), std::vector<std::string>{"g"});
  EXPECT_EQ(Names("\\a\\", true), std::vector<std::string>{"b"});
  // A missing entry gives null here, whereas OpenFile raises for one.
  EXPECT_EQ(storage_->FileInfo("\\missing"), nullptr);
}

TEST_F(StructuredStorage, OpenFileWithCreateKeepsAnExistingFile) {
  Put("\\f", std::string(3000, 'a'));
  auto file = storage_->OpenFile("\\f", plat::fmCreate);
  EXPECT_EQ(file->Size(), 3000);
  EXPECT_EQ(file->Position(), 0);
  // Overwrites the first 10 of the 3000 bytes, since the position starts at 0. The other 2990 must
  // survive.
  file->WriteBuffer("0123456789", 10);
  file.reset();
  EXPECT_EQ(Get("\\f"), "0123456789" + std::string(2990, 'a'));
}

TEST_F(StructuredStorage, MissingFileRaisesButLeavesItsFoldersCreated) {
  EXPECT_FALSE(storage_->FileExists("\\a\\b\\f"));
  EXPECT_FALSE(storage_->FolderExists("\\a")) << "FileExists creates nothing";
  // OpenFile makes the folders of the path before it looks for the file, even in read mode, so
  // \a\b exists after the failure.
  EXPECT_THROW_MSG(storage_->OpenFile("\\a\\b\\f", plat::fmOpenRead), EZqStructuredStorage,
                   "File \\a\\b\\f doesn't exist.");
  EXPECT_TRUE(storage_->FolderExists("\\a\\b"));
}

TEST_F(StructuredStorage, PathAndNameErrors) {
  storage_->CreateFolder("\\d");
  Put("\\f", "x");
  EXPECT_THROW_MSG(storage_->CreateFolder("a\\b"), EZqStructuredStorage,
                   "Relative paths are not supported: a\\b");
  EXPECT_THROW_MSG(storage_->FolderExists("x"), EZqStructuredStorage,
                   "Relative paths are not supported: x");
  EXPECT_THROW_MSG(storage_->CreateFolder("\\D\\"), EZqStructuredStorage,
                   "Folder \\D\\ already exists");
  EXPECT_THROW_MSG(storage_->OpenFile("\\d\\", plat::fmCreate), EZqStructuredStorage,
                   "Trying to open file with empty name");
  // A folder and a data file cannot share a name within one folder. This call and the next try it
  // from both sides.
  EXPECT_THROW_MSG(storage_->OpenFile("\\d", plat::fmCreate), EZqStructuredStorage,
                   "Entry d already exists with different attributes.");
  EXPECT_THROW_MSG(storage_->CreateFolder("\\f\\"), EZqStructuredStorage,
                   "Entry f already exists with different attributes.");
  EXPECT_THROW_MSG(storage_->OpenFile("f", plat::fmCreate), plat::Exception,
                   "TZqStructuredStorage: Invalid folder name ");
  // A file info can be had for a folder, because folders have attributes, but it has no file size
  // to give.
  EXPECT_THROW_MSG(storage_->FileInfo("\\d")->FileSize(), EZqStructuredStorage,
                   "File 'd' does not exist.");
  // The cast to a reference would throw std::bad_cast if the storage did not implement the dump
  // interface, so this also checks that it does.
  EXPECT_THROW_MSG(dynamic_cast<IZqStructuredStorageDump&>(*storage_).Dump(), plat::Exception,
                   "TZqStructuredStorage.Dump: Not supported");
  EXPECT_THROW_MSG(storage_->InitializeStream(stream_), EZqStructuredStorage,
                   "Already initialized");
}

TEST_F(StructuredStorage, SeekLimits) {
  Put("\\f", "abc");
  auto file = storage_->OpenFile("\\f", plat::fmOpenRead);
  EXPECT_THROW_MSG(file->Seek(-1, plat::TSeekOrigin::soBeginning), plat::Exception,
                   "TZqStructuredStorage: Trying to seek before the first byte (-1) in file f.");
  // The numbers in the message are the position asked for, 3 + 1 = 4, and the file size, 3.
  // Seeking exactly to the end is allowed.
  EXPECT_THROW_MSG(file->Seek(1, plat::TSeekOrigin::soEnd), plat::Exception,
                   "TZqStructuredStorage: Trying to seek past the end of file (4; 3) in file f.");
  EXPECT_EQ(file->Seek(-1, plat::TSeekOrigin::soEnd), 2);
  char c = 0;
  EXPECT_EQ(file->Read(&c, 5), 1);
  EXPECT_EQ(c, 'c');
}

TEST_F(StructuredStorage, AttributesSetReplaceRemoveAndList) {
  Put("\\f", "");
  auto info = storage_->FileInfo("\\f");
  // An empty value means removal, so setting one on a name that does not exist must not add it to
  // the list.
  info->SetAttribute("gone", "");
  {
    plat::TStringList names;
    storage_->FileInfo("\\f")->AttributeNames(names);
    EXPECT_EQ(names.Count(), 0);
  }
  EXPECT_EQ(info->GetAttribute("never"), "");
  // The list goes from a, b, c with values 1, 2, 3 to a = "one" and c = "3": a is replaced where
  // it stands and b is removed by its empty value.
  info->SetAttribute("a", "1");
  info->SetAttribute("b", "2");
  info->SetAttribute("c", "3");
  info->SetAttribute("a", "one");
  info->SetAttribute("b", "");
  plat::TStringList names;
  info->AttributeNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), "a") << "a replaced value keeps its place";
  EXPECT_EQ(names.Strings(1), "c");
  EXPECT_EQ(info->GetAttribute("a"), "one");
  EXPECT_THROW_MSG(info->SetAttribute("", "x"), EZqStructuredStorage,
                   "Attribute name must not be empty.");
  // Grows a file that was empty, so none of its 5000 bytes has ever been written.
  info->SetFileSize(5000);
  EXPECT_EQ(info->FileSize(), 5000);
  EXPECT_EQ(Get("\\f"), std::string(5000, '\0')) << "bytes never written read as zeros";
  info->SetFileSize(10);
  // A second file info sees the new size, so it is not private to the object that set it.
  EXPECT_EQ(storage_->FileInfo("\\f")->FileSize(), 10);
}

TEST_F(StructuredStorage, EmptyAttributeFileHoldsOnlyTheClosingZero) {
  Put("\\f", "data");
  // Removing an attribute that was never there still creates the attribute file, which is what
  // makes its smallest form visible below.
  storage_->FileInfo("\\f")->SetAttribute("x", "");
  storage_.reset();
  // Root folder: entry "f" (data) then entry "f" (attribute file, attributes 2, size 4).
  const uint8_t* root = stream_.Memory() + 2048;
  EXPECT_EQ(root[0], 1);
  EXPECT_EQ(root[2], 'f');
  // An entry with a one-letter name takes 2 + 1 + 4 + 4 + 4 = 15 bytes: name length, name,
  // attributes, first block and size. The second entry therefore starts at 15, and its size field
  // is 11 bytes further on.
  const uint8_t* attr = root + 15;
  EXPECT_EQ(attr[0], 1);
  EXPECT_EQ(attr[2], 'f');
  EXPECT_EQ(attr[3], 2) << "attributes exactly 2";
  EXPECT_EQ(test::StgU32(stream_, 2048 + 15 + 11), 4u) << "size of the attribute file";
}

TEST_F(StructuredStorage, DeleteFilesFoldersAndTheRoot) {
  Put("\\a\\f", "1");
  Put("\\a\\b\\g", "2");
  storage_->FileInfo("\\a\\f")->SetAttribute("k", "v");
  Put("\\c\\h", "3");
  Put("\\top", "4");

  // The deletes cover a file with attributes, a folder that still holds a subfolder, a folder
  // given without its closing backslash, a missing name, which is ignored, and the root, which is
  // emptied but not removed.
  storage_->Delete("\\a\\f");
  EXPECT_FALSE(storage_->FileExists("\\a\\f"));
  EXPECT_EQ(storage_->FileInfo("\\a\\f"), nullptr) << "its attribute file went with it";
  storage_->Delete("\\a\\");
  EXPECT_FALSE(storage_->FolderExists("\\a"));
  storage_->Delete("\\c");
  EXPECT_FALSE(storage_->FolderExists("\\c"));
  storage_->Delete("\\nothing");
  storage_->Delete("\\");
  EXPECT_TRUE(storage_->IsFolderEmpty("\\"));
  EXPECT_TRUE(storage_->FolderExists("\\")) << "the root stays";
  // A new folder of a deleted name is a fresh one, not the freed object.
  Put("\\a\\new", "5");
  EXPECT_EQ(Get("\\a\\new"), "5");
  EXPECT_EQ(Names("\\", true), std::vector<std::string>{"a"});
  Reopen();
  EXPECT_EQ(Get("\\a\\new"), "5");
  EXPECT_EQ(Names("\\a", false), std::vector<std::string>{"new"});
}

TEST_F(StructuredStorage, DeleteRefusesFoldersWithOpenFiles) {
  Put("\\a\\f", "1");
  Put("\\a\\b\\g", "2");
  {
    // An open file blocks both its own deletion and that of its folder. The messages write the
    // paths with forward slashes, unlike the paths passed in.
    auto file = storage_->OpenFile("\\a\\f", plat::fmOpenRead);
    EXPECT_THROW_MSG(storage_->Delete("\\a"), EZqStructuredStorage,
                     "Cannot delete folder /a because it contains open files.");
    EXPECT_THROW_MSG(storage_->Delete("\\a\\f"), EZqStructuredStorage,
                     "Cannot delete file a/f because it is open.");
  }
  {
    // The open file is two levels down, so the check has to search the whole subtree. It must also
    // finish before anything is removed, or \a\f would already be gone when the error is raised.
    auto deep = storage_->OpenFile("\\a\\b\\g", plat::fmOpenRead);
    EXPECT_THROW_MSG(storage_->Delete("\\a"), EZqStructuredStorage,
                     "Cannot delete folder /a because it contains open files.");
  }
  EXPECT_EQ(Get("\\a\\f"), "1") << "nothing was deleted";
  EXPECT_EQ(Get("\\a\\b\\g"), "2");
  storage_->Delete("\\a");
  EXPECT_FALSE(storage_->FolderExists("\\a"));
}

TEST_F(StructuredStorage, MoveRenamesAndMovesEntries) {
  Put("\\a\\f", "file");
  storage_->FileInfo("\\a\\f")->SetAttribute("k", "v");
  Put("\\a\\sub\\g", "deep");
  Put("\\other", "x");

  // The moves go from a rename within one folder, to a move into folders that do not exist yet, to
  // a move of a whole folder with its content.
  storage_->Move("\\a\\f", "\\a\\renamed");
  EXPECT_EQ(Get("\\a\\renamed"), "file");
  EXPECT_EQ(storage_->FileInfo("\\a\\renamed")->GetAttribute("k"), "v")
      << "the attribute file is renamed with it";
  storage_->Move("\\a\\renamed", "\\new\\place\\f2");
  EXPECT_TRUE(storage_->FolderExists("\\new\\place")) << "a missing folder is created";
  EXPECT_EQ(Get("\\new\\place\\f2"), "file");
  EXPECT_EQ(storage_->FileInfo("\\new\\place\\f2")->GetAttribute("k"), "v");
  storage_->Move("\\a\\", "\\new\\a2\\");
  EXPECT_FALSE(storage_->FolderExists("\\a"));
  EXPECT_EQ(Get("\\new\\a2\\sub\\g"), "deep");
  // Writing below the moved folder checks that it is fully usable at its new path, not merely
  // readable.
  Put("\\new\\a2\\sub\\g2", "after the move");

  // The destination check ignores letter case: F2 collides with the f2 moved there above.
  EXPECT_THROW_MSG(storage_->Move("\\other", "\\new\\place\\F2"), EZqStructuredStorage,
                   "Destination object \\new\\place\\F2 already exists");
  EXPECT_THROW_MSG(storage_->Move("\\none", "\\x"), EZqStructuredStorage,
                   "Source object \\none does not exist");
  // A missing source folder is reported differently from a missing entry in a folder that exists.
  EXPECT_THROW_MSG(storage_->Move("\\no\\none", "\\x"), EZqStructuredStorage,
                   "Source folder \\no\\ does not exist");
  // Without this check \new would end up inside its own subtree, and nothing under it could be
  // reached from the root.
  EXPECT_THROW_MSG(storage_->Move("\\new", "\\new\\a2\\inside"), EZqStructuredStorage,
                   "Cannot move folder \\new into itself (\\new\\a2\\inside)");
  Reopen();
  EXPECT_EQ(Get("\\new\\a2\\sub\\g"), "deep");
  EXPECT_EQ(Get("\\new\\a2\\sub\\g2"), "after the move");
  EXPECT_EQ(Get("\\other"), "x");
}

TEST_F(StructuredStorage, ReleasedFoldersStayCachedUpToTen) {
  // Twelve folders are two more than the cache keeps, so \f0, the oldest, has been dropped by the
  // time a file is put into it and must be loaded again from the stream.
  for (int i = 0; i < 12; ++i) storage_->CreateFolder("\\f" + std::to_string(i));
  // Every folder was released once made; only the ten latest are kept.
  storage_->Delete("\\nothing-to-see");
  Put("\\f0\\x", "reread from its folder file");
  EXPECT_EQ(Get("\\f0\\x"), "reread from its folder file");
  EXPECT_EQ(Names("\\", true).size(), 12u);
}

TEST_F(StructuredStorage, CompactKeepsEveryStreamAndLeavesNoFreeBlockInside) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "\\d" + std::to_string(i % 4) + "\\s" + std::to_string(i % 3) +
                             "\\file" + std::to_string(i);
    // Sizes run from 1 byte to 39 * 517 + 1 = 20164, which is 20 blocks, so contents end at many
    // different places within a block. The letter changes with i, so a mix-up between neighbouring
    // files shows.
    files[path] = std::string(static_cast<size_t>(i * 517 + 1), static_cast<char>('A' + i % 26));
    Put(path, files[path]);
    storage_->FileInfo(path)->SetAttribute("n", std::to_string(i));
  }
  storage_->FileInfo("\\d1\\")->SetAttribute("folder", "attr");
  storage_->FileInfo("\\")->SetAttribute("root", "attr");
  // Deletes 14 of the 40 files. Their i is a multiple of 3, so they are exactly the files in the
  // s0 folders: Compact also has to cope with folders left empty.
  for (int i = 0; i < 40; i += 3) {
    const std::string path = "\\d" + std::to_string(i % 4) + "\\s" + std::to_string(i % 3) +
                             "\\file" + std::to_string(i);
    storage_->Delete(path);
    files.erase(path);
  }
  // The storage has not been closed since the deletes, so the freed blocks inside it still count
  // and Compact must make the size smaller.
  const int64_t before = storage_->DataSize();
  storage_->Compact();
  EXPECT_LT(storage_->DataSize(), before);
  for (const auto& [path, content] : files) {
    EXPECT_EQ(Get(path), content) << path;
    // Takes the number after the last "file" in the path, for example "10" from \d2\s1\file10,
    // which is the value stored as attribute n.
    const std::string n = path.substr(path.rfind("file") + 4);
    EXPECT_EQ(storage_->FileInfo(path)->GetAttribute("n"), n);
  }
  EXPECT_EQ(storage_->FileInfo("\\d1")->GetAttribute("folder"), "attr");
  EXPECT_EQ(storage_->FileInfo("\\")->GetAttribute("root"), "attr");
  storage_.reset();
  // No free block lies before the last used block.
  const std::vector<int32_t> free = test::StgFreeList(stream_);
  // Rounds up because the last block may be partly written: a size of 2050 gives 3 blocks,
  // numbered 0 to 2.
  const int32_t blocks = static_cast<int32_t>((stream_.Size() + 1023) / 1024);
  for (int32_t b : free) EXPECT_GE(b, blocks - 1) << "free block " << b << " inside the file";
  // The first pass read through the storage that did the compacting. This one shows that the bytes
  // it left behind are complete on their own.
  Reopen();
  for (const auto& [path, content] : files) EXPECT_EQ(Get(path), content) << path;
}

TEST_F(StructuredStorage, CompactRefusesOpenFilesAndDetachesFileInfos) {
  Put("\\f", "x");
  auto info = storage_->FileInfo("\\f");
  {
    auto file = storage_->OpenFile("\\f", plat::fmOpenRead);
    EXPECT_THROW_MSG(storage_->Compact(), EZqStructuredStorage,
                     "Cannot compact the structured storage while files are open.");
  }
  // With the file closed, Compact succeeds, but a file info taken before it is cut off for good.
  // Callers must ask the storage, which stays usable, for a new one.
  storage_->Compact();
  EXPECT_THROW_MSG(info->GetAttribute("a"), EZqStructuredStorage,
                   "Structured storage is already destroyed");
  EXPECT_EQ(Get("\\f"), "x");
}

TEST_F(StructuredStorage, ObjectsThatOutliveTheStorageOnlyRaise) {
  Put("\\f", "x");
  auto info = storage_->FileInfo("\\f");
  auto file = storage_->OpenFile("\\f", plat::fmOpenRead);
  // Neither the file info nor the open file keeps the storage alive. Both must notice that it is
  // gone and raise, not reach into freed objects.
  storage_.reset();
  EXPECT_THROW_MSG(info->FileSize(), EZqStructuredStorage,
                   "Structured storage is already destroyed");
  char c;
  EXPECT_THROW_MSG(file->Read(&c, 1), EZqStructuredStorage,
                   "Structured storage is already destroyed");
  EXPECT_GT(stream_.Size(), 0) << "a caller's stream stays open";
}

TEST(StructuredStorageFile, InitializeOnFilesAndCheck) {
  const std::string folder = plat::BaseDirectory() + "/stg_test_files";
  plat::ForceDirectories(folder);
  const std::string name = folder + "/Scenario.stg";
  // Removes what an interrupted earlier run may have left, since the test has to start from a new
  // storage.
  plat::DeleteFile(name);
  {
    auto storage = CreateStructuredStorage();
    storage->Initialize(name, plat::fmCreate);
    EXPECT_EQ(storage->FileName(), name);
    auto file = storage->OpenFile("\\forms\\main", plat::fmCreate);
    file->WriteBuffer("form", 4);
  }
  EXPECT_TRUE(CreateStructuredStorage()->IsStructuredStorage(name));
  {
    auto storage = CreateStructuredStorage();
    storage->Initialize(name, plat::fmOpenWrite);  // opened for reading and writing
    auto file = storage->OpenFile("\\forms\\main", plat::fmOpenRead);
    EXPECT_EQ(StgRead(*file), "form");
    // Compact refuses to run while a file is open, so this one is closed first.
    file.reset();
    storage->Compact();
    EXPECT_EQ(StgRead(*storage->OpenFile("\\forms\\main", plat::fmOpenRead)), "form");
  }
  // Compacting a storage of its own file never rewrites the old bytes in place: the compacted
  // copy replaces the file whole, so a second name of the old file still reads the old storage.
  const std::string oldName = folder + "/old-link.stg";
  {
    auto storage = CreateStructuredStorage();
    storage->Initialize(name, plat::fmOpenReadWrite);
    // Twenty files of 3000 bytes take three blocks each. Deleting them leaves about 60 free blocks
    // for Compact to remove.
    for (int i = 0; i < 20; ++i) {
      auto file = storage->OpenFile("\\junk" + std::to_string(i), plat::fmCreate);
      file->WriteBuffer(std::string(3000, 'j').data(), 3000);
    }
    for (int i = 0; i < 20; ++i) storage->Delete("\\junk" + std::to_string(i));
    // A hard link gives the same file a second name. If Compact wrote into the old file, the
    // change would show through oldName; if it puts a new file under name, oldName keeps the old
    // bytes.
    ASSERT_EQ(0, ::link(plat::ToSystemPath(name).c_str(), plat::ToSystemPath(oldName).c_str()));
    const int64_t before = storage->DataSize();
    storage->Compact();
    EXPECT_LT(storage->DataSize(), before);
    EXPECT_EQ(StgRead(*storage->OpenFile("\\forms\\main", plat::fmOpenRead)), "form");
    // The working copy must not be left next to the storage once it has taken the old file's
    // place.
    EXPECT_FALSE(plat::FileExists(name + ".compact"));
  }
  // The sizes differ only if the two names now stand for different files, the old one still at its
  // size before compacting.
  EXPECT_GT(plat::TFileStream(oldName, plat::fmOpenRead).Size(), plat::TFileStream(name, plat::fmOpenRead).Size());
  {
    auto old = CreateStructuredStorage();
    old->Initialize(oldName, plat::fmOpenRead);
    EXPECT_EQ(StgRead(*old->OpenFile("\\forms\\main", plat::fmOpenRead)), "form");
  }
  const std::string shortName = folder + "/short.stg";
  {
    plat::TFileStream s(shortName, plat::fmCreate);
    // One byte short of a full header, so the check must answer false, and the size read
    // afterwards shows that it neither extended nor cut the file.
    std::string bytes(1023, 'z');
    s.WriteBuffer(bytes.data(), 1023);
  }
  EXPECT_FALSE(CreateStructuredStorage()->IsStructuredStorage(shortName));
  EXPECT_EQ(plat::TFileStream(shortName, plat::fmOpenRead).Size(), 1023);
  plat::DeleteTree(folder);
}

}  // namespace
}  // namespace kr
