// Data sources over TCP: a data folder whose store holds a class of goods with a name, made by a
// designer's start of this process, and a client that logs in over a connection and edits the
// goods through its own client data source (the client core transport, a client group, one
// client data source of the goods' class); the server program's listener in this process
// (DSListenerTest).
//
//   "Товар"  + "Имя" (string); goods named "Товар <n>", their object ids in Goods.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_global.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/datasources_module.h"
#include "datasources/protocol/ds_protocol.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "runtime/client/app_signals.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/server_listener.h"
#include "runtime/session/login_plugin.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/client_transport.h"
#include "runtime/server_test_support.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr::test {

// Routes message 1034 to one client core transport, as the client application does.
class TCoreRouter : public TObject {
 public:
  TClientCoreTransport* Core = nullptr;
  void Route(TObject*, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    if (Core) Core->HandleAppMessage(message.Message, message.Handled);
  }
};

// The goods' class and attribute as the store numbers them.
struct TGoodsModel {
  std::int32_t Goods = 0, Name = 0;
  std::vector<TObjId> Ids;  // the goods made first, in order
};

// One client: its connection, group and data source of the goods (a single-object one). Errors
// the server posts (command 14) are collected.
class TGoodsClient {
 public:
  explicit TGoodsClient(const TGoodsModel& model) : FModel(model) {}
  ~TGoodsClient() { Close(); }

  // Connects once the server listens (false after the timeout) and logs in as the client does:
  // challenge, response, session start.
  bool ConnectAndLogIn(std::uint16_t port, const std::string& user, std::string& error) {
    const bool connected = WaitUntil(
        [&] {
          try {
            Core.Connect("127.0.0.1:" + std::to_string(port));
            return true;
          } catch (const plat::Exception& e) {
            error = e.Message;
            return false;
          }
        },
        std::chrono::seconds(60));
    if (!connected) return false;
    try {
      PConstCell cell = Core.Call(kLoginHandler, kLoginCmdChallenge).ReadCell(1);
      if (!cell || CellDataSize(cell) != kLoginChallengeSize) {
        error = "no challenge";
        return false;
      }
      TLoginChallenge challenge{};
      std::memcpy(challenge.data(), CellData(cell), challenge.size());
      const TLoginResponse response = LoginResponseOf(kPeerPassword, challenge, user);
      TObjMaker& authorized = Core.Call(
          kLoginHandler, kLoginCmdAuthorize,
          {user, MakeCell(kCellNone, response.data(), response.size()), kClientBuild});
      const std::int32_t id = authorized.ReadInteger(1);
      const std::int32_t kind = authorized.ReadInteger(2);
      if (id == 0) {
        error = "not authorized";
        return false;
      }
      Core.Call(kLoginHandler, kLoginCmdStartSession, {user, "", kind, id});
    } catch (const plat::Exception& e) {
      error = e.Message;
      return false;
    }
    return true;
  }

  // The data source of the goods (or of another class), its server half made by the group.
  void OpenSource(std::int32_t classIdt = 0) {
    Group.SetTransport(&Core);
    Source.reset(Group.CreateSource());
    Source->SetClassAddr(std::make_unique<TOMTypeAddr>(classIdt != 0 ? classIdt : FModel.Goods));
    const std::string name = "TClDataSource" + std::to_string(Source->Id());
    TClDataSource* source = Source.get();
    Core.UnregisterHandler(name);
    Core.RegisterHandler(name, [this, source](void*, int command, TObjMaker& request,
                                              TObjMaker* answer) {
      if (command == dsc::ServerError) {
        ServerErrors.push_back(Utf8(request.ReadString(1)));
        return;
      }
      source->HandleCommand(command, request, answer);
    });
  }

