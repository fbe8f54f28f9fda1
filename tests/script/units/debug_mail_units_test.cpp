#include "script/units/debug_mail_units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "text_units_support.h"
#include "unit_declarations_support.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// --- the functions, their declarations and the roots that hold them ------------------------------

TEST(DebugMailUnitsRegistryTest, EveryFunctionHasItsParametersTypesAndHelp) {
  const char* const str = "1:TAtomString";
  const std::vector<test::TFunctionRow> rows = {
      {"DEBUG", "SYSLOG", {{"MSG", str}, {"MODULE", "0:"}}, "0:",
       "Вывести сообщение MSG в системный лог. Можно указать имя модуля MODULE, породившего это "
       "сообщение."},
      {"DEBUG", "SLEEP", {{"MSEC", "1:TAtomFloat"}}, "0:", "Засыпание на MSEC милисекунд."},
      {"MAIL", "SENDMAIL",
       {{"RECEIVERNAME", str}, {"RECEIVERADDR", str}, {"SUBJECT", str}, {"TEXT", str}}, str,
       "Отправить электронное письмо."},
      {"EAN13", "ARTICULTOEAN13", {{"ARTICUL", str}, {"DUMP", str}, {"EX", "1:TAtomLogic"}}, "7:",
       "Получение кода EAN13 из артикула. ARTICUL - строка, максимум 12 значимых цифр. Если длина "
       "больше 12 символов, то остальные не учитываются (отбрасываются символы справа). Если "
       "длина меньше 12 символов, то артикул дополняется символами DUMP (дополнение выполняется "
       "слева строки)."},
      {"EAN13", "EAN13TOFONT", {{"EAN13", str}}, "7:",
       "Получение символов для шрифта [Code EAN13] из строки, содержащей код ean13."},
  };
  RegisterScriptUnits();
  TFuncUnitMan manager;
  for (const char* unit : {"DEBUG", "MAIL", "Ean13"}) manager.AddUnit(CreateRegisteredFuncUnit(unit));
  EXPECT_EQ("Ean13", manager.FindUnit("EAN13")->Name);

  test::ExpectDeclarations(manager, rows);
}

// DEBUG and Ean13 serve attribute scripts too; MAIL only the client's scripts.
TEST(DebugMailUnitsRegistryTest, TheRootsHoldTheirUnits) {
  RegisterScriptUnits();
  FreeRootScriptContext();
  RegisterClientUnits();
  auto attr = CreateAttrScriptRoot();
  for (const char* unit : {"DEBUG", "MAIL", "EAN13"}) {
    SCOPED_TRACE(unit);
    EXPECT_NE(GetUnitManager(RootScriptContext())->FindUnit(unit), nullptr);
    EXPECT_EQ(GetUnitManager(attr.get())->FindUnit(unit) != nullptr, std::string(unit) != "MAIL");
  }
  FreeRootScriptContext();
}

// --- Ean13 ---------------------------------------------------------------------------------------

std::string CallErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EKRException& e) {
    return "raises " + e.Message;
  }
  return "no error";
}

TEST(Ean13Test, ArticleCodes) {
  const struct {
    const char* Article;
    char Pad;
    bool Ex;
    const char* Result;  // a code, or "raises " and the message
  } cases[] = {
      {"590123412345", '0', false, "5901234123457"},
      {"400638133393", '0', false, "4006381333931"},
      {"12345", '0', false, "0000000123457"},      // padded on the left
      {"59012341234599", '0', false, "5901234123457"},  // cut to the first twelve
      {"", '0', false, "0000000000000"},
      {"1", '7', false, "7777777777710"},
      {"12345", 'x', false, "raises uncorrect articul char"},
      {"1234 5", '0', false, "raises uncorrect articul char"},  // blanks count as characters
      {"AB-12", '0', true, "0000000102124"},  // "010212"
      {"AB-12", '0', false, "raises uncorrect articul char"},
      {"a z", '0', true, "0000000001267"},      // lower case as upper, the blank dropped
      {"(1)*+[2]|", '0', true, "0000000000123"},
      {"Я", '0', true, "0000000000321"},
      {"я", '0', true, "0000000000321"},
      {"Аа", '0', true, "0000000001014"},
      {"ABCDEFG", '0', true, "0102030405067"},  // transliterated, then cut
      {"#1", '0', true, "raises uncorrect articul char 0"},
      {"Ё", '0', true, "raises uncorrect articul char 0"},
      {"\x80", '0', true, "raises uncorrect articul char 0"},
      {"1", 'x', true, "raises uncorrect articul char"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Article);
    std::string got;
    const std::string error = CallErrorOf([&] { got = ArticulToEan13Code(c.Article, c.Pad, c.Ex); });
    EXPECT_TEXT_EQ(c.Result, error == "no error" ? got : error);
  }
}

