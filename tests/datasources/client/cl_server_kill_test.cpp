// The server program killed with SIGKILL at a random moment while a client edits goods through a
// data source, a few rounds: the pending call fails with the broken-connection error; started
// again, the store holds every name whose request was answered and every new good whose apply
// was answered, and the interrupted request's value wholly or not at all (a good of an unfinished
// new-object modification may stay: it was made in its own transaction).
//
// KR_DS_KILL_ROUNDS sets the number of rounds (3 by default); KR_DS_KILL_SEED repeats a run.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "ds_remote_fixture.h"
#include "support/crash_child.h"

namespace kr::test {
namespace {

constexpr int kKillGoods = 4;

class ClServerKillTest : public DSRemoteTest {
 protected:
  void TearDown() override {
    AppSignals().MessageSignal().DisconnectObject(&Router);
    DSRemoteTest::TearDown();
  }
  static void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }
  TCoreRouter Router;
};

// What the client was told, and what a kill may have left either way.
struct TEdits {
  std::map<TObjId, std::string> Names;  // the name each good was last answered with
  TObjId PendingGood = 0;               // a good whose name request was sent, not answered
  std::string PendingName;
  std::set<std::string> NewTried;    // names of new goods whose modification was begun
  std::set<std::string> NewApplied;  // ... and whose apply was answered
};

TEST_F(ClServerKillTest, AKilledServerKeepsEveryAnsweredEditAndTheInterruptedOneWhollyOrNot) {
  const std::uint32_t rounds = EnvNumber("KR_DS_KILL_ROUNDS", 3);
  const std::uint32_t seed = EnvNumber("KR_DS_KILL_SEED", std::random_device{}());
  std::printf("seed %u (rerun with KR_DS_KILL_SEED=%u)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  StartGoodsData(kKillGoods);
  DataStarter().Stop();
  const std::uint16_t port = FreePort();
  SetCommonKey("NetworkPort=" + std::to_string(port));
  TEdits edits;
  for (int n = 0; n < kKillGoods; ++n) edits.Names[Model.Ids[n]] = "Товар " + std::to_string(n);

  for (std::uint32_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    plat::TProcess server = StartServerProgram(kKorvalentaServer);
    TGoodsClient client(Model);
    client.Core.CallTimeoutMs = 20000;  // a kill must not leave a call waiting for long
    Router.Core = &client.Core;
    AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
    int lost = 0;
    client.Core.OnConnectionLost = [&lost](TClientCoreTransport&) { ++lost; };
    std::string error;
    ASSERT_TRUE(client.ConnectAndLogIn(port, "admin", error))
        << Utf8(error) << "\n" << ServerErrors();
    client.OpenSource();

    // The kill lands anywhere in the edits: between calls, inside a request, inside a commit.
    const int killAfterMs = 20 + static_cast<int>(random() % 400);
    std::atomic<bool> killed{false};
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      ::kill(server.ProcessId(), SIGKILL);
      killed = true;
    });
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    int step = 0;
    try {
      while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        const std::string text = "r" + std::to_string(round) + "-" + std::to_string(++step);
        if (random() % 3 == 0) {
          edits.NewTried.insert(text);
          client.NewGood(text, [] {});
          edits.NewApplied.insert(text);
        } else {
          const TObjId good = Model.Ids[random() % kKillGoods];
          edits.PendingGood = good;
          edits.PendingName = text;
          client.EditName(good, text, [&] {
            edits.Names[good] = text;
            edits.PendingGood = 0;
          });
        }
        edits.PendingGood = 0;
      }
      failure = "the edits ran on after the kill";
    } catch (const plat::Exception& e) {
      failure = e.Message;
    }
    killer.join();
    EXPECT_TRUE(killed);
    EXPECT_TEXT_EQ("Разрыв соединения", failure) << "after " << step << " edits";
    ASSERT_EQ(plat::wrSignaled, server.WaitFor(30000));
    EXPECT_EQ(128 + SIGKILL, server.ExitCode());
    EXPECT_TRUE(WaitUntil([&] {
      Pump();
      return lost > 0;
    }));
    EXPECT_EQ(std::vector<std::string>{}, client.ServerErrors);
    client.Close();
    Pump();
    AppSignals().MessageSignal().DisconnectObject(&Router);
    Router.Core = nullptr;

    // Started again: the answered names, the interrupted one old or new; the applied new goods
    // once each, no good the client did not begin.
    const TStoredGoods found = StoredGoods();
    const std::map<TObjId, std::string>& stored = found.Names;
    // Every good the store holds is in its class's list too.
    for (TObjId good : found.Unlisted)
      ADD_FAILURE() << "good " << good << " is missing from its class's list";
    for (auto& [good, name] : edits.Names) {
      SCOPED_TRACE("good " + std::to_string(good));
      ASSERT_TRUE(stored.count(good));
      const std::string& now = stored.at(good);
      if (good == edits.PendingGood && now == edits.PendingName) {
        name = now;  // the interrupted request was committed whole
      } else {
        EXPECT_TEXT_EQ(name, now);
      }
    }
    std::map<std::string, int> made;
    for (const auto& [good, name] : stored) {
      if (edits.Names.count(good)) continue;
      ++made[name];
      EXPECT_TRUE(name.empty() || edits.NewTried.count(name)) << Utf8(name);
    }
    for (const std::string& name : edits.NewApplied) EXPECT_EQ(1, made[name]) << Utf8(name);
    for (const auto& [name, count] : made) {
      if (!name.empty()) EXPECT_EQ(1, count) << Utf8(name);
    }
    edits.PendingGood = 0;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kr::test
