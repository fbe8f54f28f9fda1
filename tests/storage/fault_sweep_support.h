// The fault sweeps of the stores: every file call of a run, in turn, made to fail in each way
// (platform/file_faults.h), under both policies of the application (retry the failed commit, or
// go on with the next one).
//
// A sweep first runs the work once with a counting scope to learn how many calls of each kind
// it makes, then once per fault. CI runs a sample of the cases; KR_FAULT_SWEEP=all runs every
// case, KR_FAULT_SWEEP=<n> every n-th, KR_FAULT_CASE=<text> only those whose name holds the
// text; KR_FAULT_JOBS=<n> runs that many cases at a time, each in a child process (3 by default
// for a long sweep).
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/file_faults.h"

namespace kr::faulttest {

enum class TPolicy { kRetry, kGoOn };

// The text of transaction n; `salt` tells the attempts at one number apart, so that a retry
// that was never written cannot pass for the first attempt.
inline std::string TransactionText(std::uint32_t n, int salt) {
  return "tx " + std::to_string(n) + " salt " + std::to_string(salt) + " " +
         std::string((n * 37 + static_cast<std::uint32_t>(salt) * 11) % 150, 'a' + n % 26);
}

// An error's message for a report (UTF-8).
inline std::string Message(const std::exception& e) {
  if (const auto* p = dynamic_cast<const plat::Exception*>(&e)) return plat::AnsiToUtf8(p->Message);
  return e.what();
}

inline const char* PolicyName(TPolicy policy) {
  return policy == TPolicy::kRetry ? "retry" : "go on";
}

// One run of a sweep: the fault and the policy.
struct TSweepCase {
  plat::TFileFault Fault;
  TPolicy Policy = TPolicy::kRetry;

