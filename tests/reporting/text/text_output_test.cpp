// The output of text reports: the code pages, the file context's names (numbered variants, files
// continued within a generation, names refused outside the base folder or through links), the
// notices and quick print at the end of a page, and a page that ends with an error.
#include "reporting/text/text_output.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text/string_tools.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "text_report_fixture.h"

namespace kr {
namespace text_output_test {

namespace fs = std::filesystem;
using test::TEntityPtr;

// --- Without files -----------------------------------------------------------------------------

TEST(TextReportCodePageTest, StrToOemIsTheReverseOfTheFoundationsTableAndKeepsTheLength) {
  EXPECT_EQ("\x8F\xE0\xA8\xA2\xA5\xE2 \xF1\xF0 abc", StrToOem("Привет ёЁ abc"));
  EXPECT_EQ("", StrToOem(""));
  // Characters 866 lacks become "?", one for one.
  EXPECT_EQ("?a?", StrToOem("«a€"));
  for (int code = 0; code < 256; ++code) {
    const std::string ansi(1, static_cast<char>(code));
    const std::string oem = StrToOem(ansi);
    ASSERT_EQ(1u, oem.size());
    if (oem != "?" || code == '?') EXPECT_EQ(ansi, OemToAnsiText(oem)) << code;
  }
}

TEST(TextReportCodePageTest, EveryEncodingValueConvertsAsItsRowSays) {
  struct TCase {
    int Encoding;
    std::string Expected;
  };
  const TCase cases[] = {
      {0, "Цена 5"},                  // 1251 unchanged
      {1, "\x96\xA5\xAD\xA0 5"},      // 866
      {2, "???"},
      {3, "???"},
      {4, ""},
      {255, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Encoding);
    TTempContext context;
    EXPECT_EQ(0, context.Encoding());
    context.SetEncoding(static_cast<std::uint8_t>(c.Encoding));
    context.WriteText("Цена 5");
    EXPECT_EQ(c.Expected, context.Text);
    // A memory context names files without opening any.
    context.SetFileName("a.txt");
    EXPECT_TEXT_EQ("a.txt", context.FileName());
  }
}

TEST(TextReportSymbolsTest, TheTwoRowsAndTheirLookUp) {
  TSpecSymbols& symbols = SpecSymbols();
  ASSERT_EQ(2, symbols.Count());
  EXPECT_TEXT_EQ("Табуляция", symbols.GetItem(0)->Caption);
  EXPECT_EQ("<TAB>", symbols.GetItem(0)->Tag);
  EXPECT_EQ("\t", symbols.GetItem(0)->Value);
  EXPECT_EQ("", symbols.GetItem(0)->Image);
  EXPECT_TEXT_EQ("Перевод строки", symbols.GetItem(1)->Caption);
  EXPECT_EQ("<CR/LF>", symbols.GetItem(1)->Tag);
  EXPECT_EQ("\r\n", symbols.GetItem(1)->Value);
  EXPECT_EQ(symbols.GetItem(1), symbols.FindByValue("\r\n"));
  EXPECT_EQ(symbols.GetItem(0), symbols.FindByValue("\t"));
  EXPECT_EQ(nullptr, symbols.FindByValue("\n"));
  EXPECT_THROW(symbols.GetItem(2), plat::Exception);
  EXPECT_THROW(symbols.GetItem(-1), plat::Exception);
}

TEST(TextReportNamesTest, RelativeNamesStayUnderTheBaseFolderAndOthersGoWhereThePathLayerMapsThem) {
  struct TCase {
    const char* Name;
    const char* Expected;  // nullptr: refused
    bool Under;
  };
  const TCase cases[] = {
      {"a.txt", "/b/base/a.txt", true},
      {"out\\rep.txt", "/b/base/out/rep.txt", true},
      {"./x/../y/./r.txt", "/b/base/y/r.txt", true},
      {"/b/base/x/../r.txt", "/b/base/r.txt", true},
      {"\\b\\base\\r.txt", "/b/base/r.txt", true},
      {"/elsewhere/../r.txt", "/r.txt", false},
      {"../r.txt", nullptr, true},
      {"x/../../r.txt", nullptr, true},
      {"/b/base/../r.txt", nullptr, true},
      {"/b/base/x/../../base2/r.txt", nullptr, true},
      {"", nullptr, true},
      {"out/", nullptr, true},
      {"..", nullptr, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool under = !c.Under;
    if (c.Expected) {
      EXPECT_EQ(c.Expected, ResolveTextReportName(c.Name, "/b/base/", &under));
      EXPECT_EQ(c.Under, under);
    } else {
      EXPECT_THROW(ResolveTextReportName(c.Name, "/b/base", &under), plat::Exception);
    }
  }
  // A NUL inside the name is refused by the path layer.
  EXPECT_THROW(ResolveTextReportName(std::string("a\0b.txt", 7), "/b/base"), plat::Exception);
  // A drive name goes where the path rules map it: "temp" to the program's base folder's.
  bool under = true;
  EXPECT_EQ(plat::ResolvePath("c:\\temp\\r.txt"),
            ResolveTextReportName("c:\\temp\\r.txt", "/b/base", &under));
  EXPECT_FALSE(under);
  EXPECT_EQ(plat::ResolvePath("d:\\exports\\r.txt"),
            ResolveTextReportName("d:\\exports\\r.txt", "/b/base", &under));
}

// --- Pages into files --------------------------------------------------------------------------

class TextOutputTest : public test::TextReportTest {
 protected:
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    Page.reset(new TScenarioEntity());
  }
  void TearDown() override {
    Page.reset();
    ReleaseHolder();
    TextReportTest::TearDown();
  }
  void Print() { PrintTextReportPage(*Page, &*Files); }

  // A child process that holds the file open with deny-write until it is released.
  void HoldWithDenyWrite(const std::string& path) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    Holder = ::fork();
    ASSERT_GE(Holder, 0);
    if (Holder == 0) {
      ::close(ready[0]);
      plat::TFile file(path, plat::fmOpenWrite | plat::fmShareDenyWrite, true);
      char byte = 1;
      (void)!::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ::close(ready[0]);
  }
  void ReleaseHolder() {
    if (Holder <= 0) return;
    ::kill(Holder, SIGKILL);
    int status = 0;
    ::waitpid(Holder, &status, 0);
    Holder = -1;
  }

  TEntityPtr<TScenarioEntity> Page;
  pid_t Holder = -1;
};

TEST_F(TextOutputTest, EachEncodingWritesCyrillicTextWithOneByteACharacter) {
  const std::string text = "Прайс: ёлка Ъ";
  AddName(Page.get(), "w.txt", 0);
  AddText(Page.get(), text);
  AddName(Page.get(), "d.txt", 1);
  AddText(Page.get(), text);
  Print();
  EXPECT_EQ(text, Base("w.txt"));
  EXPECT_EQ(StrToOem(text), Base("d.txt"));
  EXPECT_EQ(text.size(), Base("d.txt").size());
  EXPECT_EQ("\x8F\xE0\xA0\xA9\xE1: \xF1\xAB\xAA\xA0 \x9A", Base("d.txt"));
}

TEST_F(TextOutputTest, TwoNamesGiveTwoFilesTwoNoticesAndQuickPrintOfTheLast) {
  AddName(Page.get(), "one.txt");
  AddText(Page.get(), "first");
  AddName(Page.get(), "one.txt");  // the same name again: the same file goes on
  AddText(Page.get(), "+");
  AddName(Page.get(), "two.txt");
  AddText(Page.get(), "second");
  Print();
  EXPECT_EQ("first+", Base("one.txt"));
  EXPECT_EQ("second", Base("two.txt"));
  EXPECT_EQ((std::vector<std::string>{BasePath("one.txt"), BasePath("two.txt")}),
            Files->Announced());
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice);
  EXPECT_TEXT_EQ("Файл выгружен:", notice->TitlePanel()->Text().Text());
  EXPECT_TEXT_EQ(BasePath("two.txt"), LastNotice());
  const std::vector<test::TFakeLaunch> launches = Launches(1);
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ((std::vector<std::string>{SystemPath("base/two.txt").string()}), launches[0].Args);
}

TEST_F(TextOutputTest, TextBeforeAnyNameFailsAndAPageThatWritesNothingMakesNoFile) {
  AddText(Page.get(), "early");
  AddName(Page.get(), "late.txt");
  EXPECT_THROW_MSG(Print(), plat::Exception, "Имя файла текстового отчёта не задано");
  EXPECT_FALSE(InBase("late.txt"));
  // Nothing written and no name: no file, no quick print, no error.
  TEntityPtr<TScenarioEntity> empty(new TScenarioEntity());
  AddText(empty.get(), "");
  PrintTextReportPage(*empty, &*Files);
  EXPECT_TRUE(fs::is_empty(SystemPath("base")));
  EXPECT_TRUE(Files->Announced().empty());
  EXPECT_TRUE(test::ReadFakeLaunches(LaunchLog).empty());
}

TEST_F(TextOutputTest, AnErrorMidPageClosesTheFileWithItsNoticeAndNoQuickPrint) {
  AddName(Page.get(), "part.txt");
  AddText(Page.get(), "kept");
  Add<test::TTextElement>(Page.get())->Fail = true;
  AddText(Page.get(), "never");
  EXPECT_THROW_MSG(Print(), plat::Exception, "Сбой элемента");
  EXPECT_EQ("kept", Base("part.txt"));
  EXPECT_EQ((std::vector<std::string>{BasePath("part.txt")}), Files->Announced());
  // The file is closed: another program may now hold it with deny-write.
  plat::TFile probe;
  EXPECT_EQ(0, probe.TryOpen(BasePath("part.txt"), plat::fmOpenWrite | plat::fmShareExclusive));
  probe.Close();
  // A page printed after it is the only one handed to quick print.
  TEntityPtr<TScenarioEntity> next(new TScenarioEntity());
  AddName(next.get(), "next.txt");
  AddText(next.get(), "x");
  PrintTextReportPage(*next, &*Files);
  const std::vector<test::TFakeLaunch> launches = Launches(1);
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ(SystemPath("base/next.txt").string(), launches[0].Args.at(0));
}

TEST_F(TextOutputTest, AFileHeldWithDenyWriteGetsTheNumberedVariantAndTheNoticeNamesIt) {
  Put("base/held.txt", "theirs");
  Put("base/held_1.txt", "older");  // written by an earlier run: free to overwrite
  HoldWithDenyWrite(BasePath("held.txt"));
  if (HasFatalFailure()) return;
  AddName(Page.get(), "held.txt");
  AddText(Page.get(), "ours");
  Print();
  EXPECT_EQ("theirs", Base("held.txt"));
  EXPECT_EQ("ours", Base("held_1.txt"));
  EXPECT_TEXT_EQ(BasePath("held_1.txt"), LastNotice());
  const std::vector<test::TFakeLaunch> launches = Launches(1);
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ(SystemPath("base/held_1.txt").string(), launches[0].Args.at(0));
}

// Within one generation a file once written is continued, whichever way its name comes back.
TEST_F(TextOutputTest, AFileOfTheGenerationIsContinuedNeverTruncatedOrRenumbered) {
  Put("base/a.txt", "theirs");
  HoldWithDenyWrite(BasePath("a.txt"));
  if (HasFatalFailure()) return;
  // The requested name after a variant: compared with the name requested, it continues the
  // variant; the variant's own name continues it too.
  AddName(Page.get(), "a.txt");
  AddText(Page.get(), "1");
  AddName(Page.get(), "b.txt");
  AddText(Page.get(), "2");
  AddName(Page.get(), "a.txt");
  AddText(Page.get(), "3");
  AddName(Page.get(), "a_1.txt");
  AddText(Page.get(), "4");
  AddName(Page.get(), "sub/../b.txt");
  AddText(Page.get(), "5");
  Print();
  ReleaseHolder();
  EXPECT_EQ("theirs", Base("a.txt"));
  EXPECT_EQ("134", Base("a_1.txt"));
  EXPECT_EQ("25", Base("b.txt"));
  EXPECT_FALSE(InBase("a_2.txt"));
  // A second page of the same generation on the same name goes on; the held file is free now,
  // yet the name still continues the variant.
  TEntityPtr<TScenarioEntity> second(new TScenarioEntity());
  AddName(second.get(), "a.txt");
  AddText(second.get(), "5");
  PrintTextReportPage(*second, &*Files);
  EXPECT_EQ("1345", Base("a_1.txt"));
  EXPECT_EQ("theirs", Base("a.txt"));
  // A new generation starts the file afresh.
  TTextReportFiles next(Path("base"));
  PrintTextReportPage(*second, &next);
  EXPECT_EQ("5", Base("a.txt"));
  // A variant written in the generation is never taken for another name's variant.
  Put("base/c.txt", "theirs");
  HoldWithDenyWrite(BasePath("c.txt"));
  if (HasFatalFailure()) return;
  TEntityPtr<TScenarioEntity> third(new TScenarioEntity());
  AddName(third.get(), "c_1.txt");
  AddText(third.get(), "own");
  AddName(third.get(), "c.txt");
  AddText(third.get(), "variant");
  PrintTextReportPage(*third, &next);
  EXPECT_EQ("own", Base("c_1.txt"));
  EXPECT_EQ("variant", Base("c_2.txt"));
}

// Names that would leave the base folder or pass through a link are refused with the name and
// the reason; the file of the page is closed, nothing goes to quick print, and what the
// generation wrote before stays.
TEST_F(TextOutputTest, NamesOutOfTheBaseFolderOrThroughLinksAreRefusedAndLoseNothing) {
  MakeFolder("outside");
  Put("outside/target.txt", "secret");
  fs::create_symlink(SystemPath("outside/target.txt"), SystemPath("base/link.txt"));
  fs::create_symlink(SystemPath("outside"), SystemPath("base/dir"));
  fs::create_symlink(SystemPath("outside/missing.txt"), SystemPath("base/dangling.txt"));
  MakeFolder("base/folder.txt");
  struct TCase {
    std::string Name;
    const char* Reason;
  };
  const TCase cases[] = {
      {"../outside/x.txt", "имя выходит за базовую папку"},
      {"a/..\\..\\outside\\x.txt", "имя выходит за базовую папку"},
      {BasePath("../outside/x.txt"), "имя выходит за базовую папку"},
      {"link.txt", "файл является ссылкой"},
      {"dangling.txt", "файл является ссылкой"},
      {"dir/x.txt", "путь проходит через ссылку"},
      {"dir/deeper/x.txt", "путь проходит через ссылку"},
      {"folder.txt", "это не обычный файл"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Name));
    TEntityPtr<TScenarioEntity> page(new TScenarioEntity());
    AddName(page.get(), "first.txt");
    AddText(page.get(), "kept");
    AddName(page.get(), c.Name);
    AddText(page.get(), "lost");
    std::string message;
    TTextReportFiles generation(Path("base"));
    try {
      PrintTextReportPage(*page, &generation);
    } catch (const plat::Exception& e) {
      message = e.Message;
    }
    EXPECT_NE(std::string::npos, message.find(c.Reason)) << test::Utf8(message);
    EXPECT_NE(std::string::npos, message.find(c.Name.substr(0, 8))) << test::Utf8(message);
    EXPECT_EQ("kept", Base("first.txt"));
    EXPECT_EQ((std::vector<std::string>{BasePath("first.txt")}), generation.Announced());
  }
  EXPECT_EQ("secret", Get("outside/target.txt"));
  EXPECT_FALSE(OnDisk("outside/x.txt"));
  EXPECT_FALSE(OnDisk("outside/missing.txt"));
  EXPECT_FALSE(OnDisk("outside/deeper"));
  EXPECT_TRUE(test::ReadFakeLaunches(LaunchLog).empty());
  // An absolute name elsewhere is written where it points; its folders are made.
  AddName(Page.get(), Path("elsewhere/deep/r.txt"));
  AddText(Page.get(), "abs");
  Print();
  EXPECT_EQ("abs", Get("elsewhere/deep/r.txt"));
}

}  // namespace text_output_test
}  // namespace kr