TEST(Ean13Test, FontCharacters) {
  const struct {
    const char* Code;
    const char* Result;
  } cases[] = {
      {"5901234123457", "5JKLCDO*bcdefh+"},
      {"0000000123457", "0AAAAAA*bcdefh+"},
      {"4006381333931", "4AKGDSL*dddjdb+"},
      {"9999999999999", "9JTTJTJ*jjjjjj+"},
      {"5901234123450", "5JKLCDO*bcdefa+"},  // the check digit is not verified
      {"", ""},
      {"123", "raises length(code) <> 13"},
      {"12345678901234", "raises length(code) <> 13"},
      {"590123412345X", "raises uncorrect code char"},
      {"x901234123457", "raises uncorrect code char"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    std::string got;
    const std::string error = CallErrorOf([&] { got = Ean13ToFontText(c.Code); });
    EXPECT_EQ(c.Result, error == "no error" ? got : error);
  }
}

// A root with the units of this file as parents of the running context; MAIL is added, as the
// attribute root does not hold it.
class DebugMailScriptTest : public test::TextUnitsTest {
 protected:
  DebugMailScriptTest() {
    TFuncUnitMan* manager = GetUnitManager(Root.get());
    manager->AddUnit(CreateRegisteredFuncUnit("MAIL"));
    for (const char* name : {"DEBUG", "MAIL", "EAN13"}) Root->AddParent(manager->FindUnit(name)->GetContext());
  }
};

TEST_F(DebugMailScriptTest, Ean13FromScripts) {
  Check({
      {"EAN13::ARTICULTOEAN13(\"12345\")", "0000000123457"},
      {"ARTICULTOEAN13(\"12345\", DUMP: \"\")", "0000000123457"},  // the empty pad is "0"
      {"ARTICULTOEAN13(\"1\", DUMP: \"78\")", "7777777777710"},     // only its first character
      {"ARTICULTOEAN13(\"12345\", DUMP: \"x\")", "fails"},
      {"ARTICULTOEAN13(\"AB-12\", EX: TRUE)", "0000000102124"},
      {"ARTICULTOEAN13(\"AB-12\", EX: FALSE)", "fails"},
      {"ARTICULTOEAN13(\"#1\", EX: TRUE)", "fails"},
      {"EAN13::EAN13TOFONT(\"5901234123457\")", "5JKLCDO*bcdefh+"},
      {"EAN13TOFONT(ARTICULTOEAN13(\"12345\"))", "0AAAAAA*bcdefh+"},
      {"EAN13TOFONT(\"\")", ""},
      {"EAN13TOFONT()", ""},
      {"EAN13TOFONT(\"123\")", "fails"},
  });
}

// --- DEBUG ---------------------------------------------------------------------------------------

// A system log in a folder of the test's own, read back line by line.
class LoggedScriptTest : public DebugMailScriptTest {
 protected:
  void SetUp() override { Folder.Open(); }
  void TearDown() override { Folder.Close(); }

  struct TLogFolder : test::TempFolderTest {
    using TempFolderTest::Path;
    using TempFolderTest::SystemPath;
    void TestBody() override {}
    void Open() {
      SetUp();
      LoadLogLibrary(test::kLogLibrary);
      ASSERT_TRUE(TSysLog::Enabled());
      InitSystemLog(3, Path("test.log"), "");
    }
    void Close() {
      ShutdownSystemLog();
      UnloadLogLibrary();
      TearDown();
    }
    // "channel: text" of every line, in engine text.
    std::vector<std::string> Lines() const {
      std::vector<std::string> texts;
      for (const test::TLogLine& line : test::ReadLogLines(SystemPath("test.log")))
        texts.push_back(plat::Utf8ToAnsi(line.Channel + ": " + line.Text));
      return texts;
    }
  } Folder;
};

TEST_F(LoggedScriptTest, SysLogWritesOneLineUnderTheModule) {
  Check({
      {"SYSLOG()", "<nil>"},
      {"SYSLOG(\"\", \"\")", "<nil>"},
      {"DEBUG::SYSLOG(\"Запуск\", \"Модуль\")", "<nil>"},
      {"SYSLOG(MODULE: \"m\")", "<nil>"},
      {"SYSLOG(\"a\" + \"b\", \"c\")", "<nil>"},
  });
  ShutdownSystemLog();
  EXPECT_EQ(Folder.Lines(), (std::vector<std::string>{
                                "no module: no message", "no module: no message",
                                "Модуль: Запуск", "m: no message", "c: ab"}));
}

TEST_F(DebugMailScriptTest, SleepWaitsWholeMillisecondsAndNeverForANegativeTime) {
  using Clock = std::chrono::steady_clock;
  const auto elapsed = [&](const char* text) {
    const auto start = Clock::now();
    EXPECT_EQ("<nil>", Eval(text)) << text;
    return Clock::now() - start;
  };
  EXPECT_GE(elapsed("SLEEP(30.9)"), std::chrono::milliseconds(30));
  EXPECT_GE(elapsed("DEBUG::SLEEP(MSEC: 2)"), std::chrono::milliseconds(2));
  // These return at once; the limit only catches a pause that would not end.
  for (const char* text : {"SLEEP(0)", "SLEEP(0.9)", "SLEEP()", "SLEEP(-1)", "SLEEP(-1000000000000)"})
    EXPECT_LT(elapsed(text), std::chrono::seconds(10)) << text;
}

// --- MAIL ----------------------------------------------------------------------------------------

// The letter file lies in the base folder's "temp"; the document opener is a small script that
// records each file it is asked to open. The file's path is fixed, so its cases run in one test:
// test processes may run side by side.
class SendMailTest : public LoggedScriptTest {
 protected:
  void SetUp() override {
    LoggedScriptTest::SetUp();
    TempFolder = plat::ToSystemPath(plat::BaseDirectory() + "/temp");
    MadeTempFolder = fs::create_directory(TempFolder);
    LetterFile = plat::ToSystemPath(kMailTextFile);
    fs::remove(LetterFile);
    Record = Folder.SystemPath("opened.txt");
    std::ofstream(Folder.SystemPath("opener.sh"))
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << Record.string() << "'\n";
    fs::permissions(Folder.SystemPath("opener.sh"), fs::perms::owner_all);
    plat::SetDocumentOpener(Folder.Path("opener.sh"));
  }
  void TearDown() override {
    plat::SetDocumentOpener("xdg-open");
    std::error_code ec;
    fs::remove_all(LetterFile, ec);
    if (MadeTempFolder) fs::remove(TempFolder, ec);  // only when empty: others may use it
    LoggedScriptTest::TearDown();
  }

  static std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The files the opener was given, waiting for `count` of them.
  std::vector<std::string> Opened(std::size_t count,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::vector<std::string> files;
    test::WaitUntil([&] {
      files.clear();
      std::ifstream in(Record);
      for (std::string line; std::getline(in, line);) files.push_back(line);
      return files.size() >= count;
    }, limit);
    return files;
  }
  std::vector<std::string> MailLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Folder.Lines())
      if (line.rfind("FunctionUnitMail: ", 0) == 0) lines.push_back(line.substr(18));
    return lines;
  }

  fs::path TempFolder, LetterFile, Record;
  bool MadeTempFolder = false;
};

