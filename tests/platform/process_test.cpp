/*
 * Starts real child processes through CreateProcess and ShellExecute and judges them by their
 * pipes, files and exit codes. The usual partner is a helper program whose first argument selects
 * its behaviour. Where a child writes into a pipe, the parent closes its own copy of the write end
 * right after the start, drains the pipe to its end and then waits for the exit. Two further tests
 * split and quote command lines without starting anything. Arguments and paths are passed in the
 * engine's code page, and what the child reports is compared in UTF-8.
 */
#include "platform/process.h"

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/pipe.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "support/text_print.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

const std::string& Helper() {
  // Converted on first use and kept, since CreateProcess takes engine text and the build supplies
  // a system path.
  static const std::string helper = FromSystemPath(kr::test::kChildHelper);
  return helper;
}

// Generous: a loaded machine may be slow to start a sanitized child, but a wait that ends
// early never makes a test pass by chance.
constexpr uint32_t kLongWait = 30000;

// Read gives 0 once no write end is open in any process, so the caller has to close its own copy
// first or this loop does not finish.
std::string ReadAll(TPipeHandle& end) {
  std::string text;
  char buffer[4096];
  while (size_t n = end.Read(buffer, sizeof buffer)) text.append(buffer, n);
  return text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the helper with its standard output on a pipe; returns what it wrote and its exit code.
struct Output {
  std::string text;
  int exitCode;
};
// Takes startup by value because its StdOutput is replaced by the pipe; the other settings reach
// the child as given.
Output RunHelper(const std::vector<std::string>& args, TProcessStartup startup = {}) {
  TPipe out = CreatePipe();
  startup.StdOutput = out.WriteEnd.Handle();
  TProcess child = CreateProcess(Helper(), args, startup);
  out.WriteEnd.Close();
  // Draining comes before the wait: a child with more output than the pipe holds would block in
  // its write and not exit. The -1 stands until the real code is known.
  Output result{ReadAll(out.ReadEnd), -1};
  EXPECT_EQ(wrSignaled, child.WaitFor(kLongWait));
  result.exitCode = child.ExitCode();
  return result;
}

// True once no process (a zombie included) has the id any more.
bool GoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  // The look at /proc comes before the deadline check, so a limit of 0 still gives one look. A
  // zombie keeps its /proc entry until it is reaped.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fs::exists("/proc/" + std::to_string(pid))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep parallel runs apart. The last part holds Russian letters and a
    // space, so the tests also cover conversion and quoting of paths.
    dir_ = fs::temp_directory_path() /
           ("kr_process_" + std::to_string(::getpid()) + "_" + info->name()) /
           AnsiToUtf8("Рабочая папка");
    fs::remove_all(dir_.parent_path());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_.parent_path()); }

  std::string EnginePath(const fs::path& path) const { return FromSystemPath(path.string()); }

  fs::path dir_;
};

TEST_F(ProcessTest, ChildOutputReadThroughAPipe) {
  // The argument is engine text: the child gets it in UTF-8.
  const Output out = RunHelper({"print", "Привет, мир"});
  EXPECT_EQ(AnsiToUtf8("Привет, мир"), out.text);
  EXPECT_EQ(0, out.exitCode);
}

TEST_F(ProcessTest, ExitCodes) {
  for (int code : {0, 1, 3, 42, 255}) {
    TProcess child = CreateProcess(Helper(), {"exit", std::to_string(code)});
    EXPECT_GT(child.ProcessId(), 0);
    ASSERT_EQ(wrSignaled, child.WaitFor(kLongWait));
    EXPECT_EQ(code, child.ExitCode());
    EXPECT_EQ(wrSignaled, child.WaitFor(0));  // stays ended
    EXPECT_EQ(code, child.ExitCode());
  }
}

TEST_F(ProcessTest, StandardInputAndErrorAttached) {
  TPipe in = CreatePipe();
  TPipe out = CreatePipe();
  TProcessStartup startup;
  startup.StdInput = in.ReadEnd.Handle();
  startup.StdOutput = out.WriteEnd.Handle();
  TProcess echo = CreateProcess(Helper(), {"echo"}, startup);
  in.ReadEnd.Close();
  out.WriteEnd.Close();
  const std::string data(100000, 'e');  // more than the pipe holds at once
  // Writing and reading on one thread could lock up: the child blocks when its output pipe is full
  // and stops reading, and the parent's write then blocks in turn.
  std::thread writer([&] {
    in.WriteEnd.WriteBuffer(data.data(), data.size());
    in.WriteEnd.Close();
  });
  EXPECT_EQ(data, ReadAll(out.ReadEnd));
  writer.join();
  ASSERT_EQ(wrSignaled, echo.WaitFor(kLongWait));
  EXPECT_EQ(0, echo.ExitCode());

  TPipe err = CreatePipe();
  TProcessStartup toErr;
  toErr.StdError = err.WriteEnd.Handle();
  TProcess child = CreateProcess(Helper(), {"stderr", "oops"}, toErr);
  err.WriteEnd.Close();
  EXPECT_EQ("oops", ReadAll(err.ReadEnd));
  EXPECT_EQ(wrSignaled, child.WaitFor(kLongWait));
}

