// The program "korvalenta" started as a child process on the display (Xvfb in CI): one instance
// per configured name, and start failures that end it with a message. Then the start-up errors of
// all three programs ("korvalenta", "korvalenta --data-start", "korvalenta-server") without a
// display: each names the file or the setting at fault and the reason, and says what to run in a
// folder without data.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/jobs/process_singleton.h"
#include "runtime/app_start.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace kr {
namespace {

class ClientProgramTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
  }

  // Starts the program in a folder of the temporary folder (made when missing) with the
  // configuration text; its error output goes to "<folder>.err".
  plat::TProcess Start(const std::string& folder, const std::string& config) {
    std::filesystem::create_directories(SystemPath(folder));
    if (!config.empty()) Put(folder + "/config.ini", config);
    const std::string errors = SystemPath(folder + ".err").string();
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string output = SystemPath(folder + ".out").string();
    const int outFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path(folder);
    startup.StdError = fd;
    startup.StdOutput = outFd;
    plat::TProcess process = plat::CreateProcess(test::kKorvalenta, {}, startup);
    ::close(fd);
    ::close(outFd);
    return process;
  }

  std::string Errors(const std::string& folder) { return Read(folder + ".err"); }
  std::string Output(const std::string& folder) { return Read(folder + ".out"); }
  std::string Read(const std::string& name) {
    std::ifstream in(SystemPath(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The socket of the singleton marker of a name: there once the program holds the name.
  static bool HoldsName(const std::string& name) {
    return std::filesystem::exists(TProcessSingleton::MarkerFolder() + "/" +
                                   TProcessSingleton::MarkerBaseName(name) + ".sock");
  }

  static std::string UniqueName(const std::string& base) {
    return base + "-" + std::to_string(::getpid());
  }
};

// How long a started program may take to end, stretched for slow machines (KR_TEST_TIME_SCALE).
std::uint32_t EndLimitMs(std::chrono::milliseconds limit) {
  return static_cast<std::uint32_t>(test::ScaledTestTime(limit).count());
}

TEST_F(ClientProgramTest, ASecondStartWithTheSameNameEndsAndAnotherNameRuns) {
  const std::string name = UniqueName("capp-test");
  const std::string config = "[common]\nappname=" + name + "\n";
  plat::TProcess first = Start("first", config);
  ASSERT_TRUE(test::WaitUntil([&] { return HoldsName(name) || first.WaitFor(0) == plat::wrSignaled; }));
  ASSERT_EQ(plat::wrTimeout, first.WaitFor(0)) << Errors("first");

  // The same name from another folder: brings the first forward and ends at once.
  plat::TProcess second = Start("second", config);
  ASSERT_EQ(plat::wrSignaled, second.WaitFor(EndLimitMs(std::chrono::seconds(20))));
  EXPECT_EQ(0, second.ExitCode()) << Errors("second");
  // It says so: a start from a terminal that only ended would look like one that did nothing.
  EXPECT_NE(std::string::npos,
            Output("second").find(plat::AnsiToUtf8("Программа \"" + name +
                                                   "\" уже запущена: её окно выведено вперёд")))
      << Output("second");
  EXPECT_EQ(plat::wrTimeout, first.WaitFor(300));

  // Another name: both run.
  const std::string other = UniqueName("capp-other");
  plat::TProcess third = Start("third", "[common]\nappname=" + other + "\n");
  EXPECT_TRUE(test::WaitUntil([&] { return HoldsName(other) || third.WaitFor(0) == plat::wrSignaled; }));
  EXPECT_EQ(plat::wrTimeout, third.WaitFor(300)) << Errors("third");

  third.Terminate(5000);
  first.Terminate(5000);
}

TEST_F(ClientProgramTest, StartFailuresPrintTheirMessageAndEndNonZero) {
  struct Case {
    const char* name;
    std::string config;
    bool damagedRegistry;
    bool noDisplay;
    std::string message;
  };
  const Case cases[] = {
      {"priority", "[common]\nappname=" + UniqueName("capp-prio") + "\nPriority=7\n", false,
       false, "Неверный приоритет"},
      {"registry", "", true, false, "реестр не инициализирован"},
      {"display", "[common]\nappname=" + UniqueName("capp-nodisplay") + "\n", false, true,
       "No display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.damagedRegistry) {
      std::filesystem::create_directories(SystemPath(c.name));
      Put(std::string(c.name) + "/kr.krr", "не реестр");
    }
    std::optional<test::TScopedEnv> display, wayland;
    if (c.noDisplay) {
      display.emplace("DISPLAY", "");
      wayland.emplace("WAYLAND_DISPLAY", "");
    }
    plat::TProcess process = Start(c.name, c.config);
    ASSERT_EQ(plat::wrSignaled, process.WaitFor(EndLimitMs(std::chrono::seconds(20))));
    EXPECT_NE(0, process.ExitCode());
    // The terminal gets UTF-8.
    EXPECT_NE(std::string::npos, Errors(c.name).find(plat::AnsiToUtf8(c.message))) << Errors(c.name);
  }
}

// The three programs, each started in a folder of its own made by the case.
class ProgramStartErrorTest : public test::TempFolderTest {
 protected:
  struct TProgram {
    const char* Name;
    const char* Path;
    std::vector<std::string> Args;
  };

  // Runs the program in the folder without a display; its exit code, its error output in Errors.
  int Run(const TProgram& program, const std::string& folder) {
    const std::string errors = SystemPath(folder + ".err").string();
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path(folder);
    startup.StdError = fd;
    test::TScopedEnv display("DISPLAY", "");
    test::TScopedEnv wayland("WAYLAND_DISPLAY", "");
    plat::TProcess process = plat::CreateProcess(program.Path, program.Args, startup);
    ::close(fd);
    if (process.WaitFor(EndLimitMs(std::chrono::minutes(2))) != plat::wrSignaled) {
      process.Terminate();
      ADD_FAILURE() << "the program did not end";
      return -1;
    }
    Errors = Get(folder + ".err");
    return process.ExitCode();
  }

  std::string Errors;
};

TEST_F(ProgramStartErrorTest, EachNamesTheFileOrSettingAndTheReason) {
  const std::string appname = "appname=kr-start-error-" + std::to_string(::getpid());
  const TProgram client{"korvalenta", test::kKorvalenta, {}};
  const TProgram dataStart{"korvalenta --data-start", test::kKorvalenta, {"--data-start"}};
  const TProgram server{"korvalenta-server", test::kKorvalentaServer, {}};
  const bool root = ::geteuid() == 0;

  struct TCase {
    const char* Name;
    // Makes the folder of the name (in the temporary folder).
    std::function<void(const std::string& name)> Make;
    // The message of each program, a part of it given by the folder's engine path; an empty
    // text: the case does not concern that program.
    std::function<std::string(const std::string& folder)> Client, DataStart, Server;
    bool NeedsPermissions = false;  // a read-only folder binds everyone but root
  };
  const auto none = [](const std::string&) { return std::string(); };
  const auto registryAt = [](const std::string& reason) {
    return [reason](const std::string& folder) {
      return "реестр не инициализирован: " + folder + "/kr.krr: " + reason;
    };
  };
  const auto config = [&](const std::string& lines) {
    return [this, lines, appname](const std::string& name) {
      Put(name + "/config.ini", "[common]\n" + appname + "\n" + lines);
    };
  };
  const auto noData = [](const std::string& folder) {
    return "В папке \"" + folder + "\" нет данных (нет хранилища \"" + folder +
           "/krs/WorkArea\"): сначала выполните в ней korvalenta --data-start";
  };
  const auto damagedConfig = [](const std::string& folder) {
    return "Файл настроек \"" + folder + "/config.ini\" повреждён: строка 2: недопустимый байт $1A";
  };
  const auto setting = [](const std::string& message) {
    return [message](const std::string&) { return message; };
  };
  // The start of a picture file and bytes of every kind after it.
  std::string randomBytes = "\x89PNG\r\n\x1A\n";
  for (int i = 0; i < 200; ++i) randomBytes += static_cast<char>((i * 37 + 11) % 256);

  const std::vector<TCase> cases = {
      {"the registry file is a folder",
       [this](const std::string& name) {
         std::filesystem::create_directories(SystemPath(name + "/kr.krr"));
       },
       registryAt("Is a directory."), registryAt("Is a directory."),
       registryAt("Is a directory.")},
      {"the registry file is damaged",
       [this](const std::string& name) { Put(name + "/kr.krr", "не реестр, а текст"); },
       registryAt("файл не является файлом реестра"),
       registryAt("файл не является файлом реестра"),
       registryAt("файл не является файлом реестра")},
      {"a read-only data folder",
       [this](const std::string& name) {
         std::filesystem::create_directories(SystemPath(name));
         std::filesystem::permissions(SystemPath(name), std::filesystem::perms::owner_write,
                                      std::filesystem::perm_options::remove);
       },
       registryAt("Permission denied."), registryAt("Permission denied."),
       registryAt("Permission denied."), true},
      {"config.ini of random bytes",
       [this, &randomBytes](const std::string& name) { Put(name + "/config.ini", randomBytes); },
       damagedConfig, damagedConfig, damagedConfig},
      {"a priority that is no number", config("Priority=abc\n"),
       setting("Неверное целое число: настройка common\\Priority = \"abc\""), none,
       setting("Неверное целое число: настройка common\\Priority = \"abc\"")},
      {"a priority outside the table", config("Priority=7\n"),
       setting("Неверный приоритет: настройка common\\Priority = \"7\" (допустимо от -2 до 3)"),
       none,
       setting("Неверный приоритет: настройка common\\Priority = \"7\" (допустимо от -2 до 3)")},
      {"a Boolean that is none", config("[Login]\nLocalLogin=maybe\n"),
       setting("константа не распознана: настройка Login\\LocalLogin = \"maybe\""), none, none},
      {"a listening address that is none", config("ListenAddress=no-such-host.invalid\n"), none,
       none,
       setting("Неверный адрес для приема соединений: настройка common\\ListenAddress = "
               "\"no-such-host.invalid\": ")},
      {"connections of one user below one", config("MaxConnectionsPerUser=0\n"), none, none,
       setting("Неверное число соединений одного пользователя: настройка "
               "common\\MaxConnectionsPerUser = \"0\" (допустимо от 1 до 64)")},
      {"a folder without data", config("[Login]\nLocalLogin=1\n"), noData, none, noData},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsPermissions && root) continue;  // root writes into read-only folders
    const std::pair<const TProgram*, const std::function<std::string(const std::string&)>*>
        programs[] = {{&client, &c.Client}, {&dataStart, &c.DataStart}, {&server, &c.Server}};
    int number = 0;
    for (const auto& [program, message] : programs) {
      const std::string name = "case" + std::to_string(&c - cases.data()) + "-" +
                               std::to_string(number++);
      const std::string folder = Path(name);
      const std::string expected = (*message)(folder);
      if (expected.empty()) continue;
      SCOPED_TRACE(program->Name);
      c.Make(name);
      EXPECT_EQ(kExitStartFailed, Run(*program, name));
      // The terminal gets UTF-8, and no carriage return that would write over the line.
      EXPECT_NE(std::string::npos, Errors.find(plat::AnsiToUtf8(expected))) << Errors;
      EXPECT_EQ(std::string::npos, Errors.find('\r')) << Errors;
      // Nothing of a store is made in a folder the program refused.
      EXPECT_FALSE(OnDisk(name + "/krs"));
      EXPECT_FALSE(OnDisk(name + "/blobs"));
    }
  }
}

}  // namespace
}  // namespace kr
