/*
 * Runs the folder and file functions of kr::plat against a real temporary folder. Each fixture
 * test sets up entries on disk, calls the function with an engine path built by Path, then checks
 * the outcome from outside, through std::filesystem under dir_ or the fixture's Get and OnDisk.
 * Engine names are in code page 1251 while the disk holds UTF-8, so the two kinds of path must not
 * be mixed. A refusal is often checked twice, by the result and by errno, which is read right
 * after the call, before anything else can overwrite it.
 */
#include "platform/folder.h"
#include "platform/folder_scan.h"

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "support/hostile_names.h"
#include "support/text_print.h"
#include "support/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

class FolderTest : public test::TempFolderTest {};

// Joins the names in the order the scan returned them, so a comparison with the result checks the
// sorting as well as the set of names.
std::string Names(const std::vector<TSearchRec>& entries) {
  std::string out;
  for (const TSearchRec& e : entries) out += (out.empty() ? "" : " ") + e.Name;
  return out;
}

// "*.*" also takes names without a dot, "*." takes only those, and an empty mask takes no name,
// not even "x". Letter case is ignored for Cyrillic too, Ё included.
TEST(FileMask, WindowsWildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } const cases[] = {
      {"a.txt", "*", true},          {"noext", "*.*", true},       {"a.b.c", "*.*", true},
      {"a.txt", "*.txt", true},      {"A.TXT", "*.txt", true},     {"a.txt.bak", "*.txt", false},
      {"txt", "*.txt", false},       {"a.txt", "?.txt", true},     {"ab.txt", "?.txt", false},
      {"00001.kra", "?????.kra", true}, {"Objs_00007.dat", "*_*.dat", true},
      {"report", "report.*", true},  {"report.doc", "report.*", true},
      {"reports", "report.*", false}, {"noext", "*.", true},       {"a.txt", "*.", false},
      {"abc", "abc.", true},         {"Отчёт.txt", "ОТЧЁТ.*", true}, {"ёлка", "Ё*", true},
      {"abc", "a*c", true},          {"abcd", "a*c", false},       {"", "*", true},
      {"x", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, MatchesFileMask(c.name, c.mask)) << kr::test::Utf8(c.name) << " ~ " << c.mask;
  }
}

// A capped scan reads at most the limit of the entries that match (those the mask or the
// attributes leave out do not count) and tells whether the folder holds more.
TEST_F(FolderTest, ScanUpToALimitTellsWhetherMoreAreThere) {
  // Five files are made, but attributes of 0 leave out ".e.txt", so "*" can yield four at most and
  // "*.txt" three.
  fs::create_directory(dir_ + "/capped");
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.dat", ".e.txt"}) {
    Put(std::string("capped/") + name, "");
  }
  struct Case {
    const char* mask;
    size_t limit;
    size_t count;
    bool more;
  } const cases[] = {
      {"*", 5, 4, false},      // the hidden one is left out and not counted
      {"*", 4, 4, false},
      {"*", 3, 3, true},
      {"*.txt", 3, 3, false},  // d.dat does not match: it makes no "more"
      {"*.txt", 2, 2, true},
      {"*", 0, 0, true},
      {"*.zip", 0, 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a scan that never sets the flag fails the
    // check.
    bool more = !c.more;
    const std::vector<TSearchRec> entries =
        ScanFolderUpTo(Path("capped/") + c.mask, 0, c.limit, more);
    EXPECT_EQ(c.count, entries.size()) << c.mask << " up to " << c.limit;
    EXPECT_EQ(c.more, more) << c.mask << " up to " << c.limit;
  }
}

