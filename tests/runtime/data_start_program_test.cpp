// The program's designer data start ("korvalenta --data-start"), as start.sh runs it in a fresh
// folder made from app/default: the store it leaves opens on the local login route with the
// built-in users, a second run keeps it, the standard types carry their icons, and the folder of
// a running program is refused unharmed. The program's command line: help, and arguments it does
// not know, with nothing made.
#include "runtime/data_start_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/action_registry.h"
#include "data/builtin_users.h"
#include "data/data_session.h"
#include "data/data_starter.h"
#include "data/modifications.h"
#include "data/om_actions.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/jobs/process_singleton.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "ui/images/image.h"
#include "data/transaction_model_support.h"

namespace kr {
namespace {

// The user kind and option byte of the local login route.
constexpr std::uint8_t kLocalRouteUserKind = 3;
constexpr std::uint8_t kLocalRouteOptions = 2;

class DataStartProgramTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    RegisterTransactionActions();
    std::ifstream config(std::filesystem::path(test::kDefaultDataFolder) / "config.ini");
    std::stringstream text;
    text << config.rdbuf();
    std::string content = text.str();
    // A name of this test's own, so that no other running program holds it.
    const std::string appname = "appname=korvalenta";
    const std::size_t at = content.find(appname);
    ASSERT_NE(at, std::string::npos);
    content.replace(at, appname.size(), "appname=" + AppName);
    Put("run/config.ini", content);
  }
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    SetCurrentSessionContext(nullptr);
    Installed.reset();
    test::TempFolderTest::TearDown();
  }

  // Runs the program with the arguments in the folder "run"; its exit code, with what it wrote
  // to its error output in Errors and to its standard output in Output.
  int RunProgram(const std::vector<std::string>& args) {
    const auto openOutput = [this](const char* name) {
      return ::open(SystemPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    const int errorFd = openOutput("program.err");
    const int outputFd = openOutput("program.out");
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path("run");
    startup.StdError = errorFd;
    startup.StdOutput = outputFd;
    plat::TProcess process = plat::CreateProcess(test::kKorvalenta, args, startup);
    ::close(errorFd);
    ::close(outputFd);
    if (process.WaitFor(120000) != plat::wrSignaled) {
      process.Terminate();
      ADD_FAILURE() << "the program did not end";
      return -1;
    }
    Errors = Get("program.err");
    Output = Get("program.out");
    return process.ExitCode();
  }
  int RunDataStart() { return RunProgram({kDataStartOption}); }

  // The folder's data as this process sees it: the configuration of "run" with its folders
  // named in full (the program resolved them against "run").
  void InstallFolderConfig() {
    const std::string run = Path("run");
    Put("probe/config.ini", "[meta]\npath=" + run + "/meta\nServerUpdatePath=" + run +
                                "/Client/Update/meta\n[blobs]\npath=" + run +
                                "/blobs\n[standart_store]\nworkpath=" + run + "/krs/WorkArea\n");
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path("probe"));
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    TDataServices data;
    data.Functionals = &Functionals;
    Installed.reset();
    Installed.emplace(plat::EngineServices().With(std::move(foundation)).With(data).With(
        TDataStartServices{}));
    DataStarter().BaseFolder = run;
  }

  // Opens the store as the local login route does (or as the given start), and checks every
  // built-in user's login; the store stays open.
  void OpenAndExpectBuiltinUsers(std::uint8_t mode = kStartModeLocal,
                                 std::uint8_t userKind = kLocalRouteUserKind,
                                 std::uint8_t options = kLocalRouteOptions) {
    InstallFolderConfig();
    DataStarter().StartInMode(mode, userKind, options);
    TReadBlock block(GlobalTransactionEngine());
    for (const TUserInf& user : BuiltinUsers) {
      EXPECT_TRUE(CheckUserLogin(user.Login, user.Password)) << test::Utf8(user.Login);
    }
    EXPECT_FALSE(CheckUserLogin("designer", "wrong"));
  }

  // The names in a folder, sorted.
  std::vector<std::string> FolderEntries(const std::string& name) const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(SystemPath(name))) {
      entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  const std::string AppName = "kr-data-start-test-" + std::to_string(::getpid());
  std::string Errors;
  std::string Output;
  test::TPassFunctionals Functionals;
  std::optional<plat::TScopedEngineServices> Installed;
};

