// The first start as a person makes it. The real programs run in data folders made exactly as
// start.sh makes them, on an X display of the test's own; the test finds the login dialog on the
// screen, logs in with key presses only, as a person on a first start would (the name, Tab, the
// password, Enter), and sees the desktop choice. Locally, against the real server program, and
// through start.sh itself in a fresh clone of the repository pointed at this build. These tests
// guard the first start for every later change: a failure names what the screen showed, keeps a
// screenshot in the test program's working folder and quotes the programs' output and logs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "test_display.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TDialogKind;
using test::TScreenDialog;

// Limits for the sanitizer build on a loaded machine (a plain build needs a few seconds for each
// step); a step that fails ends the test well within CTest's limit of 600 s.
constexpr auto kDataStartLimit = 150s;
constexpr auto kListenLimit = 120s;
constexpr auto kLoginDialogLimit = 120s;
constexpr auto kDesktopChoiceLimit = 150s;
constexpr std::uint32_t kStopGraceMs = 30000;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last lines of a file.
std::string Tail(const fs::path& file, std::size_t lines = 25) {
  const std::string text = ReadText(file);
  std::size_t at = text.size();
  for (std::size_t n = 0; at > 0 && n <= lines; ) {
    if (text[--at] == '\n') ++n;
  }
  return text.substr(at == 0 ? 0 : at + 1);
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool Listening(std::uint16_t port) {
  const plat::TSocket probe = plat::SocketCreate();
  const bool up = plat::SocketConnect(probe, plat::LoopbackAddress(), port);
  plat::SocketClose(probe);
  return up;
}

// A port nobody listens on at the moment.
std::uint16_t FreePort() {
  const plat::TSocket probe = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  const std::uint16_t port = plat::SocketLocalPort(probe);
  plat::SocketClose(probe);
  return port;
}

bool Shows(const std::vector<TScreenDialog>& dialogs, TDialogKind kind) {
  for (const TScreenDialog& d : dialogs) {
    if (d.Kind == kind) return true;
  }
  return false;
}

class FirstStartTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    std::string why;
    ASSERT_TRUE(Display_.Start(SystemPath("xvfb.log").string(), why)) << why;
    // The single-instance markers of the programs in a folder of the test's own: the
    // configuration's appname must not meet a program of that name running elsewhere.
    fs::create_directory(SystemPath("xdg"));
    fs::permissions(SystemPath("xdg"), fs::perms::owner_all, fs::perm_options::replace);
    DisplayEnv_.emplace("DISPLAY", Display_.Name());
    WaylandEnv_.emplace("WAYLAND_DISPLAY", "");
    RuntimeEnv_.emplace("XDG_RUNTIME_DIR", SystemPath("xdg").string());
  }

  void TearDown() override {
    // The clients before the server, each asked to end first.
    for (auto it = Running_.rbegin(); it != Running_.rend(); ++it) {
      if (it->Process.IsStarted()) it->Process.Terminate(kStopGraceMs);
    }
    RuntimeEnv_.reset();
    WaylandEnv_.reset();
    DisplayEnv_.reset();
    test::TempFolderTest::TearDown();
  }

  // A program started by the test, its standard output and error in one file.
  struct TRunning {
    std::string Name;
    plat::TProcess Process;
    fs::path Output;
    fs::path LogFolder;  // where its log file is looked for
  };

  // Starts a program (an engine path) with arguments in a folder of the temporary folder.
  // The standard input is the file `input` of the test's folder when one is named.
  TRunning& Start(const std::string& name, const std::string& program,
                  const std::vector<std::string>& args, const std::string& folder,
                  const fs::path& logFolder, const std::string& input = {}) {
    TRunning running;
    running.Name = name;
    running.Output = SystemPath(name + ".out");
    running.LogFolder = logFolder;
    const int fd = ::open(running.Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int inputFd = input.empty() ? -1 : ::open(SystemPath(input).c_str(), O_RDONLY | O_CLOEXEC);
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path(folder);
    startup.StdOutput = fd;
    startup.StdError = fd;
    startup.StdInput = inputFd;
    running.Process = plat::CreateProcess(program, args, startup);
    ::close(fd);
    if (inputFd >= 0) ::close(inputFd);
    Running_.push_back(std::move(running));
    return Running_.back();
  }

  // What the programs said: their output and the end of their log files.
  std::string Diagnosis() const {
    std::string text;
    std::vector<fs::path> logs;
    for (const TRunning& r : Running_) {
      text += "\n--- output of " + r.Name + ":\n" + ReadText(r.Output);
      std::error_code ec;
      for (const auto& entry : fs::recursive_directory_iterator(r.LogFolder, ec)) {
        if (entry.path().extension() == ".log" &&
            std::find(logs.begin(), logs.end(), entry.path()) == logs.end()) {
          logs.push_back(entry.path());
        }
      }
    }
    for (const fs::path& log : logs) text += "\n--- end of " + log.string() + ":\n" + Tail(log);
    return text;
  }

  // A data folder as start.sh makes it: the folder with the configuration of `defaults`.
  void MakeDataFolder(const std::string& folder, const std::string& defaults) {
    MakeFolder(folder);
    fs::copy_file(fs::path(defaults) / "config.ini", SystemPath(folder + "/config.ini"));
  }

  // The configuration's port changed, so that the test's server meets no other on the machine.
  void SetPort(const fs::path& config, std::uint16_t port) {
    std::string text = ReadText(config);
    const std::string key = "NetworkPort=";
    const std::size_t at = text.find("\n" + key);
    ASSERT_NE(std::string::npos, at) << config << " names no NetworkPort:\n" << text;
    const std::size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + std::to_string(port));
    std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
  }

  // The designer's data start of a folder, as start.sh runs it ("korvalenta --data-start", with
  // "--server" for the server's folder).
  void DataStart(const std::string& folder, bool server = false) {
    std::vector<std::string> args = {"--data-start"};
    if (server) args.push_back("--server");
    TRunning& start = Start(folder + "-data-start", test::kKorvalenta, args, folder,
                            SystemPath(folder));
    ASSERT_TRUE(test::WaitUntil([&] { return start.Process.WaitFor(0) == plat::wrSignaled; },
                                kDataStartLimit))
        << "the data start of " << folder << " did not end within "
        << kDataStartLimit.count() << " s" << Diagnosis();
    ASSERT_EQ(0, start.Process.ExitCode()) << "the data start of " << folder << " failed"
                                           << Diagnosis();
  }

  // Waits until the server program of `server` listens on the port.
  ::testing::AssertionResult WaitUntilListening(std::uint16_t port, TRunning& server,
                                                std::chrono::seconds limit) {
    const bool up = test::WaitUntil(
        [&] { return Listening(port) || server.Process.WaitFor(0) == plat::wrSignaled; }, limit);
    if (server.Process.WaitFor(0) == plat::wrSignaled) {
      return ::testing::AssertionFailure() << server.Name << " ended with exit code "
                                           << server.Process.ExitCode() << Diagnosis();
    }
    if (!up) {
      return ::testing::AssertionFailure() << server.Name << " does not listen on port " << port
                                           << " after " << limit.count() << " s" << Diagnosis();
    }
    return ::testing::AssertionSuccess();
  }

  // Reads the screen until `wanted` holds of its dialogs on two reads in a row (the picture has
  // settled), while the program runs. On failure: what the screen shows, a screenshot and the
  // programs' output.
  ::testing::AssertionResult WaitForScreen(
      const std::string& what, const std::function<bool(const std::vector<TScreenDialog>&)>& wanted,
      TRunning& program, std::chrono::seconds limit) {
    std::vector<TScreenDialog>& dialogs = Seen_;
    test::TScreenImage image;
    int seen = 0;
    bool ended = false;
    test::WaitUntil(
        [&] {
          std::this_thread::sleep_for(200ms);  // the pace of the reads, not a wait for something
          image = Display_.Grab();
          dialogs = test::FindDialogs(image);
          seen = wanted(dialogs) ? seen + 1 : 0;
          ended = program.Process.WaitFor(0) == plat::wrSignaled;
          return seen >= 2 || ended;
        },
        limit);
    if (seen >= 2 && !ended) return ::testing::AssertionSuccess();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path shot =
        fs::current_path() / ("first_start_" + std::string(info->name()) + ".png");
    const bool saved = test::SaveScreenPng(image, shot.string());
    auto failure = ::testing::AssertionFailure();
    if (ended) {
      failure << program.Name << " ended (exit code " << program.Process.ExitCode()
              << ") while the test waited for " << what;
    } else {
      failure << "no " << what << " after " << limit.count() << " s";
    }
    failure << "; the screen shows:\n" << test::DescribeDialogs(dialogs) << "\nscreenshot: "
            << (saved ? shot.string() : "not written") << Diagnosis();
    return failure;
  }

  ::testing::AssertionResult WaitForLoginDialog(TRunning& client) {
    return WaitForScreen(
        "login dialog",
        [](const std::vector<TScreenDialog>& d) { return Shows(d, TDialogKind::Login); }, client,
        kLoginDialogLimit);
  }

  // The keys a person presses on a first start: the name, Tab to the password, the password,
  // Enter for "Ок". Each text is seen in its row of the dialog (the name in the row above the
  // password, the password's dots in the last) before the next key; after Enter the login
  // dialog has gone and the desktop choice is shown.
  ::testing::AssertionResult LogInWithKeys(TRunning& client,
                                           const std::string& adminPassword = "250963") {
    std::vector<int> before;
    for (const TScreenDialog& d : Seen_) {
      if (d.Kind == TDialogKind::Login) before = d.EditInk;
    }
    if (before.size() < 2) return ::testing::AssertionFailure() << "no login dialog seen";
    if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window shown";
    // Ink added to a row: the text typed there.
    auto typedInto = [&](std::size_t row) {
      return [row, before](const std::vector<TScreenDialog>& dialogs) {
        for (const TScreenDialog& d : dialogs) {
          if (d.Kind == TDialogKind::Login && d.EditInk.size() == before.size() &&
              d.EditInk[row] >= before[row] + test::kTypedInk) {
            return true;
          }
        }
        return false;
      };
    };
    const std::size_t name = before.size() - 2;
    const std::size_t password = before.size() - 1;
    Display_.Type("admin");
    auto typed = WaitForScreen("\"admin\" typed with keys in the name row of the login dialog (the "
                               "first focus belongs on the empty name)",
                               typedInto(name), client, kLoginDialogLimit);
    if (!typed) return typed;
    Display_.Press("Tab");
    Display_.Type(adminPassword);
    typed = WaitForScreen("the password typed after Tab in the password row of the login dialog",
                          typedInto(password), client, kLoginDialogLimit);
    if (!typed) return typed;
    Display_.Press("Return");
    return WaitForScreen(
        "desktop choice after Enter in the password (it presses \"Ок\")",
        [](const std::vector<TScreenDialog>& d) {
          return Shows(d, TDialogKind::DesktopChoice) && !Shows(d, TDialogKind::Login);
        },
        client, kDesktopChoiceLimit);
  }

  test::TTestDisplay Display_;
  std::vector<TScreenDialog> Seen_;  // the dialogs of the last read of the screen
  std::optional<test::TScopedEnv> DisplayEnv_, WaylandEnv_, RuntimeEnv_;
  std::deque<TRunning> Running_;  // a deque: the references Start gives stay valid
};