TEST_F(FolderTest, ScanByMaskWithAttributes) {
  fs::create_directory(dir_ + "/scan");
  fs::create_directory(dir_ + "/outside");
  Put("scan/a.txt", "abc");
  Put("scan/B.TXT", "");
  Put("scan/c.dat", "12345");
  Put("scan/noext", "");
  Put("scan/.hidden", "");
  Put("scan/ro.txt", "r");
  fs::permissions(SystemPath("scan/ro.txt"), fs::perms::owner_read);
  fs::create_directory(dir_ + "/scan/sub");
  // The link leads out of the scanned folder. It must be listed as a folder and as a link at once,
  // so that a caller can tell it from sub.
  fs::create_directory_symlink(dir_ + "/outside", dir_ + "/scan/linkdir");
  ASSERT_EQ(0, ::mkfifo(SystemPath("scan/pipe").c_str(), 0600));
  // The first factor is 64-bit because the product, 1.5e18, would overflow an int.
  const int64_t stamp = int64_t{1'500'000'000} * 1'000'000'000;
  ASSERT_TRUE(FileSetTime(Path("scan/c.dat"), stamp));

  struct Case {
    const char* mask;
    uint32_t attr;
    const char* names;
  } const cases[] = {
      {"*.*", faAnyFile, ".hidden a.txt B.TXT c.dat linkdir noext pipe ro.txt sub"},
      {"*", faAnyFile, ".hidden a.txt B.TXT c.dat linkdir noext pipe ro.txt sub"},
      {"*.txt", faAnyFile, "a.txt B.TXT ro.txt"},
      {"*", 0, "a.txt B.TXT c.dat noext ro.txt"},
      {"*", faDirectory, "a.txt B.TXT c.dat linkdir noext ro.txt sub"},
      {"*", faHidden, ".hidden a.txt B.TXT c.dat noext ro.txt"},
      {"?.TXT", faAnyFile, "a.txt B.TXT"},
      {"NOEXT", faAnyFile, "noext"},
      {"*.", 0, "noext"},
      {"*.zip", faAnyFile, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.names, Names(ScanFolder(Path("scan/") + c.mask, c.attr))) << c.mask;
  }
  // Windows separators work as well.
  EXPECT_EQ("a.txt B.TXT ro.txt", Names(ScanFolder(Path("scan\\*.txt"))));

  // No attributes are given here, yet the rows below need the hidden file, the folders and the
  // pipe, so the default must include them all. Keying by name keeps the checks free of the order.
  std::map<std::string, TSearchRec> byName;
  for (TSearchRec& e : ScanFolder(Path("scan/*"))) byName[e.Name] = e;
  // Attr is compared as a whole, so an extra bit fails as well as a missing one: regular files
  // carry faArchive, folders and the pipe do not.
  struct Attrs {
    const char* name;
    uint32_t attr;
    int64_t size;
  } const attrs[] = {
      {"a.txt", faArchive, 3},
      {"c.dat", faArchive, 5},
      {".hidden", faArchive | faHidden, 0},
      {"ro.txt", faArchive | faReadOnly, 1},
      {"sub", faDirectory, 0},
      {"linkdir", faDirectory | faSymLink, 0},
      {"pipe", faSysFile, 0},
  };
  for (const Attrs& a : attrs) {
    // Must stop the test when the name is absent, since operator[] below would insert an empty
    // record and compare against that.
    ASSERT_TRUE(byName.count(a.name)) << a.name;
    EXPECT_EQ(a.attr, byName[a.name].Attr) << a.name;
    EXPECT_EQ(a.size, byName[a.name].Size) << a.name;
  }
  EXPECT_EQ(stamp, byName["c.dat"].Time);

  // An empty list also means that nothing matched, as with "*.zip" above. Only errno tells a
  // missing folder apart, so it is cleared first to keep an older value from passing.
  errno = 0;
  EXPECT_TRUE(ScanFolder(Path("missing/*")).empty());
  EXPECT_EQ(ENOENT, errno);
}

// CreateDir makes one level and fails if the folder exists or its parent does not.
// ForceDirectories makes the whole chain and counts an existing folder as success.
TEST_F(FolderTest, MakeAndRemoveFolders) {
  EXPECT_TRUE(CreateDir(Path("one")));
  EXPECT_FALSE(CreateDir(Path("one"))) << "exists";
  EXPECT_EQ(EEXIST, errno);
  EXPECT_FALSE(CreateDir(Path("a/b"))) << "parent missing";

  EXPECT_TRUE(ForceDirectories(Path("a\\b\\c")));
  EXPECT_TRUE(fs::is_directory(dir_ + "/a/b/c"));
  EXPECT_TRUE(ForceDirectories(Path("a/b/c"))) << "already there";
  Put("file", "x");
  // A regular file stands where a parent folder is needed, so the chain cannot be built.
  EXPECT_FALSE(ForceDirectories(Path("file/sub")));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_FALSE(ForceDirectories(""));

  EXPECT_FALSE(RemoveDir(Path("a"))) << "not empty";
  EXPECT_TRUE(RemoveDir(Path("a/b/c")));
  EXPECT_FALSE(OnDisk("a/b/c"));

  EXPECT_FALSE(DeleteFile(Path("a/b"))) << "a folder is not a file";
  EXPECT_TRUE(OnDisk("a/b"));
  EXPECT_TRUE(DeleteFile(Path("file")));
  EXPECT_FALSE(OnDisk("file"));
  EXPECT_FALSE(DeleteFile(Path("file")));
  EXPECT_EQ(ENOENT, errno) << "DeleteFileRetry stops on this";
}

TEST_F(FolderTest, RenameAndReplace) {
  Put("old.dat", "old");
  Put("taken.dat", "taken");
  // RenameFile refuses an existing target, unlike the POSIX rename, which would replace it
  // silently. RenameFileReplace below is the call that overwrites.
  EXPECT_FALSE(RenameFile(Path("old.dat"), Path("taken.dat")));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ("taken", Get("taken.dat"));

  EXPECT_TRUE(RenameFile(Path("old.dat"), Path("new.dat")));
  EXPECT_FALSE(OnDisk("old.dat"));
  EXPECT_EQ("old", Get("new.dat"));
  EXPECT_FALSE(RenameFile(Path("old.dat"), Path("x.dat"))) << "source gone";
  EXPECT_EQ(ENOENT, errno);

  // The "tmp" and "new" replacement: the new content takes the old name in one step.
  EXPECT_TRUE(RenameFileReplace(Path("new.dat"), Path("taken.dat")));
  EXPECT_FALSE(OnDisk("new.dat"));
  EXPECT_EQ("old", Get("taken.dat"));

  // A name that differs only in case renames to the exact case.
  EXPECT_TRUE(RenameFile(Path("taken.dat"), Path("TAKEN.DAT")));
  // Checked through std::filesystem because it takes the name in its exact case, while engine
  // paths are also resolved when the case differs.
  EXPECT_TRUE(fs::exists(dir_ + "/TAKEN.DAT"));
  EXPECT_FALSE(fs::exists(dir_ + "/taken.dat"));

  fs::create_directory(dir_ + "/folder");
  EXPECT_TRUE(RenameFile(Path("folder"), Path("moved")));
  EXPECT_TRUE(fs::is_directory(dir_ + "/moved"));
}

TEST_F(FolderTest, CopyFile) {
  std::string big(3'000'000, '\0');
  // Since 7 is odd, each run of 256 bytes holds every byte value once, zero and the line ends
  // included, so a copy that treats the data as text would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Put("src.dat", big);
  // The odd 5 at the end shows whether the copy keeps the time to its last unit; a time rounded to
  // whole seconds would lose it.
  const int64_t stamp = int64_t{1'400'000'000} * 1'000'000'000 + 5;
  ASSERT_TRUE(FileSetTime(Path("src.dat"), stamp));

  // With true as the last argument an existing target makes the copy fail; with false it is
  // overwritten.
  EXPECT_TRUE(CopyFile(Path("src.dat"), Path("dst.dat"), true));
  EXPECT_EQ(big, Get("dst.dat"));
  EXPECT_EQ(stamp, FileGetTime(Path("dst.dat")));

  Put("other.dat", "other");
  EXPECT_FALSE(CopyFile(Path("other.dat"), Path("dst.dat"), true));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(big, Get("dst.dat")) << "left alone";
  // Five bytes go over three million, so without cutting the target the old tail would remain
  // after "other".
  EXPECT_TRUE(CopyFile(Path("other.dat"), Path("dst.dat"), false));
  EXPECT_EQ("other", Get("dst.dat")) << "overwritten and cut to the new length";

  // Onto itself: refused, content kept.
  EXPECT_FALSE(CopyFile(Path("other.dat"), Path("other.dat"), false));
  // Emptying the target before reading would destroy the only copy here, since source and target
  // are one file.
  EXPECT_EQ("other", Get("other.dat"));
  EXPECT_FALSE(CopyFile(Path("missing.dat"), Path("x.dat"), false));
  EXPECT_EQ(ENOENT, errno);
  // A failed copy must not leave an empty target behind.
  EXPECT_FALSE(OnDisk("x.dat"));

  // A source held by a writer is not copied half-written; a held target is not overwritten.
  {
    // The writer itself denies nothing to others, so the refusal comes from the copy, which will
    // not read beside a writer. The block ends the writer's life, leaving only the held target to
    // stop the next copy.
    TFile writer(Path("src.dat"), fmOpenReadWrite | fmShareDenyNone);
    EXPECT_FALSE(CopyFile(Path("src.dat"), Path("y.dat"), false));
    EXPECT_EQ(kSharingViolation, errno);
  }
  {
    TFile reader(Path("dst.dat"), fmOpenRead | fmShareDenyNone);
    EXPECT_FALSE(CopyFile(Path("src.dat"), Path("dst.dat"), false));
    EXPECT_EQ("other", Get("dst.dat"));
  }
}

TEST_F(FolderTest, RussianNames) {
  ASSERT_TRUE(ForceDirectories(Path("Данные/Банки")));
  // On disk the name is UTF-8, so the 1251 text has to be converted before std::filesystem can
  // find it.
  EXPECT_TRUE(fs::is_directory(dir_ + "/" + AnsiToUtf8("Данные/Банки")));
  {
    TFile file(Path("Данные/Банки/Файл №1.dat"), fmCreate);
    file.Write("1", 1);
  }
  // The folder parts differ in case as well as the mask, so each part of the path has to be
  // resolved without regard to case.
  const std::vector<TSearchRec> entries = ScanFolder(Path("данные/банки/ФАЙЛ*"));
  ASSERT_EQ(1u, entries.size());
  EXPECT_TEXT_EQ("Файл №1.dat", entries[0].Name);

  EXPECT_TRUE(RenameFile(Path("Данные/Банки/Файл №1.dat"), Path("Данные/Ёжик.dat")));
  EXPECT_TRUE(CopyFile(Path("Данные/Ёжик.dat"), Path("Данные/Копия.dat"), true));
  EXPECT_TRUE(fs::exists(dir_ + "/" + AnsiToUtf8("Данные/Копия.dat")));
  // Банки is a folder between two files: the scan sorts by name alone and does not put folders
  // first.
  EXPECT_EQ("Ёжик.dat Банки Копия.dat", Names(ScanFolder(Path("Данные/*.*"))))
      << "Ё sorts before А as in Unicode";

  std::vector<std::string> failed;
  EXPECT_TRUE(DeleteTree(Path("Данные"), &failed));
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(OnDisk("Данные"));
}

// The bytes stay UTF-8, whereas plain literals here are engine text in 1251. Reading char8_t
// through a char pointer is allowed by the language, and the literals live as long as the program.
const char* FromU8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Whatever bytes a name on disk holds, its scanned name leads back to it: a path made of it
// opens the file, and a file made, renamed or copied under such a name gets the real name.
TEST_F(FolderTest, NamesOutside1251AreListedAndOpenedByTheirScannedNames) {
  // The last row is literally the text of an escape. Were it listed unchanged, its scanned name
  // would lead to the character it spells, so it has to come back in a form that leads to itself.
  struct Case {
    const char* Label;
    std::string Folder;  // system (UTF-8) names
    std::string File;
  } const cases[] = {
      {"ASCII", "plain", "report.txt"},
      {"Cyrillic", FromU8(u8"Папка"), FromU8(u8"Отчёт №5.txt")},
      {"CJK", FromU8(u8"日本"), FromU8(u8"日本語.txt")},
      {"Greek and a diaeresis", FromU8(u8"Ελληνικά"), FromU8(u8"über.txt")},
      {"mixed", FromU8(u8"Отчёт_ü"), FromU8(u8"Отчёт_ü_日本_😀.txt")},
      {"not UTF-8", "\xFC\xE4", "\xE9t\xE9.txt"},
      {"a name that looks like an escape", "<U+65E5>", "<0xFC>.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const fs::path folder = fs::path(dir_) / c.Folder;
    fs::create_directories(folder);
    std::ofstream(folder / c.File) << c.Label;
    // A name that differs only in the characters outside 1251 is another entry.
    std::ofstream(folder / "decoy.txt") << "decoy";

    const std::vector<TSearchRec> folders = ScanFolder(Path("*"), faDirectory);
    std::string folderName;
    for (const TSearchRec& rec : folders) {
      // Finds the folder by where its scanned name leads, not by a spelling fixed in the test.
      // Folders of earlier cases are still in dir_, so the list holds more than one.
      if (ToSystemPath(Path(rec.Name)) == folder.string()) folderName = rec.Name;
    }
    ASSERT_FALSE(folderName.empty()) << "the folder is not listed under a name that leads to it";
    EXPECT_EQ(c.Folder, FileNameToUtf8(folderName));
    EXPECT_TRUE(DirectoryExists(Path(folderName)));

    const std::vector<TSearchRec> files = ScanFolder(Path(folderName + "/*.txt"));
    // Guards the indexing below. The order of the two depends on the case, so the other one is
    // picked by not being the decoy.
    ASSERT_EQ(2u, files.size());
    const TSearchRec& file = files[0].Name == "decoy.txt" ? files[1] : files[0];
    const std::string path = Path(folderName + "/" + file.Name);
    EXPECT_EQ((folder / c.File).string(), ToSystemPath(path));
    ASSERT_TRUE(FileExists(path));
    TFile opened(path, fmOpenRead);
    std::string content(64, '\0');
    // Cuts the buffer to the bytes really read; the labels are all shorter than 64.
    content.resize(static_cast<size_t>(opened.Read(content.data(), 64)));
    EXPECT_EQ(c.Label, content);
    // Closed first so that the test's own handle does not hold the file during the copy.
    opened.Close();

    // Made, copied and renamed under escaped names, the files get the real names.
    const std::string copy = Path(folderName + "/copy of " + file.Name);
    EXPECT_TRUE(CopyFile(path, copy, true));
    EXPECT_TRUE(fs::exists(folder / ("copy of " + c.File)));
    EXPECT_TRUE(RenameFile(copy, Path(folderName + "/" + file.Name + ".old")));
    EXPECT_TRUE(fs::exists(folder / (c.File + ".old")));
    TFile made(Path(folderName + "/new " + file.Name), fmCreate);
    EXPECT_TRUE(fs::exists(folder / ("new " + c.File)));
  }
  // An escape counts as the bytes it stands for: a name of 255 bytes on disk is made however
  // long its engine text, one of 256 is refused.
  std::string longest;
  // Each escape is 8 characters of engine text but 3 bytes of UTF-8. With "ab.txt" that makes 83 *
  // 8 + 6 = 670 characters for 83 * 3 + 6 = 255 bytes on disk, and the "x" put in front below
  // makes 256.
  for (int i = 0; i < 83; ++i) longest += "<U+65E5>";
  longest += "ab.txt";
  {
    TFile made(Path(longest), fmCreate);
  }
  EXPECT_TRUE(FileExists(Path(longest)));
  EXPECT_EQ(255u, ToSystemPath(Path(longest)).size() - dir_.size() - 1);
  EXPECT_THROW(TFile(Path("x" + longest), fmCreate), EInOutError);
}

TEST_F(FolderTest, TemporaryFilesAreUnique) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    // The folder is not made beforehand, so the call has to create it along with the file. The
    // file is left in place, which keeps its name taken for the next rounds.
    const std::string name = GetTempFileName("zss", Path("tmp/deeper"));
    EXPECT_EQ(0u, name.find(Path("tmp/deeper/zss"))) << name;
    EXPECT_EQ(".tmp", name.substr(name.size() - 4));
    EXPECT_TRUE(FileExists(name));
    names.insert(name);
  }
  EXPECT_EQ(50u, names.size());
  // A prefix with a separator would put the file into another folder, so it is refused.
  EXPECT_THROW(GetTempFileName("a/b", Path("tmp")), EInOutError);

  // Without a folder: the base folder's "temp".
  const bool hadTemp = DirectoryExists(BaseDirectory() + "/temp");
  const std::string name = GetTempFileName("kr");
  EXPECT_EQ(0u, name.find(BaseDirectory() + "/temp/kr")) << name;
  EXPECT_TRUE(DeleteFile(name));
  if (!hadTemp) RemoveDir(BaseDirectory() + "/temp");
}

TEST_F(FolderTest, DiskFree) {
  EXPECT_GT(DiskFree(Path("")), 0);
  EXPECT_GT(DiskFree(Path("not/yet/made")), 0) << "the nearest existing parent counts";
}

TEST_F(FolderTest, DeleteTreeNeverLeavesTheTree) {
  fs::create_directories(dir_ + "/tree/a/b/c");
  fs::create_directory(dir_ + "/keep");
  Put("keep/precious.dat", "keep me");
  Put("tree/top.dat", "1");
  Put("tree/a/b/c/deep.dat", "2");
  Put("tree/a/.hidden", "3");
  // Three kinds of link: to a folder, to a file and to nothing. The first two would cost keep its
  // content if followed, the last must go although its target does not exist.
  fs::create_directory_symlink(dir_ + "/keep", dir_ + "/tree/a/link-to-keep");
  fs::create_symlink(dir_ + "/keep/precious.dat", dir_ + "/tree/file-link");
  fs::create_symlink(dir_ + "/nowhere", dir_ + "/tree/dangling");
  fs::create_directory(dir_ + "/tree/ro");
  Put("tree/ro/file.dat", "4");
  // Removing an entry needs write permission on its folder, so file.dat cannot go, and ro and tree
  // stay because they are not empty.
  fs::permissions(dir_ + "/tree/ro", fs::perms::owner_read | fs::perms::owner_exec);

  std::vector<std::string> failed;
  const bool canWriteReadOnly = ::geteuid() == 0;  // root ignores the permission bits
  EXPECT_EQ(canWriteReadOnly, DeleteTree(Path("tree"), &failed));
  EXPECT_EQ("keep me", Get("keep/precious.dat")) << "links are removed, never followed";
  EXPECT_TRUE(OnDisk("keep"));
  if (!canWriteReadOnly) {
    // The entry that could not go is named; everything else is gone.
    ASSERT_EQ(1u, failed.size());
    // Only the entry that was refused is listed, not the folders that stay because of it, and
    // errno still holds its error although the rest of the tree was processed.
    EXPECT_TEXT_EQ(Path("tree/ro/file.dat"), failed[0]);
    EXPECT_EQ(EACCES, errno);
    EXPECT_FALSE(OnDisk("tree/a"));
    EXPECT_FALSE(OnDisk("tree/top.dat"));
    // Gives back the write permission so that the second attempt can finish.
    fs::permissions(dir_ + "/tree/ro", fs::perms::owner_all);
    failed.clear();
    EXPECT_TRUE(DeleteTree(Path("tree"), &failed));
  }
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(OnDisk("tree"));

  EXPECT_TRUE(DeleteTree(Path("tree"))) << "nothing there";
  Put("single.dat", "x");
  EXPECT_TRUE(DeleteTree(Path("single.dat")));
  EXPECT_FALSE(OnDisk("single.dat"));
}

TEST_F(FolderTest, DeleteTreeRefusesTheBaseFolderAndAbove) {
  // Besides the plain forms there are paths that reach the base folder or go above it only once
  // ".." is folded, such as "c:\\temp\\..", so the check has to look at the resolved path.
  const std::string refused[] = {"", "/", "c:\\", ".", BaseDirectory(), BaseDirectory() + "/..",
                                 "c:\\temp\\.."};
  for (const std::string& path : refused) {
    errno = 0;
    EXPECT_FALSE(DeleteTree(path)) << kr::test::Utf8(path);
    EXPECT_EQ(EPERM, errno) << kr::test::Utf8(path);
  }
  EXPECT_TRUE(DirectoryExists(BaseDirectory()));
}

TEST_F(FolderTest, DeleteTreeNeverFollowsALinkAtAnyDepth) {
  test::TCanary canary(SystemPath("outside"));
  MakeFolder("root");
  // The names used below show the layout: lnk directly in root and another in root/in, both
  // leading to the folder the canary watches.
  test::PlantLinks(SystemPath("root"), SystemPath("outside"));
  // A link on the way is refused; the canary keeps every entry.
  for (const std::string& name : {std::string("lnk/sub"), std::string("lnk/secret.txt"),
                                  std::string("in/lnk/sub"),
                                  std::string("lnk/sub/deep.txt")}) {
    std::vector<std::string> failed;
    errno = 0;
    EXPECT_FALSE(DeleteTree(Path("root/" + name), &failed)) << name;
    // A link in the middle of the path fails the whole call, even when the last part is an
    // ordinary file behind it. The list is new in each round, so it holds just this refusal.
    EXPECT_EQ(ELOOP, errno) << name;
    EXPECT_EQ(1u, failed.size()) << name;
    EXPECT_EQ("", canary.Changes()) << name;
  }
  // A NUL is refused before any call sees the name cut short.
  for (const std::string& name : {std::string("lnk/.\0", 6), std::string("lnk\0/x", 6),
                                  std::string("root\0", 5)}) {
    // The explicit lengths keep the NUL inside the string. Cut at it, "lnk/." and "lnk" would name
    // a link and "root" the whole folder, so the call raises instead of deleting something else.
    EXPECT_THROW(DeleteTree(Path("root/" + name)), EInOutError);
    EXPECT_EQ("", canary.Changes());
  }
  // A link as the last part is removed itself ("." folds away first).
  EXPECT_TRUE(DeleteTree(Path("root/in/lnk/.")));
  EXPECT_FALSE(OnDisk("root/in/lnk"));
  EXPECT_TRUE(DeleteTree(Path("root/lnk")));
  EXPECT_TRUE(DeleteTree(Path("root/in")));
  EXPECT_FALSE(OnDisk("root/lnk"));
  EXPECT_FALSE(OnDisk("root/in"));
  // Removing the links themselves must leave what they point to unchanged.
  EXPECT_EQ("", canary.Changes());
}

}  // namespace
}  // namespace kr::plat
