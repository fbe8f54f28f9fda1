#include "runtime/session/server_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/data_starter_support.h"
#include "data/facade/om_global.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "metadata/model/metadata_services.h"
#include "platform/file.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "runtime/client/client_application.h"
#include "runtime/transport/client_transport.h"
#include "runtime/base/common_types.h"
#include "runtime/base/error_snap.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/server/server_application.h"
#include "runtime/setting/custom_setting.h"
#include "runtime/transport/sock_transport.h"
#include "support/text_print.h"
#include "desktop_answer.h"
#include "test_server_peer.h"
#include "session_fixture.h"
#include "transport_pair.h"

namespace kr {
namespace {

constexpr const char* kServerAuthError = "Ошибка авторизации. Проверьте имя и пароль.";

// The server half of a plug-in pair, made by the server application.
class TSrvHalfProbe : public TCoreNetworkServerPlugin {
 public:
  KR_CLASS(TSrvHalfProbe, TCoreNetworkServerPlugin)
  TSrvHalfProbe() {
    FOwnName = "ProbeSrvHalf";
    FRemoteName = "ProbeClHalf";
  }
};

// A server plug-in that tells when it is started (with its designer flag) and freed.
std::vector<std::string> gServerPluginEvents;
class TStartedPlugin : public TServerPlugin {
 public:
  KR_CLASS(TStartedPlugin, TServerPlugin)
  ~TStartedPlugin() override { gServerPluginEvents.push_back("free"); }
  void Start() override {
    ++Starts;
    gServerPluginEvents.push_back("start " + std::to_string(Designer));
  }
  int Starts = 0;
};

void RegisterServerProbe() {
  static const bool registered = [] {
    RegisterServerPluginClasses({&TStartedPlugin::ClassInfo()});
    return true;
  }();
  (void)registered;
}

void RegisterProbePlugin() {
  static const bool registered = [] {
    RegisterPluginClasses({&TSrvHalfProbe::ClassInfo()});
    return true;
  }();
  (void)registered;
}

// A data folder after the designer's start (metadata and the built-in users), with the real
// functionals installed as the program's start installs them, and the platform application on
// the headless back end.
class ServerSessionTest : public test::SessionDataTest {
 protected:
  void SetUp() override {
    test::SessionDataTest::SetUp();
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    auto server = std::make_unique<test::TPairTransport>();
    Server = server.get();
    Server->SetAnswerErrors(true);
    Server->Peer = &Client;
    Client.Peer = Server;
    App.SetTransport(std::move(server));
  }
  void TearDown() override {
    App.SetSession(nullptr);
    test::SessionDataTest::TearDown();
  }

  TTransactionEngine& Engine() { return *DataStarter().Engine(); }
  // A server session of the application (not its current session: the application only hosts
  // the transport).
  std::unique_ptr<TServerSession> MakeSession(const std::string& user, const std::string& password) {
    TUserLoginInfo info;
    info.UserName = user;
    info.Password = password;
    auto session = std::make_unique<TServerSession>(info);
    session->SetApplication(&App);
    return session;
  }