TEST_F(FirstStartTest, LocalLoginWithKeysReachesTheDesktopChoice) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& client = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(WaitForLoginDialog(client));
  ASSERT_TRUE(LogInWithKeys(client));
}

TEST_F(FirstStartTest, RemoteLoginWithKeysToTheServerProgramReachesTheDesktopChoice) {
  // The server's folder as "start.sh server" makes it, on a port of the test's.
  const std::uint16_t port = FreePort();
  MakeDataFolder("server", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("server/config.ini"), port));
  ASSERT_NO_FATAL_FAILURE(DataStart("server", true));
  ASSERT_NE(std::string::npos,
            ReadText(SystemPath("server/server-passwords.txt")).find("\nadmin="))
      << "no admin password in server/server-passwords.txt" << Diagnosis();
  // The printed password is one a peer logs in with (DataStartProgramTest), but its sixteen dots
  // fill the field past what the reading of the screen tells apart: the admin takes a short one
  // as the README says.
  const std::string adminPassword = "vhod-77";
  std::ofstream(SystemPath("new-password.txt")) << adminPassword << "\n";
  TRunning& change = Start("server-set-password", test::kKorvalenta,
                           {"--set-password", "admin"}, "server", SystemPath("server"),
                           "new-password.txt");
  ASSERT_TRUE(test::WaitUntil([&] { return change.Process.WaitFor(0) == plat::wrSignaled; },
                              kDataStartLimit))
      << Diagnosis();
  ASSERT_EQ(0, change.Process.ExitCode()) << Diagnosis();
  TRunning& server =
      Start("korvalenta-server", test::kKorvalentaServer, {}, "server", SystemPath("server"));
  ASSERT_TRUE(WaitUntilListening(port, server, kListenLimit));
  const fs::path meta = SystemPath("server/Client/Update/meta/MetaClient.xml");
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(meta); }, kListenLimit))
      << "the server wrote no " << meta << Diagnosis();

  // The client's folder as "start.sh remote" makes it: app/remote's configuration (the server
  // 127.0.0.1 on the same port) and the server's metadata file in its meta/.
  MakeDataFolder("remote", test::kRemoteDataFolder);
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("remote/config.ini"), port));
  MakeFolder("remote/meta");
  fs::copy_file(meta, SystemPath("remote/meta/MetaClient.xml"));
  TRunning& client = Start("korvalenta", test::kKorvalenta, {}, "remote", SystemPath("remote"));
  ASSERT_TRUE(WaitForLoginDialog(client));
  ASSERT_TRUE(LogInWithKeys(client, adminPassword));
}