  std::string Name() const {
    return std::string(plat::FileCallKindName(Fault.Kind)) + " #" + std::to_string(Fault.Index) +
           " " + plat::FileFaultModeName(Fault.Mode) + " errno " + std::to_string(Fault.Error) +
           ", " + PolicyName(Policy);
  }
};

// The faults of each kind: writes fail once with ENOSPC and with EIO, write half, and fill the
// disk; syncs fail once, keep failing, and drop the unsynced pages; renames, creates and
// truncates fail once and keep failing; each at every call index that the counting run met
// (`calls`), under both policies.
inline std::vector<TSweepCase> SweepCases(const int64_t (&calls)[plat::kFileCallKinds]) {
  using plat::TFileCallKind;
  using plat::TFileFaultMode;
  struct TWay {
    TFileCallKind Kind;
    TFileFaultMode Mode;
    int Error;
  };
  const TWay ways[] = {
      {TFileCallKind::kWrite, TFileFaultMode::kOnce, ENOSPC},
      {TFileCallKind::kWrite, TFileFaultMode::kOnce, EIO},
      {TFileCallKind::kWrite, TFileFaultMode::kShort, ENOSPC},
      {TFileCallKind::kWrite, TFileFaultMode::kFull, ENOSPC},
      {TFileCallKind::kSync, TFileFaultMode::kOnce, EIO},
      {TFileCallKind::kSync, TFileFaultMode::kFull, EIO},
      {TFileCallKind::kSync, TFileFaultMode::kDropPages, EIO},
      {TFileCallKind::kRename, TFileFaultMode::kOnce, EIO},
      {TFileCallKind::kRename, TFileFaultMode::kFull, ENOSPC},
      {TFileCallKind::kCreate, TFileFaultMode::kOnce, ENOSPC},
      {TFileCallKind::kCreate, TFileFaultMode::kFull, ENOSPC},
      {TFileCallKind::kTruncate, TFileFaultMode::kOnce, EIO},
      {TFileCallKind::kTruncate, TFileFaultMode::kFull, ENOSPC},
  };
  std::vector<TSweepCase> cases;
  for (const TWay& way : ways)
    for (TPolicy policy : {TPolicy::kRetry, TPolicy::kGoOn})
      for (int64_t index = 1; index <= calls[static_cast<int>(way.Kind)]; ++index)
        cases.push_back({{way.Kind, index, way.Error, way.Mode, {}}, policy});
  return cases;
}

// The cases to run: all of them for KR_FAULT_SWEEP=all, every n-th for KR_FAULT_SWEEP=<n>, else
// `sample` of them spread over the list (a different spread on every run); and of those only
// the ones whose name holds KR_FAULT_CASE, when it is set.
inline std::vector<TSweepCase> ChooseCases(const std::vector<TSweepCase>& all,
                                           std::size_t sample) {
  std::vector<TSweepCase> chosen;
  const char* text = std::getenv("KR_FAULT_SWEEP");
  std::size_t stride = 0;
  if (text && std::strcmp(text, "all") == 0) stride = 1;
  else if (text && std::strtol(text, nullptr, 10) > 0) stride = std::strtoul(text, nullptr, 10);
  if (stride > 0) {
    for (std::size_t i = 0; i < all.size(); i += stride) chosen.push_back(all[i]);
  } else if (!all.empty()) {
    const std::size_t start = static_cast<std::size_t>(std::random_device{}()) % all.size();
    for (std::size_t k = 0; k < sample && k < all.size(); ++k)
      chosen.push_back(all[(start + k * all.size() / sample) % all.size()]);
  }
  if (const char* only = std::getenv("KR_FAULT_CASE")) {
    std::vector<TSweepCase> named;
    for (const TSweepCase& c : chosen)
      if (c.Name().find(only) != std::string::npos) named.push_back(c);
    chosen = std::move(named);
  }
  return chosen;
}

// How many cases run at a time: KR_FAULT_JOBS, else 3 for a long sweep and 1 for a sample.
inline int SweepJobs(std::size_t cases) {
  if (const char* text = std::getenv("KR_FAULT_JOBS"); text && *text) {
    const long n = std::strtol(text, nullptr, 10);
    return n > 0 ? static_cast<int>(n) : 1;
  }
  return cases > 100 ? 3 : 1;
}

// Runs run(case) for every case and answers what each returned (empty: no problem). With more
// than one job each case runs in a child process of its own (the fault scope is one per
// process); a child that dies is a problem of its case.
template <class TRun>
std::vector<std::string> RunSweep(const std::vector<TSweepCase>& cases, int jobs, TRun&& run) {
  std::vector<std::string> results(cases.size());
  if (jobs <= 1) {
    for (std::size_t i = 0; i < cases.size(); ++i) results[i] = run(cases[i]);
    return results;
  }
  struct TChild {
    pid_t Pid;
    int Fd;
    std::size_t Case;
    std::string Output;
  };
  std::vector<TChild> running;
  std::size_t next = 0;
  while (next < cases.size() || !running.empty()) {
    while (next < cases.size() && static_cast<int>(running.size()) < jobs) {
      int fds[2];
      if (::pipe(fds) != 0) {
        results[next++] = "pipe failed";
        continue;
      }
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        const std::string out = run(cases[next]);
        std::size_t done = 0;
        while (done < out.size()) {
          const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
      }
      ::close(fds[1]);
      if (pid < 0) {
        ::close(fds[0]);
        results[next++] = "fork failed";
        continue;
      }
      running.push_back({pid, fds[0], next++, {}});
    }
    std::vector<pollfd> polls;
    for (const TChild& child : running) polls.push_back({child.Fd, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
    for (std::size_t i = running.size(); i-- > 0;) {
      if (polls[i].revents == 0) continue;
      TChild& child = running[i];
      char buffer[4096];
      const ssize_t n = ::read(child.Fd, buffer, sizeof buffer);
      if (n > 0) {
        child.Output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      ::close(child.Fd);
      int status = 0;
      while (::waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {
      }
      results[child.Case] = child.Output;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        results[child.Case] += "\n  the run died (status " + std::to_string(status) + ")";
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return results;
}

// Runs every case through runCase (the problems it found, none when the store held), fails the
// test once per case with problems, naming the file whose call failed first (`failedPath`, set
// by runCase), and prints the counts under `title`.
template <class TRunCase>
void SweepAndReport(const char* title, const std::vector<TSweepCase>& cases,
                    const int64_t (&calls)[plat::kFileCallKinds], const std::string& failedPath,
                    TRunCase&& runCase) {
  const std::vector<std::string> results =
      RunSweep(cases, SweepJobs(cases.size()), [&](const TSweepCase& c) {
        std::string text;
        for (const std::string& p : runCase(c)) text += "\n  " + p;
        if (!text.empty()) text = " (" + plat::AnsiToUtf8(failedPath) + "):" + text;
        return text;
      });
  int failed = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (results[i].empty()) continue;
    ++failed;
    ADD_FAILURE() << cases[i].Name() << results[i];
  }
  std::printf("[ %s ] %zu runs (calls: %lld writes, %lld syncs, %lld renames, %lld creates, "
              "%lld truncates), %d with problems\n",
              title, cases.size(), static_cast<long long>(calls[0]), static_cast<long long>(calls[1]),
              static_cast<long long>(calls[2]), static_cast<long long>(calls[3]),
              static_cast<long long>(calls[4]), failed);
}

}  // namespace kr::faulttest
