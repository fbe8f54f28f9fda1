// A reference setting over TCP: one client sets the good of an order through a setting whose
// server half asks it for the selection form (a call to the client), and while that call waits
// for its answer a second client edits a good through its own data source. The edit must go
// through at once: the server does not hold its shared lock while it waits for a client. Once
// against the server program, once with its listener in this process, the two clients on
// threads of their own (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/ds_links.h"
#include "datasources/settings/cl_setting.h"
#include "ds_remote_fixture.h"
#include "foundation/base/utils.h"
#include "platform/engine_services.h"
#include "runtime/base/common_types.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/server_listener.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "runtime/setting/custom_setting.h"

namespace kr::test {
namespace {

constexpr int kGoods = 3;
constexpr int kSettingNumber = 1;
// No call of the tests waits longer: a stalled server fails the test instead of hanging it.
constexpr std::uint32_t kCallLimitMs = 15000;

// A selection form of the tests: an entity whose directory holds its list data source.
class TRemoteSelectForm : public TScenarioEntity {
 public:
  explicit TRemoteSelectForm(plat::TComponent* owner) : TScenarioEntity(owner) {
    SetDirectory(std::make_unique<TDSDirectory>());
  }
  ~TRemoteSelectForm() override { Sources.clear(); }
  std::vector<std::unique_ptr<TClDataSource>> Sources;
};

class TResultListener : public TObject {
 public:
  void Result(TObject*, std::intptr_t parameter) {
    ++Results;
    auto* result = reinterpret_cast<TSettingResult*>(parameter);
    Chosen = result && result->Object ? static_cast<TObjId>(result->Object->ObjectID()) : 0;
  }
  int Results = 0;
  TObjId Chosen = 0;
};

// What the second client's edit came to, made while the first client answered the server's call.
struct TEditDuringCall {
  bool Ran = false;
  std::string Error;
  std::chrono::milliseconds Took{0};
};

class SettingRemoteTest : public DSRemoteTest {
 protected:
  void TearDown() override {
    AppSignals().MessageSignal().DisconnectObject(&Router);
    Forms.DestroyComponents();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    ClientModel.reset();
    if (Declaration) FreeCellAndNil(Declaration);
    DSRemoteTest::TearDown();
  }

  // The goods of the remote fixture and a class of orders whose reference "Товар" names a good;
  // one order, its good the first one. The data stays started.
  void StartOrderData() {
    StartGoodsData(kGoods);
    TMetaConstructor& constructor = *GetCurrentMetaConstructor();
    constructor.BeginAlteration();
    Order = constructor.CreateType("Заказ", tkClass, 31)->IDT;
    OrderGoods = constructor.CreateAttr(Order, "Товар", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, Model.Goods)->IDA;
    constructor.EndAlteration(true);
    constructor.WaitForSave();
    TTransactionBlocks& engine = GlobalTransactionEngine();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*constructor.GetDeclaration());
    QApplyNewMeta(engine, record);
    Declaration = record;
    TType& type = *engine.CurrentDeclaration()->TypeByIDT(Order);
    TWriteBlock block(engine);
    ASSERT_TRUE(QCreateObject(type, &OrderId));
    ASSERT_TRUE(QSetRefValue(OrderGoods, 0, Model.Ids[0]));
    block.End(true);
  }

  // The form plug-in: a form of the address's class with one list data source of that class on
  // the client's group. Before it answers, the other client edits a good.
  void OpenForm(TGoodsClient& client, TFormLoadParams& request) {
    if (EditDuringCall) EditDuringCall();
    auto* address = dynamic_cast<TOMFormAddr*>(request.Value());
    ASSERT_NE(nullptr, address);
    auto* form = new TRemoteSelectForm(&Forms);
    std::unique_ptr<TClDataSource> source(client.Group.CreateSource());
    RouteSource(client, source.get());
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(address->IDT));
    source->SetIsList(true);
    source->SetPageSize(20);
    form->GetDirectory()->RegisterDataSource(source.get(), true);
    FormSource = source.get();
    form->Sources.push_back(std::move(source));
    request.Entity = form;
  }
  static void RouteSource(TGoodsClient& client, TClDataSource* source) {
    const std::string name = "TClDataSource" + std::to_string(source->Id());
    client.Core.UnregisterHandler(name);
    client.Core.RegisterHandler(name, [&client, source](void*, int command, TObjMaker& request,
                                                         TObjMaker* answer) {
      if (command == dsc::ServerError) {
        client.ServerErrors.push_back(Utf8(request.ReadString(1)));
        return;
      }
      source->HandleCommand(command, request, answer);
    });
  }