// start.sh in a fresh clone of this repository (its committed state), the programs taken from
// this build (KR_BUILD_DIR: nothing installed or built): "./start.sh server" and "./start.sh
// remote" in either order, the one started first left running in the background; the server
// listens and the client shows the login dialog. Both configurations of the clone get a free
// port, so that the test's server meets no other on the machine; nothing else of the clone
// changes.
TEST_F(FirstStartTest, StartScriptInAFreshCloneServesTheRemoteLoginInEitherOrder) {
  if (!OnPath("git")) GTEST_SKIP() << "git is not installed";
  TRunning& inside = Start("git-rev-parse", "git",
                           {"-C", test::kSourceRoot, "rev-parse", "--is-inside-work-tree"}, "",
                           SystemPath("none"));
  ASSERT_EQ(plat::wrSignaled, inside.Process.WaitFor(60000));
  if (inside.Process.ExitCode() != 0) GTEST_SKIP() << test::kSourceRoot << " is no git checkout";

  TRunning& clone =
      Start("git-clone", "git", {"clone", "--quiet", test::kSourceRoot, Path("clone")}, "",
            SystemPath("none"));
  ASSERT_EQ(plat::wrSignaled, clone.Process.WaitFor(300000)) << "git clone took over 300 s";
  ASSERT_EQ(0, clone.Process.ExitCode()) << Diagnosis();
  // Without KR_BUILD_DIR start.sh would build the whole program in the clone.
  ASSERT_NE(std::string::npos, ReadText(SystemPath("clone/start.sh")).find("KR_BUILD_DIR"))
      << "start.sh knows no KR_BUILD_DIR to run this build";
  const std::uint16_t port = FreePort();
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("clone/app/default/config.ini"), port));
  ASSERT_NO_FATAL_FAILURE(SetPort(SystemPath("clone/app/remote/config.ini"), port));
  test::TScopedEnv build("KR_BUILD_DIR", test::kBuildDir);

  for (const bool serverFirst : {true, false}) {
    SCOPED_TRACE(serverFirst ? "the server first" : "the remote client first");
    const std::string round = serverFirst ? "-1" : "-2";
    // Each order on folders made anew.
    fs::remove_all(SystemPath("clone/build"));
    auto startServer = [&] {
      return &Start("start.sh-server" + round, Path("clone/start.sh"), {"server"}, "clone",
                    SystemPath("clone"));
    };
    auto startClient = [&] {
      return &Start("start.sh-remote" + round, Path("clone/start.sh"), {"remote"}, "clone",
                    SystemPath("clone"));
    };
    TRunning* server = nullptr;
    TRunning* client = nullptr;
    if (serverFirst) {
      server = startServer();
      ASSERT_TRUE(WaitUntilListening(port, *server, kDataStartLimit + kListenLimit));
      client = startClient();
    } else {
      client = startClient();
      server = startServer();
      ASSERT_TRUE(WaitUntilListening(port, *server, kDataStartLimit + kListenLimit));
    }
    ASSERT_TRUE(WaitForLoginDialog(*client));
    // The server's folder has the first passwords, for its owner's eyes only.
    const fs::path passwords = SystemPath("clone/build/server/server-passwords.txt");
    EXPECT_TRUE(fs::exists(passwords)) << Diagnosis();
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(passwords).permissions());

    // start.sh hands over to the programs: the server ends cleanly at SIGTERM.
    client->Process.Terminate(kStopGraceMs);
    server->Process.Terminate(kStopGraceMs);
    EXPECT_EQ(0, server->Process.ExitCode()) << Diagnosis();
  }
}

}  // namespace
}  // namespace kr
