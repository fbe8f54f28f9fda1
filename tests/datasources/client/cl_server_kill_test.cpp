// The server program killed with SIGKILL at a random moment while a client edits goods through a
// data source, a few rounds: the pending call fails with the broken-connection error; started
// again, the store holds every name whose request was answered and every new good whose apply
// was answered, and the interrupted request's value wholly or not at all (a good of an unfinished
// new-object modification may stay: it was made in its own transaction). The second test kills
// it inside the cancel of a modification.
//
// KR_CRASH_ROUNDS sets the number of rounds of each test (3 by default), as for the other kill
// tests; KR_CRASH_SEED repeats a run. A run prints its progress (round, time, seed) on the
// standard error.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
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
    // A round that failed before its kill leaves no server behind to write into the folder.
    KillLeftServer(Server);
    DSRemoteTest::TearDown();
  }
  static void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }

  // The run: its rounds and seed (printed with its progress, so that KR_CRASH_SEED repeats it),
  // the goods' data made and stopped, the port the server program is to listen on.
  void PrepareRun() {
    Rounds = EnvNumber("KR_CRASH_ROUNDS", 3);
    Seed = EnvNumber("KR_CRASH_SEED", std::random_device{}());
    Progress.emplace(Rounds, Seed);
    Random.seed(Seed);
    MakeGoodsData();
    Port = FreePort();
    SetCommonKey("NetworkPort=" + std::to_string(Port));
  }
  // The goods' data made and stopped; made again over an emptied folder when a long run goes on
  // over a fresh one (kCrashRoundsPerFolder).
  void MakeGoodsData() {
    if (!Model.Ids.empty()) {
      ClearData();
      Model = {};
    }
    StartGoodsData(kKillGoods);
    DataStarter().Stop();
  }
  // True, with the data made again, at the first round over a fresh folder.
  bool FreshFolderAt(std::uint32_t round) {
    if (round == 1 || (round - 1) % kCrashRoundsPerFolder != 0) return false;
    MakeGoodsData();
    return true;
  }
  // The goods' names as the data was made.
  std::map<TObjId, std::string> FirstNames() const {
    std::map<TObjId, std::string> names;
    for (int n = 0; n < kKillGoods; ++n) names[Model.Ids[n]] = "Товар " + std::to_string(n);
    return names;
  }
  // The client logged in to the round's server with its data source open; the message loop
  // reaches it, and the loss of its connection is counted.
  void Connect(TGoodsClient& client) {
    client.Core.CallTimeoutMs = 20000;  // a kill must not leave a call waiting for long
    Router.Core = &client.Core;
    AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
    Lost = 0;
    client.Core.OnConnectionLost = [this](TClientCoreTransport&) { ++Lost; };
    std::string error;
    ASSERT_TRUE(client.ConnectAndLogIn(Port, "admin", error))
        << Utf8(error) << "\n" << ServerErrors();
    client.OpenSource();
  }
  // The error that ended the steps: the kill's, as a rule.
  static std::string FailureOf(const std::function<void()>& steps) {
    try {
      steps();
    } catch (const plat::Exception& e) {
      return e.Message;
    }
    return "the steps ran on after the kill";
  }
  // After the kill: the pending call failed on the broken connection (or, when the client heard
  // of the loss between two calls, the next call found no connection), the server ended by the
  // kill and the client heard of it; the client is closed.
  void ExpectKilled(plat::TProcess& server, TGoodsClient& client, bool killed,
                    const std::string& failure, int steps) {
    EXPECT_TRUE(killed);
    if (failure != "Соединение не установлено")
      EXPECT_TEXT_EQ("Разрыв соединения", failure) << "after " << steps << " steps";
    ASSERT_EQ(plat::wrSignaled, server.WaitFor(30000));
    EXPECT_EQ(128 + SIGKILL, server.ExitCode());
    EXPECT_TRUE(WaitUntil([&] {
      Pump();
      return Lost > 0;
    }));
    EXPECT_EQ(std::vector<std::string>{}, client.ServerErrors);
    client.Close();
    Pump();
    AppSignals().MessageSignal().DisconnectObject(&Router);
    Router.Core = nullptr;
  }

  TCoreRouter Router;
  plat::TProcess Server;  // the round's server program
  std::uint32_t Rounds = 0, Seed = 0;
  std::optional<TRoundProgress> Progress;
  std::mt19937 Random;
  std::uint16_t Port = 0;
  int Lost = 0;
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
  PrepareRun();
  SCOPED_TRACE("seed " + std::to_string(Seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(Seed) + ")");
  TEdits edits;
  edits.Names = FirstNames();

  for (std::uint32_t round = 1; round <= Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Progress->Begin(round);
    if (FreshFolderAt(round)) edits = TEdits{FirstNames()};
    Server = StartServerProgram(kKorvalentaServer);
    plat::TProcess& server = Server;
    TGoodsClient client(Model);
    Connect(client);
    if (HasFatalFailure()) return;

    // The kill lands anywhere in the edits: between calls, inside a request, inside a commit.
    const int killAfterMs = 20 + static_cast<int>(Random() % 400);
    std::atomic<bool> killed{false};
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      ::kill(server.ProcessId(), SIGKILL);
      killed = true;
    });
    const auto started = std::chrono::steady_clock::now();
    int step = 0;
    const std::string failure = FailureOf([&] {
      while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        const std::string text = "r" + std::to_string(round) + "-" + std::to_string(++step);
        if (Random() % 3 == 0) {
          edits.NewTried.insert(text);
          client.NewGood(text, [] {});
          edits.NewApplied.insert(text);
        } else {
          const TObjId good = Model.Ids[Random() % kKillGoods];
          edits.PendingGood = good;
          edits.PendingName = text;
          client.EditName(good, text, [&] {
            edits.Names[good] = text;
            edits.PendingGood = 0;
          });
        }
        edits.PendingGood = 0;
      }
    });
    killer.join();
    ExpectKilled(server, client, killed, failure, step);
    if (HasFatalFailure()) return;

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

