// The program "korvalenta" started as a child process on the display (Xvfb in CI): one instance
// per configured name, and start failures that end it with a message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/jobs/process_singleton.h"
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
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path(folder);
    startup.StdError = fd;
    plat::TProcess process = plat::CreateProcess(test::kKorvalenta, {}, startup);
    ::close(fd);
    return process;
  }

  std::string Errors(const std::string& folder) {
    std::ifstream in(SystemPath(folder + ".err"));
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

TEST_F(ClientProgramTest, ASecondStartWithTheSameNameEndsAndAnotherNameRuns) {
  const std::string name = UniqueName("capp-test");
  const std::string config = "[common]\nappname=" + name + "\n";
  plat::TProcess first = Start("first", config);
  ASSERT_TRUE(test::WaitUntil([&] { return HoldsName(name) || first.WaitFor(0) == plat::wrSignaled; }));
  ASSERT_EQ(plat::wrTimeout, first.WaitFor(0)) << Errors("first");

  // The same name from another folder: brings the first forward and ends at once.
  plat::TProcess second = Start("second", config);
  ASSERT_EQ(plat::wrSignaled, second.WaitFor(20000));
  EXPECT_EQ(0, second.ExitCode()) << Errors("second");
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
    ASSERT_EQ(plat::wrSignaled, process.WaitFor(20000));
    EXPECT_NE(0, process.ExitCode());
    // The terminal gets UTF-8.
    EXPECT_NE(std::string::npos, Errors(c.name).find(plat::AnsiToUtf8(c.message))) << Errors(c.name);
  }
}

}  // namespace
}  // namespace kr