  test::TPairTransport Client;  // outlives the application, whose transport points at it
  TCustomApplication App;
  test::TPairTransport* Server = nullptr;
};

// --- The seance -----------------------------------------------------------------------------------

TEST_F(ServerSessionTest, NestedSeanceEntriesShareOneStateUntilTheOutermostLeave) {
  TSCSeance seance;
  seance.Enter(false);
  TState2* state = seance.State();
  ASSERT_NE(nullptr, state);
  ASSERT_NE(nullptr, seance.Context());
  EXPECT_EQ(state, seance.Context()->GetOpenState());
  for (int depth = 2; depth <= 4; ++depth) {
    seance.Enter(false);
    EXPECT_EQ(depth, seance.EntryCount());
    EXPECT_EQ(state, seance.State());
  }
  for (int depth = 3; depth >= 1; --depth) {
    seance.LeaveReading();
    EXPECT_EQ(depth, seance.EntryCount());
    EXPECT_EQ(state, seance.State());
    EXPECT_EQ(state, seance.Context()->GetOpenState());
  }
  seance.Leave(true);
  EXPECT_EQ(0, seance.EntryCount());
  EXPECT_EQ(nullptr, seance.State());
  EXPECT_EQ(nullptr, seance.Context()->GetOpenState());
  // The next first entry opens a state again, on the same context.
  TSessionContext* context = seance.Context();
  seance.Enter(false);
  EXPECT_NE(nullptr, seance.State());
  EXPECT_EQ(context, seance.Context());
  seance.LeaveReading();
}

TEST_F(ServerSessionTest, LeavingTheSeanceGivesTheThreadItsOwnContextBack) {
  TSCSeance seance;
  TReadBlock block(GlobalTransactionEngine());
  TSessionContext* own = CurrentSessionContext();
  ASSERT_NE(nullptr, own);
  seance.Enter(false);
  seance.Enter(false);
  EXPECT_EQ(own, CurrentSessionContext());
  seance.LeaveReading();
  seance.LeaveReading();
  EXPECT_EQ(own, CurrentSessionContext());
  EXPECT_NE(seance.Context(), CurrentSessionContext());
}

TEST_F(ServerSessionTest, SeanceMisuseRaisesAndKeepsTheCount) {
  struct TCase {
    const char* Name;
    int EntriesBefore;
    bool Leave;  // else Enter(true)
    const char* Error;
  };
  const TCase cases[] = {
      {"leave without entry", 0, true, "Ошибка счетчика"},
      {"modifying first entry", 0, false, "попытка нетранзакционного открытия сессии модификации..."},
      {"modifying entry into reading", 1, false, "Недопустимо модифицировать в состоянии чтения"},
      {"modifying entry deeper", 2, false, "Недопустимо модифицировать в состоянии чтения"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSCSeance seance;
    for (int i = 0; i < c.EntriesBefore; ++i) seance.Enter(false);
    TState2* state = seance.State();
    if (c.Leave) {
      EXPECT_THROW_MSG(seance.LeaveReading(), EKRException, c.Error);
    } else {
      EXPECT_THROW_MSG(seance.Enter(true), EKRException, c.Error);
    }
    EXPECT_EQ(c.EntriesBefore, seance.EntryCount());
    EXPECT_EQ(state, seance.State());
    for (int i = 0; i < c.EntriesBefore; ++i) seance.LeaveReading();
    EXPECT_EQ(nullptr, seance.State());
  }
}

TEST_F(ServerSessionTest, ASeanceWithoutAnEngineOrFreedWhileEnteredLeavesNothingBehind) {
  {
    // Freed while entered: the block and the state go with it.
    TSCSeance seance;
    seance.Enter(false);
    seance.Enter(false);
  }
  EXPECT_EQ(nullptr, CurrentSessionContext());
  TTransactionBlocks* engine = SetGlobalTransactionEngine(nullptr);
  TSCSeance seance;
  EXPECT_THROW(seance.Enter(false), plat::Exception);
  EXPECT_EQ(0, seance.EntryCount());
  EXPECT_EQ(nullptr, seance.State());
  SetGlobalTransactionEngine(engine);
  seance.Enter(false);
  EXPECT_EQ(1, seance.EntryCount());
  seance.LeaveReading();
}

// --- The server session ---------------------------------------------------------------------------

TEST_F(ServerSessionTest, OpeningAuthorisesOnceAndServesTheSessionHandler) {
  std::unique_ptr<TServerSession> session = MakeSession("ADMIN", "250963");
  EXPECT_EQ(session.get(), GetCurrentServerSession());
  session->Activate();
  ASSERT_TRUE(session->IsOpen());
  EXPECT_EQ(UserId("admin"), session->GetUserRef());
  EXPECT_NE(0u, session->GetUserRef());
  EXPECT_EQ(session->GetUserRef(), session->Seance().UserRef);
  // The host is no server application.
  EXPECT_EQ(1, session->Seance().UserNumber);
  EXPECT_NE(nullptr, Server->FindHandler("SrvSession"));
  TDistributedMaker& record = session->VarList()->Record();
  EXPECT_TEXT_EQ("SrvGlobalVars", record.Name());
  EXPECT_TEXT_EQ("ClGlobalVars", record.PeerName);
  EXPECT_NE(nullptr, Server->FindHandler("SrvGlobalVars"));
  // A command of the session's handler that it does not know does nothing.
  EXPECT_NO_THROW(Client.Call("SrvSession", 77));
  EXPECT_TRUE(Server->Errors.empty());
  // The client's posts to the scenario variables cannot grow the session's record without end:
  // 1 MB values, the fourth goes beyond its cap and every one after.
  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    TRoute field = RouteFromArray({2 * slot + 3});
    Client.Post("SrvGlobalVars", 1, {RouteToCell(field), std::string(1024 * 1024, 'g')});
    FreeRoute(field);
  }
  ASSERT_EQ(5u, Server->Errors.size());
  for (const std::string& error : Server->Errors) {
    EXPECT_TEXT_EQ("Изменение общей записи SrvGlobalVars отклонено: запись превысила бы 4194304 "
                   "байт или 16384 полей",
                   error);
  }
  EXPECT_LE(CellTreePackedSize(record.Tree()), kMaxSessionVarsBytes);
  Server->Errors.clear();

  session->Deactivate();
  EXPECT_EQ(nullptr, Server->FindHandler("SrvSession"));
  // Re-opening does not check the login again: no read block is opened for it.
  const std::uint32_t reads = Engine().ReadCount();
  session->Activate();
  EXPECT_TRUE(session->IsOpen());
  EXPECT_EQ(reads, Engine().ReadCount());
  EXPECT_NE(nullptr, Server->FindHandler("SrvSession"));
  session.reset();
  EXPECT_EQ(nullptr, GetCurrentServerSession());
  EXPECT_EQ(nullptr, Server->FindHandler("SrvSession"));
  EXPECT_EQ(nullptr, Server->FindHandler("SrvGlobalVars"));
}

// Command 3 makes the server half of a client setting through the settings' part: numbered as
// asked, owned by the session, on the application's transport and the session's group; a number
// of another kind is refused before anything is made. Closing the session frees its settings.
TEST_F(ServerSessionTest, CommandThreeMakesTheServerHalfOfASetting) {
  struct THalf : TCustomSetting {
    using TCustomSetting::TCustomSetting;
    ~THalf() override { *Freed = true; }
    bool* Freed = nullptr;
  };
  bool freed = false;
  struct TMade {
    plat::TComponent* Owner;
    int Number;
    TCustomTransport* Transport;
    TObject* Group;
  };
  std::vector<TMade> made;
  TSettingServices settings;
  settings.MakeServer = [&made, &freed](plat::TComponent* owner, int number, TCustomTransport* transport,
                                TObject* group) -> TCustomSetting* {
    made.push_back({owner, number, transport, group});
    if (number == 6) RaiseError("Настройка с номером 6 уже есть");
    auto* half = new THalf(owner);
    half->Freed = &freed;
    return half;
  };
  plat::TScopedEngineServices installed(plat::EngineServices().With(settings));
  std::unique_ptr<TServerSession> session = MakeSession("ADMIN", "250963");
  session->Activate();
  ASSERT_TRUE(session->IsOpen());
  Client.Post("SrvSession", kSrvSessionCmdSetting, {5});
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ(session.get(), made[0].Owner);
  EXPECT_EQ(5, made[0].Number);
  EXPECT_EQ(Server, made[0].Transport);
  EXPECT_EQ(session->Seance().DSGroup.get(), made[0].Group);
  EXPECT_TRUE(Server->Errors.empty());
  // Refused: the number of another kind, a missing number, an extra field; a number the part
  // refuses passes its error on.
  Client.Post("SrvSession", kSrvSessionCmdSetting, {"5"});
  Client.Post("SrvSession", kSrvSessionCmdSetting, {});
  Client.Post("SrvSession", kSrvSessionCmdSetting, {5, 6});
  EXPECT_EQ(1u, made.size());
  Client.Post("SrvSession", kSrvSessionCmdSetting, {6});
  EXPECT_EQ(2u, made.size());
  ASSERT_EQ(4u, Server->Errors.size());
  EXPECT_TEXT_EQ("Настройка с номером 6 уже есть", Server->Errors.back());
  EXPECT_FALSE(freed);
  session->Deactivate();
  EXPECT_TRUE(freed);
}

TEST_F(ServerSessionTest, AWrongLoginLeavesAClosedSessionWithoutHandlers) {
  struct TCase {
    std::string User, Password;
  };
  const TCase cases[] = {{"admin", "250964"}, {"admin", ""}, {"никто", ""}, {"", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.User + " / " + c.Password);
    std::unique_ptr<TServerSession> session = MakeSession(c.User, c.Password);
    EXPECT_THROW_MSG(session->Activate(), EKRException, kServerAuthError);
    EXPECT_FALSE(session->IsOpen());
    EXPECT_EQ(0u, session->GetUserRef());
    EXPECT_EQ(nullptr, Server->FindHandler("SrvSession"));
    EXPECT_EQ(nullptr, CurrentSessionContext());
  }
  // The built-in user without a password is let in.
  std::unique_ptr<TServerSession> session = MakeSession("user", "");
  session->Activate();
  EXPECT_EQ(UserId("user"), session->GetUserRef());
}

TEST_F(ServerSessionTest, ASessionWithoutTransportIsRefused) {
  TUserLoginInfo info;
  info.UserName = "admin";
  info.Password = "250963";
  TServerSession alone(info);
  EXPECT_THROW(alone.Activate(), EKRException);
  EXPECT_FALSE(alone.IsOpen());
}

TEST_F(ServerSessionTest, TheCurrentServerSessionIsTheLastMadeOnTheThread) {
  std::unique_ptr<TServerSession> first = MakeSession("admin", "250963");
  std::unique_ptr<TServerSession> second = MakeSession("admin", "250963");
  EXPECT_EQ(second.get(), GetCurrentServerSession());
  first.reset();
  EXPECT_EQ(second.get(), GetCurrentServerSession());
  TServerSession* elsewhere = second.get();
  std::thread([&] { EXPECT_EQ(nullptr, GetCurrentServerSession()); }).join();
  EXPECT_EQ(elsewhere, GetCurrentServerSession());
  second.reset();
  EXPECT_EQ(nullptr, GetCurrentServerSession());
}

TEST_F(ServerSessionTest, OpeningSendsTheModelsGlobalVariablesToTheClientList) {
  constexpr std::int32_t kTypeId = 10;  // the standard text type
  struct TCloseFacade {
    ~TCloseFacade() { OMGlobal().Close(); }
  } closeFacade;
  OMGlobal().OpenOn(DataStarter().MetaConstructor(), 2, {});
  auto counter = std::make_unique<TOMGlobalVar>();
  counter->Name = "Счетчик";
  counter->VarTypeID = kTypeId;
  const std::int32_t counterId = OMGlobal().AddVar(std::move(counter))->ID;
  auto local = std::make_unique<TOMLocalVar>();
  local->Name = "Имя";
  local->VarTypeID = kTypeId;
  OMGlobal().AddVar(std::move(local));
  auto other = std::make_unique<TOMGlobalVar>();
  other->Name = "Итог";
  other->VarTypeID = kTypeId;
  const std::int32_t otherId = OMGlobal().AddVar(std::move(other))->ID;

  TSCVarList clientVars;
  clientVars.Record().SetTransport(&Client);
  clientVars.Record().SetName("ClGlobalVars");
  clientVars.Record().PeerName = "SrvGlobalVars";
  // The user's stored data brings one of them first; the model's others follow.
  static std::int32_t storedId;
  static TState2* readState;
  static std::int32_t readUser;
  storedId = otherId;
  readState = nullptr;
  readUser = 0;
  plat::TScopedEngineServices reader(plat::EngineServices().With(
      TServerSessionServices{[](TUserDataStore& store, TSCVarList& list) {
        readState = store.ReadState;
        readUser = store.UserNumber;
        list.AddVar(std::make_unique<TOMVarAddr>(storedId));
      }}));
  std::unique_ptr<TServerSession> session = MakeSession("admin", "250963");
  session->Activate();
  EXPECT_NE(nullptr, readState);
  EXPECT_EQ(1, readUser);
  // The seance was left again.
  EXPECT_EQ(0, session->Seance().EntryCount());
  EXPECT_EQ(nullptr, session->Seance().State());

  std::vector<std::int32_t> ids;
  for (int i = 0; i < clientVars.GetCount(); ++i)
    ids.push_back(clientVars.GetVar(i) ? clientVars.GetVar(i)->VarID : 0);
  EXPECT_EQ((std::vector<std::int32_t>{otherId, counterId}), ids);
  EXPECT_TRUE(Server->Errors.empty()) << Server->Errors.front();
  EXPECT_TRUE(Client.Errors.empty()) << Client.Errors.front();
}

// --- The in-process server half of a local session ---------------------------------------------

TEST_F(ServerSessionTest, ALocalStartOfTheClientApplicationRunsTheServerSessionInProcess) {
  RegisterServerProbe();
  gServerPluginEvents.clear();
  // The designer session keeps its last desktop in the registry.
  ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
  struct TCloseRegistry {
    ~TCloseRegistry() { CloseRegistryFile(); }
  } closeRegistry;
  TClientApplication client;
  // A designer session opens its designer desktop.
  test::TBareDesktopAnswer desktop(client);
  TUserLoginInfo wrong{"admin", "неверный", lkUser, ""};
  EXPECT_THROW_MSG(client.StartSession(true, wrong), EKRException, kServerAuthError);
  EXPECT_EQ(nullptr, client.ServerSession());
  EXPECT_EQ(nullptr, client.GetClientSession());
  EXPECT_EQ(nullptr, GetCurrentServerSession());
  EXPECT_EQ(nullptr, client.GetTransport()->FindHandler("SrvSession"));
  // The server plug-ins were started before the server session failed, and freed with the stop.
  EXPECT_EQ((std::vector<std::string>{"start 0", "free"}), gServerPluginEvents);
  EXPECT_EQ(0, client.ServerPluginCount());
  gServerPluginEvents.clear();

  client.StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
  // One of this test's plug-in (other tests register server plug-ins of their own).
  int probes = 0;
  for (int i = 0; i < client.ServerPluginCount(); ++i)
    probes += dynamic_cast<TStartedPlugin*>(client.ServerPlugin(i)) ? 1 : 0;
  ASSERT_EQ(1, probes);
  EXPECT_EQ((std::vector<std::string>{"start 1"}), gServerPluginEvents);
  auto* server = dynamic_cast<TServerSession*>(client.ServerSession());
  ASSERT_NE(nullptr, server);
  EXPECT_TRUE(server->IsOpen());
  EXPECT_EQ(server, GetCurrentServerSession());
  EXPECT_EQ(UserId("admin"), server->GetUserRef());
  EXPECT_NE(nullptr, client.GetTransport()->FindHandler("SrvSession"));
  EXPECT_NE(nullptr, client.GetTransport()->FindHandler("SrvGlobalVars"));
  plat::Application().ProcessMessages();

  client.StopSession();
  EXPECT_EQ((std::vector<std::string>{"start 1", "free"}), gServerPluginEvents);
  EXPECT_EQ(0, client.ServerPluginCount());
  EXPECT_EQ(nullptr, client.ServerSession());
  EXPECT_EQ(nullptr, GetCurrentServerSession());
  EXPECT_EQ(nullptr, client.GetTransport()->FindHandler("SrvSession"));
  EXPECT_EQ(nullptr, client.GetTransport()->FindHandler("SrvGlobalVars"));
}

// --- Server plug-ins ------------------------------------------------------------------------------

TEST(ServerPlugins, TheServerClassListTakesOnlyServerPluginsSortedByName) {
  RegisterServerProbe();
  EXPECT_NE(nullptr, ServerPluginClassList().FindClass("TStartedPlugin"));
  EXPECT_THROW(RegisterServerPluginClasses({&TStartedPlugin::ClassInfo()}), EKRException);
  EXPECT_THROW(RegisterServerPluginClasses({&TSrvHalfProbe::ClassInfo()}), EKRException);
  std::unique_ptr<TServerPlugin> plugin =
      ServerPluginClassList().FindClass("TStartedPlugin")->CreateAs<TServerPlugin>();
  plugin->Start();
  EXPECT_EQ(1, static_cast<TStartedPlugin&>(*plugin).Starts);
  EXPECT_EQ(0, plugin->Designer);
}

// --- The server application over a socket ---------------------------------------------------------

// A server application on the accepted end of a loopback connection; the test drives the other
// end with a plain transport over the socket and serves the server's side packet by packet.
class ServerApplicationTest : public ServerSessionTest {
 protected:
  void SetUp() override {
    ServerSessionTest::SetUp();
    RegisterProbePlugin();
    ASSERT_TRUE(test::AttachServerApp(Listener, Peer, SrvApp));
  }
  void TearDown() override {
    test::DetachServerApp(Listener, Peer, SrvApp);
    ServerSessionTest::TearDown();
  }