TEST_F(DataStartProgramTest, FreshFolderGetsAStoreWithTheBuiltinUsersThatASecondRunKeeps) {
  ASSERT_EQ(kExitOk, RunDataStart()) << Errors;
  EXPECT_TRUE(OnDisk("run/kr.krr"));
  OpenAndExpectBuiltinUsers();
  DataStarter().Stop();

  ASSERT_EQ(kExitOk, RunDataStart()) << Errors;
  OpenAndExpectBuiltinUsers();
}

TEST_F(DataStartProgramTest, StandardTypesGetTheirIconsFromTheSystemPictures) {
  ASSERT_EQ(kExitOk, RunDataStart()) << Errors;
  OpenAndExpectBuiltinUsers();
  {
    TReadBlock block(GlobalTransactionEngine());
    const TDeclaration* declaration = GlobalTransactionEngine().CurrentDeclaration();
    ASSERT_NE(declaration, nullptr);
    for (const TStandardTypeRow& row : StandardTypeRows()) {
      SCOPED_TRACE(test::Utf8(row.Name));
      const TType* type = declaration->TypeByIDT(row.IDT);
      ASSERT_NE(type, nullptr);
      ASSERT_NE(type->Icon, nullptr);
      const plat::TSize size = TKRImage::CreateFromCell(type->Icon)->GetSize();
      EXPECT_EQ(size.cx, 32);
      EXPECT_EQ(size.cy, 32);
    }
  }
  // Not one picture was missing.
  const std::string log = Get("run/korvalenta.log");
  ASSERT_NE(log.find("DataStarter"), std::string::npos) << "the program's log";
  EXPECT_EQ(log.find("ImageMan"), std::string::npos) << log;
}

TEST_F(DataStartProgramTest, ServerStartOnTheFolderFindsTheMetadataAndWritesTheClientsCopy) {
  ASSERT_EQ(kExitOk, RunDataStart()) << Errors;
  OpenAndExpectBuiltinUsers(kStartModeServer, 0, 0);
  // What a remote client of this server is given (the README copies it until the updater does).
  EXPECT_TRUE(OnDisk("run/Client/Update/meta/MetaClient.xml"));
}

TEST_F(DataStartProgramTest, FolderOfARunningProgramIsRefusedAndStaysWhole) {
  ASSERT_EQ(kExitOk, RunDataStart()) << Errors;
  {
    // This process is the folder's running program: it holds the name and the store.
    TProcessSingleton running(AppName);
    ASSERT_TRUE(running.HoldsMarker());
    OpenAndExpectBuiltinUsers();
    EXPECT_EQ(kExitStartFailed, RunDataStart());
    EXPECT_NE(Errors.find(plat::AnsiToUtf8("\"" + AppName + "\" уже запущена")), std::string::npos)
        << Errors;
    DataStarter().Stop();
  }
  OpenAndExpectBuiltinUsers();
}

TEST_F(DataStartProgramTest, TheCommandLineAsksForHelpOrIsRefusedAndMakesNothing) {
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
    bool UsageOnOutput;  // else on the error output, after what was wrong
    const char* Wrong;
  };
  const TCase cases[] = {
      {{"--help"}, kExitOk, true, ""},
      {{"-h"}, kExitOk, true, ""},
      {{"--data-start", "--help"}, kExitOk, true, ""},
      {{"--data"}, kExitUsage, false, "unknown argument \"--data\""},
      {{"--data-start", "run"}, kExitUsage, false, "unknown argument \"run\""},
      {{"--data-start", "--data-start"}, kExitUsage, false, "unknown argument \"--data-start\""},
  };
  const std::string usage = "usage: korvalenta [--data-start]";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.front() + (c.Args.size() > 1 ? " " + c.Args.back() : ""));
    EXPECT_EQ(c.ExitCode, RunProgram(c.Args));
    if (c.UsageOnOutput) {
      EXPECT_EQ(0u, Output.find(usage)) << Output;
      // What the program is and where it runs.
      EXPECT_NE(Output.find("runs in the current folder as its data folder"), std::string::npos);
      EXPECT_NE(Output.find("--data-start"), std::string::npos);
      EXPECT_EQ("", Errors);
    } else {
      EXPECT_NE(Errors.find(c.Wrong), std::string::npos) << Errors;
      EXPECT_NE(Errors.find(usage), std::string::npos) << Errors;
      EXPECT_EQ("", Output);
    }
    // Only the configuration the test put there: no registry, log or store.
    EXPECT_EQ(std::vector<std::string>{"config.ini"}, FolderEntries("run"));
  }
}

}  // namespace
}  // namespace kr
