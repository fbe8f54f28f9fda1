/*
 * Runs a child process through repeated kill rounds and judges how it ended. RunCrashRounds splits
 * the rounds into folders and calls back into the test, stopping once gtest records a failure.
 * RunCrashChild reads the child's output through a pipe, counts lines to time the kill, and reaps
 * the child before it reports.
 */
#include "support/crash_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

extern char** environ;

namespace kr::test {

// Empty text counts as unset, but text that does not start with a number gives 0, not the
// fallback.
std::uint32_t EnvNumber(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

TRoundProgress::TRoundProgress(std::uint32_t rounds, std::uint32_t seed, std::uint32_t every)
    : FRounds(rounds), FSeed(seed), FEvery(every == 0 ? 1 : every) {
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
    FTest = std::string(test->test_suite_name()) + "." + test->name();
}

double TRoundProgress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
}

// With 25 rounds and FEvery 10 this prints at rounds 1, 10, 20 and 25. FRound is set before the
// early return because the destructor prints it.
void TRoundProgress::Begin(std::uint32_t round) {
  FRound = round;
  if (round != 1 && round % FEvery != 0 && round != FRounds) return;
  std::fprintf(stderr, "%s: round %u of %u, %.0f s, seed %u\n", FTest.c_str(), round, FRounds,
               Seconds(), FSeed);
  std::fflush(stderr);
}

TRoundProgress::~TRoundProgress() {
  std::fprintf(stderr, "%s: ended in round %u of %u, %.0f s, seed %u\n", FTest.c_str(), FRound,
               FRounds, Seconds(), FSeed);
  std::fflush(stderr);
}

void RunCrashRounds(std::uint32_t rounds, std::uint32_t seed,
                    const std::function<void(std::uint32_t first)>& onFolder,
                    const std::function<void(std::uint32_t round)>& onRound,
                    const std::function<void()>& afterFolder) {
  // A failed ASSERT in a callback only leaves that callback, so the loops have to ask gtest
  // themselves.
  const auto failed = [] { return ::testing::Test::HasFailure(); };
  TRoundProgress progress(rounds, seed);
  for (std::uint32_t first = 1; first <= rounds && !failed(); first += kCrashRoundsPerFolder) {
    onFolder(first);
    // 250 rounds give the folders 1-100, 101-200 and 201-250.
    const std::uint32_t last = std::min(rounds, first + kCrashRoundsPerFolder - 1);
    for (std::uint32_t round = first; round <= last && !failed(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      progress.Begin(round);
      onRound(round);
    }
    if (afterFolder && !failed()) afterFolder();
  }
}

TCrashRound ChooseCrashRound(std::mt19937& random, int maxLines) {
  TCrashRound round;
  if (random() % 4 == 0) {
    round.JournalStep = 1 + static_cast<int>(random() % 5);
    round.KillAfter = std::numeric_limits<int>::max();
    return round;
  }
  // maxLines is a modulus here, so it must be at least 1.
  round.KillAfter = random() % 8 == 0 ? 0 : 1 + static_cast<int>(random() % maxLines);
  round.DelayUs = random() % 3000;
  return round;
}

bool RunCrashChild(const std::vector<std::string>& args, int killAfter, unsigned delayUs,
                   const std::function<void(const std::string&)>& onLine, std::string& failure) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the dup2 copy on its standard
  // output lacks that flag and survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure = "pipe2 failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next; while it stayed open, read would never report end of
  // file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    failure = std::string("posix_spawn failed: ") + std::strerror(spawned);
    return false;
  }
  bool killed = false;
  auto kill = [&] {
    if (killed) return;
    if (delayUs > 0) ::usleep(delayUs);
    ::kill(pid, SIGKILL);
    killed = true;
  };
  if (killAfter == 0) kill();
  int lines = 0;
  std::string pending;
  char buffer[4096];
  // Reading goes on after the kill until end of file, so lines already in the pipe still reach
  // onLine, which can see more than killAfter lines.
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // Generous: a round is tens of milliseconds of work; this only ends a hung child.
    const int ready = ::poll(&p, 1, 60000);
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      failure = "the child made no progress for 60 s";
      break;
    }
    if (ready < 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // A read may stop in mid-line; the rest waits in pending, and a last line without its line
    // break is never handed on.
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      onLine(pending.substr(0, end));
      ++lines;
      pending.erase(0, end + 1);
      if (lines >= killAfter) kill();
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The caller must pass failure in empty: text left from an earlier call would make this run
  // return false too.
  if (!failure.empty()) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    failure = "the child failed with exit code " + std::to_string(WEXITSTATUS(status)) +
              " (its error is on the standard error)";
    return false;
  }
  // SIGKILL passes whoever sent it, so a child that kills itself at a journal step counts as a
  // success.
  if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
    failure = "the child died of signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  return true;
}

}  // namespace kr::test
