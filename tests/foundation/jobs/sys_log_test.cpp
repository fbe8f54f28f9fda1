#include "foundation/jobs/sys_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "sys_log_lines.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using test::ReadLogLines;
using test::TLogLine;
using test::U8;

// Each test starts with the logging library loaded and the log closed, and leaves it so.
class SysLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    LoadLogLibrary(test::kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled()) << "the logging library " << test::kLogLibrary << " did not load";
  }
  void TearDown() override { UnloadLogLibrary(); }

  // An engine path in the test's folder.
  std::string LogPath(const std::string& name = "test.log") const {
    return plat::FromSystemPath((folder_.Path() / name).string());
  }
  std::vector<TLogLine> Lines(const std::string& name = "test.log") const {
    return ReadLogLines(folder_.Path() / name);
  }

  test::TTempFolder folder_;
};

TEST_F(SysLogTest, LinesCarryLocalTimeThreadChannelAndUtf8Text) {
  InitSystemLog(3, LogPath(), "127.0.0.1:10000");
  const TSysLog channel("ObjectMaker");
  EXPECT_EQ("ObjectMaker", channel.SourceName);
  channel.Write("Объект создан");
  TSysLog::WriteAs("Transport", "Соединение установлено");
  channel.WriteFmt("Объект %d: %s", {42, "Склад №1"});
  TSysLog::WriteFmtAs("KRSync", "%s.%s", {"Группа", "Имя"});
  channel.WriteIf("не пишется", false, false);
  channel.WriteIf("не пишется и молча", false, true);
  channel.WriteIf("пишется", true, false);
  channel.WriteIf("пишется молча", true, true);
  channel.Write("строка 1\r\nстрока 2");
  channel.Write("");

  struct Expected {
    std::string channel;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {"ObjectMaker", U8(u8"Объект создан")},
      {"Transport", U8(u8"Соединение установлено")},
      {"ObjectMaker", U8(u8"Объект 42: Склад №1")},
      {"KRSync", U8(u8"Группа.Имя")},
      {"ObjectMaker", U8(u8"пишется")},
      {"ObjectMaker", U8(u8"пишется молча")},
      // A line break inside a text must not split the line.
      {"ObjectMaker", U8(u8"строка 1\\r\\nстрока 2")},
      {"ObjectMaker", ""},
  };
  const std::vector<TLogLine> lines = Lines();
  ASSERT_EQ(expected.size(), lines.size());
  const std::time_t now = std::time(nullptr);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].Raw);
    ASSERT_TRUE(lines[i].WellFormed);
    EXPECT_EQ(expected[i].channel, lines[i].Channel);
    EXPECT_EQ(expected[i].text, lines[i].Text);
    EXPECT_EQ(plat::GetCurrentThreadId(), lines[i].Thread);
    EXPECT_LT(std::fabs(std::difftime(now, lines[i].Time)), 120.0) << "not the local time";
  }
}

TEST_F(SysLogTest, SecondInitRaisesAndKeepsTheFirstLog) {
  InitSystemLog(3, LogPath("first.log"), "127.0.0.1:10000");
  EXPECT_THROW_MSG(InitSystemLog(3, LogPath("second.log"), "127.0.0.1:10000"), plat::Exception,
                   "Лог уже инициализирован");
  EXPECT_TRUE(SystemLogInitialized());
  EXPECT_TEXT_EQ(LogPath("first.log"), SystemLogFileName());
  TSysLog::WriteAs("Main", "после второй попытки");
  const std::vector<TLogLine> lines = Lines("first.log");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(U8(u8"после второй попытки"), lines[0].Text);
  EXPECT_FALSE(fs::exists(folder_.Path() / "second.log"));
}

