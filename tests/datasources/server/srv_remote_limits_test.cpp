// What one client may make the server hold through its data sources, over TCP with the server's
// listener in this process: links that would make two data sources each other's master are
// refused (the server stays up for everyone), and the posts past the caps on data sources,
// groups, shared records and a connection's records together are refused while the connection
// goes on working.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datasources/base/data_source.h"
#include "datasources/server/srv_data_source.h"
#include "ds_remote_fixture.h"
#include "runtime/transport/distributed_maker.h"

namespace kr::test {
namespace {

class SrvRemoteLimitsTest : public DSRemoteTest {
 protected:
  void SetUp() override {
    DSRemoteTest::SetUp();
    StartGoodsData(1);
    TServerListenerOptions options;
    // What the server's handlers raise for the connections' posts, as they would be logged.
    options.OnConnected = [this](TServerApplication& application) {
      application.GetTransport()->OnError = [this](const std::exception& error) {
        std::lock_guard<std::mutex> guard(FErrorsLock);
        FErrors.push_back(error.what());
      };
    };
    StartListener(std::move(options));
  }

  // A logged-in client with `sources` server data sources (ids 1, 2, ...) and no client halves.
  std::unique_ptr<TGoodsClient> Connect(int sources) {
    auto client = std::make_unique<TGoodsClient>(Model);
    client->Core.CallTimeoutMs = 60000;
    std::string error;
    EXPECT_TRUE(client->ConnectAndLogIn(Listener->Port(), "admin", error)) << Utf8(error);
    // The server's posts to the client halves (errors of posts, command 14) are kept.
    for (int id = 1; id <= 4; ++id) {
      client->Core.RegisterHandler(
          "TClDataSource" + std::to_string(id),
          [raw = client.get()](void*, int command, TObjMaker& request, TObjMaker*) {
            if (command == dsc::ServerError) raw->ServerErrors.push_back(request.ReadString(1));
          });
    }
    for (int id = 1; id <= sources; ++id) client->Core.Call(kSrvDSGroupName, dsc::GroupCreate, {id});
    return client;
  }

  // The errors the server's handlers raised since the last look.
  std::vector<std::string> TakeErrors() {
    std::lock_guard<std::mutex> guard(FErrorsLock);
    return std::exchange(FErrors, {});
  }

  // A call's error text, "" when it was answered.
  static std::string CallError(const std::function<void()>& call) {
    try {
      call();
    } catch (const plat::Exception& error) {
      return error.Message;
    }
    return "";
  }

  // Whether the connection still serves a data source's request and the group's.
  static void ExpectServing(TGoodsClient& client) {
    EXPECT_FALSE(client.Core.Call("TSrvDataSource1", dsc::Ping, {}).ReadBoolean(1));
    EXPECT_EQ("", CallError([&] { client.Core.Call(kSrvDSGroupName, dsc::GroupRecheck, {}); }));
  }


