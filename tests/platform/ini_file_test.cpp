/*
 * Checks how INI text is read, changed and written back, in memory and over real files.
 * TMemIniFile parses its file or the text given to SetText, keeps changes in memory and writes
 * them out in UpdateFile; TIniFile puts each write into the file at once, and its reads see what
 * is there now. Many tests compare whole texts, so that order, comments and line ends count as
 * much as values. The fixture's folder has a Cyrillic name, which takes paths through the
 * conversion between 1251 and the system encoding.
 */
#include "platform/ini_file.h"

#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "support/text_print.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// A folder of its own for each test; `Path` gives engine paths (1251) inside it.
class IniFileTest : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart and the test name keeps tests apart; leftovers under
  // the same name are removed first.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("kr_ini_" + std::to_string(::getpid()) + "_" + info->name()) / AnsiToUtf8("Папка");
    fs::remove_all(dir_.parent_path());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_.parent_path()); }

  // dir_ is in the system encoding, so it is converted before the 1251 name is joined to it;
  // ToSystemPath undoes this for the streams below.
  std::string Path(const std::string& name) const {
    return FromSystemPath(dir_.string()) + "/" + name;
  }
  void WriteRaw(const std::string& name, const std::string& bytes) const {
    std::ofstream(ToSystemPath(Path(name)), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file; where the
  // difference matters, check that the file exists.
  std::string ReadRaw(const std::string& name) const {
    std::ifstream in(ToSystemPath(Path(name)), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The order of directory_iterator is unspecified, so comparing the result with a list is
  // reliable only for a folder of one entry, as in the tests below.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(IniFileTest, TypedReadsWithDefaults) {
  TMemIniFile ini("");
  ini.SetText(
      "[Main]\r\n"
      "Str =  hello world  \r\n"
      "Quoted = \"  padded  \"\r\n"
      "Single='x'\r\n"
      "Lone=\"x\r\n"
      "Int=42\r\n"
      "Neg = -17\r\n"
      "Hex=$1F\r\n"
      "Hex0x=0x10\r\n"
      "HexAll=$FFFFFFFF\r\n"
      "BadInt=12abc\r\n"
      "Big=99999999999\r\n"
      "Empty=\r\n"
      "BoolOne=1\r\n"
      "BoolTwo=2\r\n"
      "BoolZero=0\r\n"
      "BoolWord=true\r\n"
      "Float=1,5\r\n"
      "FloatExp=-2,5E-7\r\n"
      "FloatDot=1.5\r\n"
      "Date=15.03.2007\r\n"
      "DateTime=15.03.2007 09:05:03\r\n"
      "BadDate=31.02.2007\r\n");

  // Blanks around the value go first and one pair of matching quotes after that, so the two spaces
  // inside Quoted survive on both sides. A lone quote is part of the value. Empty is a key that
  // exists, so it gives an empty string and not the default.
  struct StrCase {
    const char* key;
    const char* def;
    const char* expected;
  } strings[] = {
      {"Str", "-", "hello world"},  {"Quoted", "-", "  padded  "}, {"Single", "-", "x"},
      {"Lone", "-", "\"x"},         {"Empty", "-", ""},           {"Missing", "-", "-"},
  };
  for (const auto& c : strings) EXPECT_TEXT_EQ(c.expected, ini.ReadString("Main", c.key, c.def));
  EXPECT_TEXT_EQ("-", ini.ReadString("NoSection", "Str", "-"));

  // Text that is no 32-bit integer gives the default. Hexadecimal may use all 32 bits, so
  // $FFFFFFFF reads as -1, while decimal 99999999999 is out of range and gives 7.
  struct IntCase {
    const char* key;
    int expected;  // with default 7
  } integers[] = {
      {"Int", 42},   {"Neg", -17},   {"Hex", 31},  {"Hex0x", 16}, {"HexAll", -1},
      {"BadInt", 7}, {"Big", 7},     {"Empty", 7}, {"Str", 7},    {"Missing", 7},
  };
  for (const auto& c : integers) EXPECT_EQ(c.expected, ini.ReadInteger("Main", c.key, 7)) << c.key;

  // A value of 2 is true just as 1 is. The word true is not a number, so the default comes back;
  // BoolWord is tried with both defaults to tell this from a real reading of the word.
  struct BoolCase {
    const char* key;
    bool def;
    bool expected;
  } bools[] = {
      {"BoolOne", false, true},  {"BoolTwo", false, true},  {"BoolZero", true, false},
      {"BoolWord", true, true},  {"BoolWord", false, false}, {"Missing", true, true},
  };
  for (const auto& c : bools) EXPECT_EQ(c.expected, ini.ReadBool("Main", c.key, c.def)) << c.key;

  EXPECT_DOUBLE_EQ(1.5, ini.ReadFloat("Main", "Float", 9));
  EXPECT_DOUBLE_EQ(-2.5e-7, ini.ReadFloat("Main", "FloatExp", 9));
  EXPECT_DOUBLE_EQ(9, ini.ReadFloat("Main", "FloatDot", 9));  // "," is the separator
  EXPECT_DOUBLE_EQ(9, ini.ReadFloat("Main", "Str", 9));

  EXPECT_EQ(EncodeDate(2007, 3, 15), ini.ReadDateTime("Main", "Date", 1));
  EXPECT_DOUBLE_EQ(EncodeDateTime(2007, 3, 15, 9, 5, 3, 0),
                   ini.ReadDateTime("Main", "DateTime", 1));
  EXPECT_EQ(1, ini.ReadDateTime("Main", "BadDate", 1));
  EXPECT_EQ(0, ini.ReadDateTime("Main", "Missing", 0));
}

TEST_F(IniFileTest, TypedWritesUseTheEngineForms) {
  TMemIniFile ini("");
  ini.WriteInteger("S", "Int", -5);
  ini.WriteBool("S", "Yes", true);
  ini.WriteBool("S", "No", false);
  ini.WriteFloat("S", "Float", 0.1);
  ini.WriteDateTime("S", "Time", EncodeDateTime(2024, 2, 29, 23, 59, 58, 0));
  ini.WriteDateTime("S", "Day", EncodeDate(2024, 2, 29));
  // Values that a read would trim or unquote are written in quotes and read back unchanged.
  const std::string awkward[] = {" lead", "trail\t", "\"quoted\"", "'single'", "\"\"", "a=b;c"};
  // A2 shows the rule: "quoted" gets one more pair of quotes around it, and a read removes just
  // that pair. A4 grows from two quotes to four. A5 needs none, because the line is split at its
  // first equals sign and a semicolon inside a value starts no comment.
  for (size_t i = 0; i < std::size(awkward); ++i) {
    ini.WriteString("S", "A" + std::to_string(i), awkward[i]);
  }
  EXPECT_TEXT_EQ(
      "[S]\r\nInt=-5\r\nYes=1\r\nNo=0\r\nFloat=0,1\r\nTime=29.02.2024 23:59:58\r\n"
      "Day=29.02.2024\r\nA0=\" lead\"\r\nA1=\"trail\t\"\r\nA2=\"\"quoted\"\"\r\n"
      "A3=\"'single'\"\r\nA4=\"\"\"\"\r\nA5=a=b;c\r\n",
      ini.GetText());

  TMemIniFile copy("");
  copy.SetText(ini.GetText());
  EXPECT_EQ(-5, copy.ReadInteger("S", "Int", 0));
  EXPECT_TRUE(copy.ReadBool("S", "Yes", false));
  EXPECT_FALSE(copy.ReadBool("S", "No", true));
  EXPECT_DOUBLE_EQ(0.1, copy.ReadFloat("S", "Float", 0));
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 2, 29, 23, 59, 58, 0), copy.ReadDateTime("S", "Time", 0));
  for (size_t i = 0; i < std::size(awkward); ++i) {
    EXPECT_TEXT_EQ(awkward[i], copy.ReadString("S", "A" + std::to_string(i), "-"));
  }
  EXPECT_THROW(ini.WriteDateTime("S", "Bad", 1e9), EConvertError);
}

TEST_F(IniFileTest, NamesIgnoreCaseRussianIncluded) {
  TMemIniFile ini("");
  ini.SetText("[Настройки Ёлки]\r\nПутьКФайлу=C:\\Данные\r\nёжик=1\r\n");
  EXPECT_TEXT_EQ("C:\\Данные", ini.ReadString("НАСТРОЙКИ ЁЛКИ", "путькфайлу", ""));
  // Blanks around the names given by the caller are ignored as well.
  EXPECT_TEXT_EQ("C:\\Данные", ini.ReadString("  настройки ёлки ", " ПУТЬКФАЙЛУ ", ""));
  EXPECT_EQ(1, ini.ReadInteger("настройки ёлки", "ЁЖИК", 0));
  EXPECT_TRUE(ini.SectionExists("НАСТРОЙКИ ЁЛКИ"));
  EXPECT_TRUE(ini.ValueExists("настройки ёлки", "ЁжИк"));
  EXPECT_FALSE(ini.ValueExists("настройки ёлки", "ежик"));  // е and ё are different letters

  // A write in other letter case changes the existing line and keeps its spelling.
  ini.WriteString("НАСТРОЙКИ ЁЛКИ", "ПУТЬКФАЙЛУ", "D:\\");
  ini.WriteString("настройки ёлки", "Новый", "2");
  EXPECT_EQ((Lines{"ПутьКФайлу", "ёжик", "Новый"}), ini.ReadSection("НАСТРОЙКИ ёлки"));
  EXPECT_TEXT_EQ("[Настройки Ёлки]\r\nПутьКФайлу=D:\\\r\nёжик=1\r\nНовый=2\r\n", ini.GetText());

  ini.DeleteKey("НАСТРОЙКИ ЁЛКИ", "ЁЖИК");
  EXPECT_FALSE(ini.ValueExists("Настройки Ёлки", "ёжик"));
  ini.EraseSection("настройки ёлки");
  EXPECT_FALSE(ini.SectionExists("Настройки Ёлки"));
  EXPECT_TEXT_EQ("", ini.GetText());
}

TEST_F(IniFileTest, RoundTripKeepsOrderCommentsAndLayout) {
  const std::string original =
      "; settings of the program\r\n"
      "\r\n"
      "[common]\r\n"
      "NetworkPort = 12000\r\n"
      "; the log\r\n"
      "LogPath=logs\r\n"
      "\r\n"
      "; blobs follow\r\n"
      "[blobs]\r\n"
      "path=blobs\r\n"
      "lock=0\r\n"
      "\r\n"
      "[Zeta]\r\n"
      "a=1\r\n";
  WriteRaw("config.ini", original);
  {
    TMemIniFile ini(Path("config.ini"));
    EXPECT_EQ((Lines{"common", "blobs", "Zeta"}), ini.ReadSections());
    EXPECT_EQ((Lines{"NetworkPort", "LogPath"}), ini.ReadSection("common"));
    EXPECT_EQ((Lines{"path=blobs", "lock=0"}), ini.ReadSectionValues("BLOBS"));
    ini.UpdateFile();
  }
  EXPECT_EQ(original, ReadRaw("config.ini"));

  {
    TMemIniFile ini(Path("config.ini"));
    ini.WriteString("common", "LogPath", "журнал");  // changed in place
    ini.WriteString("common", "Added", "x");         // after the last key of its section
    ini.WriteString("New", "k", "v");                // a new section at the end
    ini.DeleteKey("blobs", "lock");
    ini.EraseSection("zeta");
    ini.UpdateFile();
  }
  // Added goes before the blank line that ends [common], not after it. Two blank lines precede
  // [New]: the first stood between lock=0 and [Zeta] and stays when both are removed, the second
  // is put in front of a new section.
  EXPECT_TEXT_EQ(
      "; settings of the program\r\n"
      "\r\n"
      "[common]\r\n"
      "NetworkPort = 12000\r\n"
      "; the log\r\n"
      "LogPath=журнал\r\n"
      "Added=x\r\n"
      "\r\n"
      "; blobs follow\r\n"
      "[blobs]\r\n"
      "path=blobs\r\n"
      "\r\n"
      "\r\n"
      "[New]\r\n"
      "k=v\r\n",
      ReadRaw("config.ini"));
  EXPECT_EQ(Lines{"config.ini"}, Entries());  // no temporary file left behind
}

TEST_F(IniFileTest, MalformedAndUnusualLines) {
  const std::string longValue(200000, 'v');
  TMemIniFile ini("");
  // A header without its closing bracket is no header, so the k1=first after it still belongs to
  // A. In the B header the blanks inside the brackets and the text after them are dropped from the
  // name.
  ini.SetText(
      "orphan=before any section\n"
      "[A]\n"
      "no equals sign here\n"
      "=no key\n"
      "[unterminated\n"
      "k1=first\n"
      "  [ B ] trailing text\n"
      "long=" + longValue + "\r"   // a lone CR ends a line too
      "k=b\n"
      "[a]\n"
      "k1=second\n"
      "k2=only in the second A\n"
      "K1=third\n");
  EXPECT_EQ((Lines{"A", "B"}), ini.ReadSections());
  // Sections of one name merge; the first occurrence of a key wins and is listed once.
  EXPECT_EQ((Lines{"k1", "k2"}), ini.ReadSection("a"));
  EXPECT_TEXT_EQ("first", ini.ReadString("A", "K1", ""));
  EXPECT_TEXT_EQ("only in the second A", ini.ReadString("A", "k2", ""));
  EXPECT_EQ((Lines{"k1=first", "k2=only in the second A"}), ini.ReadSectionValues("A"));
  EXPECT_EQ(longValue, ini.ReadString("b", "long", ""));
  EXPECT_TEXT_EQ("b", ini.ReadString("B", "k", ""));
  EXPECT_FALSE(ini.ValueExists("A", "orphan"));
  EXPECT_FALSE(ini.ValueExists("A", "no equals sign here"));

  // A write goes to the occurrence that reads see; a delete leaves no occurrence behind.
  ini.WriteString("A", "k1", "changed");
  EXPECT_TEXT_EQ("changed", ini.ReadString("A", "k1", ""));
  // Three lines hold this key in some letter case. Removing only the one that reads see would
  // bring k1=second to light.
  ini.DeleteKey("A", "k1");
  EXPECT_FALSE(ini.ValueExists("A", "k1"));
  EXPECT_EQ(Lines{"k2"}, ini.ReadSection("A"));

  // The unreadable lines stay as they were; LF line ends stay LF.
  const std::string text = ini.GetText();
  EXPECT_EQ(0u, text.find("orphan=before any section\n[A]\nno equals sign here\n=no key\n"
                          "[unterminated\n  [ B ] trailing text\n"));
  EXPECT_EQ(std::string::npos, text.find('\r'));
}

// Each refused argument would read back as something else: an equals sign in the key moves the
// split, a leading semicolon makes a comment, a closing bracket ends the section name early and a
// line break starts a new line. TIniFile writes at once, so the unchanged file shows that the
// check comes first.
TEST_F(IniFileTest, BadNamesAndValuesAreRefused) {
  WriteRaw("x.ini", "[S]\r\nk=v\r\n");
  TIniFile ini(Path("x.ini"));
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", ";k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "k", "two\r\nlines"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S]x", "k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S\n", "k", "v"), EIniFileException);
  EXPECT_EQ("[S]\r\nk=v\r\n", ReadRaw("x.ini"));
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsMadeByTheFirstWrite) {
  TIniFile ini(Path("Info.ini"));
  EXPECT_TEXT_EQ("def", ini.ReadString("main", "name", "def"));
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(fs::exists(dir_ / "Info.ini"));
  ini.DeleteKey("main", "name");  // nothing to change: no file is made
  EXPECT_FALSE(fs::exists(dir_ / "Info.ini"));

  ini.WriteString("main", "name", "Контрольная точка");
  ini.WriteDateTime("main", "time", EncodeDateTime(2024, 5, 1, 10, 0, 0, 0));
  EXPECT_TEXT_EQ("[main]\r\nname=Контрольная точка\r\ntime=01.05.2024 10:00:00\r\n",
            ReadRaw("Info.ini"));

  // Loading a missing file is no error and does not create it.
  TMemIniFile mem(Path("nothing.ini"));
  EXPECT_TRUE(mem.ReadSections().empty());
  EXPECT_FALSE(fs::exists(dir_ / "nothing.ini"));
}

