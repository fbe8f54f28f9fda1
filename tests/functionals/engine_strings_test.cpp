// The string and text functionals computing attributes through real writes: format texts,
// string sets, overlays, counters, substrings, regular expressions, files, ini files and the
// configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "foundation/base/foundation_services.h"
#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "functionals/core/func_work.h"
#include "functionals/inputs/in_func_strings.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "support/hostile_names.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

#include "func_engine_fixture.h"

namespace kr {
namespace {

using test::FuncEngineTest;
using test::TFuncModel;

// The format text with four sources on placeholder #1 and one on #5.
TEST_F(FuncEngineTest, TheFormatTextFillsItsPlaceholders) {
  TFuncModel model;
  TAttr* format = model.Attr("Формат", 10);
  std::vector<TAttr*> first;
  for (int n = 1; n <= 4; ++n) first.push_back(model.Attr("П" + std::to_string(n), 10));
  TAttr* fifth = model.Attr("Пятый", 10);
  TAttr* result = model.Attr("Итог", 10);
  model.Close();
  model.Bind(result, "TInFunc_StrFormat");
  model.Feed(format, result, 1);
  for (TAttr* source : first) model.Feed(source, result, 2);
  model.Feed(fifth, result, 6);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  Set(doc, fifth, "q");

  struct {
    const char* Format;
    std::vector<const char*> Values;  // of the four sources of #1
    const char* Expected;
  } const cases[] = {
      {"Итого: #1 (##)", {"a", "", "b", nullptr}, "Итого: a, b (#)"},
      {"##;#1", {"a", "b", nullptr, nullptr}, "a; b"},
      {"#1", {"##-", "x", "y", "###."}, "x-y."},
      {"[#1]", {nullptr, nullptr, nullptr, nullptr}, "[]"},  // no suffix after nothing
      {"#0|#05|#45|#31", {"a", nullptr, nullptr, nullptr}, "|q||"},
      {"##", {"a", nullptr, nullptr, nullptr}, "#"},
      {"100% #1", {"a", nullptr, nullptr, nullptr}, "100% a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    for (int n = 0; n < 4; ++n) Set(doc, first[n], c.Values[n]);
    Set(doc, format, c.Format);
    EXPECT_TEXT_EQ(c.Expected, Read(doc, result));
    Engine->RecalcAttr(doc, *result, 0);
    EXPECT_TEXT_EQ(c.Expected, Read(doc, result));
  }
}

TEST_F(FuncEngineTest, TheStringUnionJoinsTheNonEmptyStrings) {
  TFuncModel model;
  TAttr* separator = model.Attr("Разделитель", 10);
  TAttr* a = model.Attr("А", 10);
  TAttr* empty = model.Attr("Пусто", 10);
  TAttr* b = model.Attr("Б", 10);
  TAttr* result = model.Attr("Итог", 10);
  model.Close();
  model.Bind(result, "TInFunc_StringUnion");
  model.Feed(separator, result, 1);
  model.Feed(a, result, 2);   // set 1: {a}
  model.Feed(empty, result, 4);  // set 3: {"", b}; set 2 has no source
  model.Feed(b, result, 4);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  Set(doc, separator, "/");
  Set(doc, a, "a");
  Set(doc, empty, "");
  Set(doc, b, "b");
  EXPECT_TEXT_EQ("a/b", Read(doc, result));
  Set(doc, a, nullptr);
  Set(doc, b, nullptr);
  EXPECT_TEXT_EQ("", Read(doc, result));  // stored even when empty
}

// Overlay, counter, substring and separator cases on one object of attributes fed pairwise.
TEST_F(FuncEngineTest, OverlayCounterAndSubstrings) {
  TFuncModel model;
  TAttr* s1 = model.Attr("С1", 10);
  TAttr* s2 = model.Attr("С2", 10);
  TAttr* n1 = model.Attr("Ч1", 14);
  TAttr* n2 = model.Attr("Ч2", 14);
  TAttr* l1 = model.Attr("Л1", 4);
  TAttr* l2 = model.Attr("Л2", 4);
  TAttr* overlay = model.Attr("Сведение", 10);
  TAttr* counter = model.Attr("Счётчик", 10);
  TAttr* copy = model.Attr("Часть", 10);
  TAttr* byDelim = model.Attr("ПоРазделителю", 10);
  model.Close();
  model.Bind(overlay, "TInFunc_StringReduction");
  model.Feed(s1, overlay, 1);
  model.Feed(s2, overlay, 2);
  model.Bind(counter, "TInFunc_StringAutoInc");
  model.Feed(s1, counter, 1);
  model.Feed(n1, counter, 2);
  model.Bind(copy, "TInFunc_StrCopy");
  model.Feed(s1, copy, 1);
  model.Feed(n1, copy, 2);
  model.Feed(n2, copy, 3);
  model.Bind(byDelim, "TInFunc_StrCopyByDelim");
  model.Feed(s1, byDelim, 1);
  model.Feed(s2, byDelim, 2);
  model.Feed(l1, byDelim, 3);
  model.Feed(l2, byDelim, 4);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  const auto show = [&](TAttr* attr) { return ReadSet(doc, attr); };

  struct {
    const char* Text1;
    const char* Text2;
    const char* Expected;
  } const overlays[] = {
      {"0000", "12345", "12345"}, {"000000", "123", "000123"}, {"12", "abc", "abc"},
      {"abc", nullptr, "abc"},    {"", "", ""},
  };
  for (const auto& c : overlays) {
    SCOPED_TRACE(std::string("overlay ") + c.Text1);
    Set(doc, s1, c.Text1);
    Set(doc, s2, c.Text2);
    EXPECT_TEXT_EQ(c.Expected, show(overlay));
  }

  struct {
    const char* Previous;
    long double Width;
    const char* Expected;
  } const counters[] = {
      {"0099", 4, "0100"}, {"12a", 0, "1"}, {"", 0, "1"}, {"7", 3.9, "008"},
      {"2147483647", 0, "2147483648"}, {"5", -3, "6"},
  };
  for (const auto& c : counters) {
    SCOPED_TRACE(std::string("counter ") + c.Previous);
    Num(doc, n1, c.Width);
    Set(doc, s1, c.Previous);
    EXPECT_TEXT_EQ(c.Expected, show(counter));
  }
  // A digit string beyond the 32-bit range fails the write with the conversion error.
  EXPECT_THROW(Set(doc, s1, "99999999999"), plat::Exception);
  Set(doc, s1, "1");
  // A width far beyond any text pads to the limit only.
  Num(doc, n1, 1e12);
  EXPECT_EQ(static_cast<std::size_t>(TInFunc_StringAutoInc::kMaxWidth), show(counter).size());

  struct {
    const char* Text;
    long double First;
    long double Count;
    const char* Expected;
  } const copies[] = {
      {"abcdef", 2.5, 2, "cd"},   {"abcdef", 0, 2, "unset"}, {"abcdef", 2, 0, "unset"},
      {"abc", 5, 2, "unset"},     {"abc", 2, 100, "bc"},     {"abc", 1e30, 1, "unset"},
      {"abcdef", -2.5, 2, "unset"}, {"abcdef", 1, 1.5, "ab"},
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(std::string("copy ") + c.Text);
    Num(doc, n1, c.First);
    Num(doc, n2, c.Count);
    Set(doc, s1, c.Text);
    EXPECT_TEXT_EQ(c.Expected, show(copy));
  }

  struct {
    const char* Separator;
    bool After;
    bool Last;
    const char* Expected;
  } const parts[] = {
      {".", false, false, "a"}, {".", true, false, "b.c"}, {".", true, true, "c"},
      {".", false, true, "a.b"}, {"-", false, false, "unset"}, {"", true, false, "unset"},
  };
  Set(doc, s1, "a.b.c");
  for (const auto& c : parts) {
    SCOPED_TRACE(std::string("part ") + c.Separator);
    Bool(doc, l1, c.After);
    Bool(doc, l2, c.Last);
    Set(doc, s2, c.Separator);
    EXPECT_TEXT_EQ(c.Expected, show(byDelim));
  }
}

TEST_F(FuncEngineTest, TheRegularExpressionTakesASubexpressionOfTheFirstMatch) {
  TFuncModel model;
  TAttr* text = model.Attr("Текст", 10);
  TAttr* expression = model.Attr("Выражение", 10);
  TAttr* number = model.Attr("Номер", 14);
  TAttr* result = model.Attr("Итог", 10);
  model.Close();
  auto* functional = dynamic_cast<TInFunc_RegExpr*>(model.Bind(result, "TInFunc_RegExpr"));
  ASSERT_NE(nullptr, functional);
  model.Feed(text, result, 1);
  model.Feed(expression, result, 2);
  model.Feed(number, result, 3);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  const auto show = [&] { return ReadSet(doc, result); };
  Set(doc, text, "x 12-34 56-78");
  struct {
    const char* Expression;
    long double Number;
    const char* Expected;
  } const cases[] = {
      {"(\\d+)-(\\d+)", 2, "34"}, {"(\\d+)-(\\d+)", 0, "12"}, {"(\\d+)-(\\d+)", 1, "12"},
      {"(\\d+)-(\\d+)", 3, "unset"}, {"(\\d+)-(\\d+)", -1, "unset"}, {"q+", 0, "unset"},
      {"(\\d+)(x)?", 2, "unset"},  // the group took no part
      {"", 0, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expression);
    Num(doc, number, c.Number);
    Set(doc, expression, c.Expression);
    EXPECT_TEXT_EQ(c.Expected, show());
  }
  // A bad expression empties the attribute; its failures are counted, the first one logged.
  EXPECT_EQ(0, functional->FailedCompilations());
  Set(doc, expression, "(\\d+");
  EXPECT_TEXT_EQ("unset", show());
  Set(doc, text, "1");
  EXPECT_EQ(2, functional->FailedCompilations());
}

class TextFileFunctionalsTest : public FuncEngineTest {
 protected:
  void SetUp() override {
    FuncEngineTest::SetUp();
    Folder.Open();
    // The folder of data files, which names are relative to: one of its own inside the base
    // folder, set in the configuration.
    std::string pattern = plat::ToSystemPath(JoinPath(BaseFolder(), "kr_files_XXXXXX"));
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    Data = std::filesystem::path(pattern);
    DataName = plat::FromSystemPath(Data.filename().string());
    UseConfig("");
    // Outside the data folder: a canary folder, and links from inside that lead to it.
    Canary.emplace(Folder.SystemPath("outside"));
    std::filesystem::create_symlink(Canary->Folder() / "secret.txt", Data / "leaf.txt");
    std::filesystem::create_symlink(Canary->Folder() / "Caption.ini", Data / "leaf.ini");
    std::filesystem::create_directory_symlink(Canary->Folder(), Data / "lnk");
  }
  void TearDown() override {
    Installed.reset();
    EXPECT_EQ("", Canary ? Canary->Changes() : "");
    std::error_code ignored;
    std::filesystem::remove_all(Data, ignored);
    FuncEngineTest::TearDown();
  }
  // The name data gives for an entry of the folder of data files.
  std::string In(const std::string& name) const { return name; }
  // Installs a configuration whose folder of data files is the test's (unless the text sets
  // another), with the text's settings.
  void UseConfig(const std::string& text, bool setsFolder = false) {
    Installed.reset();
    std::string ini = text;
    if (!setsFolder) ini = "[common]\nFilesFolder=" + JoinPath(BaseFolder(), DataName) + "\n" + ini;
    Folder.Put("config.ini", ini);
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Folder.Path());
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    Installed.emplace(plat::EngineServices().With(std::move(foundation)));
  }
  void PutIn(const std::string& name, std::string_view content) const {
    const std::filesystem::path path = Data / plat::AnsiToUtf8(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(),
                                                static_cast<std::streamsize>(content.size()));
  }
  // Names a file functional must refuse: whatever lies outside the data folder, however named.
  std::vector<std::string> NamesOutside(const std::string& file) const {
    return {
        "/etc/hostname",
        "..\\..\\..",
        "../../../etc/hostname",
        In("..\\..\\" + file),
        In("../" + DataName + "/" + file),  // a ".." that comes back in is refused too
        Folder.Path("outside/" + file),     // absolute
        "c:" + Folder.Path("outside") + "\\" + file,
        "\\" + In(file),                    // leading separator: absolute
        In("lnk/" + file),                  // a folder link leading out
    };
  }

  struct TFolder : test::TempFolderTest {
    using test::TempFolderTest::MakeFolder;
    using test::TempFolderTest::Path;
    using test::TempFolderTest::Put;
    using test::TempFolderTest::SystemPath;
    void TestBody() override {}
    void Open() { SetUp(); }
    ~TFolder() override { TearDown(); }
  } Folder;
  std::optional<test::TCanary> Canary;
  std::filesystem::path Data;
  std::string DataName;
  std::optional<plat::TScopedEngineServices> Installed;
};

TEST_F(TextFileFunctionalsTest, TheTextOfAFileInsideTheDataFolderOrTheFallback) {
  TFuncModel model;
  TAttr* name = model.Attr("Имя", 10);
  TAttr* fallback = model.Attr("Иначе", 10);
  TAttr* result = model.Attr("Текст", 10);
  model.Close();
  model.Bind(result, "TInFunc_TextFromFile");
  model.Feed(name, result, 1);
  model.Feed(fallback, result, 2);
  model.Finish();
  Start(model);
  PutIn("две.txt", "a\nb");
  PutIn("пустой.txt", "");
  PutIn("папка/внутри.txt", "в папке");
  std::filesystem::create_symlink(Data / plat::AnsiToUtf8("две.txt"), Data / "same.txt");  // a link that stays in
  TStructVal& doc = New();
  Set(doc, fallback, "нет файла");
  struct {
    std::string Name;
    const char* Expected;
  } const cases[] = {
      {In("две.txt"), "a\r\nb\r\n"},
      {In("пустой.txt"), ""},
      {In("папка\\внутри.txt"), "в папке\r\n"},
      {In("./папка/./внутри.txt"), "в папке\r\n"},
      {In("same.txt"), "a\r\nb\r\n"},
      {"", "нет файла"},
      {In("нет.txt"), "нет файла"},
      {In("папка"), "нет файла"},  // a folder is no file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Set(doc, name, c.Name.c_str());
    EXPECT_TEXT_EQ(c.Expected, Read(doc, result));
  }

  std::vector<std::string> refused = NamesOutside("secret.txt");
  refused.push_back(In("leaf.txt"));  // a file link leading out
  for (const std::string& outside : refused) {
    SCOPED_TRACE(test::Utf8(outside));
    EXPECT_THROW_MSG(Set(doc, name, outside.c_str()), EKRException,
                     "Имя файла вне папки данных: " + plat::ShortName(outside));
  }
  // The base folder's files are not in the folder of data files.
  Set(doc, name, "config.ini");
  EXPECT_TEXT_EQ("нет файла", Read(doc, result));
  // A name holding a NUL byte is refused by the path layer, not cut short.
  std::unique_ptr<TAtomString> bad = TAtomString::CreateStr(In("две.txt") + std::string("\0x", 2));
  EXPECT_THROW(SetAtom(doc, name, bad.get()), plat::Exception);
}

TEST_F(TextFileFunctionalsTest, IniValuesByTheAttributesType) {
  TFuncModel model;
  TAttr* file = model.Attr("Файл", 10);
  TAttr* section = model.Attr("Секция", 10);
  TAttr* key = model.Attr("Ключ", 10);
  TAttr* text = model.Attr("Строка", 10);
  TAttr* number = model.Attr("Число", 14);
  TAttr* flag = model.Attr("Флаг", 4);
  TAttr* date = model.Attr("Дата", 11);
  model.Close();
  for (TAttr* target : {text, number, flag, date}) {
    model.Bind(target, "TInFunc_IniValue");
    model.Feed(file, target, 1);
    model.Feed(section, target, 2);
    model.Feed(key, target, 3);
  }
  model.Finish();
  Start(model);
  PutIn("a.ini", "[Раздел]\nтекст=привет\nчисло=42,5\nфлаг=1\n");
  PutIn("a.txt", "[Раздел]\nтекст=привет\n");
  UseConfig("[Раздел]\nодин=1\n");

  TStructVal& doc = New();
  const auto all = [&] {
    std::string shown;
    for (TAttr* target : {text, number, flag, date}) shown += ReadSet(doc, target) + "|";
    return shown;
  };
  struct {
    std::string File;
    const char* Key;
    const char* Expected;
  } const cases[] = {
      {In("a.ini"), "текст", "привет|0|false|unset|"},
      {In("a.ini"), "число", "42,5|42,5|false|unset|"},
      {In("a.ini"), "флаг", "1|1|true|unset|"},
      {In("a.ini"), "нет", "|0|false|unset|"},  // defaults of a missing key
      {In("нет.ini"), "текст", "unset|unset|unset|unset|"},
      // Without a file the program's configuration, which the server program does not give.
      {"", "один", "unset|unset|unset|unset|"},
  };
  Set(doc, section, "Раздел");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File + " " + c.Key);
    Set(doc, file, c.File.c_str());
    Set(doc, key, c.Key);
    EXPECT_TEXT_EQ(c.Expected, all());
  }
  // Without a section nothing is read.
  Set(doc, file, In("a.ini").c_str());
  Set(doc, key, "текст");
  Set(doc, section, "");
  EXPECT_TEXT_EQ("unset|unset|unset|unset|", all());
  Set(doc, section, "main");
  Set(doc, key, "name");

