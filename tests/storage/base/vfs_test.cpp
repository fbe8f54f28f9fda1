/*
 * Checks three file systems that store cells under path names: a tree in memory, a root that
 * passes paths on to named drives, and a folder on disk. Tests make their own file systems, so
 * nothing carries over from one to the next. The disk tests write through the file system and then
 * look at the real folder with the fixture's helpers, or the other way round. Refusals are mostly
 * matched by message text as well as type, so a reworded message fails here.
 */
#include "storage/base/vfs.h"

#include <gtest/gtest.h>

#include "blob_test_support.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "platform/file.h"
#include "support/hostile_names.h"
#include "support/text_print.h"

#include <cstring>
#include <fstream>

namespace kr {
namespace {

// Takes the base class, so the memory, root and disk systems all go through it. Names stay in the
// order List gives them, so comparisons check the order too, and an exception from List passes
// straight to the caller.
std::vector<std::string> Listed(TVFSCustom& fs, std::string_view path) {
  plat::TStringList names;
  fs.List(path, names);
  std::vector<std::string> result;
  for (int i = 0; i < names.Count(); ++i) result.push_back(names.Strings(i));
  return result;
}

using Names = std::vector<std::string>;

// --- Local tree ---

TEST(VFSLocalTest, MissingFoldersOnAnEmptyTree) {
  TVFSLocal fs;
  EXPECT_FALSE(fs.FileExists("a\\b"));
  EXPECT_THROW_MSG(fs.ReadFile("a\\b"), EKRException, "Путь не существует");
  EXPECT_THROW_MSG(Listed(fs, "a"), EKRException, "Путь не существует");
  EXPECT_THROW_MSG(fs.CreateFolder("a\\b"), EKRException, "Путь не существует");
  EXPECT_THROW_MSG(fs.Delete("a\\b"), EKRException, "Путь не существует");
  // FolderExists raises where FileExists answers false. The message depends on what is missing:
  // for "a\\b" it is the parent a, for "a" only the last name.
  EXPECT_THROW_MSG(fs.FolderExists("a\\b"), EKRException, "Путь не существует");
  EXPECT_THROW_MSG(fs.FolderExists("a"), EKRException, "Файл с именем \"a\" не найден");
  EXPECT_TRUE(fs.FolderExists(""));
  // The refused calls must leave the maker where it began, with no open level and an empty route.
  EXPECT_EQ(0u, fs.Maker().Levels().size());
  EXPECT_EQ(0, RouteLength(fs.Maker().Path()));
}

TEST(VFSLocalTest, CreateFolderTwiceRaisesWithTheName) {
  TVFSLocal fs;
  fs.CreateFolder("Отчёты");
  EXPECT_TRUE(fs.FolderExists("отчёты"));
  // Case is ignored for Cyrillic letters too, and the message quotes the name as the caller
  // spelled it, not as it is stored.
  EXPECT_THROW_MSG(fs.CreateFolder("ОТЧЁТЫ"), EKRException,
                   "Папка с именем \"ОТЧЁТЫ\" уже существует");
  fs.CreateFolder("Отчёты\\2024");
  EXPECT_EQ(Names{"2024"}, Listed(fs, "Отчёты"));
}

TEST(VFSLocalTest, WriteMakesFoldersAndReadGivesACopy) {
  TVFSLocal fs;
  TCellHolder text(StringToCell("содержимое"));
  // Neither a nor b exists yet. WriteFile makes them on the way, while CreateFolder refuses a
  // missing parent.
  fs.WriteFile("a\\b\\c.txt", text.get());
  EXPECT_TRUE(fs.FolderExists("a\\b"));
  // The path does lead to an entry, but that entry is a file, so the answer is false and not an
  // exception.
  EXPECT_FALSE(fs.FolderExists("A\\B\\C.TXT"));
  EXPECT_TRUE(fs.FileExists("a\\b"));  // any entry
  // A forward slash separates as well, and a doubled separator counts as one.
  TCellHolder read = fs.ReadFile("A/b\\\\c.txt");
  EXPECT_TRUE(SameCell(text.get(), read.get()));
  EXPECT_NE(text.get(), read.get());

  TCellHolder other(IntegerToCell(7));
  // Writing under another spelling replaces the content but keeps the stored name: the list still
  // shows c.txt, which now reads as 7.
  fs.WriteFile("a\\b\\C.TXT", other.get());
  EXPECT_EQ(Names{"c.txt"}, Listed(fs, "a\\b"));
  EXPECT_EQ(7, CellToInteger(fs.ReadFile("a\\b\\c.txt").get()));
}

TEST(VFSLocalTest, FilesAndFoldersDoNotStandForEachOther) {
  TVFSLocal fs;
  TCellHolder cell(StringToCell("x"));
  fs.WriteFile("file", cell.get());
  fs.CreateFolder("folder");
  // WriteFile makes missing folders but never turns an existing file into one.
  EXPECT_THROW_MSG(fs.WriteFile("file\\inner", cell.get()), EKRException, "Путь не существует");
  EXPECT_THROW_MSG(fs.WriteFile("folder", cell.get()), EKRException,
                   "Папка с именем \"folder\" уже существует");
  EXPECT_THROW_MSG(fs.ReadFile("folder"), EKRException, "Файл с именем \"folder\" не найден");
  // A nil cell is still a file.
  fs.WriteFile("folder\\empty", nullptr);
  EXPECT_FALSE(fs.FolderExists("folder\\empty"));
  EXPECT_EQ(0u, CellDataSize(fs.ReadFile("folder\\empty").get()));
}

TEST(VFSLocalTest, DeleteRemovesTheEntryWithEverythingUnderIt) {
  TVFSLocal fs;
  TCellHolder cell(StringToCell("x"));
  fs.WriteFile("a\\inner\\f", cell.get());
  fs.WriteFile("b", cell.get());
  fs.WriteFile("c", cell.get());
  fs.Delete("A");
  EXPECT_EQ((Names{"b", "c"}), Listed(fs, ""));
  EXPECT_FALSE(fs.FileExists("a\\inner\\f"));
  EXPECT_THROW_MSG(fs.Delete("a"), EKRException, "Файл с именем \"a\" не найден");
  fs.Clear();
  EXPECT_EQ(Names{}, Listed(fs, ""));
}

TEST(VFSLocalTest, NulAndOverlongNamesAreRefusedNotStored) {
  TVFSLocal fs;
  TCellHolder cell(StringToCell("x"));
  // The lengths are given because a plain literal would end at the zero byte, and "a\0b" would
  // arrive as the valid name "a".
  for (const std::string& name : {std::string("a\0b", 3), std::string("\0", 1),
                                  std::string(300, 'n'), std::string(100 * 1024, 'n')}) {
    EXPECT_THROW(fs.WriteFile(name, cell.get()), plat::EInOutError);
    EXPECT_THROW(fs.CreateFolder(name), plat::EInOutError);
  }
  EXPECT_EQ(0, fs.Maker().ChildCount(0));
}

// Every entry the tree can be given passes the check of stored trees, so a saved tree always
// loads again: "." and ".." never become entries, a drive colon inside a name stays a name.
TEST(VFSLocalTest, EntriesItMakesPassTheStoredTreeCheck) {
  TVFSLocal fs;
  TCellHolder cell(StringToCell("x"));
  for (const char* path : {"..", "\\a\\..", "\\b\\.\\c", "..\\d"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(fs.WriteFile(path, cell.get()), EKRException);
    EXPECT_THROW(fs.CreateFolder(path), EKRException);
  }
  fs.WriteFile("\\a\\c:x.krl", cell.get());
  fs.CreateFolder("\\a\\d:");
  // WriteFile makes folders as it goes, so a late refusal of "\\b\\.\\c" would have left b in this
  // list.
  EXPECT_EQ((Names{"a"}), Listed(fs, ""));
  EXPECT_EQ((Names{"c:x.krl", "d:"}), Listed(fs, "\\a"));
  TCellHolder record(PackCellTree(fs.Tree()));
  TVFSLocal copy(TVFSLocal::CreateOverRecord, CheckedLocalFileTree(record.get()), true);
  EXPECT_EQ((Names{"c:x.krl", "d:"}), Listed(copy, "\\a"));
}

TEST(VFSLocalTest, OverAnOwnedTreeKeptByTheCaller) {
  TVFSLocal first;
  TCellHolder cell(StringToCell("data"));
  first.WriteFile("dir\\f", cell.get());
  PCellTree tree = PackCellTree(first.Tree());
  TVFSLocal second(TVFSLocal::CreateOverRecord, tree, true);
  // What was written through first is read through second, which has only the packed tree to take
  // it from.
  EXPECT_TEXT_EQ("data", CellToString(second.ReadFile("dir\\f").get()));
}

// --- Root ---

TEST(VFSRootTest, ListsDrivesAndRoutesPaths) {
  TVFSLocal om, file;
  TVFSRoot root;
  EXPECT_EQ(Names{}, Listed(root, ""));
  root.AddDrive("om", &om);
  root.AddDrive("file", &file);
  // Names come back with a colon added and not in the order of adding: om went in first but is
  // listed second.
  EXPECT_EQ((Names{"file:", "om:"}), Listed(root, ""));
  EXPECT_TRUE(root.FolderExists(""));
  EXPECT_TRUE(root.FolderExists("om:"));

  TCellHolder cell(StringToCell("x"));
  root.WriteFile("om:\\a\\b", cell.get());
  EXPECT_TRUE(om.FileExists("a\\b"));
  EXPECT_FALSE(file.FileExists("a\\b"));
  // A drive name alone stands for the top folder of that drive.
  EXPECT_EQ(Names{"a"}, Listed(root, "om:"));
  EXPECT_TRUE(root.FolderExists("om:\\a"));
}

TEST(VFSRootTest, BadPathsAreRefused) {
  TVFSLocal om;
  TVFSRoot root;
  root.AddDrive("om", &om);
  // Without a colon the path itself is malformed. With one, "work" is a proper drive name that
  // nobody added, hence the other message. Even FileExists raises in both cases.
  EXPECT_THROW_MSG(root.FileExists("om\\a"), EKRException, "Ошибка в имени пути");
  EXPECT_THROW_MSG(root.FileExists("work:\\a"), EKRException, "Диск \"work\" не подключен");
  EXPECT_THROW_MSG(root.FolderExists("work:"), EKRException, "Диск \"work\" не подключен");
}

// --- Disk folder ---

class VFSFileTest : public test::BlobFolderTest {};

TEST_F(VFSFileTest, StringCellRoundTrip) {
  TVFSFile fs(Path());
  TCellHolder text(StringToCell("строка"));
  fs.WriteFile("a.txt", text.get());
  EXPECT_EQ(std::string("строка"), Get("a.txt"));  // 1251 bytes, no closing zero
  TCellHolder read = fs.ReadFile("a.txt");
  EXPECT_TRUE(SameCell(text.get(), read.get()));
  EXPECT_EQ(Names{"a.txt"}, FolderNames(""));  // no temporary file left
}

TEST_F(VFSFileTest, FoldersOnDisk) {
  TVFSFile fs(Path());
  fs.CreateFolder("sub");
  EXPECT_TRUE(fs.FolderExists("sub"));
  EXPECT_THROW_MSG(fs.CreateFolder("sub"), EKRException, "Папка с именем \"sub\" уже существует");
  EXPECT_THROW_MSG(fs.CreateFolder("none\\sub"), EKRException, "Путь не существует");
  TCellHolder cell(StringToCell("x"));
  // Unlike the memory tree, the disk folder does not make missing parents when writing.
  EXPECT_THROW_MSG(fs.WriteFile("none\\f", cell.get()), EKRException, "Путь не существует");
  fs.WriteFile("sub\\f", cell.get());
  EXPECT_EQ(Names{"f"}, Listed(fs, "sub"));
  EXPECT_TRUE(VFSFolderHasEntries(fs, "sub"));
  fs.Delete("sub");
  EXPECT_FALSE(OnDisk("sub"));
  // For a folder that is gone this answers false, while List raises.
  EXPECT_FALSE(VFSFolderHasEntries(fs, "sub"));
  EXPECT_THROW_MSG(Listed(fs, "sub"), EKRException, "Путь не существует");
}

TEST_F(VFSFileTest, BaseFolderKeepsPathsInside) {
  TVFSFile fs(Path("inner"));
  MakeFolder("inner");
  EXPECT_THROW_MSG(fs.FileExists("..\\secret"), EKRException, "Ошибка в имени пути");
  // The steps go into a, back to the base, then one level above it, so the path is refused.
  EXPECT_THROW_MSG(fs.ReadFile("a\\..\\..\\x"), EKRException, "Ошибка в имени пути");
}

// A base folder "root" with a file and an inner link, links planted to the canary "outside"
// beside it.
class VFSFileRootTest : public test::BlobFolderTest {
 protected:
  void SetUp() override {
    BlobFolderTest::SetUp();
    canary_ = std::make_unique<test::TCanary>(SystemPath("outside"));
    std::filesystem::create_directories(SystemPath("root/sub"));
    std::ofstream(SystemPath("root/sub/file.txt")) << "inside";
    // Made only here and not in Plant, so an alias removed by a test stays removed.
    std::filesystem::create_directory_symlink(SystemPath("root/sub"), SystemPath("root/alias"));
    Plant();
  }
  // The planted links again (a Delete may have removed one, never what it points to).
  void Plant() {
    // A link cannot be created over an existing name, so old ones go first. remove takes away the
    // link itself and not its target, and accepts a missing name, which lets SetUp call this
    // before any link exists.
    for (const char* link : {"root/lnk", "root/leaf", "root/dangling", "root/in/lnk"}) {
      std::filesystem::remove(SystemPath(link));
    }
    test::PlantLinks(SystemPath("root"), SystemPath("outside"));
  }
  // Held by pointer because it can only be built in SetUp, once the folder paths are known.
  std::unique_ptr<test::TCanary> canary_;
};

TEST_F(VFSFileRootTest, HostileNamesNeverReachOutsideTheBase) {
  TVFSFile fs(Path("root"));
  TCellHolder cell(StringToCell("written"));
  for (const test::THostileName& c :
       test::HostileNames({"..", "lnk\\secret.txt", "sub\\file.txt"}, Path("outside"))) {
    // Each operation either answers "not there" or raises a short message; none reaches out.
    const auto attempt = [&](const char* op, bool mustRaise, auto&& call) {
      bool raised = false;
      try {
        // A true result means the call found something through a hostile name. Operations without
        // an answer return false, so they are judged by the exception and the canary alone.
        if (call()) ADD_FAILURE() << c.Label << ": " << op << " answered true";
      } catch (const std::exception& e) {
        raised = true;
        EXPECT_LT(std::strlen(e.what()), 300u) << c.Label << ": " << op;
      }
      if (mustRaise) {
        EXPECT_TRUE(raised) << c.Label << ": " << op;
      }
      const std::string changes = canary_->Changes();
      // A failed ASSERT leaves only this lambda, so the remaining operations are still tried for
      // the same name.
      ASSERT_TRUE(changes.empty()) << c.Label << ": " << op << "\n" << changes;
    };
    attempt("List", true, [&] {
      plat::TStringList names;
      fs.List(c.Name, names);
      return names.Count() > 0;
    });
    attempt("ReadFile", true, [&] { return fs.ReadFile(c.Name) != nullptr; });
    attempt("FileExists", false, [&] { return fs.FileExists(c.Name); });
    attempt("FolderExists", false, [&] { return fs.FolderExists(c.Name); });
    attempt("WriteFile", true, [&] {
      fs.WriteFile(c.Name, cell.get());
      return false;
    });
    attempt("CreateFolder", true, [&] {
      fs.CreateFolder(c.Name);
      return false;
    });
    // Need not raise: deleting a planted link is legitimate, as it removes an entry of the base
    // and leaves the target alone.
    attempt("Delete", false, [&] {
      fs.Delete(c.Name);
      return false;
    });
    // Gives the next name the full set of links again, whatever Delete took.
    Plant();
  }
  EXPECT_EQ("inside", Get("root/sub/file.txt"));
}

TEST_F(VFSFileRootTest, NamesInsideTheBaseKeepWorking) {
  TVFSFile fs(Path("root"));
  TCellHolder cell(StringToCell("new"));
  EXPECT_TRUE(fs.FileExists("SUB\\File.txt"));
  EXPECT_EQ(std::string("inside"), CellToString(fs.ReadFile("alias\\file.txt").get()))
      << "a link inside the base to inside it is followed";
  fs.WriteFile("alias\\other.txt", cell.get());
  EXPECT_EQ("new", Get("root/sub/other.txt"));
  fs.CreateFolder("alias\\made");
  EXPECT_TRUE(OnDisk("root/sub/made"));
  fs.Delete("alias");
  EXPECT_FALSE(OnDisk("root/alias")) << "the link goes";
  EXPECT_EQ("inside", Get("root/sub/file.txt")) << "what it pointed to stays";
  fs.Delete("lnk");
  EXPECT_FALSE(OnDisk("root/lnk"));
  // The empty path and "\\.\\" both come down to the base folder itself, which must not be
  // deleted.
  EXPECT_THROW_MSG(fs.Delete(""), EKRException, "Ошибка в имени пути");
  EXPECT_THROW_MSG(fs.Delete("\\.\\"), EKRException, "Ошибка в имени пути");
  EXPECT_TRUE(OnDisk("root"));
  EXPECT_EQ("", canary_->Changes());
}

TEST(VFSFileDriveTest, DriveModeTranslatesDriveLetters) {
  // An empty base switches to drive mode, where a first part of one letter becomes a drive with
  // its case kept. "\\cd\\x" starts with two letters and stays as it is.
  TVFSFile fs("");
  EXPECT_TEXT_EQ("c:\\doc", fs.LocalPath("\\c\\doc"));
  EXPECT_TEXT_EQ("D:", fs.LocalPath("\\D"));
  EXPECT_TEXT_EQ("\\cd\\x", fs.LocalPath("\\cd\\x"));
  EXPECT_TRUE(fs.FolderExists("\\c\\"));
  EXPECT_TRUE(fs.FolderExists("q"));
  EXPECT_EQ(Names{"C"}, Listed(fs, ""));
}

TEST(VFSHelpersTest, FileURLs) {
  // The drive colon is dropped on the way to a URL and put back after a one-letter first part on
  // the way from it. A bare "file:\\" gives an empty path.
  EXPECT_TEXT_EQ("file:\\c\\doc\\a.txt", MakeFileURL("c:\\doc\\a.txt"));
  EXPECT_TEXT_EQ("file:\\x", MakeFileURL("x"));
  EXPECT_TEXT_EQ("c:\\doc\\a.txt", FileURLToPath("file:\\c\\doc\\a.txt"));
  EXPECT_TEXT_EQ("", FileURLToPath("file:\\"));
}

}  // namespace
}  // namespace kr