TEST_F(ProcessTest, SleepingChildKilledAfterTimeOut) {
  TProcess child = CreateProcess(Helper(), {"sleep", "60000"});
  EXPECT_EQ(wrTimeout, child.WaitFor(0));
  EXPECT_EQ(wrTimeout, child.WaitFor(20));
  EXPECT_THROW(child.ExitCode(), EProcessError);
  const pid_t pid = child.ProcessId();
  child.Terminate();
  // A zero wait suffices because Terminate returns after the child has ended; the code is 128 + 9
  // = 137.
  EXPECT_EQ(wrSignaled, child.WaitFor(0));
  EXPECT_EQ(128 + SIGKILL, child.ExitCode());
  EXPECT_TRUE(GoneWithin(pid, std::chrono::milliseconds(0)));  // reaped, not a zombie
  child.Terminate();  // ended already: nothing happens
}

TEST_F(ProcessTest, TerminateAsksFirstThenKills) {
  TProcess polite = CreateProcess(Helper(), {"sleep", "60000"});
  polite.Terminate(kLongWait);
  // 143, from 128 + 15: the request was enough and no kill was needed.
  EXPECT_EQ(128 + SIGTERM, polite.ExitCode());

  // A child that ignores the request is killed when the grace period is over.
  TPipe out = CreatePipe();
  TProcessStartup startup;
  startup.StdOutput = out.WriteEnd.Handle();
  TProcess stubborn = CreateProcess(Helper(), {"ignore-term"}, startup);
  out.WriteEnd.Close();
  // Without this wait SIGTERM could arrive before the handler is set and end the child with 143
  // where 137 is expected.
  char ready[5];
  out.ReadEnd.ReadBuffer(ready, sizeof ready);  // its SIGTERM handler is in place
  stubborn.Terminate(20);
  EXPECT_EQ(128 + SIGKILL, stubborn.ExitCode());
}

TEST_F(ProcessTest, OnlyNamedDescriptorsAreInherited) {
  TPipe channel = CreatePipe();
  const int fd = channel.WriteEnd.Handle();
  TProcessStartup startup;
  // The child sees the descriptor under the same number, which is why the number can travel as an
  // argument.
  startup.InheritedHandles = {fd};
  TProcess writer = CreateProcess(Helper(), {"write-fd", std::to_string(fd), "через канал"},
                                  startup);
  channel.WriteEnd.Close();
  EXPECT_EQ(AnsiToUtf8("через канал"), ReadAll(channel.ReadEnd));
  ASSERT_EQ(wrSignaled, writer.WaitFor(kLongWait));
  EXPECT_EQ(0, writer.ExitCode());

  TPipe other = CreatePipe();
  // check-fd exits with 0 for an open descriptor and 1 for a closed one.
  const std::string otherFd = std::to_string(other.WriteEnd.Handle());
  EXPECT_EQ(1, RunHelper({"check-fd", otherFd}).exitCode);  // close-on-exec: not passed on
  TProcessStartup named;
  named.InheritedHandles = {other.WriteEnd.Handle()};
  EXPECT_EQ(0, RunHelper({"check-fd", otherFd}, named).exitCode);
  // The parent's own descriptor keeps its close-on-exec flag.
  EXPECT_EQ(1, RunHelper({"check-fd", otherFd}).exitCode);
}

TEST_F(ProcessTest, WorkingFolderAndEnvironment) {
  TProcessStartup startup;
  startup.CurrentDirectory = EnginePath(dir_);
  EXPECT_EQ(dir_.string(), RunHelper({"cwd"}, startup).text);

  ASSERT_EQ(0, ::setenv("KR_PROCESS_TEST_VALUE", "inherited", 1));
  EXPECT_EQ("inherited", RunHelper({"env", "KR_PROCESS_TEST_VALUE"}).text);
  ::unsetenv("KR_PROCESS_TEST_VALUE");
}

TEST_F(ProcessTest, StartFailuresRaise) {
  try {
    CreateProcess(EnginePath(dir_ / "no-such-program"), {});
    ADD_FAILURE() << "a missing program started";
  } catch (const EProcessError& e) {
    EXPECT_EQ(ENOENT, e.ErrorCode);
  }
  EXPECT_THROW(CreateProcess("kr-no-such-program-in-path", {}), EProcessError);
  // A stream creates files without execute permission, so the file exists but cannot be started.
  std::ofstream(dir_ / "not-executable") << "data";
  EXPECT_THROW(CreateProcess(EnginePath(dir_ / "not-executable"), {}), EProcessError);

  TProcessStartup badFolder;
  badFolder.CurrentDirectory = EnginePath(dir_ / "missing");
  EXPECT_THROW(CreateProcess(Helper(), {"exit", "0"}, badFolder), EProcessError);

  TProcessStartup badHandle;
  TPipe pipe = CreatePipe();
  // The number is taken while the pipe is open and goes stale with the close below.
  badHandle.InheritedHandles = {pipe.ReadEnd.Handle()};
  pipe.ReadEnd.Close();
  EXPECT_THROW(CreateProcess(Helper(), {"exit", "0"}, badHandle), EProcessError);
}

