// A client application of this process logs in over TCP to the real server program, as a user
// would from the login dialog, and the login ends in its desktop open: the server's metadata file
// copied to the client, the challenge login, the session started on both sides, the desktop chosen
// and built by a form plug-in. The open session then makes a data source, whose server half the
// server program's session group makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/transactions/data_starter.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/datasources_module.h"
#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/process.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/session/login_plugin.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "server_test_support.h"

namespace kr {
namespace {

constexpr const char* kRemoteDesktopName = "Рабочий стол кассы";

// Set while a test of this file wants its form plug-in to build the forms asked for.
bool gBuildForms = false;
int gFormsBuilt = 0;

class TRemoteDesktopForm : public TScenarioEntity {
 public:
  KR_CLASS(TRemoteDesktopForm, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
};

// Builds a bare entity for every form the session asks for.
class TRemoteFormPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TRemoteFormPlugin, TCoreClientPlugin)

  void SessionOpened() override {
    auto* application = dynamic_cast<TClientApplication*>(Application());
    auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession())
                                : nullptr;
    if (!gBuildForms || !session) return;
    GetConnections()->Connect(session->FormLoadSignal(),
                              SignalHandler<&TRemoteFormPlugin::FormLoad>(this));
  }
  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* session = dynamic_cast<TClientSession*>(sender);
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    if (!gBuildForms || !session || request->Entity) return;
    auto* form = new TRemoteDesktopForm(session->EntityOwner());
    form->SetSession(session);
    request->Entity = form;
    ++gFormsBuilt;
  }
};

class TQuietApplication : public TClientApplication {
 public:
  std::vector<std::string> Shown;

 protected:
  void ShowErrorMessage(const std::string& text) override { Shown.push_back(text); }
};

class ServerRemoteLoginTest : public test::ServerDataTest {
 protected:
  void SetUp() override {
    test::ServerDataTest::SetUp();
    static const bool registered = [] {
      RegisterPluginClasses({&TRemoteFormPlugin::ClassInfo()});
      return true;
    }();
    (void)registered;
    gBuildForms = true;
    gFormsBuilt = 0;
  }
  void TearDown() override {
    gBuildForms = false;
    // As at the program's end: a terminating application's session goes without a new login.
    if (App) App->Terminate();
    App.reset();
    OMGlobal().Close();
    CloseRegistryFile();
    if (Server.IsStarted()) Server.Terminate(20000);
    test::ServerDataTest::TearDown();
  }

  std::unique_ptr<TQuietApplication> App;
  plat::TProcess Server;
};

TEST_F(ServerRemoteLoginTest, ALoginOverTcpToTheServerProgramEndsInAnOpenDesktopThatMakesDataSources) {
  // The data: the designer's start and a desktop of the superclass.
  StartDesignerData();
  OMGlobal().Open(1, {});
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, superclass);
  std::unique_ptr<TOMFormAddr> desktop = CreateTypeForm(*superclass, kRemoteDesktopName, ftDesktop, fkNone);
  OMGlobal().Close();
  SetPasswords({{"admin", test::kPeerPassword}});
  DataStarter().Stop();

  // The server runs in a folder of its own on the same data.
  const std::uint16_t port = test::FreePort();
  SetCommonKey("NetworkPort=" + std::to_string(port));
  MakeFolder("server");
  // The server's own form store: the client's stays the client's.
  std::string config = Get("config.ini");
  const std::string scenario = "[scenario]\npath=" + Path("scenario");
  ASSERT_NE(std::string::npos, config.find(scenario));
  config.replace(config.find(scenario), scenario.size(), "[scenario]\npath=" + Path("server"));
  Put("server/config.ini", config);
  Server = StartServerProgram(test::kKorvalentaServer, "server");
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        const plat::TSocket probe = plat::SocketCreate();
        const bool up = plat::SocketConnect(probe, plat::LoopbackAddress(), port);
        plat::SocketClose(probe);
        return up || Server.WaitFor(0) == plat::wrSignaled;
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
  // The server's metadata file reaches the client, as the README's copy step does.
  std::filesystem::copy_file(SystemPath("Client/Update/meta/MetaClient.xml"),
                             SystemPath("meta/MetaClient.xml"),
                             std::filesystem::copy_options::overwrite_existing);

  ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
  App = std::make_unique<TQuietApplication>();
  App->Initialize();
  auto* login = dynamic_cast<TAppLoginPlugin*>(App->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
  ASSERT_NE(nullptr, login);
  std::string offered = "none";
  login->OnSelectDesktop = [&](const std::string& uids) -> std::unique_ptr<TCustomValue> {
    offered = uids;
    return desktop->Clone();
  };
  TLoginInfoRec info;
  info.UserName = "admin";
  info.Password = test::kPeerPassword;
  info.Server = "127.0.0.1:" + std::to_string(port);
  login->LoginRemote(info);

  auto* session = dynamic_cast<TClientSession*>(App->GetClientSession());
  ASSERT_NE(nullptr, session) << ServerErrors();
  EXPECT_FALSE(App->IsLocal());
  EXPECT_TEXT_EQ("", offered);  // the user has no desktop list: every desktop was offered
  // The desktop is open: built by the first form plug-in that answered (this file's, or one of
  // another test of the program registered before it, whose class name sorts first).
  ASSERT_NE(nullptr, session->DesktopEntity());
  EXPECT_EQ(session->DesktopEntity(), session->GetForm(0));
  EXPECT_LE(gFormsBuilt, 1);
  EXPECT_EQ(kStartModeClient, DataStarter().Mode());
  EXPECT_EQ(std::vector<std::string>{}, App->Shown);

  // A form's data source: the client half here, the server half made by the group on the
  // server's session (group request 100), refreshed (102) and freed (101); each call raises when
  // the server has no group to answer it.
  const plat::TEngineServices client = plat::TEngineComposition::UpTo(DataSourcesModule()).BuildServices();
  plat::TScopedEngineServices sources(
      plat::EngineServices().With(client.Get<TClientSessionDSServices>()));
  RegisterDataSourceClasses();
  std::unique_ptr<TScenarioDataSource> source = session->CreateDataSource();
  ASSERT_NE(nullptr, source) << ServerErrors();
  auto* group = dynamic_cast<TDSClGroup*>(session->GetDSGroup());
  ASSERT_NE(nullptr, group);
  auto* made = dynamic_cast<TClDataSource*>(source.get());
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(made, group->GetClSource(made->Id()));
  group->RefreshAll();
  const int id = made->Id();
  source.reset();
  EXPECT_EQ(nullptr, group->GetClSource(id));
  EXPECT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
}

}  // namespace
}  // namespace kr