// A log that cannot start names the file (engine text) and the system's reason, after the fixed
// leading text that callers match.
TEST_F(SysLogTest, FileTheLibraryCannotOpenRaisesWithFileAndReasonAndLeavesTheLogClosed) {
  fs::create_directory(folder_.Path() / U8(u8"папка.log"));
  { std::ofstream(folder_.Path() / U8(u8"файл")) << "не папка"; }
  struct Case {
    std::string file;  // UTF-8, in the test's folder
    int reason;
  };
  const std::vector<Case> cases = {
      {U8(u8"нет такой папки/test.log"), ENOENT},
      {U8(u8"файл/test.log"), ENOTDIR},  // the parent is a regular file
      {U8(u8"папка.log"), EISDIR},       // the log's path is a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = plat::FromSystemPath((folder_.Path() / c.file).string());
    EXPECT_THROW_MSG(InitSystemLog(3, path, "127.0.0.1:10000"), plat::Exception,
                     "Не удалось инициализировать системный журнал: " + path + ": " +
                         plat::Utf8ToAnsi(std::strerror(c.reason)));
    EXPECT_FALSE(SystemLogInitialized());
    EXPECT_TEXT_EQ("", SystemLogFileName());
  }
  // The failure leaves nothing behind: the log opens normally afterwards.
  InitSystemLog(3, LogPath(), "127.0.0.1:10000");
  TSysLog::WriteAs("Main", "открыт");
  ASSERT_EQ(1u, Lines().size());
}

TEST_F(SysLogTest, ShutdownClosesTheFileAndAllowsANewLog) {
  InitSystemLog(3, LogPath("first.log"), "");
  TSysLog::WriteAs("Main", "a");
  ShutdownSystemLog();
  EXPECT_FALSE(SystemLogInitialized());
  TSysLog::WriteAs("Main", "after shutdown");
  ShutdownSystemLog();  // a second shutdown does nothing
  InitSystemLog(3, LogPath("second.log"), "");
  TSysLog::WriteAs("Main", "b");

  const std::vector<TLogLine> first = Lines("first.log");
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ("a", first[0].Text);
  const std::vector<TLogLine> second = Lines("second.log");
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ("b", second[0].Text);
}

// Each open of the file starts with one start line (a reader finds where a run began), the
// entries follow it; opening the same file again appends a new start line.
TEST_F(SysLogTest, EachOpenWritesOneStartLineBeforeItsEntries) {
  for (const char* text : {"first run", "second run"}) {
    InitSystemLog(3, LogPath(), "");
    TSysLog::WriteAs("Main", text);
    ShutdownSystemLog();
  }
  std::ifstream in(folder_.Path() / "test.log", std::ios::binary);
  std::vector<std::string> raw;
  for (std::string line; std::getline(in, line);) raw.push_back(line);
  ASSERT_EQ(4u, raw.size());
  const std::string stamp = "== Log started dd.mm.yyyy hh:nn:ss.zzz [";
  for (const size_t i : {0u, 2u}) {
    SCOPED_TRACE(raw[i]);
    ASSERT_GT(raw[i].size(), stamp.size());
    EXPECT_EQ(0u, raw[i].find("== Log started "));
    // The start line carries the time as the entries do, and the process id.
    TLogLine parsed;
    ASSERT_TRUE(test::ParseLogLine(raw[i].substr(15) + " x: y", parsed));
    EXPECT_EQ(static_cast<std::uint32_t>(::getpid()), parsed.Thread);
  }
  EXPECT_NE(std::string::npos, raw[1].find("] Main: first run"));
  EXPECT_NE(std::string::npos, raw[3].find("] Main: second run"));
  // The entries of the file leave the start lines out.
  ASSERT_EQ(2u, Lines().size());
  EXPECT_EQ("second run", Lines()[1].Text);
}

TEST_F(SysLogTest, ConcurrentThreadsWriteWholeLines) {
  InitSystemLog(3, LogPath(), "");
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::vector<uint32_t> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      ids[static_cast<size_t>(t)] = plat::GetCurrentThreadId();
      const TSysLog channel(plat::Format("Поток%d", {t}));
      // Lines of up to a few kilobytes.
      for (int i = 0; i < kLines; ++i)
        channel.WriteFmt("%d %s", {i, std::string(static_cast<size_t>(i % 9) * 500, 'щ')});
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int> next;  // channel -> the number its next line must carry
  const std::vector<TLogLine> lines = Lines();
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  for (const TLogLine& line : lines) {
    ASSERT_TRUE(line.WellFormed) << line.Raw.substr(0, 200);
    const int thread = std::stoi(line.Channel.substr(std::string(U8(u8"Поток")).size()));
    ASSERT_EQ(ids[static_cast<size_t>(thread)], line.Thread);
    const int number = next[line.Channel]++;
    std::string tail;
    for (int k = 0; k < number % 9 * 500; ++k) tail += U8(u8"щ");
    ASSERT_EQ(std::to_string(number) + " " + tail, line.Text);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kLines, next[U8(u8"Поток") + std::to_string(t)]);
}

