// The job manager on a terminal it shares with the program: its bars live in rows of their own at
// the bottom, and whatever the program writes stays on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/jobs/long_job.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "support/build_paths.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::WaitUntil;

// A small terminal: the controls the job manager and a line-writing program use, with the rows
// scrolled off the top kept as history. An unknown control fails the test instead of being
// skipped, so that the picture it checks is the one a terminal would show.
class TTestScreen {
 public:
  TTestScreen(int rows, int cols)
      : FRows(rows), FCols(cols), FCells(rows, Blank()), FBottom(rows - 1) {}

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size()) {
        const char next = bytes[++i];
        if (next == '[') {
          std::vector<int> params(1, 0);
          while (++i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) ||
                                        bytes[i] == ';')) {
            if (bytes[i] == ';') params.push_back(0);
            else params.back() = params.back() * 10 + (bytes[i] - '0');
          }
          if (i < bytes.size()) Csi(bytes[i], params);
        } else if (next == '7') {
          FSaved = {FRow, FCol};
        } else if (next == '8') {
          FRow = FSaved.first;
          FCol = FSaved.second;
        } else if (next == 'D') {
          LineFeed();
        } else {
          ADD_FAILURE() << "ESC " << next;
        }
      } else if (c == '\r') {
        FCol = 0;
      } else if (c == '\n') {
        LineFeed();
      } else if (c >= 0x80 && c < 0xC0) {
        FCells[FLastRow][FLastCol] += static_cast<char>(c);  // the rest of a UTF-8 character
      } else if (c >= 0x20) {
        if (FCol == FCols) {
          FCol = 0;
          LineFeed();
        }
        FCells[FRow][FCol] = std::string(1, static_cast<char>(c));
        FLastRow = FRow;
        FLastCol = FCol++;
      } else if (c != '\a') {
        ADD_FAILURE() << "control " << int(c);
      }
    }
  }

  // The history and then the screen, a line per row without trailing blanks, blank rows left out.
  std::vector<std::string> Transcript() const {
    std::vector<std::string> lines;
    for (const std::vector<std::vector<std::string>>* rows : {&FHistory, &FCells}) {
      for (const std::vector<std::string>& row : *rows) {
        std::string line;
        for (const std::string& cell : row) line += cell;
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) lines.push_back(line);
      }
    }
    return lines;
  }
  std::string Row(int row) const {
    std::string line;
    for (const std::string& cell : FCells[row]) line += cell;
    return line.erase(line.find_last_not_of(' ') + 1);
  }
  bool WholeScreenScrolls() const { return FTop == 0 && FBottom == FRows - 1; }

 private:
  std::vector<std::string> Blank() const { return std::vector<std::string>(FCols, " "); }

  void LineFeed() {
    if (FRow != FBottom) {
      if (FRow < FRows - 1) ++FRow;
      return;
    }
    if (FTop == 0) FHistory.push_back(FCells[0]);
    FCells.erase(FCells.begin() + FTop);
    FCells.insert(FCells.begin() + FBottom, Blank());
  }

  void Csi(char command, const std::vector<int>& p) {
    const auto param = [&](std::size_t i, int otherwise) {
      return i < p.size() && p[i] > 0 ? p[i] : otherwise;
    };
    switch (command) {
      case 'r':
        FTop = param(0, 1) - 1;
        FBottom = param(1, FRows) - 1;
        FRow = FCol = 0;
        break;
      case 'H':
        FRow = std::min(param(0, 1), FRows) - 1;
        FCol = std::min(param(1, 1), FCols) - 1;
        break;
      case 'A':
        FRow = std::max(FRow - param(0, 1), FRow >= FTop ? FTop : 0);
        break;
      case 'K':
        for (int col = p[0] == 2 ? 0 : FCol; col < FCols; ++col) FCells[FRow][col] = " ";
        break;
      case 'J':
        EXPECT_EQ(0, p[0]);
        for (int col = FCol; col < FCols; ++col) FCells[FRow][col] = " ";
        for (int row = FRow + 1; row < FRows; ++row) FCells[row] = Blank();
        break;
      default:
        ADD_FAILURE() << "CSI " << command;
    }
  }

  int FRows;
  int FCols;
  std::vector<std::vector<std::string>> FCells;
  std::vector<std::vector<std::string>> FHistory;
  int FTop = 0;
  int FBottom;
  int FRow = 0;
  int FCol = 0;
  int FLastRow = 0;
  int FLastCol = 0;
  std::pair<int, int> FSaved{0, 0};
};

