// Data-source reads of several connections side by side. A read whose row is Shared runs without
// the server's lock: while one is held up inside its server half, another connection moves, edits
// and reads, and a change of the model waits for the read to end. Many clients read through their
// data sources at once while one edits, one reads a sorted list and one runs scripts (also under
// ThreadSanitizer, .ci/tsan-tests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datasources/base/ds_contexts.h"
#include "datasources/server/srv_data_source.h"
#include "ds_remote_fixture.h"
#include "metadata/model/model_use.h"
#include "runtime/server/server_application.h"
#include "runtime/session/server_session.h"
#include "script/core/script_values.h"

namespace kr::test {
namespace {

constexpr int kReadGoods = 3;
// The probe's handler on every connection: command 1 puts the gate into the external filter of
// the connection's data source with the id in field 1.
constexpr const char* kReadProbeHandler = "SharedReadProbe";

// Holds the calls that reach it until the test opens it. A call that is let go by the bound
// instead marks the gate: a read that should have run beside the others held them up.
class TReadGate {
 public:
  void Hold() {
    std::unique_lock<std::mutex> lock(FMutex);
    ++FInside;
    FChanged.notify_all();
    if (!FChanged.wait_for(lock, std::chrono::seconds(60), [this] { return FOpen; }))
      FTimedOut = true;
  }
  bool WaitInside(int count) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(60), [&] { return FInside >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  int Inside() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FInside;
  }
  bool TimedOut() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTimedOut;
  }

 private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  int FInside = 0;
  bool FOpen = false;
  bool FTimedOut = false;
};

class SrvSharedReadsTest : public DSListenerTest {
 protected:
  void SetUp() override {
    DSListenerTest::SetUp();
    StartGoodsData(kReadGoods);
    // The server's facade, through which its data sources resolve their lists.
    OMGlobal().OpenOn(GetCurrentMetaConstructor(), 2, "");
    // The probe finds a connection's data-source group by the connection's transport.
    TServerSessionServices sessions = ServerSessions();
    sessions.MakeDSGroup = [this, make = sessions.MakeDSGroup](TCustomTransport& transport,
                                                                 TSCSeance& seance) {
      std::unique_ptr<TObject> group = make(transport, seance);
      std::lock_guard<std::mutex> lock(FGroupsLock);
      FGroups[&transport] = dynamic_cast<TDSSrvGroup*>(group.get());
      return group;
    };
    TServerListenerOptions options;
    // The probe runs on the connection's thread, as every request to its server halves does.
    options.OnConnected = [this](TServerApplication& application) {
      TCustomTransport* transport = application.GetTransport();
      transport->RegisterHandler(
          kReadProbeHandler, [this, transport](void*, int, TObjMaker& request, TObjMaker*) {
            TDSSrvGroup* group = nullptr;
            {
              std::lock_guard<std::mutex> lock(FGroupsLock);
              group = FGroups[transport];
            }
            TSrvDataSource* source = group ? group->GetSrvSource(request.ReadInteger(1)) : nullptr;
            if (!source) RaiseError("no data source");
            source->ExternalFilter.push_back([this](const TOMDObjAddr*, bool&) { Gate.Hold(); });
            source->ResetFilterFlags();
          });
    };
    StartListener(std::move(sessions), std::move(options));
  }
  void TearDown() override {
    Gate.Open();
    DSListenerTest::TearDown();
  }

  // A logged-in client with a list data source of the goods and the name in its current row.
  struct TListClient {
    explicit TListClient(const TGoodsModel& model) : Client(model) {}
    TGoodsClient Client;
    std::unique_ptr<TAttrSelectionContext> Name;
  };
  std::unique_ptr<TListClient> OpenList(const std::string& user, std::string& error) {
    auto list = std::make_unique<TListClient>(Model);
    if (!list->Client.ConnectAndLogIn(Listener->Port(), user, error)) return nullptr;
    list->Client.OpenSource();
    list->Client.Source->SetIsList(true);
    list->Client.Source->SetPageSize(10);
    list->Name = std::make_unique<TAttrSelectionContext>(
        list->Client.Source.get(), std::make_unique<TOMAttrAddr>(Model.Goods, Model.Name, 0));
    list->Name->SetMode(0);
    return list;
  }
  // The name in the current row after the group re-read the data.
  static std::string CurrentName(TListClient& list) {
    list.Client.Group.RecheckAndRefresh();
    TAtomVal holder;
    holder.Atom = TAtomString::CreateStr("");
    list.Client.Source->ReadCurrentValue(*list.Name, holder);
    return TCustomVal::GetText(&holder);
  }
  TObjId CurrentId(TListClient& list) {
    const TOMDObjAddr* current = list.Client.Source->GetCurrentObjAddr();
    return current ? current->ObjectID() : 0;
  }