// The helper program lies beside the logging library and finds it in its own folder.
TEST_F(SysLogTest, SeveralProcessesAppendWholeLinesToOneFile) {
  constexpr int kProcesses = 3;
  constexpr int kLines = 300;
  InitSystemLog(3, LogPath(), "");
  std::vector<plat::TProcess> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(plat::CreateProcess(
        plat::FromSystemPath(test::kSysLogHelper),
        {LogPath(), "Процесс" + std::to_string(p), std::to_string(kLines)}));
  }
  const TSysLog own("Родитель");
  for (int i = 0; i < kLines; ++i)
    own.WriteFmt("строка %d %s", {i, std::string(static_cast<size_t>(i % 5) * 700, 'ж')});
  for (plat::TProcess& child : children) {
    ASSERT_EQ(plat::wrSignaled, child.WaitFor(60000));
    ASSERT_EQ(0, child.ExitCode()) << "2: the helper found no logging library beside it";
  }

  std::map<std::string, int> next;
  const std::vector<TLogLine> lines = Lines();
  ASSERT_EQ(static_cast<size_t>((kProcesses + 1) * kLines), lines.size());
  for (const TLogLine& line : lines) {
    ASSERT_TRUE(line.WellFormed) << line.Raw.substr(0, 200);
    const int number = next[line.Channel]++;
    std::string tail;
    for (int k = 0; k < number % 5 * 700; ++k) tail += U8(u8"ж");
    ASSERT_EQ(U8(u8"строка ") + std::to_string(number) + " " + tail, line.Text);
  }
  EXPECT_EQ(kLines, next[U8(u8"Родитель")]);
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(kLines, next[U8(u8"Процесс") + std::to_string(p)]);
}

// No logging library: the build puts one beside every program, so a copy of the helper program
// in a folder of its own looks for the library beside itself, does not find it and runs on with
// every write dropped (exit code 2). The copy's folder is its current folder, the base folder.
// A capped log: a line that would take the file past the cap moves it to ".1" (and ".1" to ".2"),
// so the files together keep the newest lines, each line whole and in one file only, and no
// file grows past the cap, whatever is written.
TEST_F(SysLogTest, ACappedLogMovesToOldFilesAndKeepsTheNewestLines) {
  constexpr std::uint64_t kCap = 4096;
  struct TCase {
    const char* Name;
    std::uint32_t Keep;
    int Lines;
    bool AllKept;  // the files hold every line written
  };
  const TCase cases[] = {
      {"room for all", 20, 200, true},
      {"the oldest dropped", 2, 400, false},
      {"keep 0 counts as 1", 0, 200, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = std::string("capped") + std::to_string(c.Keep) + ".log";
    InitSystemLog(0, LogPath(name), "");
    SetSystemLogLimit(kCap, c.Keep);
    const TSysLog channel("Cap");
    for (int i = 0; i < c.Lines; ++i)
      channel.Write("строка " + std::to_string(i) + " " + std::string(40, 'x'));
    ShutdownSystemLog();
    SetSystemLogLimit(0, 1);

    const std::uint32_t keep = std::max<std::uint32_t>(c.Keep, 1);
    std::vector<int> seen;
    for (std::uint32_t file = keep; file != ~0u; --file) {  // oldest first
      const std::string fileName = file == 0 ? name : name + "." + std::to_string(file);
      const fs::path path = folder_.Path() / fileName;
      if (!fs::exists(path)) continue;
      EXPECT_LE(fs::file_size(path), kCap) << fileName;
      for (const TLogLine& line : Lines(fileName)) {
        if (!line.WellFormed) continue;
        ASSERT_EQ("Cap", line.Channel);
        seen.push_back(std::stoi(line.Text.substr(line.Text.find(' ') + 1)));
      }
    }
    EXPECT_FALSE(fs::exists(folder_.Path() / (name + "." + std::to_string(keep + 1))));
    ASSERT_FALSE(seen.empty());
    // In order, without a gap, ending with the last line written.
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i - 1] + 1, seen[i]);
    EXPECT_EQ(c.Lines - 1, seen.back());
    if (c.AllKept) {
      EXPECT_EQ(0, seen.front());
    } else {
      EXPECT_GT(seen.front(), 0);
    }
  }
}