  std::vector<std::string> refused = NamesOutside("Caption.ini");
  refused.push_back(In("leaf.ini"));  // a file link leading out
  for (const std::string& outside : refused) {
    SCOPED_TRACE(test::Utf8(outside));
    EXPECT_THROW_MSG(Set(doc, file, outside.c_str()), EKRException,
                     "Имя файла вне папки данных: " + plat::ShortName(outside));
  }
  // Only ini files.
  EXPECT_THROW_MSG(Set(doc, file, In("a.txt").c_str()), EKRException,
                   "Файл не является ini-файлом: " + In("a.txt"));
}

// The client program's settings are its user's own: there, an ini value without a file reads
// them.
TEST_F(TextFileFunctionalsTest, TheClientReadsItsConfigurationWithoutAFileName) {
  TFuncModel model;
  TAttr* section = model.Attr("Секция", 10);
  TAttr* key = model.Attr("Ключ", 10);
  TAttr* text = model.Attr("Строка", 10);
  TAttr* number = model.Attr("Число", 14);
  model.Close();
  for (TAttr* target : {text, number}) {
    model.Bind(target, "TInFunc_IniValue");
    model.Feed(section, target, 2);
    model.Feed(key, target, 3);
  }
  model.Finish();
  Start(model);
  UseConfig("[Раздел]\nодин=1\n");
  TFileFuncServices files;
  files.ReadsConfiguration = true;
  plat::TScopedEngineServices withFiles(plat::EngineServices().With(files));

  TStructVal& doc = New();
  Set(doc, section, "Раздел");
  const struct {
    const char* Key;
    const char* Text;
    const char* Number;
  } cases[] = {{"один", "1", "1"}, {"нет", "unset", "unset"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    Set(doc, key, c.Key);
    EXPECT_TEXT_EQ(c.Text, ReadSet(doc, text));
    EXPECT_TEXT_EQ(c.Number, ReadSet(doc, number));
  }
}

// What the running script's budget is told of a functional's work (TFuncWorkServices), with a
// room that a test sets.
struct TWorkLog {
  static inline std::int64_t Walked = 0;
  static inline std::int64_t Room = 0;
  static TFuncWorkServices Services() {
    return {.Walk = [](std::int64_t bytes) { Walked += bytes; },
            .CheckRoom = [](std::int64_t bytes) {
              if (bytes > Room) RaiseError("Превышен лимит памяти скрипта");
            }};
  }
};

// A file's text is charged to the running script before it is read: one the budget has no room
// for fails with the budget's error instead of the fixed text.
TEST_F(TextFileFunctionalsTest, TheTextOfAFileIsChargedBeforeItIsRead) {
  TFuncModel model;
  TAttr* name = model.Attr("Имя", 10);
  TAttr* result = model.Attr("Текст", 10);
  model.Close();
  model.Bind(result, "TInFunc_TextFromFile");
  model.Feed(name, result, 1);
  model.Finish();
  Start(model);
  PutIn("big.txt", std::string(100'000, 'x'));
  plat::TScopedEngineServices withWork(plat::EngineServices().With(TWorkLog::Services()));
  TStructVal& doc = New();
  TWorkLog::Walked = 0;
  TWorkLog::Room = 1'000'000;
  Set(doc, name, "big.txt");
  EXPECT_EQ(100'002u, Read(doc, result).size());
  EXPECT_GE(TWorkLog::Walked, 100'000);
  TWorkLog::Room = 100'000;
  EXPECT_THROW_MSG(Set(doc, name, In("./big.txt").c_str()), EKRException,
                   "Превышен лимит памяти скрипта");
}

// The folder of data files is set in the configuration; whatever it is set to, the program's own
// files stay closed: the store's folders, the registry, the log and the first passwords, and the
// configuration's files unless the program reads its configuration.
TEST_F(TextFileFunctionalsTest, TheProgramsOwnFilesStayClosedWhateverTheFolder) {
  TFuncModel model;
  TAttr* name = model.Attr("Имя", 10);
  TAttr* result = model.Attr("Текст", 10);
  model.Close();
  model.Bind(result, "TInFunc_TextFromFile");
  model.Feed(name, result, 1);
  model.Finish();
  Start(model);
  TStructVal& doc = New();

  // Unset, "Files" in the base folder; a relative setting lies in the base folder too.
  UseConfig("", true);
  EXPECT_TEXT_EQ(JoinPath(BaseFolder(), "Files"), DataFilesFolder());
  UseConfig("[common]\nFilesFolder=\n", true);
  EXPECT_TEXT_EQ(JoinPath(BaseFolder(), "Files"), DataFilesFolder());
  UseConfig("[common]\nFilesFolder=" + DataName + "\n", true);
  EXPECT_TEXT_EQ(JoinPath(BaseFolder(), DataName), DataFilesFolder());

  const std::string store = JoinPath(BaseFolder(), DataName + "/store");
  const std::string kServiceFile = "Служебный файл программы недоступен: ";
  const std::string kSettings = "Файл настроек программы недоступен: ";
  const struct {
    std::string Config;  // set over the folder of data files of the test
    std::string Name;
    std::string Message;
  } cases[] = {
      // The folder set to the base folder.
      {"[common]\nFilesFolder=.\n", "kr.krr", kServiceFile},
      {"[common]\nFilesFolder=.\n", "KR.KRR", kServiceFile},
      {"[common]\nFilesFolder=.\n", "server-passwords.txt", kServiceFile},
      {"[common]\nFilesFolder=.\n", "Server-Passwords.TXT", kServiceFile},
      {"[common]\nFilesFolder=.\n", "krs/WorkArea/bank0.krs", kServiceFile},
      {"[common]\nFilesFolder=.\n", "krs", kServiceFile},
      {"[common]\nFilesFolder=.\n", "korvalenta-server.log", kServiceFile},
      {"[common]\nFilesFolder=.\n", "config.ini", kSettings},
      {"[common]\nFilesFolder=.\n", "KORVALENTA.INI", kSettings},
      // The store's work area and rollback set inside the folder of data files.
      {"[standart_store]\nworkpath=" + store + "/WorkArea\n", "store/WorkArea/a.krs", kServiceFile},
      {"[standart_store]\nworkpath=" + store + "/WorkArea\n", "STORE/rollback/b", kServiceFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Config + " " + c.Name));
    UseConfig(c.Config, c.Config.starts_with("[common]"));
    EXPECT_THROW_MSG(Set(doc, name, c.Name.c_str()), EKRException,
                     c.Message + plat::ShortName(c.Name));
  }
  // Beside the store, the folder's files are read.
  UseConfig("[standart_store]\nworkpath=" + store + "/WorkArea\n");
  PutIn("storey.txt", "рядом");
  Set(doc, name, "storey.txt");
  EXPECT_TEXT_EQ("рядом\r\n", Read(doc, result));
}

}  // namespace
}  // namespace kr
