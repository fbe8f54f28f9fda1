// The program's designer data start ("korvalenta --data-start"), as start.sh runs it in a fresh
// folder made from app/default: the store it leaves opens on the local login route with the
// built-in users, a second run keeps it, the standard types carry their icons, and the folder of
// a running program is refused unharmed. A server folder's first passwords, and a password set
// from the standard input. The program's command line: help, and arguments it does not know,
// with nothing made.
#include "runtime/data_start_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/engine/modifications.h"
#include "data/actions/om_actions.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/jobs/process_singleton.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/session/login_plugin.h"
#include "server_test_support.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "run_folder_data.h"
#include "support/wait_until.h"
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
    // These cases are about the standard data; the example application has tests of its own.
    const std::string example = "[Example]\nBuild=1";
    const std::size_t exampleAt = content.find(example);
    ASSERT_NE(exampleAt, std::string::npos);
    content.replace(exampleAt, example.size(), "[Example]\nBuild=0");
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
  int RunProgram(const std::vector<std::string>& args, const std::string& input = {},
                 const std::string& program = test::kKorvalenta) {
    const auto openOutput = [this](const char* name) {
      return ::open(SystemPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    const int errorFd = openOutput("program.err");
    const int outputFd = openOutput("program.out");
    // The standard input: the file of the test's folder, or nothing.
    const int inputFd = ::open(input.empty() ? "/dev/null" : SystemPath(input).c_str(),
                               O_RDONLY | O_CLOEXEC);
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path("run");
    startup.StdError = errorFd;
    startup.StdOutput = outputFd;
    startup.StdInput = inputFd;
    plat::TProcess process = plat::CreateProcess(program, args, startup);
    ::close(errorFd);
    ::close(outputFd);
    ::close(inputFd);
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
    Put("probe/config.ini", test::RunFolderConfig(run));
    Installed.reset();
    Installed.emplace(test::RunFolderServices(Path("probe"), Functionals));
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

// A server folder's data start: "admin" and "user" get random passwords, printed once and kept in
// a file only its owner reads; the real server program takes them from a peer and refuses the
// built-in passwords of the others. A second data start changes and prints nothing.
TEST_F(DataStartProgramTest, AServerFolderGetsRandomPasswordsThatLogInWhereBuiltInOnesAreRefused) {
  ASSERT_EQ(kExitOk, RunProgram({kDataStartOption, kServerFolderOption})) << Errors;
  struct stat info {};
  ASSERT_EQ(0, ::stat(SystemPath("run/" + std::string(kServerPasswordsFile)).c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);
  const std::string file = Get("run/" + std::string(kServerPasswordsFile));
  std::map<std::string, std::string> passwords;
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    passwords[line.substr(0, equals)] = line.substr(equals + 1);
  }
  ASSERT_EQ(2u, passwords.size()) << file;
  for (const char* login : kServerPasswordUsers) {
    SCOPED_TRACE(login);
    const std::string& password = passwords[login];
    EXPECT_EQ(16u, password.size());
    EXPECT_FALSE(IsDefaultPassword(password));
    // Printed once, beside the user's name.
    EXPECT_NE(std::string::npos, Output.find(std::string("  ") + login + ": " + password + "\n"))
        << Output;
  }
  EXPECT_NE(passwords["admin"], passwords["user"]);

  ASSERT_EQ(kExitOk, RunProgram({kDataStartOption, kServerFolderOption})) << Errors;
  EXPECT_EQ("", Output);
  EXPECT_EQ(file, Get("run/" + std::string(kServerPasswordsFile)));

  // The server program on the folder, on a port of the test's.
  const std::uint16_t port = test::FreePort();
  std::string config = Get("run/config.ini");
  const std::size_t at = config.find("NetworkPort=11000");
  ASSERT_NE(std::string::npos, at);
  config.replace(at, 17, "NetworkPort=" + std::to_string(port) + "\nListenAddress=127.0.0.1");
  Put("run/config.ini", config);
  plat::TProcessStartup startup;
  startup.CurrentDirectory = Path("run");
  const int serverErrors =
      ::open(SystemPath("server.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  startup.StdError = serverErrors;
  startup.StdOutput = serverErrors;
  plat::TProcess server = plat::CreateProcess(test::kKorvalentaServer, {}, startup);
  ::close(serverErrors);
  const auto connect = [&] {
    test::TPeerConnection connection;
    test::WaitUntil([&] {
      const plat::TSocket socket = plat::SocketCreate();
      if (plat::SocketConnect(socket, plat::LoopbackAddress(), port)) {
        connection = test::TPeerConnection(socket);
        return true;
      }
      plat::SocketClose(socket);
      return server.WaitFor(0) == plat::wrSignaled;
    }, std::chrono::seconds(60));
    EXPECT_TRUE(connection.SendCell(TCellHolder(StringToCell(kGreetingText)).get()));
    return connection;
  };
  const struct {
    const char* User;
    std::string Password;
    std::string Error;  // the start of the refusal; empty: logs in
  } cases[] = {
      {"admin", passwords["admin"], ""},
      {"user", passwords["user"], ""},
      {"admin", "250963", "Ошибка авторизации"},
      {"user", "", "Ошибка авторизации"},
      {"system", "250963", "Ошибка авторизации"},
      {"designer", "250963", "Ошибка авторизации"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    test::TPeerConnection connection = connect();
    ASSERT_GE(connection.Fd, 0) << Get("server.err");
    std::string error;
    const std::int32_t user = test::RemoteLogin(connection, c.User, c.Password, 1, &error);
    if (c.Error.empty()) {
      EXPECT_GT(user, 0) << plat::AnsiToUtf8(error);
      EXPECT_GT(test::AskServerTime(connection, 9), 0.0);
    } else {
      EXPECT_EQ(0, user);
      EXPECT_EQ(0u, error.find(c.Error)) << plat::AnsiToUtf8(error);
    }
  }
  server.Terminate(30000);
  EXPECT_EQ(0, server.ExitCode()) << Get("server.err");
}

// A user's password changed from the standard input; a built-in default or an unknown user is
// refused and changes nothing.
TEST_F(DataStartProgramTest, SetPasswordTakesTheFirstLineOfTheInputAndRefusesDefaults) {
  ASSERT_EQ(kExitOk, RunDataStart()) << Errors;
  const struct {
    std::vector<std::string> Args;
    const char* Input;
    int ExitCode;
    const char* Said;  // on the output when it succeeded, else on the error output
  } cases[] = {
      {{kSetPasswordOption, "admin"}, "новый пароль\nлишнее\n", kExitOk,
       "Пароль пользователя \"admin\" изменен"},
      {{kSetPasswordOption, "user"}, "250963\n", kExitStartFailed,
       "Новый пароль пуст или совпадает с паролем по умолчанию"},
      {{kSetPasswordOption, "user"}, "\n", kExitStartFailed,
       "Новый пароль пуст или совпадает с паролем по умолчанию"},
      {{kSetPasswordOption, "никто"}, "пароль\n", kExitStartFailed,
       "Пользователь \"никто\" не найден"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Args.back() + " < " + c.Input));
    Put("input.txt", plat::AnsiToUtf8(c.Input));  // a terminal's text
    EXPECT_EQ(c.ExitCode, RunProgram(c.Args, "input.txt"));
    const std::string& said = c.ExitCode == kExitOk ? Output : Errors;
    EXPECT_NE(std::string::npos, said.find(plat::AnsiToUtf8(c.Said))) << said;
  }
  InstallFolderConfig();
  DataStarter().StartInMode(kStartModeLocal, kLocalRouteUserKind, kLocalRouteOptions);
  TReadBlock block(GlobalTransactionEngine());
  EXPECT_TRUE(CheckUserLogin("admin", "новый пароль"));
  EXPECT_FALSE(CheckUserLogin("admin", "250963"));
  EXPECT_TRUE(CheckUserLogin("user", ""));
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

// A store folder the user may not use is named with the rights it lacks and the command that
// gives them, in words, before the store's own error ("Cannot open file .../Store.lock").
// As root the program runs as "nobody" over a store folder of root's; otherwise over one of its
// own user that has lost its rights.
TEST_F(DataStartProgramTest, AStoreFolderWithoutRightsIsNamedWithTheFix) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  const std::string setpriv = "/usr/bin/setpriv";
  if (root && !fs::exists(setpriv)) GTEST_SKIP() << "setpriv is not installed";
  MakeFolder("run/krs");
  // Whoever runs the program reaches the folder "run" and writes its registry there.
  fs::permissions(SystemPath(""), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(SystemPath("run"), fs::perms::all);
  fs::permissions(SystemPath("run/config.ini"), fs::perms::all);
  fs::permissions(SystemPath("run/krs"), root ? fs::perms::owner_all : fs::perms::none);
  const std::string user = root ? "nobody" : plat::ProcessUserName();
  const int code = root ? RunProgram({"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                      test::kKorvalenta, kDataStartOption},
                                     {}, setpriv)
                        : RunDataStart();
  fs::permissions(SystemPath("run/krs"), fs::perms::owner_all);
  EXPECT_EQ(kExitStartFailed, code) << Errors;
  const std::string folder = Path("run/krs");
  const std::string fix = root ? "sudo chown -R nobody \"" + folder + "\""
                               : "chmod u+rwx \"" + folder + "\"";
  EXPECT_NE(std::string::npos,
            Errors.find(plat::AnsiToUtf8("Нет прав на папку хранилища \"" + folder +
                                         "\": пользователю \"" + user +
                                         "\" не хватает прав: чтение, запись, вход в папку. "
                                         "Дайте их командой " + fix)))
      << Errors;
  EXPECT_EQ(std::string::npos, Errors.find("Cannot open")) << Errors;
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
      {{"--server"}, kExitUsage, false, "unknown argument \"--server\""},
      {{"--set-password"}, kExitUsage, false, "unknown argument \"--set-password\""},
      {{"--data-start", "--set-password", "admin"}, kExitUsage, false,
       "unknown argument \"--set-password\""},
  };
  const std::string usage = "usage: korvalenta [--data-start [--server]]";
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
