#include "runtime/transport/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/text/md5.h"
#include "platform/file.h"
#include "support/hostile_names.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

TMD5Digest DigestOf(std::string_view content) {
  TMD5Digest digest{};
  MD5OfString(content, digest);
  return digest;
}

std::unique_ptr<TFileInfo> Entry(std::string name, std::int32_t size, std::string_view content,
                                 bool init) {
  auto info = std::make_unique<TFileInfo>();
  info->Name = std::move(name);
  info->Size = size;
  info->Digest = DigestOf(content);
  info->Init = init;
  return info;
}

// "name size HEX Init" per entry, one line each: what a comparison of two lists needs to show.
std::string Describe(const TFileList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    const TFileInfo* info = list.GetItem(i);
    text += info->Name + " " + std::to_string(info->Size) + " " + DigestToHex(info->Digest) +
            (info->Init ? " init" : "") + "\n";
  }
  return text;
}

// A manifest with the names that the text and record forms must carry as they are: subfolders,
// blanks, Cyrillic letters, both Init values, the extreme sizes.
void FillSample(TFileList& list) {
  list.AddItem(Entry("KorvalentaClient.exe", 1234567, "exe", false));
  list.AddItem(Entry("Forms\\Главная форма.fr", 0, "", false));
  list.AddItem(Entry("a b  c.txt", std::numeric_limits<std::int32_t>::max(), "abc", false));
  list.AddItem(Entry("Init\\first.ini", 17, "[main]", true));
}

// --- Record form ---------------------------------------------------------------------------------

TEST(FileListRecord, RoundTripKeepsEveryField) {
  TFileList list;
  FillSample(list);
  TCellHolder tree(list.WriteToCell());
  ASSERT_EQ(CellKind(tree.get()), kCellTree);

  TFileList read;
  read.AddItem(Entry("stale.txt", 1, "x", false));  // reading replaces what was there
  read.ReadFromCell(tree.get());
  EXPECT_TEXT_EQ(Describe(list), Describe(read));

  // The stored form: field 4 holds true as -1, field 2 is 16 raw bytes.
  TObjMaker maker(TObjMaker::CreateOn, tree.get(), false);
  maker.EnterChild(4);
  EXPECT_EQ(CellKind(maker.CellAt(2)), kCellNone);
  EXPECT_EQ(CellDataSize(maker.CellAt(2)), 16u);
  ASSERT_EQ(CellKind(maker.CellAt(4)), kCellBool);
  EXPECT_EQ(LoadLE32(CellData(maker.CellAt(4))), 0xFFFFFFFFu);
}

TEST(FileListRecord, EmptyListAndMissingOptionalFields) {
  TFileList empty;
  TCellHolder emptyTree(empty.WriteToCell());
  TFileList read;
  read.AddItem(Entry("stale.txt", 1, "x", false));
  read.ReadFromCell(emptyTree.get());
  EXPECT_EQ(read.Count(), 0);

  // Only a name and a size: the digest stays zero and Init reads as false.
  TObjMaker maker(TObjMaker::CreateNew);
  maker.EnterChild(1);
  maker.WriteString(1, "only.txt");
  maker.WriteInteger(3, 5);
  maker.LeaveChild();
  TCellHolder tree(maker.DetachTree(true));
  read.ReadFromCell(tree.get());
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.GetItem(0)->Name, "only.txt");
  EXPECT_EQ(read.GetItem(0)->Size, 5);
  EXPECT_TRUE(IsEmptyDigest(read.GetItem(0)->Digest));
  EXPECT_FALSE(read.GetItem(0)->Init);
}

