/*
 * Announces long operations to a separate manager program over two pipes and applies its answers
 * to the jobs. Each job's constructor, SetProgress and destructor go through the link object,
 * whose Send packs the command into a block, starts the program if needed and writes. A reader
 * thread takes blocks off the answer pipe and sets flags in the job with the named id. One lock
 * guards the job list, the state changes and the writes; methods holding it call others that take
 * it again, so it has to be re-entrant. Once failed, the link stays failed.
 */
#include "foundation/jobs/long_job.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace kr {

namespace {

// How long the reader thread waits for the manager before it looks at its stop flag again.
constexpr std::uint32_t kReadSliceMs = 200;

// A tree block holds at least its header, the root reference and the user-data header.
constexpr std::uint32_t kMinMessageSize = 12;

std::atomic<int> gLiveJobs{0};

// Only a terminal gets the bell, so a redirected error stream is not given a stray control
// character.
void TerminalBell() {
  if (::isatty(STDERR_FILENO) == 1) {
    const char bell = '\a';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, &bell, 1);
  }
}

void SoundBeep() {
  if (const std::function<void()>& beep = plat::ServicePart<TLongJobServices>().Beep) {
    beep();
  } else {
    TerminalBell();
  }
}

// Frees the cells among arguments that were never handed to a tree.
void FreeArgumentCells(std::initializer_list<TMakerValue> arguments) {
  for (const TMakerValue& value : arguments) {
    if (value.Kind() == TMakerValue::TKind::Cell) {
      PCell cell = value.Cell();
      FreeCellAndNil(cell);
    }
  }
}

// Reads count bytes, waiting in slices; false when stopped first.
bool ReadSliced(plat::TPipeHandle& pipe, std::uint8_t* bytes, std::size_t count,
                std::uint32_t sliceMs, const std::function<bool()>& stopped) {
  // Bytes already in the pipe are taken at once; only an empty pipe is waited on, for a single
  // byte and at most one slice, so the stop check comes round regularly. For 100 bytes with 40
  // ready: 40 are read, the 41st is waited for, then up to 59 more are taken.
  std::size_t done = 0;
  while (done < count) {
    if (stopped && stopped()) return false;
    const std::size_t available = std::min<std::size_t>(pipe.BytesAvailable(), count - done);
    if (available == 0) {
      if (pipe.ReadBuffer(bytes + done, 1, sliceMs)) ++done;
      continue;
    }
    pipe.ReadBuffer(bytes + done, available);
    done += available;
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  return plat::FileExists(path) && ::access(plat::ToSystemPath(path).c_str(), X_OK) == 0;
}

}  // namespace

// --- Message blocks --------------------------------------------------------------------------

PCellTree MakeJobMessage(std::int32_t command, std::initializer_list<TMakerValue> arguments) {
  // The arguments' cells belong to nobody until WriteValues gets them, so a failure while writing
  // the command has to free them here. The caller frees the returned block.
  TObjMaker maker(TObjMaker::CreateNew);
  try {
    maker.WriteInteger(1, command);
  } catch (...) {
    FreeArgumentCells(arguments);
    throw;
  }
  if (arguments.size() == 0) {
    maker.SetCellAt(2, MakeCell(kCellNode, nullptr, 0));  // an empty argument record
  } else {
    maker.WriteValues(2, arguments);
  }
  return maker.DetachTree(true);
}

