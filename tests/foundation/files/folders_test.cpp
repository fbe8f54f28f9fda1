/*
 * Tests file and folder helpers on real entries in a temporary folder: choosing free names,
 * rotating old copies, searching by mask, listing, deleting, trimming, comparing and launching a
 * program. One fixture adds control over file times, and another builds a small tree with hidden
 * files, a folder named like a file and a link. Steps within a test build on what earlier steps
 * left on disk, so their order matters. Besides the return value, the tests check which entries
 * survived, since much of this code deletes or replaces files.
 */
#include "foundation/files/folders.h"

#include "support/temp_folder.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/list.h"
#include "platform/process.h"
#include "support/text_print.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kr {
namespace {

namespace fs = std::filesystem;

// Joining with "|", which the names used here do not contain, lets one comparison check names,
// order and count together.
std::string Joined(const plat::TStringList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) out += (i ? "|" : "") + list.Strings(i);
  return out;
}

class FoldersTest : public test::TempFolderTest {
 protected:
  // Sets a file's last write time to `seconds` after 2020-01-01.
  void Age(const std::string& name, int seconds) const {
    // Explicit times, converted to nanoseconds, make the age order independent of how quickly the
    // test creates its files.
    ASSERT_TRUE(plat::FileSetTime(Path(name), (1577836800LL + seconds) * 1'000'000'000LL));
  }
};

// --- Free names and rotation ---------------------------------------------------------------------

TEST_F(FoldersTest, FreeFileNameNumbersBeforeTheExtension) {
  EXPECT_TEXT_EQ(Path("report.txt"), FreeFileName(Path("report.txt"), false));
  Put("report.txt", "x");
  Put("report_1.txt", "x");
  // Numbers are tried upwards from 1, and _1 is taken, so the answer is _2. The extension stays at
  // the end.
  EXPECT_TEXT_EQ(Path("report_2.txt"), FreeFileName(Path("report.txt"), false));

  Put("log", "x");
  EXPECT_TEXT_EQ(Path("log_1"), FreeFileName(Path("log"), false));
  // A dot in a folder name is no extension.
  Put("a.d/report", "x");
  EXPECT_TEXT_EQ(Path("a.d/report_1"), FreeFileName(Path("a.d/report"), false));
  // A folder takes the name as well as a file.
  MakeFolder("Отчёт.xls");
  EXPECT_TEXT_EQ(Path("Отчёт_1.xls"), FreeFileName(Path("Отчёт.xls"), false));
}

TEST_F(FoldersTest, FreeFileNameRefusesNulAndNeverTakesALink) {
  // A NUL-cut name always exists to the system: the name is refused, not looped over.
  for (const std::string& name : {Path("") + std::string("/\0", 2),
                                  Path("") + std::string("/\0.stg", 6),
                                  Path("a") + std::string("\0b.txt", 6)}) {
    EXPECT_THROW(FreeFileName(name, false), plat::EInOutError);
    EXPECT_THROW(FreeFileName(name, true), plat::EInOutError);
  }
  // 300 characters exceed the 255-byte name limit usual on Linux file systems. The error has to
  // surface, since adding a number only makes the name longer.
  EXPECT_THROW(FreeFileName(Path(std::string(300, 'x')), false), plat::EInOutError);
  // A link to nothing is an entry: a file made under its name would land where it points.
  fs::create_symlink(SystemPath("nowhere/made.txt"), SystemPath("conf.stg"));
  EXPECT_TEXT_EQ(Path("conf_1.stg"), FreeFileName(Path("conf.stg"), false));
}

TEST_F(FoldersTest, WritableNamesSkipFilesHeldByOthers) {
  // A name with no file behind it counts as writable.
  EXPECT_TRUE(IsFileWritable(Path("missing.txt")));
  Put("report.txt", "x");
  EXPECT_TRUE(IsFileWritable(Path("report.txt")));
  // An existing writable file is reused.
  EXPECT_TEXT_EQ(Path("report.txt"), FreeWritableFileName(Path("report.txt")));

  MakeFolder("folder");
  EXPECT_FALSE(IsFileWritable(Path("folder")));

  // This holder only reads and lets others do anything, yet the file counts as held. Any open
  // handle is enough to move on to the next name.
  plat::TFile holder(Path("report.txt"), plat::fmOpenRead | plat::fmShareDenyNone);
  EXPECT_FALSE(IsFileWritable(Path("report.txt")));
  EXPECT_TEXT_EQ(Path("report_1.txt"), FreeWritableFileName(Path("report.txt")));
  Put("report_1.txt", "x");
  plat::TFile holder1(Path("report_1.txt"), plat::fmOpenReadWrite | plat::fmShareDenyNone);
  EXPECT_TEXT_EQ(Path("report_2.txt"), FreeWritableFileName(Path("report.txt")));
  // Probing for write access must not truncate the file.
  EXPECT_EQ("x", Get("report.txt"));
}

TEST_F(FoldersTest, RotationDeletesOnlyTheOldestCopiesOfTheFile) {
  // The rotated file and its numbered copies, oldest first: _2, the file, _3, _1.
  Put("report.txt", "0");
  Put("report_1.txt", "1");
  Put("report_2.txt", "2");
  Put("report_3.txt", "3");
  Age("report_2.txt", 10);
  Age("report.txt", 20);
  Age("report_3.txt", 30);
  Age("report_1.txt", 40);
  // Other files, older than all of them, some with similar names.
  const std::vector<std::string> others = {"other.txt", "report_x.txt", "report_01.txt",
                                           "report.log", "report_1.txt.bak", "areport_4.txt"};
  for (const std::string& name : others) {
    Put(name, "keep");
    Age(name, 1);
  }
  // A folder that fits the pattern is neither deleted nor counted. Counting it would make five
  // copies and cost report_3.txt as well.
  MakeFolder("report_5.txt");

  // Four copies with two to keep: the two oldest go, report_2.txt and report.txt itself. That
  // frees the plain name, which is returned.
  EXPECT_TEXT_EQ(Path("report.txt"), RotateFilesAndFreeName(Path("report.txt"), 2));
  EXPECT_FALSE(OnDisk("report_2.txt"));
  EXPECT_FALSE(OnDisk("report.txt"));
  EXPECT_TRUE(OnDisk("report_1.txt"));
  EXPECT_TRUE(OnDisk("report_3.txt"));
  EXPECT_TRUE(OnDisk("report_5.txt"));
  for (const std::string& name : others) EXPECT_EQ("keep", Get(name)) << name;

  // Nothing beyond the kept count: nothing deleted, the first free name.
  EXPECT_TEXT_EQ(Path("report.txt"), RotateFilesAndFreeName(Path("report.txt"), 5));
  Put("report.txt", "0");
  // Three copies with three to keep, so none is deleted. The plain name and _1 are taken, and _2
  // is the first gap.
  EXPECT_TEXT_EQ(Path("report_2.txt"), RotateFilesAndFreeName(Path("report.txt"), 3));
  EXPECT_TRUE(OnDisk("report.txt"));
  EXPECT_TRUE(OnDisk("report_1.txt"));
  EXPECT_TRUE(OnDisk("report_3.txt"));
}

TEST_F(FoldersTest, RotationIgnoresLetterCaseOfCopies) {
  Put("Отчёт.txt", "0");
  Put("ОТЧЁТ_1.TXT", "1");
  Put("отчёт_2.txt", "2");
  Put("Отчёт.doc", "other");
  Age("ОТЧЁТ_1.TXT", 10);
  Age("отчёт_2.txt", 20);
  Age("Отчёт.txt", 30);
  Age("Отчёт.doc", 1);

  // The copies are matched in any letter case, but the new name keeps the spelling of the request.
  // The plain file is the newest and stays, so _1 is returned.
  EXPECT_TEXT_EQ(Path("Отчёт_1.txt"), RotateFilesAndFreeName(Path("Отчёт.txt"), 1));
  EXPECT_FALSE(OnDisk("ОТЧЁТ_1.TXT"));
  EXPECT_FALSE(OnDisk("отчёт_2.txt"));
  EXPECT_TRUE(OnDisk("Отчёт.txt"));
  EXPECT_TRUE(OnDisk("Отчёт.doc"));
}

// --- Finding, scanning and listing ---------------------------------------------------------------

class FoldersTreeTest : public FoldersTest {
 protected:
  // Each entry serves a case: an upper-case extension, a dot file, nested folders, a Cyrillic
  // folder, a folder that fits "*.stg", and a link to a folder.
  void SetUp() override {
    FoldersTest::SetUp();
    Put("a.stg", "a");
    Put("b.STG", "b");
    Put("c.txt", "c");
    Put(".hidden.stg", "h");
    Put("sub/d.stg", "d");
    Put("sub/deeper/e.stg", "e");
    Put("Папка/ж.stg", "ж");
    MakeFolder("x.stg");
    fs::create_directory_symlink(SystemPath("sub"), SystemPath("zlink"));
  }
};

TEST_F(FoldersTreeTest, FindFilesByMaskFindsFilesIgnoringCase) {
  plat::TStringList flat;
  FindFilesByMask(Path("*.stg"), false, flat);
  // The star matches the dot file as well, and the folder "x.stg" is left out although its name
  // fits.
  EXPECT_TEXT_EQ(Path(".hidden.stg") + "|" + Path("a.stg") + "|" + Path("b.STG"), Joined(flat));

  plat::TStringList deep;
  FindFilesByMask(Path("*.STG"), true, deep);
  // Subfolders in listing order; the link to "sub" is not followed.
  EXPECT_TEXT_EQ(Path(".hidden.stg") + "|" + Path("a.stg") + "|" + Path("b.STG") + "|" +
                     Path("sub/d.stg") + "|" + Path("sub/deeper/e.stg") + "|" + Path("Папка/ж.stg"),
                 Joined(deep));

  plat::TStringList one;
  // The part before the last separator is the folder to search, and only the rest is a mask.
  // "sub/deeper" fits "D*" too but is a folder.
  FindFilesByMask(Path("sub/D*"), false, one);
  EXPECT_TEXT_EQ(Path("sub/d.stg"), Joined(one));

  plat::TStringList none;
  FindFilesByMask(Path("missing/*.stg"), true, none);
  EXPECT_EQ(0, none.Count());
}

TEST_F(FoldersTreeTest, FileScanerListsFilesThenFolders) {
  // Settings stay on the object between runs, so later steps change only what differs. The result
  // list starts afresh with each run.
  TKRFileScaner scaner;
  scaner.Folder = Path();
  scaner.Run();
  EXPECT_FALSE(scaner.Running());
  EXPECT_TEXT_EQ(Path(".hidden.stg") + "|" + Path("a.stg") + "|" + Path("b.STG") + "|" +
                     Path("c.txt"),
                 Joined(scaner.List()));

  scaner.FileMask = "*.stg";
  // The folder mask decides both which folders are listed and which are entered. "sub" fits, but
  // "deeper" inside it does not, so e.stg is never reached.
  scaner.FolderMask = "s*";
  scaner.Recursive = true;
  scaner.ListFolders = true;
  scaner.Run();
  EXPECT_TEXT_EQ(Path(".hidden.stg") + "|" + Path("a.stg") + "|" + Path("b.STG") + "|" +
                     Path("sub") + "|" + Path("sub/d.stg"),
                 Joined(scaner.List()));

  // Folders only, every level; empty masks mean every name; the link is listed, not entered.
  scaner.FileMask.clear();
  scaner.FolderMask.clear();
  scaner.ListFiles = false;
  scaner.Run();
  EXPECT_TEXT_EQ(Path("sub") + "|" + Path("sub/deeper") + "|" + Path("x.stg") + "|" +
                     Path("zlink") + "|" + Path("Папка"),
                 Joined(scaner.List()));

  scaner.Folder = Path("missing");
  scaner.Run();
  // An empty list rather than an error, and nothing left over from the previous run.
  EXPECT_EQ(0, scaner.List().Count());
}

// Notes the running state from inside the scan, where a caller cannot look, and then fails on
// purpose.
class FailingScaner : public TCustomScaner {
 public:
  bool SawRunning = false;

 protected:
  void Scan() override {
    SawRunning = Running();
    throw std::runtime_error("scan failed");
  }
};

TEST(ScanerTest, RunEndsTheScanAlsoWhenItFails) {
  FailingScaner scaner;
  // The original exception must reach the caller, and the running state must still be reset on the
  // way out.
  EXPECT_THROW(scaner.Run(), std::runtime_error);
  EXPECT_TRUE(scaner.SawRunning);
  EXPECT_FALSE(scaner.Running());
}

// Positions here count from 1, unlike the 0-based string lists. FileAt counts files alone, so the
// first is ".hidden.stg" and "a.stg" is 2. Out of range it gives null, whereas EntryAt raises an
// error. The link to a folder is counted among the folders.
TEST_F(FoldersTreeTest, DirectoryListsEntriesWithKinds) {
  TDirectory dir(Path());
  // Listing order: names by their capitals; hidden entries and links included.
  ASSERT_EQ(8, dir.EntryCount());
  EXPECT_EQ(".hidden.stg", dir.EntryAt(1).Name);
  EXPECT_EQ("zlink", dir.EntryAt(7).Name);
  EXPECT_EQ(4, dir.FolderCount());
  EXPECT_EQ(4, dir.FileCount());
  EXPECT_EQ("a.stg", dir.FileAt(2)->Name);
  EXPECT_EQ("c.txt", dir.FileAt(4)->Name);
  EXPECT_EQ(nullptr, dir.FileAt(5));
  EXPECT_EQ(nullptr, dir.FileAt(0));
  ASSERT_NE(nullptr, dir.LastFolder());
  EXPECT_TEXT_EQ("Папка", dir.LastFolder()->Name);
  EXPECT_EQ(1, dir.LastFolder()->Kind);
  EXPECT_THROW_MSG(dir.EntryAt(0), plat::EListError, "List index out of bounds (0)");
  EXPECT_THROW_MSG(dir.EntryAt(9), plat::EListError, "List index out of bounds (9)");

  EXPECT_EQ(nullptr, TDirectory().LastFolder());
  EXPECT_EQ(0, TDirectory(Path("missing")).EntryCount());
}

TEST_F(FoldersTreeTest, DirectoryDeletesEntriesAndMakesSubfolders) {
  TDirectory dir(Path());
  int sub = 0;
  // The position depends on the listing order, so it is looked up by name.
  for (int i = 1; i <= dir.EntryCount(); ++i) {
    if (dir.EntryAt(i).Name == "sub") sub = i;
  }
  ASSERT_NE(0, sub);
  dir.DeleteEntry(sub);
  EXPECT_FALSE(OnDisk("sub"));
  // The entry leaves the list in memory together with the folder on disk, so later positions move
  // down by one.
  EXPECT_EQ(7, dir.EntryCount());
  // The link to the deleted folder is a link to nothing now, and goes as a file.
  EXPECT_TRUE(OnDisk("zlink"));

  // With true, missing folders are made along the whole path; the call with false opens one that
  // exists.
  auto made = dir.SubDirectory("новая/вложенная", true);
  EXPECT_TRUE(plat::DirectoryExists(Path("новая/вложенная")));
  EXPECT_TEXT_EQ(Path("новая/вложенная"), made->Path());
  EXPECT_EQ(0, made->EntryCount());
  EXPECT_EQ(1, dir.SubDirectory("Папка", false)->EntryCount());
  // "c.txt" is a file, so no folder can be made beneath it.
  EXPECT_THROW_MSG(dir.SubDirectory("c.txt/x", true), EKRException, "not ForceDirectories");
}

TEST_F(FoldersTest, SummaryCountsSizesBeyondFourGigabytes) {
  Put("small.bin", std::string(1000, 'x'));
  {
    // A sparse file: its size is counted, no disk space is used.
    plat::TFile big(Path("big.bin"), plat::fmCreate);
    // The size is above 4,294,967,296. A 32-bit sum would wrap and report 705,033,704 with the
    // small file included.
    big.SetSize(5'000'000'000LL);
  }
  MakeFolder("f1");
  MakeFolder("f2");

  TFolderSummary summary;
  FolderSummary(Path(), summary);
  EXPECT_EQ(2, summary.FileCount);
  EXPECT_EQ(5'000'001'000LL, summary.FileBytes);
  EXPECT_EQ(2, summary.FolderCount);
  EXPECT_EQ(0, summary.FolderBytes);
}

// --- Deleting ------------------------------------------------------------------------------------

TEST_F(FoldersTreeTest, RemoveFileOrDirRemovesFilesAndTrees) {
  RemoveFileOrDir(Path("c.txt"));
  EXPECT_FALSE(OnDisk("c.txt"));
  RemoveFileOrDir(Path("sub"));
  EXPECT_FALSE(OnDisk("sub"));
  RemoveFileOrDir(Path("missing"));  // nothing there: nothing happens
  RemoveDirEx(Path("missing"));
  // The test's whole folder goes, with the hidden file and the link still in it.
  RemoveDirEx(Path());
  EXPECT_FALSE(plat::DirectoryExists(Path()));
}

TEST(FoldersBaseTest, RemoveDirExRefusesTheBaseFolder) {
  try {
    RemoveDirEx(BaseFolder());
    FAIL() << "the base folder was deleted";
  } catch (const plat::EInOutError& e) {
    // Searching backwards from position 0 only matches at the start, so the rest of the message,
    // which depends on the machine, is left open.
    EXPECT_EQ(0u, e.Message.rfind("RemoveDirEx: не удалось удалить файлы: ", 0))
        << test::Utf8(e.Message);
  }
  EXPECT_TRUE(plat::DirectoryExists(BaseFolder()));
}

TEST_F(FoldersTest, DeleteFileRetryMakesWholeHundredMillisecondAttempts) {
  Put("a.txt", "x");
  // The time allows one attempt per full 100 ms: 50 gives none, and 100 gives exactly one.
  DeleteFileRetry(Path("a.txt"), 50);  // no attempt
  EXPECT_TRUE(OnDisk("a.txt"));
  DeleteFileRetry(Path("a.txt"), 100);
  EXPECT_FALSE(OnDisk("a.txt"));
  DeleteFileRetry(Path("a.txt"), 1000);            // gone: returns at once
  DeleteFileRetry(Path("missing/a.txt"), 1000);    // no folder: the same
  MakeFolder("folder");
  DeleteFileRetry(Path("folder"), 200);  // cannot be deleted as a file; never raises
  EXPECT_TRUE(OnDisk("folder"));
}

// --- Trimming, comparing, checksums --------------------------------------------------------------

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

TEST_F(FoldersTest, TrimFileHeadKeepsTheTailOfLargeFiles) {
  constexpr int64_t kMB = 1024 * 1024;
  const std::string below = Pattern(5 * kMB / 2);
  const std::string at = Pattern(3 * kMB);
  Put("below.log", below);
  Put("at.log", at);

  // 2.5 MB is under the limit of 3 MB, so the file stays as it is, although it is longer than the
  // 2 MB to keep.
  TrimFileHead(Path("below.log"), 3 * kMB, 2 * kMB);
  EXPECT_EQ(below, Get("below.log"));
  // Reaching the limit is enough to trim: of 3 MB the last 2 MB remain, which is the content from
  // offset 1 MB on.
  TrimFileHead(Path("at.log"), 3 * kMB, 2 * kMB);
  EXPECT_EQ(at.substr(kMB), Get("at.log"));
  // The tail passes through a helper file named by adding "tmp" to the path, and it must not be
  // left behind.
  EXPECT_FALSE(OnDisk("at.logtmp"));

  // keep is never more than limit.
  Put("small.log", "0123456789");
  // The 100 bytes to keep are lowered to the limit of 4, so the last four digits stay.
  TrimFileHead(Path("small.log"), 4, 100);
  EXPECT_EQ("6789", Get("small.log"));
  TrimFileHead(Path("missing.log"), 1, 1);
  EXPECT_FALSE(OnDisk("missing.log"));
}

TEST_F(FoldersTest, TrimFileHeadLeavesAFileHeldByAnotherWriterWhole) {
  Put("busy.log", "0123456789");
  // The writer shares everything, yet trimming must still refuse: replacing the file under an open
  // writer could lose what it writes.
  plat::TFile writer(Path("busy.log"), plat::fmOpenWrite | plat::fmShareDenyNone);
  EXPECT_THROW(TrimFileHead(Path("busy.log"), 4, 2), plat::EInOutError);
  EXPECT_EQ("0123456789", Get("busy.log"));
  EXPECT_FALSE(OnDisk("busy.logtmp"));
}

TEST_F(FoldersTest, SameFileContentsComparesAcrossChunks) {
  // Ten bytes more than 262144 put the changed last byte into a final short piece. The "short"
  // file equals the beginning of the big one and differs only in length.
  const std::string big = Pattern(262144 + 10);
  std::string lastDiffers = big;
  lastDiffers.back() ^= 1;
  Put("big1", big);
  Put("big2", big);
  Put("big3", lastDiffers);
  Put("short", big.substr(0, 262144));
  Put("empty1", "");
  Put("empty2", "");

  // Two missing files count as equal, but a missing one never equals one that exists.
  EXPECT_TRUE(SameFileContents(Path("none1"), Path("none2")));
  EXPECT_FALSE(SameFileContents(Path("big1"), Path("none2")));
  EXPECT_FALSE(SameFileContents(Path("none1"), Path("big1")));
  EXPECT_TRUE(SameFileContents(Path("big1"), Path("big2")));
  EXPECT_FALSE(SameFileContents(Path("big1"), Path("big3")));
  EXPECT_FALSE(SameFileContents(Path("big1"), Path("short")));
  EXPECT_TRUE(SameFileContents(Path("empty1"), Path("empty2")));
}

TEST_F(FoldersTest, FileChecksumIsTheBufferChecksumOfTheWholeFile) {
  // A missing file gives 0 and an empty one 1, so the two can be told apart.
  EXPECT_EQ(0u, FileChecksum(Path("missing")));
  Put("abc", "abc");
  EXPECT_EQ(582u, FileChecksum(Path("abc")));
  Put("empty", "");
  EXPECT_EQ(1u, FileChecksum(Path("empty")));
  const std::string big = Pattern(600000);
  Put("big", big);
  EXPECT_EQ(BufferChecksum(big.data(), big.size()), FileChecksum(Path("big")));
}

TEST_F(FoldersTest, GetFileSize64AndDrives) {
  Put("f", std::string(12345, 'x'));
  EXPECT_EQ(12345, GetFileSize64(Path("f")));
  // Here a missing file raises an error, while the checksum of one is simply 0.
  EXPECT_THROW(GetFileSize64(Path("missing")), plat::EInOutError);
  EXPECT_TRUE(DriveAvailable("relative\\path"));
  EXPECT_TRUE(DriveAvailable("c:\\temp"));
  EXPECT_TRUE(DriveAvailable(Path()));
}

// Every line break becomes CR LF after its line, the last line gains one, and a character of
// code 0 ends the text; the file is replaced whole.
TEST_F(FoldersTest, SaveTextLinesWritesEachLineWithCrLf) {
  // CR LF is one break, so "\r\n\r" holds two breaks and gives two empty lines. The row with a
  // zero byte passes its length, 7, because the literal would otherwise end at that byte. Bytes
  // above 127 go out unconverted.
  const struct {
    std::string Text;
    std::string Bytes;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\rb\r\nc\n", "a\r\nb\r\nc\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\r\n\r", "\r\n\r\n"},
      {std::string("ab\0cd\ne", 7), "ab\r\n"},
      {"\xC0\xFF\t", "\xC0\xFF\t\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The older content is longer than every result, so leftovers from an overwrite in place would
    // show.
    Put("lines.txt", "an older and longer content");
    SaveTextLines(Path("lines.txt"), c.Text);
    EXPECT_EQ(c.Bytes, Get("lines.txt"));
  }
  EXPECT_THROW(SaveTextLines(Path("missing/lines.txt"), "a"), plat::EInOutError);
}

// --- Shell launcher ------------------------------------------------------------------------------

TEST_F(FoldersTest, FileExecuterWaitsForTheExitCodeOnlyWhenAsked) {
  TFileExecuter exec;
  exec.File = "/bin/sh";
  // The quotes must hold the script together as one argument after -c; split at the blanks, the
  // shell would run only "pwd".
  exec.Parameters = "-c \"pwd > where.txt; exit 3\"";
  exec.Folder = Path();
  exec.Flags = TFileExecuter::kWait | TFileExecuter::kHidden;
  EXPECT_EQ(3, exec.Execute());
  // The file appears where the script ran, so this checks that Folder becomes the working folder.
  EXPECT_EQ(dir_ + "\n", Get("where.txt"));
  // Run starts the program once more and turns a non-zero exit code into an exception, whereas
  // Execute just returns the code.
  EXPECT_THROW_MSG(exec.Run(), EKRException, "Приложение \"/bin/sh\" вернуло ошибку 3");

  exec.Parameters = "-c \"exit 0\"";
  exec.Run();

  // Not waited for: it may outlive the test's folder, so it runs in the current one.
  exec.Parameters = "-c \"exit 5\"";
  exec.Folder.clear();
  exec.Flags = 0;
  // The script ends with 5, but without kWait the code is not collected and 0 is returned.
  EXPECT_EQ(0, exec.Execute());

  exec.File = Path("no-such-program");
  // A program that cannot be started raises an error even though nobody waits for it.
  EXPECT_THROW(exec.Execute(), plat::EProcessError);
}

}  // namespace
}  // namespace kr
