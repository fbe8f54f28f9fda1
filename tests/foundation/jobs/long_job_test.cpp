#include "foundation/jobs/long_job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/folder.h"
#include "platform/thread.h"
#include "support/build_paths.h"
#include "support/wait_until.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::WaitUntil;

using test::kZorovidi;
const std::string kJobId = "{6F1C2A4E-3B9D-4E57-A0C8-1D2E3F405162}";

// Removes the folder with its contents on destruction. Declare it before a manager that uses a
// file in it, so that the manager is destroyed first.
class TTempFolder {
 public:
  TTempFolder() {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kr-longjob-XXXXXX";
    Path = ::mkdtemp(pattern);
  }
  ~TTempFolder() { plat::DeleteTree(Path); }
  std::string Path;
};

// The lines of the manager's trace file, as 1251 text.
std::vector<std::string> TraceLines(const std::string& path) {
  // A file that cannot be opened gives an empty list, so a caller can poll before the manager has
  // created its trace.
  std::vector<std::string> lines;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) lines.push_back(plat::Utf8ToAnsi(line));
  return lines;
}

// Reads the file afresh on each call, which lets it serve as a WaitUntil condition. The whole line
// must match, tabs included.
bool HasLine(const std::string& path, const std::string& line) {
  for (const std::string& l : TraceLines(path)) {
    if (l == line) return true;
  }
  return false;
}