PCellTree ReadJobMessage(plat::TPipeHandle& pipe, std::uint32_t maxSize, std::uint32_t sliceMs,
                         const std::function<bool()>& stopped, bool& ended) {
  ended = false;
  // The first byte is read apart from the rest because only there is the end of the pipe a normal
  // ending; later it means a block cut short, and the error goes up.
  std::uint8_t header[4];
  for (;;) {
    if (stopped && stopped()) return nullptr;
    try {
      if (pipe.ReadBuffer(header, 1, sliceMs)) break;
    } catch (const plat::EPipeError& error) {
      if (error.ErrorCode != 0) throw;
      ended = true;  // the writer closed its end between blocks
      return nullptr;
    }
  }
  if (!ReadSliced(pipe, header + 1, 3, sliceMs, stopped)) return nullptr;

  // The size counts the header too. Bytes 2C 01 00 give 300: a 300-byte block is allocated, the 4
  // header bytes are copied in and 296 are still to be read.
  const std::uint32_t size = LoadLE24(header);
  if (size < kMinMessageSize || size > maxSize) {
    RaiseErrorFmt("Неверный размер блока в канале менеджера работ: %u", {size});
  }
  if (header[3] != kCellTree) {
    RaiseError("Блок в канале менеджера работ не является деревом ячеек");
  }
  std::vector<std::uint8_t> block(size);
  std::memcpy(block.data(), header, sizeof header);
  if (!ReadSliced(pipe, block.data() + 4, size - 4, sliceMs, stopped)) return nullptr;
  // The bytes come from another process, so their structure is checked before ReadCellFromBytes
  // walks them.
  CheckCellTreeBlock(block.data(), block.size());
  return ReadCellFromBytes(block.data(), block.size());
}

// --- TLongJob --------------------------------------------------------------------------------

TLongJob::TLongJob(std::string jobId, std::string caption, std::uint8_t displayKind,
                   std::uint8_t options, std::int32_t maximum, TLongJobMan* manager)
    : FJobId(std::move(jobId)),
      FCaption(std::move(caption)),
      FDisplayKind(displayKind),
      FOptions(options),
      FMaximum(maximum),
      FManager(manager ? manager : &LongJobMan()) {
  // The eleventh live job is the first to beep. If AddJob raises, the destructor will not run for
  // the half-made job, so the count is taken back in the handler.
  if (++gLiveJobs > 10) SoundBeep();
  try {
    FManager->AddJob(this);
  } catch (...) {
    --gLiveJobs;
    throw;
  }
  // Set only after the manager has taken the job. The manager's destructor clears it, which keeps
  // a job that outlives its manager from calling through FManager.
  FRegistered = true;
  FIntervalMark = plat::GetTickCount();
}

TLongJob::~TLongJob() {
  --gLiveJobs;
  if (FRegistered) {
    try {
      FManager->RemoveJob(this);
    } catch (...) {
      // The end of a job is announced on a best-effort basis: the job itself is over.
    }
  }
}

// Stored before sending because Progress reads both values from the job; they stay stored even
// when the message is dropped.
void TLongJob::SetProgress(std::int32_t position, std::string_view text) {
  FPosition = position;
  FProgressText.assign(text);
  if (FRegistered) FManager->Progress(this);
}

// With the mark at 1000 and an interval of 500, a call at 1620 gives true and moves the mark to
// 1500, so the next is due at 2000, not 2120. After a long gap, successive calls give true until
// the mark has caught up.
bool TLongJob::IntervalElapsed(std::uint32_t milliseconds) {
  if (TicksBetween(FIntervalMark, plat::GetTickCount()) < milliseconds) return false;
  FIntervalMark += milliseconds;
  return true;
}

int TLongJob::LiveCount() { return gLiveJobs.load(); }

// --- TReadThread -----------------------------------------------------------------------------

TReadThread::TReadThread(TLongJobMan* manager, plat::TPipeHandle* answerPipe)
    : TNamedThread("LongJobReader"), FManager(manager), FAnswerPipe(answerPipe) {}

void TReadThread::Execute() {
  TNamedThread::Execute();
  const std::function<bool()> stopped = [this] { return Terminated(); };
  for (;;) {
    bool ended = false;
    PCellTree block = nullptr;
    try {
      block = ReadJobMessage(*FAnswerPipe, kMaxJobAnswerSize, kReadSliceMs, stopped, ended);
    } catch (...) {
      // A failed read or a malformed block: the stream cannot be trusted any more.
      FManager->AnswerPipeEnded();
      throw;
    }
    // No block means either a stop request or the end of the pipe. Only the latter fails the link;
    // a stop comes from the link's destructor, which closes things down itself.
    if (!block) {
      if (ended) FManager->AnswerPipeEnded();
      return;
    }
    TObjMaker record(TObjMaker::CreateOn, block, true);
    try {
      const std::int32_t command = record.ReadInteger(1);
      // From here on, field numbers count within the argument record, as HandleCommand expects.
      record.EnterChild(2);
      FManager->HandleCommand(command, record);
    } catch (const EKRException&) {
      // A well-framed answer with fields of the wrong kinds is skipped.
    }
  }
}