// The kill lands inside a cancel: the modification renamed every good (its own by request 15,
// the others by request 28), then cancelled it. Started again, the store holds every good's name
// from before the modification, or every name the modification wrote: a cancel puts its values
// back in one commit, never some of them.
TEST_F(ClServerKillTest, AKillDuringACancelLeavesAllOfTheModificationOrNoneOfIt) {
  PrepareRun();
  SCOPED_TRACE("seed " + std::to_string(Seed) + " (rerun with KR_CRASH_SEED=" +
               std::to_string(Seed) + ")");
  std::map<TObjId, std::string> names = FirstNames();

  for (std::uint32_t round = 1; round <= Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Progress->Begin(round);
    if (FreshFolderAt(round)) names = FirstNames();
    const TOMAttrAddr name(Model.Goods, Model.Name, 0);
    Server = StartServerProgram(kKorvalentaServer);
    plat::TProcess& server = Server;
    TGoodsClient client(Model);
    Connect(client);
    if (HasFatalFailure()) return;

    // The killer waits for a cancel to be sent (not the first one every time), then lets it run a
    // moment.
    const int killAtCancel = 1 + static_cast<int>(Random() % 3);
    const int delayUs = static_cast<int>(Random() % 3000);
    std::atomic<int> cancels{0};
    std::atomic<bool> killed{false};
    std::thread killer([&] {
      const auto started = std::chrono::steady_clock::now();
      while (cancels.load() < killAtCancel &&
             std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      ::kill(server.ProcessId(), SIGKILL);
      killed = true;
    });
    // What the running modification wrote (a value once its request is sent), and whether its
    // cancel was sent and not answered.
    std::map<TObjId, std::string> written;
    bool inCancel = false;
    const auto started = std::chrono::steady_clock::now();
    int step = 0;
    const std::string failure = FailureOf([&] {
      while (std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        ++step;
        written.clear();
        client.Source->GoToObject(TOMDObjAddr::CreateByID(Model.Ids[0]).get());
        client.Source->BeginModify(dmtEdit, nullptr, false);
        for (int n = 0; n < kKillGoods; ++n) {
          const std::string text =
              "r" + std::to_string(round) + "-" + std::to_string(step) + "-" + std::to_string(n);
          written[Model.Ids[n]] = text;
          if (n == 0) {
            client.SetName(text);
          } else {
            client.Source->SetObjectAttrValue(*TOMDObjAddr::CreateByID(Model.Ids[n]), name,
                                              AtomValueToCell(*TAtomString::CreateStr(text)), 0);
          }
        }
        inCancel = true;
        ++cancels;
        client.Source->EndModify(false, false);
        inCancel = false;
        written.clear();
      }
    });
    killer.join();
    ExpectKilled(server, client, killed, failure, step);
    if (HasFatalFailure()) return;

    // Every name from before, or, when the kill came inside a cancel, every name that its
    // modification wrote (some of them when the kill came before its writes were done).
    const TStoredGoods found = StoredGoods();
    std::map<TObjId, std::string> stored;
    for (const auto& [good, text] : names) stored[good] = found.Names.count(good) ? found.Names.at(good) : "";
    if (stored == names) continue;
    int fromModification = 0;
    for (const auto& [good, text] : stored) {
      if (written.count(good) && text == written.at(good)) {
        ++fromModification;
      } else {
        EXPECT_TEXT_EQ(names.at(good), text) << "good " << good;
      }
    }
    // A cancel that was sent is committed whole or not at all.
    if (inCancel) EXPECT_EQ(kKillGoods, fromModification);
    names = stored;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kr::test
