// Kills a child that commits through the personal service at random moments and checks after
// each kill that the service starts again and holds every acknowledged transaction, with the
// objects exactly as the journal says. KR_CRASH_ROUNDS sets the number of rounds (30), and
// KR_CRASH_SEED repeats a failed run (the seed is printed on failure).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "foundation/base/errors.h"
#include "storage/personal/personal_service.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace kr {
namespace {

constexpr int kObjects = 50;

// A running child with its standard output on a pipe.
struct TChild {
  pid_t Pid = -1;
  int Out = -1;
  std::string Text;  // what it has written so far

  // Reads what is there, waiting up to timeoutMs for something new; false at the end of output.
  bool ReadSome(int timeoutMs) {
    pollfd fd{Out, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(Out, buffer, sizeof buffer);
    if (n <= 0) return false;
    Text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // The number of complete acknowledgement lines.
  int Acks() const {
    int count = 0;
    for (std::size_t at = 0, end; (end = Text.find('\n', at)) != std::string::npos; at = end + 1) {
      if (std::isdigit(static_cast<unsigned char>(Text[at]))) ++count;
    }
    return count;
  }
  // The last complete acknowledged number, 0 for none.
  long LastAck() const {
    long last = 0;
    for (std::size_t at = 0, end; (end = Text.find('\n', at)) != std::string::npos; at = end + 1) {
      if (std::isdigit(static_cast<unsigned char>(Text[at]))) last = std::atol(Text.c_str() + at);
    }
    return last;
  }
  bool Ready() const { return Text.find("ready\n") != std::string::npos; }
};

TChild Spawn(const std::string& folder) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(test::kPersonalCrashChild, test::kPersonalCrashChild, folder.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  TChild child;
  child.Pid = pid;
  child.Out = pipeFds[0];
  return child;
}

class PersonalCrashTest : public test::TempFolderTest {
 protected:
  // Starts the service on the folder and checks it against the model; answers the version.
  long Verify(long lastAck) {
    auto params = CreateObjServParams();
    TPersonalObjectService service(std::move(params));
    service.BaseFolderPath = Path();
    service.Start();
    const long version = service.GetLastTransactNo();
    EXPECT_FALSE(service.HasReexecLog());
    EXPECT_GE(version, lastAck) << "an acknowledged transaction was lost";
    auto state = service.CreateReadState();
    EXPECT_EQ(state->GetDBVersion(), version);
    for (int k = 1; k <= kObjects; ++k) {
      long expected = 0;  // the last transaction up to the version that set object k
      for (long n = k; n <= version; n += kObjects) expected = n;
      if (expected == 0) {
        EXPECT_THROW(service.ObjGet(state.get(), k), EKRException) << "object " << k;
        continue;
      }
      TObjAccess2Ptr access = service.ObjGet(state.get(), k);
      EXPECT_EQ(CellToString(GetCellAtPath(access->GetObj(), nullptr)), std::to_string(expected))
          << "object " << k;
    }
    state.reset();
    service.Shutdown(true);
    return version;
  }

  // Every dated backup is a whole copy: both files and nothing else, the data file committed to
  // its end. Besides them, a kill may leave the remains of one copy ("<name>.tmp") or one
  // removal ("<name>.del"); the child's next start drops them, so they never pile up.
  void VerifyBackups() {
    const auto root = SystemPath("sdb/BackUp");
    if (!std::filesystem::exists(root)) return;
    int remains = 0;
    for (const auto& kind : std::filesystem::directory_iterator(root)) {
      if (kind.path().filename() == "BeforReexec") continue;
      for (const auto& dated : std::filesystem::directory_iterator(kind.path())) {
        const std::string name = dated.path().filename().string();
        SCOPED_TRACE(dated.path().string());
        if (name.ends_with(".tmp") || name.ends_with(".del")) {
          EXPECT_LE(++remains, 1) << "remains of killed copies or removals pile up";
          continue;
        }
        std::vector<std::string> files;
        for (const auto& file : std::filesystem::directory_iterator(dated.path())) {
          files.push_back(file.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files, (std::vector<std::string>{"SDataStore.krb", "STransactStore.krt"}));
        const auto data = dated.path() / "SDataStore.krb";
        const std::string bytes = [&] {
          std::ifstream in(data, std::ios::binary);
          return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        ASSERT_GE(bytes.size(), 205u);
        std::int64_t committed = 0;
        std::memcpy(&committed, bytes.data() + 8, 8);
        EXPECT_EQ(committed, static_cast<std::int64_t>(bytes.size()));
      }
    }
  }
};

TEST_F(PersonalCrashTest, NothingAcknowledgedIsLostWhenKilled) {
  const char* roundsText = std::getenv("KR_CRASH_ROUNDS");
  const char* seedText = std::getenv("KR_CRASH_SEED");
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 30;
  const std::uint32_t seed =
      seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10))
               : std::random_device{}();
  SCOPED_TRACE(testing::Message() << "KR_CRASH_SEED=" << seed);
  std::mt19937 random(seed);

  long lastAck = 0;
  long total = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TChild child = Spawn(Path());
    const int mode = static_cast<int>(random() % 4);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool open = true;
    if (mode == 0) {
      // Anywhere in the start: a random moment after launch.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    } else {
      // Once the child works: after some acknowledgements, or some time.
      const int wantAcks = mode == 1 ? 0 : static_cast<int>(random() % 25);
      while (open && child.Acks() < wantAcks + 1 && std::chrono::steady_clock::now() < deadline) {
        open = child.ReadSome(100);
      }
      ASSERT_TRUE(open) << "the child ended by itself:\n" << child.Text;
      ASSERT_GE(child.Acks(), 1) << "no progress within 30 s";
      if (mode == 1) std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
    }
    kill(child.Pid, SIGKILL);
    int status = 0;
    waitpid(child.Pid, &status, 0);
    while (child.ReadSome(1000)) {
    }
    close(child.Out);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself:\n" << child.Text;
    lastAck = std::max(lastAck, child.LastAck());
    total += child.Acks();
    const long version = Verify(lastAck);
    VerifyBackups();
    if (HasFatalFailure() || HasFailure()) return;
    lastAck = version;  // later rounds build on what the service holds now
  }
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace kr