  // The other client's edit, on a thread of its own, bounded by its call limit.
  TEditDuringCall EditOnAnotherThread(TGoodsClient& editor, const std::string& name) {
    TEditDuringCall edit;
    edit.Ran = true;
    const auto started = std::chrono::steady_clock::now();
    std::thread thread([&] {
      try {
        editor.EditName(Model.Ids[1], name, [] {});
      } catch (const plat::Exception& e) {
        edit.Error = e.Message;
      }
    });
    thread.join();
    edit.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    return edit;
  }

  // The setting on the first client: its field is a data source of orders standing on the order;
  // one step, the goods, through the goods' selection form of the options. Its server half is
  // made by the session's command 3; the answer of the form call, the visibility and the result
  // come through the message loop. The second good is picked and confirmed.
  void RunSetting(TGoodsClient& user) {
    // The forms go before the client whose group holds their data sources, also on a failure.
    struct TFormsGone {
      SettingRemoteTest* Test;
      ~TFormsGone() {
        Test->Forms.DestroyComponents();
        Test->FormSource = nullptr;
      }
    } formsGone{this};
    user.Group.SetTransport(&user.Core);
    std::unique_ptr<TClDataSource> field(user.Group.CreateSource());
    RouteSource(user, field.get());
    field->SetClassAddr(std::make_unique<TOMTypeAddr>(Order));
    field->GoToObject(TOMDObjAddr::CreateByID(OrderId).get());

    user.Core.Call("SrvSession", kClSessionCmdSetting, {kSettingNumber});
    std::unique_ptr<TClientSetting> setting(static_cast<TClientSetting*>(MakeClientSetting(
        nullptr, kSettingNumber, &user.Core, &user.Group,
        [&](TFormLoadParams& request) { OpenForm(user, request); })));
    TResultListener listener;
    setting->ResultSignal().Connect(SignalHandler<&TResultListener::Result>(&listener));
    setting->SetDataSource(field.get());
    setting->SetAttrAddr(std::make_unique<TOMAttrAddr>(Order, OrderGoods, 0));
    auto options = std::make_unique<TSettingOptions>();
    auto option = std::make_unique<TSettingOption>();
    option->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Goods));
    option->SetValue(std::make_unique<TOMAttrAddr>(Order, OrderGoods, 0));
    option->Used = true;
    auto choice = std::make_unique<TSettingForm>();
    choice->SetClass(std::make_unique<TOMTypeAddr>(Model.Goods));
    choice->SetForm(std::make_unique<TOMFormAddr>(Model.Goods, NewGuid()));
    option->AddForm(std::move(choice));
    options->Add(std::move(option));
    setting->SetOptions(std::move(options));

    setting->SendSetup(nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      Pump();
      return FormSource != nullptr || listener.Results > 0;
    }, std::chrono::milliseconds(kCallLimitMs)));
    ASSERT_NE(nullptr, FormSource) << "the setting ended without a form";
    FormSource->GoToObject(TOMDObjAddr::CreateByID(Model.Ids[2]).get());
    setting->PostAction(0);
    ASSERT_TRUE(WaitUntil([&] {
      Pump();
      return listener.Results > 0;
    }, std::chrono::milliseconds(kCallLimitMs)));
    EXPECT_EQ(Model.Ids[2], listener.Chosen);
    setting.reset();
    Pump();
  }

  void Pump() {
    while (plat::Application().ProcessMessage()) {
    }
  }

  std::int32_t Order = 0, OrderGoods = 0;
  TObjId OrderId = 0;
  PCellTree Declaration = nullptr;  // the model as the store holds it
  std::unique_ptr<TMetaConstructor> ClientModel;  // the client's, without a store of its own
  TCoreRouter Router;
  plat::TComponent Forms;
  TClDataSource* FormSource = nullptr;
  std::function<void()> EditDuringCall;
};