  TReadGate Gate;

 private:
  std::mutex FGroupsLock;
  std::map<TCustomTransport*, TDSSrvGroup*> FGroups;
};

TEST_F(SrvSharedReadsTest, AReadHeldInsideItsServerHalfHoldsUpNoOtherConnectionButAModelChange) {
  std::string error;
  std::unique_ptr<TListClient> reader = OpenList("admin", error);
  ASSERT_TRUE(reader) << error;
  std::unique_ptr<TListClient> editor = OpenList("designer", error);
  ASSERT_TRUE(editor) << error;
  // Far below the gate's bound: a request the held read kept waiting fails the test.
  editor->Client.Core.CallTimeoutMs = 20000;
  reader->Client.Core.Call(kReadProbeHandler, 1, {reader->Client.Source->Id()});

  bool hasRows = false;
  std::string readError;
  std::thread read([&] {
    try {
      hasRows = reader->Client.Source->HasRows();
    } catch (const plat::Exception& e) {
      readError = e.Message;
    }
    Gate.Hold();  // a read that failed before the gate does not keep the test waiting
  });
  struct TJoin {
    TReadGate& Gate;
    std::thread& Thread;
    ~TJoin() {
      Gate.Open();
      if (Thread.joinable()) Thread.join();
    }
  } joinRead{Gate, read};
  ASSERT_TRUE(Gate.WaitInside(1));
  ASSERT_TEXT_EQ("", readError);

  // The other connection goes to a good (Shared), edits it (Exclusive) and reads it back.
  std::string edited;
  std::string editError;
  try {
    editor->Client.EditName(Model.Ids[1], "Правка при чтении", [] {});
    edited = CurrentName(*editor);
  } catch (const plat::Exception& e) {
    editError = e.Message;
  }
  EXPECT_TEXT_EQ("", editError);
  EXPECT_TEXT_EQ("Правка при чтении", edited);
  // The read is still inside: its gate is closed.
  EXPECT_EQ(1, Gate.Inside());
  EXPECT_FALSE(Gate.TimedOut());

  // A change of the model (a designer's) waits until the read is out of the model.
  std::atomic<bool> changed{false};
  std::thread change([&] {
    const TModelChange hold;
    changed.store(true);
  });
  ASSERT_TRUE(WaitUntil([] { return ModelUseLock().WaitingChanges() == 1; }));
  EXPECT_FALSE(changed.load());
  Gate.Open();
  read.join();
  change.join();
  EXPECT_TRUE(changed.load());
  EXPECT_TEXT_EQ("", readError);
  EXPECT_TRUE(hasRows);
  EXPECT_FALSE(Gate.TimedOut());
  EXPECT_EQ(std::vector<std::string>{}, reader->Client.ServerErrors);
  EXPECT_EQ(std::vector<std::string>{}, editor->Client.ServerErrors);
}

TEST_F(SrvSharedReadsTest, ClientsReadAtOnceWhileOneEditsOneSortsAndOneRunsScripts) {
  constexpr int kReaders = 3;
  constexpr int kRounds = 6;
  // The writer renames goods 0 and 1; good 2 keeps its name, so a search for it always finds it.
  const auto writtenName = [](int round) { return "w" + std::to_string(round); };
  const auto mayHold = [&](int good, const std::string& name) {
    if (name == "Товар " + std::to_string(good)) return true;
    if (good == 2) return false;
    for (int round = 0; round < kRounds; ++round)
      if (name == writtenName(round)) return true;
    return false;
  };
  // What one client's thread came to: its rounds, what it read wrong, the first error (its own or
  // one the server posted).
  struct TResult {
    std::string Error;
    std::vector<std::string> Wrong;
    int Rounds = 0;
    void Run(TGoodsClient& client, const std::function<void()>& rounds) {
      try {
        rounds();
      } catch (const plat::Exception& e) {
        Error = e.Message;
      }
      if (!client.ServerErrors.empty()) Error += " / " + client.ServerErrors.front();
    }
  };
  // The sorting by name joins the model before the clients start: the change drops the facade's
  // objects, which this process's client halves use outside any read of the server's.
  {
    std::string error;
    std::unique_ptr<TListClient> sorted = OpenList("admin", error);
    ASSERT_TRUE(sorted) << error;
    sorted->Client.Source->SetSortAttr(std::make_unique<TOMAttrAddr>(Model.Goods, Model.Name, 0));
    ASSERT_TRUE(sorted->Client.Source->HasRows());
  }
  TResult readers[kReaders];
  TResult writer;
  TResult scripter;
  const char* const users[] = {"admin", "designer", "admin"};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      TResult& result = readers[r];
      std::unique_ptr<TListClient> list = OpenList(users[r], result.Error);
      if (!list) return;
      TClDataSource& source = *list->Client.Source;
      result.Run(list->Client, [&] {
        // The last reader's list is sorted by name: its first read resolves it under the lock.
        if (r == kReaders - 1)
          source.SetSortAttr(std::make_unique<TOMAttrAddr>(Model.Goods, Model.Name, 0));
        const TOMAttrAddr name(Model.Goods, Model.Name, 0);
        for (int round = 0; round < kRounds; ++round) {
          const int good = (r + round) % kReadGoods;
          const TObjId id = Model.Ids[static_cast<std::size_t>(good)];
          const std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(id);
          source.GoToObject(address.get());
          const std::string shown = CurrentName(*list);
          if (CurrentId(*list) != id || !mayHold(good, shown))
            result.Wrong.push_back("go to " + std::to_string(good) + ": " + Utf8(shown));
          const std::unique_ptr<TCustomVal> value = source.GetAttrValue(name, 0, address.get());
          const std::string read = value ? TCustomVal::GetText(value.get()) : std::string();
          if (!mayHold(good, read)) result.Wrong.push_back("value: " + Utf8(read));
          source.Move(0, 1);
          list->Client.Group.RecheckAndRefresh();
          if (!source.HasRows()) result.Wrong.push_back("no rows");
          if (!source.Locate(name, "Товар 2") ||
              CurrentId(*list) != Model.Ids[2] || CurrentName(*list) != "Товар 2")
            result.Wrong.push_back("locate");
          ++result.Rounds;
        }
      });
    });
  }
  threads.emplace_back([&] {
    TGoodsClient client(Model);
    if (!client.ConnectAndLogIn(Listener->Port(), "designer", writer.Error)) return;
    writer.Run(client, [&] {
      client.OpenSource();
      for (int round = 0; round < kRounds; ++round) {
        client.EditName(Model.Ids[static_cast<std::size_t>(round % 2)], writtenName(round), [] {});
        ++writer.Rounds;
      }
    });
  });
  threads.emplace_back([&] {
    std::unique_ptr<TListClient> list = OpenList("admin", scripter.Error);
    if (!list) return;
    scripter.Run(list->Client, [&] {
      // A script column: the group's reads run under the server's lock.
      TAttrSelectionContext column(list->Client.Source.get(),
                                   std::make_unique<TOMAttrAddr>(Model.Goods, Model.Name, 0));
      column.SetScript("2 * 4");
      for (int round = 0; round < kRounds; ++round) {
        list->Client.Source->Move(0, 1);
        list->Client.Group.RecheckAndRefresh();
        TValue* result = list->Client.Source->EvaluateOnServer("2 + 3", nullptr);
        if (!result) scripter.Wrong.push_back("no result");
        TValue::Release(result);
        ++scripter.Rounds;
      }
    });
  });
  for (std::thread& thread : threads) thread.join();

  const auto expectDone = [&](const char* who, const TResult& result) {
    SCOPED_TRACE(who);
    EXPECT_TEXT_EQ("", result.Error);
    EXPECT_EQ(kRounds, result.Rounds);
    EXPECT_EQ(std::vector<std::string>{}, result.Wrong);
  };
  for (int r = 0; r < kReaders; ++r)
    expectDone(("reader " + std::to_string(r)).c_str(), readers[r]);
  expectDone("writer", writer);
  expectDone("scripter", scripter);
  // The writer's last names stay.
  TReadBlock block(GlobalTransactionEngine());
  EXPECT_TEXT_EQ(writtenName(kRounds - 2), ReadObjAttrStrByID(Model.Ids[0], Model.Name, 0));
  EXPECT_TEXT_EQ(writtenName(kRounds - 1), ReadObjAttrStrByID(Model.Ids[1], Model.Name, 0));
}

}  // namespace
}  // namespace kr::test