TEST_F(ProcessTest, NoZombieLeftBehind) {
  // The ids are copied out because both TProcess objects are destroyed unwaited, the second one
  // probably with its child still running.
  pid_t ended, running;
  {
    TProcess child = CreateProcess(Helper(), {"exit", "0"});
    ended = child.ProcessId();
  }
  {
    TProcess child = CreateProcess(Helper(), {"sleep", "50"});
    running = child.ProcessId();
  }
  EXPECT_TRUE(GoneWithin(ended, std::chrono::milliseconds(kLongWait)));
  EXPECT_TRUE(GoneWithin(running, std::chrono::milliseconds(kLongWait)));
}

TEST(CommandLine, SplitsAsWindowsPrograms) {
  // Backslashes are special just before a quote: a\\b stays as written, \" gives a plain quote,
  // and the two in c:\dir\\" become one while the quote opens a quoted part. Inside quotes a
  // doubled quote gives one, so "say ""hi""" is read as say "hi". An empty pair still makes an
  // argument.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"-df -s \"c:\\Мои файлы\\a.dat\" \"b.patch\"", {"-df", "-s", "c:\\Мои файлы\\a.dat", "b.patch"}},
      {"\"\" x", {"", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a\\\\b \\\"q\\\" c:\\dir\\\\\"", {"a\\\\b", "\"q\"", "c:\\dir\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.args, CommandLineToArgs(c.line)) << c.line;
}

TEST(CommandLine, AQuotedArgumentSplitsBackWhole) {
  for (const std::string text :
       {"", "a b", "say \"hi\"", "c:\\dir\\", "a\\\"b", "\\\\\"", "\" --x \""}) {
    // Comparing whole lists also catches a text that splits in two or, like the empty one, could
    // disappear.
    EXPECT_EQ(std::vector<std::string>{text}, CommandLineToArgs(QuoteCommandLineArg(text)))
        << text;
  }
}

TEST_F(ProcessTest, ShellExecuteRunsProgramsAndOpensDocuments) {
  const fs::path listing = dir_ / "args.txt";
  // The listing path is quoted because its folder name has a space; the arguments after it are
  // what the helper writes, one per line.
  TProcess program = ShellExecute(
      Helper(), "args-to-file \"" + EnginePath(listing) + "\" \"a b\" c", EnginePath(dir_));
  ASSERT_EQ(wrSignaled, program.WaitFor(kLongWait));
  EXPECT_EQ(0, program.ExitCode());
  EXPECT_EQ("a b\nc\n", ReadFile(listing));

  // A document goes to the opener, which gets its system name.
  const fs::path document = dir_ / AnsiToUtf8("Отчёт.txt");
  std::ofstream(document) << "text";
  // The opener is a setting of the whole process, so it goes back to xdg-open right after the
  // start, before a failed assertion can leave the test.
  SetDocumentOpener(Helper());
  TProcess opened = ShellExecute(EnginePath(document), "", "");
  SetDocumentOpener("xdg-open");
  ASSERT_EQ(wrSignaled, opened.WaitFor(kLongWait));
  EXPECT_EQ(0, opened.ExitCode());
  EXPECT_EQ(document.string(), ReadFile(document.string() + ".opened"));

  EXPECT_THROW(ShellExecute(EnginePath(dir_ / "missing.doc"), "", ""), EProcessError);
  EXPECT_THROW(ShellExecute("", "", ""), EProcessError);
}

// The stand-in for outside programs records its name, folder and arguments whatever they hold,
// and a start does not wait for the program to end.
TEST_F(ProcessTest, TheFakeLauncherRecordsAStartThatDidNotWait) {
  const std::string log = (dir_ / "launches.log").string();
  const fs::path release = dir_ / "release";
  test::TScopedEnv logEnv("KR_FAKE_LAUNCH_LOG", log);
  test::TScopedEnv holdEnv("KR_FAKE_LAUNCH_HOLD", release.string());
  test::TScopedEnv exitEnv("KR_FAKE_LAUNCH_EXIT", "7");
  TProcess held = ShellExecute(test::kFakeLauncher, "\"a\tb\" c\\d", EnginePath(dir_));
  // The record appears while the launcher is still held, which shows that ShellExecute returned
  // without waiting for the end.
  const std::vector<test::TFakeLaunch> launches = test::WaitForFakeLaunches(log, 1);
  EXPECT_EQ(wrTimeout, held.WaitFor(50));  // still held
  // The launcher ends once this file exists, with the code 7 taken from its environment.
  std::ofstream(release) << "";
  ASSERT_EQ(wrSignaled, held.WaitFor(kLongWait));
  EXPECT_EQ(7, held.ExitCode());
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ("fake_launcher", launches[0].Program);
  EXPECT_EQ(dir_.string(), launches[0].Folder);
  EXPECT_EQ((std::vector<std::string>{"a\tb", "c\\d"}), launches[0].Args);
}

}  // namespace
}  // namespace kr::plat