// --- TLongJobMan -----------------------------------------------------------------------------

TLongJobMan::TLongJobMan(std::string managerProgram) : FManagerProgram(std::move(managerProgram)) {}

TLongJobMan::~TLongJobMan() {
  // The reader ends first (within one read slice), so that the manager's going away is not met
  // as a failed read while the process ends: at the program's end the raise would be logged
  // through libraries whose state is already gone. Joined before the pointer is cleared: the
  // thread looks at it.
  if (FReadThread) {
    FReadThread->Terminate();
    // Waited for without holding FLock: the reader takes that lock in HandleCommand and
    // AnswerPipeEnded, and would otherwise block this wait for ever.
    FReadThread->WaitFor(plat::INFINITE);
  }
  FReadThread.reset();
  {
    plat::TCriticalSectionGuard guard(FLock);
    if (FState == msRunning) {
      try {
        Send(kJobCmdShutdown, {});
      } catch (...) {
      }
    }
    for (TLongJob* job : FJobs) job->FRegistered = false;
    FJobs.clear();
    FCommandWrite.Close();  // the manager sees the end of its commands
  }
  ClosePipes();
}

// Some ends are already closed by StartManager, Fail or the destructor when this runs, so closing
// an end twice has to be harmless.
void TLongJobMan::ClosePipes() {
  FManagerCommandRead.Close();
  FCommandWrite.Close();
  FAnswerRead.Close();
  FManagerAnswerWrite.Close();
}

// The caller holds the lock. StartManager returns at once in this state, so the program is not
// launched a second time.
void TLongJobMan::Fail() {
  FState = msFailed;
  // The reader thread may still read the answer pipe; it ends when the manager, seeing the end
  // of its commands, goes away.
  FManagerCommandRead.Close();
  FCommandWrite.Close();
  FManagerAnswerWrite.Close();
  if (!FReadThread) FAnswerRead.Close();
}

void TLongJobMan::AnswerPipeEnded() {
  plat::TCriticalSectionGuard guard(FLock);
  if (FState == msRunning) Fail();
}

// With no manager running, Send returns normally and the job stays listed. If Send raises,
// pop_back removes the right entry because the lock has been held since the push.
void TLongJobMan::AddJob(TLongJob* job) {
  plat::TCriticalSectionGuard guard(FLock);
  FJobs.push_back(job);
  try {
    Send(kJobCmdAddJob,
         {job->FJobId, job->FCaption, nullptr, static_cast<std::int32_t>(job->FDisplayKind),
          MakeCell(kCellFlags, &job->FOptions, 1),
          static_cast<std::int32_t>(plat::GetCurrentThreadId()), job->FMaximum});
  } catch (...) {
    FJobs.pop_back();
    throw;
  }
}

void TLongJobMan::Progress(TLongJob* job) {
  plat::TCriticalSectionGuard guard(FLock);
  Send(kJobCmdProgress, {job->FJobId, job->FProgressText, job->FPosition});
}

void TLongJobMan::RemoveJob(TLongJob* job) {
  plat::TCriticalSectionGuard guard(FLock);
  // Taken off the list before sending, so that a raising Send leaves no pointer to a job about to
  // be destroyed.
  const auto found = std::find(FJobs.begin(), FJobs.end(), job);
  if (found != FJobs.end()) FJobs.erase(found);
  Send(kJobCmdRemoveJob, {job->FJobId});
}

void TLongJobMan::Send(std::int32_t command, std::initializer_list<TMakerValue> arguments) {
  PCellTree block = MakeJobMessage(command, arguments);
  // Frees the block on each way out: after the write, on the early return and when something
  // raises.
  struct TFree {
    PCellTree& Block;
    ~TFree() { FreeCellTree(Block); }
  } freeBlock{block};

  plat::TCriticalSectionGuard guard(FLock);
  // On the first message this also sends command 1 through a nested Send, so the main window
  // reaches the manager before the message being sent here.
  StartManager();
  if (FState != msRunning) return;
  try {
    FCommandWrite.WriteBuffer(block, CellSize(block));
  } catch (...) {
    Fail();  // a manager that went away is not started again
    throw;
  }
}

