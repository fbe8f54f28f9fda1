// Linked into every test program: a test or a suite that leaves the process's current folder,
// environment or locale other than it found them makes the next suites run in a state they did
// not ask for, so that they pass alone and fail together. Each such test is named on the error
// stream as it ends, and the program then ends with exit code 1 however its cases went. A
// program adds state of its own layer with WatchSuiteState (support/suite_state.h), compared per
// suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/suite_state.h"

extern char** environ;

namespace {

struct TWatch {
  std::string What;
  std::function<std::set<std::string>()> Read;
};

// Filled before main runs, read from the first suite on.
std::vector<TWatch>& Watches() {
  static std::vector<TWatch> watches;
  return watches;
}

struct TProcessState {
  std::string Folder;
  std::string Locale;
  std::set<std::string> Environment;
  std::vector<std::set<std::string>> Watched;  // in the order of Watches(); empty per test
};

TProcessState ReadState(bool watched) {
  TProcessState state;
  std::error_code ec;
  state.Folder = std::filesystem::current_path(ec).string();
  if (const char* locale = std::setlocale(LC_ALL, nullptr)) state.Locale = locale;
  for (char** entry = environ; entry && *entry; ++entry) state.Environment.insert(*entry);
  if (watched) {
    for (const TWatch& watch : Watches()) state.Watched.push_back(watch.Read());
  }
  return state;
}

// What differs between two states, in words; empty when nothing does.
std::string Differences(const TProcessState& before, const TProcessState& after) {
  std::string text;
  if (before.Folder != after.Folder)
    text += "\n  current folder " + after.Folder + " (was " + before.Folder + ")";
  if (before.Locale != after.Locale)
    text += "\n  locale " + after.Locale + " (was " + before.Locale + ")";
  for (const std::string& entry : after.Environment)
    if (!before.Environment.count(entry)) text += "\n  environment gained " + entry;
  for (const std::string& entry : before.Environment)
    if (!after.Environment.count(entry)) text += "\n  environment lost " + entry;
  for (std::size_t i = 0; i < before.Watched.size() && i < after.Watched.size(); ++i) {
    const std::string& what = Watches()[i].What;
    for (const std::string& word : after.Watched[i])
      if (!before.Watched[i].count(word)) text += "\n  " + what + " gained " + word;
    for (const std::string& word : before.Watched[i])
      if (!after.Watched[i].count(word)) text += "\n  " + what + " lost " + word;
  }
  return text;
}

class SuiteStateCheck : public testing::EmptyTestEventListener {
  void OnTestSuiteStart(const testing::TestSuite&) override { SuiteStart_ = ReadState(true); }
  void OnTestStart(const testing::TestInfo&) override { TestStart_ = ReadState(false); }

  void OnTestEnd(const testing::TestInfo& info) override {
    Check(std::string(info.test_suite_name()) + "." + info.name(), TestStart_, false);
  }
  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    Check(std::string(suite.name()) + " (its suite set-up or tear-down)", SuiteStart_, true);
  }

  void OnTestProgramEnd(const testing::UnitTest&) override {
    if (Offenders_.empty()) return;
    std::fprintf(stderr, "[  STATE   ] %zu test(s) or suite(s) left the process changed:\n",
                 Offenders_.size());
    for (const std::string& name : Offenders_) std::fprintf(stderr, "[  STATE   ] %s\n", name.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }

  void Check(const std::string& name, const TProcessState& before, bool watched) {
    const std::string differences = Differences(before, ReadState(watched));
    if (differences.empty()) return;
    std::fprintf(stderr, "[  STATE   ] %s left behind:%s\n", name.c_str(), differences.c_str());
    Offenders_.push_back(name);
  }

  TProcessState SuiteStart_, TestStart_;
  std::vector<std::string> Offenders_;
};

// Installed before main runs; gtest owns the listener from here on.
const bool stateCheckInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SuiteStateCheck);
  return true;
}();

}  // namespace

namespace kr::test {

void WatchSuiteState(std::string what, std::function<std::set<std::string>()> read) {
  Watches().push_back({std::move(what), std::move(read)});
}

}  // namespace kr::test
