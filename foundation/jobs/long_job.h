// Long jobs: operations that show their caption and progress in the job manager, a program of
// its own ("zorovidi" beside the program file) that the process starts at the first message and
// talks to over two pipes. Without that program every message is dropped and jobs run unseen.
//
// Messages, both ways: one record of the record maker packed into one cell-tree block and sent
// as the block's bytes (the block's 4-byte header carries its total size in the low 24 bits).
// Child 1 of the record is the command (INT), child 2 the argument record whose children 1, 2,
// ... are the arguments.
//
//   to the manager                                           from the manager
//   1  main window handle (INT)                              7  job id (STR), action (INT):
//   2  job id, caption, none, display kind (INT),               0 sets the manager mark,
//      options (FLAGS of 1 byte), thread id, maximum            1 clears it, 2 asks the job
//   3  job id, progress text, position                          to stop
//   4  job id
//   5  nothing (the job manager object goes away)
//
// The manager gets its ends of the pipes as descriptors named on its command line:
// "<program> <command read fd> <answer write fd> <this process id>".
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/named_thread.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/root_object.h"
#include "platform/engine_services.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/sync.h"

namespace kr {

class TLongJobMan;

// The options bit of a job that honours stop requests.
inline constexpr std::uint8_t kLongJobStoppable = 4;

// Command numbers of the job-manager pipes.
inline constexpr std::int32_t kJobCmdMainWindow = 1;
inline constexpr std::int32_t kJobCmdAddJob = 2;
inline constexpr std::int32_t kJobCmdProgress = 3;
inline constexpr std::int32_t kJobCmdRemoveJob = 4;
inline constexpr std::int32_t kJobCmdShutdown = 5;
inline constexpr std::int32_t kJobCmdControl = 7;

// Actions of command 7.
inline constexpr std::int32_t kJobActionSetMark = 0;
inline constexpr std::int32_t kJobActionClearMark = 1;
inline constexpr std::int32_t kJobActionStop = 2;

// The largest message block each side accepts: the manager's answers are a few dozen bytes,
// the engine's commands carry captions and progress texts.
inline constexpr std::uint32_t kMaxJobAnswerSize = 0x10000;
inline constexpr std::uint32_t kMaxJobCommandSize = kMaxCellSize;

// One long operation, announced from construction to destruction. Jobs may be made and advanced
// on any thread; the manager's reader thread sets the stop request and the manager mark while
// the owner runs, and the owner reads the stop request between steps of its work.
class TLongJob : public TObject {
 public:
  // Counts the job (more than 10 live jobs sound the system beep), announces it to the manager
  // (the process-wide one when `manager` is nil) and sets the interval mark to now. A failed
  // write to a running manager raises, and the job is not made.
  TLongJob(std::string jobId, std::string caption, std::uint8_t displayKind, std::uint8_t options,
           std::int32_t maximum, TLongJobMan* manager = nullptr);
  // Uncounts the job and announces its end; never raises.
  ~TLongJob() override;
  TLongJob(const TLongJob&) = delete;
  TLongJob& operator=(const TLongJob&) = delete;

  // Stores both and sends the progress; a failed write to a running manager raises.
  void SetProgress(std::int32_t position, std::string_view text);
  // True when at least `milliseconds` passed since the interval mark; the mark then moves on by
  // exactly that interval, so a late call does not shift the following ones.
  bool IntervalElapsed(std::uint32_t milliseconds);

  bool Registered() const { return FRegistered; }
  const std::string& ProgressText() const { return FProgressText; }
  const std::string& JobId() const { return FJobId; }
  const std::string& Caption() const { return FCaption; }
  std::uint8_t DisplayKind() const { return FDisplayKind; }
  std::uint8_t Options() const { return FOptions; }
  std::int32_t Maximum() const { return FMaximum; }
  std::int32_t Position() const { return FPosition; }
  bool StopRequested() const { return FStopRequested.load(); }
  bool ManagerMark() const { return FManagerMark.load(); }
  std::uint32_t IntervalMark() const { return FIntervalMark; }
  void SetIntervalMark(std::uint32_t ticks) { FIntervalMark = ticks; }

  // The number of live jobs in the process.
  static int LiveCount();

 private:
  friend class TLongJobMan;

  bool FRegistered = false;
  std::string FProgressText;
  std::string FJobId;
  std::string FCaption;
  std::uint8_t FDisplayKind = 0;
  std::uint8_t FOptions = 0;
  std::int32_t FMaximum = 0;
  std::int32_t FPosition = 0;
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FManagerMark{false};
  std::uint32_t FIntervalMark = 0;
  TLongJobMan* FManager = nullptr;
};

// Reads the manager's answers and hands them to the manager object. Waits in slices of 200 ms
// so that it ends soon after it is told to; the end of the pipe or a malformed block ends it.
class TReadThread : public TNamedThread {
 public:
  TReadThread(TLongJobMan* manager, plat::TPipeHandle* answerPipe);