  // The road of an edit: the good made current (10), the modification begun (8), its name set
  // (15) and applied (9); each step re-reads the selection (102). `valueSet` is called once the
  // name's request was answered.
  template <class TAnswered>
  void EditName(TObjId good, const std::string& text, TAnswered valueSet) {
    const std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(good);
    Source->GoToObject(address.get());
    Source->BeginModify(dmtEdit, nullptr, false);
    SetName(text);
    valueSet();
    Source->EndModify(true, false);
  }
  // A new good (8 with dmtNew, 15, 9).
  template <class TAnswered>
  void NewGood(const std::string& text, TAnswered valueSet) {
    const TOMTypeAddr goods(FModel.Goods);
    Source->BeginModify(dmtNew, &goods, false);
    SetName(text);
    valueSet();
    Source->EndModify(true, false);
  }
  void SetName(const std::string& text) {
    const TOMAttrAddr name(FModel.Goods, FModel.Name, 0);
    Source->SetAttrValue(name, AtomValueToCell(*TAtomString::CreateStr(text)), false, 0);
  }

  void Close() {
    Source.reset();
    Group.SetTransport(nullptr);
    Core.Close();
  }

  TClientCoreTransport Core;
  TDSClGroup Group;
  std::unique_ptr<TClDataSource> Source;
  std::vector<std::string> ServerErrors;

 private:
  const TGoodsModel& FModel;
};

class DSRemoteTest : public ServerDataTest {
 protected:
  void SetUp() override {
    ServerDataTest::SetUp();
    RegisterDataSourceClasses();
  }

  // A test that failed before it stopped its server program leaves none behind.
  static void KillLeftServer(plat::TProcess& server) {
    if (server.ProcessId() > 0 && server.WaitFor(0) != plat::wrSignaled) {
      ::kill(server.ProcessId(), SIGKILL);
      server.WaitFor(30000);
    }
  }

  // The designer's start, the class of goods added and `count` goods made; the passwords of the
  // users that log in over a connection set. The data stays started.
  void StartGoodsData(int count) {
    StartDesignerData();
    TMetaConstructor& constructor = *GetCurrentMetaConstructor();
    constructor.BeginAlteration();
    Model.Goods = constructor.CreateType("Товар", tkClass, 31)->IDT;
    Model.Name =
        constructor.CreateAttr(Model.Goods, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    constructor.EndAlteration(true);
    constructor.WaitForSave();
    TTransactionBlocks& engine = GlobalTransactionEngine();
    // Applied to the store, which a server start reads its metadata from.
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*constructor.GetDeclaration());
    QApplyNewMeta(engine, record);
    FreeCellAndNil(record);
    TType& type = *engine.CurrentDeclaration()->TypeByIDT(Model.Goods);
    {
      TWriteBlock block(engine);
      for (int n = 0; n < count; ++n) {
        TObjId id = 0;
        ASSERT_TRUE(QCreateObject(type, &id));
        ASSERT_TRUE(QSetStrValue(Model.Name, 0, "Товар " + std::to_string(n)));
        Model.Ids.push_back(id);
      }
      block.End(true);
    }
    SetPasswords({{"admin", kPeerPassword}, {"designer", kPeerPassword}});
  }

  // What a server-mode start of this process (the server program is down) finds of the goods:
  // every object of the class with its name, found by id (ids are handed out in order, so the
  // scan stops after a run of free ones), and those missing from the class's list; the objects
  // marked deleted (a cancelled new good) apart.
  struct TStoredGoods {
    std::map<TObjId, std::string> Names;
    std::vector<TObjId> Unlisted;
    std::vector<TObjId> Deleted;
  };
  TStoredGoods StoredGoods() {
    TStoredGoods goods;
    DataStarter().StartInMode(kStartModeServer, 0, 0);
    {
      TReadBlock block(GlobalTransactionEngine());
      TState2* state = CurrentSessionContext()->GetOpenState();
      constexpr TObjId kFreeRun = 64;
      for (TObjId id = 1, free = 0; free < kFreeRun; ++id) {
        if (!state->ObjExists(id)) {
          ++free;
          continue;
        }
        free = 0;
        std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
        if (!object->Type || object->Type->IDT != Model.Goods) continue;
        if (object->IsDeleted()) {
          goods.Deleted.push_back(id);
        } else {
          goods.Names[id] = ReadObjAttrStrByID(id, Model.Name, 0);
        }
      }
      TType& type = *GlobalTransactionEngine().CurrentDeclaration()->TypeByIDT(Model.Goods);
      std::unique_ptr<TCustomVal> list = ReadClassList(type);
      std::set<TObjId> listed;
      const int count = list ? ListCount(*list) : 0;
      for (int i = 0; i < count; ++i) listed.insert(AddrObjectID(ListElement(*list, i).Value.get()));
      for (const auto& [id, name] : goods.Names)
        if (!listed.count(id)) goods.Unlisted.push_back(id);
    }
    DataStarter().Stop();
    return goods;
  }