TEST_F(IniFileTest, IniFilesOverOneFileSeeEachOthersWrites) {
  TIniFile first(Path("Caption.ini"));
  // Neither object finds a file at this point. The first write names it Caption.ini, and from then
  // on CAPTION.INI must lead to it on a case-sensitive file system too.
  TIniFile second(Path("CAPTION.INI"));  // found ignoring case once the file exists
  first.WriteString("main", "name", "один");
  EXPECT_TEXT_EQ("один", second.ReadString("main", "name", ""));
  second.WriteInteger("main", "checkout_user", 5);
  first.WriteString("main", "name", "два");  // keeps the other object's write
  EXPECT_EQ(5, first.ReadInteger("main", "checkout_user", 0));
  EXPECT_TEXT_EQ("два", second.ReadString("main", "name", ""));

  // A change made behind their backs is seen too.
  WriteRaw("Caption.ini", "[main]\r\nname=три\r\n");
  EXPECT_TEXT_EQ("три", first.ReadString("main", "name", ""));
  // The number written before is gone from the new content, so a stale copy would show here as 5.
  EXPECT_EQ(0, second.ReadInteger("main", "checkout_user", 0));
  EXPECT_EQ(Lines{"Caption.ini"}, Entries());
}

TEST_F(IniFileTest, WritersOnTwoThreadsLoseNothing) {
  constexpr int kKeys = 40;
  // Each thread opens its own TIniFile, so a lock inside one object would not be enough: reading,
  // changing and writing the file must be one step for all objects over it.
  auto writer = [&](char who) {
    TIniFile ini(Path("shared.ini"));
    for (int i = 0; i < kKeys; ++i) {
      ini.WriteInteger("main", std::string(1, who) + std::to_string(i), i);
      // Values of one length leave the file size the same, so a change cannot be told by the size
      // alone.
      ini.WriteInteger("main", "last", i);  // rewritten often with values of one length
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  TIniFile check(Path("shared.ini"));
  // 40 keys of a, 40 of b and the shared last make 81.
  EXPECT_EQ(2u * kKeys + 1, check.ReadSection("main").size());
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(i, check.ReadInteger("main", "a" + std::to_string(i), -1));
    EXPECT_EQ(i, check.ReadInteger("main", "b" + std::to_string(i), -1));
  }
}

TEST_F(IniFileTest, FileErrorsRaiseAndKeepTheOldFile) {
  TIniFile inMissingFolder(Path("no/such/folder/x.ini"));
  EXPECT_TEXT_EQ("d", inMissingFolder.ReadString("s", "k", "d"));
  EXPECT_THROW(inMissingFolder.WriteString("s", "k", "v"), EIniFileException);

  // A folder under the file's name exists but cannot be read as text, so it must raise and not
  // pass for an empty file. TMemIniFile loads in its constructor and raises there; TIniFile can be
  // made and raises at the read.
  fs::create_directory(dir_ / "folder.ini");
  EXPECT_THROW(TMemIniFile(Path("folder.ini")), EIniFileException);
  TIniFile onFolder(Path("folder.ini"));
  EXPECT_THROW(onFolder.ReadString("s", "k", ""), EIniFileException);

  TMemIniFile unnamed("");
  unnamed.SetText("[s]\nk=v\n");
  EXPECT_THROW(unnamed.UpdateFile(), EIniFileException);
  EXPECT_EQ(Lines{"folder.ini"}, Entries());
}

TEST_F(IniFileTest, Utf8FileWithByteOrderMarkStaysUtf8) {
  // The three leading bytes are the UTF-8 byte order mark. Without it, as in the other tests, the
  // file is taken as 1251.
  const std::string utf8 = "\xEF\xBB\xBF[" + AnsiToUtf8("Раздел") + "]\r\n" +
                           AnsiToUtf8("Ключ") + "=" + AnsiToUtf8("значение") + "\r\n";
  WriteRaw("u.ini", utf8);
  TMemIniFile ini(Path("u.ini"));
  EXPECT_TEXT_EQ("значение", ini.ReadString("раздел", "КЛЮЧ", ""));
  ini.WriteString("Раздел", "Ещё", "да");
  ini.UpdateFile();
  // Callers pass and get 1251 strings; the added line is converted on the way out, and the mark
  // and the old lines stay as they were.
  EXPECT_EQ(utf8 + AnsiToUtf8("Ещё=да") + "\r\n", ReadRaw("u.ini"));
}

}  // namespace
}  // namespace kr::plat