TEST(ZorovidiTestScreen, ScrollsOnlyItsRegion) {
  TTestScreen screen(4, 10);
  screen.Feed("a\r\nb\r\n\x1b[1;3r\x1b[3;1Hc\x1b" "7\x1b[4;1Hbar\x1b" "8\r\nd\r\ne");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "bar"}), screen.Transcript());
  EXPECT_EQ("bar", screen.Row(3));
  screen.Feed("\x1b[4;1H\x1b[2K\x1b[r");
  EXPECT_TRUE(screen.WholeScreenScrolls());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e"}), screen.Transcript());
}

std::vector<std::uint8_t> TreeBytes(PCellTree block) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
  std::vector<std::uint8_t> result(bytes, bytes + CellSize(block));
  FreeCellTree(block);
  return result;
}

// The job manager started as the program starts it, its standard error on a pseudo-terminal that
// the test writes the program's own lines to.
class ZorovidiScreen : public ::testing::Test {
 protected:
  static constexpr int kRows = 8;
  static constexpr int kCols = 60;

  void SetUp() override {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(FMaster, 0);
    ASSERT_EQ(0, ::grantpt(FMaster));
    ASSERT_EQ(0, ::unlockpt(FMaster));
    FSlave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY);
    ASSERT_GE(FSlave, 0);
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kCols;
    ASSERT_EQ(0, ::ioctl(FMaster, TIOCSWINSZ, &size));
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (FSlave >= 0) ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
  }

  void Start(int stdError) {
    plat::TPipe commands = plat::CreatePipe();
    plat::TPipe answers = plat::CreatePipe();
    plat::TProcessStartup startup;
    startup.StdError = stdError;
    startup.InheritedHandles = {commands.ReadEnd.Handle(), answers.WriteEnd.Handle()};
    FProcess = plat::CreateProcess(test::kZorovidi,
                                   {std::to_string(commands.ReadEnd.Handle()),
                                    std::to_string(answers.WriteEnd.Handle()),
                                    std::to_string(::getpid())},
                                   startup);
    FCommands = std::move(commands.WriteEnd);
    FAnswers = std::move(answers.ReadEnd);
  }

  void Send(std::int32_t command, std::initializer_list<TMakerValue> arguments) {
    const std::vector<std::uint8_t> bytes = TreeBytes(MakeJobMessage(command, arguments));
    FCommands.WriteBuffer(bytes.data(), bytes.size());
  }
  void AddJob(const std::string& id, const std::string& caption, std::int32_t maximum) {
    std::uint8_t options = 0;
    Send(kJobCmdAddJob, {id, caption, nullptr, 0, MakeCell(kCellFlags, &options, 1), 1, maximum});
  }

  // A line of the program, written to the terminal as the program would.
  void Say(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(FSlave, text.data(), text.size()));
    FSaid.push_back(line);
  }

  // Takes what the terminal got so far.
  void Pump(int waitMs = 0) {
    pollfd p{FMaster, POLLIN, 0};
    while (::poll(&p, 1, waitMs) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
      if (n <= 0) break;
      FOutput.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Waits until the manager has drawn `text`, and for the rest of that picture.
  bool Drawn(const std::string& text) {
    const bool drawn = WaitUntil([&] {
      Pump();
      return FOutput.find(text) != std::string::npos;
    });
    Pump(50);
    return drawn;
  }
  TTestScreen Screen() const {
    TTestScreen screen(kRows, kCols);
    screen.Feed(FOutput);
    return screen;
  }

  int FMaster = -1;
  int FSlave = -1;
  plat::TProcess FProcess;
  plat::TPipeHandle FCommands;
  plat::TPipeHandle FAnswers;  // kept open: the manager may answer
  std::string FOutput;
  std::vector<std::string> FSaid;
};

TEST_F(ZorovidiScreen, ProgramLinesStayAndNoBarIsLeft) {
  Start(FSlave);
  Say("program 1");
  Say("program 2");
  AddJob("A", "Packing", 10);
  ASSERT_TRUE(Drawn("Packing ["));
  for (int step = 1; step <= 8; ++step) {
    Say("program line " + std::to_string(step));
    const std::string text = "step " + std::to_string(step);
    if (step == 3) AddJob("B", "Indexing", 0);
    if (step == 6) Send(kJobCmdRemoveJob, {"A"});
    Send(kJobCmdProgress, {step < 6 ? "A" : "B", text, step});
    ASSERT_TRUE(Drawn(text));
    if (step == 4) {
      // Both bars at the bottom, the program's lines above them, none of them lost.
      const TTestScreen screen = Screen();
      EXPECT_EQ(0u, screen.Row(kRows - 2).rfind("Packing [########------------] 40% step 4", 0))
          << screen.Row(kRows - 2);
      EXPECT_EQ(0u, screen.Row(kRows - 1).rfind("Indexing [", 0)) << screen.Row(kRows - 1);
      std::vector<std::string> lines = screen.Transcript();
      lines.resize(lines.size() - 2);
      EXPECT_EQ(FSaid, lines);
    }
  }
  // The last job ends and the program goes on writing at once; the manager ends after that.
  Send(kJobCmdRemoveJob, {"B"});
  Say("after 1");
  Say("after 2");
  Send(kJobCmdShutdown, {});
  ASSERT_EQ(plat::wrSignaled, FProcess.WaitFor(20000));
  EXPECT_EQ(0, FProcess.ExitCode());
  Say("after 3");
  Pump(200);

  const TTestScreen screen = Screen();
  EXPECT_EQ(FSaid, screen.Transcript());
  EXPECT_TRUE(screen.WholeScreenScrolls());
}

TEST_F(ZorovidiScreen, SignalGivesTheRowsBack) {
  Start(FSlave);
  Say("program 1");
  AddJob("A", "Packing", 10);
  AddJob("B", "Indexing", 10);
  ASSERT_TRUE(Drawn("Indexing ["));
  Say("program 2");
  ASSERT_EQ(0, ::kill(FProcess.ProcessId(), SIGTERM));
  ASSERT_EQ(plat::wrSignaled, FProcess.WaitFor(20000));
  Say("program 3");
  Pump(200);

  const TTestScreen screen = Screen();
  EXPECT_EQ(FSaid, screen.Transcript());
  EXPECT_TRUE(screen.WholeScreenScrolls());
}

TEST_F(ZorovidiScreen, NothingIsWrittenWhenStandardErrorIsNoTerminal) {
  plat::TPipe errors = plat::CreatePipe();
  Start(errors.WriteEnd.Handle());
  errors.WriteEnd.Close();
  AddJob("A", "Packing", 10);
  Send(kJobCmdProgress, {"A", "step 1", 1});
  plat::Sleep(250);  // longer than the manager's redraw interval
  Send(kJobCmdRemoveJob, {"A"});
  Send(kJobCmdShutdown, {});
  ASSERT_EQ(plat::wrSignaled, FProcess.WaitFor(20000));
  char buffer[64];
  EXPECT_EQ(0u, errors.ReadEnd.Read(buffer, sizeof buffer));
}

}  // namespace
}  // namespace kr