// Against the server program: the test process keeps the model for the client halves.
TEST_F(SettingRemoteTest, AnEditOfAnotherClientGoesThroughWhileTheServerWaitsForTheFormOfASetting) {
  StartOrderData();
  DataStarter().Stop();
  ClientModel = std::make_unique<TMetaConstructor>(false, false);
  ClientModel->SetMetaObject(TomDeclarationKeeper::LoadFromRecord(Declaration).release(), true);
  FreeCellAndNil(Declaration);
  OMGlobal().OpenOn(ClientModel.get(), 2, "");
  const std::uint16_t port = FreePort();
  SetCommonKey("NetworkPort=" + std::to_string(port));
  plat::TProcess server = StartServerProgram(kKorvalentaServer);

  TGoodsClient user(Model), editor(Model);
  user.Core.CallTimeoutMs = kCallLimitMs;
  editor.Core.CallTimeoutMs = kCallLimitMs;
  Router.Core = &user.Core;
  AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
  std::string error;
  ASSERT_TRUE(user.ConnectAndLogIn(port, "admin", error)) << Utf8(error) << "\n" << ServerErrors();
  ASSERT_TRUE(editor.ConnectAndLogIn(port, "designer", error)) << Utf8(error);
  editor.OpenSource();

  TEditDuringCall edit;
  EditDuringCall = [&] { edit = EditOnAnotherThread(editor, "во время выбора"); };
  RunSetting(user);
  EXPECT_TRUE(edit.Ran);
  EXPECT_TEXT_EQ("", edit.Error);
  EXPECT_LT(edit.Took.count(), static_cast<long>(kCallLimitMs));
  EXPECT_EQ(std::vector<std::string>{}, user.ServerErrors);
  EXPECT_EQ(std::vector<std::string>{}, editor.ServerErrors);

  user.Close();
  editor.Close();
  Pump();
  server.Terminate(20000);
  ASSERT_EQ(plat::wrSignaled, server.WaitFor(30000));
  OMGlobal().Close();
  EXPECT_TEXT_EQ("во время выбора", StoredGoods().Names[Model.Ids[1]]);
}

// The listener in this process, the two clients on threads of their own.
class SettingRemoteThreadsTest : public SettingRemoteTest {
 protected:
  void SetUp() override {
    SettingRemoteTest::SetUp();
    const plat::TEngineServices composed =
        plat::TEngineComposition::UpTo(DataSourcesModule()).BuildServices();
    Sessions.emplace(plat::EngineServices()
                         .With(composed.Get<TServerSessionServices>())
                         .With(composed.Get<TSettingServices>()));
  }
  void TearDown() override {
    Listener.reset();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    Sessions.reset();
    SettingRemoteTest::TearDown();
  }
  std::optional<plat::TScopedEngineServices> Sessions;
  std::unique_ptr<TServerListener> Listener;
};

TEST_F(SettingRemoteThreadsTest, AnEditGoesThroughWhileAServerCallOfASettingWaits) {
  StartOrderData();
  OMGlobal().Open(1, "");
  TServerListenerOptions options;
  options.Address = plat::LoopbackAddress();
  Listener = std::make_unique<TServerListener>(std::move(options));
  Listener->Start();

  TGoodsClient editor(Model);
  editor.Core.CallTimeoutMs = kCallLimitMs;
  std::string error;
  ASSERT_TRUE(editor.ConnectAndLogIn(Listener->Port(), "designer", error)) << Utf8(error);
  editor.OpenSource();

  TGoodsClient user(Model);
  user.Core.CallTimeoutMs = kCallLimitMs;
  Router.Core = &user.Core;
  AppSignals().MessageSignal().Connect(SignalHandler<&TCoreRouter::Route>(&Router));
  ASSERT_TRUE(user.ConnectAndLogIn(Listener->Port(), "admin", error)) << Utf8(error);

  TEditDuringCall edit;
  EditDuringCall = [&] { edit = EditOnAnotherThread(editor, "во время выбора"); };
  RunSetting(user);
  EXPECT_TRUE(edit.Ran);
  EXPECT_TEXT_EQ("", edit.Error);
  EXPECT_LT(edit.Took.count(), static_cast<long>(kCallLimitMs));
  EXPECT_EQ(std::vector<std::string>{}, user.ServerErrors);
  EXPECT_EQ(std::vector<std::string>{}, editor.ServerErrors);
  user.Close();
  editor.Close();
  Pump();
  TReadBlock block(GlobalTransactionEngine());
  EXPECT_TEXT_EQ("во время выбора", ReadObjAttrStrByID(Model.Ids[1], Model.Name, 0));
}

}  // namespace
}  // namespace kr::test
