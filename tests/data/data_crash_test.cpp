// Crash safety of object data: a child process opens the data of a folder through a transaction
// engine and runs write blocks, some with deferred actions, and is killed with SIGKILL at random
// moments. After each kill the data must open again (its stored transactions re-executed)
// without help, and hold every block whose EndWrite returned, deferred actions included.
//
// KR_CRASH_ROUNDS sets the number of rounds (30 by default); KR_CRASH_SEED repeats a run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/keeper/decl_keeper.h"
#include "platform/codepage.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "transaction_engine_support.h"

extern char** environ;

namespace kr::test {
namespace {

std::uint32_t EnvNumber(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// The acknowledged blocks: object id -> its name (1251).
using TAcked = std::map<TObjId, std::string>;

void TakeLine(const std::string& line, TAcked& acked, int& lines) {
  ++lines;
  if (line.rfind("A ", 0) != 0) return;
  std::istringstream in(line.substr(2));
  TObjId id = 0;
  in >> id;
  std::string name;
  std::getline(in, name);
  if (!name.empty() && name[0] == ' ') name.erase(0, 1);
  acked[id] = plat::Utf8ToAnsi(name);
}

// Runs one child and kills it after `killAfter` lines plus `delayUs` microseconds (unless it
// ends first). False, with the reason, when the child failed on its own.
bool RunChild(const std::string& folder, std::uint32_t seed, int killAfter, unsigned delayUs,
              TAcked& acked, std::string& failure) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure = "pipe2 failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const std::string seedText = std::to_string(seed);
  std::vector<char*> argv = {const_cast<char*>(kDataCrashChild), const_cast<char*>(folder.c_str()),
                             const_cast<char*>(seedText.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, kDataCrashChild, &actions, nullptr, argv.data(), environ);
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
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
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
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      TakeLine(pending.substr(0, end), acked, lines);
      pending.erase(0, end + 1);
      if (lines >= killAfter) kill();
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!failure.empty()) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    failure = "the child failed with exit code " + std::to_string(WEXITSTATUS(status)) +
              " (its error is on the standard error)";
    return false;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
    failure = "the child died of signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  return true;
}

class DataCrashTest : public TxEngineBase {
 protected:
  // Opens the data as the next start would and checks every acknowledged block.
  void Verify(const std::string& folder, const TAcked& acked) {
    auto engine = MakeEngine(std::make_unique<TEnterpriseObjectService>(FolderServiceParams(folder)));
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model.Decl()));
    try {
      ASSERT_TRUE(engine->OpenService(false, true, false, true, record.get()))
          << "the re-execution did not succeed";
    } catch (const std::exception& e) {
      FAIL() << "the data does not open: " << plat::AnsiToUtf8(e.what());
    }
    for (const auto& [id, name] : acked) {
      try {
        EXPECT_TEXT_EQ(name, ReadText(*engine, id, Model.name)) << "object " << id;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "object " << id << " does not read: " << plat::AnsiToUtf8(e.what());
      }
    }
    try {
      engine->ObjectService().Shutdown(false);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the data does not close: " << plat::AnsiToUtf8(e.what());
    }
  }
};

TEST_F(DataCrashTest, KilledWriterLeavesDataThatOpensWithEveryAcknowledgedBlock) {
  const std::uint32_t rounds = EnvNumber("KR_CRASH_ROUNDS", 30);
  const std::uint32_t seed = EnvNumber("KR_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(seed) + ")");
  std::mt19937 random(seed);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kr_data_crash_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  TAcked acked;
  for (std::uint32_t round = 1; round <= rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint32_t childSeed = random();
    // Some kills land during the start and its re-execution, most during the work.
    const int killAfter = random() % 8 == 0 ? 0 : 1 + static_cast<int>(random() % 30);
    const unsigned delayUs = random() % 3000;
    std::string failure;
    ASSERT_TRUE(RunChild(folder.string(), childSeed, killAfter, delayUs, acked, failure))
        << failure;
    Verify(folder.string(), acked);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kr::test