  // The server takes the next block and dispatches it.
  void Serve() {
    TCellHolder block(SrvApp->GetTransport()->ReceivePacket());
    ASSERT_NE(nullptr, block.get());
    SrvApp->GetTransport()->DispatchPacket(block.get());
  }
  // The client's next block from the server.
  TCellHolder Receive() { return TCellHolder(test::ReceiveFramedBlock(Peer.Socket)); }
  void StartSession(const std::string& user, const std::string& password) {
    TUserLoginInfo info;
    info.UserName = user;
    info.Password = password;
    EXPECT_EQ(0, SrvApp->StartSession(info));
  }

  plat::TSocket Listener = plat::INVALID_SOCKET;
  test::TSocketPeerTransport Peer;
  std::unique_ptr<TServerApplication> SrvApp;
};

TEST_F(ServerApplicationTest, ItAnswersTheServerTimeAndStartsItsSession) {
  EXPECT_NE(nullptr, SrvApp->FindPluginByClass(&TSrvHalfProbe::ClassInfo()));
  EXPECT_NE(nullptr, SrvApp->GetTransport()->FindHandler("ProbeSrvHalf"));
  EXPECT_TRUE(SrvApp->GetTransport()->AnswerErrors());

  int changed = 0;
  struct TCounter : TObject {
    int* Count;
    void Fired(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &changed;
  SrvApp->SessionChangedSignal().Connect(SignalHandler<&TCounter::Fired>(&counter));
  StartSession("admin", "250963");
  EXPECT_EQ(1, changed);
  ASSERT_NE(nullptr, SrvApp->GetSession());
  EXPECT_TRUE(SrvApp->GetSession()->IsOpen());
  EXPECT_EQ(SrvApp->GetSession(), GetCurrentServerSession());
  EXPECT_EQ(UserId("admin"), SrvApp->GetSession()->GetUserRef());
  ASSERT_NE(nullptr, SrvApp->AppConnection());
  EXPECT_TEXT_EQ("SrvApp", SrvApp->AppConnection()->LocalName());
  EXPECT_TEXT_EQ("ClApp", SrvApp->AppConnection()->RemoteName());
  EXPECT_NE(nullptr, SrvApp->GetTransport()->FindHandler("SrvSession"));
  EXPECT_THROW_MSG(StartSession("admin", "250963"), EKRException, "Повторный запуск сессии");

  SrvApp->UserNumber = 7;
  const double before = plat::Now();
  Peer.SendCommand("SrvApp", kSrvAppCmdServerTime, false, "", false, 41, {});
  Serve();
  TCellHolder answer = Receive();
  ASSERT_NE(nullptr, answer.get());
  TObjMaker reader(TObjMaker::CreateOn, answer.get(), false);
  EXPECT_TEXT_EQ("SrvApp", reader.ReadString(kMsgHandler));
  EXPECT_TRUE(reader.ReadBoolean(kMsgIsAnswer));
  EXPECT_EQ(41, reader.ReadInteger(kMsgCallId));
  TObjMaker params(TObjMaker::CreateOnNode, &reader, kMsgParams, 0);
  PConstCell cell = params.ReadCell(1);
  ASSERT_NE(nullptr, cell);
  ASSERT_EQ(8u, CellDataSize(cell));
  double serverTime = 0;
  std::memcpy(&serverTime, CellData(cell), sizeof serverTime);
  EXPECT_GE(serverTime, before);
  EXPECT_LE(serverTime, plat::Now());
  SrvApp.reset();  // freeing the session fires the signal: before the counter goes out of scope
}

TEST_F(ServerApplicationTest, AFailedStartLeavesNoSessionAndASecondStartWorks) {
  EXPECT_THROW_MSG(StartSession("admin", "нет"), EKRException, kServerAuthError);
  EXPECT_EQ(nullptr, SrvApp->Session());
  EXPECT_EQ(nullptr, SrvApp->AppConnection());
  EXPECT_EQ(nullptr, SrvApp->GetTransport()->FindHandler("SrvApp"));
  EXPECT_EQ(nullptr, SrvApp->GetTransport()->FindHandler("SrvSession"));
  EXPECT_EQ(nullptr, GetCurrentServerSession());
  SrvApp->UserNumber = 5;
  StartSession("designer", "250963");
  ASSERT_NE(nullptr, SrvApp->GetSession());
  EXPECT_EQ(5, SrvApp->GetSession()->Seance().UserNumber);
  EXPECT_EQ(UserId("designer"), SrvApp->GetSession()->GetUserRef());
}

// 25 snapshots of 4 MB posted at once: the connection's quota keeps three (at most three a
// minute); the others are refused with the reason and leave nothing on the disk.
TEST_F(ServerApplicationTest, AClientsSnapshotsAreKeptWithinTheConnectionsQuota) {
  StartSession("admin", "250963");
  int stored = 0;
  SrvApp->OnSnapshotStored = [&](TServerApplication&) { ++stored; };
  std::vector<std::string> refusals;
  SrvApp->GetTransport()->OnError = [&](const std::exception& error) {
    refusals.push_back(error.what());
  };
  const THostInfo peer = SrvApp->GetTransport()->Client().GetPeerInfo();
  const std::string folder = MakeAbsolutePath(
      JoinPath("Errors", ReplaceInvalidFileNameChars(peer.HostName + " (" + peer.Address + ")", '_')));
  std::filesystem::remove_all(plat::ToSystemPath(folder));

  // The client posts while the server serves: a 4 MB block does not fit the socket's buffers.
  std::thread client([&] {
    for (int i = 0; i < 25; ++i) {
      TErrorSnap snap;
      snap.Message = "Ошибка " + std::to_string(i);
      snap.Time = plat::EncodeDate(2026, 3, 4) + plat::EncodeTime(5, 6, i, 0);  // a file each
      const std::string picture(4000000, 'j');
      snap.SetScreenshot(MakeCell(kCellNone, picture.data(), static_cast<std::uint32_t>(picture.size())));
      Peer.Post("SrvApp", kSrvAppCmdErrorSnapshot, {snap.WriteToRecord()});
    }
  });
  for (int i = 0; i < 25; ++i) Serve();
  client.join();

  EXPECT_EQ(3, stored);
  ASSERT_EQ(22u, refusals.size());
  for (const std::string& refusal : refusals) {
    EXPECT_TEXT_EQ("Снимок ошибки отклонен: не больше 3 снимков в минуту", refusal);
  }
  int files = 0;
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(plat::ToSystemPath(folder))) {
    ++files;
    bytes += entry.file_size();
  }
  EXPECT_EQ(6, files);  // a log and a picture each
  EXPECT_LT(bytes, 3u * 4000000u + 3u * kMaxLogExcerptBytes + 4096u);
  std::filesystem::remove_all(plat::ToSystemPath(folder));
  std::error_code kept;  // "Errors" stays when something else is in it
  std::filesystem::remove(plat::ToSystemPath(MakeAbsolutePath("Errors")), kept);
}

TEST_F(ServerApplicationTest, AClientsSnapshotIsStoredUnderItsHostAndAnythingElseIsIgnored) {
  StartSession("admin", "250963");
  int stored = 0;
  SrvApp->OnSnapshotStored = [&](TServerApplication& application) {
    EXPECT_EQ(SrvApp.get(), &application);
    ++stored;
  };
  // Not a record: nothing is stored. An unknown command does nothing.
  Peer.Post("SrvApp", kSrvAppCmdErrorSnapshot, {"не запись"});
  Serve();
  Peer.Post("SrvApp", 9, {1});
  Serve();
  EXPECT_EQ(0, stored);

  TErrorSnap snap;
  snap.Message = "Деление на ноль";
  snap.LogExcerpt = "строка журнала";
  snap.Time = plat::EncodeDate(2026, 3, 4) + plat::EncodeTime(5, 6, 7, 0);
  const THostInfo peer = SrvApp->GetTransport()->Client().GetPeerInfo();
  const std::string folder = MakeAbsolutePath(
      JoinPath("Errors", ReplaceInvalidFileNameChars(peer.HostName + " (" + peer.Address + ")", '_')));
  std::filesystem::remove_all(plat::ToSystemPath(folder));
  Peer.Post("SrvApp", kSrvAppCmdErrorSnapshot, {snap.WriteToRecord()});
  Serve();
  EXPECT_EQ(1, stored);
  snap.Folder = folder;
  EXPECT_TRUE(plat::FileExists(JoinPath(folder, snap.FileTitle() + ".log")));
  EXPECT_TRUE(plat::FileExists(JoinPath(folder, snap.FileTitle() + ".jpg")));
  std::filesystem::remove_all(plat::ToSystemPath(folder));
  std::error_code kept;  // "Errors" stays when something else is in it
  std::filesystem::remove(plat::ToSystemPath(MakeAbsolutePath("Errors")), kept);
}

}  // namespace
}  // namespace kr