  TGoodsModel Model;
};

// The server program started over the data this process made, and clients of it whose server
// posts this process's message loop routes (DSProgramTest).
class DSProgramTest : public DSRemoteTest {
 protected:
  void TearDown() override {
    AppSignals().MessageSignal().DisconnectObject(&Router);
    KillLeftServer(Server);
    DSRemoteTest::TearDown();
  }

  // The server program on a free port, with the [common] keys given; this process's data stop
  // first, the program reads the store they left.
  void StartServerOnFreePort(const std::vector<std::string>& commonKeys = {}) {
    if (DataStarter().Started()) DataStarter().Stop();
    Port = FreePort();
    SetCommonKey("NetworkPort=" + std::to_string(Port));
    for (const std::string& key : commonKeys) SetCommonKey(key);
    Server = StartServerProgram(kKorvalentaServer);
  }
  // Logs the client in as the user, its calls waiting up to a minute, and routes the server's
  // posts to it.
  bool LogInRouted(TGoodsClient& client, const std::string& user, std::string& error) {
    client.Core.CallTimeoutMs = 60000;
    Router.Core = &client.Core;
    AppSignals().MessageSignal().DisconnectObject(&Router);
    AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
    return client.ConnectAndLogIn(Port, user, error);
  }
  static void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }
  // The value the client's source reads from its server half for the object, as text; a
  // refusal fails the check.
  static void ExpectServedText(TGoodsClient& client, const TOMAttrAddr& attr,
                               const TOMDObjAddr* object, const std::string& expected) {
    std::unique_ptr<TCustomVal> value;
    try {
      value = client.Source->GetAttrValue(attr, 0, object);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << Utf8(e.Message);
      return;
    }
    ASSERT_NE(nullptr, value);
    EXPECT_TEXT_EQ(expected, TCustomVal::GetText(value.get()));
  }
  // The routed client closes, no server error having reached it, and the posts stop going to it.
  void EndRouted(TGoodsClient& client) {
    EXPECT_EQ(std::vector<std::string>{}, client.ServerErrors);
    client.Close();
    AppSignals().MessageSignal().DisconnectObject(&Router);
    Router.Core = nullptr;
  }
  // The server program ends on SIGTERM.
  void StopServer() {
    ASSERT_EQ(0, ::kill(Server.ProcessId(), SIGTERM));
    ASSERT_EQ(plat::wrSignaled, Server.WaitFor(60000)) << ServerErrors();
  }

  TCoreRouter Router;
  plat::TProcess Server;
  std::uint16_t Port = 0;
};

// The server program's listener in this process, on the loopback address, so that the server
// halves of the clients' sessions run here on their connections' threads. Each session gets its
// data-source group as in the server program (ServerSessions, which a test may change first).
class DSListenerTest : public DSRemoteTest {
 protected:
  void TearDown() override {
    Listener.reset();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    Sessions.reset();
    DSRemoteTest::TearDown();
  }

  static TServerSessionServices ServerSessions() {
    return plat::TEngineComposition::UpTo(DataSourcesModule())
        .BuildServices()
        .Get<TServerSessionServices>();
  }
  void StartListener(TServerSessionServices sessions, TServerListenerOptions options = {}) {
    Sessions.emplace(plat::EngineServices().With(std::move(sessions)));
    options.Address = plat::LoopbackAddress();
    Listener = std::make_unique<TServerListener>(std::move(options));
    Listener->Start();
  }

  std::optional<plat::TScopedEngineServices> Sessions;
  std::unique_ptr<TServerListener> Listener;
};

}  // namespace kr::test
