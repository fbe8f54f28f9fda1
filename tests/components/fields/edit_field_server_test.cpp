// A text field's edit over TCP against the server program: the fixture's data folder (its model,
// objects and the client card with text fields) served by korvalenta-server, a client
// application of this process logged in over a connection, the card opened in its session and
// a new name typed into the name's field and ended with Enter. The server stores it: the card
// opened again reads it from the server, and once the server has stopped, a new read of its
// store finds it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "data/session/builtin_users.h"
#include "edit_field_card.h"
#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/client/main_form.h"
#include "runtime/server_test_support.h"
#include "runtime/session/login_plugin.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace edit_field_server_test {

// No step of the test waits longer for the server.
constexpr auto kServerLimit = std::chrono::seconds(60);

// Errors the application would show in a box, kept for the test.
class TQuietApplication : public TClientApplication {
 public:
  std::vector<std::string> Shown;

 protected:
  void ShowErrorMessage(const std::string& text) override { Shown.push_back(text); }
};

class EditFieldServerTest : public test::ComponentsTest {
 protected:
  EditFieldServerTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    // The login plug-in, as the program's start registers it, for the application that logs in
    // over the connection; for this test only.
    try {
      PluginClassList().FindClass(TAppLoginPlugin::ClassInfo().ClassName());
    } catch (const plat::Exception&) {
      PluginClassList().RegisterClasses({&TAppLoginPlugin::ClassInfo()});
      LoginRegistered = true;
    }
    // The card is built in the fixture's local session, and the user that logs in over the
    // connection gets a password the server accepts from a peer.
    test::SaveCardWithTextFields(*Session(), Model);
    if (HasFatalFailure()) return;
    SetPassword("admin", test::kPeerPassword);
    App->StopSession();
    ConstructorDesktop.reset();
    App.reset();
    if (OMGlobal().IsOpen()) OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
  }
  void TearDown() override {
    // As at the program's end: a terminating application's session goes without a new login.
    if (Remote) Remote->Terminate();
    Remote.reset();
    if (Server.IsStarted()) Server.Terminate(20000);
    test::ComponentsTest::TearDown();
    if (LoginRegistered) PluginClassList().UnregisterClass(&TAppLoginPlugin::ClassInfo());
  }

  static void SetPassword(const std::string& login, const std::string& password) {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    ASSERT_NE(nullptr, users.PasswordAttr);
    TWriteBlock block(engine);
    const TObjId user = FindUserByLogin(login);
    ASSERT_NE(0u, user) << login;
    ASSERT_TRUE(QSetCurrentObject(user));
    ASSERT_TRUE(QSetStrValue(users.PasswordAttr->IDA, 0, password));
    block.End(true);
  }

  // The server program on the data folder, in a folder of its own (its own form store: the
  // client's card stays the client's), listening on a free port; the client application logged
  // in to it over TCP as "admin" on the first user desktop.
  void StartServerAndLogIn() {
    const std::uint16_t port = test::FreePort();
    std::string config = Get("config.ini");
    const std::size_t common = config.find("[common]\n");
    ASSERT_NE(std::string::npos, common);
    config.insert(common + 9, "NetworkPort=" + std::to_string(port) + "\n");
    Put("config.ini", config);
    const std::string scenario = "[scenario]\npath=" + Path("scenario");
    ASSERT_NE(std::string::npos, config.find(scenario));
    config.replace(config.find(scenario), scenario.size(), "[scenario]\npath=" + Path("server"));
    MakeFolder("server");
    Put("server/config.ini", config);

    const auto output = [this](const char* name) {
      return ::open(SystemPath(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    };
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path("server");
    startup.StdError = output("server.err");
    startup.StdOutput = output("server.out");
    {
      test::TScopedEnv display("DISPLAY", "");
      test::TScopedEnv wayland("WAYLAND_DISPLAY", "");
      Server = plat::CreateProcess(test::kKorvalentaServer, {}, startup);
    }
    ::close(startup.StdError);
    ::close(startup.StdOutput);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          const plat::TSocket probe = plat::SocketCreate();
          const bool up = plat::SocketConnect(probe, plat::LoopbackAddress(), port);
          plat::SocketClose(probe);
          return up || Server.WaitFor(0) == plat::wrSignaled;
        },
        kServerLimit));
    ASSERT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
    // The server's metadata file reaches the client, as the README's copy step does.
    std::filesystem::copy_file(SystemPath("Client/Update/meta/MetaClient.xml"),
                               SystemPath("meta/MetaClient.xml"),
                               std::filesystem::copy_options::overwrite_existing);

    Remote = std::make_unique<TQuietApplication>();
    Remote->Initialize();
    auto* login =
        dynamic_cast<TAppLoginPlugin*>(Remote->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
    ASSERT_NE(nullptr, login);
    login->OnSelectDesktop = [this](const std::string&) -> std::unique_ptr<TCustomValue> {
      return Model.Desktop1->Clone();
    };
    TLoginInfoRec info;
    info.UserName = "admin";
    info.Password = test::kPeerPassword;
    info.Server = "127.0.0.1:" + std::to_string(port);
    login->LoginRemote(info);
    RemoteSession = dynamic_cast<TClientSession*>(Remote->GetClientSession());
    ASSERT_NE(nullptr, RemoteSession) << ServerErrors();
    ASSERT_FALSE(Remote->IsLocal());
    // The main window on screen, so that the card's fields can take the focus.
    Remote->SetState(Remote->State() | kAppStarted);
    Remote->MainForm()->Show();
    Run();
  }

  // Opens the card on Sidorov in the remote session; its text fields.
  std::vector<TDEditField*> OpenSidorov() {
    return test::OpenCardOn(*RemoteSession, Model, Model.Sidorov, [this] { Run(); }, Card,
                            ServerErrors());
  }
  void CloseCard() {
    FreeEntity(Card);
    Card = nullptr;
    Run();
  }

  std::string ServerErrors() const { return Get("server.err"); }

  bool LoginRegistered = false;
  std::unique_ptr<TQuietApplication> Remote;
  TClientSession* RemoteSession = nullptr;
  TDesignForm* Card = nullptr;
  plat::TProcess Server;
};