// Lines past the throttle's rate are held back and counted; the next line let through says how
// many.
TEST_F(SysLogTest, AThrottleHoldsBackLinesPastItsRateAndSaysHowMany) {
  InitSystemLog(0, LogPath(), "");
  const TSysLog channel("Peer");
  TLogThrottle throttle(3, 60000);
  for (int i = 0; i < 10; ++i) throttle.Write(channel, "отказ " + std::to_string(i));
  EXPECT_EQ(7u, throttle.HeldBack());
  TLogThrottle quick(1, 1);
  quick.Write(channel, "первая");
  quick.Write(channel, "вторая");  // usually held back within the same millisecond
  plat::Sleep(5);
  quick.Write(channel, "третья");
  ShutdownSystemLog();
  std::vector<std::string> texts;
  for (const TLogLine& line : Lines())
    if (line.WellFormed && line.Channel == "Peer") texts.push_back(line.Text);
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ((std::vector<std::string>{U8(u8"отказ 0"), U8(u8"отказ 1"), U8(u8"отказ 2"),
                                      U8(u8"первая")}),
            std::vector<std::string>(texts.begin(), texts.begin() + 4));
  if (quick.HeldBack() == 1) {
    EXPECT_EQ(U8(u8"Пропущено строк журнала: 1"), texts[4]);
  } else {
    EXPECT_EQ(U8(u8"вторая"), texts[4]);
  }
  EXPECT_EQ(U8(u8"третья"), texts.back());
  EXPECT_EQ(std::string(64, 'a') + "...", ShortLogText(std::string(100, 'a')));
  EXPECT_EQ("short", ShortLogText("short"));
}

class SysLogWithoutLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    alone_ = fs::canonical(folder_.Path());
    fs::copy_file(test::kSysLogHelper, alone_ / "lone_helper");
    ASSERT_FALSE(fs::exists(alone_ / std::string(kLogLibraryName)));
  }

  // Runs the copy with FILE and a few lines; its standard output goes to out.txt.
  int Run(const std::string& file) const {
    const int out = ::open((alone_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(out, 0);
    plat::TProcessStartup startup;
    startup.CurrentDirectory = plat::FromSystemPath(alone_.string());
    startup.StdOutput = out;
    plat::TProcess child = plat::CreateProcess(plat::FromSystemPath((alone_ / "lone_helper").string()),
                                               {file, "Канал", "7"}, startup);
    ::close(out);
    EXPECT_EQ(plat::wrSignaled, child.WaitFor(60000));
    return child.ExitCode();
  }
  std::string Output() const {
    std::ifstream in(alone_ / "out.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TTempFolder folder_;
  fs::path alone_;
};

TEST_F(SysLogWithoutLibraryTest, InitSucceedsAndWritesAreDropped) {
  const fs::path file = alone_ / "test.log";
  EXPECT_EQ(2, Run(plat::FromSystemPath(file.string()))) << "1: error, 0: a library was found";
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SysLogWithoutLibraryTest, DefaultFileIsTheProgramNameInTheBaseFolder) {
  EXPECT_EQ(2, Run("")) << "1: error, 0: a library was found";
  EXPECT_TEXT_EQ(plat::FromSystemPath(alone_.string()) + "/lone_helper.log", Output());
  EXPECT_FALSE(fs::exists(alone_ / "lone_helper.log"));
}

}  // namespace
}  // namespace kr