 private:
  std::mutex FErrorsLock;
  std::vector<std::string> FErrors;
};

PCell LimitPathCell(std::vector<std::uint32_t> steps) {
  TRoute route = RouteFromArray(steps);
  PCell cell = RouteToCell(route);
  FreeRoute(route);
  return cell;
}

// A packed batch (shared-record command 2) of `count` INT fields under one node of the field.
PCell LimitNestedBatch(std::uint32_t field, std::uint32_t count) {
  PCellTree tree = NewCellTree(0);
  TRoute path = RouteFromArray({field, 1});
  for (std::uint32_t n = 1; n <= count; ++n) {
    path = RouteSetLength(path, 1);
    RouteAppend(path, n);
    SetCellAtPath(tree, path, IntegerToCell(static_cast<std::int32_t>(n)));
  }
  FreeRoute(path);
  PCell packed = PackCellTree(tree);
  FreeCellTree(tree);
  return packed;
}

// Two data sources made each other's master through their shared records, as a client may post
// them: the second link is refused, and the requests that apply the slaves' modifications walk
// down the one link that stands. Before, the walk went round the cycle until the server's stack
// ran out, and the server ended for every client.
TEST_F(SrvRemoteLimitsTest, LinksThatWouldMakeTwoDataSourcesEachOthersMasterAreRefused) {
  std::unique_ptr<TGoodsClient> client = Connect(3);
  for (const char* source : {"TSrvDataSource1", "TSrvDataSource2", "TSrvDataSource3"})
    client->Core.Post(source, dsc::CreateLink, {});
  // 2 is the master of 1, 3 of 2; 1 as the master of 3 or of 2 would close a cycle, as would
  // a data source its own master.
  client->Core.Post("TSrvDataSourceMaker1", 1, {LimitPathCell({dsf::Links, 1, lnkf::MasterId}), 2});
  client->Core.Post("TSrvDataSourceMaker2", 1, {LimitPathCell({dsf::Links, 1, lnkf::MasterId}), 3});
  ExpectServing(*client);
  EXPECT_EQ(std::vector<std::string>{}, TakeErrors());
  client->Core.Post("TSrvDataSourceMaker3", 1, {LimitPathCell({dsf::Links, 1, lnkf::MasterId}), 1});
  client->Core.Post("TSrvDataSourceMaker2", 1, {LimitPathCell({dsf::Links, 1, lnkf::MasterId}), 1});
  client->Core.Post("TSrvDataSourceMaker3", 1, {LimitPathCell({dsf::Links, 1, lnkf::MasterId}), 3});
  ExpectServing(*client);
  EXPECT_EQ((std::vector<std::string>{
                "Связь источников данных замкнула бы цикл: источник 1 уже подчинен источнику 3",
                "Связь источников данных замкнула бы цикл: источник 1 уже подчинен источнику 2",
                "Источник данных 3 не может быть мастером самому себе"}),
            TakeErrors());
  // Requests that apply the slaves first (their own errors do not matter here).
  for (int source = 1; source <= 3; ++source) {
    const std::string name = "TSrvDataSource" + std::to_string(source);
    CallError([&] { client->Core.Call(name, dsc::DeleteCurrent, {}); });
    CallError([&] { client->Core.Call(name, dsc::Move, {0, 1, true}); });
  }
  ExpectServing(*client);
  // Another client is served as before.
  std::unique_ptr<TGoodsClient> other = Connect(1);
  ExpectServing(*other);
}

// Each post past a cap is refused with its reason, and the connection goes on.
TEST_F(SrvRemoteLimitsTest, PostsPastTheCapsAreRefusedAndTheConnectionGoesOn) {
  const std::string big(kMaxDSRecordBytes, 'x');
  // Big enough that a handful of records fill the connection's budget, small enough for one.
  const std::string large(kMaxDSRecordBytes * 7 / 8, 'y');
  const int fillingRecords =
      static_cast<int>(TCustomTransport::kMaxSharedRecordBytes / large.size()) + 1;
  struct TCase {
    const char* Label;
    int Sources;
    std::function<void(TGoodsClient&)> Posts;  // what the client sends past the cap
    std::string Refusal;
    bool Answered;  // the refusal comes back as the call's error (else the server logs it)
  } const cases[] = {
      {"too many data sources", kMaxConnectionDataSources,
       [](TGoodsClient& c) {
         c.Core.Call(kSrvDSGroupName, dsc::GroupCreate, {kMaxConnectionDataSources + 1});
       },
       "Слишком много источников данных соединения: не более " +
           std::to_string(kMaxConnectionDataSources),
       true},
      {"a second group (a session started again)", 1,
       [](TGoodsClient& c) {
         c.Core.Call(kLoginHandler, kLoginCmdStartSession, {"admin", "", 0, 0});
       },
       "Повторный запуск сессии", true},
      {"too many links of a data source", 1,
       [](TGoodsClient& c) {
         for (int n = 0; n <= kMaxDSMasterLinks; ++n) c.Core.Post("TSrvDataSource1", dsc::CreateLink, {});
       },
       "Слишком много связей источника данных: не более " + std::to_string(kMaxDSMasterLinks),
       false},
      {"a record over its bytes", 1,
       [&](TGoodsClient& c) { c.Core.Post("TSrvDataSourceMaker1", 1, {LimitPathCell({40}), big}); },
       "Изменение общей записи TSrvDataSourceMaker1 отклонено: запись превысила бы " +
           std::to_string(kMaxDSRecordBytes) + " байт или " + std::to_string(kMaxDSRecordFields) +
           " полей",
       false},
      {"a nested path over its fields", 1,
       [](TGoodsClient& c) {
         c.Core.Post("TSrvDataSourceVars1", 2,
                     {LimitNestedBatch(40, static_cast<std::uint32_t>(kMaxDSRecordFields) + 1)});
       },
       "Изменение общей записи TSrvDataSourceVars1 отклонено: запись превысила бы " +
           std::to_string(kMaxDSRecordBytes) + " байт или " + std::to_string(kMaxDSRecordFields) +
           " полей",
       false},
      {"the connection's records together", fillingRecords,
       [&](TGoodsClient& c) {
         for (int id = 1; id <= fillingRecords; ++id)
           c.Core.Post("TSrvDataSourceMaker" + std::to_string(id), 1, {LimitPathCell({40}), large});
       },
       "Изменение общей записи TSrvDataSourceMaker" + std::to_string(fillingRecords) +
           " отклонено: общие записи соединения превысили бы " +
           std::to_string(TCustomTransport::kMaxSharedRecordBytes) + " байт",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    std::unique_ptr<TGoodsClient> client = Connect(c.Sources);
    ExpectServing(*client);
    EXPECT_EQ(std::vector<std::string>{}, TakeErrors());
    const std::string answered = CallError([&] { c.Posts(*client); });
    ExpectServing(*client);
    std::vector<std::string> refusals = TakeErrors();
    if (c.Answered) {
      EXPECT_TEXT_EQ(c.Refusal, answered);
    } else {
      EXPECT_EQ("", answered);
      // A data source's request answers its error to the client half; a shared record's post
      // has no one to answer.
      for (const std::string& error : client->ServerErrors) refusals.push_back(error);
      EXPECT_EQ(std::vector<std::string>{c.Refusal}, refusals);
    }
    // Small posts after the refusal are taken.
    client->Core.Post("TSrvDataSourceMaker1", 1, {LimitPathCell({41}), "z"});
    client->Core.Post("TSrvDataSourceVars1", 1, {LimitPathCell({41}), "z"});
    ExpectServing(*client);
    EXPECT_EQ(std::vector<std::string>{}, TakeErrors());
    client->Close();
  }
}

}  // namespace
}  // namespace kr::test