 protected:
  void Execute() override;

 private:
  TLongJobMan* FManager;
  plat::TPipeHandle* FAnswerPipe;
};

// The link to the job manager: starts it at the first message, writes the commands, keeps the
// jobs for its answers. One per process (LongJobMan); tests may make their own.
class TLongJobMan : public TObject {
 public:
  enum TState : std::uint8_t { msNotStarted = 0, msStarting = 1, msRunning = 2, msFailed = 3 };

  // `managerProgram` is the engine path of the job-manager program.
  explicit TLongJobMan(std::string managerProgram);
  // Sends command 5 when the manager runs, ends the reader thread and closes the pipes; jobs
  // still alive are forgotten (their end is not announced). Never raises.
  ~TLongJobMan() override;
  TLongJobMan(const TLongJobMan&) = delete;
  TLongJobMan& operator=(const TLongJobMan&) = delete;

  // Under the lock: adds the job and sends command 2; on a failed write the job is taken out
  // again and the error raised.
  void AddJob(TLongJob* job);
  // Under the lock: sends command 3.
  void Progress(TLongJob* job);
  // Under the lock: sends command 4 and removes the job.
  void RemoveJob(TLongJob* job);
  // Builds the record, starts the manager when it has not been tried yet, and writes the block;
  // dropped when the manager could not be started or has ended. A failed write raises the pipe
  // error; the manager is then treated as ended. Cells among the arguments are taken over.
  void Send(std::int32_t command, std::initializer_list<TMakerValue> arguments);
  // Starts the manager unless that was tried before; failures are absorbed (state failed).
  void StartManager();
  // Under the lock: command 7 as above; an unknown job id or another command changes nothing.
  // `record` stands on the argument record.
  void HandleCommand(std::int32_t command, const TObjMaker& record);

  // The application's main window, passed on in command 1 (set before the first job).
  void SetMainWindow(std::uint32_t handle) { FMainWindow = handle; }
  std::uint32_t MainWindow() const { return FMainWindow; }
  TState State() const { return FState.load(); }
  const std::string& ManagerProgram() const { return FManagerProgram; }
  // The manager's process id while it runs, else 0.
  pid_t ManagerProcessId() const;

 private:
  friend class TReadThread;

  // State failed and the command pipe closed, so the manager ends; under the lock.
  void Fail();
  // The reader thread met the end of the answers or a block it cannot trust.
  void AnswerPipeEnded();
  void ClosePipes();

  std::vector<TLongJob*> FJobs;  // not owning
  mutable plat::TCriticalSection FLock;
  std::atomic<TState> FState{msNotStarted};
  std::string FManagerProgram;
  // The manager's ends are handed to it and closed here once it runs, so that either side
  // sees the other's end as the end of the pipe instead of waiting for ever.
  plat::TPipeHandle FManagerCommandRead;
  plat::TPipeHandle FCommandWrite;
  plat::TPipeHandle FAnswerRead;
  plat::TPipeHandle FManagerAnswerWrite;
  plat::TProcess FProcess;
  plat::TThreadPtr<TReadThread> FReadThread;
  std::uint32_t FMainWindow = 0;
};

// The process-wide job manager link, made at the first use and freed at the process end.
TLongJobMan& LongJobMan();

// The job-manager program beside the program file: "<program folder>/zorovidi".
std::string DefaultJobManagerPath();

// The system beep a crowd of live jobs sounds: a part of the engine services record (platform/
// engine_services.h) that only tests fill; empty: a bell on a terminal's standard error.
struct TLongJobServices {
  std::function<void()> Beep;
};

// --- Message blocks (shared with the manager program) ------------------------------------------

// A packed block of the command with its arguments (cells among them taken over).
PCellTree MakeJobMessage(std::int32_t command, std::initializer_list<TMakerValue> arguments);

// Reads one message block of at most `maxSize` bytes from the pipe, waiting in slices of
// `sliceMs`. Gives nil when `stopped` (asked before each slice; may be empty) says so, dropping
// a block begun, and nil with `ended` set when the pipe ended before a block began. A size
// outside 12..maxSize (checked before anything is allocated), a block that is not a well-formed
// cell tree, or the end of the pipe inside a block raises.
PCellTree ReadJobMessage(plat::TPipeHandle& pipe, std::uint32_t maxSize, std::uint32_t sliceMs,
                         const std::function<bool()>& stopped, bool& ended);

}  // namespace kr