void TLongJobMan::StartManager() {
  plat::TCriticalSectionGuard guard(FLock);
  if (FState != msNotStarted && FState != msStarting) return;
  FState = msStarting;
  try {
    plat::TPipe command = plat::CreatePipe();
    plat::TPipe answer = plat::CreatePipe();
    FManagerCommandRead = std::move(command.ReadEnd);
    FCommandWrite = std::move(command.WriteEnd);
    FAnswerRead = std::move(answer.ReadEnd);
    FManagerAnswerWrite = std::move(answer.WriteEnd);

    if (!IsExecutableFile(FManagerProgram)) RaiseError("Отсутствует менеджер работ");

    plat::TProcessStartup startup;
    // The descriptor numbers go to the program as text in its arguments, so these same two ends
    // are the ones listed for it to inherit.
    startup.InheritedHandles = {FManagerCommandRead.Handle(), FManagerAnswerWrite.Handle()};
    try {
      FProcess = plat::CreateProcess(FManagerProgram,
                                     {std::to_string(FManagerCommandRead.Handle()),
                                      std::to_string(FManagerAnswerWrite.Handle()),
                                      std::to_string(::getpid())},
                                     startup);
    } catch (const plat::EProcessError&) {
      RaiseError("CreateProcess");
    }
    // Can only follow CreateProcess, which hands these ends over.
    FManagerCommandRead.Close();
    FManagerAnswerWrite.Close();

    // The lock is held here, so a reader that meets the end of the pipe at once waits in
    // AnswerPipeEnded until the state is settled.
    FReadThread.reset(new TReadThread(this, &FAnswerRead));
    FReadThread->Start();
    // Has to precede the Send: its nested StartManager lets msStarting through and would launch
    // the program again.
    FState = msRunning;
    Send(kJobCmdMainWindow, {static_cast<std::int32_t>(FMainWindow)});
  } catch (...) {
    // Nothing reaches the user: jobs go on unseen.
    Fail();
  }
}

void TLongJobMan::HandleCommand(std::int32_t command, const TObjMaker& record) {
  if (command != kJobCmdControl) return;
  const std::string jobId = record.ReadString(1);
  const std::int32_t action = record.ReadInteger(2);
  // Held while the flag is set, since a job's destructor waits for this lock in RemoveJob and so
  // cannot free the job meanwhile. If several jobs share an id, the first listed gets the action.
  plat::TCriticalSectionGuard guard(FLock);
  const auto found = std::find_if(FJobs.begin(), FJobs.end(),
                                  [&](const TLongJob* job) { return job->FJobId == jobId; });
  if (found == FJobs.end()) return;
  switch (action) {
    case kJobActionSetMark: (*found)->FManagerMark = true; break;
    case kJobActionClearMark: (*found)->FManagerMark = false; break;
    case kJobActionStop: (*found)->FStopRequested = true; break;
    default: break;
  }
}

pid_t TLongJobMan::ManagerProcessId() const {
  plat::TCriticalSectionGuard guard(FLock);
  return FState == msRunning ? FProcess.ProcessId() : 0;
}

// --- Process-wide --------------------------------------------------------------------------

TLongJobMan& LongJobMan() {
  static TLongJobMan manager(DefaultJobManagerPath());
  return manager;
}

std::string DefaultJobManagerPath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminating zero and cuts a long path silently, so a completely filled buffer
  // counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    return plat::ResolvePath("zorovidi");
  }
  const std::string program = plat::FromSystemPath(std::string_view(buffer, length));
  const std::size_t slash = program.rfind('/');
  // "/opt/app/prog" gives "/opt/app/zorovidi"; "/prog" leaves an empty folder and gives
  // "/zorovidi".
  const std::string folder = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
  return (folder.empty() ? std::string("/") : folder + "/") + "zorovidi";
}

}  // namespace kr