TEST_F(EditFieldServerTest, ATextFieldsEditOverTcpEndsStoredOnTheServer) {
  StartServerAndLogIn();
  if (HasFatalFailure()) return;

  std::vector<TDEditField*> fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  TDEditField* name = fields[0];
  ASSERT_NE(nullptr, name->Editor());
  EXPECT_TEXT_EQ("Сидоров", name->Editor()->Text().Text()) << ServerErrors();
  ASSERT_TRUE(name->Editor()->Focused()) << "the first field of the card has no focus";

  // Typed over the selected name, ended with Enter.
  Backend->TypeText(plat::AnsiToUtf8("Ян Сидоров"));
  Run();
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(std::vector<std::string>{}, Remote->Shown);

  // The card opened again reads the name from the server.
  CloseCard();
  fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  ASSERT_NE(nullptr, fields[0]->Editor());
  EXPECT_TEXT_EQ("Ян Сидоров", fields[0]->Editor()->Text().Text());
  CloseCard();

  // The server stops; its store holds the name.
  Remote->Terminate();
  Remote.reset();
  Server.Terminate(20000);
  EXPECT_EQ(0, Server.ExitCode()) << ServerErrors();
  if (OMGlobal().IsOpen()) OMGlobal().Close();
  DataStarter().StartInMode(kStartModeServer, 0, 0);
  EXPECT_TEXT_EQ("Ян Сидоров", test::StoredName(Model.Sidorov, Model.ClientName));
  DataStarter().Stop();
}

}  // namespace edit_field_server_test
}  // namespace kr