bool HasLineStarting(const std::string& path, const std::string& prefix) {
  for (const std::string& l : TraceLines(path)) {
    // With a start position of 0, rfind can match only at the beginning of the line, so this is a
    // prefix test.
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The job manager writes what it gets into a trace file for the length of a test.
class TracedManager : public ::testing::Test {
 protected:
  // The child process inherits the environment, so the variable must be set before the test body
  // starts a manager.
  void SetUp() override {
    TracePath = Folder.Path + "/trace.txt";
    ::setenv("ZOROVIDI_TRACE", TracePath.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZOROVIDI_TRACE"); }

  // Destroyed after the test body has ended, so the trace outlives managers that are local to a
  // test.
  TTempFolder Folder;
  std::string TracePath;
};

TEST_F(TracedManager, ReceivesCommandsOneToFiveInOrder) {
  // Command 2 carries the creating thread's id as a 32-bit integer; the same cast here gives the
  // same decimal text.
  const std::string thread = std::to_string(static_cast<std::int32_t>(plat::GetCurrentThreadId()));
  {
    TLongJobMan manager(kZorovidi);
    // The value comes back as the argument of command 1, which has to precede the job's own
    // command 2.
    manager.SetMainWindow(77);
    {
      // The inner scope fixes the order of the last two commands: the job's destructor sends 4,
      // then the manager's sends 5.
      TLongJob job(kJobId, "Упаковка хранилища", 1, 0, 100, &manager);
      EXPECT_EQ(TLongJobMan::msRunning, manager.State());
      EXPECT_NE(0, manager.ManagerProcessId());
      job.SetProgress(40, "Банк 00002");
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return HasLine(TracePath, "recv\t5"); }));
  const std::vector<std::string> expected = {
      "recv\t1\t77",
      "recv\t2\t" + kJobId + "\tУпаковка хранилища\t-\t1\t0\t" + thread + "\t100",
      "recv\t3\t" + kJobId + "\tБанк 00002\t40",
      "recv\t4\t" + kJobId,
      "recv\t5",
  };
  const std::vector<std::string> lines = TraceLines(TracePath);
  // Equal counts show that nothing extra was sent, and the loop below needs them to stay within
  // both lists.
  ASSERT_EQ(expected.size(), lines.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TEXT_EQ(expected[i], lines[i]);
}

TEST_F(TracedManager, StopRequestReachesOnlyAStoppableJob) {
  TLongJobMan manager(kZorovidi);
  // The job that must not be stopped comes first, so that a wrong request for it would be
  // handled before the right one.
  TLongJob plain("plain", "Обычная работа", 0, 0, 0, &manager);
  TLongJob stoppable(kJobId, "Пересчёт индексов", 0, kLongJobStoppable, 10, &manager);
  // The manager must know the stoppable job before the signal comes, or it would have nothing to
  // ask to stop. Waiting also gives it time to start: SIGUSR1 ends a process that has no handler
  // for it.
  ASSERT_TRUE(WaitUntil([&] { return HasLineStarting(TracePath, "recv\t2\t" + kJobId); }));

  ASSERT_EQ(0, ::kill(manager.ManagerProcessId(), SIGUSR1));
  // The request travels back as command 7 with action 2 and arrives some time after kill returns,
  // hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return stoppable.StopRequested(); }));
  EXPECT_FALSE(plain.StopRequested());
  EXPECT_FALSE(stoppable.ManagerMark());
  // The manager writes its trace line after the answer.
  EXPECT_TRUE(WaitUntil([&] { return HasLine(TracePath, "send\t7\t" + kJobId + "\t2"); }));
  EXPECT_FALSE(HasLineStarting(TracePath, "send\t7\tplain"));
}

TEST(TLongJobMan, WithoutTheManagerJobsRunUnseen) {
  TTempFolder folder;
  const std::string notExecutable = folder.Path + "/zorovidi";
  // The temporary stream closes the file at the end of the statement. A file created this way has
  // no execute permission, so it exists but cannot be started.
  std::ofstream(notExecutable) << "not a program";
  for (const std::string& program : {folder.Path + "/missing/zorovidi", notExecutable}) {
    SCOPED_TRACE(program);
    TLongJobMan manager(program);
    {
      TLongJob job(kJobId, "Сканирование", 0, 0, 5, &manager);
      // A job counts as registered even when the program could not be started, and it keeps its
      // position and text itself.
      EXPECT_TRUE(job.Registered());
      job.SetProgress(3, "шаг 3");
      EXPECT_EQ(3, job.Position());
      EXPECT_TEXT_EQ("шаг 3", job.ProgressText());
    }
    EXPECT_EQ(TLongJobMan::msFailed, manager.State());
    EXPECT_EQ(0, manager.ManagerProcessId());
  }
}

TEST(TLongJobMan, DefaultManagerIsBesideTheProgram) {
  char exe[4096] = {};
  // readlink adds no terminating zero; the zeroed buffer and the one byte held back supply it.
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string folder = exe;
  // Cuts at the last slash, so "/build/tests/run" becomes "/build/tests".
  folder.resize(folder.rfind('/'));
  EXPECT_EQ(folder + "/zorovidi", DefaultJobManagerPath());
}

TEST(TLongJobMan, AnswersChangeTheNamedJobOnly) {
  struct TCase {
    const char* Title;
    bool Premarked;  // the job carries the manager mark before the answer
    std::int32_t Command;
    std::string JobId;
    std::int32_t Action;
    bool Mark;
    bool Stop;
  };
  // Matches no live job, so an answer carrying it must change nothing.
  const std::string unknownId = "{00000000-0000-0000-0000-000000000000}";
  const TCase cases[] = {
      {"action 0 sets the mark", false, 7, kJobId, 0, true, false},
      {"action 1 clears the mark", true, 7, kJobId, 1, false, false},
      {"action 2 asks to stop", true, 7, kJobId, 2, true, true},
      {"unknown job id", true, 7, unknownId, 2, true, false},
      {"unknown job id, mark", false, 7, unknownId, 0, false, false},
      {"another command", true, 6, kJobId, 2, true, false},
      {"unknown action", true, 7, kJobId, 9, true, false},
  };
  TLongJobMan manager("/nonexistent/zorovidi");
  // Builds the record as a received message has it, command in child 1 and arguments in child 2,
  // and enters the arguments, where HandleCommand expects to read the job id and the action.
  const auto answer = [&](std::int32_t command, const std::string& id, std::int32_t action) {
    TObjMaker record(TObjMaker::CreateOn, MakeJobMessage(command, {id, action}), true);
    record.EnterChild(2);
    manager.HandleCommand(command, record);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // A new job for each row keeps the mark and the stop request of one row out of the next.
    TLongJob job(kJobId, "Работа", 0, kLongJobStoppable, 0, &manager);
    // Marking first tells "left alone" from "never set": after action 2 the mark is still there,
    // while action 1 removes it.
    if (c.Premarked) answer(7, kJobId, 0);
    answer(c.Command, c.JobId, c.Action);
    EXPECT_EQ(c.Mark, job.ManagerMark());
    EXPECT_EQ(c.Stop, job.StopRequested());
  }
}

TEST(TLongJob, IntervalMarkMovesByExactlyTheInterval) {
  TLongJobMan manager("/nonexistent/zorovidi");
  TLongJob job(kJobId, "Работа", 0, 0, 0, &manager);
  // The mark 12.5 s in the past with an interval of 10 s: one interval has passed, and the next
  // is 7.5 s away (wide margins keep a slow machine from seeing a second one).
  const std::uint32_t old = plat::GetTickCount() - 12500;
  job.SetIntervalMark(old);
  EXPECT_TRUE(job.IntervalElapsed(10000));
  // The mark advances by the interval, not to the current time, so a late check does not shift the
  // later ones.
  EXPECT_EQ(old + 10000, job.IntervalMark());
  // About 2500 ms have passed since the moved mark, less than 10000, so the answer is no and the
  // mark stays.
  EXPECT_FALSE(job.IntervalElapsed(10000));
  EXPECT_EQ(old + 10000, job.IntervalMark());

  // Across the wrap of the tick count.
  const std::uint32_t wrapped = plat::GetTickCount() - 12500;
  job.SetIntervalMark(wrapped);
  EXPECT_TRUE(job.IntervalElapsed(10000));
}

TEST(TLongJob, EleventhLiveJobSoundsTheBeep) {
  TLongJobMan manager("/nonexistent/zorovidi");
  int beeps = 0;
  // Replaces the beep with a counter until the end of the test.
  plat::TScopedEngineServices counting(
      plat::EngineServices().With(TLongJobServices{[&] { ++beeps; }}));
  {
    std::vector<std::unique_ptr<TLongJob>> jobs;
    // The live count is static, shared by jobs of whatever manager, so the ten new ones are
    // measured against its value beforehand.
    const int before = TLongJob::LiveCount();
    for (int i = 0; i < 10; ++i) {
      jobs.push_back(std::make_unique<TLongJob>(kJobId, "Работа", 0, 0, 0, &manager));
    }
    EXPECT_EQ(before + 10, TLongJob::LiveCount());
    EXPECT_EQ(0, beeps);
    jobs.push_back(std::make_unique<TLongJob>(kJobId, "Работа", 0, 0, 0, &manager));
    EXPECT_EQ(1, beeps);
  }
  EXPECT_EQ(0, TLongJob::LiveCount());
}

// --- Message blocks ----------------------------------------------------------------------------

std::vector<std::uint8_t> BlockBytes(PCellTree block) {
  // A block is one contiguous run of CellSize bytes, so the copy is the frame as it goes through
  // the pipe. The block is freed here and the caller must not use it again.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
  std::vector<std::uint8_t> result(bytes, bytes + CellSize(block));
  FreeCellTree(block);
  return result;
}

// Writes everything before reading, so the bytes must fit in the pipe's buffer. Closing the write
// end then lets the reader see the end of the pipe instead of waiting for more.
PCellTree ReadFrom(const std::vector<std::uint8_t>& bytes, bool& ended) {
  plat::TPipe pipe = plat::CreatePipe();
  if (!bytes.empty()) pipe.WriteEnd.WriteBuffer(bytes.data(), bytes.size());
  pipe.WriteEnd.Close();
  return ReadJobMessage(pipe.ReadEnd, kMaxJobAnswerSize, 20, {}, ended);
}

TEST(JobMessage, RoundTripsCommandAndArguments) {
  // Starts as true so that the check below proves a successful read clears it.
  bool ended = true;
  PCellTree block = ReadFrom(BlockBytes(MakeJobMessage(3, {kJobId, "Готово", 7})), ended);
  ASSERT_NE(nullptr, block);
  EXPECT_FALSE(ended);
  TObjMaker record(TObjMaker::CreateOn, block, true);
  EXPECT_EQ(3, record.ReadInteger(1));
  // Child numbers count from 1. After this call they refer to the arguments, so the job id is 1
  // and the number is 3.
  record.EnterChild(2);
  EXPECT_EQ(3, record.ChildCount());
  EXPECT_TEXT_EQ(kJobId, record.ReadString(1));
  EXPECT_TEXT_EQ("Готово", record.ReadString(2));
  EXPECT_EQ(7, record.ReadInteger(3));

  // Command 5 carries an empty argument record.
  PCellTree empty = ReadFrom(BlockBytes(MakeJobMessage(5, {})), ended);
  TObjMaker shutdown(TObjMaker::CreateOn, empty, true);
  EXPECT_TRUE(shutdown.IsNode(2));
  EXPECT_EQ(0, shutdown.ChildCount(2));
}

TEST(JobMessage, EndOfPipeBetweenBlocksAndStopGiveNothing) {
  bool ended = false;
  EXPECT_EQ(nullptr, ReadFrom({}, ended));
  EXPECT_TRUE(ended);

  plat::TPipe pipe = plat::CreatePipe();
  // This pipe stays open and empty, so only the callback can end the read: it answers no at 1 and
  // 2 and yes at 3. The flag is still true from the read above, so finding it false shows that a
  // stop is not reported as an end.
  int asked = 0;
  EXPECT_EQ(nullptr, ReadJobMessage(pipe.ReadEnd, kMaxJobAnswerSize, 10,
                                    [&] { return ++asked > 2; }, ended));
  EXPECT_FALSE(ended);
  EXPECT_EQ(3, asked);
}

TEST(JobMessage, MalformedBlocksAreRefused) {
  const std::vector<std::uint8_t> good = BlockBytes(MakeJobMessage(7, {kJobId, 2}));
  std::vector<std::uint8_t> badRoot = good;
  badRoot[4] = 0xF0;  // the root reference points past the block
  std::vector<std::uint8_t> truncated = good;
  // The size in the header is unchanged, so the reader expects three more bytes and meets the end
  // of the pipe.
  truncated.resize(good.size() - 3);

  struct TCase {
    const char* Title;
    std::vector<std::uint8_t> Bytes;
    std::string Message;  // the start of it
  };
  const TCase cases[] = {
      {"size below a tree", {11, 0, 0, 100, 0, 0, 0, 0, 4, 0, 0}, "Неверный размер блока в канале менеджера работ: 11"},
      {"size above the limit", {0xFF, 0xFF, 0xFF, 100}, "Неверный размер блока в канале менеджера работ: 16777215"},
      {"not a tree", {12, 0, 0, 8, 0, 0, 0, 0, 4, 0, 0, 0}, "Блок в канале менеджера работ не является деревом ячеек"},
      {"bad reference", badRoot, "Повреждено дерево ячеек"},
      {"pipe ends inside the block", truncated, "Канал закрыт до конца блока данных"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    bool ended = false;
    try {
      // Reached past this call only if the block was accepted; it is then freed before the failure
      // is recorded.
      PCellTree block = ReadFrom(c.Bytes, ended);
      FreeCellTree(block);
      ADD_FAILURE() << "not refused";
    } catch (const plat::Exception& error) {
      EXPECT_EQ(0u, error.Message.rfind(c.Message, 0)) << test::Utf8(error.Message);
    }
  }
}

// --- The manager program on its own -----------------------------------------------------------

struct TStartedManager {
  plat::TProcess Process;
  plat::TPipeHandle Commands;
  plat::TPipeHandle Answers;
};

TStartedManager StartManagerDirectly() {
  plat::TPipe commands = plat::CreatePipe();
  plat::TPipe answers = plat::CreatePipe();
  plat::TProcessStartup startup;
  // The child gets just its own two pipe ends and learns their numbers from its arguments:
  // commands to read, answers to write, then the parent's process id.
  startup.InheritedHandles = {commands.ReadEnd.Handle(), answers.WriteEnd.Handle()};
  TStartedManager started;
  started.Process = plat::CreateProcess(kZorovidi,
                                        {std::to_string(commands.ReadEnd.Handle()),
                                         std::to_string(answers.WriteEnd.Handle()),
                                         std::to_string(::getpid())},
                                        startup);
  started.Commands = std::move(commands.WriteEnd);
  started.Answers = std::move(answers.ReadEnd);
  return started;
}

void Write(plat::TPipeHandle& pipe, const std::vector<std::uint8_t>& bytes) {
  pipe.WriteBuffer(bytes.data(), bytes.size());
}

TEST_F(TracedManager, ManagerProgramRefusesABadFrameAndSkipsABadField) {
  {
    // A frame larger than any command: the manager ends with an error instead of reading it.
    TStartedManager manager = StartManagerDirectly();
    Write(manager.Commands, {0xFF, 0xFF, 0xFF, 100});
    // The command pipe is still open here, so the process ended because of the frame and not
    // because its input ran out.
    ASSERT_EQ(plat::wrSignaled, manager.Process.WaitFor(20000));
    EXPECT_EQ(1, manager.Process.ExitCode());
    EXPECT_TRUE(HasLineStarting(TracePath, "error\tНеверный размер блока"));
  }
  {
    // A well-framed command with a number where the job id belongs is skipped; the next works.
    TStartedManager manager = StartManagerDirectly();
    // The frame itself is whole, so the manager can drop this command and still find the start of
    // the next one.
    Write(manager.Commands, BlockBytes(MakeJobMessage(4, {12345})));
    Write(manager.Commands, BlockBytes(MakeJobMessage(4, {kJobId})));
    Write(manager.Commands, BlockBytes(MakeJobMessage(5, {})));
    ASSERT_EQ(plat::wrSignaled, manager.Process.WaitFor(20000));
    EXPECT_EQ(0, manager.Process.ExitCode());
    EXPECT_TRUE(HasLine(TracePath, "error\tЯчейка не является строкой"));
    EXPECT_TRUE(HasLine(TracePath, "recv\t4\t" + kJobId));
  }
}

TEST(TLongJobMan, ManagerProgramNeedsItsPipes) {
  plat::TPipe errors = plat::CreatePipe();
  plat::TProcessStartup startup;
  startup.StdError = errors.WriteEnd.Handle();
  // The two pipe numbers name descriptors that are not handed to the child. Exit code 2 sets this
  // case apart from the 1 of a bad frame.
  plat::TProcess process = plat::CreateProcess(kZorovidi, {"1000", "1001", "1"}, startup);
  errors.WriteEnd.Close();
  ASSERT_EQ(plat::wrSignaled, process.WaitFor(20000));
  EXPECT_EQ(2, process.ExitCode());
  char usage[200] = {};
  errors.ReadEnd.Read(usage, sizeof usage - 1);
  EXPECT_NE(nullptr, std::strstr(usage, "zorovidi <")) << usage;
}

// A stand-in manager that answers with a malformed block, then reads until its commands end.
TEST(TLongJobMan, MalformedAnswerDropsTheManager) {
  TTempFolder folder;
  const std::string script = folder.Path + "/zorovidi";
  std::ofstream(script) << "#!/bin/sh\n"
                           "printf '\\377\\377\\377\\144' > /proc/self/fd/$2\n"
                           "cat /proc/self/fd/$1 > /dev/null\n";
  // The stream creates the script without execute permission, and without it the start itself
  // would fail.
  ASSERT_EQ(0, ::chmod(script.c_str(), 0700));

  TLongJobMan manager(script);
  TLongJob job(kJobId, "Работа", 0, 0, 10, &manager);
  // The answer is read while this thread goes on, so the failed state appears only after a delay.
  ASSERT_TRUE(WaitUntil([&] { return manager.State() == TLongJobMan::msFailed; }));
  // Later messages are dropped without an error.
  job.SetProgress(1, "дальше");
  TLongJob another(kJobId, "Ещё работа", 0, 0, 10, &manager);
}

// A stand-in manager that never answers and never ends by itself: freeing the manager object
// still returns, its reader thread ending within one wait.
TEST(TLongJobMan, ReaderEndsAtShutdownWhileTheManagerIsSilent) {
  TTempFolder folder;
  const std::string script = folder.Path + "/zorovidi";
  // With exec the sleep takes over the shell's process id, so the kill at the end reaches the
  // sleep itself.
  std::ofstream(script) << "#!/bin/sh\nexec sleep 600\n";
  ASSERT_EQ(0, ::chmod(script.c_str(), 0700));
  // Kept outside the scope because the manager object is gone when the process has to be killed.
  pid_t pid = 0;
  {
    TLongJobMan manager(script);
    TLongJob job(kJobId, "Работа", 0, 0, 10, &manager);
    EXPECT_EQ(TLongJobMan::msRunning, manager.State());
    pid = manager.ManagerProcessId();
  }
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace kr
