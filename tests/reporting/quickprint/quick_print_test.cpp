// Quick print without a session: the settings (their text form, the stored file, damaged files),
// the mode stack, and PrintFile against the stand-in for outside programs as a record's program,
// as the desktop's document opener and as the report viewer.
#include "reporting/quickprint/quick_print.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "platform/process.h"
#include "reporting/reporting_module.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace quick_print_test {

namespace fs = std::filesystem;

// --- The settings --------------------------------------------------------------------------

TEST(QuickPrintSettingsTest, TheTextFormMakesARecordOfEveryThreeLines) {
  struct TCase {
    const char* Text;
    std::vector<std::vector<std::string>> Records;
  };
  const TCase cases[] = {
      {"", {}},
      {".txt\r\nnotepad.exe\r\n/p \"%s\"\r\n", {{".txt", "notepad.exe", "/p \"%s\""}}},
      // Four lines: the second record holds only an extension.
      {".txt\r\nlp\r\n%s\r\n.doc", {{".txt", "lp", "%s"}, {".doc", "", ""}}},
      {".txt\nlp\n%s\n.doc\n", {{".txt", "lp", "%s"}, {".doc", "", ""}}},
      {".a\rb\r\r.c\r\nd", {{".a", "b", ""}, {".c", "d", ""}}},
      // A line left empty at the end is a line.
      {".a\r\n\r\n\r\n\r\n", {{".a", "", ""}, {"", "", ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TDPQuickPrintSettings settings;
    settings.AddRecord(".old", "old", "old");
    settings.FromText(c.Text);
    ASSERT_EQ(static_cast<int>(c.Records.size()), settings.Count());
    for (int i = 1; i <= settings.Count(); ++i) {
      EXPECT_TEXT_EQ(c.Records[i - 1][0], settings.GetExtension(i));
      EXPECT_TEXT_EQ(c.Records[i - 1][1], settings.GetProgram(i));
      EXPECT_TEXT_EQ(c.Records[i - 1][2], settings.GetParameters(i));
    }
  }
}

TEST(QuickPrintSettingsTest, ToTextEndsEveryLineAndFindExtensionIgnoresAsciiCaseOnly) {
  TDPQuickPrintSettings settings;
  settings.AddRecord(".TXT", "notepad.exe", "/p \"%s\"");
  settings.AddRecord(".Отч", "", "");
  settings.AddRecord(".txt", "second", "");
  EXPECT_TEXT_EQ(".TXT\r\nnotepad.exe\r\n/p \"%s\"\r\n.Отч\r\n\r\n\r\n.txt\r\nsecond\r\n\r\n",
                 settings.ToText());
  EXPECT_EQ(1, settings.FindExtension(".txt"));
  EXPECT_EQ(2, settings.FindExtension(".Отч"));
  EXPECT_EQ(0, settings.FindExtension(".отч"));  // Cyrillic letters keep their case
  EXPECT_EQ(0, settings.FindExtension(".doc"));
  EXPECT_THROW(settings.GetExtension(0), plat::Exception);
  EXPECT_THROW(settings.GetProgram(4), plat::Exception);
  settings.Clear();
  EXPECT_EQ(0, settings.Count());
  EXPECT_TEXT_EQ("", settings.ToText());
}

class QuickPrintFileTest : public test::TempFolderTest {};

TEST_F(QuickPrintFileTest, SavedSettingsReadBackAndAnEmptyMemoWritesAFileWithoutRecords) {
  const std::string file = Path("a/b/QuickPrintSettings.kro");
  TDPQuickPrintSettings settings;
  settings.AddRecord(".txt", "/usr/bin/lp", "-d x \"%s\"");
  settings.AddRecord(".doc", "", "");
  settings.SaveToFile(file);  // the folders are made
  EXPECT_FALSE(OnDisk("a/b/QuickPrintSettings.kro.tmp"));
  TDPQuickPrintSettings read;
  read.LoadFromFile(file);
  EXPECT_TEXT_EQ(settings.ToText(), read.ToText());

  TDPQuickPrintSettings empty;
  empty.FromText("");
  empty.SaveToFile(file);
  ASSERT_TRUE(OnDisk("a/b/QuickPrintSettings.kro"));
  read.LoadFromFile(file);
  EXPECT_EQ(0, read.Count());
  // A missing file is no error: the settings are empty.
  read.AddRecord(".x", "", "");
  read.LoadFromFile(Path("missing.kro"));
  EXPECT_EQ(0, read.Count());
}

// A tree written as the settings file, built by hand.
std::string WriteTree(const std::string& path,
                      const std::function<void(TObjMaker&)>& build) {
  TObjMaker maker(TObjMaker::CreateNew);
  build(maker);
  maker.SaveToFile(path);
  return path;
}

TEST_F(QuickPrintFileTest, DamagedFilesAreRefusedAndLeaveTheSettingsEmpty) {
  struct TCase {
    const char* Name;
    std::function<void(TObjMaker&)> Build;
  };
  const TCase cases[] = {
      {"a record that is a string", [](TObjMaker& m) { m.WriteString(1, ".txt"); }},
      {"a record with four fields",
       [](TObjMaker& m) {
         m.EnterChild(1);
         for (int i = 1; i <= 4; ++i) m.WriteString(i, "x");
         m.LeaveChild();
       }},
      {"an integer for the program",
       [](TObjMaker& m) {
         m.EnterChild(1);
         m.WriteString(1, ".txt");
         m.WriteInteger(2, 5);
         m.LeaveChild();
       }},
      {"a node for the parameters",
       [](TObjMaker& m) {
         m.EnterChild(1);
         m.WriteString(1, ".txt");
         m.EnterChild(3);
         m.WriteString(1, "deep");
         m.LeaveChild();
         m.LeaveChild();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteTree(Path("bad.kro"), c.Build);
    TDPQuickPrintSettings settings;
    settings.AddRecord(".old", "", "");
    EXPECT_THROW(settings.LoadFromFile(path), plat::Exception);
    EXPECT_EQ(0, settings.Count());
  }
  // Bytes that are no cell tree at all: the cell-file error.
  for (const std::string& bytes : {std::string(""), std::string("garbage that is long enough"),
                                  std::string(3, '\xFF')}) {
    Put("raw.kro", bytes);
    TDPQuickPrintSettings settings;
    EXPECT_THROW(settings.LoadFromFile(Path("raw.kro")), plat::Exception);
    EXPECT_EQ(0, settings.Count());
  }
  // Missing strings read as empty.
  const std::string path = WriteTree(Path("short.kro"), [](TObjMaker& m) {
    m.EnterChild(1);
    m.WriteString(1, ".txt");
    m.LeaveChild();
  });
  TDPQuickPrintSettings settings;
  settings.LoadFromFile(path);
  ASSERT_EQ(1, settings.Count());
  EXPECT_TEXT_EQ("", settings.GetProgram(1));
  EXPECT_TEXT_EQ("", settings.GetParameters(1));
}

// A save goes through a temporary file: what was there stays whole when the new file cannot be
// put in its place, and no temporary file is left.
TEST_F(QuickPrintFileTest, AFailedSaveLeavesTheOldFileWhole) {
  const std::string file = Path("QuickPrintSettings.kro");
  TDPQuickPrintSettings settings;
  settings.AddRecord(".txt", "old", "");
  settings.SaveToFile(file);
  // The temporary name is taken by a folder that is not empty: the new file cannot be written.
  MakeFolder("QuickPrintSettings.kro.tmp/inside");
  settings.FromText(".txt\r\nnew\r\n\r\n");
  EXPECT_THROW(settings.SaveToFile(file), plat::Exception);
  TDPQuickPrintSettings read;
  read.LoadFromFile(file);
  EXPECT_TEXT_EQ("old", read.GetProgram(1));
}

// A writer killed at any moment leaves the old settings or the new ones, never a file that
// breaks every later print; a temporary file it left behind is replaced by the next save.
TEST_F(QuickPrintFileTest, AWriterKilledMidSaveLeavesOneWholeVersion) {
  const std::string file = Path("QuickPrintSettings.kro");
  TDPQuickPrintSettings first, second;
  first.FromText(".txt\r\nfirst\r\n%s\r\n");
  std::string many;
  for (int i = 0; i < 2000; ++i) many += ".e" + std::to_string(i) + "\r\nsecond\r\n-p %s\r\n";
  second.FromText(many);
  first.SaveToFile(file);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        second.SaveToFile(file);
        first.SaveToFile(file);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 37 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    TDPQuickPrintSettings read;
    ASSERT_NO_THROW(read.LoadFromFile(file));
    const std::string text = read.ToText();
    EXPECT_TRUE(text == first.ToText() || text == second.ToText()) << read.Count();
  }
  first.SaveToFile(file);
  EXPECT_FALSE(OnDisk("QuickPrintSettings.kro.tmp"));
}

// --- The mode stack ------------------------------------------------------------------------

TEST(QuickPrintModeTest, PushesNestAndPopsComeBackInOrderAndAnEmptyStackRaises) {
  TDPQuickPrint plugin;
  EXPECT_FALSE(plugin.QuickPrintMode());
  plugin.PushSettings(true);
  plugin.PushSettings(false);
  plugin.PushSettings(true);
  EXPECT_TRUE(plugin.QuickPrintMode());
  EXPECT_EQ(3, plugin.StackDepth());
  plugin.PopSettings();
  EXPECT_FALSE(plugin.QuickPrintMode());
  plugin.PopSettings();
  EXPECT_TRUE(plugin.QuickPrintMode());
  plugin.PopSettings();
  EXPECT_FALSE(plugin.QuickPrintMode());
  EXPECT_THROW_MSG(plugin.PopSettings(), plat::Exception,
                   "Режим быстрой печати восстанавливается без сохранения: стек режимов пуст");
  EXPECT_FALSE(plugin.QuickPrintMode());
  EXPECT_EQ(0, plugin.StackDepth());
}

// --- PrintFile -----------------------------------------------------------------------------

// The plug-in over the test's folder (settings and viewer there), the fake launcher as the
// document opener, as "notepad.exe" and as "listavo.exe", its starts logged in the folder.
class PrintFileTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    (void)test::ComposeEngineUpTo(ReportingModule());
    Plugin.SetFolder(Path());
    MakeFolder("r");
    Put("r/a.txt", "text");
    Put("r/a.pdf", "pdf");
    Put("r/a.krp", "report");
    fs::create_symlink(test::kFakeLauncher, SystemPath("notepad.exe"));
    fs::create_symlink(test::kFakeLauncher, SystemPath("listavo.exe"));
    OldOpener = plat::GetDocumentOpener();
    plat::SetDocumentOpener(test::kFakeLauncher);
    Log = dir_ + "/launches.log";
    LogEnv.emplace("KR_FAKE_LAUNCH_LOG", Log);
  }
  void TearDown() override {
    LogEnv.reset();
    plat::SetDocumentOpener(OldOpener);
    TempFolderTest::TearDown();
  }
  void Settings(const std::string& text) {
    TDPQuickPrintSettings settings;
    settings.FromText(text);
    settings.SaveToFile(Plugin.SettingsPath());
  }
  // Waits until no process has the folder as its current one; false after half a minute.
  static bool NoProcessWorksIn(const std::string& folder) {
    for (int i = 0; i < 1500; ++i) {
      bool found = false;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "cwd", linkError).string() == folder) found = true;
      }
      if (!found) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::vector<test::TFakeLaunch> Launches(std::size_t count) const {
    return test::WaitForFakeLaunches(Log, count);
  }

  TDPQuickPrint Plugin;
  std::string OldOpener;
  std::string Log;
  std::optional<test::TScopedEnv> LogEnv;
};

TEST_F(PrintFileTest, OutsideQuickPrintModeKnownKindsOpenOnTheDesktopAndOthersDoNot) {
  // A record for ".txt" counts only in quick-print mode.
  Settings(".txt\r\n" + Path("notepad.exe") + "\r\n/p \"%s\"\r\n");
  EXPECT_TRUE(Plugin.PrintFile(Path("r/a.txt")));
  EXPECT_FALSE(Plugin.PrintFile(Path("r/a.pdf")));
  EXPECT_FALSE(Plugin.PrintFile(Path("r/noextension")));
  const std::vector<test::TFakeLaunch> launches = Launches(1);
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ("fake_launcher", launches[0].Program);
  EXPECT_EQ(dir_ + "/r", launches[0].Folder);
  EXPECT_EQ((std::vector<std::string>{dir_ + "/r/a.txt"}), launches[0].Args);
}

TEST_F(PrintFileTest, ARecordsProgramGetsItsParametersAsArgumentsInTheFilesFolderWithoutAWait) {
  // Held until the release file appears: PrintFile comes back all the same.
  test::TScopedEnv hold("KR_FAKE_LAUNCH_HOLD", dir_ + "/release");
  Settings(".TXT\r\n" + Path("notepad.exe") + "\r\n/p \"%s\" \"100%%\" 'a b'\r\n");
  Plugin.PushSettings(true);
  EXPECT_TRUE(Plugin.PrintFile(Path("r/a.txt")));
  const std::vector<test::TFakeLaunch> launches = Launches(1);
  Put("release", "");
  // The held program sees the release before the folder goes (it would wait minutes else).
  EXPECT_TRUE(NoProcessWorksIn(dir_ + "/r"));
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ("notepad.exe", launches[0].Program);
  EXPECT_EQ(dir_ + "/r", launches[0].Folder);
  EXPECT_EQ((std::vector<std::string>{"/p", dir_ + "/r/a.txt", "100%", "'a", "b'"}),
            launches[0].Args);
}

TEST_F(PrintFileTest, ARecordWithoutAProgramFallsBackToTheDesktopAndAPageReportToTheViewer) {
  Settings(".txt\r\n\r\n\r\n.pdf\r\n\r\n-x\r\n");
  Plugin.PushSettings(true);
  EXPECT_TRUE(Plugin.PrintFile(Path("r/a.txt")));
  EXPECT_FALSE(Plugin.PrintFile(Path("r/a.pdf")));
  ASSERT_EQ(1u, Launches(1).size());
  EXPECT_TRUE(Plugin.PrintFile(Path("r/a.krp")));
  const std::vector<test::TFakeLaunch> launches = Launches(2);
  ASSERT_EQ(2u, launches.size());
  EXPECT_EQ("fake_launcher", launches[0].Program);
  EXPECT_EQ("listavo.exe", launches[1].Program);
  EXPECT_EQ(dir_ + "/r", launches[1].Folder);
  EXPECT_EQ((std::vector<std::string>{dir_ + "/r/a.krp"}), launches[1].Args);
}

TEST_F(PrintFileTest, TheSettingsAreReadAnewForEveryFile) {
  Plugin.PushSettings(true);
  EXPECT_FALSE(Plugin.PrintFile(Path("r/a.pdf")));
  Settings(".pdf\r\n" + Path("notepad.exe") + "\r\nfirst %s\r\n");
  EXPECT_TRUE(Plugin.PrintFile(Path("r/a.pdf")));
  ASSERT_EQ(1u, Launches(1).size());
  Settings(".pdf\r\n" + Path("notepad.exe") + "\r\nsecond\r\n");
  EXPECT_TRUE(Plugin.PrintFile(Path("r/a.pdf")));
  const std::vector<test::TFakeLaunch> launches = Launches(2);
  ASSERT_EQ(2u, launches.size());
  EXPECT_EQ((std::vector<std::string>{"first", dir_ + "/r/a.pdf"}), launches[0].Args);
  EXPECT_EQ((std::vector<std::string>{"second"}), launches[1].Args);
  // Popped back out of quick-print mode, the record no longer counts.
  Plugin.PopSettings();
  EXPECT_FALSE(Plugin.PrintFile(Path("r/a.pdf")));
}

TEST_F(PrintFileTest, ErrorsPassOnAndStartNothing) {
  Plugin.PushSettings(true);
  struct TCase {
    const char* Name;
    std::string Settings;
    std::string File;
  };
  const TCase cases[] = {
      {"a second %s", ".txt\r\n" + Path("notepad.exe") + "\r\n%s %s\r\n", "r/a.txt"},
      {"another conversion", ".txt\r\n" + Path("notepad.exe") + "\r\n%d\r\n", "r/a.txt"},
      {"a missing program", ".txt\r\n" + Path("nowhere/prog") + "\r\n%s\r\n", "r/a.txt"},
      {"a program not in PATH", ".txt\r\nno-such-program-anywhere\r\n\r\n", "r/a.txt"},
      {"no viewer beside the settings", "", "r/a.krp"},
      {"a missing document", "", "r/gone.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Settings(c.Settings);
    if (c.File == "r/a.krp") fs::remove(SystemPath("listavo.exe"));
    EXPECT_THROW(Plugin.PrintFile(Path(c.File)), plat::Exception);
  }
  // A settings file that cannot be read fails the print.
  Put("QuickPrintSettings.kro", "not a cell tree at all");
  EXPECT_THROW(Plugin.PrintFile(Path("r/a.txt")), plat::Exception);
  EXPECT_TRUE(test::ReadFakeLaunches(Log).empty());
}

TEST_F(PrintFileTest, TheFormattingErrorIsTheRunTimesOwn) {
  Plugin.PushSettings(true);
  Settings(".txt\r\n" + Path("notepad.exe") + "\r\n%s %s\r\n");
  try {
    Plugin.PrintFile(Path("r/a.txt"));
    FAIL() << "no error";
  } catch (const plat::EConvertError& error) {
    EXPECT_NE(std::string::npos, error.Message.find("%s %s")) << test::Utf8(error.Message);
  }
}

}  // namespace quick_print_test
}  // namespace kr
