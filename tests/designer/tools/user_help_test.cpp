// User help: help references by number, the command lines of the document opener with and
// without a placeholder and in browser mode, a missing file, the program started with its
// arguments and never through a shell, the form extension's stored keys and its actions' visibility
// by mode.
#include "designer/tools/user_help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "foundation/base/errors.h"
#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/config/app_config.h"
#include "foundation/containers/signals.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/process.h"
#include "storage/base/component_saver.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "ui/actions/kr_action.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// A folder with a configuration naming "helpfile1" and "helpfile12", a help document and a
// recording program as the document opener: it writes every argument it gets on a line.
class UserHelpTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    Put("settings/config.ini", "[common]\nhelpfile1=" + Path("guide.htm") +
                                   "\nhelpfile12=manual.pdf\n");
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path("settings"));
    config->Load();
    TFoundationServices foundation = plat::ServicePart<TFoundationServices>();
    foundation.Config = std::move(config);
    Services.emplace(plat::EngineServices().With(std::move(foundation)));
    Put("guide.htm", "<html></html>");
    Put("rec.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + SystemPath("opened.txt").string() +
                      "'\n");
    fs::permissions(SystemPath("rec.sh"), fs::perms::owner_all);
    Opener = Path("rec.sh");
    plat::SetDocumentOpener(Opener);
  }
  void TearDown() override {
    plat::SetDocumentOpener("xdg-open");
    Services.reset();
    test::TempFolderTest::TearDown();
  }
  // The lines the recording program wrote, once there are `count`.
  std::vector<std::string> Opened(std::size_t count) const {
    std::vector<std::string> lines;
    test::WaitUntil([&] {
      lines.clear();
      std::ifstream in(SystemPath("opened.txt"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  std::string Opener;
  std::optional<plat::TScopedEngineServices> Services;
};

TEST_F(UserHelpTest, ReferencesByNumberNameConfiguredFilesAndAnyOtherTextIsTheName) {
  const struct {
    const char* Reference;
    std::string File;
  } cases[] = {
      {"#1", Path("guide.htm")},
      {"#12", "manual.pdf"},
      {"#2", ""},           // a missing key: no file
      {"#1a", "#1a"},       // digits and a letter: a file name
      {"#", "#"},
      {"# 1", "# 1"},
      {"#-1", "#-1"},
      {"help.htm", "help.htm"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reference);
    EXPECT_TEXT_EQ(c.File, ResolveHelpFile(c.Reference));
  }
  // A missing key opens nothing and raises nothing.
  EXPECT_NO_THROW(OpenHelp("#2", "part", true));
  EXPECT_TEXT_EQ("", HelpCommandLineOf("#2", "part", true));
}

TEST_F(UserHelpTest, TemplatesTakeTheQuotedTargetAtTheirFirstPlaceholderOrAtTheEnd) {
  const struct {
    const char* Command;
    const char* Line;
  } cases[] = {
      {"viewer %1", "viewer \"/d/a b.htm\""},
      {"viewer \"%1\" -n", "viewer \"/d/a b.htm\" -n"},
      {"viewer /x:%2 %1", "viewer /x:\"/d/a b.htm\" %1"},  // the first placeholder only
      {"viewer", "viewer \"/d/a b.htm\""},
      {"viewer %", "viewer % \"/d/a b.htm\""},
      {"viewer %x", "viewer %x \"/d/a b.htm\""},
      {"viewer \"%1", "viewer \"\"/d/a b.htm\""},  // a lone quote stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_TEXT_EQ(c.Line, FillHelpCommand(c.Command, "/d/a b.htm"));
  }
}

TEST_F(UserHelpTest, CommandLinesOfTheOpenerInBrowserModeAndWithoutIt) {
  const std::string file = Path("guide.htm");
  const struct {
    const char* Anchor;
    bool Browser;
    std::string Line;
  } cases[] = {
      {"part2", true, Opener + " \"file:///" + file.substr(1) + "#part2\""},
      {"", true, Opener + " \"file:///" + file.substr(1) + "\""},
      {"part2", false, Opener + " \"" + file + "#part2\""},
      {"", false, Opener + " \"" + file + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_TEXT_EQ(c.Line, HelpCommandLine(file, c.Anchor, c.Browser));
    EXPECT_TEXT_EQ(c.Line, HelpCommandLineOf("#1", c.Anchor, c.Browser));
  }
  // The target of a relative name is made absolute, a backslash becomes a slash in browser mode.
  EXPECT_EQ(0u, HelpTarget("doc\\a.htm", "", true).find("file:///"));
  EXPECT_EQ(std::string::npos, HelpTarget("doc\\a.htm", "", true).find('\\'));
  // Without an opener there is no command line, and nothing starts.
  plat::SetDocumentOpener("");
  EXPECT_TEXT_EQ("", HelpCommandLine(file, "x", true));
  EXPECT_NO_THROW(RunHelpFile(file, "x", true));
}

TEST_F(UserHelpTest, AMissingFileRaisesWithTheNameAsGivenAndAnEmptyOneDoesNothing) {
  EXPECT_THROW_MSG(RunHelpFile("no such.htm", "", true), Exception,
                   "Файл \"no such.htm\" не найден");
  EXPECT_THROW_MSG(OpenHelp("#12", "", false), Exception,
                   "Файл \"manual.pdf\" не найден");
  EXPECT_NO_THROW(RunHelpFile("", "a", true));
  EXPECT_NO_THROW(OpenHelp("", "a", true));
}

// The program gets the target as one argument: blanks, quotes of the shell, "$(...)" and ";" in
// the name reach it as they are, and nothing else runs.
TEST_F(UserHelpTest, TheOpenerGetsTheTargetAsOneArgumentWithoutAShell) {
  const std::string name = "a b;touch pwned $(touch pwned2) `x`.htm";
  Put(name, "text");
  OpenHelp(Path(name), "p 1", false);
  const std::vector<std::string> lines = Opened(1);
  ASSERT_EQ(1u, lines.size());
  EXPECT_TEXT_EQ(Path(name) + "#p 1", lines[0]);
  EXPECT_FALSE(OnDisk("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_EQ(std::vector<std::string>({Opener, Path(name) + "#p 1"}),
            HelpCommandArgs(HelpCommandLine(Path(name), "p 1", false)));
  // A program that cannot start is ignored.
  plat::SetDocumentOpener(Path("missing-opener"));
  EXPECT_NO_THROW(OpenHelp(Path(name), "", true));
}

// A file name or anchor holding quotes and backslashes reaches the opener as the one argument it
// is: it neither ends the quoted target early nor adds arguments of its own.
TEST_F(UserHelpTest, QuotesAndBackslashesInTheTargetStayInsideItsArgument) {
  const char* targets[] = {
      "/d/a\" --new-window \"b.htm",  // a quote pair that would open a second argument
      "/d/end\"",                      // a quote at the end
      "/d/dir\\",                     // a backslash before the closing quote
      "/d/x\\\"y",                   // a backslash before a quote
      "/d/x\\\\\"\" y",               // two backslashes, two quotes
      "/d/tab\tand  blanks.htm#p \"1\"",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    for (const char* command : {"viewer %1", "viewer \"%1\" -n", "viewer"}) {
      std::vector<std::string> expected = {"viewer", target};
      if (std::string(command).find("-n") != std::string::npos) expected.push_back("-n");
      EXPECT_EQ(expected, HelpCommandArgs(FillHelpCommand(command, target)));
    }
  }
  // Started for real: the recording opener gets the name and the anchor whole.
  const std::string name = "q\"uote\" \"x.htm";
  Put(name, "text");
  OpenHelp(Path(name), "a\" \"b", false);
  const std::vector<std::string> lines = Opened(1);
  ASSERT_EQ(1u, lines.size());
  EXPECT_TEXT_EQ(Path(name) + "#a\" \"b", lines[0]);
}

// --- The form extension --------------------------------------------------------------------------

class TFakeEntitySession : public IEntitySession {
 public:
  plat::TComponent* EntityOwner() override { return nullptr; }
  std::string EntityUserName() const override { return "designer"; }
  bool IsRunMode() const override { return RunMode; }
  TSignal& ModeChangedSignal() override { return Signal; }
  TScenarioSelection* Selection() override { return nullptr; }
  void SelectEntity(TScenarioEntity*, plat::TPoint, plat::TPoint) override {}
  std::unique_ptr<TScenarioDataSource> CreateDataSource() override { return nullptr; }
  void ShowLoadNotice(const std::string&) override {}

  bool RunMode = true;
  TSignal Signal;
};

std::vector<std::string> StoredKeys(const TUserHelpFormPlugin& help, TObjMaker& maker) {
  TComponentSaver saver(&maker);
  const_cast<TUserHelpFormPlugin&>(help).SaveSettings(saver);
  std::vector<std::string> keys;
  for (const char* key : {"FileName", "Anchor", "BrowserMode"}) {
    if (saver.ReadValue(key)) keys.emplace_back(key);
  }
  return keys;
}

TEST(UserHelpExtensionTest, StoresItsKeysOnlyWithAFileAndLoadsThePresentOnes) {
  const struct {
    const char* File;
    const char* Anchor;
    bool Browser;
    std::vector<std::string> Keys;
  } cases[] = {
      {"", "", true, {}},
      {"", "part", false, {}},  // no file: no keys at all
      {"#1", "", false, {"FileName", "BrowserMode"}},
      {"a.htm", "part", true, {"FileName", "Anchor", "BrowserMode"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TUserHelpFormPlugin help;
    help.Settings() = {c.File, c.Anchor, c.Browser};
    TObjMaker maker(TObjMaker::CreateNew);
    EXPECT_EQ(c.Keys, StoredKeys(help, maker));
    TUserHelpFormPlugin loaded;
    loaded.Settings() = {"old", "old anchor", !c.Browser};
    TComponentSaver saver(&maker);
    loaded.LoadSettings(saver);
    if (c.Keys.empty()) {
      // Nothing stored: the current values stay.
      EXPECT_TEXT_EQ("old", loaded.Settings().FileName);
      EXPECT_EQ(!c.Browser, loaded.Settings().BrowserMode);
    } else {
      EXPECT_TEXT_EQ(c.File, loaded.Settings().FileName);
      EXPECT_TEXT_EQ(*c.Anchor ? c.Anchor : "old anchor", loaded.Settings().Anchor);
      EXPECT_EQ(c.Browser, loaded.Settings().BrowserMode);
    }
  }
  // "BrowserMode" is a BOOL cell with -1 for true.
  TUserHelpFormPlugin help;
  help.Settings() = {"a.htm", "", true};
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver saver(&maker);
  help.SaveSettings(saver);
  PCell cell = saver.ReadValue("BrowserMode");
  ASSERT_NE(nullptr, cell);
  EXPECT_TRUE(CellToBoolean(cell, false));
}

TEST(UserHelpExtensionTest, ActionsShowByFileAndMode) {
  const struct {
    bool RunMode;
    const char* File;
    bool Header, Help, Configure;
  } cases[] = {
      {true, "", false, false, false},  // the header button of a form without help: hidden
      {false, "", true, false, true},   // ... and shown in design mode
      {true, "a.htm", true, true, false},
      {false, "a.htm", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.RunMode ? "run " : "design ") + c.File);
    TFakeEntitySession session;
    session.RunMode = c.RunMode;
    TCustomFormEntity form;
    form.SetSession(&session);
    auto help = std::make_unique<TUserHelpFormPlugin>();
    help->SetForm(&form);
    EXPECT_EQ(help.get(), FindUserHelp(&form));
    help->Settings().FileName = c.File;
    help->UpdateVisibility();
    EXPECT_EQ(c.Header, help->HeaderAction()->Visible());
    EXPECT_EQ(c.Help, help->HelpAction()->Visible());
    EXPECT_EQ(c.Configure, help->ConfigureAction()->Visible());
    help.reset();
    EXPECT_EQ(nullptr, FindUserHelp(&form));
  }
  TUserHelpFormPlugin help;
  EXPECT_TEXT_EQ("UserHelp", help.Name());
  EXPECT_TEXT_EQ("Инструкция", help.HelpAction()->Caption());
  EXPECT_TEXT_EQ("Настройка инструкции", help.ConfigureAction()->Caption());
}

}  // namespace
}  // namespace kr