// A manifest a peer sends is checked whole: one bad entry anywhere refuses it, and the list keeps
// what it held.
TEST(FileListRecord, BadManifestIsRefusedWhole) {
  // The cell put at one field of a good two-entry record: at field Field of entry Entry (0: of
  // the record itself); nil empties the field.
  struct TCase {
    const char* Label;
    int Entry;
    int Field;
    std::function<PCell()> Cell;
  };
  const auto none = []() -> PCell { return nullptr; };
  const std::vector<TCase> cases = {
      {"entry is no record", 0, 2, [] { return StringToCell("x"); }},
      {"empty slot between entries", 4, 1, [] { return StringToCell("late.txt"); }},
      {"name is an integer", 2, 1, [] { return IntegerToCell(7); }},
      {"missing name", 2, 1, none},
      {"digest of 15 bytes", 2, 2, [] { return MakeCell(kCellNone, "123456789012345", 15); }},
      {"digest as flags", 2, 2, [] { return BytesToCell("1234567890123456", 16); }},
      {"digest as a string", 2, 2, [] { return StringToCell("0123456789ABCDEF"); }},
      {"size as a string", 2, 3, [] { return StringToCell("12"); }},
      {"negative size", 2, 3, [] { return IntegerToCell(-1); }},
      {"Init as an integer", 2, 4, [] { return IntegerToCell(1); }},
      {"name climbs out", 2, 1, [] { return StringToCell("..\\..\\KorvalentaClient.exe"); }},
      {"absolute name", 2, 1, [] { return StringToCell("/etc/passwd"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TFileList good;
    good.AddItem(Entry("one.txt", 1, "1", false));
    good.AddItem(Entry("two.txt", 2, "22", true));
    TObjMaker maker(TObjMaker::CreateNew);
    good.WriteToRecord(maker);
    if (c.Entry != 0) maker.EnterChild(c.Entry);
    maker.SetCellAt(c.Field, c.Cell());
    if (c.Entry != 0) maker.LeaveChild();
    TCellHolder tree(maker.DetachTree(true));

    TFileList list;
    FillSample(list);
    const std::string before = Describe(list);
    EXPECT_THROW(list.ReadFromCell(tree.get()), Exception);
    EXPECT_TEXT_EQ(before, Describe(list));
  }
}

// A server may hold a file whose name holds a colon, which this side cannot take: that entry is
// left out and the rest of the manifest kept. A colon entry that is damaged otherwise still
// refuses the whole record.
TEST(FileListRecord, AnEntryNamedWithAColonIsLeftOut) {
  for (const char* name : {"a:b.txt", "Forms\\C:\\x.fr", "file.txt:stream"}) {
    SCOPED_TRACE(name);
    TFileList sent;
    sent.AddItem(Entry("one.txt", 1, "1", false));
    sent.AddItem(Entry(name, 2, "22", false));
    sent.AddItem(Entry("three.txt", 3, "333", true));
    TCellHolder tree(sent.WriteToCell());
    TFileList list;
    list.ReadFromCell(tree.get());
    ASSERT_EQ(2, list.Count());
    EXPECT_EQ("one.txt", list.GetItem(0)->Name);
    EXPECT_EQ("three.txt", list.GetItem(1)->Name);

    TObjMaker maker(TObjMaker::CreateNew);
    sent.WriteToRecord(maker);
    maker.EnterChild(2);
    maker.SetCellAt(3, IntegerToCell(-1));
    maker.LeaveChild();
    TCellHolder damaged(maker.DetachTree(true));
    EXPECT_THROW(list.ReadFromCell(damaged.get()), Exception);
    EXPECT_EQ(2, list.Count());
  }
}

TEST(FileListRecord, NonTreeCellsAreRefused) {
  TFileList list;
  FillSample(list);
  const std::string before = Describe(list);
  TCellHolder text(StringToCell("files"));
  EXPECT_THROW_MSG(list.ReadFromCell(text.get()), EKRException, "Неверный формат списка файлов");
  EXPECT_THROW_MSG(list.ReadFromCell(nullptr), EKRException, "Неверный формат списка файлов");
  // A tree whose root is a leaf, not a record of records.
  TObjMaker maker(TObjMaker::CreateNew);
  maker.SetCellAt(0, IntegerToCell(3));
  TCellHolder leafRoot(maker.DetachTree(true));
  EXPECT_THROW_MSG(list.ReadFromCell(leafRoot.get()), EKRException,
                   "Неверный формат списка файлов");
  EXPECT_TEXT_EQ(before, Describe(list));
}

// --- Comparison ----------------------------------------------------------------------------------

TEST(FileList, SameAsAndFindFileCountLetterCase) {
  TFileInfo base;
  base.Name = "Forms\\Main.fr";
  base.Size = 10;
  base.Digest = DigestOf("main");
  struct TCase {
    const char* Label;
    std::function<void(TFileInfo&)> Change;
    bool Same;
  };
  const std::vector<TCase> cases = {
      {"identical", [](TFileInfo&) {}, true},
      {"only Init differs", [](TFileInfo& f) { f.Init = true; }, true},
      {"name in other case", [](TFileInfo& f) { f.Name = "forms\\main.fr"; }, false},
      {"size differs", [](TFileInfo& f) { f.Size = 11; }, false},
      {"last digest byte differs", [](TFileInfo& f) { f.Digest[15] ^= 1; }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TFileInfo other = base;
    c.Change(other);
    EXPECT_EQ(base.SameAs(other), c.Same);
    EXPECT_EQ(other.SameAs(base), c.Same);
  }

  TFileList list;
  list.AddItem(Entry("Forms\\Main.fr", 1, "a", false));
  list.AddItem(Entry("Forms\\Main.fr", 2, "b", true));
  list.AddItem(Entry("forms\\main.fr", 3, "c", false));
  EXPECT_EQ(list.FindFile("Forms\\Main.fr"), list.GetItem(0));  // the first of equal names
  EXPECT_EQ(list.FindFile("forms\\main.fr"), list.GetItem(2));
  EXPECT_EQ(list.FindFile("FORMS\\MAIN.FR"), nullptr);
  EXPECT_EQ(list.FindFile(""), nullptr);
}

// --- Text form -----------------------------------------------------------------------------------

class FileListFileTest : public test::TempFolderTest {};

TEST_F(FileListFileTest, SaveWritesLinesAndLoadReadsThemBack) {
  TFileList list;
  FillSample(list);
  list.SaveToFile(Path("files.lst"));
  const std::string text = Get("files.lst");
  EXPECT_TEXT_EQ("KorvalentaClient.exe 1234567 " + DigestToHex(DigestOf("exe")) + "\r\n",
                 text.substr(0, text.find('\n') + 1));

  TFileList loaded;
  loaded.LoadFromFile(Path("files.lst"));
  // Init is not kept in the text form.
  list.GetItem(3)->Init = false;
  EXPECT_TEXT_EQ(Describe(list), Describe(loaded));

  // Saving replaces the file.
  TFileList one;
  one.AddItem(Entry("one.txt", 1, "1", true));
  one.SaveToFile(Path("files.lst"));
  EXPECT_TEXT_EQ("one.txt 1 " + DigestToHex(DigestOf("1")) + "\r\n", Get("files.lst"));
}

TEST_F(FileListFileTest, LoadSkipsMalformedLines) {
  const std::string hex = DigestToHex(DigestOf("x"));
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct TCase {
    std::string Line;
    std::string Loaded;  // Describe of what the line gives; empty: skipped
  };
  const std::vector<TCase> cases = {
      {"plain.txt 5 " + hex, "plain.txt 5 " + hex + "\n"},
      {"with blanks 12 v2.txt 7 " + hex, "with blanks 12 v2.txt 7 " + hex + "\n"},
      {"tab\tseparated.txt\t8\t" + hex, "tab\tseparated.txt 8 " + hex + "\n"},
      {"zeros.txt 007 " + hex, "zeros.txt 7 " + hex + "\n"},
      {"lower.txt 5 " + lower, ""},
      {"short.txt 5 " + hex.substr(1), ""},
      {"long.txt 5 " + hex + "0", ""},
      {"nosize.txt " + hex, ""},
      {"negative.txt -5 " + hex, ""},
      {"huge.txt 2147483648 " + hex, ""},
      {"5 " + hex, ""},
      {" 5 " + hex, ""},
      {"two  blanks.txt 5  " + hex, ""},
      {"", ""},
  };
  std::string text;
  std::string expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    Put("one.lst", c.Line + "\r\n");
    TFileList list;
    list.LoadFromFile(Path("one.lst"));
    EXPECT_TEXT_EQ(c.Loaded, Describe(list));
    text += c.Line + "\n";  // the whole file with bare line feeds, too
    expected += c.Loaded;
  }
  Put("all.lst", text);
  TFileList all;
  all.AddItem(Entry("kept.txt", 1, "k", false));  // loading appends
  all.LoadFromFile(Path("all.lst"));
  EXPECT_TEXT_EQ("kept.txt 1 " + DigestToHex(DigestOf("k")) + "\n" + expected, Describe(all));
}

TEST_F(FileListFileTest, LoadOfMissingFileRaises) {
  TFileList list;
  EXPECT_THROW(list.LoadFromFile(Path("absent.lst")), plat::EInOutError);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.SaveToFile(Path("no/such/folder/files.lst")), plat::EInOutError);
}

// --- Folder listing ------------------------------------------------------------------------------

TEST_F(FileListFileTest, AddFolderListsDottedFilesRelativeToTheFolder) {
  Put("Client/Update/top.exe", "top");
  Put("Client/Update/README", "no dot: not listed");
  Put("Client/Update/Sub/inner.TXT", "inner");
  // The folder's own path recurs deeper: only the leading one is taken off.
  Put("Client/Update/x/Client/Update/deep.dll", "deep");
  Put("Client/Init/first.ini", "ini");

  TFileList list;
  list.AddFolder(Path("Client") + "\\Update", false);
  list.AddFolder(Path("Client/Init/"), true);
  ASSERT_EQ(list.Count(), 4);
  // Files of a folder before its subfolders; the subfolders in the order the system lists them.
  EXPECT_TEXT_EQ("top.exe", list.GetItem(0)->Name);
  std::vector<std::string> deeper = {list.GetItem(1)->Name, list.GetItem(2)->Name};
  std::sort(deeper.begin(), deeper.end());
  EXPECT_TEXT_EQ("Sub\\inner.TXT", deeper[0]);
  EXPECT_TEXT_EQ("x\\Client\\Update\\deep.dll", deeper[1]);
  const TFileInfo* inner = list.FindFile("Sub\\inner.TXT");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Size, 5);
  EXPECT_TRUE(SameDigest(inner->Digest, DigestOf("inner")));
  EXPECT_FALSE(inner->Init);
  const TFileInfo* init = list.GetItem(3);
  EXPECT_TEXT_EQ("first.ini", init->Name);
  EXPECT_TRUE(init->Init);

  // What the server lists, a peer's check lets through.
  TCellHolder tree(list.WriteToCell());
  TFileList read;
  read.ReadFromCell(tree.get());
  EXPECT_TEXT_EQ(Describe(list), Describe(read));
}

TEST_F(FileListFileTest, AddFolderOfUnreadableFileRaisesAndAddsNothing) {
  Put("Client/Update/a.txt", "a");
  // Beyond what the size field holds (a sparse file: nothing is written); the error names the
  // file relative to the folder.
  Put("Client/Update/sub/big.bin", "");
  fs::resize_file(SystemPath("Client/Update/sub/big.bin"), std::uint64_t{3} << 30);
  TFileList list;
  list.AddItem(Entry("kept.txt", 1, "k", false));
  EXPECT_THROW_MSG(list.AddFolder(Path("Client/Update"), false), EKRException,
                   "Файл слишком велик: sub\\big.bin");
  ASSERT_EQ(list.Count(), 1);
  // A missing folder lists nothing.
  list.AddFolder(Path("Client/None"), false);
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(FileListFileTest, AddFolderLeavesOutLinksAndSpecialFiles) {
  const fs::path outside = SystemPath("outside");
  test::TCanary canary(outside);
  Put("Client/Update/a.txt", "a");
  // A link to a file outside, to a folder outside, to nothing, and to a file inside: none is
  // listed, so no size or digest of a file elsewhere reaches a peer. A pipe would block a reader.
  fs::create_symlink(outside / "secret.txt", SystemPath("Client/Update/leaf.txt"));
  fs::create_directory_symlink(outside, SystemPath("Client/Update/dir.d"));
  fs::create_symlink(outside / "none.txt", SystemPath("Client/Update/dangling.txt"));
  fs::create_symlink(SystemPath("Client/Update/a.txt"), SystemPath("Client/Update/same.txt"));
  ASSERT_EQ(0, ::mkfifo(SystemPath("Client/Update/pipe.p").c_str(), 0600));
  TFileList list;
  list.AddFolder(Path("Client/Update"), false);
  EXPECT_TEXT_EQ("a.txt 1 " + DigestToHex(DigestOf("a")) + "\n", Describe(list));
  EXPECT_EQ("", canary.Changes());
}

// --- File-part requests --------------------------------------------------------------------------

TEST(FilePartRequest, NamesAreRelativeWithoutClimbing) {
  struct TCase {
    std::string Name;
    const char* Safe;  // the engine path returned; nil: refused
  };
  const std::vector<TCase> cases = {
      {"a/b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"Главная.fr", "Главная.fr"},
      {"..x\\y..", "..x/y.."},
      {"a b\\c d.txt", "a b/c d.txt"},
      {"", nullptr},
      {"..", nullptr},
      {"..\\x", nullptr},
      {"a/../b", nullptr},
      {"a\\..", nullptr},
      {".\\a", nullptr},
      {"C:\\x", nullptr},
      {"c:x", nullptr},
      {"a.txt:stream", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"a//b", nullptr},
      {"a\\", nullptr},
      {std::string("a\0b", 3), nullptr},
      {std::string(300, 'x'), nullptr},
      {std::string(5000, 'y'), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Name.substr(0, 40)));
    if (c.Safe) {
      EXPECT_TEXT_EQ(c.Safe, CheckFilePartRequest(c.Name, 0, 16));
    } else {
      EXPECT_THROW(CheckFilePartRequest(c.Name, 0, 16), EKRException);
    }
  }
  EXPECT_THROW_MSG(CheckFilePartRequest("..\\x", 0, 1), EKRException,
                   "Недопустимое имя файла: ..\\x");
}

TEST(FilePartRequest, OffsetAndSizeWithinLimits) {
  struct TCase {
    std::int64_t Offset;
    std::int64_t Size;
    const char* Error;  // nil: accepted
  };
  const std::vector<TCase> cases = {
      {0, 0, nullptr},
      {1000000000, 1, nullptr},
      {0, kMaxFilePartSize, nullptr},
      {-1, 10, "Недопустимая часть файла: смещение -1, размер 10"},
      {0, -1, "Недопустимая часть файла: смещение 0, размер -1"},
      {std::numeric_limits<std::int32_t>::min(), 0,
       "Недопустимая часть файла: смещение -2147483648, размер 0"},
      {0, kMaxFilePartSize + 1, "Размер ячейки >8Mb"},
      {0, std::numeric_limits<std::int32_t>::max(), "Размер ячейки >8Mb"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + " " + std::to_string(c.Size));
    if (c.Error) {
      EXPECT_THROW_MSG(CheckFilePartRequest("a.txt", c.Offset, c.Size), EKRException, c.Error);
    } else {
      EXPECT_TEXT_EQ("a.txt", CheckFilePartRequest("a.txt", c.Offset, c.Size));
    }
  }
  // A bad name is refused before the numbers are looked at.
  EXPECT_THROW_MSG(CheckFilePartRequest("", -1, -1), EKRException, "Недопустимое имя файла: ");
}

class FilePartPathTest : public test::TempFolderTest {};

TEST_F(FilePartPathTest, StaysInsideTheUpdateFolder) {
  Put("Client/Update/sub/a.txt", "a");
  const fs::path outside = SystemPath("outside");
  test::TCanary canary(outside);
  test::PlantLinks(SystemPath("Client/Update"), outside);
  const std::string folder = Path("Client") + "\\Update";

  EXPECT_TEXT_EQ(Path("Client/Update/sub/a.txt"), FilePartPath(folder, "sub\\a.txt", 0, 1));
  // A name not there yet is still a path inside (opening it fails later, reading nothing).
  EXPECT_TEXT_EQ(Path("Client/Update/sub/none.txt"), FilePartPath(folder, "sub/none.txt", 0, 1));

  for (const test::THostileName& name :
       test::HostileNames({"sub\\a.txt"}, Path("outside"))) {
    SCOPED_TRACE(name.Label);
    EXPECT_THROW(FilePartPath(folder, name.Name, 0, 1), Exception);
  }
  EXPECT_TEXT_EQ("", canary.Changes());
}

}  // namespace
}  // namespace kr