TEST_F(SendMailTest, TheLetterIsWrittenLineByLineLoggedAndOpened) {
  const struct {
    std::string Name, Address, Subject, Text;
    std::string File;
  } cases[] = {
      {"N", "A", "S", "B", "N\r\nA\r\n\r\nS\r\n\r\n\r\nB\r\n"},
      {"Иван", "ivan@example.ru", "Тема", "Строка 1\nСтрока 2\rСтрока 3\r\n",
       "Иван\r\nivan@example.ru\r\n\r\nТема\r\n\r\n\r\nСтрока 1\r\nСтрока 2\r\nСтрока 3\r\n"},
      {"", "", "", "", "\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"N", "A", "S", std::string("b\0c", 3), "N\r\nA\r\n\r\nS\r\n\r\n\r\nb\r\n"},  // 0 ends it
      {"N", "A", "S", "B\r\n\r\n", "N\r\nA\r\n\r\nS\r\n\r\n\r\nB\r\n\r\n"},
  };
  std::size_t opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Vars = {{"N", c.Name}, {"A", c.Address}, {"S", c.Subject}, {"B", c.Text}};
    EXPECT_EQ("", Eval("MAIL::SENDMAIL($N, $A, $S, $B)"));
    EXPECT_EQ(c.File, ReadBytes(LetterFile));
    // Opened each time, by its system name.
    ++opened;
    EXPECT_EQ(std::vector<std::string>(opened, LetterFile.string()), Opened(opened));
  }
  // Without any argument: the empty letter.
  EXPECT_EQ("", Eval("SENDMAIL()"));
  EXPECT_EQ("\r\n\r\n\r\n\r\n\r\n\r\n", ReadBytes(LetterFile));
  ++opened;
  EXPECT_EQ(opened, Opened(opened).size());

  // A letter that cannot be written fails the call; nothing is logged or opened then.
  fs::remove(LetterFile);
  fs::create_directory(LetterFile);  // a folder in the file's place
  EXPECT_TEXT_EQ(InternalError(), Eval("SENDMAIL(\"N\", \"A\", \"S\", \"B\")"));
  fs::remove(LetterFile);

  // A viewer that cannot be started does not fail it: the letter is there.
  plat::SetDocumentOpener(Folder.Path("no-such-opener"));
  EXPECT_EQ("", Eval("SENDMAIL(\"N\", \"A\", \"S\", \"B\")"));
  EXPECT_EQ("N\r\nA\r\n\r\nS\r\n\r\n\r\nB\r\n", ReadBytes(LetterFile));

  ShutdownSystemLog();
  EXPECT_EQ(MailLines(), std::vector<std::string>(
                             7, "Текст письма выгружен в файл - c:\\temp\\mailtext.txt"));
  // Nothing more was opened: a late opening would show within the wait.
  EXPECT_EQ(opened, Opened(opened + 1, std::chrono::milliseconds(300)).size());
}

}  // namespace
}  // namespace kr
