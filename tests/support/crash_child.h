// The parent side of the crash tests: runs a child program that reports its progress one line at
// a time on its standard output, and kills it with SIGKILL at a chosen moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kr::test {

// A number from the environment (KR_CRASH_ROUNDS, KR_CRASH_SEED); `fallback` when it is unset.
std::uint32_t EnvNumber(const char* name, std::uint32_t fallback);

// A start of the store loads every bank file of its work area, its archive and its check points;
// the small banks of the test folders hold a few objects or one journal record each, and some
// folders make no check points after the first. Over hundreds of rounds the files, and every
// start's time with them, would grow with the rounds. A kill test's longer run goes on over a
// fresh folder after this many rounds, so that a round costs the same at round 1000 as at round
// 10, and each folder's rounds prove what the first folder's do.
inline constexpr std::uint32_t kCrashRoundsPerFolder = 100;

// Where the running test's rounds are, on the standard error: "<Suite.Test>: round r of n, t s,
// seed s" at the first
// round, every `every`-th and the last, and a closing line with the round it ended in (a failed
// round ends the run too). A run by hand of many rounds shows how far it got, and one that dies
// outright (an abort, a sanitizer's report) names the rounds it passed and the seed that repeats
// it.
class TRoundProgress {
 public:
  TRoundProgress(std::uint32_t rounds, std::uint32_t seed, std::uint32_t every = 10);
  ~TRoundProgress();
  TRoundProgress(const TRoundProgress&) = delete;
  TRoundProgress& operator=(const TRoundProgress&) = delete;
  // At the start of each round.
  void Begin(std::uint32_t round);

 private:
  double Seconds() const;

  std::string FTest;
  std::uint32_t FRounds, FSeed, FEvery;
  std::uint32_t FRound = 0;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

// The rounds of a kill test, 1 to `rounds`, in folders of kCrashRoundsPerFolder rounds:
// `onFolder(first)` makes the fresh folder before its first round, `onRound(round)` runs a round
// (the progress line shown, its number in a failure's trace), `afterFolder()` checks a folder once
// its rounds are done. Ends at the first failure of the running test.
void RunCrashRounds(std::uint32_t rounds, std::uint32_t seed,
                    const std::function<void(std::uint32_t first)>& onFolder,
                    const std::function<void(std::uint32_t round)>& onRound,
                    const std::function<void()>& afterFolder = {});

// How a round ends its child: killed after KillAfter lines plus DelayUs microseconds (0 lines:
// during its start), or, with a journal step, the child kills itself between the journal write
// and the apply of that step while the parent waits (KillAfter is then never reached).
struct TCrashRound {
  int KillAfter = 0;
  unsigned DelayUs = 0;
  int JournalStep = 0;  // 0: none
};
// A random round: every fourth one kills at a journal step (1 to 5); of the others every eighth
// kills during the start, the rest after 1 to maxLines lines and up to 3 ms.
TCrashRound ChooseCrashRound(std::mt19937& random, int maxLines);

// Runs `args` (args[0] the program) and hands each line it writes to `onLine`; kills it after
// `killAfter` lines plus `delayUs` microseconds (unless it ends first), and after 60 s without a
// line. False, with the reason, when the child failed on its own or hung.
bool RunCrashChild(const std::vector<std::string>& args, int killAfter, unsigned delayUs,
                   const std::function<void(const std::string&)>& onLine, std::string& failure);

}  // namespace kr::test
