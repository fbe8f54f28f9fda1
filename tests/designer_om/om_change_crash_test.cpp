// Crash safety of model changes: a child process of a designer's local start makes attributes
// through the attribute creation dialog and recalculates every object's value of each new one,
// and is killed with SIGKILL at random moments. After each kill a fresh start over the folder must
// find one committed model whose slot maps agree, open every object, read each made attribute's
// value as empty (not yet recalculated) or as its recalculation wrote it, and still hold every
// attribute whose recalculation committed.
//
// KR_CRASH_ROUNDS sets the number of rounds (12 by default); KR_CRASH_SEED repeats a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/data_starter_config.h"
#include "support/build_paths.h"
#include "support/crash_child.h"

namespace kr::test {
namespace {

struct TChildRun {
  std::set<std::string> Made, Recalculated;  // UTF-8 names from the "M" and "R" lines
  std::vector<std::string> Faults;
  bool Verified = false;
  std::size_t VerifiedCount = 0;
};

void TakeLine(const std::string& line, TChildRun& run) {
  if (line.size() < 2) return;
  const std::string rest = line.substr(2);
  switch (line[0]) {
    case 'M': run.Made.insert(rest); break;
    case 'R': run.Recalculated.insert(rest); break;
    case 'F': run.Faults.push_back(rest); break;
    case 'V':
      run.Verified = true;
      run.VerifiedCount = std::stoul(rest);
      break;
    default: break;
  }
}

class OmChangeCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("kr_om_change_crash_" + std::to_string(getpid()));
    std::filesystem::remove_all(Folder);
    for (const char* sub : {"scenario", "meta"})
      std::filesystem::create_directories(Folder / sub);
    std::ofstream(Folder / "config.ini") << DataStarterConfigText(Folder.string(), "");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure()) std::filesystem::remove_all(Folder, ignored);
  }

  // Runs the child in a mode; with killAfter < 0 it runs to its end.
  bool Run(const std::string& mode, std::uint32_t seed, int killAfter, unsigned delayUs,
           TChildRun& run, std::string& failure, const std::set<std::string>& names = {}) {
    std::vector<std::string> args = {kOmChangeCrashChild, Folder.string(), mode,
                                     std::to_string(seed)};
    args.insert(args.end(), names.begin(), names.end());
    return RunCrashChild(args, killAfter < 0 ? 1 << 30 : killAfter, delayUs,
                         [&](const std::string& line) { TakeLine(line, run); }, failure);
  }

  std::filesystem::path Folder;
};

TEST_F(OmChangeCrashTest, KilledDesignerLeavesOneCommittedModelWithOldOrNewValues) {
  const std::uint32_t rounds = EnvNumber("KR_CRASH_ROUNDS", 12);
  const std::uint32_t seed = EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  std::string failure;
  {
    TChildRun setup;
    ASSERT_TRUE(Run("setup", 0, -1, 0, setup, failure)) << failure;
  }
  std::set<std::string> recalculated;
  std::size_t made = 0;
  for (std::uint32_t round = 1; round <= rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Some kills land during the start, most during the changes and recalculations.
    const int killAfter = random() % 6 == 0 ? 0 : 1 + static_cast<int>(random() % 12);
    const unsigned delayUs = random() % 20000;
    TChildRun work;
    ASSERT_TRUE(Run("work", random(), killAfter, delayUs, work, failure)) << failure;
    recalculated.insert(work.Recalculated.begin(), work.Recalculated.end());
    made += work.Made.size();
    TChildRun check;
    ASSERT_TRUE(Run("verify", 0, -1, 0, check, failure, recalculated)) << failure;
    ASSERT_TRUE(check.Verified) << "the check did not end";
    for (const std::string& fault : check.Faults) ADD_FAILURE() << fault;
  }
  EXPECT_GT(made, 0u) << "no attribute was made in any round";
}

}  // namespace
}  // namespace kr::test
