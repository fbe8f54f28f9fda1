// zorovidi: the job manager. The program that runs long jobs starts it as
//
//   zorovidi <command read fd> <answer write fd> <program's process id>
//
// with both pipe ends inherited, and sends it the messages described in foundation/jobs/long_job.h.
// It shows every running job as a line with a progress bar on its standard error when that is a
// terminal, in rows it keeps at the bottom of the screen while jobs run (see job_board.h).
// SIGUSR1 asks every job that honours stop requests to stop (command 7, action 2).
// It ends at command 5, at the end of the command pipe, when the program has gone, or at SIGTERM.
//
// With ZOROVIDI_TRACE naming a file, every message is also appended to it as one UTF-8 line of
// tab-separated fields: "recv", the command and its arguments for a message received, "send"
// and the same for one sent, "error" and the text for a message refused.
//
// Exit codes: 0 at a normal end, 1 after a broken pipe or a malformed block, 2 for a bad command
// line.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "foundation/cells/obj_maker.h"
#include "job_board.h"
#include "platform/codepage.h"
#include "platform/pipe.h"

namespace kr::zorovidi {
namespace {

volatile std::sig_atomic_t gStopAsked = 0;
volatile std::sig_atomic_t gQuitAsked = 0;
volatile std::sig_atomic_t gResized = 0;

void OnStopSignal(int) { gStopAsked = 1; }
void OnResizeSignal(int) { gResized = 1; }
// The terminal gets its rows back at once: the process may not live to the end of its loop.
void OnQuitSignal(int) {
  TJobBoard::GiveBackFromSignal();
  gQuitAsked = 1;
}

// How long one wait for the next message lasts before signals and the picture are looked at.
constexpr std::uint32_t kSliceMs = 100;
constexpr std::uint32_t kDrawIntervalMs = 100;

void WriteStdErr(const std::string& ansi) {
  const std::string text = plat::AnsiToUtf8(ansi) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

// The message log of ZOROVIDI_TRACE.
class TTrace {
 public:
  explicit TTrace(const char* systemPath) {
    if (systemPath && *systemPath) {
      fd_ = ::open(systemPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
  }
  ~TTrace() {
    if (fd_ >= 0) ::close(fd_);
  }
  TTrace(const TTrace&) = delete;
  TTrace& operator=(const TTrace&) = delete;

  // One line of fields (1251), written with one call so that a reader never sees half of it.
  void Line(std::initializer_list<std::string> fields) {
    if (fd_ < 0) return;
    std::string line;
    for (const std::string& field : fields) {
      if (!line.empty()) line += '\t';
      for (char c : field) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    line = plat::AnsiToUtf8(line) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd_, line.data(), line.size());
  }

 private:
  int fd_ = -1;
};

// A decimal number that is the whole text and fits the range.
bool ParseNumber(const char* text, long long low, long long high, long long& value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == 0 && value >= low && value <= high;
}

// A descriptor this process got, open for the access asked.
bool IsOpenFor(int fd, int accessMode) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == accessMode;
}

class TManager {
 public:
  TManager(int commandFd, int answerFd, pid_t program)
      : FCommands(commandFd),
        FAnswers(answerFd),
        FProgram(program),
        FBoard(::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1, ::getpid()),
        FTrace(std::getenv("ZOROVIDI_TRACE")) {}

  int Run();

 private:
  // Between waits: answers SIGUSR1, redraws, and tells whether to end.
  bool Interrupted();
  void Handle(std::int32_t command, const TObjMaker& args);
  void AskStoppableJobsToStop();

  plat::TPipeHandle FCommands;
  plat::TPipeHandle FAnswers;
  pid_t FProgram;
  TJobBoard FBoard;
  TTrace FTrace;
  bool FDone = false;
};

bool TManager::Interrupted() {
  if (gStopAsked) {
    gStopAsked = 0;
    AskStoppableJobsToStop();
  }
  if (gResized) {
    gResized = 0;
    FBoard.Invalidate();
  }
  FBoard.Draw(kDrawIntervalMs);
  return gQuitAsked || (::kill(FProgram, 0) != 0 && errno == ESRCH);
}

void TManager::AskStoppableJobsToStop() {
  for (const TJobLine& job : FBoard.Jobs()) {
    if (!(job.Options & kLongJobStoppable)) continue;
    PCellTree block = MakeJobMessage(kJobCmdControl, {job.JobId, kJobActionStop});
    try {
      FAnswers.WriteBuffer(block, CellSize(block));
    } catch (...) {
      FreeCellTree(block);
      throw;
    }
    FreeCellTree(block);
    FTrace.Line({"send", std::to_string(kJobCmdControl), job.JobId, std::to_string(kJobActionStop)});
  }
}

void TManager::Handle(std::int32_t command, const TObjMaker& args) {
  switch (command) {
    case kJobCmdMainWindow:
      FTrace.Line({"recv", "1", std::to_string(args.ReadInteger(1))});
      break;
    case kJobCmdAddJob: {
      TJobLine job;
      job.JobId = args.ReadString(1);
      job.Caption = args.ReadString(2);
      const bool third = args.CellAt(3) != nullptr;
      job.DisplayKind = static_cast<std::uint8_t>(args.ReadInteger(4));
      PConstCell options = args.CellAt(5);
      if (options && CellKind(options) == kCellFlags && CellDataSize(options) >= 1) {
        job.Options = CellData(options)[0];
      }
      const std::int32_t thread = args.ReadInteger(6);
      job.Maximum = args.ReadInteger(7);
      FTrace.Line({"recv", "2", job.JobId, job.Caption, third ? "cell" : "-",
                   std::to_string(job.DisplayKind), std::to_string(job.Options),
                   std::to_string(thread), std::to_string(job.Maximum)});
      FBoard.Add(std::move(job));
      break;
    }
    case kJobCmdProgress: {
      const std::string id = args.ReadString(1);
      const std::string text = args.ReadString(2);
      const std::int32_t position = args.ReadInteger(3);
      FTrace.Line({"recv", "3", id, text, std::to_string(position)});
      FBoard.Progress(id, text, position);
      break;
    }
    case kJobCmdRemoveJob: {
      const std::string id = args.ReadString(1);
      FTrace.Line({"recv", "4", id});
      FBoard.Remove(id);
      break;
    }
    case kJobCmdShutdown:
      FTrace.Line({"recv", "5"});
      FDone = true;
      break;
    default:
      FTrace.Line({"recv", std::to_string(command)});
      break;
  }
}

int TManager::Run() {
  const std::function<bool()> interrupted = [this] { return Interrupted(); };
  int code = 0;
  while (!FDone) {
    bool ended = false;
    PCellTree block = nullptr;
    try {
      block = ReadJobMessage(FCommands, kMaxJobCommandSize, kSliceMs, interrupted, ended);
    } catch (const std::exception& error) {
      FTrace.Line({"error", error.what()});
      WriteStdErr(std::string("zorovidi: ") + error.what());
      code = 1;
      break;
    }
    if (!block) break;  // the program ended, went away or asked us to end
    TObjMaker record(TObjMaker::CreateOn, block, true);
    try {
      const std::int32_t command = record.ReadInteger(1);
      record.EnterChild(2);
      Handle(command, record);
    } catch (const EKRException& error) {
      // A well-framed message with fields of the wrong kinds is skipped.
      FTrace.Line({"error", error.Message});
    }
    FBoard.Draw(kDrawIntervalMs);
  }
  FBoard.Clear();
  return code;
}

int Main(int argc, char** argv) {
  long long commandFd = 0, answerFd = 0, program = 0;
  if (argc != 4 || !ParseNumber(argv[1], 0, INT32_MAX, commandFd) ||
      !ParseNumber(argv[2], 0, INT32_MAX, answerFd) || !ParseNumber(argv[3], 1, INT32_MAX, program) ||
      !IsOpenFor(static_cast<int>(commandFd), O_RDONLY) ||
      !IsOpenFor(static_cast<int>(answerFd), O_WRONLY)) {
    WriteStdErr("zorovidi: менеджер работ запускается программой, работы которой он показывает:");
    WriteStdErr("  zorovidi <канал команд> <канал ответов> <номер процесса программы>");
    return 2;
  }
  ::fcntl(static_cast<int>(commandFd), F_SETFD, FD_CLOEXEC);
  ::fcntl(static_cast<int>(answerFd), F_SETFD, FD_CLOEXEC);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnStopSignal;
  ::sigaction(SIGUSR1, &action, nullptr);
  action.sa_handler = OnResizeSignal;
  ::sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = OnQuitSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  // Ctrl+C on the shared terminal is for the program; the manager goes when the program does.
  ::signal(SIGINT, SIG_IGN);

  TManager manager(static_cast<int>(commandFd), static_cast<int>(answerFd),
                   static_cast<pid_t>(program));
  return manager.Run();
}

}  // namespace
}  // namespace kr::zorovidi

int main(int argc, char** argv) {
  try {
    return kr::zorovidi::Main(argc, argv);
  } catch (const std::exception& error) {
    kr::zorovidi::WriteStdErr(std::string("zorovidi: ") + error.what());
    return 1;
  }
}
