#include "runtime/error_snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/input.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/screenshot.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The header line that introduces one log file's lines in an excerpt.
std::string HeaderLine(const std::string& header) {
  return "\n\r" + header + " [0] 00:00:00 : " + std::string(88, '=') + "\n\r";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Owns a record for the length of a test.
struct TTree {
  explicit TTree(PCellTree tree = nullptr) : Tree(tree) {}
  ~TTree() { FreeCellTree(Tree); }
  TTree(const TTree&) = delete;
  TTree& operator=(const TTree&) = delete;
  PCellTree Tree;
};

class ErrorSnapTest : public test::TempFolderTest {
 protected:
  // 13.12.2026 11:50:10.500: lines up to 11:50:08 are older than the error by 2 seconds.
  const plat::TDateTime ErrorTime = plat::EncodeDateTime(2026, 12, 13, 11, 50, 10, 500);
};

// Where the excerpt starts, walking from the last line: at the first line at least 2 seconds
// older than the error (in either time layout), or at the log's start line, whichever comes
// first; with neither, the whole file.
TEST_F(ErrorSnapTest, ExcerptStartsAtTheFirstOlderLineOrTheLastStart) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    std::size_t first;  // the first line kept
  } cases[] = {
      {"start 10 minutes back, every line timed: the last 2 seconds and the first older line",
       {"== Log started", "[7] 11:40:10 : старт", "[7] 11:50:00 : a", "[7] 11:50:08 : старше",
        "[7] 11:50:09 : b", "[7] 11:50:10 : c", "[12] 11:50:11 : после ошибки"},
       3},
      {"the logging library's layout: date and time before the thread",
       {"== Log started 13.12.2026 11:40:10.000 [5]", "13.12.2026 11:49:00.100 [7] Main: a",
        "13.12.2026 11:50:08.999 [7] Main: старше", "13.12.2026 11:50:09.000 [7] Main: b",
        "13.12.2026 11:50:10.400 [7] Main: c"},
       2},
      {"a start line reached before any older line",
       {"[7] 11:50:00 : прошлый запуск", "== Log started 13.12.2026 11:50:09.000 [5]",
        "13.12.2026 11:50:09.100 [7] Main: a"},
       1},
      {"one-digit fields of the excerpt's layout",
       {"[7] 9:5:1 : утро", "[7] 11:50:9 : b"},
       0},
      {"neither times nor a start: everything",
       {"первая", "вторая", "", "четвертая"},
       0},
      {"a time that is not at a line's start in the library's layout does not count",
       {"== Log started", "x 13.12.2026 11:50:00.000 [7] Main: a", "b"},
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file;
    for (const std::string& line : c.lines) file += plat::AnsiToUtf8(line) + "\n";
    Put("app.log", file);
    TErrorSnap snap;
    snap.Time = ErrorTime;
    snap.ReadLogExcerpt(Path("app.log"), "Client");
    const std::vector<std::string> kept(c.lines.begin() + c.first, c.lines.end());
    EXPECT_TEXT_EQ(HeaderLine("Client") + Joined(kept), snap.LogExcerpt);
  }
}

// A second file's excerpt goes after the first under its own header; CR LF line ends are read
// as line ends; an empty file gives the header alone; a missing file raises.
TEST_F(ErrorSnapTest, ExcerptsOfSeveralFilesFollowEachOther) {
  Put("client.log", plat::AnsiToUtf8("[1] 11:50:09 : клиент\r\n"));
  Put("server.log", "");
  TErrorSnap snap;
  snap.Time = ErrorTime;
  snap.ReadLogExcerpt(Path("client.log"), "Client");
  snap.ReadLogExcerpt(Path("server.log"), "Server");
  EXPECT_TEXT_EQ(HeaderLine("Client") + "[1] 11:50:09 : клиент\r\n" + HeaderLine("Server"),
                 snap.LogExcerpt);
  EXPECT_THROW(snap.ReadLogExcerpt(Path("missing.log"), "Client"), plat::EInOutError);
}

// A log far longer than an excerpt holds: only its newest part is read, from a whole line on.
TEST_F(ErrorSnapTest, LongLogGivesItsNewestWholeLines) {
  std::string file;
  int count = 0;
  while (file.size() < kMaxLogExcerptBytes + 100000) file += "line " + std::to_string(++count) + "\n";
  Put("big.log", file);
  TErrorSnap snap;
  snap.Time = ErrorTime;
  snap.ReadLogExcerpt(Path("big.log"), "Client");
  const std::string header = HeaderLine("Client");
  ASSERT_EQ(0u, snap.LogExcerpt.find(header));
  EXPECT_LE(snap.LogExcerpt.size(), header.size() + kMaxLogExcerptBytes * 2);
  const std::string last = "line " + std::to_string(count) + "\r\n";
  EXPECT_EQ(snap.LogExcerpt.size() - last.size(), snap.LogExcerpt.rfind(last));
  // The first line kept is whole: it is the line after some line feed of the file.
  const std::string firstKept =
      snap.LogExcerpt.substr(header.size(), snap.LogExcerpt.find("\r\n", header.size()) - header.size());
  EXPECT_NE(std::string::npos, file.find("\n" + firstKept + "\n")) << firstKept;
}

// The excerpt of a file our logging library wrote: it ends the walk at the start line of the
// last run, or at the newest line when every line is older than the error by 2 seconds.
TEST_F(ErrorSnapTest, ExcerptOfAFileOurLoggingLibraryWrote) {
  LoadLogLibrary(test::kLogLibrary);
  ASSERT_TRUE(TSysLog::Enabled());
  InitSystemLog(3, Path("run.log"), "");
  TSysLog::WriteAs("Main", "первый запуск");
  ShutdownSystemLog();
  InitSystemLog(3, Path("run.log"), "");
  const std::string logFile = SystemLogFileName();
  TSysLog::WriteAs("Main", "второй запуск");
  TSysLog::WriteAs("Transport", "строка\r\nс переводом");
  ShutdownSystemLog();
  UnloadLogLibrary();

  TErrorSnap snap;
  snap.Time = plat::Now();
  snap.ReadLogExcerpt(logFile, "Client");
  const std::string& text = snap.LogExcerpt;
  const std::string header = HeaderLine("Client");
  ASSERT_EQ(0u, text.find(header + "== Log started ")) << plat::AnsiToUtf8(text);
  EXPECT_EQ(std::string::npos, text.find("первый запуск"));
  const std::size_t second = text.find("] Main: второй запуск\r\n");
  const std::size_t transport = text.find("] Transport: строка\\r\\nс переводом\r\n");
  EXPECT_NE(std::string::npos, second);
  EXPECT_NE(std::string::npos, transport);
  EXPECT_LT(second, transport);
  // The header's two line feeds and the three lines of the last run.
  EXPECT_EQ(5u, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));

  // An error well after the last line: the walk stops at once, at the newest line.
  TErrorSnap later;
  later.Time = plat::Now() + 10.0 / plat::SecsPerDay;
  later.ReadLogExcerpt(logFile, "Client");
  const std::string newest = text.substr(text.rfind("\r\n", text.size() - 3) + 2);
  EXPECT_NE(std::string::npos, newest.find("] Transport: "));
  EXPECT_TEXT_EQ(header + newest, later.LogExcerpt);
}

}  // namespace
}  // namespace kr
